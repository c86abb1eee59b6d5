#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Tolm and starts it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build/release" -DCMAKE_BUILD_TYPE=Release
exec "$here/build/release/Tolm" "$@"
