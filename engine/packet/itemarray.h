// DSItemArray: a growable array of fixed-size items numbered from 1, with a
// cursor for walking it. The XML attribute list is built on it. Growth is
// that of DSArray: at least the growth step, and geometric beyond it, so
// appending n items costs O(n) overall.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/dsarray.h"
#include "engine/core/dsrecords.h"

class DSItemArray {
 public:
  // Item size 0, growth step 1, no items.
  DSItemArray() = default;
  // Frees the items.
  ~DSItemArray() = default;
  DSItemArray(const DSItemArray&) = delete;
  DSItemArray& operator=(const DSItemArray&) = delete;

  // Frees any items, sets the shape with count and cursor 0, and makes room
  // for `initialCapacity` items when that is not 0; 9473 when it cannot (the
  // array is then empty, with no room).
  DSStatus Init(uint32_t initialCapacity, uint32_t itemSize, uint32_t growthStep);
  // Room for `extra` more items, zero-filled, the old ones kept; 9473 with
  // nothing changed.
  DSStatus Enlarge(uint32_t extra);
  // Copies `item` (null: zeros) after the last one, growing when full; its
  // 1-based index goes to `index` when given. 9473 with nothing changed.
  // Growing moves the items: addresses from ItemAt die at the next Append.
  DSStatus Append(const void* item, uint32_t* index);
  // Count and cursor to 0; the block stays for reuse.
  void RemoveAll();
  // The 1-based item's address; null for 0 or an index above the count.
  void* ItemAt(uint32_t index) const { return array_.ItemAt(index); }

  uint32_t Count() const { return array_.count; }
  uint32_t Capacity() const { return array_.capacity; }
  uint32_t ItemSize() const { return array_.elementSize; }
  uint32_t GrowthStep() const { return array_.growthStep; }
  // The 1-based index of the item a walk last handed out (0: none yet).
  uint32_t Cursor() const { return cursor_; }
  // Moves the cursor (a walk goes on after `index`); cut to the count.
  void SetCursor(uint32_t index) { cursor_ = index < Count() ? index : Count(); }

 private:
  DSArray array_;
  uint32_t cursor_ = 0;
};
