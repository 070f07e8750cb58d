// Expression programs as the platform writes them for filters, locate
// conditions, constraints, default values and aggregates. The engine only
// reads them; every offset, size and length is checked against the block's
// length, which the caller passes beside it (the header's own total is not
// trusted).
//
// Program header, 10 bytes, little-endian:
//
//   offset  width  field
//   0       u16    version, 2
//   2       u16    total size (not read)
//   4       u16    reserved, 0xFFFF
//   6       u16    node-area offset from the block's start (10)
//   8       u16    literal-area offset from the block's start
//
// The node area runs from its offset to the literal area, the literal area to
// the block's end. A node is u32 class, u32 operator, then u16 operands, as
// many as the operator takes (ExprOperandCount). Node offsets count from the
// node area; the root is at 0, so 0 in a link to a next list element or to a
// function's arguments means none. Literal offsets count from the literal
// area; names are NUL-terminated there.
//
// Constraint header, before the programs of constraints and default values:
//
//   offset  width  field
//   0       u32    message length N, its NUL included; 0 = no message
//   4       u32    field number (1-based); 0 = record level
//   8       u8     required flag, nonzero = the field must have a value
//   9       N      the message
//   9 + N          the program
#pragma once
#include <cstddef>
#include <cstdint>

// Node classes (ExprNodeClass).
enum : uint32_t {
  EXPRCLASS_UNARY = 1,
  EXPRCLASS_BINARY = 2,
  EXPRCLASS_COMPARE = 3,  // a binary operator as a string comparison with options
  EXPRCLASS_FIELD = 4,
  EXPRCLASS_CONSTANT = 5,
  EXPRCLASS_FUNCTION = 10,
  EXPRCLASS_LISTELEMENT = 11,
};

// Operators (ExprOperator); codes not listed are not part of the format.
enum : uint32_t {
  EXPROP_ISNULL = 1,
  EXPROP_ISNOTNULL = 2,
  EXPROP_EQ = 3,
  EXPROP_NE = 4,
  EXPROP_GT = 5,
  EXPROP_LT = 6,
  EXPROP_GE = 7,
  EXPROP_LE = 8,
  EXPROP_NOT = 9,
  EXPROP_AND = 10,
  EXPROP_OR = 11,
  EXPROP_FIELD = 13,
  EXPROP_CONSTANT = 14,
  EXPROP_NEGATE = 15,
  EXPROP_ADD = 16,
  EXPROP_SUBTRACT = 17,
  EXPROP_MULTIPLY = 18,
  EXPROP_DIVIDE = 19,
  EXPROP_LIKE = 30,
  EXPROP_IN = 31,
  EXPROP_CONSTLIST = 32,
  EXPROP_FUNCTION = 35,
  EXPROP_LISTELEMENT = 36,
  EXPROP_ASSIGN = 37,
};

constexpr uint16_t kExprProgramVersion = 2;
constexpr uint32_t kExprProgramHeaderSize = 10;
constexpr uint32_t kExprConstraintHeaderSize = 9;
constexpr uint32_t kExprNodeHeaderSize = 8;
constexpr uint32_t kExprMaxOperands = 5;  // the constant list's

// Operands the operator takes (a binary operator in class 3 takes four);
// 0 for an operator that is not part of the format.
uint32_t ExprOperandCount(uint32_t nodeClass, uint32_t op);
// True for the binary operators (comparisons, AND, OR, arithmetic, LIKE, assign).
bool IsBinaryExprOperator(uint32_t op);
bool IsUnaryExprOperator(uint32_t op);

// One node as read from the node area.
struct ExprNodeRecord {
  uint32_t nodeClass;
  uint32_t op;
  uint32_t operandCount;
  uint16_t operands[kExprMaxOperands];
};

// The two areas of one program, each a bounded byte range.
class ExprProgramView {
 public:
  // Reads the header of a block of `length` bytes. False (a structural
  // fault) when the header is cut off, the node area does not start after it,
  // or the areas run past the block or cross.
  bool Open(const uint8_t* block, size_t length);

  // Reads the node at a node offset. 1 read, 0 when it lies outside the node
  // area (a structural fault), -1 for an operator that is not part of the
  // format (only its class and operator are then read).
  int ReadNode(uint16_t offset, ExprNodeRecord* node) const;
  // A NUL-terminated name at a literal offset: its address, or null when the
  // NUL does not come before the literal area's end.
  const char* Name(uint16_t offset) const;
  // n bytes at a literal offset, or null when they do not lie within the area.
  const uint8_t* Literal(uint16_t offset, uint32_t n) const;

  const uint8_t* nodeArea = nullptr;
  uint32_t nodeSize = 0;
  const uint8_t* literalArea = nullptr;
  uint32_t literalSize = 0;
};

// The constraint header of a block of `length` bytes.
struct ExprConstraintHeader {
  uint32_t messageLength;
  uint32_t fieldNo;
  uint8_t required;
  const char* message;     // N bytes, not necessarily NUL-terminated
  const uint8_t* program;  // the program after it
  size_t programLength;
};
// False (a structural fault) when the header or its message runs past the block.
bool ReadConstraintHeader(const uint8_t* block, size_t length, ExprConstraintHeader* header);
