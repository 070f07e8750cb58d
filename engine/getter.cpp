/*
 * Creates the class factory for a requested class id and hands it out through QueryInterface, and
 * answers whether the library may be unloaded. A new factory holds no reference, so the one that
 * QueryInterface adds belongs to the caller.
 */
#include "engine/getter.h"

#include <new>

#include "engine/core/factory.h"
#include "engine/core/memory.h"
#include "engine/core/module.h"

namespace {
// A new factory for the class id, or E_OUTOFMEMORY / CLASS_E_CLASSNOTAVAILABLE.
HRESULT NewFactory(REFCLSID clsid, DS_Factory** out) {
  *out = nullptr;
  if (SameGuid(clsid, CLSID_DSBase)) {
    *out = new (kNoThrow) DSBASE_Factory();
  } else if (SameGuid(clsid, CLSID_DSCursor)) {
    *out = new (kNoThrow) DSCursor_Factory();
  } else if (SameGuid(clsid, CLSID_DSReader)) {
    *out = new (kNoThrow) DATAPACKETREAD_Factory();
  } else if (SameGuid(clsid, CLSID_DSWriter)) {
    *out = new (kNoThrow) DATAPACKETWRITE_Factory();
  } else {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  // The allocation reports failure by null instead of throwing, so a known class without memory
  // ends here.
  return *out ? S_OK : E_OUTOFMEMORY;
}
}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  DS_Factory* factory = nullptr;
  HRESULT hr = NewFactory(clsid, &factory);
  if (FAILED(hr)) return hr;
  hr = factory->QueryInterface(riid, ppv);
  if (FAILED(hr)) {
    // Still at count 0: a Release there destroys the factory.
    factory->Release();
    return hr;
  }
  return S_OK;
}

extern "C" HRESULT DllCanUnloadNow() {
  // Either counter alone keeps the library loaded: no objects but one lock still gives S_FALSE.
  return (gLiveObjects != 0 || gServerLocks != 0) ? S_FALSE : S_OK;
}
