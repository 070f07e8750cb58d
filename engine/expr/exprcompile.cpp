// The compile walk: DSExpr::CompileProgram and DSExpr::CompileNode, one
// helper per kind of node. Every node is reached at most once, so a cycle or
// a shared subtree is a structural fault, and the depth and the work of the
// walk are bounded by the node area (at most one node per 10 bytes; a path
// of overlapping nodes holding more bytes than the area is a fault too).
#include <cstring>
#include <new>

#include "engine/core/dsbase.h"
#include "engine/core/fldobj.h"
#include "engine/core/memory.h"
#include "engine/expr/expr.h"
#include "engine/expr/exprfields.h"
#include "engine/expr/exprtypes.h"

namespace {
constexpr uint32_t kMaxArguments = 3;  // further function arguments are ignored

bool IsFieldNode(const DSExprNode* n, uint8_t** recordSlot) {
  return n && n->opClass == 0 && n->opcode == 0 && n->resultSlot == recordSlot;
}
}  // namespace

DSExpr::DSExpr() : recordSlot(&currentRecord), stateSlot(&currentState) { BoundWideCompare(); }

DSExpr::~DSExpr() {
  delete mainCode;
  delete outerCode;
}

uint32_t DSExpr::OpClassOf(uint32_t op) {
  switch (op) {
    case EXPROP_ISNULL: return OPCLASS_ISNULL;
    case EXPROP_ISNOTNULL: return OPCLASS_ISNOTNULL;
    case EXPROP_EQ: return OPCLASS_EQ;
    case EXPROP_NE: return OPCLASS_NE;
    case EXPROP_GT: return OPCLASS_GT;
    case EXPROP_LT: return OPCLASS_LT;
    case EXPROP_GE: return OPCLASS_GE;
    case EXPROP_LE: return OPCLASS_LE;
    case EXPROP_NOT: return OPCLASS_NOT;
    case EXPROP_AND: return OPCLASS_AND;
    case EXPROP_OR: return OPCLASS_OR;
    case EXPROP_NEGATE: return OPCLASS_NEGATE;
    case EXPROP_ADD: return OPCLASS_ADD;
    case EXPROP_SUBTRACT: return OPCLASS_SUBTRACT;
    case EXPROP_MULTIPLY: return OPCLASS_MULTIPLY;
    case EXPROP_DIVIDE: return OPCLASS_DIVIDE;
    case EXPROP_LIKE: return OPCLASS_LIKE;
    case EXPROP_IN: return OPCLASS_IN;
    case EXPROP_FUNCTION: return OPCLASS_FUNCTION;
    case EXPROP_ASSIGN: return OPCLASS_ASSIGN;
    default: return OPCLASS_NONE;
  }
}

void DSExpr::Fail(DSStatus status) {
  if (Stopped()) return;
  compileError = static_cast<uint16_t>(status);
}

DSStatus DSExpr::CompileProgram(const uint8_t* block, size_t length) {
  delete mainCode;
  delete outerCode;
  mainCode = new (kNoThrow) DSExprCode;
  outerCode = new (kNoThrow) DSExprCode;
  if (!mainCode || !outerCode) return DSERR_NOMEMORY;
  mainCode->locale = outerCode->locale = locale;
  mainCode->base = outerCode->base = base;
  compileError = 0;
  program = block;
  if (!view_.Open(block, length)) {
    Fail(DSERR_DATAPACKETMISMATCH);
    program = nullptr;
    return DS_OK;
  }
  nodeArea = view_.nodeArea;
  literalArea = view_.literalArea;
  reached_.clear();
  pathBytes_ = 0;
  if (TryGrow([&] { reached_.resize(view_.nodeSize, 0); })) return DSERR_NOMEMORY;
  CompileNode(0);
  // The block is the caller's: nothing refers to it after the compile.
  reached_.clear();
  reached_.shrink_to_fit();
  program = literalArea = nodeArea = nullptr;
  return DS_OK;
}

bool DSExpr::Reach(uint16_t offset, ExprNodeRecord* raw) {
  const int read = view_.ReadNode(offset, raw);
  if (read == 0 || reached_[offset]) {
    Fail(DSERR_DATAPACKETMISMATCH);
    return false;
  }
  reached_[offset] = 1;
  if (read < 0) {
    Fail(DSERR_TYPEMISMATCH);  // an operator the format does not have
    return false;
  }
  return true;
}

DSExprNode* DSExpr::NewNode(uint32_t opClass) {
  auto* node = new (kNoThrow) DSExprNode;
  if (!node) {
    Fail(DSERR_NOMEMORY);
    return nullptr;
  }
  node->opClass = opClass;
  return node;
}

bool DSExpr::GiveOwnBuffer(DSExprNode* node) {
  const size_t size = size_t{node->resultSize} + node->stateExtra + 1;
  node->ownBuffer = new (kNoThrow) uint8_t[size]();
  if (!node->ownBuffer) {
    Fail(DSERR_NOMEMORY);
    return false;
  }
  node->resultSlot = &node->ownBuffer;
  node->resultValue = 0;
  node->resultNull = node->resultSize;
  return true;
}

DSExprNode* DSExpr::Emit(DSExprNode* node) {
  if (TargetCode()->AppendInstruction(node)) return node;
  delete node;
  Fail(DSERR_NOMEMORY);
  return nullptr;
}

bool DSExpr::EnterPath(uint32_t bytes) {
  // Distinct nodes on one path never hold more bytes than the node area;
  // overlapping ones could make a far deeper chain, which would only spend
  // the stack.
  if (pathBytes_ + bytes > view_.nodeSize) {
    Fail(DSERR_DATAPACKETMISMATCH);
    return false;
  }
  pathBytes_ += bytes;
  return true;
}

DSExprNode* DSExpr::CompileNode(uint16_t offset) {
  if (Stopped()) return nullptr;
  ExprNodeRecord raw;
  if (!Reach(offset, &raw)) return nullptr;
  const PathStep step(this, raw);
  if (!step.entered) return nullptr;
  if (IsUnaryExprOperator(raw.op)) return CompileUnary(raw);
  if (IsBinaryExprOperator(raw.op)) return CompileBinary(raw);
  switch (raw.op) {
    case EXPROP_FIELD: return CompileField(raw);
    case EXPROP_CONSTANT: return CompileConstant(raw);
    case EXPROP_CONSTLIST: return CompileConstantList(raw);
    case EXPROP_IN: return CompileIn(raw);
    case EXPROP_FUNCTION: return CompileFunction(raw);
    case EXPROP_LISTELEMENT: return CompileNode(raw.operands[0]);  // the element leaves no node
    default: return nullptr;
  }
}

DSExprNode* DSExpr::CompileUnary(const ExprNodeRecord& raw) {
  DSExprNode* operand = CompileNode(raw.operands[0]);
  if (!operand || Stopped()) return nullptr;
  DSExprNode* node = NewNode(OpClassOf(raw.op));
  if (!node) return nullptr;
  ResolveNode(operand, nullptr, false, node, nullptr);
  return Emit(node);
}

DSExprNode* DSExpr::CompileBinary(const ExprNodeRecord& raw) {
  const bool compare = raw.nodeClass == EXPRCLASS_COMPARE;
  DSExprNode* left = CompileNode(raw.operands[compare ? 2 : 0]);
  DSExprNode* right = CompileNode(raw.operands[compare ? 3 : 1]);
  if (!left || !right || Stopped()) return nullptr;
  if (raw.op == EXPROP_ASSIGN && !IsFieldNode(right, recordSlot)) {
    Fail(DSERR_TYPEMISMATCH);  // a value goes into a field or nowhere
    return nullptr;
  }
  DSExprNode* node = NewNode(OpClassOf(raw.op));
  if (!node) return nullptr;
  if (compare) {
    node->caseInsensitive = static_cast<int16_t>(raw.operands[0]);
    node->partialLength = raw.operands[1];
    node->leftIsField = IsFieldNode(left, recordSlot) ? 1 : 0;
  }
  PromoteOperands(raw.op, &left, &right, TargetCode(), node);
  ResolveNode(left, right, false, node, nullptr);
  return Emit(node);
}

DSExprNode* DSExpr::CompileField(const ExprNodeRecord& raw) {
  const char* name = view_.Name(raw.operands[1]);
  if (!name) {
    Fail(DSERR_DATAPACKETMISMATCH);
    return nullptr;
  }
  // Above the aggregates of an aggregate expression there is no record.
  const FieldDescriptor* d =
      aggNesting && *aggNesting == 0 ? nullptr
      : base                         ? LookUpField(name, base->fields, base->fieldCount, locale)
                                     : nullptr;
  if (!d) {
    Fail(DSERR_TYPEMISMATCH);
    return nullptr;
  }
  // Node references are 16 bits wide; a field they cannot reach is refused.
  if (d->length < 0 || uint32_t(d->length) > kExprMaxValueSize || d->offset < 0 ||
      uint32_t(d->offset) > kExprMaxValueSize || d->blankOffset < 0 ||
      uint32_t(d->blankOffset) > kExprMaxValueSize) {
    Fail(DSERR_NOTCAPABLE);
    return nullptr;
  }
  DSExprNode* node = NewNode(OPCLASS_NONE);
  if (!node) return nullptr;
  node->resultSlot = recordSlot;
  node->resultValue = static_cast<uint16_t>(d->offset);
  node->resultNull = static_cast<uint16_t>(d->blankOffset);
  node->resultSize = static_cast<uint16_t>(d->length);
  // Unsigned fields are read as the signed types of their width. Indexes
  // order uint32 values unsigned: expressions keep the signed reading on
  // purpose, as stored programs expect.
  node->resultType = static_cast<uint16_t>(d->fieldType == fldUINT32   ? fldINT32
                                           : d->fieldType == fldUINT16 ? fldINT16
                                                                       : d->fieldType);
  node->resultPrecision = static_cast<uint16_t>(d->units1);
  node->resultScale = static_cast<uint16_t>(d->units2);
  node->fieldNo = d->fieldNo;
  if (!TargetCode()->AppendOperand(node)) {
    delete node;
    Fail(DSERR_NOMEMORY);
    return nullptr;
  }
  return node;
}

DSExprNode* DSExpr::CompileConstant(const ExprNodeRecord& raw) {
  const uint16_t type = raw.operands[0], size = raw.operands[1];
  const uint8_t* value = view_.Literal(raw.operands[2], size);
  // A string's value area is one byte longer than what was stored, so it is
  // always terminated.
  const uint32_t resultSize = uint32_t{size} + (type == fldZSTRING ? 1 : 0);
  if (!value || size < MinConstantSize(type) || resultSize > kExprMaxValueSize ||
      (IsDecimalType(type) && !IsSoundDecimalConstant(value, size))) {
    Fail(DSERR_DATAPACKETMISMATCH);
    return nullptr;
  }
  DSExprNode* node = NewNode(OPCLASS_NONE);
  if (!node) return nullptr;
  node->resultType = type;
  node->resultSize = static_cast<uint16_t>(resultSize);
  if (!GiveOwnBuffer(node) || !TargetCode()->AppendOperand(node)) {
    delete node;
    Fail(DSERR_NOMEMORY);
    return nullptr;
  }
  std::memcpy(node->ownBuffer, value, size);
  return node;
}

namespace {
// True when a list's `count` elements lie within its `total` bytes: strings
// one after another, each terminated; other types `elementSize` bytes each,
// no smaller than one value of the type (decimals sound each).
bool ListElementsFit(uint16_t type, uint16_t total, uint16_t elementSize, uint16_t count,
                     const uint8_t* values) {
  if (type == fldZSTRING) {
    size_t at = 0;
    for (uint16_t i = 0; i < count; ++i) {
      const void* end = at < total ? std::memchr(values + at, 0, total - at) : nullptr;
      if (!end) return false;
      at = static_cast<size_t>(static_cast<const uint8_t*>(end) - values) + 1;
    }
    return true;
  }
  if (uint32_t{elementSize} * count > total || total < MinConstantSize(type)) return false;
  if (count && elementSize < MinConstantSize(type)) return false;
  if (IsDecimalType(type))
    for (uint16_t i = 0; i < count; ++i)
      if (!IsSoundDecimalConstant(values + size_t{i} * elementSize, elementSize)) return false;
  return true;
}
}  // namespace

DSExprNode* DSExpr::CompileConstantList(const ExprNodeRecord& raw) {
  const uint16_t type = raw.operands[0], total = raw.operands[1];
  const uint16_t elementSize = raw.operands[2], count = raw.operands[3];
  const uint8_t* values = view_.Literal(raw.operands[4], total);
  if (!values || !ListElementsFit(type, total, elementSize, count, values)) {
    Fail(DSERR_DATAPACKETMISMATCH);
    return nullptr;
  }
  DSExprNode* node = NewNode(OPCLASS_NONE);
  if (!node) return nullptr;
  node->resultType = type;
  node->resultSize = total;
  node->elementSize = elementSize;
  node->elementCount = count;
  if (!GiveOwnBuffer(node) || !TargetCode()->AppendOperand(node)) {
    delete node;
    Fail(DSERR_NOMEMORY);
    return nullptr;
  }
  node->resultNull = 0;  // a list has no null flag
  std::memcpy(node->ownBuffer, values, total);
  return node;
}

bool DSExpr::CompileElements(uint16_t first, DSExprNode** operand1, DSExprNode* node) {
  node->inElements = new (kNoThrow) DSPtrList;
  if (!node->inElements) {
    Fail(DSERR_NOMEMORY);
    return false;
  }
  const DSExprNode* last = nullptr;
  for (uint16_t offset = first; offset != 0;) {
    ExprNodeRecord raw;
    if (!Reach(offset, &raw)) return false;
    if (raw.op != EXPROP_LISTELEMENT) {
      Fail(DSERR_TYPEMISMATCH);
      return false;
    }
    DSExprNode* element = nullptr;
    if (const PathStep step(this, raw); step.entered) element = CompileNode(raw.operands[0]);
    if (Stopped()) return false;
    if (element && *operand1) {
      // Either side may be converted; a converted left side stays so.
      if (element->resultType != (*operand1)->resultType)
        PromoteOperands(EXPROP_LISTELEMENT, operand1, &element, TargetCode(), node);
      if (!node->inElements->Append(element)) {
        Fail(DSERR_NOMEMORY);
        return false;
      }
      last = element;
    }
    offset = raw.operands[1];
  }
  if (last) {
    node->operand2Type = last->resultType;
    node->elementSize = static_cast<uint16_t>(ExprValueSize(last->resultType, 0));
  }
  return true;
}

DSExprNode* DSExpr::CompileIn(const ExprNodeRecord& raw) {
  DSExprNode* operand1 = CompileNode(raw.operands[0]);
  if (Stopped()) return nullptr;
  DSExprNode* node = NewNode(OPCLASS_IN);
  if (!node) return nullptr;
  DSExprNode* list = nullptr;
  // A link of 0 is an empty list, as chains end: the IN then matches nothing.
  if (const uint16_t second = raw.operands[1]; second != 0) {
    ExprNodeRecord peek;
    const int read = view_.ReadNode(second, &peek);
    if (read == 0) Fail(DSERR_DATAPACKETMISMATCH);
    else if (read > 0 && peek.op == EXPROP_CONSTLIST) list = CompileNode(second);
    else if (read > 0 && peek.op == EXPROP_LISTELEMENT) CompileElements(second, &operand1, node);
    else Fail(DSERR_TYPEMISMATCH);  // IN takes a list
  }
  if (!operand1 || Stopped()) {
    delete node;
    return nullptr;
  }
  ResolveNode(operand1, list, false, node, nullptr);
  return Emit(node);
}

DSExprNode* DSExpr::CompileFunction(const ExprNodeRecord& raw) {
  const char* name = view_.Name(raw.operands[0]);
  if (!name) {
    Fail(DSERR_DATAPACKETMISMATCH);
    return nullptr;
  }
  DSExprNode* node = NewNode(OPCLASS_FUNCTION);
  if (!node) return nullptr;
  const size_t nameLength = std::strlen(name);
  node->functionName = new (kNoThrow) char[nameLength + 1];
  if (!node->functionName) {
    delete node;
    Fail(DSERR_NOMEMORY);
    return nullptr;
  }
  std::memcpy(node->functionName, name, nameLength + 1);
  const bool aggregate = aggNesting && IsAggregateFunctionName(name);
  if (aggregate) ++*aggNesting;

  // The arguments: the whole chain is reached (its length counts for the
  // argument rules), the first three are compiled.
  DSExprNode* args[kMaxArguments] = {};
  uint16_t count = 0;
  for (uint16_t offset = raw.operands[1]; offset != 0 && !Stopped();) {
    ExprNodeRecord element;
    if (!Reach(offset, &element)) break;
    if (element.op != EXPROP_LISTELEMENT) {
      Fail(DSERR_TYPEMISMATCH);
      break;
    }
    if (const PathStep step(this, element); count < kMaxArguments && step.entered)
      args[count] = CompileNode(element.operands[0]);
    if (count < UINT16_MAX) ++count;
    offset = element.operands[1];
  }

  DSExprNode* result = nullptr;
  if (Stopped()) {
    delete node;
  } else if (args[0] && ((SameFunctionName(name, "Date") && args[0]->resultType == fldDATE) ||
                         (SameFunctionName(name, "Time") && args[0]->resultType == fldTIME))) {
    delete node;  // already what it asks for: handed through as the result
    result = args[0];
  } else {
    argumentCount_ = count;
    ResolveNode(args[0], args[1], aggregate, node, args[2]);
    if (!aggNesting && IsAggregateFunctionName(name)) Fail(DSERR_NOTCAPABLE);  // no groups here
    result = Emit(node);
  }
  if (aggregate) {
    if (*aggNesting > 1) Fail(DSERR_NOTCAPABLE);  // an aggregate inside an aggregate
    --*aggNesting;
  }
  return result;
}
