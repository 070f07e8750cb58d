// Binding a cursor, its information records, properties and change handler.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "engine/core/module.h"
#include "engine/core/notifylist.h"
#include "tests/core/cursor_fixture.h"

TEST_F(CursorTest, AttachBindsOnceToTheDefaultOrderBeforeTheFirstRecord) {
  Load({10, 20});
  CursorRef c(ds.get());
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c->Base(), ds.get());
  EXPECT_EQ(c->CurrentIndex(), ds->defaultIndex);
  // One use remains when no cursor is bound, as the release test below shows, so the bound cursor
  // makes it two.
  EXPECT_EQ(ds->defaultIndex->userCount, 2u);
  CursorBookmark mark{};
  ASSERT_EQ(c->TakeBookmark(&mark), 0);
  // The unary plus passes a copy of the member to the macro, which would otherwise bind a
  // reference to it; a packed record does not allow that.
  EXPECT_EQ(+mark.position, 0u);
  EXPECT_EQ(+mark.status, uint32_t{DSERR_BOF});
  // A second binding is refused and the first stays intact.
  DatasetRef other;
  // The other dataset gets a field so that it could be attached by itself. The refusal then comes
  // from the cursor being bound already, not from a missing order.
  ASSERT_EQ(other.Define({Fld("X", fldINT32)}), 0);
  EXPECT_EQ(c->AttachBase(other.get()), DSERR_NOTSUPPORTED);
  EXPECT_EQ(c->Base(), ds.get());
  EXPECT_EQ(c->StepBy(1), 0);
  EXPECT_EQ(CurrentId(c.get()), 10);
}

TEST_F(CursorTest, AttachRefusals) {
  DatasetRef undefined;
  struct Case {
    const char* what;
    TDSBASE* base;
    DSStatus status;
  } cases[] = {
      {"no dataset", nullptr, DSERR_INVALIDPARAM},
      {"a dataset without fields", undefined.get(), DSERR_NOSUCHINDEX},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CursorRef c(nullptr);
    // A refused attach must leave the cursor unbound, not half bound: it has no dataset, and
    // moving it is answered like on a cursor that was never attached.
    EXPECT_EQ(c->AttachBase(k.base), k.status);
    EXPECT_EQ(c->Base(), nullptr);
    EXPECT_EQ(c->StepBy(1), DSERR_NOTSUPPORTED);
  }
}

TEST_F(CursorTest, ReleasingTheCursorGivesBackItsUseOfTheIndex) {
  // Taken while the fixture's dataset already exists, so the difference counts the cursor alone.
  // The inner block ends the cursor's life before the second pair of checks.
  const int32_t before = gLiveObjects;
  {
    CursorRef c(ds.get());
    EXPECT_EQ(gLiveObjects, before + 1);
    EXPECT_EQ(ds->defaultIndex->userCount, 2u);
  }
  EXPECT_EQ(gLiveObjects, before);
  EXPECT_EQ(ds->defaultIndex->userCount, 1u);
}

TEST_F(CursorTest, AnUnboundCursorAnswersNotApplicable) {
  CursorRef c(nullptr);
  uint8_t record[64] = {};
  uint32_t n = 0;
  int32_t order = 0;
  CursorBookmark mark{};
  BaseInfo info{};
  // Each entry makes one call on a cursor without a dataset. The buffers are shared between the
  // calls, as none of them is expected to get as far as using its arguments. A method that needs a
  // dataset belongs in this list, so that a missing check for the binding shows up here.
  const std::function<DSStatus(DSCursor*)> calls[] = {
      [&](DSCursor* u) { return u->GetCursorInfo(&info); },
      [&](DSCursor* u) { return u->GetIndexDescriptors(TRUE, nullptr); },
      [&](DSCursor* u) { return u->GetFieldDescriptors(nullptr); },
      [&](DSCursor* u) { return u->ReadCurrentRecord(record); },
      [&](DSCursor* u) { return u->TakeBookmark(&mark); },
      [&](DSCursor* u) { return u->GoToBookmark(&mark); },
      [&](DSCursor* u) { return u->OrderOfBookmarks(&mark, &mark, &order); },
      [&](DSCursor* u) { return u->GetOrdinal(&n); },
      [&](DSCursor* u) { return u->GetRecordState(&n); },
      [&](DSCursor* u) { return u->CountRecords(&n); },
      [&](DSCursor* u) { return u->GoBeforeFirst(); },
      [&](DSCursor* u) { return u->GoAfterLast(); },
      [&](DSCursor* u) { return u->GoToOrdinal(1); },
      [&](DSCursor* u) { return u->ReadField(record, 1, &n, nullptr); },
      [&](DSCursor* u) { return u->WriteField(record, 1, &n); },
      [&](DSCursor* u) { return u->GetBlobSize(record, 1, &n); },
      [&](DSCursor* u) { return u->ReadBlob(record, 1, 0, record, &n); },
      [&](DSCursor* u) { return u->WriteBlob(record, 1, 0, record, 1); },
      [&](DSCursor* u) { return u->BlankRecord(record); },
      [&](DSCursor* u) { return u->EraseCurrent(); },
      [&](DSCursor* u) { return u->ReplaceCurrent(record); },
      [&](DSCursor* u) { return u->AddRecord(record); },
      [&](DSCursor* u) { return u->UndoLastEdit(TRUE); },
      [&](DSCursor* u) { return u->RevertCurrent(); },
      [&](DSCursor* u) { return u->CheckFieldValue(1, &n); },
      [&](DSCursor* u) { return u->SetChangeHandler(0, [](ClientData) {}); },
      [&](DSCursor* u) { return u->GetCursorProperty(CURPROP_OWNER_BASE, record); },
      [&](DSCursor* u) { return u->SetCursorProperty(CURPROP_POSITION_STATUS, 0); },
      [&](DSCursor* u) { return u->GetRecordNo(&n); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i](c.get()), DSERR_NOTSUPPORTED);
  }
  // This call is the exception: it answers 0 even without a dataset.
  EXPECT_EQ(c->Reserved9(1, 2), 0);
}

TEST_F(CursorTest, InformationRecords) {
  CursorRef c(ds.get());
  BaseInfo info{};
  ASSERT_EQ(c->GetCursorInfo(&info), 0);
  // The two sizes are read at fixed byte positions instead of through members, which pins the
  // layout callers see. Position 265 is not aligned for a 4-byte number, hence the memcpy.
  const auto bytes = reinterpret_cast<const uint8_t*>(&info);
  int32_t recordSize = 0, bookmarkSize = 0;
  std::memcpy(&recordSize, bytes + 265, 4);
  std::memcpy(&bookmarkSize, bytes + 269, 4);
  // 4 + 10 + 5 + 4 value bytes, then one BlankState byte per field.
  EXPECT_EQ(recordSize, 27);
  EXPECT_EQ(bookmarkSize, 20);
  EXPECT_EQ(+info.fieldCount, 4);
  EXPECT_STREQ(info.name, "T");
  // A null target is accepted and reported as success.
  EXPECT_EQ(c->GetCursorInfo(nullptr), 0);

  std::vector<FieldDescriptor> fields(4);
  ASSERT_EQ(c->GetFieldDescriptors(fields.data()), 0);
  EXPECT_STREQ(fields[1].name, "Name");
  // The values take 4, 10, 5 and 4 bytes, so the fourth field starts at 4 + 10 + 5 = 19. The blank
  // bytes follow from 23 on, which puts the fourth one at 26, the last byte of the 27-byte record.
  EXPECT_EQ(+fields[3].offset, 19);
  EXPECT_EQ(+fields[3].blankOffset, 26);

  // The index is added after the cursor was bound. The cursor must stay on the default order,
  // while the full list grows by the new index.
  AddUniqueIdIndex();
  IndexDescriptor current{};
  ASSERT_EQ(c->GetIndexDescriptors(TRUE, &current), 0);
  EXPECT_STREQ(current.name, kDefaultOrderName);
  std::vector<IndexDescriptor> all(ds.Info().indexCount);
  ASSERT_EQ(all.size(), 3u);  // the default order, the change index, ById
  ASSERT_EQ(c->GetIndexDescriptors(FALSE, all.data()), 0);
  EXPECT_STREQ(all[2].name, "ById");
}

TEST_F(CursorTest, Properties) {
  Load({10, 20});
  CursorRef c(ds.get());
  // 1: the dataset, pointer-sized.
  TDSBASE* owner = nullptr;
  ASSERT_EQ(c->GetCursorProperty(CURPROP_OWNER_BASE, &owner), 0);
  EXPECT_EQ(owner, static_cast<TDSBASE*>(ds.get()));
  // Misdirected and unknown numbers, and field numbers outside the fields.
  struct Case {
    const char* what;
    bool set;
    uint32_t property, value;
  } refused[] = {
      {"get 2", false, CURPROP_POSITION_STATUS, 0},
      {"get 4", false, CURPROP_CLEAR_FIELD_READONLY, 0},
      {"get 5", false, CURPROP_SET_FIELD_READONLY, 0},
      {"get 0", false, 0, 0},
      {"get 6", false, 6, 0},
      {"set 1", true, CURPROP_OWNER_BASE, 0},
      {"set 3", true, CURPROP_ORIGINAL_RECORD, 0},
      {"set 9", true, 9, 0},
      {"read-only of field 0", true, CURPROP_SET_FIELD_READONLY, 0},
      {"read-only of field 5", true, CURPROP_SET_FIELD_READONLY, 5},
      {"clear read-only of field 5", true, CURPROP_CLEAR_FIELD_READONLY, 5},
  };
  uint8_t out[64] = {};
  for (const Case& k : refused) {
    SCOPED_TRACE(k.what);
    // Each property works in one direction only, so a number that is valid for reading is refused
    // for writing and the reverse. Field numbers run from 1 to 4 here, which makes 0 and 5 the
    // nearest values outside.
    EXPECT_EQ(k.set ? c->SetCursorProperty(k.property, k.value) : c->GetCursorProperty(k.property, out),
              DSERR_INVALIDPARAM);
  }
  // 2: only a cursor on a record takes a status.
  EXPECT_EQ(c->SetCursorProperty(CURPROP_POSITION_STATUS, 0), 0);
  // The call before succeeded without effect: the cursor still stands before the first record and
  // says so.
  EXPECT_EQ(c->StepBy(0), DSERR_BOF);
  ASSERT_EQ(c->StepBy(1), 0);
  const uint32_t sequence = c->SequenceCounter();
  EXPECT_EQ(c->SetCursorProperty(CURPROP_POSITION_STATUS, 0), 0);
  // On a record the property takes the current record away, and the sequence counter moves on. The
  // place itself is kept, so the next step from 10 arrives at 20 and does not start again at the
  // first record.
  EXPECT_EQ(c->StepBy(0), DSERR_NOCURRREC);
  EXPECT_GT(c->SequenceCounter(), sequence);
  EXPECT_EQ(c->StepBy(1), 0);
  EXPECT_EQ(CurrentId(c.get()), 20);
}

TEST_F(CursorTest, OriginalRecordProperty) {
  Load({10, 20});
  CursorRef c(ds.get());
  std::vector<uint8_t> original(RecordSize(c.get()), 0);
  // Before the first record there is no record whose original could be asked for, so the
  // position's own status comes back.
  EXPECT_EQ(c->GetCursorProperty(CURPROP_ORIGINAL_RECORD, original.data()), DSERR_BOF);
  ASSERT_EQ(c->StepBy(2), 0);
  // A null buffer succeeds even though this record has no earlier version; the same question with
  // a buffer is answered with DSERR_RECNOTFOUND.
  EXPECT_EQ(c->GetCursorProperty(CURPROP_ORIGINAL_RECORD, nullptr), 0);
  EXPECT_EQ(c->GetCursorProperty(CURPROP_ORIGINAL_RECORD, original.data()), DSERR_RECNOTFOUND);
  // Two modifications: the oldest version answers.
  auto first = Edited(c.get(), "once");
  ASSERT_EQ(c->ReplaceCurrent(first.data()), 0);
  auto second = Edited(c.get(), "twice");
  ASSERT_EQ(c->ReplaceCurrent(second.data()), 0);
  EXPECT_EQ(CurrentName(c.get()), "twice");
  ASSERT_EQ(c->GetCursorProperty(CURPROP_ORIGINAL_RECORD, original.data()), 0);
  char name[10] = {};
  // The field is read out of the fetched image, not from the cursor's current record, which still
  // says "twice". The name "r20" is the one the record was loaded with.
  ASSERT_EQ(c->ReadField(original.data(), kName, name, nullptr), 0);
  EXPECT_STREQ(name, "r20");
}

namespace {
// Passed to a handler as its client data, so it must outlive the registration.
struct Calls {
  int count = 0;
  DSCursor* unregister = nullptr;  // set: the handler takes this cursor's handler away
};
// Counts first and unregisters afterwards, so the call that takes a cursor off the list is still
// counted.
void CountCall(ClientData client) {
  auto* calls = reinterpret_cast<Calls*>(client);
  ++calls->count;
  if (calls->unregister) calls->unregister->SetChangeHandler(0, nullptr);
}
}  // namespace

TEST_F(CursorTest, ChangeHandlersAreCalledThroughTheNotifyList) {
  Calls a, b;
  {
    CursorRef first(ds.get()), second(ds.get());
    ASSERT_EQ(first->SetChangeHandler(reinterpret_cast<ClientData>(&a), CountCall), 0);
    ASSERT_EQ(second->SetChangeHandler(reinterpret_cast<ClientData>(&b), CountCall), 0);
    ASSERT_NE(ds->notifyList, nullptr);
    // A cursor has one entry, however often it registers.
    ASSERT_EQ(first->SetChangeHandler(reinterpret_cast<ClientData>(&a), CountCall), 0);
    // Three registrations from two cursors leave two entries, and the walk below therefore calls
    // each handler once.
    EXPECT_EQ(ds->notifyList->Count(), 2u);
    ds->notifyList->NotifyAll();
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(b.count, 1);
    // Forgetting the handler takes the cursor off the list.
    ASSERT_EQ(second->SetChangeHandler(0, nullptr), 0);
    ds->notifyList->NotifyAll();
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(b.count, 1);
  }
  // The released cursors left the list, and it went with the last one.
  EXPECT_EQ(ds->notifyList, nullptr);
}

TEST_F(CursorTest, AHandlerMayTakeCursorsOffTheListWhileItIsWalked) {
  CursorRef first(ds.get()), second(ds.get());
  Calls a, b;
  a.unregister = first.get();
  b.unregister = first.get();
  ASSERT_EQ(first->SetChangeHandler(reinterpret_cast<ClientData>(&a), CountCall), 0);
  ASSERT_EQ(second->SetChangeHandler(reinterpret_cast<ClientData>(&b), CountCall), 0);
  // The first handler removes its own cursor in the middle of the walk, and the second must still
  // be reached. Its handler then removes the first cursor again, which has to be harmless. Had the
  // second been called before the first, a.count would be 0, so the order of calls matters here.
  ds->notifyList->NotifyAll();
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(b.count, 1);
  ASSERT_NE(ds->notifyList, nullptr);
  EXPECT_EQ(ds->notifyList->Count(), 1u);
  // The last cursor taken off while the list is walked: the list goes after the walk.
  b.unregister = second.get();
  ds->notifyList->NotifyAll();
  EXPECT_EQ(b.count, 2);
  EXPECT_EQ(ds->notifyList, nullptr);
}

namespace {
// A handler that takes its own cursor off the list and then edits once
// through another cursor, which starts a walk of the list inside the walk
// that called it.
struct LeaveThenEdit {
  DSCursor* self = nullptr;
  DSCursor* editor = nullptr;  // cleared by the one edit
  int count = 0;
};
void LeaveThenEditCall(ClientData client) {
  auto* h = reinterpret_cast<LeaveThenEdit*>(client);
  ++h->count;
  // Leaving comes before the edit, so the walk started by AddRecord no longer finds this handler.
  h->self->SetChangeHandler(0, nullptr);
  // The pointer is cleared before the edit starts, which limits the handler to one edit even if it
  // were called again.
  if (DSCursor* editor = std::exchange(h->editor, nullptr)) {
    auto image = CursorData::NewRecord(editor, 99, "inner");
    EXPECT_EQ(editor->AddRecord(image.data()), 0);
  }
}
}  // namespace

// Each case ends with the list gone, and must not touch it after it went.
TEST(CursorNotify, AHandlerThatLeavesAndEditsStartsAWalkInsideTheWalk) {
  // A secondCalls of -1 means the other cursor is not registered at all. If it stays, the inner
  // walk calls it once and the outer walk once more, giving 2. If it leaves during the inner walk,
  // the outer walk finds nothing left to call and the count stays 1.
  struct Case {
    const char* what;
    bool secondLeaves;  // the other listed cursor's handler leaves as well
    int secondCalls;    // the inner walk's call and the outer one's
  } cases[] = {
      {"the only listed cursor", false, -1},
      {"then another listed cursor that stays", false, 2},
      {"then another listed cursor whose handler leaves too", true, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Every case builds its own dataset, so records and list entries of one case cannot reach the
    // next.
    CursorData t;
    t.Define();
    t.Load({10});
    CursorRef outer(t.ds.get()), inner(t.ds.get()), listener(t.ds.get()), other(t.ds.get());
    LeaveThenEdit leaving{listener.get(), inner.get()};
    Calls second;
    if (k.secondLeaves) second.unregister = other.get();
    ASSERT_EQ(listener->SetChangeHandler(reinterpret_cast<ClientData>(&leaving), LeaveThenEditCall), 0);
    if (k.secondCalls >= 0) {
      ASSERT_EQ(other->SetChangeHandler(reinterpret_cast<ClientData>(&second), CountCall), 0);
    }
    auto image = CursorData::NewRecord(outer.get(), 20, "outer");
    ASSERT_EQ(outer->AddRecord(image.data()), 0);
    EXPECT_EQ(leaving.count, 1);
    if (k.secondCalls >= 0) {
      EXPECT_EQ(second.count, k.secondCalls);
    }
    // Both edits must have taken effect, the outer one and the one made from within its
    // notification.
    EXPECT_EQ(CursorData::Walk(outer.get()), (std::vector<int32_t>{10, 20, 99}));
    // Only the cursor that stays keeps the list alive. It has to be taken off by hand before the
    // list can be expected to be gone.
    if (!k.secondLeaves && k.secondCalls >= 0) {
      ASSERT_NE(t.ds->notifyList, nullptr);
      EXPECT_EQ(t.ds->notifyList->Count(), 1u);
      ASSERT_EQ(other->SetChangeHandler(0, nullptr), 0);
    }
    EXPECT_EQ(t.ds->notifyList, nullptr);
  }
}

TEST_F(CursorTest, AttachLikeCursorTakesOverTheSourcesPlace) {
  Load({10, 20, 30});
  CursorRef source(ds.get());
  ASSERT_EQ(source->StepBy(2), 0);
  CursorRef clone(nullptr);
  // An unbound cursor gets both the dataset and the place from the source. After that the two move
  // independently: the clone steps to 30 while the source remains on 20.
  ASSERT_EQ(clone->AttachLikeCursor(source.get()), 0);
  EXPECT_EQ(clone->Base(), ds.get());
  EXPECT_EQ(CurrentId(clone.get()), 20);
  EXPECT_EQ(clone->StepBy(1), 0);
  EXPECT_EQ(CurrentId(clone.get()), 30);
  EXPECT_EQ(CurrentId(source.get()), 20);
  // A bound cursor of the same dataset takes over the place as well.
  CursorRef bound(ds.get());
  ASSERT_EQ(bound->AttachLikeCursor(clone.get()), 0);
  EXPECT_EQ(CurrentId(bound.get()), 30);

  DatasetRef other;
  ASSERT_EQ(other.Define({Fld("X", fldINT32)}), 0);
  CursorRef foreign(other.get());
  CursorRef unbound(nullptr);
  struct Case {
    const char* what;
    DSCursor* target;
    DSCursor* source;
    DSStatus status;
  } cases[] = {
      {"no source", clone.get(), nullptr, DSERR_INVALIDPARAM},
      {"an unbound source", clone.get(), unbound.get(), DSERR_INVALIDPARAM},
      {"a source of another dataset", clone.get(), foreign.get(), DSERR_NOTSUPPORTED},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A refused call must not disturb the target, so the clone is checked to be on 30 after each
    // case.
    EXPECT_EQ(k.target->AttachLikeCursor(k.source), k.status);
    EXPECT_EQ(CurrentId(clone.get()), 30);
  }
}

TEST_F(CursorTest, EditsThroughOneCursorReachTheOthersHandler) {
  Load({10, 20});
  CursorRef editor(ds.get()), watcher(ds.get());
  Calls seen;
  ASSERT_EQ(watcher->SetChangeHandler(reinterpret_cast<ClientData>(&seen), CountCall), 0);
  auto image = CursorData::NewRecord(editor.get(), 30, "new");
  ASSERT_EQ(editor->AddRecord(image.data()), 0);
  EXPECT_EQ(seen.count, 1);
  // Moving the editor causes no notification; the count goes from 1 to 2 through the deletion
  // alone.
  ASSERT_EQ(editor->GoToOrdinal(1), 0);
  ASSERT_EQ(editor->EraseCurrent(), 0);
  EXPECT_EQ(seen.count, 2);
}

namespace {
// The editor's handler inserts a record through its own cursor the first
// time it is called, so that the dataset tells every cursor again while it
// is telling them; the watcher's handler takes both cursors off the list
// the second time it is called.
struct Reentrant {
  DSCursor* editor = nullptr;
  DSCursor* watcher = nullptr;
  int editorCalls = 0, watcherCalls = 0;
  // Starts at a value other than success, so a handler that never made its edit is noticed.
  DSStatus added = -1;
};
void EditOnce(ClientData client) {
  auto* r = reinterpret_cast<Reentrant*>(client);
  // The counter goes up before the edit, so the nested call sees 2 and returns. Without that, each
  // insertion would trigger another one without end.
  if (++r->editorCalls != 1) return;
  auto record = CursorData::NewRecord(r->editor, 99, "again");
  r->added = r->editor->AddRecord(record.data());
}
void LeaveOnSecondCall(ClientData client) {
  auto* r = reinterpret_cast<Reentrant*>(client);
  // The first call comes from the inner walk and does nothing. The second comes from the outer
  // walk and empties the list while that walk is still using it.
  if (++r->watcherCalls != 2) return;
  r->watcher->SetChangeHandler(0, nullptr);
  r->editor->SetChangeHandler(0, nullptr);
}
}  // namespace

TEST_F(CursorTest, AHandlerThatEditsIsToldAgainAndTheListOutlivesBothWalks) {
  Load({10});
  CursorRef editor(ds.get()), watcher(ds.get());
  Reentrant r;
  r.editor = editor.get();
  r.watcher = watcher.get();
  ASSERT_EQ(editor->SetChangeHandler(reinterpret_cast<ClientData>(&r), EditOnce), 0);
  ASSERT_EQ(watcher->SetChangeHandler(reinterpret_cast<ClientData>(&r), LeaveOnSecondCall), 0);
  auto record = NewRecord(editor.get(), 1, "first");
  // The inner walk tells both; back in the outer walk the watcher empties
  // the list, which goes only when the outer walk is over.
  ASSERT_EQ(editor->AddRecord(record.data()), 0);
  EXPECT_EQ(r.added, 0);
  EXPECT_EQ(r.editorCalls, 2);
  EXPECT_EQ(r.watcherCalls, 2);
  EXPECT_EQ(ds->notifyList, nullptr);
  uint32_t count = 0;
  // The cursors stay usable after the list is gone. The count of 3 is the loaded record 10, the
  // outer insertion 1 and the handler's insertion 99.
  ASSERT_EQ(watcher->CountRecords(&count), 0);
  EXPECT_EQ(count, 3u);
}
