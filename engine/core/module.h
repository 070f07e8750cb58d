// Module-wide state of the engine: the class and interface ids and the two
// counts that DllCanUnloadNow reads. The counts are plain integers: only the
// message-loop thread calls the engine.
#pragma once
#include <cstdint>

#include "platform/wintypes.h"

// All engine ids share the tail -591C-11D0-BF52-0020AF32BD64.
#define ROWLARK_ENGINE_GUID(first) \
  GUID { first, 0x591C, 0x11D0, { 0xBF, 0x52, 0x00, 0x20, 0xAF, 0x32, 0xBD, 0x64 } }
inline constexpr CLSID CLSID_DSBase = ROWLARK_ENGINE_GUID(0x9E8D2FA1);
inline constexpr IID IID_IDSBase = ROWLARK_ENGINE_GUID(0x9E8D2FA2);
inline constexpr CLSID CLSID_DSCursor = ROWLARK_ENGINE_GUID(0x9E8D2FA3);
inline constexpr IID IID_IDSCursor = ROWLARK_ENGINE_GUID(0x9E8D2FA4);
inline constexpr CLSID CLSID_DSWriter = ROWLARK_ENGINE_GUID(0x9E8D2FA5);
inline constexpr IID IID_IDSWriter = ROWLARK_ENGINE_GUID(0x9E8D2FA6);
inline constexpr CLSID CLSID_DSReader = ROWLARK_ENGINE_GUID(0x9E8D2FA7);
inline constexpr IID IID_IDSReader = ROWLARK_ENGINE_GUID(0x9E8D2FA8);
#undef ROWLARK_ENGINE_GUID

// 1 when the ids are equal as 16 raw bytes, else 0.
int SameGuid(const GUID& a, const GUID& b);
// The negation of SameGuid.
int GuidsDiffer(const GUID& a, const GUID& b);

// Live engine objects (datasets, cursors, packet writers and readers).
extern int32_t gLiveObjects;
// The server lock count kept by the factories' LockServer.
extern int32_t gServerLocks;
