/*
 * Fetches a status's text from the string table of a module already in the process, never loading
 * it; the status's low 16 bits are the string id.
 */
#include "engine/packet/errortext.h"

#include "platform/modules.h"

namespace {
constexpr const char kMessageModule[] = "pelta.dll";
}  // namespace

DSStatus PacketErrorText(DSStatus status, char* text) {
  if (!text) return DS_OK;
  text[0] = 0;
  HMODULE module = GetModuleHandleA(kMessageModule);
  if (!module) return DSERR_OBJNOTFOUND;
  const auto id = static_cast<UINT>(static_cast<uint16_t>(status));
  if (LoadStringA(module, id, text, kMaxPacketErrorText + 1) == 0) return DSERR_OBJNOTFOUND;
  return DS_OK;
}
