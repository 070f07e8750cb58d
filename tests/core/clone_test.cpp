// Clones of a dataset: the fields, names and flags each kind gives, the
// parameters that go with them, and the details cloned with their links.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dslinklist.h"
#include "engine/packet/optparams.h"
#include "tests/core/dataset_fixture.h"
#include "tests/packet/save_fixture.h"

namespace {

// Fields are numbered from 1, so the loop runs up to and including fieldCount. The result keeps
// field order, which lets a comparison catch a misplaced field as well as a missing one.
std::vector<std::string> Names(DSBASE* b) {
  std::vector<std::string> out;
  for (uint32_t f = 1; f <= b->fieldCount; ++f) out.emplace_back(b->Field(f).name);
  return out;
}

// A failed read is recorded as a non-fatal failure and the caller goes on with 0, so look at the
// status failure first when a comparison after it fails too.
uint32_t Prop(DSBASE* b, uint32_t property) {
  uint32_t value = 0;
  EXPECT_EQ(b->GetBaseProperty(property, &value), 0);
  return value;
}

// An unnamed dataset has a null name, from which a std::string must not be built; it reads as ""
// here.
std::string NameOf(DSBASE* b) { return b->name ? b->name : ""; }

TEST(CloneBase, EachKindGivesItsFieldsNameAndFlags) {
  DatasetRef source;
  FieldDescriptor a = Fld("A", fldINT32), b = Fld("B", fldZSTRING, 10);
  a.attributes = FIELDATTR_READONLY | FIELDATTR_REQUIRED;
  b.attributes = FIELDATTR_REQUIRED;
  ASSERT_EQ(source.Define({a, b}, "Orders"), 0);
  // Logging is off in the source, so the 1 expected of kind 2 below cannot have been carried over
  // from it.
  ASSERT_EQ(source->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  struct Case {
    // The number is passed straight to CloneBase: 0 gives a plain clone, 1 a delta, 2 an error
    // dataset with six fields of its own in front, and 4 a clone whose fields lose READONLY but
    // keep REQUIRED.
    int32_t kind;
    std::vector<std::string> fields;
    std::string name;
    uint32_t isDelta, logging;
    int32_t attrA, attrB;  // attributes of A and B in the clone
  } cases[] = {
      {0, {"A", "B"}, "Orders", 0, 0, FIELDATTR_READONLY | FIELDATTR_REQUIRED, FIELDATTR_REQUIRED},
      {1, {"A", "B"}, "Orders_DELTA", 1, 0, FIELDATTR_READONLY | FIELDATTR_REQUIRED, FIELDATTR_REQUIRED},
      {2,
       {"ERROR_RECORDNO", "ERROR_RESPONSE", "ERROR_MESSAGE", "ERROR_CONTEXT", "ERROR_CATEGORY",
        "ERROR_CODE", "A", "B"},
       "Orders", 0, 1, 0, 0},
      {4, {"A", "B"}, "Orders", 0, 0, FIELDATTR_REQUIRED, FIELDATTR_REQUIRED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    HandedOut clone;
    ASSERT_EQ(source->CloneBase(c.kind, FALSE, TRUE, clone.out()), 0);
    EXPECT_EQ(Names(clone.base), c.fields);
    EXPECT_EQ(NameOf(clone.base), c.name);
    EXPECT_EQ(Prop(clone.base, BASEPROP_IS_DELTA), c.isDelta);
    // The new dataset is empty and its own.
    EXPECT_EQ(clone->liveCount, 0u);
    EXPECT_EQ(clone->nextRecordNo, 1u);
    if (c.kind == 2) {
      EXPECT_EQ(Prop(clone.base, BASEPROP_CHANGE_LOGGING), 1u);
      for (uint32_t f = 1; f <= 6; ++f) EXPECT_EQ(clone->Field(f).attributes, 0);
      EXPECT_EQ(clone->Field(3).units1, 255);
      EXPECT_EQ(clone->Field(4).units1, 127);
    }
    // A and B are the last two fields in every kind, so they are found from the end: at is 1 in a
    // clone of two fields and 7 in the error dataset of eight.
    const uint32_t at = clone->fieldCount - 1;
    EXPECT_EQ(clone->Field(at).attributes, c.attrA);
    EXPECT_EQ(clone->Field(at + 1).attributes, c.attrB);
  }
  // The source keeps its attributes.
  EXPECT_EQ(source->Field(1).attributes, FIELDATTR_READONLY | FIELDATTR_REQUIRED);
}

// The suffix is added whole or not at all. 25 characters plus the 6 of "_DELTA" make exactly 31
// and fit; 26 would make 32, so the name stays as it is; 40 characters are cut to 31 without a
// suffix. A plain clone's name has the same limit.
TEST(CloneBase, DeltaNamesKeepThirtyOneCharacters) {
  struct Case {
    size_t length;
    std::string expected;  // "" for the name itself
  } cases[] = {{25, "_DELTA"}, {26, ""}, {40, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string name(c.length, 'n');
    DatasetRef source;
    ASSERT_EQ(source.Define({Fld("A", fldINT32)}, name.c_str()), 0);
    HandedOut delta;
    ASSERT_EQ(source->CloneBase(1, FALSE, FALSE, delta.out()), 0);
    const std::string expected = (name + c.expected).substr(0, 31);
    EXPECT_EQ(NameOf(delta.base), expected);
    HandedOut plain;
    ASSERT_EQ(source->CloneBase(0, FALSE, FALSE, plain.out()), 0);
    EXPECT_EQ(NameOf(plain.base), name.substr(0, 31));
  }
}

TEST(CloneBase, CopiesOnlyTheParametersMeantForTheKind) {
  DatasetRef source;
  ASSERT_EQ(source.Define({Fld("A", fldINT32)}), 0);
  const uint32_t v = 7;
  // The three parameters differ only in flags and name, so whichever turns up in a clone was
  // chosen by its flag.
  ASSERT_EQ(source->StoreParam(OPTFLAG_DELTA, 0, "FOR_DELTA", 0x10004, 4, &v), 0);
  ASSERT_EQ(source->StoreParam(OPTFLAG_WRITABLE_CLONE, 0, "FOR_CLONE", 0x10004, 4, &v), 0);
  ASSERT_EQ(source->StoreParam(0, 0, "FOR_NONE", 0x10004, 4, &v), 0);
  // A dataset without a parameter list counts as one with no parameters. Items are numbered from
  // 0, unlike fields and links, and their order matters to the comparison.
  auto stored = [](DSBASE* b) {
    std::vector<std::string> out;
    for (uint32_t i = 0; b->optParams && i < b->optParams->Count(); ++i)
      out.emplace_back(b->optParams->ItemAt(i).name);
    return out;
  };
  struct Case {
    int32_t kind;
    BOOL copy;
    std::vector<std::string> params;
  } cases[] = {
      {0, TRUE, {}},
      {1, TRUE, {"DATASET_DELTA", "FOR_DELTA"}},
      {1, FALSE, {"DATASET_DELTA"}},
      {2, TRUE, {}},
      {4, TRUE, {"FOR_CLONE"}},
      {4, FALSE, {}},
  };
  for (const Case& c : cases) {
    // The trace number joins both inputs: 41 is kind 4 with copying, 40 the same kind without.
    SCOPED_TRACE(c.kind * 10 + c.copy);
    HandedOut clone;
    ASSERT_EQ(source->CloneBase(c.kind, FALSE, c.copy, clone.out()), 0);
    EXPECT_EQ(stored(clone.base), c.params);
  }
}

TEST(CloneBase, ClonesNestedDetailsWithTheirLinkFields) {
  DatasetRef master;
  DSBASE* detail = nullptr;
  // A fatal assertion inside the helper returns only from the helper. The wrapper ends this test
  // too, before the null detail could be dereferenced.
  ASSERT_NO_FATAL_FAILURE(DefineLinkedMaster(master, &detail));
  struct Case {
    int32_t kind;
    // The nested field is number 3 in the master; the six error fields of kind 2 move it to 9.
    uint32_t nestedField;
    uint32_t linkFields;  // link fields the detail clone has
  } cases[] = {{0, 3, 1}, {1, 3, 1}, {2, 9, 0}, {4, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    HandedOut clone;
    ASSERT_EQ(master->CloneBase(c.kind, TRUE, FALSE, clone.out()), 0);
    ASSERT_NE(clone->links, nullptr);
    ASSERT_EQ(clone->links->Count(), 1u);
    const DetailLink* link = clone->links->LinkAt(1);
    EXPECT_EQ(link->nestedField, c.nestedField);
    ASSERT_NE(link->detail, nullptr);
    // The clone must have a detail of its own that points back to the clone as its master, not
    // share the source's detail.
    EXPECT_NE(link->detail, detail);
    EXPECT_EQ(link->detail->master, clone.base);
    EXPECT_EQ(link->detail->linkFieldCount, c.linkFields);
    // The detail's own fields, its hidden link field last, and no second one.
    const uint32_t errorFields = c.kind == 2 ? 6 : 0;
    EXPECT_EQ(link->detail->fieldCount, detail->fieldCount + errorFields);
    // The hidden link field is still there in kinds 2 and 4, where linkFieldCount is 0. Its number
    // moves by six in the error dataset, as the field count does.
    EXPECT_EQ(link->detail->linkFieldNo, detail->linkFieldNo + errorFields);
    EXPECT_EQ(Prop(link->detail, BASEPROP_IS_DELTA), c.kind == 1 ? 1u : 0u);
  }
  // Without the recurse flag the clone has no details.
  HandedOut alone;
  ASSERT_EQ(master->CloneBase(0, FALSE, FALSE, alone.out()), 0);
  EXPECT_TRUE(alone->links == nullptr || alone->links->Count() == 0);
}

// Kind 2 sets the property whether or not the source has an autoincrement field, while a plain
// clone of a source with one leaves it at 0.
TEST(CloneBase, AnErrorDatasetNumbersNoRowsItself) {
  struct Case {
    bool autoInc;
    int32_t kind;
    uint32_t noAutoInc;
  } cases[] = {{true, 0, 0}, {true, 2, 1}, {false, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + 10 * c.autoInc);
    DatasetRef source;
    ASSERT_EQ(source.Define({Fld("Id", fldINT32, 0, 0, c.autoInc ? fldstAUTOINC : 0, 4)}), 0);
    HandedOut clone;
    // A source without an autoincrement field leaves nothing to switch off:
    // the clone is made all the same.
    ASSERT_EQ(source->CloneBase(c.kind, FALSE, FALSE, clone.out()), 0);
    EXPECT_EQ(Prop(clone.base, BASEPROP_NO_AUTOINC), c.noAutoInc);
  }
}

std::vector<FieldDescriptor> DescriptorsOf(DSBASE* b) {
  std::vector<FieldDescriptor> out(b->fieldCount);
  // The call gets a bare pointer with no length, so the vector must already hold fieldCount
  // elements.
  if (!out.empty()) b->GetFieldDescriptors(out.data());
  return out;
}

// Descriptors are compared as text so that a mismatch prints readable values. A member left out
// here is not compared at all.
std::string Describe(const FieldDescriptor& f) {
  return std::string(f.name) + " type " + std::to_string(f.fieldType) + " units " + std::to_string(f.units1) +
         "/" + std::to_string(f.units2) + " parent " + std::to_string(f.parentNo) + " offset " +
         std::to_string(f.offset) + " length " + std::to_string(f.length) + " attributes " +
         std::to_string(f.attributes);
}

std::vector<std::string> Described(const std::vector<FieldDescriptor>& fields) {
  std::vector<std::string> out;
  for (const FieldDescriptor& f : fields) out.push_back(Describe(f));
  return out;
}

TEST(CloneBase, ArrayFieldsKeepTheirElementsInEachKindAndInItsPacket) {
  // An array of an ADT, a plain array, and a read-only field in front.
  DatasetRef source;
  FieldDescriptor id = Fld("Id", fldINT32);
  id.attributes = FIELDATTR_READONLY;
  ASSERT_EQ(source.Define({id, Fld("Pts", fldARRAY, 2), Fld("Pt", fldADT, 2), Fld("X", fldINT32),
                           Fld("Y", fldINT16), Fld("Tags", fldARRAY, 3), Fld("Tag", fldZSTRING, 4)}),
            0);
  const std::vector<FieldDescriptor> own = DescriptorsOf(source.get());
  // Seven descriptors expand to twelve fields, as each array repeats its element: Id is 1, Pts
  // with two sets of Pt, X and Y is 7, and Tags with three Tag elements is 4.
  ASSERT_EQ(own.size(), 12u);
  struct Case {
    int32_t kind;
    int32_t idAttributes;
  } cases[] = {{0, FIELDATTR_READONLY}, {1, FIELDATTR_READONLY}, {2, 0}, {4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    HandedOut clone;
    ASSERT_EQ(source->CloneBase(c.kind, FALSE, FALSE, clone.out()), 0);
    // The source's fields after the error fields, their parents and offsets
    // moved past them.
    const std::vector<FieldDescriptor> made = DescriptorsOf(clone.base);
    const uint32_t shift = c.kind == 2 ? 6 : 0;
    ASSERT_EQ(made.size(), own.size() + shift);
    std::vector<FieldDescriptor> expected = own;
    for (FieldDescriptor& f : expected) {
      // Parent 0 means no parent and must stay 0; in kind 2 a parent of 2 becomes 8.
      if (f.parentNo) f.parentNo += shift;
      // The clone's offset for Id, the first source field, is the space the error fields take up,
      // so no width is written into the test. This relies on Id starting at 0 in the source.
      if (shift) f.offset += made[shift].offset;
    }
    expected[0].attributes = c.idAttributes;
    EXPECT_EQ(Described({made.begin() + shift, made.end()}), Described(expected));
    // Its packet gives the same fields back.
    const std::vector<uint8_t> bytes = packet_test::SaveBytes(clone.base);
    ASSERT_FALSE(bytes.empty());
    DatasetRef loaded;
    EXPECT_EQ(packet_test::LoadBytes(loaded, bytes), 0);
    // The loaded fields are compared with the clone's full list, so for kind 2 the error fields
    // must survive the packet too.
    EXPECT_EQ(Described(DescriptorsOf(loaded.get())), Described(made));
    // A plain clone is saved as the empty source is.
    if (c.kind == 0) {
      EXPECT_EQ(bytes, packet_test::SaveBytes(source.get()));
    }
  }
}

}  // namespace
