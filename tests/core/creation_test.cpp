// The two ways besides the getter that objects come into being: the glue
// unit's registration with DSIntf, and TAlchemy.
#include <gtest/gtest.h>

#include "engine/core/alchemy.h"
#include "engine/core/module.h"
#include "engine/peltalib.h"
#include "platform/dsintf.h"

TEST(PeltaLib, RegistersTheGetterSoDSIntfCreatesObjects) {
  PeltaLib::Initialize();
  ASSERT_TRUE(DSIntf::EngineLoaded());
  TDSBASE* base = nullptr;
  ASSERT_EQ(DSIntf::CreateDbObject(CLSID_DSBase, IID_IDSBase, reinterpret_cast<void**>(&base)), S_OK);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->Release(), 0u);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(DSIntf::CreateDbObject(IID_IDSBase, IID_IDSBase, &none), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
}

TEST(Alchemy, CreatesDatasetsAndCursorsWithoutCom) {
  TAlchemy* alchemy = nullptr;
  ASSERT_EQ(NewAlchemy(&alchemy), 0);
  const int32_t before = gLiveObjects;
  TDSBASE* base = nullptr;
  ASSERT_EQ(alchemy->NewBase(&base), 0);
  EXPECT_EQ(gLiveObjects, before + 1);
  EXPECT_EQ(base->AddRef(), 1u);  // made with count 0
  TDSCursor* cursor = nullptr;
  // The cursor's attachment answers for it.
  DSStatus attached = alchemy->NewCursor(base, &cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(attached, DSERR_NOTSUPPORTED);
  cursor->AddRef();
  cursor->Release();
  base->Release();
  EXPECT_EQ(gLiveObjects, before);
  EXPECT_EQ(FreeAlchemy(&alchemy), 0);
  EXPECT_EQ(alchemy, nullptr);
}
