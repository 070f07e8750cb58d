// DSGroupLevel: one grouping level of an index's aggregates. Level 0 is the
// grand total: every record of the index is in group 0. Level k > 0 groups
// the records that agree on the first k key fields (never more than the
// index has); since the index is sorted, a group is a run of positions, and
// the level keeps one group number per position (1-based), in blocks that an
// edit shifts as the index's own entries shift.
// Numbers are identifiers, not ranks: a new group takes the highest number
// given out so far plus one, and numbers of emptied groups are not reused.
//
// A level whose numbers no longer match the positions (its array could not
// grow, or the index was refilled) is stale: it is renumbered, and its
// values are rebuilt, before its next use.
#pragma once
#include <cstdint>

#include "engine/core/dsidxblocks.h"
#include "engine/core/dsrecords.h"
#include "engine/core/interfaces.h"

class DSIDX;
class DSAggList;

class DSGroupLevel {
 public:
  // No numbers, no aggregates, reference count 0.
  DSGroupLevel(DSIDX* index, uint32_t level) : index_(index), level_(level) {}
  // Frees the numbers and the aggregates.
  ~DSGroupLevel();
  DSGroupLevel(const DSGroupLevel&) = delete;
  DSGroupLevel& operator=(const DSGroupLevel&) = delete;

  // Numbers every position of the index afresh (position 1 group 0, then
  // one more per change of group); the level is then fresh. 9473 (stale).
  DSStatus Renumber();
  // True when the records at two positions agree on the level's key fields.
  bool SameGroup(uint32_t a, uint32_t b) const;
  // After the index inserted an entry at the position: numbers moved up and
  // the new position numbered by its neighbours; the record (null: could not
  // be read, its group is rebuilt instead) joins its group. Never fails:
  // an array that cannot grow leaves the level stale.
  void OnInsert(uint32_t position, uint8_t* record);
  // Before the index removes the entry at the position: the record leaves its
  // group (null: as above) and the numbers behind move down.
  void OnRemove(uint32_t position, uint8_t* record);
  // The value of an aggregate of the level for the group of the position,
  // rebuilt first from the group's records when not valid. 10756 without
  // aggregates, 9986 for an unknown id or a position outside the index,
  // 9473; a failing record read.
  DSStatus ReadValue(AggregateHandle handle, uint32_t position, void* destination, int32_t* null);
  // The first position and the size of the position's group.
  DSStatus GroupRange(uint32_t position, uint32_t* first, uint32_t* count);
  // The first position after `position` in another group; 8706 when none,
  // 10756 at level 0.
  DSStatus NextGroupStart(uint32_t position, uint32_t* next);
  // Bit 1: first record of its group; bit 2: last. 10756 at level 0, 9986
  // for a position outside the index.
  DSStatus GroupState(uint32_t position, uint32_t* bits);
  // Installs an aggregate from the program (the list made when missing) and
  // writes (level << 16) | id into the handle; without a program only the
  // handle with id 0. The list's status.
  DSStatus AddAggregate(uint32_t length, const void* program, AggregateHandle* handle);
  // id 0: nothing; 10756 without aggregates; 9986 for an unknown id.
  DSStatus RemoveAggregate(AggregateHandle handle);
  // Every value unbuilt; numbering restarts at 0 (the numbers stay).
  void ResetValues();
  // The index lost every entry: no numbers left, then as ResetValues.
  void Restart();
  // The level copied onto another index: numbered there, with the same
  // aggregate ids recompiled and unbuilt; reference count 0. Null out on
  // failure.
  DSStatus CopyToIndex(DSIDX* index, DSGroupLevel** out) const;
  // The numbers no longer match the positions.
  void MarkStale() { stale_ = true; }

  DSAggList* Aggregates() const { return aggregates_; }
  uint32_t Level() const { return level_; }
  uint32_t highestGroup() const { return highest_; }
  bool Stale() const { return stale_; }
  // The group number of a position (0 at level 0); the level must be fresh.
  uint32_t GroupOf(uint32_t position) const { return level_ ? numbers_.At(position) : 0; }

  uint32_t referenceCount = 0;  // installs at this level not yet removed

 private:
  // Renumbers a stale level and rebuilds its values; 9473 while it stays stale.
  DSStatus Freshen();
  // The key fields the level compares: its own number, no more than the keys.
  uint32_t ComparedFields() const;
  uint32_t EntryCount() const;
  bool ValidPosition(uint32_t position) const { return position >= 1 && position <= EntryCount(); }

  DSAggList* aggregates_ = nullptr;
  DSIDXBlocks numbers_;
  DSIDX* index_;
  uint32_t level_;
  uint32_t highest_ = 0;
  bool stale_ = false;
};
