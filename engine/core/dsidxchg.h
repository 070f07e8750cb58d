// DSIDXCHG: the change index "CHANGEINDEX", listing the records that the
// change log names, optionally only those of some kinds of change. It has no
// key: its order is that of the log's replay and of later notifications. It
// reads each record's RecordState when it is told of a change, so the record
// operations write the state before they broadcast.
//
// Each record is listed at most once. A notification that turns back the one
// before it (the broadcast undoing a change that a later index refused: the
// opposite call on the same records, whose states have not moved) puts the
// list back exactly as it was, order included.
#pragma once
#include "engine/core/dsidx.h"

class DSIDXCHG final : public DSIDX {
 public:
  // Action-filter bits, the RecordState bits of the changes they list.
  static constexpr uint8_t kListInserts = ROWSTATE_INSERTED;
  static constexpr uint8_t kListDeletes = ROWSTATE_DELETED;
  static constexpr uint8_t kListModifies = ROWSTATE_MODIFIED;

  // Kind 2, owned by `owner`.
  explicit DSIDXCHG(DSBASE* owner);
  // Frees the listing marks, then as DSIDX.
  ~DSIDXCHG() override;

  // Empties the index (suspension ended), takes the key description when
  // given (its failure answered) and replays the owner's change log through
  // the three notifications. The subset is ignored. 9473.
  DSStatus BuildOrder(const IndexDescriptor* descriptor, DSIDX* subset) override;
  // Each notification does nothing while suspended, while the owner's change
  // logging is off, or when the action filter lacks its bit (insert 4,
  // remove 2, replace 8). Insert and remove: a record whose state shows a
  // change (not 0, not freed: inserted, deleted, a modified version) is
  // listed, any other taken off the list. Replace: the old version is listed
  // when its state is exactly 1,
  // left when 5, else taken off; then the new version is taken off when its
  // state is 0, left when 4, else listed. A record not listed is already off
  // the list (0). 9473, with the list as it was.
  DSStatus InsertEntry(uint32_t recordNo) override;
  DSStatus RemoveEntry(uint32_t recordNo) override;
  DSStatus ReplaceEntry(uint32_t newRecordNo, uint32_t oldRecordNo) override;
  // Drops every entry and every listing mark.
  void Empty() override;

  // True when the record is listed.
  bool IsListed(uint32_t recordNo) const { return recordNo < markCount_ && marks_[recordNo]; }

  uint32_t suspendCounter = 0;  // while non-zero every notification is ignored
  uint8_t actionFilter = 0;     // 0 every change; else kList* bits

 private:
  enum Call : uint8_t { kNone, kInsert, kRemove, kReplace };
  // One change to the list made by the current notification: the record,
  // where it went or was, and whether it was added.
  struct Step {
    uint32_t recordNo;
    uint32_t position;
    bool added;
  };
  // The newest notification and what it changed, kept to recognise the one
  // that turns it back.
  struct LastCall {
    Call call = kNone;
    uint32_t a = 0, b = 0;  // the record (insert, remove) or new and old (replace)
    uint8_t stateA = 0, stateB = 0;
    Step steps[2] = {};
    uint32_t stepCount = 0;
  };

  // The insert and remove notifications, which differ in their call and bit.
  DSStatus NotifyOne(Call call, uint8_t bit, uint32_t recordNo);
  // True when the notification with this action bit is ignored.
  bool Ignores(uint8_t bit) const;
  // True for the state of a record with a pending change: not 0, not freed.
  static bool ShowsChange(uint8_t state);
  // The record's state; 0 for a number outside the store.
  uint8_t StateOf(uint32_t recordNo) const;
  // True when (call, a, b) with these states is the opposite of the last call.
  bool TurnsBackLast(Call call, uint32_t a, uint32_t b, uint8_t stateA, uint8_t stateB) const;
  // Notes the call whose steps follow.
  void Begin(Call call, uint32_t a, uint32_t b, uint8_t stateA, uint8_t stateB);
  // A failed notification takes back its own steps; the status passes on.
  DSStatus Finish(DSStatus status);
  // Takes back the steps of the last call, newest first, and forgets it.
  DSStatus TurnBack();
  // Lists a record at the end (nothing when listed already); 9473.
  DSStatus List(uint32_t recordNo);
  // Takes a record off the list (nothing when not listed).
  DSStatus Unlist(uint32_t recordNo);
  // Marks a record listed or not; 9473 when the marks cannot grow.
  DSStatus Mark(uint32_t recordNo, bool listed);
  // Replays the owner's change log in log order.
  DSStatus ReplayLog();

  uint8_t* marks_ = nullptr;  // one byte per record number: listed or not
  uint32_t markCount_ = 0;
  LastCall last_;
  bool replaying_ = false;  // the replay's calls turn nothing back
};
