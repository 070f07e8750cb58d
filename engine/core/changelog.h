// DSChangeLog: the dataset's log of the changes made while change logging is
// on, one ChangeLogEntry per change, oldest first. Undo, the change index,
// the delta, the saved CHANGE_LOG parameter and reconcile all read it.
//
//   word      meaning
//   record    the version the change produced (a delete: the deleted record;
//             a detail-updated entry: the master record)
//   original  the version it replaced (modify), the detail's entry number in
//             the detail link list (detail updated), the old master (order
//             marker); else 0
//   action    2 delete, 4 insert, 8 modify, 0x40 detail updated, 0x100 order
//             marker; 0 an empty entry that undo skips
//
// A version chain is one record's history: an insert or the first modify of
// an unmodified record, then each modify naming the previous version as its
// original. Compaction reduces every chain to one entry.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"

class DSBASE;
class DSSavePointTable;

// The actions that are not RecordState bits.
constexpr uint32_t kLogActionEmpty = 0;
constexpr uint32_t kLogActionOrderMarker = 0x100;

#pragma pack(push, 1)
// One change, as the log holds it and the CHANGE_LOG parameter saves it.
struct ChangeLogEntry {
  uint32_t record;
  uint32_t original;
  uint32_t action;
};
#pragma pack(pop)
static_assert(sizeof(ChangeLogEntry) == 12);

class DSChangeLog {
 public:
  // An empty log with room for `initialCapacity` entries (none when memory
  // fails; the first append then tries again). A null owner makes a
  // temporary log, whose compaction does not compare record versions.
  DSChangeLog(uint32_t initialCapacity, DSBASE* owner);
  // Frees the entries and the savepoint table.
  ~DSChangeLog();
  DSChangeLog(const DSChangeLog&) = delete;
  DSChangeLog& operator=(const DSChangeLog&) = delete;

  // Room for `n` more entries than the capacity, the old ones kept; 9473
  // with nothing changed.
  DSStatus Grow(uint32_t n);
  // Room for `n` more entries than the count, growing geometrically; 9473
  // with nothing changed. After it, that many appends cannot fail.
  DSStatus Reserve(uint32_t n);
  // Appends {record, original, action}: the 32-bit action when non-zero
  // (the order marker), else the byte. 9473 with nothing appended.
  DSStatus AppendEntry(uint32_t record, uint32_t original, uint32_t action32, uint8_t action);
  // The newest entry, each part optional (the whole 32-bit action, so that an
  // order marker is not taken for an empty entry); 10756 for an empty log.
  DSStatus LastEntry(uint32_t* record, uint32_t* original, uint32_t* action) const;
  // Drops the newest entry (an empty log is left alone); savepoints longer
  // than the new count become stale. Always 0.
  DSStatus DropLastEntry();
  // Removes the entry at `position` (from 0), the later ones moving down;
  // savepoints reaching past it become one shorter. 10756 beyond the count.
  DSStatus RemoveEntryAt(uint32_t position);
  // The original of the oldest modify (action bit 8) whose record is
  // `recordNo`; 0 when there is none.
  uint32_t OriginalOf(uint32_t recordNo) const;
  // The 1-based position of the entry that began the record's chain (its
  // insert or first modify; else its last entry; 0 when the record never
  // occurs), and the chain's oldest version into `oldest` when given.
  uint32_t ChainStart(uint32_t recordNo, uint32_t* oldest) const;
  // Removes one chain: the oldest entry that is not a detail-updated entry
  // and names `recordNo` as record or original, and with action 2, 8 or 0x40
  // the later versions it leads to, with 4 the earlier ones. The chain's
  // versions go to `records` and the removed 1-based positions to
  // `positions` (when given); each needs room for Count() + 1 numbers.
  // Savepoints longer than the new count become stale. 10756 when no entry
  // names the record.
  DSStatus RemoveChain(uint32_t action, uint32_t recordNo, uint32_t* positions, uint32_t* records,
                       uint32_t* count);
  // Appends to `destination` one entry per chain, in the order the chains
  // began (an order marker moves a new master's chain in front of the old
  // master's), leaving out chains that end where they began. 9473 without a
  // destination or when the work space cannot be had (the destination may
  // then hold part of the result).
  DSStatus Compact(DSChangeLog* destination) const;

  // A savepoint id for the current length: 0 for an empty log; 9473 when
  // the table cannot be made or has no entry number left.
  DSStatus GetSavePoint(uint32_t* id);
  // The log length a savepoint id stands for; -1 when the id is unknown or
  // stale (also without a table). Id 0 is the empty log.
  int64_t SavePointLength(uint32_t id) const;

  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  DSBASE* Owner() const { return owner_; }
  // Entry `position` (from 0); the caller keeps it below the count.
  const ChangeLogEntry& EntryAt(uint32_t position) const { return entries_[position]; }
  const DSSavePointTable* SavePoints() const { return savePoints_; }
  // True when the entry deletes `version` or modifies it: where a chain
  // walks on from that version.
  static bool ChangesVersion(const ChangeLogEntry& e, uint32_t version) {
    return (e.action == ROWSTATE_DELETED && e.record == version) ||
           (e.action == ROWSTATE_MODIFIED && e.original == version);
  }

 private:
  friend class ChangeLogCompaction;  // compact.cpp
  friend class ChangeLogSweep;       // settle.cpp

  // Removes the entry at `position` without touching savepoints or masters.
  void EraseAt(uint32_t position);
  // Savepoints longer than `length` become stale.
  void StaleSavePointsAbove(uint32_t length);
  // A detail's master lists one detail-updated entry for each of the
  // detail's own entries: when the detail loses the entry that `newer`
  // entries followed, its master drops the matching one.
  void RippleToMaster(uint32_t newer);
  // The position of the oldest entry at or after `from` that deletes
  // `version` or modifies it; Count() when there is none.
  uint32_t NextChangeOf(uint32_t version, uint32_t from) const;
  // Moves the entry at `from` to `to` (from 0, `to` below `from`), the
  // entries between shifting up by one.
  void MoveEntryBack(uint32_t from, uint32_t to);

  uint32_t capacity_ = 0;
  DSBASE* owner_ = nullptr;
  uint32_t count_ = 0;
  ChangeLogEntry* entries_ = nullptr;
  DSSavePointTable* savePoints_ = nullptr;
};
