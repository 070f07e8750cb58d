// Resolution of one operator node: the type rules and the opcode tables,
// then the node's operand references and its result place.
#include <iterator>

#include "engine/expr/expr.h"
#include "engine/expr/exprtypes.h"

namespace {

// A missing operand counts as type 0, so callers can compare types before they know whether the
// operand exists.
uint32_t TypeOf(const DSExprNode* n) { return n ? n->resultType : 0; }

// An operand reference to the result of `from`.
void TakeReference(const DSExprNode* from, uint8_t*** slot, uint16_t* value, uint16_t* null,
                   uint16_t* size) {
  *slot = from->resultSlot;
  *value = from->resultValue;
  *null = from->resultNull;
  *size = from->resultSize;
}

// One row of the two-operand table: an operator class, an operand type it
// accepts, the result type and the opcode (0: accepted, but no opcode).
struct SameTypeRule {
  uint32_t opClass;
  // Both operands must have this type: ResolveBinary searches the table only when the two types
  // are equal.
  uint16_t type;
  uint16_t resultType;
  int32_t opcode;
};

// At most one row exists for an operator class and type, so the first match settles the node. The
// result type can differ from the operands': date minus date gives a float, time minus time an
// int32. Decimals have no row here and no column in kCompareTypes, so two operands of the same
// decimal type end in a type mismatch.
constexpr SameTypeRule kSameTypeRules[] = {
    {OPCLASS_ADD, fldZSTRING, fldZSTRING, OP_STR_CONCAT},
    {OPCLASS_ADD, fldINT16, fldINT16, OP_INT16_ADD},
    {OPCLASS_ADD, fldINT32, fldINT32, OP_INT32_ADD},
    {OPCLASS_ADD, fldFLOAT, fldFLOAT, OP_FLOAT_ADD},
    {OPCLASS_SUBTRACT, fldINT16, fldINT16, OP_INT16_SUB},
    {OPCLASS_SUBTRACT, fldINT32, fldINT32, OP_INT32_SUB},
    {OPCLASS_SUBTRACT, fldFLOAT, fldFLOAT, OP_FLOAT_SUB},
    {OPCLASS_SUBTRACT, fldDATE, fldFLOAT, OP_DATE_DIFF},
    {OPCLASS_SUBTRACT, fldTIME, fldINT32, OP_INT32_SUB},
    {OPCLASS_SUBTRACT, fldTIMESTAMP, fldFLOAT, OP_DATETIME_DIFF},
    {OPCLASS_SUBTRACT, fldSQLTIMESTAMP, fldFLOAT, OP_SQLTS_DIFF},
    {OPCLASS_MULTIPLY, fldINT16, fldINT16, OP_INT16_MUL},
    {OPCLASS_MULTIPLY, fldINT32, fldINT32, OP_INT32_MUL},
    {OPCLASS_MULTIPLY, fldFLOAT, fldFLOAT, OP_FLOAT_MUL},
    {OPCLASS_DIVIDE, fldINT16, fldINT16, OP_INT16_DIV},
    {OPCLASS_DIVIDE, fldINT32, fldINT32, OP_INT32_DIV},
    {OPCLASS_DIVIDE, fldFLOAT, fldFLOAT, OP_FLOAT_DIV},
    {OPCLASS_LIKE, fldZSTRING, fldBOOL, OP_STR_LIKE},
    {OPCLASS_AND, fldBOOL, fldBOOL, OP_AND},
    {OPCLASS_OR, fldBOOL, fldBOOL, OP_OR},
};

// The comparisons: one opcode per operand type, in the order of kCompareTypes.
constexpr uint16_t kCompareTypes[] = {fldZSTRING, fldDATE,     fldBOOL,  fldINT16,     fldINT32,
                                      fldFLOAT,   fldBYTES,    fldTIME,  fldTIMESTAMP, fldSQLTIMESTAMP};
struct CompareRule {
  uint32_t opClass;
  // Parallel to kCompareTypes: entry i is the opcode for kCompareTypes[i], so a type added or
  // moved there needs the same change in every row.
  int32_t opcodes[std::size(kCompareTypes)];
};
// Booleans are accepted by <, <=, > and >= but have no opcode there, nor
// have bytes.
constexpr int32_t kNo = OP_NONE;
// Types with the same machine representation share an opcode. For equality, int32 is at index 4
// and gives 56, as do date at index 1 and time at index 7; float at 5 and timestamp at 8 both give
// 5.
constexpr CompareRule kCompareRules[] = {
    {OPCLASS_EQ, {29, 56, 97, 67, 56, 5, 12, 56, 5, 153}},
    {OPCLASS_NE, {30, 57, 98, 68, 57, 6, 13, 57, 6, 154}},
    {OPCLASS_LT, {31, 58, kNo, 69, 58, 7, -1, 58, 7, 155}},
    {OPCLASS_LE, {32, 59, kNo, 70, 59, 8, -1, 59, 8, 156}},
    {OPCLASS_GT, {33, 60, kNo, 71, 60, 9, -1, 60, 9, 157}},
    {OPCLASS_GE, {34, 61, kNo, 72, 61, 10, -1, 61, 10, 158}},
};
// Differs from kNo in how the node is refused. This entry is passed over, so ResolveBinary sets
// stop and the node is never completed; kNo yields a boolean result without an opcode, which the
// check at the end of ResolveNode reports before it completes the node.
constexpr int32_t kNotAccepted = -1;

// Wide-string comparisons; any other operator on wide strings has no opcode.
int32_t WideOpcode(uint32_t opClass) {
  switch (opClass) {
    case OPCLASS_EQ: return OP_WIDE_EQ;
    case OPCLASS_NE: return OP_WIDE_NE;
    case OPCLASS_LT: return OP_WIDE_LT;
    case OPCLASS_LE: return OP_WIDE_LE;
    case OPCLASS_GT: return OP_WIDE_GT;
    case OPCLASS_GE: return OP_WIDE_GE;
    // ResolveBinary has already given the node a boolean type by then; the missing opcode is what
    // makes ResolveNode report a mismatch, for example for two wide strings under ADD.
    default: return OP_NONE;
  }
}

// Date and time arithmetic with a number of days or hours: the opcode for
// the operator class and operand 1's type, 0 for none.
int32_t DateArithmeticOpcode(uint32_t opClass, uint32_t type) {
  const bool add = opClass == OPCLASS_ADD;
  // Without this test every class other than ADD would get a subtraction opcode. ResolveNode also
  // relies on the zero to leave operand 2 unconverted for other operators.
  if (!add && opClass != OPCLASS_SUBTRACT) return OP_NONE;
  switch (type) {
    case fldDATE: return add ? OP_DATE_ADD : OP_DATE_SUB;
    case fldTIME: return add ? OP_TIME_ADD : OP_TIME_SUB;
    case fldTIMESTAMP: return add ? OP_DATETIME_ADD : OP_DATETIME_SUB;
    case fldSQLTIMESTAMP: return add ? OP_SQLTS_ADD : OP_SQLTS_SUB;
    default: return OP_NONE;
  }
}

// A date part: `ofDate` for a date (or a time, for the time parts), `ofSqlTs`
// for a SQL timestamp, `ofDateTime` otherwise.
struct DatePart {
  const char* name;
  // Decides which plain type the part accepts beside the two timestamp types: time when true, date
  // when false.
  bool timePart;
  int32_t ofDate, ofSqlTs, ofDateTime;
};
constexpr DatePart kDateParts[] = {
    {"Year", false, OP_YEAR_OF_DATE, OP_YEAR_OF_SQLTS, OP_YEAR_OF_DATETIME},
    {"Month", false, OP_MONTH_OF_DATE, OP_MONTH_OF_SQLTS, OP_MONTH_OF_DATETIME},
    {"Day", false, OP_DAY_OF_DATE, OP_DAY_OF_SQLTS, OP_DAY_OF_DATETIME},
    {"Hour", true, OP_HOUR_OF_TIME, OP_HOUR_OF_SQLTS, OP_HOUR_OF_DATETIME},
    {"Minute", true, OP_MINUTE_OF_TIME, OP_MINUTE_OF_SQLTS, OP_MINUTE_OF_DATETIME},
    {"Second", true, OP_SECOND_OF_TIME, OP_SECOND_OF_SQLTS, OP_SECOND_OF_DATETIME},
};

// Covers just the numeric types; AGG_NONE for the rest becomes a type mismatch in ResolveFunction.
int32_t SumOpcode(uint32_t t) {
  return t == fldINT16 ? AGG_SUM_INT16 : t == fldINT32 ? AGG_SUM_INT32 : t == fldFLOAT ? AGG_SUM_FLOAT
         : IsDecimalType(t) ? AGG_SUM_BCD : AGG_NONE;
}

// Date and time are compared as int32 and timestamp as float, so they share those opcodes. Types
// without an order here, such as booleans and bytes, get AGG_NONE, which the caller reports as a
// mismatch.
int32_t MinMaxOpcode(bool max, uint32_t t) {
  switch (t) {
    case fldZSTRING: return max ? AGG_MAX_STRING : AGG_MIN_STRING;
    case fldINT16: return max ? AGG_MAX_INT16 : AGG_MIN_INT16;
    case fldINT32:
    case fldDATE:
    case fldTIME: return max ? AGG_MAX_INT32 : AGG_MIN_INT32;
    case fldFLOAT:
    case fldTIMESTAMP: return max ? AGG_MAX_FLOAT : AGG_MIN_FLOAT;
    case fldBCD:
    case fldFMTBCD: return max ? AGG_MAX_BCD : AGG_MIN_BCD;
    case fldSQLTIMESTAMP: return max ? AGG_MAX_SQLTS : AGG_MIN_SQLTS;
    case fldUNICODE: return max ? AGG_MAX_WIDE : AGG_MIN_WIDE;
    default: return AGG_NONE;
  }
}

// avg: the result type and size and the aggregate opcode by argument type.
void ResolveAverage(const DSExprNode* a, DSExprNode* node) {
  // The float result of 8 bytes is set first and holds for int16, int32 and float; timestamp
  // changes only the type. An unlisted type leaves aggOpcode at the AGG_NONE that ResolveNode
  // stored, and the caller tests for that.
  const uint32_t t = TypeOf(a);
  node->resultType = fldFLOAT;
  node->resultSize = 8;
  switch (t) {
    case fldDATE:
    case fldTIME:
      node->resultType = static_cast<uint16_t>(t);
      node->resultSize = 4;
      node->aggOpcode = AGG_AVG_DATE;
      // Asks for room for a running sum beside the 4-byte value; CompleteNode adds the null count
      // to this figure when it lays out the group state.
      node->stateExtra = kAggRunningSumBytes;
      return;
    case fldTIMESTAMP: node->resultType = fldTIMESTAMP; node->aggOpcode = AGG_AVG_FLOAT; return;
    case fldSQLTIMESTAMP:
      node->resultType = fldSQLTIMESTAMP;
      node->resultSize = 16;
      node->aggOpcode = AGG_AVG_SQLTS;
      return;
    case fldBCD:
    case fldFMTBCD:
      node->resultType = static_cast<uint16_t>(t);
      node->resultSize = a->resultSize;
      node->aggOpcode = AGG_AVG_BCD;
      return;
    case fldINT16: node->aggOpcode = AGG_AVG_INT16; return;
    case fldINT32: node->aggOpcode = AGG_AVG_INT32; return;
    case fldFLOAT: node->aggOpcode = AGG_AVG_FLOAT; return;
    default: return;
  }
}

}  // namespace

// Refuses in two ways. An unknown name or a missing argument sets stop, and ResolveNode then
// leaves the node uncompleted; a known function with unsuitable argument types clears ruleHolds,
// which reports the mismatch here after type, size and opcode have been filled in.
void DSExpr::ResolveFunction(DSExprNode* operand1, DSExprNode* operand2, DSExprNode* node,
                             DSExprNode* operand3, bool* stop) {
  const char* name = node->functionName;
  if (!operand1 && !IsArgumentlessFunction(name)) {
    *stop = true;
    return;
  }
  const uint32_t t = TypeOf(operand1);
  bool ruleHolds = true;
  node->resultType = fldZSTRING;
  // This default serves the functions that keep their argument's size: the trims, upper, lower,
  // substring, min and max. count(*) may come without an operand, hence the test.
  node->resultSize = operand1 ? operand1->resultSize : 0;
  auto is = [name](const char* n) { return SameFunctionName(name, n); };
  if (is("trim")) {
    node->opcode = OP_STR_TRIM;
  } else if (is("triml") || is("trimleft")) {
    node->opcode = OP_STR_TRIMLEFT;
  } else if (is("trimt") || is("trimright")) {
    node->opcode = OP_STR_TRIMRIGHT;
  } else if (is("upper") || is("lower")) {
    node->opcode = is("upper") ? OP_STR_UPPER : OP_STR_LOWER;
    ruleHolds = argumentCount_ == 1 && t == fldZSTRING;
  } else if (is("substring")) {
    node->opcode = operand3 ? OP_STR_SUBSTRING3 : OP_STR_SUBSTRING2;
    // ResolveNode has already turned numeric positions into floats, so a position that fails here
    // was not numeric to begin with.
    ruleHolds = t == fldZSTRING && IsNumericNode(operand2) &&
                (!operand3 || IsNumericNode(operand3));
  } else if (is("getdate")) {
    node->resultType = fldTIMESTAMP;
    node->resultSize = 8;
    node->opcode = OP_GETDATE;
  } else if (is("getsqldate")) {
    node->resultType = fldSQLTIMESTAMP;
    node->resultSize = 16;
    node->opcode = OP_GETSQLDATE;
  } else if (is("sum")) {
    // Integer sums are typed as 8-byte floats although the opcode still follows the argument: sum
    // of an int16 gets AGG_SUM_INT16 with a float result. A decimal keeps its own type and size.
    node->resultType = static_cast<uint16_t>(IsDecimalType(t) ? t : uint32_t{fldFLOAT});
    node->resultSize = IsDecimalType(t) ? operand1->resultSize : 8;
    node->aggOpcode = SumOpcode(t);
    ruleHolds = node->aggOpcode != AGG_NONE;
  } else if (is("min") || is("max")) {
    node->resultType = static_cast<uint16_t>(t);
    node->aggOpcode = MinMaxOpcode(is("max"), t);
    ruleHolds = node->aggOpcode != AGG_NONE;
  } else if (is("count") || is("count(*)")) {
    node->resultType = fldINT32;
    node->resultSize = 4;
    // Takes an argument of any type, so there is no rule to check.
    node->aggOpcode = is("count") ? AGG_COUNT : AGG_COUNT_STAR;
  } else if (is("avg")) {
    ResolveAverage(operand1, node);
    ruleHolds = node->aggOpcode != AGG_NONE;
  } else if (is("Date")) {
    node->resultType = fldDATE;
    node->resultSize = 4;
    node->opcode = OP_DATE_OF;
    ruleHolds = t == fldDATE || t == fldTIMESTAMP;
  } else if (is("Time")) {
    node->resultType = fldTIME;
    node->resultSize = 4;
    node->opcode = OP_TIME_OF;
    ruleHolds = t == fldTIME || t == fldTIMESTAMP;
  } else {
    const DatePart* part = nullptr;
    for (const DatePart& p : kDateParts)
      if (is(p.name)) part = &p;
    if (!part) {
      *stop = true;  // no such function
      return;
    }
    node->resultType = fldFLOAT;
    node->resultSize = 8;
    const uint32_t own = part->timePart ? fldTIME : fldDATE;
    // Hour of a time gives OP_HOUR_OF_TIME, of a SQL timestamp OP_HOUR_OF_SQLTS, of a timestamp
    // OP_HOUR_OF_DATETIME. Hour of a date also falls to the last choice, and the rule below then
    // refuses it.
    node->opcode = t == own ? part->ofDate : t == fldSQLTIMESTAMP ? part->ofSqlTs : part->ofDateTime;
    ruleHolds = t == own || t == fldTIMESTAMP || t == fldSQLTIMESTAMP;
  }
  if (!ruleHolds) Fail(DSERR_TYPEMISMATCH);
}

// Tries wide strings, then equal types, then date arithmetic, then LIKE on a blob. Operands of
// different types that match nothing leave the opcode at OP_NONE, which ResolveNode reports; equal
// types that match nothing set stop.
void DSExpr::ResolveBinary(DSExprNode* operand1, DSExprNode* operand2, DSExprNode* node, bool* stop) {
  const uint32_t t1 = TypeOf(operand1), t2 = TypeOf(operand2);
  const uint32_t opClass = node->opClass;
  if (t1 == t2 && t1 == fldUNICODE) {
    node->resultType = fldBOOL;
    node->resultSize = 2;
    node->opcode = WideOpcode(opClass);
    return;
  }
  if (t1 == t2) {
    for (const SameTypeRule& r : kSameTypeRules) {
      if (r.opClass != opClass || r.type != t1) continue;
      node->resultType = r.resultType;
      node->opcode = r.opcode;
      // Concatenation holds both texts; everything else has its type's size.
      const uint32_t size = r.opcode == OP_STR_CONCAT
                                ? uint32_t{operand1->resultSize} + operand2->resultSize
                                : ExprValueSize(r.resultType, operand1->resultSize);
      // The size is summed in 32 bits so that an overflow shows: 40000 + 30000 gives 70000, past
      // 0xFFFF, where a 16-bit sum would wrap to 4464.
      if (size > kExprMaxValueSize) Fail(DSERR_DATAPACKETMISMATCH);
      node->resultSize = static_cast<uint16_t>(size);
      return;
    }
    for (const CompareRule& r : kCompareRules) {
      if (r.opClass != opClass) continue;
      for (size_t i = 0; i < std::size(kCompareTypes); ++i) {
        // A type outside kCompareTypes matches no index, so the search runs out and ends at the
        // stop below.
        if (kCompareTypes[i] != t1 || r.opcodes[i] == kNotAccepted) continue;
        node->resultType = fldBOOL;
        node->resultSize = 2;
        node->opcode = r.opcodes[i];
        return;
      }
    }
    *stop = true;  // the operator does not take this type
    return;
  }
  // Reached only with differing types, so date minus date has already become a difference in days
  // through the table above. The result keeps operand 1's type.
  if (const int32_t opcode = DateArithmeticOpcode(opClass, t1)) {
    node->resultType = static_cast<uint16_t>(t1);
    node->resultSize = static_cast<uint16_t>(ExprValueSize(t1, 0));
    // Only a number of days or hours (made a float) can be added.
    if (t2 != fldFLOAT) return;
    node->opcode = opcode;
    return;
  }
  if (opClass == OPCLASS_LIKE && t1 == fldBLOB && t2 == fldZSTRING) {
    node->resultType = fldBOOL;
    node->resultSize = 2;
    node->opcode = OP_BLOB_LIKE;
  }
}

// Sets the node's result type, size and opcode from its operands, then has CompleteNode wire it
// up. Operands must be resolved first, since their types choose the rule and their result places
// are copied.
void DSExpr::ResolveNode(DSExprNode* operand1, DSExprNode* operand2, bool aggregate,
                         DSExprNode* node, DSExprNode* operand3) {
  // Cleared first because the branches write these only when a rule matches, and the final check
  // reads a leftover zero as a refusal.
  node->resultType = 0;
  node->opcode = OP_NONE;
  node->aggOpcode = AGG_NONE;
  bool stop = false;
  const uint32_t t1 = TypeOf(operand1);
  switch (node->opClass) {
    case OPCLASS_FUNCTION:
      // Positions of SUBSTRING are read as floats: numbers become floats.
      if (SameFunctionName(node->functionName, "substring")) {
        DSStatus error = DS_OK;
        // The conversion's node replaces the local operand, so CompleteNode later takes its
        // references from the converted value and not from the original number.
        DSExprCode* code = TargetCode();
        if (IsNumericNode(operand2))
          operand2 = code->AddConversion(operand2, fldFLOAT, nullptr, &error);
        if (IsNumericNode(operand3))
          operand3 = code->AddConversion(operand3, fldFLOAT, nullptr, &error);
        if (error) Fail(error);
      }
      ResolveFunction(operand1, operand2, node, operand3, &stop);
      break;
    case OPCLASS_ISNULL:
    case OPCLASS_ISNOTNULL:
      node->resultType = fldBOOL;
      node->resultSize = 2;
      node->opcode = node->opClass == OPCLASS_ISNULL ? OP_ISNULL : OP_ISNOTNULL;
      break;
    case OPCLASS_ASSIGN:
      // The value takes the target field's whole length, precision and scale.
      if (operand2 && t1 == operand2->resultType) {
        node->resultType = static_cast<uint16_t>(t1);
        node->resultSize = operand2->resultSize;
        // Differing types or a missing operand 2 leave the opcode unset, which the final check
        // turns into a mismatch.
        node->opcode = OP_ASSIGN;
      }
      break;
    case OPCLASS_IN:
      node->resultType = fldBOOL;
      node->resultSize = 2;
      node->opcode = OP_IN;
      // A blob cannot be looked up in a list; other types pass here.
      stop = t1 == fldBLOB;
      break;
    case OPCLASS_NOT:
    case OPCLASS_NEGATE:
      node->resultType = static_cast<uint16_t>(t1);
      node->resultSize = operand1 ? operand1->resultSize : 0;
      if (node->opClass == OPCLASS_NOT) node->opcode = t1 == fldBOOL ? OP_NOT : OP_NONE;
      else node->opcode = t1 == fldINT16 ? OP_INT16_NEG : t1 == fldINT32 ? OP_INT32_NEG
                          : t1 == fldFLOAT ? OP_FLOAT_NEG : OP_NONE;
      // NOT takes only booleans, negation only int16, int32 and float, so a decimal operand is
      // refused.
      stop = node->opcode == OP_NONE;
      break;
    default:
      if (!operand1 || !operand2) {
        stop = true;
        break;
      }
      // Must come before ResolveBinary, which gives date arithmetic an opcode only when operand 2
      // is a float. For a date plus an int16 of 3, the 3 is converted and the node becomes
      // OP_DATE_ADD.
      if (DateArithmeticOpcode(node->opClass, t1) && t1 != operand2->resultType &&
          IsNumericNode(operand2)) {
        // The machine reads the days or hours as a float.
        DSStatus error = DS_OK;
        operand2 = TargetCode()->AddConversion(operand2, fldFLOAT, nullptr, &error);
        if (error) Fail(error);
      }
      ResolveBinary(operand1, operand2, node, &stop);
      break;
  }
  if (stop) {
    Fail(DSERR_TYPEMISMATCH);
    return;
  }
  // An aggregate has only aggOpcode and a scalar only opcode, so a node is refused when both are
  // empty.
  if (node->opcode == OP_NONE && node->aggOpcode == AGG_NONE) Fail(DSERR_TYPEMISMATCH);
  CompleteNode(operand1, operand2, aggregate, node, operand3);
}

// Copies where each operand's result lies, not the operand node itself, so the operands' places
// must be final by now. The slot is a pointer to a buffer pointer that the machine follows on each
// run, which lets the buffer be bound later.
void DSExpr::CompleteNode(DSExprNode* operand1, DSExprNode* operand2, bool aggregate,
                          DSExprNode* node, DSExprNode* operand3) {
  if (operand1) {
    TakeReference(operand1, &node->operand1Slot, &node->operand1Value, &node->operand1Null,
                  &node->operand1Size);
    node->operand1Precision = operand1->resultPrecision;
    node->operand1Scale = operand1->resultScale;
    node->fieldNo = operand1->fieldNo;
  }
  if (operand2) {
    TakeReference(operand2, &node->operand2Slot, &node->operand2Value, &node->operand2Null,
                  &node->operand2Size);
    node->operand2Precision = operand2->resultPrecision;
    node->operand2Scale = operand2->resultScale;
    node->operand2Type = operand2->resultType;
    // For IN, operand 2 is the list: its element size and count travel with the node beside the
    // address of its values.
    node->elementSize = operand2->elementSize;
    node->elementCount = operand2->elementCount;
  }
  if (operand3)
    TakeReference(operand3, &node->operand3Slot, &node->operand3Value, &node->operand3Null,
                  &node->operand3Size);
  if (node->opClass == OPCLASS_ASSIGN && operand2) {
    node->resultPrecision = operand2->resultPrecision;
    node->resultScale = operand2->resultScale;
  }
  // Comes after the assignment step on purpose: an assigned string has its size as precision,
  // whatever the field's precision was.
  if (node->resultType == fldZSTRING) node->resultPrecision = node->resultSize;

  if (!(aggregate && aggNesting)) {
    GiveOwnBuffer(node);
    return;
  }
  // An aggregate of an aggregate expression keeps its value, null flag and
  // null count (and a running sum) in the group's state area.
  node->stateExtra = static_cast<uint16_t>(node->stateExtra + kAggNullCountBytes);
  // Layout from stateSize: the value, one null-flag byte, then stateExtra bytes. With stateSize 20
  // and an 8-byte result, the value fills 20 to 27, the flag is at 28 and the extra bytes start at
  // 29. The sum is 32 bits wide so the limit test below sees an overflow.
  const uint32_t end = uint32_t{stateSize} + node->resultSize + node->stateExtra + 1;
  if (end > kExprMaxValueSize) {
    Fail(DSERR_DATAPACKETMISMATCH);
    return;
  }
  node->resultSlot = stateSlot;
  node->stateOffset = node->resultValue = stateSize;
  node->resultNull = static_cast<uint16_t>(stateSize + node->resultSize);
  node->inGroupState = 1;
  // Sums, averages, minima and maxima of decimals keep the argument's precision and scale.
  if (operand1 && IsDecimalType(operand1->resultType)) {
    node->resultPrecision = operand1->resultPrecision;
    node->resultScale = operand1->resultScale;
  }
  // Reserves the space, so the next aggregate starts after this one. The cast loses nothing
  // because end was checked against 0xFFFF.
  stateSize = static_cast<uint16_t>(end);
}
