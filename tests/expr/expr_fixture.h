// A dataset with a field of every type the expression engine reads, and
// small helpers to compile programs against it and read what came out.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/expr.h"
#include "tests/core/dataset_fixture.h"
#include "tests/expr/expr_builder.h"

namespace exprtest {

using Bytes = std::vector<uint8_t>;

// Field numbers of the typed dataset.
enum TypedField : uint16_t {
  kS = 1,   // string 20
  kS2,      // string 10
  kI16,
  kI32,
  kU16,
  kU32,
  kF,
  kB,
  kD,       // date
  kT,       // time
  kDT,      // datetime
  kTS,      // SQL timestamp
  kN,       // decimal 10, 2
  kFN,      // formatted decimal 12, 4
  kM,       // memo
  kW,       // wide string 10
  kBY,      // bytes 4
  kAddr,    // ADT of City and Zip
  kCity,
  kZip,
  kI8,
  kFix,     // fixed-width string 5
};

inline std::vector<FieldDescriptor> TypedFields() {
  return {Fld("S", fldZSTRING, 20),   Fld("S2", fldZSTRING, 10), Fld("I16", fldINT16),
          Fld("I32", fldINT32),       Fld("U16", fldUINT16),     Fld("U32", fldUINT32),
          Fld("F", fldFLOAT),         Fld("B", fldBOOL),         Fld("D", fldDATE),
          Fld("T", fldTIME),          Fld("DT", fldTIMESTAMP),   Fld("TS", fldSQLTIMESTAMP),
          Fld("N", fldBCD, 10, 2),    Fld("FN", fldFMTBCD, 12, 4), Fld("M", fldBLOB, 0, 0, fldstMEMO),
          Fld("W", fldUNICODE, 10),   Fld("BY", fldBYTES, 4),    Fld("Addr", fldADT, 2),
          Fld("City", fldZSTRING, 9), Fld("Zip", fldINT32),      Fld("I8", fldINT8),
          Fld("Fix", fldZSTRING, 5, 0, fldstFIXED)};
}

// A record expression made by DSExprCreate, destroyed with the helper.
struct Compiled {
  Compiled() = default;
  // The block is copied into a heap block of exactly its size, so that a
  // read past its end is caught under the address sanitizer.
  Compiled(uint32_t kind, const Bytes& block, DSBASE* base) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size() + !block.size()]);
    if (!block.empty()) std::memcpy(exact.get(), block.data(), block.size());
    status = DSExprCreate(kind, exact.get(), block.size(), &fieldNo, &expr, &required, base);
  }
  ~Compiled() { DSExprDestroy(expr); }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;

  DSStatus status = -1;
  DSRecordExpr* expr = nullptr;
  uint16_t fieldNo = 0xFFFF;
  int32_t required = -1;
};

inline DSExprNode* Instruction(const DSExprCode* code, uint16_t i) {
  return static_cast<DSExprNode*>(code->instructions.Item(i));
}

// The opcodes of a program's instructions in order; an aggregate
// instruction shows as 1000 + its aggregate opcode.
inline std::vector<int> Opcodes(const DSExprCode* code) {
  std::vector<int> out;
  if (!code) return out;
  for (uint16_t i = 0; i < code->instructions.ItemCount(); ++i) {
    const DSExprNode* n = Instruction(code, i);
    out.push_back(n->aggOpcode ? 1000 + n->aggOpcode : n->opcode);
  }
  return out;
}
constexpr int Agg(int aggOpcode) { return 1000 + aggOpcode; }

// An aggregate expression's compile: the nesting counter set for the walk.
struct AggCompiled {
  AggCompiled(const Bytes& block, DSBASE* base) {
    uint16_t nesting = 0;
    expr.base = base;
    expr.locale = base->localeId;
    expr.aggNesting = &nesting;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size() + !block.size()]);
    if (!block.empty()) std::memcpy(exact.get(), block.data(), block.size());
    const DSStatus s = expr.CompileProgram(exact.get(), block.size());
    expr.aggNesting = nullptr;
    status = expr.compileError ? expr.compileError : s;
  }
  DSExpr expr;
  DSStatus status;
};

// A program built by a function of the builder.
using Shape = std::function<ExprProgram::Node(ExprProgram&)>;
inline Bytes BuildShape(const Shape& shape) {
  ExprProgram p;
  const auto root = shape(p);
  return p.Build(root);
}

// Tests against the typed dataset.
class TypedDataset : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ds.Define(TypedFields()), 0); }
  const FieldDescriptor& Field(uint16_t n) { return ds->Field(n); }
  DatasetRef ds;
};

}  // namespace exprtest
