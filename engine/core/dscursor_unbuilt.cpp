// Cursor slots the engine does not have yet: each answers "Operation not
// applicable." so a caller is never told a step succeeded.
#include "engine/core/dscursor.h"

DSStatus DSCursor::BuildRowRequest(BOOL, BOOL, BOOL, BOOL, PacketArray*) { return DSERR_NOTSUPPORTED; }
DSStatus DSCursor::MergeRowReply(PacketArray) { return DSERR_NOTSUPPORTED; }
