/*
 * Reads an expression program from a flat little-endian block, checking offsets against the area
 * they point into. Open must succeed first: it sets the node and literal areas that ReadNode, Name
 * and Literal then index by 16-bit offsets. The operator tables give a node's operand count and
 * thereby its length. ReadConstraintHeader works on its own, splitting a constraint block into
 * header, message and program. Pointers handed out refer to the caller's block and last no longer
 * than it.
 */
#include "engine/expr/exprprogram.h"

#include <cstring>

namespace {
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  // Each byte is widened before its shift; as an int, a top byte of 0x80 or more would overflow.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
}  // namespace

bool IsUnaryExprOperator(uint32_t op) {
  return op == EXPROP_ISNULL || op == EXPROP_ISNOTNULL || op == EXPROP_NOT || op == EXPROP_NEGATE;
}

bool IsBinaryExprOperator(uint32_t op) {
  // Whatever lies between the range ends counts as binary, so no other operator may be numbered
  // there.
  return (op >= EXPROP_EQ && op <= EXPROP_LE) || op == EXPROP_AND || op == EXPROP_OR ||
         (op >= EXPROP_ADD && op <= EXPROP_DIVIDE) || op == EXPROP_LIKE || op == EXPROP_ASSIGN;
}

uint32_t ExprOperandCount(uint32_t nodeClass, uint32_t op) {
  if (IsUnaryExprOperator(op)) return 1;
  // A comparison has two option words ahead of its operand offsets, which CompileBinary reads from
  // 2 and 3.
  if (IsBinaryExprOperator(op)) return nodeClass == EXPRCLASS_COMPARE ? 4 : 2;
  switch (op) {
    case EXPROP_FIELD: return 2;
    case EXPROP_CONSTANT: return 3;
    case EXPROP_IN: return 2;
    case EXPROP_CONSTLIST: return 5;
    case EXPROP_FUNCTION: return 2;
    case EXPROP_LISTELEMENT: return 2;
    default: return 0;
  }
}

bool ExprProgramView::Open(const uint8_t* block, size_t length) {
  if (!block || length < kExprProgramHeaderSize) return false;
  const uint32_t nodeOffset = U16(block + 6), literalOffset = U16(block + 8);
  if (nodeOffset < kExprProgramHeaderSize || literalOffset < nodeOffset || literalOffset > length)
    return false;
  nodeArea = block + nodeOffset;
  nodeSize = literalOffset - nodeOffset;
  literalArea = block + literalOffset;
  // A 16-bit offset and a 16-bit size reach no further than this.
  constexpr size_t kReach = 2 * 0x10000;
  const size_t rest = length - literalOffset;
  // The furthest end is 65535 + 65535 = 131070, so the cap loses nothing reachable and the cast
  // cannot truncate.
  literalSize = static_cast<uint32_t>(rest > kReach ? kReach : rest);
  return true;
}

int ExprProgramView::ReadNode(uint16_t offset, ExprNodeRecord* node) const {
  if (uint32_t{offset} + kExprNodeHeaderSize > nodeSize) return 0;
  const uint8_t* p = nodeArea + offset;
  node->nodeClass = U32(p);
  node->op = U32(p + 4);
  node->operandCount = ExprOperandCount(node->nodeClass, node->op);
  // Kept apart from 0 so that callers can tell an unknown operator from a node outside the area.
  if (node->operandCount == 0) return -1;
  if (uint32_t{offset} + kExprNodeHeaderSize + 2 * node->operandCount > nodeSize) return 0;
  for (uint32_t i = 0; i < node->operandCount; ++i) node->operands[i] = U16(p + 8 + 2 * i);
  return 1;
}

const char* ExprProgramView::Name(uint16_t offset) const {
  if (offset >= literalSize) return nullptr;
  const auto* start = reinterpret_cast<const char*>(literalArea + offset);
  // The NUL must lie inside the area, so a later strlen stays within it.
  return std::memchr(start, 0, literalSize - offset) ? start : nullptr;
}

const uint8_t* ExprProgramView::Literal(uint16_t offset, uint32_t n) const {
  if (uint64_t{offset} + n > literalSize) return nullptr;
  return literalArea + offset;
}

bool ReadConstraintHeader(const uint8_t* block, size_t length, ExprConstraintHeader* header) {
  if (!block || length < kExprConstraintHeaderSize) return false;
  header->messageLength = U32(block);
  header->fieldNo = U32(block + 4);
  header->required = block[8];
  // Compared with what remains, since adding a huge messageLength to the header size could wrap.
  if (header->messageLength > length - kExprConstraintHeaderSize) return false;
  header->message = reinterpret_cast<const char*>(block + kExprConstraintHeaderSize);
  header->program = block + kExprConstraintHeaderSize + header->messageLength;
  header->programLength = length - kExprConstraintHeaderSize - header->messageLength;
  return true;
}
