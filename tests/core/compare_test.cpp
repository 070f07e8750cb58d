/*
 * Checks how stored field values are ordered and how decimals are refitted, working on raw byte
 * images instead of typed values. Raw, Bytes and TimeStamp build the images, and the case tables
 * hand them to CompareFieldValues on a dataset or to the free function CompareTimeStampParts.
 * Whole values are judged by sign, while the null and timestamp part tests pin exact numbers. The
 * decimal tests also look at what a refused call leaves in its output buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "tests/core/store_fixture.h"

namespace {
// Copies the object's bytes as they lie in memory, so the image has the host's byte order and its
// length follows the argument type: Raw(1.5) gives 8 bytes, Raw<int8_t>(-1) gives one.
template <typename T>
std::vector<uint8_t> Raw(T v) {
  std::vector<uint8_t> out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }

// Packs the six 16-bit parts into bytes 0 to 11 and the fraction into bytes 12 to 15. The parts
// are unsigned, so a negative year has to be passed as its bit pattern, 0xFFFF for -1.
std::vector<uint8_t> TimeStamp(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                               uint16_t minute, uint16_t second, uint32_t fraction) {
  std::vector<uint8_t> out(16);
  const uint16_t parts[] = {year, month, day, hour, minute, second};
  std::memcpy(out.data(), parts, sizeof parts);
  std::memcpy(out.data() + 12, &fraction, 4);
  return out;
}

// Folds a result to -1, 0 or 1, so the table does not depend on how large a difference a
// comparison returns.
int Sign(int32_t v) { return (v > 0) - (v < 0); }
}  // namespace

TEST(CompareFieldValues, SignByType) {
  // units1 limits how much of a string or byte value counts: "ab" and "ac" are equal over 1 byte
  // and differ over 2. Doubles are told apart only as equal or not, so 1.0 against 2.0 gives 1 in
  // both orders. The year 0xFFFF is taken as 65535 and so comes after 2020.
  struct Case {
    const char* what;
    int32_t type;
    std::vector<uint8_t> a, b;
    int32_t units1;
    int sign;
  } cases[] = {
      {"int32 less", fldINT32, Raw<int32_t>(-1), Raw<int32_t>(1), 0, -1},
      {"int32 far apart", fldINT32, Raw<int32_t>(INT32_MIN), Raw<int32_t>(INT32_MAX), 0, -1},
      {"int32 equal", fldINT32, Raw<int32_t>(7), Raw<int32_t>(7), 0, 0},
      {"date", fldDATE, Raw<int32_t>(738000), Raw<int32_t>(737999), 0, 1},
      {"time", fldTIME, Raw<int32_t>(0), Raw<int32_t>(86399999), 0, -1},
      {"uint32 above 2^31", fldUINT32, Raw<uint32_t>(3000000000u), Raw<uint32_t>(1), 0, 1},
      {"bool32", fldBOOL32, Raw<int32_t>(1), Raw<int32_t>(0), 0, 1},
      {"uint16", fldUINT16, Raw<uint16_t>(65535), Raw<uint16_t>(1), 0, 1},
      {"bool16", fldBOOL, Raw<uint16_t>(0), Raw<uint16_t>(1), 0, -1},
      {"int16", fldINT16, Raw<int16_t>(-32768), Raw<int16_t>(32767), 0, -1},
      {"int8", fldINT8, Raw<int8_t>(-1), Raw<int8_t>(1), 0, -1},
      {"uint8", fldUINT8, Raw<uint8_t>(255), Raw<uint8_t>(1), 0, 1},
      {"bool8", fldBOOL8, Raw<uint8_t>(0), Raw<uint8_t>(1), 0, -1},
      {"doubles equal", fldFLOAT, Raw(1.5), Raw(1.5), 0, 0},
      {"doubles differ", fldFLOAT, Raw(1.0), Raw(2.0), 0, 1},
      {"doubles differ, other order", fldFLOAT, Raw(2.0), Raw(1.0), 0, 1},
      {"datetimes differ", fldTIMESTAMP, Raw(5.0), Raw(4.0), 0, 1},
      // Precision 3: 2 + 2 bytes compared; the bytes after them do not count.
      {"decimal within its bytes", fldBCD, Bytes({3, 0, 0x12, 0x30, 9}), Bytes({3, 0, 0x12, 0x40, 1}), 3, -1},
      {"decimal equal before the tail", fldFMTBCD, Bytes({3, 0, 0x12, 0x30, 9}), Bytes({3, 0, 0x12, 0x30, 1}), 3, 0},
      {"varbytes count and bytes", fldVARBYTES, Bytes({2, 0, 'a', 'b', 'x'}), Bytes({2, 0, 'a', 'c', 'y'}), 2, -1},
      {"varbytes tail ignored", fldVARBYTES, Bytes({1, 0, 'a', 'b'}), Bytes({1, 0, 'a', 'c'}), 1, 0},
      {"wide string", fldUNICODE, Bytes({2, 0, 0x41, 0}), Bytes({2, 0, 0x42, 0}), 2, -1},
      {"int64 equal", fldINT64, Raw<int64_t>(1) , Raw<int64_t>(1), 0, 0},
      {"uint64 bytes", fldUINT64, Raw<uint64_t>(2), Raw<uint64_t>(1), 0, 1},
      {"timestamp by year", fldSQLTIMESTAMP, TimeStamp(2020, 1, 1, 0, 0, 0, 0), TimeStamp(2021, 1, 1, 0, 0, 0, 0), 0, -1},
      {"timestamp by fraction", fldSQLTIMESTAMP, TimeStamp(2020, 1, 1, 0, 0, 0, 999), TimeStamp(2020, 1, 1, 0, 0, 0, 1), 0, 1},
      {"negative year after positive", fldSQLTIMESTAMP, TimeStamp(0xFFFF, 1, 1, 0, 0, 0, 0), TimeStamp(2020, 1, 1, 0, 0, 0, 0), 0, 1},
      {"string over units1 bytes", fldZSTRING, Bytes({'a', 'b', 0}), Bytes({'a', 'c', 0}), 1, 0},
      {"string differs", fldZSTRING, Bytes({'a', 'b', 0}), Bytes({'a', 'c', 0}), 2, -1},
      {"bytes unsigned", fldBYTES, Bytes({0x80}), Bytes({0x7F}), 1, 1},
      {"negative units1 compares nothing", fldBYTES, Bytes({1}), Bytes({2}), -3, 0},
  };
  DatasetRef ds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Sign(ds->CompareFieldValues(c.type, c.a.data(), c.b.data(), c.units1, 0)), c.sign);
  }
}

TEST(CompareFieldValues, NullValues) {
  DatasetRef ds;
  int32_t v = 5;
  // A null sorts before a value and two nulls are equal. The results are checked without Sign, so
  // exactly -1 and 1 are expected.
  EXPECT_EQ(ds->CompareFieldValues(fldINT32, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(ds->CompareFieldValues(fldINT32, nullptr, &v, 0, 0), -1);
  EXPECT_EQ(ds->CompareFieldValues(fldINT32, &v, nullptr, 0, 0), 1);
}

TEST(CompareTimeStampParts, FirstDifferingPartDecides) {
  auto a = TimeStamp(2020, 5, 6, 7, 8, 9, 10);
  // want is the signed difference of the first part that differs: month 5 against 3 gives 2,
  // second 9 against 12 gives -3 whatever the fractions are. The fraction yields only a sign,
  // because 10 - 0xFFFFFFFF in 32 bits would wrap to 11 and turn the order round.
  struct Case {
    std::vector<uint8_t> b;
    int32_t want;
  } cases[] = {
      {TimeStamp(2020, 5, 6, 7, 8, 9, 10), 0},
      {TimeStamp(2020, 3, 30, 7, 8, 9, 10), 2},   // month decides before day
      {TimeStamp(2020, 5, 6, 7, 8, 12, 0), -3},
      {TimeStamp(2020, 5, 6, 7, 8, 9, 11), -1},
      {TimeStamp(2020, 5, 6, 7, 8, 9, 0xFFFFFFFFu), -1},  // no wrap on a large fraction
  };
  for (const Case& c : cases) EXPECT_EQ(CompareTimeStampParts(a.data(), c.b.data()), c.want);
}

TEST(RescaleBcd, BringsValuesToPrecisionAndScale) {
  // The room for integer digits is precision minus scale. With 5 and 2 that is three digits, so
  // 123.456 fits after its last decimal is cut, but 1234.5 is refused.
  struct Case {
    const char* source;
    int32_t precision, scale;
    DSStatus status;
    const char* want;
  } cases[] = {
      {"123.456", 5, 2, 0, "123.45"},
      {"1.5", 6, 4, 0, "01.5000"},
      {"-1.99", 3, 1, 0, "-01.9"},     // cut toward zero, sign kept
      {"-0.004", 3, 2, 0, "0.00"},     // cut to zero: no negative zero
      {"-0.00", 3, 2, 0, "0.00"},      // a negative zero as it stands loses its sign too
      {"0012.5", 3, 1, 0, "12.5"},     // leading zeros beyond the room are fine
      {"12.5", 4, 2, 0, "12.50"},      // same precision, other scale
      {"123.45", 5, 2, 0, "123.45"},   // as it stands
      {"1234.5", 5, 2, DSERR_OUTOFRANGE, nullptr},
      {"100", 2, 0, DSERR_OUTOFRANGE, nullptr},
      {"0.05", 1, 0, 0, "0"},
      {".25", 3, 3, 0, ".250"},
      {"5", 65, 0, DSERR_OUTOFRANGE, nullptr},
      {"5", 4, 64, DSERR_OUTOFRANGE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " to " << c.precision << "," << c.scale);
    BcdBytes source = Bcd(c.source);
    BcdBytes out;
    // The filler makes every byte that the call leaves alone recognizable afterwards.
    out.fill(0xEE);
    ASSERT_EQ(RescaleBcd(source.data(), out.data(), c.precision, c.scale), c.status);
    if (c.want) {
      EXPECT_EQ(BcdText(out.data()), c.want);
    } else {
      // A refusal for lack of room clears the digit bytes, three of them for precision 5, but a
      // precision or scale beyond the format's limits leaves those bytes as they were. The bound
      // of 32 keeps the loop inside the 34-byte value when the precision is 65.
      const bool encodable = c.precision <= 64 && c.scale <= 63;
      EXPECT_EQ(out[0], 0xEE);  // head bytes untouched
      EXPECT_EQ(out[1], 0xEE);
      for (int i = 0; i < (c.precision + 1) / 2 && i < 32; ++i)
        EXPECT_EQ(out[2 + i], encodable ? 0 : 0xEE) << i;
    }
  }
}

TEST(RescaleBcd, KeepsTheFlagBitAndRefusesAnOversizedSource) {
  BcdBytes source = Bcd("-7.5");
  source[1] |= 0x40;
  BcdBytes out{};
  ASSERT_EQ(RescaleBcd(source.data(), out.data(), 4, 2), 0);
  // The second byte combines the sign 0x80, the extra bit 0x40 carried over from the source, and
  // the new scale 2.
  EXPECT_EQ(out[1], 0x80 | 0x40 | 2);
  source[0] = 200;  // more digits than any value holds: never read past 34 bytes
  EXPECT_EQ(RescaleBcd(source.data(), out.data(), 4, 2), DSERR_OUTOFRANGE);
}
