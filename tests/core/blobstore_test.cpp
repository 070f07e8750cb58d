#include <gtest/gtest.h>

#include <string>

#include "engine/core/blobstore.h"
#include "tests/core/store_fixture.h"

namespace {
BlobHandle Add(DSBlobStore& store, const std::string& bytes) {
  BlobHandle h = 0;
  EXPECT_EQ(store.AddBlob(bytes.data(), static_cast<uint32_t>(bytes.size()), &h), 0);
  return h;
}

std::string Read(const DSBlobStore& store, BlobHandle h, uint32_t offset = 0) {
  char buffer[256];
  uint32_t length = sizeof buffer;
  EXPECT_EQ(store.ReadBlobAt(h, offset, &length, buffer), 0);
  return std::string(buffer, length);
}
}  // namespace

TEST(BlobStore, HandlesCountFromOneAndTheArrayGrows) {
  DSBlobStore store;
  EXPECT_EQ(store.Capacity(), 0u);
  EXPECT_EQ(Add(store, "a"), 1);
  EXPECT_EQ(store.Capacity(), 16u);
  for (int i = 2; i <= 16; ++i) EXPECT_EQ(Add(store, std::to_string(i)), i);
  EXPECT_EQ(store.Capacity(), 16u);
  EXPECT_EQ(Add(store, "17"), 17);
  EXPECT_EQ(store.Capacity(), 32u);
  EXPECT_EQ(Read(store, 1), "a");
  EXPECT_EQ(Read(store, 16), "16");
}

TEST(BlobStore, EmptyBlobTakesNoMemory) {
  DSBlobStore store;
  BlobHandle h = 0;
  ASSERT_EQ(store.AddBlob(nullptr, 0, &h), 0);
  EXPECT_EQ(h, 1);
  uint32_t length = 99;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
  ASSERT_EQ(store.BlobData(h, &length, &data), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(store.AddBlob(nullptr, 3, &h), DSERR_INVALIDPARAM);
  EXPECT_EQ(store.Count(), 1u);
}

TEST(BlobStore, WriteAt) {
  struct Case {
    const char* what;
    uint32_t offset;
    const char* data;  // null: no data
    uint32_t length;
    DSStatus status;
    const char* want;
  } cases[] = {
      {"at the end appends", 6, "XY", 2, 0, "abcdefXY"},
      {"at 0, shorter, overwrites", 0, "XY", 2, 0, "XYcdef"},
      {"inside, to the end", 4, "XY", 2, 0, "abcdXY"},
      {"past the end cuts and appends", 4, "XYZ", 3, 0, "abcdXYZ"},
      {"beyond the end", 7, "XY", 2, DSERR_OUTOFRANGE, "abcdef"},
      {"no data empties", 2, nullptr, 2, 0, ""},
      {"no data past the end empties too", 2, nullptr, 20, 0, ""},
      {"nothing at the end", 6, "", 0, 0, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DSBlobStore store;
    BlobHandle h = Add(store, "abcdef");
    EXPECT_EQ(store.WriteBlobAt(c.data, c.offset, h, c.length), c.status);
    EXPECT_EQ(Read(store, h), c.want);
  }
}

TEST(BlobStore, HandleTest) {
  DSBlobStore store;
  BlobHandle h = Add(store, "abc");
  char buffer[4];
  uint32_t length = 4;
  const uint8_t* data = nullptr;
  struct Case {
    BlobHandle handle;
    DSStatus status;
  } cases[] = {{0, DSERR_INVALIDBLOBHANDLE}, {h + 1, DSERR_INVALIDBLOBHANDLE}, {-5, DSERR_BLOBNOTFETCHED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    EXPECT_EQ(store.WriteBlobAt("x", 0, c.handle, 1), c.status);
    EXPECT_EQ(store.ReadBlobAt(c.handle, 0, &length, buffer), c.status);
    EXPECT_EQ(store.BlobLength(c.handle, &length), c.status);
    EXPECT_EQ(store.BlobData(c.handle, &length, &data), c.status);
  }
  // Not fetched: the handle is the size the packet gave.
  ASSERT_EQ(store.BlobLength(-5, &length), DSERR_BLOBNOTFETCHED);
  EXPECT_EQ(static_cast<int32_t>(length), -5);
  data = reinterpret_cast<const uint8_t*>(1);
  ASSERT_EQ(store.BlobData(-5, &length, &data), DSERR_BLOBNOTFETCHED);
  EXPECT_EQ(data, nullptr);
  // An invalid handle writes nothing.
  length = 77;
  EXPECT_EQ(store.BlobData(0, &length, &data), DSERR_INVALIDBLOBHANDLE);
  EXPECT_EQ(length, 77u);
}

TEST(BlobStore, ReadAtClipsToTheEnd) {
  DSBlobStore store;
  BlobHandle h = Add(store, "abcdef");
  EXPECT_EQ(Read(store, h, 4), "ef");
  EXPECT_EQ(Read(store, h, 6), "");
  EXPECT_EQ(Read(store, h, 100), "");
  char buffer[8] = {};
  uint32_t length = 3;
  ASSERT_EQ(store.ReadBlobAt(h, 1, &length, buffer), 0);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::string(buffer), "bcd");
  ASSERT_EQ(store.ReadBlobAt(h, 2, nullptr, buffer), 0);  // no length: all of it
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  EXPECT_EQ(store.ReadBlobAt(h, 0, nullptr, nullptr), DSERR_INVALIDPARAM);
  uint32_t blobLength = 0;
  ASSERT_EQ(store.BlobLength(h, &blobLength), 0);
  EXPECT_EQ(blobLength, 6u);
}

TEST(BlobStore, Equals) {
  DSBlobStore store;
  BlobHandle h = Add(store, "abc");
  struct Case {
    uint32_t length;
    const char* bytes;
    BlobHandle handle;
    int32_t want;
  } cases[] = {
      {3, "abc", h, 1}, {3, "abd", h, 0}, {2, "ab", h, 0},
      {static_cast<uint32_t>(-7), nullptr, -7, 1}, {7, nullptr, -7, 0},
      {0, nullptr, 0, 1}, {1, "a", 0, 0}, {0, nullptr, 99, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(store.BlobEquals(c.length, c.bytes, c.handle), c.want) << c.handle;
}

TEST(BlobStore, UndoMarkAndDiscard) {
  DSBlobStore store;
  Add(store, "stored");
  store.SetUndoMark();
  Add(store, "edit 1");
  Add(store, "edit 2");
  store.DiscardBlob(0);
  EXPECT_EQ(store.Count(), 1u);
  EXPECT_EQ(Read(store, 1), "stored");

  BlobHandle a = Add(store, "a"), b = Add(store, "b"), c = Add(store, "c");
  store.SetUndoMark();
  store.DiscardBlob(b);  // not the last: emptied only
  EXPECT_EQ(store.Count(), 4u);
  EXPECT_EQ(Read(store, b), "");
  EXPECT_EQ(Read(store, a), "a");
  EXPECT_EQ(Read(store, c), "c");
  store.DiscardBlob(99);
  store.DiscardBlob(-3);
  EXPECT_EQ(store.Count(), 4u);

  // Dropping the last entry gives its number back; the blob that takes it
  // next belongs to an unfinished edit and goes with it.
  store.DiscardBlob(c);
  EXPECT_EQ(store.Count(), 3u);
  EXPECT_EQ(store.UndoMark(), 3u);
  EXPECT_EQ(Add(store, "new"), c);
  store.DiscardBlob(0);
  EXPECT_EQ(store.Count(), 3u);
}

TEST(BlobStore, ClearKeepsTheArray) {
  DSBlobStore store;
  for (int i = 0; i < 20; ++i) Add(store, "x");
  store.SetUndoMark();
  store.ClearBlobs();
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_EQ(store.UndoMark(), 0u);
  EXPECT_EQ(store.Capacity(), 32u);
  EXPECT_EQ(Add(store, "again"), 1);
}

// ---- Through a dataset's record buffer ----

class BufferBlobs : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ds.Define({Fld("ID", fldINT32), Fld("MEMO", fldBLOB, 0, 0, fldstMEMO)}), 0);
    record.assign(ds->recordSize, 0);
    ASSERT_EQ(ds->SetBlankState(record.data(), 0, kMemo, BLANKSTATE_BLANK), 0);
  }
  int32_t Handle() {
    int32_t h = -99;
    EXPECT_EQ(ds->ReadBufferField(record.data(), kMemo, &h, nullptr), 0);
    return h;
  }
  uint8_t Blank() {
    uint8_t state = 9;
    EXPECT_EQ(ds->ReadBufferField(record.data(), kMemo, nullptr, &state), 0);
    return state;
  }
  std::string Text(uint32_t offset = 0) {
    char buffer[64];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(ds->ReadBufferBlob(record.data(), kMemo, offset, buffer, &length), 0);
    return std::string(buffer, length);
  }

  static constexpr uint32_t kMemo = 2;
  DatasetRef ds;
  std::vector<uint8_t> record;
};

TEST_F(BufferBlobs, TheLayoutMakesTheStore) {
  ASSERT_NE(ds->blobStore, nullptr);
  EXPECT_EQ(ds->blobFieldCount, 1u);
  DatasetRef plain;
  ASSERT_EQ(plain.Define({Fld("ID", fldINT32)}), 0);
  EXPECT_EQ(plain->blobStore, nullptr);
  // A calculated blob field added later makes it too.
  FieldDescriptor memo = Fld("NOTE", fldBLOB, 0, 0, fldstMEMO);
  memo.calcKind = 1;
  ASSERT_EQ(plain->AddFieldDescriptor(&memo), 0);
  EXPECT_NE(plain->blobStore, nullptr);
}

TEST_F(BufferBlobs, WriteReadAndAppend) {
  uint32_t length = 99;
  ASSERT_EQ(ds->BufferBlobLength(record.data(), kMemo, &length), 0);
  EXPECT_EQ(length, 0u);  // blank
  EXPECT_EQ(ds->ReadBufferBlob(record.data(), kMemo, 0, nullptr, nullptr), DSERR_FIELDISBLANK);
  EXPECT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 3, "xyz", 3), DSERR_INVALIDPARAM);

  ASSERT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 0, "hello", 5), 0);
  EXPECT_EQ(Handle(), 1);
  EXPECT_EQ(Blank(), BLANKSTATE_VALUE);
  ASSERT_EQ(ds->BufferBlobLength(record.data(), kMemo, &length), 0);
  EXPECT_EQ(length, 5u);
  ASSERT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 5, " world", 6), 0);
  EXPECT_EQ(Handle(), 1);  // the same blob, extended
  EXPECT_EQ(Text(), "hello world");
  EXPECT_EQ(Text(6), "world");
  EXPECT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 20, "!", 1), DSERR_OUTOFRANGE);

  // A new value at offset 0 is a new blob; the old one stays in the store.
  ASSERT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 0, "bye", 3), 0);
  EXPECT_EQ(Handle(), 2);
  EXPECT_EQ(ds->blobStore->Count(), 2u);
}

TEST_F(BufferBlobs, NothingToWriteGivesHandleZero) {
  ASSERT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 0, "abc", 3), 0);
  for (const char* data : {static_cast<const char*>(nullptr), "abc"}) {
    ASSERT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 0, data, 0), 0);
    EXPECT_EQ(Handle(), 0);
    EXPECT_EQ(Blank(), BLANKSTATE_VALUE);
  }
  EXPECT_EQ(ds->blobStore->Count(), 1u);  // no empty blob was made
  uint32_t length = 99;
  ASSERT_EQ(ds->BufferBlobLength(record.data(), kMemo, &length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ds->ReadBufferBlob(record.data(), kMemo, 0, nullptr, nullptr), DSERR_FIELDISBLANK);
}

TEST_F(BufferBlobs, HandlesTheStoreDoesNotHold) {
  for (int32_t h : {7, -40}) {
    ASSERT_EQ(ds->WriteBufferField(record.data(), kMemo, &h), 0);
    const DSStatus want = h < 0 ? DSERR_BLOBNOTFETCHED : DSERR_INVALIDBLOBHANDLE;
    uint32_t length = 0;
    EXPECT_EQ(ds->BufferBlobLength(record.data(), kMemo, &length), want);
    if (h < 0) {
      EXPECT_EQ(static_cast<int32_t>(length), h);
    }
    char buffer[4];
    EXPECT_EQ(ds->ReadBufferBlob(record.data(), kMemo, 0, buffer, nullptr), want);
    EXPECT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 1, "x", 1), want);
  }
}

TEST_F(BufferBlobs, OnlyBlobFields) {
  uint32_t length = 0;
  EXPECT_EQ(ds->BufferBlobLength(record.data(), 1, &length), DSERR_INVALIDFLDTYPE);
  EXPECT_EQ(ds->WriteBufferBlob(record.data(), 1, 0, "abc", 3), DSERR_INVALIDFLDTYPE);
  EXPECT_EQ(ds->ReadBufferBlob(record.data(), 3, 0, nullptr, nullptr), DSERR_OUTOFRANGE);
  EXPECT_EQ(ds->ReadBufferBlob(record.data(), 0, 0, nullptr, nullptr), DSERR_OUTOFRANGE);
  EXPECT_EQ(ds->ReadBufferBlob(nullptr, kMemo, 0, nullptr, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(BufferBlobs, FreeBlobsDropsTheAbandonedEdit) {
  ASSERT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 0, "kept", 4), 0);
  ds->blobStore->SetUndoMark();
  ASSERT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 0, "draft", 5), 0);
  ASSERT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 0, "draft 2", 7), 0);
  EXPECT_EQ(ds->FreeBlobs(0), 0);
  EXPECT_EQ(ds->blobStore->Count(), 1u);
  EXPECT_EQ(ds->FreeBlobs(1), 0);
  EXPECT_EQ(ds->blobStore->Count(), 0u);
  EXPECT_EQ(ds->FreeBlobs(0x80000000u), 0);
}

TEST_F(BufferBlobs, RemovingAllRecordsClearsTheStore) {
  ASSERT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 0, "abc", 3), 0);
  ASSERT_EQ(ds->RemoveAllRecords(), 0);
  EXPECT_EQ(ds->blobStore->Count(), 0u);
  EXPECT_EQ(ds->ReadBufferBlob(record.data(), kMemo, 0, nullptr, nullptr), DSERR_INVALIDBLOBHANDLE);
}
