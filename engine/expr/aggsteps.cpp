// The aggregate instructions of the expression machine: the reset, add and
// remove steps of each DSAggOpcode on its block of a group's state.
//
//   block at stateOffset:  value (resultSize) | null flag (1) | null count
//                          (u32) | running sum (double, date and time
//                          averages only)
//
// n below is the number of non-null values in the group before the step:
// records added minus the null count (a removed record still counts).
// Averages keep a running mean, computed in long double and stored back in
// the result's own representation after every step, so rounding accumulates
// as it does there.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/fldobj.h"
#include "engine/expr/bcd.h"
#include "engine/expr/datetime.h"
#include "engine/expr/exprvm.h"
#include "platform/nls.h"

namespace {

constexpr size_t kNullFlagBytes = 1;
constexpr size_t kSqlTsBytes = sizeof(SqlTimeStamp);

// One aggregate instruction's block and argument, resolved for one step.
struct AggBlock {
  DSExprNode* node;
  const DSExprCode* program;
  uint8_t* value;     // resultSize bytes
  uint8_t* nullFlag;  // one byte
  uint8_t* nullCount;  // u32
  uint8_t* runningSum;  // double; null when the block has none
  const uint8_t* x;    // the argument's bytes; null without an argument
  uint16_t xSize;
  bool xNull;
  int64_t n;  // non-null values before the step
  int32_t recordsAdded;

  uint32_t NullCount() const { return Load<uint32_t>(nullCount); }
  void SetNullCount(uint32_t v) const { Store<uint32_t>(nullCount, v); }
};

// Bytes of the argument each opcode reads; a shorter argument counts as null.
uint16_t ArgumentBytes(int32_t op) {
  switch (op) {
    case AGG_SUM_INT16: case AGG_AVG_INT16: case AGG_MIN_INT16: case AGG_MAX_INT16: return 2;
    case AGG_SUM_INT32: case AGG_AVG_INT32: case AGG_MIN_INT32: case AGG_MAX_INT32:
    case AGG_AVG_DATE: return 4;
    case AGG_SUM_FLOAT: case AGG_AVG_FLOAT: case AGG_MIN_FLOAT: case AGG_MAX_FLOAT: return 8;
    case AGG_MIN_SQLTS: case AGG_MAX_SQLTS: case AGG_AVG_SQLTS: return kSqlTsBytes;
    case AGG_MIN_BCD: case AGG_MAX_BCD: case AGG_SUM_BCD: case AGG_AVG_BCD: return 2;
    case AGG_MIN_WIDE: case AGG_MAX_WIDE: return kWideCountBytes;
    default: return 0;
  }
}

// Bytes of the value each opcode writes at fixed width.
uint16_t ValueBytes(int32_t op) {
  switch (op) {
    case AGG_SUM_INT16: case AGG_SUM_INT32: case AGG_SUM_FLOAT: case AGG_AVG_INT16:
    case AGG_AVG_INT32: case AGG_AVG_FLOAT: case AGG_MIN_FLOAT: case AGG_MAX_FLOAT: return 8;
    case AGG_MIN_INT16: case AGG_MAX_INT16: return 2;
    case AGG_MIN_INT32: case AGG_MAX_INT32: case AGG_AVG_DATE: case AGG_COUNT:
    case AGG_COUNT_STAR: return 4;
    case AGG_MIN_SQLTS: case AGG_MAX_SQLTS: case AGG_AVG_SQLTS: return kSqlTsBytes;
    default: return 1;
  }
}

bool IsMin(int32_t op) {
  return (op >= AGG_MIN_STRING && op <= AGG_MIN_BCD) || op == AGG_MIN_WIDE || op == AGG_MIN_SQLTS;
}
bool IsCount(int32_t op) { return op == AGG_COUNT || op == AGG_COUNT_STAR; }

// ---- values in their representations ----

BcdValue LoadBcd(const uint8_t* p, size_t size) {
  BcdValue v{};
  std::memcpy(&v, p, std::min(size, sizeof v));
  return v;
}

long double BcdAsFloat(const uint8_t* p, size_t size) {
  Float80 f;
  BcdToFloat(&f, LoadBcd(p, size));
  return Float80ToLongDouble(f);
}

// Stores x as a decimal of the result's precision and places; an overflow
// is ignored and what the conversion wrote is kept.
void StoreBcd(const AggBlock& b, long double x) {
  BcdValue v{};
  FloatToBcd(&v, x, b.node->resultPrecision, b.node->resultScale);
  std::memcpy(b.value, &v, std::min<size_t>(b.node->resultSize, sizeof v));
}

long double SqlTsAsDateTime(const uint8_t* p) {
  double d = 0;
  SqlTimeStampToTimeStamp(Load<SqlTimeStamp>(p), &d);
  return d;
}

double Widened(const AggBlock& b) {
  switch (b.node->aggOpcode) {
    case AGG_SUM_INT16: case AGG_AVG_INT16: return Load<int16_t>(b.x);
    case AGG_SUM_INT32: case AGG_AVG_INT32: return Load<int32_t>(b.x);
    default: return Load<double>(b.x);
  }
}

// The order of the argument against the block's value by the opcode's
// comparison: below, at or above zero.
int32_t OrderOfArgument(const AggBlock& b) {
  const int32_t op = b.node->aggOpcode;
  const uint16_t size = b.node->resultSize;
  switch (op) {
    case AGG_MIN_STRING: case AGG_MAX_STRING: {
      const auto* s = reinterpret_cast<const char*>(b.x);
      const auto* t = reinterpret_cast<const char*>(b.value);
      return CompareStringA(b.program ? b.program->locale : 0, 0, s,
                            static_cast<int>(strnlen(s, b.xSize)), t,
                            static_cast<int>(strnlen(t, size))) -
             CSTR_EQUAL;
    }
    case AGG_MIN_WIDE: case AGG_MAX_WIDE: {
      // Each length clamped to the bytes its value has.
      const size_t xBytes = std::min<size_t>(Load<uint16_t>(b.x), b.xSize - kWideCountBytes);
      const size_t vBytes =
          size < kWideCountBytes ? 0 : std::min<size_t>(Load<uint16_t>(b.value), size - kWideCountBytes);
      const uint8_t* xs = b.x + kWideCountBytes;
      const uint8_t* vs = b.value + kWideCountBytes;
      if (const WideCompareFunction compare = BoundWideCompare())
        return compare(b.program ? b.program->locale : 0, 0, reinterpret_cast<LPCWSTR>(xs),
                       static_cast<int>(xBytes / 2), reinterpret_cast<LPCWSTR>(vs),
                       static_cast<int>(vBytes / 2)) -
               CSTR_EQUAL;
      const int bytes = std::memcmp(xs, vs, std::min(xBytes, vBytes));
      if (bytes) return bytes;
      return (xBytes > vBytes) - (xBytes < vBytes);
    }
    case AGG_MIN_INT16: case AGG_MAX_INT16: {
      const int16_t x = Load<int16_t>(b.x), v = Load<int16_t>(b.value);
      return (x > v) - (x < v);
    }
    case AGG_MIN_INT32: case AGG_MAX_INT32: {
      const int32_t x = Load<int32_t>(b.x), v = Load<int32_t>(b.value);
      return (x > v) - (x < v);
    }
    case AGG_MIN_FLOAT: case AGG_MAX_FLOAT: {
      const double x = Load<double>(b.x), v = Load<double>(b.value);
      return (x > v) - (x < v);
    }
    case AGG_MIN_BCD: case AGG_MAX_BCD: {
      const long double x = BcdAsFloat(b.x, b.xSize), v = BcdAsFloat(b.value, size);
      return (x > v) - (x < v);
    }
    default:  // SQL timestamps
      return CompareSqlTimeStamp(Load<SqlTimeStamp>(b.x), Load<SqlTimeStamp>(b.value));
  }
}

// Wide strings count as equal when their bytes agree over the shorter length.
bool ArgumentEqualsValue(const AggBlock& b) {
  const int32_t op = b.node->aggOpcode;
  if (op != AGG_MIN_WIDE && op != AGG_MAX_WIDE) return OrderOfArgument(b) == 0;
  const uint16_t size = b.node->resultSize;
  const size_t xBytes = std::min<size_t>(Load<uint16_t>(b.x), b.xSize - kWideCountBytes);
  const size_t vBytes =
      size < kWideCountBytes ? 0 : std::min<size_t>(Load<uint16_t>(b.value), size - kWideCountBytes);
  return std::memcmp(b.x + kWideCountBytes, b.value + kWideCountBytes, std::min(xBytes, vBytes)) == 0;
}

// The argument becomes the value: its bytes, cut or zero-padded to the value.
void TakeArgument(const AggBlock& b) {
  const int32_t op = b.node->aggOpcode;
  if (op == AGG_MIN_BCD || op == AGG_MAX_BCD) return StoreBcd(b, BcdAsFloat(b.x, b.xSize));
  const size_t size = b.node->resultSize;
  const size_t n = std::min<size_t>(size, b.xSize);
  std::memmove(b.value, b.x, n);
  std::memset(b.value + n, 0, size - n);
  // A text cut to the value's room still ends inside it.
  if ((op == AGG_MIN_STRING || op == AGG_MAX_STRING) && size) b.value[size - 1] = 0;
}

// ---- the three steps ----

void Reset(const AggBlock& b) {
  const int32_t op = b.node->aggOpcode;
  switch (op) {
    case AGG_SUM_INT16: case AGG_SUM_INT32: case AGG_SUM_FLOAT:
    case AGG_AVG_INT16: case AGG_AVG_INT32: case AGG_AVG_FLOAT:
      Store<double>(b.value, 0.0);
      break;
    case AGG_SUM_BCD: case AGG_AVG_BCD: {
      BcdValue zero{};
      zero.precision = static_cast<uint8_t>(b.node->operand1Precision);
      zero.signPlaces = static_cast<uint8_t>(b.node->operand1Scale & kBcdPlacesMask);
      std::memcpy(b.value, &zero, std::min<size_t>(b.node->resultSize, sizeof zero));
      break;
    }
    case AGG_AVG_DATE:
      if (b.runningSum) Store<double>(b.runningSum, 0.0);
      break;
    case AGG_AVG_SQLTS:
      std::memset(b.value, 0, kSqlTsBytes);
      break;
    case AGG_COUNT: case AGG_COUNT_STAR:
      Store<int32_t>(b.value, 0);
      break;
    default:  // min and max keep their value
      break;
  }
  b.SetNullCount(0);
  *b.nullFlag = IsCount(op) ? 0 : 1;
}

// value := the running mean with x added (sign +1) or taken out (-1).
long double Mean(long double mean, long double x, int64_t n, int sign) {
  return (static_cast<long double>(n) * mean + sign * x) / static_cast<long double>(n + sign);
}

// i32 of a date or time mean, cut toward zero.
int32_t CutMean(long double q) {
  if (!(q > -2147483649.0L && q < 4294967296.0L)) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(q));
}

void Add(const AggBlock& b) {
  const int32_t op = b.node->aggOpcode;
  const int64_t n = b.n;
  switch (op) {
    case AGG_SUM_INT16: case AGG_SUM_INT32: case AGG_SUM_FLOAT:
      Store<double>(b.value, Load<double>(b.value) + Widened(b));
      break;
    case AGG_SUM_BCD:
      StoreBcd(b, BcdAsFloat(b.value, b.node->resultSize) + BcdAsFloat(b.x, b.xSize));
      break;
    case AGG_AVG_INT16: case AGG_AVG_INT32: case AGG_AVG_FLOAT:
      Store<double>(b.value, static_cast<double>(Mean(Load<double>(b.value), Widened(b), n, 1)));
      break;
    case AGG_AVG_BCD:
      StoreBcd(b, Mean(BcdAsFloat(b.value, b.node->resultSize), BcdAsFloat(b.x, b.xSize), n, 1));
      break;
    case AGG_AVG_DATE: {
      const double sum = Load<double>(b.runningSum) + Load<uint32_t>(b.x);
      Store<double>(b.runningSum, sum);
      Store<int32_t>(b.value, CutMean(static_cast<long double>(sum) / static_cast<long double>(n + 1)));
      break;
    }
    case AGG_AVG_SQLTS: {
      const long double mean = Mean(SqlTsAsDateTime(b.value), SqlTsAsDateTime(b.x), n, 1);
      Store<SqlTimeStamp>(b.value, TimeStampToSqlTimeStamp(static_cast<double>(mean)));
      break;
    }
    case AGG_COUNT:
      Store<int32_t>(b.value, static_cast<int32_t>(n + 1));
      break;
    case AGG_COUNT_STAR:
      Store<int32_t>(b.value, b.recordsAdded + 1);
      break;
    default: {
      const bool replace = n == 0 || (IsMin(op) ? OrderOfArgument(b) < 0 : OrderOfArgument(b) > 0);
      if (replace) TakeArgument(b);
      break;
    }
  }
  *b.nullFlag = 0;
}

// Answers 1 when the group must be rebuilt (a min or max lost its extreme).
int32_t Remove(const AggBlock& b) {
  const int32_t op = b.node->aggOpcode;
  const int64_t n = b.n;
  int32_t rebuild = 0;
  switch (op) {
    case AGG_SUM_INT16: case AGG_SUM_INT32: case AGG_SUM_FLOAT:
      Store<double>(b.value, Load<double>(b.value) - Widened(b));
      break;
    case AGG_SUM_BCD:
      StoreBcd(b, BcdAsFloat(b.value, b.node->resultSize) - BcdAsFloat(b.x, b.xSize));
      break;
    case AGG_AVG_INT16: case AGG_AVG_INT32: case AGG_AVG_FLOAT:
      Store<double>(b.value,
                    n <= 1 ? 0.0 : static_cast<double>(Mean(Load<double>(b.value), Widened(b), n, -1)));
      break;
    case AGG_AVG_BCD:
      StoreBcd(b, n <= 1 ? 0.0L : Mean(BcdAsFloat(b.value, b.node->resultSize), BcdAsFloat(b.x, b.xSize), n, -1));
      break;
    case AGG_AVG_DATE: {
      const double sum = Load<double>(b.runningSum) - Load<uint32_t>(b.x);
      Store<double>(b.runningSum, sum);
      if (n > 1)
        Store<int32_t>(b.value, CutMean(static_cast<long double>(sum) / static_cast<long double>(n - 1)));
      break;
    }
    case AGG_AVG_SQLTS:
      if (n <= 1) {
        std::memset(b.value, 0, kSqlTsBytes);
      } else {
        const long double mean = Mean(SqlTsAsDateTime(b.value), SqlTsAsDateTime(b.x), n, -1);
        Store<SqlTimeStamp>(b.value, TimeStampToSqlTimeStamp(static_cast<double>(mean)));
      }
      break;
    case AGG_COUNT:
      Store<int32_t>(b.value, static_cast<int32_t>(n - 1));
      break;
    case AGG_COUNT_STAR:
      Store<int32_t>(b.value, b.recordsAdded - 1);
      break;
    default:
      if (ArgumentEqualsValue(b)) rebuild = 1;
      break;
  }
  if (n - 1 <= 0 && !IsCount(op)) *b.nullFlag = 1;
  return rebuild;
}

}  // namespace

int32_t RunAggregateInstruction(DSExprNode* node, int32_t mode, bool initialise,
                                DSAggGroupState* groupState, const DSExprCode* program) {
  const int32_t op = node->aggOpcode;
  if (!groupState || op <= AGG_NONE || op > AGG_AVG_SQLTS) return 0;
  // Only an aggregate the compiler placed in the group state has a block there.
  if (!node->inGroupState) return 0;
  // A value narrower than its opcode writes (a program the compiler should
  // have refused) is left alone rather than written past.
  if (node->resultSize < ValueBytes(op)) return 0;
  uint8_t* block = groupState->Area() + node->stateOffset;
  AggBlock b{};
  b.node = node;
  b.program = program;
  b.value = block;
  b.nullFlag = block + node->resultSize;
  b.nullCount = b.nullFlag + kNullFlagBytes;
  b.runningSum = op == AGG_AVG_DATE && node->stateExtra >= kAggNullCountBytes + kAggRunningSumBytes
                     ? b.nullCount + kAggNullCountBytes
                     : nullptr;
  if (op == AGG_AVG_DATE && !b.runningSum) return 0;
  b.recordsAdded = groupState->recordsAdded;
  if (initialise) Reset(b);
  if (mode != EVAL_AGG_ADD && mode != EVAL_AGG_REMOVE) return 0;

  if (op != AGG_COUNT_STAR) {
    const bool bound = node->operand1Slot && *node->operand1Slot;
    b.x = bound ? node->Operand1() : nullptr;
    b.xSize = node->operand1Size;
    b.xNull = !bound || node->Operand1IsNull() || b.xSize < ArgumentBytes(op);
  }
  const int64_t nullCount = b.NullCount();
  b.n = std::max<int64_t>(0, int64_t{b.recordsAdded} - nullCount);
  if (mode == EVAL_AGG_ADD) {
    if (b.xNull) b.SetNullCount(b.NullCount() + 1);
    else Add(b);
    return 0;
  }
  if (b.xNull) {
    if (nullCount > 0) b.SetNullCount(b.NullCount() - 1);
    return 0;
  }
  return Remove(b);
}
