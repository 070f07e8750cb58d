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
#include "tests/expr/expr_fields.h"

namespace exprtest {

using Bytes = std::vector<uint8_t>;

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
