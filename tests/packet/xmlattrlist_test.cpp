// Attribute lists and the item array under them: splitting a tag's
// attributes, the search order of a hint, the consumed marks and the walk
// over what is left, and growth.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/packet/itemarray.h"
#include "engine/packet/xmlattrlist.h"
#include "tests/packet/xml_text_buffer.h"

using namespace packet_test;
using namespace std::string_view_literals;

namespace {
// Drives the attribute list from raw tag text and then the item array that stores its items. Most
// texts go through ExactText and are then read by Parse, by name with a hint, or by the walk over
// unconsumed items. Item numbers start at 1 throughout, so 0 can stand for "no hint", "nothing
// left" and "no item yet". The last tests turn to storage: when the block is kept, when it grows
// and what a refused growth leaves behind.
constexpr DSStatus kNoMemory = 9473;

// The list as name=[value] pairs separated by blanks.
std::string Describe(const DSXmlAttrList& list) {
  // Names and values are cut out by their stored lengths, because the source text carries no
  // terminating zero that could end them.
  std::string out;
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    const XmlAttrItem* item = list.Item(i);
    if (!out.empty()) out += " ";
    out += std::string(item->name, static_cast<size_t>(item->nameLength)) + "=[" +
           std::string(item->value, static_cast<size_t>(item->valueLength)) + "]";
  }
  return out;
}

// A malformed text still has to parse with status 0; the damage shows in the items, which end
// before the bad attribute. The check is an EXPECT because gtest's ASSERT macros return without a
// value and so do not compile in a function returning a string.
std::string Parsed(std::string_view attrText) {
  ExactText text(attrText);
  DSXmlAttrList list;
  EXPECT_EQ(list.Parse(text.data(), text.end()), 0);
  return Describe(list);
}

TEST(XmlAttrList, ParseSplitsDoubleQuotedPairsInDocumentOrder) {
  struct Case {
    // A string_view built with the sv suffix keeps its full length, so the cases with an embedded
    // zero byte reach the parser whole instead of being cut by the test itself.
    std::string_view attrText;
    std::string items;
  };
  // A name runs up to its equals sign, less the blanks before that sign, so " a b=" names "a b". A
  // > inside quotes belongs to the value, outside them it ends the list. References such as &amp;
  // stay unexpanded at this level.
  const Case cases[] = {
      {" a=\"1\" b=\"2\"/>"sv, "a=[1] b=[2]"},
      {" ID=\"7\">"sv, "ID=[7]"},
      // A value followed by another attribute ends at its quote.
      {" T=\"1\" X=\"5\""sv, "T=[1] X=[5]"},
      // The last value may close the text itself.
      {" a=\"1\""sv, "a=[1]"},
      {" a=\"\" b=\"2\""sv, "a=[] b=[2]"},
      {" a = \t\"1\""sv, "a=[1]"},
      {"\t\r\n\x01 a=\"1\""sv, "a=[1]"},
      {" a b=\"1\" x/y=\"2\""sv, "a b=[1] x/y=[2]"},
      {" a=\"x>y\" b=\"&amp;\""sv, "a=[x>y] b=[&amp;]"},
      // A single-quoted or bare value ends the list; that attribute is not kept.
      {" a=\"1\" b='2' c=\"3\""sv, "a=[1]"},
      {" a=1 b=\"2\""sv, ""},
      {" a=\"1\" b"sv, "a=[1]"},
      {" a=\"1\" b="sv, "a=[1]"},
      {" a=\"1\" b=\"2"sv, "a=[1]"},
      {" a=\"1\" />"sv, "a=[1]"},
      {" a=\"1\" > b=\"2\""sv, "a=[1]"},
      // A zero byte ends the text.
      {" a=\"1\" b=\"\0\" c=\"3\""sv, "a=[1]"},
      {" a=\"1\"\0 c=\"3\""sv, "a=[1]"},
      {""sv, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.attrText), c.items) << c.attrText;
}

// Counting from 0, the text has T at 1, the equals sign at 2, the quotes at 3 and 5 and the value
// at 4, so the position behind the closing quote is 6. Mind the argument order: the value's length
// comes before the value and the name's length comes last.
TEST(XmlAttrList, ScanAttributeGivesThePositionBehindTheQuote) {
  ExactText text(" T=\"1\" X=\"5\""sv);
  const char* name = nullptr;
  const char* value = nullptr;
  int32_t nameLength = -1;
  int32_t valueLength = -1;
  const char* after = ScanAttribute(text.data(), text.end(), &name, &valueLength, &value, &nameLength);
  EXPECT_EQ(after, text.data() + 6);
  EXPECT_EQ(name, text.data() + 1);
  EXPECT_EQ(nameLength, 1);
  EXPECT_EQ(value, text.data() + 4);
  EXPECT_EQ(valueLength, 1);
  // The returned position is the start for the next call. The second value's quote is the last
  // byte, so this call succeeds and returns the end itself; null comes from the call after it. A
  // null start gives null too, so a finished scan can be repeated.
  after = ScanAttribute(after, text.end(), &name, &valueLength, &value, &nameLength);
  EXPECT_EQ(after, text.end());
  EXPECT_EQ(ScanAttribute(after, text.end(), &name, &valueLength, &value, &nameLength), nullptr);
  EXPECT_EQ(ScanAttribute(nullptr, text.end(), &name, &valueLength, &value, &nameLength), nullptr);
}

TEST(XmlAttrList, ParseWithoutTextEmptiesTheList) {
  ExactText text(" a=\"1\" b=\"2\""sv);
  DSXmlAttrList list;
  ASSERT_EQ(list.Parse(text.data(), text.end()), 0);
  // Consuming item 1 and stepping to item 2 leaves both a mark and a cursor behind, so the checks
  // below can tell a full reset from a mere change of count.
  list.MarkUsed(1);
  ASSERT_EQ(list.NextUnused(), 2u);
  ASSERT_EQ(list.Parse(nullptr, nullptr), 0);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Cursor(), 0u);
  EXPECT_EQ(list.Search("a", 0), nullptr);
  EXPECT_EQ(list.NextUnused(), 0u);
  // Parsed again, the items are fresh: nothing consumed.
  ASSERT_EQ(list.Parse(text.data(), text.end()), 0);
  EXPECT_EQ(list.NextUnused(), 1u);
}

TEST(XmlAttrList, SearchComparesTheItemsAfterTheHintFirst) {
  // Equal names tell which item was compared first.
  ExactText text(" n=\"1\" n=\"2\" n=\"3\" n=\"4\" n=\"5\" a=\"6\" b=\"7\""sv);
  DSXmlAttrList list;
  ASSERT_EQ(list.Parse(text.data(), text.end()), 0);
  ASSERT_EQ(list.Count(), 7u);
  struct Case {
    const char* name;
    uint32_t hint;
    int32_t found;  // 0: none
  };
  // The hint is the number of the item found last, and comparing starts with the one after it:
  // hint 3 finds the n at 4. Hint 5 compares a and b at 6 and 7, then wraps round to the n at 1.
  // With hint 6, a is compared last of all and still found.
  const Case cases[] = {
      {"n", 0, 1}, {"n", 3, 4}, {"n", 4, 5}, {"n", 5, 1}, {"n", 6, 1},
      // At or above the count, the hint is 0.
      {"n", 7, 1}, {"n", 100, 1}, {"b", 6, 7}, {"a", 6, 6}, {"a", 5, 6},
      // Names match in bytes and length, case included.
      {"N", 0, 0}, {"nn", 0, 0}, {"", 0, 0}, {"c", 2, 0},
  };
  for (const Case& c : cases) {
    XmlAttrItem* item = list.Search(c.name, c.hint);
    if (!c.found) {
      EXPECT_EQ(item, nullptr) << c.name << " " << c.hint;
      continue;
    }
    // This has to stop the test on null, since the next checks read through the pointer.
    ASSERT_NE(item, nullptr) << c.name << " " << c.hint;
    EXPECT_EQ(item, list.Item(static_cast<uint32_t>(c.found))) << c.name << " " << c.hint;
    EXPECT_EQ(item->index, c.found);
  }
  EXPECT_EQ(list.Search(nullptr, 0), nullptr);
}

TEST(XmlAttrList, SearchFindsEveryItemWhateverTheHint) {
  // The items before the hint are compared too, after the others.
  ExactText text(" a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\""sv);
  DSXmlAttrList list;
  ASSERT_EQ(list.Parse(text.data(), text.end()), 0);
  const char* names[] = {"a", "b", "c", "d", "e"};
  // With five items, the hints 0 to 4 cover every starting point, and 5 and 6 are at and above the
  // count.
  for (uint32_t hint = 0; hint <= 6; ++hint) {
    for (int k = 0; k < 5; ++k) {
      XmlAttrItem* item = list.Search(names[k], hint);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->index, k + 1);
    }
  }
}

TEST(XmlAttrList, ConsumedMarksAndTheWalkOverTheRest) {
  ExactText text(" a=\"1\" b=\"2\" c=\"3\" d=\"4\""sv);
  DSXmlAttrList list;
  ASSERT_EQ(list.Parse(text.data(), text.end()), 0);
  list.MarkUsed(2);
  list.MarkUsed(4);
  list.MarkUsed(0);  // out of range: nothing
  list.MarkUsed(5);
  // NextUnused puts the cursor on the item it returns. The next call starts behind that, passes
  // the consumed item 2 and stops at 3.
  EXPECT_EQ(list.NextUnused(), 1u);
  EXPECT_EQ(list.Cursor(), 1u);
  EXPECT_EQ(list.NextUnused(), 3u);
  // A size query steps back so the same attribute comes again.
  list.SetCursor(list.Cursor() - 1);
  EXPECT_EQ(list.NextUnused(), 3u);
  EXPECT_EQ(list.NextUnused(), 0u);
  EXPECT_EQ(list.NextUnused(), 0u);
  // A walk that finds nothing leaves the cursor on the last item returned, 3, even though item 4
  // was looked at.
  EXPECT_EQ(list.Cursor(), 3u);
  std::vector<int32_t> consumed;
  // The walk itself consumes nothing: the marks are still those set by MarkUsed on items 2 and 4.
  for (uint32_t i = 1; i <= list.Count(); ++i) consumed.push_back(list.Item(i)->consumed);
  EXPECT_EQ(consumed, (std::vector<int32_t>{0, 1, 0, 1}));
  list.SetCursor(99);
  EXPECT_EQ(list.Cursor(), 4u) << "the cursor is cut to the count";
}

TEST(XmlAttrList, ParseReusesItsBlock) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  ExactText big(many);
  ExactText small(" x=\"1\""sv);
  DSXmlAttrList list;
  EXPECT_EQ(list.Capacity(), 0u);
  ASSERT_EQ(list.Parse(big.data(), big.end()), 0);
  ASSERT_EQ(list.Count(), 40u);
  // Names count from a0 and items from 1, so item 40 is a39 with the two characters 39.
  EXPECT_EQ(std::string(list.Item(40)->value, 2), "39");
  const uint32_t capacity = list.Capacity();
  // The shorter list goes into the same block: the count falls to 1 and the capacity stays, while
  // the slots behind the count can no longer be reached through Item.
  ASSERT_EQ(list.Parse(small.data(), small.end()), 0);
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Capacity(), capacity);
  EXPECT_EQ(list.Item(2), nullptr);
}

TEST(DSItemArray, AppendItemAtAndEnlarge) {
  DSItemArray array;
  EXPECT_EQ(array.ItemSize(), 0u);
  EXPECT_EQ(array.GrowthStep(), 1u);
  // Room for three items of four bytes, with a growth step of 4. The six appends below exceed
  // that, so the values are checked after the block has grown.
  ASSERT_EQ(array.Init(3, sizeof(uint32_t), 4), 0);
  EXPECT_EQ(array.Capacity(), 3u);
  EXPECT_EQ(array.Count(), 0u);
  for (uint32_t v = 10; v < 15; ++v) {
    uint32_t index = 0;
    ASSERT_EQ(array.Append(&v, &index), 0);
    // Append reports the new item's number from 1, so the value 10 is item 1 and 14 is item 5.
    EXPECT_EQ(index, v - 9);
  }
  ASSERT_EQ(array.Append(nullptr, nullptr), 0);  // a zero item
  EXPECT_EQ(array.Count(), 6u);
  EXPECT_EQ(array.ItemAt(0), nullptr);
  EXPECT_EQ(array.ItemAt(7), nullptr);
  EXPECT_EQ(*static_cast<uint32_t*>(array.ItemAt(1)), 10u);
  EXPECT_EQ(*static_cast<uint32_t*>(array.ItemAt(5)), 14u);
  EXPECT_EQ(*static_cast<uint32_t*>(array.ItemAt(6)), 0u);
  // The capacity is read here and not computed, as the appends may have grown the block by more
  // than the step.
  const uint32_t before = array.Capacity();
  ASSERT_EQ(array.Enlarge(5), 0);
  EXPECT_EQ(array.Capacity(), before + 5);
  EXPECT_EQ(*static_cast<uint32_t*>(array.ItemAt(5)), 14u) << "enlarging keeps the items";
  // Added to the capacity in 32 bits, this amount would wrap to one less than the capacity, so it
  // must be refused before the block is touched.
  EXPECT_EQ(array.Enlarge(UINT32_MAX), kNoMemory);
  EXPECT_EQ(array.Capacity(), before + 5) << "a failed enlarge changes nothing";
  array.RemoveAll();
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_EQ(array.Capacity(), before + 5);
  EXPECT_EQ(array.ItemAt(1), nullptr);
  // Init starts over.
  ASSERT_EQ(array.Init(0, 8, 2), 0);
  EXPECT_EQ(array.Capacity(), 0u);
  EXPECT_EQ(array.ItemSize(), 8u);
}

TEST(DSItemArray, GrowsGeometrically) {
  // Steps of 16 would grow a million items about 62,500 times.
  DSXmlAttrList list;
  // Collects the distinct capacities, one for each size the block has had. Doubling from 16, for
  // scale, passes a million after 16 steps, which makes 17 sizes and fits the limit of 20.
  std::set<uint32_t> capacities;
  XmlAttrItem item{};
  for (uint32_t i = 0; i < 1000000; ++i) {
    ASSERT_EQ(list.Append(&item, nullptr), 0);
    capacities.insert(list.Capacity());
  }
  EXPECT_LE(capacities.size(), 20u);
  // The set is ordered, so its first element is the smallest capacity, the one the first append
  // allocated.
  EXPECT_EQ(*capacities.begin(), DSXmlAttrList::kGrowthStep);
  EXPECT_LE(list.Capacity(), 2u * list.Count());
}
}  // namespace
