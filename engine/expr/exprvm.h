// The expression machine's handlers, as the run loop (exprvm.cpp) sees them.
//
// The run resolves an instruction's operand references once and hands the
// handler an ExprStep: each operand's bytes and size (values are read within
// that size), its null flag, and the result's place. The null rule has
// already been applied to the result's flag when the handler runs; a handler
// that finds no value to write leaves the result as the last run left it.
//
// The handlers are split by family (exprvm_numbers.cpp, exprvm_strings.cpp,
// exprvm_dates.cpp, exprvm_values.cpp, exprvm_like.cpp); each family enters
// its opcodes into the dispatch table.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/expr/bcd.h"
#include "engine/expr/exprcode.h"

// One operand as a handler reads it.
struct ExprOperand {
  const uint8_t* value = nullptr;     // null when the instruction has no such operand
  uint16_t size = 0;                  // bytes the operand's buffer holds for its value
  const uint8_t* nullFlag = nullptr;  // null when the operand has no null flag

  bool present() const { return value != nullptr; }
  bool isNull() const { return nullFlag && *nullFlag; }
};

// One instruction being executed.
struct ExprStep {
  DSExprNode* node;
  const DSExprCode* program;
  const uint8_t* record;  // the run's record, or null
  ExprOperand a, b, c;
  uint8_t* result;      // resultSize bytes
  uint16_t resultSize;
  uint8_t* resultNull;  // null when the result has no null flag

  void SetNull() const {
    if (resultNull) *resultNull = 1;
  }
  void ClearNull() const {
    if (resultNull) *resultNull = 0;
  }
};

using ExprHandler = void (*)(const ExprStep&);

// What a handler reads of an operand: nothing the run checks (kNotRead), an
// operand that is present and read within its size (kAnySize), or a
// present operand of at least that many bytes.
constexpr int8_t kNotRead = -1;
constexpr int8_t kAnySize = 0;

// A handler and the bytes it needs. The compiler gives every instruction
// operands of its types; an instruction whose operands or result fall
// short anyway (a program the compiler should have refused) is made null
// rather than read or written out of bounds.
struct ExprHandlerEntry {
  ExprHandler run = nullptr;
  int8_t a = kNotRead, b = kNotRead, c = kNotRead;
  uint8_t result = 0;  // bytes written at fixed width; 0 when written within resultSize
};
// One entry per scalar opcode; an opcode without a handler holds none.
using ExprHandlerTable = std::array<ExprHandlerEntry, kExprOpcodeCount>;

// Each family enters its handlers.
void AddNumberHandlers(ExprHandlerTable& table);
void AddStringHandlers(ExprHandlerTable& table);
void AddDateHandlers(ExprHandlerTable& table);
void AddValueHandlers(ExprHandlerTable& table);  // null tests, IN, assign
void AddLikeHandlers(ExprHandlerTable& table);

// One aggregate instruction (a nonzero aggOpcode) of a run given a group
// state: initialises its accumulator when `initialise` is set (the mode is
// EVAL_AGG_RESET or the group has no records yet), then applies the record
// in EVAL_AGG_ADD and EVAL_AGG_REMOVE. Answers 1 when a removal forces the
// group to be rebuilt, else 0. The program gives the locale of string
// comparisons (aggsteps.cpp).
int32_t RunAggregateInstruction(DSExprNode* node, int32_t mode, bool initialise,
                                DSAggGroupState* groupState, const DSExprCode* program);

// ---- helpers shared by the families ----

template <typename T>
inline T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Writes a 16-bit boolean: 1 or 0.
inline void StoreBool(const ExprStep& step, bool value) {
  Store<uint16_t>(step.result, value ? 1 : 0);
}

// The length of a zero-terminated text read within its buffer: a text that
// fills its buffer without a terminator ends at the buffer's end.
inline size_t TextLength(const ExprOperand& operand) {
  if (!operand.value) return 0;
  const void* end = std::memchr(operand.value, 0, operand.size);
  return end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - operand.value) : operand.size;
}

inline const char* Text(const ExprOperand& operand) {
  return reinterpret_cast<const char*>(operand.value);
}

// A wide text is its u16 byte count, then UTF-16 units. The count read
// within the buffer: clamped to the bytes after it.
constexpr size_t kWideCountBytes = 2;
inline size_t WideBytes(const ExprOperand& operand) {
  if (operand.size < kWideCountBytes) return 0;
  const size_t count = Load<uint16_t>(operand.value);
  return count < operand.size - kWideCountBytes ? count : operand.size - kWideCountBytes;
}

// Writes `length` bytes of text as the result, cut to the result's room
// (resultSize - 1) and zero-terminated; answers the length written.
size_t StoreText(const ExprStep& step, const char* text, size_t length);

// A decimal operand read within its size into a whole value: a record holds
// only the bytes its precision needs, and a stale precision byte must not
// lead past them (the rest reads as zero digits).
BcdValue ReadBcd(const ExprOperand& operand);

// trunc(x) as a 32-bit integer when x lies in [low, high] (within the int32
// range); false, nothing written, for values outside or not a number.
bool TruncToInt32(double x, double low, double high, int32_t* out);
