// Field descriptors for the benchmarks' datasets.
#pragma once
#include <cstdio>

#include "engine/core/dsrecords.h"

// Builds a field descriptor from a zeroed one, so members not passed here stay zero; an overlong
// name is truncated.
inline FieldDescriptor BenchField(const char* name, int32_t type, int32_t units1 = 0,
                                  int32_t subtype = 0) {
  FieldDescriptor f{};
  std::snprintf(f.name, sizeof f.name, "%s", name);
  f.fieldType = type;
  f.units1 = units1;
  f.subtype = subtype;
  return f;
}
