#include "engine/packet/dsextract.h"

#include "engine/core/module.h"

DSEXTRACT::DSEXTRACT() { ++gLiveObjects; }

DSEXTRACT::~DSEXTRACT() { --gLiveObjects; }

HRESULT DSEXTRACT::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  if (IsEqualGUID(riid, IID_IDSReader) || IsEqualGUID(riid, IID_IUnknown)) {
    *ppv = static_cast<TDATAPACKET_READ*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG DSEXTRACT::AddRef() { return ++refCount_; }

ULONG DSEXTRACT::Release() {
  if (refCount_ > 0) --refCount_;
  if (refCount_ == 0) {
    delete this;
    return 0;
  }
  return refCount_;
}
