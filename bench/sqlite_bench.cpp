// The engine side by side with SQLite on one generated table: int32 id,
// string(30) name (Latin and Cyrillic, mixed case), double amount, date as a
// day number, boolean, and a memo in one row of ten. Each measure runs for
// both sides on equal terms: SQLite stores the date and the boolean as
// integers, both saves flush their file before it counts as written, both
// read warm files, and the case-insensitive name index uses the same
// collator on both sides (SQLite's NOCASE folds ASCII only).
//
//   sqlite_bench [--rows=N] [--dir=D] [--peak=rowlark|sqlite] [benchmark flags]
// --peak loads the table once on one side and prints the process's peak
// resident size, its growth over the load (the peak less the resident size
// just before the load's first step, as the viewer's bench measures an open)
// and the size of that side's file, so each side is measured in its own
// process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_fields.h"
#include "bench/peak_memory.h"
#include "bench/walk_fields.h"
#include "engine/core/dsbase.h"
#include "platform/ansi.h"
#include "platform/nls.h"
#include "platform/packetfile.h"
#include "platform/safearray.h"

namespace {
constexpr uint32_t kDefaultRows = 1'000'000;
constexpr uint32_t kMemoEvery = 10;
constexpr int32_t kNameWidth = 30;
constexpr int32_t kFirstDay = 730000;
constexpr uint32_t kDays = 5000;
constexpr uint32_t kFieldCount = 6;
constexpr uint32_t kNameField = 2;
constexpr uint32_t kNoteField = 6;
constexpr int kCodePage = 1251;
// Each measure runs once a round, both sides one after the other, round after
// round, so that a slow spell of the machine or the disk falls on both.
constexpr int kRounds = 3;
constexpr const char* kIndexName = "BYNAME";
constexpr const char* kCollation = "RU_NOCASE";
// Name stems in Windows-1251: customer, CUSTOMER, покупатель, ПОКУПАТЕЛЬ.
constexpr const char* kStems[] = {"customer", "CUSTOMER", "\xEF\xEE\xEA\xF3\xEF\xE0\xF2\xE5\xEB\xFC",
                                  "\xCF\xCE\xCA\xD3\xCF\xC0\xD2\xC5\xCB\xDC"};
constexpr uint32_t kStemCount = sizeof kStems / sizeof kStems[0];
constexpr uint32_t kShuffle = 7919;  // a prime, so names do not come in key order

uint32_t gRows = kDefaultRows;
std::string gDir = ".";

std::string PacketPath() { return gDir + "/table.rlk"; }
std::string SqlitePath() { return gDir + "/table.sqlite"; }

// One generated row; the name in 1251 and in UTF-16 for SQLite.
struct Row {
  int32_t id;
  char name[kNameWidth + 1];
  std::u16string wide;
  double amount;
  int32_t day;
  uint16_t flag;
  bool memo;
};

Row MakeRow(uint32_t i) {
  Row r{};
  r.id = static_cast<int32_t>(i);
  std::snprintf(r.name, sizeof r.name, "%s %u", kStems[i % kStemCount], (i * kShuffle) % gRows);
  r.wide.resize(std::strlen(r.name));
  MultiByteToWideChar(kCodePage, 0, r.name, static_cast<int>(r.wide.size()), r.wide.data(),
                      static_cast<int>(r.wide.size()));
  r.amount = i * 0.25;
  r.day = kFirstDay + static_cast<int32_t>(i % kDays);
  r.flag = static_cast<uint16_t>(i % 2);
  r.memo = i % kMemoEvery == 0;
  return r;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> v;
    v.reserve(gRows);
    for (uint32_t i = 0; i < gRows; ++i) v.push_back(MakeRow(i));
    return v;
  }();
  return rows;
}

// ---- files ----

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
  }
  return bytes;
}

// Writes to a temporary name, flushes it to the disk and renames it over the
// target, as a save that must survive a crash does.
bool WriteFileDurably(const std::string& path, const void* data, size_t size) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size) && ::fsync(fd) == 0;
  ::close(fd);
  return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

// ---- the engine's side ----

// The dataset of the generated rows, stored without change logging; null
// when a step failed.
DSBASE* FilledDataset() {
  FieldDescriptor fields[kFieldCount] = {BenchField("ID", fldINT32),  BenchField("NAME", fldZSTRING, kNameWidth),
                                         BenchField("AMOUNT", fldFLOAT), BenchField("DAY", fldDATE),
                                         BenchField("OK", fldBOOL),     BenchField("NOTE", fldBLOB)};
  fields[kNoteField - 1].subtype = fldstMEMO;
  auto* base = new DSBASE();
  base->AddRef();
  bool ok = base->DefineFields(kFieldCount, fields, "T") == 0 && base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0) == 0;
  std::vector<uint8_t> record(ok ? base->recordSize : 0);
  for (const Row& r : Rows()) {
    if (!ok) break;
    std::fill(record.begin(), record.end(), 0);
    ok = base->WriteBufferField(record.data(), 1, &r.id) == 0 && base->WriteBufferField(record.data(), 2, r.name) == 0 &&
         base->WriteBufferField(record.data(), 3, &r.amount) == 0 && base->WriteBufferField(record.data(), 4, &r.day) == 0 &&
         base->WriteBufferField(record.data(), 5, &r.flag) == 0;
    if (ok && r.memo) ok = base->WriteBufferBlob(record.data(), kNoteField, 0, r.name, static_cast<uint32_t>(std::strlen(r.name))) == 0;
    else if (ok) ok = base->WriteBufferField(record.data(), kNoteField, nullptr) == 0;
    if (ok) ok = base->InsertStored(record.data(), nullptr) == 0;
  }
  if (!ok) {
    base->Release();
    return nullptr;
  }
  return base;
}

bool RowlarkSave(DSBASE* base, const std::string& path) {
  PacketArray packet = nullptr;
  if (base->WritePacket(&packet) != 0 || !packet) return false;
  const bool ok = WriteFileDurably(path, packet->pvData, packet->rgsabound[0].cElements);
  SafeArrayDestroy(packet);
  return ok;
}

// Opens the packet file into a fresh dataset; null when it did not load.
DSBASE* RowlarkOpen() {
  // Read as the program reads a table it opens.
  PacketArray packet = nullptr;
  if (ReadPacketFile(PacketPath(), packet) != 0) return nullptr;
  auto* base = new DSBASE();
  base->AddRef();
  const bool ok = base->AppendPacket(packet, TRUE) == 0 && base->liveCount == gRows;
  SafeArrayDestroy(packet);
  if (!ok) {
    base->Release();
    return nullptr;
  }
  return base;
}

// Opens the file and steps a cursor over every record reading every field;
// answers the records read, 0 on failure.
uint64_t RowlarkLoad() {
  DSBASE* base = RowlarkOpen();
  if (!base) return 0;
  const uint64_t read = WalkEveryField(base, kNoteField);
  base->Release();
  return read;
}

// ---- SQLite's side ----

// The platform's case-insensitive Russian comparison, as the engine's
// case-insensitive keys use it.
int CollateNoCase(void*, int aBytes, const void* a, int bBytes, const void* b) {
  const auto* ua = static_cast<const WCHAR*>(a);
  const auto* ub = static_cast<const WCHAR*>(b);
  return CompareStringW(kLocaleRussian, NORM_IGNORECASE, ua, aBytes / 2, ub, bBytes / 2) - CSTR_EQUAL;
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

sqlite3* SqliteOpen(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
      sqlite3_create_collation(db, kCollation, SQLITE_UTF16LE, nullptr, CollateNoCase) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Inserts every row into a new file in one transaction, flushed to the disk.
bool SqliteSave(const std::string& path) {
  std::remove(path.c_str());
  sqlite3* db = SqliteOpen(path);
  sqlite3_stmt* insert = nullptr;
  bool ok = db && Exec(db, "PRAGMA encoding='UTF-16le'; PRAGMA synchronous=FULL;") &&
            Exec(db, "CREATE TABLE t(id INTEGER, name TEXT, amount REAL, day INTEGER, ok INTEGER, note TEXT);"
                     "BEGIN;") &&
            sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?)", -1, &insert, nullptr) == SQLITE_OK;
  for (const Row& r : Rows()) {
    if (!ok) break;
    const int bytes = static_cast<int>(r.wide.size() * 2);
    sqlite3_bind_int(insert, 1, r.id);
    sqlite3_bind_text16(insert, 2, r.wide.data(), bytes, SQLITE_STATIC);
    sqlite3_bind_double(insert, 3, r.amount);
    sqlite3_bind_int(insert, 4, r.day);
    sqlite3_bind_int(insert, 5, r.flag);
    if (r.memo) sqlite3_bind_text16(insert, 6, r.wide.data(), bytes, SQLITE_STATIC);
    else sqlite3_bind_null(insert, 6);
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  ok = ok && Exec(db, "COMMIT;");
  sqlite3_close(db);
  return ok;
}

uint64_t SqliteLoad() {
  sqlite3* db = SqliteOpen(SqlitePath());
  sqlite3_stmt* select = nullptr;
  uint64_t read = 0;
  if (db && sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &select, nullptr) == SQLITE_OK) {
    int64_t sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += sqlite3_column_int(select, 0);
      sum += reinterpret_cast<uintptr_t>(sqlite3_column_text16(select, 1)) != 0;
      sum += static_cast<int64_t>(sqlite3_column_double(select, 2));
      sum += sqlite3_column_int(select, 3) + sqlite3_column_int(select, 4);
      sum += reinterpret_cast<uintptr_t>(sqlite3_column_text16(select, 5)) != 0;
      ++read;
    }
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return read;
}

// ---- the measures ----

bool gFailed = false;  // a measure could not run: the exit status says so

void Fail(benchmark::State& state, const char* why) {
  gFailed = true;
  state.SkipWithError(why);
}

void CheckRows(benchmark::State& state, uint64_t read) {
  if (read != gRows) Fail(state, "not every row was read");
}

void LoadRowlark(benchmark::State& state) {
  for (auto _ : state) CheckRows(state, RowlarkLoad());
}
void LoadSqlite(benchmark::State& state) {
  for (auto _ : state) CheckRows(state, SqliteLoad());
}

void SaveRowlark(benchmark::State& state) {
  DSBASE* base = RowlarkOpen();
  if (!base) return Fail(state, "the packet did not load");
  const std::string path = gDir + "/saved.rlk";
  for (auto _ : state)
    if (!RowlarkSave(base, path)) Fail(state, "the dataset did not save");
  base->Release();
}
void SaveSqlite(benchmark::State& state) {
  const std::string path = gDir + "/saved.sqlite";
  for (auto _ : state)
    if (!SqliteSave(path)) Fail(state, "the rows did not insert");
}

void IndexRowlark(benchmark::State& state) {
  DSBASE* base = RowlarkOpen();
  if (!base) return Fail(state, "the packet did not load");
  IndexDescriptor index{};
  std::snprintf(index.name, sizeof index.name, "%s", kIndexName);
  index.fieldCount = 1;
  index.fields[0] = kNameField;
  index.caseInsensitive[0] = 1;
  for (auto _ : state) {
    IndexDescriptor copy = index;
    if (base->DefineIndex(&copy) != 0) Fail(state, "the index was refused");
    state.PauseTiming();
    base->DropIndex(kIndexName);
    state.ResumeTiming();
  }
  base->Release();
}
// The index is built in SQLite's page cache; no flush, as the engine's index
// lives in memory.
void IndexSqlite(benchmark::State& state) {
  sqlite3* db = SqliteOpen(SqlitePath());
  if (!db || !Exec(db, "PRAGMA synchronous=OFF; PRAGMA cache_size=-1000000;")) {
    sqlite3_close(db);
    return Fail(state, "the file did not open");
  }
  const std::string create = std::string("CREATE INDEX byname ON t(name COLLATE ") + kCollation + ");";
  for (auto _ : state) {
    if (!Exec(db, create.c_str())) Fail(state, "the index was refused");
    state.PauseTiming();
    Exec(db, "DROP INDEX byname;");
    state.ResumeTiming();
  }
  // The dropped index leaves free pages behind; the floor reads the file as saved.
  Exec(db, "VACUUM;");
  sqlite3_close(db);
}

// The floor: the file read into memory and copied once.
void Floor(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    std::vector<uint8_t> bytes = ReadFile(path);
    std::vector<uint8_t> copy(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
}
void FloorRowlark(benchmark::State& state) { Floor(state, PacketPath()); }
void FloorSqlite(benchmark::State& state) { Floor(state, SqlitePath()); }

// Writes both files from the same rows and reads them once, so every measure
// starts from a warm file cache.
bool PrepareFiles() {
  DSBASE* base = FilledDataset();
  const bool ok = base && RowlarkSave(base, PacketPath()) && SqliteSave(SqlitePath());
  if (base) base->Release();
  return ok && !ReadFile(PacketPath()).empty() && !ReadFile(SqlitePath()).empty();
}

long FileKilobytes(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  const long bytes = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : 0;
  std::fclose(f);
  return bytes > 0 ? bytes / 1024 : 0;
}

// Loads the table once on one side and prints
// `peak <side>: <total> kB, growth <kB> kB, file <kB> kB (<rows> rows)`;
// answers the process's exit status.
int MeasurePeak(const std::string& side) {
  const bool sqlite = side == "sqlite";
  const long before = ResidentKilobytes();
  const uint64_t read = sqlite ? SqliteLoad() : RowlarkLoad();
  const long peak = PeakKilobytes();
  std::printf("peak %s: %ld kB, growth %ld kB, file %ld kB (%llu rows)\n", side.c_str(), peak, peak - before,
              FileKilobytes(sqlite ? SqlitePath() : PacketPath()), static_cast<unsigned long long>(read));
  return read == gRows ? 0 : 1;
}

void Register() {
  struct Measure {
    const char* name;
    void (*run)(benchmark::State&);
  };
  const Measure measures[] = {{"load/rowlark", LoadRowlark},   {"load/sqlite", LoadSqlite},
                              {"save/rowlark", SaveRowlark},   {"save/sqlite", SaveSqlite},
                              {"index/rowlark", IndexRowlark}, {"index/sqlite", IndexSqlite},
                              {"floor/rowlark", FloorRowlark}, {"floor/sqlite", FloorSqlite}};
  for (int round = 1; round <= kRounds; ++round)
    for (const Measure& m : measures)
      benchmark::RegisterBenchmark((std::string(m.name) + "/round:" + std::to_string(round)).c_str(), m.run)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
}
}  // namespace

int main(int argc, char** argv) {
  std::string peak;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--rows=", 0) == 0) gRows = static_cast<uint32_t>(std::stoul(arg.substr(7)));
    else if (arg.rfind("--dir=", 0) == 0) gDir = arg.substr(6);
    else if (arg.rfind("--peak=", 0) == 0) peak = arg.substr(7);
    else rest.push_back(argv[i]);
  }
  if (!peak.empty()) return MeasurePeak(peak);
  if (!PrepareFiles()) {
    std::fprintf(stderr, "could not write the table files in %s\n", gDir.c_str());
    return 1;
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return gFailed ? 1 : 0;
}
