// The dataset's index registry: one singly linked list of every index that
// orders its records, in order of registration.
#include <cstring>
#include <new>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxchg.h"
#include "platform/nls.h"

namespace {
bool CountsAsVisible(const DSIDX* index) {
  return (index->kind == IDXKIND_ORDINARY || index->kind == IDXKIND_CHANGE) && !index->temporary;
}

bool SameName(uint32_t locale, const char* a, const char* b) {
  return CompareStringA(locale, 0, a, -1, b, -1) == CSTR_EQUAL;
}
}  // namespace

// 1 when b matches a: b's keys begin with a's (with the same flags); without
// `ignoreCount` the key counts must be equal, without `ignoreUnique` the
// uniqueness too.
int SameIndexDescriptor(const IndexDescriptor& a, const IndexDescriptor& b, int ignoreCount,
                        int ignoreUnique) {
  if (!ignoreCount && a.fieldCount != b.fieldCount) return 0;
  if (a.fieldCount > b.fieldCount || a.fieldCount > kMaxKeyFields) return 0;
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
  if (!given) return DSERR_INVALIDPARAM;
  CriticalSectionGuard guard(Lock());
  IndexDescriptor d = *given;
  d.name[kMaxFieldName] = 0;
  if (d.name[0] == 0) std::strcpy(d.name, kDefaultOrderName);

  // A nested detail keeps its link field in front of every key it orders by.
  if (linkFieldNo != 0 && internalIndexDepth == 0 &&
      (d.fieldCount < 1 || d.fields[0] != static_cast<int32_t>(linkFieldNo))) {
    if (d.fieldCount >= kMaxKeyFields || d.fieldCount < 0) return DSERR_INVALIDPARAM;
    std::memmove(&d.fields[1], &d.fields[0], sizeof(int32_t) * d.fieldCount);
    std::memmove(&d.descending[1], &d.descending[0], sizeof(int32_t) * d.fieldCount);
    std::memmove(&d.caseInsensitive[1], &d.caseInsensitive[0], sizeof(int32_t) * d.fieldCount);
    d.fields[0] = static_cast<int32_t>(linkFieldNo);
    d.descending[0] = 0;
    d.caseInsensitive[0] = 0;
    ++d.fieldCount;
  }

  DSIDX* existing = nullptr;
  if (FindIndexByName(d.name, &existing) == DS_OK) {
    if (existing == defaultIndex) {
      if (existing->descriptor.fieldCount > 0 || defaultOrderRedefined) return DSERR_ACTIVEINDEX;
      defaultOrderRedefined = 1;
      return existing->BuildOrder(&d, nullptr);
    }
    return SameIndexDescriptor(d, existing->descriptor, 0, 0) ? DS_OK : DSERR_NAMENOTUNIQUE;
  }

  DSIDX* index = new (std::nothrow) DSIDX(this);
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
  if (index == defaultIndex || index == changeIndex || index->userCount > 1)
    return DSERR_ACTIVEINDEX;
  return ReleaseIndex(index);
}

DSStatus DSBASE::CreateChangeIndex(BOOL recurse) {
  if (isDelta) return DS_OK;
  if (!changeLog) {
    changeLog = new (std::nothrow) DSChangeLog(0, this);
    if (!changeLog) return DSERR_NOMEMORY;
  }
  if (changeIndex) return DS_OK;
  auto* index = new (std::nothrow) DSIDXCHG(this);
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
  // Nested details get theirs with the master/detail links.
  (void)recurse;
  return DS_OK;
}
