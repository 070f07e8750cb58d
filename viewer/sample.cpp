/*
 * Builds small datasets in memory through the DSBase engine and saves each one as a packet file.
 * Both table writers follow one path: create the base, define the fields, turn off change logging,
 * attach a cursor, ask for the record size, add rows through one buffer, then hand the base to
 * WritePacketFile. Engine calls report success as 0, so the steps are chained and the first
 * failure skips the rest. PlaceSampleTable sits on top, choosing a folder and relying on errno to
 * survive from the failed file call.
 */
#include "viewer/sample.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "engine/core/dsbase.h"
#include "engine/core/interfaces.h"
#include "engine/core/module.h"
#include "platform/dsintf.h"
#include "platform/vcl/ansiqt.h"

namespace Sample {
namespace {

constexpr int32_t kNameLength = 40;
constexpr uint32_t kBoolParam = (3u << 16) | 1u | 0x80000000u;  // boolean, kept in the packet
// Field numbers count from 1 in the order the fields are defined, so reordering the list in
// WriteSampleTable means changing these too. WriteCountingTable reuses kId for its only field.
constexpr uint32_t kId = 1, kName = 2, kPrice = 3, kNote = 4;

struct SampleRow {
  int32_t id;
  const char* name;  // UTF-8, stored in the ANSI code page
  double price;
  const char* note;
};

const SampleRow kRows[] = {
    {1, "Чай зелёный", 120.5, "Листовой чай, 100 г.\nХранить в сухом месте."},
    {2, "Кофе в зёрнах", 540.0, "Арабика, средняя обжарка."},
    {3, "Сахар", 75.25, ""},
    {4, "Печенье овсяное", 98.0, "Без добавленного сахара."},
    {5, "Мёд липовый", 410.0, "Урожай этого года."},
};

FieldDescriptor Field(const char* name, int32_t type, int32_t units1 = 0, int32_t subtype = 0) {
  FieldDescriptor f{};
  std::strncpy(f.name, name, kMaxFieldName);
  f.fieldType = type;
  f.units1 = units1;
  f.subtype = subtype;
  return f;
}

// Stops at the first nonzero engine result. The buffer is shared by the rows, so BlankRecord must
// come first or values of the previous row would remain. NAME goes in as a zero-terminated string,
// while NOTE carries an explicit length, which is 0 for row 3.
bool AddRows(TDSCursor* cursor, uint32_t recordSize) {
  std::vector<uint8_t> record(recordSize);
  for (const SampleRow& r : kRows) {
    const std::string name = Vcl::ToAnsi(QString::fromUtf8(r.name));
    const std::string note = Vcl::ToAnsi(QString::fromUtf8(r.note));
    if (cursor->BlankRecord(record.data()) || cursor->WriteField(record.data(), kId, &r.id) ||
        cursor->WriteField(record.data(), kName, name.c_str()) ||
        cursor->WriteField(record.data(), kPrice, &r.price) ||
        cursor->WriteBlob(record.data(), kNote, 0, note.data(), static_cast<uint32_t>(note.size())) ||
        cursor->AddRecord(record.data()))
      return false;
  }
  return true;
}

bool WritePacketFile(TDSBASE* base, const std::string& path) {
  PacketArray packet = nullptr;
  if (base->WritePacket(&packet)) return false;
  void* data = nullptr;
  SafeArrayAccessData(packet, &data);
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(data, 1, packet->rgsabound[0].cElements, f) ==
                     packet->rgsabound[0].cElements;
  // fclose stands first so the file is closed even after a short write; it also flushes, so a full
  // disk may only show up here.
  if (f) ok = std::fclose(f) == 0 && ok;
  if (f && !ok) {
    // remove may overwrite errno, which PlaceSampleTable turns into the reason text.
    const int error = errno;
    std::remove(path.c_str());  // no half-written sample is left to open next time
    errno = error;
  }
  SafeArrayUnaccessData(packet);
  SafeArrayDestroy(packet);
  return ok;
}

}  // namespace

bool WriteSampleTable(const std::string& path, const char* flag) {
  TDSBASE* base = nullptr;
  TDSCursor* cursor = nullptr;
  if (DSIntf::CreateDbObject(CLSID_DSBase, IID_IDSBase, reinterpret_cast<void**>(&base)) != S_OK)
    return false;
  std::vector<FieldDescriptor> fields = {Field("ID", fldINT32), Field("NAME", fldZSTRING, kNameLength),
                                         Field("PRICE", fldFLOAT),
                                         Field("NOTE", fldBLOB, 0, fldstMEMO)};
  bool ok = base->DefineFields(static_cast<uint32_t>(fields.size()), fields.data(), "SAMPLE") == 0 &&
            base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0) == 0 &&
            DSIntf::CreateDbObject(CLSID_DSCursor, IID_IDSCursor,
                                   reinterpret_cast<void**>(&cursor)) == S_OK &&
            cursor->AttachBase(base) == 0;
  // The record size depends on the fields, so it is asked for only after DefineFields.
  BaseInfo info{};
  ok = ok && base->GetBaseInfo(&info) == 0 && AddRows(cursor, static_cast<uint32_t>(info.recordSize));
  const uint8_t on = 1;
  if (ok && flag) ok = base->AddOptionalParam(0, flag, kBoolParam, 1, &on) == 0;
  ok = ok && WritePacketFile(base, path);
  // Still null if a step before the cursor's creation failed.
  if (cursor) cursor->Release();
  base->Release();
  return ok;
}

// An existing readable file is returned as it is, without checking its contents. A copy in
// cacheDir is used only when programDir has none and cannot take one. On success in the second
// place, `reason` still holds the first failure; with both folders empty, it stays empty.
std::string PlaceSampleTable(const std::string& programDir, const std::string& cacheDir,
                             std::string& reason) {
  reason.clear();
  const std::string places[] = {programDir, cacheDir};
  for (const std::string& dir : places) {
    if (dir.empty()) continue;
    const std::string path = dir + "/sample.cds";
    if (::access(path.c_str(), R_OK) == 0) return path;
    // Comparing addresses tells the second place apart even when both strings are equal.
    if (&dir == &places[1]) {
      std::error_code ignored;  // a folder that cannot be made fails the write below, with its reason
      std::filesystem::create_directories(dir, ignored);
    }
    // Clears what access or create_directories left, so an engine failure that sets no errno gets
    // the general text instead of a stale error.
    errno = 0;
    if (WriteSampleTable(path)) return path;
    const int error = errno;
    reason += path + ": " + (error ? std::strerror(error) : "the table could not be written") + "\n";
  }
  if (!reason.empty()) reason.pop_back();
  return "";
}

bool WriteCountingTable(const std::string& path, int32_t rows) {
  TDSBASE* base = nullptr;
  TDSCursor* cursor = nullptr;
  if (DSIntf::CreateDbObject(CLSID_DSBase, IID_IDSBase, reinterpret_cast<void**>(&base)) != S_OK)
    return false;
  FieldDescriptor id = Field("ID", fldINT32);
  bool ok = base->DefineFields(1, &id, "COUNTING") == 0 &&
            base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0) == 0 &&
            DSIntf::CreateDbObject(CLSID_DSCursor, IID_IDSCursor,
                                   reinterpret_cast<void**>(&cursor)) == S_OK &&
            cursor->AttachBase(base) == 0;
  BaseInfo info{};
  ok = ok && base->GetBaseInfo(&info) == 0;
  std::vector<uint8_t> record(ok ? static_cast<size_t>(info.recordSize) : 0);
  // With rows = 3 this adds 1, 2, 3; zero or a negative count still writes a table, with no rows.
  for (int32_t n = 1; ok && n <= rows; ++n)
    ok = cursor->BlankRecord(record.data()) == 0 && cursor->WriteField(record.data(), kId, &n) == 0 &&
         cursor->AddRecord(record.data()) == 0;
  ok = ok && WritePacketFile(base, path);
  if (cursor) cursor->Release();
  base->Release();
  return ok;
}

}  // namespace Sample
