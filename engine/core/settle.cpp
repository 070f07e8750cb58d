// Settling changes: removing change-log chains and settling the versions
// they named, one chain at a time or many in one pass over the log.
//
//   version's RecordState       settled
//   any of 0x23 (old, deleted,  freed (FreeRecordSlot)
//     free)
//   otherwise                   state 0
//
// After a revert the versions the revert took out (every version of an
// insert, all but the original of a modification) are freed too: left at
// state 0 they would be rows no index holds, which a slot-by-slot save would
// write back as records. A version whose slot the revert gave back is left
// alone.
#include "engine/core/settle.h"

#include <cstring>

#include "engine/core/dsbase.h"
#include "engine/core/changelog.h"
#include "engine/core/memory.h"
#include "engine/core/savepoints.h"

namespace {
constexpr uint8_t kSettleFreed = ROWSTATE_ORIGINAL | ROWSTATE_DELETED | ROWSTATE_FREE;

template <typename T>
DSStatus AllocArray(size_t n, T** out, bool zero) {
  return AllocBlock(n * sizeof(T), reinterpret_cast<void**>(out), zero);
}

// The record whose chain a log entry stands for. Commit takes a modify's
// original; the error-packet form takes any entry's original when it has one.
uint32_t ChainRecordOf(const ChangeLogEntry& e, bool fromOriginal) {
  if (fromOriginal) return e.original ? e.original : e.record;
  return e.action == ROWSTATE_MODIFIED ? e.original : e.record;
}
}  // namespace

// ---- ChainList ----

ChainList::~ChainList() {
  FreeBlock(records);
  FreeBlock(positions);
}

DSStatus ChainList::Make(const DSChangeLog* log) {
  const size_t n = size_t{log ? log->Count() : 0} + 1;
  if (AllocArray(n, &records, false) || AllocArray(n, &positions, false)) {
    FreeBlock(records);
    records = nullptr;
    return DSERR_NOMEMORY;
  }
  return DS_OK;
}

// ---- ChangeLogSweep ----

ChangeLogSweep::~ChangeLogSweep() {
  if (begun_) Finish();
  delete up_;
  FreeBlock(removed_);
  FreeBlock(starts_);
  FreeBlock(named_);
  FreeBlock(remaining_);
  FreeBlock(records_);
}

namespace {
uint32_t LargestRecordNo(const DSChangeLog* log) {
  uint32_t largest = 0;
  for (uint32_t i = 0; i < log->Count(); ++i) {
    const ChangeLogEntry& e = log->EntryAt(i);
    if (e.record > largest) largest = e.record;
    if (e.original > largest) largest = e.original;
  }
  return largest;
}
}  // namespace

DSStatus ChangeLogSweep::Reserve(DSChangeLog* log, bool ranks) {
  log_ = log;
  roomCount_ = log->Count();
  roomValue_ = LargestRecordNo(log);
  DSBASE* owner = log->owner_;
  if (owner && owner->master) {
    up_ = new (kNoThrow) RippleBatch();
    if (!up_ || up_->Reserve(owner->master)) {
      delete up_;
      up_ = nullptr;
      return DSERR_NOMEMORY;
    }
  }
  if (AllocArray(size_t{roomCount_} + 1, &removed_, false) ||
      AllocArray(size_t{roomValue_} + 2, &starts_, false) ||
      AllocArray(size_t{roomCount_} * 2 + 1, &named_, false) ||
      AllocArray(size_t{roomCount_} + 1, &records_, false) ||
      ((ranks || up_) && AllocArray(size_t{roomCount_} + 1, &remaining_, false))) {
    FreeBlock(removed_);
    removed_ = nullptr;
    delete up_;
    up_ = nullptr;
    return DSERR_NOMEMORY;
  }
  return DS_OK;
}

DSStatus ChangeLogSweep::Setup(DSChangeLog* log) {
  DSStatus status = Reserve(log);
  return status ? status : Begin();
}

DSStatus ChangeLogSweep::Begin() {
  count_ = live_ = log_->Count();
  maxValue_ = LargestRecordNo(log_);
  if (!removed_ || count_ > roomCount_ || maxValue_ > roomValue_) return DSERR_NOMEMORY;
  first_ = 0;
  std::memset(removed_, 0, size_t{count_} + 1);
  std::memset(starts_, 0, (size_t{maxValue_} + 2) * sizeof(uint32_t));
  const ChangeLogEntry* entries = log_->entries_;
  // An entry is found under its record, and under its original where a
  // chain search may match it there (detail-updated entries hold an entry
  // number in that word).
  auto each = [&](auto&& visit) {
    for (uint32_t i = 0; i < count_; ++i) {
      const ChangeLogEntry& e = entries[i];
      if (e.record) visit(e.record, i);
      if (e.original && e.original != e.record && e.action != ROWSTATE_DETAILUPDATED)
        visit(e.original, i);
    }
  };
  each([&](uint32_t value, uint32_t) { ++starts_[value + 1]; });
  for (uint32_t v = 1; v <= maxValue_ + 1; ++v) starts_[v] += starts_[v - 1];
  // starts_[v] is now where v's positions begin; filling moves it to v's
  // end, and the shift back restores it.
  each([&](uint32_t value, uint32_t i) { named_[starts_[value]++] = i; });
  for (uint32_t v = maxValue_ + 1; v > 0; --v) starts_[v] = starts_[v - 1];
  starts_[0] = 0;
  if (remaining_) {
    // Every entry remains: node i covers the (i & -i) entries ending at i.
    for (uint32_t i = 1; i <= count_; ++i) remaining_[i] = i & (~i + 1);
  }
  if (up_) up_->Begin(log_->owner_->linkEntryNo);
  begun_ = true;
  return DS_OK;
}

const uint32_t* ChangeLogSweep::Named(uint32_t value, uint32_t* n) const {
  if (value == 0 || value > maxValue_) {
    *n = 0;
    return nullptr;
  }
  *n = starts_[value + 1] - starts_[value];
  return named_ + starts_[value];
}

uint32_t ChangeLogSweep::Before(uint32_t position) const {
  uint32_t before = 0;  // remaining entries at positions 0 .. position - 1
  for (uint32_t i = position; i > 0; i &= i - 1) before += remaining_[i];
  return before;
}

uint32_t ChangeLogSweep::NewerThan(uint32_t position) const {
  return live_ - Before(position + 1);
}

void ChangeLogSweep::Take(uint32_t position) {
  removed_[position] = 1;
  if (remaining_) {
    const uint32_t newer = NewerThan(position);
    for (uint32_t i = position + 1; i <= count_; i += i & (~i + 1)) --remaining_[i];
    --live_;
    if (up_) up_->Remove(newer);
  } else {
    --live_;
  }
  while (first_ < count_ && removed_[first_]) ++first_;
}

uint32_t ChangeLogSweep::FindChain(uint32_t recordNo) const {
  const ChangeLogEntry* entries = log_->entries_;
  auto matches = [&](uint32_t i) {
    const ChangeLogEntry& e = entries[i];
    return !removed_[i] && e.action != ROWSTATE_DETAILUPDATED &&
           (e.record == recordNo || e.original == recordNo);
  };
  if (recordNo == 0) {
    // Not in the lookup: insert and delete entries hold 0 as original.
    for (uint32_t i = first_; i < count_; ++i)
      if (matches(i)) return i;
    return count_;
  }
  uint32_t n = 0;
  const uint32_t* named = Named(recordNo, &n);
  for (uint32_t k = 0; k < n; ++k)
    if (matches(named[k])) return named[k];
  return count_;
}

uint32_t ChangeLogSweep::NextChangeOf(uint32_t version, uint32_t after) const {
  const ChangeLogEntry* entries = log_->entries_;
  uint32_t n = 0;
  const uint32_t* named = Named(version, &n);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t i = named[k];
    if (i > after && !removed_[i] && DSChangeLog::ChangesVersion(entries[i], version)) return i;
  }
  return count_;
}

uint32_t ChangeLogSweep::EarlierRecord(uint32_t recordNo, uint32_t before) const {
  const ChangeLogEntry* entries = log_->entries_;
  uint32_t n = 0;
  const uint32_t* named = Named(recordNo, &n);
  for (uint32_t k = n; k-- > 0;) {
    const uint32_t i = named[k];
    if (i < before && !removed_[i] && entries[i].record == recordNo) return i;
  }
  return count_;
}

DSStatus ChangeLogSweep::RemoveChain(uint32_t action, uint32_t recordNo, uint32_t* count,
                                     bool* tookFirst) {
  const ChangeLogEntry* entries = log_->entries_;
  const uint32_t firstBefore = first_;
  bool tookFirstEntry = false;
  uint32_t at = FindChain(recordNo);
  if (at == count_) return DSERR_NOTSUPPORTED;
  uint32_t listed = 0;
  auto take = [&](uint32_t position) {
    if (position == firstBefore) tookFirstEntry = true;
    Take(position);
  };
  switch (action) {
    case kLogActionEmpty:
      take(at);
      break;
    case ROWSTATE_INSERTED:
      for (;;) {
        const ChangeLogEntry e = entries[at];
        records_[listed++] = e.record;
        take(at);
        if (e.original == 0) break;
        at = EarlierRecord(e.original, at);
        if (at == count_) break;
      }
      break;
    default:
      records_[listed++] = recordNo;
      if (recordNo == 0) break;
      for (;;) {
        const ChangeLogEntry e = entries[at];
        take(at);
        if (e.action != ROWSTATE_MODIFIED) break;
        records_[listed++] = e.record;
        at = NextChangeOf(e.record, at);
        if (at == count_) break;
      }
      break;
  }
  *count = listed;
  if (tookFirst) *tookFirst = tookFirstEntry;
  log_->StaleSavePointsAbove(live_);
  return DS_OK;
}

bool ChangeLogSweep::First(ChangeLogEntry* entry) {
  if (first_ >= count_) return false;
  *entry = log_->entries_[first_];
  return true;
}

void ChangeLogSweep::RemoveFirst() {
  if (first_ >= count_) return;
  if (log_->savePoints_) log_->savePoints_->Adjust(1, -1);
  Take(first_);
}

void ChangeLogSweep::RemoveAt(uint32_t position) {
  if (position >= count_ || removed_[position]) return;
  if (log_->savePoints_) log_->savePoints_->Adjust(Before(position) + 1, -1);
  Take(position);
}

void ChangeLogSweep::Finish() {
  if (!begun_) return;
  begun_ = false;
  if (up_) up_->Finish();
  ChangeLogEntry* entries = log_->entries_;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count_; ++i)
    if (!removed_[i]) entries[kept++] = entries[i];
  if (count_ > kept) std::memset(&entries[kept], 0, size_t{count_ - kept} * sizeof(ChangeLogEntry));
  log_->count_ = kept;
}

// ---- RippleBatch ----

RippleBatch::~RippleBatch() {
  FreeBlock(matching_);
  FreeBlock(tree_);
}

DSStatus RippleBatch::Reserve(DSBASE* master) {
  // Without a log the master has nothing to remove.
  if (!master->changeLog) return DS_OK;
  const size_t room = size_t{master->changeLog->Count()} + 1;
  if (AllocArray(room, &matching_, false) || AllocArray(room, &tree_, false) ||
      sweep_.Reserve(master->changeLog, true))
    return DSERR_NOMEMORY;
  reserved_ = true;
  return DS_OK;
}

void RippleBatch::Begin(uint32_t entryNo) {
  if (!reserved_ || sweep_.Begin()) return;
  begun_ = true;
  const DSChangeLog* log = sweep_.log();
  matchCount_ = 0;
  for (uint32_t i = log->Count(); i-- > 0;) {
    const ChangeLogEntry& e = log->EntryAt(i);
    if (e.action == ROWSTATE_DETAILUPDATED && e.original == entryNo) matching_[matchCount_++] = i;
  }
  left_ = matchCount_;
  for (uint32_t i = 1; i <= matchCount_; ++i) tree_[i] = i & (~i + 1);
}

void RippleBatch::Remove(uint32_t newer) {
  if (!begun_ || newer >= left_) return;
  // The (newer + 1)-th matching entry left, counted from the newest.
  uint32_t at = 0, want = newer + 1;
  uint32_t step = 1;
  while (step * 2 <= matchCount_) step *= 2;
  for (; step; step /= 2) {
    if (at + step <= matchCount_ && tree_[at + step] < want) {
      at += step;
      want -= tree_[at];
    }
  }
  for (uint32_t i = at + 1; i <= matchCount_; i += i & (~i + 1)) --tree_[i];
  --left_;
  sweep_.RemoveAt(matching_[at]);
}

void RippleBatch::Finish() {
  if (!begun_) return;
  begun_ = false;
  sweep_.Finish();
}

// ---- DSBASE ----

void DSBASE::SettleVersions(const uint32_t* records, uint32_t count, uint32_t revertedAction) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t r = records[i];
    // A slot the revert (or an earlier free) gave back holds no record.
    if (!HoldsRecord(r)) continue;
    const bool tookOut =
        revertedAction == ROWSTATE_INSERTED || (revertedAction == ROWSTATE_MODIFIED && i > 0);
    if (tookOut || (stateColumn[r - 1] & kSettleFreed)) FreeRecordSlot(r);
    else stateColumn[r - 1] = ROWSTATE_UNMODIFIED;
  }
}

DSStatus DSBASE::RestoreDeletedOriginal(uint32_t originalNo) {
  if (!HoldsRecord(originalNo)) return DSERR_OUTOFRANGE;
  const uint8_t s = stateColumn[originalNo - 1];
  stateColumn[originalNo - 1] = s & ~(ROWSTATE_ORIGINAL | ROWSTATE_DELETED);
  ++liveCount;
  RunCalcFields(originalNo, nullptr);
  DSStatus status = IndexesInsert(originalNo, indexCount);
  if (status) {
    stateColumn[originalNo - 1] = s;
    --liveCount;
    return status;
  }
  NotifyChange();
  return DS_OK;
}

bool DSBASE::ChainLogged(uint32_t recordNo) const {
  for (uint32_t i = 0; changeLog && i < changeLog->Count(); ++i) {
    const ChangeLogEntry& e = changeLog->EntryAt(i);
    if (e.action != ROWSTATE_DETAILUPDATED && (e.record == recordNo || e.original == recordNo))
      return true;
  }
  return false;
}

DSStatus DSBASE::SettleChange(uint32_t originalNo, uint32_t recordNo, BOOL revert, uint32_t state) {
  const uint32_t chainRecord = originalNo ? originalNo : recordNo;
  if (!ChainLogged(chainRecord)) return DSERR_NOTSUPPORTED;
  ChainList work;
  if (work.Make(changeLog)) return DSERR_NOMEMORY;
  if (revert) {
    // A delete that ended a modification names the original; its deleted
    // version is the chain's last, so the original itself comes back.
    const bool deletedOriginal = state == ROWSTATE_DELETED && HoldsRecord(recordNo) &&
                                 !(stateColumn[recordNo - 1] & ROWSTATE_DELETED);
    DSStatus status = deletedOriginal ? RestoreDeletedOriginal(recordNo)
                                      : RevertEntry(recordNo, originalNo, state);
    if (status) return status;
  }
  uint32_t count = 0;
  DSStatus status = changeLog->RemoveChain(state, chainRecord, nullptr, work.records, &count);
  if (status) return status;
  SettleVersions(work.records, count, revert ? state : 0);
  return DS_OK;
}

// The reference the one-pass form must equal: each chain removed from the
// log as it stands, its versions settled at once.
DSStatus DSBASE::SettleChainsOneByOne(const SettleChainItem* chains, uint32_t count) {
  if (!changeLog || count == 0) return DS_OK;
  ChainList work;
  if (work.Make(changeLog)) return DSERR_NOMEMORY;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t listed = 0;
    if (changeLog->RemoveChain(chains[i].action, chains[i].recordNo, nullptr, work.records, &listed))
      continue;  // an earlier chain of the list took it
    SettleVersions(work.records, listed, 0);
  }
  return DS_OK;
}

DSStatus DSBASE::SettleChains(const SettleChainItem* chains, uint32_t count) {
  if (!changeLog || count == 0) return DS_OK;
  ChangeLogSweep sweep;
  if (sweep.Setup(changeLog)) return DSERR_NOMEMORY;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t listed = 0;
    if (sweep.RemoveChain(chains[i].action, chains[i].recordNo, &listed, nullptr)) continue;
    SettleVersions(sweep.records(), listed, 0);
  }
  sweep.Finish();
  return DS_OK;
}

// The reference the one-pass form must equal. An entry that its own chain
// removal leaves at the front (a detail-updated entry whose record's chain
// lies later, an entry no chain search finds) is removed by itself, so the
// loop always shortens the log.
DSStatus DSBASE::AcceptAllChangesOneByOne(BOOL chainFromOriginal) {
  if (!changeLog) return DS_OK;
  ChainList work;
  if (work.Make(changeLog)) return DSERR_NOMEMORY;
  while (changeLog->Count() > 0) {
    const ChangeLogEntry first = changeLog->EntryAt(0);
    const uint32_t before = changeLog->Count();
    uint32_t listed = 0;
    bool tookFirst = false;
    if (!changeLog->RemoveChain(first.action, ChainRecordOf(first, chainFromOriginal), work.positions,
                                work.records, &listed)) {
      for (uint32_t i = 0; i < before - changeLog->Count(); ++i) tookFirst |= work.positions[i] == 1;
      SettleVersions(work.records, listed, 0);
    }
    if (!tookFirst) changeLog->RemoveEntryAt(0);
  }
  return DS_OK;
}

DSStatus DSBASE::AcceptAllChanges(BOOL chainFromOriginal) {
  if (!changeLog || changeLog->Count() == 0) return DS_OK;
  ChangeLogSweep sweep;
  if (sweep.Reserve(changeLog)) return DSERR_NOMEMORY;
  return AcceptAllWith(sweep, chainFromOriginal);
}

DSStatus DSBASE::AcceptAllWith(ChangeLogSweep& sweep, BOOL chainFromOriginal) {
  if (!changeLog || changeLog->Count() == 0) return DS_OK;
  if (sweep.Begin()) return DSERR_NOMEMORY;
  ChangeLogEntry first{};
  while (sweep.First(&first)) {
    uint32_t listed = 0;
    bool tookFirst = false;
    if (!sweep.RemoveChain(first.action, ChainRecordOf(first, chainFromOriginal), &listed, &tookFirst))
      SettleVersions(sweep.records(), listed, 0);
    if (!tookFirst) sweep.RemoveFirst();
  }
  sweep.Finish();
  return DS_OK;
}
