// The cursor's moves, ordinals, counts and bookmarks, and how it keeps its
// place while its index changes.
//
// Positions are unsigned: low - 1 is 0 without a range, and targets are
// computed in 64 bits so that a step of any size cannot wrap around.
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/memory.h"

namespace {
bool gShortSteps = true;
}  // namespace

void SetCursorShortSteps(bool on) { gShortSteps = on; }

// ---- Keeping in step with the index ----

uint32_t DSCursor::RecordAtPosition(uint32_t position) const { return index_->RecordAt(position); }

void DSCursor::FillRecordCache(uint32_t recordNo) {
  cachedIndex_ = index_;
  cachedIndexId_ = index_->id;
  cachedChanges_ = index_->changeCounter;
  cachedReplaces_ = index_->replaceCounter;
  cachedPosition_ = position_;
  cachedRecordNo_ = recordNo;
}

uint32_t DSCursor::FindRecord(uint32_t recordNo) const {
  // Only slots that hold a record can be entries; anything else would be
  // read as a key outside the store.
  if (recordNo == 0 || recordNo >= base_->nextRecordNo || recordNo > base_->capacity) return 0;
  // Outside a delta, ordinary and filter indexes hold live records only, so
  // an erased or replaced version needs no search.
  const bool liveOnly = !base_->isDelta && index_->kind != IDXKIND_CHANGE;
  if (liveOnly && !IsLiveRecordState(base_->stateColumn[recordNo - 1])) return 0;
  return index_->PositionOfRecord(recordNo);
}

uint32_t DSCursor::FindNearNoted(uint32_t recordNo) const {
  if (notedPosition_ >= 1 && notedPosition_ <= index_->entryCount && RecordAtPosition(notedPosition_) == recordNo)
    return notedPosition_;
  return FindRecord(recordNo);
}

DSStatus DSCursor::ComputeRangeBounds() {
  CriticalSectionGuard guard(base_->Lock());
  // The key range's sides narrow the bounds (cursor_keys.cpp): each side's
  // key searched for in the current index.
  low_ = 1;
  high_ = index_->entryCount;
  if (!hasRange_) return DS_OK;
  uint8_t* lowCopy = nullptr;
  uint8_t* highCopy = nullptr;
  DSStatus status = LowSideSet() ? KeyInDatasetLayout(lowKey_, &lowCopy) : DS_OK;
  if (!status && HighSideSet()) status = KeyInDatasetLayout(highKey_, &highCopy);
  if (status) {
    // Without its keys the range is shown empty rather than too wide.
    high_ = 0;
  } else {
    if (LowSideSet()) low_ = LowBound(lowCopy ? lowCopy : lowKey_);
    if (HighSideSet()) high_ = HighBound(highCopy ? highCopy : highKey_);
  }
  FreeBlock(lowCopy);
  FreeBlock(highCopy);
  return status;
}

void DSCursor::PlaceBeforeFirst() {
  status_ = DSERR_BOF;
  position_ = low_ - 1;
}

void DSCursor::PlaceAfterLast() {
  status_ = DSERR_EOF;
  position_ = high_ + 1;
}

void DSCursor::Relocate() {
  const uint32_t wanted = notedRecordNo_;
  if (wanted == 0) {
    // Nothing was noted here (a crack outside the index): only the bounds count.
    if (uint64_t{position_} + 1 <= low_) PlaceBeforeFirst();
    else if (position_ >= uint64_t{high_} + 1) PlaceAfterLast();
    return;
  }
  const uint32_t found = FindNearNoted(wanted);
  if (found) {
    position_ = found;
    if (uint64_t{found} + 1 <= low_) PlaceBeforeFirst();
    else if (found >= uint64_t{high_} + 1) PlaceAfterLast();
    return;
  }
  status_ = DSERR_RECDELETED;
  // The place after the last record is the furthest the erased one can have left.
  if (position_ > uint64_t{high_} + 1) position_ = high_ + 1;
  // In a unique order the record that followed is the first with a greater key.
  if (index_->KeyCount() > 0 && index_->IsUnique()) {
    uint32_t place = 0;
    if (index_->SearchRecord(index_->KeyCount(), wanted, &place, 0) == DSERR_RECNOTFOUND &&
        place < uint64_t{high_} + 1)
      position_ = place + 1;
  }
}

void DSCursor::SyncToIndex() {
  // 1. Nothing to do while the index is unchanged.
  if (index_->changeCounter == seenCounter_) return;
  // 2. Under the lock, the bounds afresh.
  CriticalSectionGuard guard(base_->Lock());
  ComputeRangeBounds();
  // 3. The noted record's place (the ends stay ends).
  if (!AtEnd(status_)) Relocate();
  // 4. The index's counter seen.
  seenCounter_ = index_->changeCounter;
  ++sequence_;
}

void DSCursor::NotePosition() {
  if (!AtEnd(status_)) {
    CriticalSectionGuard guard(base_->Lock());
    notedRecordNo_ = RecordAtPosition(position_);
    FillRecordCache(notedRecordNo_);
  }
  if (position_ != notedPosition_) {
    notedPosition_ = position_;
    ++sequence_;
  }
  if (status_ != notedStatus_) {
    notedStatus_ = status_;
    ++sequence_;
  }
}

void DSCursor::MovePrologue() {
  // Master links come later; until then no cursor has a master.
  if (master_) FollowMaster();
  SyncToIndex();
}

// ---- Moves ----

DSStatus DSCursor::GoBeforeFirst() {
  if (!base_) return DSERR_NOTSUPPORTED;
  status_ = DSERR_BOF;
  SyncToIndex();
  position_ = low_ - 1;
  NotePosition();
  return DS_OK;
}

DSStatus DSCursor::GoAfterLast() {
  if (!base_) return DSERR_NOTSUPPORTED;
  status_ = DSERR_EOF;
  SyncToIndex();
  position_ = high_ + 1;
  NotePosition();
  return DS_OK;
}

DSStatus DSCursor::StepForward(uint32_t n) {
  // At 8708 the record that followed the erased one stands at the position
  // already: it is the first record reached. The platform steps forward by
  // one after a delete, so the cursor must not skip it, also when the
  // erased record was the second-to-last.
  bool standsOnNext = status_ == DSERR_RECDELETED;
  if (status_ == DSERR_BOF || uint64_t{position_} + 1 < low_) {
    position_ = low_ - 1;
    standsOnNext = false;
  }
  const uint64_t end = uint64_t{high_} + 1;
  const uint64_t target = uint64_t{position_} + n - (standsOnNext ? 1 : 0);
  if (position_ >= end || target >= end) {
    position_ = high_ + 1;
    return DSERR_EOF;
  }
  position_ = static_cast<uint32_t>(target);
  return DS_OK;
}

DSStatus DSCursor::StepBackward(uint64_t m) {
  // From a crack before a record the record before the crack is the first
  // one reached.
  if (status_ == DSERR_EOF) position_ = high_ + 1;
  if (status_ == DSERR_BOF || status_ == DSERR_NOCURRREC) --m;
  int64_t target = int64_t{position_} - static_cast<int64_t>(m);
  if (target > int64_t{high_}) target = high_;  // nothing lies beyond the last record
  if (uint64_t{position_} + 1 <= low_ || target + 1 <= int64_t{low_}) {
    position_ = low_ - 1;
    return DSERR_BOF;
  }
  position_ = static_cast<uint32_t>(target);
  return DS_OK;
}

bool DSCursor::StepToNext() {
  // From a record before the last of the range, with no master to follow and
  // the index as the cursor saw it last, StepBy(1) comes to this: the
  // prologue does nothing, StepForward lands on the next position with
  // status 0, and NotePosition notes it. It must leave exactly what those
  // leave; false, with nothing changed, where it does not apply.
  if (!gShortSteps || master_ || status_ != DS_OK || position_ < low_ || position_ >= high_ ||
      index_->changeCounter != seenCounter_)
    return false;
  CRITICAL_SECTION* const lock = base_->Lock();
  if (!TryEnterCriticalSection(lock)) return false;
  const uint32_t position = ++position_;
  notedRecordNo_ = RecordAtPosition(position);
  FillRecordCache(notedRecordNo_);
  LeaveCriticalSection(lock);
  if (position != notedPosition_) {
    notedPosition_ = position;
    ++sequence_;
  }
  if (notedStatus_ != DS_OK) {
    notedStatus_ = DS_OK;
    ++sequence_;
  }
  return true;
}

DSStatus DSCursor::StepBy(int32_t count) {
  if (!base_) return DSERR_NOTSUPPORTED;
  if (count == 1 && StepToNext()) return DS_OK;
  // 1. The prologue; a step of 0 only answers the status.
  MovePrologue();
  if (count == 0) return status_;
  // 2-3. Forward or backward.
  const DSStatus result = count > 0 ? StepForward(static_cast<uint32_t>(count))
                                    : StepBackward(static_cast<uint64_t>(-int64_t{count}));
  // 4. The result is the new status, and the place is noted.
  status_ = result;
  NotePosition();
  return result;
}

DSStatus DSCursor::GoToOrdinal(uint32_t ordinal) {
  if (!base_) return DSERR_NOTSUPPORTED;
  MovePrologue();
  const uint64_t target = uint64_t{ordinal} + low_ - 1;
  DSStatus result = DS_OK;
  if (target + 1 <= low_) {
    position_ = low_ - 1;
    result = DSERR_BOF;
  } else if (target >= uint64_t{high_} + 1) {
    position_ = high_ + 1;
    result = DSERR_EOF;
  } else {
    position_ = static_cast<uint32_t>(target);
  }
  status_ = result;
  NotePosition();
  return result;
}

// ---- Ordinals and counts ----

DSStatus DSCursor::GetOrdinal(uint32_t* ordinal) {
  if (!base_) return DSERR_NOTSUPPORTED;
  MovePrologue();
  if (status_ != DS_OK) return status_;
  if (ordinal) *ordinal = position_ - low_ + 1;
  return DS_OK;
}

DSStatus DSCursor::GetRecordNo(uint32_t* recordNo) {
  uint32_t ordinal = 0;
  DSStatus status = GetOrdinal(&ordinal);
  if (status == DS_OK && recordNo) *recordNo = RecordAtPosition(ordinal + low_ - 1);
  return status;
}

DSStatus DSCursor::CountRecords(uint32_t* count) {
  if (!base_) return DSERR_NOTSUPPORTED;
  // A detail whose master stands on no record has no records.
  if (master_ && FollowMaster() == DSERR_NOCURRREC) {
    if (count) *count = 0;
    return DS_OK;
  }
  SyncToIndex();
  const int64_t n = int64_t{high_} - int64_t{low_} + 1;
  if (masterLinkId_ < 0) {
    if (count) *count = kDetailsNotFetchedCount;
    return DSERR_DETAILSNOTFETCHED;
  }
  if (count) *count = n > 0 ? static_cast<uint32_t>(n) : 0;
  return DS_OK;
}

// ---- Bookmarks ----

DSStatus DSCursor::TakeBookmark(CursorBookmark* bookmark) {
  if (!base_) return DSERR_NOTSUPPORTED;
  if (!bookmark) return DSERR_INVALIDPARAM;
  CriticalSectionGuard guard(base_->Lock());
  CursorBookmark mark{};
  mark.position = position_;
  mark.status = static_cast<uint32_t>(status_);
  mark.recordNo = RecordAtPosition(position_);
  mark.changeCounter = seenCounter_;
  mark.indexId = index_->id;
  *bookmark = mark;
  return DS_OK;
}

DSStatus DSCursor::GoToBookmark(const CursorBookmark* bookmark) {
  if (!base_) return DSERR_NOTSUPPORTED;
  if (!bookmark) return DSERR_INVALIDPARAM;
  CriticalSectionGuard guard(base_->Lock());
  const CursorBookmark mark = *bookmark;
  // 1. Follow the master; the bounds afresh when the index changed.
  if (master_) FollowMaster();
  if (index_->changeCounter != seenCounter_) ComputeRangeBounds();
  // 2. By position in an unchanged order, else by record number.
  const bool sameOrder = mark.indexId == index_->id && mark.changeCounter == index_->changeCounter;
  const uint32_t position = sameOrder ? mark.position : FindRecord(mark.recordNo);
  // 3. A place outside the bounds is an end; else the bookmark's status.
  if (position >= uint64_t{high_} + 1) return GoAfterLast();
  if (uint64_t{position} + 1 <= low_) return GoBeforeFirst();
  position_ = position;
  status_ = static_cast<DSStatus>(mark.status);
  seenCounter_ = mark.changeCounter;
  NotePosition();
  return DS_OK;
}

DSStatus DSCursor::OrderOfBookmarks(const CursorBookmark* first, const CursorBookmark* second,
                                    int32_t* order) {
  if (!base_) return DSERR_NOTSUPPORTED;
  if (!first || !second) return DSERR_INVALIDPARAM;
  const uint32_t a = first->position, b = second->position;
  if (order) *order = a == b ? 0 : (a < b ? -1 : 1);
  return DS_OK;
}
