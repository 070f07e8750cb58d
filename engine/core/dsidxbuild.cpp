// Building a DSIDX from the owner's records: the walk over the records to
// take, then one of three orderings.
//
//   keyless index                 the records in walk order
//   DEFAULT_ORDER, or a subset    key order, equal keys in walk order (what
//                                 inserting each after its equals gives)
//   any other keyed index         appended, then the quicksort below
//
// The second ordering is a stable sort rather than one insertion per record,
// which is quadratic when records come out of key order; the result is the
// same array. An index with an aggregate manager is told of the refill once,
// at its end, rather than of every entry at a place the sort then moves. A unique
// index over equal keys keeps every record it took and answers 9729: the save
// walks the default order, and an order that lacked records would drop rows
// from the file.
#include <algorithm>
#include <cstring>

#include "engine/core/aggmanager.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"

namespace {
// BuildOrder's first array: room beyond the live records.
constexpr uint32_t kInitialRoom = 10;
// SortEntries' growth for its sentinel.
constexpr uint32_t kSentinelGrowth = 10;
// Parts of the quicksort no larger than this are left to the insertion pass.
constexpr uint32_t kSmallPart = 10;
}  // namespace

bool DSIDX::TakesRecord(uint32_t) { return true; }

bool DSIDX::IsDefaultOrder() const {
  return std::strncmp(descriptor.name, kDefaultOrderName, sizeof descriptor.name) == 0;
}

DSStatus DSIDX::BuildOrder(const IndexDescriptor* d, DSIDX* subset) {
  // 1. An entry array to fill.
  if (!entries) {
    DSStatus status = GrowEntries(owner->liveCount + kInitialRoom);
    if (status) return status;
  }
  // 2. The new key description, when one is given.
  if (d) {
    DSStatus status = SetKeyDescription(*d);
    if (status) return status;
  }
  // 3. The change counter goes on counting, so that a bookmark taken before
  // the rebuild cannot pass for one taken after it.
  RestartCount();
  return FillEntries(subset);
}

template <typename Take>
DSStatus DSIDX::ForEachTaken(const DSIDX* subset, Take take) {
  const uint32_t slots = owner->nextRecordNo - 1;
  const uint32_t count = subset ? subset->entryCount : slots;
  for (uint32_t i = 1; i <= count; ++i) {
    const uint32_t r = subset ? subset->entries[i] : i;
    if (r == 0 || r > slots || r > owner->capacity) continue;
    if (!owner->isDelta && !IsLiveRecordState(owner->stateColumn[r - 1])) continue;
    if (!TakesRecord(r)) continue;
    DSStatus status = take(r);
    if (status) return status;
  }
  return DS_OK;
}

DSStatus DSIDX::AppendTaken(uint32_t recordNo) {
  DSStatus status = EnsureRoomForOne();
  if (status) return status;
  PlaceAt(entryCount + 1, recordNo);
  return DS_OK;
}

DSStatus DSIDX::FillEntries(DSIDX* subset) {
  // 1. A subset worth ordering by, else every slot.
  if (subset == this || (subset && (!subset->entries || KeyCount() == 0 || owner->nextRecordNo <= 1)))
    subset = nullptr;
  // 2-4. Appended, then sorted: stably where equal keys keep the walk's order.
  const bool keyed = KeyCount() > 0;
  const bool byInsertion = keyed && (subset || IsDefaultOrder());
  DSStatus status = ForEachTaken(subset, [this](uint32_t r) { return AppendTaken(r); });
  // Whatever the walk took is put in order: searches need sorted entries.
  if (keyed && byInsertion) StableSortEntries();
  else if (keyed) SortEntries();
  if (keyed && IsUnique()) {
    DSStatus unique = CheckUnique();
    if (!status) status = unique;
  }
  // The groups are numbered over the new order; their values were reset
  // when the old entries went.
  if (aggManager) aggManager->IndexRefilled();
  return status;
}

void DSIDX::StableSortEntries() {
  const uint32_t n = KeyCount();
  std::stable_sort(entries + 1, entries + 1 + entryCount,
                   [this, n](uint32_t x, uint32_t y) { return CompareRecords(x, y, n) < 0; });
}

DSStatus DSIDX::CheckUnique() const {
  for (uint32_t p = 1; p < entryCount; ++p)
    if (CompareRecords(entries[p], entries[p + 1], KeyCount()) == 0) return DSERR_KEYVIOL;
  return DS_OK;
}

// ---- the sort ----------------------------------------------------------------------

int32_t DSIDX::CompareEntries(uint32_t x, uint32_t y) const {
  if (x == kLowSentinel) return -1;
  if (y == kLowSentinel) return 1;
  if (x == kHighSentinel) return 1;
  if (y == kHighSentinel) return -1;
  return CompareRecords(x, y, KeyCount());
}

DSStatus DSIDX::SortEntries() {
  // 1. Nothing to sort below two entries.
  if (entryCount < 2) return DS_OK;
  // 2. The partition and the insertion pass stop on their own at the ends of
  // a range, so a sentinel that finds no room is only left out.
  entries[0] = kLowSentinel;
  if (entryCount + 1 >= capacity) GrowEntries(kSentinelGrowth);
  if (entryCount + 1 < capacity) entries[entryCount + 1] = kHighSentinel;
  // 3. Large ranges are partitioned first.
  if (entryCount > kSmallPart) QuickSortRange(1, entryCount);
  // 4. An insertion pass finishes the order.
  InsertionPass();
  return DS_OK;
}

void DSIDX::QuickSortRange(uint32_t lo, uint32_t hi) {
  uint32_t* e = entries;
  auto greater = [this](uint32_t x, uint32_t y) { return CompareEntries(x, y) > 0; };
  auto less = [this](uint32_t x, uint32_t y) { return CompareEntries(x, y) < 0; };
  for (;;) {
    // 1. The middle of the range.
    const uint32_t mid = lo + (hi - lo) / 2;
    // 2. The median of three as the pivot, at lo.
    if (greater(e[lo], e[hi])) std::swap(e[lo], e[hi]);
    if (greater(e[mid], e[lo])) {
      std::swap(e[lo], e[mid]);
      if (greater(e[lo], e[hi])) std::swap(e[lo], e[hi]);
    }
    const uint32_t pivot = e[lo];
    // 3. The bounds never cut a consistent order short (the median puts a
    // value no smaller than the pivot at hi, the pivot itself is at lo); they
    // keep a comparator that contradicts itself inside the range.
    uint32_t i = lo, j = hi + 1;
    for (;;) {
      do ++i;
      while (i < hi && less(e[i], pivot));
      do --j;
      while (j > lo && less(pivot, e[j]));
      if (i >= j) break;
      std::swap(e[i], e[j]);
    }
    std::swap(e[lo], e[j]);
    // 4. Recursion on the smaller part only.
    const uint32_t left = j - lo, right = hi - j;
    if (right < left) {
      if (right > kSmallPart) {
        QuickSortRange(j + 1, hi);
        hi = j - 1;
      } else if (left > kSmallPart) {
        hi = j - 1;
      } else {
        return;
      }
    } else {
      if (left > kSmallPart) {
        QuickSortRange(lo, j - 1);
        lo = j + 1;
      } else if (right > kSmallPart) {
        lo = j + 1;
      } else {
        return;
      }
    }
  }
}

void DSIDX::InsertionPass() {
  uint32_t* e = entries;
  for (uint32_t k = 2; k <= entryCount; ++k) {
    if (CompareEntries(e[k - 1], e[k]) <= 0) continue;
    const uint32_t v = e[k];
    uint32_t j = k - 1;
    while (j > 0 && CompareEntries(e[j], v) > 0) {
      e[j + 1] = e[j];
      --j;
    }
    e[j + 1] = v;
  }
}
