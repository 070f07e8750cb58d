#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_deps

export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(jobs)"
ctest --test-dir build --output-on-failure -j"$(jobs)"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DROWLARK_SANITIZE=ON -DROWLARK_BENCH=OFF
cmake --build build-asan -j"$(jobs)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$(jobs)"

# With clang at hand: about a minute of arbitrary bytes for the packet reader,
# in a build of its own, starting from seeds our packet builder writes. The
# corpus it grows is kept in build-fuzz/corpus; any crash fails the script.
if command -v clang++ >/dev/null 2>&1 && command -v clang >/dev/null 2>&1; then
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DROWLARK_FUZZ=ON -DROWLARK_BENCH=OFF -DROWLARK_VIEWER=OFF
  cmake --build build-fuzz -j"$(jobs)" --target reader_fuzz reader_fuzz_seeds
  rm -rf build-fuzz/seeds
  mkdir -p build-fuzz/seeds build-fuzz/corpus
  build-fuzz/tests/fuzz/reader_fuzz_seeds build-fuzz/seeds
  build-fuzz/tests/fuzz/reader_fuzz -max_total_time=60 -print_final_stats=1 -dict=tests/fuzz/xml.dict \
    -artifact_prefix=build-fuzz/ build-fuzz/corpus build-fuzz/seeds
fi

# A smoke run of the side-by-side benchmark with SQLite on 10k rows, so it
# keeps building and running.
if [ -x build/bench/sqlite_bench ]; then
  mkdir -p build/bench-smoke
  build/bench/sqlite_bench --rows=10000 --dir=build/bench-smoke >/dev/null
fi

echo "All tests passed."
