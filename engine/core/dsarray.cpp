/*
 * Keeps equal-sized elements in one heap block that is replaced by a larger one as it fills. Setup
 * fixes the element size before anything is appended; AppendItem calls GrowBy when count reaches
 * capacity. Growing moves the block, so addresses from ItemAt hold only until then.
 */
#include "engine/core/dsarray.h"

#include <cstring>

#include "engine/core/memory.h"

DSArray::DSArray() { Setup(0, 0, 1); }

DSArray::~DSArray() { FreeBlock(items); }

DSStatus DSArray::Setup(uint32_t initialCapacity, uint32_t size, uint32_t step) {
  FreeBlock(items);
  items = nullptr;
  capacity = 0;
  count = 0;
  elementSize = size;
  growthStep = step ? step : 1;
  return initialCapacity ? GrowBy(initialCapacity) : DS_OK;
}

DSStatus DSArray::GrowBy(uint32_t n) {
  if (n == 0) return DS_OK;
  const uint64_t slots = uint64_t{capacity} + n;
  // Cannot wrap once slots passes the 32-bit test below.
  const uint64_t bytes = slots * elementSize;
  if (slots > UINT32_MAX || bytes > SIZE_MAX) return DSERR_NOMEMORY;
  void* grown = nullptr;
  if (bytes) {
    DSStatus status = AllocBlock(static_cast<size_t>(bytes), &grown, true);
    if (status) return status;
    if (items) std::memcpy(grown, items, size_t{count} * elementSize);
  }
  // Freed only after the copy, so a failed allocation leaves the old block in use.
  FreeBlock(items);
  items = static_cast<uint8_t*>(grown);
  capacity = static_cast<uint32_t>(slots);
  return DS_OK;
}

DSStatus DSArray::AppendItem(const void* element, uint32_t* index) {
  // With step 10, an empty array grows to 10, 20, then 40.
  if (count >= capacity) {
    // At least the step, and geometric beyond it, so appending stays linear.
    uint32_t n = capacity > growthStep ? capacity : growthStep;
    if (uint64_t{capacity} + n > UINT32_MAX) n = UINT32_MAX - capacity;
    DSStatus status = GrowBy(n);
    if (status) return status;
    // At capacity UINT32_MAX n is 0 and GrowBy succeeds without adding room.
    if (count >= capacity) return DSERR_NOMEMORY;
  }
  if (elementSize) {
    uint8_t* slot = items + size_t{count} * elementSize;
    if (element) std::memcpy(slot, element, elementSize);
    else std::memset(slot, 0, elementSize);
  }
  ++count;
  if (index) *index = count;
  return DS_OK;
}

void* DSArray::ItemAt(uint32_t index) const {
  if (index == 0 || index > count || !items) return nullptr;
  return items + size_t{index - 1} * elementSize;
}

DSDescList::DSDescList(uint32_t initialCapacity) {
  Setup(initialCapacity, sizeof(FieldDescriptor), kGrowthStep);
}
