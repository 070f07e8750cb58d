// Column flattening: the expansion of arrays and ADTs, checked against the
// dataset's own field expansion, and the blank bits, codecs and child
// levels that BuildLevelConverters gives the entries.
#include "engine/packet/flatten.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "engine/packet/fldconv.h"
#include "engine/packet/format.h"
#include "tests/core/dataset_fixture.h"
#include "tests/packet/packet_builder.h"

using packet_test::TypeWord;

namespace {

// One descriptor of a level: 's' a scalar, 'S' an ADT of `units` children,
// 'R' an array of `units` elements, 'N' a nested table.
struct Node {
  // Picks the descriptor class in TypeWordOf and the field type in DatasetFieldCount; both treat a
  // letter they don't list as a 4-byte integer.
  char kind;
  // Children for 'S', elements for 'R'. The nodes of those children or of the one element follow
  // in the list, as in {'R', 2}, {'s'}.
  uint32_t units = 0;
};

// Containers get their flags on top of class and units, an array both of them. The
// BuildLevelConverters tests below leave the flags out and still expect the expansion, so the
// class alone has to be enough there.
uint32_t TypeWordOf(const Node& n) {
  switch (n.kind) {
    case 'S': return TypeWord(TC_STRUCT, n.units) | TW_CONTAINER;
    case 'R': return TypeWord(TC_ARRAY, n.units) | TW_CONTAINER | TW_CONTAINER_ARRAY;
    case 'N': return TypeWord(TC_NESTED, n.units);
    default: return TypeWord(TC_INT, 4);
  }
}

// Names run from F1, so the number in a name equals the 1-based columnNo that the flattened
// entries report.
std::vector<ColumnListItem> Items(const std::vector<Node>& nodes) {
  std::vector<ColumnListItem> items(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    items[i] = ColumnListItem{};
    std::snprintf(items[i].desc.name, sizeof items[i].desc.name, "F%zu", i + 1);
    items[i].desc.typeWord = TypeWordOf(nodes[i]);
  }
  return items;
}

// The field count the dataset expands the same descriptors to.
int32_t DatasetFieldCount(const std::vector<Node>& nodes) {
  std::vector<FieldDescriptor> fields;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::string name = "F" + std::to_string(i + 1);
    const Node& n = nodes[i];
    // Anything but 'S' and 'R' is defined as an INT32 field, so a case with an 'N' node would be
    // compared with a plain scalar.
    int32_t type = n.kind == 'S' ? fldADT : n.kind == 'R' ? fldARRAY : fldINT32;
    fields.push_back(Fld(name.c_str(), type, static_cast<int32_t>(n.units)));
  }
  DatasetRef ds;
  EXPECT_EQ(ds.Define(fields), 0);
  return ds.Info().fieldCount;
}

// Owns the result of one FlattenColumns call. Declared inside the case loops, it frees each table
// before the next case starts, also when an ASSERT leaves the test early.
struct Table {
  uint32_t count = 0;
  FlatColumn* entries = nullptr;
  ~Table() { FreeFlatColumns(entries, count); }
};

// The expected numbers show the order: a container's own entry comes first, then its children, and
// an array repeats its element's whole subtree. In the deep case one element gives 2, 3, 4, 5, 6,
// 7, 7, which is seven entries, so two elements and the array itself make 15.
TEST(FlattenColumns, ExpandsArraysAsTheDatasetDoes) {
  struct Case {
    const char* what;
    std::vector<Node> nodes;
    std::vector<uint16_t> columnNumbers;  // of each flattened entry
  } cases[] = {
      {"scalars", {{'s'}, {'s'}, {'s'}}, {1, 2, 3}},
      {"an ADT and an array of scalars", {{'S', 2}, {'s'}, {'s'}, {'R', 3}, {'s'}}, {1, 2, 3, 4, 5, 5, 5}},
      {"an array of ADTs",
       {{'R', 3}, {'S', 2}, {'s'}, {'s'}},
       {1, 2, 3, 4, 2, 3, 4, 2, 3, 4}},
      {"an array of arrays", {{'R', 2}, {'R', 3}, {'s'}}, {1, 2, 3, 3, 3, 2, 3, 3, 3}},
      {"an ADT holding an array", {{'S', 2}, {'R', 2}, {'s'}, {'s'}}, {1, 2, 3, 3, 4}},
      // An array of an ADT whose children are an ADT holding an ADT, and an
      // array: the deep case a plain count of child descriptors gets wrong.
      {"a deep array element",
       {{'R', 2}, {'S', 2}, {'S', 1}, {'S', 1}, {'s'}, {'R', 2}, {'s'}},
       {1, 2, 3, 4, 5, 6, 7, 7, 2, 3, 4, 5, 6, 7, 7}},
      {"a chain of ADTs", {{'S', 1}, {'S', 1}, {'S', 1}, {'s'}, {'s'}}, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto items = Items(c.nodes);
    Table t;
    ASSERT_EQ(FlattenColumns(static_cast<uint32_t>(items.size()), items.data(), &t.count, &t.entries), 0);
    std::vector<uint16_t> numbers;
    for (uint32_t j = 0; j < t.count; ++j) {
      numbers.push_back(t.entries[j].columnNo);
      // Positions are 1-based and run without gaps, even where columnNo jumps back for the next
      // array element.
      EXPECT_EQ(t.entries[j].flatPosition, j + 1);
      // The unary plus passes the type word by value, so that EXPECT_EQ binds no reference to the
      // descriptor's field.
      EXPECT_EQ(t.entries[j].typeWord, +items[t.entries[j].columnNo - 1].desc.typeWord);
    }
    EXPECT_EQ(numbers, c.columnNumbers);
    EXPECT_EQ(static_cast<int32_t>(t.count), DatasetFieldCount(c.nodes));
  }
  // An ADT of no children (which a dataset refuses) is one entry.
  auto items = Items({{'S', 0}, {'s'}});
  Table t;
  ASSERT_EQ(FlattenColumns(2, items.data(), &t.count, &t.entries), 0);
  EXPECT_EQ(t.count, 2u);
}

// The limit counts every entry, the array's own included: 65535 elements of one scalar make 65536
// entries and are refused, while 65534 elements make 65535 and pass. With an inner array of two,
// each element takes three entries, 196606 in all.
TEST(FlattenColumns, RefusesContainersThatDoNotFit) {
  struct Case {
    const char* what;
    std::vector<Node> nodes;
  } cases[] = {
      {"an ADT with children past the end", {{'S', 3}, {'s'}, {'s'}}},
      {"an array of no elements", {{'R', 0}, {'s'}}},
      {"an array with no element column", {{'s'}, {'R', 3}}},
      {"an array element past the end", {{'S', 1}, {'R', 2}}},
      {"too many entries", {{'R', 65535}, {'R', 2}, {'s'}}},
      {"one entry too many", {{'R', 65535}, {'s'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto items = Items(c.nodes);
    Table t;
    // A count other than zero shows that a refused call resets it. Left at 7 beside a null
    // pointer, it would reach FreeFlatColumns through the destructor.
    t.count = 7;
    EXPECT_EQ(FlattenColumns(static_cast<uint32_t>(items.size()), items.data(), &t.count, &t.entries),
              DSERR_DATAPACKETMISMATCH);
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.entries, nullptr);
  }
  auto items = Items({{'R', 65534}, {'s'}});
  Table t;
  ASSERT_EQ(FlattenColumns(2, items.data(), &t.count, &t.entries), 0);
  EXPECT_EQ(t.count, kMaxFlatColumns);
}

// Levels built as the reader builds them while it reads the metadata.
class Levels {
 public:
  // A level is known by its place in order of adding, from 0, while parentColumn counts columns
  // from 1. The returned pointer stays valid as more levels are added, because the vector moves
  // only the owning pointers and not the levels.
  PacketLevel* Add(uint32_t parent, uint32_t parentColumn) {
    levels_.push_back(std::make_unique<PacketLevel>());
    levels_.back()->parentLevel = parent;
    levels_.back()->parentColumn = parentColumn;
    pointers_.push_back(levels_.back().get());
    return levels_.back().get();
  }
  // Returns void because ASSERT_EQ needs that. A failed append therefore ends only this helper,
  // and the calling test runs on with the failure recorded.
  static void Column(PacketLevel* level, const char* name, uint32_t typeWord, uint16_t attributes = 0) {
    PacketColumnDesc desc{};
    std::strcpy(desc.name, name);
    desc.typeWord = typeWord;
    desc.attributes = attributes;
    ASSERT_EQ(level->columns.Append(desc), 0);
  }
  // A null context builds the binary form, where entries get blank bits; with a context, the
  // codecs of the XML form are chosen.
  DSStatus Build(DSXmlContext* xml = nullptr) {
    return BuildLevelConverters(static_cast<uint32_t>(pointers_.size()), pointers_.data(), 0, xml);
  }

 private:
  std::vector<std::unique_ptr<PacketLevel>> levels_;
  std::vector<PacketLevel*> pointers_;
};

// The six columns flatten to eight entries: S, a, b, R, three times e, and N. Each takes two bits
// of the blank map, four entries to a byte, with bytes counted from 1. Entry 6 thus has byte 1 + 6
// / 4 = 2 and mask 1 << (2 * 2) = 16, with the not-changed bit just above it, 32.
TEST(BuildLevelConverters, GivesEachEntryItsBlankBitsCodecAndChildLevel) {
  Levels levels;
  PacketLevel* top = levels.Add(0, 0);
  Levels::Column(top, "S", TypeWord(TC_STRUCT, 2));
  Levels::Column(top, "a", TypeWord(TC_INT, 4));
  Levels::Column(top, "b", TypeWord(TC_STRING, 1, TW_VARYING));
  Levels::Column(top, "R", TypeWord(TC_ARRAY, 3));
  Levels::Column(top, "e", TypeWord(TC_INT, 2));
  Levels::Column(top, "N", TypeWord(TC_NESTED, 1));
  // Column 2 is the integer "a". The level is linked to it, but since the column is no nested
  // table its entry keeps childLevel 0, as checked below.
  PacketLevel* other = levels.Add(0, 2);  // hangs from another column
  PacketLevel* child = levels.Add(0, 6);
  Levels::Column(other, "y", TypeWord(TC_INT, 1));
  Levels::Column(child, "z", TypeWord(TC_INT, 1));
  ASSERT_EQ(levels.Build(), 0);

  ASSERT_EQ(top->flatCount, 8u);
  const uint16_t blankBytes[] = {1, 1, 1, 1, 2, 2, 2, 2};
  const uint8_t blankMasks[] = {1, 4, 16, 64, 1, 4, 16, 64};
  for (uint32_t j = 0; j < 8; ++j) {
    const FlatColumn& e = top->flatTable[j];
    EXPECT_EQ(e.blankByte, blankBytes[j]) << j;
    EXPECT_EQ(e.blankMask, blankMasks[j]) << j;
    EXPECT_EQ(e.notChangedMask, blankMasks[j] * 2) << j;
    ASSERT_NE(e.codec, nullptr);
    // The three entries of e must all point to the same column item, since it is looked up by
    // column and not by flat position.
    EXPECT_EQ(e.codec->ColumnItem(), top->columns.ItemAt(e.columnNo));
  }
  EXPECT_EQ(typeid(*top->flatTable[2].codec), typeid(FLDCVar8));
  EXPECT_EQ(top->flatTable[6].codec->Width(), 2);
  EXPECT_EQ(top->flatTable[7].childLevel, 2);
  EXPECT_EQ(top->flatTable[1].childLevel, 0);
  EXPECT_EQ(child->flatCount, 1u);
  EXPECT_TRUE(top->composite);
  EXPECT_FALSE(child->composite);
}

// Flattening is finished before codecs are made, so the failed build still leaves all three
// entries. The codec before the bad type stays in place, and the good column after it gets none.
TEST(BuildLevelConverters, StopsAtTheFirstTypeWithoutCodec) {
  Levels levels;
  PacketLevel* top = levels.Add(0, 0);
  Levels::Column(top, "a", TypeWord(TC_INT, 4));
  Levels::Column(top, "b", TypeWord(TC_INT, 3));
  Levels::Column(top, "c", TypeWord(TC_INT, 4));
  EXPECT_EQ(levels.Build(), DSERR_INVALIDFLDTYPE);
  ASSERT_EQ(top->flatCount, 3u);
  EXPECT_NE(top->flatTable[0].codec, nullptr);
  EXPECT_EQ(top->flatTable[1].codec, nullptr);
  EXPECT_EQ(top->flatTable[2].codec, nullptr);
}

TEST(BuildLevelConverters, MarksAttributesUntilTheFirstContainer) {
  // No DSXmlContext is constructed in these bytes, so the code run on the pointer may store it or
  // test it for null but must not read through it.
  alignas(16) static unsigned char storage[16];
  auto* xml = reinterpret_cast<DSXmlContext*>(storage);
  Levels levels;
  PacketLevel* top = levels.Add(0, 0);
  Levels::Column(top, "a", TypeWord(TC_INT, 4), FIELDATTR_XMLATTRIBUTE);
  Levels::Column(top, "t", TypeWord(TC_BINARY, 4, TW_VARYING), FIELDATTR_XMLATTRIBUTE);
  // Column() sets no subtype, so it is written into the appended item, before Build picks the
  // codecs. ItemAt counts from 1, which makes this column "t".
  std::strcpy(top->columns.ItemAt(2)->subtype, "Text");
  Levels::Column(top, "u", TypeWord(TC_BINARY, 4, TW_VARYING));
  Levels::Column(top, "S", TypeWord(TC_STRUCT, 1), FIELDATTR_XMLATTRIBUTE);
  Levels::Column(top, "c", TypeWord(TC_INT, 4), FIELDATTR_XMLATTRIBUTE);
  ASSERT_EQ(levels.Build(xml), 0);
  // The column "u" has no attribute bit. "S" and "c" do have it, yet get 0, because marking ends
  // at the first container and does not resume after it.
  const uint8_t flags[] = {1, 1, 0, 0, 0};
  for (uint32_t j = 0; j < 5; ++j) {
    EXPECT_EQ(top->flatTable[j].attributeFlag, flags[j]) << j;
    EXPECT_EQ(top->flatTable[j].blankByte, 1) << j;  // the XML form has no blank map
  }
  // Bytes whose subtype is "Text" are strings in the XML form.
  EXPECT_EQ(typeid(*top->flatTable[1].codec), typeid(FLDCVar32));
  // Column "u" has the same type word as "t" but no subtype, so the subtype alone makes the
  // difference.
  EXPECT_EQ(typeid(*top->flatTable[2].codec), typeid(FLDBinary));
}

}  // namespace
