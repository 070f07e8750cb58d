// Field lookup by (dotted) name for the expression compiler.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/dsrecords.h"

// Copies the characters of a dotted name up to the first '.' (or the end)
// into a destination of `room` bytes and answers what follows the '.' (or
// the empty end); null when the component does not fit.
const char* SplitFieldName(char* destination, size_t room, const char* source);

// The first of the `count` descriptors (only those whose parent is
// `parentNo`, unless it is negative) whose name is the component, compared
// by the locale with `flags`; when `rest` is not empty, the next component
// is looked up among its children (a match that is no ADT has none). Null
// when nothing matches.
const FieldDescriptor* FindFieldDesc(const char* component, const char* rest,
                                     const FieldDescriptor* descriptors, uint32_t count,
                                     int32_t parentNo, uint32_t locale, uint32_t flags);

// The field a program names: the whole name first (a match that is not an
// ADT), then component by component; letter case counts first and, when
// nothing matches so, is ignored. Null when nothing matches.
const FieldDescriptor* LookUpField(const char* name, const FieldDescriptor* descriptors,
                                   uint32_t count, uint32_t locale);
