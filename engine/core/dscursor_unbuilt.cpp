// Cursor slots the engine does not have yet: each answers "Operation not
// applicable." so a caller is never told a step succeeded.
#include "engine/core/dscursor.h"

DSStatus DSCursor::AttachBase(TDSBASE*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::AttachLikeCursor(TDSCursor*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GetCursorInfo(BaseInfo*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GetIndexDescriptors(BOOL, IndexDescriptor*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GetFieldDescriptors(FieldDescriptor*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::ReadCurrentRecord(uint8_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::Reserved9(intptr_t, intptr_t) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::TakeBookmark(CursorBookmark*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GetOrdinal(uint32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GetRecordState(uint32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::CountRecords(uint32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GoBeforeFirst() { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GoAfterLast() { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::StepBy(int32_t) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GoToOrdinal(uint32_t) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GoToBookmark(const CursorBookmark*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::PositionOnKey(int32_t, uint32_t, uint32_t, const uint8_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::OrderOfBookmarks(const CursorBookmark*, const CursorBookmark*, int32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::KeyFromRecord(const uint8_t*, uint8_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::SeekKey(uint32_t, uint32_t, const uint8_t*, uint8_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::ReadField(uint8_t*, uint32_t, void*, int32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::WriteField(uint8_t*, uint32_t, const void*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GetBlobSize(uint8_t*, uint32_t, uint32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::ReadBlob(uint8_t*, uint32_t, uint32_t, void*, uint32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::WriteBlob(uint8_t*, uint32_t, uint32_t, const void*, uint32_t) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::BlankRecord(uint8_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::EraseCurrent() { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::ReplaceCurrent(uint8_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::AddRecord(uint8_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::UndoLastEdit(BOOL) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::AttachFilter(const void*, uint32_t, FilterHandle*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::DetachFilter(FilterHandle) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::LimitToKeyRange(uint32_t, const uint8_t*, BOOL, const uint8_t*, BOOL) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::ClearKeyRange() { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::OrderByFields(uint32_t, const uint32_t*, const BOOL*, const BOOL*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::SelectIndex(const char*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::SetChangeHandler(ClientData, ChangeHandler) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::AttachFilterHandler(ClientData, FilterHandler, FilterHandle*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::CheckFieldValue(uint32_t, const void*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GetCursorProperty(uint32_t, void*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::RevertCurrent() { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::FindNextMatch(const void*, uint32_t) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::AttachAggregate(uint32_t, uint32_t, const void*, AggregateHandle*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::DetachAggregate(AggregateHandle) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::ReadAggregate(AggregateHandle, void*, BOOL*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::DescribeAggregate(AggregateHandle, FieldDescriptor*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GoToNextGroup(uint32_t) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GetGroupState(uint32_t, uint32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::LinkDetailCursor(uint32_t, const uint32_t*, const uint32_t*, TDSCursor*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::FollowMaster() { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::SetCursorProperty(uint32_t, uint32_t) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GetRecordNo(uint32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::BuildRowRequest(BOOL, BOOL, BOOL, BOOL, PacketArray*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::MergeRowReply(PacketArray) { return DSERR_NOTSUPPORTED; }
