// DSCursor: the engine's record-at-a-time view of one dataset, walking the
// records in the order of one index. It keeps a plain pointer to its dataset,
// which must outlive it, and counts as one user of its current index.
//
// Position model: positions number the entries of the current index from 1;
// the range is low .. high (1 .. entry count without a key range).
//
//   status  position            meaning                     forward  backward
//   0       low .. high         on the record there         pos + 1  pos - 1
//   8705    low - 1             before the first record     low      none
//   8706    high + 1            after the last record       none     high
//   8709    the record before   crack after that record     pos + 1  pos
//   8708    the erased record's the record that followed    pos      pos - 1
//           place               it stands there now
//
// The cursor notices changes of its index through the index's change
// counter: when it differs from the one the cursor saw last, the next move
// or read recomputes the bounds and finds the noted record again.
//
// Record buffers that cross the interface are in the cursor's layout: the
// field values packed in field order, then one BlankState byte per field.
#pragma once
#include <vector>

#include "engine/core/interfaces.h"

class DSBASE;
class DSIDX;
class DSExprList;
class ChainList;

// Whether a cursor's field reads take the current record from the record it
// noted (on by default). Only tests turn it off, to compare with the reads
// that look the record up in the index every time.
void SetCursorRecordCache(bool on);
// Whether a field read of the current record takes the short way while the
// noted record holds (on by default); tests turn it off to compare.
void SetCursorNotedFieldReads(bool on);
// Whether a step of one record forward takes the short way where it
// applies (on by default); tests turn it off to compare.
void SetCursorShortSteps(bool on);

// Numbered properties of Get/SetCursorProperty.
enum : uint32_t {
  CURPROP_OWNER_BASE = 1,            // get: the dataset, pointer-sized
  CURPROP_POSITION_STATUS = 2,       // set: the status of a cursor on a record
  CURPROP_ORIGINAL_RECORD = 3,       // get: the oldest version of the current record
  CURPROP_CLEAR_FIELD_READONLY = 4,  // set: field number
  CURPROP_SET_FIELD_READONLY = 5,    // set: field number
};

// One level of a cursor's path from the top-level dataset down to it.
struct CursorPathEntry {
  DSBASE* base;
  uint32_t recordNo;         // the oldest version of the current record's chain
  uint32_t currentRecordNo;  // the current record itself
  uint32_t nestedField;      // the field that leads to the level below; 0 on the last
  uint32_t keyCount;         // with keys: the key fields that find the record
  uint16_t keyFields[kMaxKeyFields];
};

class DSCursor : public TDSCursor {
 public:
  // Unbound, reference count 0; one more live engine object.
  DSCursor();
  // When bound, under the dataset's lock: leaves the notify list, frees the
  // cursor's buffers and drops its use of the current index.
  // Virtual so a cursor made as a variant of this one is destroyed whole.
  virtual ~DSCursor();
  DSCursor(const DSCursor&) = delete;
  DSCursor& operator=(const DSCursor&) = delete;

  // ---- Interface slots ----
  // Object life (dscursor.cpp).
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // Binding, information and properties (cursor_attach.cpp). Every slot but
  // the first three answers 10756 on a cursor that is not bound.
  //
  // Binds to the dataset's DEFAULT_ORDER, before the first record. 10756
  // when bound already, 9986 without a dataset, 9997 for a dataset that has
  // no fields defined, 9473 (still unbound) when memory fails.
  DSStatus AttachBase(TDSBASE* base) override;
  // Binds to the source's dataset (when unbound) and takes over its order
  // and place. 9986 for a null or unbound source, 10756 for another dataset.
  DSStatus AttachLikeCursor(TDSCursor* source) override;
  // The dataset's BaseInfo with the cursor's record and bookmark sizes; 0.
  DSStatus GetCursorInfo(BaseInfo* info) override;
  // Flag set: the current index's descriptor; else the dataset's list.
  DSStatus GetIndexDescriptors(BOOL currentOnly, IndexDescriptor* indexes) override;
  // The dataset's field descriptors; 0.
  DSStatus GetFieldDescriptors(FieldDescriptor* fields) override;
  // Properties 1 and 3 (get); 9986 for any other number. See CURPROP_*.
  DSStatus GetCursorProperty(uint32_t property, void* value) override;
  // Properties 2, 4 and 5 (set); 9986 for any other number, and for a field
  // number outside 1 .. field count.
  DSStatus SetCursorProperty(uint32_t property, uint32_t value) override;
  // Forgets a registered handler; registers a non-null one in the dataset's
  // notify list. The registration's status (9473).
  DSStatus SetChangeHandler(ClientData client, ChangeHandler handler) override;

  // Moves, ordinals and bookmarks (cursor_moves.cpp).
  DSStatus GoBeforeFirst() override;
  DSStatus GoAfterLast() override;
  // Moves by n records; the new status (0, 8705, 8706). 0 answers the status.
  DSStatus StepBy(int32_t count) override;
  // Ordinal 0 lands before the first record, count + 1 after the last.
  DSStatus GoToOrdinal(uint32_t ordinal) override;
  // The 1-based ordinal in the range; the status when not on a record.
  DSStatus GetOrdinal(uint32_t* ordinal) override;
  // Records in the range (16394 with 0x80000000 for details not fetched).
  DSStatus CountRecords(uint32_t* count) override;
  // The record number of the current record; as GetOrdinal otherwise.
  DSStatus GetRecordNo(uint32_t* recordNo) override;
  // 9986 without a bookmark.
  DSStatus TakeBookmark(CursorBookmark* bookmark) override;
  // Back to the bookmark's record (by position while the index has not
  // changed, else by record number; before the first record when it is
  // gone). 0; 9986 without a bookmark.
  DSStatus GoToBookmark(const CursorBookmark* bookmark) override;
  // -1, 0 or 1 by the bookmarks' positions; 0; 9986 without both.
  DSStatus OrderOfBookmarks(const CursorBookmark* first, const CursorBookmark* second,
                            int32_t* order) override;

  // Record, field and blob access (cursor_fields.cpp). Field numbers are
  // 1-based; one outside 1 .. field count answers 9985.
  //
  // The current record into the buffer; the status when not on a record.
  // Without a buffer only the test. 10000 when a field added since the
  // binding holds wider values than the cursor's field at its number.
  DSStatus ReadCurrentRecord(uint8_t* record) override;
  // Does nothing; 0.
  DSStatus Reserved9(intptr_t a, intptr_t b) override;
  // The current record's RecordState (4 for a modified record that was
  // inserted since loading), widened to 32 bits.
  DSStatus GetRecordState(uint32_t* state) override;
  // One field of the buffer, or without a buffer of the current record;
  // 10000 when the stored value is wider than the cursor's field (a field
  // added since the binding at its number).
  DSStatus ReadField(uint8_t* record, uint32_t fieldNo, void* value, int32_t* blankState) override;
  // Stores a value (null: blank) into the buffer's field; 9986 without a
  // buffer, 9985 for a decimal that does not fit.
  DSStatus WriteField(uint8_t* record, uint32_t fieldNo, const void* value) override;
  // The length of the field's blob: 0 for blank or none; 10030, 16393.
  DSStatus GetBlobSize(uint8_t* record, uint32_t fieldNo, uint32_t* length) override;
  // Blob bytes from the offset, at most *length; 9740 for a blank field.
  DSStatus ReadBlob(uint8_t* record, uint32_t fieldNo, uint32_t offset, void* buffer,
                    uint32_t* length) override;
  // Offset 0: a new blob for the field; another offset: the field's blob
  // rewritten from there; no data: the field blank.
  DSStatus WriteBlob(uint8_t* record, uint32_t fieldNo, uint32_t offset, const void* data,
                     uint32_t length) override;
  // Every field blank and unchanged (BlankState 2); 0.
  DSStatus BlankRecord(uint8_t* record) override;
  // The field's constraints accept the value: 0, else 11950.
  DSStatus CheckFieldValue(uint32_t fieldNo, const void* value) override;

  // Editing (cursor_edits.cpp). A failure leaves the cursor where it was.
  //
  // Deletes the current record; the cursor stays with 8708.
  DSStatus EraseCurrent() override;
  // Stores the image as the current record's new version (10502, 9732, the
  // record operation's status); an image equal to the record changes nothing.
  DSStatus ReplaceCurrent(uint8_t* record) override;
  // Inserts the image (9732, the record operation's status); the cursor
  // finds the new record at its next move or read.
  DSStatus AddRecord(uint8_t* record) override;
  // Undoes the dataset's newest logged change (16386); with the follow flag
  // the cursor moves to the record it restored.
  DSStatus UndoLastEdit(BOOL follow) override;
  // Takes back every logged change of the current record.
  DSStatus RevertCurrent() override;

  // Key search and ranges (cursor_keys.cpp). A key is a RecordBuffer in the
  // cursor's layout whose leading key fields of the current index hold the
  // values; a field count names how many take part (0: all), a partial
  // length how many characters of the string key field after them. Counts
  // and lengths of 0x80000000 and above answer 9985, as a count above the
  // key count does; an index without key fields answers 10757.
  //
  // Condition 0: the crack before the first record with the key (8710 and
  // no move when none has it); 1: the crack after the last one; 2: as 0, or
  // before the first greater key. Other conditions act as 1 without passing
  // the records equal to the key. 9986 for a partial length on a key field
  // that is not a string, or without a key.
  DSStatus PositionOnKey(int32_t condition, uint32_t fieldCount, uint32_t partialLength,
                         const uint8_t* key) override;
  // The current index's key fields of the record packed one after the
  // other (no BlankState bytes) into `key`; without a key buffer only 0.
  DSStatus KeyFromRecord(const uint8_t* record, uint8_t* key) override;
  // Onto the first record of the range with the key and reads it into the
  // buffer when one is given. 8710 (no move) when no record of the range
  // has the key, 8706 when the first lies after the range.
  DSStatus SeekKey(uint32_t fieldCount, uint32_t partialLength, const uint8_t* key,
                   uint8_t* record) override;
  // Limits the cursor to the keys between the sides (each inclusive or
  // not; a null side keeps what it had) and goes before the first record.
  // Field count -1 is the link field alone. 9473 when a key buffer cannot be had.
  DSStatus LimitToKeyRange(uint32_t fieldCount, const uint8_t* lowKey, BOOL lowInclusive,
                           const uint8_t* highKey, BOOL highInclusive) override;
  // Drops both sides of the range (their buffers stay); the next move
  // recomputes the bounds. 0.
  DSStatus ClearKeyRange() override;
  // Index choice (cursor_order.cpp). Both drop the range and keep the
  // current record when the cursor stands on one, else go before the first.
  //
  // Orders by a temporary index on the fields (1-based), with descending and
  // case-insensitive flags (null: none). 9986 for no fields, a field count
  // of 0x80000000 and above, more than 16 keys with the link field, or a
  // field outside 1 .. field count; 10000 for a field no index keys on;
  // 9473. An order the current index already begins with changes nothing
  // but the range.
  DSStatus OrderByFields(uint32_t fieldCount, const uint32_t* fields, const BOOL* descending,
                         const BOOL* caseInsensitive) override;
  // Orders by the named index (null or empty: DEFAULT_ORDER); 9997 when the
  // dataset has none of that name. The current index's own name changes
  // nothing, not even the range. A filter index is rebuilt in the new order
  // (its build's status), so its filters stay in force.
  DSStatus SelectIndex(const char* name) override;
  // Filters and locate (cursor_filters.cpp). Filters work through a filter
  // index that becomes the current index and stays so, also without filters.
  //
  // Adds an expression filter: its entry id into the handle. No program: no
  // filter, handle 0, 0. A filter index made here takes a copy of the
  // current index's aggregates. The compile's or the build's status, with no
  // filter added; the cursor goes back to its record, or before the first
  // when that does not pass.
  DSStatus AttachFilter(const void* program, uint32_t length, FilterHandle* handle) override;
  // Removes a filter and rebuilds the filter index over the ordinary index
  // of its keys (all records without one). 8712 for an unknown handle; 0
  // for handle 0 or a current index that is no filter index.
  DSStatus DetachFilter(FilterHandle handle) override;
  // As AttachFilter with a callback; a filter index made here carries no
  // aggregates.
  DSStatus AttachFilterHandler(ClientData client, FilterHandler handler, FilterHandle* handle) override;
  // Steps forward to the next record that satisfies the program (null: the
  // last one given; none: every record), the current record not tested.
  // 8710 past the last record; a compile status (the previous program is
  // dropped); 9473.
  DSStatus FindNextMatch(const void* program, uint32_t length) override;
  // Aggregates on the current index (cursor_aggregates.cpp). Handles are
  // (level << 16) | id; a detail dataset's levels below the key count count
  // from its link field, which the caller leaves out.
  //
  // Installs one (without a program: only the level). 10756 without an
  // index, and for a level above 0 on a filter or temporary index; the
  // manager's statuses (9985, 9473, 11871).
  DSStatus AttachAggregate(uint32_t groupLevel, uint32_t length, const void* program,
                           AggregateHandle* handle) override;
  // 9986 without a manager; 10756 while filtered or on a temporary index.
  DSStatus DetachAggregate(AggregateHandle handle) override;
  // The value for the current record's group (a grand total, and a detail's
  // level 1, whatever the status, from any index that holds it); 16399 for a
  // group level on an index without aggregates; 9986.
  DSStatus ReadAggregate(AggregateHandle handle, void* value, BOOL* blank) override;
  // The result's descriptor; 9986 without a manager.
  DSStatus DescribeAggregate(AggregateHandle handle, FieldDescriptor* field) override;
  // Onto the first record of the next group, the status kept; 8706 (after
  // the last record) when the range has none.
  DSStatus GoToNextGroup(uint32_t groupLevel) override;
  // Bit 1: the current record is the first of its group; bit 2: the last.
  DSStatus GetGroupState(uint32_t groupLevel, uint32_t* state) override;
  // Master links (cursor_master.cpp) and row requests (rowrequest.cpp).
  DSStatus LinkDetailCursor(uint32_t fieldCount, const uint32_t* masterFields,
                            const uint32_t* detailFields, TDSCursor* detail) override;
  DSStatus FollowMaster() override;
  DSStatus BuildRowRequest(BOOL currentRecord, BOOL blobs, BOOL details, BOOL keepMetadata,
                           PacketArray* packet) override;
  DSStatus MergeRowReply(PacketArray packet) override;

  // ---- Delayed fetch (rowrequest.cpp) ----
  // One entry per level from the top-level dataset down to this cursor,
  // following the master cursors; with keys, each level's key fields (its
  // first unique index, else the cursor's current index). The entries are
  // an AllocBlock the caller frees with FreeBlock. The first level whose
  // cursor stands on no record answers its status; 9473; nothing handed
  // out on failure.
  DSStatus CollectPath(CursorPathEntry** entries, BOOL withKeys, uint32_t* levels);

  // ---- Internal steps ----
  // The dataset calls this for every registered cursor after its records
  // changed; it calls the cursor's change handler when one is set.
  static void NotifyThunk(DSCursor* cursor);

  // Raised whenever the position or status changes, the cursor
  // resynchronises, or it inserts, erases or changes a record.
  uint32_t SequenceCounter() const { return sequence_; }
  // The dataset and the index the cursor walks; null while unbound.
  DSBASE* Base() const { return base_; }
  DSIDX* CurrentIndex() const { return index_; }
  // The cursor this one follows as its detail, or null.
  DSCursor* MasterCursor() const { return master_; }
  // Its next move limits the cursor to its master's details again, even
  // though the master has not moved (their rows changed underneath it).
  void FollowMasterAgain() { --masterSequenceSeen_; }

 private:
  // ---- Master links (cursor_master.cpp) ----
  // The master cursor's current record, its link id and, for a nested
  // link, its nested field; with a buffer (in this cursor's layout) the
  // master's link values written into the detail's link fields (blank
  // master values leave the buffer as it was). Each out may be null. The
  // master's failure to name a current record is answered.
  DSStatus ReadMasterLinkValues(DSCursor* master, uint32_t entryNo, uint8_t* record, int32_t* linkId,
                                uint32_t* masterRecordNo, uint32_t* nestedField);
  // After a logged change of a detail: each master up the chain logs that
  // its current record's details changed.
  DSStatus TellMasterDetailChanged(DSCursor* master, uint32_t entryNo);
  // Off its master's list and its link (another cursor following the same
  // master through it takes its place); unless `keepDetails`, its own
  // details no longer follow it either.
  void LeaveMasterLinks(bool keepDetails);

  // ---- Binding (cursor_attach.cpp) ----
  // The descriptor copy in the cursor's layout, the field map and the work
  // buffer; 9473 with nothing kept.
  DSStatus CopyLayout();
  // Frees the buffers the binding made.
  void FreeBuffers();
  // Makes `index` the current index (one user more on it, one less on the
  // old one) and marks the cursor for a resynchronisation.
  void UseIndex(DSIDX* index);
  // The source's order, filters and range onto this cursor (AttachLikeCursor
  // steps 4 to 6); the first failing step's status.
  DSStatus TakeOverOrder(DSCursor* source);

  // ---- Moves (cursor_moves.cpp) ----
  // Follows the master (a cursor without one: nothing), then SyncToIndex.
  void MovePrologue();
  // When the index changed since the cursor last looked: recomputes the
  // bounds and finds the noted record again (8708 when it is gone).
  void SyncToIndex();
  // The noted record's place after the index changed (SyncToIndex step 3).
  void Relocate();
  // Notes the record at the position, the position and the status.
  void NotePosition();
  // The cracks at both ends, without synchronising.
  void PlaceBeforeFirst();
  void PlaceAfterLast();
  // StepBy(1) from a record that is not the range's last, when nothing needs
  // resynchronising: true with the step made; false, nothing changed, else.
  bool StepToNext();
  // The status of a forward and a backward StepBy.
  DSStatus StepForward(uint32_t n);
  DSStatus StepBackward(uint64_t m);
  // The position of a record in the current index, 0 when it holds none:
  // numbers outside the store, and records an ordinary or filter index
  // cannot hold, are answered without a search.
  uint32_t FindRecord(uint32_t recordNo) const;
  // FindRecord, trying the noted position first (where a record the cursor
  // noted usually still stands).
  uint32_t FindNearNoted(uint32_t recordNo) const;
  // The record number at a position of the current index, 0 outside it.
  uint32_t RecordAtPosition(uint32_t position) const;
  // True for a status that stands for one of the two ends.
  static bool AtEnd(DSStatus status) { return status == DSERR_BOF || status == DSERR_EOF; }

  // ---- Key search and ranges (cursor_keys.cpp) ----
  // A search of the current index for a key, with the counts as they take
  // part (link field and defaults applied) and the key it ran with.
  struct KeySearch;
  // The move prologue, the checks of the counts and the search; nothing
  // moves. The first failing check's status.
  DSStatus FindKey(uint32_t fieldCount, uint32_t partialLength, const uint8_t* key, KeySearch* search);
  // The crack a search condition leaves the cursor on (see PositionOnKey).
  DSStatus PlaceOnKey(int32_t condition, const KeySearch& search);
  // A nested detail's link field leads every index, but callers leave it
  // out of their counts: raises a count below the key count (when not 0)
  // and, with a master cursor, takes the master's link id into `linkId`
  // (8710 for id 0); `readMaster` answers a failure to follow it.
  DSStatus AdjustForLinkField(uint32_t* fieldCount, bool readMaster, int32_t* linkId);
  // The last position from `from` (whose entry holds the key) to `limit`
  // over entries that all hold it.
  uint32_t EndOfKeyRun(const uint8_t* key, uint32_t fieldCount, uint32_t partialLength,
                       uint32_t from, uint32_t limit) const;
  // The bounds of the range's sides: a side takes part while it has a
  // buffer and a field count.
  bool LowSideSet() const { return lowKey_ && lowFieldCount_; }
  bool HighSideSet() const { return highKey_ && highFieldCount_; }
  // Each side's bound, the side's key given in the dataset's layout.
  uint32_t LowBound(const uint8_t* key) const;
  uint32_t HighBound(const uint8_t* key) const;
  // The index reads keys in the dataset's layout, which a field added or
  // removed since the cursor was bound has moved: then `copy` receives a
  // copy laid out anew (freed by the caller), else it stays null and the
  // key serves as it is. 9473.
  DSStatus KeyInDatasetLayout(const uint8_t* key, uint8_t** copy) const;
  // Low and high bound: 1 .. entry count without a key range, else the
  // range's (an empty one, and 9473, when a key cannot be laid out).
  // cursor_moves.cpp, beside the moves that call it.
  DSStatus ComputeRangeBounds();
  // The source's stored range, side by side, onto this cursor; 9473.
  DSStatus TakeOverRange(const DSCursor* source);

  // ---- Filters and aggregates (cursor_filters.cpp, cursor_aggregates.cpp) ----
  // AttachFilter and AttachFilterHandler: a program filter, or a handler one
  // when `handler` is set.
  DSStatus AddFilter(const void* program, uint32_t length, ClientData client, FilterHandler handler,
                     FilterHandle* handle);
  // The source's filters attached again in their order (AttachLikeCursor
  // step 5); the first failure.
  DSStatus TakeOverFilters(const DSCursor* source);
  // A caller's grouping level as the index counts it (the detail level
  // adjustment).
  uint32_t IndexLevel(uint32_t level) const;
  // A grand total (or a detail's level 1) from the current index, else from
  // the first other index that holds it; 9986 when none does.
  DSStatus ReadTotal(AggregateHandle handle, uint32_t position, void* value, int32_t* null);

  // ---- Index choice (cursor_order.cpp) ----
  // After the order changed: the next move resynchronises, and the cursor
  // goes back to the bookmark's record when it stood on one, else before
  // the first record.
  void ReturnAfterReorder(const CursorBookmark& mark);

  // ---- Fields (cursor_fields.cpp) ----
  // 0 for a field number in 1 .. field count, else 9985.
  DSStatus CheckField(uint32_t fieldNo) const;
  // The cursor's descriptor of a field (1-based); no check.
  const FieldDescriptor& Field(uint32_t fieldNo) const { return fields_[fieldNo - 1]; }
  // Every field of a stored record into a buffer in the cursor's layout;
  // the first failing read.
  DSStatus CopyRecordOut(uint32_t recordNo, uint8_t* record);
  // Whether a stored field holds values wider than cursor field i (0-based)
  // has room for: one added since the binding at that field's number.
  bool WiderThanBound(const FieldDescriptor& stored, uint32_t i) const;
  // A field (checked number) of the current record and its BlankState, as
  // ReadField answers for it; 10000 for a stored value wider than the `room`
  // the value has. The caller holds the dataset's lock. Makes the read plan
  // again when the layout changed.
  DSStatus ReadCurrentField(uint32_t fieldNo, void* value, int32_t* blankState, size_t room);
  // ReadCurrentField's answer for a plain field of the noted record, which
  // is then always 0: true with the value and BlankState written; false,
  // nothing written, where it does not apply. Locked; inline in
  // cursor_fields.cpp, the file of its only users.
  inline bool ReadNotedField(uint32_t fieldNo, void* value, int32_t* blankState, size_t room);
  // ReadField and GetBlobSize the plain way, each check in its order; out of
  // line, so that the short ways stay small.
  [[gnu::noinline]] DSStatus ReadFieldPlain(uint8_t* record, uint32_t fieldNo, void* value, int32_t* blankState);
  [[gnu::noinline]] DSStatus GetBlobSizePlain(uint8_t* record, uint32_t fieldNo, uint32_t* length);
  // The read plan of every field for the dataset's layout as it stands; with
  // no memory for it, none (every read then takes the plain way). Locked.
  void MakeReadPlan();
  // A field (checked number) of a caller's buffer, as ReadField answers.
  DSStatus ReadBufferField(const uint8_t* record, uint32_t fieldNo, void* value, int32_t* blankState) const;
  // The blob handle and BlankState of a blob field (of the buffer, or of the
  // current record); 10000 for a field that holds no handle.
  DSStatus ReadBlobHandle(uint8_t* record, uint32_t fieldNo, int32_t* handle, int32_t* blankState);
  // The record number at the position (0 on a crack outside the index).
  uint32_t CurrentRecordNo() const { return RecordAtPosition(position_); }
  // CurrentRecordNo, taken from the record noted at the last move or read
  // while the index, its counters and the position are those it was found
  // under (an entry rewritten in place raises the replace counter). Locked.
  uint32_t CachedRecordNo();
  // Whether the noted record is still the one CurrentRecordNo finds; the
  // first with the test switch, the second without it.
  inline bool RecordCacheHolds() const;
  inline bool NotedRecordHolds() const;
  // Notes the record found at the position under the index as it stands.
  void FillRecordCache(uint32_t recordNo);

  // The dataset's default values into a buffer of the cursor's layout: they
  // are computed in the dataset's layout (a field added since the cursor
  // was bound moved it) and the fields they wrote copied over; 9473.
  DSStatus ApplyDefaultValues(uint8_t* record);

  // ---- Editing (cursor_edits.cpp) ----
  // 10756 unbound, 10767 while the current index is the change index, 10756
  // for a delta dataset when `refuseDelta`; else 0.
  DSStatus CheckEditable(bool refuseDelta) const;
  // The work buffer at the dataset's record size, zero-filled; 9473.
  DSStatus PrepareWorkBuffer();
  // The image's field `fieldNo` and its BlankState, in the cursor's layout.
  const uint8_t* ImageValue(const uint8_t* record, uint32_t fieldNo) const;
  uint8_t ImageBlank(const uint8_t* record, uint32_t fieldNo) const;
  // 9732 when a required field has no value or an empty text.
  DSStatus CheckRequired(const uint8_t* record, uint32_t fieldNo) const;
  // One field of the image into the work buffer: its BlankState when not 0,
  // else its value.
  DSStatus StoreImageField(const uint8_t* record, uint32_t fieldNo);
  // ReplaceCurrent step 4: the image onto the stored record in the work
  // buffer, with the read-only and required checks.
  DSStatus MergeImage(const uint8_t* record);
  // AddRecord step 4: the image into the zeroed work buffer.
  DSStatus BuildInsertImage(const uint8_t* record);
  // The record RevertCurrent works on and its action and original from the
  // log; action 0 when there is nothing to revert. 9473.
  DSStatus FindRevertAction(uint32_t recordNo, uint32_t* action, uint32_t* original);
  // RevertCurrent step 6: the log entries of the reverted change leave the
  // log through `work` (made before the revert) and the versions the revert
  // took out their slots.
  DSStatus DropRevertedChain(uint32_t recordNo, uint32_t action, uint32_t original, ChainList& work);
  // After a change the cursor logged: the masters hear of it.
  DSStatus TellMasters();

  // The count a detail answers while its master's details are not fetched.
  static constexpr uint32_t kDetailsNotFetchedCount = 0x80000000u;

  // Members, in the order of the cursor's data model.
  ULONG refCount_ = 0;
  uint32_t position_ = 0;
  DSStatus status_ = DSERR_BOF;
  uint32_t low_ = 1;
  uint32_t high_ = 0;
  uint32_t seenCounter_ = 0;
  uint32_t notedPosition_ = 0;
  DSStatus notedStatus_ = DSERR_BOF;
  uint32_t notedRecordNo_ = 0;
  // The key range; set and used by key search and ranges.
  int32_t hasRange_ = 0;
  int32_t keysEqual_ = 0;
  int32_t lowInclusive_ = 1;
  uint32_t lowFieldCount_ = 0;
  uint32_t lowPartial_ = 0;
  int32_t highInclusive_ = 1;
  uint8_t* lowKey_ = nullptr;
  uint8_t* highKey_ = nullptr;
  uint32_t highFieldCount_ = 0;
  uint32_t highPartial_ = 0;
  uint32_t* fieldMap_ = nullptr;  // cursor field i -> dataset field i + 1
  uint8_t* workBuffer_ = nullptr;
  uint32_t valueAreaSize_ = 0;
  DSExprList* locateList_ = nullptr;  // made by the first locate
  uint32_t locateId_ = 0;
  DSIDX* index_ = nullptr;
  ClientData changeClient_ = 0;
  ChangeHandler changeHandler_ = nullptr;
  DSBASE* base_ = nullptr;
  uint32_t bookmarkSize_ = kBookmarkSize;
  uint32_t fieldCount_ = 0;
  FieldDescriptor* fields_ = nullptr;  // the descriptor copy in the cursor's layout
  uint32_t recordSize_ = 0;
  uint32_t filterCount_ = 0;
  uint32_t sequence_ = 0;
  uint32_t masterSequenceSeen_ = 0;
  DSCursor* master_ = nullptr;
  int32_t masterLinkId_ = 0;
  std::vector<DSCursor*> details_;  // the cursors that follow this one
  uint32_t workSize_ = 0;  // bytes of the work buffer: the dataset's record size
  // The record cache of CachedRecordNo: what it was found under.
  const DSIDX* cachedIndex_ = nullptr;
  uint32_t cachedIndexId_ = 0;
  uint32_t cachedChanges_ = 0;
  uint32_t cachedReplaces_ = 0;
  uint32_t cachedPosition_ = 0;
  uint32_t cachedRecordNo_ = 0;
  // How ReadNotedField takes each field (cursor field i at i): its value
  // column in the store and its width, or kNoNotedRead for a field it leaves
  // to the plain way; made for the dataset's layoutCount readPlanLayout_.
  struct NotedRead {
    uint32_t column;
    uint32_t width;
  };
  static constexpr uint32_t kNoNotedRead = UINT32_MAX;
  NotedRead* readPlan_ = nullptr;
  uint32_t readPlanLayout_ = 0;
};
