/*
 * Builds the engine's COM objects on request. Each CreateInstance forwards to one template and
 * differs only in the class it names, so null pointers, aggregation and lack of memory get the
 * same answers from all of them. A base class supplies identity and reference counting for each
 * factory, while the server lock count it changes is shared by the whole module. A factory starts
 * at count 0, so its first reference has to come from QueryInterface or AddRef.
 */
#include "engine/core/factory.h"

#include <new>

#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/memory.h"
#include "engine/packet/dsdatapacket.h"
#include "engine/packet/dsextract.h"

namespace {
// CreateInstance for one class: the new object starts at count 0 and gets its
// first reference from its own QueryInterface; a failed query destroys it.
template <class Object>
HRESULT CreateObject(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  // The engine's objects are never aggregated; IUnknown's id ignores the outer object.
  if (outer && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  Object* object = new (kNoThrow) Object();
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(riid, ppv);
  // Deleting directly relies on a failed query having added no reference to the object.
  if (FAILED(hr)) delete object;
  return hr;
}
}  // namespace

HRESULT DS_Factory::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory))
    return E_NOINTERFACE;
  *ppv = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG DS_Factory::AddRef() { return ++refCount_; }

// A call at count 0 also deletes, so a factory that never gained a reference can be dropped with a
// single Release.
ULONG DS_Factory::Release() {
  if (refCount_ > 0) --refCount_;
  if (refCount_ == 0) {
    delete this;
    return 0;
  }
  return refCount_;
}

HRESULT DS_Factory::LockServer(BOOL lock) {
  if (lock) {
    ++gServerLocks;
  } else if (gServerLocks > 0) {
    --gServerLocks;
  }
  return S_OK;
}

HRESULT DSBASE_Factory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateObject<DSBASE>(outer, riid, ppv);
}

HRESULT DSCursor_Factory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateObject<DSCursor>(outer, riid, ppv);
}

HRESULT DATAPACKETREAD_Factory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateObject<DSEXTRACT>(outer, riid, ppv);
}

HRESULT DATAPACKETWRITE_Factory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateObject<DSDATAPACKET>(outer, riid, ppv);
}
