// Expression lists: their entries, the walk over them when handlers call
// back into the engine, and the constraint message a dataset hands out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/core/dscursor.h"
#include "engine/core/dsidxfilt.h"
#include "engine/core/dsidxfiltlist.h"
#include "tests/core/index_fixture.h"
#include "tests/expr/expr_builder.h"

namespace {
// Handler entries tagged by their client data: each call is noted, and a
// tag may act on the list (once) or refuse the record.
struct Walker {
  // The list the actions work on. It must be set before the first walk, since the actions reach
  // the list through it.
  DSExprList* list = nullptr;
  std::vector<ClientData> calls;
  // Actions by tag. Each runs at the first call of its tag and is then dropped.
  std::map<ClientData, std::function<void()>> once;
  // The tag whose handler answers 0. The tests number their tags from 1, so 0 means that no entry
  // refuses.
  ClientData refuses = 0;
};
// A handler receives only its tag and the record, so it finds the running test's Walker here. It
// points to a local object and is reset before that object goes out of scope.
Walker* gWalker = nullptr;

// Notes the call, runs a pending action, then answers. The record is not looked at, which is why
// the tests can walk with a null record.
int32_t Tagged(ClientData tag, uint8_t*) {
  gWalker->calls.push_back(tag);
  auto action = gWalker->once.find(tag);
  if (action != gWalker->once.end()) {
    // The action is moved out and erased before it runs. It may walk the list again and reach the
    // same tag, and an action still in the map would then start itself over and over.
    auto run = std::move(action->second);
    gWalker->once.erase(action);
    run();
  }
  // The answer is given after the action, so an entry that has just removed itself can still
  // refuse the record.
  return tag != gWalker->refuses;
}

class ExprList : public IndexTest {};
}  // namespace

TEST_F(ExprList, EntriesKeepTheirIdsInOrder) {
  DSExprList list(ds.get());
  EXPECT_EQ(list.EvaluateAll(nullptr), 1);  // an empty list accepts
  int32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(list.AddHandler(1, Tagged, &a), 0);
  ASSERT_EQ(list.AddHandler(2, Tagged, &b), 0);
  // A refused handler adds no entry and uses up no id: the next successful add gets 3.
  EXPECT_EQ(list.AddHandler(3, nullptr, &c), DSERR_INVALIDPARAM);
  ASSERT_EQ(list.RemoveById(a), 0);
  EXPECT_EQ(list.RemoveById(a), DSERR_OBJNOTFOUND);
  ASSERT_EQ(list.AddHandler(3, Tagged, &c), 0);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);  // never the removed one's id again
  ASSERT_EQ(list.Count(), 2u);
  // Entries move up when one is removed, but their ids stay. An id therefore names an entry and
  // not its position.
  EXPECT_EQ(list.entries[0].id, b);
  EXPECT_EQ(list.entries[1].id, c);
  // Nothing to add, and no expression engine to compile the rest here.
  EXPECT_EQ(list.AddProgram(nullptr, 12, nullptr, EXPRKIND_FILTER), 0);
  EXPECT_EQ(list.Count(), 2u);
}

TEST_F(ExprList, HandlersThatChangeTheListWhileItWalks) {
  // Each case is walked twice. The first walk shows how a change made in the middle affects the
  // entries still to come, and the second shows what the list holds afterwards.
  struct Case {
    const char* what;
    std::function<void(Walker&)> arrange;  // the tags' actions
    ClientData refuses;
    int32_t accepted;
    std::vector<ClientData> first, second;  // the calls of two walks
  } cases[] = {
      {"an entry removing itself", [](Walker& w) { w.once[1] = [&w] { w.list->RemoveById(1); }; }, 0,
       1, {1, 2, 3}, {2, 3}},
      {"removing the next one", [](Walker& w) { w.once[1] = [&w] { w.list->RemoveById(2); }; }, 0, 1,
       {1, 3}, {1, 3}},
      {"removing an earlier one", [](Walker& w) { w.once[2] = [&w] { w.list->RemoveById(1); }; }, 0,
       1, {1, 2, 3}, {2, 3}},
      {"adding one", [](Walker& w) { w.once[1] = [&w] { w.list->AddHandler(4, Tagged, nullptr); }; },
       0, 1, {1, 2, 3}, {1, 2, 3, 4}},
      {"adding enough to move the array, then leaving",
       [](Walker& w) {
         w.once[2] = [&w] {
           // Forty more entries make the array grow while entry 2 is still being called. The walk
           // has to go on to 3 without relying on the old storage, and it must not visit the new
           // entries in the same round.
           for (int i = 0; i < 40; ++i) w.list->AddHandler(5, Tagged, nullptr);
           w.list->RemoveById(2);
         };
       },
       0, 1, {1, 2, 3}, std::vector<ClientData>{1, 3}},
      {"a walk inside the walk",
       [](Walker& w) { w.once[1] = [&w] { w.list->EvaluateAll(nullptr); }; }, 0, 1,
       {1, 1, 2, 3, 2, 3}, {1, 2, 3}},
      {"a walk inside the walk that empties the list",
       [](Walker& w) {
         // The outer walk calls 1, whose action starts an inner walk. That calls 1 again, now
         // without an action, then 2, which empties the list. Both walks have to stop there,
         // giving the calls 1, 1, 2.
         w.once[1] = [&w] { w.list->EvaluateAll(nullptr); };
         w.once[2] = [&w] {
           for (int32_t id : {1, 2, 3}) w.list->RemoveById(id);
         };
       },
       0, 1, {1, 1, 2}, {}},
      {"a refusal ends the walk", [](Walker&) {}, 2, 0, {1, 2}, {1, 2}},
      {"a refusing entry removing itself",
       [](Walker& w) { w.once[2] = [&w] { w.list->RemoveById(2); }; }, 2, 0, {1, 2}, {1, 3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DSExprList list(ds.get());
    Walker walker;
    walker.list = &list;
    walker.refuses = k.refuses;
    gWalker = &walker;
    // A new list numbers its entries from 1, so added in this order each tag equals its entry's
    // id. The actions rely on this when they pass a tag to RemoveById.
    for (ClientData tag : {1, 2, 3}) ASSERT_EQ(list.AddHandler(tag, Tagged, nullptr), 0);
    k.arrange(walker);
    EXPECT_EQ(list.EvaluateAll(nullptr), k.accepted);
    EXPECT_EQ(walker.calls, k.first);
    walker.calls.clear();
    // The answer of the second walk is not checked, only which entries it calls.
    list.EvaluateAll(nullptr);
    std::vector<ClientData> second = k.second;
    // The forty added entries are put in here instead of being spelled out in the table, giving 1,
    // 3 and then forty times 5.
    if (std::string(k.what).rfind("adding enough", 0) == 0) second.insert(second.end(), 40, 5);
    EXPECT_EQ(walker.calls, second);
    gWalker = nullptr;
  }
}

TEST_F(ExprList, AFilterThatRemovesTheLastFilterOutlivesItsList) {
  // Two records, so that the filter can be asked about record 1 while it exists and about record 2
  // once it is gone.
  Add(5);
  Add(6);
  auto* index = new DSIDXFILT(ds.get());
  ASSERT_EQ(ds->RegisterIndex(index), 0);
  FilterHandle handle = 0;
  ASSERT_EQ(index->AddHandlerFilter(1, Tagged, &handle), 0);
  Walker walker;
  walker.list = index->filterList;
  gWalker = &walker;
  // The filter removes itself, and with it the list, while the list walks.
  walker.once[1] = [&] { EXPECT_EQ(index->RemoveFilter(handle), 0); };
  // The handler accepts the record after removing itself, and that answer must still come back.
  // The list is in use until its walk returns, although the index has already let go of it.
  EXPECT_TRUE(index->PassesFilters(1));
  EXPECT_EQ(index->filterList, nullptr);
  // Without a filter list a record passes, and no handler is called: the calls still hold the
  // single 1 from before.
  EXPECT_TRUE(index->PassesFilters(2));
  EXPECT_EQ(walker.calls, (std::vector<ClientData>{1}));
  gWalker = nullptr;
}

TEST_F(ExprList, TheConstraintMessageIsGivenOutOnce) {
  char text[128];
  ASSERT_EQ(ds->GetErrorText(DSERR_CONSTRAINTFAILED, text), 0);
  EXPECT_STREQ(text, "Record or field constraint failed.");
  ds->constraints = new DSExprList(ds.get());  // the dataset frees it
  ASSERT_EQ(ds->GetErrorText(DSERR_CONSTRAINTFAILED, text), 0);
  EXPECT_STREQ(text, "Record or field constraint failed.");  // no message yet
  std::strcpy(ds->constraints->message, "Amount must be positive");
  ASSERT_EQ(ds->GetErrorText(DSERR_NOMEMORY, text), 0);  // other codes leave it
  EXPECT_STREQ(text, "Insufficient memory for this operation.");
  // Extra high bits in the code do not change which text is found. This call also uses the message
  // up, so the next one gets the general text again.
  ASSERT_EQ(ds->GetErrorText(DSERR_CONSTRAINTFAILED | 0x10000, text), 0);
  EXPECT_STREQ(text, "Amount must be positive");
  ASSERT_EQ(ds->GetErrorText(DSERR_CONSTRAINTFAILED, text), 0);
  EXPECT_STREQ(text, "Record or field constraint failed.");
  // The longest message fits the text the platform's buffer takes.
  std::memset(ds->constraints->message, 'x', 126);
  // 126 characters and the terminator fill 127 of the 128 bytes. The last byte keeps its 0x55,
  // which shows that nothing was written past the terminator.
  ds->constraints->message[126] = 0;
  std::memset(text, 0x55, sizeof text);
  ASSERT_EQ(ds->GetErrorText(DSERR_CONSTRAINTFAILED, text), 0);
  EXPECT_EQ(std::strlen(text), 126u);
  EXPECT_EQ(static_cast<uint8_t>(text[127]), 0x55);
}

namespace {
using exprtest::ExprProgram;
using Block = std::vector<uint8_t>;

// ID >= 4 as a filter, and with a constraint header.
Block IdAtLeastFour() {
  ExprProgram p;
  return p.Build(p.Binary(exprtest::opGe, p.Field("ID"), p.Int32(4)));
}
// Builds a constraint header by hand: message length at byte 0, field number at 4, required flag
// at 8, and the rest unchanged from byte 9. The length is not checked against the rest, so the
// cases can state one that does not fit.
Block Header(uint32_t messageLength, uint32_t fieldNo, uint8_t required, const Block& rest) {
  // Sized at once: gcc 12 at -O2 and above warns falsely about growing a
  // small vector by insert.
  Block b(9 + rest.size(), 0);
  exprtest::PutU32(b, 0, messageLength);
  exprtest::PutU32(b, 4, fieldNo);
  b[8] = required;
  std::copy(rest.begin(), rest.end(), b.begin() + 9);
  return b;
}
}  // namespace

TEST_F(ExprList, ProgramsFromFilesAreCheckedBeforeTheyAreAdded) {
  const Block filter = IdAtLeastFour();
  Block cut = filter;
  // Three bytes are missing from the end, while the start of the program is unchanged.
  cut.resize(cut.size() - 3);
  ExprProgram mismatch;
  const Block badTypes =
      mismatch.Build(mismatch.Binary(exprtest::opGt, mismatch.Field("ID"), mismatch.String("abc")));
  ExprProgram elsewhere;
  const Block defaultElsewhere = ExprProgram::WithHeader(
      "", 9, 0, elsewhere.Build(elsewhere.Assign(elsewhere.Int32(1), elsewhere.Field("ID"))), false);
  // The sizes are chosen at the edges: 8 bytes is one short of the 9-byte header, and a message of
  // 5 is claimed with only 3 bytes left. A length of 0xFFFFFFFF plus 9 wraps to 8 in 32 bits, so a
  // check on the plain sum would let it through.
  struct Case {
    const char* what;
    int32_t kind;
    Block block;
    DSStatus status;
  } cases[] = {
      {"a filter", EXPRKIND_FILTER, filter, 0},
      {"a constraint", EXPRKIND_CONSTRAINT, ExprProgram::WithHeader("too small", 1, 0, filter), 0},
      {"shorter than a header", EXPRKIND_CONSTRAINT, Block(8, 0), DSERR_DATAPACKETMISMATCH},
      {"a message beyond the block", EXPRKIND_DEFAULT, Header(5, 1, 0, {'a', 'b', 'c'}),
       DSERR_DATAPACKETMISMATCH},
      {"a message length that wraps", EXPRKIND_CONSTRAINT, Header(0xFFFFFFFFu, 1, 0, filter),
       DSERR_DATAPACKETMISMATCH},
      {"a program cut short", EXPRKIND_FILTER, cut, DSERR_DATAPACKETMISMATCH},
      {"a header before a program cut short", EXPRKIND_CONSTRAINT, Header(0, 1, 0, cut),
       DSERR_DATAPACKETMISMATCH},
      {"types that do not meet", EXPRKIND_FILTER, badTypes, DSERR_TYPEMISMATCH},
      {"a default for a field the dataset lacks", EXPRKIND_DEFAULT, defaultElsewhere, DSERR_TYPEMISMATCH},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DSExprList list(ds.get());
    // A value no entry gets, so the check below can tell that a failed add leaves the caller's id
    // alone.
    int32_t id = -1;
    EXPECT_EQ(list.AddProgram(k.block.data(), static_cast<uint32_t>(k.block.size()), &id, k.kind), k.status);
    EXPECT_EQ(list.Count(), k.status ? 0u : 1u);
    EXPECT_EQ(id, k.status ? -1 : 1);
    // A refused program must not use up an id either: the counter stays at 1 and moves to 2 only
    // when the entry is added.
    EXPECT_EQ(list.nextId, k.status ? 1 : 2);
  }
}

TEST_F(ExprList, TheRequiredFlagMarksOnlyFieldsTheDatasetHas) {
  DSExprList list(ds.get());
  const Block filter = IdAtLeastFour();
  auto add = [&](uint32_t fieldNo) {
    const Block b = ExprProgram::WithHeader("", fieldNo, 1, filter, false);
    return list.AddProgram(b.data(), static_cast<uint32_t>(b.size()), nullptr, EXPRKIND_CONSTRAINT);
  };
  // Lists the numbers of the fields marked as required. Field numbers start at 1, so the last one
  // is fieldCount itself.
  auto required = [&] {
    std::vector<uint32_t> marked;
    for (uint32_t f = 1; f <= ds->fieldCount; ++f)
      if (ds->Field(f).attributes & FIELDATTR_REQUIRED) marked.push_back(f);
    return marked;
  };
  // Zero, a number past the last field, and one whose low 16 bits are 2. The constraints are
  // accepted in each case, but no field may be marked.
  for (uint32_t fieldNo : {0u, 5u, 0x10002u}) ASSERT_EQ(add(fieldNo), 0) << fieldNo;
  EXPECT_TRUE(required().empty());
  // A field number beyond 16 bits is not cut down to field 2's.
  const std::vector<char> name = NameValue(u"x");
  // None of the constraints so far belongs to this field, so the value passes. Adding the same
  // program under the field's real number changes the answer below.
  EXPECT_EQ(list.CheckFieldConstraints(kName, name.data()), 1);
  ASSERT_EQ(add(kName), 0);
  EXPECT_EQ(required(), (std::vector<uint32_t>{kName}));
  EXPECT_EQ(list.CheckFieldConstraints(kName, name.data()), 0);  // its ID is no value of 4 or more
}

TEST_F(ExprList, ConstraintsFiltersAndDefaultsOnARecord) {
  DSExprList list(ds.get());
  ExprProgram four, doubled;
  const auto amountField = [](ExprProgram& p) { return p.Field("AMOUNT"); };
  const Block setFour = ExprProgram::WithHeader(
      "", kAmount, 0, four.Build(four.Assign(four.Float(4), amountField(four))), false);
  const Block doubleIt = ExprProgram::WithHeader(
      "", kAmount, 0,
      doubled.Build(doubled.Assign(doubled.Binary(exprtest::opMul, amountField(doubled), doubled.Float(2)),
                                   amountField(doubled))),
      false);
  const Block atLeastFour = ExprProgram::WithHeader("ID too small", kId, 0, IdAtLeastFour());
  const std::pair<Block, int32_t> programs[] = {
      {setFour, EXPRKIND_DEFAULT}, {doubleIt, EXPRKIND_DEFAULT}, {atLeastFour, EXPRKIND_CONSTRAINT}};
  // The order matters: the entries get the ids 1, 2 and 3, and the defaults run in that order.
  for (const auto& [block, kind] : programs)
    ASSERT_EQ(list.AddProgram(block.data(), static_cast<uint32_t>(block.size()), nullptr, kind), 0);
  // Defaults in entry order, each seeing the one before.
  std::vector<uint8_t> record = KeyBuffer(7);
  ASSERT_EQ(list.ApplyDefaults(record.data()), 0);
  double amount = 0;
  uint8_t blank = 9;
  ASSERT_EQ(ds->ReadBufferField(record.data(), kAmount, &amount, &blank), 0);
  EXPECT_EQ(blank, BLANKSTATE_VALUE);
  // The first default sets 4 and the second doubles it to 8. In the opposite order the assignment
  // of 4 would come last and the result would be 4.
  EXPECT_EQ(amount, 8.0);
  // Constraints judge the record and leave their message; defaults do not judge.
  EXPECT_EQ(list.EvaluateAll(record.data()), 1);
  EXPECT_STREQ(list.message, "");
  std::vector<uint8_t> small = KeyBuffer(3);
  EXPECT_EQ(list.EvaluateAll(small.data()), 0);
  EXPECT_STREQ(list.message, "ID too small");
  // The field check writes the value into the work record the list keeps.
  list.message[0] = 0;
  const int32_t two = 2, five = 5;
  EXPECT_EQ(list.CheckFieldConstraints(kId, &five), 1);
  ASSERT_NE(list.workRecord, nullptr);
  EXPECT_EQ(list.CheckFieldConstraints(kId, &two), 0);
  EXPECT_STREQ(list.message, "ID too small");
  // The list's only constraint belongs to the ID field, so a check of another field finds nothing
  // to judge and accepts.
  EXPECT_EQ(list.CheckFieldConstraints(kName, &two), 1);  // no constraint of that field
  // A recompile lets the work record go; removing an entry keeps the others.
  EXPECT_EQ(list.RecompileAll(), 0);
  EXPECT_EQ(list.workRecord, nullptr);
  // Entry 2 is the doubling, so only the assignment of 4 is left among the defaults. The
  // constraint moves up to position 1 and keeps its id, 3.
  ASSERT_EQ(list.RemoveById(2), 0);
  record = KeyBuffer(7);
  ASSERT_EQ(list.ApplyDefaults(record.data()), 0);
  ASSERT_EQ(ds->ReadBufferField(record.data(), kAmount, &amount, &blank), 0);
  EXPECT_EQ(amount, 4.0);
  EXPECT_EQ(list.entries[1].id, 3);
  // The constraint still refuses an ID of 3 after the recompile and the removal of its neighbour.
  EXPECT_EQ(list.EvaluateAll(small.data()), 0);
}

// A default of each field type, given as a constant of that type, reaches
// the buffer a cursor blanks for an insert exactly as the constant holds it.
TEST(ExprListDefaults, EveryFieldTypeThroughABlankRecord) {
  struct Case {
    const char* name;
    int32_t type, units1, units2;
    std::vector<uint8_t> value;  // the constant's bytes, as the field stores them
    int32_t constantType = 0;    // the field's type, or the type its values are read as
  };
  // Gives a value's bytes as they lie in memory, the form in which the constant is compared with
  // the field.
  auto bytes = [](auto v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  std::vector<uint8_t> stamp(16, 0);
  // Six 16-bit parts for 29 February 2024, 13:14:15, fill the first 12 of the 16 bytes. The last
  // four stay zero.
  const uint16_t parts[6] = {2024, 2, 29, 13, 14, 15};
  std::memcpy(stamp.data(), parts, sizeof parts);
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0};
  // 1234.56 with precision 8 and 2 places: digits 00123456.
  std::vector<uint8_t> decimal = {8, 2, 0x00, 0x12, 0x34, 0x56};
  const Case cases[] = {
      {"I8", fldINT8, 0, 0, bytes(int8_t{-5})},
      {"U8", fldUINT8, 0, 0, bytes(uint8_t{200})},
      {"B8", fldBOOL8, 0, 0, bytes(uint8_t{1})},
      {"I16", fldINT16, 0, 0, bytes(int16_t{-300})},
      {"U16", fldUINT16, 0, 0, bytes(uint16_t{60000}), fldINT16},
      {"BL", fldBOOL, 0, 0, bytes(int16_t{1})},
      {"I32", fldINT32, 0, 0, bytes(int32_t{-70000})},
      {"U32", fldUINT32, 0, 0, bytes(uint32_t{3000000000u}), fldINT32},
      {"B32", fldBOOL32, 0, 0, bytes(int32_t{1})},
      {"I64", fldINT64, 0, 0, bytes(int64_t{-5000000000})},
      {"F", fldFLOAT, 0, 0, bytes(2.5)},
      {"D", fldDATE, 0, 0, bytes(int32_t{738000})},
      {"T", fldTIME, 0, 0, bytes(int32_t{3600000})},
      {"DT", fldTIMESTAMP, 0, 0, bytes(63840000000000.0)},
      {"TS", fldSQLTIMESTAMP, 0, 0, stamp},
      {"S", fldZSTRING, 8, 0, text},
      {"BCD", fldBCD, 8, 2, decimal},
      {"W", fldUNICODE, 4, 0, {4, 0, 'h', 0, 'i', 0, 0, 0, 0, 0}},
      {"BY", fldBYTES, 3, 0, {1, 0, 3}},
  };
  std::vector<FieldDescriptor> fields;
  for (const Case& k : cases) fields.push_back(Fld(k.name, k.type, k.units1, k.units2));
  DatasetRef ds;
  ASSERT_EQ(ds.Define(fields), 0);
  ds->constraints = new DSExprList(ds.get());
  // Fields are defined in the order of the cases, so field f belongs to cases[f - 1], here and in
  // the loop that reads them back.
  for (uint32_t f = 1; f <= std::size(cases); ++f) {
    const Case& k = cases[f - 1];
    SCOPED_TRACE(k.name);
    ExprProgram p;
    const auto size = static_cast<uint16_t>(ds->Field(f).length);
    std::vector<uint8_t> value = k.value;
    // The constant is built with the field's full length, so a shorter value is padded with zeros.
    // Taking the larger of the two sizes keeps the value from being cut.
    value.resize(std::max<size_t>(value.size(), size), 0);
    const Block block = ExprProgram::WithHeader(
        "", f, 0,
        p.Build(p.Assign(p.Constant(static_cast<uint16_t>(k.constantType ? k.constantType : k.type), value.data(), size), p.Field(k.name))),
        false);
    ASSERT_EQ(ds->constraints->AddProgram(block.data(), static_cast<uint32_t>(block.size()), nullptr,
                                          EXPRKIND_DEFAULT),
              0);
  }
  DSCursor* cursor = new DSCursor();
  cursor->AddRef();
  ASSERT_EQ(cursor->AttachBase(ds.get()), 0);
  BaseInfo info{};
  cursor->GetCursorInfo(&info);
  // Filled with 0xEE so that bytes BlankRecord does not write cannot pass for a default.
  std::vector<uint8_t> record(static_cast<size_t>(info.recordSize), 0xEE);
  ASSERT_EQ(cursor->BlankRecord(record.data()), 0);
  for (uint32_t f = 1; f <= std::size(cases); ++f) {
    const Case& k = cases[f - 1];
    SCOPED_TRACE(k.name);
    // Zeroed and larger than any value in the table. The result is cut to the case's own length
    // before the comparison, so padding is not compared.
    std::vector<uint8_t> read(64, 0);
    int32_t blank = -1;
    ASSERT_EQ(cursor->ReadField(record.data(), f, read.data(), &blank), 0);
    EXPECT_EQ(blank, BLANKSTATE_VALUE);
    read.resize(k.value.size());
    EXPECT_EQ(read, k.value);
  }
  // Gives back the reference taken by AddRef above, after the last read through the cursor.
  cursor->Release();
}
