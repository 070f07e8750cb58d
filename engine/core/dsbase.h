// DSBASE: one in-memory dataset (field definitions, column store of records,
// indexes, change log, blob store, expression lists, optional parameters and
// nested details), reached through the dataset interface TDSBASE.
//
// The members are grouped in DSBaseMembers so that a reset is one assignment:
// every reset leaves the interface table, the reference count and the lock
// alone. Engine classes work on the members directly; the interface slots are
// the only entry for the platform.
#pragma once
#include <cstdint>

#include "engine/core/interfaces.h"
#include "engine/core/notifylist.h"
#include "platform/critsec.h"

class DSIDX;
class DSIDXCHG;
class DSChangeLog;
class DSBlobStore;
class DSExprList;
class DSOptParamList;
class DSNotifyList;
class DSEXTRACT;
class DSLinkList;
class DSDATAPACKET;
class DSBASE;
class DSCursor;
struct DetailLink;
struct SettleChainItem;
class ChangeLogSweep;
class RefreshJournal;

// Definition states.
constexpr int32_t DEFSTATE_UNDEFINED = -1;
constexpr int32_t DEFSTATE_DEFINED = 0;
constexpr int32_t DEFSTATE_APPENDING = 1;  // defined, appending from the kept reader

// Numbered properties of Get/SetBaseProperty.
enum : uint32_t {
  BASEPROP_CHANGE_LOGGING = 0,
  BASEPROP_READ_ONLY = 1,
  BASEPROP_CHANGE_COUNT = 2,
  BASEPROP_CONSTRAINTS_OFF = 3,
  BASEPROP_KEPT_READER = 4,
  BASEPROP_LIVE_RECORDS = 5,
  BASEPROP_NO_AUTOINC = 6,
  BASEPROP_IS_DELTA = 7,
  BASEPROP_WRITER_MODE = 8,
  BASEPROP_DELTA_BLOB_LIMIT = 9,
  BASEPROP_SAVEPOINT = 10,
  BASEPROP_CLIENT_FIELDS = 11,
  BASEPROP_LINK_FLAGS = 12,
  BASEPROP_FULL_FIELD_NAME = 13,
  BASEPROP_PARENT_FIELD = 15,
  BASEPROP_CHANGE_INDEX_FILTER = 16,
  BASEPROP_UNIQUE_INDEX = 17,
  BASEPROP_UPDATE_MODE = 18,
  BASEPROP_STREAM_FORMAT = 19,
  BASEPROP_DELETES_DISABLED = 20,
  BASEPROP_INSERTS_DISABLED = 21,
  BASEPROP_EDITS_DISABLED = 22,
  BASEPROP_KEEP_BLANKS = 23,
  BASEPROP_EDIT_COUNTER = 24,
};

// Link flags (BASEPROP_LINK_FLAGS).
enum : uint32_t {
  LINKFLAG_HAS_DETAILS = 0x01,
  LINKFLAG_IS_DETAIL = 0x02,
  LINKFLAG_CASCADE_DELETES = 0x04,
  LINKFLAG_CASCADE_UPDATES = 0x08,
  LINKFLAG_NESTED = 0x10,
  LINKFLAG_NO_MASTER_NEEDED = 0x20,
};

// Names the registry gives its two built-in orders.
inline constexpr const char kDefaultOrderName[] = "DEFAULT_ORDER";
inline constexpr const char kChangeIndexName[] = "CHANGEINDEX";

// The dataset's members. Initial values (construction and every reset): all
// zero or null, except the definition state -1, next record number 1, next
// autoincrement value 1, next link id 1 and the reserved word 1.
struct DSBaseMembers {
  uint8_t* workBuffer = nullptr;  // one record of the current record size
  uint32_t capacity = 0;          // record slots allocated
  uint32_t lastIndexId = 0;       // the last index id given out
  CalcFieldsHandler calcHandler = nullptr;
  ClientData calcClient = 0;
  uint32_t writerMode = 0;
  uint32_t reservedWord = 1;
  int32_t noLog = 0;  // non-zero: change logging is off
  char* name = nullptr;
  uint32_t fieldCount = 0;
  FieldDescriptor* fields = nullptr;
  uint32_t layoutCount = 0;  // raised each time ComputeLayout lays the fields out
  uint32_t blobFieldCount = 0;
  uint8_t* stateColumn = nullptr;  // RecordState per slot
  uint8_t** columns = nullptr;     // one value column per field (null for length 0)
  uint8_t* blankRows = nullptr;    // fieldCount BlankState bytes per slot
  uint32_t valueAreaSize = 0;      // where the BlankState bytes of a record begin
  uint32_t blankRowSize = 0;       // the field count
  uint32_t recordSize = 0;
  uint32_t indexCount = 0;
  uint32_t visibleIndexCount = 0;
  DSIDX* firstIndex = nullptr;
  DSIDXCHG* changeIndex = nullptr;
  DSIDX* defaultIndex = nullptr;
  DSChangeLog* changeLog = nullptr;
  DSBlobStore* blobStore = nullptr;
  DSExprList* constraints = nullptr;
  DSOptParamList* optParams = nullptr;
  DSNotifyList* notifyList = nullptr;
  uint32_t liveCount = 0;
  uint32_t nextRecordNo = 1;
  int32_t isDelta = 0;
  uint32_t localeId = 0;
  int32_t readOnly = 0;
  DSEXTRACT* readerInUse = nullptr;
  DSEXTRACT* keptReader = nullptr;
  int32_t defineState = DEFSTATE_UNDEFINED;
  int32_t constraintsOff = 0;
  int32_t defaultOrderRedefined = 0;
  uint32_t autoIncField = 0;  // 0: none
  int32_t nextAutoInc = 1;
  uint32_t deltaBlobLimit = 0;
  int32_t clientFields = 0;
  uint32_t clientFieldCount = 0;   // the field count with every array collapsed
  uint32_t definedFieldCount = 0;  // before single fields were added
  DSLinkList* links = nullptr;
  DSBASE* master = nullptr;
  uint32_t nextLinkId = 1;
  uint32_t linkEntryNo = 0;
  uint32_t linkFieldNo = 0;  // the hidden link field of a nested detail
  uint32_t linkFieldCount = 0;
  uint16_t linkFields[kMaxKeyFields] = {};
  uint32_t linkFlags = 0;
  void* reservedPointer = nullptr;
  DSBASE* requestClone = nullptr;  // the kept request dataset of a delayed fetch, one reference
  uint32_t freedSlots = 0;
  uint32_t updateMode = 0;
  uint32_t internalIndexDepth = 0;
  uint32_t streamFormat = 0;
  uint8_t* scratch = nullptr;
  uint32_t scratchCapacity = 0;
  int32_t deletesDisabled = 0;
  int32_t insertsDisabled = 0;
  int32_t editsDisabled = 0;
  int32_t keepBlanks = 0;
  uint32_t editCounter = 0;
  // While a packet is read into the dataset: its size in bytes, which bounds
  // the rows and record slots it can bring; 0 outside a load.
  uint32_t packetBytes = 0;
};

class DSBASE final : public TDSBASE, public DSBaseMembers {
 public:
  DSBASE();
  // Frees everything the dataset owns (FreeAll), then the lock.
  ~DSBASE();
  DSBASE(const DSBASE&) = delete;
  DSBASE& operator=(const DSBASE&) = delete;

  // ---- Interface slots (dataset.cpp unless noted) ----
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  DSStatus DefineFields(uint32_t count, FieldDescriptor* fields, const char* name) override;  // fielddefs.cpp
  DSStatus AddFieldDescriptor(FieldDescriptor* field) override;                               // fielddefs.cpp
  DSStatus AppendPacket(PacketArray packet, BOOL last) override;
  DSStatus GetOptionalParam(uint32_t index, uint32_t fieldNo, char* name, uint32_t* typeWord,
                            uint32_t* length, void** value) override;
  DSStatus AddOptionalParam(uint32_t fieldNo, const char* name, uint32_t typeWord,
                            uint32_t length, const void* value) override;
  DSStatus GetBaseInfo(BaseInfo* info) override;
  DSStatus GetFieldDescriptors(FieldDescriptor* fields) override;  // fielddefs.cpp
  DSStatus GetIndexDescriptors(IndexDescriptor* indexes) override;
  DSStatus ExtractDelta(TDSBASE** delta) override;
  DSStatus WritePacket(PacketArray* packet) override;
  DSStatus CommitChanges() override;
  DSStatus SetBlankState(uint8_t* record, uint32_t recordNo, uint32_t fieldNo,
                         uint32_t state) override;  // fieldaccess.cpp
  DSStatus DefineIndex(IndexDescriptor* index) override;  // indexreg.cpp
  DSStatus DropIndex(const char* name) override;          // indexreg.cpp
  DSStatus GetErrorText(DSStatus status, char* text) override;
  int32_t CompareFieldValues(int32_t fieldType, const void* value1, const void* value2,
                             int32_t units1, int32_t units2) override;  // compare.cpp
  DSStatus GetBaseProperty(uint32_t property, void* value) override;  // baseprops.cpp
  DSStatus SetBaseProperty(uint32_t property, uint32_t value) override;  // baseprops.cpp
  DSStatus SetCalcFieldsHandler(ClientData client, CalcFieldsHandler handler) override;
  DSStatus ApplyErrorPacket(PacketArray delta, PacketArray errors, ClientData client,
                            ErrorPacketHandler handler) override;
  DSStatus Reserved23() override;
  DSStatus Reserved24() override;
  DSStatus Reserved25() override;
  DSStatus Reserved26(intptr_t a, intptr_t b, intptr_t c) override;
  DSStatus RemoveAllRecords() override;
  DSStatus UndoToSavePoint(uint32_t savePoint) override;
  DSStatus GetNestedBase(uint32_t fieldNo, TDSBASE** detail) override;
  DSStatus EmbedDetail(TDSBASE* detail, uint32_t linkCount, const uint32_t* masterFields,
                       const uint32_t* detailFields, const char* masterFieldName,
                       const char* detailFieldName) override;
  DSStatus RefreshFromPacket(PacketArray packet, uint32_t recordNo, intptr_t unused1,
                             intptr_t unused2) override;
  DSStatus FreeBlobs(uint32_t blobId) override;  // bufferblobs.cpp
  DSStatus CloneBase(int32_t kind, BOOL recurse, BOOL copyParams, TDSBASE** clone) override;
  DSStatus ReconcileWithResult(TDSBASE* reconcile, PacketArray delta, PacketArray result,
                               ClientData client, ReconcileHandler handler) override;
  DSStatus RemoveOptionalParam(uint32_t fieldNo, const char* name) override;

  // ---- Object life (dataset.cpp) ----
  // Resets every member to its initial value with the given name (copied,
  // at most kMaxDatasetName characters) or none. Frees nothing.
  void ResetMembers(const char* name);
  // Frees everything the dataset holds, in the order of destruction, then
  // resets the members with no name.
  void FreeAll();
  CRITICAL_SECTION* Lock() { return &lock_; }

  // ---- Fields and layout (fielddefs.cpp, layout.cpp) ----
  // Derives lengths, offsets, field and parent numbers from the descriptors;
  // 9986 or 10000 for a descriptor the layout refuses. The first `keptFields`
  // were laid out before and keep their type and length: their columns hold
  // values in that layout, and deriving again would not give it back.
  DSStatus ComputeLayout(uint32_t keptFields = 0);
  // The calculation kind stored for every field added one at a time.
  static constexpr int32_t kCalcKindAdded = 2;
  // Removes the calculated fields added last (AddFieldDescriptor with null).
  DSStatus RemoveAddedFields();
  // Grows the value column and blank-state rows for the field just appended.
  DSStatus GrowStoreForNewField(uint32_t oldCount);
  // The first field of subtype Autoinc with length 4, or 0.
  uint32_t FindAutoIncField() const;
  // The field's full name (ancestors joined with "."), into `out`.
  void FullFieldName(uint32_t fieldNo, char* out) const;
  // The descriptor of field `fieldNo` (1-based); no check.
  FieldDescriptor& Field(uint32_t fieldNo) { return fields[fieldNo - 1]; }
  const FieldDescriptor& Field(uint32_t fieldNo) const { return fields[fieldNo - 1]; }

  // ---- Properties (baseprops.cpp) ----
  // BASEPROP_CHANGE_COUNT: the changes of the compacted log that change
  // something (a delta without a log: its records); 9473 when the log cannot
  // be compacted.
  DSStatus ChangeCount(uint32_t* count);
  // BASEPROP_SAVEPOINT: a savepoint id for the current length of the log (0
  // without a log or for an empty one); 9473 with none made.
  DSStatus GetSavePoint(void* out);

  // ---- Index registry (indexreg.cpp) ----
  // Appends the index with a new id; 0.
  DSStatus RegisterIndex(DSIDX* index);
  // Drops one user; unlinks and destroys the index at the last; 8712 when not listed.
  DSStatus ReleaseIndex(DSIDX* index);
  // A visible ordinary or change index of that name (null/empty: DEFAULT_ORDER); 9997.
  DSStatus FindIndexByName(const char* name, DSIDX** index);
  // Makes the change log and change index when missing (a delta gets neither).
  DSStatus CreateChangeIndex(BOOL recurse);
  // No lock. The first ordinary index (temporary ones included) whose keys
  // begin with the given ones, with the same flags; 9997 and null when none.
  DSStatus FindIndexByDescriptor(const IndexDescriptor* descriptor, DSIDX** index);
  // No lock. Rebuilds every index from the records (a delta's default order
  // first loses its uniqueness and all keys but a detail's link field); the
  // builds' statuses are not answered, so every index holds every record it
  // takes. 0.
  DSStatus RebuildIndexes(BOOL recurse);
  // No lock. Puts the field in front of the keys of the given index, or of
  // every index but the change index and internal ones, and rebuilds each;
  // a key that begins with it already is only rebuilt. A clear insert flag
  // takes the field out of the front instead. The first failing build stops
  // the walk with its status; 9986 for a field outside the field count or a
  // key that already has 16 fields.
  DSStatus ShiftIndexFields(uint32_t fieldNo, DSIDX* index, BOOL insert);

  // ---- Column store (store.cpp) ----
  // Slot r (1-based) lives at (r - 1) x length in each value column, at
  // (r - 1) x field count in the blank-state rows and at r - 1 in the state
  // column. The slot at the next record number is the spare slot.
  //
  // Re-allocates every column for `slots` more slots, zero-filled; 9473 and
  // every old column kept when any block cannot be had.
  DSStatus GrowRecordStore(uint32_t slots);
  // Before an edit writes: makes sure a slot stays beyond the next record
  // number, growing geometrically; 9473.
  DSStatus EnsureSpareSlot();
  // While loading rows: advances the next record number and grows as needed;
  // 9473 with the next record number as it was.
  DSStatus NextRecordSlot();
  // Before loading rows: room for `count` more slots, or, with an expected
  // total, for at most that many in all; 9473.
  DSStatus ReserveRecords(uint32_t count, uint32_t expectedTotal);
  // Locked. 9985 for 0 or a number beyond the next record number or the
  // store; 10756 for a record that is not live in a dataset that is not a
  // delta; else 0.
  DSStatus CheckRecordNumber(uint32_t recordNo);
  // True for a slot that field access may touch: 1 to the next record number,
  // within the capacity.
  bool IsAccessibleSlot(uint32_t recordNo) const {
    return recordNo >= 1 && recordNo <= nextRecordNo && recordNo <= capacity;
  }

  // ---- Field access and the write rule (fieldaccess.cpp) ----
  // Field 0 of a stored record is its RecordState byte. Record numbers other
  // than accessible slots and field numbers above the field count: 9985.
  //
  // Locked. Field 0 copies the state byte into `value` (BlankState left
  // alone); a field copies its length bytes and its BlankState. Either out
  // may be null.
  DSStatus ReadStoredField(uint32_t recordNo, uint32_t fieldNo, void* value, uint8_t* blankState);
  // Locked. Field 0 with a value sets the state byte (null: nothing); a field
  // follows the write rule (null blanks it). 9985 from a decimal that does
  // not fit, the field unchanged.
  DSStatus WriteStoredField(uint32_t recordNo, uint32_t fieldNo, const void* value);
  // The address of the stored value (field 0: the state byte, BlankState 0)
  // and its BlankState; the address is null when the BlankState is asked for
  // and is not 0. Either out may be null.
  DSStatus StoredFieldPtr(uint32_t recordNo, uint32_t fieldNo, uint8_t** address,
                          uint8_t* blankState);
  // Stores one value as it stands: with BlankState 0 and a value, the value
  // (decimals rescaled; 9985 at once) and BlankState 0, no ancestor touched;
  // a null value counts as BlankState 1; a non-zero BlankState goes through
  // SetBlankState.
  DSStatus SetStoredValue(uint32_t recordNo, uint32_t fieldNo, const void* value,
                          uint8_t blankState);
  // Field access in a caller's RecordBuffer: field 0 or above the count
  // answers 9985, no buffer 9986. No lock.
  DSStatus ReadBufferField(const uint8_t* record, uint32_t fieldNo, void* value,
                           uint8_t* blankState);
  DSStatus WriteBufferField(uint8_t* record, uint32_t fieldNo, const void* value);
  DSStatus BufferFieldPtr(uint8_t* record, uint32_t fieldNo, uint8_t** address,
                          uint8_t* blankState);

  // ---- Blobs through a RecordBuffer (bufferblobs.cpp) ----
  // Locked. A field that is not a blob field answers 10000.
  //
  // 0 for a blank field or handle 0, else the blob's length (10030, 16393).
  DSStatus BufferBlobLength(const uint8_t* record, uint32_t fieldNo, uint32_t* length);
  // The blob's bytes from `offset`, at most *length of them when a length is
  // given, which receives the count copied; 9740 for a blank field or handle 0.
  DSStatus ReadBufferBlob(const uint8_t* record, uint32_t fieldNo, uint32_t offset,
                          void* destination, uint32_t* length);
  // No data or length 0: the field gets handle 0 (not blank). Offset 0: a new
  // blob whose handle the field gets. Another offset: the field's blob is
  // written at the offset as DSBlobStore::WriteBlobAt does (9986 when the
  // field is blank or holds no handle).
  DSStatus WriteBufferBlob(uint8_t* record, uint32_t fieldNo, uint32_t offset, const void* data,
                           uint32_t length);

  // ---- Record operations (recordops.cpp, undo.cpp) ----
  // Whole-record changes with their RecordState transitions, the live count,
  // the change log and the edit counter. Every index takes part through the
  // index broadcast; the change index reads the RecordState while it is
  // told, so a state is always written before the broadcast, and what cannot
  // be taken back (giving a slot back, blanking a freed one) comes after it.
  // A failed operation leaves records, indexes, counts and the log as they
  // were. While change logging is on, a read-only dataset, or one whose
  // inserts, edits or deletes are disabled, refuses them with 10763; with
  // logging off that test is skipped.
  //
  // Slot copies: slot numbers run from 1 to the next record number (the
  // spare slot); others answer 9985.
  //
  // Locked. Every value, then the BlankState row, into `record` (null: the
  // work buffer; 9986 without one).
  DSStatus ReadRecordSlot(uint32_t recordNo, uint8_t* record);
  // Locked. Every value with a length, then the BlankState bytes, from the
  // buffer into the slot; the RecordState is not touched.
  DSStatus WriteRecordSlot(uint32_t recordNo, const uint8_t* record);
  // The RecordState, values and BlankState row of `source` into
  // `destination`, then the source's BlankState row zero-filled. Equal
  // numbers: nothing. 9986 for slot 0 or one beyond the spare slot.
  DSStatus MoveRecordSlot(uint32_t destination, uint32_t source);
  // Locked. Stores a new record at the next record number: from `record`
  // (calculated fields run on it, constraints checked: the handler's status,
  // 11950), or as the caller wrote the slot (null; the calculated fields run
  // on it). State 4 while logging, 0 from a buffer without logging; logged
  // {r, 0, 4}; its number into `recordNo` when given. 10763, 9473, 9729.
  DSStatus InsertStored(uint8_t* record, uint32_t* recordNo);
  // Locked. Logging on: the buffer becomes a new version at the next record
  // number (state 8, or 12 for an inserted record) and the old one gets the
  // original bit; logged {new, old, 8}. Logging off: ModifyInPlace. The
  // version's number into `newRecordNo` when given. 10763, 9985 and 10756 for
  // a record that is not live, the handler's status, 11950, 9473, 9729.
  DSStatus ModifyStored(uint32_t recordNo, uint8_t* record, uint32_t* newRecordNo);
  // Locked. The record gets the deleted bit (its slot stays) and leaves
  // every index; logged {r, 0, 2} while logging. 10763, 9985, 10756, 9473.
  DSStatus DeleteStored(uint32_t recordNo);
  // Overwrites a record in place with the fields of `record` whose
  // BlankState is not 2, through the spare slot, without a log entry; the
  // change index is suspended meanwhile. Nothing to write: 0, no change. A
  // value the write rule refuses (9985) or an index's refusal leaves the
  // record as it was. `unused` is not read. 9985 for a slot that holds no
  // record, 9473.
  DSStatus ModifyInPlace(uint32_t recordNo, const uint8_t* record, int32_t unused);
  // Overwrites a record in place with the fields of another dataset's record
  // (field i from the source's field `fieldOffset` + i, within both field
  // counts); a non-zero i-th skip flag, a source BlankState of 2, link and
  // nested-dataset fields, and blobs not there are skipped. Blob bytes are
  // copied into this dataset's store (the record's own blob rewritten as the
  // fields are copied). A failure leaves the record's values and blanks as
  // they were. 9985 for records not in their stores, 9473, 9729.
  DSStatus OverlayFromRecord(uint32_t recordNo, DSBASE* source, uint32_t sourceRecordNo,
                             uint32_t fieldOffset, const int32_t* skipFlags);
  // Locked. Undoes the newest logged change (empty entries are dropped on
  // the way) and drops its entry; the record the undo restored or removed
  // into `recordNo` when given. 16386 for nothing to undo; a failure of the
  // index step keeps the entry and leaves everything as it was.
  DSStatus UndoLastEntry(uint32_t* recordNo);
  // Undoes one logged change (2, 4 or 8; other actions: nothing) without
  // touching the log or freeing slots: the caller removes the chain and
  // frees its versions. A failure leaves everything as it was. 9985 for
  // records outside the store.
  DSStatus RevertEntry(uint32_t recordNo, uint32_t originalNo, uint32_t action);
  // Frees a record slot: every field blank, state bit 0x20, the slot given
  // back when it is the last; a free slot, and the spare slot (a version
  // given back already), are left alone. 9985 beyond the spare slot.
  DSStatus FreeRecordSlot(uint32_t recordNo);
  // Runs the calculated-fields handler on the record (read from the store
  // when `record` is null) and stores the calculated fields it filled; the
  // handler's status, nothing stored on failure. Without a handler, or for
  // record 0: 0.
  DSStatus RunCalcFields(uint32_t recordNo, uint8_t* record);  // calcfields.cpp
  // 1 when record a of this dataset equals record b of `other` field for
  // field over the smaller field count, else 0. Calculated, link, nested and
  // container fields are left out, a field whose BlankState is 2 in b counts
  // as equal, blobs are compared (same handle in one dataset, or the same
  // bytes) only with `compareBlobs`. Per-field flags (1 equal) into `flags`
  // when given. Records outside their stores are unequal.
  int32_t RecordsEqualAcross(uint32_t a, DSBASE* other, uint32_t b, BOOL compareBlobs,
                             uint8_t* flags);  // recordsequal.cpp

  // Buffer against buffer, as RecordsEqualAcross: `buffer` in this
  // dataset's layout, `otherBuffer` in `other`'s. Null buffers are unequal.
  int32_t RecordEqualsBuffer(const uint8_t* buffer, DSBASE* other, const uint8_t* otherBuffer,
                             BOOL compareBlobs, uint8_t* flags);  // recordsequal.cpp
  // Every field of `buffer` marked not changed takes the value (or blank)
  // of record `fillRecord`; then the buffer becomes a new logged version of
  // `target` (ModifyStored and its statuses). 9985 for a fill record that
  // holds none. recordsequal.cpp.
  DSStatus ApplyCorrection(uint32_t fillRecord, uint32_t target, uint8_t* buffer);

  // ---- Reconcile and settling changes (reconcile.cpp, settle.cpp) ----
  // ReconcileWithResult with a result packet: the delta's records paired
  // with the change log, the result's rows shown to the handler (details
  // before their master), the rest accepted unless a row's response ended
  // the reconcile. 9986 without a delta or a reconcile dataset; 16389 for
  // packets that do not match the dataset or its change log, with nothing
  // changed. reconcile_packets.cpp.
  DSStatus ReconcileWithPackets(TDSBASE* reconcile, PacketArray delta, PacketArray result,
                                ClientData client, ReconcileHandler handler);
  // Settles one logged change: with `revert` it is undone first; then the
  // chain of `originalNo` (or of `recordNo` when 0) leaves the log and its
  // versions are settled (freed, or state 0; a reverted change's versions
  // are freed). `state` is the change's action. 10756 when no chain names
  // the record, 9473 when the work list cannot be made, a revert's refusal:
  // each with nothing changed.
  DSStatus SettleChange(uint32_t originalNo, uint32_t recordNo, BOOL revert, uint32_t state);
  // Accepts the chains in order in one pass over the log: each removed as
  // DSChangeLog::RemoveChain(action, record) would from the log as it
  // stands by then, its versions settled; a chain no longer logged is passed
  // over. 9473 with nothing changed.
  DSStatus SettleChains(const SettleChainItem* chains, uint32_t count);
  // The same, one RemoveChain call per chain: the reference SettleChains equals.
  DSStatus SettleChainsOneByOne(const SettleChainItem* chains, uint32_t count);
  // Accepts the whole change log in one pass: the chain of the oldest entry
  // (a modify's original, else its record; with `chainFromOriginal` any
  // entry's original when it has one) is removed and settled, an oldest entry
  // that stays is removed by itself, until the log is empty. The change
  // index is left to the caller. 9473 with nothing changed.
  DSStatus AcceptAllChanges(BOOL chainFromOriginal);
  // The same, one RemoveChain call per chain: the reference AcceptAllChanges equals.
  DSStatus AcceptAllChangesOneByOne(BOOL chainFromOriginal);
  // Settles the versions a chain removal listed: freed when the state has
  // any of 0x23 or a revert of `revertedAction` (4: all; 8: all but the
  // first, the original) took them out, else state 0. Slots that hold no
  // record are passed over.
  void SettleVersions(const uint32_t* records, uint32_t count, uint32_t revertedAction);

  // ---- Deltas and clones (clone.cpp, delta.cpp) ----
  // The delta name: the name followed by "_DELTA" when both fit in 31
  // characters, else the name alone (cut at 31), into `out` (32 bytes).
  void DeltaName(char* out) const;
  // An empty delta of this dataset: its fields under the delta name, its
  // stream format, DATASET_DELTA and the parameters meant for deltas. 10756
  // when no dataset can be made; on another failure the caller destroys it.
  DSStatus CreateDelta(DSBASE** delta);
  // 1 when records a and b of this dataset are equal (RecordsEqualAcross).
  int32_t RecordsEqual(uint32_t a, uint32_t b, BOOL compareBlobs, uint8_t* flags);
  // Record r read into `buffer` becomes a new record of `delta` with the
  // state byte; blobs follow the delta's blob rules, fields flagged equal
  // become not changed. 9473 when a blob copy cannot be made.
  DSStatus AppendToDelta(uint8_t* buffer, uint32_t recordNo, const uint8_t* flags, DSBASE* delta,
                         uint8_t state);
  // The link fields of `link` (a link of another master) set on this
  // dataset's link to `detailCopy`, a copy of that link's detail; 0 for a
  // link without them.
  DSStatus CopyLinkFields(const DetailLink& link, DSBASE* detailCopy);
  // A delta of `other` against this dataset over both default orders, which
  // need key fields; 10756 without them or for other fields, 9473.
  DSStatus DiffToDelta(DSBASE* other, DSBASE** delta);

  // ---- Refresh from fresh rows (refresh.cpp) ----
  // A new dataset with one reference, loaded from the packet (the last
  // one); nothing handed out on failure: `notMade` when no dataset can be
  // made, else the load's status.
  static DSStatus LoadFromPacket(PacketArray packet, DSBASE** loaded, DSStatus notMade = DSERR_NOMEMORY);
  // 0 when every field this dataset shares with `other`, counted from
  // other's field `otherFirst`, has the same type and length, the nested
  // details' fields too (a detail one side lacks is not compared), and the
  // other's link field meets a link field here; else 16389. Checks packets
  // from outside before they change anything.
  DSStatus MatchPacketFields(DSBASE* other, uint32_t otherFirst) const;
  // The same test on this level alone: true when the fields match.
  bool FieldsAlike(const DSBASE& other, uint32_t otherFirst) const;
  // Field f of the source's record into a buffer of this layout, the two
  // fields of one type and length: the value and BlankState as stored, a
  // blob's bytes as a new blob of this store (a blob not fetched keeps its
  // size word). 9985, 9473.
  DSStatus CopyFieldIntoBuffer(uint8_t* buffer, uint32_t f, DSBASE* source, uint32_t row);
  // The record takes the values of the source's record (same fields by
  // position). A modified record keeps the client's changes: each version
  // back to the oldest takes the source's values only in the fields where
  // it still equals the oldest version, which takes them all; nothing when
  // the source equals the oldest version. With `withDetails`, then
  // RefreshDetails. `buffer1` (at least the field count bytes) is scratch
  // when given; `buffer2` is not read. 9985 for records outside their
  // stores, the overlay's status (9473, 9729).
  DSStatus RefreshRecord(uint32_t recordNo, DSBASE* source, uint32_t sourceRecordNo,
                         uint8_t* buffer1, uint8_t* buffer2, BOOL withDetails);
  // RefreshRecord with what it changes kept in `journal`, which puts it all
  // back when the caller's operation fails, so that one operation over
  // several records is all or nothing.
  DSStatus RefreshRecordInto(RefreshJournal& journal, uint32_t recordNo, DSBASE* source, uint32_t sourceRecordNo,
                             uint8_t* buffer1, BOOL withDetails);
  // Per nested link, from the source's link of the same field: a source
  // value not changed (2) does nothing; both blank make the detail cursor
  // follow again; details not fetched take the source's rows under the
  // cleared link id, written into every version of the record (a blank
  // source blanks the field); a blank source removes the unmodified rows
  // and blanks the field; otherwise the source's rows are appended (a
  // record without a link id gets the next one). A source whose details
  // were not fetched leaves a record's link id alone, and marks a blank one
  // not fetched under the next link id. The first failure.
  DSStatus RefreshDetails(uint32_t recordNo, DSBASE* source, uint32_t sourceRecordNo);
  // RefreshDetails into a journal that already kept the record's versions.
  DSStatus RefreshDetailsInto(RefreshJournal& journal, uint32_t recordNo, DSBASE* source, uint32_t sourceRecordNo);
  // A slot's raw contents (state, values, BlankState row) as SlotImageSize()
  // bytes, and back: a slot that differs goes through the spare slot into its
  // place in the indexes, as an overlay does, without allocating.
  size_t SlotImageSize() const;
  void ReadSlotImage(uint32_t recordNo, uint8_t* image) const;
  void PutBackSlotImage(uint32_t recordNo, const uint8_t* image);
  // With logging off on the detail, the live rows the source link lists
  // under `sourceLinkId` go into `detail` under `linkId`; without
  // `keepNested` their nested fields get new link ids marked not fetched.
  // A failure takes the rows inserted so far out again: 9473, the insert's
  // status.
  DSStatus AppendDetailRows(DSBASE* detail, DetailLink* sourceLink, uint32_t linkId,
                            uint32_t sourceLinkId, BOOL keepNested);
  // The link id into the nested field of the record and of every older
  // version of it.
  DSStatus WriteLinkIdIntoVersions(uint32_t recordNo, uint32_t fieldNo, uint32_t linkId);
  // The record of the default order whose key equals the source record's
  // (same fields by position), with `key` (record size) as the search
  // buffer; 8710 when there is none.
  DSStatus FindByDefaultKey(DSBASE* source, uint32_t sourceRecordNo, uint8_t* key, uint32_t* recordNo);

  // ---- Loading from packets (engine/packet/load.cpp, loadrows.cpp) ----
  // A first packet: reader, metadata, rows, indexes, change log. A failure
  // leaves the dataset as fresh as before (no fields, no reader, state -1).
  DSStatus LoadPacket(PacketArray packet);
  // One level's columns, layout, default order and dataset parameters;
  // 9473 for a record larger than a packet may declare.
  DSStatus ReadMetadata(DSEXTRACT* reader, uint32_t columnCount);
  // The level's columns with their parameters into the dataset's (expanded)
  // descriptors; the client field count := the columns read. 16389 for a
  // level without columns, with container units the expansion refuses, or
  // whose entries in the reader's rows are not one per field.
  DSStatus ReadColumns(DSEXTRACT* reader, uint32_t columnCount);
  // One parameter list: of field `fieldNo` (into `field`, the descriptor
  // being built, or the field's own when null), or of the dataset for 0.
  // The list ends at the reader's first refusal, which is not reported.
  DSStatus ReadParams(DSEXTRACT* reader, uint32_t fieldNo, FieldDescriptor* field);
  // The rows of one level at the next record numbers: the status byte as
  // RecordState, every defined field, blobs into the blob store. Appending,
  // each row enters through InsertStored; the first packet's rows only count.
  // At most `rowCount` rows (8706 from the reader ends them with success);
  // the live rows into `liveRows` when given.
  DSStatus ReadRows(DSEXTRACT* reader, uint32_t rowCount, uint32_t linkValue, BOOL append,
                    uint32_t* liveRows);
  // The field of the record's original version (the version its oldest
  // modify replaced): 10756 without a change log or an original (blank
  // state untouched); the first 4 bytes of `value` are cleared first.
  DSStatus OriginalFieldValue(uint32_t recordNo, uint32_t fieldNo, void* value,
                              uint8_t* blankState);
  // The detail dataset of a nested column: its level's metadata read from
  // the packet, attached as a detail whose nested field is bound once the
  // master's columns are read. On failure nothing is kept.
  DSStatus CreateDetailBase(DSEXTRACT* reader, uint32_t fieldNo, FieldDescriptor* field);
  // Sets the delta flag, and the flag of every detail of the link list. 0.
  DSStatus SetDeltaFlag(int32_t flag);
  // A change log from a packet, against the rows loaded: records and
  // originals within 1 .. next - 1, detail-updated entries within the
  // detail-link list; 16389 otherwise.
  DSStatus CheckLoadedChangeLog() const;
  // The given descriptors with every array expanded into its elements
  // become the dataset's descriptor array (the old one freed); 9986 for
  // descriptors the expansion refuses, 9473. fielddefs.cpp.
  DSStatus ExpandArrayFields(const FieldDescriptor* given, uint32_t count);
  // Destroys the reader in use and the kept reader (FreeAll).
  void ReleaseReaders();

  // ---- Nested details (nested.cpp) ----
  // Registers `detail` (one reference passing to the list) as the nested
  // detail of field `nestedField` (0: bound later): its link field (the
  // first with FIELDATTR_LINKFIELD, or an added hidden LINK_FIELD) leads
  // every index, and the link flags of both sides are set. The status of
  // the step that failed; the detail then is not in the list.
  DSStatus AttachDetail(DSBASE* detail, uint32_t nestedField);
  // While fields are defined: every nested-dataset descriptor with k
  // descendants (units2) gets a detail defined from them, and they leave
  // the list (count and defined count drop by k, units2 becomes 0). The
  // first failure ends the walk; the counts are written back in any case.
  DSStatus CreateNestedBases(uint32_t* count, uint32_t* defined, FieldDescriptor* descriptors);
  // Before record `recordNo` goes: 9734 when a nested detail shows rows
  // under its link id (no free slots, and no old or deleted versions while
  // it logs nothing), or they were not fetched, and deletes do not cascade.
  // Nested fields of subtype Reference never block. 0 otherwise.
  DSStatus CheckDeleteMaster(uint32_t recordNo);

  // ---- Master/detail checks and cascades (masterlinks.cpp) ----
  // Buffers are in this dataset's layout. `links` is the list holding link
  // `entryNo`; the master is its owner.
  //
  // The master's index on the link's master link fields (found by the name
  // the link remembers, by its keys, or made, marked internal, when
  // `create`); 9997 for no link or one without link fields.
  DSStatus GetMasterLinkIndex(DSLinkList* links, uint32_t entryNo, BOOL create, int32_t unique,
                              DSIDX** index);
  // The master record whose link fields hold the detail buffer's values and
  // its link id (0 when blank or the link has no nested field); 8710 for none.
  DSStatus FindMasterRecord(DSLinkList* links, uint32_t entryNo, const uint8_t* detailRecord,
                            uint32_t* masterRecordNo, uint32_t* linkId);
  // True when a field of the list differs between record r and the buffer
  // (blank against present, or other bytes); two blanks are equal.
  bool LinkFieldsChanged(const uint8_t* record, uint32_t recordNo, uint32_t count,
                         const uint16_t* fieldNos);
  // 16396 when another master record (not `recordNo`) holds the buffer's
  // link values, unless the link index is the default order.
  DSStatus CheckLinkUnique(DetailLink* link, const uint8_t* record, uint32_t recordNo);
  // Before an insert: the link values unique as a master (16396); as a detail
  // a master record found (16395), given a link id when it has none, its
  // details fetched (16394), and its link id into the buffer's link field.
  DSStatus CheckInsertLinks(uint8_t* record);
  // Around a modification of record r to the buffer's values. First pass
  // (target 0): 16398 when link values with details change and updates do
  // not cascade, 16396; `cascade` asks for the second pass; as a detail
  // moved to another master, the new link id into the buffer and `relink`
  // set (16395, 16397). Second pass (target t): the links the first pass
  // marked carry t's link values into their details.
  DSStatus CheckModifyLinks(DSCursor* cursor, uint32_t recordNo, uint8_t* record, uint32_t* cascade,
                            uint32_t* relink, uint32_t target);
  // Master record t's link values into every detail row under link id x
  // (0: t's own), in place without log entries (an index keyed on a link
  // field is rebuilt once); rows with the modified bit are passed over with
  // the flag.
  DSStatus CascadeLinkValues(DetailLink* link, uint32_t linkId, uint32_t masterRecordNo,
                             BOOL skipModified);
  // Removes the n-th newest detail-updated entry (from 0) of the detail with
  // entry number `entryNo`. 0.
  DSStatus RemoveDetailUpdatedEntry(uint32_t entryNo, uint32_t n);
  // The link whose detail has this link entry, or null.
  DetailLink* OwnLink() const;

  // ---- Optional parameters (engine/packet/paramslots.cpp) ----
  // Locked. A parameter of field `fieldNo` (10756 above the field count):
  // SUBTYPE, DECIMALS, WIDTH, ELEMENTS and CALCULATED set the descriptor
  // (`field`, the one being loaded, or the field's own when null) and are
  // not stored (an unknown SUBTYPE name is); every other name is stored.
  DSStatus AddFieldParam(uint32_t fieldNo, const char* name, uint32_t typeWord, uint32_t length,
                         const void* value, FieldDescriptor* field);
  // After a level with arrays is loaded: every stored parameter's field
  // number, a column number until then, becomes that column's field number.
  // 9473 when the collapsed list cannot be made.
  DSStatus RenumberParamFields();
  // Appends a copy to the parameter list, made when missing; 9473.
  DSStatus StoreParam(int32_t flags, uint32_t fieldNo, const char* name, uint32_t typeWord,
                      uint32_t length, const void* value);

  // ---- Index broadcast (broadcast.cpp) ----
  // The first n indexes of the list, in list order, take part. No lock.
  //
  // Each index inserts the record; when one fails, those before it remove it
  // again and its status is returned.
  DSStatus IndexesInsert(uint32_t recordNo, uint32_t n);
  // Each index removes the record; on a failure those before it insert it again.
  DSStatus IndexesRemove(uint32_t recordNo, uint32_t n);
  // Each index replaces the old record number by the new one; on a failure
  // those before it replace back.
  DSStatus IndexesReplace(uint32_t newRecordNo, uint32_t oldRecordNo, uint32_t n);
  // In every index but the change index, the entry holding the old record
  // number gets the new one, without re-sorting. Always 0.
  DSStatus RenumberInIndexes(uint32_t recordNo, uint32_t oldRecordNo, uint32_t n);

  // ---- Change notification (notifylist.cpp) ----
  // Locked. With a thunk, lists the cursor in the notify list (made when
  // missing; 9473 with nothing added); without one, takes it off, and the
  // list goes with its last cursor. 0.
  DSStatus RegisterNotify(DSCursor* cursor, NotifyThunkFn thunk);

  // ---- Saving (engine/packet/save.cpp, saverows.cpp) ----
  // A begun writer for a full packet or a rows-only one: 10756 without a
  // column to write, 9473, or the writer's refusal (an XML stream format:
  // 10756); nothing handed out on failure.
  DSStatus CreateWriter(DSDATAPACKET** writer, BOOL rowsOnly);
  // The columns of one level with their parameters (a nested column's level
  // following it); the first failure ends the level.
  DSStatus WriteColumns(DSDATAPACKET* writer);
  // The level's dataset parameters, then their end where one is due.
  DSStatus WriteDatasetParams(DSDATAPACKET* writer);
  // `count` rows: record list[i] (or i + 1 without a list) with its status
  // byte and every field's value. `view` leaves out free slots, and with
  // change logging off also the old versions and deleted rows, writing the
  // others with status 0.
  DSStatus WriteRows(DSDATAPACKET* writer, uint32_t count, uint32_t linkValue, BOOL view,
                     const uint32_t* list);

 private:
  // ---- Settling helpers (settle.cpp) ----
  // True when a chain search finds `recordNo`: an entry that is not a
  // detail-updated entry names it as record or original.
  bool ChainLogged(uint32_t recordNo) const;
  // Reverts a delete that ended a modification: the original loses its
  // original and deleted bits and goes back into every index. A refusal puts
  // everything back.
  DSStatus RestoreDeletedOriginal(uint32_t originalNo);
  // AcceptAllChanges with room reserved in `sweep` beforehand.
  DSStatus AcceptAllWith(ChangeLogSweep& sweep, BOOL chainFromOriginal);
  // The commit without packets: every level, details before their master in
  // link order, accepts its log and rebuilds its change index. The room for
  // every level is made first: 9473 with nothing changed. `chainFromOriginal`
  // as for AcceptAllChanges.
  DSStatus CommitLevels(BOOL chainFromOriginal = FALSE);
  // This level and its details in that order (a delta with its details left
  // out) into `levels` when given; their number.
  uint32_t ListCommitLevels(DSBASE** levels);

  // ---- Record operation helpers (recordops.cpp, undo.cpp) ----
  // 10763 while logging on a read-only dataset or one with `disabled` set.
  DSStatus CheckPermission(int32_t disabled) const;
  // Every constraint accepts the record: 0, else 11950.
  DSStatus CheckConstraints(const uint8_t* record);
  // The calculated-fields handler on a buffer: its status (low 16 bits); 0
  // without a handler. calcfields.cpp.
  DSStatus CallCalcHandler(uint8_t* record);
  // Tells every cursor of the notify list that records changed.
  void NotifyChange();
  // The change log with room for one more entry, made when missing; 9473.
  DSStatus EnsureLogRoom();
  // State, values and BlankState row of one slot into another.
  void CopySlot(uint32_t destination, uint32_t source);
  // Zero state and BlankState row in the spare slot after it served an edit.
  void ClearSpareSlot();
  // The fields of `record` into the spare slot by the write rule; the count
  // of fields written into `written`. 9985 from the write rule.
  DSStatus WriteBufferIntoSpare(const uint8_t* record, uint32_t* written);
  // The source's fields into the spare slot (OverlayFromRecord step 3);
  // `pending` marks the blob fields whose new handle the older versions of
  // the record take once the overlay succeeds.
  DSStatus OverlayIntoSpare(DSBASE* source, uint32_t sourceRecordNo, uint32_t fieldOffset,
                            const int32_t* skipFlags, uint8_t* pending);
  // One blob field of the overlay: the source blob's bytes into the spare
  // slot's blob, or into a new blob when that cannot hold them as they are.
  DSStatus OverlayBlob(uint32_t fieldNo, const DSBASE* source, uint32_t sourceRecordNo,
                       uint32_t sourceFieldNo, bool* madeBlob);
  // After a successful overlay: the older versions of the record get the
  // new blob handles of the fields marked in `pending`.
  void ShareBlobsWithOlderVersions(uint32_t recordNo, const uint8_t* pending);
  // The spare slot replaces the record in every index; on success it is
  // copied back over the record, which gets its number back in the indexes.
  DSStatus ReplaceFromSpare(uint32_t recordNo, bool inIndexes);
  // Undoes the newest change while the log holds more than `floor` entries;
  // 16386 when it holds no more.
  DSStatus UndoNewestAbove(uint32_t floor, uint32_t* recordNo);
  // The undo steps of one action: state first, then the index step, then
  // what cannot be taken back. `freeSlot`: a version that goes away is freed
  // (or given back when last) rather than left for the caller.
  DSStatus UndoDelete(uint32_t recordNo);
  DSStatus UndoInsert(uint32_t recordNo, bool freeSlot);
  DSStatus UndoModify(uint32_t newRecordNo, uint32_t originalNo, bool freeSlot);
  // After the index step: a version that goes away is given back when it is
  // the last slot, else (with `freeSlot`) its fields are blanked.
  void RetireSlot(uint32_t recordNo, bool freeSlot);
  // True for a slot below the next record number: one that holds a record.
  bool HoldsRecord(uint32_t recordNo) const {
    return recordNo >= 1 && recordNo < nextRecordNo && recordNo <= capacity;
  }

  // The store's value of field f in slot r and the slot's BlankState row;
  // the arguments are checked by the caller.
  uint8_t* StoredValue(uint32_t recordNo, uint32_t fieldNo) const;
  uint8_t* StoredBlankRow(uint32_t recordNo) const;
  // 0 when the field and its descendants lie within the field count, else 9985.
  DSStatus CheckFieldNumber(uint32_t fieldNo) const;
  // The write rule on one field whose value bytes are at `value` and whose
  // record's BlankState row is `blankRow`.
  DSStatus WriteFieldValue(uint32_t fieldNo, uint8_t* value, uint8_t* blankRow, const void* source);
  // Copies a present value into the field's bytes, decimals rescaled through
  // a temporary so that a 9985 leaves the old value.
  DSStatus CopyFieldValue(const FieldDescriptor& field, uint8_t* value, const void* source);
  // BlankState `state` on the field; a blank container blanks its descendants.
  void SetBlankInRow(uint32_t fieldNo, uint8_t* blankRow, uint8_t state);
  // The blob handle and BlankState of a blob field in a buffer; 10000, 9985, 9986.
  DSStatus BufferBlobHandle(const uint8_t* record, uint32_t fieldNo, int32_t* handle,
                            uint8_t* blankState);
  // The blob store, made when missing; null when memory fails.
  DSBlobStore* EnsureBlobStore();

  ULONG refCount_ = 0;
  CRITICAL_SECTION lock_;
};
