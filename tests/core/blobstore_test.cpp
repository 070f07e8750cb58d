/*
 * Tests a store that keeps blob bytes behind numbered handles: first by direct calls, then through
 * a dataset's record buffer, and last with packed blobs set against blobs in blocks of their own.
 * A record holds just the handle, so the buffer tests go from field to handle to store. Positive
 * handles are entry numbers counted from 1, zero stands for no blob, and a negative one is the
 * size the packet gave for a blob not fetched. Entries above a store's undo mark belong to an
 * unfinished edit, and DiscardBlob(0) drops them. Packing and the allocation hook are switches
 * outside any one store, so guards hold them for a scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/blobstore.h"
#include "engine/core/memory.h"
#include "tests/core/allocfail_guard.h"
#include "tests/core/store_fixture.h"

namespace {
// A failed add is reported but does not end the test, since EXPECT goes on and the helper still
// returns h.
BlobHandle Add(DSBlobStore& store, const std::string& bytes) {
  BlobHandle h = 0;
  EXPECT_EQ(store.AddBlob(bytes.data(), static_cast<uint32_t>(bytes.size()), &h), 0);
  return h;
}

// The length goes in as the room in the buffer and comes back as the bytes read, so a blob longer
// than 256 bytes would come back cut.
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
  // The 17th blob no longer fits the 16 entries and makes the array grow to 32; the reads below
  // show that the entries at both ends of the old array came through the growth.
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
  // Starts as a non-null pointer that is never followed, so the null seen below must have been
  // written by BlobData.
  const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
  ASSERT_EQ(store.BlobData(h, &length, &data), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(data, nullptr);
  // Null bytes with a length above 0 are refused and take no entry, which is why the count stays
  // at 1.
  EXPECT_EQ(store.AddBlob(nullptr, 3, &h), DSERR_INVALIDPARAM);
  EXPECT_EQ(store.Count(), 1u);
}

// A write replaces bytes from the offset and extends the blob when it runs past the end: 3 bytes
// at offset 4 of 6 give a length of 7. An offset equal to the length appends, while 7 is out of
// range and leaves the blob alone. Null data empties the blob whatever the length says, but a
// non-null pointer with length 0 changes nothing.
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
  // An offset at or past the end is not an error: the read succeeds with length 0, unlike a write
  // beyond the end.
  EXPECT_EQ(Read(store, h, 4), "ef");
  EXPECT_EQ(Read(store, h, 6), "");
  EXPECT_EQ(Read(store, h, 100), "");
  // Zero-filled so that the 3 bytes read below are followed by a terminator and can be compared as
  // a C string.
  char buffer[8] = {};
  uint32_t length = 3;
  ASSERT_EQ(store.ReadBlobAt(h, 1, &length, buffer), 0);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::string(buffer), "bcd");
  // Without a length nothing limits the copy, so the caller must have room for the whole rest,
  // here 6 - 2 = 4 bytes.
  ASSERT_EQ(store.ReadBlobAt(h, 2, nullptr, buffer), 0);  // no length: all of it
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  EXPECT_EQ(store.ReadBlobAt(h, 0, nullptr, nullptr), DSERR_INVALIDPARAM);
  uint32_t blobLength = 0;
  ASSERT_EQ(store.BlobLength(h, &blobLength), 0);
  EXPECT_EQ(blobLength, 6u);
}

// The lengths must match as well as the bytes, so the prefix "ab" does not equal "abc". For a blob
// not fetched there are no bytes to compare: it equals just a value whose length, read as signed,
// is the handle itself, so -7 matches and 7 does not. A value of length 0 equals handle 0 and even
// 99, which the store does not hold.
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
  // The mark takes the current count, 1, so the two edits become entries 2 and 3 and both go when
  // 0 is discarded.
  store.SetUndoMark();
  Add(store, "edit 1");
  Add(store, "edit 2");
  store.DiscardBlob(0);
  EXPECT_EQ(store.Count(), 1u);
  EXPECT_EQ(Read(store, 1), "stored");

  // The numbers 2 and 3 are free again, so a, b and c are 2, 3 and 4, and the next mark is 4.
  BlobHandle a = Add(store, "a"), b = Add(store, "b"), c = Add(store, "c");
  store.SetUndoMark();
  // An entry in the middle has to keep its place, because removing it would renumber c, whose
  // handle may be in use.
  store.DiscardBlob(b);  // not the last: emptied only
  EXPECT_EQ(store.Count(), 4u);
  EXPECT_EQ(Read(store, b), "");
  EXPECT_EQ(Read(store, a), "a");
  EXPECT_EQ(Read(store, c), "c");
  // Handles the store does not hold are ignored, negative ones included.
  store.DiscardBlob(99);
  store.DiscardBlob(-3);
  EXPECT_EQ(store.Count(), 4u);

  // Dropping the last entry gives its number back; the blob that takes it
  // next belongs to an unfinished edit and goes with it.
  store.DiscardBlob(c);
  EXPECT_EQ(store.Count(), 3u);
  // The mark comes down with the count. Had it stayed at 4, the new blob with number 4 would pass
  // for a stored one and outlive the discard below.
  EXPECT_EQ(store.UndoMark(), 3u);
  EXPECT_EQ(Add(store, "new"), c);
  store.DiscardBlob(0);
  EXPECT_EQ(store.Count(), 3u);
}

// Clearing resets the count and the mark and starts numbering at 1 again, but keeps the 32 entries
// of room that 20 adds had needed.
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
  // Gives each test a dataset with one memo field and a single record buffer that belongs to the
  // test, not to the dataset. The memo is set blank explicitly after the buffer is zeroed, since a
  // zero handle and a blank field are different states.
  void SetUp() override {
    ASSERT_EQ(ds.Define({Fld("ID", fldINT32), Fld("MEMO", fldBLOB, 0, 0, fldstMEMO)}), 0);
    record.assign(ds->recordSize, 0);
    ASSERT_EQ(ds->SetBlankState(record.data(), 0, kMemo, BLANKSTATE_BLANK), 0);
  }
  // Reads the raw field value, which for a blob field is the handle and not the text. The start
  // value -99 shows up if the call writes nothing.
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

  // Field numbers count from 1, so ID is 1 and the memo is 2; 0 and 3 are out of range.
  static constexpr uint32_t kMemo = 2;
  DatasetRef ds;
  std::vector<uint8_t> record;
};

// The store exists only when the layout has a blob field, so code that works on a dataset without
// one finds a null blobStore.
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
  // The blank state is reported before the missing buffer is looked at; on a field with a value in
  // the store, a null buffer would be the error.
  EXPECT_EQ(ds->ReadBufferBlob(record.data(), kMemo, 0, nullptr, nullptr), DSERR_FIELDISBLANK);
  // A blank field has no blob to extend, so its first write must be at offset 0.
  EXPECT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 3, "xyz", 3), DSERR_INVALIDPARAM);

  ASSERT_EQ(ds->WriteBufferBlob(record.data(), kMemo, 0, "hello", 5), 0);
  EXPECT_EQ(Handle(), 1);
  EXPECT_EQ(Blank(), BLANKSTATE_VALUE);
  ASSERT_EQ(ds->BufferBlobLength(record.data(), kMemo, &length), 0);
  EXPECT_EQ(length, 5u);
  // A write at an offset above 0 goes into the blob the record already names: 5 + 6 gives 11
  // bytes, which is why offset 20 is refused further down.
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

// Writing length 0 sets the handle to 0 without making an empty blob, with or without a data
// pointer. The field's state is still "value" and its length reads as 0, yet reading the blob
// answers DSERR_FIELDISBLANK, so the two ways of asking for blank differ here. The earlier "abc"
// stays in the store as its one entry.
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
    // Puts the handle straight into the record, past the blob calls, to get a field that names a
    // blob the store lacks.
    ASSERT_EQ(ds->WriteBufferField(record.data(), kMemo, &h), 0);
    const DSStatus want = h < 0 ? DSERR_BLOBNOTFETCHED : DSERR_INVALIDBLOBHANDLE;
    uint32_t length = 0;
    EXPECT_EQ(ds->BufferBlobLength(record.data(), kMemo, &length), want);
    if (h < 0) {
      EXPECT_EQ(static_cast<int32_t>(length), h);
    }
    char buffer[4];
    EXPECT_EQ(ds->ReadBufferBlob(record.data(), kMemo, 0, buffer, nullptr), want);
    // The offset is 1 because a write at 0 would make a new blob and never look at the bad handle.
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

// Each write at offset 0 adds an entry, so the store holds 3 blobs with the mark at 1.
// FreeBlobs(0) drops the two drafts, FreeBlobs(1) takes the remaining blob, and a call on the
// empty store still answers 0.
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
  // The caller's buffer is not touched by the removal and still holds handle 1, which the emptied
  // store no longer knows.
  EXPECT_EQ(ds->ReadBufferBlob(record.data(), kMemo, 0, nullptr, nullptr), DSERR_INVALIDBLOBHANDLE);
}

// ---- Packed blobs against blocks of their own ----

namespace {
// Sets whether new blobs are packed for one scope; packing again at its end.
class Packing {
 public:
  explicit Packing(bool on) { DSBlobStore::SetPackingForTest(on); }
  // Sets packing on whatever it was before, so these scopes do not nest: an inner one would end an
  // outer scope's "off" early.
  ~Packing() { DSBlobStore::SetPackingForTest(true); }
  Packing(const Packing&) = delete;
  Packing& operator=(const Packing&) = delete;
};

// One blob as seen from outside. The address is kept to tell whether a blob moved between two
// looks at the same store.
struct Stored {
  DSStatus status;
  std::string bytes;
  const uint8_t* address;
};

// What BlobData answers for every handle of the store, with its count and mark.
std::vector<Stored> Contents(const DSBlobStore& store) {
  std::vector<Stored> out;
  for (uint32_t h = 1; h <= store.Count(); ++h) {
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    const DSStatus status = store.BlobData(static_cast<BlobHandle>(h), &length, &data);
    out.push_back({status, data ? std::string(reinterpret_cast<const char*>(data), length) : std::string(), data});
  }
  // The extra last entry carries the count as its status and the mark as its bytes, so comparing
  // two lists compares these too: 3 blobs with mark 1 end in "3:1". Code that wants just the blobs
  // must leave this entry out.
  out.push_back({static_cast<DSStatus>(store.Count()), std::to_string(store.UndoMark()), nullptr});
  return out;
}

// Leaves the address out, because two stores never hold their blobs at the same place; what is
// left must match between them.
std::vector<std::string> Texts(const std::vector<Stored>& contents) {
  std::vector<std::string> out;
  for (const Stored& s : contents) out.push_back(std::to_string(s.status) + ":" + s.bytes);
  return out;
}

// Random operations, each run on a store that packs and on one that does
// not; both must answer the same statuses and hold the same bytes. In the
// packing store a blob the operation does not change keeps its address.
class PackedTwin {
 public:
  // A fixed seed repeats the same run each time, so the step number in a failure's trace is enough
  // to get back to it. An added or removed draw changes every step after it.
  std::mt19937 random{20261219};

  std::string Bytes(uint32_t length) {
    std::string s(length, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
  }
  uint32_t Length() {
    switch (random() % 8) {
      case 0: return 0;
      case 1: return 1 + random() % 3000;  // past the packed size, now and then
      case 2: return 1000 + random() % 50;  // around it
      default: return 1 + random() % 40;   // a memo's few words
    }
  }
  BlobHandle AnyHandle() {
    // One count serves both stores, as Both has checked that they agree. With 3 blobs the handles
    // drawn are 0 to 4.
    const uint32_t count = packed.Count();
    return static_cast<BlobHandle>(random() % (count + 2));  // 0 and one past the end too
  }

  // Runs `op` on both stores; `changes` is the handle it may change (0: none,
  // -1: those above the mark, -2: all).
  template <typename Op>
  void Both(const char* what, BlobHandle changes, Op op) {
    SCOPED_TRACE(what);
    const std::vector<Stored> before = Contents(packed);
    DSStatus a, b;
    {
      // Each store runs inside its own scope because the switch applies to both stores; an
      // operation on `own` outside such a scope would pack its blobs and leave nothing to compare.
      Packing on(true);
      a = op(packed);
    }
    {
      Packing off(false);
      b = op(own);
    }
    EXPECT_EQ(a, b);
    const std::vector<Stored> after = Contents(packed);
    ASSERT_EQ(Texts(after), Texts(Contents(own)));
    if (changes == -2) return;
    // Only blobs present both before and after can be compared. The list taken before has one
    // extra entry, hence the - 1: with 5 blobs before and the mark at 3, an abandoned edit leaves
    // handles 1 to 3 to check.
    const uint32_t kept = std::min<uint32_t>(changes == -1 ? packed.UndoMark() : packed.Count(),
                                             static_cast<uint32_t>(before.size() - 1));
    for (uint32_t h = 1; h <= kept && h < after.size(); ++h) {
      if (static_cast<BlobHandle>(h) == changes) continue;
      EXPECT_EQ(after[h - 1].address, before[h - 1].address) << "blob " << h;
      EXPECT_EQ(after[h - 1].bytes, before[h - 1].bytes) << "blob " << h;
    }
  }

  void Step() {
    // All random values are drawn before Both runs, because the operation runs twice and a draw
    // inside it would give the two stores different input.
    const std::string data = Bytes(Length());
    const auto length = static_cast<uint32_t>(data.size());
    const BlobHandle h = AnyHandle();
    switch (random() % 10) {
      case 0:
      case 1:
      case 2:
        return Both("add", 0, [&](DSBlobStore& s) { return s.AddBlob(data.data(), length, nullptr); });
      case 3: {
        uint32_t blobLength = 0;
        packed.BlobLength(h, &blobLength);
        // Reaches one past the appending offset, so that out-of-range writes come up too: a blob
        // of 6 bytes gets offsets 0 to 7, and 7 is refused.
        const uint32_t offset = blobLength ? static_cast<uint32_t>(random() % (blobLength + 2)) : 0;
        return Both("write at", h, [&](DSBlobStore& s) { return s.WriteBlobAt(data.data(), offset, h, length); });
      }
      case 4:
        return Both("replace", h, [&](DSBlobStore& s) { return s.ReplaceBlob(h, data.data(), length); });
      case 5:
        return Both("discard", h, [&](DSBlobStore& s) {
          s.DiscardBlob(h);
          return DSStatus{0};
        });
      case 6:
        return Both("mark", 0, [&](DSBlobStore& s) {
          s.SetUndoMark();
          return DSStatus{0};
        });
      case 7:
        return Both("abandon the edit", -1, [&](DSBlobStore& s) {
          s.DiscardBlob(0);
          return DSStatus{0};
        });
      case 8:
        return Both("exchange", h, [&](DSBlobStore& s) {
          // A kept copy goes in; what comes out is the caller's to free.
          auto* block = static_cast<uint8_t*>(length ? AllocLocked(length) : nullptr);
          if (length) std::memcpy(block, data.data(), length);
          uint32_t blockLength = length;
          const DSStatus status = s.ExchangeBytes(h, &block, &blockLength);
          // On failure the store has not taken the block, so it is freed here; on success the
          // pointer now names what came out, which is null for a packed blob.
          if (status) FreeLocked(block);
          else if (block) FreeLocked(block);
          return status;
        });
      default:
        // One case in ten and then one in twenty makes a clear about every 200 steps, some 20 in
        // the whole run, which lets the stores fill up in between. Otherwise this step does
        // nothing.
        if (random() % 20 == 0)
          return Both("clear", -2, [&](DSBlobStore& s) {
            s.ClearBlobs();
            return DSStatus{0};
          });
    }
  }

  DSBlobStore packed, own;
};
}  // namespace

TEST(BlobStore, PackedBlobsAnswerAsBlocksOfTheirOwn) {
  PackedTwin twin;
  // A failed ASSERT inside Both leaves just that method, so the loop has to ask for it; going on
  // with stores that differ would bury the first mismatch.
  for (int i = 0; i < 4000 && !testing::Test::HasFatalFailure(); ++i) {
    SCOPED_TRACE(i);
    twin.Step();
  }
  EXPECT_GT(twin.packed.Count(), 0u);
}

TEST(BlobStore, ExchangingAPackedBlobHandsOutNoBlock) {
  DSBlobStore store;
  const BlobHandle h = Add(store, "packed memo");
  // The store takes the block over, so it must come from AllocLocked, the allocator whose blocks
  // FreeLocked releases.
  auto* block = static_cast<uint8_t*>(AllocLocked(4));
  std::memcpy(block, "kept", 4);
  uint32_t length = 4;
  ASSERT_EQ(store.ExchangeBytes(h, &block, &length), 0);
  // A packed blob has no block of its own to give away, so null and length 0 come out, and a
  // caller that needs the old bytes must read them first.
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Read(store, h), "kept");
  // The block taken in is the store's now: it goes back out whole.
  uint8_t* out = nullptr;
  length = 0;
  ASSERT_EQ(store.ExchangeBytes(h, &out, &length), 0);
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "kept");
  FreeLocked(out);
  EXPECT_EQ(Read(store, h), "");
}

TEST(BlobStore, AnAbandonedEditGivesItsPackedRoomBack) {
  DSBlobStore store;
  Add(store, "stored");
  store.SetUndoMark();
  const uint8_t* first = nullptr;
  for (int round = 0; round < 3; ++round) {
    const BlobHandle a = Add(store, "draft"), b = Add(store, "another draft");
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    ASSERT_EQ(store.BlobData(a, &length, &data), 0);
    // The first round records where the draft landed; later rounds must land there again, or
    // repeated edits would use up more room each time.
    if (round == 0) first = data;
    EXPECT_EQ(data, first) << "round " << round;  // the same room again
    // Growing from 13 to 27 bytes makes the blob outgrow its room, so the discard has to give back
    // the room after a replaced blob as well.
    ASSERT_EQ(store.ReplaceBlob(b, "a draft grown past its room", 27), 0);
    store.DiscardBlob(0);
    EXPECT_EQ(store.Count(), 1u);
  }
  EXPECT_EQ(Read(store, 1), "stored");
}

TEST(BlobStore, EachAllocationFailsCleanly) {
  const std::string small(900, 's'), large(3000, 'L');
  uint64_t failures = 0;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    // A new store for each n makes allocation n the same one in every run up to the failure. It is
    // declared before the guard, so the guard goes first and the hook is off when the store is
    // destroyed.
    DSBlobStore store;
    AllocFailGuard guard(n);
    // Enough small blobs to take several chunks, a large one, and growth.
    for (int i = 0; i < 40; ++i) {
      const std::vector<Stored> before = Contents(store);
      const DSStatus status = store.AddBlob(small.data(), static_cast<uint32_t>(small.size()) - i, nullptr);
      if (status) {
        ++failures;
        EXPECT_EQ(status, DSERR_NOMEMORY);
        // A failed add leaves count, mark and bytes alone, so the same call could be made again.
        EXPECT_EQ(Texts(Contents(store)), Texts(before));
      }
    }
    const uint32_t count = store.Count();
    const std::vector<Stored> before = Contents(store);
    for (const std::string* value : {&large, &small}) {
      const DSStatus added = store.AddBlob(value->data(), static_cast<uint32_t>(value->size()), nullptr);
      // Writing at offset 10 makes blob 1 grow to 3010 bytes with the large value. The small one
      // then ends at byte 910, inside the grown blob; it needs growth only if the large write
      // failed, and then the contents taken before the loop are still the right ones to compare
      // with.
      const DSStatus grown = count ? store.WriteBlobAt(value->data(), 10, 1, static_cast<uint32_t>(value->size())) : 0;
      for (DSStatus s : {added, grown})
        if (s) {
          ++failures;
          EXPECT_EQ(s, DSERR_NOMEMORY);
        }
      if (grown) {
        EXPECT_EQ(Texts(Contents(store))[0], Texts(before)[0]);  // the blob as it was
      }
    }
    // Asked while the guard is alive, since its destructor resets the hook. The first n that the
    // run does not reach has had no failure, so all allocations before it have been tried.
    if (!guard.Fired(n)) break;
  }
  // Without this, a hook that never failed anything would let the test pass with nothing tried.
  EXPECT_GT(failures, 0u);
}
