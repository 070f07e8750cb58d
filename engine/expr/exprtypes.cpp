/*
 * Answers questions about types and function names by switch or comparison, keeping no state.
 * ExprValueSize sizes results for the resolver, while MinConstantSize and IsSoundDecimalConstant
 * set the bounds a constant must meet. The two name lists tell aggregates and argumentless calls
 * from other functions.
 */
#include "engine/expr/exprtypes.h"

#include <initializer_list>

#include "engine/expr/bcd.h"
#include "engine/expr/bytes.h"
#include "engine/expr/exprcode.h"

namespace {
constexpr uint32_t kMaxConstantPrecision = 32;  // 16 digit bytes in an 18-byte constant
constexpr uint32_t kBcdHead = 2;                // precision byte, sign-and-places byte
}  // namespace

bool IsNumericNode(const DSExprNode* node) { return node && IsNumericType(node->resultType); }
bool IsDateTimeNode(const DSExprNode* node) { return node && IsDateTimeType(node->resultType); }

uint32_t ExprValueSize(uint32_t type, uint32_t size) {
  switch (type) {
    // One byte more for the terminating NUL: a 10-byte text needs 11.
    case fldZSTRING: return size + 1;
    case fldDATE:
    case fldINT32:
    case fldTIME:
    case fldUINT32: return 4;
    case fldBOOL:
    case fldINT16:
    case fldUINT16: return 2;
    case fldFLOAT:
    case fldTIMESTAMP: return 8;
    case fldBCD:
    case fldFMTBCD: return sizeof(BcdValue);
    case fldBYTES: return size;
    case fldFLOATIEEE: return 10;
    case fldVARBYTES: return size + 2;
    case fldSQLTIMESTAMP: return 16;
    default: return size;
  }
}

uint32_t MinConstantSize(uint32_t type) {
  switch (type) {
    case fldBOOL:
    case fldINT16:
    case fldUINT16:
    case fldBCD:
    case fldFMTBCD:
    case fldVARBYTES:
    case fldUNICODE: return 2;
    case fldINT32:
    case fldUINT32:
    case fldDATE:
    case fldTIME:
    case fldBLOB: return 4;
    case fldFLOAT:
    case fldTIMESTAMP:
    case fldINT64:
    case fldUINT64: return 8;
    case fldFLOATIEEE: return 10;
    case fldSQLTIMESTAMP: return 16;
    // No minimum: zero-length strings and raw bytes pass, as do types not listed.
    default: return 0;
  }
}

bool IsSoundDecimalConstant(const uint8_t* value, uint32_t size) {
  if (size < kBcdHead) return false;
  // Digits are packed two to a byte after the two head bytes, an odd count rounded up: precision 5
  // needs 2 + 3 = 5 bytes, so a size of 4 is refused. The size test above must come first, as both
  // head bytes are read here.
  const uint32_t precision = value[0], places = value[1] & kBcdPlacesMask;
  return precision <= kMaxConstantPrecision && places <= precision &&
         kBcdHead + (precision + 1) / 2 <= size;
}

bool SameFunctionName(const char* a, const char* b) { return CompareTextsInUpperCase(a, b) == 0; }

bool IsAggregateFunctionName(const char* name) {
  for (const char* aggregate : {"count", "avg", "min", "max", "sum", "count(*)"})
    if (SameFunctionName(name, aggregate)) return true;
  return false;
}

bool IsArgumentlessFunction(const char* name) {
  return SameFunctionName(name, "count(*)") || SameFunctionName(name, "getdate");
}
