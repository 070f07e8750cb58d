// The change log's entries: appending, dropping and removing them with the
// savepoints kept in step, and the searches along a record's version chain.
// Compaction is in compact.cpp.
#include "engine/core/changelog.h"

#include <cstring>
#include <new>

#include "engine/core/dsbase.h"
#include "engine/core/memory.h"
#include "engine/core/savepoints.h"

namespace {
// The log first grows by this many entries, then by its own size, so that a
// million logged changes cost a few dozen copies.
constexpr uint32_t kMinGrowth = 16;
// Entry positions travel as 32-bit numbers.
constexpr uint64_t kMaxEntries = UINT32_MAX / sizeof(ChangeLogEntry);

// A bit test, where ChangesVersion and RemoveChain compare the whole word, so a modify that
// carries further bits still counts here.
bool IsModify(uint32_t action) { return (action & ROWSTATE_MODIFIED) != 0; }
}  // namespace

DSChangeLog::DSChangeLog(uint32_t initialCapacity, DSBASE* owner) : owner_(owner) {
  Grow(initialCapacity);
}

DSChangeLog::~DSChangeLog() {
  FreeBlock(entries_);
  delete savePoints_;
}

// The new block is filled before the old one is freed, so a failed allocation leaves entries and
// capacity as they were. The sum is taken in 64 bits so that it cannot wrap before the limit test.
DSStatus DSChangeLog::Grow(uint32_t n) {
  if (n == 0) return DS_OK;
  const uint64_t grown = uint64_t{capacity_} + n;
  if (grown > kMaxEntries) return DSERR_NOMEMORY;
  void* block = nullptr;
  DSStatus status = AllocBlock(static_cast<size_t>(grown) * sizeof(ChangeLogEntry), &block, true);
  if (status) return status;
  if (entries_) std::memcpy(block, entries_, size_t{count_} * sizeof(ChangeLogEntry));
  FreeBlock(entries_);
  entries_ = static_cast<ChangeLogEntry*>(block);
  capacity_ = static_cast<uint32_t>(grown);
  return DS_OK;
}

DSStatus DSChangeLog::Reserve(uint32_t n) {
  const uint64_t wanted = uint64_t{count_} + n;
  if (wanted <= capacity_) return DS_OK;
  // Doubles, or adds 16 while the log is small. Full at 16 with n = 1, the step is 16 and the
  // capacity becomes 32; full at 100 with n = 250, doubling falls short of 350, so the step
  // becomes 250.
  uint64_t step = capacity_ > kMinGrowth ? capacity_ : kMinGrowth;
  if (capacity_ + step < wanted) step = wanted - capacity_;
  // Near the limit the step shrinks to what still fits, and the call fails only when even that is
  // less than the wanted room.
  if (capacity_ + step > kMaxEntries) step = kMaxEntries - capacity_;
  if (capacity_ + step < wanted) return DSERR_NOMEMORY;
  return Grow(static_cast<uint32_t>(step));
}

DSStatus DSChangeLog::AppendEntry(uint32_t record, uint32_t original, uint32_t action32,
                                  uint8_t action) {
  DSStatus status = Reserve(1);
  if (status) return status;
  entries_[count_++] = ChangeLogEntry{record, original, action32 ? action32 : action};
  return DS_OK;
}

DSStatus DSChangeLog::LastEntry(uint32_t* record, uint32_t* original, uint32_t* action) const {
  if (count_ == 0) return DSERR_NOTSUPPORTED;
  const ChangeLogEntry& last = entries_[count_ - 1];
  if (record) *record = last.record;
  if (original) *original = last.original;
  if (action) *action = last.action;
  return DS_OK;
}

DSStatus DSChangeLog::DropLastEntry() {
  if (count_ == 0) return DS_OK;
  // Only the count moves; the slot keeps its old words until an append overwrites it. No entry
  // followed the dropped one, hence the 0 passed to the master.
  --count_;
  StaleSavePointsAbove(count_);
  RippleToMaster(0);
  return DS_OK;
}

DSStatus DSChangeLog::RemoveEntryAt(uint32_t position) {
  if (position >= count_) return DSERR_NOTSUPPORTED;
  if (savePoints_) savePoints_->Adjust(position + 1, -1);
  // Taken before EraseAt lowers the count: removing position 1 of 5 entries gives 3.
  const uint32_t newer = count_ - position - 1;
  EraseAt(position);
  RippleToMaster(newer);
  return DS_OK;
}

void DSChangeLog::EraseAt(uint32_t position) {
  std::memmove(&entries_[position], &entries_[position + 1],
               size_t{count_ - position - 1} * sizeof(ChangeLogEntry));
  entries_[count_ - 1] = ChangeLogEntry{0, 0, 0};
  --count_;
}

void DSChangeLog::MoveEntryBack(uint32_t from, uint32_t to) {
  // Copied out first, because the shift overwrites its slot.
  const ChangeLogEntry moved = entries_[from];
  std::memmove(&entries_[to + 1], &entries_[to], size_t{from - to} * sizeof(ChangeLogEntry));
  entries_[to] = moved;
}

void DSChangeLog::StaleSavePointsAbove(uint32_t length) {
  if (savePoints_) savePoints_->Adjust(length, 0);
}

void DSChangeLog::RippleToMaster(uint32_t newer) {
  // The master removes its `newer`-th newest detail-updated entry for this
  // detail, and so on up its own masters.
  if (!owner_ || !owner_->master) return;
  owner_->master->RemoveDetailUpdatedEntry(owner_->linkEntryNo, newer);
}

uint32_t DSChangeLog::OriginalOf(uint32_t recordNo) const {
  for (uint32_t i = 0; i < count_; ++i)
    if (entries_[i].record == recordNo && IsModify(entries_[i].action)) return entries_[i].original;
  return 0;
}

// Walks from the given version back to the first. With {5,0,4}, {7,5,8} and record 7, the first
// pass stops at the modify and goes on with record 5 below it; the second finds the insert, so the
// answer is 1 and the oldest version 5. The limit drops with each step back, so the walk ends even
// if versions name each other in a circle.
uint32_t DSChangeLog::ChainStart(uint32_t recordNo, uint32_t* oldest) const {
  uint32_t start = 0, lastMatch = 0;
  uint32_t limit = count_;
  for (;;) {
    uint32_t stop = limit;  // a modify that leads further back
    for (uint32_t i = 0; i < limit; ++i) {
      const ChangeLogEntry& e = entries_[i];
      if (e.record != recordNo) continue;
      if (e.action & (ROWSTATE_INSERTED | ROWSTATE_MODIFIED)) start = i + 1;
      lastMatch = i + 1;
      if (IsModify(e.action) && e.original != 0) {
        stop = i;
        break;
      }
    }
    if (stop == limit) break;
    // Earlier versions lie only before the modify that replaced them.
    recordNo = entries_[stop].original;
    limit = stop;
  }
  if (oldest) *oldest = recordNo;
  // A record whose entries are neither inserts nor modifies, such as a plain delete, has no start,
  // so its last entry is answered.
  return start ? start : lastMatch;
}

uint32_t DSChangeLog::NextChangeOf(uint32_t version, uint32_t from) const {
  for (uint32_t i = from; i < count_; ++i)
    if (ChangesVersion(entries_[i], version)) return i;
  return count_;
}

DSStatus DSChangeLog::RemoveChain(uint32_t action, uint32_t recordNo, uint32_t* positions,
                                  uint32_t* records, uint32_t* count) {
  uint32_t at = 0;
  while (at < count_ && (entries_[at].action == ROWSTATE_DETAILUPDATED ||
                         (entries_[at].record != recordNo && entries_[at].original != recordNo)))
    ++at;
  if (at == count_) return DSERR_NOTSUPPORTED;
  uint32_t listed = 0, removed = 0;
  auto list = [&](uint32_t version) {
    if (records) records[listed] = version;
    ++listed;
  };
  auto take = [&](uint32_t position) {
    // Positions are those at the moment of removal. Walking backward they match the log as it was;
    // walking forward, earlier removals have already moved the later entries down.
    if (positions) positions[removed] = position + 1;
    ++removed;
    // The master's entry for this change goes with it, as for any removal.
    const uint32_t newer = count_ - position - 1;
    EraseAt(position);
    RippleToMaster(newer);
  };
  switch (action) {
    // Nothing is listed here, so the count answered is 0 although one entry goes.
    case kLogActionEmpty:
      take(at);
      break;
    case ROWSTATE_INSERTED:
      // Backward: each version leads to the entry that made its original.
      for (;;) {
        const ChangeLogEntry e = entries_[at];
        list(e.record);
        take(at);
        if (e.original == 0) break;
        uint32_t earlier = at;
        while (earlier > 0 && entries_[earlier - 1].record != e.original) --earlier;
        if (earlier == 0) break;
        at = earlier - 1;
      }
      break;
    default:
      // Forward: each modify leads to the change of its new version.
      list(recordNo);
      if (recordNo == 0) break;
      for (;;) {
        const ChangeLogEntry e = entries_[at];
        take(at);
        if (e.action != ROWSTATE_MODIFIED) break;
        list(e.record);
        // The search starts at the same position, since the entry that followed the removed one
        // now lies there.
        at = NextChangeOf(e.record, at);
        if (at == count_) break;
      }
      break;
  }
  if (count) *count = listed;
  StaleSavePointsAbove(count_);
  return DS_OK;
}

DSStatus DSChangeLog::GetSavePoint(uint32_t* id) {
  if (count_ == 0) {
    *id = 0;
    return DS_OK;
  }
  if (!savePoints_) {
    auto* table = new (kNoThrow) DSSavePointTable();
    if (!table) return DSERR_NOMEMORY;
    // A table that fails its setup is deleted and not kept, so the next call tries again from the
    // start.
    if (table->Setup()) {
      delete table;
      return DSERR_NOMEMORY;
    }
    savePoints_ = table;
  }
  return savePoints_->Acquire(count_, id);
}

int64_t DSChangeLog::SavePointLength(uint32_t id) const {
  // Answered before the table is looked at, because GetSavePoint hands out id 0 without making
  // one.
  if (id == 0) return 0;
  return savePoints_ ? savePoints_->LengthOf(id) : -1;
}
