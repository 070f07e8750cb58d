// Taking changes back: undo of the newest log entry, revert of one logged
// change, freeing a record slot and undo back to a savepoint.
//
//   undone change   RecordState afterwards
//   delete          state & ~2
//   insert          freed (0x20), or 0 and given back when it is the last slot
//   modify          new version freed or given back; original state & ~1
//
// Each step writes the states first, because the change index reads them
// while it is told; then the indexes are told; only when they accept are
// the steps done that cannot be taken back (giving the slot back, the
// autoincrement value, blanking a freed slot). A refusal puts the states and
// the live count back and keeps the log entry.
#include <cstring>

#include "engine/core/blobstore.h"
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dslinklist.h"

void DSBASE::RetireSlot(uint32_t recordNo, bool freeSlot) {
  if (nextRecordNo == recordNo + 1) {
    --nextRecordNo;
  } else if (freeSlot) {
    if (fieldCount) std::memset(StoredBlankRow(recordNo), BLANKSTATE_BLANK, fieldCount);
    ++freedSlots;
  }
}

DSStatus DSBASE::UndoDelete(uint32_t recordNo) {
  if (!HoldsRecord(recordNo)) return DSERR_OUTOFRANGE;
  const uint8_t s = stateColumn[recordNo - 1];
  stateColumn[recordNo - 1] = s & ~ROWSTATE_DELETED;
  ++liveCount;
  RunCalcFields(recordNo, nullptr);
  DSStatus status = IndexesInsert(recordNo, indexCount);
  if (status) {
    stateColumn[recordNo - 1] = s;
    --liveCount;
  }
  return status;
}

DSStatus DSBASE::UndoInsert(uint32_t recordNo, bool freeSlot) {
  if (!HoldsRecord(recordNo)) return DSERR_OUTOFRANGE;
  const uint8_t s = stateColumn[recordNo - 1];
  const bool last = nextRecordNo == recordNo + 1;
  stateColumn[recordNo - 1] = last || !freeSlot ? ROWSTATE_UNMODIFIED : s | ROWSTATE_FREE;
  --liveCount;
  DSStatus status = IndexesRemove(recordNo, indexCount);
  if (status) {
    stateColumn[recordNo - 1] = s;
    ++liveCount;
    return status;
  }
  // The autoincrement value the insert used is handed out again.
  if (last && autoIncField) --nextAutoInc;
  RetireSlot(recordNo, freeSlot);
  return DS_OK;
}

DSStatus DSBASE::UndoModify(uint32_t newRecordNo, uint32_t originalNo, bool freeSlot) {
  if (!HoldsRecord(newRecordNo) || !HoldsRecord(originalNo)) return DSERR_OUTOFRANGE;
  const uint8_t newState = stateColumn[newRecordNo - 1];
  const uint8_t originalState = stateColumn[originalNo - 1];
  const bool last = nextRecordNo == newRecordNo + 1;
  stateColumn[newRecordNo - 1] = last || !freeSlot ? ROWSTATE_UNMODIFIED : newState | ROWSTATE_FREE;
  stateColumn[originalNo - 1] = originalState & ~ROWSTATE_ORIGINAL;
  RunCalcFields(originalNo, nullptr);
  DSStatus status = IndexesReplace(originalNo, newRecordNo, indexCount);
  if (status) {
    stateColumn[originalNo - 1] = originalState;
    stateColumn[newRecordNo - 1] = newState;
    return status;
  }
  RetireSlot(newRecordNo, freeSlot);
  return DS_OK;
}

DSStatus DSBASE::UndoNewestAbove(uint32_t floor, uint32_t* recordNo) {
  CriticalSectionGuard guard(Lock());
  for (;;) {
    // 1. The newest entry above the floor, if any.
    if (!changeLog || changeLog->Count() <= floor) return DSERR_NOTHINGTOUNDO;
    uint32_t record = 0, original = 0, action = 0;
    changeLog->LastEntry(&record, &original, &action);
    // 2-3. Undone by its action, then dropped from the log.
    DSStatus status = DS_OK;
    uint32_t restored = record;
    switch (action) {
      case kLogActionEmpty:
        changeLog->DropLastEntry();
        continue;
      case ROWSTATE_DELETED: status = UndoDelete(record); break;
      case ROWSTATE_INSERTED: status = UndoInsert(record, true); break;
      case ROWSTATE_MODIFIED:
        status = UndoModify(record, original, true);
        restored = original;
        break;
      case ROWSTATE_DETAILUPDATED: {
        // Carried out in the detail dataset that the entry names, whose own
        // log then removes this entry. A detail with nothing left to undo
        // leaves a stale entry, dropped so that undo goes on past it.
        const DetailLink* link = links ? links->LinkAt(original) : nullptr;
        if (!link || !link->detail) return DSERR_INVALIDPARAM;
        const uint32_t before = changeLog->Count();
        status = link->detail->UndoLastEntry(nullptr);
        if (status == DSERR_NOTHINGTOUNDO) {
          changeLog->DropLastEntry();
          continue;
        }
        if (status) return status;
        if (changeLog->Count() == before) changeLog->DropLastEntry();
        if (recordNo) *recordNo = record;
        NotifyChange();
        if (blobStore) blobStore->DiscardBlob(0);
        return DS_OK;
      }
      default:
        restored = 0;  // an order marker: dropped with no other effect
        break;
    }
    if (status) return status;
    changeLog->DropLastEntry();
    if (recordNo && restored) *recordNo = restored;
    // 4. The cursors told.
    NotifyChange();
    if (blobStore) blobStore->DiscardBlob(0);
    return DS_OK;
  }
}

DSStatus DSBASE::UndoLastEntry(uint32_t* recordNo) { return UndoNewestAbove(0, recordNo); }

DSStatus DSBASE::RevertEntry(uint32_t recordNo, uint32_t originalNo, uint32_t action) {
  DSStatus status = DS_OK;
  switch (action) {
    case ROWSTATE_DELETED: status = UndoDelete(recordNo); break;
    case ROWSTATE_INSERTED: status = UndoInsert(recordNo, false); break;
    case ROWSTATE_MODIFIED: status = UndoModify(recordNo, originalNo, false); break;
    default: return DS_OK;
  }
  if (!status) NotifyChange();
  return status;
}

DSStatus DSBASE::FreeRecordSlot(uint32_t recordNo) {
  if (recordNo == 0 || !IsAccessibleSlot(recordNo)) return DSERR_OUTOFRANGE;
  // A version already given back is the spare slot: nothing to free.
  if (recordNo == nextRecordNo) return DS_OK;
  if (stateColumn[recordNo - 1] & ROWSTATE_FREE) return DS_OK;
  // Values and blob handles stay where they are; blobs are freed elsewhere.
  if (fieldCount) std::memset(StoredBlankRow(recordNo), BLANKSTATE_BLANK, fieldCount);
  stateColumn[recordNo - 1] |= ROWSTATE_FREE;
  if (nextRecordNo == recordNo + 1) --nextRecordNo;
  else ++freedSlots;
  return DS_OK;
}

DSStatus DSBASE::UndoToSavePoint(uint32_t savePoint) {
  int64_t length = 0;
  {
    CriticalSectionGuard guard(Lock());
    if (savePoint == 0 && !changeLog) return DS_OK;
    if (!changeLog || (savePoint != 0 && !changeLog->SavePoints())) return DSERR_INVALIDPARAM;
    length = changeLog->SavePointLength(savePoint);
    if (length < 0) return DSERR_INVALIDPARAM;
  }
  // Each step takes the lock; empty entries on the way never carry the undo
  // below the savepoint.
  for (;;) {
    DSStatus status = UndoNewestAbove(static_cast<uint32_t>(length), nullptr);
    if (status == DSERR_NOTHINGTOUNDO) return DS_OK;
    if (status) return status;
  }
}
