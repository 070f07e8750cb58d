// Cursor slots the engine does not have yet: each answers "Operation not
// applicable." so a caller is never told a step succeeded.
#include "engine/core/dscursor.h"

DSStatus DSCursor::AttachFilter(const void*, uint32_t, FilterHandle*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::DetachFilter(FilterHandle) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::AttachFilterHandler(ClientData, FilterHandler, FilterHandle*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::FindNextMatch(const void*, uint32_t) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::AttachAggregate(uint32_t, uint32_t, const void*, AggregateHandle*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::DetachAggregate(AggregateHandle) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::ReadAggregate(AggregateHandle, void*, BOOL*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::DescribeAggregate(AggregateHandle, FieldDescriptor*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GoToNextGroup(uint32_t) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::GetGroupState(uint32_t, uint32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::BuildRowRequest(BOOL, BOOL, BOOL, BOOL, PacketArray*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::MergeRowReply(PacketArray) { return DSERR_NOTSUPPORTED; }
