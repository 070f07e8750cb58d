// Advice that a big block be backed by huge pages.
#pragma once
#include <cstddef>

// Marks the whole huge pages inside a block of 4 MiB or more, so that its
// first touch faults once per 2 MiB instead of once per 4 KiB; smaller blocks
// and a system without huge pages are left as they are.
void AdviseHugePages(void* block, size_t bytes);
