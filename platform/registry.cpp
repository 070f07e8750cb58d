/*
 * Keeps registry keys in one process-wide map from full path to named text values. An open handle
 * is a heap object holding only its path, so each call looks the key up afresh; the root handle is
 * a fixed address with an empty path.
 */
#include "platform/registry.h"

#include <strings.h>

#include <memory>
#include <string>

namespace {
// Key paths are kept case-insensitively, as the registry compares them.
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};
using ValueMap = std::map<std::string, std::string>;
std::map<std::string, ValueMap, CaseLess>& Keys() {
  static std::map<std::string, ValueMap, CaseLess> keys;
  return keys;
}

struct OpenKey {
  std::string path;
};
char gRootTag;

// The root handle points at no OpenKey, so it is told apart before the cast. Parent "A" with
// subkey "B" gives "A\B"; an empty side adds no backslash.
std::string PathOf(HKEY parent, LPCSTR subkey) {
  std::string base = parent == HKEY_CLASSES_ROOT ? "" : static_cast<OpenKey*>(parent)->path;
  std::string sub = subkey ? subkey : "";
  if (base.empty()) return sub;
  if (sub.empty()) return base;
  return base + "\\" + sub;
}
}  // namespace

const HKEY HKEY_CLASSES_ROOT = &gRootTag;

LSTATUS RegCreateKeyExA(HKEY parent, LPCSTR subkey, DWORD, LPSTR, DWORD, REGSAM, void*,
                        HKEY* result, DWORD* disposition) {
  if (!parent || !result) return 87;  // ERROR_INVALID_PARAMETER
  std::string path = PathOf(parent, subkey);
  // Asked before the inserts below, since indexing the map creates the key and would hide that it
  // was new.
  bool created = Keys().find(path) == Keys().end();
  // Creating a key creates its missing ancestors too.
  for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
    Keys()[path.substr(0, at)];
  Keys()[path];
  *result = new OpenKey{path};
  if (disposition) *disposition = created ? 1 : 2;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!key || key == HKEY_CLASSES_ROOT || type != REG_SZ) return 87;
  // A size that counts the terminator is accepted: "abc" passed with size 4 is stored as three
  // characters.
  std::string text(reinterpret_cast<const char*>(data), size);
  while (!text.empty() && text.back() == 0) text.pop_back();
  Keys()[static_cast<OpenKey*>(key)->path][name ? name : ""] = text;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  if (key && key != HKEY_CLASSES_ROOT) delete static_cast<OpenKey*>(key);
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyA(HKEY parent, LPCSTR subkey) {
  std::string path = PathOf(parent, subkey);
  auto it = Keys().find(path);
  if (it == Keys().end()) return ERROR_FILE_NOT_FOUND;
  // The closing backslash limits the match to descendants: deleting "Foo" is stopped by "Foo\Bar"
  // but not by "Foobar".
  std::string prefix = path + "\\";
  for (const auto& [other, values] : Keys())
    if (other.size() > prefix.size() && strncasecmp(other.c_str(), prefix.c_str(), prefix.size()) == 0)
      return 5;  // ERROR_ACCESS_DENIED: the key still has subkeys
  Keys().erase(it);
  return ERROR_SUCCESS;
}

// The copy is ordered and looked up case-sensitively, under the spelling each key was first
// created with.
std::map<std::string, std::map<std::string, std::string>> RegistrySnapshotForTest() {
  return {Keys().begin(), Keys().end()};
}

void RegistryClearForTest() { Keys().clear(); }
