/*
 * Storage and growth are left to the DSArray; this layer adds the cursor.
 */
#include "engine/packet/itemarray.h"

DSStatus DSItemArray::Init(uint32_t initialCapacity, uint32_t itemSize, uint32_t growthStep) {
  cursor_ = 0;
  return array_.Setup(initialCapacity, itemSize, growthStep);
}

DSStatus DSItemArray::Enlarge(uint32_t extra) { return array_.GrowBy(extra); }

DSStatus DSItemArray::Append(const void* item, uint32_t* index) {
  return array_.AppendItem(item, index);
}

void DSItemArray::RemoveAll() {
  // Both fall together: SetCursor keeps the cursor within the count.
  array_.count = 0;
  cursor_ = 0;
}
