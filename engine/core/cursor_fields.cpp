// Reading the record at the cursor, single fields of a caller's record
// buffer, and blobs; the blank record an insert starts from.
//
// Buffers are in the cursor's layout (its descriptor copy); the store is
// read through the dataset's stored-field access.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/core/blobstore.h"
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxfiltlist.h"
#include "engine/core/fieldvalues.h"
#include "engine/core/layout.h"
#include "engine/core/memory.h"

namespace {
bool IsDecimal(int32_t type) { return type == fldBCD || type == fldFMTBCD; }

// What a handle means when the dataset has no blob store: the size out
// holds a handle that was not fetched.
DSStatus WithoutStore(int32_t handle, uint32_t* length) {
  if (handle >= 0) return DSERR_INVALIDBLOBHANDLE;
  if (length) *length = static_cast<uint32_t>(handle);
  return DSERR_BLOBNOTFETCHED;
}

// What GetBlobSize answers for a blob field's handle and BlankState.
DSStatus LengthOfHandle(DSBASE& base, int32_t handle, int32_t blank, uint32_t* length) {
  if (blank != BLANKSTATE_VALUE || handle == 0) {
    if (length) *length = 0;
    return DS_OK;
  }
  if (!base.blobStore) return WithoutStore(handle, length);
  return base.blobStore->BlobLength(handle, length);
}

bool gRecordCache = true;
bool gNotedFieldReads = true;
// Both: the short reads take the noted record, so they go with its cache.
bool gNotedReads = true;
}  // namespace

void SetCursorRecordCache(bool on) {
  gRecordCache = on;
  gNotedReads = gRecordCache && gNotedFieldReads;
}
void SetCursorNotedFieldReads(bool on) {
  gNotedFieldReads = on;
  gNotedReads = gRecordCache && gNotedFieldReads;
}

inline bool DSCursor::NotedRecordHolds() const {
  // Whatever can put another record at the position changes one of these:
  // entries in or out (edits, undo, revert, refresh, empty, packets, a
  // rebuild) the change counter, an entry rewritten where it stands the
  // replace counter, another order or filter the index, a master's move the
  // position once the detail follows it.
  const DSIDX* index = index_;
  return cachedIndex_ == index && cachedPosition_ == position_ && cachedChanges_ == index->changeCounter &&
         cachedReplaces_ == index->replaceCounter && cachedIndexId_ == index->id;
}

inline bool DSCursor::RecordCacheHolds() const {
  return gRecordCache && NotedRecordHolds();
}

uint32_t DSCursor::CachedRecordNo() {
  // It must answer CurrentRecordNo.
  if (RecordCacheHolds()) return cachedRecordNo_;
  const uint32_t recordNo = RecordAtPosition(position_);
  FillRecordCache(recordNo);
  return recordNo;
}

DSStatus DSCursor::CheckField(uint32_t fieldNo) const {
  return fieldNo >= 1 && fieldNo <= fieldCount_ ? DS_OK : DSERR_OUTOFRANGE;
}

bool DSCursor::WiderThanBound(const FieldDescriptor& stored, uint32_t i) const {
  return stored.length > std::max(fields_[i].length, 0);
}

DSStatus DSCursor::CopyRecordOut(uint32_t recordNo, uint8_t* record) {
  // While the dataset's fields are those the cursor copied, its record
  // layout is the cursor's: one read of the slot copies the whole record.
  if (fieldCount_ == base_->fieldCount && valueAreaSize_ == base_->valueAreaSize)
    return fieldCount_ ? base_->ReadRecordSlot(recordNo, record) : DS_OK;
  for (uint32_t i = 0; i < fieldCount_; ++i) {
    // A field added since the binding may be wider than the cursor's at its
    // number: its value would run past the field's place in the buffer.
    const uint32_t storedNo = fieldMap_[i];
    if (storedNo >= 1 && storedNo <= base_->fieldCount && WiderThanBound(base_->Field(storedNo), i))
      return DSERR_INVALIDFLDTYPE;
    uint8_t blank = BLANKSTATE_VALUE;
    DSStatus status = base_->ReadStoredField(recordNo, storedNo, record + fields_[i].offset, &blank);
    if (status) return status;
    record[valueAreaSize_ + i] = blank;
  }
  return DS_OK;
}

// ---- The current record ----

DSStatus DSCursor::ReadCurrentRecord(uint8_t* record) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  MovePrologue();
  if (status_ != DS_OK) return status_;
  if (!record) return DS_OK;
  return CopyRecordOut(CurrentRecordNo(), record);
}

DSStatus DSCursor::Reserved9(intptr_t, intptr_t) { return DS_OK; }

DSStatus DSCursor::GetRecordState(uint32_t* state) {
  if (!base_) return DSERR_NOTSUPPORTED;
  MovePrologue();
  if (status_ != DS_OK) return status_;
  CriticalSectionGuard guard(base_->Lock());
  const uint32_t recordNo = CurrentRecordNo();
  uint8_t value = 0;
  DSStatus status = base_->ReadStoredField(recordNo, 0, &value, nullptr);
  if (status) return status;
  // A modified record that was inserted after loading reports inserted.
  if ((value & ROWSTATE_MODIFIED) && base_->changeLog) {
    uint32_t oldest = recordNo;
    base_->changeLog->ChainStart(recordNo, &oldest);
    uint8_t first = 0;
    if (oldest != recordNo && base_->ReadStoredField(oldest, 0, &first, nullptr) == DS_OK &&
        (first & ROWSTATE_INSERTED))
      value = ROWSTATE_INSERTED;
  }
  if (state) *state = value;
  return DS_OK;
}

// ---- Fields of a buffer ----

void DSCursor::MakeReadPlan() {
  const DSBASE& base = *base_;
  if (!readPlan_ &&
      AllocBlock(size_t{fieldCount_} * sizeof(NotedRead), reinterpret_cast<void**>(&readPlan_), false))
    return;  // without a plan every read takes the plain way
  for (uint32_t i = 0; i < fieldCount_; ++i) {
    // The fields ReadCurrentField reads straight from the store.
    const uint32_t storedNo = fieldMap_[i];
    NotedRead& plan = readPlan_[i];
    plan = NotedRead{kNoNotedRead, 0};
    if (storedNo < 1 || storedNo > base.fieldCount) continue;
    const FieldDescriptor& f = base.Field(storedNo);
    // A stored value wider than the cursor's field is refused the plain way.
    if (IsContainerType(f.fieldType) || WiderThanBound(f, i)) continue;
    plan = NotedRead{storedNo - 1, f.length > 0 ? static_cast<uint32_t>(f.length) : 0};
  }
  readPlanLayout_ = base.layoutCount;
}

inline bool DSCursor::ReadNotedField(uint32_t fieldNo, void* value, int32_t* blankState, size_t room) {
  // The common case of ReadCurrentField, once the record cache holds: a
  // plain field of an accessible slot no wider than the room, its column
  // and width taken from the plan made for the dataset's layout as it
  // stands (readPlanLayout_ matches only once a plan is made). It must
  // answer exactly what ReadCurrentField answers for it; anything else is
  // left to that. The blank state is read before the value is written,
  // whose bytes may alias anything.
  const DSBASE& base = *base_;
  if (!gNotedReads || readPlanLayout_ != base.layoutCount || !NotedRecordHolds()) return false;
  const NotedRead plan = readPlan_[fieldNo - 1];
  const uint32_t slot = cachedRecordNo_ - 1;  // record 0 wraps and is refused
  if (plan.column == kNoNotedRead || slot >= base.nextRecordNo || slot >= base.capacity) return false;
  if (value && plan.width > room) return false;
  const uint8_t blank = base.blankRows[size_t{slot} * base.fieldCount + plan.column];
  if (value && plan.width) CopyValueBytes(value, base.columns[plan.column] + size_t{slot} * plan.width, plan.width);
  if (blankState) *blankState = blank;
  return true;
}

DSStatus DSCursor::ReadCurrentField(uint32_t fieldNo, void* value, int32_t* blankState, size_t room) {
  // The plan for the short reads after this one.
  if (readPlanLayout_ != base_->layoutCount) MakeReadPlan();
  const uint32_t recordNo = CachedRecordNo();
  const uint32_t storedNo = fieldMap_[fieldNo - 1];
  // An accessible slot and a plain field of the dataset: what ReadStoredField
  // answers for them, read here without its checks and its call. Anything
  // else goes through it.
  if (base_->IsAccessibleSlot(recordNo) && storedNo >= 1 && storedNo <= base_->fieldCount &&
      !IsContainerType(base_->Field(storedNo).fieldType)) {
    // The store's layout: a column a field, a row of BlankStates a slot.
    const FieldDescriptor& f = base_->Field(storedNo);
    const size_t slot = recordNo - 1;
    if (value && f.length > 0) {
      const size_t length = static_cast<size_t>(f.length);
      if (length > room) return DSERR_INVALIDFLDTYPE;
      CopyValueBytes(value, base_->columns[storedNo - 1] + slot * length, length);
    }
    if (blankState) *blankState = base_->blankRows[slot * base_->fieldCount + storedNo - 1];
    return DS_OK;
  }
  uint8_t blank = BLANKSTATE_VALUE;
  DSStatus status = base_->ReadStoredField(recordNo, storedNo, value, &blank);
  if (!status && blankState) *blankState = blank;
  return status;
}

DSStatus DSCursor::ReadBufferField(const uint8_t* record, uint32_t fieldNo, void* value, int32_t* blankState) const {
  const FieldDescriptor& f = Field(fieldNo);
  if (value && f.length > 0) std::memcpy(value, record + f.offset, static_cast<size_t>(f.length));
  if (blankState) *blankState = record[f.blankOffset];
  return DS_OK;
}

DSStatus DSCursor::ReadFieldPlain(uint8_t* record, uint32_t fieldNo, void* value, int32_t* blankState) {
  if (!base_) return DSERR_NOTSUPPORTED;
  DSStatus status = CheckField(fieldNo);
  if (status) return status;
  if (record) return ReadBufferField(record, fieldNo, value, blankState);
  CriticalSectionGuard guard(base_->Lock());
  // The caller's value has the room of the cursor's field: a field added
  // since the cursor was bound may hold wider values at that number.
  return ReadCurrentField(fieldNo, value, blankState, static_cast<size_t>(std::max(Field(fieldNo).length, 0)));
}

DSStatus DSCursor::ReadField(uint8_t* record, uint32_t fieldNo, void* value, int32_t* blankState) {
  // The current record's field, read under the lock with the noted record;
  // any other case, a lock that must be waited for, and a read the short way
  // leaves go the plain way (which takes the lock afresh: nothing was
  // written meanwhile).
  DSBASE* const base = base_;
  // The plan takes no field wider than the cursor's, so no room is checked.
  if (base && !record && fieldNo - 1 < fieldCount_) {
    CRITICAL_SECTION* const lock = base->Lock();
    if (TryEnterCriticalSection(lock)) {
      const bool done = ReadNotedField(fieldNo, value, blankState, SIZE_MAX);
      LeaveCriticalSection(lock);
      if (done) return DS_OK;
    }
  }
  return ReadFieldPlain(record, fieldNo, value, blankState);
}

DSStatus DSCursor::WriteField(uint8_t* record, uint32_t fieldNo, const void* value) {
  if (!base_) return DSERR_NOTSUPPORTED;
  DSStatus status = CheckField(fieldNo);
  if (status) return status;
  if (!record) return DSERR_INVALIDPARAM;
  const FieldDescriptor& f = Field(fieldNo);
  uint8_t* at = record + f.offset;
  uint8_t* blanks = record + valueAreaSize_;
  const size_t length = f.length > 0 ? static_cast<size_t>(f.length) : 0;
  // 2. Without a value.
  if (!value) {
    if (IsContainerType(f.fieldType) && length == 0) {
      // The container and its descendants, as far as the record reaches.
      const uint64_t wanted = uint64_t{f.units2 > 0 ? static_cast<uint32_t>(f.units2) : 0u} + 1;
      const uint32_t room = fieldCount_ - (fieldNo - 1);
      std::memset(blanks + fieldNo - 1, BLANKSTATE_BLANK, wanted < room ? wanted : room);
    } else {
      std::memset(at, 0, length);
      blanks[fieldNo - 1] = BLANKSTATE_BLANK;
    }
    return DS_OK;
  }
  // 1. With a value.
  if (f.fieldType == fldZSTRING) {
    // At most what the field holds before its terminating zero.
    const char* text = static_cast<const char*>(value);
    size_t n = strnlen(text, length > 0 ? length - 1 : 0);
    if (!base_->keepBlanks)
      while (n > 0 && text[n - 1] == ' ') --n;
    std::memset(at, 0, length);
    std::memcpy(at, text, n);
  } else if (IsDecimal(f.fieldType)) {
    uint8_t rescaled[kMaxBcdValueLength] = {};
    if (length > sizeof rescaled) return DSERR_OUTOFRANGE;
    status = RescaleBcd(static_cast<const uint8_t*>(value), rescaled, f.units1, f.units2);
    if (status) return status;
    std::memcpy(at, rescaled, length);
  } else {
    std::memcpy(at, value, length);
  }
  blanks[fieldNo - 1] = BLANKSTATE_VALUE;
  return DS_OK;
}

DSStatus DSCursor::ApplyDefaultValues(uint8_t* record) {
  DSStatus status = PrepareWorkBuffer();
  if (status) return status;
  const uint32_t n = base_->fieldCount;
  for (uint32_t f = 1; f <= n; ++f) workBuffer_[base_->Field(f).blankOffset] = BLANKSTATE_UNCHANGED;
  status = base_->constraints->ApplyDefaults(workBuffer_);
  if (status) return status;
  for (uint32_t f = 1; f <= fieldCount_ && f <= n; ++f) {
    const FieldDescriptor& theirs = base_->Field(f);
    const uint8_t state = workBuffer_[theirs.blankOffset];
    if (state == BLANKSTATE_UNCHANGED) continue;  // no default for it
    const FieldDescriptor& mine = Field(f);
    if (mine.length > 0 && mine.length == theirs.length)
      std::memcpy(record + mine.offset, workBuffer_ + theirs.offset, static_cast<size_t>(mine.length));
    record[mine.blankOffset] = state;
  }
  return DS_OK;
}

DSStatus DSCursor::BlankRecord(uint8_t* record) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  if (!record) return DS_OK;
  for (uint32_t f = 1; f <= fieldCount_; ++f) {
    WriteField(record, f, nullptr);
    record[valueAreaSize_ + f - 1] = BLANKSTATE_UNCHANGED;
  }
  if (base_->constraints) {
    DSStatus status = ApplyDefaultValues(record);
    if (status) return status;
  }
  // A detail cursor's new record starts under its master's current record
  // (a master on no record leaves the fields blank).
  if (master_) ReadMasterLinkValues(master_, base_->linkEntryNo, record, nullptr, nullptr, nullptr);
  return DS_OK;
}

DSStatus DSCursor::CheckFieldValue(uint32_t fieldNo, const void* value) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  DSStatus status = CheckField(fieldNo);
  if (status) return status;
  if (!base_->constraints || base_->constraintsOff) return DS_OK;
  return base_->constraints->CheckFieldConstraints(fieldNo, value) ? DS_OK : DSERR_CONSTRAINTFAILED;
}

// ---- Blobs ----

DSStatus DSCursor::ReadBlobHandle(uint8_t* record, uint32_t fieldNo, int32_t* handle,
                                  int32_t* blankState) {
  DSStatus status = CheckField(fieldNo);
  if (status) return status;
  // Any other field would be read as a handle it does not hold, or past its bytes.
  const FieldDescriptor& f = Field(fieldNo);
  if (f.fieldType != fldBLOB || f.length != sizeof(int32_t)) return DSERR_INVALIDFLDTYPE;
  *handle = 0;
  *blankState = BLANKSTATE_VALUE;
  // The callers hold the lock: the current record's handle is read as
  // ReadField would read it, without taking the lock again.
  if (record) return ReadBufferField(record, fieldNo, handle, blankState);
  if (ReadNotedField(fieldNo, handle, blankState, sizeof *handle)) return DS_OK;
  return ReadCurrentField(fieldNo, handle, blankState, sizeof *handle);
}

DSStatus DSCursor::GetBlobSizePlain(uint8_t* record, uint32_t fieldNo, uint32_t* length) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  int32_t handle = 0, blank = 0;
  DSStatus status = ReadBlobHandle(record, fieldNo, &handle, &blank);
  if (status) {
    if (length) *length = 0;
    return status;
  }
  return LengthOfHandle(*base_, handle, blank, length);
}

DSStatus DSCursor::GetBlobSize(uint8_t* record, uint32_t fieldNo, uint32_t* length) {
  // The current record's handle read the short way, as ReadBlobHandle reads
  // it for a blob field holding exactly a handle, then what GetBlobSizePlain
  // answers for it. Any other case goes the plain way.
  DSBASE* const base = base_;
  if (base && !record && fieldNo - 1 < fieldCount_) {
    const FieldDescriptor& f = Field(fieldNo);
    if (f.fieldType == fldBLOB && f.length == sizeof(int32_t)) {
      CRITICAL_SECTION* const lock = base->Lock();
      if (TryEnterCriticalSection(lock)) {
        int32_t handle = 0, blank = BLANKSTATE_VALUE;
        if (ReadNotedField(fieldNo, &handle, &blank, sizeof handle)) {
          const DSStatus status = LengthOfHandle(*base, handle, blank, length);
          LeaveCriticalSection(lock);
          return status;
        }
        LeaveCriticalSection(lock);
      }
    }
  }
  return GetBlobSizePlain(record, fieldNo, length);
}

DSStatus DSCursor::ReadBlob(uint8_t* record, uint32_t fieldNo, uint32_t offset, void* buffer,
                            uint32_t* length) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  int32_t handle = 0, blank = 0;
  DSStatus status = ReadBlobHandle(record, fieldNo, &handle, &blank);
  if (status) return status;
  if (blank != BLANKSTATE_VALUE || handle == 0) return DSERR_FIELDISBLANK;
  if (!base_->blobStore) return WithoutStore(handle, nullptr);
  return base_->blobStore->ReadBlobAt(handle, offset, length, buffer);
}

DSStatus DSCursor::WriteBlob(uint8_t* record, uint32_t fieldNo, uint32_t offset, const void* data,
                             uint32_t length) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  if (!record) return CheckField(fieldNo) ? DSERR_OUTOFRANGE : DSERR_INVALIDPARAM;
  int32_t handle = 0, blank = 0;
  DSStatus status = ReadBlobHandle(record, fieldNo, &handle, &blank);
  if (status) return status;
  const bool holdsBlob = blank == BLANKSTATE_VALUE && handle != 0;
  // 1. No data blanks the field.
  if (length == 0 || !data) return WriteField(record, fieldNo, nullptr);
  // 2. At offset 0 a new blob holds the data.
  if (offset == 0) {
    DSBlobStore* store = base_->blobStore;
    // Without logging the old blob of this edit goes first. A blob that a
    // stored record holds stays: the edit may still be abandoned, and the
    // record would lose its value.
    if (base_->noLog && holdsBlob && store && handle > 0 &&
        static_cast<uint32_t>(handle) > store->UndoMark())
      store->DiscardBlob(handle);
    if (!store) store = base_->blobStore = new (kNoThrow) DSBlobStore();
    if (!store) return DSERR_NOMEMORY;
    BlobHandle made = 0;
    status = store->AddBlob(data, length, &made);
    if (status) return status;
    return WriteField(record, fieldNo, &made);
  }
  // 3. Past offset 0 the field's blob is written into.
  if (!holdsBlob) return DSERR_FIELDISBLANK;
  if (!base_->blobStore) return WithoutStore(handle, nullptr);
  return base_->blobStore->WriteBlobAt(data, offset, handle, length);
}
