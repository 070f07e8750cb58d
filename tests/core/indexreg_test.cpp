/*
 * Exercises the list of indexes a dataset keeps: registering, naming, finding, defining, dropping,
 * rebuilding and re-keying them. Indexes enter the list by two paths: DefineIndex, which takes a
 * descriptor and may refuse it, and the fixture's Registered, which builds an index by hand so
 * that temporary, filter and internal ones can be made. Most tests walk a table of cases against
 * one shared dataset, so a case sees whatever the earlier ones left behind. Expected counts start
 * from the two indexes that exist once the fields are defined, and expected orders are lists of
 * record numbers, which start at 1.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "engine/core/dsbase.h"
#include "engine/core/dsidxchg.h"
#include "engine/core/dsidxfilt.h"
#include "tests/core/index_fixture.h"

namespace {
using Records = std::vector<uint32_t>;
using Fields = std::vector<int32_t>;

// The key field numbers, copied out of the packed descriptor.
Fields KeyFields(const DSIDX& index) {
  Fields out(static_cast<size_t>(index.descriptor.fieldCount));
  // A keyless index gives an empty vector, whose data() may be null, and memcpy must not be handed
  // a null pointer even for zero bytes.
  if (out.empty()) return out;
  // The source is reached by byte offset from the descriptor, so no int32_t pointer or reference
  // to a possibly misaligned member is ever formed.
  std::memcpy(out.data(), reinterpret_cast<const uint8_t*>(&index.descriptor) +
                              offsetof(IndexDescriptor, fields),
              out.size() * sizeof(int32_t));
  return out;
}

class Registry : public IndexTest {
 protected:
  // Registers an index of the dataset with the given key, built.
  template <typename Index = DSIDX>
  Index* Registered(IndexDescriptor d, int32_t temporary = 0) {
    // The dataset's list takes over the object: tests never delete it, and the pointer stays good
    // only until the last user lets go. The checks are EXPECT rather than ASSERT because a
    // function that returns a value cannot use the fatal kind.
    auto* index = new Index(ds.get());
    index->temporary = temporary;
    EXPECT_EQ(index->BuildOrder(&d, nullptr), 0);
    EXPECT_EQ(ds->RegisterIndex(index), 0);
    return index;
  }
};

TEST(RegistryIds, CountUpInOrderOfRegistrationAndAreNeverReused) {
  DatasetRef fresh;
  auto* first = new DSIDX(fresh.get());
  ASSERT_EQ(fresh->RegisterIndex(first), 0);
  EXPECT_EQ(first->id, 1u);
  // From here first dangles, so only the dataset is examined. The next index gets id 2 although
  // the list is empty again, which shows that ids come from a counter and not from the number of
  // registered indexes.
  ASSERT_EQ(fresh->ReleaseIndex(first), 0);  // its last user: destroyed
  EXPECT_EQ(fresh->indexCount, 0u);
  auto* second = new DSIDX(fresh.get());
  ASSERT_EQ(fresh->RegisterIndex(second), 0);
  EXPECT_EQ(second->id, 2u);
  // An index that is not in the list is not destroyed.
  DSIDX stranger(fresh.get());
  // The stranger lives on the stack, so a release that destroyed it would delete memory that never
  // came from new. Being declared after the dataset, it is also destroyed before it.
  EXPECT_EQ(fresh->ReleaseIndex(&stranger), DSERR_OBJNOTFOUND);
}

TEST_F(Registry, CountsVisibleIndexesAndFindsThemByName) {
  // DEFAULT_ORDER and CHANGEINDEX come with the fields.
  EXPECT_EQ(ds->indexCount, 2u);
  // The unary plus passes a copy of the value, where EXPECT_EQ would otherwise bind a reference to
  // the member itself.
  EXPECT_EQ(+ds.Info().indexCount, 2);
  Registered(Key("TEMP", {kId}), 1);
  Registered<DSIDXFILT>(Key("FILTERED", {kId}));
  Registered(Key("BYNAME", {kName}));
  EXPECT_EQ(ds->indexCount, 5u);
  // All three new indexes raise the internal count from 2 to 5, but the reported count rises only
  // to 3, since the temporary and the filter index are left out of it.
  EXPECT_EQ(+ds.Info().indexCount, 3);
  // BYNAME is expected as the fifth node of the list: new indexes are appended, after
  // DEFAULT_ORDER, CHANGEINDEX, TEMP and FILTERED. The table must therefore be built after the
  // registrations.
  struct Case {
    const char* name;
    DSIDX* found;
  } cases[] = {
      {"", ds->defaultIndex},
      {nullptr, ds->defaultIndex},
      {kDefaultOrderName, ds->defaultIndex},
      {kChangeIndexName, ds->changeIndex},
      {"BYNAME", ds->firstIndex->next->next->next->next},
      {"byname", nullptr},    // names are compared with their case
      {"BYNAM", nullptr},     // and whole: neither a part
      {"BYNAMES", nullptr},   // nor more
      {"TEMP", nullptr},      // temporary indexes are not found by name
      {"FILTERED", nullptr},  // nor filter indexes
      {"NONE", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    // Starting from a non-null pointer shows that a failed lookup sets the result to null and does
    // not merely leave it alone.
    DSIDX* index = ds->defaultIndex;
    EXPECT_EQ(ds->FindIndexByName(c.name, &index), c.found ? 0 : DSERR_NOSUCHINDEX);
    EXPECT_EQ(index, c.found);
  }
  // The call is given no capacity, so the array must have room for as many descriptors as the
  // reported index count, here 3.
  std::vector<IndexDescriptor> visible(3);
  ASSERT_EQ(ds->GetIndexDescriptors(visible.data()), 0);
  EXPECT_STREQ(visible[0].name, kDefaultOrderName);
  EXPECT_STREQ(visible[1].name, kChangeIndexName);
  EXPECT_STREQ(visible[2].name, "BYNAME");
}

TEST_F(Registry, DefineIndex) {
  Add(1, u"Петров");
  Add(1, u"Иванов");
  ASSERT_EQ(ds->RebuildIndexes(FALSE), 0);
  IndexDescriptor byName = Key("BYNAME", {kName});
  ASSERT_EQ(ds->DefineIndex(&byName), 0);
  const uint32_t count = ds->indexCount;
  ASSERT_NE(Named("BYNAME"), nullptr);
  // Иванов sorts before Петров, so record 2 comes first.
  EXPECT_EQ(Entries(*Named("BYNAME")), (Records{2, 1}));
  // Repeating an identical definition succeeds without adding an index, while a differing one
  // under a used name is refused. UID fails because both records have id 1, and field 9 lies
  // beyond the four defined ones. The count taken above must hold after every case, so a refused
  // index leaves nothing in the list.
  struct Case {
    const char* what;
    IndexDescriptor d;
    DSStatus status;
    bool defined;  // an index of that name exists afterwards
  } cases[] = {
      {"the same name and description again", byName, 0, true},
      {"the same name, another key", Key("BYNAME", {kId}), DSERR_NAMENOTUNIQUE, true},
      {"the same name, now unique", Key("BYNAME", {kName}, 1), DSERR_NAMENOTUNIQUE, true},
      {"unique over equal keys", Key("UID", {kId}, 1), DSERR_KEYVIOL, false},
      {"a blob key", Key("BLOB", {kMemo}), DSERR_INVALIDFLDTYPE, false},
      {"a field beyond the count", Key("FAR", {9}), DSERR_INVALIDPARAM, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexDescriptor d = c.d;
    EXPECT_EQ(ds->DefineIndex(&d), c.status);
    EXPECT_EQ(Named(c.d.name) != nullptr, c.defined);
    EXPECT_EQ(ds->indexCount, count);
  }
  EXPECT_EQ(ds->DefineIndex(nullptr), DSERR_INVALIDPARAM);
}

TEST_F(Registry, TheDefaultOrderTakesKeysOnce) {
  Add(2);
  Add(1);
  ASSERT_EQ(ds->RebuildIndexes(FALSE), 0);
  // A description the index refuses leaves it free to take another.
  IndexDescriptor blob = Key("", {kMemo});
  EXPECT_EQ(ds->DefineIndex(&blob), DSERR_INVALIDFLDTYPE);
  IndexDescriptor byId = Key("", {kId});
  ASSERT_EQ(ds->DefineIndex(&byId), 0);
  EXPECT_EQ(KeyFields(*ds->defaultIndex), (Fields{kId}));
  // Record 1 has id 2 and record 2 has id 1, so ordering by id reverses them.
  EXPECT_EQ(Entries(*ds->defaultIndex), (Records{2, 1}));
  IndexDescriptor byName = Key(kDefaultOrderName, {kName});
  EXPECT_EQ(ds->DefineIndex(&byName), DSERR_ACTIVEINDEX);
  // Unlike a named index, the default order refuses even the description it already has.
  EXPECT_EQ(ds->DefineIndex(&byId), DSERR_ACTIVEINDEX);
}

TEST_F(Registry, ANestedDetailKeepsItsLinkFieldInFront) {
  // A non-zero link field number is what makes DefineIndex put that field in front of the keys.
  ds->linkFieldNo = kId;
  IndexDescriptor full = Key("FULL", {kName});
  // Fills all key slots, so that adding the link field would need one more than the descriptor
  // holds.
  full.fieldCount = kMaxKeyFields;
  for (int k = 0; k < kMaxKeyFields; ++k) full.fields[k] = kName;
  struct Case {
    const char* what;
    IndexDescriptor d;
    uint32_t depth;
    DSStatus status;
    Fields keys;
  } cases[] = {
      {"the link field goes first", Key("N", {kName}, 0, {"di"}), 0, 0, {kId, kName}},
      {"a key that begins with it stays", Key("L", {kId, kName}), 0, 0, {kId, kName}},
      {"a keyless index gets it", Key("K", {}), 0, 0, {kId}},
      {"the engine's own definitions are left", Key("E", {kName}), 1, 0, {kName}},
      {"no room for a 17th key field", full, 0, DSERR_INVALIDPARAM, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A depth above zero marks definitions made by the engine itself, and those keep their keys as
    // given.
    ds->internalIndexDepth = c.depth;
    IndexDescriptor d = c.d;
    ASSERT_EQ(ds->DefineIndex(&d), c.status);
    if (c.status) continue;
    const DSIDX* index = Named(c.d.name);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(KeyFields(*index), c.keys);
    // The flags have to move along with their field. In case N the name is descending in slot 0 of
    // the request and must be descending in slot 1 of the index, while the link field put before
    // it is ascending.
    if (c.keys.size() == 2 && c.keys[1] == kName && c.depth == 0) {
      const int32_t linkDescending = index->descriptor.descending[0];
      const int32_t nameDescending = index->descriptor.descending[1];
      EXPECT_EQ(linkDescending, 0);
      EXPECT_EQ(nameDescending != 0, c.d.descending[0] != 0);
    }
  }
}

TEST_F(Registry, DropIndex) {
  IndexDescriptor byName = Key("BYNAME", {kName});
  ASSERT_EQ(ds->DefineIndex(&byName), 0);
  DSIDX* index = Named("BYNAME");
  // Registration already counts as one user, so this makes two, and DropIndex refuses an index
  // that has more than the first.
  index->AddUser();  // a cursor selected it
  struct Case {
    const char* name;
    DSStatus status;
  } cases[] = {
      {nullptr, DSERR_ACTIVEINDEX},
      {"", DSERR_ACTIVEINDEX},
      {kDefaultOrderName, DSERR_ACTIVEINDEX},
      {kChangeIndexName, DSERR_ACTIVEINDEX},
      {"BYNAME", DSERR_ACTIVEINDEX},  // in use
      {"NONE", DSERR_NOSUCHINDEX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    EXPECT_EQ(ds->DropIndex(c.name), c.status);
  }
  EXPECT_EQ(ds->indexCount, 3u);
  index->DropUser();  // the cursor selected another
  EXPECT_EQ(ds->DropIndex("BYNAME"), 0);
  EXPECT_EQ(Named("BYNAME"), nullptr);
  EXPECT_EQ(ds->indexCount, 2u);
  EXPECT_EQ(+ds.Info().indexCount, 2);
}

TEST_F(Registry, TheLastUserDestroysAnIndex) {
  DSIDX* index = Registered(Key("TEMP", {kId}), 1);
  // The count goes from 1, held since registration, to 2 and back. Reaching 0 also takes the index
  // out of the list, after which the pointer must not be used.
  EXPECT_EQ(index->AddUser(), 2u);
  EXPECT_EQ(index->DropUser(), 1u);
  EXPECT_EQ(ds->indexCount, 3u);
  EXPECT_EQ(index->DropUser(), 0u);
  EXPECT_EQ(ds->indexCount, 2u);
}

TEST_F(Registry, FindIndexByDescriptorMatchesLeadingKeys) {
  DSIDX* byNameId = Registered(Key("NI", {kName, kId}, 1, {"i"}));
  DSIDX* temporary = Registered(Key("TMP", {kAmount}), 1);
  Registered<DSIDXFILT>(Key("FILTERED", {kId}));
  // A request matches when its fields and flags equal the leading ones of an index, so NAME alone
  // finds the index on NAME and ID. Case-insensitivity is part of the match, uniqueness is not.
  struct Case {
    const char* what;
    IndexDescriptor d;
    DSIDX* found;
  } cases[] = {
      {"the first key field", Key("", {kName}, 0, {"i"}), byNameId},
      {"every key field, whatever the uniqueness", Key("", {kName, kId}, 0, {"i"}), byNameId},
      {"the flags must agree", Key("", {kName}), nullptr},
      {"more keys than the index has", Key("", {kName, kId, kAmount}, 0, {"i"}), nullptr},
      {"temporary indexes count", Key("", {kAmount}), temporary},
      {"filter indexes do not", Key("", {kId}), nullptr},
      {"no keys: the first ordinary index", Key("", {}), ds->defaultIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DSIDX* index = ds->defaultIndex;
    EXPECT_EQ(ds->FindIndexByDescriptor(&c.d, &index), c.found ? 0 : DSERR_NOSUCHINDEX);
    EXPECT_EQ(index, c.found);
  }
}

TEST_F(Registry, SameIndexDescriptorFlags) {
  const IndexDescriptor ab = Key("", {1, 2}, 1, {"d"}), a = Key("", {1}, 1, {"d"});
  IndexDescriptor abOther = ab;
  abOther.unique = 0;
  IndexDescriptor negative = a;
  // A comparison over a negative number of fields would find no difference, so such a count has to
  // be refused outright.
  negative.fieldCount = -1;
  // Ignoring the count works in one direction: x may be a leading part of y, as a is of ab, but ab
  // does not match the shorter a.
  struct Case {
    IndexDescriptor x, y;
    int ignoreCount, ignoreUnique, same;
  } cases[] = {
      {ab, ab, 0, 0, 1},     {a, ab, 0, 0, 0},      {a, ab, 1, 0, 1},
      {ab, a, 1, 1, 0},      {ab, abOther, 0, 0, 0}, {ab, abOther, 0, 1, 1},
      {negative, ab, 1, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SameIndexDescriptor(c.x, c.y, c.ignoreCount, c.ignoreUnique), c.same);
}

TEST_F(Registry, RebuildIndexesRefillsEveryIndex) {
  IndexDescriptor unique = Key("UID", {kId}, 1);
  // The unique index is defined while the dataset is empty, because over the ids 3, 1, 3 the
  // definition would be refused as a key violation.
  ASSERT_EQ(ds->DefineIndex(&unique), 0);
  for (int32_t id : {3, 1, 3}) Add(id);
  ASSERT_EQ(ds->RebuildIndexes(TRUE), 0);
  EXPECT_EQ(Entries(*ds->defaultIndex), (Records{1, 2, 3}));
  // A file whose rows break a unique key keeps every row.
  EXPECT_EQ(Entries(*Named("UID")).size(), 3u);
  EXPECT_EQ(ds->changeIndex->entryCount, 0u);
}

TEST_F(Registry, ADeltaRebuildsItsDefaultOrderWithoutUniqueness) {
  IndexDescriptor byIdName = Key("", {kId, kName}, 2);
  ASSERT_EQ(ds->DefineIndex(&byIdName), 0);
  for (int32_t id : {2, 2, 1}) Add(id, u"а");
  ds->isDelta = 1;
  // With a master the order follows the id: record 3 has id 1, and records 1 and 2 share id 2 and
  // stay in record order. Without one the rows come in plain record order. The dataset serves as
  // its own master, since the case needs one that is not null.
  struct Case {
    const char* what;
    DSBASE* master;
    Records order;
  } cases[] = {{"a detail keeps its first key", ds.get(), {3, 1, 2}},
               {"any other delta is keyless", nullptr, {1, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ds->master = c.master;
    ASSERT_EQ(ds->RebuildIndexes(FALSE), 0);
    EXPECT_EQ(+ds->defaultIndex->descriptor.unique, 0);
    EXPECT_EQ(Entries(*ds->defaultIndex), c.order);
  }
  // Ends the self-reference before the fixture destroys the dataset.
  ds->master = nullptr;
}

TEST_F(Registry, ShiftIndexFieldsPutsAFieldInFrontOfEveryKey) {
  Add(2, u"б");
  Add(1, u"а");
  IndexDescriptor byName = Key("BYNAME", {kName});
  ASSERT_EQ(ds->DefineIndex(&byName), 0);
  DSIDX* internal = Registered(Key("LINK_INDEX", {kName}));
  // The flag is set by hand after registration; it keeps this index out of the shift below.
  internal->internal = 1;
  // A null index means all of them, except internal ones and the change index. The keyless default
  // order gains the field as its only key.
  ASSERT_EQ(ds->ShiftIndexFields(kId, nullptr, TRUE), 0);
  EXPECT_EQ(KeyFields(*ds->defaultIndex), (Fields{kId}));
  EXPECT_EQ(KeyFields(*Named("BYNAME")), (Fields{kId, kName}));
  EXPECT_EQ(Entries(*Named("BYNAME")), (Records{2, 1}));
  EXPECT_EQ(KeyFields(*internal), (Fields{kName}));
  EXPECT_EQ(KeyFields(*ds->changeIndex), (Fields{}));
  // Once is enough; a clear insert flag takes it out again.
  ASSERT_EQ(ds->ShiftIndexFields(kId, Named("BYNAME"), TRUE), 0);
  EXPECT_EQ(KeyFields(*Named("BYNAME")), (Fields{kId, kName}));
  ASSERT_EQ(ds->ShiftIndexFields(kId, Named("BYNAME"), FALSE), 0);
  EXPECT_EQ(KeyFields(*Named("BYNAME")), (Fields{kName}));
  EXPECT_EQ(ds->ShiftIndexFields(0, nullptr, TRUE), DSERR_INVALIDPARAM);
  IndexDescriptor full = Key("FULL", {kName});
  full.fieldCount = kMaxKeyFields;
  for (int k = 0; k < kMaxKeyFields; ++k) full.fields[k] = kName;
  // With every key slot taken there is no room for another field in front, so the shift is
  // refused.
  DSIDX* crowded = Registered(full);
  EXPECT_EQ(ds->ShiftIndexFields(kId, crowded, TRUE), DSERR_INVALIDPARAM);
}
}  // namespace
