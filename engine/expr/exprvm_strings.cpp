// String and wide-string handlers of the expression machine.
//
// A text operand is read within its buffer: a field that fills its room
// without a terminator ends there, and a wide count is clamped to the bytes
// the buffer holds. Comparisons go through the locale's collation; a failed
// collation call (answer 0) counts as less.
//
// Kept as the machine always answered: ANSI text widens byte for byte, with
// no code page (opcode 146), and the wide comparisons fall back to bytes,
// ignoring case and partial length, where the platform has no wide collation.
#include <algorithm>

#include "engine/core/dsbase.h"
#include "engine/core/fldobj.h"
#include "engine/expr/bytes.h"
#include "engine/expr/exprvm.h"
#include "platform/nls.h"

namespace {
constexpr char kBlank = ' ';

DWORD CaseFlags(const ExprStep& s) { return s.node->caseInsensitive ? NORM_IGNORECASE : 0; }

int Collate(const ExprStep& s, DWORD flags, const char* a, size_t aLength, const char* b,
            size_t bLength) {
  return CompareStringA(s.program->locale, flags, a, static_cast<int>(aLength), b,
                        static_cast<int>(bLength));
}

// The collation's answer on the two whole texts: 1 less (or failed), 2
// equal, 3 greater.
int CollateWhole(const ExprStep& s) {
  return Collate(s, CaseFlags(s), Text(s.a), TextLength(s.a), Text(s.b), TextLength(s.b));
}

// TrimmedLength of a text read within its buffer.
size_t TrimmedLengthWithin(const char* text, size_t length) {
  while (length > 0 && text[length - 1] == kBlank) --length;
  return length;
}

// A fixed-width text field pads with blanks, so its = ignores trailing blanks.
bool IsFixedCharField(const ExprStep& s) {
  const DSBASE* base = s.program->base;
  const uint16_t fieldNo = s.node->fieldNo;
  return base && fieldNo && fieldNo <= base->fieldCount &&
         base->fields[fieldNo - 1].subtype == fldstFIXED;
}

// ---- comparisons ----

void TextEqual(const ExprStep& s) {
  size_t aLength = TextLength(s.a), bLength = TextLength(s.b);
  size_t partial = s.node->partialLength;
  if (partial == 0 && IsFixedCharField(s))
    partial = std::max(TrimmedLengthWithin(Text(s.a), aLength), TrimmedLengthWithin(Text(s.b), bLength));
  if (partial > 0) {
    aLength = std::min(aLength, partial);
    bLength = std::min(bLength, partial);
  }
  StoreBool(s, Collate(s, CaseFlags(s), Text(s.a), aLength, Text(s.b), bLength) == CSTR_EQUAL);
}

// A partial <> cuts only the field's side; the other text counts whole.
void TextNotEqual(const ExprStep& s) {
  size_t aLength = TextLength(s.a), bLength = TextLength(s.b);
  if (const size_t partial = s.node->partialLength) {
    size_t& fieldSide = s.node->leftIsField ? aLength : bLength;
    fieldSide = std::min(fieldSide, partial);
  }
  StoreBool(s, Collate(s, CaseFlags(s), Text(s.a), aLength, Text(s.b), bLength) != CSTR_EQUAL);
}

void TextLess(const ExprStep& s) {
  const int answer = CollateWhole(s);
  StoreBool(s, answer != CSTR_EQUAL && answer != CSTR_GREATER_THAN);
}
void TextLessEqual(const ExprStep& s) { StoreBool(s, CollateWhole(s) != CSTR_GREATER_THAN); }
void TextGreater(const ExprStep& s) { StoreBool(s, CollateWhole(s) == CSTR_GREATER_THAN); }
void TextGreaterEqual(const ExprStep& s) {
  const int answer = CollateWhole(s);
  StoreBool(s, answer == CSTR_EQUAL || answer == CSTR_GREATER_THAN);
}

// ---- texts made from texts ----

// a's text (nothing when operand 1 is null), then b's when operand 2 is not
// null, cut to the result's room.
void Concatenate(const ExprStep& s) {
  if (s.resultSize == 0) return;
  const size_t room = s.resultSize - 1u;
  size_t length = s.a.isNull() ? 0 : std::min(TextLength(s.a), room);
  std::memmove(s.result, s.a.value, length);
  if (!s.b.isNull()) {
    const size_t more = std::min(TextLength(s.b), room - length);
    std::memmove(s.result + length, s.b.value, more);
    length += more;
  }
  s.result[length] = 0;
}

// Every byte of a's buffer, terminator and what follows it included.
void Lower(const ExprStep& s) {
  const size_t n = std::min<size_t>(s.a.size, s.resultSize);
  for (size_t i = 0; i < n; ++i) s.result[i] = LowerCaseOf(s.a.value[i]);
}

void Upper(const ExprStep& s) {
  const size_t n = std::min<size_t>(TextLength(s.a), s.resultSize);
  for (size_t i = 0; i < n; ++i) s.result[i] = UpperCaseOf(s.a.value[i]);
  if (n < s.a.size && n < s.resultSize) s.result[n] = 0;
}

// A position argument (a float) taken as a 16-bit unsigned number; one that
// no integer holds counts as 0.
uint16_t Position(const ExprOperand& operand) {
  const double x = Load<double>(operand.value);
  constexpr double kLimit = 9.2e18;
  if (!(x > -kLimit && x < kLimit)) return 0;
  return static_cast<uint16_t>(static_cast<int64_t>(x));
}

void Substring(const ExprStep& s, size_t count) {
  const size_t length = TextLength(s.a);
  const size_t start = Position(s.b);
  if (start < 1 || start > length) {
    StoreText(s, "", 0);
    return;
  }
  StoreText(s, Text(s.a) + start - 1, std::min(count, length - start + 1));
}

void Substring3(const ExprStep& s) {
  if (s.c.isNull()) return s.SetNull();
  Substring(s, Position(s.c));
}
void Substring2(const ExprStep& s) { Substring(s, SIZE_MAX); }

// The fill character: b's first byte when given (an empty b gives 0, which
// no text holds), else a blank.
char Fill(const ExprStep& s) {
  if (!s.b.present()) return kBlank;
  return s.b.size ? static_cast<char>(s.b.value[0]) : 0;
}

void Trim(const ExprStep& s, bool leading, bool trailing) {
  const char* text = Text(s.a);
  size_t length = TextLength(s.a);
  const char fill = Fill(s);
  if (leading)
    while (length > 0 && *text == fill) ++text, --length;
  if (trailing)
    while (length > 0 && text[length - 1] == fill) --length;
  StoreText(s, text, length);
}
void TrimLeft(const ExprStep& s) { Trim(s, true, false); }
void TrimRight(const ExprStep& s) { Trim(s, false, true); }
void TrimBoth(const ExprStep& s) { Trim(s, true, true); }

// ---- wide strings: u16 byte count, then UTF-16 text ----

void ToWide(const ExprStep& s) {
  if (s.resultSize < kWideCountBytes) return;
  const size_t n = std::min(TextLength(s.a), (s.resultSize - kWideCountBytes) / 2);
  Store<uint16_t>(s.result, static_cast<uint16_t>(2 * n));
  for (size_t i = 0; i < n; ++i) {
    s.result[kWideCountBytes + 2 * i] = s.a.value[i];
    s.result[kWideCountBytes + 2 * i + 1] = 0;
  }
}

// Below, equal to or above zero as a's text orders against b's.
int32_t WideOrder(const ExprStep& s) {
  const size_t aBytes = WideBytes(s.a), bBytes = WideBytes(s.b);
  const uint8_t* a = s.a.value + kWideCountBytes;
  const uint8_t* b = s.b.value + kWideCountBytes;
  if (const WideCompareFunction compare = BoundWideCompare()) {
    size_t aCount = aBytes / 2, bCount = bBytes / 2;
    if (const size_t partial = s.node->partialLength) {
      if (partial <= aCount) aCount = partial;
      if (partial <= bCount) bCount = partial;
    }
    return compare(s.program->locale, CaseFlags(s), reinterpret_cast<LPCWSTR>(a),
                   static_cast<int>(aCount), reinterpret_cast<LPCWSTR>(b),
                   static_cast<int>(bCount)) -
           CSTR_EQUAL;
  }
  const int bytes = std::memcmp(a, b, std::min(aBytes, bBytes));
  if (bytes) return bytes;
  return (aBytes > bBytes) - (aBytes < bBytes);
}

void WideEqual(const ExprStep& s) { StoreBool(s, WideOrder(s) == 0); }
void WideNotEqual(const ExprStep& s) { StoreBool(s, WideOrder(s) != 0); }
void WideLess(const ExprStep& s) { StoreBool(s, WideOrder(s) < 0); }
void WideLessEqual(const ExprStep& s) { StoreBool(s, WideOrder(s) <= 0); }
void WideGreater(const ExprStep& s) { StoreBool(s, WideOrder(s) > 0); }
void WideGreaterEqual(const ExprStep& s) { StoreBool(s, WideOrder(s) >= 0); }
}  // namespace

void AddStringHandlers(ExprHandlerTable& t) {
  t[OP_STR_CONCAT] = {Concatenate, kAnySize, kAnySize, kNotRead, 0};
  t[OP_STR_EQ] = {TextEqual, kAnySize, kAnySize, kNotRead, 2};
  t[OP_STR_NE] = {TextNotEqual, kAnySize, kAnySize, kNotRead, 2};
  t[OP_STR_LT] = {TextLess, kAnySize, kAnySize, kNotRead, 2};
  t[OP_STR_LE] = {TextLessEqual, kAnySize, kAnySize, kNotRead, 2};
  t[OP_STR_GT] = {TextGreater, kAnySize, kAnySize, kNotRead, 2};
  t[OP_STR_GE] = {TextGreaterEqual, kAnySize, kAnySize, kNotRead, 2};
  t[OP_STR_LOWER] = {Lower, kAnySize, kNotRead, kNotRead, 0};
  t[OP_STR_UPPER] = {Upper, kAnySize, kNotRead, kNotRead, 0};
  t[OP_STR_SUBSTRING3] = {Substring3, kAnySize, 8, 8, 0};
  t[OP_STR_SUBSTRING2] = {Substring2, kAnySize, 8, kNotRead, 0};
  t[OP_STR_TRIMLEFT] = {TrimLeft, kAnySize, kNotRead, kNotRead, 0};
  t[OP_STR_TRIMRIGHT] = {TrimRight, kAnySize, kNotRead, kNotRead, 0};
  t[OP_STR_TRIM] = {TrimBoth, kAnySize, kNotRead, kNotRead, 0};
  t[OP_STR_TO_WIDE] = {ToWide, kAnySize, kNotRead, kNotRead, 0};
  t[OP_WIDE_EQ] = {WideEqual, kAnySize, kAnySize, kNotRead, 2};
  t[OP_WIDE_NE] = {WideNotEqual, kAnySize, kAnySize, kNotRead, 2};
  t[OP_WIDE_LT] = {WideLess, kAnySize, kAnySize, kNotRead, 2};
  t[OP_WIDE_LE] = {WideLessEqual, kAnySize, kAnySize, kNotRead, 2};
  t[OP_WIDE_GT] = {WideGreater, kAnySize, kAnySize, kNotRead, 2};
  t[OP_WIDE_GE] = {WideGreaterEqual, kAnySize, kAnySize, kNotRead, 2};
}
