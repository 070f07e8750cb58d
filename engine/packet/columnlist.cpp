/*
 * Keeps column descriptors in one contiguous heap block, which Append enlarges through Grow once
 * count_ reaches capacity_ and Clear releases.
 */
#include "engine/packet/columnlist.h"
#include "engine/core/memory.h"

#include <cstdlib>
#include <cstring>

namespace {
// Capacity of a list's first allocation; it doubles from there.
constexpr uint32_t kFirstCapacity = 10;
}  // namespace

DSColumnList::DSColumnList(uint32_t capacity) {
  // A failure here goes unreported: capacity_ stays 0 and the first Append tries again.
  if (capacity) Grow(capacity);
}

DSColumnList::~DSColumnList() { Clear(); }

void DSColumnList::Clear() {
  std::free(items_);
  items_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

bool DSColumnList::Grow(uint32_t capacity) {
  void* grown = TryRealloc(items_, static_cast<size_t>(capacity) * sizeof(ColumnListItem));
  if (!grown) return false;
  items_ = static_cast<ColumnListItem*>(grown);
  capacity_ = capacity;
  return true;
}

DSStatus DSColumnList::Append(const PacketColumnDesc& desc) {
  if (count_ == UINT32_MAX) return DSERR_NOMEMORY;
  if (count_ == capacity_) {
    // Capacities run 10, 20, 40; above UINT32_MAX / 2 doubling would wrap, so the step goes to
    // UINT32_MAX.
    uint32_t next = capacity_ ? (capacity_ > UINT32_MAX / 2 ? UINT32_MAX : capacity_ * 2) : kFirstCapacity;
    if (!Grow(next)) return DSERR_NOMEMORY;
  }
  ColumnListItem& item = items_[count_++];
  // Grown memory is uninitialised; zeroing it makes subtype an empty string.
  std::memset(&item, 0, sizeof item);
  item.desc = desc;
  return DS_OK;
}

ColumnListItem* DSColumnList::ItemAt(uint32_t index) {
  // Index 1 is items_[0]; testing for 0 first keeps index - 1 from wrapping.
  return index >= 1 && index <= count_ ? &items_[index - 1] : nullptr;
}

const ColumnListItem* DSColumnList::ItemAt(uint32_t index) const {
  return index >= 1 && index <= count_ ? &items_[index - 1] : nullptr;
}
