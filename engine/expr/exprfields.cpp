#include "engine/expr/exprfields.h"

#include <cstring>

#include "platform/nls.h"

namespace {
// A component that fills a descriptor's name, and its NUL; a longer one
// names no field.
constexpr size_t kComponentRoom = sizeof(FieldDescriptor::name) + 1;

bool SameName(const FieldDescriptor& d, const char* name, uint32_t locale, uint32_t flags) {
  const auto length = static_cast<int>(strnlen(d.name, sizeof d.name));
  return CompareStringA(locale, flags, d.name, length, name, -1) == CSTR_EQUAL;
}

const FieldDescriptor* LookUp(const char* name, const FieldDescriptor* descriptors, uint32_t count,
                              uint32_t locale, uint32_t flags) {
  // A name longer than any descriptor's is never compared whole: a program
  // may hold thousands of long names, and each comparison converts its texts.
  constexpr size_t kNameRoom = sizeof(FieldDescriptor::name);  // a name may fill it
  const bool fits = strnlen(name, kNameRoom + 1) <= kNameRoom;
  for (uint32_t i = 0; fits && i < count; ++i) {
    if (!SameName(descriptors[i], name, locale, flags)) continue;
    if (descriptors[i].fieldType != fldADT) return &descriptors[i];
    break;
  }
  char component[kComponentRoom];
  const char* rest = SplitFieldName(component, sizeof component, name);
  if (!rest) return nullptr;
  return FindFieldDesc(component, rest, descriptors, count, -1, locale, flags);
}
}  // namespace

const char* SplitFieldName(char* destination, size_t room, const char* source) {
  const char* dot = std::strchr(source, '.');
  const size_t n = dot ? static_cast<size_t>(dot - source) : std::strlen(source);
  if (n >= room) return nullptr;
  std::memcpy(destination, source, n);
  destination[n] = 0;
  return dot ? dot + 1 : source + n;
}

const FieldDescriptor* FindFieldDesc(const char* component, const char* rest,
                                     const FieldDescriptor* descriptors, uint32_t count,
                                     int32_t parentNo, uint32_t locale, uint32_t flags) {
  for (uint32_t i = 0; i < count; ++i) {
    const FieldDescriptor& d = descriptors[i];
    if (parentNo >= 0 && d.parentNo != parentNo) continue;
    if (!SameName(d, component, locale, flags)) continue;
    if (!*rest) return &d;
    // Only an ADT has components: "Id.X" does not name Id.
    if (d.fieldType != fldADT) return nullptr;
    // The children of an ADT follow it; those of a nested ADT among them
    // have that one as parent, so the parent number picks the direct ones.
    char next[kComponentRoom];
    const char* after = SplitFieldName(next, sizeof next, rest);
    if (!after) return nullptr;
    return FindFieldDesc(next, after, descriptors + i + 1, count - i - 1, d.fieldNo, locale, flags);
  }
  return nullptr;
}

const FieldDescriptor* LookUpField(const char* name, const FieldDescriptor* descriptors,
                                   uint32_t count, uint32_t locale) {
  if (!descriptors) return nullptr;
  const FieldDescriptor* d = LookUp(name, descriptors, count, locale, 0);
  return d ? d : LookUp(name, descriptors, count, locale, NORM_IGNORECASE);
}
