/*
 * Checks the key comparators that an index orders its records by: which member CreateKeyComparator
 * picks for a field type, how two stored values compare, and what CopyValue writes. The helpers at
 * the top build values byte for byte as a field stores them, Make turns a field description into a
 * comparator, and ExpectOrders runs pairs through an ascending and a descending one. A null
 * pointer stands for a blank value throughout. The wide-string tests share one process-wide choice
 * of collation function, so a test that replaces it must put it back before it ends.
 */
#include "engine/core/fldobj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/ansi.h"
#include "platform/nls.h"
#include "tests/core/store_fixture.h"

namespace {
using Value = std::vector<uint8_t>;  // exactly the bytes a field holds, so overreads show

// Reduces a result to -1, 0 or 1, as a comparator may return other magnitudes: a difference of -6
// gives -1.
int Sign(int32_t v) { return (v > 0) - (v < 0); }

// The vector is as long as T, not as the field. Raw<int8_t> gives a single byte even for a field
// of length 2, so a comparator that reads more than its type needs runs past the end.
template <typename T>
Value Raw(T v) {
  Value out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

// The length is set by hand because no dataset lays out these fields. It must match the size of
// the values passed, since comparators rely on it to know where a value ends.
FieldDescriptor Field(int32_t type, int32_t length, int32_t units1 = 0, int32_t units2 = 0) {
  FieldDescriptor f = Fld("F", type, units1, units2);
  f.length = length;
  return f;
}

// A decimal written as its text (every digit counts), cut to a field of `length` bytes.
Value Decimal(const char* text, int32_t length) {
  // Bcd produces the full-size form, of which a field keeps the first bytes: two leading ones and
  // then two digits per byte. A length of 4 thus has room for four digits.
  const BcdBytes full = Bcd(text);
  return Value(full.begin(), full.begin() + length);
}

// Windows-1251 bytes of a text and its zero, padded with zeros to `length`.
Value Ansi(std::u16string_view text, size_t length) {
  Value out;
  for (char16_t unit : text) out.push_back(WideToAnsiChar(unit));
  // Makes sure a zero follows the text even if it fills the length: "abc" with length 4 gives 4
  // bytes, while a text of 4 characters gives 5.
  out.resize(length > out.size() ? length : out.size() + 1, 0);
  return out;
}

// A counted value: the count word, then the bytes; `room` bytes follow the count.
Value Counted(const void* bytes, size_t n, size_t room, uint16_t count) {
  Value out(2 + room, 0);
  std::memcpy(out.data(), &count, 2);
  // An empty list may have a null data pointer, which memcpy must not receive even for zero bytes.
  // Bytes beyond the room are dropped.
  if (n > 0) std::memcpy(out.data() + 2, bytes, n < room ? n : room);
  return out;
}
Value Wide(std::u16string_view text, size_t room) {
  // The count of a wide value is in bytes, not characters: a text of two characters has the count
  // 4.
  const size_t n = 2 * text.size();
  return Counted(text.data(), n, room, static_cast<uint16_t>(n));
}
Value VarBytes(std::initializer_list<uint8_t> bytes, size_t room) {
  return Counted(std::data(bytes), bytes.size(), room, static_cast<uint16_t>(bytes.size()));
}

// The flags are kept per position in the key, so only the entry for keyField is set and the others
// stay 0.
IndexDescriptor Index(int32_t keyField, int32_t descending, int32_t caseInsensitive) {
  IndexDescriptor d{};
  d.descending[keyField] = descending;
  d.caseInsensitive[keyField] = caseInsensitive;
  return d;
}

// Builds the comparator for the first key field. On failure the result is null, and EXPECT lets
// the test run on, so a caller that needs the object has to check it.
std::unique_ptr<FLDObj> Make(const FieldDescriptor& f, int32_t descending = 0,
                             int32_t caseInsensitive = 0, LCID locale = kLocaleRussian) {
  std::unique_ptr<FLDObj> c;
  EXPECT_EQ(CreateKeyComparator(f, Index(0, descending, caseInsensitive), 0, locale, c), 0);
  return c;
}

// One pair of present values of a field and the sign they order with.
struct PairCase {
  const char* what;
  // Its length must cover both values, including a count word or closing zero.
  FieldDescriptor field;
  Value a, b;
  // The sign expected from an ascending comparison of a with b. The reversed and descending checks
  // are derived from it.
  int sign;
  int32_t caseInsensitive = 0;
};

// Checks each pair both ways round, ascending and descending.
void ExpectOrders(const std::vector<PairCase>& cases) {
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto up = Make(c.field, 0, c.caseInsensitive);
    auto down = Make(c.field, 1, c.caseInsensitive);
    // Leaves this helper on failure, before a null comparator is used.
    ASSERT_TRUE(up && down);
    EXPECT_EQ(Sign(up->CompareValues(c.a.data(), c.b.data())), c.sign);
    EXPECT_EQ(Sign(up->CompareValues(c.b.data(), c.a.data())), -c.sign);
    EXPECT_EQ(Sign(down->CompareValues(c.a.data(), c.b.data())), -c.sign);
  }
}

// Wide-string comparisons with a chosen wide collation, restored afterwards.
class WideCompareChoice {
 public:
  // Installs the function at once and remembers the one it displaced. Null is a valid choice and
  // selects the comparison of raw bytes.
  explicit WideCompareChoice(WideCompareFunction f) : previous_(SetWideCompareForTest(f)) {}
  ~WideCompareChoice() { SetWideCompareForTest(previous_); }
  // A copy would restore the remembered function a second time, possibly over a newer choice.
  WideCompareChoice(const WideCompareChoice&) = delete;
  WideCompareChoice& operator=(const WideCompareChoice&) = delete;

 private:
  WideCompareFunction previous_;
};

// Counts its calls through data, which must point to an int. The plain difference it returns shows
// that callers may rely on the sign only.
int32_t ByFirstByte(void* data, const void* a, const void* b) {
  ++*static_cast<int*>(data);
  return *static_cast<const uint8_t*>(a) - *static_cast<const uint8_t*>(b);
}
// The one int32_t value whose negation does not fit the type.
int32_t MostNegative(void*, const void*, const void*) { return INT32_MIN; }
}  // namespace

// Many of the values are the lowest of their type, such as INT32_MIN, 0 or an empty string. A
// blank has to come before even those in ascending order, so it cannot be treated as a zero or an
// empty value.
TEST(FLDObj, BlankOrdersFirstAscendingAndLastDescending) {
  const struct Case {
    const char* what;
    FieldDescriptor field;
    Value value;
  } cases[] = {
      {"int8", Field(fldINT8, 2), Raw<int16_t>(-5)},
      {"uint16", Field(fldUINT16, 2), Raw<uint16_t>(0)},
      {"int32", Field(fldINT32, 4), Raw<int32_t>(INT32_MIN)},
      {"date", Field(fldDATE, 4), Raw<int32_t>(0)},
      {"uint64", Field(fldUINT64, 8), Raw<uint64_t>(0)},
      {"float", Field(fldFLOAT, 8), Raw(-1e300)},
      {"timestamp", Field(fldSQLTIMESTAMP, 16), Value(16, 0)},
      {"decimal", Field(fldBCD, 4, 4, 2), Decimal("-99.99", 4)},
      {"string", Field(fldZSTRING, 4, 3), Ansi(u"", 4)},
      {"wide string", Field(fldUNICODE, 6, 4), Wide(u"", 4)},
      {"varbytes", Field(fldVARBYTES, 4, 2), VarBytes({}, 2)},
      {"bytes", Field(fldBYTES, 3, 3), Value(3, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t descending : {0, 1}) {
      auto cmp = Make(c.field, descending);
      ASSERT_TRUE(cmp);
      // The result is compared exactly, so a blank against a value gives -1 or 1 and no other
      // magnitude.
      const int blankFirst = descending ? 1 : -1;
      EXPECT_EQ(cmp->CompareValues(nullptr, nullptr), 0);
      EXPECT_EQ(cmp->CompareValues(nullptr, c.value.data()), blankFirst);
      EXPECT_EQ(cmp->CompareValues(c.value.data(), nullptr), -blankFirst);
    }
  }
}

TEST(FLDObj, NumbersOrderBySignednessOfTheirType) {
  // The pairs are picked so that a wrong signedness or a shortcut changes the result. The byte FF
  // is -1 and comes before 1 as int8, but is 255 and comes after it as uint8. INT32_MIN minus
  // INT32_MAX would overflow, so a comparison by subtraction fails. 0x80000000 against 1 as int64
  // fails if the low half is compared as signed. NaN must order after infinity and equal itself,
  // because an index needs a consistent order for whatever is stored.
  ExpectOrders({
      {"int8 -1 before 1", Field(fldINT8, 2), Raw<int8_t>(-1), Raw<int8_t>(1), -1},
      {"uint8 255 after 1", Field(fldUINT8, 2), Raw<uint8_t>(255), Raw<uint8_t>(1), 1},
      {"bool8", Field(fldBOOL8, 2), Raw<uint8_t>(0), Raw<uint8_t>(1), -1},
      {"int16 extremes", Field(fldINT16, 2), Raw<int16_t>(-32768), Raw<int16_t>(32767), -1},
      {"uint16 65535 after 1", Field(fldUINT16, 2), Raw<uint16_t>(65535), Raw<uint16_t>(1), 1},
      {"bool16", Field(fldBOOL, 2), Raw<uint16_t>(1), Raw<uint16_t>(0), 1},
      {"int32 -1 before 1", Field(fldINT32, 4), Raw<int32_t>(-1), Raw<int32_t>(1), -1},
      {"int32 far apart", Field(fldINT32, 4), Raw<int32_t>(INT32_MIN), Raw<int32_t>(INT32_MAX), -1},
      {"int32 equal", Field(fldINT32, 4), Raw<int32_t>(42), Raw<int32_t>(42), 0},
      {"uint32 max after 1", Field(fldUINT32, 4), Raw<uint32_t>(UINT32_MAX), Raw<uint32_t>(1), 1},
      {"date as unsigned", Field(fldDATE, 4), Raw<int32_t>(-1), Raw<int32_t>(738000), 1},
      {"time", Field(fldTIME, 4), Raw<int32_t>(0), Raw<int32_t>(86399999), -1},
      {"bool32", Field(fldBOOL32, 4), Raw<int32_t>(0), Raw<int32_t>(1), -1},
      {"int64 1 before 2", Field(fldINT64, 8), Raw<int64_t>(1), Raw<int64_t>(2), -1},
      {"int64 -1 before 0", Field(fldINT64, 8), Raw<int64_t>(-1), Raw<int64_t>(0), -1},
      {"int64 low word unsigned", Field(fldINT64, 8), Raw<int64_t>(0x80000000LL), Raw<int64_t>(1), 1},
      {"int64 extremes", Field(fldINT64, 8), Raw<int64_t>(INT64_MIN), Raw<int64_t>(INT64_MAX), -1},
      {"uint64 top bit", Field(fldUINT64, 8), Raw<uint64_t>(1ULL << 63), Raw<uint64_t>(1), 1},
      {"float", Field(fldFLOAT, 8), Raw(-2.5), Raw(1e-300), -1},
      {"float zeros", Field(fldFLOAT, 8), Raw(-0.0), Raw(0.0), 0},
      {"datetime", Field(fldTIMESTAMP, 8), Raw(63700000000000.0), Raw(63700000000001.0), -1},
      {"NaN after numbers", Field(fldFLOAT, 8), Raw(std::nan("")), Raw(1e300), 1},
      {"NaN after infinity", Field(fldFLOAT, 8), Raw(std::nan("")), Raw(HUGE_VAL), 1},
      {"NaN equals NaN", Field(fldFLOAT, 8), Raw(std::nan("")), Raw(-std::nan("")), 0},
      {"bytes unsigned", Field(fldBYTES, 2, 2), Value{0x80, 0}, Value{0x7F, 0xFF}, 1},
      {"bytes equal", Field(fldBYTES, 2, 2), Value{1, 2}, Value{1, 2}, 0},
      {"10-byte float bytewise", Field(fldFLOATIEEE, 10), Value(10, 1), Value(10, 2), -1},
  });
}

TEST(FLDObj, ResultsAreMinusOneZeroOrOneForNumbersAndTimestamps) {
  // Builds the 16 bytes of a timestamp: six 16-bit parts from year to second, then a 32-bit
  // fraction. Month and day are 1, hour and minute 0.
  auto ts = [](uint16_t year, uint16_t second, uint32_t fraction) {
    Value out(16, 0);
    const uint16_t parts[] = {year, 1, 1, 0, 0, second};
    std::memcpy(out.data(), parts, sizeof parts);
    // The six parts take 12 bytes, which is where the fraction begins.
    std::memcpy(out.data() + 12, &fraction, 4);
    return out;
  };
  // Earlier parts decide before later ones, so 2020 beats 2019 although its second is 59 against
  // 0. The parts are unsigned: the year 0xFFFF is 65535 and orders after 9999. The int16 pair
  // differs by 60000, more than 16 bits can hold as signed, and must still give -1.
  const struct Case {
    const char* what;
    FieldDescriptor field;
    Value a, b;
    int32_t want;
  } cases[] = {
      {"year decides", Field(fldSQLTIMESTAMP, 16), ts(2020, 59, 0), ts(2019, 0, 0), 1},
      {"second decides", Field(fldSQLTIMESTAMP, 16), ts(2020, 1, 0), ts(2020, 59, 0), -1},
      {"negative year after positive", Field(fldSQLTIMESTAMP, 16), ts(0xFFFF, 0, 0), ts(9999, 0, 0), 1},
      {"fraction far apart", Field(fldSQLTIMESTAMP, 16), ts(2020, 0, 0), ts(2020, 0, UINT32_MAX), -1},
      {"equal", Field(fldSQLTIMESTAMP, 16), ts(2020, 5, 7), ts(2020, 5, 7), 0},
      {"int16 difference", Field(fldINT16, 2), Raw<int16_t>(-30000), Raw<int16_t>(30000), -1},
      {"float", Field(fldFLOAT, 8), Raw(3.0), Raw(2.0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compared without Sign, because these members promise exactly -1, 0 or 1.
    EXPECT_EQ(Make(c.field)->CompareValues(c.a.data(), c.b.data()), c.want);
    EXPECT_EQ(Make(c.field, 1)->CompareValues(c.a.data(), c.b.data()), -c.want);
  }
}

TEST(FLDBcd, OrdersByValue) {
  // Three and four digits both need two packed bytes, so both fields are 4 bytes long.
  const FieldDescriptor p4s2 = Field(fldBCD, 4, 4, 2), p3s2 = Field(fldBCD, 4, 3, 2);
  // 64 digits take 32 bytes, and the two leading bytes make 34.
  const FieldDescriptor wide = Field(fldFMTBCD, 34, 64, 2);
  // Values are compared by what they are worth, with the decimal points lined up, so 1.5 equals
  // 01.50. The second byte holds the number of places: setting it to 4 on the digits 12 gives
  // 0.0012, with more places than digits. The same byte carries the sign, and the extra bit 0x40
  // in it must not affect the order. Negative values reverse the order of their digits: -1.50
  // comes before -1.25.
  ExpectOrders({
      {"-0.5 before 0.25", p3s2, Decimal("-0.50", 4), Decimal("0.25", 4), -1},
      {"-1.50 before -1.25", p3s2, Decimal("-1.50", 4), Decimal("-1.25", 4), -1},
      {"10.00 after 9.99", p4s2, Decimal("10.00", 4), Decimal("09.99", 4), 1},
      {"equal", p4s2, Decimal("12.34", 4), Decimal("12.34", 4), 0},
      {"negative zero before zero", p4s2, Decimal("-00.00", 4), Decimal("00.00", 4), -1},
      {"negative zero after negatives", p4s2, Decimal("-00.00", 4), Decimal("-00.01", 4), 1},
      {"flag bit alone does not order", p4s2, Decimal("12.34", 4),
       [] { Value v = Decimal("12.34", 4); v[1] |= 0x40; return v; }(), 0},
      // Values of other precision or places than the field's still order by value.
      {"1.5 equals 01.50", wide, Decimal("1.5", 34), Decimal("01.50", 34), 0},
      {"9.9 before 10.0", wide, Decimal("9.9", 34), Decimal("10.0", 34), -1},
      {"0.001 before 0.01", wide, Decimal(".001", 34), Decimal(".01", 34), -1},
      {"-9.9 after -10.00", wide, Decimal("-9.9", 34), Decimal("-10.00", 34), 1},
      {"0.0012 before 0.0013, places above precision", wide,
       [] { Value v = Decimal("12", 34); v[1] = 4; return v; }(),
       [] { Value v = Decimal("13", 34); v[1] = 4; return v; }(), -1},
      {"64 digits, last differs", wide,
       Decimal("1234567890123456789012345678901234567890123456789012345678901234", 34),
       Decimal("1234567890123456789012345678901234567890123456789012345678901235", 34), -1},
      {"zero of any scale", wide, Decimal("000.000", 34), Decimal("0", 34), 0},
  });
}

// A stored precision above what the field holds reads only the field's bytes:
// the exact-size buffers make any overread visible to the address checker.
TEST(FLDBcd, ReadsNoMoreThanTheFieldHolds) {
  auto cmp = Make(Field(fldBCD, 4, 4, 2));
  // The vectors are exactly 4 bytes long, with the digits in the last two.
  Value a = Decimal("12.34", 4), b = Decimal("12.34", 4), c = Decimal("12.35", 4);
  // The first byte is the precision, the number of digits a value claims to have.
  a[0] = b[0] = c[0] = 64;  // each claims 64 digits in a field of 4 digits
  EXPECT_EQ(cmp->CompareValues(a.data(), b.data()), 0);
  // The last digit differs inside the stored bytes, so it still decides.
  EXPECT_EQ(cmp->CompareValues(a.data(), c.data()), -1);
  // The digits not stored count as zeros: 1234 then 60 zeros, 2 of them places.
  EXPECT_EQ(cmp->CompareValues(a.data(), Decimal("99.99", 4).data()), 1);
  Value huge = a;
  // The stored digits are the same as in a, yet huge orders after it: the larger claim counts as
  // more digits before the point and is not just cut down to 64.
  huge[0] = 200;  // more than any value holds
  EXPECT_EQ(cmp->CompareValues(huge.data(), a.data()), 1);
}

TEST(FLDString, CaseRulesAndCyrillic) {
  // 20 characters and the closing zero give the length 21.
  const FieldDescriptor s = Field(fldZSTRING, 21, 20);
  // The last number in a row is the case flag. With case ignored, abc equals ABC; otherwise lower
  // case comes first. In Windows-1251 the letter ё has a code below the run from а to я, so
  // comparing bytes would put ёж before дом, while the alphabet puts it after. A trailing blank is
  // a character like others and makes the longer text the greater one.
  ExpectOrders({
      {"ignore case: abc equals ABC", s, Ansi(u"abc", 21), Ansi(u"ABC", 21), 0, 1},
      {"case: lower before upper", s, Ansi(u"abc", 21), Ansi(u"ABC", 21), -1, 0},
      {"ignore case, Cyrillic", s, Ansi(u"жуков", 21), Ansi(u"ЖУКОВ", 21), 0, 1},
      {"case, Cyrillic", s, Ansi(u"жуков", 21), Ansi(u"ЖУКОВ", 21), -1, 0},
      {"Иванов before Петров", s, Ansi(u"Иванов", 21), Ansi(u"Петров", 21), -1, 1},
      {"ё after е, case ignored", s, Ansi(u"Королёв", 21), Ansi(u"Королев", 21), 1, 1},
      {"ё by the alphabet, not the code page", s, Ansi(u"ёж", 21), Ansi(u"дом", 21), 1, 1},
      {"Latin before Cyrillic", s, Ansi(u"zebra", 21), Ansi(u"арбуз", 21), -1, 1},
      {"trailing blank counts", s, Ansi(u"abc ", 21), Ansi(u"abc", 21), 1, 0},
      {"prefix first", s, Ansi(u"Иван", 21), Ansi(u"Иванов", 21), -1, 1},
      {"empty strings", s, Ansi(u"", 21), Ansi(u"", 21), 0, 0},
  });
}

TEST(FLDString, UnterminatedValueEndsAtTheFieldEnd) {
  auto cmp = Make(Field(fldZSTRING, 4, 3));
  const Value full{'a', 'b', 'c', 'd'};  // no zero byte within the field
  // The value is read up to the field's 4 bytes, giving abcd, which orders after its prefix abc.
  EXPECT_EQ(cmp->CompareValues(full.data(), Ansi(u"abc", 4).data()), 1);
  EXPECT_EQ(cmp->CompareValues(full.data(), full.data()), 0);
  // Two bytes longer than the field, so a write past its end would be seen.
  Value out(6, 0xEE);
  EXPECT_EQ(cmp->CopyValue(out.data(), full.data()), 0);
  // The copy has no closing zero either: four bytes are written and the filler after them stays.
  EXPECT_EQ(out, (Value{'a', 'b', 'c', 'd', 0xEE, 0xEE}));
}

// Ukrainian has ґ as a letter of its own after г; Russian sorts it as a
// variant of г. Spanish has ñ after n.
TEST(FLDObj, LocaleComparisonsUseTheDatasetLocale) {
  constexpr LCID kUkrainian = 1058, kSpanish = 3082;
  // In each pair the first letters differ only by language rule. Where ґ is a variant of г, the
  // second letter decides, а comes before я and the result is -1. Where it is a letter of its own
  // after г, the first letter already decides and the result is 1. The pair with ñ works the same
  // way between English and Spanish.
  const struct Case {
    const char* what;
    FieldDescriptor field;
    Value a, b;
    LCID locale;
    int32_t want;
  } cases[] = {
      {"string, Russian", Field(fldZSTRING, 5, 4), Ansi(u"ґа", 5), Ansi(u"гя", 5), kLocaleRussian, -1},
      {"string, Ukrainian", Field(fldZSTRING, 5, 4), Ansi(u"ґа", 5), Ansi(u"гя", 5), kUkrainian, 1},
      {"wide, English", Field(fldUNICODE, 6, 4), Wide(u"ña", 4), Wide(u"nz", 4), kLocaleEnglishUS, -1},
      {"wide, Spanish", Field(fldUNICODE, 6, 4), Wide(u"ña", 4), Wide(u"nz", 4), kSpanish, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Make(c.field, 0, 0, c.locale)->CompareValues(c.a.data(), c.b.data()), c.want);
  }
}

// A string comparator whose locale or case flag is set after it was made
// compares by the new ones, not by the collation it looked up at first.
TEST(FLDString, LocaleAndCaseSetLaterTakeEffect) {
  constexpr LCID kUkrainian = 1058;
  const FieldDescriptor f = Field(fldZSTRING, 5, 4);
  const struct Case {
    const char* what;
    Value a, b;
    LCID locale;
    int32_t caseInsensitive;
    int32_t want;
  } cases[] = {
      {"case made, ignored later", Ansi(u"abc", 5), Ansi(u"ABC", 5), kLocaleRussian, 1, 0},
      {"Russian made, Ukrainian later", Ansi(u"ґа", 5), Ansi(u"гя", 5), kUkrainian, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cmp = Make(f);
    // localeId and caseInsensitive belong to the string member, not to the base pointer that Make
    // returns.
    auto* s = dynamic_cast<FLDString*>(cmp.get());
    ASSERT_TRUE(s);
    // This first comparison is needed: it makes the comparator look up a collation under the old
    // settings, which the changes below must then override.
    EXPECT_NE(s->CompareValues(c.a.data(), c.b.data()), c.want);
    s->localeId = c.locale;
    s->caseInsensitive = c.caseInsensitive;
    EXPECT_EQ(s->CompareValues(c.a.data(), c.b.data()), c.want);
  }
}

TEST(FLDUniCode, ComparesByLocaleWithTheWidePath) {
  // The count word and room for ten characters give the length 22.
  const FieldDescriptor w = Field(fldUNICODE, 22, 20);
  ExpectOrders({
      {"ignore case, Cyrillic", w, Wide(u"Жуков", 20), Wide(u"ЖУКОВ", 20), 0, 1},
      {"case: lower before upper", w, Wide(u"жуков", 20), Wide(u"ЖУКОВ", 20), -1, 0},
      {"Latin before Cyrillic", w, Wide(u"b", 20), Wide(u"Б", 20), -1, 0},
      {"alphabet order", w, Wide(u"ёлка", 20), Wide(u"жук", 20), -1, 1},
      {"prefix first", w, Wide(u"abc", 20), Wide(u"abcd", 20), -1, 0},
      {"empty values", w, Wide(u"", 20), Wide(u"", 20), 0, 0},
  });
}

TEST(FLDUniCode, WithoutTheWideCollationComparesRawBytes) {
  // A named object, so the choice lasts to the end of the test; an unnamed one would be undone at
  // the end of this statement.
  WideCompareChoice bytewise(nullptr);
  const FieldDescriptor w = Field(fldUNICODE, 22, 20);
  // Without a collation neither locale nor case flag has an effect. With case ignored, a still
  // orders after A, since 0x61 is greater than 0x41.
  ExpectOrders({
      // 'b' is 62 00, 'Б' is 11 04: bytewise the Cyrillic letter comes first.
      {"UTF-16LE bytes", w, Wide(u"b", 20), Wide(u"Б", 20), 1},
      {"case counts", w, Wide(u"a", 20), Wide(u"A", 20), 1, 1},
      {"prefix first", w, Wide(u"abc", 20), Wide(u"abcd", 20), -1},
      {"empty values", w, Wide(u"", 20), Wide(u"", 20), 0},
  });
}

// Every test restores the choice it made, so the one settled stands here.
TEST(FLDUniCode, TheNtPlatformSettlesOnCompareStringW) {
  // Constructing a wide comparator is what makes the platform's choice if none was made before.
  FLDUniCode settle(Field(fldUNICODE, 4, 2), 0, kLocaleRussian);
  // The setter returns the function it replaces, which is how the settled choice can be seen.
  // Passing the same function leaves it in force.
  const WideCompareFunction settled = SetWideCompareForTest(CompareStringW);
  EXPECT_TRUE(settled == CompareStringW);
  WideCompareChoice bytewise(nullptr);
  FLDUniCode later(Field(fldUNICODE, 4, 2), 0, kLocaleRussian);  // keeps the choice made
  // Still null, so constructing the later comparator did not choose again. The guard puts
  // CompareStringW back when the test ends.
  EXPECT_TRUE(SetWideCompareForTest(nullptr) == nullptr);
}

TEST(CountedValues, CountsAreClampedToTheField) {
  // A count larger than the room is cut to the room before comparing. With 6 bytes of room, counts
  // of 400 and 60000 both become 6, so both values read as abc and are equal. In the last pair the
  // count 9 becomes 3, and xyz orders after its prefix xy.
  const std::vector<PairCase> cases = {
      // Room for 3 wide characters; the counts claim far more.
      {"wide: only the room counts", Field(fldUNICODE, 8, 6),
       Counted(u"abcX", 6, 6, 400), Counted(u"abcY", 6, 6, 60000), 0},
      {"wide: within the room", Field(fldUNICODE, 8, 6),
       Counted(u"abc", 6, 6, 2000), Counted(u"abd", 6, 6, 6), -1},
      {"varbytes: only the room counts", Field(fldVARBYTES, 5, 3),
       Counted("xyz", 3, 3, 0xFFFF), Counted("xyz", 3, 3, 3), 0},
      {"varbytes: clamped count is longer", Field(fldVARBYTES, 5, 3),
       Counted("xyz", 3, 3, 9), Counted("xy", 2, 3, 2), 1},
  };
  // The clamping must hold on both paths, with the collation and with raw bytes. The casts give
  // both entries one type, which the list needs.
  for (WideCompareFunction f : {static_cast<WideCompareFunction>(CompareStringW),
                                static_cast<WideCompareFunction>(nullptr)}) {
    WideCompareChoice choice(f);
    ExpectOrders(cases);
  }
}

TEST(FLDVarBytes, ShorterPrefixFirstAndUnsignedBytes) {
  const FieldDescriptor v = Field(fldVARBYTES, 10, 8);
  // The common bytes decide first and then the count, so 1, 2 comes before 1, 2, 0. Bytes compare
  // as unsigned: 0x80 orders after 0x7F whatever follows. With a count of 2, ab1 and ab2 are equal
  // because the third byte lies outside the value.
  ExpectOrders({
      {"prefix first", v, VarBytes({1, 2}, 8), VarBytes({1, 2, 0}, 8), -1},
      {"empty values", v, VarBytes({}, 8), VarBytes({}, 8), 0},
      {"empty before any", v, VarBytes({}, 8), VarBytes({0}, 8), -1},
      {"unsigned bytes", v, VarBytes({0x80}, 8), VarBytes({0x7F, 0xFF}, 8), 1},
      {"bytes past the count ignored", v, Counted("ab1", 3, 8, 2), Counted("ab2", 3, 8, 2), 0},
  });
}

TEST(FLDObj, CopyValueCopiesWhatTheTypeHolds) {
  // The amount copied depends on the type, not just on the field length. An int8 field of 2 bytes
  // copies one, and a string stops after its zero. Counted values copy the count and that many
  // bytes, and a count that is too large is written in its clamped form: 900 in a field with 4
  // bytes of room arrives as 4.
  const struct Case {
    const char* what;
    FieldDescriptor field;
    Value source;
    Value want;  // the destination's first bytes; the rest stays 0xEE
  } cases[] = {
      {"int8", Field(fldINT8, 2), Value{0x81, 0x55}, Value{0x81}},
      {"uint16", Field(fldUINT16, 2), Value{1, 2}, Value{1, 2}},
      {"date", Field(fldDATE, 4), Value{1, 2, 3, 4}, Value{1, 2, 3, 4}},
      {"int64", Field(fldINT64, 8), Value(8, 7), Value(8, 7)},
      {"float", Field(fldFLOAT, 8), Raw(1.25), Raw(1.25)},
      {"timestamp", Field(fldSQLTIMESTAMP, 16), Value(16, 3), Value(16, 3)},
      {"decimal: the field length", Field(fldBCD, 4, 4, 2), Decimal("12.34", 4), Decimal("12.34", 4)},
      {"string and its zero", Field(fldZSTRING, 6, 5), Ansi(u"ab", 6), Value{'a', 'b', 0}},
      {"wide: count and text", Field(fldUNICODE, 8, 6), Wide(u"Я", 6), Value{2, 0, 0x2F, 0x04}},
      {"wide: clamped count", Field(fldUNICODE, 6, 4), Counted(u"ab", 4, 4, 900),
       Value{4, 0, 'a', 0, 'b', 0}},
      {"varbytes", Field(fldVARBYTES, 6, 4), VarBytes({9, 8}, 4), Value{2, 0, 9, 8}},
      {"varbytes: clamped count", Field(fldVARBYTES, 4, 2), Counted("pq", 2, 2, 7), Value{2, 0, 'p', 'q'}},
      {"bytes", Field(fldBYTES, 3, 3), Value{5, 6, 7}, Value{5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Longer than any source in the table, so bytes written beyond the expected ones land in the
    // filler and fail the comparison below.
    Value out(40, 0xEE);
    EXPECT_EQ(Make(c.field)->CopyValue(out.data(), c.source.data()), 0);
    Value want = c.want;
    // Extends the expectation with the same filler, which makes the check cover the untouched part
    // too.
    want.resize(40, 0xEE);
    EXPECT_EQ(out, want);
  }
}

TEST(CreateKeyComparator, PicksTheMemberForTheType) {
  const struct Case {
    int32_t type;
    int32_t length;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    bool (*is)(const FLDObj*);
  } cases[] = {
      {fldINT8, 2, [](const FLDObj* c) { return dynamic_cast<const FLDInt8*>(c) && !dynamic_cast<const FLDUInt8*>(c); }},
      {fldBOOL8, 2, [](const FLDObj* c) { return dynamic_cast<const FLDUInt8*>(c) != nullptr; }},
      {fldBOOL, 2, [](const FLDObj* c) { return dynamic_cast<const FLDUInt16*>(c) != nullptr; }},
      {fldTIME, 4, [](const FLDObj* c) { return dynamic_cast<const FLDUInt32*>(c) != nullptr; }},
      {fldINT32, 4, [](const FLDObj* c) { return dynamic_cast<const FLDInt32*>(c) && !dynamic_cast<const FLDUInt32*>(c); }},
      {fldUINT64, 8, [](const FLDObj* c) { return dynamic_cast<const FLDUInt64*>(c) != nullptr; }},
      {fldTIMESTAMP, 8, [](const FLDObj* c) { return dynamic_cast<const FLDFloat*>(c) != nullptr; }},
      {fldSQLTIMESTAMP, 16, [](const FLDObj* c) { return dynamic_cast<const FLDTimeStamp*>(c) != nullptr; }},
      {fldFMTBCD, 34, [](const FLDObj* c) { return dynamic_cast<const FLDBcd*>(c) != nullptr; }},
      {fldZSTRING, 5, [](const FLDObj* c) { return dynamic_cast<const FLDString*>(c) != nullptr; }},
      {fldUNICODE, 6, [](const FLDObj* c) { return dynamic_cast<const FLDUniCode*>(c) != nullptr; }},
      {fldVARBYTES, 6, [](const FLDObj* c) { return dynamic_cast<const FLDVarBytes*>(c) != nullptr; }},
      {fldFLOATIEEE, 10, [](const FLDObj* c) { return typeid(*c) == typeid(FLDObj); }},
      {fldLOCKINFO, 3, [](const FLDObj* c) { return typeid(*c) == typeid(FLDObj); }},
      // Too short for the count word: compared as plain bytes, never overread.
      {fldVARBYTES, 1, [](const FLDObj* c) { return typeid(*c) == typeid(FLDObj); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto cmp = Make(Field(c.type, c.length, c.length));
    ASSERT_TRUE(cmp);
    EXPECT_TRUE(c.is(cmp.get()));
    EXPECT_EQ(cmp->fieldType, c.type);
    EXPECT_EQ(cmp->fieldLength, c.length);
  }
}

TEST(CreateKeyComparator, TakesTheKeyFieldsFlagsAndRefusesWhatCannotBeKeyed) {
  IndexDescriptor index{};
  // Only position 3 has its flags set, so a comparator made for another position must show zeros.
  index.descending[3] = 1;
  index.caseInsensitive[3] = 1;
  std::unique_ptr<FLDObj> cmp;
  ASSERT_EQ(CreateKeyComparator(Field(fldZSTRING, 5, 4), index, 3, kLocaleEnglishUS, cmp), 0);
  auto* s = dynamic_cast<FLDString*>(cmp.get());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->descending, 1);
  EXPECT_EQ(s->caseInsensitive, 1);
  EXPECT_EQ(s->localeId, kLocaleEnglishUS);
  // Reuses cmp, so s is no longer valid from here on. Position 2 has no flags, although the index
  // has some at position 3.
  ASSERT_EQ(CreateKeyComparator(Field(fldUNICODE, 6, 4), index, 2, kLocaleRussian, cmp), 0);
  auto* w = dynamic_cast<FLDUniCode*>(cmp.get());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->descending, 0);
  EXPECT_EQ(w->caseInsensitive, 0);

  for (int32_t type : {fldBLOB, fldADT, fldARRAY, fldREF, fldTABLE}) {
    EXPECT_FALSE(IsKeyFieldType(type));
    EXPECT_EQ(CreateKeyComparator(Field(type, 4, 1), index, 0, kLocaleRussian, cmp), DSERR_INVALIDFLDTYPE);
    // The first refusal finds the comparator from above still in cmp, so this shows that a failed
    // call empties the result rather than leaving an old one behind.
    EXPECT_FALSE(cmp);
  }
  // The nearest positions outside the key on either side. The field type is a valid one, so only
  // the position can be the reason for the refusal.
  for (int32_t keyField : {-1, kMaxKeyFields}) {
    EXPECT_EQ(CreateKeyComparator(Field(fldINT32, 4), index, keyField, kLocaleRussian, cmp), DSERR_INVALIDPARAM);
    EXPECT_FALSE(cmp);
  }
}

TEST(FLDObj, MembersNoIndexCreates) {
  const Value a{3}, b{9};
  FLDBlob blob(Field(fldBLOB, 4), 0);
  // Blob contents are not compared: two present values are equal whatever their bytes, and only a
  // blank differs.
  EXPECT_EQ(blob.CompareValues(Raw<int32_t>(1).data(), Raw<int32_t>(2).data()), 0);
  EXPECT_EQ(blob.CompareValues(nullptr, Raw<int32_t>(2).data()), -1);

  int calls = 0;
  // The comparison is done by the caller's function, which gets the data pointer back as its first
  // argument. Here 3 minus 9 gives -6, so the sign is checked.
  FLDExtended ext(Field(fldBYTES, 1, 1), 0, ByFirstByte, &calls);
  EXPECT_EQ(Sign(ext.CompareValues(a.data(), b.data())), -1);
  EXPECT_EQ(ext.CompareValues(nullptr, b.data()), -1);  // blanks never reach the function
  EXPECT_EQ(calls, 1);
  // Without a function two present values count as equal, while blanks keep their place, which is
  // last because this comparator is descending.
  FLDExtended none(Field(fldBYTES, 1, 1), 1, nullptr, nullptr);
  EXPECT_EQ(none.CompareValues(a.data(), b.data()), 0);
  EXPECT_EQ(none.CompareValues(nullptr, b.data()), 1);
  // Descending reverses the function's result. Plain negation of INT32_MIN overflows, so the test
  // asks only for a positive result.
  FLDExtended extreme(Field(fldBYTES, 1, 1), 1, MostNegative, nullptr);
  EXPECT_GT(extreme.CompareValues(a.data(), b.data()), 0);  // negated without overflow

  FLDComposite composite(Field(fldADT, 8, 2), 1);
  // The length 8 of the descriptor is dropped, as a container has no bytes of its own to compare
  // or copy.
  EXPECT_EQ(composite.fieldLength, 0);
  EXPECT_EQ(composite.CompareValues(a.data(), b.data()), 0);
  // A present value against a blank one gives -1 because the comparator is descending.
  EXPECT_EQ(composite.CompareValues(a.data(), nullptr), -1);
  Value out{0xEE};
  EXPECT_EQ(composite.CopyValue(out.data(), a.data()), 0);
  // The filler survives, so the copy reports success without writing anything.
  EXPECT_EQ(out[0], 0xEE);
}
