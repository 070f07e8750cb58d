// The expression machine's run: one pass over a program's instructions, each
// executed once, children before parents. There is no stack and no jump; an
// instruction reads its operands through their slots and writes its value
// and null flag into its own result place.
//
// Its comparisons are not the index order, on purpose: unsigned fields are
// read signed, floats are equal within 1e-15 (and unequal when not
// identical), IN compares with letter case and by bytes, and decimals reach
// comparisons as floats. Indexes order uint32 unsigned and decimals by value.
// Programs and stored filters depend on the machine's answers, so neither
// side is to be changed to match the other. Also kept: an instruction that
// writes no value (division by zero, an opcode without a handler) leaves the
// value of the last run under its null flag, and ANSI text widens byte for
// byte.
#include <algorithm>

#include "engine/core/dsrecords.h"
#include "engine/expr/exprvm.h"

namespace {
// A slot whose buffer is not bound (a record expression's outer program has
// no record) reads as a null operand whose bytes are zeros: handlers read
// operand bytes without looking, and no operand is longer than this.
alignas(8) const uint8_t kUnbound[0x10000 + 8] = {};
constexpr uint8_t kNullFlagSet = 1;

ExprHandlerTable BuildHandlers() {
  ExprHandlerTable table{};
  AddNumberHandlers(table);
  AddStringHandlers(table);
  AddDateHandlers(table);
  AddValueHandlers(table);
  AddLikeHandlers(table);
  return table;
}

const ExprHandlerTable& Handlers() {
  static const ExprHandlerTable table = BuildHandlers();
  return table;
}

template <typename Slot>
ExprOperand Resolve(Slot slot, uint16_t valueOffset, uint16_t nullOffset, uint16_t size) {
  ExprOperand operand;
  if (!slot) return operand;
  const auto* base = static_cast<const uint8_t*>(*slot);
  if (!base) {
    operand.value = kUnbound;
    operand.size = size;
    operand.nullFlag = &kNullFlagSet;
    return operand;
  }
  operand.value = base + valueOffset;
  operand.size = size;
  if (nullOffset) operand.nullFlag = base + nullOffset;
  return operand;
}

// The result null flag before the handler runs: operand 1 null makes it
// null except for and, or and not; operand 2 null except for and, or and
// assign. Operand 3 takes no part; is null sets its own flag.
void ApplyNullRule(const ExprStep& step, int32_t opcode) {
  if (opcode == OP_ISNULL || !step.resultNull) return;
  const bool logical = opcode == OP_AND || opcode == OP_OR;
  bool null = step.a.isNull() && !logical && opcode != OP_NOT;
  if (step.b.isNull() && !logical && opcode != OP_ASSIGN) null = true;
  *step.resultNull = null ? 1 : 0;
}

bool Holds(const ExprOperand& operand, int8_t need) {
  return need == kNotRead || (operand.present() && operand.size >= need);
}

bool Fits(const ExprStep& step, const ExprHandlerEntry& h) {
  return Holds(step.a, h.a) && Holds(step.b, h.b) && Holds(step.c, h.c) &&
         step.resultSize >= h.result;
}

// 1 when a scalar instruction left a boolean that is true and not null.
int16_t ScalarAnswer(const DSExprNode* node) {
  if (node->resultType != fldBOOL || !node->resultSlot) return 0;
  const auto* base = static_cast<const uint8_t*>(*node->resultSlot);
  if (!base) return 0;
  if (node->resultNull && base[node->resultNull]) return 0;
  return Load<uint16_t>(base + node->resultValue) ? 1 : 0;
}
}  // namespace

int16_t DSExprCode::Run(const uint8_t* record, int32_t mode, DSAggGroupState* groupState) {
  const ExprHandlerTable& handlers = Handlers();
  // The list is walked by position rather than by its read position, so a
  // run of the same program from inside a handler cannot move this one.
  const uint16_t count = instructions.ItemCount();
  DSExprNode* last = nullptr;
  bool rebuild = false;  // any aggregate's removal needs the group rebuilt
  for (uint16_t i = 0; i < count; ++i) {
    auto* node = static_cast<DSExprNode*>(instructions.Item(i));
    last = node;
    if (node->aggOpcode) {
      // A record expression has no group whose accumulators it could touch.
      if (groupState) {
        const bool initialise = mode == EVAL_AGG_RESET || groupState->recordsAdded == 0;
        if (RunAggregateInstruction(node, mode, initialise, groupState, this)) rebuild = true;
      }
      continue;
    }
    if (!node->resultSlot || !*node->resultSlot) continue;
    auto* resultBase = static_cast<uint8_t*>(*node->resultSlot);
    ExprStep step{node,
                  this,
                  record,
                  Resolve(node->operand1Slot, node->operand1Value, node->operand1Null, node->operand1Size),
                  Resolve(node->operand2Slot, node->operand2Value, node->operand2Null, node->operand2Size),
                  Resolve(node->operand3Slot, node->operand3Value, node->operand3Null, node->operand3Size),
                  resultBase + node->resultValue,
                  node->resultSize,
                  node->resultNull ? resultBase + node->resultNull : nullptr};
    const int32_t opcode = node->opcode;
    ApplyNullRule(step, opcode);
    if (opcode < 0 || opcode >= kExprOpcodeCount || !handlers[opcode].run) continue;
    const ExprHandlerEntry& handler = handlers[opcode];
    if (Fits(step, handler))
      handler.run(step);
    else
      step.SetNull();
  }
  if (!last) return 1;
  return last->aggOpcode ? (rebuild ? 1 : 0) : ScalarAnswer(last);
}

size_t StoreText(const ExprStep& step, const char* text, size_t length) {
  if (step.resultSize == 0) return 0;
  length = std::min<size_t>(length, step.resultSize - 1u);
  std::memmove(step.result, text, length);
  step.result[length] = 0;
  return length;
}

bool TruncToInt32(double x, double low, double high, int32_t* out) {
  if (!(x >= low && x <= high)) return false;  // not a number fails too
  *out = static_cast<int32_t>(x);
  return true;
}

BcdValue ReadBcd(const ExprOperand& operand) {
  BcdValue value{};
  std::memcpy(&value, operand.value, std::min<size_t>(operand.size, sizeof value));
  return value;
}
