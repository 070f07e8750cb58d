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

#include "bench/million_rows.h"

namespace {
using namespace load_bench;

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

void BM_LoadMillionRowsBinary(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = MillionRowPacket();
  LoadEachIteration(state, bytes);
}
void BM_LoadMillionRowsXml(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = MillionRowDocument(false);
  LoadEachIteration(state, bytes);
}
void BM_LoadMillionRowsXmlUtf8(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = MillionRowDocument(true);
  LoadEachIteration(state, bytes);
}
BENCHMARK(BM_LoadMillionRowsBinary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadMillionRowsXml)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadMillionRowsXmlUtf8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
}  // namespace

BENCHMARK_MAIN();
