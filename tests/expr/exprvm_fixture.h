// Instruction lists built directly on DSExprNode for tests of the machine:
// constants with their own buffers, fields in a bound record, instructions
// whose operands are earlier nodes, as the compiler lays them out.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dsrecords.h"
#include "engine/expr/datetime.h"
#include "engine/expr/exprcode.h"

class VmProgram {
 public:
  DSExprCode code;
  uint8_t* record = nullptr;  // the bound record: field nodes read through it

  // A constant of `size` value bytes (zero-padded past `bytes`), null when asked.
  DSExprNode* Constant(uint16_t type, const void* bytes, size_t byteCount, uint16_t size,
                       bool null = false) {
    auto* n = new DSExprNode;
    n->resultType = type;
    n->resultSize = size;
    n->ownBuffer = new uint8_t[size + 1u]();
    std::memcpy(n->ownBuffer, bytes, std::min<size_t>(byteCount, size));
    n->ownBuffer[size] = null ? 1 : 0;
    n->resultSlot = &n->ownBuffer;
    n->resultNull = size;
    if (type == fldZSTRING) n->resultPrecision = size;
    code.AppendOperand(n);
    return n;
  }
  template <typename T>
  DSExprNode* Value(uint16_t type, T v, bool null = false) {
    return Constant(type, &v, sizeof v, sizeof v, null);
  }
  DSExprNode* Float(double v, bool null = false) { return Value(fldFLOAT, v, null); }
  DSExprNode* Int32(int32_t v, bool null = false) { return Value(fldINT32, v, null); }
  DSExprNode* Int16(int16_t v, bool null = false) { return Value(fldINT16, v, null); }
  DSExprNode* Bool(uint16_t v, bool null = false) { return Value(fldBOOL, v, null); }
  DSExprNode* Date(int32_t days, bool null = false) { return Value(fldDATE, days, null); }
  DSExprNode* Time(int32_t ms, bool null = false) { return Value(fldTIME, ms, null); }
  DSExprNode* DateTime(double v, bool null = false) { return Value(fldTIMESTAMP, v, null); }
  DSExprNode* Stamp(const SqlTimeStamp& v, bool null = false) { return Value(fldSQLTIMESTAMP, v, null); }
  // A string constant as the compiler stores it: its size is the text's
  // length + 2 unless given.
  DSExprNode* Text(const std::string& text, bool null = false, int size = -1) {
    const auto room = static_cast<uint16_t>(size >= 0 ? size : text.size() + 2);
    return Constant(fldZSTRING, text.data(), text.size(), room, null);
  }
  // A wide string (count, then UTF-16) from ASCII text.
  DSExprNode* Wide(const std::string& text, bool null = false) {
    std::vector<uint8_t> bytes(2 + 2 * text.size());
    bytes[0] = static_cast<uint8_t>(2 * text.size());
    bytes[1] = static_cast<uint8_t>((2 * text.size()) >> 8);
    for (size_t i = 0; i < text.size(); ++i) bytes[2 + 2 * i] = static_cast<uint8_t>(text[i]);
    return Constant(fldUNICODE, bytes.data(), bytes.size(), static_cast<uint16_t>(bytes.size()), null);
  }

  // A field of the bound record: value at `offset`, BlankState at `blank`.
  DSExprNode* Field(uint16_t type, uint16_t offset, uint16_t size, uint16_t blank,
                    uint16_t fieldNo = 1) {
    auto* n = new DSExprNode;
    n->resultType = type;
    n->resultSize = size;
    n->resultSlot = &record;
    n->resultValue = offset;
    n->resultNull = blank;
    n->fieldNo = fieldNo;
    code.AppendOperand(n);
    return n;
  }

  // An instruction after its operands, with its own zeroed result buffer.
  DSExprNode* Op(int32_t opcode, uint16_t resultType, uint16_t resultSize, DSExprNode* a,
                 DSExprNode* b = nullptr, DSExprNode* c = nullptr) {
    auto* n = new DSExprNode;
    n->opcode = opcode;
    n->resultType = resultType;
    n->resultSize = resultSize;
    n->ownBuffer = new uint8_t[resultSize + 1u]();
    n->resultSlot = &n->ownBuffer;
    n->resultNull = resultSize;
    if (resultType == fldZSTRING) n->resultPrecision = resultSize;
    if (a) {
      Refer(a, &n->operand1Slot, &n->operand1Value, &n->operand1Null, &n->operand1Size);
      n->operand1Precision = a->resultPrecision;
      n->operand1Scale = a->resultScale;
      n->fieldNo = a->fieldNo;
    }
    if (b) {
      Refer(b, &n->operand2Slot, &n->operand2Value, &n->operand2Null, &n->operand2Size);
      n->operand2Precision = b->resultPrecision;
      n->operand2Scale = b->resultScale;
      n->operand2Type = b->resultType;
      n->elementSize = b->elementSize;
      n->elementCount = b->elementCount;
    }
    if (c) Refer(c, &n->operand3Slot, &n->operand3Value, &n->operand3Null, &n->operand3Size);
    code.AppendInstruction(n);
    return n;
  }
  // A comparison or test with a boolean result.
  DSExprNode* Test(int32_t opcode, DSExprNode* a, DSExprNode* b = nullptr) {
    return Op(opcode, fldBOOL, 2, a, b);
  }

  // An operand reference to a node's result.
  static void Refer(const DSExprNode* from, uint8_t*** slot, uint16_t* value, uint16_t* null,
                    uint16_t* size) {
    *slot = from->resultSlot;
    *value = from->resultValue;
    *null = from->resultNull;
    *size = from->resultSize;
  }

  int16_t Run(int32_t mode = EVAL_NORMAL, DSAggGroupState* state = nullptr) {
    return code.Run(record, mode, state);
  }
};

// A node's result after a run.
inline bool IsNull(const DSExprNode* n) { return n->resultNull && (*n->resultSlot)[n->resultNull]; }
template <typename T>
T ValueOf(const DSExprNode* n) {
  T v;
  std::memcpy(&v, *n->resultSlot + n->resultValue, sizeof v);
  return v;
}
inline std::string TextOf(const DSExprNode* n) {
  const char* p = reinterpret_cast<const char*>(*n->resultSlot + n->resultValue);
  return std::string(p, strnlen(p, n->resultSize));
}
