// DSPtrList: a growable list of pointers with a built-in read position, on
// which the compiled programs keep their nodes. At least one null slot always
// follows the last item, so an iteration with NextEntry ends at the first
// null; the list never holds null items.
#pragma once
#include <cstdint>

class DSPtrList {
 public:
  DSPtrList() = default;
  // Frees the slot array, never the items.
  ~DSPtrList();
  DSPtrList(const DSPtrList&) = delete;
  DSPtrList& operator=(const DSPtrList&) = delete;

  // Appends a non-null item and answers the new count; 0 (nothing appended)
  // for a null item, without memory, or when the list holds 65534 items.
  uint16_t Append(void* item);
  // The item at the read position, which then moves on; null at the end
  // (however often asked) and before the first append.
  void* NextEntry() { return slots && readPos < count ? slots[readPos++] : nullptr; }
  void Rewind() { readPos = 0; }
  uint16_t ItemCount() const { return count; }
  // The item at index i (from 0), or null at or past the end; leaves the
  // read position alone, so a nested walk of the same list is safe.
  void* Item(uint16_t i) const { return i < count ? slots[i] : nullptr; }
  // The last item, or null when empty.
  void* Last() const { return count ? slots[count - 1] : nullptr; }

  static constexpr uint16_t kFirstCapacity = 5;
  static constexpr uint16_t kGrowth = 10;

  uint16_t capacity = kFirstCapacity;
  uint16_t count = 0;
  void** slots = nullptr;  // absent until the first append
  uint16_t readPos = 0;
};
