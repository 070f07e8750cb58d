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
// same order. Both sorts run over one flat array, then handed to the blocks. An index with an aggregate manager is told of the refill once,
// at its end, rather than of every entry at a place the sort then moves. A unique
// index over equal keys keeps every record it took and answers 9729: the save
// walks the default order, and an order that lacked records would drop rows
// from the file.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/aggmanager.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/entrysort.h"
#include "engine/core/sortkey.h"

namespace {
// BuildOrder's first reserve: room beyond the live records.
constexpr uint32_t kInitialRoom = 10;
// The most entries PlaceAt lets an index hold.
constexpr uint64_t kMaxRunEntries = uint64_t{INT32_MAX};
// Records a keyless build hands to the blocks at once.
constexpr uint32_t kRunRecords = 1024;

bool gRunAppend = true;

// Collects the records a keyless ordinary build takes and appends them in
// runs. It must leave what AppendTaken for each record in turn leaves: the
// same entries, entry count and change counter, and the same failure at the
// same record (the walk has no other effect, so taking the records on before
// a run fails changes nothing else).
class RunAppender {
 public:
  explicit RunAppender(DSIDX& index) : index_(index) {}
  DSStatus Take(uint32_t recordNo) {
    run_[held_++] = recordNo;
    return held_ == kRunRecords ? Flush() : DS_OK;
  }
  DSStatus Flush() {
    const uint64_t room = kMaxRunEntries > index_.entryCount ? kMaxRunEntries - index_.entryCount : 0;
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(held_, room));
    const uint32_t placed = index_.entries.Append(run_, wanted);
    index_.entryCount += placed;
    index_.changeCounter += placed;
    const bool all = placed == held_;
    held_ = 0;
    return all ? DS_OK : DSERR_NOMEMORY;
  }

 private:
  DSIDX& index_;
  uint32_t run_[kRunRecords];
  uint32_t held_ = 0;
};
}  // namespace

void SetIndexRunAppend(bool on) { gRunAppend = on; }

bool DSIDX::TakesRecord(uint32_t) { return true; }

bool DSIDX::IsDefaultOrder() const {
  return std::strncmp(descriptor.name, kDefaultOrderName, sizeof descriptor.name) == 0;
}

DSStatus DSIDX::BuildOrder(const IndexDescriptor* d, DSIDX* subset) {
  // 1. Room for the entries to fill.
  if (entryCount == 0) {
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
    const uint32_t r = subset ? subset->entries.At(i) : i;
    if (r == 0 || r > slots || r > owner->capacity) continue;
    if (!owner->isDelta && !IsLiveRecordState(owner->stateColumn[r - 1])) continue;
    if (!TakesRecord(r)) continue;
    DSStatus status = take(r);
    if (status) return status;
  }
  return DS_OK;
}

DSStatus DSIDX::AppendTaken(uint32_t recordNo) { return PlaceAt(entryCount + 1, recordNo); }

DSStatus DSIDX::FillEntries(DSIDX* subset) {
  // 1. A subset worth ordering by, else every slot.
  if (subset == this || (subset && (KeyCount() == 0 || owner->nextRecordNo <= 1)))
    subset = nullptr;
  // 2-4. Appended, then sorted: stably where equal keys keep the walk's order.
  const bool keyed = KeyCount() > 0;
  const bool byInsertion = keyed && (subset || IsDefaultOrder());
  DSStatus status = DS_OK;
  if (!keyed && kind == IDXKIND_ORDINARY && gRunAppend) {
    // Record-number order: the taken records appended in runs (RunAppender).
    RunAppender runs(*this);
    status = ForEachTaken(subset, [&runs](uint32_t r) { return runs.Take(r); });
    if (!status) status = runs.Flush();
  } else {
    // Entries about to be sorted get their hints once, in their new order.
    if (keyed) entries.SetKeySource(nullptr);
    status = ForEachTaken(subset, [this](uint32_t r) { return AppendTaken(r); });
  }
  // Whatever the walk took is put in order: searches need sorted entries,
  // so entries that could not be ordered are dropped.
  DSStatus ordered = DS_OK;
  if (keyed && byInsertion) ordered = StableSortEntries();
  else if (keyed) ordered = SortEntries();
  if (ordered) {
    RestartCount();
    if (!status) status = ordered;
  } else if (keyed) {
    ChooseEntryHints();
  }
  if (keyed && IsUnique()) {
    DSStatus unique = CheckUnique();
    if (!status) status = unique;
  }
  // The groups are numbered over the new order; their values were reset
  // when the old entries went.
  if (aggManager) aggManager->IndexRefilled();
  return status;
}

template <typename Order>
DSStatus DSIDX::OrderFlat(Order order) {
  const uint32_t count = entryCount;
  std::unique_ptr<uint32_t[]> flat(new (std::nothrow) uint32_t[size_t{count} + 2]);
  if (!flat) return DSERR_NOMEMORY;
  flat[0] = kLowSentinel;
  entries.CopyTo(flat.get() + 1);
  flat[size_t{count} + 1] = kHighSentinel;
  order(flat.get());
  return entries.Assign(flat.get() + 1, count) ? DS_OK : DSERR_NOMEMORY;
}

DSStatus DSIDX::StableSortEntries() {
  if (entryCount < 2) return DS_OK;
  // The same stable sort on one key per record, where every key field has
  // one: it must give exactly the order the comparators give below.
  if (SortKeyTable::StableSort(*this)) return DS_OK;
  const uint32_t n = KeyCount(), count = entryCount;
  return OrderFlat([this, n, count](uint32_t* flat) {
    std::stable_sort(flat + 1, flat + 1 + count,
                     [this, n](uint32_t x, uint32_t y) { return CompareRecords(x, y, n) < 0; });
  });
}

DSStatus DSIDX::CheckUnique() const {
  uint32_t previous = entryCount ? entries.At(1) : 0;
  for (uint32_t p = 2; p <= entryCount; ++p) {
    const uint32_t r = entries.At(p);
    if (CompareRecords(previous, r, KeyCount()) == 0) return DSERR_KEYVIOL;
    previous = r;
  }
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
  // One key per record sorted by the same steps, where every key field has
  // one: it must give exactly the order the comparators give below.
  if (SortKeyTable::Sort(*this)) return DS_OK;
  // 2. A flat array with the sentinels at both ends, then the sort's steps.
  return OrderFlat([this](uint32_t* flat) {
    // 3. Large ranges are partitioned first.
    if (entryCount > entrysort::kSmallPart) QuickSortRange(flat, 1, entryCount);
    // 4. An insertion pass finishes the order.
    InsertionPass(flat);
  });
}

void DSIDX::QuickSortRange(uint32_t* flat, uint32_t lo, uint32_t hi) {
  entrysort::QuickSortRange(flat, lo, hi, [this](uint32_t x, uint32_t y) { return CompareEntries(x, y); });
}

void DSIDX::InsertionPass(uint32_t* flat) {
  entrysort::InsertionPass(flat, entryCount, [this](uint32_t x, uint32_t y) { return CompareEntries(x, y); });
}
