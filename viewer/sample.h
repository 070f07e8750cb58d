// A small sample table, so the viewer has something to show without an argument.
#pragma once
#include <string>

namespace Sample {
// Writes a table of a few rows (ID, NAME, PRICE, NOTE memo) to `path`;
// false when the engine or the file refuses.
bool WriteSampleTable(const std::string& path);
}  // namespace Sample
