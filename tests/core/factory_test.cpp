/*
 * Checks how the engine hands out class factories, creates objects through them and decides
 * whether the module may be unloaded. The tests get their factories from DllGetClassObject,
 * directly or by way of Factory, and give their references back with Release. That matters because
 * gLiveObjects and gServerLocks are shared by the whole process. The creation tests compare the
 * live count with a value read beforehand, while the last test needs the module free at its start,
 * so an object leaked earlier would make it fail there.
 */
#include <gtest/gtest.h>

#include "engine/core/dsbase.h"
#include "engine/core/module.h"
#include "engine/getter.h"

namespace {
constexpr GUID kUnknownClass = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// The caller owns the one reference returned. EXPECT is used because gtest's ASSERT macros cannot
// return from a function that has a result, so after a failure the caller gets null.
IClassFactory* Factory(REFCLSID clsid) {
  IClassFactory* f = nullptr;
  EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  return f;
}
}  // namespace

TEST(ClassObjectGetter, AnswersEveryEngineClassAndRefusesTheRest) {
  struct Case {
    const GUID* clsid;
    const GUID* iid;
    HRESULT expected;
  } cases[] = {
      {&CLSID_DSBase, &IID_IClassFactory, S_OK},
      {&CLSID_DSCursor, &IID_IClassFactory, S_OK},
      {&CLSID_DSReader, &IID_IUnknown, S_OK},
      {&CLSID_DSWriter, &IID_IClassFactory, S_OK},
      {&kUnknownClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {&IID_IDSBase, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},  // an interface id is no class
      {&CLSID_DSBase, &IID_IDSBase, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // A non-null start value tells the two failures apart: an unknown class leaves it alone, a
    // known class with a wrong interface sets it to null.
    void* out = reinterpret_cast<void*>(0x1);
    HRESULT hr = DllGetClassObject(*c.clsid, *c.iid, &out);
    EXPECT_EQ(hr, c.expected);
    if (hr == S_OK) {
      ASSERT_NE(out, nullptr);
      // A result of 0 shows that the getter handed over the only reference.
      EXPECT_EQ(static_cast<IClassFactory*>(out)->Release(), 0u);
    } else if (c.expected == CLASS_E_CLASSNOTAVAILABLE) {
      EXPECT_EQ(out, reinterpret_cast<void*>(0x1));  // nothing written
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  // The null check comes before the class lookup, so even the unknown class gives E_INVALIDARG
  // here.
  EXPECT_EQ(DllGetClassObject(kUnknownClass, IID_IClassFactory, nullptr), E_INVALIDARG);
  EXPECT_EQ(DllGetClassObject(CLSID_DSBase, IID_IClassFactory, nullptr), E_INVALIDARG);
}

TEST(ClassObjectGetter, MakesANewFactoryOnEveryCall) {
  IClassFactory* a = Factory(CLSID_DSBase);
  IClassFactory* b = Factory(CLSID_DSBase);
  // Both factories are still alive, so different addresses prove different objects.
  EXPECT_NE(a, b);
  EXPECT_EQ(a->AddRef(), 2u);
  EXPECT_EQ(a->Release(), 1u);
  a->Release();
  b->Release();
}

TEST(ClassFactory, QueryInterfaceClearsOutAndAnswersOnlyItsInterfaces) {
  IClassFactory* f = Factory(CLSID_DSCursor);
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(f->QueryInterface(IID_IDSCursor, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(f->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  ASSERT_EQ(f->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, f);
  // The successful QueryInterface raised the count from 1 to 2, so two releases are due.
  EXPECT_EQ(f->Release(), 1u);
  EXPECT_EQ(f->Release(), 0u);
}

template <class Interface>
void ExpectCreatedWithOneReference(REFCLSID clsid, REFIID iid) {
  const int32_t before = gLiveObjects;
  IClassFactory* f = Factory(clsid);
  Interface* object = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object)), S_OK);
  // The factory goes first, which shows that the object does not depend on it.
  f->Release();
  EXPECT_EQ(gLiveObjects, before + 1);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(gLiveObjects, before);
}

TEST(ClassFactory, CreatesEachClassWithItsInterfaceAndOneReference) {
  ExpectCreatedWithOneReference<TDSBASE>(CLSID_DSBase, IID_IDSBase);
  ExpectCreatedWithOneReference<TDSCursor>(CLSID_DSCursor, IID_IDSCursor);
  ExpectCreatedWithOneReference<TDATAPACKET_READ>(CLSID_DSReader, IID_IDSReader);
  ExpectCreatedWithOneReference<TDATAPACKET_WRITE>(CLSID_DSWriter, IID_IDSWriter);
}

TEST(ClassFactory, CreateInstanceRefusals) {
  IClassFactory* f = Factory(CLSID_DSBase);
  const int32_t before = gLiveObjects;
  void* out = reinterpret_cast<void*>(0x1);
  // The factory merely serves as some non-null outer object.
  auto* outer = static_cast<IUnknown*>(f);

  EXPECT_EQ(f->CreateInstance(nullptr, IID_IDSBase, nullptr), E_INVALIDARG);
  EXPECT_EQ(f->CreateInstance(outer, IID_IDSBase, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);

  // The wrong interface destroys the new dataset again.
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(f->CreateInstance(nullptr, IID_IDSCursor, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(gLiveObjects, before);

  // With IUnknown's id the outer object is ignored: an ordinary object.
  ASSERT_EQ(f->CreateInstance(outer, IID_IUnknown, &out), S_OK);
  auto* base = static_cast<TDSBASE*>(out);
  TDSBASE* again = nullptr;
  EXPECT_EQ(base->QueryInterface(IID_IDSBase, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, base);
  // QueryInterface added a second reference to the one from CreateInstance, hence 1 and then 0.
  EXPECT_EQ(base->Release(), 1u);
  EXPECT_EQ(base->Release(), 0u);
  f->Release();
}

TEST(ClassFactory, LockServerHoldsTheModule) {
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  IClassFactory* f = Factory(CLSID_DSWriter);
  EXPECT_EQ(f->LockServer(TRUE), S_OK);
  EXPECT_EQ(f->LockServer(TRUE), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  f->LockServer(FALSE);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  f->LockServer(FALSE);
  // The factory f is still referenced here, so a factory alone does not hold the module; locks and
  // created objects do.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  f->LockServer(FALSE);  // stays at 0
  EXPECT_EQ(gServerLocks, 0);

  // A live object holds the module too.
  TDATAPACKET_WRITE* writer = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IDSWriter, reinterpret_cast<void**>(&writer)), S_OK);
  // With the factory released, the writer is all that can keep the module loaded.
  f->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  writer->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}
