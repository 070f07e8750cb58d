// The aggregates a cursor reads through its current index's aggregate
// manager, and the moves and tests over their groups.
#include <new>

#include "engine/core/aggmanager.h"
#include "engine/core/aggregate.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/memory.h"

uint32_t DSCursor::IndexLevel(uint32_t level) const {
  // A detail's first key field is its link field, which the caller's levels
  // do not count.
  if (base_->master && level < index_->KeyCount()) return level + 1;
  return level;
}

DSStatus DSCursor::AttachAggregate(uint32_t groupLevel, uint32_t length, const void* program,
                                   AggregateHandle* handle) {
  if (!base_ || !index_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  // Groups need an order the dataset keeps for everyone.
  if (groupLevel > 0 && (index_->kind != IDXKIND_ORDINARY || index_->temporary))
    return DSERR_NOTSUPPORTED;
  if (!index_->aggManager) {
    index_->aggManager = new (kNoThrow) DSAggManager(index_);
    if (!index_->aggManager) return DSERR_NOMEMORY;
  }
  return index_->aggManager->InstallAggregate(IndexLevel(groupLevel), length, program, handle);
}

DSStatus DSCursor::DetachAggregate(AggregateHandle handle) {
  if (!base_) return DSERR_NOTSUPPORTED;
  if (!index_ || !index_->aggManager) return DSERR_INVALIDPARAM;
  CriticalSectionGuard guard(base_->Lock());
  if (filterCount_ || index_->temporary) return DSERR_NOTSUPPORTED;
  return index_->aggManager->RemoveAggregate(handle);
}

DSStatus DSCursor::ReadTotal(AggregateHandle handle, uint32_t position, void* value, int32_t* null) {
  if (index_->aggManager && index_->aggManager->AggregateValue(handle, position, value, null) == DS_OK)
    return DS_OK;
  // Installed through another cursor's index, it holds for every cursor.
  for (DSIDX* index = base_->firstIndex; index; index = index->next) {
    if (index == index_ || !index->aggManager) continue;
    if (index->aggManager->AggregateValue(handle, position, value, null) == DS_OK) return DS_OK;
  }
  return DSERR_INVALIDPARAM;
}

DSStatus DSCursor::ReadAggregate(AggregateHandle handle, void* value, BOOL* blank) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  if (!index_) return DSERR_INVALIDPARAM;
  const uint32_t level = HandleLevel(handle);
  int32_t null = 0;
  if (level == 0 || (level == 1 && base_->master)) {
    // 1. The position's group whatever the status; a detail's level 1 is the
    // group of its master's record.
    MovePrologue();
    uint32_t position = position_;
    if (level == 1 && status_ != DS_OK) {
      if (low_ > high_) {
        if (blank) *blank = 1;
        return DS_OK;
      }
      position = low_;
    }
    DSStatus status = ReadTotal(handle, position, value, &null);
    if (status) return status;
  } else {
    // 2. A group level: the current record's group on this index.
    MovePrologue();
    if (status_ != DS_OK) return status_;
    if (!index_->aggManager) return DSERR_AGGNOTFOUND;
    DSStatus status = index_->aggManager->AggregateValue(handle, position_, value, &null);
    if (status) return status;
  }
  if (blank) *blank = null ? 1 : 0;
  return DS_OK;
}

DSStatus DSCursor::DescribeAggregate(AggregateHandle handle, FieldDescriptor* field) {
  if (!base_) return DSERR_NOTSUPPORTED;
  if (!index_ || !index_->aggManager) return DSERR_INVALIDPARAM;
  return index_->aggManager->AggregateDescriptor(handle, field);
}

DSStatus DSCursor::GoToNextGroup(uint32_t groupLevel) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  if (!index_ || !index_->aggManager) return DSERR_INVALIDPARAM;
  MovePrologue();
  const uint32_t level = IndexLevel(groupLevel);
  uint32_t next = 0;
  // The level answers for itself (none in use, the grand total) wherever the
  // cursor stands; before the range, the first group of the range is the
  // next one.
  DSStatus status = index_->aggManager->NextGroupStart(level, position_, &next);
  if (position_ < low_ && (status == DS_OK || status == DSERR_EOF)) {
    next = low_;
    status = DS_OK;
  }
  if (status == DSERR_EOF || (status == DS_OK && next > high_)) {
    GoAfterLast();
    return DSERR_EOF;
  }
  if (status) return status;
  // The status stays as it was; the place is noted so that details follow.
  position_ = next;
  NotePosition();
  return DS_OK;
}

DSStatus DSCursor::GetGroupState(uint32_t groupLevel, uint32_t* state) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  if (!index_ || !index_->aggManager) return DSERR_INVALIDPARAM;
  MovePrologue();
  if (status_ != DS_OK) return status_;
  uint32_t bits = 0;
  DSStatus status = index_->aggManager->GroupStateAt(IndexLevel(groupLevel), position_, &bits);
  if (status) return status;
  if (state) *state = bits;
  return DS_OK;
}
