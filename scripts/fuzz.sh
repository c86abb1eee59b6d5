#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, libFuzzer, ASan and UBSan, and runs them.
#   scripts/fuzz.sh short [seconds]      each target over its seeds and every regression
#                                        input, then fuzzing for a few seconds (default 5)
#   scripts/fuzz.sh campaign [seconds]   all targets side by side, at low priority, for
#                                        the given time each (default 600); new inputs go
#                                        to build/fuzz/corpus, findings to build/fuzz/findings
#   scripts/fuzz.sh build                only builds the targets
# A target with a dictionary in fuzz/dict/<name>.dict (the forms its text comes in) is given it.
# Fails when a target finds a crash, a hang (over 1 s for one input), an allocation over
# 100 MB or a failed check.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
mode="${1:-short}"
case "$mode" in
  short) seconds="${2:-5}" ;;
  campaign) seconds="${2:-600}" ;;
  build) ;;
  *) echo "usage: $0 short|campaign [seconds] | build" >&2; exit 2 ;;
esac

dir="$here/build/fuzz"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,pch_defines,include_file_mtime,include_file_ctime}"
export CCACHE_BASEDIR="$here"
jobs="$(nproc)"
# -O1, as the other sanitizer builds: -O2 costs the compiler a good third more, and the
# short runs of the test command spend more time building the targets than running them.
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTOLM_FUZZ=ON -DTOLM_ENGINE_ONLY=ON -DTOLM_UNITY=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" >/dev/null
cmake --build "$dir" --target fuzz_targets -j "$jobs" -- -l "$((jobs + 2))"
[ "$mode" != build ] || exit 0

# target:regression inputs
targets=(
  "fuzz_calibration:tests/data/hostile/calibration"
  "fuzz_settings:tests/data/hostile/settings"
  "fuzz_update_reply:tests/data/hostile/update"
  "fuzz_audio_file:tests/data/hostile/audio"
  "fuzz_number_text:tests/data/hostile/numbers"
  "fuzz_sweep_import:tests/data/hostile/sweep"
  "fuzz_wisdom:tests/data/hostile/wisdom"
  "fuzz_session:tests/data/hostile/session"
)

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$dir/logs" "$dir/findings"

run_one() {
  local name="$1" regressions="$2" corpus="$dir/corpus/$1" dict=()
  mkdir -p "$corpus" "$dir/findings/$name"
  # A target that reads text is given the forms its numbers come in (fuzz/dict/).
  [ ! -f "fuzz/dict/${name#fuzz_}.dict" ] || dict=("-dict=fuzz/dict/${name#fuzz_}.dict")
  # New inputs go to the first folder; the committed seeds and regressions are only read.
  "$dir/fuzz/$name" "$corpus" "fuzz/corpus/${name#fuzz_}" "$regressions" "${dict[@]}" \
      -max_total_time="$seconds" -timeout=1 -malloc_limit_mb=100 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/findings/$name/" >"$dir/logs/$name.log" 2>&1
}

status=0
if [ "$mode" = short ]; then
  for entry in "${targets[@]}"; do
    name="${entry%%:*}"
    if run_one "$name" "${entry#*:}"; then
      echo "fuzz $name: $(grep -m1 'stat::number_of_executed_units' "$dir/logs/$name.log" | awk '{print $2}') runs, no finding"
    else
      echo "fuzz $name: FAILED (log: $dir/logs/$name.log)"; tail -40 "$dir/logs/$name.log"; status=1
    fi
  done
else
  pids=()
  for entry in "${targets[@]}"; do
    name="${entry%%:*}"
    ( nice -n 15 bash -c "$(declare -f run_one); dir='$dir'; seconds='$seconds'; run_one '$name' '${entry#*:}'" ) &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    name="${targets[$i]%%:*}"
    if wait "${pids[$i]}"; then r="no finding"; else r="FINDING (see $dir/findings/$name)"; status=1; fi
    echo "fuzz $name: $(grep -m1 'stat::number_of_executed_units' "$dir/logs/$name.log" | awk '{print $2}') runs, $r"
  done
fi
exit "$status"
