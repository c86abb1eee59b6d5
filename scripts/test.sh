#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs every test:
#   1. the whole project, optimised, with JUCE's assertions on and with
#      AddressSanitizer and UndefinedBehaviorSanitizer, and all its tests, under one
#      Xvfb and one JACK server with the dummy backend, both started here;
#   2. the engine and its threaded tests only (suites named *Threaded*) with
#      ThreadSanitizer, and the engine with the audio-thread heap test without any
#      sanitizer (it replaces the heap functions, as the sanitizers do); these builds, and
#      the fuzz targets', run beside the tests of 1 on the CPU those leave;
#   3. the fuzz targets (clang, libFuzzer, engine only), each over its seeds and every
#      crafted regression input, then fuzzing for a few seconds (scripts/fuzz.sh short).
# Fails on any failed test and on any "JUCE Assertion failure" in the tests' output.
# One build of the whole project, not more: on a two-core machine every further build of
# it costs as much as the rest of the run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

# Each stage's wall-clock time, printed at the end.
stage_names=()
stage_seconds=()
stage_started=$SECONDS
run_started=$SECONDS
stage_done() {
  stage_names+=("$1")
  stage_seconds+=($((SECONDS - stage_started)))
  stage_started=$SECONDS
}
print_stages() {
  echo "Stage times:"
  local i
  for i in "${!stage_names[@]}"; do
    printf '  %-34s %5d s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
  done
  [ -z "${logdir:-}" ] || sed -n 's/^stage: /  /p' "$logdir/builds-beside-tests.log" 2>/dev/null || true
  printf '  %-34s %5d s\n' "whole run" $((SECONDS - run_started))
}

"$here/scripts/setup.sh"
stage_done "set-up"

# The test builds compile the project's own sources in batches (TOLM_UNITY; everyday builds
# stay file by file), optimise at -O1 (the level the sanitizers' makers advise; -O2 costs
# the compiler 40 % more) and keep only line tables as debug information (-g1): the
# sanitizers' reports still name every frame's file and line, and a cold build on two
# cores takes a fraction of the time.
lean=(-DTOLM_UNITY=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1")
"$here/scripts/build.sh" build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLM_ASSERTIONS=ON \
    -DTOLM_SANITIZE=ON "${lean[@]}"
stage_done "build: ASan + UBSan, everything"

logdir="$here/build/test-logs"
mkdir -p "$logdir"

# The ThreadSanitizer build (engine and its threaded tests), the heap-test build (engine,
# no sanitizer) and the fuzz targets' build run beside the ASan tests, at the idle
# scheduling class: they take only the CPU the tests leave (most of the tests use one core,
# and those through JACK wait for real time), so the tests see an unloaded machine.
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ -n "${jacklogs:-}" ]; then
    cp "$jacklogs/jackd.log" "$logdir/jackd.log" 2>/dev/null || true
    rm -rf "$jacklogs"
  fi
}
trap cleanup EXIT INT TERM

setsid chrt --idle 0 "$here/scripts/beside-builds.sh" "beside the tests" "${lean[@]}" \
    >"$logdir/builds-beside-tests.log" 2>&1 &
builds_pid=$!
pids+=("$builds_pid")

# One X server for the whole run, on a display number the server itself finds free (two
# runs side by side once picked the same number by looking at lock files, and one then
# talked to the other's server until it went away). It writes the number once it listens.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$logdir/xvfb.display" >"$logdir/xvfb.log" 2>&1 &
xvfb_pid=$!
pids+=("$xvfb_pid")
while [ ! -s "$logdir/xvfb.display" ] && kill -0 "$xvfb_pid" 2>/dev/null; do sleep 0.05; done
if [ ! -s "$logdir/xvfb.display" ]; then
  echo "Xvfb did not start:" >&2; cat "$logdir/xvfb.log" >&2; exit 1
fi
display=":$(head -n 1 "$logdir/xvfb.display")"
export DISPLAY="$display"

# One JACK server with the dummy backend, under a name of its own, synchronous (-S): each
# period waits until every client has run it (for up to 2 s, -t). A loaded machine then
# makes periods late (JACK counts them as xruns) but never runs a client twice or not at
# all in one period, so nothing is lost or repeated between the program and the virtual
# car and the tests measure through it. (An asynchronous server goes on without a late
# client and shifts the loop through the car by a period: several times a second on a
# loaded machine.) TOLM_JACK_PERIOD (at most 1024) sets the period; the tests follow it.
export TOLM_JACK_SERVER="tolm-test-$$"
export JACK_DEFAULT_SERVER="$TOLM_JACK_SERVER"
export JACK_NO_START_SERVER=1
export TOLM_JACK_PERIOD="${TOLM_JACK_PERIOD:-256}"
# The server writes a line for each late period from the thread that runs the periods, and
# a write to a file on disk can wait for the file system: its log is written to memory
# (/dev/shm) and copied beside the others at the end.
#
# The server stays in this script's session. The kernel schedules each session's processes
# as one group (autogroup), and jackd makes a session of its own unless it leads a process
# group already. In a group of its own, on two busy cores, its threads sat runnable for
# 6-20 s at a time while a busy loop held their core (the group had hardly run on that
# core, so the scheduler weighed it as next to nothing), and all the tests' audio stood
# still. Started as a job (set -m), it leads its own process group, and its setsid fails.
jacklogs="$(mktemp -d /dev/shm/tolm-jackd.XXXXXX 2>/dev/null || mktemp -d)"
set -m
jackd -r -S -t 2000 -n "$TOLM_JACK_SERVER" -d dummy -r 48000 -p "$TOLM_JACK_PERIOD" -C 2 -P 2 >"$jacklogs/jackd.log" 2>&1 &
pids+=($!)
set +m
jack_wait -s "$TOLM_JACK_SERVER" -w -t 10 >/dev/null

status=0
# -V: the output of passing tests goes to the log too, so that an assertion inside a
# passing test is still caught by the check at the end.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# setup.sh installs chromium: the HTML report's browser test must not be skipped here.
export TOLM_REQUIRE_BROWSER=1
# -j 2: the engine's table tests (arithmetic only, at the idle scheduling class) run beside
# the others, which still run one at a time (CMakeLists.txt: engine_table_tests).
# --timeout: a test program that hangs is ended and reported, and the run goes on (the
# longest, the engine's table tests, take about 1500 s on a loaded two-core machine).
(cd build/asan && ctest -V -j 2 --timeout 2700) 2>&1 | tee "$logdir/tests-asan.log" || status=1
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
stage_done "tests: ASan + UBSan (ctest)"

# What is left of those builds is built at the normal class now. Idle-class work gets next
# to no CPU while other work holds every core: on two cores each held by a busy loop, once
# the tests had ended, the fuzz build's archive step stood runnable for ten minutes without
# a moment of CPU. The builds are stopped (ninja removes what a stopped compiler had half
# written) and started again, which builds only what they had not; a build that had failed
# fails again and is reported.
kill -TERM -- "-$builds_pid" 2>/dev/null || true
if ! wait "$builds_pid" \
    && ! "$here/scripts/beside-builds.sh" "after the tests" "${lean[@]}" >>"$logdir/builds-beside-tests.log" 2>&1; then
  echo "FAILED: the ThreadSanitizer, heap or fuzz build (build/test-logs/builds-beside-tests.log):"
  tail -n 40 "$logdir/builds-beside-tests.log"
  status=1
fi
stage_done "builds beside the tests: rest"

# A program that hangs is ended (and named) within a bound far above its time on a loaded
# two-core machine, so the rest of the run still reports.
bounded() {
  local limit="$1"; shift
  timeout -k 30 "$limit" "$@"
  local rc=$?
  [ "$rc" -ne 124 ] && [ "$rc" -ne 137 ] || echo "FAILED: $(basename "$2") ended after its limit of $limit s"
  return "$rc"
}

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
bounded 1800 tests/run_to_the_end.sh build/tsan/engine_threaded_tests --gtest_brief=1 --gtest_filter='*Threaded*' 2>&1 | tee "$logdir/tests-tsan.log" || status=1
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
stage_done "tests: ThreadSanitizer"

# The heap calls of the audio thread are counted only without sanitizers.
bounded 1800 tests/run_to_the_end.sh build/heap/engine_heap_tests --gtest_brief=1 2>&1 | tee "$logdir/tests-heap.log" || status=1
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
if grep -q "SKIPPED" "$logdir/tests-heap.log"; then
  echo "FAILED: the audio-thread heap test was skipped"
  status=1
fi
stage_done "tests: heap"

# ---- Fuzz targets: seeds, regression inputs and a few seconds of fuzzing each ----------
"$here/scripts/fuzz.sh" short 5 2>&1 | tee "$logdir/fuzz.log" || status=1
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
stage_done "fuzz: run"
# ---------------------------------------------------------------------------------------

logs=("$logdir/tests-asan.log" "$logdir/tests-tsan.log" "$logdir/tests-heap.log")
if grep -q "JUCE Assertion failure" "${logs[@]}"; then
  echo "FAILED: JUCE Assertion failure in the tests' output:"
  grep -h "JUCE Assertion failure" "${logs[@]}" | sort | uniq -c
  status=1
fi

# The failed tests, with the start of each failure's message, last, where a reader of the
# run's end sees them (a long log otherwise keeps them hundreds of lines above it).
if [ "$status" -ne 0 ]; then
  echo "Failed tests and their messages:"
  awk '/: Failure$/ { n = 8 } n > 0 { print; n-- ; next } /\[  FAILED  \]|ERROR: AddressSanitizer|runtime error:|ended before the end of its run/ { print }' \
      "${logs[@]}" "$logdir/fuzz.log" 2>/dev/null | cut -c1-300 | head -n 120 || true
fi

# Whether the run's JACK server lasted, and what it reported besides late periods: a server
# that stopped taking clients fails every JACK test after that moment.
if [ "$status" -ne 0 ] && [ -n "${jacklogs:-}" ]; then
  echo "The JACK server at the end: $(timeout 10 jack_wait -s "$TOLM_JACK_SERVER" -c 2>/dev/null || echo "no answer within 10 s")"
  echo "The JACK server's messages other than late periods (last 30):"
  grep -v "XRun" "$jacklogs/jackd.log" 2>/dev/null | tail -n 30 || true
fi

print_stages
if [ "$status" -eq 0 ]; then echo "All tests passed."; else echo "Tests FAILED."; fi
exit "$status"
