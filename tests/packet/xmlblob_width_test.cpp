// A blob without subtype whose descriptor carries a size (units1) saved as
// XML: its document once carried that size as WIDTH, which reads back as
// fixed bytes of that width, so the blob came back cut to it. It loads as
// the blob again with every byte, and the document saves again to the byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/packet/save_fixture.h"

namespace packet_test {
namespace {

TEST(XmlBlobWidth, ABlobWithASizeComesBackWhole) {
  for (int32_t units : {0, 10, 300}) {
    for (uint32_t mode : {5u, 13u}) {
      SCOPED_TRACE(testing::Message() << "units1 " << units << ", mode " << mode);
      DatasetRef defined;
      ASSERT_EQ(defined.Define({Fld("ID", fldINT32), Fld("B", fldBLOB, units), Fld("M", fldBLOB, units, 0, fldstMEMO)}), 0);
      ASSERT_EQ(defined->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
      const std::vector<uint8_t> blob(100, 'x');
      std::vector<uint8_t> b(defined->recordSize, 0);
      const int32_t id = 1;
      ASSERT_EQ(defined->WriteBufferField(b.data(), 1, &id), 0);
      ASSERT_EQ(defined->WriteBufferBlob(b.data(), 2, 0, blob.data(), 100), 0);
      ASSERT_EQ(defined->WriteBufferBlob(b.data(), 3, 0, blob.data(), 100), 0);
      ASSERT_EQ(defined->InsertStored(b.data(), nullptr), 0);
      ASSERT_EQ(defined->SetBaseProperty(BASEPROP_STREAM_FORMAT, mode), 0);
      DSStatus status = -1;
      const std::vector<uint8_t> document = SaveBytes(defined.get(), &status);
      ASSERT_EQ(status, 0);
      DatasetRef loaded;
      ASSERT_EQ(LoadBytes(loaded, document), 0);
      for (uint32_t f : {2u, 3u}) {
        EXPECT_EQ(+loaded->Field(f).fieldType, fldBLOB) << f;
        EXPECT_EQ(StoredText(loaded.get(), 1, f), "0" + std::string(100, 'x')) << f;
      }
      ASSERT_EQ(loaded->SetBaseProperty(BASEPROP_STREAM_FORMAT, mode), 0);
      EXPECT_EQ(SaveBytes(loaded.get()), document);
    }
  }
}

}  // namespace
}  // namespace packet_test
