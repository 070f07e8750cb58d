// The column store: one RecordState byte per slot, one value column per field
// with a length, and one row of BlankState bytes per slot. Slots are numbered
// from 1; the store always keeps the slot at the next record number (the
// spare slot) allocated before an edit writes into it.
#include <algorithm>
#include <cstring>

#include "engine/core/dsbase.h"
#include "engine/core/memory.h"
#include "engine/core/store_prefault.h"
#include "platform/prefault.h"

namespace {
// Growth: never fewer than this many slots at once...
constexpr uint32_t kMinGrowth = 100;
// ...then by the whole capacity, and by half of it beyond this many slots.
// Growing in proportion keeps appending linear: a fixed step would copy the
// whole store every few records.
constexpr uint32_t kHalfGrowthAbove = 1000;
// Record numbers travel as signed 32-bit values through bookmarks and cursors.
constexpr uint64_t kMaxRecordSlots = INT32_MAX;
// The widest value column a load's prefault takes: wider ones may stay blank
// and so never be touched.
constexpr int32_t kPrefaultWidestColumn = 32;

uint32_t GrowthFor(uint32_t capacity) {
  if (capacity > kHalfGrowthAbove) return capacity / 2;
  return capacity > kMinGrowth ? capacity : kMinGrowth;
}

// A zero-filled block of `slots` x `width` bytes holding the first `used`
// slots of `old` (which stays); null when the size cannot be had.
uint8_t* GrownColumn(const uint8_t* old, uint64_t used, uint64_t slots, uint64_t width) {
  if (width != 0 && slots > SIZE_MAX / width) return nullptr;
  auto* grown = static_cast<uint8_t*>(AllocLockedZeroed(static_cast<size_t>(slots * width), 1));
  if (grown && old) std::memcpy(grown, old, static_cast<size_t>(used * width));
  return grown;
}
}  // namespace

DSStatus DSBASE::GrowRecordStore(uint32_t slots) {
  if (slots == 0) return DS_OK;
  const uint64_t grownCapacity = uint64_t{capacity} + slots;
  if (grownCapacity > kMaxRecordSlots) return DSERR_NOMEMORY;
  // Every new block first, so that a failure changes nothing.
  uint8_t** grownColumns = nullptr;
  if (fieldCount) {
    DSStatus status = AllocBlock(fieldCount * sizeof(uint8_t*), reinterpret_cast<void**>(&grownColumns), true);
    if (status) return status;
  }
  uint8_t* grownState = GrownColumn(stateColumn, capacity, grownCapacity, 1);
  uint8_t* grownRows = fieldCount ? GrownColumn(blankRows, capacity, grownCapacity, fieldCount) : nullptr;
  bool complete = grownState && (grownRows || !fieldCount);
  for (uint32_t f = 0; complete && f < fieldCount; ++f) {
    if (fields[f].length <= 0) continue;
    grownColumns[f] = GrownColumn(columns[f], capacity, grownCapacity, static_cast<uint32_t>(fields[f].length));
    complete = grownColumns[f] != nullptr;
  }
  if (!complete) {
    FreeLocked(grownState);
    FreeLocked(grownRows);
    for (uint32_t f = 0; f < fieldCount; ++f) FreeLocked(grownColumns[f]);
    FreeBlock(grownColumns);
    return DSERR_NOMEMORY;
  }
  FreeLocked(stateColumn);
  stateColumn = grownState;
  if (fieldCount) {
    FreeLocked(blankRows);
    blankRows = grownRows;
  }
  for (uint32_t f = 0; f < fieldCount; ++f) {
    if (fields[f].length <= 0) continue;
    FreeLocked(columns[f]);
    columns[f] = grownColumns[f];
  }
  FreeBlock(grownColumns);
  capacity = static_cast<uint32_t>(grownCapacity);
  return DS_OK;
}

DSStatus DSBASE::EnsureSpareSlot() {
  if (nextRecordNo < capacity) return DS_OK;
  return GrowRecordStore(GrowthFor(capacity));
}

DSStatus DSBASE::NextRecordSlot() {
  ++nextRecordNo;
  DSStatus status = EnsureSpareSlot();
  if (status) --nextRecordNo;
  return status;
}

DSStatus DSBASE::ReserveRecords(uint32_t count, uint32_t expectedTotal) {
  uint32_t slots = count;
  if (expectedTotal) {
    if (capacity >= expectedTotal) return DS_OK;
    if (expectedTotal - capacity < slots) slots = expectedTotal - capacity;
  }
  if (slots == 0) return DS_OK;
  // Packets appended one after another each reserve a little: in proportion,
  // so that they too cost linear time.
  const uint32_t step = GrowthFor(capacity);
  return GrowRecordStore(slots > step ? slots : step);
}

DSStatus DSBASE::CheckRecordNumber(uint32_t recordNo) {
  CriticalSectionGuard guard(Lock());
  // The spare slot at the next record number holds no record.
  if (!IsAccessibleSlot(recordNo) || recordNo >= nextRecordNo) return DSERR_OUTOFRANGE;
  if (!isDelta && !IsLiveRecordState(stateColumn[recordNo - 1])) return DSERR_NOTSUPPORTED;
  return DS_OK;
}

void PrefaultSlots(const DSBASE& base, uint32_t first, uint32_t count, PagePrefault& prefault) {
  if (first < 1 || first > base.capacity || count == 0) return;
  const uint64_t from = first - 1;
  const uint64_t slots = std::min<uint64_t>(count, base.capacity - from);
  const auto add = [&](uint8_t* column, uint64_t width) {
    if (column && width) prefault.Add(column + from * width, static_cast<size_t>(slots * width));
  };
  // Every row writes its state and its blank states. A blank value leaves its
  // column's bytes untouched, so a column that stays blank takes no memory:
  // only narrow columns are faulted in, which a blank one costs little.
  add(base.stateColumn, 1);
  add(base.blankRows, base.fieldCount);
  for (uint32_t f = 0; f < base.fieldCount; ++f) {
    const int32_t width = base.fields[f].length;
    if (width > 0 && width <= kPrefaultWidestColumn) add(base.columns[f], static_cast<uint32_t>(width));
  }
}
