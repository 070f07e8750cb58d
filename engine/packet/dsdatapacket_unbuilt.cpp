// Slots the packet code does not have yet: each answers "Operation not
// applicable." so a caller is never told a step succeeded.
#include "engine/packet/dsdatapacket.h"

// Parameters stay unnamed because no slot here reads its arguments or changes the packet's state,
// so calls may come in any order and repeat with the same answer.
DSStatus DSDATAPACKET::BeginPacket(uint32_t, uint32_t) { return DSERR_NOTSUPPORTED; }
DSStatus DSDATAPACKET::BeginRowsPacket(uint32_t, uint32_t, const PacketColumnDesc*) { return DSERR_NOTSUPPORTED; }
DSStatus DSDATAPACKET::WriteParam(BOOL, const char*, uint32_t, uint32_t, const void*) { return DSERR_NOTSUPPORTED; }
// The caller's array pointer keeps its old value rather than becoming null; only the status tells
// that no packet was handed out.
DSStatus DSDATAPACKET::FinishPacket(PacketArray*) { return DSERR_NOTSUPPORTED; }
DSStatus DSDATAPACKET::GetWrittenSize(uint32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSDATAPACKET::WriteRowValue(uint32_t, uint32_t, const void*) { return DSERR_NOTSUPPORTED; }
DSStatus DSDATAPACKET::WriteColumn(const PacketColumnDesc*) { return DSERR_NOTSUPPORTED; }
DSStatus DSDATAPACKET::RestartRows() { return DSERR_NOTSUPPORTED; }
DSStatus DSDATAPACKET::CountColumns(uint32_t*) { return DSERR_NOTSUPPORTED; }
DSStatus DSDATAPACKET::CopyColumns(PacketColumnDesc*) { return DSERR_NOTSUPPORTED; }
// Not even a terminating zero reaches the buffer, so its content must not be read as text after
// this status.
DSStatus DSDATAPACKET::GetErrorText(DSStatus, char*) { return DSERR_NOTSUPPORTED; }
DSStatus DSDATAPACKET::CompleteNestedRows() { return DSERR_NOTSUPPORTED; }
DSStatus DSDATAPACKET::SetStreamFormat(uint32_t) { return DSERR_NOTSUPPORTED; }
// Without an output parameter, the refusal is the return value itself.
DSStatus DSDATAPACKET::GetStreamFormat() { return DSERR_NOTSUPPORTED; }
