#include "engine/core/dsidxchg.h"

#include <cstring>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/memory.h"

namespace {
// Room beyond the log's length in the array of a rebuild.
constexpr uint32_t kLogRoom = 10;
// The listing marks grow to at least this many record numbers, then double.
constexpr uint32_t kMinMarks = 64;
// Log actions the replay acts on.
constexpr uint32_t kLogDelete = ROWSTATE_DELETED;
constexpr uint32_t kLogInsert = ROWSTATE_INSERTED;
constexpr uint32_t kLogModify = ROWSTATE_MODIFIED;
constexpr uint8_t kOriginalInserted = ROWSTATE_ORIGINAL | ROWSTATE_INSERTED;

}  // namespace

DSIDXCHG::DSIDXCHG(DSBASE* ownerBase) {
  owner = ownerBase;
  kind = IDXKIND_CHANGE;
}

DSIDXCHG::~DSIDXCHG() { FreeLocked(marks_); }

// ---- rebuilding -------------------------------------------------------------------

DSStatus DSIDXCHG::BuildOrder(const IndexDescriptor* d, DSIDX*) {
  // 1. The old entries and marks go.
  suspendCounter = 0;
  FreeEntries();
  if (marks_) std::memset(marks_, 0, markCount_);
  last_ = {};
  // 2. Room for a record per log entry.
  const uint32_t logged = owner->changeLog ? owner->changeLog->Count() : 0;
  if (logged) {
    DSStatus status = GrowEntries(logged + kLogRoom);
    if (status) return status;
  }
  // 3. The new key description, when one is given.
  if (d) {
    DSStatus status = SetKeyDescription(*d);
    if (status) return status;
  }
  // 4. Filled from the change log.
  return ReplayLog();
}

DSStatus DSIDXCHG::ReplayLog() {
  const DSChangeLog* log = owner->changeLog;
  if (!log) return DS_OK;
  replaying_ = true;
  DSStatus status = DS_OK;
  for (uint32_t i = 0; !status && i < log->Count(); ++i) {
    const ChangeLogEntry entry = log->EntryAt(i);
    switch (entry.action) {
      case kLogDelete: status = RemoveEntry(entry.record); break;
      case kLogInsert: status = InsertEntry(entry.record); break;
      case kLogModify: status = ReplaceEntry(entry.record, entry.original); break;
      default: break;  // detail updated, order marker, empty
    }
  }
  replaying_ = false;
  last_ = {};
  return status;
}

void DSIDXCHG::Empty() {
  DSIDX::Empty();
  if (marks_) std::memset(marks_, 0, markCount_);
  last_ = {};
}

// ---- the notifications ------------------------------------------------------------

bool DSIDXCHG::Ignores(uint8_t bit) const {
  return suspendCounter != 0 || owner->noLog != 0 || (actionFilter != 0 && !(actionFilter & bit));
}

bool DSIDXCHG::ShowsChange(uint8_t state) {
  return state != ROWSTATE_UNMODIFIED && !(state & ROWSTATE_FREE);
}

uint8_t DSIDXCHG::StateOf(uint32_t recordNo) const {
  return owner->IsAccessibleSlot(recordNo) ? owner->stateColumn[recordNo - 1] : 0;
}

DSStatus DSIDXCHG::InsertEntry(uint32_t recordNo) {
  return NotifyOne(kInsert, kListInserts, recordNo);
}

DSStatus DSIDXCHG::RemoveEntry(uint32_t recordNo) {
  return NotifyOne(kRemove, kListDeletes, recordNo);
}

// An inserted or a deleted record shows; so does a modified version whose
// deletion was undone (state 8), its modification still pending. A record
// back to state 0 is unchanged, a freed slot (an insert undone) gone.
DSStatus DSIDXCHG::NotifyOne(Call call, uint8_t bit, uint32_t recordNo) {
  if (Ignores(bit)) {
    last_ = {};
    return DS_OK;
  }
  const uint8_t state = StateOf(recordNo);
  if (TurnsBackLast(call, recordNo, 0, state, 0)) return TurnBack();
  Begin(call, recordNo, 0, state, 0);
  return Finish(ShowsChange(state) ? List(recordNo) : Unlist(recordNo));
}

DSStatus DSIDXCHG::ReplaceEntry(uint32_t newRecordNo, uint32_t oldRecordNo) {
  if (Ignores(kListModifies)) {
    last_ = {};
    return DS_OK;
  }
  const uint8_t a = StateOf(newRecordNo), b = StateOf(oldRecordNo);
  if (TurnsBackLast(kReplace, newRecordNo, oldRecordNo, a, b)) return TurnBack();
  Begin(kReplace, newRecordNo, oldRecordNo, a, b);
  // 1. The original version of an unmodified record is listed; that of an
  // inserted one stays as it is.
  DSStatus status = DS_OK;
  if (b == ROWSTATE_ORIGINAL) status = List(oldRecordNo);
  else if (b != kOriginalInserted) status = Unlist(oldRecordNo);
  // 2. The new version is listed when it shows a change.
  if (!status) {
    if (a == ROWSTATE_UNMODIFIED) status = Unlist(newRecordNo);
    else if (a != ROWSTATE_INSERTED) status = List(newRecordNo);
  }
  return Finish(status);
}

// ---- turning a notification back --------------------------------------------------

bool DSIDXCHG::TurnsBackLast(Call call, uint32_t a, uint32_t b, uint8_t stateA,
                             uint8_t stateB) const {
  if (replaying_) return false;
  switch (call) {
    case kInsert:
    case kRemove:
      return last_.call == (call == kInsert ? kRemove : kInsert) && last_.a == a &&
             last_.stateA == stateA;
    case kReplace:
      return last_.call == kReplace && last_.a == b && last_.b == a && last_.stateA == stateB &&
             last_.stateB == stateA;
    default:
      return false;
  }
}

void DSIDXCHG::Begin(Call call, uint32_t a, uint32_t b, uint8_t stateA, uint8_t stateB) {
  last_ = {};
  last_.call = call;
  last_.a = a;
  last_.b = b;
  last_.stateA = stateA;
  last_.stateB = stateB;
}

DSStatus DSIDXCHG::Finish(DSStatus status) {
  if (status) TurnBack();
  return status;
}

DSStatus DSIDXCHG::TurnBack() {
  for (uint32_t i = last_.stepCount; i-- > 0;) {
    const Step step = last_.steps[i];
    if (step.added) {
      uint32_t p = step.position;
      if (p > entryCount || entries[p] != step.recordNo) p = PositionOfRecord(step.recordNo);
      if (p) {
        AggregatesRemoved(p);
        TakeOutAt(p);
      }
      Mark(step.recordNo, false);
    } else {
      // Fails only when memory does: the entries then stay without it.
      const uint32_t p = step.position <= entryCount + 1 ? step.position : entryCount + 1;
      if (PlaceAt(p, step.recordNo) == DS_OK) {
        AggregatesInserted(p);
        Mark(step.recordNo, true);
      }
    }
  }
  last_ = {};
  return DS_OK;
}

// ---- the list ---------------------------------------------------------------------

DSStatus DSIDXCHG::Mark(uint32_t recordNo, bool listed) {
  if (recordNo >= markCount_) {
    if (!listed) return DS_OK;
    uint64_t grown = uint64_t{markCount_} * 2;
    if (grown < kMinMarks) grown = kMinMarks;
    if (grown <= recordNo) grown = uint64_t{recordNo} + 1;
    if (grown > UINT32_MAX) return DSERR_NOMEMORY;
    void* block = ReallocLocked(marks_, markCount_, static_cast<size_t>(grown));
    if (!block) return DSERR_NOMEMORY;
    marks_ = static_cast<uint8_t*>(block);
    markCount_ = static_cast<uint32_t>(grown);
  }
  marks_[recordNo] = listed ? 1 : 0;
  return DS_OK;
}

DSStatus DSIDXCHG::List(uint32_t recordNo) {
  if (IsListed(recordNo)) return DS_OK;
  DSStatus status = Mark(recordNo, true);
  if (status) return status;
  uint32_t position = 0;
  status = InsertAtKey(recordNo, false, &position);
  if (status) {
    Mark(recordNo, false);
    return status;
  }
  if (last_.stepCount < 2) last_.steps[last_.stepCount++] = {recordNo, position, true};
  return AggregatesInserted(position);
}

DSStatus DSIDXCHG::Unlist(uint32_t recordNo) {
  if (!IsListed(recordNo)) return DS_OK;
  const uint32_t position = PositionOfRecord(recordNo);
  if (position) {
    DSStatus status = AggregatesRemoved(position);
    if (status) return status;
    TakeOutAt(position);
    if (last_.stepCount < 2) last_.steps[last_.stepCount++] = {recordNo, position, false};
  }
  return Mark(recordNo, false);
}
