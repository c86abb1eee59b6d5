#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh <build-dir> [--target=<name>...] [extra cmake arguments...]
# Without --target every target is built (the program, tests and benchmarks); with it only
# the named ones and what they need.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
targets=()
cmake_args=()
for arg in "$@"; do
  case "$arg" in
    --target=*) targets+=(--target "${arg#--target=}") ;;
    *) cmake_args+=("$arg") ;;
  esac
done
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,pch_defines,include_file_mtime,include_file_ctime}"
export CCACHE_BASEDIR="$here"
# Debug information names the build folder; without this, ccache keys every object by it and
# two checkouts never share a cached object.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
jobs="$(nproc)"
cmake -S "$here" -B "$dir" -G Ninja ${cmake_args[@]+"${cmake_args[@]}"} >/dev/null
# -l keeps parallel builds on a busy machine from thrashing it.
cmake --build "$dir" -j "$jobs" ${targets[@]+"${targets[@]}"} -- -l "$((jobs + 2))"
