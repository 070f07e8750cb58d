// Arbitrary bytes as expression program blocks. The first byte of an input
// picks the kind (bits 0-1: filter, constraint, default value, or an
// aggregate expression); the rest is the block, of exactly its length, so
// any read past it is caught. What compiles runs on two records of a
// dataset with a field of every type: one of zeros, one with values and a
// few blank fields. A crash, a sanitizer report or a leak fails the run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/dsbase.h"
#include "engine/expr/expr.h"
#include "tests/expr/expr_fields.h"

using namespace exprtest;

namespace {

struct Dataset {
  Dataset() {
    base = new DSBASE();
    base->AddRef();
    std::vector<FieldDescriptor> fields = TypedFields();
    if (base->DefineFields(static_cast<uint32_t>(fields.size()), fields.data(), "T") != 0) __builtin_trap();
    zeros.assign(base->recordSize, 0);
    values.assign(base->recordSize, 0);
    Put(kS, "abc def", 8);
    Put(kS2, "ABC", 4);
    Put(kFix, "ab ", 4);
    const int16_t i16 = -7;
    const int32_t i32 = 123456, day = 738886, ms = 45296789;
    const double f = 2.5, dt = 738886.0 * 86400000.0 + 45296789.0;
    Put(kI16, i16);
    Put(kI32, i32);
    Put(kF, f);
    Put(kD, day);
    Put(kT, ms);
    Put(kDT, dt);
    const uint8_t ts[16] = {0xE8, 0x07, 2, 0, 29, 0, 23, 0, 59, 0, 59, 0, 0xE7, 0x03, 0, 0};
    Put(kTS, ts);
    const uint8_t n[7] = {10, 2, 0x00, 0x00, 0x12, 0x34, 0x50};
    Put(kN, n);
    const uint8_t w[8] = {6, 0, 'a', 0, 'b', 0, 'c', 0};
    Put(kW, w);
    // Blank fields: the unsigned ones and the boolean.
    for (uint32_t no : {uint32_t{kU16}, uint32_t{kU32}, uint32_t{kB}}) base->WriteBufferField(values.data(), no, nullptr);
  }
  // Writes a value of n bytes, zero-padded to the field's length.
  void Put(uint32_t fieldNo, const void* value, size_t n) {
    std::vector<uint8_t> padded(static_cast<size_t>(base->Field(fieldNo).length) + n, 0);
    std::memcpy(padded.data(), value, n);
    base->WriteBufferField(values.data(), fieldNo, padded.data());
  }
  template <typename T>
  void Put(uint32_t fieldNo, const T& value) {
    Put(fieldNo, &value, sizeof value);
  }

  DSBASE* base;
  std::vector<uint8_t> zeros, values;
};

Dataset& Typed() {
  static Dataset* dataset = new Dataset();  // lives for the process
  return *dataset;
}

void RunRecordExpression(uint32_t kind, const uint8_t* block, size_t size) {
  Dataset& d = Typed();
  DSRecordExpr* e = nullptr;
  uint16_t fieldNo = 0;
  int32_t required = 0;
  if (DSExprCreate(kind, block, size, &fieldNo, &e, &required, d.base) != 0) return;
  char message[DSRecordExpr::kMessageSize];
  DSExprCopyMessage(e, message);
  for (std::vector<uint8_t>* record : {&d.zeros, &d.values}) {
    std::vector<uint8_t> copy = *record;  // a default value's run reads, never writes, the record
    DSExprEvaluate(e, copy.data(), d.base);
    if (const void* value = DSExprResultValue(e); value && kind == kExprKindDefault && e->fieldNo)
      std::memcpy(copy.data(), value, static_cast<size_t>(d.base->Field(static_cast<uint32_t>(e->fieldNo)).length));
  }
  DSExprDestroy(e);
}

void RunAggregateExpression(const uint8_t* block, size_t size) {
  Dataset& d = Typed();
  DSExpr e;
  uint16_t nesting = 0;
  e.base = d.base;
  e.locale = d.base->localeId;
  e.aggNesting = &nesting;
  const DSStatus status = e.CompileProgram(block, size);
  e.aggNesting = nullptr;
  if (status || e.compileError) return;
  std::vector<uint8_t> state(sizeof(DSAggGroupState) + e.stateSize, 0);
  auto* group = reinterpret_cast<DSAggGroupState*>(state.data());
  e.mainCode->base = e.outerCode->base = d.base;
  e.currentState = group->Area();
  for (int32_t mode : {EVAL_AGG_RESET, EVAL_AGG_ADD, EVAL_AGG_REMOVE}) {
    e.currentRecord = d.values.data();
    e.mainCode->Run(d.values.data(), mode, group);
  }
  e.currentRecord = nullptr;
  e.outerCode->Run(nullptr, EVAL_NORMAL, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t kind = data[0] & 3;
  std::vector<uint8_t> block(data + 1, data + size);
  // An empty vector has no storage: pass a null block then.
  const uint8_t* bytes = block.empty() ? nullptr : block.data();
  if (kind == 3) RunAggregateExpression(bytes, block.size());
  else RunRecordExpression(kind, bytes, block.size());
  return 0;
}
