// The byte arrays that carry packets across every boundary: one-dimensional
// safe arrays of 1-byte elements with lower bound 0, whose element count is
// the packet's length.
#pragma once
#include <cstdint>

#include "platform/safearray.h"

// A new zero-filled array of `size` bytes, locked, with its data in `data`;
// null (nothing left allocated, `data` null) when memory fails.
PacketArray CreateByteArray(uint32_t size, uint8_t** data);
// Locks an array and answers its data; null for no array or a failed lock.
uint8_t* AccessByteArray(PacketArray array);
// Unlocks an array locked once; nothing for no array.
void UnaccessByteArray(PacketArray array);
// Unlocks the array and gives it `size` elements (new bytes zeroed); unless
// `leaveUnlocked`, locks it again with its new data in `data`. False for no
// array or a failed resize (the array then keeps its old size and bytes,
// unlocked) or lock; `data` is null then and with `leaveUnlocked`.
bool ResizeByteArray(PacketArray array, uint32_t size, bool leaveUnlocked, uint8_t** data);
// Moves the first `keep` bytes of a locked array (its data in `*data`) into
// a new locked array of `size` bytes (`keep` at most both sizes), left in
// `*array` and `*data`, and frees the old one. The new bytes are zero
// without being written: a large fresh block comes zeroed from the system,
// so room made ahead costs nothing until it is used. False when memory
// fails: the old array and its data stay as they were.
bool RegrowByteArray(PacketArray* array, uint8_t** data, uint32_t size, size_t keep);
// Frees an unlocked array; nothing for no array.
void DestroyByteArray(PacketArray array);
