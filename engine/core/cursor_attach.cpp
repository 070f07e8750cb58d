// The cursor's binding to a dataset, its information records, properties
// and change handler.
#include <cstring>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/memory.h"

// ---- Binding ----

DSStatus DSCursor::CopyLayout() {
  const uint32_t n = base_->fieldCount;
  DSStatus status = AllocBlock(size_t{n} * sizeof(uint32_t), reinterpret_cast<void**>(&fieldMap_), true);
  if (!status) status = AllocBlock(size_t{n} * sizeof(FieldDescriptor), reinterpret_cast<void**>(&fields_), true);
  if (!status) status = PrepareWorkBuffer();
  if (status) {
    FreeBuffers();
    return status;
  }
  // 3. The RecordBuffer layout: values packed in field order, then one
  // BlankState byte per field.
  uint32_t offset = 0;
  for (uint32_t i = 0; i < n; ++i) {
    fields_[i] = base_->fields[i];
    fields_[i].offset = static_cast<int32_t>(offset);
    if (fields_[i].length > 0) offset += static_cast<uint32_t>(fields_[i].length);
    fieldMap_[i] = i + 1;
  }
  valueAreaSize_ = offset;
  for (uint32_t i = 0; i < n; ++i) fields_[i].blankOffset = static_cast<int32_t>(valueAreaSize_ + i);
  fieldCount_ = n;
  recordSize_ = valueAreaSize_ + n;
  return DS_OK;
}

void DSCursor::FreeBuffers() {
  FreeBlock(fields_);
  FreeBlock(fieldMap_);
  FreeBlock(lowKey_);
  FreeBlock(highKey_);
  FreeBlock(workBuffer_);
  FreeBlock(readPlan_);
  readPlan_ = nullptr;
  readPlanLayout_ = 0;
  fields_ = nullptr;
  fieldMap_ = nullptr;
  lowKey_ = highKey_ = nullptr;
  workBuffer_ = nullptr;
  workSize_ = 0;
  fieldCount_ = 0;
}

DSStatus DSCursor::AttachBase(TDSBASE* given) {
  // 1. Bound once, to a dataset that has an order.
  if (base_) return DSERR_NOTSUPPORTED;
  if (!given) return DSERR_INVALIDPARAM;
  auto* base = static_cast<DSBASE*>(given);
  CriticalSectionGuard guard(base->Lock());
  // A dataset whose fields are not defined has no order to walk yet.
  if (!base->defaultIndex) return DSERR_NOSUCHINDEX;
  // 2-3, 5. A binding that cannot get its buffers is not made at all.
  base_ = base;
  DSStatus status = CopyLayout();
  if (status) {
    base_ = nullptr;
    return status;
  }
  // 4. No range.
  hasRange_ = 0;
  keysEqual_ = 0;
  lowFieldCount_ = highFieldCount_ = 0;
  lowPartial_ = highPartial_ = 0;
  lowInclusive_ = highInclusive_ = 1;
  // 6. The dataset's default order, with this cursor as a user.
  index_ = base->defaultIndex;
  index_->AddUser();
  // 7. Before the first record, nothing noted, no handler or master.
  ComputeRangeBounds();
  seenCounter_ = index_->changeCounter;
  position_ = notedPosition_ = low_ - 1;
  status_ = notedStatus_ = DSERR_BOF;
  notedRecordNo_ = 0;
  bookmarkSize_ = kBookmarkSize;
  changeClient_ = 0;
  changeHandler_ = nullptr;
  locateList_ = nullptr;
  locateId_ = 0;
  filterCount_ = 0;
  sequence_ = 0;
  masterSequenceSeen_ = 0;
  master_ = nullptr;
  masterLinkId_ = 0;
  return DS_OK;
}

void DSCursor::UseIndex(DSIDX* index) {
  if (index == index_) return;
  index->AddUser();
  DSIDX* old = index_;
  index_ = index;
  // A temporary or filter index goes with its last user.
  base_->ReleaseIndex(old);
  seenCounter_ = index->changeCounter - 1;
}

namespace {
// The key of an index as the arguments of an order by fields, without the
// link field that leads every index of a nested detail (the order adds it).
struct KeyFields {
  uint32_t count = 0;
  uint32_t fields[kMaxKeyFields] = {};
  BOOL descending[kMaxKeyFields] = {};
  BOOL caseInsensitive[kMaxKeyFields] = {};

  KeyFields(const IndexDescriptor& d, uint32_t linkFieldNo) {
    const uint32_t all =
        d.fieldCount > 0 && d.fieldCount <= kMaxKeyFields ? static_cast<uint32_t>(d.fieldCount) : 0;
    const uint32_t skip = all > 0 && linkFieldNo && d.fields[0] == static_cast<int32_t>(linkFieldNo) ? 1 : 0;
    for (uint32_t k = skip; k < all; ++k, ++count) {
      fields[count] = static_cast<uint32_t>(d.fields[k]);
      descending[count] = d.descending[k];
      caseInsensitive[count] = d.caseInsensitive[k];
    }
  }
};
}  // namespace

DSStatus DSCursor::TakeOverOrder(DSCursor* source) {
  DSStatus first = DS_OK;
  auto note = [&first](DSStatus status) {
    if (!first) first = status;
  };
  // 4. The source's order: its fields again, or its index by name.
  DSIDX* theirs = source->index_;
  const KeyFields key(theirs->descriptor, base_->linkFieldNo);
  if (theirs->temporary) {
    note(OrderByFields(key.count, key.fields, key.descending, key.caseInsensitive));
  } else {
    char name[kMaxFieldName + 1];
    std::memcpy(name, theirs->descriptor.name, sizeof name);
    name[kMaxFieldName] = 0;
    DSStatus status = SelectIndex(name);
    if (status == DSERR_NOSUCHINDEX && theirs->kind == IDXKIND_FILTER)
      note(OrderByFields(key.count, key.fields, key.descending, key.caseInsensitive));
    else note(status);
  }
  // 5. The source's filters, attached again in their order.
  if (source->filterCount_) note(TakeOverFilters(source));
  // The range side by side: one count for both sides could not carry sides
  // set with different counts, and the counts stored hold a detail's link
  // field already.
  note(TakeOverRange(source));
  return first;
}

DSStatus DSCursor::AttachLikeCursor(TDSCursor* given) {
  // 1. A bound source; this cursor binds to its dataset, never to another.
  auto* source = static_cast<DSCursor*>(given);
  if (!source || !source->base_) return DSERR_INVALIDPARAM;
  CriticalSectionGuard guard(source->base_->Lock());
  if (!base_) {
    DSStatus status = AttachBase(source->base_);
    if (status) return status;
  } else if (base_ != source->base_) {
    return DSERR_NOTSUPPORTED;
  }
  if (source == this) return DS_OK;
  // 2. A further detail of the source's master link.
  DSStatus status = DS_OK;
  if (source->master_ && !master_) status = source->master_->LinkDetailCursor(0, nullptr, nullptr, this);
  // 3. The source's place.
  CursorBookmark mark{};
  source->TakeBookmark(&mark);
  // 4-6. The source's order, filters and range.
  DSStatus order = TakeOverOrder(source);
  if (!status) status = order;
  // 7. The first failure, or the source's place.
  if (status) return status;
  return GoToBookmark(&mark);
}

// ---- Information ----

DSStatus DSCursor::GetCursorInfo(BaseInfo* info) {
  if (!base_) return DSERR_NOTSUPPORTED;
  if (!info) return DS_OK;
  base_->GetBaseInfo(info);
  info->recordSize = static_cast<int32_t>(recordSize_);
  info->bookmarkSize = static_cast<int32_t>(bookmarkSize_);
  return DS_OK;
}

DSStatus DSCursor::GetIndexDescriptors(BOOL currentOnly, IndexDescriptor* out) {
  if (!base_) return DSERR_NOTSUPPORTED;
  if (!currentOnly) return base_->GetIndexDescriptors(out);
  if (out) std::memcpy(out, &index_->descriptor, sizeof(IndexDescriptor));
  return DS_OK;
}

DSStatus DSCursor::GetFieldDescriptors(FieldDescriptor* out) {
  if (!base_) return DSERR_NOTSUPPORTED;
  base_->GetFieldDescriptors(out);
  return DS_OK;
}

// ---- Properties ----

DSStatus DSCursor::GetCursorProperty(uint32_t property, void* value) {
  if (!base_) return DSERR_NOTSUPPORTED;
  switch (property) {
    case CURPROP_OWNER_BASE: {
      // A reference to the dataset object: pointer-sized on this platform.
      TDSBASE* owner = base_;
      if (value) std::memcpy(value, &owner, sizeof owner);
      return DS_OK;
    }
    case CURPROP_ORIGINAL_RECORD: {
      CriticalSectionGuard guard(base_->Lock());
      MovePrologue();
      if (status_ != DS_OK) return status_;
      if (!value) return DS_OK;
      if (!base_->changeLog) return DSERR_RECNOTFOUND;
      const uint32_t current = CurrentRecordNo();
      uint32_t oldest = current;
      // The links back to the first version; a log read from a packet could loop.
      for (uint32_t steps = 0; steps < base_->changeLog->Count(); ++steps) {
        const uint32_t original = base_->changeLog->OriginalOf(oldest);
        if (original == 0) break;
        oldest = original;
      }
      if (oldest == current) return DSERR_RECNOTFOUND;
      return CopyRecordOut(oldest, static_cast<uint8_t*>(value));
    }
    default:
      return DSERR_INVALIDPARAM;
  }
}

DSStatus DSCursor::SetCursorProperty(uint32_t property, uint32_t value) {
  if (!base_) return DSERR_NOTSUPPORTED;
  switch (property) {
    case CURPROP_POSITION_STATUS:
      if (status_ == DS_OK) {
        status_ = value ? static_cast<DSStatus>(value) : DSERR_NOCURRREC;
        NotePosition();
        ++sequence_;
      }
      return DS_OK;
    case CURPROP_CLEAR_FIELD_READONLY:
    case CURPROP_SET_FIELD_READONLY: {
      if (value < 1 || value > fieldCount_) return DSERR_INVALIDPARAM;
      FieldDescriptor& f = fields_[value - 1];
      if (property == CURPROP_SET_FIELD_READONLY) f.attributes |= FIELDATTR_READONLY;
      else f.attributes &= ~FIELDATTR_READONLY;
      return DS_OK;
    }
    default:
      return DSERR_INVALIDPARAM;
  }
}

// ---- Change handler ----

DSStatus DSCursor::SetChangeHandler(ClientData client, ChangeHandler handler) {
  if (!base_) return DSERR_NOTSUPPORTED;
  if (changeHandler_) {
    changeClient_ = 0;
    changeHandler_ = nullptr;
    base_->RegisterNotify(this, nullptr);
  }
  if (!handler) return DS_OK;
  DSStatus status = base_->RegisterNotify(this, &DSCursor::NotifyThunk);
  if (!status) {
    changeClient_ = client;
    changeHandler_ = handler;
  }
  return status;
}

void DSCursor::NotifyThunk(DSCursor* cursor) {
  if (cursor && cursor->changeHandler_) cursor->changeHandler_(cursor->changeClient_);
}
