#!/usr/bin/env bash
# One frame's cost of the analyser screen's chart in instructions, counted by callgrind:
# the chart benchmark run for 50 and for 150 frames, the difference divided by 100 (what
# the start and the set-up cost cancels out). Stable to a few instructions on any machine,
# where the benchmark's times vary with the machine's load.
#   bench/frame-cost.sh [build-dir]    (default build/release)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bench="${1:-$here/build/release}/tolm_ui_bench"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
count() {
  valgrind --tool=callgrind --callgrind-out-file="$out/cg.$1" \
    "$bench" --benchmark_filter="BM_SpectrumDisplayAnalyserScreenFrames/1/iterations:$1\$" >/dev/null 2>&1
  sed -n 's/^summary: //p' "$out/cg.$1"
}
few="$(count 50)"
many="$(count 150)"
echo "analyser screen chart (1124 x 584), one frame: $(( (many - few) / 100 )) instructions"
