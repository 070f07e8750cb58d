/*
 * Collects undo entries for a refresh in one array, then either runs the postponed removals or
 * plays the array back in reverse. Touch, KeepVersions and KeepAppend have to run before the
 * change they cover, because they copy what the dataset holds at that moment. KeepVersions and
 * KeepAppend both begin with Touch, so a dataset's kTouched entry lies before its version and
 * append entries and is undone after them. RemoveLater only lists rows, through DetailRowRemoval.
 * The caller ends with Finish, whose status argument picks between the two ways out.
 */
#include "engine/core/refreshjournal.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/blobstore.h"
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dslinklist.h"
#include "engine/core/memory.h"

namespace {
// The length test matters because callers read the stored field straight into a BlobHandle
// variable, which has room for exactly that many bytes.
bool IsBlobField(const FieldDescriptor& f) {
  return f.fieldType == fldBLOB && f.length == static_cast<int32_t>(sizeof(BlobHandle));
}
}  // namespace

LoggingOff::LoggingOff(DSBASE* base) : base_(base), was_(base->noLog) { base_->noLog = 1; }
// Restores the saved value rather than 0, so a scope nested in another one, or on a dataset
// already not logging, leaves logging off.
LoggingOff::~LoggingOff() { base_->noLog = was_; }

RefreshJournal::~RefreshJournal() {
  for (uint32_t i = 0; i < count_; ++i) Free(entries_[i]);
  std::free(entries_);
  std::free(touched_);
}

// Also used on an entry KeepVersions could not complete; entries start zeroed, so pointers not yet
// filled are null here.
void RefreshJournal::Free(Entry& entry) {
  FreeBlock(entry.image);
  if (entry.blobs) {
    for (uint32_t f = 0; f < entry.base->fieldCount; ++f) FreeLocked(entry.blobs[f].bytes);
    FreeBlock(entry.blobs);
  }
  delete entry.removal;
  entry = Entry{};
}

DSStatus RefreshJournal::Reserve() {
  if (count_ < capacity_) return DS_OK;
  const uint32_t grown = capacity_ ? capacity_ * 2 : 16;
  auto* bigger = static_cast<Entry*>(TryRealloc(entries_, size_t{grown} * sizeof(Entry)));
  if (!bigger) return DSERR_NOMEMORY;
  // Replaced only on success: after a failed growth the old array still holds the entries PutBack
  // needs.
  entries_ = bigger;
  capacity_ = grown;
  return DS_OK;
}

DSStatus RefreshJournal::Touch(DSBASE* base) {
  for (uint32_t i = 0; i < touchedCount_; ++i)
    if (touched_[i] == base) return DS_OK;
  if (touchedCount_ == touchedCapacity_) {
    const uint32_t grown = touchedCapacity_ ? touchedCapacity_ * 2 : 4;
    auto* bigger = static_cast<DSBASE**>(TryRealloc(touched_, size_t{grown} * sizeof(DSBASE*)));
    if (!bigger) return DSERR_NOMEMORY;
    touched_ = bigger;
    touchedCapacity_ = grown;
  }
  // Room is made before the dataset is listed as touched, so after a failure here a later Touch
  // tries again instead of finding it listed without an entry.
  DSStatus status = Reserve();
  if (status) return status;
  touched_[touchedCount_++] = base;
  Entry entry{};
  entry.kind = Kind::kTouched;
  entry.base = base;
  entry.nextLinkId = base->nextLinkId;
  entry.blobCount = base->blobStore ? base->blobStore->Count() : 0;
  // A dataset without a store counts as marked at 0, so a store that appears later gets its mark
  // set once its blobs are discarded.
  entry.blobMarkAtCount = !base->blobStore || base->blobStore->UndoMark() == base->blobStore->Count();
  entries_[count_++] = entry;
  return DS_OK;
}

DSStatus RefreshJournal::KeepVersions(DSBASE* base, uint32_t recordNo) {
  DSStatus status = Touch(base);
  // The chain of originals; a log read from a packet could loop.
  uint32_t v = recordNo;
  // A number of 0, one past the last record or an inaccessible slot ends the walk without an
  // error.
  for (uint32_t steps = 0; !status && v >= 1 && v < base->nextRecordNo && base->IsAccessibleSlot(v); ++steps) {
    status = Reserve();
    Entry entry{};
    entry.kind = Kind::kVersion;
    entry.base = base;
    entry.recordNo = v;
    if (!status) status = AllocBlock(base->SlotImageSize(), reinterpret_cast<void**>(&entry.image), false);
    if (!status && base->blobFieldCount)
      status = AllocBlock(size_t{base->fieldCount} * sizeof(BlobCopy), reinterpret_cast<void**>(&entry.blobs), true);
    for (uint32_t f = 1; !status && entry.blobs && f <= base->fieldCount; ++f) {
      // A blob rewritten in place changes bytes the slot image does not hold.
      BlobHandle handle = 0;
      uint8_t blank = BLANKSTATE_BLANK;
      if (!IsBlobField(base->Field(f)) || !base->blobStore) continue;
      // Fields skipped here keep `kept` false from the zeroed block, which tells PutBack to leave
      // their blobs alone.
      if (base->ReadStoredField(v, f, &handle, &blank) != DS_OK || blank != BLANKSTATE_VALUE || handle <= 0) continue;
      uint32_t length = 0;
      const uint8_t* bytes = nullptr;
      if (base->blobStore->BlobData(handle, &length, &bytes) != DS_OK) continue;
      BlobCopy& copy = entry.blobs[f - 1];
      // An empty blob is still marked kept, with null bytes and length 0, so that it becomes empty
      // again if the refresh fills it.
      if (length) {
        copy.bytes = static_cast<uint8_t*>(AllocLocked(length));
        if (!copy.bytes) status = DSERR_NOMEMORY;
        else std::memcpy(copy.bytes, bytes, length);
      }
      copy.length = length;
      copy.kept = true;
    }
    if (status) {
      // The entry is not in the array yet, so the destructor would not find its blocks.
      Free(entry);
      break;
    }
    base->ReadSlotImage(v, entry.image);
    entries_[count_++] = entry;
    // The log's count bounds the walk: with 3 log entries, steps 0 to 4 are kept, five slots at
    // most, and then a looping chain is cut.
    if (!base->changeLog || steps > base->changeLog->Count()) break;
    v = base->changeLog->OriginalOf(v);
  }
  return status;
}

DSStatus RefreshJournal::KeepAppend(DSBASE* detail) {
  DSStatus status = Touch(detail);
  if (!status) status = Reserve();
  if (status) return status;
  Entry entry{};
  entry.kind = Kind::kAppend;
  entry.base = detail;
  entry.recordNo = detail->nextRecordNo;
  entries_[count_++] = entry;
  return DS_OK;
}

DSStatus RefreshJournal::RemoveLater(DetailLink* link, uint32_t linkId, BOOL recurse) {
  if (!link || !link->detail) return DSERR_INVALIDPARAM;
  // Room comes first, so that once the rows are gathered nothing is left that can fail.
  DSStatus status = Reserve();
  if (status) return status;
  auto* removal = new (kNoThrow) DetailRowRemoval();
  if (!removal) return DSERR_NOMEMORY;
  status = removal->Gather(link, linkId, recurse);
  if (status) {
    delete removal;
    return status;
  }
  Entry entry{};
  entry.kind = Kind::kRemoval;
  entry.base = link->detail;
  entry.removal = removal;
  entries_[count_++] = entry;
  return DS_OK;
}

DSStatus RefreshJournal::Finish(DSStatus status) {
  if (status) {
    PutBack();
    return status;
  }
  // Removals run last and in the order recorded, so PutBack never has to bring back a deleted
  // detail row.
  for (uint32_t i = 0; i < count_ && !status; ++i)
    if (entries_[i].kind == Kind::kRemoval) status = entries_[i].removal->RemoveAll();
  return status;
}

void RefreshJournal::PutBack() {
  // Going backwards, a slot kept twice gets its older image last, which is the state before the
  // first change.
  for (uint32_t i = count_; i > 0; --i) {
    Entry& entry = entries_[i - 1];
    DSBASE* base = entry.base;
    switch (entry.kind) {
      case Kind::kRemoval:
        break;  // nothing went yet
      case Kind::kAppend: {
        // Newest first, so that each freed slot is the last one.
        LoggingOff quiet(base);
        // Here r is one past the row handled, and the state column counts from 0. With first row 8
        // and next record number 11, rows 10, 9 and 8 go, their states read at 9, 8 and 7.
        for (uint32_t r = base->nextRecordNo; r > entry.recordNo; --r) {
          if (!IsLiveRecordState(base->stateColumn[r - 2])) continue;
          if (base->DeleteStored(r - 1) == DS_OK) base->FreeRecordSlot(r - 1);
        }
        break;
      }
      case Kind::kVersion: {
        // The image goes back before the blobs, since the handles read below must be the ones the
        // record held when its bytes were copied.
        base->PutBackSlotImage(entry.recordNo, entry.image);
        BlobHandle handle = 0;
        for (uint32_t f = 1; entry.blobs && f <= base->fieldCount; ++f) {
          BlobCopy& copy = entry.blobs[f - 1];
          if (!copy.kept || !base->blobStore) continue;
          uint8_t blank = BLANKSTATE_BLANK;
          if (base->ReadStoredField(entry.recordNo, f, &handle, &blank) != DS_OK || handle <= 0) continue;
          // What comes out is the refresh's, freed with the entry.
          base->blobStore->ExchangeBytes(handle, &copy.bytes, &copy.length);
        }
        break;
      }
      case Kind::kTouched: {
        base->nextLinkId = entry.nextLinkId;
        // Blobs made since belong to no record now.
        DSBlobStore* store = base->blobStore;
        if (!store) break;
        // Handles count from 1, so a saved count of 5 and a present count of 8 discard 8, 7 and 6.
        for (uint32_t h = store->Count(); h > entry.blobCount; --h) store->DiscardBlob(static_cast<BlobHandle>(h));
        if (entry.blobMarkAtCount) store->SetUndoMark();
        break;
      }
    }
  }
}

// ---- Removing detail rows ----

DetailRowRemoval::~DetailRowRemoval() { std::free(items_); }

DSStatus DetailRowRemoval::Add(DSBASE* detail, uint32_t row) {
  if (count_ == capacity_) {
    const uint32_t grown = capacity_ ? capacity_ * 2 : 16;
    auto* bigger = static_cast<Item*>(TryRealloc(items_, size_t{grown} * sizeof(Item)));
    if (!bigger) return DSERR_NOMEMORY;
    items_ = bigger;
    capacity_ = grown;
  }
  items_[count_++] = {detail, row};
  return DS_OK;
}

// Works depth first: if row 4 owns rows 7 and 8 one level down, the list becomes 7, 8, 4. The link
// ids are all read while the rows still exist.
DSStatus DetailRowRemoval::Gather(DetailLink* link, uint32_t linkId, BOOL recurse) {
  DSBASE* detail = link->detail;
  uint32_t count = 0;
  uint32_t* rows = nullptr;
  DSStatus status = ListDetailRows(link, FALSE, linkId, &count, &rows);
  // The list is the link's own; the deeper levels fill their links' lists.
  for (uint32_t i = 0; i < count && !status; ++i) {
    const uint32_t row = rows[i];
    for (uint32_t k = 1; recurse && detail->links && k <= detail->links->Count() && !status; ++k) {
      DetailLink* own = detail->links->LinkAt(k);
      // Without a valid nested field there is no stored link id to follow.
      if (!own->detail || own->nestedField == 0 || own->nestedField > detail->fieldCount) continue;
      uint32_t id = 0;
      uint8_t blank = BLANKSTATE_BLANK;
      if (detail->ReadStoredField(row, own->nestedField, &id, &blank) == DS_OK && blank == BLANKSTATE_VALUE)
        status = Gather(own, id, TRUE);
    }
    // Tested after the descent, so a row in another state is left out itself while its own details
    // are still listed.
    if (!status && detail->stateColumn[row - 1] == ROWSTATE_UNMODIFIED) status = Add(detail, row);
  }
  return status;
}

DSStatus DetailRowRemoval::RemoveAll() {
  DSStatus status = DS_OK;
  for (uint32_t i = 0; i < count_ && !status; ++i) {
    // Two versions of one row share its details, which are listed twice.
    DSBASE* d = items_[i].detail;
    // The second listing of a row finds its slot gone or its state changed and is passed over. The
    // range test comes first because freeing slots can lower the next record number.
    if (items_[i].row >= d->nextRecordNo || d->stateColumn[items_[i].row - 1] != ROWSTATE_UNMODIFIED) continue;
    LoggingOff quiet(d);
    status = d->DeleteStored(items_[i].row);
    if (!status) status = d->FreeRecordSlot(items_[i].row);
  }
  return status;
}
