// The XML value texts per type: rendering a value into the text buffer and
// reading it back from an attribute value (not zero-terminated), plus the
// long texts (escaping, base64) per byte. Items are values, or bytes for the
// long texts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/packet/xmlbase64.h"
#include "engine/packet/xmlcalendar.h"
#include "engine/packet/xmlvalues.h"

namespace {

// One iteration handles this many values, and each is rendered once and parsed once.
constexpr int kValues = 1024;

// Calls make with 0 to 1023 in order, so every run measures the same inputs.
template <typename T, typename Make>
std::vector<T> Values(Make make) {
  std::vector<T> values;
  for (int i = 0; i < kValues; ++i) values.push_back(make(i));
  return values;
}

// Renders every value, then parses every text it gave.
template <typename T, typename Parsed, typename Render, typename Parse>
void RenderThenParse(benchmark::State& state, const std::vector<T>& values, Render render, Parse parse) {
  // These texts are made once, before the timed loop. Each rendering is copied into a string of
  // its own, because every render call is handed the same buffer and would overwrite the text
  // before it.
  std::vector<std::string> texts;
  char text[kXmlTextBufferSize];
  for (const T& v : values) texts.emplace_back(render(&v, text));
  for (auto _ : state) {
    for (const T& v : values) benchmark::DoNotOptimize(render(&v, text));
    for (const std::string& t : texts) {
      Parsed out{};
      bool blank;
      parse(t.data(), static_cast<int32_t>(t.size()), &out, &blank);
      benchmark::DoNotOptimize(out);
    }
  }
  // An item is one render plus one parse, so an iteration counts 1024 items and not 2048.
  state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_Int32(benchmark::State& state) {
  // The values run from -4000000 to 4101137 and cross zero between i = 505 (-905) and i = 506
  // (7014), so both signs and short and long numbers are covered.
  RenderThenParse<int32_t, int32_t>(state, Values<int32_t>([](int i) { return i * 7919 - 4000000; }),
                                    Int32ToText, ParseIntegerText);
}
void BM_Float64(benchmark::State& state) {
  RenderThenParse<double, double>(state, Values<double>([](int i) { return i * 0.37 + 1e-3; }),
                                  Float64ToText, ParseFloatText);
}
void BM_Date(benchmark::State& state) {
  RenderThenParse<int32_t, int32_t>(state, Values<int32_t>([](int i) { return 730000 + i * 3; }),
                                    DateToText, ParseDateText);
}
void BM_DateTime(benchmark::State& state) {
  // A day number times the milliseconds of a day, plus a time of day that grows by 12.345 s a
  // step. The last one, 1023 * 12345 = 12628935 ms, is about three and a half hours, so no value
  // spills into the next day.
  RenderThenParse<double, double>(
      state, Values<double>([](int i) { return (730000.0 + i) * kXmlMsPerDay + i * 12345.0; }),
      DateTimeToText, ParseDateTimeText);
}
void BM_Bcd(benchmark::State& state) {
  // The struct lets the byte array be returned from the lambda and kept in a vector, which a bare
  // array cannot be. The loop is written out below because these conversions also take the decimal
  // point, which RenderThenParse does not pass.
  struct Bcd {
    uint8_t bytes[kXmlBcdBytes];
  };
  const auto values = Values<Bcd>([](int i) {
    Bcd b{};
    b.bytes[0] = 32;
    b.bytes[1] = 16;
    b.bytes[9] = static_cast<uint8_t>(i);
    b.bytes[10] = 0x25;
    return b;
  });
  char text[kXmlTextBufferSize];
  std::vector<std::string> texts;
  for (const Bcd& v : values) texts.emplace_back(BcdToText(v.bytes, '.', text));
  for (auto _ : state) {
    for (const Bcd& v : values) benchmark::DoNotOptimize(BcdToText(v.bytes, '.', text));
    for (const std::string& t : texts) {
      Bcd out;
      bool blank;
      benchmark::DoNotOptimize(ParseBcdText(t.data(), static_cast<int32_t>(t.size()), '.', out.bytes, &blank));
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

// Repeats a 33-byte pattern of markup characters, a line break and bytes above 127, then cuts it
// to exactly n. For n = 64 two copies give 66 bytes and the last two are dropped.
std::string SampleText(size_t n) {
  std::string s;
  const char pattern[] = "Order \"42\" <shipped> & paid\r\n\xC0\xE1\xE2 ";
  while (s.size() < n) s += pattern;
  s.resize(n);
  return s;
}

void BM_EscapeText(benchmark::State& state) {
  const std::string text = SampleText(static_cast<size_t>(state.range(0)));
  // Sized for the largest growth escaping can cause, and allocated outside the timed loop.
  std::vector<char> out(text.size() * kEscapeMaxGrowth);
  for (auto _ : state)
    benchmark::DoNotOptimize(EscapeText(out.data(), text.data(), static_cast<int32_t>(text.size())));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DecodeXmlEntities(benchmark::State& state) {
  const std::string plain = SampleText(static_cast<size_t>(state.range(0)));
  std::vector<char> escaped(plain.size() * kEscapeMaxGrowth);
  const char* end = EscapeText(escaped.data(), plain.data(), static_cast<int32_t>(plain.size()));
  // EscapeText returns the end of what it wrote, so the length comes from the pointers and not
  // from a terminator.
  const auto length = static_cast<int32_t>(end - escaped.data());
  std::vector<char> out(plain.size() + 1);
  for (auto _ : state) {
    int32_t size;
    DecodeXmlEntities(escaped.data(), length, out.data(), static_cast<int32_t>(out.size()), &size, nullptr);
    benchmark::DoNotOptimize(size);
  }
  // Counts the plain bytes, not the longer escaped ones that are read, so the rate can be set
  // beside that of BM_EscapeText.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Base64(benchmark::State& state) {
  DSXmlContext context;
  const std::string bytes = SampleText(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> out(bytes.size());
  for (auto _ : state) {
    // The length goes in as the byte count and comes back as the length of the text, which the
    // decoder then needs. It is therefore set afresh in each iteration.
    int32_t length = static_cast<int32_t>(bytes.size());
    const char* text = EncodeBase64Value(&context, bytes.data(), &length);
    int32_t size;
    Base64Decode(text, length, out.data(), static_cast<int32_t>(out.size()), &size);
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_Int32);
BENCHMARK(BM_Float64);
BENCHMARK(BM_Date);
BENCHMARK(BM_DateTime);
BENCHMARK(BM_Bcd);
// The short size shows the fixed cost of a call, the long one the cost per byte.
BENCHMARK(BM_EscapeText)->Arg(64)->Arg(64 * 1024);
BENCHMARK(BM_DecodeXmlEntities)->Arg(64)->Arg(64 * 1024);
BENCHMARK(BM_Base64)->Arg(64)->Arg(64 * 1024);

BENCHMARK_MAIN();
