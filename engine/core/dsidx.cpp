// DSIDX: key description, comparisons, searches and the three entry
// operations the dataset's broadcast calls. The build is in dsidxbuild.cpp.
#include "engine/core/dsidx.h"

#include <atomic>
#include <cstring>
#include <typeinfo>

#include "engine/core/aggmanager.h"
#include "engine/core/dsbase.h"
#include "engine/core/memory.h"
#include "platform/nls.h"

namespace {
// Record numbers travel as signed 32-bit values.
constexpr uint64_t kMaxEntries = uint64_t{INT32_MAX};
// Entries of a run of equal keys walked one by one before its end is searched.
constexpr uint32_t kRunWalk = 16;
// CompareStringA answers 1, 2 or 3; minus this gives -1, 0 or 1.
constexpr int32_t kCollationEqual = CSTR_EQUAL;
// Off only in tests that compare the fast record search with the plain one.
std::atomic<bool> gFastSearch{true};
// Fast searches the hints beside the entries could not answer, for tests.
std::atomic<uint64_t> gEntryHintMisses{0};
// Records the hints are read ahead of, as entries go in together.
constexpr uint32_t kHintsAhead = 8;

template <typename C>
bool Is(const FLDObj& c) {
  return typeid(c) == typeid(C);
}
}  // namespace

bool SetFastSearchForTest(bool enabled) { return gFastSearch.exchange(enabled); }
uint64_t EntryHintMissesForTest() { return gEntryHintMisses.load(); }

InlineOrder InlineOrderOf(const FLDObj& c) {
  if (Is<FLDInt8>(c)) return InlineOrder::kInt8;
  if (Is<FLDUInt8>(c)) return InlineOrder::kUInt8;
  if (Is<FLDInt16>(c)) return InlineOrder::kInt16;
  if (Is<FLDUInt16>(c)) return InlineOrder::kUInt16;
  if (Is<FLDInt32>(c)) return InlineOrder::kInt32;
  if (Is<FLDUInt32>(c)) return InlineOrder::kUInt32;
  if (Is<FLDInt64>(c)) return InlineOrder::kInt64;
  if (Is<FLDUInt64>(c)) return InlineOrder::kUInt64;
  return InlineOrder::kComparator;
}

DSIDX::DSIDX(DSBASE* ownerBase) : owner(ownerBase) {}

DSIDX::~DSIDX() {
  FreeBlock(positionCache);
  delete aggManager;
}

// ---- key description ----------------------------------------------------------

DSStatus DSIDX::SetKeyDescription(const IndexDescriptor& d) {
  // A key list read from a file is checked before any field is looked at.
  const int32_t count = d.fieldCount;
  if (count < 0 || count > kMaxKeyFields) return DSERR_INVALIDPARAM;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t f = d.fields[k];
    if (f < 1 || static_cast<uint32_t>(f) > owner->fieldCount) return DSERR_INVALIDPARAM;
  }
  // 1. Only types an index can key on.
  for (int32_t k = 0; k < count; ++k)
    if (!IsKeyFieldType(owner->Field(static_cast<uint32_t>(d.fields[k])).fieldType))
      return DSERR_INVALIDFLDTYPE;
  // 4 before 2: the new comparators are made first, so that a failure
  // leaves the old key in place.
  std::unique_ptr<FLDObj> made[kMaxKeyFields];
  int32_t keyLength = 0;
  for (int32_t k = 0; k < count; ++k) {
    const FieldDescriptor& field = owner->Field(static_cast<uint32_t>(d.fields[k]));
    DSStatus status = CreateKeyComparator(field, d, k, owner->localeId, made[k]);
    if (status) return status;
    keyLength += field.length;
  }
  // 2-3. The new comparators and description taken.
  for (int32_t k = 0; k < kMaxKeyFields; ++k) {
    inlineOrders[k] = made[k] ? InlineOrderOf(*made[k]) : InlineOrder::kComparator;
    comparators[k] = std::move(made[k]);
  }
  descriptor = d;
  descriptor.keyLength = keyLength;
  // Hints read under another key would mislead: none until the next build.
  if (entries.Count() == 0) ChooseEntryHints();
  else entries.SetKeySource(nullptr);
  return DS_OK;
}

void DSIDX::ChooseEntryHints() {
  const bool fit = KeyCount() > 0 && StoredKeyColumn::HasHints(inlineOrders[0]);
  // Without memory for them the search reads the store, as without hints.
  entries.SetKeySource(fit ? &entryHints_ : nullptr);
}

void DSIDX::EntryHints::KeysOf(const uint32_t* numbers, uint32_t n, uint32_t* keys) const {
  const StoredKeyColumn column = index_.KeyColumn(0);
  for (uint32_t i = 0; i < n; ++i) {
    if (i + kHintsAhead < n) column.Prefetch(numbers[i + kHintsAhead]);
    keys[i] = column.Hint(numbers[i]);
  }
}

// ---- comparisons ----------------------------------------------------------------

const uint8_t* DSIDX::StoredKeyValue(uint32_t recordNo, uint32_t k) const {
  return KeyColumn(k).Value(recordNo);
}

int32_t DSIDX::CompareRecords(uint32_t x, uint32_t y, uint32_t n) const {
  if (n == 0) return 1;
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t r = comparators[k]->CompareValues(StoredKeyValue(x, k), StoredKeyValue(y, k));
    if (r) return r;
  }
  return 0;
}

bool DSIDX::ComparablePosition(uint32_t position) const {
  return position >= 1 && position <= entryCount;
}

int32_t DSIDX::CompareRecordToEntry(uint32_t recordNo, uint32_t n, uint32_t position) const {
  if (!ComparablePosition(position) || !owner->IsAccessibleSlot(recordNo)) return 1;
  if (n > KeyCount()) n = KeyCount();
  return CompareRecords(recordNo, entries[position], n);
}

int32_t DSIDX::ComparePartial(const uint8_t* key, uint32_t recordNo, uint32_t k,
                              uint32_t length) const {
  const auto fieldNo = static_cast<uint32_t>(descriptor.fields[k]);
  // A field removed since the key was described is blank in keys as in records.
  if (fieldNo > owner->fieldCount) return 0;
  const FieldDescriptor& f = owner->Field(fieldNo);
  const uint8_t* a = key[f.blankOffset] == BLANKSTATE_VALUE ? key + f.offset : nullptr;
  const uint8_t* b = StoredKeyValue(recordNo, k);
  // Only strings have characters to count; another type compares whole.
  if (f.fieldType != fldZSTRING) return comparators[k]->CompareValues(a, b);
  int32_t r;
  if (a && b) {
    // No more than the field holds, whatever length the caller asks for.
    const size_t room = length < static_cast<uint32_t>(f.length) ? length : f.length;
    const auto* s = reinterpret_cast<const char*>(a);
    const auto* t = reinterpret_cast<const char*>(b);
    const DWORD flags = descriptor.caseInsensitive[k] ? NORM_IGNORECASE : 0;
    r = CompareStringA(owner->localeId, flags, s, static_cast<int>(strnlen(s, room)), t,
                       static_cast<int>(strnlen(t, room))) -
        kCollationEqual;
  } else {
    r = (a ? 1 : 0) - (b ? 1 : 0);
  }
  return descriptor.descending[k] ? -r : r;
}

int32_t DSIDX::CompareKeyToEntry(const uint8_t* key, uint32_t n, uint32_t position,
                                 uint32_t partialLength) const {
  if (!key || !ComparablePosition(position)) return 1;
  if (n > KeyCount()) n = KeyCount();
  const uint32_t recordNo = entries[position];
  for (uint32_t k = 0; k < n; ++k) {
    const auto fieldNo = static_cast<uint32_t>(descriptor.fields[k]);
    // A field removed since the key was described is blank in keys as in
    // records; its old place may lie beyond the key.
    const uint8_t* value = nullptr;
    if (fieldNo <= owner->fieldCount) {
      const FieldDescriptor& f = owner->Field(fieldNo);
      if (key[f.blankOffset] == BLANKSTATE_VALUE) value = key + f.offset;
    }
    const int32_t r = comparators[k]->CompareValues(value, StoredKeyValue(recordNo, k));
    if (r) return r;
  }
  if (partialLength && n < KeyCount()) return ComparePartial(key, recordNo, n, partialLength);
  return n == 0 ? 1 : 0;
}

DSStatus DSIDX::CopyKeyFields(uint8_t* record, uint8_t* key, int32_t direction) const {
  if (!record || !key) return DSERR_INVALIDPARAM;
  size_t at = 0;
  for (uint32_t k = 0; k < KeyCount(); ++k) {
    const FieldDescriptor& f = owner->Field(static_cast<uint32_t>(descriptor.fields[k]));
    const auto length = static_cast<size_t>(f.length);
    if (direction) std::memcpy(record + f.offset, key + at, length);
    else std::memcpy(key + at, record + f.offset, length);
    at += length;
  }
  return DS_OK;
}

// ---- searches ---------------------------------------------------------------------

// `compare(p)` orders the target against the entry at position p. The ends
// first: appends in key order and searches at either end cost one or two
// comparisons. A run of equal keys is then walked to its end by doubling
// steps, which gives the end a one-by-one walk reaches.
template <typename Compare>
DSStatus DSIDX::Search(Compare compare, int32_t mode, uint32_t* position) const {
  uint32_t at = 0;
  bool found = false;
  const uint32_t count = entryCount;
  // 1. No entries: not found, before everything.
  if (count == 0) {
    *position = 0;
    return DSERR_RECNOTFOUND;
  }
  // 2. At or after the last entry.
  int32_t r = compare(count);
  if (r >= 0) {
    at = count;
    found = r == 0;
  } else if ((r = compare(1)) <= 0) {
    // 3. At or before the first entry.
    at = r == 0 ? 1 : 0;
    found = r == 0;
  } else if (count == 2) {
    // 4. Two entries, between them.
    at = 1;
  } else {
    uint32_t lo = 1, hi = count;
    at = 0;
    while (lo + 1 < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      r = compare(mid);
      if (r < 0) {
        hi = mid;
      } else if (r == 0) {
        at = mid;
        found = true;
        break;
      } else {
        lo = mid;
      }
    }
    if (!found) at = lo;
  }
  if (!found) {
    *position = at;
    return DSERR_RECNOTFOUND;
  }
  // 5. The run's end: `equal` compares equal, `other` does not (or lies
  // outside 1 .. count); doubling steps, then halving between the two.
  if (mode != 0) {
    const bool back = mode > 0;
    uint32_t equal = at, step = 1;
    int64_t other;
    for (;;) {
      other = back ? int64_t{equal} - step : int64_t{equal} + step;
      if (other < 1 || other > count || compare(static_cast<uint32_t>(other)) != 0) break;
      equal = static_cast<uint32_t>(other);
      step *= 2;
    }
    if (other < 1) other = 0;
    if (other > count) other = int64_t{count} + 1;
    while ((back ? int64_t{equal} - other : other - int64_t{equal}) > 1) {
      const auto mid = static_cast<uint32_t>((int64_t{equal} + other) / 2);
      if (compare(mid) == 0) equal = mid;
      else other = mid;
    }
    at = equal;
  }
  *position = at;
  return DS_OK;
}

DSStatus DSIDX::SearchRecord(uint32_t n, uint32_t recordNo, uint32_t* position, int32_t mode) const {
  uint32_t ignored = 0;
  if (!position) position = &ignored;
  if (n > KeyCount()) n = KeyCount();
  if (!owner->IsAccessibleSlot(recordNo)) {
    *position = 0;
    return DSERR_RECNOTFOUND;
  }
  if (n > 0 && gFastSearch.load(std::memory_order_relaxed)) return SearchRecordFast(n, recordNo, position, mode);
  // The searched record's values are looked up once: each step then reads
  // only the entry's, and compares as CompareRecords(recordNo, entry, n).
  const uint8_t* target[kMaxKeyFields];
  for (uint32_t k = 0; k < n; ++k) target[k] = StoredKeyValue(recordNo, k);
  return Search(
      [&](uint32_t p) {
        if (n == 0) return 1;
        const uint32_t entry = entries[p];
        for (uint32_t k = 0; k < n; ++k) {
          const int32_t r = comparators[k]->CompareValues(target[k], StoredKeyValue(entry, k));
          if (r) return r;
        }
        return 0;
      },
      mode, position);
}

StoredKeyColumn DSIDX::KeyColumn(uint32_t k) const {
  StoredKeyColumn c{nullptr, nullptr, 0, 0, inlineOrders[k], comparators[k]->descending != 0, comparators[k].get()};
  const auto f = static_cast<uint32_t>(descriptor.fields[k]);
  // A field removed since the key was described, or without a column, is
  // blank in every record.
  if (f > owner->fieldCount || !owner->columns[f - 1]) return c;
  c.blanks = owner->blankRows + (f - 1);
  c.rowBytes = owner->fieldCount;
  c.values = owner->columns[f - 1];
  c.width = static_cast<uint32_t>(owner->fields[f - 1].length);
  return c;
}

// Must answer as entries.PartitionPoint(accepts) over entries in the order
// of the stored records. Entries whose hint is below the target's are
// ordered below it and those above it above it, so the point lies between
// the counts of hints below and at or below the target's. Hints are read as
// an entry goes in, so a record changed in the store since then may
// mislead them: the stored records at both ends of that stretch confirm it
// before it is searched, and the search inside reads the store.
template <typename Accepts, typename Fetch>
bool DSIDX::PartitionByHints(uint32_t hint, Accepts accepts, Fetch fetch, uint32_t* point) const {
  uint32_t lo, hi;
  entries.CountKeysAround(hint, &lo, &hi);
  // The records read next: the stretch's ends inside and out.
  uint32_t ends[4] = {};
  const uint32_t at[4] = {lo, lo + 1, hi, hi + 1};
  for (int i = 0; i < 4; ++i) {
    if (at[i] >= 1 && at[i] <= entryCount) {
      ends[i] = entries.At(at[i]);
      fetch(ends[i]);
    }
  }
  if (lo > hi || (lo > 0 && !accepts(ends[0])) || (hi < entryCount && accepts(ends[3]))) {
    gEntryHintMisses.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // Taken up to lo, refused past hi. A run of one key mostly lies whole at
  // one end of the stretch: those are tried first, then halving.
  if (lo < hi) {
    if (!accepts(ends[1])) {
      hi = lo;
    } else {
      ++lo;
      if (lo < hi && accepts(ends[2])) lo = hi;
    }
  }
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo + 1) / 2;
    if (accepts(entries.At(mid))) lo = mid;
    else hi = mid - 1;
  }
  *point = lo;
  return true;
}

// Must answer exactly as SearchRecord's plain walk. In key order the plain
// walk's answer, in every mode, follows from where the run of keys equal to
// the target lies: after the entries below it, up to the last at or below
// it. Those ends are found by a halving over the blocks' first entries and
// then inside one block (whose first steps read the same entries edit after
// edit, where the plain halving's positions fall on other records after
// every edit), and the plain walk is then replayed on them, probing no entry.
// The first and last modes need only their own end of the run: the replay
// answers the same for a run of one entry there.
DSStatus DSIDX::SearchRecordFast(uint32_t n, uint32_t recordNo, uint32_t* position, int32_t mode) const {
  StoredKeyColumn keys[kMaxKeyFields];
  const uint8_t* target[kMaxKeyFields];
  for (uint32_t k = 0; k < n; ++k) {
    keys[k] = KeyColumn(k);
    target[k] = keys[k].Value(recordNo);
  }
  // The target's order against an entry: CompareRecords(recordNo, entry, n).
  const auto order = [&](uint32_t entry) {
    for (uint32_t k = 0; k < n; ++k) {
      const int32_t r = keys[k].Compare(target[k], keys[k].Value(entry));
      if (r) return r;
    }
    return 0;
  };
  const auto fetch = [&](uint32_t entry) { keys[0].Prefetch(entry); };
  // The hints beside the entries, where they can say, else the store.
  const bool hinted = entries.Keyed() && StoredKeyColumn::HasHints(keys[0].order);
  const uint32_t hint = hinted ? keys[0].Hint(recordNo) : 0;
  const auto partition = [&](auto accepts) {
    uint32_t point = 0;
    if (hinted && PartitionByHints(hint, accepts, fetch, &point)) return point;
    return entries.PartitionPoint(accepts, fetch);
  };
  uint32_t below, atOrBelow;  // the entries ordered below the target, and at or below it
  if (mode > 0) {
    below = partition([&](uint32_t entry) { return order(entry) > 0; });
    atOrBelow = below < entryCount && order(entries.At(below + 1)) == 0 ? below + 1 : below;
  } else {
    atOrBelow = partition([&](uint32_t entry) { return order(entry) >= 0; });
    below = atOrBelow > 0 && order(entries.At(atOrBelow)) == 0 ? atOrBelow - 1 : atOrBelow;
    if (mode == 0 && below < atOrBelow) {
      // Any equal key: the run's true start, by doubling steps back from its
      // end, then halving between the last step's two ends.
      uint32_t equal = below + 1, step = 1;
      below = 0;
      while (equal > step) {
        const uint32_t p = equal - step;
        if (order(entries.At(p)) > 0) {
          below = p;
          break;
        }
        equal = p;
        step *= 2;
      }
      while (equal - below > 1) {
        const uint32_t mid = below + (equal - below) / 2;
        if (order(entries.At(mid)) > 0) below = mid;
        else equal = mid;
      }
    }
  }
  return Search([below, atOrBelow](uint32_t p) { return p <= below ? 1 : p > atOrBelow ? -1 : 0; }, mode,
                position);
}

DSStatus DSIDX::SearchKey(uint32_t n, uint32_t partialLength, uint32_t* position, BOOL first,
                          const uint8_t* key) const {
  uint32_t ignored = 0;
  if (!position) position = &ignored;
  if (!key) {
    *position = 0;
    return DSERR_RECNOTFOUND;
  }
  return Search([&](uint32_t p) { return CompareKeyToEntry(key, n, p, partialLength); },
                first ? 1 : 0, position);
}

uint32_t DSIDX::FindInRun(uint32_t recordNo, uint32_t keyRecordNo) const {
  const uint32_t n = KeyCount();
  uint32_t p = 0;
  if (SearchRecord(n, keyRecordNo, &p, 1) != DS_OK) return 0;
  // A short run is walked comparing keys; a long one (a few groups over many
  // records) is bounded by a search for its end, then only the record
  // numbers are looked at: the same entry, found without a comparison each.
  for (uint32_t walked = 0; walked < kRunWalk; ++walked, ++p) {
    if (entries[p] == recordNo) return p;
    if (p == entryCount || CompareRecords(keyRecordNo, entries[p + 1], n) != 0) return 0;
  }
  uint32_t last = 0;
  SearchRecord(n, keyRecordNo, &last, -1);
  return last >= p ? entries.Find(recordNo, p, last) : 0;
}

uint32_t DSIDX::WalkFor(uint32_t recordNo) const { return entries.FindLast(recordNo); }

uint32_t DSIDX::SearchByRecordNo(uint32_t recordNo) const { return entries.SearchAscending(recordNo); }

uint32_t DSIDX::LocateEntry(uint32_t recordNo, uint32_t keyRecordNo) const {
  if (entryCount == 0 || recordNo == 0) return 0;
  if (KeyCount() == 0) {
    // A keyless order that was only appended to (or edited in place) holds
    // its records in ascending number: try that before walking it all.
    uint32_t p = SearchByRecordNo(recordNo);
    if (p) return p;
    // Logged modifications put new versions where the old ones stood, so
    // halving misses more and more often.
    if (CachedPosition(recordNo, &p)) return p;
  } else {
    // A slot whose values are not in the store any more cannot lead anywhere.
    if (owner->IsAccessibleSlot(keyRecordNo)) {
      const uint32_t p = FindInRun(recordNo, keyRecordNo);
      if (p) return p;
    }
    if (keyRecordNo != recordNo && owner->IsAccessibleSlot(recordNo)) {
      const uint32_t p = FindInRun(recordNo, recordNo);
      if (p) return p;
    }
  }
  return WalkFor(recordNo);
}

// ---- the entry array -----------------------------------------------------------------

DSStatus DSIDX::GrowEntries(uint32_t n) {
  if (n == 0) return DS_OK;
  if (uint64_t{entryCount} + n > kMaxEntries || !entries.Reserve(n)) return DSERR_NOMEMORY;
  return DS_OK;
}

DSStatus DSIDX::PlaceAt(uint32_t position, uint32_t recordNo) {
  if (entryCount >= kMaxEntries || !entries.Insert(position, recordNo)) return DSERR_NOMEMORY;
  ++entryCount;
  ++changeCounter;
  return DS_OK;
}

void DSIDX::TakeOutAt(uint32_t position) {
  entries.Erase(position);
  --entryCount;
  ++changeCounter;
}

void DSIDX::RestartCount() {
  changeCounter += entryCount;
  entryCount = 0;
  entries.Clear();
  ChooseEntryHints();
  // The groups lose their records: every value is rebuilt when next read.
  if (aggManager) aggManager->IndexRestarted();
}

void DSIDX::FreeEntries() { RestartCount(); }

void DSIDX::Empty() { RestartCount(); }

DSStatus DSIDX::AggregatesInserted(uint32_t position) {
  return aggManager ? aggManager->OnEntryInserted(position) : DS_OK;
}

DSStatus DSIDX::AggregatesRemoved(uint32_t position) {
  return aggManager ? aggManager->OnEntryRemoved(position) : DS_OK;
}

// ---- the entry operations ------------------------------------------------------------

DSStatus DSIDX::InsertAtKey(uint32_t recordNo, bool allowEqual, uint32_t* placed) {
  uint32_t p = 0;
  if (KeyCount() == 0) {
    // 2. Keyless: at the insert position, else at the end.
    p = insertPosition >= 1 && insertPosition <= entryCount ? insertPosition : entryCount + 1;
  } else if (!IsUnique() || allowEqual) {
    // 3. Equal keys allowed: after the last equal key.
    SearchRecord(KeyCount(), recordNo, &p, -1);
    ++p;
  } else {
    // 4. Unique: an equal key refuses the record.
    if (SearchRecord(KeyCount(), recordNo, &p, 0) == DS_OK) return DSERR_KEYVIOL;
    ++p;
  }
  // 1. Growing after the search, so that a refused record grows nothing;
  // entries that cannot grow refuse the record.
  DSStatus status = PlaceAt(p, recordNo);
  if (status) return status;
  *placed = p;
  return DS_OK;
}

DSStatus DSIDX::InsertEntry(uint32_t recordNo) {
  if (!owner->IsAccessibleSlot(recordNo)) return DSERR_OUTOFRANGE;
  uint32_t position = 0;
  DSStatus status = InsertAtKey(recordNo, false, &position);
  if (status) return status;
  // 5. The aggregates hear of the new entry.
  return AggregatesInserted(position);
}

DSStatus DSIDX::RemoveEntry(uint32_t recordNo) {
  const uint32_t position = PositionOfRecord(recordNo);
  if (!position) return DSERR_NOTSUPPORTED;
  DSStatus status = AggregatesRemoved(position);
  if (status) return status;
  TakeOutAt(position);
  return DS_OK;
}

DSStatus DSIDX::ReplaceEntry(uint32_t newRecordNo, uint32_t oldRecordNo) {
  // 1. Without the old record there is nothing to replace.
  const uint32_t c = PositionOfRecord(oldRecordNo);
  if (!c) return DSERR_NOTSUPPORTED;
  if (!owner->IsAccessibleSlot(newRecordNo)) return DSERR_OUTOFRANGE;
  // 2. A key that changed: out at the old place, in at the new.
  if (KeyCount() > 0 && CompareRecordToEntry(newRecordNo, KeyCount(), c) != 0) {
    DSStatus status = RemoveEntry(oldRecordNo);
    if (status) return status;
    status = InsertEntry(newRecordNo);
    if (status) InsertEntry(oldRecordNo);
    return status;
  }
  // 3. The same key: replaced where it stands.
  DSStatus status = AggregatesRemoved(c);
  if (status) return status;
  entries.Set(c, newRecordNo);
  ++replaceCounter;
  if (KeyCount() == 0) NotePosition(newRecordNo, c);
  return AggregatesInserted(c);
}

uint32_t DSIDX::DropUser() {
  if (userCount > 0) --userCount;
  const uint32_t left = userCount;
  if (left == 0) owner->ReleaseIndex(this);
  return left;
}
