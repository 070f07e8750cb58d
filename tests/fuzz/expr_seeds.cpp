// Writes the expression fuzzer's seeds: the sample programs of the
// expression tests, each behind its kind byte (see expr_fuzz.cpp).
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/expr/expr_samples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_DIRECTORY\n", argv[0]);
    return 2;
  }
  int n = 0;
  for (const exprtest::SampleProgram& sample : exprtest::SamplePrograms()) {
    const std::string path = std::string(argv[1]) + "/expr-seed-" + std::to_string(++n);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
      std::perror(path.c_str());
      return 1;
    }
    const auto kind = static_cast<uint8_t>(sample.kind);
    const bool written = std::fwrite(&kind, 1, 1, file) == 1 &&
                         std::fwrite(sample.block.data(), 1, sample.block.size(), file) == sample.block.size();
    if (std::fclose(file) != 0 || !written) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
