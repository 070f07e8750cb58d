// Whole-record operations of the dataset: slot copies, insert, modify
// (logged as a new version, or in place through the spare slot), delete and
// the overlay of a record from another dataset. Undo and revert are in
// undo.cpp.
//
//   operation           slots and their RecordState afterwards
//   insert, logging     new slot at the next record number: 4
//   insert, no logging  new slot: 0 from a buffer, else as the caller wrote it
//   modify, logging     old slot: state | 1; new slot: 8, or 12 when the old
//                       state had 4
//   modify, no logging  the same slot, state unchanged (in place)
//   delete              state | 2, with logging off too (the slot stays)
#include <cstring>
#include <new>

#include "engine/core/blobstore.h"
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidxchg.h"
#include "engine/core/dsidxfiltlist.h"
#include "engine/core/memory.h"
#include "engine/core/notifylist.h"

namespace {
// A dataset's first change log has room for this many entries.
constexpr uint32_t kFirstLogEntries = 3;

// While it lives, the change index ignores the index broadcast: a record
// rewritten in place makes no log entry for it to show.
class ChangeIndexSuspension {
 public:
  explicit ChangeIndexSuspension(DSIDXCHG* index) : index_(index) {
    if (index_) ++index_->suspendCounter;
  }
  ~ChangeIndexSuspension() {
    if (index_) --index_->suspendCounter;
  }
  ChangeIndexSuspension(const ChangeIndexSuspension&) = delete;
  ChangeIndexSuspension& operator=(const ChangeIndexSuspension&) = delete;

 private:
  DSIDXCHG* index_;
};
}  // namespace

// ---- Seams to the parts of the engine that join later ----

DSStatus DSBASE::CheckPermission(int32_t disabled) const {
  // With logging off the loader and the viewer's component edit freely; the
  // component makes its own checks first.
  if (noLog) return DS_OK;
  return readOnly || disabled ? DSERR_READONLYDB : DS_OK;
}

DSStatus DSBASE::CheckConstraints(const uint8_t* record) {
  if (!constraints || constraintsOff) return DS_OK;
  // The programs only read the record.
  return constraints->EvaluateAll(const_cast<uint8_t*>(record)) ? DS_OK : DSERR_CONSTRAINTFAILED;
}

void DSBASE::NotifyChange() {
  // The list is made by the first cursor that registers a change handler.
  if (notifyList) notifyList->NotifyAll();
}

DSStatus DSBASE::EnsureLogRoom() {
  if (!changeLog) {
    changeLog = new (kNoThrow) DSChangeLog(kFirstLogEntries, this);
    if (!changeLog) return DSERR_NOMEMORY;
  }
  // Room first: a change that the indexes took must not go unlogged.
  return changeLog->Reserve(1);
}

// ---- Slots ----

void DSBASE::CopySlot(uint32_t destination, uint32_t source) {
  stateColumn[destination - 1] = stateColumn[source - 1];
  for (uint32_t f = 1; f <= fieldCount; ++f)
    if (Field(f).length > 0)
      std::memcpy(StoredValue(destination, f), StoredValue(source, f), static_cast<size_t>(Field(f).length));
  if (fieldCount) std::memcpy(StoredBlankRow(destination), StoredBlankRow(source), fieldCount);
}

size_t DSBASE::SlotImageSize() const {
  size_t bytes = 1 + fieldCount;
  for (uint32_t f = 1; f <= fieldCount; ++f)
    if (Field(f).length > 0) bytes += static_cast<size_t>(Field(f).length);
  return bytes;
}

void DSBASE::ReadSlotImage(uint32_t recordNo, uint8_t* image) const {
  *image++ = stateColumn[recordNo - 1];
  for (uint32_t f = 1; f <= fieldCount; ++f) {
    if (Field(f).length <= 0) continue;
    std::memcpy(image, StoredValue(recordNo, f), static_cast<size_t>(Field(f).length));
    image += Field(f).length;
  }
  if (fieldCount) std::memcpy(image, StoredBlankRow(recordNo), fieldCount);
}

void DSBASE::PutBackSlotImage(uint32_t recordNo, const uint8_t* image) {
  if (!IsAccessibleSlot(recordNo) || nextRecordNo >= capacity) return;
  const uint32_t spare = nextRecordNo;
  // Into the spare slot first, so that the indexes compare the old key with the new.
  stateColumn[spare - 1] = *image++;
  for (uint32_t f = 1; f <= fieldCount; ++f) {
    if (Field(f).length <= 0) continue;
    std::memcpy(StoredValue(spare, f), image, static_cast<size_t>(Field(f).length));
    image += Field(f).length;
  }
  if (fieldCount) std::memcpy(StoredBlankRow(spare), image, fieldCount);
  bool same = stateColumn[spare - 1] == stateColumn[recordNo - 1] &&
              (fieldCount == 0 || std::memcmp(StoredBlankRow(spare), StoredBlankRow(recordNo), fieldCount) == 0);
  for (uint32_t f = 1; same && f <= fieldCount; ++f)
    if (Field(f).length > 0)
      same = std::memcmp(StoredValue(spare, f), StoredValue(recordNo, f), static_cast<size_t>(Field(f).length)) == 0;
  if (same) {
    ClearSpareSlot();
    return;
  }
  ChangeIndexSuspension suspension(changeIndex);
  ++editCounter;
  // The record took its key from these contents, so the indexes take it back.
  ReplaceFromSpare(recordNo, IsLiveRecordState(stateColumn[recordNo - 1]));
  ++editCounter;
}

void DSBASE::ClearSpareSlot() {
  stateColumn[nextRecordNo - 1] = 0;
  if (fieldCount) std::memset(StoredBlankRow(nextRecordNo), 0, fieldCount);
}

DSStatus DSBASE::ReadRecordSlot(uint32_t recordNo, uint8_t* record) {
  CriticalSectionGuard guard(Lock());
  if (!IsAccessibleSlot(recordNo)) return DSERR_OUTOFRANGE;
  if (!record) record = workBuffer;
  if (!record) return DSERR_INVALIDPARAM;
  for (uint32_t f = 1; f <= fieldCount; ++f) {
    const FieldDescriptor& d = Field(f);
    if (d.length > 0) std::memcpy(record + d.offset, StoredValue(recordNo, f), static_cast<size_t>(d.length));
  }
  if (fieldCount) std::memcpy(record + valueAreaSize, StoredBlankRow(recordNo), fieldCount);
  return DS_OK;
}

DSStatus DSBASE::WriteRecordSlot(uint32_t recordNo, const uint8_t* record) {
  CriticalSectionGuard guard(Lock());
  // Anything else would write outside the store.
  if (!IsAccessibleSlot(recordNo)) return DSERR_OUTOFRANGE;
  if (!record) return DSERR_INVALIDPARAM;
  for (uint32_t f = 1; f <= fieldCount; ++f) {
    const FieldDescriptor& d = Field(f);
    if (d.length > 0) std::memcpy(StoredValue(recordNo, f), record + d.offset, static_cast<size_t>(d.length));
  }
  if (fieldCount) std::memcpy(StoredBlankRow(recordNo), record + valueAreaSize, fieldCount);
  return DS_OK;
}

DSStatus DSBASE::MoveRecordSlot(uint32_t destination, uint32_t source) {
  if (destination == source) return DS_OK;
  if (!IsAccessibleSlot(destination) || !IsAccessibleSlot(source)) return DSERR_INVALIDPARAM;
  CopySlot(destination, source);
  if (fieldCount) std::memset(StoredBlankRow(source), 0, fieldCount);
  return DS_OK;
}

// ---- Insert, modify, delete ----

DSStatus DSBASE::InsertStored(uint8_t* record, uint32_t* recordNo) {
  CriticalSectionGuard guard(Lock());
  // 1-2. Inserts allowed, and a spare slot to write in.
  DSStatus status = CheckPermission(insertsDisabled);
  if (!status) status = EnsureSpareSlot();
  if (status) return status;
  const uint32_t r = nextRecordNo;
  // 3. The calculated fields and constraints, then the record into the slot.
  if (record) {
    status = CallCalcHandler(record);
    if (!status) status = CheckConstraints(record);
    if (!status) status = WriteRecordSlot(r, record);
  } else if (calcHandler) {
    if (workBuffer) ReadRecordSlot(r, workBuffer);
    status = RunCalcFields(r, workBuffer);
  }
  if (!status && !noLog) status = EnsureLogRoom();
  if (status) return status;
  // 4. Its state: inserted while logging, unmodified otherwise.
  if (!noLog) stateColumn[r - 1] = ROWSTATE_INSERTED;
  else if (record) stateColumn[r - 1] = ROWSTATE_UNMODIFIED;
  // 5. Into every index; a refusal leaves the slot unused.
  status = IndexesInsert(r, indexCount);
  if (status) {
    stateColumn[r - 1] = ROWSTATE_UNMODIFIED;
    return status;
  }
  // 6. Counted, logged, numbered, and the cursors told.
  ++liveCount;
  if (!noLog) changeLog->AppendEntry(r, 0, 0, ROWSTATE_INSERTED);
  if (recordNo) *recordNo = r;
  ++nextRecordNo;
  if (!noLog) NotifyChange();
  if (blobStore) blobStore->SetUndoMark();
  ++editCounter;
  return DS_OK;
}

DSStatus DSBASE::ModifyStored(uint32_t recordNo, uint8_t* record, uint32_t* newRecordNo) {
  CriticalSectionGuard guard(Lock());
  // 1-4. Edits allowed, a spare slot, a live record, its fields and constraints.
  DSStatus status = CheckPermission(editsDisabled);
  if (!status) status = EnsureSpareSlot();
  if (!status) status = CheckRecordNumber(recordNo);
  if (!status && !record) status = DSERR_INVALIDPARAM;
  if (!status) status = CallCalcHandler(record);
  if (!status) status = CheckConstraints(record);
  if (status) return status;
  // 5. Without logging the record changes in place.
  if (noLog) {
    status = ModifyInPlace(recordNo, record, 0);
    if (status) return status;
    if (newRecordNo) *newRecordNo = recordNo;
    NotifyChange();
    return DS_OK;
  }
  // 6. Logged: the new version in the spare slot replaces the old one.
  status = EnsureLogRoom();
  if (status) return status;
  const uint32_t n = nextRecordNo;
  WriteRecordSlot(n, record);
  const uint8_t s = stateColumn[recordNo - 1];
  stateColumn[recordNo - 1] = s | ROWSTATE_ORIGINAL;
  stateColumn[n - 1] = ROWSTATE_MODIFIED | (s & ROWSTATE_INSERTED);
  status = IndexesReplace(n, recordNo, indexCount);
  if (status) {
    stateColumn[recordNo - 1] = s;
    ClearSpareSlot();
    return status;
  }
  if (newRecordNo) *newRecordNo = n;
  changeLog->AppendEntry(n, recordNo, 0, ROWSTATE_MODIFIED);
  ++nextRecordNo;
  NotifyChange();
  if (blobStore) blobStore->SetUndoMark();
  ++editCounter;
  return DS_OK;
}

DSStatus DSBASE::DeleteStored(uint32_t recordNo) {
  CriticalSectionGuard guard(Lock());
  // 1. Deletes allowed, a live record, and room in the log.
  DSStatus status = CheckPermission(deletesDisabled);
  if (!status) status = CheckRecordNumber(recordNo);
  if (!status && !noLog) status = EnsureLogRoom();
  if (status) return status;
  // 2. Marked deleted and out of every index; a refusal unmarks it.
  const uint8_t s = stateColumn[recordNo - 1];
  stateColumn[recordNo - 1] = s | ROWSTATE_DELETED;
  status = IndexesRemove(recordNo, indexCount);
  if (status) {
    stateColumn[recordNo - 1] = s;
    return status;
  }
  // 3. Counted, logged, and the cursors told.
  --liveCount;
  if (!noLog) changeLog->AppendEntry(recordNo, 0, 0, ROWSTATE_DELETED);
  NotifyChange();
  ++editCounter;
  return DS_OK;
}

// ---- Rewriting a record in place through the spare slot ----

DSStatus DSBASE::ReplaceFromSpare(uint32_t recordNo, bool inIndexes) {
  const uint32_t spare = nextRecordNo;
  DSStatus status = inIndexes ? IndexesReplace(spare, recordNo, indexCount) : DS_OK;
  if (status) {
    ClearSpareSlot();
    return status;
  }
  CopySlot(recordNo, spare);
  ClearSpareSlot();
  if (inIndexes) RenumberInIndexes(recordNo, spare, indexCount);
  return DS_OK;
}

DSStatus DSBASE::WriteBufferIntoSpare(const uint8_t* record, uint32_t* written) {
  const uint32_t spare = nextRecordNo;
  uint8_t* row = StoredBlankRow(spare);
  const uint8_t* states = record + valueAreaSize;
  *written = 0;
  for (uint32_t f = 1; f <= fieldCount; ++f) {
    // BlankState 2 (and anything that is not a state) keeps the field.
    if (states[f - 1] != BLANKSTATE_VALUE && states[f - 1] != BLANKSTATE_BLANK) continue;
    DSStatus status = CheckFieldNumber(f);
    if (status) return status;
    if (states[f - 1] == BLANKSTATE_BLANK) {
      SetBlankInRow(f, row, BLANKSTATE_BLANK);
    } else {
      status = WriteFieldValue(f, StoredValue(spare, f), row, record + Field(f).offset);
      if (status) return status;
    }
    ++*written;
  }
  return DS_OK;
}

DSStatus DSBASE::ModifyInPlace(uint32_t recordNo, const uint8_t* record, int32_t) {
  // 1. A spare slot, a record and an image.
  DSStatus status = EnsureSpareSlot();
  if (status) return status;
  if (!HoldsRecord(recordNo)) return DSERR_OUTOFRANGE;
  if (!record) return DSERR_INVALIDPARAM;
  // 2-4. The record itself is not touched until the indexes took the change.
  CopySlot(nextRecordNo, recordNo);
  uint32_t written = 0;
  status = WriteBufferIntoSpare(record, &written);
  if (status || written == 0) {
    ClearSpareSlot();
    return status;
  }
  // 5-7. The calculated fields, then the spare slot replaces the record.
  ChangeIndexSuspension suspension(changeIndex);
  RunCalcFields(nextRecordNo, nullptr);
  status = ReplaceFromSpare(recordNo, true);
  if (!status) ++editCounter;
  if (blobStore) blobStore->SetUndoMark();
  return status;
}

// ---- Overlay from another dataset's record ----

DSStatus DSBASE::OverlayBlob(uint32_t fieldNo, const DSBASE* source, uint32_t sourceRecordNo,
                             uint32_t sourceFieldNo, bool* madeBlob) {
  *madeBlob = false;
  const FieldDescriptor& sf = source->Field(sourceFieldNo);
  if (sf.fieldType != fldBLOB || sf.length != sizeof(BlobHandle)) return DS_OK;  // holds no handle
  BlobHandle theirs = 0, own = 0;
  std::memcpy(&theirs, source->StoredValue(sourceRecordNo, sourceFieldNo), sizeof theirs);
  if (theirs <= 0) return DS_OK;
  if (!source->blobStore) return DSERR_INVALIDBLOBHANDLE;
  uint32_t length = 0;
  const uint8_t* bytes = nullptr;
  DSStatus status = source->blobStore->BlobData(theirs, &length, &bytes);
  if (status) return status;
  const uint32_t spare = nextRecordNo;
  uint8_t* value = StoredValue(spare, fieldNo);
  std::memcpy(&own, value, sizeof own);
  uint32_t ownLength = 0;
  if (own > 0 && StoredBlankRow(spare)[fieldNo - 1] == BLANKSTATE_VALUE && blobStore &&
      blobStore->BlobLength(own, &ownLength) == DS_OK) {
    if (source == this && own == theirs) return DS_OK;  // the same blob already
    // Rewritten whole, without the old tail; memory that fails leaves it.
    return blobStore->ReplaceBlob(own, bytes, length);
  }
  DSBlobStore* store = EnsureBlobStore();
  if (!store) return DSERR_NOMEMORY;
  BlobHandle made = 0;
  status = store->AddBlob(bytes, length, &made);
  if (status) return status;
  *madeBlob = own < 0;
  return WriteFieldValue(fieldNo, value, StoredBlankRow(spare), &made);
}

DSStatus DSBASE::OverlayIntoSpare(DSBASE* source, uint32_t sourceRecordNo, uint32_t fieldOffset,
                                  const int32_t* skipFlags, uint8_t* pending) {
  const uint32_t spare = nextRecordNo;
  uint8_t* row = StoredBlankRow(spare);
  // Both field counts bound the walk: the source may have more fields.
  for (uint32_t i = 1; i <= fieldCount; ++i) {
    const uint64_t wide = uint64_t{fieldOffset} + i;
    if (wide > source->fieldCount) break;
    const auto sf = static_cast<uint32_t>(wide);
    if (skipFlags && skipFlags[i - 1]) continue;
    DSStatus status = CheckFieldNumber(i);
    if (status) return status;
    // Link ids tie this dataset's own rows together: a blank in the source
    // leaves them alone as much as a value does.
    const FieldDescriptor& f = Field(i);
    if ((f.attributes & FIELDATTR_LINKFIELD) || f.fieldType == fldTABLE) continue;
    const uint8_t theirState = source->StoredBlankRow(sourceRecordNo)[sf - 1];
    if (theirState == BLANKSTATE_UNCHANGED) continue;
    if (theirState != BLANKSTATE_VALUE) {
      SetBlankInRow(i, row, BLANKSTATE_BLANK);
      continue;
    }
    if (f.fieldType == fldBLOB) {
      bool made = false;
      status = OverlayBlob(i, source, sourceRecordNo, sf, &made);
      if (status) return status;
      if (pending) pending[i - 1] = made ? 1 : 0;
      continue;
    }
    // The source's value, zero-padded when its field is shorter than ours.
    const uint8_t* value = source->StoredValue(sourceRecordNo, sf);
    const int32_t theirLength = source->Field(sf).length;
    if (f.length <= 0) {
      value = row;  // a container only notes that it has a value
    } else if (theirLength < f.length) {
      if (!scratch || scratchCapacity < static_cast<uint32_t>(f.length)) return DSERR_NOMEMORY;
      std::memset(scratch, 0, static_cast<size_t>(f.length));
      if (value && theirLength > 0) std::memcpy(scratch, value, static_cast<size_t>(theirLength));
      value = scratch;
    }
    status = WriteFieldValue(i, StoredValue(spare, i), row, value);
    if (status) return status;
  }
  return DS_OK;
}

void DSBASE::ShareBlobsWithOlderVersions(uint32_t recordNo, const uint8_t* pending) {
  if (!changeLog || !pending) return;
  for (uint32_t f = 1; f <= fieldCount; ++f) {
    if (!pending[f - 1]) continue;
    BlobHandle handle = 0;
    std::memcpy(&handle, StoredValue(recordNo, f), sizeof handle);
    // The chain of originals; a log read from a packet could loop.
    uint32_t version = recordNo;
    for (uint32_t steps = 0; steps < changeLog->Count(); ++steps) {
      version = changeLog->OriginalOf(version);
      if (!HoldsRecord(version)) break;
      SetStoredValue(version, f, &handle, BLANKSTATE_VALUE);
    }
  }
}

DSStatus DSBASE::OverlayFromRecord(uint32_t recordNo, DSBASE* source, uint32_t sourceRecordNo,
                                   uint32_t fieldOffset, const int32_t* skipFlags) {
  // 1. A spare slot, both records, and a list of the fields taken.
  DSStatus status = EnsureSpareSlot();
  if (status) return status;
  if (!source || !HoldsRecord(recordNo) || !source->HoldsRecord(sourceRecordNo)) return DSERR_OUTOFRANGE;
  const bool live = IsLiveRecordState(stateColumn[recordNo - 1]);
  uint8_t* pending = nullptr;
  // Only blob fields need the list, so a dataset without them overlays
  // without allocating once it has its spare slot.
  if (blobFieldCount) status = AllocBlock(fieldCount, reinterpret_cast<void**>(&pending), true);
  if (status) return status;
  // 2-3. The record's copy in the spare slot, overlaid from the source.
  CopySlot(nextRecordNo, recordNo);
  status = OverlayIntoSpare(source, sourceRecordNo, fieldOffset, skipFlags, pending);
  if (status) {
    ClearSpareSlot();
    FreeBlock(pending);
    return status;
  }
  // 4-6. The calculated fields, then the spare slot replaces the record.
  {
    ChangeIndexSuspension suspension(changeIndex);
    ++editCounter;
    RunCalcFields(nextRecordNo, nullptr);
    status = ReplaceFromSpare(recordNo, live);
    if (!status) {
      ShareBlobsWithOlderVersions(recordNo, pending);
      ++editCounter;
    }
  }
  if (blobStore) blobStore->SetUndoMark();
  FreeBlock(pending);
  return status;
}
