// Number, boolean and bytes handlers of the expression machine, and the
// conversions between numbers.
//
// Kept as the machine always answered (not the index order): floats are
// equal within an absolute 1e-15 while <> has no tolerance, so two values
// closer than that are both = and <>; booleans compare their 16-bit patterns
// (1 and 0xFFFF are unequal, though AND, OR and NOT take both as true);
// unsigned fields arrive here read as signed.
#include <algorithm>
#include <cmath>
#include <functional>
#include <type_traits>

#include "engine/core/fieldvalues.h"
#include "engine/expr/bcd.h"
#include "engine/expr/exprvm.h"

namespace {
// Absolute tolerance of float equality.
constexpr double kFloatTolerance = 1e-15;
// Accepted results of 32-bit arithmetic: -2147483648 itself is refused.
constexpr double kInt32High = 2147483647.0;
constexpr double kInt32Low = -2147483647.0;
// Accepted results of 16-bit arithmetic.
constexpr double kInt16High = 32767.0;
constexpr double kInt16Low = -32768.0;
// What a conversion to an integer field holds.
constexpr double kInt32TypeLow = -2147483648.0;

double A(const ExprStep& s) { return Load<double>(s.a.value); }
double B(const ExprStep& s) { return Load<double>(s.b.value); }
void PutFloat(const ExprStep& s, double v) { Store<double>(s.result, v); }

// ---- floats ----

void FloatAdd(const ExprStep& s) { PutFloat(s, A(s) + B(s)); }
void FloatSubtract(const ExprStep& s) { PutFloat(s, A(s) - B(s)); }
void FloatMultiply(const ExprStep& s) { PutFloat(s, A(s) * B(s)); }
void FloatDivide(const ExprStep& s) {
  if (B(s) == 0) return s.SetNull();
  PutFloat(s, A(s) / B(s));
}
void FloatNegate(const ExprStep& s) { PutFloat(s, -A(s)); }

void FloatEqual(const ExprStep& s) {
  const double a = A(s), b = B(s);
  // Both bounds are rounded to doubles first, so above 4 in magnitude the
  // tolerance admits no neighbouring value.
  const double low = a - kFloatTolerance, high = a + kFloatTolerance;
  StoreBool(s, a == b || (low < b && b < high));
}
void FloatNotEqual(const ExprStep& s) { StoreBool(s, A(s) != B(s)); }
void FloatLess(const ExprStep& s) { StoreBool(s, A(s) < B(s)); }
void FloatLessEqual(const ExprStep& s) { StoreBool(s, A(s) <= B(s)); }
void FloatGreater(const ExprStep& s) { StoreBool(s, A(s) > B(s)); }
void FloatGreaterEqual(const ExprStep& s) { StoreBool(s, A(s) >= B(s)); }

// ---- integers: arithmetic in double precision, checked against a range ----

template <typename T>
struct IntFamily;
template <>
struct IntFamily<int32_t> {
  static constexpr double low = kInt32Low, high = kInt32High;
};
template <>
struct IntFamily<int16_t> {
  static constexpr double low = kInt16Low, high = kInt16High;
};

template <typename T>
void StoreChecked(const ExprStep& s, double result) {
  int32_t value;
  if (!TruncToInt32(result, IntFamily<T>::low, IntFamily<T>::high, &value)) return s.SetNull();
  Store<T>(s.result, static_cast<T>(value));
}

template <typename T>
double IntA(const ExprStep& s) {
  return Load<T>(s.a.value);
}
template <typename T>
double IntB(const ExprStep& s) {
  return Load<T>(s.b.value);
}

template <typename T>
void IntSubtract(const ExprStep& s) {
  StoreChecked<T>(s, IntA<T>(s) - IntB<T>(s));
}
template <typename T>
void IntAdd(const ExprStep& s) {
  StoreChecked<T>(s, IntA<T>(s) + IntB<T>(s));
}
template <typename T>
void IntMultiply(const ExprStep& s) {
  StoreChecked<T>(s, IntA<T>(s) * IntB<T>(s));
}
template <typename T>
void IntDivide(const ExprStep& s) {
  if (IntB<T>(s) == 0) return s.SetNull();
  StoreChecked<T>(s, IntA<T>(s) / IntB<T>(s));
}
// Two's complement: the most negative value stays itself.
template <typename T>
void IntNegate(const ExprStep& s) {
  using U = std::make_unsigned_t<T>;
  Store<T>(s.result, static_cast<T>(static_cast<U>(0u - static_cast<U>(Load<T>(s.a.value)))));
}

template <typename T, typename Compare>
void IntCompare(const ExprStep& s) {
  StoreBool(s, Compare{}(Load<T>(s.a.value), Load<T>(s.b.value)));
}

// ---- booleans (16-bit values) ----

uint16_t BoolA(const ExprStep& s) { return Load<uint16_t>(s.a.value); }
uint16_t BoolB(const ExprStep& s) { return Load<uint16_t>(s.b.value); }
void And(const ExprStep& s) { StoreBool(s, BoolA(s) != 0 && BoolB(s) != 0); }
void Or(const ExprStep& s) { StoreBool(s, BoolA(s) != 0 || BoolB(s) != 0); }
void Not(const ExprStep& s) { StoreBool(s, BoolA(s) == 0); }
void BoolEqual(const ExprStep& s) { StoreBool(s, BoolA(s) == BoolB(s)); }
void BoolNotEqual(const ExprStep& s) { StoreBool(s, BoolA(s) != BoolB(s)); }

// ---- bytes values: equal when sizes and bytes are ----

bool SameBytes(const ExprStep& s) {
  return s.a.size == s.b.size && std::memcmp(s.a.value, s.b.value, s.a.size) == 0;
}
void BytesEqual(const ExprStep& s) { StoreBool(s, SameBytes(s)); }
void BytesNotEqual(const ExprStep& s) { StoreBool(s, !SameBytes(s)); }

// ---- conversions ----

void Int16ToFloat(const ExprStep& s) { PutFloat(s, Load<int16_t>(s.a.value)); }
void Int32ToFloat(const ExprStep& s) { PutFloat(s, Load<int32_t>(s.a.value)); }

void BcdToFloatOp(const ExprStep& s) {
  Float80 x;
  BcdToFloat(&x, ReadBcd(s.a));
  PutFloat(s, static_cast<double>(Float80ToLongDouble(x)));
}

// The conversions to integers appear only in assigns, where the target
// field must hold the value: one it cannot hold makes the result null.
void FloatToInt32(const ExprStep& s) {
  int32_t value;
  if (!TruncToInt32(std::trunc(A(s)), kInt32TypeLow, kInt32High, &value)) return s.SetNull();
  Store<int32_t>(s.result, value);
}
void FloatToInt16(const ExprStep& s) {
  int32_t value;
  if (!TruncToInt32(std::trunc(A(s)), kInt16Low, kInt16High, &value)) return s.SetNull();
  Store<int16_t>(s.result, static_cast<int16_t>(value));
}

// Precision and places 0 and 0 select 32 digits with 15 places. A value the
// target cannot represent is null rather than the special marker, which
// would read back as 2.
void FloatToBcdOp(const ExprStep& s) {
  BcdValue value{};
  if (FloatToBcd(&value, A(s), s.node->operand1Precision, s.node->operand1Scale) != kBcdOk)
    return s.SetNull();
  std::memcpy(s.result, &value, std::min<size_t>(s.resultSize, sizeof value));
}

// Assigns between integer types: the target must hold the value.
void Int16ToInt32(const ExprStep& s) { Store<int32_t>(s.result, Load<int16_t>(s.a.value)); }
void Int32ToInt16(const ExprStep& s) {
  const int32_t value = Load<int32_t>(s.a.value);
  if (value < kInt16Low || value > kInt16High) return s.SetNull();
  Store<int16_t>(s.result, static_cast<int16_t>(value));
}

// A decimal assigned to a decimal field takes the field's precision and
// places (fraction digits beyond them cut); one the field cannot hold is null.
void RescaleDecimal(const ExprStep& s) {
  const BcdValue source = ReadBcd(s.a);
  BcdValue value{};
  if (RescaleBcd(reinterpret_cast<const uint8_t*>(&source), reinterpret_cast<uint8_t*>(&value),
                 s.node->resultPrecision, s.node->resultScale) != DS_OK)
    return s.SetNull();
  std::memcpy(s.result, &value, std::min<size_t>(s.resultSize, sizeof value));
}
}  // namespace

void AddNumberHandlers(ExprHandlerTable& t) {
  t[OP_FLOAT_ADD] = {FloatAdd, 8, 8, kNotRead, 8};
  t[OP_FLOAT_SUB] = {FloatSubtract, 8, 8, kNotRead, 8};
  t[OP_FLOAT_DIV] = {FloatDivide, 8, 8, kNotRead, 8};
  t[OP_FLOAT_MUL] = {FloatMultiply, 8, 8, kNotRead, 8};
  t[OP_FLOAT_EQ] = {FloatEqual, 8, 8, kNotRead, 2};
  t[OP_FLOAT_NE] = {FloatNotEqual, 8, 8, kNotRead, 2};
  t[OP_FLOAT_LT] = {FloatLess, 8, 8, kNotRead, 2};
  t[OP_FLOAT_LE] = {FloatLessEqual, 8, 8, kNotRead, 2};
  t[OP_FLOAT_GT] = {FloatGreater, 8, 8, kNotRead, 2};
  t[OP_FLOAT_GE] = {FloatGreaterEqual, 8, 8, kNotRead, 2};
  t[OP_FLOAT_NEG] = {FloatNegate, 8, kNotRead, kNotRead, 8};
  t[OP_BYTES_EQ] = {BytesEqual, kAnySize, kAnySize, kNotRead, 2};
  t[OP_BYTES_NE] = {BytesNotEqual, kAnySize, kAnySize, kNotRead, 2};
  t[OP_AND] = {And, 2, 2, kNotRead, 2};
  t[OP_OR] = {Or, 2, 2, kNotRead, 2};
  t[OP_NOT] = {Not, 2, kNotRead, kNotRead, 2};
  t[OP_INT32_SUB] = {IntSubtract<int32_t>, 4, 4, kNotRead, 4};
  t[OP_INT32_ADD] = {IntAdd<int32_t>, 4, 4, kNotRead, 4};
  t[OP_INT32_MUL] = {IntMultiply<int32_t>, 4, 4, kNotRead, 4};
  t[OP_INT32_DIV] = {IntDivide<int32_t>, 4, 4, kNotRead, 4};
  t[OP_INT32_EQ] = {IntCompare<int32_t, std::equal_to<>>, 4, 4, kNotRead, 2};
  t[OP_INT32_NE] = {IntCompare<int32_t, std::not_equal_to<>>, 4, 4, kNotRead, 2};
  t[OP_INT32_LT] = {IntCompare<int32_t, std::less<>>, 4, 4, kNotRead, 2};
  t[OP_INT32_LE] = {IntCompare<int32_t, std::less_equal<>>, 4, 4, kNotRead, 2};
  t[OP_INT32_GT] = {IntCompare<int32_t, std::greater<>>, 4, 4, kNotRead, 2};
  t[OP_INT32_GE] = {IntCompare<int32_t, std::greater_equal<>>, 4, 4, kNotRead, 2};
  t[OP_INT32_NEG] = {IntNegate<int32_t>, 4, kNotRead, kNotRead, 4};
  t[OP_INT16_SUB] = {IntSubtract<int16_t>, 2, 2, kNotRead, 2};
  t[OP_INT16_ADD] = {IntAdd<int16_t>, 2, 2, kNotRead, 2};
  t[OP_INT16_MUL] = {IntMultiply<int16_t>, 2, 2, kNotRead, 2};
  t[OP_INT16_DIV] = {IntDivide<int16_t>, 2, 2, kNotRead, 2};
  t[OP_INT16_EQ] = {IntCompare<int16_t, std::equal_to<>>, 2, 2, kNotRead, 2};
  t[OP_INT16_NE] = {IntCompare<int16_t, std::not_equal_to<>>, 2, 2, kNotRead, 2};
  t[OP_INT16_LT] = {IntCompare<int16_t, std::less<>>, 2, 2, kNotRead, 2};
  t[OP_INT16_LE] = {IntCompare<int16_t, std::less_equal<>>, 2, 2, kNotRead, 2};
  t[OP_INT16_GT] = {IntCompare<int16_t, std::greater<>>, 2, 2, kNotRead, 2};
  t[OP_INT16_GE] = {IntCompare<int16_t, std::greater_equal<>>, 2, 2, kNotRead, 2};
  t[OP_INT16_NEG] = {IntNegate<int16_t>, 2, kNotRead, kNotRead, 2};
  t[OP_BOOL_EQ] = {BoolEqual, 2, 2, kNotRead, 2};
  t[OP_BOOL_NE] = {BoolNotEqual, 2, 2, kNotRead, 2};
  t[OP_INT16_TO_FLOAT] = {Int16ToFloat, 2, kNotRead, kNotRead, 8};
  t[OP_INT32_TO_FLOAT] = {Int32ToFloat, 4, kNotRead, kNotRead, 8};
  t[OP_BCD_TO_FLOAT] = {BcdToFloatOp, kAnySize, kNotRead, kNotRead, 8};
  t[OP_FLOAT_TO_INT32] = {FloatToInt32, 8, kNotRead, kNotRead, 4};
  t[OP_FLOAT_TO_INT16] = {FloatToInt16, 8, kNotRead, kNotRead, 2};
  t[OP_FLOAT_TO_BCD] = {FloatToBcdOp, 8, kNotRead, kNotRead, 0};
  t[OP_BCD_RESCALE] = {RescaleDecimal, kAnySize, kNotRead, kNotRead, 0};
  t[OP_INT16_TO_INT32] = {Int16ToInt32, 2, kNotRead, kNotRead, 4};
  t[OP_INT32_TO_INT16] = {Int32ToInt16, 4, kNotRead, kNotRead, 2};
}
