// COM self-registration of the engine's four classes. Nothing in the program
// calls it; the engine is linked in and never looked up in the registry.
#include <cstring>
#include <string>

#include "engine/core/module.h"
#include "engine/getter.h"
#include "platform/modules.h"
#include "platform/registry.h"

namespace {
constexpr const char* kModuleName = "PELTA.DLL";
constexpr REGSAM kKeyAccess = 0x4001F;  // KEY_ALL_ACCESS without SYNCHRONIZE

struct ProgIdEntry {
  const char* progId;
  const char* description;
  const CLSID* clsid;
  bool versioned;
  const char* other;  // CurVer of an independent id, or the independent id of a versioned one
};

const ProgIdEntry kEntries[] = {
    {"Varnock.Pelta_DSBase", "Varnock Pelta DSBase Current", &CLSID_DSBase, false, "Varnock.Pelta_DSBase.1"},
    {"Varnock.Pelta_DSBase.1", "Varnock Pelta DSBase 1", &CLSID_DSBase, true, "Varnock.Pelta_DSBase"},
    {"Varnock.Pelta_DSCursor", "Varnock Pelta DSCursor Current", &CLSID_DSCursor, false, "Varnock.Pelta_DSCursor.1"},
    {"Varnock.Pelta_DSCursor.1", "Varnock Pelta DSCursor 1", &CLSID_DSCursor, true, "Varnock.Pelta_DSCursor"},
    {"Varnock.Pelta_DatapacketRead.1", "Varnock Pelta DatapacketRead", &CLSID_DSReader, true, nullptr},
    {"Varnock.Pelta_DatapacketWrite.1", "Varnock Pelta DatapacketWrite", &CLSID_DSWriter, true, nullptr},
};

// Creates a key with an optional REG_SZ value; failures of single keys are ignored.
void WriteKey(const std::string& path, const char* valueName, const char* value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      kKeyAccess, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  if (value)
    RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>(std::strlen(value) + 1));
  RegCloseKey(key);
}

HRESULT RegisterEntry(const ProgIdEntry& e, const char* modulePath) {
  char clsid[40];
  if (!StringFromGUID2A(*e.clsid, clsid, sizeof clsid)) return SELFREG_E_CLASS;
  std::string progKey = e.progId;
  WriteKey(progKey, nullptr, e.description);
  WriteKey(progKey + "\\Clsid", nullptr, clsid);
  if (!e.versioned) {
    WriteKey(progKey + "\\CurVer", nullptr, e.other);
    return S_OK;
  }
  std::string classKey = std::string("CLSID\\") + clsid;
  WriteKey(classKey, nullptr, e.description);
  WriteKey(classKey + "\\ProgID", nullptr, e.progId);
  WriteKey(classKey + "\\InProcServer32", nullptr, modulePath);
  WriteKey(classKey + "\\InProcServer32", "ThreadingModel", "Apartment");
  if (e.other) WriteKey(classKey + "\\VersionIndependentProgID", nullptr, e.other);
  return S_OK;
}

HRESULT UnregisterEntry(const ProgIdEntry& e) {
  char clsid[40];
  if (!StringFromGUID2A(*e.clsid, clsid, sizeof clsid)) return SELFREG_E_CLASS;
  std::string progKey = e.progId;
  // Subkeys first: the registry refuses to delete a key that has any.
  RegDeleteKeyA(HKEY_CLASSES_ROOT, (progKey + "\\Clsid").c_str());
  if (!e.versioned) RegDeleteKeyA(HKEY_CLASSES_ROOT, (progKey + "\\CurVer").c_str());
  RegDeleteKeyA(HKEY_CLASSES_ROOT, progKey.c_str());
  if (!e.versioned) return S_OK;
  std::string classKey = std::string("CLSID\\") + clsid;
  for (const char* sub : {"\\ProgID", "\\InProcServer32", "\\VersionIndependentProgID"})
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (classKey + sub).c_str());
  RegDeleteKeyA(HKEY_CLASSES_ROOT, classKey.c_str());
  return S_OK;
}
}  // namespace

// The type library that the platform registers alongside is not part of this
// program; registration writes the class and program-id keys only.
extern "C" HRESULT DllRegisterServer() {
  HMODULE module = GetModuleHandleA(kModuleName);
  if (!module) return SELFREG_E_CLASS;
  char path[4096];
  if (!GetModuleFileNameA(module, path, sizeof path)) return SELFREG_E_CLASS;
  for (const ProgIdEntry& e : kEntries) {
    HRESULT hr = RegisterEntry(e, path);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

extern "C" HRESULT DllUnregisterServer() {
  for (const ProgIdEntry& e : kEntries) {
    HRESULT hr = UnregisterEntry(e);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
