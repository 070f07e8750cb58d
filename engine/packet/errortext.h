// The error texts of the packet writer and reader. They come only from the
// string table of a loaded module named "pelta.dll"; the engine being part
// of the program here, there is none, and the dataset's own error-text
// operation is the one that finds texts.
#pragma once
#include "engine/core/dsrecords.h"

// Characters a packet error text holds at most, without the NUL.
constexpr int kMaxPacketErrorText = 127;

// No buffer: 0. Otherwise the buffer is cleared and receives the status's
// text from that module (at most kMaxPacketErrorText characters): 0, or 8712
// when the module is not loaded or has no text for the status.
DSStatus PacketErrorText(DSStatus status, char* text);
