// A filter run by the expression machine over a million records, as a
// filter index evaluates it: a comparison, the same ANDed with a LIKE, and
// that LIKE without case. Items are records.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/dsbase.h"
#include "engine/expr/expr.h"
#include "tests/expr/expr_builder.h"

using exprtest::ExprProgram;

namespace {
constexpr size_t kRecords = 1000000;
constexpr int32_t kNameUnits = 24;

// The base supplies the field layout and is handed to the evaluator; the rows are never inserted
// into it and live only in the buffer, row i starting at i * recordSize.
struct Table {
  DSBASE* base = nullptr;
  size_t recordSize = 0;
  std::vector<uint8_t> records;  // kRecords RecordBuffers back to back
};

// NAME string(24) and AMOUNT int32; one name in 16 holds the searched word.
Table& Records() {
  // Built on the first call and then reused, so every filter kind runs over the same rows.
  static Table table = [] {
    Table t;
    t.base = new DSBASE();
    t.base->AddRef();
    FieldDescriptor fields[2] = {};
    std::strcpy(fields[0].name, "NAME");
    fields[0].fieldType = fldZSTRING;
    fields[0].units1 = kNameUnits;
    std::strcpy(fields[1].name, "AMOUNT");
    fields[1].fieldType = fldINT32;
    t.base->DefineFields(2, fields, "T");
    // The record size comes from the defined fields, so it is read after DefineFields and before
    // the buffer is sized.
    BaseInfo info;
    t.base->GetBaseInfo(&info);
    t.recordSize = static_cast<size_t>(info.recordSize);
    t.records.assign(kRecords * t.recordSize, 0);
    std::mt19937 random(20240101);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::uniform_int_distribution<int32_t> amount(0, 999);
    for (size_t i = 0; i < kRecords; ++i) {
      uint8_t* rec = t.records.data() + i * t.recordSize;
      char name[kNameUnits + 1] = {};
      for (int n = 0; n < 12; ++n) name[n] = static_cast<char>(letter(random));
      // Overwrites letters 4 to 9 of 12, so the word sits mid-name and both % wildcards have text
      // to cover. Rows 0, 16, 32 and so on get it: 62,500 in all.
      if (i % 16 == 0) std::memcpy(name + 4, "Needle", 6);
      const int32_t value = amount(random);
      t.base->WriteBufferField(rec, 1, name);
      t.base->WriteBufferField(rec, 2, &value);
    }
    return t;
  }();
  return table;
}

// The values double as the benchmark argument and the index into kLabels, so the three must stay
// in step.
enum FilterKind { kComparison, kComparisonAndLike, kComparisonAndLikeWithoutCase };

std::vector<uint8_t> Filter(FilterKind kind) {
  ExprProgram p;
  // Amounts are uniform over 0 to 999, so 101 to 999 pass, about 90% of the rows.
  const auto comparison = p.Binary(exprtest::opGt, p.Field("AMOUNT"), p.Float(100));
  if (kind == kComparison) return p.Build(comparison);
  // The stored word has a capital N, so the lowercase pattern finds it only when case is ignored.
  const auto like = kind == kComparisonAndLike
                        ? p.Binary(exprtest::opLike, p.Field("NAME"), p.String("%Needle%"))
                        : p.Compare(exprtest::opLike, 1, 0, p.Field("NAME"), p.String("%needle%"));
  return p.Build(p.Binary(exprtest::opAnd, comparison, like));
}

void BM_Filter(benchmark::State& state) {
  Table& t = Records();
  const std::vector<uint8_t> block = Filter(static_cast<FilterKind>(state.range(0)));
  DSRecordExpr* e = nullptr;
  // Compiled once before the timed loop, which therefore measures evaluation alone.
  if (DSExprCreate(kExprKindFilter, block.data(), block.size(), nullptr, &e, nullptr, t.base)) {
    state.SkipWithError("the filter does not compile");
    return;
  }
  size_t passed = 0;
  for (auto _ : state) {
    // Reset on each iteration so that the label reports the matches of one pass, not a running
    // sum.
    passed = 0;
    for (size_t i = 0; i < kRecords; ++i)
      passed += static_cast<size_t>(DSExprEvaluate(e, t.records.data() + i * t.recordSize, t.base));
    benchmark::DoNotOptimize(passed);
  }
  DSExprDestroy(e);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
  static const char* const kLabels[] = {"AMOUNT > 100", "AMOUNT > 100 AND NAME LIKE '%Needle%'",
                                        "AMOUNT > 100 AND NAME LIKE '%needle%' without case"};
  state.SetLabel(std::string(kLabels[state.range(0)]) + ", " + std::to_string(passed) + " pass");
}
// DenseRange includes both ends, giving arguments 0, 1 and 2, one for each FilterKind.
BENCHMARK(BM_Filter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
