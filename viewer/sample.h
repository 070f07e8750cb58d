// A small sample table, so the viewer has something to show without an argument.
#pragma once
#include <cstdint>
#include <string>

namespace Sample {
// Writes a table of a few rows (ID, NAME, PRICE, NOTE memo) to `path`;
// `flag` names a boolean dataset parameter set to true (DISABLE_INSERTS...).
// False when the engine or the file refuses.
bool WriteSampleTable(const std::string& path, const char* flag = nullptr);
// Where the sample table is, written there when missing: beside the program
// (`programDir`), else in `cacheDir` (created when needed). "" when neither
// takes it, with `reason` saying why for each place.
std::string PlaceSampleTable(const std::string& programDir, const std::string& cacheDir,
                             std::string& reason);
// Writes a table of `rows` rows of one INT32 field ID numbered from 1.
bool WriteCountingTable(const std::string& path, int32_t rows);
}  // namespace Sample
