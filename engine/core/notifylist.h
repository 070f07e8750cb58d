// DSNotifyList: the cursors of a dataset that want to hear when its records
// changed. Each entry holds a cursor and the thunk the dataset calls with it
// (DSCursor::NotifyThunk), which calls the cursor's change handler. The
// dataset makes the list with its first registration; the list takes no
// lock of its own.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"

class DSBASE;
class DSCursor;

using NotifyThunkFn = void (*)(DSCursor* cursor);

class DSNotifyList {
 public:
  // The array grows by this many entries at a time.
  static constexpr uint32_t kGrowth = 2;

  // An empty list of `owner`'s cursors.
  explicit DSNotifyList(DSBASE* owner) : owner_(owner) {}
  // Frees the entry array.
  ~DSNotifyList();
  DSNotifyList(const DSNotifyList&) = delete;
  DSNotifyList& operator=(const DSNotifyList&) = delete;

  // Appends {cursor, thunk}; 9473 with nothing added when the array cannot grow.
  DSStatus Add(DSCursor* cursor, NotifyThunkFn thunk);
  // Removes the cursor's entry, closing the gap; a cursor not listed: nothing.
  void Remove(DSCursor* cursor);
  // Calls every entry's thunk with its cursor, in order. A handler may
  // register and unregister cursors, and edit records (a walk inside this
  // one), meanwhile: each entry there at the start is called at most once.
  // A list that a handler emptied goes when the outermost walk ends (the
  // owner's pointer cleared), so a caller must not touch the list after
  // this call.
  void NotifyAll();

  uint32_t Count() const { return count_; }
  // True while any walk of the list, outer or inner, is under way.
  bool Notifying() const { return walkDepth_ > 0; }

 private:
  struct Entry {
    DSCursor* cursor;
    NotifyThunkFn thunk;
  };

  DSBASE* owner_;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  Entry* entries_ = nullptr;
  uint32_t walkDepth_ = 0;  // walks under way, one inside the other
};
