// A small sample table, so the viewer has something to show without an argument.
#pragma once
#include <string>

namespace Sample {
// Writes a table of a few rows (ID, NAME, PRICE, NOTE memo) to `path`;
// `flag` names a boolean dataset parameter set to true (DISABLE_INSERTS...).
// False when the engine or the file refuses.
bool WriteSampleTable(const std::string& path, const char* flag = nullptr);
}  // namespace Sample
