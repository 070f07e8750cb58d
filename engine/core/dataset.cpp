// The dataset object as a whole: life, information records, status texts and
// emptying.
#include <cstdlib>
#include <cstring>

#include "engine/core/blobstore.h"
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxfiltlist.h"
#include "engine/core/dslinklist.h"
#include "engine/core/memory.h"
#include "engine/core/messages.h"
#include "engine/core/module.h"
#include "engine/core/notifylist.h"
#include "engine/packet/optparams.h"
#include "platform/modules.h"

namespace {
// Status texts are cut to this many bytes, the terminating zero included.
constexpr int kMaxErrorText = 127;
}  // namespace

DSBASE::DSBASE() {
  ResetMembers(nullptr);
  InitializeCriticalSection(&lock_);
  ++gLiveObjects;
}

// The inner scope makes the guard leave the critical section before it is deleted; without it the
// guard would leave a section that no longer exists.
DSBASE::~DSBASE() {
  {
    CriticalSectionGuard guard(Lock());
    FreeAll();
  }
  DeleteCriticalSection(&lock_);
  --gLiveObjects;
}

// Puts the DSBaseMembers part back to its defaults and frees nothing, so whatever the pointers own
// must be released first, as FreeAll does. A name longer than kMaxDatasetName is cut. When memory
// fails the name stays null, which GetBaseInfo allows for.
void DSBASE::ResetMembers(const char* datasetName) {
  static_cast<DSBaseMembers&>(*this) = DSBaseMembers{};
  if (datasetName) {
    size_t n = strnlen(datasetName, kMaxDatasetName);
    name = static_cast<char*>(TryMalloc(n + 1));
    if (name) {
      std::memcpy(name, datasetName, n);
      name[n] = 0;
    }
  }
}

void DSBASE::FreeAll() {
  std::free(workBuffer);
  // The loop goes on only because ReleaseIndex takes the head out of the chain; a user count of 1
  // makes this release the last one, however many cursors were counted.
  while (firstIndex) {
    firstIndex->userCount = 1;  // the dataset is the last holder of each
    ReleaseIndex(firstIndex);
  }
  // These two only point at indexes of the chain just released, so they are cleared, not deleted.
  changeIndex = nullptr;
  defaultIndex = nullptr;
  delete blobStore;
  delete changeLog;
  delete constraints;
  delete optParams;
  delete notifyList;
  std::free(fields);
  // Needs fieldCount as it was, one of the reasons the members are reset only at the very end.
  for (uint32_t i = 0; columns && i < fieldCount; ++i) FreeLocked(columns[i]);
  std::free(columns);
  FreeLocked(stateColumn);
  FreeLocked(blankRows);
  std::free(name);
  ReleaseReaders();
  delete links;  // each detail loses its master and is released
  if (requestClone) requestClone->Release();
  std::free(scratch);
  ResetMembers(nullptr);
}

HRESULT DSBASE::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  if (IsEqualGUID(riid, IID_IDSBase) || IsEqualGUID(riid, IID_IUnknown)) {
    *ppv = static_cast<TDSBASE*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG DSBASE::AddRef() { return ++refCount_; }

// A count already at 0 is not lowered further, and the object is deleted all the same. After the
// delete no member may be read, hence the literal 0.
ULONG DSBASE::Release() {
  if (refCount_ > 0) --refCount_;
  if (refCount_ == 0) {
    delete this;
    return 0;
  }
  return refCount_;
}

DSStatus DSBASE::GetBaseInfo(BaseInfo* info) {
  if (!info) return DS_OK;
  std::memset(info, 0, sizeof(BaseInfo));
  if (name) std::memcpy(info->name, name, strnlen(name, kMaxDatasetName));
  // Where a client field list is present, its count is reported instead of the dataset's own.
  info->fieldCount = static_cast<int32_t>(clientFields ? clientFieldCount : fieldCount);
  info->recordSize = static_cast<int32_t>(recordSize);
  info->bookmarkSize = kBookmarkSize;
  info->readOnly = readOnly;
  info->indexCount = static_cast<int32_t>(visibleIndexCount);
  info->optParamCount = optParams ? static_cast<int32_t>(optParams->Count()) : 0;
  info->isDelta = isDelta;
  info->localeId = static_cast<int32_t>(localeId);
  return DS_OK;
}

// The caller's array must have room for visibleIndexCount entries, the number GetBaseInfo gives as
// indexCount. Temporary and filter indexes are passed over without using up a place.
DSStatus DSBASE::GetIndexDescriptors(IndexDescriptor* out) {
  CriticalSectionGuard guard(Lock());
  if (!out) return DS_OK;
  uint32_t copied = 0;
  for (DSIDX* index = firstIndex; index && copied < visibleIndexCount; index = index->next) {
    if (index->temporary) continue;
    if (index->kind != IDXKIND_ORDINARY && index->kind != IDXKIND_CHANGE) continue;
    out[copied++] = index->descriptor;
  }
  return DS_OK;
}

// The text buffer must hold kMaxErrorText bytes: at most 126 characters and the zero. On
// DSERR_OBJNOTFOUND it holds an empty text.
DSStatus DSBASE::GetErrorText(DSStatus status, char* text) {
  if (!text) return DS_OK;
  text[0] = 0;
  const UINT code = static_cast<UINT>(status) & 0xFFFFu;  // callers test the low 16 bits
  // The failing constraint's own message, given out once; then the table's.
  if (code == DSERR_CONSTRAINTFAILED && constraints && constraints->message[0]) {
    const size_t n = strnlen(constraints->message, kMaxErrorText - 1);
    std::memcpy(text, constraints->message, n);
    text[n] = 0;
    // Cleared once handed out, so a second call for the same status gets the table's general text.
    constraints->message[0] = 0;
    return DS_OK;
  }
  RegisterMessageTable();
  HMODULE module = GetModuleHandleA("pelta.dll");
  if (!module) module = GetModuleHandleA(nullptr);
  if (!module) return DSERR_OBJNOTFOUND;
  if (LoadStringA(module, code, text, kMaxErrorText) == 0) return DSERR_OBJNOTFOUND;
  return DS_OK;
}

// Takes no lock itself. Record numbers start again at 1, and without a change log ExtractDelta
// finds no changes to report. Indexes are emptied but stay in the chain, and details are emptied
// the same way, down through their own details.
DSStatus DSBASE::RemoveAllRecords() {
  liveCount = 0;
  nextRecordNo = 1;
  for (DSIDX* index = firstIndex; index; index = index->next) index->Empty();
  if (blobStore) blobStore->ClearBlobs();
  delete changeLog;
  changeLog = nullptr;
  for (uint32_t i = 1; links && i <= links->Count(); ++i)
    if (DSBASE* detail = links->LinkAt(i)->detail) detail->RemoveAllRecords();
  return DS_OK;
}

DSStatus DSBASE::CommitChanges() {
  CriticalSectionGuard guard(Lock());
  return ReconcileWithResult(nullptr, nullptr, nullptr, 0, nullptr);
}

DSStatus DSBASE::Reserved23() { return DSERR_NOTSUPPORTED; }
DSStatus DSBASE::Reserved24() { return DSERR_NOTSUPPORTED; }
DSStatus DSBASE::Reserved25() { return DSERR_NOTSUPPORTED; }
