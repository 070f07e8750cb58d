// Compiled expression objects: DSExpr, the common base that compiles an
// expression program against a dataset's fields (the walk is in
// exprcompile.cpp, the type rules in exprresolve.cpp), and DSRecordExpr, an
// expression evaluated on one record (filters, locate conditions,
// constraints, default values), with the five flat functions the dataset's
// expression lists call.
//
// Compiled nodes hold the addresses of recordSlot and stateSlot's targets:
// expression objects live on the heap, are compiled in place and are never
// copied or moved.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/dsidxfiltlist.h"
#include "engine/core/dsrecords.h"
#include "engine/expr/exprcode.h"
#include "engine/expr/exprprogram.h"

class DSBASE;

// Expression kinds, the first argument of DSExprCreate: the expression
// list's EXPRKIND_* codes, as the unsigned values the function takes.
constexpr uint32_t kExprKindFilter = EXPRKIND_FILTER;          // filter or locate; no header
constexpr uint32_t kExprKindConstraint = EXPRKIND_CONSTRAINT;  // record or field constraint
constexpr uint32_t kExprKindDefault = EXPRKIND_DEFAULT;        // default value

class DSExpr {
 public:
  // Points the slots at the current record and state, clears both programs;
  // settles the process-wide wide collation on first use.
  DSExpr();
  // Destroys both programs.
  ~DSExpr();
  DSExpr(const DSExpr&) = delete;
  DSExpr& operator=(const DSExpr&) = delete;

  // Compiles the block of `length` bytes into mainCode (and outerCode for an
  // aggregate expression, whose aggNesting is set). Answers 9473 when a
  // program cannot be created, else 0; the walk's own verdict is left in
  // compileError (16389 for a structural fault, which stops the walk; else
  // the last of 11871, 12289 and 9473 found).
  DSStatus CompileProgram(const uint8_t* block, size_t length);

  // The walk: the compiled node of the node at `offset`, or null (the error,
  // if any, is in compileError). Nodes are reached once each.
  DSExprNode* CompileNode(uint16_t offset);
  // Type rules and opcode choice for one operator node, then its operand
  // references and result place.
  void ResolveNode(DSExprNode* operand1, DSExprNode* operand2, bool aggregate, DSExprNode* node,
                   DSExprNode* operand3);
  // Brings two operands to a common type with conversion nodes appended to
  // `code`; `op` is the program's operator (EXPROP_ASSIGN converts only the
  // value, EXPROP_LISTELEMENT for IN elements).
  void PromoteOperands(uint32_t op, DSExprNode** operand1, DSExprNode** operand2, DSExprCode* code,
                       DSExprNode* node);
  // The operator class of a program operator; 0 for any other.
  static uint32_t OpClassOf(uint32_t op);

  // Records an error of the walk; a structural fault sticks and stops it.
  void Fail(DSStatus status);
  bool Stopped() const { return compileError == DSERR_DATAPACKETMISMATCH || compileError == DSERR_NOMEMORY; }
  // The program that new instructions join: the outer one above the
  // aggregates of an aggregate expression, else the main one.
  DSExprCode* TargetCode() const { return aggNesting && *aggNesting == 0 ? outerCode : mainCode; }

  uint32_t locale = 0;
  int32_t fieldNo = 0;              // from the constraint header; 0 = record level
  DSExprCode* mainCode = nullptr;   // owned
  DSExprCode* outerCode = nullptr;  // owned; above the aggregates
  uint16_t* aggNesting = nullptr;   // set only while an aggregate expression compiles
  uint16_t stateSize = 0;           // group-state bytes the aggregates need
  DSBASE* base = nullptr;
  uint8_t** recordSlot;             // always &currentRecord
  uint8_t* currentRecord = nullptr;
  uint8_t** stateSlot;              // always &currentState
  uint8_t* currentState = nullptr;
  uint16_t compileError = 0;
  const uint8_t* program = nullptr;      // the block, during its compile only
  const uint8_t* literalArea = nullptr;  // its two areas, likewise
  const uint8_t* nodeArea = nullptr;

 private:
  DSExprNode* CompileUnary(const ExprNodeRecord& raw);
  DSExprNode* CompileBinary(const ExprNodeRecord& raw);
  DSExprNode* CompileField(const ExprNodeRecord& raw);
  DSExprNode* CompileConstant(const ExprNodeRecord& raw);
  DSExprNode* CompileConstantList(const ExprNodeRecord& raw);
  DSExprNode* CompileIn(const ExprNodeRecord& raw);
  DSExprNode* CompileFunction(const ExprNodeRecord& raw);
  // Adds a node's bytes to the walk's path; false (16389 recorded) when the
  // path would hold more bytes than the node area, which distinct nodes
  // never do: the walk's depth, and so its stack, stays within what a tree
  // in the node area needs.
  bool EnterPath(uint32_t bytes);
  // One node on the path while it is compiled.
  struct PathStep {
    PathStep(DSExpr* e, const ExprNodeRecord& raw)
        : expr(e), bytes(kExprNodeHeaderSize + 2 * raw.operandCount), entered(e->EnterPath(bytes)) {}
    ~PathStep() {
      if (entered) expr->pathBytes_ -= bytes;
    }
    PathStep(const PathStep&) = delete;
    PathStep& operator=(const PathStep&) = delete;
    DSExpr* expr;
    uint32_t bytes;
    bool entered;
  };
  // Reads the node at `offset`, marking it reached; false (recorded) when it
  // lies outside the node area or was reached before.
  bool Reach(uint16_t offset, ExprNodeRecord* raw);
  // A new zeroed node of the class, or null (9473 recorded).
  DSExprNode* NewNode(uint32_t opClass);
  // Appends the node as an instruction of the target program; deletes it and
  // answers null without memory.
  DSExprNode* Emit(DSExprNode* node);
  // Gives the node its own zeroed buffer (value at 0, null flag after it).
  bool GiveOwnBuffer(DSExprNode* node);
  // The operands of an IN's element chain into node->inElements.
  bool CompileElements(uint16_t first, DSExprNode** operand1, DSExprNode* node);
  // The assign's and function's checks that need the operator, not only types.
  void ResolveFunction(DSExprNode* operand1, DSExprNode* operand2, DSExprNode* node,
                       DSExprNode* operand3, bool* stop);
  void ResolveBinary(DSExprNode* operand1, DSExprNode* operand2, DSExprNode* node, bool* stop);
  void CompleteNode(DSExprNode* operand1, DSExprNode* operand2, bool aggregate, DSExprNode* node,
                    DSExprNode* operand3);

  ExprProgramView view_;
  std::vector<uint8_t> reached_;  // one flag per node-area byte, for this compile
  uint16_t argumentCount_ = 0;    // of the function being resolved
  uint32_t pathBytes_ = 0;        // node bytes from the root to the node being compiled
};

class DSRecordExpr : public DSExpr {
 public:
  static constexpr size_t kMessageSize = 128;  // 126 characters, then a NUL (one spare)
  static constexpr size_t kMaxMessageChars = 126;

  // Compiles the program with no state area: compileError when nonzero,
  // else CompileProgram's status.
  DSStatus Compile(const uint8_t* block, size_t length);
  // Runs the main program on the record in EVAL_NORMAL: 1 when it holds.
  int32_t Evaluate(uint8_t* record);

  char message[kMessageSize] = {};
};

// Creates and compiles a record expression of the kind from a block of
// `length` bytes (kinds 1 and 2 start with a constraint header), for the
// dataset. Statuses: 0; 9473; 11871 (type rules; a default program naming a
// field that does not end in an assign to it); 12289; 16389 for a malformed
// block. On failure no object survives and *object is null. fieldNo and
// required may be null; they are written whenever the header was read.
DSStatus DSExprCreate(uint32_t kind, const void* block, size_t length, uint16_t* fieldNo,
                      DSRecordExpr** object, int32_t* required, DSBASE* base);
// Copies the message with its NUL into a destination of 128 bytes; 0.
DSStatus DSExprCopyMessage(const DSRecordExpr* object, char* destination);
// Binds the dataset and evaluates the record: 1 when the program holds, 0
// otherwise or for a null object.
int32_t DSExprEvaluate(DSRecordExpr* object, uint8_t* record, DSBASE* base);
// Destroys the object and both its programs; 0.
DSStatus DSExprDestroy(DSRecordExpr* object);
// After an evaluation, the value of the main program's last instruction (for
// a default value: the target field's whole length); null when it is null,
// there are no instructions, or the object is null. Valid until the next
// evaluation or the destruction.
const void* DSExprResultValue(const DSRecordExpr* object);
