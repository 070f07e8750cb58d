#!/usr/bin/env bash
# Installs what is missing, builds, and opens the viewer on a table file
# (the first argument), or on a sample table when none is given.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_deps

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(jobs)"

if [ -x build/viewer/rowlark ]; then
  exec build/viewer/rowlark "$@"
fi
echo "The engine is built (build/engine/libpelta.so); the viewer is not built yet."
