/*
 * Runs a cursor's reference-counted life: the Release that reaches zero deletes it, and the
 * destructor then undoes its ties to the dataset under that dataset's lock.
 */
#include "engine/core/dscursor.h"

#include "engine/core/dsbase.h"
#include "engine/core/dsidxfiltlist.h"
#include "engine/core/module.h"

DSCursor::DSCursor() { ++gLiveObjects; }

DSCursor::~DSCursor() {
  if (base_) {
    CriticalSectionGuard guard(base_->Lock());
    // Its master's link forgets it, and its details stop following it.
    LeaveMasterLinks(false);
    // The null handler ends the registration, so the dataset no longer calls a destroyed cursor.
    if (changeHandler_) base_->RegisterNotify(this, nullptr);
    FreeBuffers();
    base_->ReleaseIndex(index_);
    index_ = nullptr;
    DSExprList::Destroy(locateList_);
    locateList_ = nullptr;
  }
  --gLiveObjects;
}

HRESULT DSCursor::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  if (IsEqualGUID(riid, IID_IDSCursor) || IsEqualGUID(riid, IID_IUnknown)) {
    *ppv = static_cast<TDSCursor*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG DSCursor::AddRef() { return ++refCount_; }

ULONG DSCursor::Release() {
  // A new cursor starts at 0; without this test the unsigned count would wrap instead of deleting
  // it.
  if (refCount_ > 0) --refCount_;
  if (refCount_ == 0) {
    delete this;
    return 0;
  }
  return refCount_;
}
