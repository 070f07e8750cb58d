// Null tests, IN and assign of the expression machine.
//
// Kept as the machine always answered (not the index order): IN compares
// strings with letter case even where the expression ignores it, compares
// every type but strings and decimals by its bytes (a converted decimal
// reaches it as a float, whose bytes are compared), and ignores the
// elements' null flags.
#include <algorithm>

#include "engine/core/dsrecords.h"
#include "engine/expr/exprvm.h"
#include "platform/nls.h"

namespace {
void IsNull(const ExprStep& s) {
  StoreBool(s, s.a.isNull());
  s.ClearNull();
}

// The null rule has already marked the result null when operand 1 is.
void IsNotNull(const ExprStep& s) { StoreBool(s, !s.a.isNull()); }

// r = a within the result's room: a shorter value is zero-padded, a string
// is cut to resultSize - 1 characters and terminated, and a wide count is
// kept within the bytes copied.
void Assign(const ExprStep& s) {
  const size_t room = s.resultSize;
  size_t n = std::min<size_t>(s.a.size, room);
  if (s.node->resultType == fldZSTRING && room > 0) n = std::min(TextLength(s.a), room - 1);
  std::memmove(s.result, s.a.value, n);
  std::memset(s.result + n, 0, room - n);
  if (s.node->resultType == fldUNICODE && room >= kWideCountBytes) {
    const size_t count = Load<uint16_t>(s.result);
    Store<uint16_t>(s.result, static_cast<uint16_t>(std::min(count, room - kWideCountBytes)));
  }
}

// ---- IN ----

bool IsDecimal(uint16_t type) { return type == fldBCD || type == fldFMTBCD; }

long double DecimalOf(const ExprOperand& operand) {
  Float80 x;
  BcdToFloat(&x, ReadBcd(operand));
  return Float80ToLongDouble(x);
}

// Whether a equals one element of the type; bytes are compared no further
// than both sides and the element size reach. An element chain gives no
// element size for the types whose size varies: a wide text then equals
// by its count and units, other bytes when both sides are alike in size
// and bytes (rather than every element matching on no bytes at all).
bool InMatches(const ExprStep& s, uint16_t type, const ExprOperand& element) {
  if (type == fldZSTRING)
    return CompareStringA(s.program->locale, 0, Text(s.a), static_cast<int>(TextLength(s.a)),
                          Text(element), static_cast<int>(TextLength(element))) == CSTR_EQUAL;
  if (IsDecimal(type)) return DecimalOf(s.a) == DecimalOf(element);
  if (type == fldUNICODE) {
    const size_t n = WideBytes(s.a);
    return n == WideBytes(element) &&
           std::memcmp(s.a.value + kWideCountBytes, element.value + kWideCountBytes, n) == 0;
  }
  if (s.node->elementSize == 0)
    return s.a.size == element.size && std::memcmp(s.a.value, element.value, s.a.size) == 0;
  const size_t n = std::min<size_t>({s.node->elementSize, s.a.size, element.size});
  return std::memcmp(s.a.value, element.value, n) == 0;
}

// The compiled elements of an element chain: each one's own result place.
bool InElementChain(const ExprStep& s) {
  const DSPtrList& elements = *s.node->inElements;
  for (uint16_t i = 0; i < elements.ItemCount(); ++i) {
    const auto* e = static_cast<const DSExprNode*>(elements.Item(i));
    if (!e->resultSlot || !*e->resultSlot) continue;
    ExprOperand element;
    element.value = *e->resultSlot + e->resultValue;
    element.size = e->resultSize;
    if (InMatches(s, e->resultType, element)) return true;
  }
  return false;
}

// A constant list as operand 2: elementCount values of operand2Type,
// elementSize bytes each, or zero-terminated strings back to back; none is
// read past the list's bytes.
bool InConstantList(const ExprStep& s) {
  const uint16_t type = s.node->operand2Type;
  size_t at = 0;
  for (uint16_t i = 0; i < s.node->elementCount && at < s.b.size; ++i) {
    ExprOperand element;
    element.value = s.b.value + at;
    const size_t left = s.b.size - at;
    if (type == fldZSTRING) {
      element.size = static_cast<uint16_t>(left);
      at += TextLength(element) + 1;
    } else {
      element.size = static_cast<uint16_t>(std::min<size_t>(s.node->elementSize, left));
      if (s.node->elementSize == 0) break;
      at += s.node->elementSize;
    }
    if (InMatches(s, type, element)) return true;
  }
  return false;
}

void In(const ExprStep& s) {
  bool found = false;
  if (s.node->inElements)
    found = InElementChain(s);
  else if (s.b.present())
    found = InConstantList(s);
  StoreBool(s, found);
}
}  // namespace

void AddValueHandlers(ExprHandlerTable& t) {
  t[OP_ISNULL] = {IsNull, kNotRead, kNotRead, kNotRead, 2};
  t[OP_ISNOTNULL] = {IsNotNull, kNotRead, kNotRead, kNotRead, 2};
  t[OP_ASSIGN] = {Assign, kAnySize, kNotRead, kNotRead, 0};
  t[OP_IN] = {In, kAnySize, kNotRead, kNotRead, 2};
}
