// Rows stored whole against rows read value by value: over the fuzzer's seeds
// (the sample, loading and round-trip packets and XML documents), cut short
// and with bytes overwritten, and over a local fuzz corpus when there is one,
// both ways of loading (with the keyless orders built in runs, and one entry
// at a time) must leave the same status, the same slots, values, blank
// states, blobs, index orders and change counters, and save the same bytes. Each packet
// is also appended as a further packet to what it loaded.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/core/blobstore.h"
#include "engine/core/dsidx.h"
#include "engine/core/dslinklist.h"
#include "engine/packet/load.h"
#include "platform/prefault.h"
#include "tests/core/dataset_fixture.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/packet_builder.h"
#include "tests/packet/sample_packets.h"
#include "tests/packet/xml_documents.h"

namespace packet_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Everything a load leaves that a caller or a save can see, as bytes.
struct Snapshot {
  std::vector<DSStatus> statuses;
  Bytes store;  // counts, state column, value columns, blank rows, blobs
  std::vector<std::vector<uint32_t>> orders;
  Bytes saved;
  bool operator==(const Snapshot&) const = default;
};

void Put(Bytes& out, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}
void PutWord(Bytes& out, uint32_t word) { Put(out, &word, sizeof word); }

void TakeStore(const DSBASE& base, Snapshot& s) {
  const uint32_t slots = base.nextRecordNo - 1;
  for (uint32_t word : {base.fieldCount, base.nextRecordNo, base.liveCount, base.indexCount, base.editCounter})
    PutWord(s.store, word);
  if (slots > base.capacity) return;
  if (base.stateColumn) Put(s.store, base.stateColumn, slots);
  if (base.blankRows) Put(s.store, base.blankRows, size_t{slots} * base.fieldCount);
  for (uint32_t f = 1; f <= base.fieldCount; ++f) {
    const FieldDescriptor& field = base.Field(f);
    if (field.length <= 0 || !base.columns[f - 1]) continue;
    Put(s.store, base.columns[f - 1], size_t{slots} * static_cast<uint32_t>(field.length));
    if (field.fieldType != fldBLOB || !base.blobStore) continue;
    // The blob each handle names, byte for byte.
    for (uint32_t r = 0; r < slots; ++r) {
      int32_t handle = 0;
      std::memcpy(&handle, base.columns[f - 1] + size_t{r} * sizeof handle, sizeof handle);
      uint32_t length = 0;
      if (handle <= 0 || base.blobStore->BlobLength(handle, &length) != 0) continue;
      Bytes blob(length + 1);
      if (base.blobStore->ReadBlobAt(handle, 0, &length, blob.data()) == 0) Put(s.store, blob.data(), length);
    }
  }
  const DSIDX* index = base.firstIndex;
  for (uint32_t i = 0; index && i < base.indexCount; ++i, index = index->next) {
    std::vector<uint32_t> order{index->changeCounter, index->replaceCounter};
    for (uint32_t p = 1; p <= index->entryCount; ++p) order.push_back(index->RecordAt(p));
    s.orders.push_back(std::move(order));
  }
  for (uint32_t i = 1; base.links && i <= base.links->Count(); ++i)
    if (const DSBASE* detail = base.links->LinkAt(i)->detail) TakeStore(*detail, s);
}

// Loads the packet, then appends it again to what loaded, and saves.
Snapshot LoadBothSteps(const Bytes& packet, bool whole, PrefaultMode prefault = PrefaultMode::kUsual) {
  SetFlatRowLoading(whole);
  SetIndexRunAppend(whole);
  SetPrefaultMode(prefault);
  Snapshot s;
  DatasetRef ds;
  ArrayPtr array = MakeArray(packet);
  s.statuses.push_back(ds->AppendPacket(array.get(), FALSE));
  s.statuses.push_back(ds->AppendPacket(array.get(), TRUE));
  TakeStore(*ds.get(), s);
  PacketArray saved = nullptr;
  s.statuses.push_back(ds->WritePacket(&saved));
  if (saved) {
    Put(s.saved, saved->pvData, saved->rgsabound[0].cElements);
    SafeArrayDestroy(saved);
  }
  SetFlatRowLoading(true);
  SetIndexRunAppend(true);
  SetPrefaultMode(PrefaultMode::kUsual);
  return s;
}

// The packet, cut at many lengths and with bytes overwritten in its rows.
std::vector<Bytes> Variants(const Bytes& packet) {
  std::vector<Bytes> out{packet};
  const size_t n = packet.size();
  for (size_t cut = 1; cut < n; cut += cut + 48 < n ? 13 : 1) out.emplace_back(packet.begin(), packet.begin() + cut);
  for (size_t at = n > 160 ? n - 160 : 0; at < n; at += 5)
    for (uint8_t b : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      Bytes changed = packet;
      changed[at] = b;
      out.push_back(std::move(changed));
    }
  return out;
}

void ExpectSameBothWays(const Bytes& packet, const std::string& what) {
  const Snapshot whole = LoadBothSteps(packet, true);
  const Snapshot plain = LoadBothSteps(packet, false);
  EXPECT_EQ(whole.statuses, plain.statuses) << what;
  EXPECT_TRUE(whole == plain) << what << " (" << packet.size() << " bytes)";
}

std::vector<Bytes> Seeds() {
  std::vector<Bytes> packets = SamplePackets();
  for (Bytes& p : LoadablePackets()) packets.push_back(std::move(p));
  for (Bytes& d : XmlDocuments()) packets.push_back(std::move(d));
  return packets;
}

TEST(FlatRows, SeedsAndTheirDamagedFormsLoadAlikeBothWays) {
  const std::vector<Bytes> seeds = Seeds();
  size_t loaded = 0;
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::vector<Bytes> variants = Variants(seeds[i]);
    for (size_t v = 0; v < variants.size(); ++v) {
      ExpectSameBothWays(variants[v], "seed " + std::to_string(i) + " variant " + std::to_string(v));
      if (::testing::Test::HasFailure()) return;  // one packet's report is enough
    }
    loaded += LoadBothSteps(seeds[i], true).statuses[0] == 0;
  }
  EXPECT_GT(loaded, 0u);
}

// Rows of every kind the whole-row path takes and of those it hands back:
// blanks, not-changed values, empty and long strings cut to their field,
// blobs of every size, rows past their field widths.
TEST(FlatRows, MixedRowsLoadAlikeBothWays) {
  PacketBuilder p;
  p.Header(5, 6);
  p.Column("ID", kInt32);
  StringColumn(p, "NAME", 4);
  p.Column("PRICE", kDouble);
  p.Column("OK", kBool16);
  MemoColumn(p, "NOTE");
  p.DatasetParams(0).FirstRowHere();
  const std::string longName(200, 'x');
  struct Row {
    uint8_t status;
    std::vector<uint8_t> states;
    const char* name;
    const char* memo;
  };
  const Row rows[] = {{0, {kValue, kValue, kValue, kValue, kValue}, "ab", "memo"},
                      {0, {kBlank, kBlank, kBlank, kBlank, kBlank}, nullptr, nullptr},
                      {0, {kValue, kValue, kValue, kValue, kValue}, "", ""},
                      {4, {kValue, kValue, kValue, kValue, kUnchanged}, longName.c_str(), nullptr},
                      {0, {kUnchanged, kValue, kBlank, kValue, kValue}, "abcdefgh", longName.c_str()},
                      {8, {kValue, kUnchanged, kValue, kUnchanged, kBlank}, nullptr, nullptr}};
  int32_t id = 0;
  for (const Row& r : rows) {
    p.Row(r.status, r.states);
    auto state = r.states.begin();
    if (*state++ == kValue) p.I32(++id);
    if (*state++ == kValue) Str(p, r.name);
    if (*state++ == kValue) p.Bytes(LE<double>(id * 0.5).data(), sizeof(double));
    if (*state++ == kValue) p.U16(static_cast<uint16_t>(id % 2));
    if (*state++ == kValue) Memo(p, r.memo);
  }
  for (const Bytes& v : Variants(p.bytes())) ExpectSameBothWays(v, "mixed rows");
}

// The packets a local fuzzing run kept, when there are any; each begins with
// the fuzzer's mode byte.
TEST(FlatRows, FuzzCorpusLoadsAlikeBothWays) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(ROWLARK_FUZZ_CORPUS, error)) GTEST_SKIP() << "no fuzz corpus at " << ROWLARK_FUZZ_CORPUS;
  for (const fs::directory_entry& entry : fs::directory_iterator(ROWLARK_FUZZ_CORPUS, error)) {
    if (!entry.is_regular_file(error)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() > 1) ExpectSameBothWays(Bytes(file.begin() + 1, file.end()), entry.path().string());
  }
}

// Populating the pages a load writes, on worker threads or not at all, or
// with no thread to be had, never changes what the load leaves.
void ExpectSameWithAndWithoutPrefault(const Bytes& packet, const std::string& what) {
  const Snapshot none = LoadBothSteps(packet, true, PrefaultMode::kNever);
  for (PrefaultMode mode : {PrefaultMode::kSmall, PrefaultMode::kNoThread}) {
    const Snapshot s = LoadBothSteps(packet, true, mode);
    EXPECT_EQ(s.statuses, none.statuses) << what;
    EXPECT_TRUE(s == none) << what << " (" << packet.size() << " bytes)";
  }
}

// Random rows over many pages of every column: values, blanks, long strings,
// memos, and rows of every status.
Bytes RandomTable(uint32_t rows, uint32_t seed) {
  std::mt19937 random(seed);
  PacketBuilder p;
  p.Header(4, rows);
  p.Column("ID", kInt32);
  StringColumn(p, "NAME", 24);
  p.Column("PRICE", kDouble);
  MemoColumn(p, "NOTE");
  p.DatasetParams(0).FirstRowHere();
  const uint8_t statuses[] = {0, 0, 0, 4, 8};
  for (uint32_t r = 0; r < rows; ++r) {
    std::vector<uint8_t> states(4);
    for (uint8_t& st : states) st = random() % 6 ? kValue : kBlank;
    p.Row(statuses[random() % 5], states);
    if (states[0] == kValue) p.I32(static_cast<int32_t>(random()));
    if (states[1] == kValue) Str(p, std::string(random() % 30, static_cast<char>('a' + random() % 26)));
    if (states[2] == kValue) p.Bytes(LE<double>(random() * 0.25).data(), sizeof(double));
    if (states[3] == kValue) Memo(p, std::string(random() % 3 ? random() % 8 : random() % 3000, 'm'));
  }
  return p.bytes();
}

TEST(PrefaultLoad, SeedsLoadAlikeWithAndWithoutPrefault) {
  const std::vector<Bytes> seeds = Seeds();
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::vector<Bytes> variants = Variants(seeds[i]);
    for (size_t v = 0; v < variants.size(); v += 7) {
      ExpectSameWithAndWithoutPrefault(variants[v], "seed " + std::to_string(i) + " variant " + std::to_string(v));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(PrefaultLoad, RandomTablesLoadAlikeWithAndWithoutPrefault) {
  for (uint32_t rows : {1u, 1000u, 40000u}) {
    const Bytes table = RandomTable(rows, rows);
    ExpectSameWithAndWithoutPrefault(table, std::to_string(rows) + " rows");
    // Cut inside its rows: a count the bytes do not hold.
    ExpectSameWithAndWithoutPrefault(Bytes(table.begin(), table.begin() + table.size() / 2), "half");
  }
}

// Resident pages of a block, as the system counts them.
size_t ResidentPages(const uint8_t* block, size_t bytes) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
  if (end <= start) return 0;
  std::vector<unsigned char> in((end - start) / page);
  if (mincore(reinterpret_cast<void*>(start), end - start, in.data()) != 0) return SIZE_MAX;
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

// Loads a table whose wide column every row leaves blank, through the
// whole-row path with every column's pages prefaulted where allowed; 0 when
// the wide column has no page resident and the narrow one it fills has.
int LoadWithABlankWideColumn() {
  constexpr uint32_t kRows = 6000;
  constexpr uint32_t kWide = 2000;
  PacketBuilder p;
  p.Header(2, kRows);
  p.Column("ID", kInt32);
  StringColumn(p, "TEXT", kWide);
  p.DatasetParams(0).FirstRowHere();
  for (uint32_t r = 0; r < kRows; ++r) p.Row(0, {kValue, kBlank}).I32(static_cast<int32_t>(r));
  // The whole-row path leaves a blank value's bytes as they are.
  SetFlatRowLoading(true);
  SetPrefaultMode(PrefaultMode::kSmall);
  DatasetRef ds;
  ArrayPtr array = MakeArray(p.bytes());
  if (ds->AppendPacket(array.get(), TRUE) != 0 || ds->liveCount != kRows) return 2;
  const size_t wideBytes = static_cast<size_t>(ds->Field(2).length) * kRows;
  if (ResidentPages(ds->columns[1], wideBytes) >= 4) return 3;
  return ResidentPages(ds->columns[0], sizeof(int32_t) * kRows) > 0 ? 0 : 4;
}

// A wide column every row leaves blank is never written by the load, so the
// prefault must not make its pages resident either. It runs in a fresh
// process, whose allocator hands out memory no earlier test left resident.
TEST(PrefaultLoad, AWideColumnLeftBlankStaysUntouched) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(LoadWithABlankWideColumn()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace packet_test
