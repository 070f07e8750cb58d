// A cursor's filters, through the filter index that becomes its current
// index, and its locate search.
#include <new>

#include "engine/core/aggmanager.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxfilt.h"
#include "engine/core/dsidxfiltlist.h"
#include "engine/core/memory.h"

namespace {
// One filter into a filter index's list: a handler when given, else the
// program; its id into `id`.
DSStatus AddTo(DSIDXFILT* index, const void* program, uint32_t length, ClientData client,
               FilterHandler handler, FilterHandle* id) {
  return handler ? index->AddHandlerFilter(client, handler, id)
                 : index->AddExpressionFilter(program, length, id);
}
}  // namespace

DSStatus DSCursor::AddFilter(const void* program, uint32_t length, ClientData client,
                             FilterHandler handler, FilterHandle* handle) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  if (handle) *handle = 0;
  // Without a program there is no filter to count or to name.
  if (!handler && (!program || length == 0)) return DS_OK;
  // 1. The place to come back to.
  CursorBookmark mark{};
  TakeBookmark(&mark);
  FilterHandle id = 0;
  if (index_->kind == IDXKIND_FILTER) {
    // 2. One more filter on the filter index, rebuilt over every record.
    auto* filter = static_cast<DSIDXFILT*>(index_);
    DSStatus status = AddTo(filter, program, length, client, handler, &id);
    if (status) return status;
    if (!handler && filter->aggManager) filter->aggManager->ResetAllValues();
    status = filter->BuildOrder(nullptr, nullptr);
    if (status) {
      // No filter stays in force without a handle that names it.
      filter->RemoveFilter(id);
      filter->BuildOrder(nullptr, nullptr);
      seenCounter_ = index_->changeCounter - 1;
      return status;
    }
  } else {
    // 3. A filter index over the current order, carrying its aggregates.
    auto* filter = new (kNoThrow) DSIDXFILT(base_);
    if (!filter) return DSERR_NOMEMORY;
    DSStatus status = AddTo(filter, program, length, client, handler, &id);
    if (!status) status = filter->BuildOrder(&index_->descriptor, index_);
    if (!status && !handler && index_->aggManager)
      status = index_->aggManager->CopyToIndex(filter, &filter->aggManager);
    if (status) {
      delete filter;
      return status;
    }
    base_->RegisterIndex(filter);
    DSIDX* old = index_;
    index_ = filter;
    base_->ReleaseIndex(old);
  }
  // 4. Counted; the next move recomputes the bounds; back to the record.
  ++filterCount_;
  seenCounter_ = index_->changeCounter - 1;
  GoToBookmark(&mark);
  if (handle) *handle = id;
  return DS_OK;
}

DSStatus DSCursor::AttachFilter(const void* program, uint32_t length, FilterHandle* handle) {
  return AddFilter(program, length, 0, nullptr, handle);
}

DSStatus DSCursor::AttachFilterHandler(ClientData client, FilterHandler handler, FilterHandle* handle) {
  if (!handler) {
    if (handle) *handle = 0;
    return base_ ? DSERR_INVALIDPARAM : DSERR_NOTSUPPORTED;
  }
  return AddFilter(nullptr, 0, client, handler, handle);
}

DSStatus DSCursor::DetachFilter(FilterHandle handle) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  // Nothing to remove: the platform ignores the answer.
  if (handle == 0 || index_->kind != IDXKIND_FILTER) return DS_OK;
  // 1. The entry goes; the filter index is rebuilt over the ordinary index
  // of its keys, which is in order already.
  auto* filter = static_cast<DSIDXFILT*>(index_);
  DSStatus status = filter->RemoveFilter(handle);
  if (status) return status;
  if (filterCount_) --filterCount_;
  DSIDX* ordered = nullptr;
  if (base_->FindIndexByDescriptor(&filter->descriptor, &ordered) != DS_OK) ordered = nullptr;
  status = filter->BuildOrder(nullptr, ordered);
  // 2. The next move recomputes the bounds.
  seenCounter_ = index_->changeCounter - 1;
  return status;
}

DSStatus DSCursor::TakeOverFilters(const DSCursor* source) {
  if (source->index_->kind != IDXKIND_FILTER) return DS_OK;
  const DSExprList* list = static_cast<const DSIDXFILT*>(source->index_)->filterList;
  if (!list) return DS_OK;
  for (uint32_t i = 0; i < list->Count(); ++i) {
    const DSExprList::Entry& e = list->entries[i];
    FilterHandle ignored = 0;
    DSStatus status = e.handler ? AttachFilterHandler(e.client, e.handler, &ignored)
                                : AttachFilter(e.program, e.length, &ignored);
    if (status) return status;
  }
  return DS_OK;
}

DSStatus DSCursor::FindNextMatch(const void* program, uint32_t length) {
  if (!base_) return DSERR_NOTSUPPORTED;
  // 1. The locate list, made once.
  if (!locateList_) {
    locateList_ = new (kNoThrow) DSExprList(base_);
    if (!locateList_) return DSERR_NOMEMORY;
  }
  // 2. A new program replaces the previous one, which goes even when the new
  // one does not compile.
  if (program) {
    if (locateId_) locateList_->RemoveById(static_cast<int32_t>(locateId_));
    locateId_ = 0;
    int32_t id = 0;
    DSStatus status = locateList_->AddProgram(program, length, &id, EXPRKIND_FILTER);
    if (status) return status;
    locateId_ = static_cast<uint32_t>(id);
  }
  // 3. A work record of the dataset's record size, which fields added since
  // the cursor was bound make larger than the cursor's.
  const uint32_t size = base_->recordSize;
  auto* work = static_cast<uint8_t*>(AllocLockedZeroed(size ? size : 1, 1));
  if (!work) return DSERR_NOMEMORY;
  // 4-5. Forward from the record after the current one.
  DSStatus status = DS_OK;
  for (;;) {
    status = StepBy(1);
    if (status) break;
    status = base_->ReadRecordSlot(CurrentRecordNo(), work);
    if (status || locateList_->EvaluateAll(work)) break;
  }
  FreeLocked(work);
  return status == DSERR_EOF ? DSERR_RECNOTFOUND : status;
}
