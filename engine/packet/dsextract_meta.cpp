// The reader's metadata: columns level by level, each column's parameters
// and each level's dataset parameters, in packet order.
#include <cstring>

#include "engine/packet/dsextract.h"
#include "engine/packet/flatten.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/packetlevel.h"

namespace {
// The size PeekParamSize and PeekValueSize offer: any value fits.
constexpr uint32_t kAnyLength = 0xFFFFFFFFu;
}  // namespace

DSStatus DSEXTRACT::ReadColumn(PacketColumnDesc* column) {
  // An XML document has a branch of its own.
  if (xml_) return ReadXmlColumn(column);
  // 2-4. Columns only while the metadata lasts and the level expects them.
  if (metadataEnded_) return DSERR_EOF;
  if (!column) return DSERR_INVALIDPARAM;
  PacketLevel* level = CurrentLevel();
  if (!level) return DSERR_NOTSUPPORTED;
  if (!level->ExpectsColumns()) return DSERR_EOF;
  // 5. The previous column's parameters must be read first.
  if (nextParam_ <= paramCount_) return DSERR_NOTSUPPORTED;
  // 6-7, on a copy of the position: a damaged column consumes nothing.
  ByteReader in = position_;
  uint8_t nameLength = 0;
  if (!in.ReadU8(&nameLength)) return DSERR_DATAPACKETMISMATCH;
  if (nameLength == 0) return DSERR_FIELDNAMENULL;
  const uint8_t* name = nullptr;
  uint32_t typeWord = 0;
  uint16_t attributes = 0;
  uint16_t params = 0;
  if (!in.View(nameLength, &name) || !in.ReadU32(&typeWord) || !in.ReadU16(&attributes) ||
      !in.ReadU16(&params))
    return DSERR_DATAPACKETMISMATCH;
  PacketColumnDesc desc{};
  std::memcpy(desc.name, name, nameLength < kMaxFieldName ? nameLength : kMaxFieldName);
  desc.typeWord = typeWord;
  desc.attributes = attributes;
  // 11 checked before anything is taken over: a nested table's columns come
  // out of what its level has left.
  const bool nested = TypeClass(desc.typeWord) == TC_NESTED;
  const uint32_t width = TypeWidth(desc.typeWord);
  if (nested && width > static_cast<uint32_t>(level->columnsExpected - level->columnsDone - 1))
    return DSERR_DATAPACKETMISMATCH;
  if (nested && levelCount_ >= kMaxPacketLevels) return DSERR_NOTSUPPORTED;
  // 8. Into the current level.
  DSStatus status = level->columns.Append(desc);
  if (status != DS_OK) return status;
  // 9-10. Taken over: its parameters come next.
  position_ = in;
  columnList_ = true;
  nextParam_ = 1;
  paramCount_ = params;
  ++columnsRead_;
  ++level->columnsDone;
  *column = desc;
  // 11. A nested column opens its level.
  return nested ? ReadNestedLevel(level, width) : DS_OK;
}

DSStatus DSEXTRACT::ReadNestedLevel(PacketLevel* level, uint32_t width) {
  level->columnsExpected -= static_cast<int32_t>(width);
  return PushLevel(static_cast<int32_t>(width), currentLevel_, static_cast<uint32_t>(level->columnsDone));
}

DSStatus DSEXTRACT::PeekParamSize(uint32_t* length) {
  if (!length) return DSERR_INVALIDPARAM;
  *length = kAnyLength;
  return ReadParam(nullptr, nullptr, length, nullptr);
}

DSStatus DSEXTRACT::ReadParam(char* name, uint32_t* typeWord, uint32_t* length, void* value) {
  // An XML document has a branch of its own.
  if (xml_) return ReadXmlParam(name, typeWord, length, value);
  // 2. Parameters only while the metadata lasts.
  if (metadataEnded_) return DSERR_EOF;
  if (!CurrentLevel()) return DSERR_NOTSUPPORTED;
  // 3. The list's end.
  if (nextParam_ > paramCount_) return EndParamList();
  // 4-6. The next parameter.
  return ReadNextParam(name, typeWord, length, value);
}

DSStatus DSEXTRACT::EndParamList() {
  PacketLevel* level = CurrentLevel();
  if (level->ExpectsColumns()) return DSERR_EOF;  // the next column follows
  if (columnList_) return OpenDatasetParams();
  if (currentLevel_ == 0) return EndMetadata();
  // A nested level is complete: its parent goes on.
  currentLevel_ = level->parentLevel;
  if (CurrentLevel()->ExpectsColumns()) return DSERR_EOF;
  return OpenDatasetParams();
}

DSStatus DSEXTRACT::OpenDatasetParams() {
  uint16_t count = 0;
  if (!position_.ReadU16(&count)) return DSERR_DATAPACKETMISMATCH;
  columnList_ = false;
  nextParam_ = 1;
  paramCount_ = count;
  return DSERR_EOF;
}

DSStatus DSEXTRACT::EndMetadata() {
  metadataEnded_ = true;
  if (rowsRead_ >= rowCount_) ReleaseArray();
  // A failure is kept and answered by the first row value: the rows cannot
  // be read without their codecs.
  converterStatus_ = BuildLevelConverters(levelCount_, levels_, swap_, xml_);
  return DSERR_EOF;
}

DSStatus DSEXTRACT::ReadNextParam(char* name, uint32_t* typeWord, uint32_t* length, void* value) {
  ByteReader in = position_;
  uint8_t nameLength = 0;
  const uint8_t* nameBytes = nullptr;
  uint32_t word = 0;
  if (!in.ReadU8(&nameLength) || !in.View(nameLength, &nameBytes) || !in.ReadU32(&word))
    return DSERR_DATAPACKETMISMATCH;
  if (name) {
    std::memcpy(name, nameBytes, nameLength);
    name[nameLength] = 0;
  }
  if (typeWord) *typeWord = word;
  FLDConv* codec = nullptr;
  DSStatus status = CreateConverter(word, swap_, nullptr, &codec);
  if (status != DS_OK) return status;
  ByteReader measured = in;
  int64_t size = 0;
  status = codec->Decode(measured, nullptr, nullptr, &size);
  // Only a row's blob can lack its bytes; a parameter with a negative length
  // is damaged.
  if (status == DS_OK && size < 0) status = DSERR_DATAPACKETMISMATCH;
  if (status == DS_OK && value && !length) status = DSERR_INVALIDPARAM;
  if (status == DS_OK && length) {
    if (*length < static_cast<uint64_t>(size)) status = DSERR_INVALIDPARAM;
    *length = static_cast<uint32_t>(size);
  }
  if (status == DS_OK && value) status = codec->Decode(in, value, nullptr, nullptr);
  delete codec;
  if (status != DS_OK) return status;
  if (name && value) {
    position_ = in;
    ++nextParam_;
  }
  return DS_OK;
}
