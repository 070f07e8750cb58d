// Optional parameters: the name table, the list, the dataset's three slots
// and what the known names do to a dataset and its fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/packet/format.h"
#include "engine/packet/optparams.h"
#include "engine/packet/typemap.h"
#include "tests/core/dataset_fixture.h"
#include "tests/packet/load_packets.h"

using namespace packet_test;

namespace {
// The three status codes the cases compare against. kNotFound answers a lookup or removal that
// matches no stored item, kInvalid a malformed request such as a missing name, a field past the
// last one or a value of the wrong type, and kNotApplicable an add that the dataset cannot take,
// such as one for field 4 of 3.
constexpr DSStatus kNotFound = 8712;
constexpr DSStatus kInvalid = 9986;
constexpr DSStatus kNotApplicable = 10756;
// Travels in the top bit of the type word, outside the class and width. An item stored with it
// gets flags 5 instead of 0, and a lookup returns the type word with the bit still set.
constexpr uint32_t kRoundTrip = 0x80000000u;
constexpr uint32_t kBool8 = TypeWord(3, 1);
constexpr uint32_t kInt16 = TypeWord(1, 2);

// A text value as the dataset is handed it: its characters and the NUL.
std::vector<uint8_t> Z(const char* text) {
  // The + 1 takes in the terminator, so Z("T") is two bytes and the length handed to the dataset
  // counts the NUL.
  return std::vector<uint8_t>(text, text + std::strlen(text) + 1);
}

// A dataset of ID (int32), NAME (string 10) and AUTO (int32, Autoinc).
class ParamTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so parameters never carry over between tests.
  // Fields are numbered from 1 and field 0 stands for the dataset itself, which makes 4 the first
  // field number out of range here.
  void SetUp() override {
    ASSERT_EQ(ds.Define({Fld("ID", fldINT32), Fld("NAME", fldZSTRING, 10),
                         Fld("AUTO", fldINT32, 0, 0, fldstAUTOINC)}),
              0);
  }
  // An empty value goes in as a null pointer with length 0, because data() of an empty vector may
  // or may not be null.
  DSStatus Add(uint32_t field, const char* name, uint32_t typeWord, const std::vector<uint8_t>& value) {
    return ds->AddOptionalParam(field, name, typeWord, static_cast<uint32_t>(value.size()),
                                value.empty() ? nullptr : value.data());
  }
  // The stored items, as the list holds them.
  uint32_t Stored() { return ds->optParams ? ds->optParams->Count() : 0; }
  // Dereferences the list without a check and counts from 0, so call it only after an add that
  // stored something; until then optParams may be null, as Stored() allows for.
  const OptParamItem& Item(uint32_t i) { return ds->optParams->ItemAt(i); }

  DatasetRef ds;
};
}  // namespace

// Ids are the table position plus one, so moving or inserting an entry changes the ids of those
// after it and fails here. Each name must also be found when written in lower case.
TEST(OptParamNames, EveryNameHasItsIdAndOnlyAsciiFolds) {
  for (uint32_t i = 0; i < kOptParamNameCount; ++i) {
    const OptParamNameEntry& e = OptParamNameTable[i];
    EXPECT_EQ(+e.id, static_cast<int32_t>(i + 1)) << e.name;
    EXPECT_EQ(OptParamIdOfName(e.name), +e.id) << e.name;
    std::string lower(e.name);
    // The cast to unsigned char matters because tolower is undefined for a negative char other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(OptParamIdOfName(lower.c_str()), +e.id) << lower;
  }
  // One entry with an empty name follows the counted ones and ends the table. Looking up "" must
  // still give -1, so the search may not match this terminator.
  EXPECT_EQ(OptParamNameTable[kOptParamNameCount].name[0], 0);
  struct Case {
    const char* name;
    int32_t id;
  };
  // A match needs the whole name: a trailing space, a missing last letter or an extra byte above
  // 127 each give -1. PRIMARY_KEY is the 28th entry, hence id 28.
  const Case cases[] = {{"PRIMARY_KEY", 28}, {"Disable_Edits", 33}, {"LCID ", -1}, {"LCI", -1},
                        {"", -1},           {"WIDTH\xC0", -1},    {"ORIGIN", -1}};
  for (const Case& c : cases) EXPECT_EQ(OptParamIdOfName(c.name), c.id) << c.name;
  EXPECT_EQ(OptParamIdOfName(nullptr), -1);
}

TEST(OptParamValues, TypeWordsSplitAndIntegersReadByTheirWidth) {
  uint32_t typeClass = 0, width = 0, repeated = 0, prefix = 0;
  // For a varying type the width bits hold the size of the length prefix, so width and prefix both
  // come out as 2. For the repeated type further down, the prefix is 0.
  SplitTypeWord(TypeWord(9, 2, kVarying), &typeClass, &width, &repeated, &prefix);
  EXPECT_EQ(typeClass, 9u);
  EXPECT_EQ(width, 2u);
  EXPECT_EQ(repeated, 0u);
  EXPECT_EQ(prefix, 2u);
  // A caller may pass null for a part it does not want.
  SplitTypeWord(kKeyList, nullptr, &width, &repeated, &prefix);
  EXPECT_NE(repeated, 0u);
  EXPECT_EQ(prefix, 0u);

  struct Case {
    uint32_t typeWord;
    std::vector<uint8_t> value;
    uint32_t expected;
  };
  // Bytes are read low byte first and only as many as the type's width: {0x34, 0x12, 0xFF, 0xFF}
  // at width 2 is 0x1234. An eight-byte integer yields its low four bytes, a value shorter than
  // its width is filled up with zeros, so {7, 1} is 0x0107, and width 0 gives 0.
  const Case cases[] = {
      {kBool8, {0, 1, 1, 1}, 0},               // a one-byte false stays false
      {kBool8, {1, 0xFF}, 1},
      {kInt16, {0x34, 0x12, 0xFF, 0xFF}, 0x1234},
      {kInt32, {1, 2, 3, 4}, 0x04030201},
      {TypeWord(1, 8), {1, 0, 0, 0, 9, 9, 9, 9}, 1},
      {kInt32, {7, 1}, 0x107},                 // shorter than its width
      {TypeWord(1, 0), {5}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParamInteger(c.typeWord, static_cast<uint32_t>(c.value.size()), c.value.data()), c.expected);
  // A null value reads as 0 even when the length claims four bytes.
  EXPECT_EQ(ParamInteger(kInt32, 4, nullptr), 0u);
}

TEST(OptParamList, KeepsCopiesInOrderAndRemovesByPlace) {
  DSOptParamList list(nullptr);
  std::string value = "v";
  // The values run from 'a' to 'y', so the 'z' written into the source buffer afterwards equals
  // none of them and would expose an item that still points at that buffer.
  for (int i = 0; i < 25; ++i) {
    const std::string name = "P" + std::to_string(i);
    value[0] = static_cast<char>('a' + i);
    ASSERT_EQ(list.AppendItem(i, static_cast<uint32_t>(i % 3), value.data(), name.c_str(), 1, kVarString), 0);
  }
  value[0] = 'z';  // the list holds its own copies
  ASSERT_EQ(list.Count(), 25u);
  EXPECT_STREQ(list.ItemAt(24).name, "P24");
  EXPECT_EQ(list.ItemAt(24).value[0], 'a' + 24);
  EXPECT_EQ(list.RemoveAt(0), 0);
  EXPECT_STREQ(list.ItemAt(0).name, "P1");
  EXPECT_EQ(list.Count(), 24u);
  // Places count from 0. After the removal 24 items remain, so 23 is the last valid place and 24
  // is already past the end.
  EXPECT_EQ(list.RemoveAt(24), kNotFound);
  // A name that is too long is cut to kMaxParamName and still accepted. A null value with length 0
  // stays null instead of becoming an empty buffer.
  const std::string longName(300, 'N');
  ASSERT_EQ(list.AppendItem(0, 0, nullptr, longName.c_str(), 0, kVarString), 0);
  EXPECT_EQ(std::strlen(list.ItemAt(24).name), kMaxParamName);
  EXPECT_EQ(list.ItemAt(24).value, nullptr);
}

TEST_F(ParamTest, UnknownNamesAreStoredAndReturnedExactly) {
  // The zero in the middle and the 0xFF check that the length alone bounds the value, not a
  // terminator.
  const std::vector<uint8_t> bytes = {1, 0, 2, 0xFF};
  ASSERT_EQ(Add(0, "ORIGIN", kInt32, bytes), 0);
  ASSERT_EQ(Add(0, "ORIGIN", kInt32, {9, 9, 9, 9}), 0);  // stored twice: the first is found
  ASSERT_EQ(Add(2, "PROVFLAGS", kBool8 | kRoundTrip, {1}), 0);
  // The count covers the items of the dataset and of its fields together: two for field 0 and one
  // for field 2.
  EXPECT_EQ(+ds.Info().optParamCount, 3);
  EXPECT_EQ(+Item(0).flags, 0);
  EXPECT_EQ(+Item(2).flags, 5);

  // A writable array, since the same argument is an output when the lookup goes by index.
  char name[] = "origin";
  uint32_t typeWord = 0, length = 0;
  void* value = nullptr;
  ASSERT_EQ(ds->GetOptionalParam(0, 0, name, &typeWord, &length, &value), 0);
  EXPECT_STREQ(name, "origin");  // a lookup by name leaves the name alone
  EXPECT_EQ(typeWord, kInt32);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(value), static_cast<uint8_t*>(value) + length), bytes);

  // A non-zero index asks for the nth item of that field, counted from 1 within the field, and
  // writes the item's name into the buffer. PROVFLAGS is third in the list but has index 1 for
  // field 2.
  char byIndex[256] = {};
  ASSERT_EQ(ds->GetOptionalParam(1, 2, byIndex, &typeWord, &length, &value), 0);
  EXPECT_STREQ(byIndex, "PROVFLAGS");
  EXPECT_EQ(typeWord, kBool8 | kRoundTrip);
  struct Case {
    uint32_t index;
    uint32_t field;
    const char* name;
    DSStatus status;
  };
  char missing[] = "NO_RESET_CALL";
  // Index 3 of field 0 is not found although three items are stored, as only two belong to that
  // field. With an index the name may be null; with index 0 the name is the key, so null is
  // invalid. The output pointers may all be null.
  const Case cases[] = {
      {2, 0, nullptr, 0},        {3, 0, nullptr, kNotFound}, {2, 2, nullptr, kNotFound},
      {0, 0, missing, kNotFound}, {0, 0, nullptr, kInvalid}, {0, 4, name, kInvalid},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ds->GetOptionalParam(c.index, c.field, const_cast<char*>(c.name), nullptr, nullptr, nullptr),
              c.status)
        << c.index << " " << c.field;

  EXPECT_EQ(Add(4, "ORIGIN", kInt32, bytes), kNotApplicable);
  // Removal ignores case as well and takes out only the first match, so the next lookup finds the
  // second ORIGIN, whose bytes are 9.
  EXPECT_EQ(ds->RemoveOptionalParam(0, "Origin"), 0);
  ASSERT_EQ(ds->GetOptionalParam(0, 0, name, nullptr, nullptr, &value), 0);
  EXPECT_EQ(static_cast<uint8_t*>(value)[0], 9);
  EXPECT_EQ(ds->RemoveOptionalParam(0, "PROVFLAGS"), kNotFound);  // stored for field 2
  EXPECT_EQ(ds->RemoveOptionalParam(2, "PROVFLAGS"), 0);
  EXPECT_EQ(+ds.Info().optParamCount, 1);
}

TEST_F(ParamTest, KnownDatasetNamesConfigureTheDataset) {
  struct Case {
    const char* name;
    uint32_t typeWord;
    std::vector<uint8_t> value;
    uint32_t property;  // the property that shows the effect
    uint32_t expected;
    bool kept;
    int32_t flags;
  };
  // Each row adds one parameter to a new dataset. The switches marked by presence act even with
  // the value 0, while READONLY goes by its value. In MD_SEMANTICS the bits 1, 2 and 4 become
  // 0x04, 0x08 and 0x20, so 7 gives 0x2C and 3 gives 0x0C. Rows with no property of their own
  // check that BASEPROP_READ_ONLY is still 0.
  const Case cases[] = {
      {"DISABLE_EDITS", kBool8, {0}, BASEPROP_EDITS_DISABLED, 1, true, 0},  // presence counts
      {"DISABLE_INSERTS", kBool8, {1}, BASEPROP_INSERTS_DISABLED, 1, true, 0},
      {"DISABLE_DELETES", kBool8, {0}, BASEPROP_DELETES_DISABLED, 1, true, 0},
      {"READONLY", kBool8, {0, 1, 1, 1}, BASEPROP_READ_ONLY, 0, true, 1},  // one byte read
      {"READONLY", kInt16, {1, 0}, BASEPROP_READ_ONLY, 1, true, 1},
      {"UPDATEMODE", kInt32, LE<int32_t>(2), BASEPROP_UPDATE_MODE, 2, true, 5},
      {"MD_SEMANTICS", kInt32, LE<int32_t>(7), BASEPROP_LINK_FLAGS, 0x2C, true, 0},
      {"MD_SEMANTICS", kInt32, LE<int32_t>(2), BASEPROP_LINK_FLAGS, 0x08, true, 0},
      // The XML form gives an array of one element: the element is the value.
      {"MD_SEMANTICS", kKeyList, Words({4}), BASEPROP_LINK_FLAGS, 0x20, true, 0},
      {"MD_SEMANTICS", kKeyList, Words({0}), BASEPROP_LINK_FLAGS, 0, true, 0},
      {"MD_SEMANTICS", kKeyList, Words({3}), BASEPROP_LINK_FLAGS, 0x0C, true, 0},
      {"MD_SEMANTICS", kKeyList16, {1, 0, 0, 0, 1, 0}, BASEPROP_LINK_FLAGS, 0x04, true, 0},
      {"MD_SEMANTICS", kKeyList, Words({}), BASEPROP_LINK_FLAGS, 0, true, 0},
      {"DATASET_DELTA", kBool8, {0}, BASEPROP_IS_DELTA, 1, true, 1},
      {"DELTA", kBool8, {0}, BASEPROP_CHANGE_LOGGING, 0, true, 1},
      {"AUTOINCVALUE", kInt32, LE<int32_t>(42), BASEPROP_NO_AUTOINC, 0, false, 0},
      {"TABLENAME", kVarString, Text0("T") , BASEPROP_READ_ONLY, 0, true, 5},
      {"DATASET_CONTEXT", kInt32, LE<int32_t>(1), BASEPROP_READ_ONLY, 0, true, 5},
      {"BDEDOMAIN_X", kInt32, LE<int32_t>(1), BASEPROP_READ_ONLY, 0, true, 0},
      {"BDERECORD_CL", kInt32, LE<int32_t>(1), BASEPROP_READ_ONLY, 0, false, 0},
      {"BDEDEFAULT_CL", kInt32, LE<int32_t>(1), BASEPROP_READ_ONLY, 0, false, 0},
      {"MD_FIELDLINKS", kKeyList, Words({1, 2, 3}), BASEPROP_READ_ONLY, 0, false, 0},
      {"SUBTYPE", kVarString, Text0("Money"), BASEPROP_READ_ONLY, 0, true, 0},  // no effect here
  };
  for (const Case& c : cases) {
    // A new dataset for each row keeps one row's setting and stored item out of the next row's
    // property and count.
    DatasetRef fresh;
    ASSERT_EQ(fresh.Define({Fld("ID", fldINT32), Fld("N", fldINT32, 0, 0, fldstAUTOINC)}), 0);
    ASSERT_EQ(fresh->AddOptionalParam(0, c.name, c.typeWord, static_cast<uint32_t>(c.value.size()), c.value.data()), 0)
        << c.name;
    EXPECT_EQ(fresh.Prop(c.property), c.expected) << c.name;
    const uint32_t stored = fresh->optParams ? fresh->optParams->Count() : 0;
    EXPECT_EQ(stored, c.kept ? 1u : 0u) << c.name;
    if (stored) {
      EXPECT_EQ(+fresh->optParams->ItemAt(0).flags, c.flags) << c.name;
    }
  }
  DatasetRef autoinc;
  ASSERT_EQ(autoinc.Define({Fld("ID", fldINT32), Fld("N", fldINT32, 0, 0, fldstAUTOINC)}), 0);
  // Even with autoincrement switched off beforehand, AUTOINCVALUE must find the Autoinc field,
  // number 2, and set the next value to 42.
  autoinc->SetBaseProperty(BASEPROP_NO_AUTOINC, 1);
  ASSERT_EQ(autoinc->AddOptionalParam(0, "AUTOINCVALUE", kInt32, 4, LE<int32_t>(42).data()), 0);
  EXPECT_EQ(autoinc->autoIncField, 2u);
  EXPECT_EQ(autoinc->nextAutoInc, 42);
}

TEST_F(ParamTest, LocaleIsTakenOnlyWhenInstalled) {
  ASSERT_EQ(Add(0, "LCID", kInt32, LE<int32_t>(1049)), 0);
  EXPECT_EQ(ds->localeId, 1049u);
  // A locale that is not accepted resets localeId to 0 and does not leave the earlier 1049 in
  // place. The parameter is stored all the same, next to the first one, so the count becomes 2.
  ASSERT_EQ(Add(0, "LCID", kInt32, LE<int32_t>(0x7777)), 0);
  EXPECT_EQ(ds->localeId, 0u);
  EXPECT_EQ(Stored(), 2u);
}

// AddFieldParam writes into a descriptor the caller passes, so these datasets need no Define
// first. Names that are fully absorbed by the descriptor are not stored as well.
TEST_F(ParamTest, FieldNamesSetTheDescriptorBeingLoaded) {
  struct Case {
    const char* name;
    uint32_t typeWord;
    std::vector<uint8_t> value;
    int32_t subtype, units1, units2, calcKind, attributes;
    bool kept;
    int32_t flags;
  };
  // WIDTH and ELEMENTS both land in units1 and DECIMALS in units2. The Autoinc subtype also marks
  // the field read-only. A subtype text that is not recognised leaves fldstUNKNOWN and is kept as
  // a parameter, so the text is not lost.
  const Case cases[] = {
      {"SUBTYPE", kVarString, Z("Graphics"), fldstGRAPHIC, 0, 0, 0, 0, false, 0},
      {"SUBTYPE", kVarString, Z("Autoinc"), fldstAUTOINC, 0, 0, 0, FIELDATTR_READONLY, false, 0},
      {"SUBTYPE", kVarString, Z("Nonsense"), fldstUNKNOWN, 0, 0, 0, 0, true, 5},
      {"WIDTH", kUInt16, LE<uint16_t>(20), 0, 20, 0, 0, 0, false, 0},
      {"ELEMENTS", kInt32, LE<int32_t>(3), 0, 3, 0, 0, 0, false, 0},
      {"DECIMALS", kUInt16, LE<uint16_t>(2), 0, 0, 2, 0, 0, false, 0},
      {"CALCULATED", kBool8, {1}, 0, 0, 0, 1, 0, false, 0},
      {"TYPENAME", kVarString, Z("T"), 0, 0, 0, 0, 0, true, 5},
      {"ORIGIN", kVarString, Z("x"), 0, 0, 0, 0, 0, true, 0},
  };
  for (const Case& c : cases) {
    DatasetRef fresh;
    // Zeroed first, so a 0 in the expected columns means the parameter left that member alone.
    FieldDescriptor field{};
    ASSERT_EQ(fresh->AddFieldParam(1, c.name, c.typeWord, static_cast<uint32_t>(c.value.size()),
                                   c.value.data(), &field),
              0)
        << c.name;
    const std::vector<int32_t> got = {field.subtype, field.units1, field.units2, field.calcKind, field.attributes};
    EXPECT_EQ(got, (std::vector<int32_t>{c.subtype, c.units1, c.units2, c.calcKind, c.attributes})) << c.name;
    const uint32_t stored = fresh->optParams ? fresh->optParams->Count() : 0;
    EXPECT_EQ(stored, c.kept ? 1u : 0u) << c.name;
    if (stored) {
      EXPECT_EQ(+fresh->optParams->ItemAt(0).flags, c.flags) << c.name;
    }
  }
  FieldDescriptor field{};
  // SUBTYPE takes text only; an integer is refused.
  EXPECT_EQ(ds->AddFieldParam(1, "SUBTYPE", kInt32, 4, LE<int32_t>(1).data(), &field), kInvalid);
}

TEST_F(ParamTest, UnitsOfALaidOutFieldDoNotChange) {
  // Once Define has laid out the record, a new width or number of decimals is refused and NAME
  // keeps its 10 characters. The subtype can still change, and it is absorbed by the descriptor,
  // so nothing ends up in the list.
  EXPECT_EQ(Add(2, "WIDTH", kUInt16, LE<uint16_t>(200)), kNotApplicable);
  EXPECT_EQ(Add(2, "DECIMALS", kUInt16, LE<uint16_t>(2)), kNotApplicable);
  EXPECT_EQ(+ds->Field(2).units1, 10);
  ASSERT_EQ(Add(2, "SUBTYPE", kVarString, Z("FixedChar")), 0);
  EXPECT_EQ(+ds->Field(2).subtype, fldstFIXED);
  EXPECT_EQ(Stored(), 0u);
}

TEST_F(ParamTest, KeyListsMustBeArraysOfAtMostSixteenKeys) {
  // A four-byte count followed by that many keys. All 17 keys are really present, so only the
  // limit of sixteen can refuse this value.
  std::vector<uint8_t> seventeen = LE<uint32_t>(17);
  for (int i = 0; i < 17; ++i) seventeen.insert(seventeen.end(), {1, 0, 0, 0});
  // Two 16-bit keys need 4 + 2 * 2 = 8 bytes, and only 6 are given.
  std::vector<uint8_t> short16 = {2, 0, 0, 0, 1, 0};  // two keys claimed, one there
  struct Case {
    const char* name;
    uint32_t typeWord;
    std::vector<uint8_t> value;
    DSStatus status;
  };
  // {1, 0} is too short even for the count. Field 99 does not exist, yet that row succeeds,
  // because a list is refused for its form and not for the fields it names.
  const Case cases[] = {
      {"PRIMARY_KEY", kInt32, LE<int32_t>(1), kInvalid},
      {"UNIQUE_KEY", kKeyList, seventeen, kInvalid},
      {"DEFAULT_ORDER", kKeyList16, short16, kInvalid},
      {"DEFAULT_ORDER", kKeyList, {1, 0}, kInvalid},
      {"UNIQUE_KEY", kKeyList, Words({99}), 0},  // an index that cannot be built is not reported
  };
  for (const Case& c : cases)
    EXPECT_EQ(Add(0, c.name, c.typeWord, c.value), c.status) << c.name;
  // The rows share one dataset. Refused lists leave nothing behind, so the single stored item is
  // the UNIQUE_KEY of the last row.
  EXPECT_EQ(Stored(), 1u);
  DSIDX* index = nullptr;
  // The parameter is stored but no index came of it, so looking the index up by name fails.
  EXPECT_EQ(ds->FindIndexByName("UNIQUE_KEY", &index), 9997);
}

TEST_F(ParamTest, KeyListElementsCarryTheirFlagsInTheLowSixteenBits) {
  struct Case {
    const char* what;
    uint32_t typeWord;
    std::vector<uint8_t> keys;  // NAME descending and case-insensitive, then ID
  };
  // A key holds the field number in its low bits and the two flags in bits 14 and 15: 0xC002 is
  // field 2 with both set. Sign extension turns it into 0xFFFFC002, and masking to sixteen bits
  // brings 0xC002 back; likewise 0x00010001 is plain field 1.
  const Case cases[] = {
      {"16-bit elements", kKeyList16, {2, 0, 0, 0, 0x02, 0xC0, 0x01, 0x00}},
      {"32-bit elements", kKeyList, Words({0xC002, 1})},
      // The XML form reads "-16382" sign-extended; bits 16-31 are not a field.
      {"sign-extended elements", kKeyList, Words({0xFFFFC002u, 0x00010001u})},
  };
  for (const Case& c : cases) {
    DatasetRef fresh;
    ASSERT_EQ(fresh.Define({Fld("ID", fldINT32), Fld("NAME", fldZSTRING, 10)}), 0);
    ASSERT_EQ(fresh->AddOptionalParam(0, "DEFAULT_ORDER", c.typeWord, static_cast<uint32_t>(c.keys.size()),
                                      c.keys.data()),
              0)
        << c.what;
    // Fatal on purpose, as the next statement dereferences the index.
    ASSERT_TRUE(fresh->defaultIndex) << c.what;
    const IndexDescriptor d = fresh->defaultIndex->descriptor;
    // Expected in order: two keys, field 2 descending and case-insensitive, then field 1
    // ascending.
    const std::vector<int32_t> got = {d.fieldCount, d.fields[0], d.descending[0], d.caseInsensitive[0],
                                      d.fields[1], d.descending[1]};
    EXPECT_EQ(got, (std::vector<int32_t>{2, 2, 1, 1, 1, 0})) << c.what;
  }
}

TEST_F(ParamTest, AChangeLogGivenToADefinedDatasetNamesItsRecords) {
  EXPECT_EQ(Add(0, "CHANGE_LOG", kLogWords, Words({1, 0, 4})), 16389);  // it holds no record
  // The refusal must leave no trace: no log entries and no stored parameter.
  EXPECT_EQ(ds->changeLog->Count(), 0u);
  EXPECT_EQ(Stored(), 0u);
}

TEST_F(ParamTest, ElementFieldsAreLookedUpInTheFirstElement) {
  // 1 ID, 2 an array of 3 elements, each an ADT (3, 5, 7) of one child (4, 6, 8).
  DatasetRef arrays;
  ASSERT_EQ(arrays.Define({Fld("ID", fldINT32), Fld("A", fldARRAY, 3), Fld("E", fldADT, 1), Fld("C", fldINT32)}), 0);
  // Define repeats the element's fields for each of the 3 elements, two fields at a time: 1 + 1 +
  // 3 * 2 = 8.
  ASSERT_EQ(arrays->fieldCount, 8u);
  ASSERT_EQ(arrays->AddOptionalParam(3, "P", kInt32, 4, LE<int32_t>(3).data()), 0);
  ASSERT_EQ(arrays->AddOptionalParam(4, "P", kInt32, 4, LE<int32_t>(4).data()), 0);
  struct Case {
    uint32_t field;
    int32_t found;  // the value of the parameter found, 0 for none
  };
  // Fields 3 and 4 hold the parameters for all elements. With two fields to an element, 7 is (7 -
  // 3) % 2 = 0 places into its element and maps to 3, and 8 is one place in and maps to 4. The
  // array itself and the field before it are not mapped.
  const Case cases[] = {{7, 3}, {8, 4}, {5, 3}, {6, 4}, {3, 3}, {1, 0}, {2, 0}};
  for (const Case& c : cases) {
    char name[] = "P";
    void* value = nullptr;
    const DSStatus status = arrays->GetOptionalParam(0, c.field, name, nullptr, nullptr, &value);
    int32_t found = 0;
    // Copied out with memcpy because the stored bytes need not be aligned for an int32; on failure
    // found stays 0.
    if (status == 0) std::memcpy(&found, value, sizeof found);
    EXPECT_EQ(found, c.found) << c.field;
  }
  // Units that give no element size map nothing, and never divide by zero.
  for (int32_t units2 : {0, 2}) {
    // With 3 elements, a units2 of 2 divides to an element size of 0, just as 0 does. Field 7 then
    // has to rely on parameters of its own, and it has none.
    arrays->Field(2).units2 = units2;
    char name[] = "P";
    EXPECT_EQ(arrays->GetOptionalParam(0, 7, name, nullptr, nullptr, nullptr), kNotFound);
  }
  // A count of zero elements is the other divisor that has to be caught.
  arrays->Field(2).units1 = 0;
  char name[] = "P";
  EXPECT_EQ(arrays->GetOptionalParam(0, 7, name, nullptr, nullptr, nullptr), kNotFound);
}

TEST(TypeMap, TypeWordsGiveFieldTypesAndBack) {
  struct Case {
    uint32_t typeWord;
    int32_t type;
    uint32_t units;
  };
  // An unmatched class and width is no error: the status is 0, the type is 0 and the width is
  // passed on, as for (1, 3). Varying types report 0 units, because their width is only the size
  // of the length prefix. Class 11 depends on the form: fixed gives bytes, varying gives varbytes,
  // and kBlob gives a blob.
  const Case cases[] = {
      {TypeWord(0, 4), 0, 4},            {TypeWord(1, 1), fldINT8, 1},     {TypeWord(1, 2), fldINT16, 2},
      {TypeWord(1, 4), fldINT32, 4},     {TypeWord(1, 8), fldINT64, 8},    {TypeWord(1, 3), 0, 3},
      {TypeWord(2, 1), fldUINT8, 1},     {TypeWord(2, 8), fldUINT64, 8},   {TypeWord(3, 1), fldBOOL8, 1},
      {TypeWord(3, 2), fldBOOL, 2},      {TypeWord(3, 4), fldBOOL32, 4},   {TypeWord(3, 8), 0, 8},
      {TypeWord(4, 8), fldFLOAT, 8},     {TypeWord(4, 10), fldFLOATIEEE, 10}, {TypeWord(4, 4), 0, 4},
      {TypeWord(5, 18), fldBCD, 18},     {TypeWord(6, 4), fldDATE, 4},     {TypeWord(7, 4), fldTIME, 4},
      {TypeWord(8, 8), fldTIMESTAMP, 8}, {kVarString, fldZSTRING, 0},      {TypeWord(10, 2, kVarying), fldUNICODE, 0},
      {kBlob, fldBLOB, 0},               {TypeWord(11, 2, kVarying), fldVARBYTES, 0},
      {TypeWord(16, 1, kVarying), fldVARBYTES, 0}, {TypeWord(11, 6), fldBYTES, 6},
      {TypeWord(12, 2), fldADT, 2},      {TypeWord(13, 3), fldARRAY, 3},   {TypeWord(14, 2), fldTABLE, 2},
      {TypeWord(15, 1), 0, 1},           {TypeWord(17, 16), fldSQLTIMESTAMP, 16},
      {TypeWord(18, 18), fldFMTBCD, 18}, {TypeWord(19, 4), 0, 4},          {TypeWord(12, 2) | 0x01000000u, fldADT, 2},
  };
  for (const Case& c : cases) {
    // Start values that no row expects, so an output left unwritten fails the comparison.
    int32_t type = -1;
    uint32_t units = 99;
    ASSERT_EQ(FieldTypeOfTypeWord(c.typeWord, &type, &units), 0) << std::hex << c.typeWord;
    EXPECT_EQ(type, c.type) << std::hex << c.typeWord;
    EXPECT_EQ(units, c.units) << std::hex << c.typeWord;
  }
  int32_t type = 0;
  uint32_t units = 0;
  // An array of values has no field type, so a repeated type word is refused.
  EXPECT_EQ(FieldTypeOfTypeWord(kKeyList, &type, &units), 10000);

  struct Back {
    int32_t type;
    int32_t length;
    int32_t units1;
    uint32_t typeWord;
  };
  // For varying types the low word is the size of the length prefix: 1 for a string of 10, 2 for
  // one of 299. Varbytes of 255 already take 2. Containers put units1 there, so an ADT of 2 is
  // 0x010C0002, and the 8-bit types give 1 although the length is 2. The mapping is not a strict
  // inverse: fldREF yields class 15, which reads back as type 0.
  const Back back[] = {
      {0, 6, 0, 0x000006},          {fldZSTRING, 11, 10, 0x490001}, {fldZSTRING, 300, 299, 0x490002},
      {fldDATE, 4, 0, 0x060004},    {fldBLOB, 4, 0, 0x4B0004},      {fldBOOL, 2, 0, 0x030002},
      {fldINT16, 2, 0, 0x010002},   {fldINT32, 4, 0, 0x010004},     {fldFLOAT, 8, 0, 0x040008},
      {fldBCD, 7, 10, 0x050007},    {fldBYTES, 5, 5, 0x0B0005},     {fldTIME, 4, 0, 0x070004},
      {fldTIMESTAMP, 8, 0, 0x080008}, {fldUINT16, 2, 0, 0x020002},  {fldUINT32, 4, 0, 0x020004},
      {fldFLOATIEEE, 10, 0, 0x04000A}, {fldVARBYTES, 12, 10, 0x4B0001}, {fldVARBYTES, 257, 255, 0x4B0002},
      {16, 4, 0, 0},                {fldINT64, 8, 0, 0x010008},     {fldUINT64, 8, 0, 0x020008},
      {fldADT, 0, 2, 0x010C0002},   {fldARRAY, 0, 3, 0x030D0003},   {fldREF, 0, 1, 0x010F0001},
      {fldTABLE, 4, 2, 0x050E0002}, {fldSQLTIMESTAMP, 16, 0, 0x110010}, {fldFMTBCD, 7, 10, 0x120007},
      {fldINT8, 2, 0, 0x010001},    {fldUINT8, 2, 0, 0x020001},     {fldBOOL8, 2, 0, 0x030001},
      {fldBOOL32, 4, 0, 0x030004},  {fldUNICODE, 22, 20, 0x4A0001}, {fldUNICODE, 402, 400, 0x4A0002},
      {0x2000, 4, 0, 0},
  };
  for (const Back& b : back)
    EXPECT_EQ(TypeWordOfFieldType(b.type, b.length, b.units1), b.typeWord) << std::hex << b.type;
}

TEST(TypeMap, ColumnsBecomeDescriptors) {
  struct Case {
    uint32_t typeWord;
    uint16_t attributes;
    int32_t type, units1, length, fieldAttributes;
  };
  // Containers take units1 from the width, while a plain int32 gets units1 0 and length 4. A
  // nested table has length 4 in the record, but an ADT or array has 0.
  const Case cases[] = {
      {TypeWord(12, 2), 0, fldADT, 2, 0, 0},      {TypeWord(13, 3), 1, fldARRAY, 3, 0, 1},
      {TypeWord(14, 4), 0, fldTABLE, 4, 4, 0},    {kInt32, 6, fldINT32, 0, 4, 6},
      {kVarString, 0xFFFF, fldZSTRING, 0, 0, -1},  // the attribute word is sign-extended
  };
  for (const Case& c : cases) {
    PacketColumnDesc column{};
    std::strcpy(column.name, "COLUMN");
    column.typeWord = c.typeWord;
    column.attributes = c.attributes;
    FieldDescriptor d;
    // Filled with a pattern other than zero, so a member the conversion forgets to set shows up,
    // including the subtype and units2 that must become 0.
    std::memset(&d, 0x5A, sizeof d);
    ASSERT_EQ(FieldFromPacketColumn(column, &d), 0);
    EXPECT_STREQ(d.name, "COLUMN");
    const std::vector<int32_t> got = {d.fieldType, d.units1, d.length, d.attributes, d.subtype, d.units2};
    EXPECT_EQ(got, (std::vector<int32_t>{c.type, c.units1, c.length, c.fieldAttributes, 0, 0}))
        << std::hex << c.typeWord;
  }
  PacketColumnDesc repeated{};
  repeated.typeWord = kKeyList;
  FieldDescriptor d;
  EXPECT_EQ(FieldFromPacketColumn(repeated, &d), 10000);
}

// A parameter whose class has one width (a date) but whose type word says
// varying comes with fewer bytes than that width: the XML form refuses it
// rather than reading past the value; the binary form writes it as it is.
TEST(OptParamSave, AVaryingDateShorterThanADateIsRefusedByTheXmlForm) {
  const uint8_t none[4] = {};
  // Both lengths are below the four bytes of a date: one value is empty and the other falls one
  // byte short.
  for (uint32_t length : {0u, 3u}) {
    DatasetRef ds;
    ASSERT_EQ(ds.Define({Fld("ID", fldINT32)}), 0);
    ASSERT_EQ(ds->AddOptionalParam(0, "WHEN", MakeTypeWord(TC_DATE, 2, TW_VARYING), length, none), 0);
    PacketArray binary = nullptr;
    // Written before the format is changed, so this is the binary form. The check is not fatal, so
    // the array is still released afterwards; the caller owns it.
    EXPECT_EQ(ds->WritePacket(&binary), 0) << length;
    if (binary) SafeArrayDestroy(binary);
    // Switches the same dataset to the XML form for the next WritePacket call.
    ASSERT_EQ(ds->SetBaseProperty(BASEPROP_STREAM_FORMAT, 5), 0);
    PacketArray xml = nullptr;
    EXPECT_EQ(ds->WritePacket(&xml), DSERR_NOTSUPPORTED) << length;
    // Starts as null and is tested here, so an array is released even if the refused call had
    // handed one out.
    if (xml) SafeArrayDestroy(xml);
  }
}
