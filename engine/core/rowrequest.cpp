// Delayed fetch: a packet that asks the provider for what a packet left out
// (blobs, nested details) of the cursor's record, naming the record through
// its path from the top-level dataset, and the merge of the provider's reply.
#include <cstring>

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
template <typename T>
struct Block {
  T* data = nullptr;
  ~Block() { FreeBlock(data); }
  DSStatus Make(size_t count) { return AllocBlock((count ? count : 1) * sizeof(T), reinterpret_cast<void**>(&data), true); }
};

// A dataset this code owns one reference of.
struct Owned {
  DSBASE* base = nullptr;
  ~Owned() {
    if (base) base->Release();
  }
};

// The keys that find a level's record: its first unique index, else the
// cursor's own.
const DSIDX* KeyIndex(const DSBASE* base, const DSIDX* current) {
  for (const DSIDX* index = base->firstIndex; index; index = index->next)
    if (index->kind == IDXKIND_ORDINARY && index->IsUnique() && index->KeyCount() > 0) return index;
  return current;
}

// The detail of `base` reached through its nested field, or null.
DSBASE* DetailThrough(const DSBASE* base, uint32_t nestedField) {
  if (!base || !base->links || nestedField == 0) return nullptr;
  const DetailLink* link = base->links->LinkOfField(nestedField);
  return link ? link->detail : nullptr;
}

// The nested field of `master` whose link leads to `detail`; 0 for none.
uint32_t NestedFieldTo(const DSBASE* master, const DSBASE* detail) {
  if (!master->links) return 0;
  const DetailLink* link = master->links->LinkAt(detail->linkEntryNo);
  return link && link->detail == detail ? link->nestedField : 0;
}

// Change logging off on every level of a dataset.
void LogNothing(DSBASE* base) {
  base->noLog = 1;
  for (uint32_t i = 1; base->links && i <= base->links->Count(); ++i)
    if (DSBASE* detail = base->links->LinkAt(i)->detail) LogNothing(detail);
}

bool Contains(const uint16_t* fields, uint32_t count, uint32_t f) {
  for (uint32_t i = 0; i < count; ++i)
    if (fields[i] == f) return true;
  return false;
}

// The fields a key-only request copies of a level: its keys, the link field
// that ties it to the level above, the field that leads below, and with
// details the master link fields of each of its details.
bool KeyOnlyField(const CursorPathEntry& level, uint32_t f, BOOL details) {
  const DSBASE* base = level.base;
  if (Contains(level.keyFields, level.keyCount, f) || f == base->linkFieldNo || f == level.nestedField) return true;
  for (uint32_t i = 1; details && base->links && i <= base->links->Count(); ++i) {
    const DetailLink* link = base->links->LinkAt(i);
    if (Contains(link->masterLinkFields, link->linkFieldCount, f)) return true;
  }
  return false;
}

// The stored 32-bit word of a field with a value; `present` says whether it has one.
int32_t StoredWord(DSBASE* base, uint32_t recordNo, uint32_t f, bool* present) {
  int32_t value = 0;
  uint8_t blank = BLANKSTATE_BLANK;
  *present = base->ReadStoredField(recordNo, f, &value, &blank) == DS_OK && blank == BLANKSTATE_VALUE;
  return value;
}

// Record `level` of the request: the path record's selected fields, the
// others marked not changed; on the last level what was not fetched is
// marked blank, the request to send it.
DSStatus FillRequestRow(DSBASE* request, const CursorPathEntry& level, bool last, bool keyOnly, BOOL blobs,
                        BOOL details, uint8_t* buffer) {
  DSBASE* base = level.base;
  std::memset(buffer, 0, request->recordSize);
  std::memset(buffer + request->valueAreaSize, BLANKSTATE_UNCHANGED, request->fieldCount);
  DSStatus status = DS_OK;
  for (uint32_t f = 1; f <= request->fieldCount && !status; ++f) {
    const FieldDescriptor& d = base->Field(f);
    bool present = false;
    const int32_t word = d.length == 4 ? StoredWord(base, level.recordNo, f, &present) : 0;
    if (last && blobs && d.fieldType == fldBLOB && present && word < 0) {
      status = request->SetBlankState(buffer, 0, f, BLANKSTATE_BLANK);
      continue;
    }
    if (d.fieldType == fldTABLE && f != level.nestedField) {
      // A nested field names rows of this dataset, none of which the request
      // carries; only details not fetched are asked for.
      if (last && details && present && (static_cast<uint32_t>(word) & kLinkIdNotFetched))
        status = request->SetBlankState(buffer, 0, f, BLANKSTATE_BLANK);
      continue;
    }
    if (keyOnly && !KeyOnlyField(level, f, details)) continue;
    status = request->CopyFieldIntoBuffer(buffer, f, base, level.recordNo);
  }
  return status;
}
}  // namespace

DSStatus DSCursor::CollectPath(CursorPathEntry** entries, BOOL withKeys, uint32_t* levels) {
  *entries = nullptr;
  *levels = 0;
  uint32_t n = 0;
  for (DSCursor* c = this; c; c = c->master_) ++n;
  Block<CursorPathEntry> path;
  DSStatus status = path.Make(n);
  if (status) return status;
  // From this cursor up, filled from the last level.
  uint32_t i = n;
  for (DSCursor* c = this; c; c = c->master_) {
    CursorPathEntry& level = path.data[--i];
    level.base = c->base_;
    status = c->GetRecordNo(&level.currentRecordNo);
    if (status) return status;
    level.recordNo = level.currentRecordNo;
    if (c->base_->changeLog && c->base_->changeLog->ChainStart(level.currentRecordNo, &level.recordNo) == 0)
      level.recordNo = level.currentRecordNo;
    if (i + 1 < n) level.nestedField = NestedFieldTo(c->base_, path.data[i + 1].base);
    const DSIDX* keys = withKeys ? KeyIndex(c->base_, c->index_) : nullptr;
    for (uint32_t k = 0; keys && k < keys->KeyCount() && k < kMaxKeyFields; ++k)
      level.keyFields[level.keyCount++] = static_cast<uint16_t>(keys->descriptor.fields[k]);
  }
  *entries = path.data;
  *levels = n;
  path.data = nullptr;
  return DS_OK;
}

DSStatus DSCursor::BuildRowRequest(BOOL currentRecord, BOOL blobs, BOOL details, BOOL keepMetadata,
                                   PacketArray* packet) {
  if (!base_) return DSERR_NOTSUPPORTED;
  if (!packet) return DSERR_INVALIDPARAM;
  *packet = nullptr;
  // Rows not fetched are a mark of the binary form only.
  if (base_->streamFormat != 0) return DSERR_XMLNODELAYEDFETCH;
  Block<CursorPathEntry> path;
  uint32_t levels = 0;
  DSStatus status = CollectPath(&path.data, TRUE, &levels);
  if (status) return status;
  // The request dataset: kept by the top-level dataset, emptied for each use.
  DSBASE* top = path.data[0].base;
  const bool made = top->requestClone == nullptr;
  if (made) {
    TDSBASE* clone = nullptr;
    status = top->CloneBase(4, TRUE, TRUE, &clone);
    if (status) return status;
    top->requestClone = static_cast<DSBASE*>(clone);
  }
  DSBASE* request = top->requestClone;
  request->RemoveAllRecords();
  LogNothing(request);
  const bool keyOnly = currentRecord || top->updateMode == 2;
  Block<uint8_t> buffer;
  DSBASE* level = request;
  for (uint32_t i = 0; i < levels && !status; ++i) {
    const CursorPathEntry& entry = path.data[i];
    if (!level || level->fieldCount != entry.base->fieldCount || level->recordSize != entry.base->recordSize) {
      status = DSERR_NOTSUPPORTED;
      break;
    }
    FreeBlock(buffer.data);
    buffer.data = nullptr;
    status = buffer.Make(level->recordSize);
    if (!status) status = FillRequestRow(level, entry, i + 1 == levels, keyOnly, blobs, details, buffer.data);
    if (!status) status = level->InsertStored(buffer.data, nullptr);
    if (i + 1 < levels) level = DetailThrough(level, entry.nestedField);
  }
  if (!status) status = request->SetBaseProperty(BASEPROP_WRITER_MODE, keepMetadata ? 0 : 1);
  if (!status) status = request->WritePacket(packet);
  request->RemoveAllRecords();
  if (status && made) {
    top->requestClone = nullptr;
    request->Release();
  }
  return status;
}

DSStatus DSCursor::MergeRowReply(PacketArray packet) {
  if (!base_) return DSERR_NOTSUPPORTED;
  Block<CursorPathEntry> path;
  uint32_t levels = 0;
  DSStatus status = CollectPath(&path.data, FALSE, &levels);
  if (status) return status;
  Owned reply;
  status = DSBASE::LoadFromPacket(packet, &reply.base);
  if (status) return status;
  // Every level of the reply is found, and fits, before anything changes.
  status = path.data[0].base->MatchPacketFields(reply.base, 1);
  if (status) return status;
  Block<DSBASE*> sources;
  Block<uint32_t> rows;
  status = sources.Make(levels);
  if (!status) status = rows.Make(levels);
  if (status) return status;
  DSBASE* level = reply.base;
  for (uint32_t i = 0; i < levels; ++i) {
    if (!level || level->liveCount == 0) return DSERR_NOTSUPPORTED;
    // The reply's first record, or its second when it holds more.
    const uint32_t wanted = level->liveCount >= 2 ? 2 : 1;
    uint32_t found = 0;
    for (uint32_t r = 1; r < level->nextRecordNo && !rows.data[i]; ++r)
      if (IsLiveRecordState(level->stateColumn[r - 1]) && ++found == wanted) rows.data[i] = r;
    sources.data[i] = level;
    if (i + 1 < levels) level = DetailThrough(level, path.data[i].nestedField);
  }
  // The current records take the reply's values, back to their oldest
  // versions; the last level takes its details too. Every level or none.
  RefreshJournal journal;
  for (uint32_t i = 0; i < levels && !status; ++i)
    status = path.data[i].base->RefreshRecordInto(journal, path.data[i].currentRecordNo, sources.data[i],
                                                  rows.data[i], nullptr, i + 1 == levels);
  return journal.Finish(status);
}
