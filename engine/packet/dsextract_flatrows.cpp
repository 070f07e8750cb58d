// Taking a flat binary row whole: the status byte, the blank map and every
// value checked in place before anything moves, so that the loader can store
// the row without a call per value. It must hand over exactly what the status
// read and one ReadRowValue per entry would, and leave the reader where they
// would; whatever it does not take is read that way.
#include "engine/packet/dsextract.h"
#include "engine/packet/flatten.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/packetlevel.h"

namespace {
// The codecs whose binary value is exactly Width() bytes, copied as they stand.
bool IsFixedCodec(const FLDConv& c) {
  return dynamic_cast<const FLDCInt8*>(&c) || dynamic_cast<const FLDCInt16*>(&c) ||
         dynamic_cast<const FLDCInt32*>(&c) || dynamic_cast<const FLDCInt64*>(&c) ||
         dynamic_cast<const FLDCFloat*>(&c) || dynamic_cast<const FLDCFloatIEEE*>(&c) ||
         dynamic_cast<const FLDCSQLTIMESTAMP*>(&c) || dynamic_cast<const FLDCFixed*>(&c);
}

// The length in front of a prefixed value; false when the packet ends.
bool ReadPrefix(ByteReader& in, uint32_t width, int64_t* length) {
  if (width == 1) {
    uint8_t n = 0;
    if (!in.ReadU8(&n)) return false;
    *length = n;
  } else if (width == 2) {
    uint16_t n = 0;
    if (!in.ReadU16(&n)) return false;
    *length = n;
  } else {
    int32_t n = 0;
    if (!in.ReadI32(&n)) return false;
    *length = n;
  }
  return true;
}
}  // namespace

void DSEXTRACT::MakeFlatShape() {
  flatShapeMade_ = true;
  flatShape_.clear();
  const PacketLevel* level = levelCount_ > 0 ? levels_[0] : nullptr;
  if (!level || (level->flatCount > 0 && !level->flatTable)) return;
  // A map byte past the map would be a value byte: such rows are for the
  // plain read, every one of them.
  const size_t mapBytes = BlankMapBytes(level->flatCount);
  std::vector<FlatShape> shape;
  shape.reserve(level->flatCount);
  for (uint32_t i = 0; i < level->flatCount; ++i) {
    const FlatColumn& entry = level->flatTable[i];
    // A nested count opens rows of its own; a repeated value is counted.
    if (!entry.codec || entry.childLevel != 0 || TypeClass(entry.typeWord) == TC_NESTED) return;
    if (entry.blankByte > mapBytes) return;
    const int32_t width = entry.codec->Width();
    if (width < 0) return;
    bool prefixed = false;
    if (IsVaryingCodec(*entry.codec)) prefixed = true;
    else if (!IsFixedCodec(*entry.codec)) return;
    shape.push_back({static_cast<uint32_t>(width), prefixed, entry.blankByte, entry.blankMask, entry.notChangedMask});
  }
  flatShape_ = std::move(shape);
}

bool DSEXTRACT::TakeFlatRow(uint8_t* status, FlatRowValue* values, uint32_t count) {
  if (xml_ || !metadataEnded_ || converterStatus_ != DS_OK || !array_ || currentLevel_ != 0) return false;
  if (!flatShapeMade_) MakeFlatShape();
  // The top level, as CurrentLevel answers it while currentLevel_ is 0.
  PacketLevel* level = levelCount_ > 0 ? levels_[0] : nullptr;
  if (!level || level->currentColumn != 0 || level->flatCount != count || flatShape_.size() != count)
    return false;
  // The status byte and the whole blank map, as the status read wants them.
  ByteReader in = position_;
  const size_t start = in.Position();
  const uint8_t* row = nullptr;
  if (!in.View(1 + uint64_t{BlankMapBytes(count)}, &row)) return false;
  const FlatShape* shape = flatShape_.data();
  for (uint32_t i = 0; i < count; ++i) {
    const FlatShape s = shape[i];
    const uint8_t map = row[s.blankByte];
    if (map & (s.blankMask | s.notChangedMask)) {
      const uint8_t state = map & s.blankMask ? BLANKSTATE_BLANK : BLANKSTATE_UNCHANGED;
      values[i] = FlatRowValue{nullptr, 0, state};
      continue;
    }
    int64_t length = s.width;
    if (s.prefixed && !ReadPrefix(in, s.width, &length)) return false;
    // A negative length is a blob that was not fetched: a case for the plain read.
    if (length < 0) return false;
    const uint8_t* data = nullptr;
    if (length > 0 && !in.View(static_cast<uint64_t>(length), &data)) return false;
    values[i] = FlatRowValue{data, static_cast<uint32_t>(length), BLANKSTATE_VALUE};
  }
  // As after the status byte and the last value: the row complete, which at
  // the top level is what CompleteRows does for it.
  *status = row[0];
  level->rowStart = start;
  position_ = in;
  level->currentColumn = 0;
  ++rowsRead_;
  if (rowsRead_ >= rowCount_) ReleaseArray();
  return true;
}
