// The engine's four interfaces. Each is an abstract class of pure virtual
// operations in exactly the slot order of its table, with no virtual
// destructor: an outside caller holding only the slot tables can drive the
// engine. Every operation but QueryInterface, AddRef and Release answers a
// DSStatus; results come back through pointer arguments.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "platform/com.h"
#include "platform/safearray.h"

// Caller data handed back to a callback: pointer-sized on this platform.
using ClientData = intptr_t;

// Callbacks into the platform.
using CalcFieldsHandler = DSStatus (*)(ClientData client, uint8_t* record);
using FilterHandler = int32_t (*)(ClientData client, uint8_t* record);  // non-zero accepts
using ChangeHandler = void (*)(ClientData client);
using ReconcileHandler = int32_t (*)(ClientData client, int32_t previousStatus, int32_t state,
                                     int32_t response, int32_t errorCode, const char* message,
                                     const char* context, uint8_t* current, uint8_t* original,
                                     uint8_t* provider, int32_t pathLength, const int32_t* path);
using ErrorPacketHandler = int32_t (*)(ClientData client, int32_t previousStatus, int32_t state,
                                       int32_t response, int32_t errorCode, const char* message,
                                       const char* context, uint8_t* current, uint8_t* original,
                                       uint8_t* provider);

using FilterHandle = uint32_t;
using AggregateHandle = uint32_t;  // (grouping level << 16) | aggregate id

#pragma pack(push, 1)
// A cursor's place, as TakeBookmark hands it out.
struct CursorBookmark {
  uint32_t position;
  uint32_t status;
  uint32_t recordNo;       // the record at the position, 0 outside the index
  uint32_t changeCounter;  // the cursor's seen index change counter
  // RegisterIndex counts ids up within a dataset and ReleaseIndex gives none back, so a dropped
  // index's id does not return with the next index.
  uint32_t indexId;
};
#pragma pack(pop)
// Five 4-byte fields, packed, make 20 bytes. A field added or widened stops the build here until
// kBookmarkSize agrees, so the constant and the struct change together.
static_assert(sizeof(CursorBookmark) == kBookmarkSize);

class TDSBASE;
class TDSCursor;

// Interface IDSBase, 36 operations.
class TDSBASE {
 public:
  // A slot's number times the pointer size is its offset in the table: DefineFields, slot 3, lies
  // 24 bytes in where pointers take 8. Callers that hold only the table rely on this, so an
  // operation can be neither moved nor given other arguments.
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;                            // 0
  virtual ULONG AddRef() = 0;                                                             // 1
  // With no virtual destructor, deleting through this pointer is undefined behaviour; a holder
  // gives up its reference here instead.
  virtual ULONG Release() = 0;                                                            // 2
  virtual DSStatus DefineFields(uint32_t count, FieldDescriptor* fields, const char* name) = 0;  // 3
  virtual DSStatus AddFieldDescriptor(FieldDescriptor* field) = 0;                        // 4
  virtual DSStatus AppendPacket(PacketArray packet, BOOL last) = 0;                       // 5
  virtual DSStatus GetOptionalParam(uint32_t index, uint32_t fieldNo, char* name,
                                    uint32_t* typeWord, uint32_t* length, void** value) = 0;  // 6
  virtual DSStatus AddOptionalParam(uint32_t fieldNo, const char* name, uint32_t typeWord,
                                    uint32_t length, const void* value) = 0;              // 7
  virtual DSStatus GetBaseInfo(BaseInfo* info) = 0;                                       // 8
  virtual DSStatus GetFieldDescriptors(FieldDescriptor* fields) = 0;                      // 9
  virtual DSStatus GetIndexDescriptors(IndexDescriptor* indexes) = 0;                     // 10
  virtual DSStatus ExtractDelta(TDSBASE** delta) = 0;                                     // 11
  virtual DSStatus WritePacket(PacketArray* packet) = 0;                                  // 12
  virtual DSStatus CommitChanges() = 0;                                                   // 13
  virtual DSStatus SetBlankState(uint8_t* record, uint32_t recordNo, uint32_t fieldNo,
                                 uint32_t state) = 0;                                     // 14
  // DSBASE's version works on its own copy of the descriptor. An empty name means the default
  // order, which accepts keys once. Any other name in use succeeds only with the same keys, flags
  // and uniqueness, and builds nothing; otherwise the answer is DSERR_NAMENOTUNIQUE.
  virtual DSStatus DefineIndex(IndexDescriptor* index) = 0;                               // 15
  // DSBASE refuses a null or empty name itself, because FindIndexByName would read it as the
  // default order. The default order, the change index and an index with more than one user answer
  // DSERR_ACTIVEINDEX.
  virtual DSStatus DropIndex(const char* name) = 0;                                       // 16
  virtual DSStatus GetErrorText(DSStatus status, char* text) = 0;                         // 17
  // Answers an int32_t of its own rather than a DSStatus, so the result is not to be tested as a
  // status.
  virtual int32_t CompareFieldValues(int32_t fieldType, const void* value1, const void* value2,
                                     int32_t units1, int32_t units2) = 0;                 // 18
  // Reading goes through an untyped pointer, so the caller's variable must have the width that the
  // property writes; SetBaseProperty takes its value as a uint32_t.
  virtual DSStatus GetBaseProperty(uint32_t property, void* value) = 0;                   // 19
  virtual DSStatus SetBaseProperty(uint32_t property, uint32_t value) = 0;                // 20
  // client comes back as the handler's first argument. A pointer passed in it must stay good for
  // as long as the handler can be called.
  virtual DSStatus SetCalcFieldsHandler(ClientData client, CalcFieldsHandler handler) = 0;  // 21
  // ErrorPacketHandler lacks the pathLength and path arguments of ReconcileHandler, so one
  // function cannot serve both this and ReconcileWithResult.
  virtual DSStatus ApplyErrorPacket(PacketArray delta, PacketArray errors, ClientData client,
                                    ErrorPacketHandler handler) = 0;                      // 22
  // Reserved slots hold their places in the table: without 23 to 26, RemoveAllRecords would move
  // from slot 27 to 23 and the later operations with it.
  virtual DSStatus Reserved23() = 0;                                                      // 23
  virtual DSStatus Reserved24() = 0;                                                      // 24
  virtual DSStatus Reserved25() = 0;                                                      // 25
  virtual DSStatus Reserved26(intptr_t a, intptr_t b, intptr_t c) = 0;                    // 26
  virtual DSStatus RemoveAllRecords() = 0;                                                // 27
  virtual DSStatus UndoToSavePoint(uint32_t savePoint) = 0;                               // 28
  virtual DSStatus GetNestedBase(uint32_t fieldNo, TDSBASE** detail) = 0;                 // 29
  virtual DSStatus EmbedDetail(TDSBASE* detail, uint32_t linkCount, const uint32_t* masterFields,
                               const uint32_t* detailFields, const char* masterFieldName,
                               const char* detailFieldName) = 0;                          // 30
  virtual DSStatus RefreshFromPacket(PacketArray packet, uint32_t recordNo, intptr_t unused1,
                                     intptr_t unused2) = 0;                               // 31
  virtual DSStatus FreeBlobs(uint32_t blobId) = 0;                                        // 32
  virtual DSStatus CloneBase(int32_t kind, BOOL recurse, BOOL copyParams, TDSBASE** clone) = 0;  // 33
  virtual DSStatus ReconcileWithResult(TDSBASE* reconcile, PacketArray delta, PacketArray result,
                                       ClientData client, ReconcileHandler handler) = 0;  // 34
  // A new operation can only go after this one, since tables already in use fix slots 0 to 35.
  virtual DSStatus RemoveOptionalParam(uint32_t fieldNo, const char* name) = 0;           // 35
};

// Interface IDSCursor, 57 operations.
class TDSCursor {
 public:
  // TDSCursor repeats the three slots instead of inheriting them, so it has no base class in
  // common with TDSBASE and a pointer to one does not convert to the other.
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;                            // 0
  virtual ULONG AddRef() = 0;                                                             // 1
  virtual ULONG Release() = 0;                                                            // 2
  virtual DSStatus AttachBase(TDSBASE* base) = 0;                                         // 3
  virtual DSStatus AttachLikeCursor(TDSCursor* source) = 0;                               // 4
  virtual DSStatus GetCursorInfo(BaseInfo* info) = 0;                                     // 5
  virtual DSStatus GetIndexDescriptors(BOOL currentOnly, IndexDescriptor* indexes) = 0;   // 6
  virtual DSStatus GetFieldDescriptors(FieldDescriptor* fields) = 0;                      // 7
  virtual DSStatus ReadCurrentRecord(uint8_t* record) = 0;                                // 8
  virtual DSStatus Reserved9(intptr_t a, intptr_t b) = 0;                                 // 9
  // The bookmark is a plain copy of 20 bytes, taken at one moment; its changeCounter and indexId
  // let an index that has changed or been replaced since be recognised.
  virtual DSStatus TakeBookmark(CursorBookmark* bookmark) = 0;                            // 10
  virtual DSStatus GetOrdinal(uint32_t* ordinal) = 0;                                     // 11
  virtual DSStatus GetRecordState(uint32_t* state) = 0;                                   // 12
  virtual DSStatus CountRecords(uint32_t* count) = 0;                                     // 13
  virtual DSStatus GoBeforeFirst() = 0;                                                   // 14
  virtual DSStatus GoAfterLast() = 0;                                                     // 15
  virtual DSStatus StepBy(int32_t count) = 0;                                             // 16
  virtual DSStatus GoToOrdinal(uint32_t ordinal) = 0;                                     // 17
  virtual DSStatus GoToBookmark(const CursorBookmark* bookmark) = 0;                      // 18
  virtual DSStatus PositionOnKey(int32_t condition, uint32_t fieldCount, uint32_t partialLength,
                                 const uint8_t* key) = 0;                                 // 19
  virtual DSStatus OrderOfBookmarks(const CursorBookmark* first, const CursorBookmark* second,
                                    int32_t* order) = 0;                                  // 20
  virtual DSStatus KeyFromRecord(const uint8_t* record, uint8_t* key) = 0;                // 21
  virtual DSStatus SeekKey(uint32_t fieldCount, uint32_t partialLength, const uint8_t* key,
                           uint8_t* record) = 0;                                          // 22
  // blankState is separate from value since a field type may use every bit pattern for real
  // values, such as 0 in an integer.
  virtual DSStatus ReadField(uint8_t* record, uint32_t fieldNo, void* value,
                             int32_t* blankState) = 0;                                    // 23
  virtual DSStatus WriteField(uint8_t* record, uint32_t fieldNo, const void* value) = 0;  // 24
  virtual DSStatus GetBlobSize(uint8_t* record, uint32_t fieldNo, uint32_t* length) = 0;  // 25
  // The offset allows reading in pieces: a blob of 10000 bytes through a buffer of 4096 takes
  // offsets 0, 4096 and 8192, the last piece being 1808 bytes. length goes by pointer, so it can
  // change in the call, while WriteBlob takes it by value.
  virtual DSStatus ReadBlob(uint8_t* record, uint32_t fieldNo, uint32_t offset, void* buffer,
                            uint32_t* length) = 0;                                        // 26
  virtual DSStatus WriteBlob(uint8_t* record, uint32_t fieldNo, uint32_t offset,
                             const void* data, uint32_t length) = 0;                      // 27
  virtual DSStatus BlankRecord(uint8_t* record) = 0;                                      // 28
  virtual DSStatus EraseCurrent() = 0;                                                    // 29
  virtual DSStatus ReplaceCurrent(uint8_t* record) = 0;                                   // 30
  virtual DSStatus AddRecord(uint8_t* record) = 0;                                        // 31
  virtual DSStatus UndoLastEdit(BOOL follow) = 0;                                         // 32
  virtual DSStatus AttachFilter(const void* program, uint32_t length, FilterHandle* handle) = 0;  // 33
  virtual DSStatus DetachFilter(FilterHandle handle) = 0;                                 // 34
  // fieldCount applies to both keys, and each end has its own flag: over an integer field, low 10
  // exclusive and high 20 inclusive leave 11 to 20.
  virtual DSStatus LimitToKeyRange(uint32_t fieldCount, const uint8_t* lowKey, BOOL lowInclusive,
                                   const uint8_t* highKey, BOOL highInclusive) = 0;       // 35
  virtual DSStatus ClearKeyRange() = 0;                                                   // 36
  // The three arrays run in parallel with fieldCount elements, as the key arrays of an
  // IndexDescriptor do, where PutFieldInFront moves all three together to keep each flag with its
  // field.
  virtual DSStatus OrderByFields(uint32_t fieldCount, const uint32_t* fields,
                                 const BOOL* descending, const BOOL* caseInsensitive) = 0;  // 37
  virtual DSStatus SelectIndex(const char* name) = 0;                                     // 38
  virtual DSStatus SetChangeHandler(ClientData client, ChangeHandler handler) = 0;        // 39
  virtual DSStatus AttachFilterHandler(ClientData client, FilterHandler handler,
                                       FilterHandle* handle) = 0;                         // 40
  virtual DSStatus CheckFieldValue(uint32_t fieldNo, const void* value) = 0;              // 41
  virtual DSStatus GetCursorProperty(uint32_t property, void* value) = 0;                 // 42
  virtual DSStatus RevertCurrent() = 0;                                                   // 43
  virtual DSStatus FindNextMatch(const void* program, uint32_t length) = 0;               // 44
  // The length stands before the program here, after it in AttachFilter and FindNextMatch. The
  // handle carries the group level, so DetachAggregate and ReadAggregate need no level argument.
  virtual DSStatus AttachAggregate(uint32_t groupLevel, uint32_t length, const void* program,
                                   AggregateHandle* handle) = 0;                          // 45
  virtual DSStatus DetachAggregate(AggregateHandle handle) = 0;                           // 46
  // Reading can cost a pass over the group: DSGroupLevel::ReadValue rereads its records when the
  // value is not valid, and a failed read leaves the value to be built again.
  virtual DSStatus ReadAggregate(AggregateHandle handle, void* value, BOOL* blank) = 0;   // 47
  virtual DSStatus DescribeAggregate(AggregateHandle handle, FieldDescriptor* field) = 0; // 48
  // DSGroupLevel::NextGroupStart answers DSERR_EOF from the last group and DSERR_NOTSUPPORTED at
  // level 0, where one group holds everything.
  virtual DSStatus GoToNextGroup(uint32_t groupLevel) = 0;                                // 49
  virtual DSStatus GetGroupState(uint32_t groupLevel, uint32_t* state) = 0;               // 50
  virtual DSStatus LinkDetailCursor(uint32_t fieldCount, const uint32_t* masterFields,
                                    const uint32_t* detailFields, TDSCursor* detail) = 0;  // 51
  virtual DSStatus FollowMaster() = 0;                                                    // 52
  virtual DSStatus SetCursorProperty(uint32_t property, uint32_t value) = 0;              // 53
  // A record number is not an ordinal: the index maps a position to a record through RecordAt, so
  // position 1 may hold record 7.
  virtual DSStatus GetRecordNo(uint32_t* recordNo) = 0;                                   // 54
  virtual DSStatus BuildRowRequest(BOOL currentRecord, BOOL blobs, BOOL details,
                                   BOOL keepMetadata, PacketArray* packet) = 0;           // 55
  virtual DSStatus MergeRowReply(PacketArray packet) = 0;                                 // 56
};

#pragma pack(push, 1)
// A column of a datapacket as the writer and reader exchange it.
struct PacketColumnDesc {
  // kMaxFieldName + 1 is 32, so the struct is 32 + 4 + 2 = 38 bytes. Without the packing, the
  // alignment of typeWord would round it up to 40.
  char name[kMaxFieldName + 1];
  uint32_t typeWord;    // PacketTypeWord
  uint16_t attributes;  // FieldAttributes
};
#pragma pack(pop)
static_assert(sizeof(PacketColumnDesc) == 38);

// The packet writer, 17 operations.
class TDATAPACKET_WRITE {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;                            // 0
  virtual ULONG AddRef() = 0;                                                             // 1
  virtual ULONG Release() = 0;                                                            // 2
  virtual DSStatus BeginPacket(uint32_t version, uint32_t columnCount) = 0;               // 3
  // Takes the descriptions of all columns at once, columnCount of them; BeginPacket gets only the
  // count, and WriteColumn takes descriptions one at a time.
  virtual DSStatus BeginRowsPacket(uint32_t version, uint32_t columnCount,
                                   const PacketColumnDesc* columns) = 0;                  // 4
  virtual DSStatus WriteParam(BOOL datasetLevel, const char* name, uint32_t typeWord,
                              uint32_t length, const void* value) = 0;                    // 5
  virtual DSStatus FinishPacket(PacketArray* packet) = 0;                                 // 6
  virtual DSStatus GetWrittenSize(uint32_t* length) = 0;                                  // 7
  // No column is named, so a value's place comes only from the order of the calls; a blank needs a
  // call too, or the later values would move up a column.
  virtual DSStatus WriteRowValue(uint32_t blankState, uint32_t length, const void* value) = 0;  // 8
  virtual DSStatus WriteColumn(const PacketColumnDesc* column) = 0;                       // 9
  virtual DSStatus RestartRows() = 0;                                                     // 10
  virtual DSStatus CountColumns(uint32_t* count) = 0;                                     // 11
  // CountColumns tells how large the array must be, as no capacity is passed: 5 columns need 5 *
  // 38 = 190 bytes.
  virtual DSStatus CopyColumns(PacketColumnDesc* columns) = 0;                            // 12
  virtual DSStatus GetErrorText(DSStatus status, char* text) = 0;                         // 13
  virtual DSStatus CompleteNestedRows() = 0;                                              // 14
  virtual DSStatus SetStreamFormat(uint32_t mode) = 0;                                    // 15
  // With no pointer argument, the format can only come back as the return value, so a non-zero
  // answer is not by itself a failure.
  virtual DSStatus GetStreamFormat() = 0;                                                 // 16
};

// The packet reader, 12 operations.
class TDATAPACKET_READ {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;                            // 0
  virtual ULONG AddRef() = 0;                                                             // 1
  virtual ULONG Release() = 0;                                                            // 2
  virtual DSStatus OpenPacket(PacketArray packet) = 0;                                    // 3
  virtual DSStatus OpenRows(PacketArray packet) = 0;                                      // 4
  virtual DSStatus ReadColumn(PacketColumnDesc* column) = 0;                              // 5
  // Belongs before ReadParam, which gets a bare value pointer: the length seen here tells how
  // large that buffer has to be.
  virtual DSStatus PeekParamSize(uint32_t* length) = 0;                                   // 6
  virtual DSStatus ReadParam(char* name, uint32_t* typeWord, uint32_t* length, void* value) = 0;  // 7
  // As PeekParamSize does for ReadParam, gives the length before ReadRowValue needs a buffer for
  // it.
  virtual DSStatus PeekValueSize(uint32_t* length) = 0;                                   // 8
  virtual DSStatus ReadRowValue(uint32_t* length, void* value, uint32_t* blankState) = 0; // 9
  virtual DSStatus GetErrorText(DSStatus status, char* text) = 0;                         // 10
  virtual DSStatus GetStreamFormat() = 0;                                                 // 11
};
