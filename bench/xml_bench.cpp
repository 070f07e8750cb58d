// Tokenizing an XML datapacket the way the packet reader walks it: the
// prolog, the FIELD elements with their attributes, then every ROW element
// with its attribute list and one hinted search per column. The document is
// what the writer produces for four columns (every seventh name blank, so
// its attribute is absent); the UTF-8 form also passes the UTF-8 test and
// the conversion of the body. Bytes per second should stay level from a
// hundred thousand to a million rows: nothing is copied per row, and the
// attribute list reuses its block.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/packet/xmlparser.h"

namespace {
constexpr int kBlankEvery = 7;
const char* const kColumns[] = {"ID", "NAME", "PRICE", "SOLD"};
constexpr uint32_t kColumnCount = 4;

std::string Document(int64_t rows, bool utf8) {
  std::string text = utf8 ? "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  "
                          : "<?xml version=\"1.0\" standalone=\"yes\"?>  ";
  text += "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
          "<FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
          "<FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"40\"/>"
          "<FIELD attrname=\"PRICE\" fieldtype=\"r8\"/>"
          "<FIELD attrname=\"SOLD\" fieldtype=\"dateTime\"/>"
          "</FIELDS><PARAMS/></METADATA><ROWDATA>";
  // "Ivanov Ivan" in Cyrillic: two bytes a letter in UTF-8, one in ANSI.
  const char* name = utf8 ? "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"
                          : "\xC8\xE2\xE0\xED\xEE\xE2 \xC8\xE2\xE0\xED";
  text.reserve(text.size() + static_cast<size_t>(rows) * 110);
  for (int64_t i = 0; i < rows; ++i) {
    text += i % 3 == 0 ? "<ROW RowState=\"4\" ID=\"" : "<ROW ID=\"";
    text += std::to_string(i);
    if (i % kBlankEvery) {
      text += "\" NAME=\"";
      text += name;
    }
    text += "\" PRICE=\"";
    text += std::to_string(i / 4) + ".25";
    text += "\" SOLD=\"20240131T12:30:45000\"/>";
  }
  text += "</ROWDATA></DATAPACKET>";
  return text;
}

// Reads the document as the reader does; false at the first fault. The sum
// of the value lengths found keeps the searches from being optimised away.
bool Walk(const std::string& text, int64_t* found) {
  DSXmlParser parser;
  if (parser.AttachText(static_cast<uint32_t>(text.size()), text.data())) return false;
  DSXmlAttrList& attributes = parser.Attributes();
  if (parser.ReadStartTag(nullptr, nullptr) || parser.ReadStartTag(nullptr, nullptr) ||
      parser.ReadStartTag(nullptr, nullptr)) {
    return false;
  }
  XmlNode node{};
  while (!parser.ReadNode(&node) && node.kind == XMLNODE_LEAF) {
    if (attributes.Parse(node.attrText, parser.TextEnd())) return false;
    const XmlAttrItem* name = attributes.Search("attrname", 1);
    const XmlAttrItem* type = attributes.Search("fieldtype", 2);
    if (!name || !type) return false;
    *found += name->valueLength + type->valueLength;
  }
  if (node.kind != XMLNODE_END) return false;
  if (parser.ReadLeaf("PARAMS", nullptr, nullptr, nullptr) || parser.ReadEndTag() ||
      parser.ReadStartTag(nullptr, nullptr)) {
    return false;
  }
  DSXmlAttrList rowAttributes;
  while (!parser.ReadNode(&node) && node.kind == XMLNODE_LEAF) {
    if (rowAttributes.Parse(node.attrText, parser.TextEnd())) return false;
    if (const XmlAttrItem* state = rowAttributes.Search("RowState", 0)) *found += state->valueLength;
    for (uint32_t c = 0; c < kColumnCount; ++c) {
      if (const XmlAttrItem* value = rowAttributes.Search(kColumns[c], c + 1)) *found += value->valueLength;
    }
  }
  return node.kind == XMLNODE_END && parser.ReadEndTag() == 0;
}

void TokenizeRows(benchmark::State& state, bool utf8) {
  const std::string text = Document(state.range(0), utf8);
  int64_t found = 0;
  for (auto _ : state) {
    if (!Walk(text, &found)) {
      state.SkipWithError("document not read");
      break;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void TokenizeAnsi(benchmark::State& state) { TokenizeRows(state, false); }
void TokenizeUtf8(benchmark::State& state) { TokenizeRows(state, true); }
}  // namespace

BENCHMARK(TokenizeAnsi)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(TokenizeUtf8)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
