// Type groups, value sizes and function names of the expression compiler.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"

constexpr uint32_t kExprMaxValueSize = 0xFFFF;  // node sizes and offsets are 16 bits

inline bool IsDecimalType(uint32_t t) { return t == fldBCD || t == fldFMTBCD; }
// int16, int32, float, decimal and formatted decimal.
inline bool IsNumericType(uint32_t t) {
  return t == fldINT16 || t == fldINT32 || t == fldFLOAT || IsDecimalType(t);
}
// date, time, datetime and SQL timestamp.
inline bool IsDateTimeType(uint32_t t) {
  return t == fldDATE || t == fldTIME || t == fldTIMESTAMP || t == fldSQLTIMESTAMP;
}

struct DSExprNode;
// The same tests of a node's result type.
bool IsNumericNode(const DSExprNode* node);
bool IsDateTimeNode(const DSExprNode* node);

// The size of a value of the type made from an operand of `size` bytes:
// string size + 1, bytes size, varbytes size + 2, fixed sizes for the rest
// (decimals 34); other types keep the size. Wider than 16 bits on purpose:
// callers refuse sizes past kExprMaxValueSize.
uint32_t ExprValueSize(uint32_t type, uint32_t size);

// The fewest value bytes a constant of the type must hold for the machine to
// read it: 2, 4, 8 or 16 by type, 2 for a decimal's head (its digits are
// checked apart), 0 for strings and raw bytes.
uint32_t MinConstantSize(uint32_t type);
// True when the decimal value of `size` bytes is sound: precision at most 32,
// places at most the precision, and its digits within the size.
bool IsSoundDecimalConstant(const uint8_t* value, uint32_t size);

// Function names, compared in any letter case.
bool SameFunctionName(const char* a, const char* b);
// "count", "avg", "min", "max", "sum" and "count(*)".
bool IsAggregateFunctionName(const char* name);
// "count(*)" and "getdate": callable without an argument.
bool IsArgumentlessFunction(const char* name);
