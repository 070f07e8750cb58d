// Telling every index of the dataset about a record change. An index that
// refuses (a key violation in a unique index) must not leave the others
// changed, so the indexes that already took the change are turned back.
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxchg.h"

namespace {
// Applies `change` to the first n indexes in list order; when one fails,
// applies `undo` to those before it and answers the failing status.
template <typename Change, typename Undo>
DSStatus Broadcast(DSIDX* first, uint32_t n, Change change, Undo undo) {
  uint32_t done = 0;
  for (DSIDX* index = first; index && done < n; index = index->next, ++done) {
    DSStatus status = change(index);
    if (!status) continue;
    DSIDX* back = first;
    for (uint32_t i = 0; i < done; ++i, back = back->next) undo(back);
    return status;
  }
  return DS_OK;
}
}  // namespace

DSStatus DSBASE::IndexesInsert(uint32_t recordNo, uint32_t n) {
  return Broadcast(
      firstIndex, n, [&](DSIDX* index) { return index->InsertEntry(recordNo); },
      [&](DSIDX* index) { index->RemoveEntry(recordNo); });
}

DSStatus DSBASE::IndexesRemove(uint32_t recordNo, uint32_t n) {
  return Broadcast(
      firstIndex, n, [&](DSIDX* index) { return index->RemoveEntry(recordNo); },
      [&](DSIDX* index) { index->InsertEntry(recordNo); });
}

DSStatus DSBASE::IndexesReplace(uint32_t newRecordNo, uint32_t oldRecordNo, uint32_t n) {
  return Broadcast(
      firstIndex, n, [&](DSIDX* index) { return index->ReplaceEntry(newRecordNo, oldRecordNo); },
      [&](DSIDX* index) { index->ReplaceEntry(oldRecordNo, newRecordNo); });
}

// The record's slot now holds what the old record number's slot held when
// the indexes took it (in-place edits work in the spare slot, then copy it
// back), so its key finds the entry; the old slot's own key, and at last a
// walk, cover a caller that renumbers before it copies.
DSStatus DSBASE::RenumberInIndexes(uint32_t recordNo, uint32_t oldRecordNo, uint32_t n) {
  uint32_t visited = 0;
  for (DSIDX* index = firstIndex; index && visited < n; index = index->next, ++visited) {
    if (index == changeIndex || index->kind == IDXKIND_CHANGE || index->entryCount == 0) continue;
    const uint32_t position = index->LocateEntry(oldRecordNo, recordNo);
    if (position) {
      index->entries.Set(position, recordNo);
      ++index->replaceCounter;
    }
  }
  return DS_OK;
}
