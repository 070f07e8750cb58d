#include "engine/expr/ptrlist.h"
#include "engine/core/memory.h"

#include <cstring>
#include <new>

DSPtrList::~DSPtrList() { delete[] slots; }

uint16_t DSPtrList::Append(void* item) {
  // The count stays below 65535 so the null slot after it always exists.
  if (!item || count >= UINT16_MAX - 1) return 0;
  if (!slots) {
    slots = new (kNoThrow) void*[kFirstCapacity]();
    if (!slots) return 0;
    capacity = kFirstCapacity;
  }
  slots[count] = item;
  if (count + 1 >= capacity) {
    // Grow before the last slot is taken, keeping a null slot after the items.
    const uint32_t grown = uint32_t{capacity} + kGrowth;
    const uint16_t newCapacity = grown > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(grown);
    void** moved = new (kNoThrow) void*[newCapacity]();
    if (!moved) {
      slots[count] = nullptr;
      return 0;
    }
    std::memcpy(moved, slots, sizeof(void*) * (count + 1));
    delete[] slots;
    slots = moved;
    capacity = newCapacity;
  }
  return ++count;
}
