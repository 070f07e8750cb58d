// Handing the pages a load will write in the column store to a prefault.
#pragma once
#include <cstdint>

class DSBASE;
class PagePrefault;

// Adds the bytes of slots first..first+count-1 (clipped to the capacity) of
// every column of `base` to `prefault`.
void PrefaultSlots(const DSBASE& base, uint32_t first, uint32_t count, PagePrefault& prefault);
