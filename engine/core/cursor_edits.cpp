// Editing through the cursor: erase, replace, add, undo and revert. The
// cursor checks what belongs to the image the caller hands it (read-only,
// required, link and autoincrement fields) and leaves the storage to the
// dataset's record operations.
//
// The image is in the cursor's layout; the work buffer, which the record
// operations take, is in the dataset's.
#include <cstring>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dslinklist.h"
#include "engine/core/dsidx.h"
#include "engine/core/memory.h"
#include "engine/core/settle.h"

// ---- Helpers ----

DSStatus DSCursor::CheckEditable(bool refuseDelta) const {
  if (!base_) return DSERR_NOTSUPPORTED;
  if (index_->kind == IDXKIND_CHANGE) return DSERR_INDEXREADONLY;
  return refuseDelta && base_->isDelta ? DSERR_NOTSUPPORTED : DS_OK;
}

DSStatus DSCursor::PrepareWorkBuffer() {
  // The dataset's record grows when fields are added after the binding.
  if (workSize_ != base_->recordSize) {
    FreeBlock(workBuffer_);
    workBuffer_ = nullptr;
    workSize_ = 0;
    DSStatus status = AllocBlock(base_->recordSize, reinterpret_cast<void**>(&workBuffer_), true);
    if (status) return status;
    workSize_ = base_->recordSize;
    return DS_OK;
  }
  if (workBuffer_) std::memset(workBuffer_, 0, workSize_);
  return DS_OK;
}

const uint8_t* DSCursor::ImageValue(const uint8_t* record, uint32_t fieldNo) const {
  return record + Field(fieldNo).offset;
}

uint8_t DSCursor::ImageBlank(const uint8_t* record, uint32_t fieldNo) const {
  return record[Field(fieldNo).blankOffset];
}

DSStatus DSCursor::CheckRequired(const uint8_t* record, uint32_t fieldNo) const {
  const FieldDescriptor& f = Field(fieldNo);
  if (!(f.attributes & FIELDATTR_REQUIRED)) return DS_OK;
  if (ImageBlank(record, fieldNo) != BLANKSTATE_VALUE) return DSERR_REQDERR;
  if (f.fieldType == fldZSTRING && f.length > 0 && ImageValue(record, fieldNo)[0] == 0) return DSERR_REQDERR;
  return DS_OK;
}

DSStatus DSCursor::StoreImageField(const uint8_t* record, uint32_t fieldNo) {
  const uint8_t state = ImageBlank(record, fieldNo);
  if (state != BLANKSTATE_VALUE) return base_->SetBlankState(workBuffer_, 0, fieldNo, state);
  return base_->WriteBufferField(workBuffer_, fieldNo, ImageValue(record, fieldNo));
}

DSStatus DSCursor::MergeImage(const uint8_t* record) {
  const uint32_t n = fieldCount_ < base_->fieldCount ? fieldCount_ : base_->fieldCount;
  for (uint32_t f = 1; f <= n; ++f) {
    const FieldDescriptor& d = Field(f);
    const uint8_t state = ImageBlank(record, f);
    if ((d.attributes & FIELDATTR_READONLY) && state == BLANKSTATE_VALUE && d.length > 0 &&
        std::memcmp(ImageValue(record, f), workBuffer_ + base_->Field(f).offset,
                    static_cast<size_t>(d.length)) != 0)
      return DSERR_READONLYFLD;
    if (d.fieldType == fldTABLE || (d.attributes & FIELDATTR_LINKFIELD)) continue;
    DSStatus status = CheckRequired(record, f);
    if (status) return status;
    // "Unchanged" keeps the stored value, whether the modification is
    // logged as a new version or made in place.
    if (state == BLANKSTATE_UNCHANGED) continue;
    status = StoreImageField(record, f);
    if (status) return status;
  }
  return DS_OK;
}

DSStatus DSCursor::BuildInsertImage(const uint8_t* record) {
  const uint32_t n = fieldCount_ < base_->fieldCount ? fieldCount_ : base_->fieldCount;
  for (uint32_t f = 1; f <= n; ++f) {
    DSStatus status = CheckRequired(record, f);
    if (status) return status;
    // A nested-dataset field takes the next link id: the new record's
    // details are the rows stored under it.
    if (base_->links && base_->Field(f).fieldType == fldTABLE) {
      const uint32_t linkId = base_->nextLinkId;
      status = base_->WriteBufferField(workBuffer_, f, &linkId);
    } else if (f == base_->autoIncField) {
      const int32_t next = base_->nextAutoInc;
      status = base_->WriteBufferField(workBuffer_, f, &next);
    } else {
      status = StoreImageField(record, f);
    }
    if (status) return status;
  }
  return DS_OK;
}

// ---- Erase, replace, add ----

DSStatus DSCursor::EraseCurrent() {
  // 1. Unbound, the change index and a delta refuse.
  DSStatus status = CheckEditable(true);
  if (status) return status;
  // 2. Under the lock, on a record after the prologue.
  CriticalSectionGuard guard(base_->Lock());
  MovePrologue();
  if (status_ != DS_OK) return status_;
  // 3. The master check, then the deletion.
  const uint32_t recordNo = CurrentRecordNo();
  status = base_->CheckDeleteMaster(recordNo);
  if (!status) status = base_->DeleteStored(recordNo);
  if (status) return status;
  // 4. The platform steps forward after a delete: the cursor stays where the
  // record was, and its next move finds the record gone. A detail's
  // masters log that their details changed.
  ++sequence_;
  status = TellMasters();
  notedRecordNo_ = recordNo;
  status_ = DSERR_RECDELETED;
  return status;
}

DSStatus DSCursor::ReplaceCurrent(uint8_t* record) {
  // 1. Unbound and the change index refuse; an image is needed.
  DSStatus status = CheckEditable(false);
  if (status) return status;
  if (!record) return DSERR_INVALIDPARAM;
  // 2. Under the lock, on a record after the prologue.
  CriticalSectionGuard guard(base_->Lock());
  MovePrologue();
  if (status_ != DS_OK) return status_;
  // 3. The stored record; an identical image changes nothing.
  const uint32_t recordNo = CurrentRecordNo();
  status = PrepareWorkBuffer();
  if (!status) status = base_->ReadRecordSlot(recordNo, workBuffer_);
  if (status) return status;
  if (recordSize_ == workSize_ && std::memcmp(record, workBuffer_, recordSize_) == 0) return DS_OK;
  // 4. The image over the stored record, field by field.
  status = MergeImage(record);
  if (status) return status;
  // 5. A delta is overwritten in place.
  if (base_->isDelta) return base_->ModifyInPlace(recordNo, workBuffer_, 0);
  // 6. The link checks around the modification. Noting the new version
  // lets the next move find the record again, also when its key moved it.
  uint32_t cascade = 0, relink = 0;
  status = base_->CheckModifyLinks(this, recordNo, workBuffer_, &cascade, &relink, 0);
  uint32_t newRecordNo = recordNo;
  if (!status) status = base_->ModifyStored(recordNo, workBuffer_, &newRecordNo);
  if (status) return status;
  if (cascade) status = base_->CheckModifyLinks(this, recordNo, workBuffer_, nullptr, nullptr, newRecordNo);
  if (newRecordNo != notedRecordNo_) {
    notedRecordNo_ = newRecordNo;
    ++sequence_;
  }
  DSStatus told = TellMasters();
  if (!status) status = told;
  // A record moved under another master left this detail cursor's range.
  if (relink) GoBeforeFirst();
  return status;
}

DSStatus DSCursor::AddRecord(uint8_t* record) {
  // 1. Unbound, the change index and a delta refuse; an image is needed.
  DSStatus status = CheckEditable(true);
  if (status) return status;
  if (!record) return DSERR_INVALIDPARAM;
  // 2. Under the lock: a blank work buffer and no insert position yet.
  CriticalSectionGuard guard(base_->Lock());
  if (master_) FollowMaster();
  status = PrepareWorkBuffer();
  if (status) return status;
  index_->insertPosition = 0;
  // 3. A detail cursor learns its master's record and link id.
  int32_t linkId = 0;
  uint32_t masterRecordNo = 0, nestedField = 0;
  if (master_) {
    status = ReadMasterLinkValues(master_, base_->linkEntryNo, nullptr, &linkId, &masterRecordNo, &nestedField);
    if (status) return status;
  }
  // 4. The image into the work buffer, with link ids and autoincrement values.
  status = BuildInsertImage(record);
  if (status) return status;
  // 5. Under a nested link the new row takes its master's link id, which a
  // master without details gets now.
  if (master_ && nestedField && base_->linkFieldNo) {
    if (linkId < 0) return DSERR_DETAILSNOTFETCHED;
    DSBASE* m = master_->base_;
    uint32_t id = static_cast<uint32_t>(linkId);
    if (id == 0) {
      id = m->nextLinkId;
      status = m->WriteStoredField(masterRecordNo, nestedField, &id);
      if (status) return status;
      ++m->nextLinkId;
      --masterSequenceSeen_;
    }
    status = base_->WriteBufferField(workBuffer_, base_->linkFieldNo, &id);
    if (status) return status;
  }
  // 6. The link checks of an insert.
  status = base_->CheckInsertLinks(workBuffer_);
  if (status) return status;
  // 7. An order without keys puts the new record in front of the current one.
  if (status_ == DS_OK && notedPosition_ > 0) index_->insertPosition = notedPosition_;
  // 8. The insertion, which gives the new record number.
  uint32_t recordNo = 0;
  status = base_->InsertStored(workBuffer_, &recordNo);
  // 11. The insert position goes, whatever the outcome.
  index_->insertPosition = 0;
  if (status) return status;
  notedRecordNo_ = recordNo;
  // 9. The index changed, so the next move or read finds the new record by
  // its noted number. The position takes the record's place: a cursor that
  // stood on a crack would otherwise keep the crack's position and, should
  // the record go before the next move, be left there on nothing. The noted
  // position stays: it places the next insert, and posts made one after
  // another from a crack append in turn.
  ++sequence_;
  const uint32_t placed = FindNearNoted(recordNo);
  if (placed) position_ = placed;
  status_ = index_->kind == IDXKIND_FILTER && placed == 0 ? DSERR_NOCURRREC : DS_OK;
  // 10. The masters hear of it; the next autoincrement value and link id
  // are used up.
  status = TellMasters();
  if (base_->autoIncField) ++base_->nextAutoInc;
  if (base_->links) ++base_->nextLinkId;
  return status;
}

// ---- Undo and revert ----

namespace {
// The newest entry that is not empty: the one an undo acts on, dropping the
// empty entries after it on the way. 10756 when there is none.
DSStatus NewestChange(const DSChangeLog& log, uint32_t* record, uint32_t* original, uint32_t* action) {
  for (uint32_t i = log.Count(); i > 0; --i) {
    const ChangeLogEntry& e = log.EntryAt(i - 1);
    if (e.action == kLogActionEmpty) continue;
    *record = e.record;
    *original = e.original;
    *action = e.action;
    return DS_OK;
  }
  return DSERR_NOTSUPPORTED;
}
}  // namespace

DSStatus DSCursor::UndoLastEdit(BOOL follow) {
  if (!base_) return DSERR_NOTSUPPORTED;
  // 1. A delta refuses.
  if (base_->isDelta) return DSERR_NOTSUPPORTED;
  // 2. Undoing a modification of a master: the original's values are
  // checked as a modification to them.
  uint32_t action = 0, record = 0, original = 0, cascade = 0;
  if (base_->links && base_->changeLog &&
      NewestChange(*base_->changeLog, &record, &original, &action) == DS_OK && action == ROWSTATE_MODIFIED) {
    DSStatus status = PrepareWorkBuffer();
    if (!status) status = base_->ReadRecordSlot(original, workBuffer_);
    if (!status) status = base_->CheckModifyLinks(this, record, workBuffer_, &cascade, nullptr, 0);
    if (status) return status;
  }
  // 3. The newest logged change is undone; the details follow the values
  // it brought back.
  uint32_t restored = 0;
  DSStatus status = base_->UndoLastEntry(&restored);
  if (status) return status;
  if (cascade) status = base_->CheckModifyLinks(this, record, workBuffer_, nullptr, nullptr, restored);
  // 4. Following, the next move finds the restored record.
  if (follow && restored && restored != notedRecordNo_) {
    notedRecordNo_ = restored;
    --seenCounter_;
  }
  return status;
}

DSStatus DSCursor::FindRevertAction(uint32_t recordNo, uint32_t* action, uint32_t* original) {
  *action = 0;
  *original = 0;
  uint8_t state = 0;
  DSStatus status = base_->ReadStoredField(recordNo, 0, &state, nullptr);
  if (status) return status;
  if (!(state & (ROWSTATE_DELETED | ROWSTATE_INSERTED | ROWSTATE_MODIFIED))) return DS_OK;
  if (state & ROWSTATE_DELETED) {
    *action = ROWSTATE_DELETED;
    return DS_OK;
  }
  DSChangeLog compacted(0, nullptr);
  if (base_->changeLog->Compact(&compacted)) return DSERR_NOMEMORY;
  for (uint32_t i = 0; i < compacted.Count(); ++i) {
    const ChangeLogEntry e = compacted.EntryAt(i);
    if (e.record != recordNo) continue;
    *action = e.action;
    *original = e.original;
    break;
  }
  return DS_OK;
}

DSStatus DSCursor::DropRevertedChain(uint32_t recordNo, uint32_t action, uint32_t original,
                                     ChainList& work) {
  DSChangeLog* log = base_->changeLog;
  if (action == ROWSTATE_DELETED) {
    for (uint32_t i = 0; i < log->Count(); ++i) {
      const ChangeLogEntry e = log->EntryAt(i);
      if (e.record == recordNo && e.action == ROWSTATE_DELETED) return log->RemoveEntryAt(i);
    }
    return DS_OK;
  }
  uint32_t count = 0;
  DSStatus status = log->RemoveChain(action, original ? original : recordNo, nullptr, work.records, &count);
  if (status) return status;
  // A reverted modification keeps its first version, the original it went
  // back to; a reverted insertion keeps none, or its slots would be taken
  // for live records by the next index build.
  base_->SettleVersions(work.records, count, action);
  if (original) {
    notedRecordNo_ = original;
    --seenCounter_;
  } else {
    status_ = DSERR_RECDELETED;
  }
  return DS_OK;
}

DSStatus DSCursor::RevertCurrent() {
  if (!base_) return DSERR_NOTSUPPORTED;
  // 1. A delta refuses; nothing logged, nothing to revert.
  if (base_->isDelta) return DSERR_NOTSUPPORTED;
  if (!base_->changeLog || base_->changeLog->Count() == 0) return DS_OK;
  // 2. At 8708 the record to revert is the erased one; the position holds
  // the record that followed it.
  CriticalSectionGuard guard(base_->Lock());
  MovePrologue();
  if (status_ != DS_OK && status_ != DSERR_RECDELETED) return DS_OK;
  const uint32_t recordNo = status_ == DS_OK ? CurrentRecordNo() : notedRecordNo_;
  if (recordNo == 0) return DS_OK;
  // 3. What the log's compacted form says was done to the record.
  uint32_t action = 0, original = 0;
  DSStatus status = FindRevertAction(recordNo, &action, &original);
  if (status || action == 0) return status;
  // 4. Reverting an insertion deletes the record; reverting a modification
  // brings the original's link values back.
  uint32_t cascade = 0;
  if (base_->links && action == ROWSTATE_INSERTED) status = base_->CheckDeleteMaster(recordNo);
  if (base_->links && action == ROWSTATE_MODIFIED) {
    status = PrepareWorkBuffer();
    if (!status) status = base_->ReadRecordSlot(original, workBuffer_);
    if (!status) status = base_->CheckModifyLinks(this, recordNo, workBuffer_, &cascade, nullptr, 0);
  }
  // 5. The record goes back as the log had it; the list its versions go to
  // is made first, so that nothing is reverted that cannot leave the log.
  ChainList work;
  if (!status) status = work.Make(base_->changeLog);
  if (!status) status = base_->RevertEntry(recordNo, original, action);
  if (status) return status;
  DSStatus cascaded =
      cascade ? base_->CheckModifyLinks(this, recordNo, workBuffer_, nullptr, nullptr, original) : DS_OK;
  // 6. Its entries leave the log and its later versions their slots.
  status = DropRevertedChain(recordNo, action, original, work);
  if (!status) status = cascaded;
  // 7. A failure on the way is not hidden by the rebuild.
  if (index_->kind == IDXKIND_CHANGE) {
    DSStatus rebuilt = index_->BuildOrder(nullptr, nullptr);
    if (!status) status = rebuilt;
  }
  return status;
}
