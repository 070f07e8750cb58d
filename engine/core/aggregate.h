// DSAggregate, one aggregate kept over the groups of one grouping level,
// and DSAggList, the aggregates of that level by id.
//
// An aggregate owns a copy of its program, the compiled DSAggExpr and a
// state area of group slots: slot g (g a group number) holds one
// DSAggGroupState (records added, status, accumulators). Status 0: never
// built (fresh slots are zero-filled); 1: valid; 3: must be rebuilt (a MIN or
// MAX lost its extreme). Adds and removals touch valid slots only; a read
// rebuilds any other.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "engine/core/interfaces.h"
#include "engine/expr/exprcode.h"

class DSBASE;
class DSAggExpr;

// An AggregateHandle is (level << 16) | id; ids fit the low half.
constexpr uint32_t kAggLevelShift = 16;
constexpr uint32_t kAggIdMask = 0xFFFF;
inline uint32_t HandleLevel(AggregateHandle handle) { return handle >> kAggLevelShift; }
inline uint32_t HandleId(AggregateHandle handle) { return handle & kAggIdMask; }

// Slot statuses.
constexpr int32_t AGGSLOT_UNBUILT = 0;
constexpr int32_t AGGSLOT_VALID = 1;
constexpr int32_t AGGSLOT_REBUILD = 3;

class DSAggregate {
 public:
  explicit DSAggregate(DSBASE* base) : base_(base) {}
  // Frees the program copy, the expression and the area.
  ~DSAggregate();
  DSAggregate(const DSAggregate&) = delete;
  DSAggregate& operator=(const DSAggregate&) = delete;

  // Compiles a copy of the program and sizes the area for `initialSlots`
  // groups and some to spare. Nothing made (0) without a program; the
  // compile's status; 11871 for a program without instructions (it has no
  // value to give); 9473.
  DSStatus Init(uint32_t length, uint32_t initialSlots, const void* program);
  // Room for n more group slots, zero-filled (geometric growth); 9473.
  DSStatus GrowSlots(uint32_t n);
  // Every slot back to unbuilt.
  void ResetAll();
  // Slot g, grown into when missing, set valid with its accumulators reset on
  // the zeroed record; 9473.
  DSStatus ResetSlot(uint32_t g, uint8_t* zeroRecord);
  // Only a valid slot takes the record.
  void AddToGroup(uint32_t g, uint8_t* record);
  // Only a valid slot with records loses it: 1 when the slot had to be
  // marked for a rebuild instead, else 0.
  int32_t RemoveFromGroup(uint32_t g, uint8_t* record);
  // A valid slot marked for rebuilding whatever it holds.
  void MarkForRebuild(uint32_t g);
  // Slot g's records added and status, its value into `destination` (the
  // result's length) and null flag; a missing slot gives 0 and 0 and leaves
  // the destination alone. 0.
  DSStatus ReadGroup(uint32_t g, void* destination, int32_t* records, int32_t* status,
                     int32_t* null);
  // A new aggregate from the program copy, every slot unbuilt; 9473 or the
  // compile's status, null out then.
  DSStatus Clone(DSAggregate** out) const;

  const FieldDescriptor& ResultDescriptor() const { return result_; }
  // The dataset's record size when the program was compiled: the record
  // bytes its field references may reach.
  uint32_t RecordBytes() const { return recordBytes_; }
  uint32_t GroupSlots() const { return groupSlots_; }

 private:
  DSAggGroupState* Slot(uint32_t g) const;

  DSBASE* base_;
  uint32_t areaSize_ = 0;    // bytes
  uint32_t groupSlots_ = 0;
  uint32_t slotSize_ = 0;    // state size + the two counters, rounded up to 8
  uint32_t programLength_ = 0;
  uint32_t recordBytes_ = 0;
  uint8_t* program_ = nullptr;
  DSAggExpr* expression_ = nullptr;
  FieldDescriptor result_{};
  uint8_t* area_ = nullptr;
};

class DSAggList {
 public:
  explicit DSAggList(DSBASE* base) : base_(base) {}
  // Destroys every aggregate.
  ~DSAggList();
  DSAggList(const DSAggList&) = delete;
  DSAggList& operator=(const DSAggList&) = delete;

  // A new aggregate from the program; its id (slot count) into `id`. Ids
  // are never reused and fit 16 bits: 9986 past 65535. Init's status.
  DSStatus Add(uint32_t length, const void* program, uint32_t* id);
  // Destroys the aggregate of the id; 9986 for an unknown one.
  DSStatus Remove(uint32_t id);
  // The aggregate of ids 1 .. slot count, null for others and removed ones.
  DSAggregate* At(uint32_t id) const;
  // id 0: every live aggregate; else the one (nothing for an unknown id).
  void AddToGroup(uint32_t id, uint32_t g, uint8_t* record);
  void RemoveFromGroup(uint32_t id, uint32_t g, uint8_t* record);
  // Group g of every live aggregate is built again when next read.
  void MarkForRebuild(uint32_t g);
  void ResetAll();
  // One aggregate by id (9986 for an unknown one): its result descriptor,
  // its group's value (DSAggregate::ReadGroup) and its slot's reset.
  DSStatus Describe(uint32_t id, FieldDescriptor* descriptor) const;
  DSStatus Read(uint32_t id, uint32_t g, void* destination, int32_t* records, int32_t* status,
                int32_t* null) const;
  DSStatus ResetSlot(uint32_t id, uint32_t g, uint8_t* zeroRecord);
  // The same ids, each aggregate recompiled with unbuilt slots; null out on
  // failure.
  DSStatus Clone(DSAggList** out) const;

  uint32_t LiveCount() const { return liveCount_; }
  uint32_t SlotCount() const { return slotCount_; }

 private:
  DSBASE* base_;
  uint32_t capacity_ = 0;
  uint32_t slotCount_ = 0;
  uint32_t liveCount_ = 0;
  DSAggregate** slots_ = nullptr;
};
