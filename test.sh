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

echo "All tests passed."
