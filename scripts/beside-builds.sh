#!/usr/bin/env bash
# The builds scripts/test.sh runs beside its ASan tests: ThreadSanitizer (the engine and its
# threaded tests), the heap test (the engine, no sanitizer) and the fuzz targets. Each
# prints the time it took as "stage: build: ... (LABEL): N s"; one that is up to date
# takes a moment, so a run stopped half-way goes on where it was when started again.
#   scripts/beside-builds.sh LABEL [further cmake options of the ThreadSanitizer and heap builds]
set -e
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
label="$1"; shift
t=$SECONDS
"$here/scripts/build.sh" build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLM_ASSERTIONS=ON -DTOLM_SANITIZE_THREAD=ON -DTOLM_THREADED_TESTS_ONLY=ON "$@"
echo "stage: build: ThreadSanitizer, engine ($label): $((SECONDS - t)) s"; t=$SECONDS
"$here/scripts/build.sh" build/heap -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLM_ASSERTIONS=ON \
    -DTOLM_HEAP_TESTS_ONLY=ON "$@"
echo "stage: build: heap test, engine ($label): $((SECONDS - t)) s"; t=$SECONDS
"$here/scripts/fuzz.sh" build
echo "stage: build: fuzz targets ($label): $((SECONDS - t)) s"
