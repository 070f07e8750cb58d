// Drives libpelta.so the way an outside program would: by its exported entry
// point and the slot numbers of the interface tables, with records laid out
// by hand.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {
// The 16 bytes of a COM GUID, declared here so that the test needs no engine header.
struct Guid {
  uint32_t d1;
  uint16_t d2, d3;
  uint8_t d4[8];
};
// The engine's ids differ only in their first 32 bits, so that part is enough to name a class or
// an interface.
constexpr Guid EngineId(uint32_t first) {
  return {first, 0x591C, 0x11D0, {0xBF, 0x52, 0x00, 0x20, 0xAF, 0x32, 0xBD, 0x64}};
}
// IID_IClassFactory, {00000001-0000-0000-C000-000000000046}.
constexpr Guid kFactoryIid = {1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

using Getter = int32_t (*)(const Guid*, const Guid*, void**);
using CanUnload = int32_t (*)();

// Calls slot `slot` of the object's table.
template <class R, class... Args>
R Call(void* object, int slot, Args... args) {
  // The object's first word points to its function table, and the object itself goes in as the
  // first argument. Nothing checks the signature, so R and Args must match the slot exactly; that
  // is why callers write 2u or spell out the types.
  auto table = *static_cast<void***>(object);
  return reinterpret_cast<R (*)(void*, Args...)>(table[slot])(object, args...);
}

// Gets the class factory, calls its CreateInstance (slot 3, after the three IUnknown slots) and
// releases the factory, whose count must then be 0. The caller owns the one reference to the
// object and gives it back through slot 2.
void* Create(Getter getter, uint32_t classFirst, uint32_t iidFirst) {
  Guid clsid = EngineId(classFirst), iid = EngineId(iidFirst);
  void* factory = nullptr;
  EXPECT_EQ(getter(&clsid, &kFactoryIid, &factory), 0);
  void* object = nullptr;
  EXPECT_EQ((Call<int32_t, void*, const Guid*, void**>(factory, 3, nullptr, &iid, &object)), 0);
  EXPECT_EQ(Call<uint32_t>(factory, 2), 0u);  // Release
  return object;
}

#pragma pack(push, 1)
struct Descriptor {  // 76 bytes
  char name[32];
  int32_t type, subtype, units1, units2, length, offset, blankOffset;
  uint16_t fieldNo, parentNo;
  int32_t calcKind, attributes;
  uint32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(Descriptor) == 76);

class SharedLibrary : public testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves all function symbols here, so a missing one fails the load and not some
    // later call.
    handle_ = dlopen(PELTA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    getter_ = reinterpret_cast<Getter>(dlsym(handle_, "DllGetClassObject"));
    canUnload_ = reinterpret_cast<CanUnload>(dlsym(handle_, "DllCanUnloadNow"));
    ASSERT_NE(getter_, nullptr);
    ASSERT_NE(canUnload_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped at a failed load, so the handle may be null.
    if (handle_) dlclose(handle_);
  }
  void* handle_ = nullptr;
  Getter getter_ = nullptr;
  CanUnload canUnload_ = nullptr;
};
}  // namespace

TEST_F(SharedLibrary, ExportsOnlyTheEntryPoints) {
  for (const char* name : {"DllRegisterServer", "DllUnregisterServer", "SafeArrayCreateVector",
                           "SafeArrayAccessData", "SafeArrayUnaccessData", "SafeArrayRedim",
                           "SafeArrayGetUBound", "SafeArrayDestroy"})
    EXPECT_NE(dlsym(handle_, name), nullptr) << name;
  // Mangled C++ names and a plain global: internals that the library must keep out of its dynamic
  // symbols.
  for (const char* hidden : {"_Z11MessageTextj", "_ZN6DSBASEC1Ev", "gLiveObjects",
                             "_Z14CompareStringAjjPKciS0_i", "_ZN7DSIntf14RegisterGetterEPFiRK4GUIDS2_PPvE"})
    EXPECT_EQ(dlsym(handle_, hidden), nullptr) << hidden;
}

TEST_F(SharedLibrary, DatasetThroughTheSlotTables) {
  void* base = Create(getter_, 0x9E8D2FA1, 0x9E8D2FA2);
  void* cursor = Create(getter_, 0x9E8D2FA3, 0x9E8D2FA4);
  ASSERT_NE(base, nullptr);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(canUnload_(), 1);  // S_FALSE while objects live

  Descriptor fields[2] = {};
  std::strcpy(fields[0].name, "NAME");
  fields[0].type = 1;
  fields[0].units1 = 10;
  std::strcpy(fields[1].name, "ID");
  fields[1].type = 6;
  EXPECT_EQ((Call<int32_t, uint32_t, Descriptor*, const char*>(base, 3, 2u, fields, "people")), 0);

  uint8_t info[325];
  // The fill keeps bytes the call leaves unwritten from passing as zeros. The words read below sit
  // at odd offsets, hence memcpy.
  std::memset(info, 0xCC, sizeof info);
  EXPECT_EQ((Call<int32_t, uint8_t*>(base, 8, info)), 0);  // GetBaseInfo
  int32_t word;
  EXPECT_STREQ(reinterpret_cast<char*>(info), "people");
  std::memcpy(&word, info + 261, 4);
  EXPECT_EQ(word, 2);
  std::memcpy(&word, info + 265, 4);
  // NAME takes 10 characters and a terminator (0 to 10), ID four bytes (11 to 14), and the blank
  // bytes follow, ID's at 16: 17 bytes in all.
  EXPECT_EQ(word, 17);
  std::memcpy(&word, info + 269, 4);
  EXPECT_EQ(word, 20);

  Descriptor back[2];
  EXPECT_EQ((Call<int32_t, Descriptor*>(base, 9, back)), 0);  // GetFieldDescriptors
  // The plus makes a copy, since EXPECT_EQ binds references and a packed field cannot be bound to
  // one.
  EXPECT_EQ(+back[0].length, 11);
  EXPECT_EQ(+back[1].offset, 11);
  EXPECT_EQ(+back[1].blankOffset, 16);
  EXPECT_EQ(+back[1].fieldNo, 2);

  EXPECT_EQ((Call<int32_t, uint32_t, uint32_t>(base, 20, 24u, 5u)), 0);  // SetBaseProperty
  uint32_t value = 0;
  EXPECT_EQ((Call<int32_t, uint32_t, void*>(base, 19, 24u, &value)), 0);  // GetBaseProperty
  EXPECT_EQ(value, 5u);

  char text[128];
  EXPECT_EQ((Call<int32_t, int32_t, char*>(base, 17, 8706, text)), 0);  // GetErrorText
  EXPECT_STREQ(text, "At end of table.");
  EXPECT_EQ((Call<int32_t, int32_t, char*>(base, 17, 10058, text)), 8712);
  EXPECT_EQ((Call<int32_t>(base, 23)), 10756);  // Reserved23

  // An index on ID, chosen through the cursor and read back as its current one.
  uint8_t index[236] = {};
  std::strcpy(reinterpret_cast<char*>(index), "ById");
  const int32_t keys = 1, idField = 2;
  // The name fills the first 32 bytes, the count of key fields follows at 32 and the first field
  // number at 36. Field numbers start at 1, so 2 is ID.
  std::memcpy(index + 32, &keys, 4);
  std::memcpy(index + 36, &idField, 4);
  EXPECT_EQ((Call<int32_t, uint8_t*>(base, 15, index)), 0);  // DefineIndex
  EXPECT_EQ((Call<int32_t, void*>(cursor, 3, base)), 0);     // AttachBase
  EXPECT_EQ((Call<int32_t, const char*>(cursor, 38, "ById")), 0);  // SelectIndex
  EXPECT_EQ((Call<int32_t, const char*>(cursor, 38, "ByName")), 9997);
  uint8_t current[236];
  std::memset(current, 0xCC, sizeof current);
  // With 1 only the current index is written, so one descriptor of 236 bytes is room enough; with
  // 0 all three come, the two built-in orders before ById.
  EXPECT_EQ((Call<int32_t, int32_t, uint8_t*>(cursor, 6, 1, current)), 0);  // GetIndexDescriptors
  EXPECT_STREQ(reinterpret_cast<char*>(current), "ById");
  std::memcpy(&word, current + 100, 4);
  EXPECT_EQ(word, 4);  // the key length: one int32
  uint8_t all[3 * 236];
  EXPECT_EQ((Call<int32_t, int32_t, uint8_t*>(cursor, 6, 0, all)), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(all), "DEFAULT_ORDER");
  EXPECT_STREQ(reinterpret_cast<char*>(all + 236), "CHANGEINDEX");
  EXPECT_STREQ(reinterpret_cast<char*>(all + 2 * 236), "ById");

  // The cursor goes first because it is attached to the dataset; the dataset's own count must then
  // fall to 0, and only with both gone may the library be unloaded.
  EXPECT_EQ(Call<uint32_t>(cursor, 2), 0u);
  EXPECT_EQ(Call<uint32_t>(base, 2), 0u);
  EXPECT_EQ(canUnload_(), 0);
}
