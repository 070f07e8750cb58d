// Settling changes: a change-log chain leaves the log and the versions it
// named are freed (old, deleted and reverted versions) or return to state 0.
// Commit, reconcile and the cursor's revert share these pieces.
#pragma once
#include <cstdint>

#include "engine/core/changelog.h"
#include "engine/core/dsrecords.h"

// One chain to accept: the action and record that DSChangeLog::RemoveChain
// takes.
struct SettleChainItem {
  uint32_t action;
  uint32_t recordNo;
};

// Room for the versions and removed positions of any one chain of a log,
// made before anything changes so that a settle cannot fail halfway.
class ChainList {
 public:
  ChainList() = default;
  ~ChainList();
  ChainList(const ChainList&) = delete;
  ChainList& operator=(const ChainList&) = delete;

  // Room for `log`'s count + 1 numbers in each list; 9473 with none made.
  DSStatus Make(const DSChangeLog* log);

  uint32_t* records = nullptr;
  uint32_t* positions = nullptr;
};

// Removes many chains from one log in a single pass: entries are only
// marked while the pass runs and the log is closed up once at the end
// (Finish). Every step has the effects of the same DSChangeLog call on the
// log as it would stand by then (the versions listed, the master's
// detail-updated entries, savepoints), so a pass equals removing the chains
// one at a time.
class RippleBatch;

class ChangeLogSweep {
 public:
  ChangeLogSweep() = default;
  // Closes the log up when a pass was begun and not finished.
  ~ChangeLogSweep();
  ChangeLogSweep(const ChangeLogSweep&) = delete;
  ChangeLogSweep& operator=(const ChangeLogSweep&) = delete;

  // Room for a pass over `log` as it stands or after it lost entries, and
  // for its masters' passes over their detail-updated entries; `ranks` also
  // for RemoveAt. 9473 with nothing kept.
  DSStatus Reserve(DSChangeLog* log, bool ranks = false);
  // Begins the pass over the log as it stands now: the lookup by record
  // number. 9473 when the log outgrew the room reserved.
  DSStatus Begin();
  // Reserve and Begin.
  DSStatus Setup(DSChangeLog* log);
  // As DSChangeLog::RemoveChain on the entries not removed yet; the versions
  // into records() and their count into `count`; `tookFirst` tells whether
  // the oldest remaining entry went. 10756 when no entry names the record.
  DSStatus RemoveChain(uint32_t action, uint32_t recordNo, uint32_t* count, bool* tookFirst);
  // The oldest remaining entry; false when none is left.
  bool First(ChangeLogEntry* entry);
  // As DSChangeLog::RemoveEntryAt(0).
  void RemoveFirst();
  // As DSChangeLog::RemoveEntryAt at the place the entry that began at
  // `position` stands now; needs the room for ranks.
  void RemoveAt(uint32_t position);
  // Closes the log up over the removed entries, then the masters' logs.
  void Finish();
  const uint32_t* records() const { return records_; }
  DSChangeLog* log() const { return log_; }

 private:
  // Entry `position` goes: the master drops its matching entry.
  void Take(uint32_t position);
  // Remaining entries after `position`, and before it.
  uint32_t NewerThan(uint32_t position) const;
  uint32_t Before(uint32_t position) const;
  // The oldest remaining entry that is not a detail-updated entry and names
  // `recordNo` as record or original; the entry count when none.
  uint32_t FindChain(uint32_t recordNo) const;
  // As DSChangeLog::NextChangeOf over the remaining entries after `after`.
  uint32_t NextChangeOf(uint32_t version, uint32_t after) const;
  // The nearest remaining entry before `before` whose record is `recordNo`;
  // the entry count when none.
  uint32_t EarlierRecord(uint32_t recordNo, uint32_t before) const;
  // The positions of the entries naming `value`, oldest first.
  const uint32_t* Named(uint32_t value, uint32_t* n) const;

  DSChangeLog* log_ = nullptr;
  uint32_t roomCount_ = 0;   // entries and
  uint32_t roomValue_ = 0;   // the largest record number the room holds
  uint32_t count_ = 0;       // entries when the pass began
  uint32_t live_ = 0;        // entries not removed
  uint32_t first_ = 0;       // no entry before it remains
  uint32_t maxValue_ = 0;    // the largest record number the lookup holds
  uint8_t* removed_ = nullptr;
  uint32_t* starts_ = nullptr;     // per value, where its positions begin
  uint32_t* named_ = nullptr;      // positions grouped by value
  uint32_t* remaining_ = nullptr;  // a Fenwick tree of remaining entries, for ranks
  uint32_t* records_ = nullptr;
  RippleBatch* up_ = nullptr;      // the master's side, for a detail's log
  bool begun_ = false;
};

// A master's side of its detail's pass: the detail-updated entries that the
// detail's removals take from the master's log (DSBASE::
// RemoveDetailUpdatedEntry, one call per removal), taken in one pass of
// the master's log instead.
class RippleBatch {
 public:
  RippleBatch() = default;
  ~RippleBatch();
  RippleBatch(const RippleBatch&) = delete;
  RippleBatch& operator=(const RippleBatch&) = delete;

  // Room for the master's log as it stands; 9473 with nothing kept.
  DSStatus Reserve(DSBASE* master);
  // Begins: the master's entries for the detail of `entryNo`, newest first.
  void Begin(uint32_t entryNo);
  // As RemoveDetailUpdatedEntry(entryNo, newer).
  void Remove(uint32_t newer);
  // Closes the master's log up.
  void Finish();

 private:
  ChangeLogSweep sweep_;
  bool reserved_ = false;
  bool begun_ = false;
  uint32_t* matching_ = nullptr;  // positions in the master's log, newest first
  uint32_t* tree_ = nullptr;      // a Fenwick tree of the matching entries left
  uint32_t matchCount_ = 0;
  uint32_t left_ = 0;
};
