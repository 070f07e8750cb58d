// Expression lists: their entries, the walk over them when handlers call
// back into the engine, and the constraint message a dataset hands out.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/dsidxfilt.h"
#include "engine/core/dsidxfiltlist.h"
#include "tests/core/index_fixture.h"

namespace {
// Handler entries tagged by their client data: each call is noted, and a
// tag may act on the list (once) or refuse the record.
struct Walker {
  DSExprList* list = nullptr;
  std::vector<ClientData> calls;
  std::map<ClientData, std::function<void()>> once;
  ClientData refuses = 0;
};
Walker* gWalker = nullptr;

int32_t Tagged(ClientData tag, uint8_t*) {
  gWalker->calls.push_back(tag);
  auto action = gWalker->once.find(tag);
  if (action != gWalker->once.end()) {
    auto run = std::move(action->second);
    gWalker->once.erase(action);
    run();
  }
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
  EXPECT_EQ(list.AddHandler(3, nullptr, &c), DSERR_INVALIDPARAM);
  ASSERT_EQ(list.RemoveById(a), 0);
  EXPECT_EQ(list.RemoveById(a), DSERR_OBJNOTFOUND);
  ASSERT_EQ(list.AddHandler(3, Tagged, &c), 0);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);  // never the removed one's id again
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.entries[0].id, b);
  EXPECT_EQ(list.entries[1].id, c);
  // Nothing to add, and no expression engine to compile the rest here.
  EXPECT_EQ(list.AddProgram(nullptr, 12, nullptr, EXPRKIND_FILTER), 0);
  EXPECT_EQ(list.Count(), 2u);
}

TEST_F(ExprList, HandlersThatChangeTheListWhileItWalks) {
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
           for (int i = 0; i < 40; ++i) w.list->AddHandler(5, Tagged, nullptr);
           w.list->RemoveById(2);
         };
       },
       0, 1, {1, 2, 3}, std::vector<ClientData>{1, 3}},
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
    for (ClientData tag : {1, 2, 3}) ASSERT_EQ(list.AddHandler(tag, Tagged, nullptr), 0);
    k.arrange(walker);
    EXPECT_EQ(list.EvaluateAll(nullptr), k.accepted);
    EXPECT_EQ(walker.calls, k.first);
    walker.calls.clear();
    list.EvaluateAll(nullptr);
    std::vector<ClientData> second = k.second;
    if (std::string(k.what).rfind("adding enough", 0) == 0) second.insert(second.end(), 40, 5);
    EXPECT_EQ(walker.calls, second);
    gWalker = nullptr;
  }
}

TEST_F(ExprList, AFilterThatRemovesTheLastFilterOutlivesItsList) {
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
  EXPECT_TRUE(index->PassesFilters(1));
  EXPECT_EQ(index->filterList, nullptr);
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
  ASSERT_EQ(ds->GetErrorText(DSERR_CONSTRAINTFAILED | 0x10000, text), 0);
  EXPECT_STREQ(text, "Amount must be positive");
  ASSERT_EQ(ds->GetErrorText(DSERR_CONSTRAINTFAILED, text), 0);
  EXPECT_STREQ(text, "Record or field constraint failed.");
  // The longest message fits the text the platform's buffer takes.
  std::memset(ds->constraints->message, 'x', 126);
  ds->constraints->message[126] = 0;
  std::memset(text, 0x55, sizeof text);
  ASSERT_EQ(ds->GetErrorText(DSERR_CONSTRAINTFAILED, text), 0);
  EXPECT_EQ(std::strlen(text), 126u);
  EXPECT_EQ(static_cast<uint8_t>(text[127]), 0x55);
}
