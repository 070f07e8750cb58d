// A dataset with records made through the store's field writes, for the
// tests of indexes and of the index registry.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/dsidx.h"
#include "platform/nls.h"
#include "tests/core/dataset_fixture.h"
#include "tests/platform/ansi_text.h"

// Field numbers of the dataset below.
constexpr int kId = 1, kName = 2, kAmount = 3, kMemo = 4;
constexpr int32_t kNameUnits = 20;

// An IndexDescriptor: the key fields with their descending and
// case-insensitive flags (one letter per key field: 'd', 'i', 'di' or '-').
inline IndexDescriptor Key(const char* name, std::vector<int> fields, int32_t unique = 0,
                           std::vector<std::string> flags = {}) {
  IndexDescriptor d{};
  std::strncpy(d.name, name, kMaxFieldName);
  d.fieldCount = static_cast<int32_t>(fields.size());
  for (size_t k = 0; k < fields.size(); ++k) {
    d.fields[k] = fields[k];
    const std::string f = k < flags.size() ? flags[k] : "";
    d.descending[k] = f.find('d') != std::string::npos;
    d.caseInsensitive[k] = f.find('i') != std::string::npos;
  }
  d.unique = unique;
  return d;
}

// ID int32, NAME string(20), AMOUNT float, MEMO blob; Russian locale.
class IndexTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ds.Define({Fld("ID", fldINT32), Fld("NAME", fldZSTRING, kNameUnits),
                         Fld("AMOUNT", fldFLOAT), Fld("MEMO", fldBLOB)}),
              0);
    ds->localeId = kLocaleRussian;
  }

  // Appends a live record (state 0) with the given id and name (nullopt and
  // null: blank) and answers its record number.
  uint32_t Add(std::optional<int32_t> id, const char16_t* name = nullptr, uint8_t state = 0) {
    const uint32_t r = ds->nextRecordNo;
    EXPECT_EQ(ds->EnsureSpareSlot(), 0);
    Write(r, id, name);
    ds->WriteStoredField(r, 3, nullptr);
    ds->WriteStoredField(r, 4, nullptr);
    EXPECT_EQ(ds->WriteStoredField(r, 0, &state), 0);
    EXPECT_EQ(ds->NextRecordSlot(), 0);
    if (IsLiveRecordState(state)) ++ds->liveCount;
    return r;
  }
  // Writes id and name into slot r (nullopt and null: blank).
  void Write(uint32_t r, std::optional<int32_t> id, const char16_t* name = nullptr) {
    EXPECT_EQ(ds->WriteStoredField(r, kId, id ? &*id : nullptr), 0);
    std::vector<char> text = NameValue(name);
    EXPECT_EQ(ds->WriteStoredField(r, kName, name ? text.data() : nullptr), 0);
  }
  // A name as the field holds it: 1251 bytes padded with zeros.
  static std::vector<char> NameValue(const char16_t* name) {
    std::vector<char> value(kNameUnits + 1, 0);
    if (name) {
      const std::string bytes = Ansi(name);
      std::memcpy(value.data(), bytes.data(), std::min(bytes.size(), value.size() - 1));
    }
    return value;
  }
  void SetState(uint32_t r, uint8_t state) { ASSERT_EQ(ds->WriteStoredField(r, 0, &state), 0); }

  // A RecordBuffer holding a key: the id and name given, the others blank.
  std::vector<uint8_t> KeyBuffer(std::optional<int32_t> id, const char16_t* name = nullptr) {
    std::vector<uint8_t> record(ds->recordSize, 0);
    for (uint32_t f = 1; f <= ds->fieldCount; ++f)
      ds->SetBlankState(record.data(), 0, f, BLANKSTATE_BLANK);
    if (id) ds->WriteBufferField(record.data(), kId, &*id);
    if (name) ds->WriteBufferField(record.data(), kName, NameValue(name).data());
    return record;
  }

  // The visible index of that name, or null.
  DSIDX* Named(const char* name) {
    DSIDX* index = nullptr;
    return ds->FindIndexByName(name, &index) == DS_OK ? index : nullptr;
  }
  static std::vector<uint32_t> Entries(const DSIDX& index) {
    std::vector<uint32_t> out;
    for (uint32_t p = 1; p <= index.entryCount; ++p) out.push_back(index.RecordAt(p));
    return out;
  }
  // The ids of the entries in index order (-1 for a blank id).
  std::vector<int32_t> Ids(const DSIDX& index) {
    std::vector<int32_t> out;
    for (uint32_t r : Entries(index)) {
      int32_t id = 0;
      uint8_t blank = 0;
      ds->ReadStoredField(r, kId, &id, &blank);
      out.push_back(blank ? -1 : id);
    }
    return out;
  }

  DatasetRef ds;
};
