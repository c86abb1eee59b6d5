#!/usr/bin/env bash
# Builds and runs the benchmarks (optimised build). Extra arguments go to Google Benchmark.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build/release" -DCMAKE_BUILD_TYPE=Release
exec "$here/build/release/tolm_bench" "$@"
