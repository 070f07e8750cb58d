/*
 * Wraps safe arrays of bytes so that holding a data pointer means holding the array's lock;
 * unlocking or resizing ends that pointer's use.
 */
#include "engine/packet/bytearray.h"

#include "engine/core/memory.h"

PacketArray CreateByteArray(uint32_t size, uint8_t** data) {
  *data = nullptr;
  if (AllocationFails()) return nullptr;
  PacketArray array = SafeArrayCreateVector(VT_UI1, 0, size);
  if (!array) return nullptr;
  *data = AccessByteArray(array);
  if (!*data) {
    // The failed access left no lock, so the array can be destroyed directly.
    SafeArrayDestroy(array);
    return nullptr;
  }
  return array;
}

uint8_t* AccessByteArray(PacketArray array) {
  if (!array) return nullptr;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return nullptr;
  return static_cast<uint8_t*>(data);
}

void UnaccessByteArray(PacketArray array) {
  if (array) SafeArrayUnaccessData(array);
}

bool ResizeByteArray(PacketArray array, uint32_t size, bool leaveUnlocked, uint8_t** data) {
  *data = nullptr;
  if (!array) return false;
  // SafeArrayRedim refuses a locked array, so the lock must go first.
  UnaccessByteArray(array);
  SAFEARRAYBOUND bound{size, 0};
  if (AllocationFails() || FAILED(SafeArrayRedim(array, &bound))) return false;
  if (leaveUnlocked) return true;
  *data = AccessByteArray(array);
  // If only this lock fails, the array already has its new size.
  return *data != nullptr;
}

void DestroyByteArray(PacketArray array) {
  if (array) SafeArrayDestroy(array);
}
