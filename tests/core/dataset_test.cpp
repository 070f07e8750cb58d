/*
 * Checks a dataset on its own, without cursors or loaded records: how it lays out, expands and
 * refuses field descriptors, which properties can be read and set, and how it finds error texts
 * and indexes. A test holds its own DatasetRef, so no state passes from one test to another. Where
 * fields are needed, Define comes first, because it also creates the two built-in indexes that
 * later index calls build on. Results are then read back through the info record, the descriptors
 * or single properties and compared with literal values. A status of 0 means success.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/dsidx.h"
#include "engine/core/messages.h"
#include "tests/core/dataset_fixture.h"

namespace {
// Keeps the descriptor order, so one vector comparison checks the number, order and spelling of
// the names together.
std::vector<std::string> Names(const std::vector<FieldDescriptor>& d) {
  std::vector<std::string> out;
  for (const auto& f : d) out.emplace_back(f.name);
  return out;
}
}  // namespace

TEST(DefineFields, DefinesOnceAndKeepsTheFirstName) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("A", fldINT32)}, "first"), 0);
  // A second definition reports success but changes nothing: the dataset keeps its single field A
  // and its first name.
  EXPECT_EQ(ds.Define({Fld("B", fldINT16), Fld("C", fldINT16)}, "second"), 0);
  BaseInfo info = ds.Info();
  EXPECT_STREQ(info.name, "first");
  // The unary plus makes a copy. The info record is packed, with this count at offset 261, and
  // EXPECT_EQ takes its arguments by reference, which cannot bind to a misaligned packed member.
  EXPECT_EQ(+info.fieldCount, 1);
  EXPECT_EQ(+info.bookmarkSize, 20);
}

TEST(DefineFields, BaseInfoRecord) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("NAME", fldZSTRING, 10), Fld("ID", fldINT32)}, "people"), 0);
  ds->SetBaseProperty(BASEPROP_READ_ONLY, static_cast<uint32_t>(-1));
  BaseInfo info;
  // The filler makes sure that zeros found later were written by GetBaseInfo and were not there by
  // chance.
  std::memset(&info, 0xCC, sizeof info);
  ASSERT_EQ(ds->GetBaseInfo(&info), 0);
  auto* raw = reinterpret_cast<const uint8_t*>(&info);
  // Reads by byte offset to pin the binary layout, which the member names alone would not. It goes
  // through memcpy because these offsets are not multiples of four.
  auto at = [&](size_t offset) {
    int32_t v;
    std::memcpy(&v, raw + offset, 4);
    return v;
  };
  EXPECT_STREQ(info.name, "people");
  EXPECT_EQ(raw[6], 0);
  EXPECT_EQ(at(261), 2);    // fields
  // A ZSTRING of 10 takes 11 bytes with its terminator, the INT32 takes 4, and each of the two
  // fields adds one state byte: 11 + 4 + 2 = 17.
  EXPECT_EQ(at(265), 17);   // record size
  EXPECT_EQ(at(269), 20);   // bookmark size
  EXPECT_EQ(at(273), 1);    // read-only: any non-zero value is stored as 1
  EXPECT_EQ(at(277), 2);    // DEFAULT_ORDER and CHANGEINDEX
  EXPECT_EQ(at(281), 0);
  EXPECT_EQ(at(285), 0);
  EXPECT_EQ(at(289), 0);
  for (size_t i = 293; i < 325; ++i) EXPECT_EQ(raw[i], 0) << i;
}

TEST(DefineFields, LongNamesAreCutAtTheInfoRecordsRoom) {
  DatasetRef ds;
  std::string longName(400, 'x');
  ASSERT_EQ(ds.Define({Fld("A", fldINT32)}, longName.c_str()), 0);
  // The name has bytes 0 to 260 of the record, so 260 characters and a terminator fit in front of
  // the field count at 261.
  EXPECT_EQ(std::string(ds.Info().name), std::string(260, 'x'));
}

TEST(DefineFields, ArrayOfAdtExpandsAndCollapsesForTheClient) {
  // Array of 3 elements of an ADT with 2 children: 4 descriptors given.
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("Pts", fldARRAY, 3), Fld("Pt", fldADT, 2), Fld("X", fldINT32),
                       Fld("Y", fldINT32)}),
            0);
  auto all = ds.Descriptors();
  // The one element given is repeated for each index: 1 array + 3 x (1 ADT + 2 children) = 10
  // descriptors.
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(Names(all), (std::vector<std::string>{"Pts", "Pts[0]", "X", "Y", "Pts[1]", "X", "Y",
                                                  "Pts[2]", "X", "Y"}));
  // After expansion units2 counts the descendants: 9 below the array and 2 below each ADT. Parents
  // are given by field number, which is one more than the vector index, so all[5], the X of
  // Pts[1], names parent 5, which is all[4].
  EXPECT_EQ(+all[0].units2, 9);
  EXPECT_EQ(+all[4].units2, 2);
  EXPECT_EQ(+all[4].parentNo, 1);
  EXPECT_EQ(+all[5].parentNo, 5);
  // Containers take no value bytes. The last Y is the sixth INT32, so it starts at 5 x 4 = 20.
  EXPECT_EQ(+all[9].offset, 20);

  // This setting changes what is reported: each array shows its first element only, which leaves 1
  // + 3 = 4 descriptors.
  ds->SetBaseProperty(BASEPROP_CLIENT_FIELDS, 1);
  EXPECT_EQ(+ds.Info().fieldCount, 4);
  auto client = ds.Descriptors();
  EXPECT_EQ(Names(client), (std::vector<std::string>{"Pts", "Pts[0]", "X", "Y"}));

  char name[128] = {};
  // The buffer works both ways: its first four bytes carry the field number in, and the name comes
  // back over them. The number counts expanded fields even while the client view is on, so 9 is
  // the X of the third element, all[8] above.
  uint32_t f = 9;
  std::memcpy(name, &f, 4);
  ASSERT_EQ(ds->GetBaseProperty(BASEPROP_FULL_FIELD_NAME, name), 0);
  EXPECT_STREQ(name, "Pts[2].X");
}

TEST(DefineFields, AlreadyExpandedArraysAreKeptAndCountedOnceForTheClient) {
  DatasetRef ds;
  // A units2 of 2 says that both elements are already listed, so nothing is repeated. With units2
  // left at 0, the field after the array would be taken as a pattern to copy.
  ASSERT_EQ(ds.Define({Fld("A", fldARRAY, 2, 2), Fld("A[0]", fldINT16), Fld("A[1]", fldINT16),
                       Fld("Z", fldINT32)}),
            0);
  EXPECT_EQ(ds.Descriptors().size(), 4u);
  ds->SetBaseProperty(BASEPROP_CLIENT_FIELDS, 1);
  // The client view skips A[1] but goes on with the field that follows the array.
  EXPECT_EQ(Names(ds.Descriptors()), (std::vector<std::string>{"A", "A[0]", "Z"}));
}

TEST(DefineFields, ElementNamesAreCutToFit) {
  DatasetRef ds;
  std::string longName(31, 'n');
  ASSERT_EQ(ds.Define({Fld(longName.c_str(), fldARRAY, 12), Fld("e", fldINT32)}), 0);
  auto d = ds.Descriptors();
  // Elements take the array's name, not that of the pattern field. The name gives way to the index
  // so that the total stays at 31 characters: 28 + 3 for [0], 27 + 4 for [11].
  EXPECT_EQ(std::string(d[1].name), std::string(28, 'n') + "[0]");
  EXPECT_EQ(std::string(d[12].name), std::string(27, 'n') + "[11]");
}

// Each case breaks one size rule. For example, an array of 2 elements with a one-field group must
// have a units2 of 0 or 2 x 1 = 2, so 3 is refused.
TEST(DefineFields, MalformedContainersAreRefusedAndLeaveTheDatasetUndefined) {
  struct Case {
    const char* what;
    std::vector<FieldDescriptor> fields;
  } cases[] = {
      {"array last", {Fld("I", fldINT32), Fld("A", fldARRAY, 3)}},
      {"array without elements", {Fld("A", fldARRAY, 0), Fld("I", fldINT32)}},
      {"ADT children past the end", {Fld("S", fldADT, 3), Fld("I", fldINT32)}},
      {"ADT descendants past the end", {Fld("S", fldADT, 1, 5), Fld("I", fldINT32)}},
      {"array units2 not units1 x group", {Fld("A", fldARRAY, 2, 3), Fld("I", fldINT32),
                                           Fld("J", fldINT32), Fld("K", fldINT32)}},
      {"expanded array past the end", {Fld("A", fldARRAY, 3, 3), Fld("I", fldINT32)}},
      {"nothing", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    DatasetRef ds;
    std::vector<FieldDescriptor> fields = c.fields;
    FieldDescriptor unused{};
    // An empty vector may return a null pointer from data(), so a real descriptor is passed
    // instead. The refusal then rests on the count of zero.
    FieldDescriptor* given = fields.empty() ? &unused : fields.data();
    EXPECT_EQ(ds->DefineFields(static_cast<uint32_t>(fields.size()), given, "name"),
              DSERR_INVALIDPARAM);
    BaseInfo info = ds.Info();
    // The name passed along must not stick either, since a later definition would then find the
    // dataset half set up.
    EXPECT_STREQ(info.name, "");
    EXPECT_EQ(+info.fieldCount, 0);
    // Still undefined: a later definition takes.
    EXPECT_EQ(ds.Define({Fld("OK", fldINT32)}), 0);
    EXPECT_EQ(+ds.Info().fieldCount, 1);
  }
}

TEST(DefineFields, AutoincrementFieldIsTheFirstFourByteAutoinc) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("S", fldINT16, 0, 0, fldstAUTOINC), Fld("A", fldINT32, 0, 0, fldstAUTOINC)}),
            0);
  // S is marked as autoincrement too but is only two bytes wide, so the search passes over it and
  // settles on field 2.
  EXPECT_EQ(ds->autoIncField, 2u);
  EXPECT_EQ(ds.Prop(BASEPROP_NO_AUTOINC), 0u);
  EXPECT_EQ(ds->SetBaseProperty(BASEPROP_NO_AUTOINC, 1), 0);
  EXPECT_EQ(ds.Prop(BASEPROP_NO_AUTOINC), 1u);
  // Switching it on while it is already on is refused; switching it off is accepted.
  EXPECT_EQ(ds->SetBaseProperty(BASEPROP_NO_AUTOINC, 1), DSERR_NOTSUPPORTED);
  EXPECT_EQ(ds->SetBaseProperty(BASEPROP_NO_AUTOINC, 0), 0);
}

TEST(DefineFields, DefinesDefaultOrderAndChangeIndex) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("A", fldINT32)}), 0);
  // Must hold before the descriptors are fetched: GetIndexDescriptors is given no array size, and
  // d has room for two.
  ASSERT_EQ(+ds.Info().indexCount, 2);
  IndexDescriptor d[2];
  std::memset(d, 0xCC, sizeof d);
  ASSERT_EQ(ds->GetIndexDescriptors(d), 0);
  EXPECT_STREQ(d[0].name, "DEFAULT_ORDER");
  EXPECT_EQ(+d[0].fieldCount, 0);
  EXPECT_STREQ(d[1].name, "CHANGEINDEX");
  EXPECT_EQ(+d[1].fieldCount, 0);
  DSIDX* index = nullptr;
  // An empty name stands for the default order.
  EXPECT_EQ(ds->FindIndexByName("", &index), 0);
  EXPECT_EQ(index, ds->defaultIndex);
  EXPECT_EQ(index->id, 1u);
  EXPECT_EQ(ds->FindIndexByName("CHANGEINDEX", &index), 0);
  EXPECT_EQ(index->id, 2u);
  EXPECT_EQ(ds->FindIndexByName("changeindex", &index), DSERR_NOSUCHINDEX);  // case counts
  // A failed lookup clears the output, which still held the change index from the call before.
  EXPECT_EQ(index, nullptr);
}

TEST(AddFieldDescriptor, AddsCalculatedFieldsByName) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("ID", fldINT32), Fld("NAME", fldZSTRING, 10)}), 0);
  FieldDescriptor calc = Fld("TOTAL", fldFLOAT);
  // The caller passes 1 to ask for a calculated field, and the dataset reports it as 2.
  calc.calcKind = 1;
  ASSERT_EQ(ds->AddFieldDescriptor(&calc), 0);
  auto d = ds.Descriptors();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(+d[2].calcKind, 2);
  // The new field goes behind the stored values, 11 bytes for NAME and 4 for ID. The record then
  // holds 15 + 8 value bytes and three state bytes.
  EXPECT_EQ(+d[2].offset, 15);
  EXPECT_EQ(+d[2].fieldNo, 3);
  EXPECT_EQ(+ds.Info().recordSize, 15 + 8 + 3);

  struct Case {
    FieldDescriptor field;
    int32_t calcKind;
    DSStatus expected;
  } cases[] = {
      {Fld("TOTAL", fldFLOAT), 1, 0},                    // same calculated field: nothing added
      {Fld("TOTAL", fldINT32), 1, DSERR_NAMENOTUNIQUE},  // another type
      {Fld("ID", fldINT32), 1, DSERR_NAMENOTUNIQUE},     // a stored field
      {Fld("", fldINT32), 1, DSERR_INVALIDPARAM},
      {Fld("S", fldADT, 1), 1, DSERR_INVALIDPARAM},
      {Fld("R", fldARRAY, 1), 1, DSERR_INVALIDPARAM},
  };
  for (auto& c : cases) {
    c.field.calcKind = c.calcKind;
    EXPECT_EQ(ds->AddFieldDescriptor(&c.field), c.expected) << c.field.name;
  }
  // Neither the accepted repeat of TOTAL nor the refused fields changed the count.
  EXPECT_EQ(+ds.Info().fieldCount, 3);

  // Null takes the added fields back.
  ASSERT_EQ(ds->AddFieldDescriptor(nullptr), 0);
  EXPECT_EQ(+ds.Info().fieldCount, 2);
  EXPECT_EQ(+ds.Info().recordSize, 17);
}

TEST(AddFieldDescriptor, NeedsAFieldOrADefinition) {
  DatasetRef ds;
  // Null means taking back added fields, which needs a defined dataset; without one it is an error
  // and not a silent success.
  EXPECT_EQ(ds->AddFieldDescriptor(nullptr), DSERR_INVALIDPARAM);
}

TEST(BaseProperties, GetAndSetRules) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("A", fldINT32)}), 0);
  // Switches are stored as 0 or 1, so 5 and 9 read back as 1, while limits, modes and filters keep
  // the number given. Read-only is set by the first case and stays on, which does not stop the
  // later properties from being set.
  struct Case {
    uint32_t property;
    uint32_t set;
    uint32_t expectedGet;
  } cases[] = {
      {BASEPROP_READ_ONLY, 1, 1},         {BASEPROP_CONSTRAINTS_OFF, 5, 1},
      {BASEPROP_WRITER_MODE, 7, 7},       {BASEPROP_DELTA_BLOB_LIMIT, 1000, 1000},
      {BASEPROP_CLIENT_FIELDS, 1, 1},     {BASEPROP_UPDATE_MODE, 2, 2},
      {BASEPROP_STREAM_FORMAT, 5, 5},     {BASEPROP_DELETES_DISABLED, 1, 1},
      {BASEPROP_INSERTS_DISABLED, 9, 1},  {BASEPROP_EDITS_DISABLED, 1, 1},
      {BASEPROP_KEEP_BLANKS, 1, 1},       {BASEPROP_CHANGE_INDEX_FILTER, 4, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ds->SetBaseProperty(c.property, c.set), 0) << c.property;
    EXPECT_EQ(ds.Prop(c.property), c.expectedGet) << c.property;
  }

  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_LOGGING), 1u);
  ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0);
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_LOGGING), 0u);
  ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, static_cast<uint32_t>(-1));
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_LOGGING), 1u);

  ds->SetBaseProperty(BASEPROP_LINK_FLAGS, LINKFLAG_CASCADE_DELETES);
  ds->SetBaseProperty(BASEPROP_LINK_FLAGS, LINKFLAG_CASCADE_UPDATES);
  EXPECT_EQ(ds.Prop(BASEPROP_LINK_FLAGS), 12u);

  // These numbers get the same status as unknown ones, so a caller cannot tell from it whether a
  // property exists.
  for (uint32_t readOnlyProperty : {2u, 5u, 7u, 10u})
    EXPECT_EQ(ds->SetBaseProperty(readOnlyProperty, 1), DSERR_INVALIDPARAM) << readOnlyProperty;
  for (uint32_t unknown : {14u, 25u, 1000u}) {
    uint32_t value = 0;
    EXPECT_EQ(ds->GetBaseProperty(unknown, &value), DSERR_INVALIDPARAM) << unknown;
    EXPECT_EQ(ds->SetBaseProperty(unknown, 0), DSERR_INVALIDPARAM) << unknown;
  }
  // A null output is accepted for a known property.
  EXPECT_EQ(ds->GetBaseProperty(BASEPROP_READ_ONLY, nullptr), 0);
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_COUNT), 0u);
  EXPECT_EQ(ds.Prop(BASEPROP_SAVEPOINT), 0u);
  EXPECT_EQ(ds.Prop(BASEPROP_LIVE_RECORDS), 0u);
  EXPECT_EQ(ds.Prop(BASEPROP_IS_DELTA), 0u);
  EXPECT_EQ(ds->SetBaseProperty(BASEPROP_KEPT_READER, 0), DSERR_NOTSUPPORTED);  // no kept reader
  EXPECT_EQ(ds.Prop(BASEPROP_KEPT_READER), 0u);
  // Eight bytes wide because this property yields a pointer; the four-byte variable in Prop would
  // be too small for it.
  uint64_t unique = 0;
  EXPECT_EQ(ds->GetBaseProperty(BASEPROP_UNIQUE_INDEX, &unique), DSERR_NOSUCHINDEX);
}

TEST(BaseProperties, EditCounterReadResets) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("A", fldINT32)}), 0);
  ds->SetBaseProperty(BASEPROP_EDIT_COUNTER, 3);
  EXPECT_EQ(ds.Prop(BASEPROP_EDIT_COUNTER), 3u);
  // The read above returned 3 and reset the counter, so the second read finds 0. Reading this
  // property is therefore not free of effects.
  EXPECT_EQ(ds.Prop(BASEPROP_EDIT_COUNTER), 0u);
  // Emptying the dataset leaves the counter alone.
  ds->SetBaseProperty(BASEPROP_EDIT_COUNTER, 1);
  EXPECT_EQ(ds->RemoveAllRecords(), 0);
  EXPECT_EQ(ds.Prop(BASEPROP_EDIT_COUNTER), 1u);
}

TEST(BaseProperties, UniqueIndexIsAPointerSizedReference) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("A", fldINT32), Fld("B", fldINT32)}), 0);
  IndexDescriptor byB{};
  std::strcpy(byB.name, "BYB");
  byB.fieldCount = 1;
  byB.fields[0] = 2;
  byB.unique = 1;
  ASSERT_EQ(ds->DefineIndex(&byB), 0);
  DSIDX* index = nullptr;
  ASSERT_EQ(ds->GetBaseProperty(BASEPROP_UNIQUE_INDEX, &index), 0);
  // Must stop the test on null, because the next lines go through the pointer.
  ASSERT_NE(index, nullptr);
  EXPECT_STREQ(index->descriptor.name, "BYB");
  // The key length was left at 0 in the request; the dataset works it out from the INT32 field B.
  EXPECT_EQ(+index->descriptor.keyLength, 4);
}

TEST(ErrorText, MessageTable) {
  DatasetRef ds;
  struct Case {
    DSStatus code;
    const char* text;
  } cases[] = {
      {0, "Successful completion."},
      {8705, "At beginning of table."},
      {8706, "At end of table."},
      {9729, "Key violation."},
      {10038, "Field name can't be null, datapacket may be corrupted"},
      {11950, "Record or field constraint failed."},
      {16397, "Special case: wrong order of updates for fly-away!"},
      {16401, "Delayed fetching not supported for XML."},
      {0x12340000 | 8706, "At end of table."},  // only the low 16 bits count
  };
  for (const Case& c : cases) {
    char text[128];
    EXPECT_EQ(ds->GetErrorText(c.code, text), 0) << c.code;
    EXPECT_STREQ(text, c.text);
  }
  for (DSStatus none : {8451, 10058, 10060, 1, 8707, 65535}) {
    // The old text must be gone after a failed lookup, so the caller never shows a message that
    // belongs to another code.
    char text[128] = "stale";
    EXPECT_EQ(ds->GetErrorText(none, text), DSERR_OBJNOTFOUND) << none;
    EXPECT_STREQ(text, "");
  }
  // With a null buffer the call only tells whether the code has a text.
  EXPECT_EQ(ds->GetErrorText(9729, nullptr), 0);
}

TEST(ErrorText, EveryCodeOfTheTableHasItsText) {
  const uint32_t codes[] = {8705, 8706, 8708, 8709, 8710, 8712, 9473, 9729, 9732, 9734, 9740,
                            9985, 9986, 9997, 10000, 10009, 10010, 10022, 10030, 10035, 10038,
                            10502, 10756, 10757, 10763, 10767, 11871, 11950, 12289, 16385, 16386,
                            16387, 16388, 16389, 16392, 16393, 16394, 16395, 16396, 16397, 16398,
                            16399, 16400, 16401};
  // Guards the list itself: dropping or adding a code without changing the count fails to compile.
  // Code 0 has a text as well but is not counted here.
  static_assert(sizeof(codes) / sizeof(codes[0]) == 44);
  for (uint32_t code : codes) {
    const char* text = MessageText(code);
    ASSERT_NE(text, nullptr) << code;
    // Callers pass buffers of 128 bytes, so a text this short fits together with its terminator.
    EXPECT_LT(std::strlen(text), 127u) << code;
  }
}

TEST(IndexRegistry, DefineAndDropByName) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("A", fldINT32), Fld("M", fldBLOB, 0, 0, fldstMEMO)}), 0);
  IndexDescriptor byA{};
  std::strcpy(byA.name, "BYA");
  byA.fieldCount = 1;
  byA.fields[0] = 1;
  ASSERT_EQ(ds->DefineIndex(&byA), 0);
  // Repeating an identical definition is accepted and adds no index: the count of 3 is the two
  // built-in ones and BYA. The same name with another sort direction is refused.
  EXPECT_EQ(ds->DefineIndex(&byA), 0);  // the same again: nothing changes
  EXPECT_EQ(+ds.Info().indexCount, 3);
  IndexDescriptor other = byA;
  other.descending[0] = 1;
  EXPECT_EQ(ds->DefineIndex(&other), DSERR_NAMENOTUNIQUE);

  IndexDescriptor onBlob = byA;
  std::strcpy(onBlob.name, "BYM");
  // Field 2 is the blob, which cannot be a key, and the 3 tried next is past the last field. The
  // two mistakes give different statuses.
  onBlob.fields[0] = 2;
  EXPECT_EQ(ds->DefineIndex(&onBlob), DSERR_INVALIDFLDTYPE);
  onBlob.fields[0] = 3;
  EXPECT_EQ(ds->DefineIndex(&onBlob), DSERR_INVALIDPARAM);
  EXPECT_EQ(ds->DefineIndex(nullptr), DSERR_INVALIDPARAM);

  // An empty name keys the default order once.
  IndexDescriptor order = byA;
  order.name[0] = 0;
  EXPECT_EQ(ds->DefineIndex(&order), 0);
  EXPECT_EQ(+ds->defaultIndex->descriptor.fieldCount, 1);
  // The default order had no key fields before, so the first call could set them. Now it has one,
  // and even the same definition is refused, unlike the repeat of BYA.
  EXPECT_EQ(ds->DefineIndex(&order), DSERR_ACTIVEINDEX);

  // An empty name, null and DEFAULT_ORDER reach the same index, and neither built-in index can be
  // dropped.
  EXPECT_EQ(ds->DropIndex(""), DSERR_ACTIVEINDEX);
  EXPECT_EQ(ds->DropIndex(nullptr), DSERR_ACTIVEINDEX);
  EXPECT_EQ(ds->DropIndex("DEFAULT_ORDER"), DSERR_ACTIVEINDEX);
  EXPECT_EQ(ds->DropIndex("CHANGEINDEX"), DSERR_ACTIVEINDEX);
  EXPECT_EQ(ds->DropIndex("NONE"), DSERR_NOSUCHINDEX);
  DSIDX* bya = nullptr;
  ASSERT_EQ(ds->FindIndexByName("BYA", &bya), 0);
  bya->AddUser();  // a cursor uses it
  EXPECT_EQ(ds->DropIndex("BYA"), DSERR_ACTIVEINDEX);
  // Balances AddUser; while a user is counted, the drop is refused.
  bya->DropUser();
  EXPECT_EQ(ds->DropIndex("BYA"), 0);
  EXPECT_EQ(+ds.Info().indexCount, 2);

  // Ids are never reused.
  std::strcpy(byA.name, "AGAIN");
  ASSERT_EQ(ds->DefineIndex(&byA), 0);
  // The pointer must be looked up again because the index it referred to has been dropped.
  ASSERT_EQ(ds->FindIndexByName("AGAIN", &bya), 0);
  // The built-in indexes have ids 1 and 2 and the dropped BYA had 3. Refused definitions and
  // keying the default order used up none, so the next id is 4.
  EXPECT_EQ(bya->id, 4u);
}
