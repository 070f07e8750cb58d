/*
 * Registers the engine's classes against a test registry and checks the keys written, first with
 * no module path set and then with one. The registry and the module table are shared by the
 * process, so each test clears the registry first, and the second ends by setting the module path
 * back to null.
 */
#include <gtest/gtest.h>

#include "engine/getter.h"
#include "platform/modules.h"
#include "platform/registry.h"

TEST(SelfRegistration, NeedsTheEngineModule) {
  RegistryClearForTest();
  EXPECT_EQ(DllRegisterServer(), SELFREG_E_CLASS);
  EXPECT_TRUE(RegistrySnapshotForTest().empty());
}

TEST(SelfRegistration, WritesAndRemovesTheClassKeys) {
  RegistryClearForTest();
  // This path must come back unchanged as the InProcServer32 value below.
  SetLoadedModuleForTest("PELTA.DLL", "C:\\Program Files\\Rowlark\\pelta.dll");
  ASSERT_EQ(DllRegisterServer(), S_OK);
  auto keys = RegistrySnapshotForTest();
  const std::string dsbase = "CLSID\\{9E8D2FA1-591C-11D0-BF52-0020AF32BD64}";
  EXPECT_EQ(keys["Varnock.Pelta_DSBase"][""], "Varnock Pelta DSBase Current");
  EXPECT_EQ(keys["Varnock.Pelta_DSBase\\CurVer"][""], "Varnock.Pelta_DSBase.1");
  EXPECT_EQ(keys["Varnock.Pelta_DSBase.1\\Clsid"][""], "{9E8D2FA1-591C-11D0-BF52-0020AF32BD64}");
  EXPECT_EQ(keys[dsbase][""], "Varnock Pelta DSBase 1");
  EXPECT_EQ(keys[dsbase + "\\ProgID"][""], "Varnock.Pelta_DSBase.1");
  EXPECT_EQ(keys[dsbase + "\\InProcServer32"][""], "C:\\Program Files\\Rowlark\\pelta.dll");
  EXPECT_EQ(keys[dsbase + "\\InProcServer32"]["ThreadingModel"], "Apartment");
  EXPECT_EQ(keys[dsbase + "\\VersionIndependentProgID"][""], "Varnock.Pelta_DSBase");
  const std::string writer = "CLSID\\{9E8D2FA5-591C-11D0-BF52-0020AF32BD64}";
  EXPECT_EQ(keys[writer][""], "Varnock Pelta DatapacketWrite");
  // Absence is asked with count, because indexing the map with a missing key would add it to this
  // snapshot.
  EXPECT_EQ(keys.count(writer + "\\VersionIndependentProgID"), 0u);
  EXPECT_EQ(keys.count("Varnock.Pelta_DatapacketRead"), 0u);

  ASSERT_EQ(DllUnregisterServer(), S_OK);
  // Only the shared CLSID parent key, created on the way, is left.
  for (const auto& [key, values] : RegistrySnapshotForTest()) EXPECT_EQ(key, "CLSID");
  SetLoadedModuleForTest("PELTA.DLL", nullptr);
}
