// The writer's rows: per row the status byte and its blank map, then one
// value per flattened column, a nested column's count followed by the rows
// of its table.
#include <cstring>

#include "engine/packet/dsdatapacket.h"
#include "engine/packet/flatten.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/packetlevel.h"
#include "engine/packet/writervalue.h"

namespace {
// The row count that stands for "not known yet": the rows follow and
// CompleteNestedRows writes their number in its place.
constexpr int32_t kCountUnknown = -1;
}  // namespace

DSStatus DSDATAPACKET::WriteRowValue(uint32_t blankState, uint32_t length, const void* value) {
  if (!array_) return DSERR_NOTSUPPORTED;
  // 1-2. The columns checked and their codecs made before the first value.
  if (!columnsChecked_) {
    DSStatus status = PrepareRows();
    if (status != DS_OK) return status;
  }
  if (xml_) return WriteXmlRowValue(blankState, length, value);
  PacketLevel* level = CurrentLevel();
  // 3. A blank or missing value is only marked in the row's blank map.
  if (blankState != BLANKSTATE_VALUE || !value) {
    // The status byte cannot be blank.
    if (level->currentColumn == 0) return DSERR_INVALIDPARAM;
    MarkNotWritten(level, blankState);
    ++level->currentColumn;
    CompleteRows();
    return DS_OK;
  }
  // 4, 6. Column 0 is the row's status byte.
  if (level->currentColumn == 0) return WriteStatusByte(level, value);
  // 5-6. Any other column's value, encoded by its codec.
  const FlatColumn& entry = level->flatTable[level->currentColumn - 1];
  int32_t nestedRows = 0;
  DSStatus status = WriteEntry(entry, length, value, &nestedRows);
  if (status != DS_OK) return status;
  // 7. On to the next column.
  ++level->currentColumn;
  // 8. A nested count opens the child level for its rows.
  if (nestedRows != 0) {
    PacketLevel* child = levels_[entry.childLevel];
    child->rowsRemaining = nestedRows;
    child->currentColumn = 0;
    currentLevel_ = entry.childLevel;
    return DS_OK;
  }
  // 9. A row whose last column is written is complete.
  CompleteRows();
  return DS_OK;
}

void DSDATAPACKET::MarkNotWritten(PacketLevel* level, uint32_t blankState) {
  const FlatColumn& entry = level->flatTable[level->currentColumn - 1];
  const uint8_t mask = blankState == BLANKSTATE_UNCHANGED ? entry.notChangedMask : entry.blankMask;
  data_[level->rowStart + entry.blankByte] |= mask;
}

DSStatus DSDATAPACKET::WriteStatusByte(PacketLevel* level, const void* value) {
  // 6. The map starts clear: entries set their own bits.
  const size_t mapBytes = BlankMapBytes(level->flatCount);
  DSStatus status = EnsureRoom(endPos_, 1 + uint64_t{mapBytes});
  if (status != DS_OK) return status;
  // 4. The top level is current here (PrepareRows saw to it).
  if (!rowsBegun_) {
    rowsBegun_ = true;
    if (endPos_ <= kMaxFirstRowOffset) {
      header_.firstRowOffset = static_cast<uint16_t>(endPos_);
      header_.flags |= PKTFLAG_ROWSOFFSET;
    }
  }
  level->rowStart = endPos_;
  ByteWriter out = WriterAt(endPos_);
  out.WriteU8(*static_cast<const uint8_t*>(value));
  out.WriteBytes(nullptr, mapBytes);
  endPos_ = out.Position();
  // 7, 9. A level without columns has its row complete at once.
  level->currentColumn = 1;
  CompleteRows();
  return DS_OK;
}

DSStatus DSDATAPACKET::WriteEntry(const FlatColumn& entry, uint32_t length, const void* value,
                                  int32_t* nestedRows) {
  // 5. A codec, and for a nested column its level.
  if (!entry.codec) return DSERR_WRITER_CONVERTERS;
  const bool nested = TypeClass(entry.typeWord) == TC_NESTED;
  if (nested && entry.childLevel == 0) return DSERR_NOTSUPPORTED;
  WriterValue prepared;
  DSStatus status = PrepareRowValue(*entry.codec, entry.typeWord, value, length, &prepared);
  if (status != DS_OK) return status;
  // 6. Room, then the encoded value at the end.
  status = EnsureRoom(endPos_, prepared.encodedBytes);
  if (status != DS_OK) return status;
  const size_t at = endPos_;
  ByteWriter out = WriterAt(at);
  status = entry.codec->Encode(out, prepared.bytes, prepared.length);
  if (status != DS_OK) return status;
  endPos_ = out.Position();
  if (!nested) return DS_OK;
  // The count goes in as passed; of the negative ones only "not known yet"
  // is followed by rows.
  int32_t count = 0;
  std::memcpy(&count, value, sizeof count);
  PacketLevel* child = levels_[entry.childLevel];
  child->pendingCountPos = count == kCountUnknown ? at : 0;
  *nestedRows = count == kCountUnknown || count > 0 ? count : 0;
  return DS_OK;
}

void DSDATAPACKET::CompleteRows() {
  for (;;) {
    PacketLevel* level = CurrentLevel();
    if (level->currentColumn <= level->flatCount) return;
    level->currentColumn = 0;
    if (currentLevel_ == 0) {
      ++header_.rowCount;
      ++topRowsWritten_;
      return;
    }
    // Rows of a count not known yet count down from -1 and never reach 0.
    if (--level->rowsRemaining != 0) return;
    currentLevel_ = level->parentLevel;
  }
}

DSStatus DSDATAPACKET::CompleteNestedRows() {
  if (!array_) return DSERR_NOTSUPPORTED;
  if (xml_) return CompleteXmlNestedRows();
  PacketLevel* level = CurrentLevel();
  // 1. Only a level of unknown count, between rows.
  if (level->currentColumn != 0 || level->pendingCountPos == 0) return DSERR_NOTSUPPORTED;
  // 2. Rows remaining went down by one from -1 for every row written.
  WriterAt(level->pendingCountPos).WriteI32(kCountUnknown - level->rowsRemaining);
  level->pendingCountPos = 0;
  // 3. Back to the parent level.
  currentLevel_ = level->parentLevel;
  CompleteRows();
  return DS_OK;
}

// ---- whole rows ----

DSStatus DSDATAPACKET::FlatRowColumns(const FlatColumn** table, uint32_t* count) {
  *table = nullptr;
  *count = 0;
  // The refusals of the row's first value come first, as WriteRowValue's.
  if (!array_) return DSERR_NOTSUPPORTED;
  if (!columnsChecked_) {
    DSStatus status = PrepareRows();
    if (status != DS_OK) return status;
  }
  if (xml_ || levelCount_ != 1 || currentLevel_ != 0) return DS_OK;
  const PacketLevel* level = CurrentLevel();
  if (level->currentColumn != 0) return DS_OK;
  *table = level->flatTable;
  *count = level->flatCount;
  return DS_OK;
}

uint8_t* DSDATAPACKET::RowRoom(uint64_t bytes) {
  if (EnsureRoom(endPos_, bytes) != DS_OK) return nullptr;
  return data_ + endPos_;
}

void DSDATAPACKET::RowWritten(size_t bytes) {
  // What WriteStatusByte and CompleteRows leave behind for a complete row.
  if (!rowsBegun_) {
    rowsBegun_ = true;
    if (endPos_ <= kMaxFirstRowOffset) {
      header_.firstRowOffset = static_cast<uint16_t>(endPos_);
      header_.flags |= PKTFLAG_ROWSOFFSET;
    }
  }
  CurrentLevel()->rowStart = endPos_;
  endPos_ += bytes;
  ++header_.rowCount;
  ++topRowsWritten_;
}

DSStatus DSDATAPACKET::ReserveRoom(uint64_t bytes) { return EnsureRoom(endPos_, bytes); }
