#include "platform/safearray.h"

#include <cstdlib>
#include <cstring>

#include "platform/hugepages.h"

extern "C" {

SAFEARRAY* SafeArrayCreateVector(uint16_t vt, int32_t lbound, uint32_t count) {
  if (vt != VT_UI1) return nullptr;
  auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!psa) return nullptr;
  // calloc(0) may answer null; keep one byte so an empty packet still has data.
  psa->pvData = std::calloc(count ? count : 1, 1);
  if (!psa->pvData) {
    std::free(psa);
    return nullptr;
  }
  // A packet read from a file is written whole right after: on huge pages
  // that first touch takes a fault per 2 MiB, not per 4 KiB.
  AdviseHugePages(psa->pvData, count);
  psa->cDims = 1;
  psa->cbElements = 1;
  psa->rgsabound[0].cElements = count;
  psa->rgsabound[0].lLbound = lbound;
  return psa;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
  if (!psa || !data) return E_INVALIDARG;
  ++psa->cLocks;
  *data = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* bound) {
  if (!psa || !bound) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  uint32_t old = psa->rgsabound[0].cElements;
  uint32_t now = bound->cElements;
  void* grown = std::realloc(psa->pvData, now ? now : 1);
  if (!grown) return E_OUTOFMEMORY;
  if (now > old) std::memset(static_cast<char*>(grown) + old, 0, now - old);
  psa->pvData = grown;
  psa->rgsabound[0] = *bound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, uint32_t dim, int32_t* ubound) {
  if (!psa || !ubound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *ubound = static_cast<int32_t>(static_cast<int64_t>(psa->rgsabound[0].lLbound) +
                                 psa->rgsabound[0].cElements - 1);
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  std::free(psa->pvData);
  std::free(psa);
  return S_OK;
}

}  // extern "C"
