// The compiled form of an expression program: DSExprCode, a list of operand
// nodes (fields, constants, constant lists) and a list of instruction nodes in
// evaluation order, children before parents; DSExprNode, one node; the
// opcodes the compiler picks and the machine (DSExprCode::Run) executes.
//
// Every value a node produces or reads is reached through an operand
// reference: a slot (the address of a pointer holding a buffer's base), a
// value offset and a null-flag offset from that base, and a size. The null
// flag is the byte at base + null offset, nonzero meaning null; a null offset
// of 0 means the value has no null flag; an absent operand has a null slot.
// Three kinds of buffer are reached this way:
//
//   buffer       slot                      value      null flag
//   own buffer   &node->ownBuffer          0          resultSize (stateExtra
//                                                     bytes follow it)
//   the record   the expression's          field's    field's BlankState byte
//                recordSlot                offset     (1 and 2 both null)
//   group state  the expression's          stateOffset stateOffset +
//                stateSlot                            resultSize, then stateExtra
//
// Rebinding a record or a group state is one store into the expression object;
// the program is never patched. Value encodings by DSFieldType: string ANSI
// text zero-terminated within the size; boolean u16; int16/int32 signed;
// float and datetime 8-byte doubles; decimal the 34-byte form of bcd.h; date
// and time i32; SQL timestamp 16 bytes (datetime.h); wide string a u16 byte
// count then UTF-16 text, no terminator; blob a BlobHandle in the record.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "engine/expr/ptrlist.h"

class DSBASE;
class DSLikePattern;

// Operator classes of instruction nodes, from the program's operator codes.
enum DSExprOpClass : uint32_t {
  OPCLASS_NONE = 0,  // operand and conversion nodes
  OPCLASS_ADD = 1,
  OPCLASS_AND = 8,
  OPCLASS_DIVIDE = 10,
  OPCLASS_EQ = 11,
  OPCLASS_GE = 13,
  OPCLASS_GT = 14,
  OPCLASS_LE = 15,
  OPCLASS_LIKE = 16,
  OPCLASS_LT = 17,
  OPCLASS_MULTIPLY = 18,
  OPCLASS_NE = 19,
  OPCLASS_NOT = 20,
  OPCLASS_OR = 21,
  OPCLASS_SUBTRACT = 22,
  OPCLASS_ASSIGN = 25,
  OPCLASS_ISNULL = 26,
  OPCLASS_NEGATE = 30,
  OPCLASS_IN = 32,
  OPCLASS_ISNOTNULL = 43,
  OPCLASS_FUNCTION = 44,
};

// Scalar opcodes. a, b, c are operands 1 to 3, r the result. Codes are fixed:
// programs are compiled afresh, but tests and tables name them by number.
enum DSExprOpcode : int32_t {
  OP_NONE = 0,
  // Floats (and datetimes, compared by the same codes).
  OP_FLOAT_ADD = 1,
  OP_FLOAT_SUB = 2,
  OP_FLOAT_DIV = 3,  // b = 0: null
  OP_FLOAT_MUL = 4,
  OP_FLOAT_EQ = 5,   // within 1e-15
  OP_FLOAT_NE = 6,   // exact
  OP_FLOAT_LT = 7,
  OP_FLOAT_LE = 8,
  OP_FLOAT_GT = 9,
  OP_FLOAT_GE = 10,
  OP_FLOAT_NEG = 11,
  // Bytes values: equal when both sizes and all bytes are.
  OP_BYTES_EQ = 12,
  OP_BYTES_NE = 13,
  // Booleans (u16); never null.
  OP_AND = 25,
  OP_OR = 26,
  OP_NOT = 27,
  // Strings (ANSI, zero-terminated; read within the operand's size).
  OP_STR_CONCAT = 28,
  OP_STR_EQ = 29,
  OP_STR_NE = 30,
  OP_STR_LT = 31,
  OP_STR_LE = 32,
  OP_STR_GT = 33,
  OP_STR_GE = 34,
  OP_STR_LIKE = 35,
  OP_STR_LOWER = 37,
  OP_STR_UPPER = 38,
  OP_STR_SUBSTRING3 = 41,  // SUBSTRING(a, b, c); b and c floats
  OP_STR_SUBSTRING2 = 42,  // SUBSTRING(a, b); b a float
  OP_STR_TRIMLEFT = 43,    // b, when present, gives the fill character
  OP_STR_TRIMRIGHT = 44,
  OP_STR_TRIM = 45,
  // Conversions for an assign with no conversion of their own (results at
  // the conversion node's resultPrecision/resultScale for decimals).
  OP_BCD_RESCALE = 46,      // decimal to decimal; null when it does not fit (9985)
  OP_INT16_TO_INT32 = 47,
  OP_INT32_TO_INT16 = 48,   // null outside -32768..32767
  // 32-bit integers (dates and times too); arithmetic null outside
  // -2147483647..2147483647 and on b = 0.
  OP_INT32_SUB = 52,
  OP_INT32_ADD = 53,
  OP_INT32_MUL = 54,
  OP_INT32_DIV = 55,
  OP_INT32_EQ = 56,
  OP_INT32_NE = 57,
  OP_INT32_LT = 58,
  OP_INT32_LE = 59,
  OP_INT32_GT = 60,
  OP_INT32_GE = 61,
  OP_INT32_NEG = 62,
  // 16-bit integers; arithmetic null outside -32768..32767 and on b = 0.
  OP_INT16_SUB = 63,
  OP_INT16_ADD = 64,
  OP_INT16_MUL = 65,
  OP_INT16_DIV = 66,
  OP_INT16_EQ = 67,
  OP_INT16_NE = 68,
  OP_INT16_LT = 69,
  OP_INT16_LE = 70,
  OP_INT16_GT = 71,
  OP_INT16_GE = 72,
  OP_INT16_NEG = 73,
  // Date and time arithmetic; the second operand x is always a float.
  OP_DATE_DIFF = 77,      // date - date: float days
  OP_DATE_ADD = 78,       // date + x
  OP_DATE_SUB = 79,       // date - x
  OP_DATETIME_ADD = 83,   // datetime + x days
  OP_DATETIME_SUB = 84,
  OP_TIME_SUB = 85,       // time - x hours
  OP_DATETIME_DIFF = 87,  // datetime - datetime: float days
  OP_TIME_ADD = 90,
  OP_BOOL_EQ = 97,
  OP_BOOL_NE = 98,
  // Date parts (float results).
  OP_YEAR_OF_DATE = 103,
  OP_YEAR_OF_DATETIME = 104,
  OP_MONTH_OF_DATE = 105,
  OP_MONTH_OF_DATETIME = 106,
  OP_DAY_OF_DATE = 107,
  OP_DAY_OF_DATETIME = 108,
  OP_HOUR_OF_DATETIME = 109,
  OP_HOUR_OF_TIME = 110,
  OP_MINUTE_OF_DATETIME = 111,
  OP_MINUTE_OF_TIME = 112,
  OP_SECOND_OF_DATETIME = 113,
  OP_SECOND_OF_TIME = 114,
  OP_ISNULL = 129,  // never null
  OP_IN = 130,
  OP_INT16_TO_FLOAT = 131,
  OP_INT32_TO_FLOAT = 132,
  OP_BCD_TO_FLOAT = 133,
  OP_FLOAT_TO_INT32 = 134,
  OP_FLOAT_TO_INT16 = 135,
  // At operand1Precision/operand1Scale (0, 0: 32, 15); only assigns make
  // decimals, and they give these their target field's precision and places.
  OP_FLOAT_TO_BCD = 136,
  // Assign: r = a, resultSize bytes. A default value's assign has the target
  // field's whole length as resultSize: a shorter a is zero-padded, and a
  // string result is cut to resultSize - 1 characters and terminated.
  OP_ASSIGN = 137,
  OP_ISNOTNULL = 138,
  OP_DATETIME_TO_TIME = 139,
  OP_DATE_TO_DATETIME = 140,
  OP_GETDATE = 141,
  OP_DATETIME_TO_DATE = 142,
  OP_BLOB_LIKE = 143,  // a memo field (fieldNo) LIKE a string pattern
  OP_DATE_OF = 144,    // Date(datetime)
  OP_TIME_OF = 145,    // Time(datetime)
  OP_STR_TO_WIDE = 146,
  OP_WIDE_EQ = 147,
  OP_WIDE_NE = 148,
  OP_WIDE_LT = 149,
  OP_WIDE_LE = 150,
  OP_WIDE_GT = 151,
  OP_WIDE_GE = 152,
  OP_SQLTS_EQ = 153,
  OP_SQLTS_NE = 154,
  OP_SQLTS_LT = 155,
  OP_SQLTS_LE = 156,
  OP_SQLTS_GT = 157,
  OP_SQLTS_GE = 158,
  OP_SQLTS_ADD = 161,   // stamp + x days
  OP_SQLTS_SUB = 162,
  OP_SQLTS_DIFF = 164,  // stamp - stamp: float days
  OP_GETSQLDATE = 165,
  OP_SQLTS_TO_TIME = 166,
  OP_DATE_TO_SQLTS = 167,
  OP_SQLTS_TO_DATE = 168,
  OP_YEAR_OF_SQLTS = 169,
  OP_MONTH_OF_SQLTS = 170,
  OP_DAY_OF_SQLTS = 171,
  OP_HOUR_OF_SQLTS = 172,
  OP_MINUTE_OF_SQLTS = 173,
  OP_SECOND_OF_SQLTS = 174,
};
// Opcodes are 0 to 174; the machine's dispatch table has this many entries.
constexpr int32_t kExprOpcodeCount = 175;

// Aggregate opcodes; 0 marks a scalar instruction.
enum DSAggOpcode : int32_t {
  AGG_NONE = 0,
  AGG_SUM_INT16 = 1,
  AGG_SUM_INT32 = 2,
  AGG_SUM_FLOAT = 3,
  AGG_SUM_BCD = 4,
  AGG_AVG_INT16 = 5,
  AGG_AVG_INT32 = 6,
  AGG_AVG_FLOAT = 7,  // float or datetime
  AGG_AVG_BCD = 8,
  AGG_AVG_DATE = 9,   // date or time; 8 extra state bytes (running sum)
  AGG_MIN_STRING = 10,
  AGG_MIN_INT16 = 11,
  AGG_MIN_INT32 = 12,  // int32, date or time
  AGG_MIN_FLOAT = 13,  // float or datetime
  AGG_MIN_BCD = 14,
  AGG_COUNT = 15,
  AGG_COUNT_STAR = 16,
  AGG_MAX_STRING = 17,
  AGG_MAX_INT16 = 18,
  AGG_MAX_INT32 = 19,
  AGG_MAX_FLOAT = 20,
  AGG_MAX_BCD = 21,
  AGG_MIN_WIDE = 22,
  AGG_MAX_WIDE = 23,
  AGG_MIN_SQLTS = 24,
  AGG_MAX_SQLTS = 25,
  AGG_AVG_SQLTS = 26,
};

// What a run does with aggregate instructions; scalar ones run in every mode.
enum DSExprEvalMode : int32_t {
  EVAL_NORMAL = 0,      // evaluate the bound record
  EVAL_AGG_ADD = 1,     // add the bound record to a group's accumulators
  EVAL_AGG_REMOVE = 2,  // remove it
  EVAL_AGG_RESET = 3,   // re-initialise a group's accumulators
};

// The state of one aggregate expression for one group, owned by the
// aggregate manager: two counters, then the accumulator area of the
// expression's stateSize bytes.
struct DSAggGroupState {
  int32_t recordsAdded;  // null or not; the manager keeps it
  int32_t status;        // 0 not built, 1 valid, 3 must be rebuilt
  uint8_t* Area() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(DSAggGroupState) == 8);

// Sizes of the extra state an aggregate keeps after its null flag.
constexpr uint16_t kAggNullCountBytes = 4;    // u32 count of null arguments
constexpr uint16_t kAggRunningSumBytes = 8;   // double, date and time averages

// One node: an operand (field, constant, constant list), a conversion or an
// instruction. Created zero-filled; destruction frees what the node owns
// (ownBuffer, functionName, inElements, the LIKE cache), never other nodes.
struct DSExprNode {
  DSExprNode() = default;
  ~DSExprNode();
  DSExprNode(const DSExprNode&) = delete;
  DSExprNode& operator=(const DSExprNode&) = delete;

  uint32_t opClass = 0;    // DSExprOpClass; 0 for operand and conversion nodes
  int32_t opcode = 0;      // DSExprOpcode, 0 = none
  int32_t aggOpcode = 0;   // DSAggOpcode, 0 = not an aggregate
  uint8_t** operand1Slot = nullptr;
  uint16_t operand1Value = 0, operand1Null = 0, operand1Size = 0;
  uint16_t resultType = 0;  // DSFieldType of the result (a field's or constant's own)
  uint16_t operand1Precision = 0, operand1Scale = 0;  // units1, units2
  uint16_t fieldNo = 0;  // a field node's own; an instruction copies operand 1's
  uint16_t operand2Value = 0, operand2Null = 0, operand2Size = 0;
  uint8_t** operand2Slot = nullptr;
  uint16_t operand2Precision = 0, operand2Scale = 0;
  uint16_t operand3Value = 0, operand3Null = 0, operand3Size = 0;
  uint8_t** operand3Slot = nullptr;  // the third function argument
  uint16_t resultValue = 0, resultNull = 0;
  uint8_t** resultSlot = nullptr;
  uint8_t* ownBuffer = nullptr;  // owned; resultSize + stateExtra + 1 bytes, zeroed
  uint16_t resultSize = 0;
  uint16_t resultPrecision = 0, resultScale = 0;  // strings: precision = size
  uint16_t partialLength = 0;   // compare nodes: characters compared, 0 = all
  int32_t caseInsensitive = 0;  // compare nodes: nonzero ignores case
  int32_t leftIsField = 0;      // compare nodes: the left operand is a field
  // A constant list's elements (copied to IN), checked to lie within its
  // resultSize bytes: strings one after another, each terminated; others
  // elementSize bytes each, no smaller than one value of their type.
  uint16_t elementSize = 0, elementCount = 0;
  uint16_t operand2Type = 0;  // DSFieldType of operand 2; of the elements for IN
  char* functionName = nullptr;  // owned copy of a function node's name
  uint16_t stateOffset = 0;      // aggregate in the group state: its block
  int32_t inGroupState = 0;      // 1: the result lives in the group state
  DSPtrList* inElements = nullptr;  // owned list, IN with an element chain;
                                    // the element nodes belong to the program
  uint16_t stateExtra = 0;  // bytes after the null flag (aggregates)

  // The machine's own cache for LIKE instructions: the pattern compiled
  // once, and the text it was compiled from (a field pattern that changes is
  // compiled again). Owned; never read by the compiler.
  DSLikePattern* likePattern = nullptr;
  char* likeSource = nullptr;
  uint16_t likeSourceSize = 0;

  // Address of operand n's value (1 to 3) and whether it is null: present,
  // has a null flag and that byte is nonzero.
  uint8_t* Operand1() const { return *operand1Slot + operand1Value; }
  uint8_t* Operand2() const { return *operand2Slot + operand2Value; }
  uint8_t* Operand3() const { return *operand3Slot + operand3Value; }
  bool Operand1IsNull() const { return operand1Slot && operand1Null && (*operand1Slot)[operand1Null]; }
  bool Operand2IsNull() const { return operand2Slot && operand2Null && (*operand2Slot)[operand2Null]; }
  bool Operand3IsNull() const { return operand3Slot && operand3Null && (*operand3Slot)[operand3Null]; }
  // The node's own result value and null flag byte.
  uint8_t* Result() const { return *resultSlot + resultValue; }
  uint8_t* ResultNull() const { return *resultSlot + resultNull; }
};

// One compiled program. Constructed with both lists; destruction destroys
// every instruction node, then every operand node.
class DSExprCode {
 public:
  DSExprCode() = default;
  ~DSExprCode();
  DSExprCode(const DSExprCode&) = delete;
  DSExprCode& operator=(const DSExprCode&) = delete;

  // Runs the instructions front to back on the bound record (record may be
  // null; only the memo LIKE reads it, with `base`), in `mode`, with the
  // group state (needed whenever the program holds an aggregate). Answers 1
  // for no instructions; when the last instruction is scalar, 1 when it is a
  // boolean, not null and nonzero, else 0; when it is an aggregate, 1 when a
  // removal forces the group to be rebuilt. Allocates nothing and takes no
  // lock. Defined by the machine (exprvm*.cpp).
  int16_t Run(const uint8_t* record, int32_t mode, DSAggGroupState* groupState);

  // A node of the target type made from `node`: the node itself when it has
  // that type and is not a decimal, else a conversion node appended to the
  // instructions. An assign passes its target field, whose precision and
  // scale a decimal result takes. On failure the node itself is answered and
  // *error set: 11871 for a pair without a conversion, 16389 for a result
  // past 65535 bytes, 9473 without memory.
  DSExprNode* AddConversion(DSExprNode* node, uint16_t target, const DSExprNode* assignTarget,
                            DSStatus* error);

  // The last instruction, or null when there is none.
  DSExprNode* LastInstruction() const { return static_cast<DSExprNode*>(instructions.Last()); }
  // Appends a node to the instructions (or operands); false without memory
  // (the node is then not taken: the caller still owns it).
  bool AppendInstruction(DSExprNode* node) { return instructions.Append(node) != 0; }
  bool AppendOperand(DSExprNode* node) { return operands.Append(node) != 0; }

  DSPtrList operands;      // field, constant and constant-list nodes
  uint32_t locale = 0;     // locale id of string comparisons
  DSPtrList instructions;  // in evaluation order
  DSBASE* base = nullptr;  // bound before each run
};
