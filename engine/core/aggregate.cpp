/*
 * Keeps running aggregate values per group: DSAggList maps ids to DSAggregates, and each of these
 * holds one state slot per group number in a single growable area. Init compiles the program and
 * fixes the slot size, ResetSlot makes a group's slot valid, and AddToGroup and RemoveFromGroup
 * then let the expression update that slot in place. Records for a slot that isn't valid are
 * silently skipped, so ResetSlot must come before a group's first record. A removal the expression
 * can't undo marks the slot for rebuilding, and it takes no more records until it is reset.
 */
#include "engine/core/aggregate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/dsbase.h"
#include "engine/core/memory.h"
#include "engine/expr/aggexpr.h"

namespace {
// Group slots beyond the asked-for ones when an area is first made.
constexpr uint32_t kSpareSlots = 10;
// Slots keep the group state's counters aligned.
constexpr uint32_t kSlotAlignment = 8;
}  // namespace

// ---- DSAggregate -------------------------------------------------------------

DSAggregate::~DSAggregate() {
  FreeBlock(program_);
  delete expression_;
  FreeLocked(area_);
}

// Compiling and copying work on locals, so a failure there leaves the previous program and
// expression in place. Without a program nothing changes: on a new object expression_ stays null
// and ResetSlot answers DSERR_NOTSUPPORTED.
DSStatus DSAggregate::Init(uint32_t length, uint32_t initialSlots, const void* program) {
  if (!program || length == 0) return DS_OK;
  auto* expression = new (kNoThrow) DSAggExpr;
  if (!expression) return DSERR_NOMEMORY;
  DSStatus status = expression->Compile(static_cast<const uint8_t*>(program), length, base_);
  // Without instructions there is no value to keep or to read.
  if (!status && !expression->resultNode) status = DSERR_TYPEMISMATCH;
  void* copy = nullptr;
  if (!status) status = AllocBlock(length, &copy, false);
  if (status) {
    delete expression;
    return status;
  }
  std::memcpy(copy, program, length);
  uint16_t stateSize = 0;
  const CompactFieldDesc d = expression->DescribeResult(&stateSize);
  FreeBlock(program_);
  delete expression_;
  program_ = static_cast<uint8_t*>(copy);
  programLength_ = length;
  recordBytes_ = base_ ? base_->recordSize : 0;
  expression_ = expression;
  result_ = FieldDescriptor{};
  result_.fieldType = d.fieldType;
  result_.subtype = d.subType;
  result_.units1 = d.units1;
  result_.units2 = d.units2;
  result_.length = d.length;
  // Rounds up to a multiple of 8: a raw size of 20 gives (20 + 7) / 8 * 8 = 24.
  const uint32_t raw = uint32_t{stateSize} + sizeof(DSAggGroupState);
  slotSize_ = (raw + kSlotAlignment - 1) / kSlotAlignment * kSlotAlignment;
  // With initialSlots 0, which DSAggList::Add passes, the area starts with 10 slots.
  return GrowSlots(initialSlots + kSpareSlots);
}

// Adds at least n slots: from 10, n = 1 gives max(11, 20) = 20 and n = 15 gives max(25, 20) = 25.
DSStatus DSAggregate::GrowSlots(uint32_t n) {
  if (n == 0) return DS_OK;
  // Geometric: a run of new groups does not copy the area every time.
  const uint64_t wanted = std::max<uint64_t>(uint64_t{groupSlots_} + n, uint64_t{groupSlots_} * 2);
  // Computed in 64 bits so that a size too big for the 32-bit members is refused before it is
  // narrowed.
  const uint64_t bytes = wanted * slotSize_;
  if (wanted > UINT32_MAX || bytes > UINT32_MAX) return DSERR_NOMEMORY;
  void* grown = ReallocLocked(area_, areaSize_, static_cast<size_t>(bytes));
  if (!grown) return DSERR_NOMEMORY;
  area_ = static_cast<uint8_t*>(grown);
  areaSize_ = static_cast<uint32_t>(bytes);
  groupSlots_ = static_cast<uint32_t>(wanted);
  return DS_OK;
}

// The pointer is good only until GrowSlots next moves the area, so callers fetch it after any
// growth.
DSAggGroupState* DSAggregate::Slot(uint32_t g) const {
  if (!area_ || g >= groupSlots_) return nullptr;
  return reinterpret_cast<DSAggGroupState*>(area_ + size_t{g} * slotSize_);
}

void DSAggregate::ResetAll() {
  // Zero bytes work as a reset because AGGSLOT_UNBUILT is 0.
  if (area_) std::memset(area_, 0, areaSize_);
}

DSStatus DSAggregate::ResetSlot(uint32_t g, uint8_t* zeroRecord) {
  if (!expression_) return DSERR_NOTSUPPORTED;
  if (g >= groupSlots_) {
    // Asks for just enough to reach g: with 10 slots and g = 25 it asks for 16, which makes 26, so
    // slot 25 exists.
    DSStatus status = GrowSlots(g - groupSlots_ + 1);
    if (status) return status;
  }
  DSAggGroupState* slot = Slot(g);
  std::memset(slot, 0, slotSize_);
  slot->status = AGGSLOT_VALID;
  expression_->ResetGroup(slot, zeroRecord);
  return DS_OK;
}

void DSAggregate::AddToGroup(uint32_t g, uint8_t* record) {
  DSAggGroupState* slot = Slot(g);
  if (!slot || slot->status != AGGSLOT_VALID) return;
  // No null check is needed: a slot becomes valid only in ResetSlot, which insists on an
  // expression.
  expression_->AddRecord(slot, record);
  ++slot->recordsAdded;
}

int32_t DSAggregate::RemoveFromGroup(uint32_t g, uint8_t* record) {
  DSAggGroupState* slot = Slot(g);
  if (!slot || slot->status != AGGSLOT_VALID || slot->recordsAdded <= 0) return 0;
  // A nonzero result means the state no longer gives the right value without this record; the
  // count is left as it was, since the rebuild starts it again from 0.
  if (expression_->RemoveRecord(slot, record)) {
    slot->status = AGGSLOT_REBUILD;
    return 1;
  }
  --slot->recordsAdded;
  return 0;
}

void DSAggregate::MarkForRebuild(uint32_t g) {
  DSAggGroupState* slot = Slot(g);
  if (slot && slot->status == AGGSLOT_VALID) slot->status = AGGSLOT_REBUILD;
}

DSStatus DSAggregate::ReadGroup(uint32_t g, void* destination, int32_t* records, int32_t* status,
                                int32_t* null) {
  DSAggGroupState* slot = Slot(g);
  if (!slot || !expression_) {
    if (records) *records = 0;
    if (status) *status = AGGSLOT_UNBUILT;
    return DS_OK;
  }
  if (records) *records = slot->recordsAdded;
  if (status) *status = slot->status;
  expression_->ReadValue(slot, destination, null);
  return DS_OK;
}

// Only the program and the slot count carry over, not the accumulated values; Init adds its spare
// slots again, so 20 slots become 30.
DSStatus DSAggregate::Clone(DSAggregate** out) const {
  *out = nullptr;
  auto* copy = new (kNoThrow) DSAggregate(base_);
  if (!copy) return DSERR_NOMEMORY;
  DSStatus status = copy->Init(programLength_, groupSlots_, program_);
  if (status) {
    delete copy;
    return status;
  }
  *out = copy;
  return DS_OK;
}

// ---- DSAggList -----------------------------------------------------------------

DSAggList::~DSAggList() {
  for (uint32_t i = 0; i < slotCount_; ++i) delete slots_[i];
  FreeBlock(slots_);
}

DSStatus DSAggList::Add(uint32_t length, const void* program, uint32_t* id) {
  // Ids are slotCount_ + 1, so the last one given is 65535, the most the handle's low half can
  // hold.
  if (slotCount_ >= kAggIdMask) return DSERR_INVALIDPARAM;
  if (slotCount_ == capacity_) {
    // Capacity runs 4, 8, 16 and so on; only the pointers are copied, so the aggregates themselves
    // stay where they are.
    const uint32_t grown = capacity_ ? capacity_ * 2 : 4;
    void* block = nullptr;
    DSStatus status = AllocBlock(size_t{grown} * sizeof(DSAggregate*), &block, true);
    if (status) return status;
    if (slots_) std::memcpy(block, slots_, size_t{slotCount_} * sizeof(DSAggregate*));
    FreeBlock(slots_);
    slots_ = static_cast<DSAggregate**>(block);
    capacity_ = grown;
  }
  auto* aggregate = new (kNoThrow) DSAggregate(base_);
  if (!aggregate) return DSERR_NOMEMORY;
  DSStatus status = aggregate->Init(length, 0, program);
  if (status) {
    delete aggregate;
    return status;
  }
  // The aggregate is entered only once Init has succeeded, so a failed Add uses up no id. Id i
  // lives in slots_[i - 1].
  slots_[slotCount_++] = aggregate;
  ++liveCount_;
  if (id) *id = slotCount_;
  return DS_OK;
}

DSStatus DSAggList::Remove(uint32_t id) {
  DSAggregate* aggregate = At(id);
  if (!aggregate) return DSERR_INVALIDPARAM;
  delete aggregate;
  // The slot stays as a null and slotCount_ is not lowered; otherwise later ids would shift or be
  // given out again.
  slots_[id - 1] = nullptr;
  --liveCount_;
  return DS_OK;
}

DSAggregate* DSAggList::At(uint32_t id) const {
  return id >= 1 && id <= slotCount_ ? slots_[id - 1] : nullptr;
}

void DSAggList::AddToGroup(uint32_t id, uint32_t g, uint8_t* record) {
  for (uint32_t i = 1; i <= slotCount_; ++i)
    if ((id == 0 || id == i) && slots_[i - 1]) slots_[i - 1]->AddToGroup(g, record);
}

// The result of each removal can be dropped because the slot's own status records the need for a
// rebuild.
void DSAggList::RemoveFromGroup(uint32_t id, uint32_t g, uint8_t* record) {
  for (uint32_t i = 1; i <= slotCount_; ++i)
    if ((id == 0 || id == i) && slots_[i - 1]) slots_[i - 1]->RemoveFromGroup(g, record);
}

void DSAggList::MarkForRebuild(uint32_t g) {
  for (uint32_t i = 0; i < slotCount_; ++i)
    if (slots_[i]) slots_[i]->MarkForRebuild(g);
}

DSStatus DSAggList::Describe(uint32_t id, FieldDescriptor* descriptor) const {
  const DSAggregate* aggregate = At(id);
  if (!aggregate) return DSERR_INVALIDPARAM;
  if (descriptor) *descriptor = aggregate->ResultDescriptor();
  return DS_OK;
}

DSStatus DSAggList::Read(uint32_t id, uint32_t g, void* destination, int32_t* records, int32_t* status,
                         int32_t* null) const {
  DSAggregate* aggregate = At(id);
  if (!aggregate) return DSERR_INVALIDPARAM;
  return aggregate->ReadGroup(g, destination, records, status, null);
}

DSStatus DSAggList::ResetSlot(uint32_t id, uint32_t g, uint8_t* zeroRecord) {
  DSAggregate* aggregate = At(id);
  if (!aggregate) return DSERR_INVALIDPARAM;
  return aggregate->ResetSlot(g, zeroRecord);
}

void DSAggList::ResetAll() {
  for (uint32_t i = 0; i < slotCount_; ++i)
    if (slots_[i]) slots_[i]->ResetAll();
}

DSStatus DSAggList::Clone(DSAggList** out) const {
  *out = nullptr;
  auto* copy = new (kNoThrow) DSAggList(base_);
  if (!copy) return DSERR_NOMEMORY;
  DSStatus status = DS_OK;
  if (capacity_) status = AllocBlock(size_t{capacity_} * sizeof(DSAggregate*),
                                     reinterpret_cast<void**>(&copy->slots_), true);
  if (!status) copy->capacity_ = capacity_;
  for (uint32_t i = 0; !status && i < slotCount_; ++i) {
    if (slots_[i]) {
      status = slots_[i]->Clone(&copy->slots_[i]);
      if (!status) ++copy->liveCount_;
    }
    // Removed entries are counted too, which keeps the ids equal. Counting only after success
    // means that deleting a half-made copy frees just the aggregates already cloned.
    if (!status) copy->slotCount_ = i + 1;
  }
  if (status) {
    delete copy;
    return status;
  }
  *out = copy;
  return DS_OK;
}
