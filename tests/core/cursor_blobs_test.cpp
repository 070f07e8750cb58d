// Blobs through the cursor: sizes, reads, writes at an offset, and which old
// blobs a new one releases.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/blobstore.h"
#include "tests/core/cursor_fixture.h"

namespace {
class CursorBlobs : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    Load({10});
    cursor = std::make_unique<CursorRef>(ds.get());
    ASSERT_EQ((*cursor)->StepBy(1), 0);
    record.assign(RecordSize(c()), 0);
    ASSERT_EQ(c()->ReadCurrentRecord(record.data()), 0);
  }
  DSCursor* c() { return cursor->get(); }
  DSStatus Write(const std::string& text, uint32_t offset = 0) {
    return c()->WriteBlob(record.data(), kMemo, offset, text.data(), static_cast<uint32_t>(text.size()));
  }
  std::string Read(uint8_t* from, uint32_t offset = 0) {
    char bytes[64] = {};
    uint32_t length = sizeof bytes;
    DSStatus status = c()->ReadBlob(from, kMemo, offset, bytes, &length);
    return status ? "status " + std::to_string(status) : std::string(bytes, length);
  }
  int32_t HandleIn(const uint8_t* from) {
    int32_t handle = 0;
    std::memcpy(&handle, from + 19, sizeof handle);  // Memo's value offset
    return handle;
  }
  // Stores the buffer as the current record's new version.
  void Store() { ASSERT_EQ(c()->ReplaceCurrent(record.data()), 0); }

  std::unique_ptr<CursorRef> cursor;
  std::vector<uint8_t> record;
};
}  // namespace

TEST_F(CursorBlobs, WriteReadAndSize) {
  uint32_t size = 7;
  ASSERT_EQ(c()->GetBlobSize(record.data(), kMemo, &size), 0);
  EXPECT_EQ(size, 0u);  // blank
  EXPECT_EQ(Read(record.data()), "status 9740");
  ASSERT_EQ(Write("hello world"), 0);
  ASSERT_EQ(c()->GetBlobSize(record.data(), kMemo, &size), 0);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(Read(record.data()), "hello world");
  EXPECT_EQ(Read(record.data(), 6), "world");
  // Within the blob in place; past its end the blob is cut and extended.
  ASSERT_EQ(Write("J", 0 + 6), 0);
  EXPECT_EQ(Read(record.data()), "hello Jorld");
  ASSERT_EQ(Write("!!", 11), 0);
  EXPECT_EQ(Read(record.data()), "hello Jorld!!");
  // A length given caps the copy.
  char two[2] = {};
  uint32_t length = 2;
  ASSERT_EQ(c()->ReadBlob(record.data(), kMemo, 0, two, &length), 0);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(std::string(two, 2), "he");
  // Stored, the current record's blob is read without a buffer.
  Store();
  ASSERT_EQ(c()->GetBlobSize(nullptr, kMemo, &size), 0);
  EXPECT_EQ(size, 13u);
  EXPECT_EQ(Read(nullptr), "hello Jorld!!");
}

TEST_F(CursorBlobs, NoDataMakesTheFieldBlank) {
  ASSERT_EQ(Write("abc"), 0);
  ASSERT_EQ(c()->WriteBlob(record.data(), kMemo, 0, "x", 0), 0);
  int32_t blank = 0;
  ASSERT_EQ(c()->ReadField(record.data(), kMemo, nullptr, &blank), 0);
  EXPECT_EQ(blank, BLANKSTATE_BLANK);
  EXPECT_EQ(Read(record.data()), "status 9740");
  ASSERT_EQ(Write("abc"), 0);
  ASSERT_EQ(c()->WriteBlob(record.data(), kMemo, 0, nullptr, 5), 0);
  EXPECT_EQ(Read(record.data()), "status 9740");
  // At an offset a blank field has no blob to write into.
  EXPECT_EQ(Write("abc", 2), DSERR_FIELDISBLANK);
}

TEST_F(CursorBlobs, Refusals) {
  uint32_t size = 0;
  char byte = 0;
  uint32_t one = 1;
  // A field that holds no handle.
  EXPECT_EQ(c()->GetBlobSize(record.data(), kName, &size), DSERR_INVALIDFLDTYPE);
  EXPECT_EQ(c()->ReadBlob(record.data(), kId, 0, &byte, &one), DSERR_INVALIDFLDTYPE);
  EXPECT_EQ(c()->WriteBlob(record.data(), kPrice, 0, "x", 1), DSERR_INVALIDFLDTYPE);
  EXPECT_EQ(c()->WriteBlob(nullptr, kMemo, 0, "x", 1), DSERR_INVALIDPARAM);
  // Handles the store does not have, or that were not fetched.
  struct Case {
    int32_t handle;
    DSStatus status;
    uint32_t size;
  } cases[] = {{99, DSERR_INVALIDBLOBHANDLE, 0}, {-40, DSERR_BLOBNOTFETCHED, static_cast<uint32_t>(-40)}};
  for (bool withStore : {false, true}) {
    if (withStore) {
      ASSERT_EQ(Write("abc"), 0);
    }
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.handle << (withStore ? " with a store" : ""));
      ASSERT_EQ(c()->WriteField(record.data(), kMemo, &k.handle), 0);
      size = 0;
      EXPECT_EQ(c()->GetBlobSize(record.data(), kMemo, &size), k.status);
      EXPECT_EQ(size, k.size);
      EXPECT_EQ(c()->ReadBlob(record.data(), kMemo, 0, &byte, &one), k.status);
      EXPECT_EQ(Write("x", 1), k.status);
    }
  }
}

TEST_F(CursorBlobs, WithLoggingOnTheOldBlobStaysForTheOriginalVersion) {
  SetLogging(false);
  ASSERT_EQ(Write("first"), 0);
  Store();  // in place: the loaded record holds it
  SetLogging(true);
  ASSERT_EQ(c()->ReadCurrentRecord(record.data()), 0);
  ASSERT_EQ(Write("second"), 0);
  Store();
  EXPECT_EQ(Read(nullptr), "second");
  std::vector<uint8_t> original(record.size(), 0);
  ASSERT_EQ(c()->GetCursorProperty(CURPROP_ORIGINAL_RECORD, original.data()), 0);
  EXPECT_EQ(Read(original.data()), "first");
  ASSERT_EQ(c()->UndoLastEdit(TRUE), 0);
  EXPECT_EQ(Read(nullptr), "first");
}

TEST_F(CursorBlobs, WithLoggingOffOnlyTheEditsOwnBlobIsReleased) {
  SetLogging(false);
  ASSERT_EQ(Write("stored"), 0);
  Store();
  const int32_t stored = HandleIn(record.data());
  // A new blob for the stored record's field: the stored one stays, since
  // the edit may still be abandoned.
  ASSERT_EQ(c()->ReadCurrentRecord(record.data()), 0);
  ASSERT_EQ(Write("draft"), 0);
  EXPECT_NE(HandleIn(record.data()), stored);
  EXPECT_EQ(Read(nullptr), "stored");
  EXPECT_EQ(ds->blobStore->Count(), 2u);
  // The edit's own blob goes when the edit writes another.
  ASSERT_EQ(Write("final"), 0);
  EXPECT_EQ(ds->blobStore->Count(), 2u);
  EXPECT_EQ(Read(record.data()), "final");
  // Abandoned: the stored record keeps its blob.
  ASSERT_EQ(ds->FreeBlobs(0), 0);
  EXPECT_EQ(Read(nullptr), "stored");
  // Posted: the record takes the new one.
  ASSERT_EQ(Write("posted"), 0);
  Store();
  EXPECT_EQ(Read(nullptr), "posted");
}
