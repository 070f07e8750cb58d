// The dataset's index registry: one singly linked list of every index that
// orders its records, in order of registration.
#include <cstring>
#include <new>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxchg.h"
#include "engine/core/dslinklist.h"
#include "engine/core/memory.h"
#include "platform/nls.h"

namespace {
bool CountsAsVisible(const DSIDX* index) {
  return (index->kind == IDXKIND_ORDINARY || index->kind == IDXKIND_CHANGE) && !index->temporary;
}

// Index names fill their 32 bytes without a terminating zero at most. The
// same bytes are the same name in every locale; checked first, a load's
// lookup of its default order opens no collator.
bool SameName(uint32_t locale, const char* indexName, const char* wanted) {
  const size_t length = strnlen(indexName, kMaxFieldName + 1);
  if (std::strlen(wanted) == length && std::memcmp(indexName, wanted, length) == 0) return true;
  return CompareStringA(locale, 0, indexName, static_cast<int>(length), wanted, -1) == CSTR_EQUAL;
}

// Puts `fieldNo` in front of the key fields, with both flags 0, the others
// moving up; 9986 when the descriptor holds no room for another key field.
DSStatus PutFieldInFront(IndexDescriptor& d, uint32_t fieldNo) {
  if (d.fieldCount < 0 || d.fieldCount >= kMaxKeyFields) return DSERR_INVALIDPARAM;
  const size_t moved = sizeof(int32_t) * static_cast<uint32_t>(d.fieldCount);
  std::memmove(&d.fields[1], &d.fields[0], moved);
  std::memmove(&d.descending[1], &d.descending[0], moved);
  std::memmove(&d.caseInsensitive[1], &d.caseInsensitive[0], moved);
  d.fields[0] = static_cast<int32_t>(fieldNo);
  d.descending[0] = 0;
  d.caseInsensitive[0] = 0;
  ++d.fieldCount;
  return DS_OK;
}

// Takes the first key field out, the others moving down.
void TakeFirstFieldOut(IndexDescriptor& d) {
  if (d.fieldCount < 1 || d.fieldCount > kMaxKeyFields) return;
  const size_t moved = sizeof(int32_t) * static_cast<uint32_t>(d.fieldCount - 1);
  std::memmove(&d.fields[0], &d.fields[1], moved);
  std::memmove(&d.descending[0], &d.descending[1], moved);
  std::memmove(&d.caseInsensitive[0], &d.caseInsensitive[1], moved);
  --d.fieldCount;
  d.fields[d.fieldCount] = 0;
  d.descending[d.fieldCount] = 0;
  d.caseInsensitive[d.fieldCount] = 0;
}

bool BeginsWith(const IndexDescriptor& d, uint32_t fieldNo) {
  return d.fieldCount >= 1 && d.fields[0] == static_cast<int32_t>(fieldNo);
}
}  // namespace

// 1 when b matches a: b's keys begin with a's (with the same flags); without
// `ignoreCount` the key counts must be equal, without `ignoreUnique` the
// uniqueness too.
int SameIndexDescriptor(const IndexDescriptor& a, const IndexDescriptor& b, int ignoreCount,
                        int ignoreUnique) {
  if (!ignoreCount && a.fieldCount != b.fieldCount) return 0;
  if (a.fieldCount < 0 || a.fieldCount > b.fieldCount || a.fieldCount > kMaxKeyFields) return 0;
  for (int32_t k = 0; k < a.fieldCount; ++k) {
    if (a.fields[k] != b.fields[k]) return 0;
    if ((a.descending[k] != 0) != (b.descending[k] != 0)) return 0;
    if ((a.caseInsensitive[k] != 0) != (b.caseInsensitive[k] != 0)) return 0;
  }
  if (!ignoreUnique && a.unique != b.unique) return 0;
  return 1;
}

DSStatus DSBASE::RegisterIndex(DSIDX* index) {
  CriticalSectionGuard guard(Lock());
  index->id = ++lastIndexId;
  index->next = nullptr;
  DSIDX** tail = &firstIndex;
  while (*tail) tail = &(*tail)->next;
  *tail = index;
  ++indexCount;
  if (CountsAsVisible(index)) ++visibleIndexCount;
  return DS_OK;
}

DSStatus DSBASE::ReleaseIndex(DSIDX* index) {
  CriticalSectionGuard guard(Lock());
  if (index->userCount > 1) {
    --index->userCount;
    return DS_OK;
  }
  DSIDX** link = &firstIndex;
  while (*link && *link != index) link = &(*link)->next;
  if (!*link) return DSERR_OBJNOTFOUND;
  *link = index->next;
  --indexCount;
  if (CountsAsVisible(index)) --visibleIndexCount;
  if (changeIndex == index) changeIndex = nullptr;
  if (defaultIndex == index) defaultIndex = nullptr;
  delete index;
  return DS_OK;
}

DSStatus DSBASE::FindIndexByName(const char* indexName, DSIDX** out) {
  CriticalSectionGuard guard(Lock());
  if (out) *out = nullptr;
  const char* wanted = (indexName && *indexName) ? indexName : kDefaultOrderName;
  DSIDX* index = firstIndex;
  for (uint32_t i = 0; index && i < indexCount; ++i, index = index->next) {
    if (CountsAsVisible(index) && SameName(localeId, index->descriptor.name, wanted)) {
      if (out) *out = index;
      return DS_OK;
    }
  }
  return DSERR_NOSUCHINDEX;
}

DSStatus DSBASE::DefineIndex(IndexDescriptor* given) {
  // 1. A description is needed; the rest runs under the lock.
  if (!given) return DSERR_INVALIDPARAM;
  CriticalSectionGuard guard(Lock());
  // 2. Unnamed, it is the default order.
  IndexDescriptor d = *given;
  d.name[kMaxFieldName] = 0;
  if (d.name[0] == 0) std::strcpy(d.name, kDefaultOrderName);

  // 3. A nested detail keeps its link field in front of every key it orders by.
  if (linkFieldNo != 0 && internalIndexDepth == 0 && !BeginsWith(d, linkFieldNo)) {
    DSStatus status = PutFieldInFront(d, linkFieldNo);
    if (status) return status;
  }

  // 4-5. A name already taken: only the keyless default order takes keys, once.
  DSIDX* existing = nullptr;
  if (FindIndexByName(d.name, &existing) == DS_OK) {
    if (existing == defaultIndex) {
      if (existing->descriptor.fieldCount > 0 || defaultOrderRedefined) return DSERR_ACTIVEINDEX;
      defaultOrderRedefined = 1;
      DSStatus status = existing->BuildOrder(&d, nullptr);
      // A description the index refused leaves it keyless: a corrected one
      // may still be given.
      if (status && existing->descriptor.fieldCount == 0) defaultOrderRedefined = 0;
      return status;
    }
    return SameIndexDescriptor(d, existing->descriptor, 0, 0) ? DS_OK : DSERR_NAMENOTUNIQUE;
  }

  // 6. A new index, built and registered.
  DSIDX* index = new (kNoThrow) DSIDX(this);
  if (!index) return DSERR_NOMEMORY;
  DSStatus status = index->BuildOrder(&d, nullptr);
  if (status) {
    delete index;
    return status;
  }
  return RegisterIndex(index);
}

DSStatus DSBASE::DropIndex(const char* indexName) {
  if (!indexName || !*indexName) return DSERR_ACTIVEINDEX;
  CriticalSectionGuard guard(Lock());
  DSIDX* index = nullptr;
  DSStatus status = FindIndexByName(indexName, &index);
  if (status) return status;
  // The dataset keeps using its default order and its change index.
  if (index == defaultIndex || index == changeIndex || index->kind == IDXKIND_CHANGE ||
      index->userCount > 1)
    return DSERR_ACTIVEINDEX;
  return ReleaseIndex(index);
}

DSStatus DSBASE::FindIndexByDescriptor(const IndexDescriptor* wanted, DSIDX** out) {
  if (out) *out = nullptr;
  if (!wanted) return DSERR_NOSUCHINDEX;
  DSIDX* index = firstIndex;
  for (uint32_t i = 0; index && i < indexCount; ++i, index = index->next) {
    if (index->kind != IDXKIND_ORDINARY) continue;
    if (!SameIndexDescriptor(*wanted, index->descriptor, 1, 1)) continue;
    if (out) *out = index;
    return DS_OK;
  }
  return DSERR_NOSUCHINDEX;
}

DSStatus DSBASE::RebuildIndexes(BOOL recurse) {
  // 1. A delta keeps every version of a record, so its default order may
  // hold equal keys; a detail's stays ordered by its link field.
  if (isDelta && defaultIndex) {
    IndexDescriptor d = defaultIndex->descriptor;
    d.fieldCount = master ? 1 : 0;
    d.unique = 0;
    // Described anew, so that the comparators match the key count; without
    // a first key field to keep, the order becomes keyless.
    if (defaultIndex->SetKeyDescription(d)) {
      d.fieldCount = 0;
      defaultIndex->SetKeyDescription(d);
    }
  }
  // 2. The statuses of the builds are not answered: a file whose keys
  // disagree with its unique index still opens, with every record in it.
  // Memory running out is: a build that failed for it holds no entries.
  DSStatus outOfMemory = DS_OK;
  DSIDX* index = firstIndex;
  for (uint32_t i = 0; index && i < indexCount; ++i, index = index->next)
    if (index->BuildOrder(nullptr, nullptr) == DSERR_NOMEMORY) outOfMemory = DSERR_NOMEMORY;
  if (outOfMemory) return outOfMemory;
  // 3. The details' indexes as well, when asked.
  for (uint32_t i = 1; recurse && links && i <= links->Count(); ++i) {
    DSBASE* detail = links->LinkAt(i)->detail;
    if (!detail) continue;
    DSStatus status = detail->RebuildIndexes(TRUE);
    if (status) return status;
  }
  return DS_OK;
}

DSStatus DSBASE::ShiftIndexFields(uint32_t fieldNo, DSIDX* only, BOOL insert) {
  if (fieldNo < 1 || fieldNo > fieldCount) return DSERR_INVALIDPARAM;
  DSIDX* index = only ? only : firstIndex;
  for (uint32_t i = 0; index && i < indexCount; ++i, index = index->next) {
    const bool passedOver = index == changeIndex || index->kind == IDXKIND_CHANGE || index->internal;
    if (!passedOver) {
      IndexDescriptor d = index->descriptor;
      // A key that begins with the field already keeps it once.
      DSStatus status = DS_OK;
      if (insert && !BeginsWith(d, fieldNo)) status = PutFieldInFront(d, fieldNo);
      else if (!insert && BeginsWith(d, fieldNo)) TakeFirstFieldOut(d);
      if (!status) status = index->BuildOrder(&d, nullptr);
      if (status) return status;
    }
    if (only) break;
  }
  return DS_OK;
}

DSStatus DSBASE::CreateChangeIndex(BOOL recurse) {
  if (isDelta) return DS_OK;
  if (!changeLog) {
    changeLog = new (kNoThrow) DSChangeLog(0, this);
    if (!changeLog) return DSERR_NOMEMORY;
  }
  if (changeIndex) return DS_OK;
  auto* index = new (kNoThrow) DSIDXCHG(this);
  if (!index) return DSERR_NOMEMORY;
  IndexDescriptor d{};
  std::strcpy(d.name, kChangeIndexName);
  DSStatus status = index->BuildOrder(&d, nullptr);
  if (status) {
    delete index;
    return status;
  }
  RegisterIndex(index);
  changeIndex = index;
  for (uint32_t i = 1; recurse && links && i <= links->Count(); ++i) {
    DSBASE* detail = links->LinkAt(i)->detail;
    if (!detail) continue;
    status = detail->CreateChangeIndex(TRUE);
    if (status) return status;
  }
  return DS_OK;
}
