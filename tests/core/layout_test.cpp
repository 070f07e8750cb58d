/*
 * Checks the record layout a dataset computes from a list of field descriptors. The tests pass
 * descriptors to Define, or to AddFieldDescriptor on a dataset already defined, then compare the
 * stored descriptors and record size, or the returned status, with values worked out by hand. The
 * layout they expect puts the field values first, packed in field order, and after them one blank
 * byte per field, containers included. A new dataset is made for every table row, so no case
 * depends on an earlier one.
 */
#include <gtest/gtest.h>

#include "tests/core/dataset_fixture.h"

TEST(Layout, LengthOfEveryFieldType) {
  // The first four numbers are given, the last two expected. Strings add one byte to units1 (10
  // gives 11), varying bytes and wide strings two (20 gives 22, 40 gives 42). A decimal of p
  // digits takes (p + 1) / 2 + 2 bytes, so 5 gives 5 and 32 gives 18. Where only a length is
  // given, units1 is derived from it: a string of length 11 has 10.
  struct Case {
    int32_t type, units1, subtype, length;
    int32_t wantLength, wantUnits1;
  } cases[] = {
      {fldZSTRING, 10, 0, 0, 11, 10},  {fldZSTRING, 0, 0, 11, 11, 10},
      {fldDATE, 0, 0, 0, 4, 1},        {fldBLOB, 0, fldstMEMO, 0, 4, 0},
      {fldBOOL, 0, 0, 0, 2, 1},        {fldINT16, 0, 0, 0, 2, 1},
      {fldINT32, 0, 0, 0, 4, 1},       {fldFLOAT, 0, 0, 0, 8, 1},
      {fldBCD, 32, 0, 0, 18, 32},      {fldBCD, 0, 0, 0, 34, 1},
      {fldBCD, 5, 0, 0, 5, 5},         {fldFMTBCD, 20, 0, 0, 12, 20},
      {fldBYTES, 7, 0, 0, 7, 7},       {fldBYTES, 0, 0, 9, 9, 9},
      {fldTIME, 0, 0, 0, 4, 1},        {fldTIMESTAMP, 0, 0, 0, 8, 1},
      {fldUINT16, 0, 0, 0, 2, 1},      {fldUINT32, 0, 0, 0, 4, 1},
      {fldFLOATIEEE, 0, 0, 0, 10, 1},  {fldVARBYTES, 20, 0, 0, 22, 20},
      {fldVARBYTES, 20, fldstBINARY, 0, 22, 20},
      {fldINT64, 0, 0, 0, 8, 1},       {fldUINT64, 0, 0, 0, 8, 1},
      {fldREF, 0, 0, 12, 12, 1},       {fldSQLTIMESTAMP, 0, 0, 0, 16, 1},
      {fldINT8, 0, 0, 0, 2, 1},        {fldUINT8, 0, 0, 0, 2, 1},
      {fldBOOL8, 0, 0, 0, 2, 1},       {fldBOOL32, 0, 0, 0, 4, 1},
      {fldUNICODE, 40, fldstUNICODE, 0, 42, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " units1 " << c.units1);
    DatasetRef ds;
    // The four-byte N behind the tested field shows where that field ends. For the decimal of 32
    // digits N starts at 18, the blank bytes are 22 and 23, and the record has 24 bytes.
    ASSERT_EQ(ds.Define({Fld("F", c.type, c.units1, 0, c.subtype, c.length), Fld("N", fldINT32)}), 0);
    auto d = ds.Descriptors();
    // The unary plus hands the macro a promoted copy of the member instead of a reference to it.
    EXPECT_EQ(+d[0].length, c.wantLength);
    EXPECT_EQ(+d[0].units1, c.wantUnits1);
    EXPECT_EQ(+d[0].offset, 0);
    EXPECT_EQ(+d[1].offset, c.wantLength);
    EXPECT_EQ(+d[0].blankOffset, c.wantLength + 4);
    EXPECT_EQ(+d[1].blankOffset, c.wantLength + 5);
    EXPECT_EQ(+ds.Info().recordSize, c.wantLength + 4 + 2);
  }
}

// NAME takes 11 bytes with its terminator and ID bytes 11 to 14, which leaves 15 and 16 for the
// blanks. Field numbers start at 1, while the vector is indexed from 0.
TEST(Layout, StringAndIntegerRecordIsSeventeenBytes) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("NAME", fldZSTRING, 10), Fld("ID", fldINT32)}), 0);
  auto d = ds.Descriptors();
  EXPECT_EQ(+ds.Info().recordSize, 17);
  EXPECT_EQ(+d[0].blankOffset, 15);
  EXPECT_EQ(+d[1].blankOffset, 16);
  EXPECT_EQ(+d[0].fieldNo, 1);
  EXPECT_EQ(+d[1].fieldNo, 2);
}

// Defining fields resets the dataset, so the stream format applies to fields
// added afterwards (and to fields loaded from an XML packet).
TEST(Layout, VaryingBytesBecomeBlobsOrFixedBytesInXmlStreams) {
  // A memo subtype gives a blob in format 0 already; binary does so only in format 5. Without a
  // subtype, format 5 drops the two extra bytes, so 22 becomes 20, and a GUID stays varying in
  // both type and length.
  struct Case {
    int32_t subtype;
    uint32_t streamFormat;
    int32_t wantType, wantLength;
  } cases[] = {
      {fldstMEMO, 0, fldBLOB, 4},       {fldstBINARY, 0, fldVARBYTES, 22},
      {fldstBINARY, 5, fldBLOB, 4},     {fldstHMEMO, 5, fldBLOB, 4},
      {0, 5, fldBYTES, 20},             {0, 0, fldVARBYTES, 22},
      {fldstGUID, 5, fldVARBYTES, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "subtype " << c.subtype << " format " << c.streamFormat);
    DatasetRef ds;
    ASSERT_EQ(ds.Define({Fld("I", fldINT32)}), 0);
    ds->SetBaseProperty(BASEPROP_STREAM_FORMAT, c.streamFormat);
    FieldDescriptor v = Fld("V", fldVARBYTES, 20, 0, c.subtype);
    v.calcKind = 1;
    ASSERT_EQ(ds->AddFieldDescriptor(&v), 0);
    auto d = ds.Descriptors();
    EXPECT_EQ(+d[1].fieldType, c.wantType);
    EXPECT_EQ(+d[1].length, c.wantLength);
  }
}

TEST(Layout, Refusals) {
  struct Case {
    const char* what;
    FieldDescriptor field;
    // A string or bytes field with no size at all is an invalid parameter; the other refusals are
    // invalid field types.
    DSStatus expected;
  } cases[] = {
      {"string without length or units", Fld("S", fldZSTRING), DSERR_INVALIDPARAM},
      {"bytes without length or units", Fld("B", fldBYTES), DSERR_INVALIDPARAM},
      {"bytes above 65531", Fld("B", fldBYTES, 65532), DSERR_INVALIDFLDTYPE},
      {"ADT without children", Fld("A", fldADT, 0), DSERR_INVALIDFLDTYPE},
      {"reference without length", Fld("R", fldREF), DSERR_INVALIDFLDTYPE},
      {"unknown type without length", Fld("X", 99), DSERR_INVALIDFLDTYPE},
      {"decimal of 65 digits", Fld("D", fldBCD, 65), DSERR_INVALIDFLDTYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DatasetRef ds;
    EXPECT_EQ(ds.Define({c.field}), c.expected);
    // A refused definition must leave no fields behind.
    EXPECT_EQ(+ds.Info().fieldCount, 0);
  }
  // The largest accepted size, one below the refused 65532 in the table.
  DatasetRef ok;
  EXPECT_EQ(ok.Define({Fld("B", fldBYTES, 65531)}), 0);
}

TEST(Layout, ContainersNumberTheirDescendants) {
  // ADT(Addr){ City, ADT(Geo){ Lat, Lon } }, Id
  DatasetRef ds;
  // The list is flat: a container is followed directly by its children, and its units1 counts only
  // the direct ones.
  ASSERT_EQ(ds.Define({Fld("Addr", fldADT, 2), Fld("City", fldZSTRING, 20), Fld("Geo", fldADT, 2),
                       Fld("Lat", fldFLOAT), Fld("Lon", fldFLOAT), Fld("Id", fldINT32)}),
            0);
  auto d = ds.Descriptors();
  ASSERT_EQ(d.size(), 6u);
  // units2 comes back as the count of descendants at every depth: City, Geo, Lat and Lon for Addr.
  EXPECT_EQ(+d[0].units2, 4);
  EXPECT_EQ(+d[2].units2, 2);
  // Parents are field numbers counted from 1; 0 marks a top-level field.
  const uint16_t parents[] = {0, 1, 1, 3, 3, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d[i].parentNo, parents[i]) << i;
  // Containers have no bytes of their own. City fills 0 to 20, Lat starts at 21, Lon at 29 and Id
  // at 37, so values end at 41 and six blank bytes follow.
  EXPECT_EQ(+d[0].length, 0);
  EXPECT_EQ(+d[1].offset, 0);
  EXPECT_EQ(+d[3].offset, 21);
  EXPECT_EQ(+d[5].offset, 37);
  EXPECT_EQ(+ds.Info().recordSize, 41 + 6);

  char name[128] = {};
  // The buffer works both ways: its first four bytes carry the field number in, and the dotted
  // name overwrites them.
  uint32_t f = 4;
  std::memcpy(name, &f, 4);
  ASSERT_EQ(ds->GetBaseProperty(BASEPROP_FULL_FIELD_NAME, name), 0);
  EXPECT_STREQ(name, "Addr.Geo.Lat");
  uint32_t parent = 5;
  ASSERT_EQ(ds->GetBaseProperty(BASEPROP_PARENT_FIELD, &parent), 0);
  EXPECT_EQ(parent, 3u);
  for (uint32_t bad : {0u, 7u}) {
    uint32_t value = bad;
    EXPECT_EQ(ds->GetBaseProperty(BASEPROP_PARENT_FIELD, &value), DSERR_INVALIDPARAM);
    // The number has to be written again, since the buffer still holds the name from the earlier
    // call.
    std::memcpy(name, &bad, 4);
    EXPECT_EQ(ds->GetBaseProperty(BASEPROP_FULL_FIELD_NAME, name), DSERR_INVALIDPARAM);
  }
}

TEST(Layout, TableOfLayouts) {
  struct Want {
    int32_t length, offset;
    uint16_t parent;
  };
  // An array's element is given once but expected once per element, so want can be longer than
  // given. In the array of ADTs, P with X and Y appears twice: the second P is field 5, starts at
  // 8, and is the parent of the last two fields.
  struct Case {
    const char* what;
    std::vector<FieldDescriptor> given;
    std::vector<Want> want;
    uint32_t blobs;
  } cases[] = {
      {"scalars packed without alignment",
       {Fld("B", fldBOOL8), Fld("I", fldINT32), Fld("D", fldBCD, 5, 2), Fld("T", fldSQLTIMESTAMP)},
       {{2, 0, 0}, {4, 2, 0}, {5, 6, 0}, {16, 11, 0}},
       0},
      {"blobs and a memo from varying bytes",
       {Fld("M", fldBLOB, 0, 0, fldstMEMO), Fld("V", fldVARBYTES, 10, 0, fldstMEMO), Fld("G", fldBLOB, 0, 0, fldstGRAPHIC)},
       {{4, 0, 0}, {4, 4, 0}, {4, 8, 0}},
       3},
      {"array of integers",
       {Fld("Arr", fldARRAY, 3), Fld("E", fldINT16), Fld("After", fldINT32)},
       {{0, 0, 0}, {2, 0, 1}, {2, 2, 1}, {2, 4, 1}, {4, 6, 0}},
       0},
      {"array of ADTs",
       {Fld("Arr", fldARRAY, 2), Fld("P", fldADT, 2), Fld("X", fldINT32), Fld("Y", fldBLOB, 0, 0, fldstMEMO)},
       {{0, 0, 0}, {0, 0, 1}, {4, 0, 2}, {4, 4, 2}, {0, 8, 1}, {4, 8, 5}, {4, 12, 5}},
       2},
      {"ADT holding an array",
       {Fld("A", fldADT, 2), Fld("S", fldZSTRING, 3), Fld("Arr", fldARRAY, 2), Fld("E", fldFLOAT)},
       {{0, 0, 0}, {4, 0, 1}, {0, 4, 1}, {8, 4, 3}, {8, 12, 3}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DatasetRef ds;
    ASSERT_EQ(ds.Define(c.given), 0);
    // This must stop the test on a mismatch, because the loop below indexes want by field.
    ASSERT_EQ(ds->fieldCount, c.want.size());
    int32_t valueArea = 0;
    // Containers add 0, so nested values are counted once. The scalars give 2 + 4 + 5 + 16 = 27,
    // with blanks at 27 to 30 and a record of 31 bytes.
    for (const Want& w : c.want) valueArea += w.length;
    for (uint32_t i = 0; i < ds->fieldCount; ++i) {
      SCOPED_TRACE(i + 1);
      const FieldDescriptor& f = ds->fields[i];
      EXPECT_EQ(f.length, c.want[i].length);
      EXPECT_EQ(f.offset, c.want[i].offset);
      EXPECT_EQ(f.parentNo, c.want[i].parent);
      EXPECT_EQ(f.fieldNo, i + 1);
      EXPECT_EQ(f.blankOffset, valueArea + static_cast<int32_t>(i));
    }
    EXPECT_EQ(ds->valueAreaSize, static_cast<uint32_t>(valueArea));
    EXPECT_EQ(ds->recordSize, valueArea + ds->fieldCount);
    EXPECT_EQ(ds->blobFieldCount, c.blobs);
    EXPECT_EQ(ds->blobStore != nullptr, c.blobs > 0);
  }
}

// Adding the extra bytes to INT32_MAX would overflow, and -1 + 2 would pass for a length of 1, so
// the units themselves have to be checked before any sum.
TEST(Layout, UnitsAtTheEndsOfTheirRangeAreRefused) {
  struct Case {
    const char* what;
    FieldDescriptor field;
  } cases[] = {
      {"string of the largest units1", Fld("S", fldZSTRING, INT32_MAX)},
      {"varying bytes of the largest units1", Fld("V", fldVARBYTES, INT32_MAX)},
      {"wide string of the largest units1", Fld("W", fldUNICODE, INT32_MAX)},
      {"varying bytes of negative units1", Fld("V", fldVARBYTES, -1)},
      {"wide string of negative units1", Fld("W", fldUNICODE, -2)},
      {"string of the smallest length", Fld("S", fldZSTRING, 0, 0, 0, INT32_MIN)},
      {"decimal of negative precision", Fld("D", fldBCD, -1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DatasetRef ds;
    EXPECT_EQ(ds.Define({c.field}), DSERR_INVALIDFLDTYPE);
  }
}

TEST(Layout, ARecordPastTwoGigabytesIsRefused) {
  // 33,000 elements of 65,531 bytes each: every field fits, their sum does not.
  DatasetRef big;
  // 33,000 × 65,531 is 2,162,523,000, above the signed 32-bit limit of 2,147,483,647.
  EXPECT_EQ(big.Define({Fld("A", fldARRAY, 33'000), Fld("E", fldZSTRING, 65'530)}), DSERR_INVALIDFLDTYPE);
  DatasetRef fits;
  // 32,000 elements need 2,096,992,000 bytes, and the 32,001 blank bytes still fit below the
  // limit.
  EXPECT_EQ(fits.Define({Fld("A", fldARRAY, 32'000), Fld("E", fldZSTRING, 65'530)}), 0);
}
