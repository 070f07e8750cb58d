// ExprProgram: builds expression program blocks the way the platform's
// parser writes them, and lets a test break them on purpose.
//
// A block is a 10-byte header (version 2, total size, 0xFFFF, node-area
// offset, literal-area offset), the node area, then the literal area. A node
// is u32 class, u32 operator, then u16 operands; node offsets count from the
// node area (the root is at 0, so 0 in a link operand means none) and literal
// offsets from the literal area. Nodes are made in any order and laid out
// root first, depth first, when the block is built; a node referred to twice
// is laid out once, so two parents share it.
//
//   ExprProgram p;
//   auto root = p.Binary(opGt, p.Field("AMOUNT"), p.Float(10));
//   std::vector<uint8_t> block = p.Build(root);
//
// Constraint and default-value programs are wrapped with WithHeader.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace exprtest {

// Node classes.
enum : uint32_t {
  kClassUnary = 1,
  kClassBinary = 2,
  kClassCompare = 3,
  kClassField = 4,
  kClassConstant = 5,
  kClassFunction = 10,
  kClassListElement = 11,
};

// Operator codes.
enum : uint32_t {
  opIsNull = 1,
  opIsNotNull = 2,
  opEq = 3,
  opNe = 4,
  opGt = 5,
  opLt = 6,
  opGe = 7,
  opLe = 8,
  opNot = 9,
  opAnd = 10,
  opOr = 11,
  opField = 13,
  opConstant = 14,
  opNegate = 15,
  opAdd = 16,
  opSub = 17,
  opMul = 18,
  opDiv = 19,
  opLike = 30,
  opIn = 31,
  opConstantList = 32,
  opFunction = 35,
  opListElement = 36,
  opAssign = 37,
};

// Constant types as the format stores them.
enum : uint16_t {
  kTypeString = 1,
  kTypeDate = 2,
  kTypeBool = 4,
  kTypeInt16 = 5,
  kTypeInt32 = 6,
  kTypeFloat = 7,
  kTypeBcd = 8,
  kTypeTime = 10,
  kTypeDateTime = 11,
  kTypeUInt16 = 12,
  kTypeSqlTimeStamp = 24,
};

constexpr uint16_t kProgramHeaderSize = 10;

inline void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t v) {
  bytes.at(at) = static_cast<uint8_t>(v);
  bytes.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetU16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

class ExprProgram {
 public:
  using Node = int;
  static constexpr Node kNone = -1;  // a link operand of 0

  // An operand: a plain u16 value, or a link to a node laid out later.
  struct Operand {
    static Operand Value(uint16_t v) { return {false, v, kNone}; }
    static Operand Link(Node n) { return {true, 0, n}; }
    bool isLink;
    uint16_t value;
    Node node;
  };

  // ---- operands ----
  // A field node naming the field; the number is only informational.
  Node Field(const std::string& name, uint16_t fieldNo = 0) {
    return Raw(kClassField, opField, {Operand::Value(fieldNo), Operand::Value(Text(name))});
  }
  // A constant of any type and stored size, its bytes copied from `value`.
  Node Constant(uint16_t type, const void* value, uint16_t size) {
    return ConstantAt(type, size, Literal(value, size));
  }
  // A constant whose bytes are at a literal offset of the test's choosing.
  Node ConstantAt(uint16_t type, uint16_t size, uint16_t literalOffset) {
    return Raw(kClassConstant, opConstant,
               {Operand::Value(type), Operand::Value(size), Operand::Value(literalOffset)});
  }
  Node String(const std::string& s) {
    return Constant(kTypeString, s.c_str(), static_cast<uint16_t>(s.size() + 1));
  }
  Node Bool(bool v) { return Scalar<int16_t>(kTypeBool, v ? 1 : 0); }
  Node Int16(int16_t v) { return Scalar(kTypeInt16, v); }
  Node UInt16(uint16_t v) { return Scalar(kTypeUInt16, v); }
  Node Int32(int32_t v) { return Scalar(kTypeInt32, v); }
  Node Float(double v) { return Scalar(kTypeFloat, v); }
  Node Date(int32_t days) { return Scalar(kTypeDate, days); }
  Node Time(int32_t ms) { return Scalar(kTypeTime, ms); }
  Node DateTime(double ms) { return Scalar(kTypeDateTime, ms); }
  // A 16-byte SQL timestamp: year, month, day, hour, minute, second, fraction.
  Node SqlTimeStamp(int16_t year, uint16_t month, uint16_t day, uint16_t hour = 0,
                    uint16_t minute = 0, uint16_t second = 0, uint32_t fraction = 0) {
    uint8_t b[16];
    const uint16_t parts[6] = {static_cast<uint16_t>(year), month, day, hour, minute, second};
    std::memcpy(b, parts, 12);
    std::memcpy(b + 12, &fraction, 4);
    return Constant(kTypeSqlTimeStamp, b, 16);
  }
  // A decimal constant: precision, places, sign and the digits as a text
  // ("12345" with places 2 is 123.45); stored in 18 bytes as the platform does.
  Node Bcd(uint8_t precision, uint8_t places, const std::string& digits, bool negative = false,
           uint16_t size = 18) {
    std::vector<uint8_t> b(size < 2 ? 2 : size, 0);
    b[0] = precision;
    b[1] = static_cast<uint8_t>((negative ? 0x80 : 0) | (places & 0x3F));
    // Right-align the digits within the precision.
    const size_t lead = precision > digits.size() ? precision - digits.size() : 0;
    for (size_t i = 0; i < digits.size() && lead + i < 2 * (b.size() - 2); ++i) {
      const size_t d = lead + i;
      const uint8_t digit = static_cast<uint8_t>(digits[i] - '0');
      b[2 + d / 2] |= static_cast<uint8_t>(d % 2 ? digit : digit << 4);
    }
    return Constant(kTypeBcd, b.data(), size);
  }
  // A constant list of `count` elements of `elementSize` bytes.
  Node ConstantList(uint16_t type, uint16_t elementSize, uint16_t count, const void* values,
                    uint16_t totalSize) {
    const uint16_t at = Literal(values, totalSize);
    return Raw(0, opConstantList,
               {Operand::Value(type), Operand::Value(totalSize), Operand::Value(elementSize),
                Operand::Value(count), Operand::Value(at)});
  }

  // ---- operators ----
  Node Unary(uint32_t op, Node a) { return Raw(kClassUnary, op, {Operand::Link(a)}); }
  Node IsNull(Node a) { return Unary(opIsNull, a); }
  Node IsNotNull(Node a) { return Unary(opIsNotNull, a); }
  Node Not(Node a) { return Unary(opNot, a); }
  Node Negate(Node a) { return Unary(opNegate, a); }
  Node Binary(uint32_t op, Node a, Node b) {
    return Raw(kClassBinary, op, {Operand::Link(a), Operand::Link(b)});
  }
  // A string comparison with options (class 3).
  Node Compare(uint32_t op, int16_t caseFlag, uint16_t partial, Node a, Node b) {
    return Raw(kClassCompare, op,
               {Operand::Value(static_cast<uint16_t>(caseFlag)), Operand::Value(partial),
                Operand::Link(a), Operand::Link(b)});
  }
  Node Assign(Node value, Node target) { return Binary(opAssign, value, target); }
  // IN with a chain of list elements, as the platform writes it.
  Node In(Node a, const std::vector<Node>& elements) { return Binary(opIn, a, Chain(elements)); }
  // IN with a constant-list node.
  Node InList(Node a, Node list) { return Binary(opIn, a, list); }
  // A function call with its arguments as a list-element chain.
  Node Function(const std::string& name, const std::vector<Node>& args = {}) {
    const uint16_t at = Text(name);
    return Raw(kClassFunction, opFunction, {Operand::Value(at), Operand::Link(Chain(args))});
  }
  // The list-element chain of the values; kNone for none.
  Node Chain(const std::vector<Node>& values) {
    Node next = kNone;
    for (size_t i = values.size(); i-- > 0;)
      next = Raw(kClassListElement, opListElement, {Operand::Link(values[i]), Operand::Link(next)});
    return next;
  }

  // Any node: class, operator and operands as given.
  Node Raw(uint32_t nodeClass, uint32_t op, std::vector<Operand> operands) {
    nodes_.push_back({nodeClass, op, std::move(operands)});
    return static_cast<Node>(nodes_.size() - 1);
  }

  // Appends bytes to the literal area and answers their literal offset.
  uint16_t Literal(const void* bytes, size_t n) {
    const size_t at = literals_.size();
    const auto* b = static_cast<const uint8_t*>(bytes);
    literals_.insert(literals_.end(), b, b + n);
    return static_cast<uint16_t>(at);
  }
  // A NUL-terminated text in the literal area.
  uint16_t Text(const std::string& s) { return Literal(s.c_str(), s.size() + 1); }

  // Lays the nodes out, the root at node offset 0, and answers the block.
  // Nodes not reachable from the root follow in the order they were made.
  std::vector<uint8_t> Build(Node root) {
    offsets_.assign(nodes_.size(), -1);
    order_.clear();
    if (root != kNone) Place(root);
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (offsets_[i] < 0) Place(static_cast<Node>(i));
    size_t nodeArea = 0;
    for (Node n : order_) nodeArea += 8 + 2 * nodes_[n].operands.size();
    const size_t total = kProgramHeaderSize + nodeArea + literals_.size();
    std::vector<uint8_t> block(total, 0);
    PutU16(block, 0, 2);
    PutU16(block, 2, static_cast<uint16_t>(total));
    PutU16(block, 4, 0xFFFF);
    PutU16(block, 6, kProgramHeaderSize);
    PutU16(block, 8, static_cast<uint16_t>(kProgramHeaderSize + nodeArea));
    for (Node n : order_) {
      const size_t at = kProgramHeaderSize + static_cast<size_t>(offsets_[n]);
      PutU32(block, at, nodes_[n].nodeClass);
      PutU32(block, at + 4, nodes_[n].op);
      for (size_t i = 0; i < nodes_[n].operands.size(); ++i) {
        const Operand& o = nodes_[n].operands[i];
        const uint16_t v = !o.isLink ? o.value : o.node == kNone ? 0 : NodeOffset(o.node);
        PutU16(block, at + 8 + 2 * i, v);
      }
    }
    if (!literals_.empty())
      std::memcpy(block.data() + kProgramHeaderSize + nodeArea, literals_.data(), literals_.size());
    return block;
  }

  // After Build: a node's offset in the node area, and the block offset of
  // its operand i.
  uint16_t NodeOffset(Node n) const { return static_cast<uint16_t>(offsets_.at(n)); }
  size_t OperandAt(Node n, size_t i) const { return kProgramHeaderSize + NodeOffset(n) + 8 + 2 * i; }

  // A constraint or default-value block: message length N (with its NUL; 0
  // without a message), field number, required flag, the message, the program.
  static std::vector<uint8_t> WithHeader(const std::string& message, uint32_t fieldNo,
                                         uint8_t required, const std::vector<uint8_t>& program,
                                         bool withMessage = true) {
    const uint32_t n = withMessage ? static_cast<uint32_t>(message.size() + 1) : 0;
    // Sized at once: gcc 12 at -O3 misreads a range insert after a 9-byte
    // block as a copy out of bounds.
    std::vector<uint8_t> block(9 + n + program.size(), 0);
    PutU32(block, 0, n);
    PutU32(block, 4, fieldNo);
    block[8] = required;
    if (n) std::memcpy(block.data() + 9, message.c_str(), n);
    if (!program.empty()) std::memcpy(block.data() + 9 + n, program.data(), program.size());
    return block;
  }

 private:
  struct RawNode {
    uint32_t nodeClass;
    uint32_t op;
    std::vector<Operand> operands;
  };

  template <typename T>
  Node Scalar(uint16_t type, T v) {
    return Constant(type, &v, sizeof v);
  }

  // Depth first, each node once; an explicit stack keeps deep chains off the
  // test's own stack.
  void Place(Node root) {
    std::vector<Node> pending{root};
    size_t next = NextOffset();
    while (!pending.empty()) {
      const Node n = pending.back();
      pending.pop_back();
      if (offsets_[n] >= 0) continue;
      offsets_[n] = static_cast<int>(next);
      order_.push_back(n);
      next += 8 + 2 * nodes_[n].operands.size();
      const auto& ops = nodes_[n].operands;
      for (size_t i = ops.size(); i-- > 0;)
        if (ops[i].isLink && ops[i].node != kNone && offsets_[ops[i].node] < 0)
          pending.push_back(ops[i].node);
    }
  }
  size_t NextOffset() const {
    size_t end = 0;
    for (Node n : order_) end += 8 + 2 * nodes_[n].operands.size();
    return end;
  }

  std::vector<RawNode> nodes_;
  std::vector<uint8_t> literals_;
  std::vector<int> offsets_;
  std::vector<Node> order_;
};

}  // namespace exprtest
