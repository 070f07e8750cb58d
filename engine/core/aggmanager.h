// DSAggManager: the aggregates kept over one index. It knows, for every
// grouping level in use, which group each position of the index belongs to
// (DSGroupLevel), and hands each record the index inserts or removes to the
// aggregates of that record's groups. The index owns it, tells it of every
// entry inserted or removed, and destroys it with itself.
//
// A rebuild of the index refills it without telling the manager entry by
// entry: the values are reset when the old entries go (IndexRestarted) and
// the levels renumbered once the new ones are in (IndexRefilled).
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "engine/core/interfaces.h"

class DSIDX;
class DSGroupLevel;

class DSAggManager {
 public:
  static constexpr uint32_t kMaxLevel = 16;

  // No levels, no work record.
  explicit DSAggManager(DSIDX* index) : index_(index) {}
  // Destroys every level and the work record.
  ~DSAggManager();
  DSAggManager(const DSAggManager&) = delete;
  DSAggManager& operator=(const DSAggManager&) = delete;

  // Installs an aggregate (or, without a program, only the level) at the
  // level; the handle out. 10756 without an index, 9985 for a level above
  // the index's key count, 9473, 9986 for a level that cannot be made; the
  // aggregate's status (11871 for a program without instructions). A new
  // level is kept only when all of it succeeded.
  DSStatus InstallAggregate(uint32_t level, uint32_t length, const void* program,
                            AggregateHandle* handle);
  // Removes it; its level goes with its last install. 9986 for no level.
  DSStatus RemoveAggregate(AggregateHandle handle);
  // The value for the group of the position; 9986 for no level, and the
  // level's statuses.
  DSStatus AggregateValue(AggregateHandle handle, uint32_t position, void* destination, int32_t* null);
  // The result descriptor: 9986 for no level or an unknown id, 10756 for a
  // level without aggregates.
  DSStatus AggregateDescriptor(AggregateHandle handle, FieldDescriptor* descriptor);
  // The level's NextGroupStart and GroupState; 9986 for no level.
  DSStatus NextGroupStart(uint32_t level, uint32_t position, uint32_t* next);
  DSStatus GroupStateAt(uint32_t level, uint32_t position, uint32_t* bits);

  // The index inserted a record at the position / is about to remove the
  // one there. Upkeep never refuses: a record that cannot be read has its
  // group rebuilt on its next read instead. 0.
  DSStatus OnEntryInserted(uint32_t position);
  DSStatus OnEntryRemoved(uint32_t position);
  // Every value of every level rebuilt on its next read.
  void ResetAllValues();
  // The index dropped its entries (a build starts, or every record went).
  void IndexRestarted();
  // The index was refilled in an order of its own: every level numbered
  // afresh (one that cannot be is renumbered before its next use).
  void IndexRefilled();

  // A manager for another index (null: the same) with a copy of every level
  // in use, numbered there and unbuilt; null out and nothing kept on failure.
  DSStatus CopyToIndex(DSIDX* index, DSAggManager** out) const;
  // The level's object for 0 .. 16; null above or when not in use.
  DSGroupLevel* LevelAt(uint32_t level) const;
  DSGroupLevel* LevelOfHandle(AggregateHandle handle) const;
  // True when any level holds a live aggregate.
  bool HasAggregates() const;
  uint32_t LevelsInUse() const { return levelsInUse_; }

 private:
  // The work record at no less than the dataset's current record size; 9473.
  DSStatus AllocWorkBuffers();
  // Reads the record at the position into the work record; null when it
  // cannot be read or its slot was freed.
  uint8_t* ReadEntry(uint32_t position);

  uint32_t levelsInUse_ = 0;
  DSIDX* index_;
  DSGroupLevel* levels_[kMaxLevel + 1] = {};
  uint8_t* workRecord_ = nullptr;
  uint32_t workSize_ = 0;
};
