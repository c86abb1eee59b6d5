#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh <build-dir> [extra cmake arguments...]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,pch_defines,include_file_mtime,include_file_ctime}"
export CCACHE_BASEDIR="$here"
# Debug information names the build folder; without this, ccache keys every object by it and
# two checkouts never share a cached object.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
jobs="$(nproc)"
cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
# -l keeps parallel builds on a busy machine from thrashing it.
cmake --build "$dir" -j "$jobs" -- -l "$((jobs + 2))"
