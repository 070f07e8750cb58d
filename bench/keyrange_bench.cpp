// Key ranges and key searches over a long run of equal keys: a million
// records whose keys ascend, except for 100,000 in the middle that share
// one key. Passing such a run is a binary search for its end, so setting a
// range on that key, or searching past it, costs microseconds rather than a
// walk of 100,000 entries.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_fields.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"

namespace {
constexpr uint32_t kRecords = 1'000'000;
constexpr uint32_t kRunStart = 450'000;
constexpr uint32_t kRunLength = 100'000;
constexpr int32_t kRunKey = static_cast<int32_t>(kRunStart);

int32_t KeyOfRecord(uint32_t i) {
  return i >= kRunStart && i < kRunStart + kRunLength ? kRunKey : static_cast<int32_t>(i);
}

// The dataset with one cursor on its default order keyed on KEY; both null
// when a step failed (the benchmark is then skipped).
class Table {
 public:
  Table() {
    FieldDescriptor fields[] = {BenchField("KEY", fldINT32), BenchField("N", fldINT32)};
    base_ = new DSBASE();
    base_->AddRef();
    IndexDescriptor order{};
    order.fieldCount = 1;
    order.fields[0] = 1;
    bool ok = base_->DefineFields(2, fields, "bench") == 0 && base_->DefineIndex(&order) == 0 &&
              base_->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0) == 0;
    std::vector<uint8_t> record(base_->recordSize, 0);
    for (uint32_t i = 0; ok && i < kRecords; ++i) {
      const int32_t key = KeyOfRecord(i), n = static_cast<int32_t>(i);
      base_->WriteBufferField(record.data(), 1, &key);
      base_->WriteBufferField(record.data(), 2, &n);
      ok = base_->InsertStored(record.data(), nullptr) == 0;
    }
    cursor_ = new DSCursor();
    cursor_->AddRef();
    ok = ok && cursor_->AttachBase(base_) == 0;
    key_.assign(base_->recordSize, 0);
    base_->WriteBufferField(key_.data(), 1, &kRunKey);
    base_->WriteBufferField(key_.data(), 2, nullptr);
    if (!ok) Release();
  }
  ~Table() { Release(); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  DSCursor* Cursor() const { return cursor_; }
  const uint8_t* Key() const { return key_.data(); }

 private:
  void Release() {
    if (cursor_) cursor_->Release();
    if (base_) base_->Release();
    cursor_ = nullptr;
    base_ = nullptr;
  }
  DSBASE* base_ = nullptr;
  DSCursor* cursor_ = nullptr;
  std::vector<uint8_t> key_;
};

Table& SharedTable() {
  static Table table;
  return table;
}

// Arg 0: a range of the one key on both sides (inclusive), counted; 1: a
// range whose low side excludes the key; 2: a search for the crack after
// the last record with the key.
void BM_RunOfEqualKeys(benchmark::State& state) {
  Table& table = SharedTable();
  DSCursor* cursor = table.Cursor();
  if (!cursor) {
    state.SkipWithError("the table could not be built");
    return;
  }
  const int64_t what = state.range(0);
  uint32_t count = 0;
  for (auto _ : state) {
    DSStatus status = 0;
    if (what == 0) status = cursor->LimitToKeyRange(1, table.Key(), TRUE, table.Key(), TRUE);
    else if (what == 1) status = cursor->LimitToKeyRange(1, table.Key(), FALSE, nullptr, TRUE);
    else status = cursor->PositionOnKey(1, 1, 0, table.Key());
    if (status == 0) status = cursor->CountRecords(&count);
    if (status) {
      state.SkipWithError("the cursor refused");
      break;
    }
    benchmark::DoNotOptimize(count);
  }
  cursor->ClearKeyRange();
  const uint32_t expected[] = {kRunLength, kRecords - kRunStart - kRunLength, kRecords};
  if (count != expected[what]) state.SkipWithError("the range holds other records");
}
BENCHMARK(BM_RunOfEqualKeys)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
