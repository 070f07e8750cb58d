// Conversions between operand types: the conversion table of AddConversion
// and the promotion rules that choose them.
#include <new>

#include "engine/core/memory.h"
#include "engine/expr/expr.h"
#include "engine/expr/exprtypes.h"

namespace {

// The conversion opcode from one type to another; OP_NONE for a pair
// without one.
int32_t ConversionOpcode(uint32_t from, uint32_t to) {
  if (to == fldUNICODE) return from == fldUNICODE ? OP_NONE : OP_STR_TO_WIDE;
  if (from == fldFLOAT) {
    if (to == fldINT16) return OP_FLOAT_TO_INT16;
    if (to == fldINT32) return OP_FLOAT_TO_INT32;
    if (IsDecimalType(to)) return OP_FLOAT_TO_BCD;
  }
  if (to == fldFLOAT) {
    if (from == fldINT16) return OP_INT16_TO_FLOAT;
    if (from == fldINT32) return OP_INT32_TO_FLOAT;
    if (IsDecimalType(from)) return OP_BCD_TO_FLOAT;
  }
  // Only an assign meets these: decimal to decimal, and between the integers.
  if (IsDecimalType(from) && IsDecimalType(to)) return OP_BCD_RESCALE;
  if (from == fldINT16 && to == fldINT32) return OP_INT16_TO_INT32;
  if (from == fldINT32 && to == fldINT16) return OP_INT32_TO_INT16;
  if (from == fldDATE && to == fldSQLTIMESTAMP) return OP_DATE_TO_SQLTS;
  if (from == fldDATE && to == fldTIMESTAMP) return OP_DATE_TO_DATETIME;
  if (from == fldTIMESTAMP && to == fldTIME) return OP_DATETIME_TO_TIME;
  if (from == fldTIMESTAMP && to == fldDATE) return OP_DATETIME_TO_DATE;
  if (from == fldSQLTIMESTAMP && to == fldDATE) return OP_SQLTS_TO_DATE;
  if (from == fldSQLTIMESTAMP && to == fldTIME) return OP_SQLTS_TO_TIME;
  return OP_NONE;
}

uint32_t ConvertedSize(uint32_t to, uint32_t sourceSize) {
  // A wide text takes two bytes a character and its count.
  return to == fldUNICODE ? 2 * sourceSize + 2 : ExprValueSize(to, sourceSize);
}

}  // namespace

DSExprNode* DSExprCode::AddConversion(DSExprNode* node, uint16_t target,
                                      const DSExprNode* assignTarget, DSStatus* error) {
  if (node->resultType == target && !IsDecimalType(target)) return node;
  if ((node->resultType == fldINT16 || node->resultType == fldINT32) && IsDecimalType(target)) {
    // An integer reaches a decimal field through a float, which holds it exactly.
    node = AddConversion(node, fldFLOAT, nullptr, error);
    if (*error) return node;
  }
  const int32_t opcode = ConversionOpcode(node->resultType, target);
  const uint32_t size = ConvertedSize(target, node->resultSize);
  if (opcode == OP_NONE) {
    *error = DSERR_TYPEMISMATCH;
    return node;
  }
  if (size > kExprMaxValueSize) {
    *error = DSERR_DATAPACKETMISMATCH;
    return node;
  }
  auto* conversion = new (kNoThrow) DSExprNode;
  const size_t bufferSize = size + 1;
  uint8_t* buffer = conversion ? new (kNoThrow) uint8_t[bufferSize]() : nullptr;
  if (!buffer || !AppendInstruction(conversion)) {
    delete[] buffer;
    delete conversion;
    *error = DSERR_NOMEMORY;
    return node;
  }
  conversion->opcode = opcode;
  conversion->resultType = target;
  conversion->resultSize = static_cast<uint16_t>(size);
  conversion->ownBuffer = buffer;
  conversion->resultSlot = &conversion->ownBuffer;
  conversion->resultValue = 0;
  conversion->resultNull = conversion->resultSize;
  conversion->operand1Slot = node->resultSlot;
  conversion->operand1Value = node->resultValue;
  conversion->operand1Null = node->resultNull;
  conversion->operand1Size = node->resultSize;
  conversion->operand1Precision = node->resultPrecision;
  conversion->operand1Scale = node->resultScale;
  conversion->fieldNo = node->fieldNo;
  if (assignTarget && IsDecimalType(target)) {
    // A decimal made for a field takes the field's precision and places; the
    // float conversion reads them as its operand's.
    conversion->resultPrecision = assignTarget->resultPrecision;
    conversion->resultScale = assignTarget->resultScale;
    if (opcode == OP_FLOAT_TO_BCD) {
      conversion->operand1Precision = assignTarget->resultPrecision;
      conversion->operand1Scale = assignTarget->resultScale;
    }
  }
  return conversion;
}

void DSExpr::PromoteOperands(uint32_t op, DSExprNode** operand1, DSExprNode** operand2,
                             DSExprCode* code, DSExprNode*) {
  if (!*operand1 || !*operand2) return;
  DSStatus error = DS_OK;
  const bool assign = op == EXPROP_ASSIGN;
  auto convert = [&](DSExprNode** n, uint32_t to, const DSExprNode* target) {
    *n = code->AddConversion(*n, static_cast<uint16_t>(to), target, &error);
  };
  const uint32_t t1 = (*operand1)->resultType, t2 = (*operand2)->resultType;
  // Numbers meet as floats, so decimals never reach arithmetic or comparison;
  // an assign brings its value to the field's type instead.
  if (IsNumericNode(*operand1) && IsNumericNode(*operand2) &&
      (t1 != t2 || IsDecimalType(t1) || IsDecimalType(t2))) {
    if (assign) {
      convert(operand1, t2, *operand2);
    } else {
      convert(operand1, fldFLOAT, nullptr);
      convert(operand2, fldFLOAT, nullptr);
    }
  } else if (IsDateTimeNode(*operand1) && IsDateTimeNode(*operand2) && t1 != t2) {
    if (assign) {
      convert(operand1, t2, *operand2);
    } else if ((t1 == fldTIME && t2 == fldTIMESTAMP) || (t1 == fldTIMESTAMP && t2 == fldTIME)) {
      convert(t1 == fldTIMESTAMP ? operand1 : operand2, fldTIME, nullptr);
    } else if ((t1 == fldDATE && t2 == fldTIMESTAMP) || (t1 == fldTIMESTAMP && t2 == fldDATE)) {
      convert(t1 == fldDATE ? operand1 : operand2, fldTIMESTAMP, nullptr);
    } else if ((t1 == fldDATE && t2 == fldSQLTIMESTAMP) || (t1 == fldSQLTIMESTAMP && t2 == fldDATE)) {
      convert(t1 == fldDATE ? operand1 : operand2, fldSQLTIMESTAMP, nullptr);
    }
  }
  // A wide text makes the other side wide; an assign's target field is
  // never converted (it is where the value goes).
  if ((*operand1)->resultType == fldUNICODE || (*operand2)->resultType == fldUNICODE) {
    if ((*operand1)->resultType != fldUNICODE) convert(operand1, fldUNICODE, nullptr);
    if (!assign && (*operand2)->resultType != fldUNICODE) convert(operand2, fldUNICODE, nullptr);
  }
  if (error) Fail(error);
}
