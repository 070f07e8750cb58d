// The inputs a local fuzzing run kept (./test.sh grows them), for tests
// that run them through other paths. Each input's first byte is the
// fuzzer's mode; the packet follows.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace packet_test {

// Calls `use(path, bytes)` for every input of the corpus; false when there
// is no corpus.
template <typename Use>
bool ForEachCorpusInput(Use use) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(ROWLARK_FUZZ_CORPUS, error)) return false;
  for (const fs::directory_entry& entry : fs::directory_iterator(ROWLARK_FUZZ_CORPUS, error)) {
    if (!entry.is_regular_file(error)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    use(entry.path().string(), input);
  }
  return true;
}

}  // namespace packet_test
