// DSColumnList: the columns of one packet level (or all columns a writer
// wrote), in descriptor order. The reader grows it one column at a time as
// columns are really read, so a count announced by a packet never sizes it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/interfaces.h"

// Characters of a SUBTYPE text kept with a column, without the NUL.
constexpr int kMaxSubtypeText = 20;

#pragma pack(push, 1)
// One column of a list: its descriptor and its SUBTYPE text, which only the
// XML form fills.
struct ColumnListItem {
  PacketColumnDesc desc;
  char subtype[kMaxSubtypeText + 1];
};
#pragma pack(pop)
static_assert(sizeof(ColumnListItem) == sizeof(PacketColumnDesc) + kMaxSubtypeText + 1);

class DSColumnList {
 public:
  // An empty list with room for `capacity` items (0 allocates nothing yet).
  explicit DSColumnList(uint32_t capacity = 0);
  ~DSColumnList();
  DSColumnList(const DSColumnList&) = delete;
  DSColumnList& operator=(const DSColumnList&) = delete;

  // Appends a copy of the descriptor with an empty subtype text; 9473 when
  // the list cannot grow (it is then unchanged). Growing moves the items:
  // pointers from ItemAt stay valid only until the next Append.
  DSStatus Append(const PacketColumnDesc& desc);
  // The 1-based item, or null outside 1..Count().
  ColumnListItem* ItemAt(uint32_t index);
  const ColumnListItem* ItemAt(uint32_t index) const;
  // The items as one array of Count() entries (null when empty).
  const ColumnListItem* Items() const { return items_; }
  uint32_t Count() const { return count_; }
  // Frees every item; the list is empty again.
  void Clear();

 private:
  bool Grow(uint32_t capacity);

  ColumnListItem* items_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};
