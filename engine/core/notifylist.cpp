// The dataset's notify list and the registration of a cursor in it.
#include "engine/core/notifylist.h"

#include <cstring>
#include <new>

#include "engine/core/dsbase.h"
#include "engine/core/memory.h"

DSNotifyList::~DSNotifyList() { FreeBlock(entries_); }

DSStatus DSNotifyList::Add(DSCursor* cursor, NotifyThunkFn thunk) {
  if (count_ == capacity_) {
    Entry* grown = nullptr;
    const uint32_t capacity = capacity_ + kGrowth;
    DSStatus status = AllocBlock(capacity * sizeof(Entry), reinterpret_cast<void**>(&grown), true);
    if (status) return status;
    if (count_) std::memcpy(grown, entries_, count_ * sizeof(Entry));
    FreeBlock(entries_);
    entries_ = grown;
    capacity_ = capacity;
  }
  entries_[count_++] = Entry{cursor, thunk};
  return DS_OK;
}

void DSNotifyList::Remove(DSCursor* cursor) {
  for (uint32_t i = 0; i < count_; ++i) {
    if (entries_[i].cursor != cursor) continue;
    std::memmove(&entries_[i], &entries_[i + 1], (count_ - i - 1) * sizeof(Entry));
    --count_;
    return;
  }
}

void DSNotifyList::NotifyAll() {
  // The entries as they stand now: a handler may change the list.
  const uint32_t n = count_;
  Entry* snapshot = nullptr;
  if (AllocBlock(n * sizeof(Entry), reinterpret_cast<void**>(&snapshot), false) || !snapshot) {
    snapshot = nullptr;
  } else {
    std::memcpy(snapshot, entries_, n * sizeof(Entry));
  }
  ++walkDepth_;
  for (uint32_t i = 0; i < n; ++i) {
    // Without a snapshot the live array serves, as far as it reaches.
    if (!snapshot && i >= count_) break;
    const Entry e = snapshot ? snapshot[i] : entries_[i];
    bool listed = false;
    for (uint32_t k = 0; k < count_ && !listed; ++k) listed = entries_[k].cursor == e.cursor;
    if (listed && e.thunk) e.thunk(e.cursor);
  }
  FreeBlock(snapshot);
  // An inner walk, started by a handler's edit, leaves the list to the walk
  // that is still reading it.
  if (--walkDepth_ == 0 && count_ == 0 && owner_ && owner_->notifyList == this) {
    owner_->notifyList = nullptr;
    delete this;
  }
}

DSStatus DSBASE::RegisterNotify(DSCursor* cursor, NotifyThunkFn thunk) {
  CriticalSectionGuard guard(Lock());
  if (!thunk) {
    if (!notifyList) return DS_OK;
    notifyList->Remove(cursor);
    // The list goes with its last cursor, unless it is being walked: the
    // walk's end lets it go then.
    if (notifyList->Count() == 0 && !notifyList->Notifying()) {
      delete notifyList;
      notifyList = nullptr;
    }
    return DS_OK;
  }
  if (!notifyList) {
    notifyList = new (kNoThrow) DSNotifyList(this);
    if (!notifyList) return DSERR_NOMEMORY;
  }
  DSStatus status = notifyList->Add(cursor, thunk);
  if (status && notifyList->Count() == 0 && !notifyList->Notifying()) {
    delete notifyList;
    notifyList = nullptr;
  }
  return status;
}
