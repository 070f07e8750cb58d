#!/usr/bin/env bash
# Builds the benchmarks in Release and runs the engine side by side with
# SQLite in three alternating rounds: one line per comparison,
# `name: rowlark_ms sqlite_ms ratio` (each side's median of the rounds and the
# ratio of the medians), then every round's time of each side; then the peak
# memory of a load with each side in its own process, and its growth over the
# load beside that side's file. Then the viewer from start to its first screen
# of the same table, a fresh process a round, beside the engine's load
# (`viewer: viewer_ms engine_load_ms ratio`), and the growth of the viewer's
# peak memory over that open beside the file's size.
#   bench/run.sh [--small]    (--small: 10k rows instead of a million)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_deps

rows=1000000
[ "${1:-}" = "--small" ] && rows=10000
build=build-release
data="$build/bench-data"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DROWLARK_VIEWER=ON >/dev/null
targets=(sqlite_bench)
# The viewer's bench is there only when Qt is.
cmake --build "$build" --target help | grep '^\.\.\. viewer_bench$' >/dev/null && targets+=(viewer_bench)
cmake --build "$build" -j"$(( $(jobs) < 8 ? $(jobs) : 8 ))" --target "${targets[@]}" >/dev/null
mkdir -p "$data"
bin="$build/bench/sqlite_bench"

echo "rows: $rows, cores: $(nproc)"
lines=$("$bin" --rows="$rows" --dir="$data" --benchmark_format=csv 2>/dev/null | awk -F, '
  # The median of the three rounds the benchmark runs.
  function median(a, b, c) {
    if ((a - b) * (c - a) >= 0) return a;
    if ((b - a) * (c - b) >= 0) return b;
    return c;
  }
  /^"/ {
    gsub(/"/, "", $1); split($1, part, "/");
    sub(/^round:/, "", part[3]);
    ms[part[1] "/" part[2] "/" part[3]] = $3;
    if (!(part[1] in seen)) { seen[part[1]] = 1; order[++n] = part[1] }
  }
  END {
    for (i = 1; i <= n; ++i) {
      k = order[i];
      r1 = ms[k "/rowlark/1"]; r2 = ms[k "/rowlark/2"]; r3 = ms[k "/rowlark/3"];
      s1 = ms[k "/sqlite/1"]; s2 = ms[k "/sqlite/2"]; s3 = ms[k "/sqlite/3"];
      r = median(r1, r2, r3); s = median(s1, s2, s3);
      printf "%s: %.2f %.2f %.2f   (rowlark %.2f %.2f %.2f; sqlite %.2f %.2f %.2f)\n",
             k, r, s, (s > 0 ? r / s : 0), r1, r2, r3, s1, s2, s3
    }
  }')
echo "$lines"
# Each side's peak, its growth over the load and its file, as
# `peak <side>: <total> kB, growth <kB> kB, file <kB> kB (<rows> rows)`.
peak_line() { "$bin" --rows="$rows" --dir="$data" --peak="$1" | sed -E 's/.*: ([0-9]+) kB, growth ([0-9]+) kB, file ([0-9]+) kB.*/\1 \2 \3/'; }
read -r rowlark_kb rowlark_growth_kb rowlark_file_kb <<<"$(peak_line rowlark)"
read -r sqlite_kb sqlite_growth_kb sqlite_file_kb <<<"$(peak_line sqlite)"
echo "peak memory (load): rowlark ${rowlark_kb} kB, sqlite ${sqlite_kb} kB"
awk -v g="$rowlark_growth_kb" -v f="$rowlark_file_kb" -v t="$rowlark_kb" -v sg="$sqlite_growth_kb" -v sf="$sqlite_file_kb" \
  'BEGIN { printf "peak memory (load growth): rowlark %d kB, %.2fx its file (total %.2fx); sqlite %d kB, %.2fx its file\n",
           g, (f > 0 ? g / f : 0), (f > 0 ? t / f : 0), sg, (sf > 0 ? sg / sf : 0) }'

viewer="$build/bench/viewer_bench"
[ -x "$viewer" ] || { echo "viewer: not built (no Qt 6 Widgets)"; exit 0; }
load_ms=$(echo "$lines" | awk '/^load: / { print $2 }')
viewer_rounds=()
growth_rounds=()
window_rounds=()
for round in 1 2 3; do
  out=$(QT_QPA_PLATFORM=offscreen "$viewer" --file="$data/table.rlk" --rows="$rows" 2>/dev/null) ||
    { echo "viewer: round $round did not show the table"; exit 1; }
  viewer_rounds+=("$(echo "$out" | sed -E 's/^viewer: ([0-9.]+) ms.*/\1/')")
  growth_rounds+=("$(echo "$out" | sed -E 's/.*peak growth ([0-9]+) kB.*/\1/')")
  window_rounds+=("$(echo "$out" | sed -E 's/.*window ([0-9]+) kB.*/\1/')")
  file_kb=$(echo "$out" | sed -E 's/.*file ([0-9]+) kB.*/\1/')
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
viewer_ms=$(median "${viewer_rounds[@]}")
growth_kb=$(median "${growth_rounds[@]}")
window_kb=$(median "${window_rounds[@]}")
awk -v v="$viewer_ms" -v l="$load_ms" -v r="${viewer_rounds[*]}" \
  'BEGIN { printf "viewer: %.2f %.2f %.2f   (viewer %s; engine load %.2f)\n", v, l, (l > 0 ? v / l : 0), r, l }'
# The growth over the open, then with what making the window took before it.
awk -v g="$growth_kb" -v f="$file_kb" -v r="${growth_rounds[*]}" -v w="$window_kb" \
  'BEGIN { printf "peak memory (viewer open): growth %d kB, file %d kB, %.2fx the file   (rounds %s kB; with the window made before the open %d kB more, %.2fx)\n",
           g, f, (f > 0 ? g / f : 0), r, w, (f > 0 ? (g + w) / f : 0) }'
