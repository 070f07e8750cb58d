// The writer's metadata: column descriptors level by level, the parameters
// of each column and each level's dataset parameters.
#include <cstring>
#include <memory>

#include "engine/packet/dsdatapacket.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/packetlevel.h"
#include "engine/packet/writervalue.h"

namespace {
// The column the dataset keeps a record's state in; no packet column may
// take its name.
constexpr const char kRowStateName[] = "RowState";
// A descriptor's bytes besides its name: name length, type word,
// attributes, parameter count, and the level's provisional parameter count.
constexpr uint64_t kColumnFixedBytes = 1 + 4 + 2 + 2 + 2;
// A parameter's bytes besides its name and value: name length, type word.
constexpr uint64_t kParamFixedBytes = 1 + 4;
// The u16 count that follows a column parameter or ends a level's list.
constexpr uint64_t kCountWordBytes = 2;
// A parameter name's length is one byte.
constexpr size_t kMaxParamName = UINT8_MAX;
// The highest class the writer knows.
constexpr uint32_t kLastWrittenClass = TC_FIXEDFMT;
// Classes from this one on make the packet's major version 2.
constexpr uint32_t kFirstObjectClass = TC_STRUCT;
constexpr uint16_t kMaxCount = UINT16_MAX;
}  // namespace

DSStatus DSDATAPACKET::WriteColumn(const PacketColumnDesc* column) {
  if (!column) return DSERR_INVALIDPARAM;
  if (!array_) return DSERR_NOTSUPPORTED;
  // 1-3 and the checks that keep a refused column from writing anything.
  size_t nameLength = 0;
  DSStatus status = CheckColumn(*column, &nameLength);
  if (status != DS_OK) return status;
  if (xml_) return WriteXmlColumn(*column, nameLength);
  // 6. Room first: a column that cannot be written is not registered.
  if (!rowsOnly_) {
    status = EnsureRoom(columnPos_, kColumnFixedBytes + nameLength);
    if (status != DS_OK) return status;
  }
  // 4, 7-8. Registered in its level, counted, a nested column opening its level.
  status = RegisterColumn(*column);
  if (status != DS_OK) {
    // The levels may hold half of the column: nothing more can be written.
    Reset();
    return status;
  }
  if (!rowsOnly_) WriteColumnBytes(*column, nameLength);
  return DS_OK;
}

DSStatus DSDATAPACKET::CheckColumn(const PacketColumnDesc& column, size_t* nameLength) {
  // 1. Not more columns than the header announced.
  if (header_.columnCount < columnsWritten_) return DSERR_NOTSUPPORTED;
  // 2. A name fills at most 31 of its 32 bytes.
  if (std::strncmp(column.name, kRowStateName, sizeof column.name) == 0) return DSERR_NOTSUPPORTED;
  *nameLength = strnlen(column.name, sizeof column.name);
  if (*nameLength == 0 || *nameLength == sizeof column.name) return DSERR_NOTSUPPORTED;
  // 3. In a full packet a nested level is left only by the call that ends
  // its parameters, which must come between its columns and the next one.
  while (!CurrentLevel()->ExpectsColumns()) {
    if (currentLevel_ == 0 || !rowsOnly_) return DSERR_NOTSUPPORTED;
    currentLevel_ = CurrentLevel()->parentLevel;
  }
  // 7, checked before anything is written.
  const uint32_t typeWord = column.typeWord;
  if (TypeClass(typeWord) > kLastWrittenClass) return DSERR_NOTSUPPORTED;
  if (TypeClass(typeWord) == TC_NESTED) {
    const PacketLevel& level = *CurrentLevel();
    // The nested table's columns come out of what its level has left.
    if (TypeWidth(typeWord) > static_cast<uint32_t>(level.columnsExpected - level.columnsDone - 1))
      return DSERR_NOTSUPPORTED;
    if (levelCount_ >= kMaxPacketLevels) return DSERR_NOTSUPPORTED;
  }
  return DS_OK;
}

DSStatus DSDATAPACKET::RegisterColumn(const PacketColumnDesc& column) {
  // 4. Into the current level.
  PacketLevel* level = CurrentLevel();
  DSStatus status = level->columns.Append(column);
  if (status != DS_OK) return status;
  ++level->columnsDone;
  // 8. Into the list of every column.
  status = allColumns_.Append(column);
  if (status != DS_OK) return status;
  ++columnsWritten_;
  // 7. Object columns raise the version; a nested one opens a level.
  const uint32_t typeWord = column.typeWord;
  if (TypeClass(typeWord) >= kFirstObjectClass) header_.majorVersion = kPacketMajorVersionObjects;
  if (TypeClass(typeWord) != TC_NESTED) return DS_OK;
  const auto width = static_cast<int32_t>(TypeWidth(typeWord));
  level->columnsExpected -= width;
  return PushLevel(width, currentLevel_, static_cast<uint32_t>(level->columnsDone));
}

void DSDATAPACKET::WriteColumnBytes(const PacketColumnDesc& column, size_t nameLength) {
  // 6. Name, type word, attributes and empty parameter counts.
  ByteWriter out = WriterAt(columnPos_);
  out.WriteU8(static_cast<uint8_t>(nameLength));
  out.WriteBytes(column.name, nameLength);
  out.WriteU32(column.typeWord);
  out.WriteU16(column.attributes);
  paramCountPos_ = out.Position();
  out.WriteU16(0);
  columnPos_ = datasetCountPos_ = out.Position();
  out.WriteU16(0);
  datasetPos_ = endPos_ = out.Position();
  columnParamsOpen_ = true;
}

DSStatus DSDATAPACKET::WriteParam(BOOL datasetLevel, const char* name, uint32_t typeWord, uint32_t length,
                                  const void* value) {
  // A parameter has no place before the first column, nor in a packet of
  // rows only: it would be written over the header.
  if (!array_ || rowsOnly_ || columnsWritten_ == 0) return DSERR_NOTSUPPORTED;
  // 1. Not from the first row on: a parameter goes where that row stands.
  if (header_.rowCount != 0 || rowsBegun_) return DSERR_NOTSUPPORTED;
  // 3. A name of at most the longest a parameter takes.
  const size_t nameLength = name ? std::strlen(name) : 0;
  if (nameLength > kMaxParamName) return DSERR_NOTSUPPORTED;
  // 5. Ending a level's list is a dataset-level call whatever its flag.
  const bool dataset = datasetLevel != 0 || !value;
  DSStatus status = CheckParamOrder(dataset);
  if (status != DS_OK) return status;
  if (xml_) return WriteXmlParam(dataset, name, typeWord, length, value);
  if (!value) return EndLevelParams(datasetPos_);
  // 4, 6-8. The value written where its list stands.
  return WriteParamValue(dataset, name, nameLength, typeWord, length, value);
}

DSStatus DSDATAPACKET::CheckParamOrder(bool datasetLevel) const {
  // A column's parameters follow it directly.
  if (!datasetLevel) return columnParamsOpen_ ? DS_OK : DSERR_NOTSUPPORTED;
  // A level's own follow all its columns, and none follows its end.
  if (CurrentLevel()->ExpectsColumns()) return DSERR_NOTSUPPORTED;
  if (currentLevel_ == 0 && topParamsEnded_) return DSERR_NOTSUPPORTED;
  return DS_OK;
}

DSStatus DSDATAPACKET::EndLevelParams(size_t place) {
  // 3, 5. The zero is the parent's provisional count; at the top level the
  // first row takes its place.
  DSStatus status = EnsureRoom(place, kCountWordBytes);
  if (status != DS_OK) return status;
  PatchU16(place, 0);
  datasetCountPos_ = columnPos_ = place;
  datasetPos_ = currentLevel_ != 0 ? place + kCountWordBytes : place;
  endPos_ = datasetPos_;
  columnParamsOpen_ = false;
  if (currentLevel_ == 0) {
    topParamsEnded_ = true;
  } else {
    currentLevel_ = CurrentLevel()->parentLevel;
  }
  return DS_OK;
}

DSStatus DSDATAPACKET::WriteParamValue(bool datasetLevel, const char* name, size_t nameLength,
                                       uint32_t typeWord, uint32_t length, const void* value) {
  // 7. The codec first: a type word without one writes nothing.
  FLDConv* made = nullptr;
  DSStatus status = CreateConverter(typeWord, 0, nullptr, &made);
  if (status != DS_OK) return status;
  std::unique_ptr<FLDConv> codec(made);
  WriterValue prepared;
  status = PrepareParamValue(*codec, typeWord, value, length, &prepared);
  if (status != DS_OK) return status;
  // 4. The count the parameter adds to must still have room.
  const size_t countPos = datasetLevel ? datasetCountPos_ : paramCountPos_;
  if (ReadU16At(countPos) == kMaxCount) return DSERR_NOTSUPPORTED;
  const size_t place = datasetLevel ? datasetPos_ : columnPos_;
  // 3. Room for the whole parameter.
  const uint64_t need = kParamFixedBytes + nameLength + prepared.encodedBytes + (datasetLevel ? 0 : kCountWordBytes);
  status = EnsureRoom(place, need);
  if (status != DS_OK) return status;
  // 7. Name, type word and the encoded value.
  ByteWriter out = WriterAt(place);
  out.WriteU8(static_cast<uint8_t>(nameLength));
  out.WriteBytes(name, nameLength);
  out.WriteU32(typeWord);
  status = codec->Encode(out, prepared.bytes, prepared.length);
  if (status != DS_OK) return status;
  CountParam(datasetLevel, out.Position());
  return DS_OK;
}

void DSDATAPACKET::CountParam(bool datasetLevel, size_t behindValue) {
  if (!datasetLevel) {
    // A new provisional count of the level's dataset parameters.
    PatchU16(behindValue, 0);
    columnPos_ = datasetCountPos_ = behindValue;
    datasetPos_ = endPos_ = behindValue + kCountWordBytes;
    PatchU16(paramCountPos_, static_cast<uint16_t>(ReadU16At(paramCountPos_) + 1));
    return;
  }
  columnPos_ = datasetPos_ = endPos_ = behindValue;
  PatchU16(datasetCountPos_, static_cast<uint16_t>(ReadU16At(datasetCountPos_) + 1));
  ++CurrentLevel()->datasetParamsWritten;
  if (currentLevel_ == 0) ++topDatasetParams_;
  columnParamsOpen_ = false;
}
