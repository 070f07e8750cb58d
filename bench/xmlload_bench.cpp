// Loading a dataset from an XML document of a million rows beside the same
// table as a binary packet: an int, a string, a double, a date, a boolean
// and a memo that every tenth row carries (the others leave it out, as the
// writer does for a blank value). Reports bytes and rows per second of
// AppendPacket into a fresh dataset, index build included; a UTF-8 variant
// adds the one conversion of the document to the code page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/dsbase.h"
#include "tests/packet/packet_builder.h"

using namespace packet_test;

namespace {
constexpr uint32_t kRows = 1'000'000;
constexpr uint32_t kColumns = 6;
constexpr uint32_t kMemoEvery = 10;
constexpr uint16_t kNameWidth = 24;

std::string DayText(uint32_t i) {
  char text[16];
  std::snprintf(text, sizeof text, "1999%02u%02u", 1 + i % 12, 1 + i % 28);
  return text;
}

std::vector<uint8_t> MillionRowDocument(bool utf8) {
  std::string doc = utf8 ? "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  "
                         : "<?xml version=\"1.0\" standalone=\"yes\"?>  ";
  doc += "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
         "<FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
         "<FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"" + std::to_string(kNameWidth) + "\"/>"
         "<FIELD attrname=\"PRICE\" fieldtype=\"r8\"/><FIELD attrname=\"DAY\" fieldtype=\"date\"/>"
         "<FIELD attrname=\"OK\" fieldtype=\"boolean\"/>"
         "<FIELD attrname=\"NOTE\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
         "</FIELDS><PARAMS/></METADATA><ROWDATA>";
  const std::string customer = utf8 ? "\xD0\xBA\xD0\xBB\xD0\xB8\xD0\xB5\xD0\xBD\xD1\x82" : "customer";
  char row[256];
  for (uint32_t i = 0; i < kRows; ++i) {
    const std::string name = customer + " " + std::to_string(i);
    std::snprintf(row, sizeof row, "<ROW ID=\"%u\" NAME=\"%s\" PRICE=\"%g\" DAY=\"%s\" OK=\"%s\"", i, name.c_str(),
                  i * 0.25, DayText(i).c_str(), i % 2 ? "TRUE" : "FALSE");
    doc += row;
    if (i % kMemoEvery == 0) doc += " NOTE=\"" + name + "\"";
    doc += "/>";
  }
  doc += "</ROWDATA></DATAPACKET>";
  return std::vector<uint8_t>(doc.begin(), doc.end());
}

std::vector<uint8_t> MillionRowPacket() {
  PacketBuilder p;
  p.Header(kColumns, kRows);
  p.Column("ID", TypeWord(1, 4));
  p.Column("NAME", TypeWord(9, 1, kVarying), 0, 1).Param("WIDTH", TypeWord(2, 2), LE<uint16_t>(kNameWidth));
  p.Column("PRICE", TypeWord(4, 8));
  p.Column("DAY", TypeWord(6, 4));
  p.Column("OK", TypeWord(3, 2));
  p.Column("NOTE", TypeWord(11, 4, kVarying), 0, 1).Param("SUBTYPE", TypeWord(9, 1, kVarying), {5, 'T', 'e', 'x', 't', 0});
  p.DatasetParams(0).FirstRowHere();
  for (uint32_t i = 0; i < kRows; ++i) {
    const bool memo = i % kMemoEvery == 0;
    const std::string name = "customer " + std::to_string(i);
    p.Row(0, {kValue, kValue, kValue, kValue, kValue, memo ? kValue : kBlank});
    p.I32(static_cast<int32_t>(i)).U8(static_cast<uint8_t>(name.size())).Text(name);
    p.Bytes(LE<double>(i * 0.25).data(), sizeof(double)).I32(static_cast<int32_t>(730000 + i % 5000));
    p.U16(i % 2);
    if (memo) p.U32(static_cast<uint32_t>(name.size())).Text(name);
  }
  return p.bytes();
}

void Load(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  ArrayPtr packet = MakeArray(bytes);
  for (auto _ : state) {
    auto* base = new DSBASE();
    base->AddRef();
    if (base->AppendPacket(packet.get(), TRUE) != 0 || base->liveCount != kRows) {
      state.SkipWithError("the packet did not load");
    }
    state.PauseTiming();
    base->Release();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                                                 benchmark::Counter::kIsRate);
}

void BM_LoadMillionRowsBinary(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = MillionRowPacket();
  Load(state, bytes);
}
void BM_LoadMillionRowsXml(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = MillionRowDocument(false);
  Load(state, bytes);
}
void BM_LoadMillionRowsXmlUtf8(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = MillionRowDocument(true);
  Load(state, bytes);
}
BENCHMARK(BM_LoadMillionRowsBinary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadMillionRowsXml)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadMillionRowsXmlUtf8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
}  // namespace

BENCHMARK_MAIN();
