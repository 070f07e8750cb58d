// Writing a packet through the writer's slots, as the dataset's save drives
// it: one status byte and three values a row (an i32, a string, a double),
// every seventh string blank. Bytes per second should stay level from ten
// thousand to a million rows: the buffer at least doubles when it grows, so
// a packet is copied a few times in all, not once per row.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "engine/packet/dsdatapacket.h"
#include "platform/safearray.h"

namespace {
constexpr uint32_t kIntColumn = 0x00010004;     // TC_INT, 4 bytes
constexpr uint32_t kStringColumn = 0x00490001;  // TC_STRING, 1-byte length prefix
constexpr uint32_t kDoubleColumn = 0x00040008;  // TC_FLOAT, 8 bytes
constexpr int kBlankEvery = 7;

PacketColumnDesc Column(const char* name, uint32_t typeWord) {
  PacketColumnDesc c{};
  std::snprintf(c.name, sizeof c.name, "%s", name);
  c.typeWord = typeWord;
  return c;
}

void WriteRows(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  const PacketColumnDesc columns[] = {Column("ID", kIntColumn), Column("NAME", kStringColumn),
                                      Column("PRICE", kDoubleColumn)};
  const char name[] = "Ivanov Ivan Ivanovich";
  const auto nameLength = static_cast<uint32_t>(std::strlen(name));
  const uint8_t rowState = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    auto* writer = new DSDATAPACKET();
    writer->AddRef();
    bool ok = writer->BeginPacket(3, 3) == 0;
    for (const PacketColumnDesc& c : columns) ok = ok && writer->WriteColumn(&c) == 0;
    for (int32_t i = 0; i < count && ok; ++i) {
      const double price = i * 0.5;
      ok = writer->WriteRowValue(0, 1, &rowState) == 0 && writer->WriteRowValue(0, 4, &i) == 0 &&
           (i % kBlankEvery == 0 ? writer->WriteRowValue(1, 0, nullptr) : writer->WriteRowValue(0, nameLength, name)) == 0 &&
           writer->WriteRowValue(0, 8, &price) == 0;
    }
    PacketArray packet = nullptr;
    ok = ok && writer->FinishPacket(&packet) == 0;
    writer->Release();
    if (!ok) {
      state.SkipWithError("packet not written");
      break;
    }
    bytes += packet->rgsabound[0].cElements;
    SafeArrayDestroy(packet);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
}  // namespace

BENCHMARK(WriteRows)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
