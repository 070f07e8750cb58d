// Saving and loading datasets in tests: a dataset saved to bytes, bytes
// loaded into a fresh dataset, and a comparison of two datasets' stores.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/blobstore.h"
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dslinklist.h"
#include "tests/core/dataset_fixture.h"
#include "tests/packet/packet_builder.h"

namespace packet_test {

// The bytes of a packet the dataset writes; its status into `status`.
inline std::vector<uint8_t> SaveBytes(DSBASE* base, DSStatus* status = nullptr) {
  PacketArray packet = nullptr;
  const DSStatus s = base->WritePacket(&packet);
  if (status) *status = s;
  std::vector<uint8_t> out;
  if (s != 0) {
    EXPECT_EQ(packet, nullptr);
    return out;
  }
  ArrayPtr owned(packet);
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(packet, &data), 0);
  const uint32_t n = packet->rgsabound[0].cElements;
  out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
  SafeArrayUnaccessData(packet);
  return out;
}

inline DSStatus LoadBytes(DatasetRef& ds, const std::vector<uint8_t>& bytes) {
  ArrayPtr array = MakeArray(bytes);
  return ds->AppendPacket(array.get(), TRUE);
}

// How often a name occurs in a packet (parameter names are written once each).
inline int Occurrences(const std::vector<uint8_t>& bytes, std::string_view name) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  int n = 0;
  for (size_t at = all.find(name); at != std::string_view::npos; at = all.find(name, at + 1)) ++n;
  return n;
}

// A field's bytes as the record holds them (a blob: its bytes), with its
// blank state in front.
inline std::string StoredText(DSBASE* base, uint32_t r, uint32_t f) {
  const FieldDescriptor& d = base->Field(f);
  std::vector<uint8_t> bytes(static_cast<size_t>(d.length) + 1);
  uint8_t blank = 0xFF;
  EXPECT_EQ(base->ReadStoredField(r, f, bytes.data(), &blank), 0);
  std::string out(1, static_cast<char>('0' + blank));
  if (blank != 0) return out;
  if (d.fieldType == fldBLOB) {
    BlobHandle h = 0;
    std::memcpy(&h, bytes.data(), sizeof h);
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    if (h < 0) return out + "<not fetched " + std::to_string(h) + ">";
    if (h == 0 || !base->blobStore || base->blobStore->BlobData(h, &length, &data) != 0) return out + "<none>";
    return out + std::string(reinterpret_cast<const char*>(data), length);
  }
  return out + std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(d.length));
}

// The records a save writes, in its order: every slot with a change log,
// else the default order.
inline std::vector<uint32_t> SavedOrder(DSBASE* base) {
  std::vector<uint32_t> out;
  if ((base->changeLog && base->changeLog->Count() != 0) || !base->defaultIndex) {
    for (uint32_t r = 1; r < base->nextRecordNo; ++r) out.push_back(r);
  } else {
    for (uint32_t p = 1; p <= base->defaultIndex->entryCount; ++p) out.push_back(base->defaultIndex->RecordAt(p));
  }
  return out;
}

// The fields of `a` and `b` agree, and so do their records in the order
// each is saved (state and every field).
inline void ExpectSameStore(DSBASE* a, DSBASE* b) {
  ASSERT_EQ(a->fieldCount, b->fieldCount);
  for (uint32_t f = 1; f <= a->fieldCount; ++f) {
    EXPECT_STREQ(a->Field(f).name, b->Field(f).name);
    EXPECT_EQ(+a->Field(f).fieldType, +b->Field(f).fieldType) << f;
    EXPECT_EQ(+a->Field(f).units1, +b->Field(f).units1) << f;
    EXPECT_EQ(+a->Field(f).units2, +b->Field(f).units2) << f;
    EXPECT_EQ(+a->Field(f).subtype, +b->Field(f).subtype) << f;
  }
  const std::vector<uint32_t> ra = SavedOrder(a), rb = SavedOrder(b);
  ASSERT_EQ(ra.size(), rb.size());
  for (size_t i = 0; i < ra.size(); ++i) {
    EXPECT_EQ(a->stateColumn[ra[i] - 1], b->stateColumn[rb[i] - 1]) << "row " << i;
    for (uint32_t f = 1; f <= a->fieldCount; ++f)
      EXPECT_EQ(StoredText(a, ra[i], f), StoredText(b, rb[i], f)) << "row " << i << " field " << f;
  }
  // And so do their details, level by level.
  const uint32_t links = a->links ? a->links->Count() : 0;
  ASSERT_EQ(b->links ? b->links->Count() : 0, links);
  for (uint32_t i = 1; i <= links; ++i) {
    SCOPED_TRACE("detail " + std::to_string(i));
    EXPECT_EQ(a->links->LinkAt(i)->nestedField, b->links->LinkAt(i)->nestedField);
    ExpectSameStore(a->links->LinkAt(i)->detail, b->links->LinkAt(i)->detail);
  }
}

inline std::vector<ChangeLogEntry> LogOf(DSBASE* base) {
  std::vector<ChangeLogEntry> out;
  for (uint32_t i = 0; base->changeLog && i < base->changeLog->Count(); ++i)
    out.push_back(base->changeLog->EntryAt(i));
  return out;
}

// Saves `original`, loads the bytes into `loaded` and expects the same
// store and change log there, and the identical bytes from a second save.
// The bytes of the first save.
inline std::vector<uint8_t> ExpectRoundTrip(DSBASE* original, DatasetRef& loaded) {
  DSStatus status = -1;
  const std::vector<uint8_t> saved = SaveBytes(original, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(LoadBytes(loaded, saved), 0);
  ExpectSameStore(original, loaded.get());
  const std::vector<ChangeLogEntry> log = LogOf(original), again = LogOf(loaded.get());
  EXPECT_EQ(again.size(), log.size());
  for (size_t i = 0; i < log.size() && i < again.size(); ++i) {
    EXPECT_EQ(+again[i].record, +log[i].record);
    EXPECT_EQ(+again[i].original, +log[i].original);
    EXPECT_EQ(+again[i].action, +log[i].action);
  }
  EXPECT_EQ(SaveBytes(loaded.get()), saved);
  return saved;
}

}  // namespace packet_test
