// The reader's rows: per row the status byte, then one value per flattened
// column, the rows of a nested table following its count.
#include <cstring>

#include "engine/packet/dsextract.h"
#include "engine/packet/flatten.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/packetlevel.h"

namespace {
// The size PeekValueSize offers: any value fits.
constexpr uint32_t kAnyLength = 0xFFFFFFFFu;
}  // namespace

DSStatus DSEXTRACT::PeekValueSize(uint32_t* length) {
  if (!length) return DSERR_INVALIDPARAM;
  *length = kAnyLength;
  DSStatus status = ReadRowValue(length, nullptr, nullptr);
  return status == DSERR_FIELDISBLANK ? DS_OK : status;
}

DSStatus DSEXTRACT::ReadRowValue(uint32_t* length, void* value, uint32_t* blankState) {
  // An XML document has a branch of its own.
  if (xml_) return ReadXmlRowValue(length, value, blankState);
  // 2-4. Rows once the metadata ended, with codecs and a packet.
  if (!metadataEnded_) return DSERR_NOTSUPPORTED;
  if (converterStatus_ != DS_OK) return converterStatus_;
  if (!array_) return DSERR_EOF;
  if (!length || (value && *length < 1)) return DSERR_INVALIDPARAM;
  PacketLevel* level = CurrentLevel();
  // 5-6. Column 0 is the row's status byte.
  if (level->currentColumn == 0) return ReadRowStatus(level, length, value, blankState);
  return ReadEntryValue(level, length, value, blankState);
}

DSStatus DSEXTRACT::ReadRowStatus(PacketLevel* level, uint32_t* length, void* value,
                                  uint32_t* blankState) {
  ByteReader in = position_;
  const size_t start = in.Position();
  uint8_t state = 0;
  // The whole blank map must be there before any value is looked up in it.
  if (!in.ReadU8(&state) || !in.Skip(BlankMapBytes(level->flatCount))) return DSERR_DATAPACKETMISMATCH;
  *length = 1;
  if (value) *static_cast<uint8_t*>(value) = state;
  if (blankState) *blankState = BLANKSTATE_VALUE;
  // 8. Only asking for the size moves nothing.
  if (!value && !blankState) return DS_OK;
  // 9, 11. On to the row's first column.
  level->rowStart = start;
  position_ = in;
  level->currentColumn = 1;
  CompleteRows();
  return DS_OK;
}

DSStatus DSEXTRACT::ReadEntryValue(PacketLevel* level, uint32_t* length, void* value,
                                   uint32_t* blankState) {
  const FlatColumn& entry = level->flatTable[level->currentColumn - 1];
  uint8_t map = 0;
  if (!position_.ByteAt(level->rowStart + entry.blankByte, &map)) return DSERR_DATAPACKETMISMATCH;
  DSStatus result = DS_OK;
  uint32_t state = BLANKSTATE_VALUE;
  int64_t size = 0;
  ByteReader after = position_;
  if (map & entry.blankMask) {
    state = BLANKSTATE_BLANK;
    result = DSERR_FIELDISBLANK;
  } else if (map & entry.notChangedMask) {
    state = BLANKSTATE_UNCHANGED;
  } else {
    DSStatus status = DecodeEntry(entry, length, value, &after, &size);
    if (status != DS_OK) return status;
  }
  // 7-8. The size and blank state; only asking for the size moves nothing.
  *length = static_cast<uint32_t>(size);
  if (blankState) *blankState = state;
  if (!value && !blankState) return result;
  // 9-11. On to the next column; a nested count opens its level.
  position_ = after;
  ++level->currentColumn;
  if (state == BLANKSTATE_VALUE && value && TypeClass(entry.typeWord) == TC_NESTED) {
    int32_t count = 0;
    std::memcpy(&count, value, sizeof count);
    // 10. A negative count (details not fetched) has no rows, as 0.
    if (count > 0 && entry.childLevel != 0) {
      EnterNestedRows(entry.childLevel, count);
      return result;
    }
  }
  CompleteRows();
  return result;
}

// Measures the entry's value, checks the caller's buffer and decodes into
// it; `after` receives the position behind the value.
DSStatus DSEXTRACT::DecodeEntry(const FlatColumn& entry, uint32_t* length, void* value,
                                ByteReader* after, int64_t* size) {
  if (!entry.codec) return DSERR_INVALIDFLDTYPE;
  ByteReader measured = position_;
  DSStatus status = entry.codec->Decode(measured, nullptr, nullptr, size);
  if (status != DS_OK) return status;
  if (value && *size >= 0 && *length < static_cast<uint64_t>(*size)) return DSERR_INVALIDPARAM;
  if (!value) {
    *after = measured;
    return DS_OK;
  }
  return entry.codec->Decode(*after, value, nullptr, nullptr);
}

void DSEXTRACT::EnterNestedRows(uint32_t childLevel, int32_t count) {
  PacketLevel* child = levels_[childLevel];
  child->rowsRemaining = count;
  child->currentColumn = 0;
  currentLevel_ = childLevel;
}

// Step 11: while the current level's row is complete, closes it; a nested
// level whose rows are all read hands back to its parent.
void DSEXTRACT::CompleteRows() {
  for (;;) {
    PacketLevel* level = CurrentLevel();
    if (level->currentColumn <= level->flatCount) return;
    level->currentColumn = 0;
    if (currentLevel_ == 0) {
      ++rowsRead_;
      if (rowsRead_ >= rowCount_) ReleaseArray();
      return;
    }
    if (--level->rowsRemaining > 0) return;
    currentLevel_ = level->parentLevel;
  }
}
