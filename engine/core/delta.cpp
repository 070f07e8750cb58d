// Deltas: the changes of the change log as records whose state says what
// happened to them, one chain of versions at a time; details give deltas
// of their own, attached under the master's delta.
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/blobstore.h"
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dslinklist.h"
#include "engine/core/memory.h"

namespace {
bool IsBlobField(const FieldDescriptor& f) {
  return f.fieldType == fldBLOB && f.length == static_cast<int32_t>(sizeof(BlobHandle));
}

// Zero-filled work arrays; null when memory fails.
template <typename T>
std::unique_ptr<T[]> MakeArray(uint32_t count) {
  return std::unique_ptr<T[]>(new (kNoThrow) T[count ? count : 1]());
}

std::unique_ptr<uint8_t[]> MakeBuffer(uint32_t size) { return MakeArray<uint8_t>(size); }
}  // namespace

int32_t DSBASE::RecordsEqual(uint32_t a, uint32_t b, BOOL compareBlobs, uint8_t* flags) {
  return RecordsEqualAcross(a, this, b, compareBlobs, flags);
}

DSStatus DSBASE::AppendToDelta(uint8_t* buffer, uint32_t recordNo, const uint8_t* flags,
                               DSBASE* delta, uint8_t state) {
  DSStatus status = ReadRecordSlot(recordNo, buffer);
  if (status) return status;
  // Versions the provider only compares by keep small blobs alone; the
  // version it writes carries every blob that is there.
  const bool oldVersion = state == ROWSTATE_ORIGINAL || state == ROWSTATE_DELETED;
  for (uint32_t f = 1; f <= fieldCount && !status; ++f) {
    const FieldDescriptor& d = Field(f);
    // A nested field and a detail's link field hold link ids, which tie the
    // detail's rows to this version: they keep their values.
    const bool linking = d.fieldType == fldTABLE || (d.attributes & FIELDATTR_LINKFIELD);
    const bool equal = flags && !oldVersion && !linking && flags[f - 1] == 1;
    if (!IsBlobField(d)) {
      if (equal) status = delta->SetBlankState(buffer, 0, f, BLANKSTATE_UNCHANGED);
      continue;
    }
    if (equal) {
      status = delta->SetBlankState(buffer, 0, f, BLANKSTATE_UNCHANGED);
      continue;
    }
    BlobHandle handle = 0;
    uint8_t blank = BLANKSTATE_BLANK;
    ReadBufferField(buffer, f, &handle, &blank);
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    const bool there = blank == BLANKSTATE_VALUE && handle > 0 && blobStore &&
                       blobStore->BlobData(handle, &length, &bytes) == DS_OK && length > 0;
    const bool keep = there && (!oldVersion || length <= deltaBlobLimit);
    if (!keep) {
      status = delta->SetBlankState(buffer, 0, f, BLANKSTATE_BLANK);
      continue;
    }
    status = delta->WriteBufferBlob(buffer, f, 0, bytes, length);
    if (status) status = DSERR_NOMEMORY;
  }
  uint32_t made = 0;
  if (!status) status = delta->InsertStored(buffer, &made);
  if (!status) status = delta->WriteStoredField(made, 0, &state);
  return status;
}

DSStatus DSBASE::ExtractDelta(TDSBASE** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  CriticalSectionGuard guard(Lock());
  if (isDelta) {
    AddRef();
    *out = this;
    return DS_OK;
  }
  DSBASE* delta = nullptr;
  DSStatus status = DS_OK;
  // The log reduced to one entry per chain. A compaction that ran out of
  // memory is no empty log: a detail would hand its master an empty delta in
  // place of its changes.
  DSChangeLog compacted(0, nullptr);
  if (!changeLog) status = DSERR_DELTAEMPTY;
  else status = changeLog->Compact(&compacted);
  if (status && status != DSERR_NOMEMORY) status = DSERR_DELTAEMPTY;
  if (!status && compacted.Count() == 0) status = DSERR_DELTAEMPTY;
  if (!status) status = CreateDelta(&delta);
  auto buffer = MakeBuffer(recordSize);
  auto flags = MakeBuffer(fieldCount);
  // The delta record holding the new version of each compacted modify that
  // changed something (0 for the other entries): where the details' link
  // values come from.
  auto newVersionOf = MakeArray<uint32_t>(compacted.Count());
  if (!status && (!buffer || !flags || !newVersionOf)) status = DSERR_NOMEMORY;
  for (uint32_t i = 0; !status && i < compacted.Count(); ++i) {
    const ChangeLogEntry& e = compacted.EntryAt(i);
    if (e.action != ROWSTATE_MODIFIED) {
      status = AppendToDelta(buffer.get(), e.record, nullptr, delta,
                             static_cast<uint8_t>(e.action & 0xFF));
      continue;
    }
    if (RecordsEqual(e.original, e.record, TRUE, flags.get())) continue;
    status = AppendToDelta(buffer.get(), e.original, nullptr, delta, ROWSTATE_ORIGINAL);
    if (!status) status = AppendToDelta(buffer.get(), e.record, flags.get(), delta, ROWSTATE_MODIFIED);
    if (status) break;
    const uint32_t made = delta->nextRecordNo - 1;
    newVersionOf[i] = made;
    // Both versions of a nested detail's row sit under one master row.
    if (linkFieldNo) {
      uint32_t linkValue = 0;
      uint8_t blank = BLANKSTATE_BLANK;
      status = ReadStoredField(e.original, linkFieldNo, &linkValue, &blank);
      if (!status) status = delta->SetStoredValue(made, linkFieldNo, &linkValue, blank);
    }
  }
  if (!status && delta->liveCount == 0) status = DSERR_DELTAEMPTY;
  // The details' deltas, under the master's delta.
  for (uint32_t i = 1; !status && links && i <= links->Count(); ++i) {
    const DetailLink* link = links->LinkAt(i);
    if (!link->detail || link->nestedField == 0) continue;
    TDSBASE* made = nullptr;
    // A detail whose delta cannot be made is left out, but not for want of
    // memory (9473, or 10756 for a dataset that cannot be made): the delta
    // would silently lack the detail's changes and its nested field.
    const DSStatus detailStatus = link->detail->ExtractDelta(&made);
    if (detailStatus == DSERR_NOMEMORY || detailStatus == DSERR_NOTSUPPORTED) {
      status = detailStatus;
      break;
    }
    if (detailStatus || !made) continue;
    DSBASE* detailDelta = static_cast<DSBASE*>(made);
    status = delta->AttachDetail(detailDelta, link->nestedField);
    if (status) {
      detailDelta->Release();
      break;
    }
    DetailLink* deltaLink = delta->links->LinkAt(detailDelta->linkEntryNo);
    status = delta->CopyLinkFields(*link, detailDelta);
    if (status) break;
    // Rows under a master whose link values changed take the new ones.
    if (!link->linkFieldCount || detailDelta->liveCount == 0 || !deltaLink) continue;
    for (uint32_t position = 0; !status && position < compacted.Count(); ++position) {
      const uint32_t deltaRecord = newVersionOf[position];
      if (deltaRecord == 0) continue;
      const ChangeLogEntry& e = compacted.EntryAt(position);
      RecordsEqual(e.original, e.record, FALSE, flags.get());
      bool moved = false;
      for (uint32_t k = 0; k < link->linkFieldCount; ++k) {
        const uint32_t mf = link->masterLinkFields[k];
        if (mf >= 1 && mf <= fieldCount && flags[mf - 1] == 0) moved = true;
      }
      if (moved) status = delta->CascadeLinkValues(deltaLink, 0, deltaRecord, FALSE);
    }
  }
  // A nested detail's empty delta still has a master to attach to.
  if (status == DSERR_DELTAEMPTY && master) {
    if (!delta) status = CreateDelta(&delta);
    else status = DS_OK;
    if (status && delta) {
      delta->Release();
      delta = nullptr;
    }
  }
  if (status) {
    if (delta) delta->Release();
    return status;
  }
  *out = delta;
  return DS_OK;
}

DSStatus DSBASE::DiffToDelta(DSBASE* other, DSBASE** out) {
  if (!other || !out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  CriticalSectionGuard guard(Lock());
  CriticalSectionGuard otherGuard(other->Lock());
  // Both sides walk their default orders by key, over the same fields.
  if (!defaultIndex || !other->defaultIndex || defaultIndex->KeyCount() == 0 ||
      other->defaultIndex->KeyCount() == 0 || fieldCount != other->fieldCount || recordSize != other->recordSize)
    return DSERR_NOTSUPPORTED;
  for (uint32_t f = 1; f <= fieldCount; ++f) {
    if (Field(f).fieldType != other->Field(f).fieldType || Field(f).length != other->Field(f).length ||
        Field(f).offset != other->Field(f).offset)
      return DSERR_NOTSUPPORTED;
  }
  auto buffer = MakeBuffer(recordSize);
  auto theirs = MakeBuffer(recordSize);
  auto flags = MakeBuffer(fieldCount);
  if (!buffer || !theirs || !flags) return DSERR_NOMEMORY;
  DSBASE* delta = nullptr;
  DSStatus status = CreateDelta(&delta);
  const DSIDX& mine = *defaultIndex;
  const DSIDX& their = *other->defaultIndex;
  const uint32_t keys = mine.KeyCount();
  uint32_t i = 1, j = 1;
  while (!status && (i <= mine.entryCount || j <= their.entryCount)) {
    // The order of their key against ours; a side that ran out comes last.
    int32_t order = 0;
    if (i > mine.entryCount) order = -1;
    else if (j > their.entryCount) order = 1;
    else {
      status = other->ReadRecordSlot(their.RecordAt(j), theirs.get());
      if (status) break;
      order = mine.CompareKeyToEntry(theirs.get(), keys, i, 0);
    }
    if (order < 0) {
      status = other->AppendToDelta(buffer.get(), their.RecordAt(j++), nullptr, delta, ROWSTATE_INSERTED);
    } else if (order > 0) {
      status = AppendToDelta(buffer.get(), mine.RecordAt(i++), nullptr, delta, ROWSTATE_DELETED);
    } else {
      const uint32_t a = mine.RecordAt(i++), b = their.RecordAt(j++);
      if (RecordsEqualAcross(a, other, b, TRUE, flags.get())) continue;
      status = AppendToDelta(buffer.get(), a, nullptr, delta, ROWSTATE_ORIGINAL);
      if (!status) status = other->AppendToDelta(buffer.get(), b, flags.get(), delta, ROWSTATE_MODIFIED);
    }
  }
  if (status) {
    if (delta) delta->Release();
    return status;
  }
  *out = delta;
  return DS_OK;
}
