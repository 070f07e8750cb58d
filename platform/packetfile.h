// Reading a packet file whole into a byte array.
#pragma once
#include <string>

#include "platform/safearray.h"

// Reads the whole file straight into a new packet array, `packet` (the
// caller destroys it). 0, or the system's error number (EFBIG for a file
// past 4 GB), `packet` then null.
int ReadPacketFile(const std::string& name, SAFEARRAY*& packet);

// Test-only: kPlain reads every file front to end on one thread (a large
// regular file is otherwise read in parts side by side); kNoThread reads the
// parts as though no thread could be started for them.
enum class PacketReadMode { kUsual, kPlain, kNoThread };
void SetPacketReadMode(PacketReadMode mode);
