// A cursor's short ways (the step to the next record, and field and blob-size
// reads of the noted record) against the plain ones, over the tables of the
// fuzzer's seeds (the sample, loading and round-trip packets and XML
// documents), random tables, and a local fuzz corpus when there is one. The
// same session of moves, reads and changes runs both ways and must answer
// the same at every call: statuses, values, blank states, blob sizes and
// bytes, record states, ordinals, bookmarks and the cursor's sequence
// counter. The changes under the walk (an erase and an insert through
// another cursor, fields added and removed, a filter and another order) are
// what the short ways must notice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/cursor_fixture.h"
#include "tests/core/dataset_fixture.h"
#include "tests/packet/fuzz_corpus.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/packet_builder.h"
#include "tests/packet/sample_packets.h"
#include "tests/packet/xml_documents.h"

namespace packet_test {
namespace {

using Bytes = std::vector<uint8_t>;

void ShortWays(bool on) {
  SetCursorNotedFieldReads(on);
  SetCursorShortSteps(on);
}

// What a session answered, call by call, as text.
class Transcript {
 public:
  void Add(const std::string& what, int64_t value) { lines_.push_back(what + " " + std::to_string(value)); }
  void AddBytes(const std::string& what, const uint8_t* data, size_t n) {
    std::string line = what;
    for (size_t i = 0; i < n; ++i) line += " " + std::to_string(data[i]);
    lines_.push_back(std::move(line));
  }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// Every field of the current record (and the numbers just outside them), as
// values with and without the out arguments, blob sizes and blob bytes.
void ReadEverything(DSCursor* c, const std::vector<FieldDescriptor>& fields, Transcript& t) {
  size_t widest = 8;
  for (const FieldDescriptor& f : fields) widest = std::max<size_t>(widest, f.length > 0 ? f.length : 0);
  Bytes value(widest + 16);
  const auto count = static_cast<uint32_t>(fields.size());
  for (uint32_t f = 0; f <= count + 1; ++f) {
    const std::string at = "field " + std::to_string(f);
    std::fill(value.begin(), value.end(), 0xCD);
    int32_t blank = -7;
    t.Add(at + " read", c->ReadField(nullptr, f, value.data(), &blank));
    t.Add(at + " blank", blank);
    t.AddBytes(at + " value", value.data(), value.size());
    t.Add(at + " bare", c->ReadField(nullptr, f, nullptr, nullptr));
    uint32_t length = 0xABCD;
    t.Add(at + " blob size", c->GetBlobSize(nullptr, f, &length));
    t.Add(at + " length", length);
    t.Add(at + " bare size", c->GetBlobSize(nullptr, f, nullptr));
    std::fill(value.begin(), value.end(), 0xCD);
    length = 12;
    t.Add(at + " blob", c->ReadBlob(nullptr, f, 1, value.data(), &length));
    t.AddBytes(at + " blob bytes", value.data(), 16);
  }
  uint32_t state = 0, ordinal = 0;
  t.Add("state", c->GetRecordState(&state));
  t.Add("state is", state);
  t.Add("ordinal", c->GetOrdinal(&ordinal));
  t.Add("ordinal is", ordinal);
}

void NoteCursor(DSCursor* c, Transcript& t) {
  CursorBookmark mark{};
  t.Add("bookmark", c->TakeBookmark(&mark));
  t.AddBytes("mark", reinterpret_cast<const uint8_t*>(&mark), sizeof mark);
  t.Add("sequence", c->SequenceCounter());
}

// Passes the records whose first byte is even.
int32_t EvenFirstByte(ClientData, uint8_t* record) { return record && record[0] % 2 == 0; }

// The changes a walk meets, by the record it stands on; now and then the
// walker's order changes too: a filter index, then an order by its first field.
void ChangeUnder(DSBASE* ds, DSCursor* c, DSCursor* other, uint32_t row, Transcript& t) {
  if (row == 8) {
    FilterHandle handle = 0;
    t.Add("filter", c->AttachFilterHandler(0, &EvenFirstByte, &handle));
  }
  if (row == 15) {
    const uint32_t fields[] = {1};
    t.Add("order", c->OrderByFields(1, fields, nullptr, nullptr));
  }
  switch (row % 7) {
    case 2: {
      // The record after the walker's goes.
      uint32_t ordinal = 0;
      c->GetOrdinal(&ordinal);
      t.Add("other moves", other->GoToOrdinal(ordinal + 1));
      t.Add("other erases", other->EraseCurrent());
      break;
    }
    case 3: {
      // A record comes in front of it.
      BaseInfo info{};
      other->GetCursorInfo(&info);
      Bytes record(info.recordSize + 8);
      t.Add("blank", other->BlankRecord(record.data()));
      t.Add("insert", other->AddRecord(record.data()));
      break;
    }
    case 4: {
      FieldDescriptor added = Fld("ADDED", fldINT32);
      added.calcKind = 1;
      t.Add("add field", ds->AddFieldDescriptor(&added));
      break;
    }
    case 5:
      t.Add("remove added", ds->AddFieldDescriptor(nullptr));
      break;
    case 6: {
      FieldDescriptor added = Fld("WIDE", fldZSTRING, 40);
      added.calcKind = 1;
      t.Add("add wide field", ds->AddFieldDescriptor(&added));
      break;
    }
    default:
      // Steps the short way never takes, and back.
      t.Add("back", c->StepBy(-1));
      t.Add("two on", c->StepBy(2));
      t.Add("stay", c->StepBy(0));
      t.Add("back again", c->StepBy(-1));
      break;
  }
}

// A cursor and the descriptors it was bound with.
struct Reader {
  explicit Reader(DSBASE* ds) : cursor(ds) {
    BaseInfo info{};
    cursor->GetCursorInfo(&info);
    fields.resize(info.fieldCount);
    if (info.fieldCount) cursor->GetFieldDescriptors(fields.data());
  }
  void Read(Transcript& t) {
    NoteCursor(cursor.get(), t);
    ReadEverything(cursor.get(), fields, t);
  }
  CursorRef cursor;
  std::vector<FieldDescriptor> fields;
};

// Loads the packet and runs the session; empty when the packet does not load.
// A second reader binds once a field was added, so that the field it reads
// is later removed and another takes its number.
std::vector<std::string> Session(const Bytes& packet, bool shortWays, bool changes) {
  ShortWays(shortWays);
  Transcript t;
  {
    DatasetRef ds;
    ArrayPtr array = MakeArray(packet);
    if (array && ds->AppendPacket(array.get(), TRUE) == 0) {
      Reader walker(ds.get());
      CursorRef other(ds.get());
      std::unique_ptr<Reader> late;
      t.Add("attach", walker.cursor.status);
      t.Add("first", walker.cursor->GoBeforeFirst());
      for (uint32_t row = 0; row < 40; ++row) {
        const DSStatus step = walker.cursor->StepBy(1);
        t.Add("step", step);
        walker.Read(t);
        if (late) {
          t.Add("late step", late->cursor->StepBy(1));
          late->Read(t);
        }
        if (step) break;
        if (!changes) continue;
        ChangeUnder(ds.get(), walker.cursor.get(), other.get(), row, t);
        if (!late && ds->fieldCount > walker.fields.size()) late = std::make_unique<Reader>(ds.get());
        walker.Read(t);
        if (late) late->Read(t);
      }
    }
  }
  ShortWays(true);
  return t.Lines();
}

void ExpectSameBothWays(const Bytes& packet, const std::string& what) {
  for (bool changes : {false, true}) {
    const std::vector<std::string> shortWays = Session(packet, true, changes), plain = Session(packet, false, changes);
    ASSERT_EQ(shortWays.size(), plain.size()) << what;
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(shortWays[i], plain[i]) << what << ", call " << i;
  }
}

std::vector<Bytes> Seeds() {
  std::vector<Bytes> packets = SamplePackets();
  for (Bytes& p : LoadablePackets()) packets.push_back(std::move(p));
  for (Bytes& d : XmlDocuments()) packets.push_back(std::move(d));
  return packets;
}

TEST(CursorShortWays, SeedTablesWalkAlikeBothWays) {
  const std::vector<Bytes> seeds = Seeds();
  for (size_t i = 0; i < seeds.size(); ++i) {
    ExpectSameBothWays(seeds[i], "seed " + std::to_string(i));
    // Cut inside the rows: a table of fewer rows.
    ExpectSameBothWays(Bytes(seeds[i].begin(), seeds[i].begin() + seeds[i].size() * 3 / 4), "cut seed " + std::to_string(i));
    if (HasFailure()) return;
  }
}

// Random rows: values, blanks, long and empty strings, memos, every status.
Bytes RandomTable(uint32_t rows, uint32_t seed) {
  std::mt19937 random(seed);
  PacketBuilder p;
  p.Header(5, rows);
  p.Column("ID", kInt32);
  StringColumn(p, "NAME", 24);
  p.Column("PRICE", kDouble);
  p.Column("OK", kBool16);
  MemoColumn(p, "NOTE");
  p.DatasetParams(0).FirstRowHere();
  const uint8_t statuses[] = {0, 0, 0, 2, 4, 8};
  for (uint32_t r = 0; r < rows; ++r) {
    std::vector<uint8_t> states(5);
    for (uint8_t& st : states) st = random() % 5 ? kValue : kBlank;
    p.Row(statuses[random() % 6], states);
    if (states[0] == kValue) p.I32(static_cast<int32_t>(random()));
    if (states[1] == kValue) Str(p, std::string(random() % 30, static_cast<char>('a' + random() % 26)));
    if (states[2] == kValue) p.Bytes(LE<double>(random() * 0.25).data(), sizeof(double));
    if (states[3] == kValue) p.U16(static_cast<uint16_t>(random() % 2));
    if (states[4] == kValue) Memo(p, std::string(random() % 3 ? random() % 8 : random() % 300, 'm'));
  }
  return p.bytes();
}

TEST(CursorShortWays, RandomTablesWalkAlikeBothWays) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    ExpectSameBothWays(RandomTable(5 + seed * 3, seed), "seed " + std::to_string(seed));
    if (HasFailure()) return;
  }
}

// A lock held elsewhere sends the short ways the plain way, which waits for
// it; one the caller holds already they take at once. Both answer as plain.
TEST(CursorShortWays, AHeldLockReadsAsThePlainWay) {
  DatasetRef ds;
  ArrayPtr array = MakeArray(RandomTable(20, 99));
  ASSERT_EQ(ds->AppendPacket(array.get(), TRUE), 0);
  CursorRef c(ds.get());
  ASSERT_EQ(c->GoToOrdinal(3), 0);
  auto read = [&] {
    char name[32] = {};
    int32_t blank = -1;
    uint32_t length = 0;
    const DSStatus a = c->ReadField(nullptr, 2, name, &blank);
    const DSStatus b = c->GetBlobSize(nullptr, 5, &length);
    return std::to_string(a) + name + std::to_string(blank) + "/" + std::to_string(b) + "/" + std::to_string(length);
  };
  ShortWays(false);
  const std::string plain = read();
  ShortWays(true);
  EXPECT_EQ(read(), plain);
  // Held by this thread: entered again.
  EnterCriticalSection(ds->Lock());
  EXPECT_EQ(read(), plain);
  LeaveCriticalSection(ds->Lock());
  // Held by another thread for a while: waited for.
  std::atomic<bool> held{false};
  std::thread holder([&] {
    EnterCriticalSection(ds->Lock());
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    LeaveCriticalSection(ds->Lock());
  });
  while (!held) std::this_thread::yield();
  EXPECT_EQ(read(), plain);
  holder.join();
  const uint32_t sequence = c->SequenceCounter();
  EnterCriticalSection(ds->Lock());
  std::thread stepper([&] { EXPECT_EQ(c->StepBy(1), 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  LeaveCriticalSection(ds->Lock());
  stepper.join();
  EXPECT_GT(c->SequenceCounter(), sequence);
  uint32_t ordinal = 0;
  EXPECT_EQ(c->GetOrdinal(&ordinal), 0);
  EXPECT_EQ(ordinal, 4u);
}

// The packets a local fuzzing run kept, when there are any.
TEST(CursorShortWays, FuzzCorpusWalksAlikeBothWays) {
  const bool found = ForEachCorpusInput([](const std::string& path, const Bytes& input) {
    if (input.size() > 1) ExpectSameBothWays(Bytes(input.begin() + 1, input.end()), path);
  });
  if (!found) GTEST_SKIP() << "no fuzz corpus at " << ROWLARK_FUZZ_CORPUS;
}

}  // namespace
}  // namespace packet_test
