// OLE safe arrays, for the one use the engine has of them: a one-dimensional
// array of bytes (a datapacket). Functions keep the platform's names and
// argument order, with C linkage so libpelta.so can export them.
#pragma once
#include "platform/wintypes.h"

constexpr uint16_t VT_UI1 = 17;

#pragma pack(push, 1)
struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
#pragma pack(pop)

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

#define PELTA_EXPORT __attribute__((visibility("default")))

constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);

extern "C" {
// A new vector of `count` elements; only VT_UI1 is supported (null otherwise,
// or when memory fails). Elements start zeroed.
PELTA_EXPORT SAFEARRAY* SafeArrayCreateVector(uint16_t vt, int32_t lbound, uint32_t count);
// Locks the array and hands out its data.
PELTA_EXPORT HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
PELTA_EXPORT HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// Changes the element count (new bytes zeroed); refused while locked.
PELTA_EXPORT HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* bound);
// Upper bound of dimension `dim` (1-based): lower bound + count - 1.
PELTA_EXPORT HRESULT SafeArrayGetUBound(SAFEARRAY* psa, uint32_t dim, int32_t* ubound);
// Frees the array and its data; refused while locked.
PELTA_EXPORT HRESULT SafeArrayDestroy(SAFEARRAY* psa);
}

// The engine's name for a datapacket as it crosses a boundary.
using PacketArray = SAFEARRAY*;
