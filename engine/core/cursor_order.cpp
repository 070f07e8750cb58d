// The order a cursor walks: another index of its dataset by name, or a
// temporary index on given fields that only this cursor uses.
#include <cstring>
#include <new>

#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/fldobj.h"
#include "engine/core/memory.h"

namespace {
// Field counts from here up are negative numbers read as unsigned.
constexpr uint32_t kFirstNegative = 0x80000000u;
}  // namespace

void DSCursor::ReturnAfterReorder(const CursorBookmark& mark) {
  seenCounter_ = index_->changeCounter - 1;
  bookmarkSize_ = kBookmarkSize;
  // The new index holds the record at another place (or, rebuilt, under a
  // higher change counter): the bookmark finds it by record number.
  if (mark.status == DS_OK) GoToBookmark(&mark);
  else GoBeforeFirst();
}

DSStatus DSCursor::SelectIndex(const char* name) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  DSIDX* found = nullptr;
  DSStatus status = base_->FindIndexByName(name, &found);
  if (status) return status;
  if (found == index_) return DS_OK;
  ClearKeyRange();
  CursorBookmark mark{};
  TakeBookmark(&mark);
  // A filter index takes the new order itself, so its filters stay in force.
  DSStatus built = DS_OK;
  if (index_->kind == IDXKIND_FILTER) built = index_->BuildOrder(&found->descriptor, found);
  else UseIndex(found);
  ReturnAfterReorder(mark);
  return built;
}

DSStatus DSCursor::OrderByFields(uint32_t n, const uint32_t* fields, const BOOL* descending,
                                 const BOOL* caseInsensitive) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  // A nested detail's link field leads every index before the given fields.
  const uint32_t link = base_->linkFieldNo;
  const uint32_t lead = link ? 1 : 0;
  if (n == 0 || n >= kFirstNegative || !fields || n + lead > uint32_t{kMaxKeyFields})
    return DSERR_INVALIDPARAM;
  for (uint32_t i = 0; i < n; ++i)
    if (fields[i] == 0 || fields[i] > fieldCount_) return DSERR_INVALIDPARAM;
  CursorBookmark mark{};
  TakeBookmark(&mark);
  ClearKeyRange();

  IndexDescriptor d{};
  d.fieldCount = static_cast<int32_t>(n + lead);
  if (link) d.fields[0] = static_cast<int32_t>(link);
  for (uint32_t i = 0; i < n; ++i) {
    d.fields[lead + i] = static_cast<int32_t>(fields[i]);
    d.descending[lead + i] = descending && descending[i] ? 1 : 0;
    d.caseInsensitive[lead + i] = caseInsensitive && caseInsensitive[i] ? 1 : 0;
  }
  std::memcpy(d.name, Field(fields[0]).name, sizeof d.name);
  if (SameIndexDescriptor(d, index_->descriptor, 1, 1)) return DS_OK;
  // Refused before anything is rebuilt: a filter index empties itself
  // before it takes a key description.
  for (uint32_t i = 0; i < n; ++i)
    if (!IsKeyFieldType(Field(fields[i]).fieldType)) return DSERR_INVALIDFLDTYPE;

  // An index whose keys begin with these holds the records already in an
  // order close to the new one.
  DSIDX* subset = nullptr;
  if (base_->FindIndexByDescriptor(&d, &subset) != DS_OK) subset = nullptr;
  DSStatus built = DS_OK;
  if (index_->kind == IDXKIND_FILTER || index_->temporary) {
    built = index_->BuildOrder(&d, subset == index_ ? nullptr : subset);
  } else {
    auto* fresh = new (kNoThrow) DSIDX(base_);
    if (!fresh) return DSERR_NOMEMORY;
    built = fresh->BuildOrder(&d, subset);
    if (built) {
      delete fresh;
      return built;
    }
    // Its first user is this cursor, and it goes with it.
    fresh->temporary = 1;
    base_->RegisterIndex(fresh);
    DSIDX* old = index_;
    index_ = fresh;
    base_->ReleaseIndex(old);
  }
  --masterSequenceSeen_;  // a detail cursor limits itself to its master again
  ReturnAfterReorder(mark);
  return built;
}
