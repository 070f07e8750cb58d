// DSCursor: the engine's record-at-a-time view of one dataset, walking the
// records in the order of one index. It keeps a plain pointer to its dataset,
// which must outlive it.
#pragma once
#include "engine/core/interfaces.h"

class DSBASE;

class DSCursor final : public TDSCursor {
 public:
  DSCursor();
  ~DSCursor();
  DSCursor(const DSCursor&) = delete;
  DSCursor& operator=(const DSCursor&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  DSStatus AttachBase(TDSBASE* base) override;
  DSStatus AttachLikeCursor(TDSCursor* source) override;
  DSStatus GetCursorInfo(BaseInfo* info) override;
  DSStatus GetIndexDescriptors(BOOL currentOnly, IndexDescriptor* indexes) override;
  DSStatus GetFieldDescriptors(FieldDescriptor* fields) override;
  DSStatus ReadCurrentRecord(uint8_t* record) override;
  DSStatus Reserved9(intptr_t a, intptr_t b) override;
  DSStatus TakeBookmark(CursorBookmark* bookmark) override;
  DSStatus GetOrdinal(uint32_t* ordinal) override;
  DSStatus GetRecordState(uint32_t* state) override;
  DSStatus CountRecords(uint32_t* count) override;
  DSStatus GoBeforeFirst() override;
  DSStatus GoAfterLast() override;
  DSStatus StepBy(int32_t count) override;
  DSStatus GoToOrdinal(uint32_t ordinal) override;
  DSStatus GoToBookmark(const CursorBookmark* bookmark) override;
  DSStatus PositionOnKey(int32_t condition, uint32_t fieldCount, uint32_t partialLength,
                         const uint8_t* key) override;
  DSStatus OrderOfBookmarks(const CursorBookmark* first, const CursorBookmark* second,
                            int32_t* order) override;
  DSStatus KeyFromRecord(const uint8_t* record, uint8_t* key) override;
  DSStatus SeekKey(uint32_t fieldCount, uint32_t partialLength, const uint8_t* key,
                   uint8_t* record) override;
  DSStatus ReadField(uint8_t* record, uint32_t fieldNo, void* value, int32_t* blankState) override;
  DSStatus WriteField(uint8_t* record, uint32_t fieldNo, const void* value) override;
  DSStatus GetBlobSize(uint8_t* record, uint32_t fieldNo, uint32_t* length) override;
  DSStatus ReadBlob(uint8_t* record, uint32_t fieldNo, uint32_t offset, void* buffer,
                    uint32_t* length) override;
  DSStatus WriteBlob(uint8_t* record, uint32_t fieldNo, uint32_t offset, const void* data,
                     uint32_t length) override;
  DSStatus BlankRecord(uint8_t* record) override;
  DSStatus EraseCurrent() override;
  DSStatus ReplaceCurrent(uint8_t* record) override;
  DSStatus AddRecord(uint8_t* record) override;
  DSStatus UndoLastEdit(BOOL follow) override;
  DSStatus AttachFilter(const void* program, uint32_t length, FilterHandle* handle) override;
  DSStatus DetachFilter(FilterHandle handle) override;
  DSStatus LimitToKeyRange(uint32_t fieldCount, const uint8_t* lowKey, BOOL lowInclusive,
                           const uint8_t* highKey, BOOL highInclusive) override;
  DSStatus ClearKeyRange() override;
  DSStatus OrderByFields(uint32_t fieldCount, const uint32_t* fields, const BOOL* descending,
                         const BOOL* caseInsensitive) override;
  DSStatus SelectIndex(const char* name) override;
  DSStatus SetChangeHandler(ClientData client, ChangeHandler handler) override;
  DSStatus AttachFilterHandler(ClientData client, FilterHandler handler, FilterHandle* handle) override;
  DSStatus CheckFieldValue(uint32_t fieldNo, const void* value) override;
  DSStatus GetCursorProperty(uint32_t property, void* value) override;
  DSStatus RevertCurrent() override;
  DSStatus FindNextMatch(const void* program, uint32_t length) override;
  DSStatus AttachAggregate(uint32_t groupLevel, uint32_t length, const void* program,
                           AggregateHandle* handle) override;
  DSStatus DetachAggregate(AggregateHandle handle) override;
  DSStatus ReadAggregate(AggregateHandle handle, void* value, BOOL* blank) override;
  DSStatus DescribeAggregate(AggregateHandle handle, FieldDescriptor* field) override;
  DSStatus GoToNextGroup(uint32_t groupLevel) override;
  DSStatus GetGroupState(uint32_t groupLevel, uint32_t* state) override;
  DSStatus LinkDetailCursor(uint32_t fieldCount, const uint32_t* masterFields,
                            const uint32_t* detailFields, TDSCursor* detail) override;
  DSStatus FollowMaster() override;
  DSStatus SetCursorProperty(uint32_t property, uint32_t value) override;
  DSStatus GetRecordNo(uint32_t* recordNo) override;
  DSStatus BuildRowRequest(BOOL currentRecord, BOOL blobs, BOOL details, BOOL keepMetadata,
                           PacketArray* packet) override;
  DSStatus MergeRowReply(PacketArray packet) override;

 private:
  ULONG refCount_ = 0;
};
