// The two ways besides the getter that objects come into being: the glue
// unit's registration with DSIntf, and TAlchemy.
#include <gtest/gtest.h>

#include <cstring>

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
  // The cursor's attachment answers for it: a dataset without fields has no
  // order to walk.
  TDSCursor* cursor = nullptr;
  EXPECT_EQ(alchemy->NewCursor(base, &cursor), DSERR_NOSUCHINDEX);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(gLiveObjects, before + 2);
  cursor->AddRef();
  cursor->Release();
  FieldDescriptor field{};
  std::strcpy(field.name, "Id");
  field.fieldType = fldINT32;
  ASSERT_EQ(base->DefineFields(1, &field, "T"), 0);
  cursor = nullptr;
  ASSERT_EQ(alchemy->NewCursor(base, &cursor), 0);
  ASSERT_NE(cursor, nullptr);
  cursor->AddRef();
  EXPECT_EQ(cursor->StepBy(1), DSERR_EOF);  // bound: an empty table
  cursor->Release();
  base->Release();
  EXPECT_EQ(gLiveObjects, before);
  EXPECT_EQ(FreeAlchemy(&alchemy), 0);
  EXPECT_EQ(alchemy, nullptr);
}
