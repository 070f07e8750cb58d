// Helpers of the record layout shared by field definition and loading.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"

// True for the two container types, whose descendants follow them.
inline bool IsContainerType(int32_t type) { return type == fldADT || type == fldARRAY; }

// Fills units2 of every ADT and array whose units2 is 0 with its number of
// descendant descriptors, walking from the last to the first. 9986 when a
// subtree reaches past the last descriptor, an array has nothing after it, or
// an array's given units2 is not units1 x its element group.
DSStatus FillDescendantCounts(FieldDescriptor* fields, uint32_t count);

// Bytes of a decimal value of `precision` digits: ceil(precision / 2) + 2,
// or 34 for precision 0.
int32_t BcdValueLength(int32_t precision);

// The most digits a decimal helper handles.
constexpr int32_t kMaxBcdPrecision = 64;
// The longest value a field can have.
constexpr int32_t kMaxFieldLength = 65531;
