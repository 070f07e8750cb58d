#include "engine/packet/dsdatapacket.h"

#include "engine/core/module.h"

DSDATAPACKET::DSDATAPACKET() { ++gLiveObjects; }

DSDATAPACKET::~DSDATAPACKET() { --gLiveObjects; }

HRESULT DSDATAPACKET::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  if (IsEqualGUID(riid, IID_IDSWriter) || IsEqualGUID(riid, IID_IUnknown)) {
    *ppv = static_cast<TDATAPACKET_WRITE*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG DSDATAPACKET::AddRef() { return ++refCount_; }

ULONG DSDATAPACKET::Release() {
  if (refCount_ > 0) --refCount_;
  if (refCount_ == 0) {
    delete this;
    return 0;
  }
  return refCount_;
}
