// Sound programs over the typed dataset (expr_fields.h), one or more of
// every node kind, operator and constant type, with and without the
// constraint header: seeds for the fuzz target, and a test that they all
// compile.
#pragma once
#include <string>
#include <vector>

#include "tests/expr/expr_builder.h"
#include "tests/expr/expr_fields.h"

namespace exprtest {

// The kinds of DSExprCreate, and one more: an aggregate expression.
constexpr uint32_t kSampleAggregate = 3;

// One built sample. The block can be used as it stands: for kinds 1 and 2 the header is already
// part of it.
struct SampleProgram {
  std::string name;
  uint32_t kind;
  std::vector<uint8_t> block;
};

inline std::vector<SampleProgram> SamplePrograms() {
  std::vector<SampleProgram> out;
  // Constraints are on I16; a default value is for the field it names.
  auto add = [&out](const char* name, uint32_t kind, auto shape, uint16_t defaulted = kI32) {
    // A fresh program per sample keeps its nodes out of the next one. The shape adds nodes to it
    // and returns the root, which Build needs to produce the block.
    ExprProgram p;
    const auto root = shape(p);
    std::vector<uint8_t> block = p.Build(root);
    // The two header calls differ in field and message: a constraint is tied to kI16 and carries a
    // text, a default value is tied to the field in defaulted and carries an empty one. Kinds 0
    // and 3 match neither test and stay without a header.
    if (kind == 1) block = ExprProgram::WithHeader("Check failed", kI16, 1, block);
    if (kind == 2) block = ExprProgram::WithHeader("", defaulted, 0, block, false);
    out.push_back({name, kind, std::move(block)});
  };
  using P = ExprProgram;
  add("null tests", 0, [](P& p) {
    return p.Binary(opOr, p.IsNull(p.Field("S")), p.Not(p.IsNotNull(p.Field("I16"))));
  });
  add("comparisons", 0, [](P& p) {
    // Each step wraps the previous c as the left operand, so five ANDs nest leftwards over six
    // comparisons, one for each comparison operator and each on another field.
    auto c = p.Binary(opAnd, p.Binary(opEq, p.Field("I16"), p.Int16(3)),
                      p.Binary(opNe, p.Field("I32"), p.Int32(-4)));
    c = p.Binary(opAnd, c, p.Binary(opGt, p.Field("F"), p.Float(1.5)));
    c = p.Binary(opAnd, c, p.Binary(opLt, p.Field("D"), p.Date(738000)));
    c = p.Binary(opAnd, c, p.Binary(opGe, p.Field("T"), p.Time(3600000)));
    return p.Binary(opAnd, c, p.Binary(opLe, p.Field("DT"), p.DateTime(6.3e13)));
  });
  add("arithmetic", 0, [](P& p) {
    auto sum = p.Binary(opAdd, p.Field("I16"), p.Binary(opMul, p.Field("I32"), p.Float(2)));
    sum = p.Binary(opSub, sum, p.Binary(opDiv, p.Field("N"), p.Negate(p.Field("F"))));
    return p.Binary(opGt, sum, p.Bcd(5, 2, "12345"));
  });
  add("strings", 0, [](P& p) {
    auto like = p.Compare(opLike, 1, 0, p.Field("S"), p.String("a%b_"));
    auto eq = p.Compare(opEq, 0, 3, p.Field("Fix"), p.String("abc"));
    auto cat = p.Binary(opEq, p.Binary(opAdd, p.Field("S2"), p.String("x")), p.Field("S"));
    return p.Binary(opOr, p.Binary(opAnd, like, eq), cat);
  });
  add("wide, bytes and memo", 0, [](P& p) {
    auto wide = p.Binary(opLt, p.Field("W"), p.Field("S"));
    auto bytes = p.Binary(opEq, p.Field("BY"), p.Field("BY"));
    return p.Binary(opAnd, p.Binary(opAnd, wide, bytes), p.Binary(opLike, p.Field("M"), p.String("%x%")));
  });
  add("timestamps", 0, [](P& p) {
    auto plus = p.Binary(opAdd, p.Field("TS"), p.Float(1));
    auto diff = p.Binary(opSub, plus, p.SqlTimeStamp(2024, 2, 29, 12, 30, 0, 5));
    return p.Binary(opGt, diff, p.Binary(opSub, p.Field("D"), p.Field("DT")));
  });
  add("IN with elements", 0, [](P& p) {
    // The elements mix a float, an integer and another field, so neither constants nor the type of
    // I16 are required of them.
    return p.In(p.Field("I16"), {p.Float(1), p.Int16(2), p.Field("I32")});
  });
  add("IN with a list", 0, [](P& p) {
    // Six bytes hold two strings, each with its NUL: 2 + 1 for ab and 2 + 1 for cd. The last NUL
    // is the literal's own terminator, so a length of 5 would cut it off.
    return p.InList(p.Field("S"), p.ConstantList(kTypeString, 0, 2, "ab\0cd", 6));
  });
  add("functions", 0, [](P& p) {
    auto text = p.Function("upper", {p.Function("trim", {p.Field("S"), p.String(" ")})});
    auto part = p.Function("substring", {text, p.Float(2), p.Field("I16")});
    auto year = p.Binary(opGt, p.Function("Year", {p.Field("DT")}), p.Function("Second", {p.Field("T")}));
    auto now = p.Binary(opLt, p.Field("DT"), p.Function("getdate"));
    auto dated = p.Binary(opEq, p.Function("Date", {p.Field("DT")}), p.Function("Date", {p.Field("D")}));
    return p.Binary(opAnd, p.Binary(opAnd, p.Binary(opEq, part, p.String("x")), year),
                    p.Binary(opAnd, now, dated));
  });
  add("ADT component", 0, [](P& p) { return p.Binary(opEq, p.Field("Addr.Zip"), p.Int32(12345)); });
  add("a constraint", 1, [](P& p) { return p.Binary(opGe, p.Field("I16"), p.Int16(0)); });
  add("a default value", 2, [](P& p) { return p.Assign(p.Float(42), p.Field("I32")); });
  // The trailing kS overrides the default kI32, so that the header names S, the field this
  // assignment targets; the sample above can rely on the default because it assigns to I32.
  add("a string default", 2, [](P& p) {
    return p.Assign(p.Binary(opAdd, p.String("a"), p.Field("S2")), p.Field("S"));
  }, kS);
  // The aggregates are operands of ordinary arithmetic here, and max takes a product rather than a
  // bare field.
  add("aggregates", kSampleAggregate, [](P& p) {
    auto ratio = p.Binary(opDiv, p.Function("sum", {p.Field("F")}), p.Function("count(*)"));
    return p.Binary(opAdd, ratio, p.Function("max", {p.Binary(opMul, p.Field("I16"), p.Float(2))}));
  });
  add("date average", kSampleAggregate, [](P& p) {
    return p.Binary(opGt, p.Function("avg", {p.Field("D")}), p.Function("min", {p.Field("D")}));
  });
  return out;
}

}  // namespace exprtest
