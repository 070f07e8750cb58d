// Slots the packet code does not have yet: each answers "Operation not
// applicable." so a caller is never told a step succeeded.
#include "engine/packet/dsextract.h"

DSStatus DSEXTRACT::OpenPacket(PacketArray) { return DSERR_NOTSUPPORTED; }
DSStatus DSEXTRACT::OpenRows(PacketArray) { return DSERR_NOTSUPPORTED; }
DSStatus DSEXTRACT::ReadColumn(PacketColumnDesc*) { return DSERR_NOTSUPPORTED; }
DSStatus DSEXTRACT::PeekParamSize(uint32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSEXTRACT::ReadParam(char*, uint32_t*, uint32_t*, void*) { return DSERR_NOTSUPPORTED; }
DSStatus DSEXTRACT::PeekValueSize(uint32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSEXTRACT::ReadRowValue(uint32_t*, void*, uint32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSEXTRACT::GetErrorText(DSStatus, char*) { return DSERR_NOTSUPPORTED; }
DSStatus DSEXTRACT::GetStreamFormat() { return DSERR_NOTSUPPORTED; }
