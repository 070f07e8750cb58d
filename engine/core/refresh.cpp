// Refreshing records from fresh rows: a record takes the provider's values
// while the client's own changes stay, and its nested details follow the
// provider's rows.
#include <cstring>
#include <new>

#include "engine/core/blobstore.h"
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/dslinklist.h"
#include "engine/core/memory.h"
#include "engine/core/refreshjournal.h"

namespace {
// A heap block from the engine's helpers, freed with its scope.
struct ScratchBlock {
  void* data = nullptr;
  ~ScratchBlock() { FreeBlock(data); }
  DSStatus Make(size_t bytes) { return AllocBlock(bytes ? bytes : 1, &data, true); }
  template <typename T>
  T* As() const { return static_cast<T*>(data); }
};

bool IsBlobField(const FieldDescriptor& f) {
  return f.fieldType == fldBLOB && f.length == static_cast<int32_t>(sizeof(BlobHandle));
}

// The 32-bit value of a stored field and its BlankState.
uint32_t StoredWord(DSBASE* base, uint32_t recordNo, uint32_t fieldNo, uint8_t* blank) {
  uint32_t value = 0;
  *blank = BLANKSTATE_BLANK;
  if (base->ReadStoredField(recordNo, fieldNo, &value, blank) != DS_OK) *blank = BLANKSTATE_BLANK;
  return value;
}

// Takes rows inserted so far out again, newest first, when an append fails.
void DropInsertedRows(DSBASE* detail, const uint32_t* rows, uint32_t count) {
  for (uint32_t i = count; i > 0; --i) {
    if (detail->DeleteStored(rows[i - 1]) == DS_OK) detail->FreeRecordSlot(rows[i - 1]);
  }
}
}  // namespace

DSStatus DSBASE::CopyFieldIntoBuffer(uint8_t* buffer, uint32_t f, DSBASE* source, uint32_t row) {
  const FieldDescriptor& d = Field(f);
  uint8_t* from = nullptr;
  uint8_t blank = BLANKSTATE_BLANK;
  DSStatus status = source->StoredFieldPtr(row, f, &from, &blank);
  if (status) return status;
  if (blank != BLANKSTATE_VALUE || d.length <= 0) return SetBlankState(buffer, 0, f, blank);
  if (IsBlobField(d)) {
    BlobHandle handle = 0;
    std::memcpy(&handle, from, sizeof handle);
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    // A blob that was not fetched keeps its size word for a later fetch.
    if (handle > 0 && source->blobStore && source->blobStore->BlobData(handle, &length, &bytes) == DS_OK)
      return WriteBufferBlob(buffer, f, 0, bytes, length) ? DSERR_NOMEMORY : DS_OK;
    if (handle > 0) handle = 0;
    std::memcpy(buffer + d.offset, &handle, sizeof handle);
    buffer[d.blankOffset] = BLANKSTATE_VALUE;
    return DS_OK;
  }
  std::memcpy(buffer + d.offset, from, static_cast<size_t>(d.length));
  buffer[d.blankOffset] = BLANKSTATE_VALUE;
  return DS_OK;
}

bool DSBASE::FieldsAlike(const DSBASE& other, uint32_t otherFirst) const {
  if (otherFirst == 0) return false;
  for (uint32_t f = 1; f <= fieldCount && f + otherFirst - 1 <= other.fieldCount; ++f) {
    const FieldDescriptor& mine = Field(f);
    const FieldDescriptor& theirs = other.Field(f + otherFirst - 1);
    if (mine.fieldType != theirs.fieldType || mine.length != theirs.length) return false;
    // The other's link ids would land in a field that holds data here.
    if ((theirs.attributes & FIELDATTR_LINKFIELD) && !(mine.attributes & FIELDATTR_LINKFIELD)) return false;
  }
  return true;
}

DSStatus DSBASE::MatchPacketFields(DSBASE* other, uint32_t otherFirst) const {
  if (!other || !FieldsAlike(*other, otherFirst)) return DSERR_DATAPACKETMISMATCH;
  for (uint32_t f = 1; f <= fieldCount && f + otherFirst - 1 <= other->fieldCount; ++f) {
    if (Field(f).fieldType != fldTABLE || !links || !other->links) continue;
    const DetailLink* a = links->LinkOfField(f);
    const DetailLink* b = other->links->LinkOfField(f + otherFirst - 1);
    if (a && b && a->detail && b->detail) {
      DSStatus status = a->detail->MatchPacketFields(b->detail, 1);
      if (status) return status;
    }
  }
  return DS_OK;
}

DSStatus DSBASE::RefreshRecord(uint32_t recordNo, DSBASE* source, uint32_t sourceRecordNo,
                               uint8_t* buffer1, uint8_t* buffer2, BOOL withDetails) {
  (void)buffer2;
  RefreshJournal journal;
  return journal.Finish(RefreshRecordInto(journal, recordNo, source, sourceRecordNo, buffer1, withDetails));
}

DSStatus DSBASE::RefreshRecordInto(RefreshJournal& journal, uint32_t recordNo, DSBASE* source,
                                   uint32_t sourceRecordNo, uint8_t* buffer1, BOOL withDetails) {
  if (!source || !HoldsRecord(recordNo) || !source->HoldsRecord(sourceRecordNo)) return DSERR_OUTOFRANGE;
  // A modified record's oldest version, through the originals of its modifies.
  uint32_t oldest = recordNo;
  if ((stateColumn[recordNo - 1] & ROWSTATE_MODIFIED) && changeLog) {
    for (uint32_t steps = 0, o = 0; steps <= changeLog->Count() && (o = changeLog->OriginalOf(oldest)) != 0; ++steps)
      oldest = o;
  }
  const bool unchanged = oldest != recordNo && RecordsEqualAcross(oldest, source, sourceRecordNo, TRUE, nullptr);
  // Memory first: the spare slot every overlay writes through, the walk's
  // flags, and the versions as they are, which the journal puts back when
  // anything later fails (the details write link ids into them).
  ScratchBlock flagBlock, skipBlock;
  const bool walk = !unchanged && oldest != recordNo;
  const bool details = withDetails && links;
  DSStatus status = EnsureSpareSlot();
  if (!status && walk && !buffer1) status = flagBlock.Make(fieldCount);
  if (!status && walk) status = skipBlock.Make(size_t{fieldCount} * sizeof(int32_t));
  if (!status && (details || !unchanged)) status = journal.KeepVersions(this, recordNo);
  if (!status && details) status = RefreshDetailsInto(journal, recordNo, source, sourceRecordNo);
  if (status || unchanged) return status;
  uint8_t* flags = buffer1 ? buffer1 : flagBlock.As<uint8_t>();
  int32_t* skip = skipBlock.As<int32_t>();
  // Newer versions first: each keeps the fields the client changed in it,
  // and takes the provider's values in the others. A version equal to the
  // oldest takes them all, and the walk goes on, so that the oldest is
  // compared before it changes and every version is refreshed.
  for (uint32_t v = recordNo, steps = 0; walk && v != oldest && v != 0 && steps <= changeLog->Count(); ++steps) {
    std::memset(flags, 1, fieldCount);
    RecordsEqual(v, oldest, TRUE, flags);
    for (uint32_t f = 0; f < fieldCount; ++f) skip[f] = flags[f] ? 0 : 1;
    status = OverlayFromRecord(v, source, sourceRecordNo, 0, skip);
    if (status) return status;
    v = changeLog->OriginalOf(v);
  }
  // The oldest version (the record itself when unmodified) takes every value the provider sent.
  return OverlayFromRecord(oldest, source, sourceRecordNo, 0, nullptr);
}

DSStatus DSBASE::WriteLinkIdIntoVersions(uint32_t recordNo, uint32_t fieldNo, uint32_t linkId) {
  DSStatus status = SetStoredValue(recordNo, fieldNo, &linkId, BLANKSTATE_VALUE);
  uint32_t v = recordNo;
  for (uint32_t steps = 0; !status && changeLog && steps <= changeLog->Count(); ++steps) {
    v = changeLog->OriginalOf(v);
    if (v == 0) break;
    status = SetStoredValue(v, fieldNo, &linkId, BLANKSTATE_VALUE);
  }
  return status;
}

DSStatus DSBASE::RefreshDetails(uint32_t recordNo, DSBASE* source, uint32_t sourceRecordNo) {
  if (!links || !source) return DS_OK;
  RefreshJournal journal;
  DSStatus status = journal.KeepVersions(this, recordNo);
  if (!status) status = RefreshDetailsInto(journal, recordNo, source, sourceRecordNo);
  return journal.Finish(status);
}

DSStatus DSBASE::RefreshDetailsInto(RefreshJournal& journal, uint32_t recordNo, DSBASE* source,
                                    uint32_t sourceRecordNo) {
  if (!links || !source) return DS_OK;
  for (uint32_t i = 1; i <= links->Count(); ++i) {
    DetailLink* link = links->LinkAt(i);
    const uint32_t f = link->nestedField;
    if (!link->detail || f == 0 || f > fieldCount) continue;
    DetailLink* sourceLink = source->links ? source->links->LinkOfField(f) : nullptr;
    if (!sourceLink || !sourceLink->detail) continue;
    uint8_t mine = BLANKSTATE_BLANK, theirs = BLANKSTATE_BLANK;
    const uint32_t id = StoredWord(this, recordNo, f, &mine);
    const uint32_t sourceId = StoredWord(source, sourceRecordNo, f, &theirs);
    const bool sourceBlank = theirs != BLANKSTATE_VALUE;
    DSStatus status = DS_OK;
    if (theirs == BLANKSTATE_UNCHANGED) continue;
    if (!sourceBlank && (sourceId & kLinkIdNotFetched)) {
      // The provider's own details were not fetched, so it sends no rows:
      // the record keeps what it holds, and one without details learns
      // that it has some to fetch.
      if (mine == BLANKSTATE_VALUE) continue;
      if (link->detailCursor) link->detailCursor->FollowMasterAgain();
      status = WriteLinkIdIntoVersions(recordNo, f, nextLinkId | kLinkIdNotFetched);
      if (status) return status;
      ++nextLinkId;
      continue;
    }
    if (mine != BLANKSTATE_VALUE && sourceBlank) {
      if (link->detailCursor) link->detailCursor->FollowMasterAgain();
    } else if (mine == BLANKSTATE_VALUE && (id & kLinkIdNotFetched)) {
      if (link->detailCursor) link->detailCursor->FollowMasterAgain();
      if (sourceBlank) {
        status = SetStoredValue(recordNo, f, nullptr, BLANKSTATE_BLANK);
      } else {
        const uint32_t fetched = id & ~kLinkIdNotFetched;
        status = journal.KeepAppend(link->detail);
        if (!status) status = AppendDetailRows(link->detail, sourceLink, fetched, sourceId, FALSE);
        if (!status) status = WriteLinkIdIntoVersions(recordNo, f, fetched);
      }
    } else if (sourceBlank) {
      // The rows go once the whole refresh has succeeded.
      status = journal.RemoveLater(link, id, TRUE);
      if (!status) status = SetStoredValue(recordNo, f, nullptr, BLANKSTATE_BLANK);
    } else if (mine == BLANKSTATE_VALUE) {
      status = journal.KeepAppend(link->detail);
      if (!status) status = AppendDetailRows(link->detail, sourceLink, id, sourceId, FALSE);
    } else {
      // A record without a link id gets the next one for the rows it takes.
      const uint32_t given = nextLinkId;
      status = journal.KeepAppend(link->detail);
      if (!status) status = AppendDetailRows(link->detail, sourceLink, given, sourceId, FALSE);
      if (!status) status = WriteLinkIdIntoVersions(recordNo, f, given);
      if (!status) ++nextLinkId;
    }
    if (status) return status;
  }
  return DS_OK;
}

DSStatus DSBASE::AppendDetailRows(DSBASE* detail, DetailLink* sourceLink, uint32_t linkId,
                                  uint32_t sourceLinkId, BOOL keepNested) {
  if (!detail || !sourceLink || !sourceLink->detail) return DSERR_INVALIDPARAM;
  DSBASE* source = sourceLink->detail;
  uint32_t count = 0;
  uint32_t* listed = nullptr;
  DSStatus status = ListDetailRows(sourceLink, TRUE, sourceLinkId, &count, &listed);
  if (status) return status;
  // The list is the link's own, so it is copied before rows go in.
  ScratchBlock rows, made, buffer;
  status = rows.Make(size_t{count} * sizeof(uint32_t));
  if (!status) status = made.Make(size_t{count} * sizeof(uint32_t));
  if (!status) status = buffer.Make(detail->recordSize);
  if (status) return status;
  if (count) std::memcpy(rows.data, listed, size_t{count} * sizeof(uint32_t));
  LoggingOff quiet(detail);
  const uint32_t shared = detail->fieldCount < source->fieldCount ? detail->fieldCount : source->fieldCount;
  uint8_t* record = buffer.As<uint8_t>();
  uint32_t inserted = 0;
  const uint32_t firstLinkId = detail->nextLinkId;
  for (uint32_t i = 0; i < count && !status; ++i) {
    const uint32_t row = rows.As<uint32_t>()[i];
    if (!IsLiveRecordState(source->stateColumn[row - 1])) continue;
    std::memset(record, 0, detail->recordSize);
    std::memset(record + detail->valueAreaSize, BLANKSTATE_BLANK, detail->fieldCount);
    for (uint32_t f = 1; f <= detail->fieldCount && !status; ++f) {
      const FieldDescriptor& d = detail->Field(f);
      if (f == detail->linkFieldNo) {
        status = detail->WriteBufferField(record, f, &linkId);
      } else if (d.fieldType == fldTABLE && !keepNested) {
        // Its own details stay behind: marked not fetched, for a later fetch.
        const uint32_t id = detail->nextLinkId++ | kLinkIdNotFetched;
        status = detail->WriteBufferField(record, f, &id);
      } else if (f <= shared && d.calcKind == 0) {
        status = detail->CopyFieldIntoBuffer(record, f, source, row);
      }
    }
    uint32_t r = 0;
    if (!status) status = detail->InsertStored(record, &r);
    if (!status) made.As<uint32_t>()[inserted++] = r;
  }
  if (status) {
    DropInsertedRows(detail, made.As<uint32_t>(), inserted);
    detail->nextLinkId = firstLinkId;
  }
  return status;
}

DSStatus RemoveDetailRows(DetailLink* link, uint32_t linkId, BOOL recurse) {
  if (!link || !link->detail) return DSERR_INVALIDPARAM;
  DetailRowRemoval doomed;
  DSStatus status = doomed.Gather(link, linkId, recurse);
  return status ? status : doomed.RemoveAll();
}

// ---- Refresh from a packet of fresh rows ----

namespace {
// A dataset loaded from a packet, released with its scope.
struct LoadedPacket {
  DSBASE* base = nullptr;
  ~LoadedPacket() {
    if (base) base->Release();
  }
};
}  // namespace

DSStatus DSBASE::LoadFromPacket(PacketArray packet, DSBASE** loaded, DSStatus notMade) {
  *loaded = nullptr;
  auto* base = new (kNoThrow) DSBASE();
  if (!base) return notMade;
  base->AddRef();
  const DSStatus status = base->AppendPacket(packet, TRUE);
  if (status) {
    base->Release();
    return status;
  }
  *loaded = base;
  return DS_OK;
}

DSStatus DSBASE::FindByDefaultKey(DSBASE* source, uint32_t sourceRecordNo, uint8_t* key,
                                  uint32_t* recordNo) {
  *recordNo = 0;
  const uint32_t n = defaultIndex->KeyCount();
  std::memset(key, 0, recordSize);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t f = static_cast<uint32_t>(defaultIndex->descriptor.fields[k]);
    const FieldDescriptor& d = Field(f);
    uint8_t* from = nullptr;
    uint8_t blank = BLANKSTATE_BLANK;
    DSStatus status = source->StoredFieldPtr(sourceRecordNo, f, &from, &blank);
    if (status) return status;
    key[d.blankOffset] = blank;
    if (blank == BLANKSTATE_VALUE && d.length > 0) std::memcpy(key + d.offset, from, static_cast<size_t>(d.length));
  }
  uint32_t position = 0;
  DSStatus status = defaultIndex->SearchKey(n, 0, &position, TRUE, key);
  if (status) return status;
  *recordNo = defaultIndex->RecordAt(position);
  return *recordNo ? DS_OK : DSERR_RECNOTFOUND;
}

DSStatus DSBASE::RefreshFromPacket(PacketArray packet, uint32_t recordNo, intptr_t, intptr_t) {
  // The fresh rows, in a dataset of their own.
  LoadedPacket loaded;
  DSStatus status = LoadFromPacket(packet, &loaded.base);
  if (status) return status;
  DSBASE* rows = loaded.base;
  const uint32_t n = rows->liveCount;
  // One row for a given record, and keys to find records by otherwise.
  if (n == 0 || (recordNo != 0 && n != 1)) return DSERR_NOTSUPPORTED;
  if (recordNo == 0 && (!defaultIndex || !defaultIndex->IsUnique() || defaultIndex->KeyCount() == 0))
    return DSERR_NOTSUPPORTED;
  // The fields both sides have must agree before anything changes, and the
  // rows must hold the key they are found by.
  status = MatchPacketFields(rows, 1);
  if (status) return status;
  for (uint32_t k = 0; recordNo == 0 && k < defaultIndex->KeyCount(); ++k)
    if (static_cast<uint32_t>(defaultIndex->descriptor.fields[k]) > rows->fieldCount)
      return DSERR_DATAPACKETMISMATCH;
  if (recordNo) {
    status = CheckRecordNumber(recordNo);
    if (status) return status;
  }
  ScratchBlock key, work;
  status = key.Make(recordSize);
  if (!status) status = work.Make(recordSize);
  if (status) return status;
  // All records or none: the journal puts back those refreshed before a failure.
  RefreshJournal journal;
  uint32_t done = 0;
  for (uint32_t slot = 1; slot < rows->nextRecordNo && done < n && !status; ++slot) {
    if (!IsLiveRecordState(rows->stateColumn[slot - 1])) continue;
    uint32_t target = done == 0 ? recordNo : 0;
    ++done;
    if (target == 0) {
      // A row whose key the dataset lacks names no record: it is passed over.
      status = FindByDefaultKey(rows, slot, key.As<uint8_t>(), &target);
      if (status == DSERR_RECNOTFOUND) {
        status = DS_OK;
        continue;
      }
      if (status) break;
    }
    status = RefreshRecordInto(journal, target, rows, slot, work.As<uint8_t>(), TRUE);
  }
  return journal.Finish(status);
}

DSStatus DSBASE::Reserved26(intptr_t, intptr_t, intptr_t) { return DS_OK; }
