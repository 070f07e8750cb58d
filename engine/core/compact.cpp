// Compaction of a change log: one entry per version chain.
//
// The source entries are visited from the oldest; an entry already taken
// into an earlier chain is skipped.
//   delete {r, 0, 2}         appended as it is
//   insert {r, 0, 4}         followed to its newest version c: {c, 0, 4}, or
//                            nothing when the chain ends in a delete
//   modify {n, o, 8}         followed to c: {c, o, 8}, {o, 0, 2} when the
//                            chain ends in a delete, nothing when version c
//                            equals version o field for field
//   detail updated {m, k}    {s, 0, 0x40} for the master's oldest version s,
//                            unless a change of the master already covers it
//   order marker {new, old}  moves new's chain in front of old's
// Following a chain from version c takes, in log order, every later entry
// whose record is c (a delete ends the chain) and every later modify whose
// original is c (c becomes its record). Order markers belong to no chain:
// they are left for their own step.
//
// Every search of the rule is a scan of the later entries, which makes the
// whole quadratic. Here the entries are indexed by record and by original
// (sorted positions, found by binary search); taken entries are skipped
// through a union-find of the next entry not taken, so compaction is
// near-linear with the same result.
#include <algorithm>
#include <cstring>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/memory.h"

namespace {
constexpr uint32_t kNone = UINT32_MAX;

// Positions of the log entries a selection keeps, grouped by one word of the
// entry and oldest first within a group.
class KeyedPositions {
 public:
  KeyedPositions() = default;
  ~KeyedPositions() {
    FreeBlock(pairs_);
    FreeBlock(slotOf_);
    FreeBlock(alive_);
  }
  KeyedPositions(const KeyedPositions&) = delete;
  KeyedPositions& operator=(const KeyedPositions&) = delete;

  // Lists every entry that `keep` keeps under the word `keyOf` gives. With
  // `takeable`, entries can later be taken out of the searches. 9473.
  template <typename Keep, typename KeyOf>
  DSStatus Build(const ChangeLogEntry* entries, uint32_t n, bool takeable, Keep keep, KeyOf keyOf) {
    for (uint32_t i = 0; i < n; ++i) size_ += keep(entries[i]) ? 1 : 0;
    DSStatus status = AllocBlock(size_t{size_} * sizeof(uint64_t), reinterpret_cast<void**>(&pairs_), false);
    if (status) return status;
    uint32_t slot = 0;
    for (uint32_t i = 0; i < n; ++i)
      if (keep(entries[i])) pairs_[slot++] = Pair(keyOf(entries[i]), i);
    std::sort(pairs_, pairs_ + size_);
    if (!takeable) return DS_OK;
    status = AllocBlock(size_t{n} * sizeof(uint32_t), reinterpret_cast<void**>(&slotOf_), false);
    if (!status) status = AllocBlock((size_t{size_} + 1) * sizeof(uint32_t), reinterpret_cast<void**>(&alive_), false);
    if (status) return status;
    for (uint32_t i = 0; i < n; ++i) slotOf_[i] = kNone;
    for (uint32_t s = 0; s <= size_; ++s) alive_[s] = s;
    for (uint32_t s = 0; s < size_; ++s) slotOf_[PositionAt(s)] = s;
    return DS_OK;
  }

  // The oldest position at or after `from` under `key` (kNone when none);
  // with `aliveOnly`, taken positions are passed over.
  uint32_t Next(uint32_t key, uint64_t from, bool aliveOnly) {
    if (from > UINT32_MAX) return kNone;
    uint32_t slot = LowerBound(Pair(key, static_cast<uint32_t>(from)));
    if (aliveOnly && alive_) slot = Find(slot);
    return slot < size_ && KeyAt(slot) == key ? PositionAt(slot) : kNone;
  }
  // The newest position before `before` under `key`, taken or not; kNone.
  uint32_t LastBefore(uint32_t key, uint32_t before) const {
    uint32_t slot = LowerBound(Pair(key, before));
    return slot > 0 && KeyAt(slot - 1) == key ? PositionAt(slot - 1) : kNone;
  }
  // Takes a listed position out of the alive searches.
  void Take(uint32_t position) {
    if (!slotOf_ || slotOf_[position] == kNone) return;
    alive_[slotOf_[position]] = slotOf_[position] + 1;
  }

 private:
  static uint64_t Pair(uint32_t key, uint32_t position) { return (uint64_t{key} << 32) | position; }
  uint32_t KeyAt(uint32_t slot) const { return static_cast<uint32_t>(pairs_[slot] >> 32); }
  uint32_t PositionAt(uint32_t slot) const { return static_cast<uint32_t>(pairs_[slot]); }
  uint32_t LowerBound(uint64_t pair) const {
    return static_cast<uint32_t>(std::lower_bound(pairs_, pairs_ + size_, pair) - pairs_);
  }
  // The first slot at or after `slot` not taken (the end counts as alive).
  uint32_t Find(uint32_t slot) {
    while (alive_[slot] != slot) {
      alive_[slot] = alive_[alive_[slot]];
      slot = alive_[slot];
    }
    return slot;
  }

  uint64_t* pairs_ = nullptr;  // key << 32 | position, ascending
  uint32_t size_ = 0;
  uint32_t* slotOf_ = nullptr;  // each entry's slot, or kNone
  uint32_t* alive_ = nullptr;   // union-find toward the next slot not taken
};

// A set of record numbers, open addressing.
class RecordSet {
 public:
  RecordSet() = default;
  ~RecordSet() { FreeBlock(slots_); }
  RecordSet(const RecordSet&) = delete;
  RecordSet& operator=(const RecordSet&) = delete;

  DSStatus Insert(uint32_t recordNo) {
    if ((uint64_t{used_} + 1) * 2 > capacity_) {
      DSStatus status = Rehash(capacity_ ? capacity_ * 2 : kFirstCapacity);
      if (status) return status;
    }
    uint64_t* slot = Probe(recordNo);
    if (*slot == kEmpty) {
      *slot = recordNo;
      ++used_;
    }
    return DS_OK;
  }
  bool Contains(uint32_t recordNo) const { return capacity_ && *Probe(recordNo) != kEmpty; }

 private:
  static constexpr uint64_t kEmpty = UINT64_MAX;
  static constexpr uint32_t kFirstCapacity = 64;  // a power of two

  uint64_t* Probe(uint32_t recordNo) const {
    uint32_t at = (recordNo * 2654435761u) & (capacity_ - 1);
    while (slots_[at] != kEmpty && slots_[at] != recordNo) at = (at + 1) & (capacity_ - 1);
    return &slots_[at];
  }
  DSStatus Rehash(uint32_t capacity) {
    uint64_t* old = slots_;
    const uint32_t oldCapacity = capacity_;
    DSStatus status = AllocBlock(size_t{capacity} * sizeof(uint64_t), reinterpret_cast<void**>(&slots_), false);
    if (status) {
      slots_ = old;
      return status;
    }
    capacity_ = capacity;
    for (uint32_t i = 0; i < capacity; ++i) slots_[i] = kEmpty;
    for (uint32_t i = 0; i < oldCapacity; ++i)
      if (old[i] != kEmpty) *Probe(static_cast<uint32_t>(old[i])) = old[i];
    FreeBlock(old);
    return DS_OK;
  }

  uint64_t* slots_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t used_ = 0;
};

bool IsModify(const ChangeLogEntry& e) { return e.action == ROWSTATE_MODIFIED; }
}  // namespace

// One run of DSChangeLog::Compact.
class ChangeLogCompaction {
 public:
  ChangeLogCompaction(const DSChangeLog& source, DSChangeLog& destination)
      : source_(source), destination_(destination), entries_(source.entries_), n_(source.count_) {}
  ~ChangeLogCompaction() { FreeBlock(consumed_); }

  DSStatus Run() {
    DSStatus status = Prepare();
    for (uint32_t i = 0; i < n_ && !status; ++i) {
      if (consumed_[i]) continue;
      const ChangeLogEntry& e = entries_[i];
      switch (e.action) {
        case ROWSTATE_DELETED: status = Append(e); break;
        case ROWSTATE_INSERTED: status = CompactInsert(i); break;
        case ROWSTATE_MODIFIED: status = CompactModify(i); break;
        case ROWSTATE_DETAILUPDATED: status = CompactDetailUpdated(i); break;
        case kLogActionOrderMarker: MoveMasterChain(e.record, e.original); break;
        default: break;
      }
    }
    return status;
  }

 private:
  DSStatus Prepare() {
    DSStatus status = AllocBlock(n_ ? n_ : 1, reinterpret_cast<void**>(&consumed_), true);
    if (status) return status;
    // A chain takes any change of its version but an empty entry or a marker.
    status = byRecord_.Build(
        entries_, n_, true,
        [](const ChangeLogEntry& e) { return e.action != kLogActionEmpty && e.action != kLogActionOrderMarker; },
        [](const ChangeLogEntry& e) { return e.record; });
    auto original = [](const ChangeLogEntry& e) { return e.original; };
    if (!status) status = modifyByOriginal_.Build(entries_, n_, true, IsModify, original);
    bool detailUpdates = false;
    for (uint32_t i = 0; i < n_; ++i) detailUpdates |= entries_[i].action == ROWSTATE_DETAILUPDATED;
    if (status || !detailUpdates) return status;
    // What only detail-updated entries ask about.
    tracking_ = true;
    auto record = [](const ChangeLogEntry& e) { return e.record; };
    status = modifyByRecord_.Build(entries_, n_, false, IsModify, record);
    if (!status)
      status = endByRecord_.Build(entries_, n_, false, [](const ChangeLogEntry& e) {
        return e.action == ROWSTATE_DELETED || e.action == ROWSTATE_DETAILUPDATED;
      }, record);
    if (!status)
      status = originalOf_.Build(entries_, n_, false, [](const ChangeLogEntry& e) {
        return (e.action & ROWSTATE_MODIFIED) != 0;
      }, record);
    for (uint32_t i = 0; i < destination_.count_ && !status; ++i) status = Track(destination_.entries_[i]);
    return status;
  }

  // Marks a source entry as taken into a chain.
  void Consume(uint32_t position) {
    consumed_[position] = 1;
    byRecord_.Take(position);
    modifyByOriginal_.Take(position);
  }

  // Follows the chain that the entry at `start` begins to its newest version;
  // false when a delete ends it.
  bool FollowChain(uint32_t start, uint32_t* version) {
    Consume(start);
    uint32_t c = entries_[start].record;
    uint64_t from = uint64_t{start} + 1;
    for (;;) {
      const uint32_t same = byRecord_.Next(c, from, true);
      const uint32_t next = modifyByOriginal_.Next(c, from, true);
      if (same == kNone && next == kNone) break;
      const uint32_t j = same <= next ? same : next;
      Consume(j);
      if (j == same) {
        if (entries_[j].action == ROWSTATE_DELETED) return false;
      } else {
        c = entries_[j].record;
      }
      from = uint64_t{j} + 1;
    }
    *version = c;
    return true;
  }

  DSStatus CompactInsert(uint32_t i) {
    uint32_t c = 0;
    if (!FollowChain(i, &c)) return DS_OK;
    return Append({c, 0, ROWSTATE_INSERTED});
  }

  DSStatus CompactModify(uint32_t i) {
    const uint32_t o = entries_[i].original;
    uint32_t c = 0;
    if (!FollowChain(i, &c)) return Append({o, 0, ROWSTATE_DELETED});
    if (VersionsEqual(o, c)) return DS_OK;
    return Append({c, o, ROWSTATE_MODIFIED});
  }

  DSStatus CompactDetailUpdated(uint32_t i) {
    // The master's oldest version.
    uint32_t s = entries_[i].record;
    for (uint32_t q = i, steps = 0; steps < n_; ++steps) {
      const uint32_t j = modifyByRecord_.LastBefore(s, q);
      if (j == kNone) break;
      s = entries_[j].original;
      q = j;
    }
    if (coveredRecords_.Contains(s) || modifiedOriginals_.Contains(s) || insertAncestors_.Contains(s))
      return DS_OK;
    if (endByRecord_.Next(s, uint64_t{i} + 1, false) != kNone) return DS_OK;
    // The master's version after every later modify.
    uint32_t p = s;
    for (uint32_t q = i;;) {
      const uint32_t j = modifyByOriginal_.Next(p, uint64_t{q} + 1, false);
      if (j == kNone) break;
      p = entries_[j].record;
      q = j;
    }
    if (p != s && !VersionsEqual(p, s)) return DS_OK;  // the master's modify carries it
    return Append({s, 0, ROWSTATE_DETAILUPDATED});
  }

  void MoveMasterChain(uint32_t newMaster, uint32_t oldMaster) {
    const uint32_t a = destination_.ChainStart(newMaster, nullptr);
    if (a == 0) return;
    const uint32_t b = destination_.ChainStart(oldMaster, nullptr);
    if (b != 0 && b < a) destination_.MoveEntryBack(a - 1, b - 1);
  }

  bool VersionsEqual(uint32_t first, uint32_t second) const {
    DSBASE* owner = source_.owner_;
    return owner && owner->RecordsEqualAcross(first, owner, second, TRUE, nullptr) != 0;
  }

  DSStatus Append(const ChangeLogEntry& e) {
    DSStatus status = destination_.AppendEntry(e.record, e.original, e.action, 0);
    if (!status) status = Track(e);
    return status;
  }

  // Notes what an entry of the destination covers for detail-updated entries.
  DSStatus Track(const ChangeLogEntry& e) {
    if (!tracking_) return DS_OK;
    switch (e.action) {
      case ROWSTATE_MODIFIED: return modifiedOriginals_.Insert(e.original);
      case ROWSTATE_DELETED:
      case ROWSTATE_DETAILUPDATED: return coveredRecords_.Insert(e.record);
      case ROWSTATE_INSERTED: break;
      default: return DS_OK;
    }
    DSStatus status = coveredRecords_.Insert(e.record);
    // An inserted record also covers the versions it was made from; record
    // 0 names none, and a log read from a packet could loop.
    for (uint32_t v = e.record, steps = 0; v != 0 && steps < n_ && !status; ++steps) {
      const uint32_t j = originalOf_.Next(v, 0, false);
      if (j == kNone) break;
      v = entries_[j].original;
      if (v != 0) status = insertAncestors_.Insert(v);
    }
    return status;
  }

  const DSChangeLog& source_;
  DSChangeLog& destination_;
  const ChangeLogEntry* entries_;
  const uint32_t n_;
  uint8_t* consumed_ = nullptr;
  KeyedPositions byRecord_;          // chain entries by record, takeable
  KeyedPositions modifyByOriginal_;  // modifies by original, takeable
  bool tracking_ = false;            // the source has detail-updated entries
  KeyedPositions modifyByRecord_;
  KeyedPositions endByRecord_;  // deletes and detail-updated entries
  KeyedPositions originalOf_;   // entries with the modify bit, by record
  RecordSet coveredRecords_;    // records of destination inserts, deletes, detail updates
  RecordSet modifiedOriginals_;
  RecordSet insertAncestors_;
};

DSStatus DSChangeLog::Compact(DSChangeLog* destination) const {
  if (!destination) return DSERR_NOMEMORY;
  ChangeLogCompaction compaction(*this, *destination);
  return compaction.Run();
}
