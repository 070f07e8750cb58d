/*
 * Answers module handles, paths and strings from file-level state. A handle is the address of a
 * tag byte, compared but never read through. Strings come from a registered callback, so
 * LoadStringA answers 0 until RegisterMainStringTable has run.
 */
#include "platform/modules.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
char gMainModuleTag;  // its address is the main module's handle
StringTableLookup gMainTable = nullptr;

struct TestModule {
  std::string name;
  std::string path;
  char tag = 0;
};
TestModule gTestModule;
}  // namespace

HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) return &gMainModuleTag;
  // An empty path means no test module is loaded, whatever its name.
  if (!gTestModule.path.empty() && strcasecmp(name, gTestModule.name.c_str()) == 0)
    return &gTestModule.tag;
  return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size) {
  if (!path || size == 0) return 0;
  std::string full;
  if (module == &gTestModule.tag) {
    full = gTestModule.path;
  } else if (module == nullptr || module == &gMainModuleTag) {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return 0;
    // readlink adds no terminating zero, so its count sets the length.
    full.assign(buffer, static_cast<size_t>(n));
  } else {
    return 0;
  }
  // The zero takes one byte: size 5 keeps at most 4 characters. Size 0 has already returned, so
  // size - 1 cannot wrap.
  size_t n = full.size() < size - 1 ? full.size() : size - 1;
  std::memcpy(path, full.data(), n);
  path[n] = 0;
  return static_cast<DWORD>(n);
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int max) {
  if (!buffer || max <= 0) return 0;
  buffer[0] = 0;
  // Unlike in GetModuleFileNameA, a null module does not stand for the main one.
  if (module != &gMainModuleTag || !gMainTable) return 0;
  const char* text = gMainTable(id);
  if (!text) return 0;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(max - 1)) n = static_cast<size_t>(max - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

void RegisterMainStringTable(StringTableLookup lookup) { gMainTable = lookup; }

void SetLoadedModuleForTest(LPCSTR name, LPCSTR path) {
  gTestModule.name = name ? name : "";
  gTestModule.path = path ? path : "";
}

void OutputDebugStringA(LPCSTR text) {
  if (text) std::fputs(text, stderr);
}
