#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Tolm and starts it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
# Only the program and what it needs; scripts/test.sh builds the tests and benchmarks.
"$here/scripts/build.sh" "$here/build/release" --target=Tolm -DCMAKE_BUILD_TYPE=Release
exec "$here/build/release/Tolm" "$@"
