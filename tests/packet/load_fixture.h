// A fresh dataset that tests load packets into and read back through the
// dataset's own operations.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/blobstore.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "tests/core/dataset_fixture.h"
#include "tests/packet/packet_builder.h"

namespace packet_test {

// Steps a cursor bound to `base` over every record in its order; `visit`
// gets the cursor and the record it read.
template <typename Visit>
void ForEachRecord(DSBASE* base, Visit visit) {
  auto* cursor = new DSCursor();
  cursor->AddRef();
  EXPECT_EQ(cursor->AttachBase(base), 0);
  std::vector<uint8_t> record(base->recordSize);
  cursor->GoBeforeFirst();
  while (cursor->StepBy(1) == 0) {
    EXPECT_EQ(cursor->ReadCurrentRecord(record.data()), 0);
    visit(cursor, record.data());
  }
  cursor->Release();
}

class LoadTest : public ::testing::Test {
 protected:
  DSStatus Load(const PacketBuilder& p, BOOL last = TRUE) { return Append(p.bytes(), last); }
  DSStatus Append(const std::vector<uint8_t>& bytes, BOOL last = TRUE) {
    ArrayPtr array = MakeArray(bytes);
    return ds->AppendPacket(array.get(), last);
  }

  // Field f of record r as stored, in the field's length.
  std::vector<uint8_t> Raw(uint32_t r, uint32_t f) {
    std::vector<uint8_t> bytes(static_cast<size_t>(ds->Field(f).length) + 1);
    EXPECT_EQ(ds->ReadStoredField(r, f, bytes.data(), nullptr), 0);
    bytes.resize(static_cast<size_t>(ds->Field(f).length));
    return bytes;
  }
  template <typename T>
  T Value(uint32_t r, uint32_t f) {
    std::vector<uint8_t> bytes = Raw(r, f);
    T v{};
    std::memcpy(&v, bytes.data(), sizeof v < bytes.size() ? sizeof v : bytes.size());
    return v;
  }
  std::string Text(uint32_t r, uint32_t f) {
    std::vector<uint8_t> bytes = Raw(r, f);
    return std::string(reinterpret_cast<const char*>(bytes.data()), strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // The bytes after a varying field's u16 length.
  std::string Prefixed(uint32_t r, uint32_t f) {
    std::vector<uint8_t> bytes = Raw(r, f);
    uint16_t n = 0;
    std::memcpy(&n, bytes.data(), sizeof n);
    return std::string(reinterpret_cast<const char*>(bytes.data()) + 2, n);
  }
  std::string Blob(uint32_t r, uint32_t f) {
    const BlobHandle handle = Value<BlobHandle>(r, f);
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    if (!ds->blobStore || ds->blobStore->BlobData(handle, &length, &data) != 0) return "<none>";
    return std::string(reinterpret_cast<const char*>(data), length);
  }
  uint8_t Blank(uint32_t r, uint32_t f) {
    uint8_t state = 0xFF;
    EXPECT_EQ(ds->ReadStoredField(r, f, nullptr, &state), 0);
    return state;
  }
  uint8_t RowState(uint32_t r) {
    uint8_t state = 0xFF;
    EXPECT_EQ(ds->ReadStoredField(r, 0, &state, nullptr), 0);
    return state;
  }
  // The record numbers of an index, in its order.
  std::vector<uint32_t> Order(const char* name) {
    DSIDX* index = nullptr;
    EXPECT_EQ(ds->FindIndexByName(name, &index), 0) << name;
    std::vector<uint32_t> out;
    for (uint32_t p = 1; index && p <= index->entryCount; ++p) out.push_back(index->RecordAt(p));
    return out;
  }
  std::vector<IndexDescriptor> Indexes() {
    std::vector<IndexDescriptor> out(static_cast<size_t>(ds.Info().indexCount));
    ds->GetIndexDescriptors(out.data());
    return out;
  }

  DatasetRef ds;
};

}  // namespace packet_test
