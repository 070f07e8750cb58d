// Handing the pages a load will write in the column store to a prefault.
#pragma once
#include <cstdint>

class DSBASE;
class PagePrefault;

// Adds the bytes of slots first..first+count-1 (clipped to the capacity) of
// the state column, the blank rows and every value column of at most 32
// bytes of `base` to `prefault`: a wider column that stays blank is never
// touched by the load, and must not be made resident by it.
void PrefaultSlots(const DSBASE& base, uint32_t first, uint32_t count, PagePrefault& prefault);
