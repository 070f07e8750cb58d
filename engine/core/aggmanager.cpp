/*
 * Keeps a table of grouping levels, one slot per level number, where a level is made by its first
 * install and shared by later ones. Calls that take a handle find the level from the handle and
 * pass the work on to it. Inserts and removals in the index go to every level in use, with the
 * record read at most once into a shared work buffer, and only while some aggregate is live. A
 * rebuild skips those calls and needs IndexRestarted before the refill and IndexRefilled after it.
 */
#include "engine/core/aggmanager.h"

#include <new>

#include "engine/core/aggregate.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/grouplevel.h"
#include "engine/core/memory.h"

DSAggManager::~DSAggManager() {
  for (DSGroupLevel*& level : levels_) {
    delete level;
    level = nullptr;
  }
  FreeLocked(workRecord_);
}

DSStatus DSAggManager::AllocWorkBuffers() {
  // Fields added since the last call make records larger; it never shrinks,
  // since aggregates compiled before fields were removed may reach further.
  const uint32_t size = index_->owner->recordSize;
  if (workRecord_ && workSize_ >= size) return DS_OK;
  // A record size of 0 still asks for one byte. The new block is obtained before the old one is
  // freed, so a failed allocation leaves the old buffer and its size valid.
  auto* fresh = static_cast<uint8_t*>(AllocLockedZeroed(size ? size : 1, 1));
  if (!fresh) return DSERR_NOMEMORY;
  FreeLocked(workRecord_);
  workRecord_ = fresh;
  workSize_ = size;
  return DS_OK;
}

// The result points into the shared work record and holds only until the next read. Null stands
// for every kind of failure.
uint8_t* DSAggManager::ReadEntry(uint32_t position) {
  DSBASE* base = index_->owner;
  // Record numbers start at 1 and the state column at 0, so record 1 has its state in element 0.
  // The slot test has to come first, as it guards that subscript.
  const uint32_t recordNo = index_->RecordAt(position);
  // A freed slot may have lost the values its record was added with.
  if (!base->IsAccessibleSlot(recordNo) || (base->stateColumn[recordNo - 1] & ROWSTATE_FREE)) return nullptr;
  // The buffer is checked on each read, since the records may have grown since the last one.
  if (AllocWorkBuffers() || base->ReadRecordSlot(recordNo, workRecord_)) return nullptr;
  return workRecord_;
}

// The table has 17 slots, so 16 is still a valid level.
DSGroupLevel* DSAggManager::LevelAt(uint32_t level) const {
  return level <= kMaxLevel ? levels_[level] : nullptr;
}

DSGroupLevel* DSAggManager::LevelOfHandle(AggregateHandle handle) const {
  return LevelAt(HandleLevel(handle));
}

// A level can be in use without any aggregates, or with none left alive, so a filled slot alone
// proves nothing.
bool DSAggManager::HasAggregates() const {
  for (const DSGroupLevel* level : levels_)
    if (level && level->Aggregates() && level->Aggregates()->LiveCount()) return true;
  return false;
}

DSStatus DSAggManager::InstallAggregate(uint32_t level, uint32_t length, const void* program,
                                        AggregateHandle* handle) {
  if (!index_) return DSERR_NOTSUPPORTED;
  // The key count itself is allowed: an index with two keys takes levels 0, 1 and 2.
  if (level > index_->KeyCount() || level > kMaxLevel) return DSERR_OUTOFRANGE;
  DSStatus status = AllocWorkBuffers();
  if (status) return status;
  DSGroupLevel* entry = levels_[level];
  const bool made = !entry;
  if (made) {
    // A new level stays out of the table until its numbering and the aggregate have both
    // succeeded, so a failure only has to delete it.
    entry = new (kNoThrow) DSGroupLevel(index_, level);
    if (!entry) return DSERR_INVALIDPARAM;
    status = entry->Renumber();
  }
  if (!status) status = entry->AddAggregate(length, program, handle);
  if (status) {
    if (made) delete entry;
    return status;
  }
  // Every successful install counts, also one without a program. RemoveAggregate takes the count
  // down again.
  ++entry->referenceCount;
  if (made) {
    levels_[level] = entry;
    ++levelsInUse_;
  }
  return DS_OK;
}

DSStatus DSAggManager::RemoveAggregate(AggregateHandle handle) {
  DSGroupLevel* level = LevelOfHandle(handle);
  if (!level) return DSERR_INVALIDPARAM;
  DSStatus status = level->RemoveAggregate(handle);
  if (status) return status;
  // A copied level has no installs of its own and lives with the manager.
  if (level->referenceCount == 0) return DS_OK;
  if (--level->referenceCount == 0) {
    // The slot is cleared through the level's own number, so this must precede the delete. With
    // two installs, the first removal leaves the level in place and the second gets here.
    levels_[level->Level()] = nullptr;
    delete level;
    --levelsInUse_;
  }
  return DS_OK;
}

DSStatus DSAggManager::AggregateValue(AggregateHandle handle, uint32_t position, void* destination,
                                      int32_t* null) {
  DSGroupLevel* level = LevelOfHandle(handle);
  if (!level) return DSERR_INVALIDPARAM;
  return level->ReadValue(handle, position, destination, null);
}

DSStatus DSAggManager::AggregateDescriptor(AggregateHandle handle, FieldDescriptor* descriptor) {
  DSGroupLevel* level = LevelOfHandle(handle);
  if (!level) return DSERR_INVALIDPARAM;
  if (!level->Aggregates()) return DSERR_NOTSUPPORTED;
  return level->Aggregates()->Describe(HandleId(handle), descriptor);
}

DSStatus DSAggManager::NextGroupStart(uint32_t level, uint32_t position, uint32_t* next) {
  DSGroupLevel* entry = LevelAt(level);
  if (!entry) return DSERR_INVALIDPARAM;
  return entry->NextGroupStart(position, next);
}

DSStatus DSAggManager::GroupStateAt(uint32_t level, uint32_t position, uint32_t* bits) {
  DSGroupLevel* entry = LevelAt(level);
  if (!entry) return DSERR_INVALIDPARAM;
  return entry->GroupState(position, bits);
}

DSStatus DSAggManager::OnEntryInserted(uint32_t position) {
  if (!levelsInUse_) return DS_OK;
  // Levels kept only for group moves need the numbers, not the record.
  uint8_t* record = HasAggregates() ? ReadEntry(position) : nullptr;
  for (DSGroupLevel* level : levels_)
    if (level) level->OnInsert(position, record);
  return DS_OK;
}

// Has to run while the entry is still in the index: the record is looked up by position, and
// afterwards that position would name another record or none.
DSStatus DSAggManager::OnEntryRemoved(uint32_t position) {
  if (!levelsInUse_) return DS_OK;
  uint8_t* record = HasAggregates() ? ReadEntry(position) : nullptr;
  for (DSGroupLevel* level : levels_)
    if (level) level->OnRemove(position, record);
  return DS_OK;
}

void DSAggManager::ResetAllValues() {
  for (DSGroupLevel* level : levels_)
    if (level) level->ResetValues();
}

void DSAggManager::IndexRestarted() {
  for (DSGroupLevel* level : levels_)
    if (level) level->Restart();
}

void DSAggManager::IndexRefilled() {
  for (DSGroupLevel* level : levels_)
    if (level) level->Renumber();
}

DSStatus DSAggManager::CopyToIndex(DSIDX* index, DSAggManager** out) const {
  *out = nullptr;
  if (!index) index = index_;
  auto* copy = new (kNoThrow) DSAggManager(index);
  if (!copy) return DSERR_NOMEMORY;
  // Sized from the dataset of the target index, which need not be the one this manager serves.
  DSStatus status = copy->AllocWorkBuffers();
  for (uint32_t k = 0; !status && k <= kMaxLevel; ++k) {
    if (!levels_[k]) continue;
    status = levels_[k]->CopyToIndex(index, &copy->levels_[k]);
    if (!status) ++copy->levelsInUse_;
  }
  if (status) {
    // The destructor also frees the levels copied before the failure.
    delete copy;
    return status;
  }
  *out = copy;
  return DS_OK;
}
