/*
 * Keeps one group number for each index position and uses it to keep aggregate values in step with
 * single-record edits. The index reports an insert after the entry is in and a removal before it
 * is out, because the handlers still need the entry or its number. An edit that cannot be followed
 * sets stale_; the readers go through Freshen first, which renumbers and resets the values.
 * ReadValue then builds a group's value only when asked. Level 0 needs no numbers and puts every
 * record in group 0.
 */
#include "engine/core/grouplevel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/aggregate.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/memory.h"

namespace {
constexpr uint32_t kFirstOfGroup = 1;
constexpr uint32_t kLastOfGroup = 2;
}  // namespace

DSGroupLevel::~DSGroupLevel() { delete aggregates_; }

uint32_t DSGroupLevel::EntryCount() const { return index_ ? index_->entryCount : 0; }

// A level deeper than the key is cut to the key: level 3 over two key fields compares 2. Needs an
// index, which EntryCount does not.
uint32_t DSGroupLevel::ComparedFields() const { return std::min(level_, index_->KeyCount()); }

bool DSGroupLevel::SameGroup(uint32_t a, uint32_t b) const {
  const uint32_t n = ComparedFields();
  // Agreeing on no key fields at all: one group.
  if (n == 0) return true;
  return index_->CompareRecordToEntry(index_->RecordAt(a), n, b) == 0;
}

DSStatus DSGroupLevel::Renumber() {
  if (level_ == 0 || !index_) return DS_OK;
  const uint32_t count = EntryCount();
  numbers_.Clear();
  highest_ = 0;
  uint32_t group = 0;
  for (uint32_t p = 1; p <= count; ++p) {
    // Sorted order puts equal keys side by side, so comparing each entry with the one before is
    // enough. Keys A A B C C at level 1 give 0 0 1 2 2 and leave highest_ at 2.
    if (p > 1 && !SameGroup(p, p - 1)) group = ++highest_;
    if (!numbers_.Insert(p, group)) {
      stale_ = true;
      return DSERR_NOMEMORY;
    }
  }
  stale_ = false;
  return DS_OK;
}

DSStatus DSGroupLevel::Freshen() {
  if (!stale_) return DS_OK;
  DSStatus status = Renumber();
  if (status) return status;
  // The old numbers named other groups: every value is built again.
  if (aggregates_) aggregates_->ResetAll();
  return DS_OK;
}

void DSGroupLevel::OnInsert(uint32_t position, uint8_t* record) {
  uint32_t group = 0;
  if (level_ > 0) {
    // A stale level renumbers from the index, which holds the new entry.
    if (stale_) {
      // Freshen resets every value too, so the record is not added here; it is counted when its
      // group is next built.
      Freshen();
      return;
    }
    // The numbers lack only the new position's.
    const uint32_t count = EntryCount();
    // Any other difference means an edit was missed, and shifting the numbers would then assign
    // them to the wrong entries.
    if (!ValidPosition(position) || numbers_.Count() + 1 != count) {
      stale_ = true;
      return;
    }
    // The neighbour behind is still at the position until the insert.
    if (position > 1 && SameGroup(position, position - 1)) group = numbers_.At(position - 1);
    else if (position < count && SameGroup(position, position + 1)) group = numbers_.At(position);
    else group = ++highest_;
    // Numbers 0 0 1 with an entry inserted at 3 become 0 0 0 1 when it matches position 2.
    // Matching neither neighbour it gets 2, giving 0 0 2 1, so numbers can be compared for
    // equality but not for order.
    if (!numbers_.Insert(position, group)) {
      stale_ = true;
      return;
    }
  }
  if (!aggregates_) return;
  if (record) aggregates_->AddToGroup(0, group, record);
  else aggregates_->MarkForRebuild(group);
}

void DSGroupLevel::OnRemove(uint32_t position, uint8_t* record) {
  uint32_t group = 0;
  if (level_ > 0) {
    if (stale_ && Freshen()) return;
    if (!ValidPosition(position)) return;
    // The numbers still hold the position's own.
    if (numbers_.Count() != EntryCount()) {
      stale_ = true;
      return;
    }
    group = numbers_.At(position);
    numbers_.Erase(position);
  }
  if (!aggregates_) return;
  if (record) aggregates_->RemoveFromGroup(0, group, record);
  else aggregates_->MarkForRebuild(group);
}

DSStatus DSGroupLevel::GroupRange(uint32_t position, uint32_t* first, uint32_t* count) {
  const uint32_t entries = EntryCount();
  if (level_ == 0) {
    *first = 1;
    *count = entries;
    return DS_OK;
  }
  DSStatus status = Freshen();
  if (status) return status;
  if (!ValidPosition(position)) return DSERR_INVALIDPARAM;
  const uint32_t group = numbers_[position];
  // Walks out both ways from the position while the number stays the same: with 0 0 1 1 1,
  // position 4 gives first 3, end 5 and count 3.
  uint32_t start = position;
  while (start > 1 && numbers_[start - 1] == group) --start;
  uint32_t end = position;
  while (end < entries && numbers_[end + 1] == group) ++end;
  *first = start;
  *count = end - start + 1;
  return DS_OK;
}

DSStatus DSGroupLevel::ReadValue(AggregateHandle handle, uint32_t position, void* destination,
                                 int32_t* null) {
  if (!aggregates_) return DSERR_NOTSUPPORTED;
  DSStatus status = Freshen();
  if (status) return status;
  if (level_ > 0 && !ValidPosition(position)) return DSERR_INVALIDPARAM;
  const uint32_t id = HandleId(handle);
  DSAggregate* aggregate = aggregates_->At(id);
  if (!aggregate) return DSERR_INVALIDPARAM;
  const uint32_t group = GroupOf(position);
  int32_t records = 0, slotStatus = 0;
  aggregates_->Read(id, group, destination, &records, &slotStatus, null);
  if (slotStatus == AGGSLOT_VALID) return DS_OK;
  // Built from the records in the group now, from the reset state of a
  // zeroed record.
  DSBASE* base = index_->owner;
  // Fields removed since the compile make records smaller than the program
  // may reach.
  const uint32_t size = std::max({base->recordSize, aggregate->RecordBytes(), 1u});
  auto* record = static_cast<uint8_t*>(AllocLockedZeroed(size, 1));
  if (!record) return DSERR_NOMEMORY;
  status = aggregates_->ResetSlot(id, group, record);
  // At level 0 over an empty index the count is 0, the loop adds nothing and the slot keeps its
  // reset state.
  uint32_t first = 0, count = 0;
  if (!status) status = GroupRange(position, &first, &count);
  for (uint32_t p = first; !status && p < first + count; ++p) {
    status = base->ReadRecordSlot(index_->RecordAt(p), record);
    if (!status) aggregate->AddToGroup(group, record);
  }
  FreeLocked(record);
  if (status) {
    // A half-built group is not valid.
    aggregate->MarkForRebuild(group);
    return status;
  }
  return aggregates_->Read(id, group, destination, nullptr, nullptr, null);
}

DSStatus DSGroupLevel::NextGroupStart(uint32_t position, uint32_t* next) {
  if (level_ == 0) return DSERR_NOTSUPPORTED;
  DSStatus status = Freshen();
  if (status) return status;
  const uint32_t entries = EntryCount();
  // Before the first record the first group is the next one.
  if (position == 0 && entries) {
    *next = 1;
    return DS_OK;
  }
  if (!ValidPosition(position)) return DSERR_EOF;
  const uint32_t group = numbers_[position];
  for (uint32_t p = position + 1; p <= entries; ++p) {
    if (numbers_[p] != group) {
      *next = p;
      return DS_OK;
    }
  }
  return DSERR_EOF;
}

DSStatus DSGroupLevel::GroupState(uint32_t position, uint32_t* bits) {
  if (level_ == 0) return DSERR_NOTSUPPORTED;
  DSStatus status = Freshen();
  if (status) return status;
  if (!ValidPosition(position)) return DSERR_INVALIDPARAM;
  const uint32_t group = numbers_[position];
  uint32_t state = 0;
  // The end tests come first and keep the neighbour lookups inside the array. With numbers 0 0 1,
  // positions 1, 2 and 3 give 1, 2 and 3; a group of one record has both bits.
  if (position == 1 || numbers_[position - 1] != group) state |= kFirstOfGroup;
  if (position == EntryCount() || numbers_[position + 1] != group) state |= kLastOfGroup;
  *bits = state;
  return DS_OK;
}

DSStatus DSGroupLevel::AddAggregate(uint32_t length, const void* program, AggregateHandle* handle) {
  uint32_t id = 0;
  if (program && length) {
    if (!aggregates_) {
      aggregates_ = new (kNoThrow) DSAggList(index_->owner);
      if (!aggregates_) return DSERR_NOMEMORY;
    }
    DSStatus status = aggregates_->Add(length, program, &id);
    if (status) return status;
  }
  // Level 2 with id 3 gives 0x20003. Without a program the id stays 0, which RemoveAggregate
  // accepts as nothing to do.
  if (handle) *handle = id + (level_ << kAggLevelShift);
  return DS_OK;
}

DSStatus DSGroupLevel::RemoveAggregate(AggregateHandle handle) {
  const uint32_t id = HandleId(handle);
  if (id == 0) return DS_OK;
  if (!aggregates_) return DSERR_NOTSUPPORTED;
  return aggregates_->Remove(id);
}

void DSGroupLevel::ResetValues() {
  if (aggregates_) aggregates_->ResetAll();
  highest_ = 0;
}

void DSGroupLevel::Restart() {
  // With no numbers and no entries, the next insert finds the counts in step and goes on one
  // record at a time; unless the level is stale, its group is numbered 1, not 0 as in Renumber.
  numbers_.Clear();
  ResetValues();
}

DSStatus DSGroupLevel::CopyToIndex(DSIDX* index, DSGroupLevel** out) const {
  *out = nullptr;
  auto* copy = new (kNoThrow) DSGroupLevel(index, level_);
  if (!copy) return DSERR_NOMEMORY;
  DSStatus status = copy->Renumber();
  if (!status && aggregates_) status = aggregates_->Clone(&copy->aggregates_);
  if (status) {
    delete copy;
    return status;
  }
  *out = copy;
  return DS_OK;
}
