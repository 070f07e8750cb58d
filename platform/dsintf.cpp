/*
 * Creates engine objects through one registered getter, using a class factory that lives only for
 * the call.
 */
#include "platform/dsintf.h"

namespace DSIntf {
namespace {
DllGetClassObjectProc gGetter = nullptr;
}

void RegisterGetter(DllGetClassObjectProc getter) { gGetter = getter; }

bool EngineLoaded() { return gGetter != nullptr; }

HRESULT CreateDbObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // Out is already null here, so both early failures leave the caller no stale pointer.
  if (!gGetter) return E_UNEXPECTED;
  IClassFactory* factory = nullptr;
  HRESULT hr = gGetter(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, iid, out);
  // Released whether or not creation succeeded.
  factory->Release();
  return hr;
}
}  // namespace DSIntf
