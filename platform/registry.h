// A small in-memory registry standing in for the Windows one; only COM
// self-registration uses it.
#pragma once
#include <map>
#include <string>

#include "platform/wintypes.h"

using HKEY = void*;
using LSTATUS = int32_t;
using REGSAM = DWORD;
constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
extern const HKEY HKEY_CLASSES_ROOT;

LSTATUS RegCreateKeyExA(HKEY parent, LPCSTR subkey, DWORD reserved, LPSTR cls, DWORD options,
                        REGSAM access, void* security, HKEY* result, DWORD* disposition);
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);
LSTATUS RegCloseKey(HKEY key);
// Deletes a key that has no subkeys.
LSTATUS RegDeleteKeyA(HKEY parent, LPCSTR subkey);

// For tests: every key path (under HKEY_CLASSES_ROOT) with its values, name "" the default.
std::map<std::string, std::map<std::string, std::string>> RegistrySnapshotForTest();
void RegistryClearForTest();
