#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang and libFuzzer (under
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs one or all.
#
#   scripts/fuzz.sh                  every target, 60 seconds each
#   scripts/fuzz.sh TARGET [SECONDS] one target (fuzz_TARGET), SECONDS long
#   scripts/fuzz.sh all SECONDS      every target, SECONDS each
#   scripts/fuzz.sh A,B,C SECONDS    the targets named
#   scripts/fuzz.sh --list           the target names
#
# Each run starts from the target's seed corpus (tests/fuzz/corpus/TARGET,
# read only), the seeds the build makes for it (the test ROMs; listed in
# build-fuzz/tests/fuzz/seeds/TARGET.txt) and its dictionary
# (tests/fuzz/dict/TARGET.dict) where the format has one. Inputs it finds
# go to build-fuzz/corpus/TARGET, faults to build-fuzz/artifacts/TARGET/,
# the log to build-fuzz/logs/TARGET.log; the end is a table of executions,
# coverage and faults per target.
#
# KORVANE_FUZZ_JOBS     fuzzers run at once for "all" (default 2, at most 4)
# KORVANE_FUZZ_BUILD_DIR the build tree (default build-fuzz)
# KORVANE_FUZZ_TIMEOUT  seconds one input may take before it is a fault (10)
# KORVANE_FUZZ_KEEP_GOING=1  go on after a fault (libFuzzer's fork mode with
#                       one worker): every fault of the run is kept
# KORVANE_FUZZ_ARGS     further libFuzzer options
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$(realpath -m "${KORVANE_FUZZ_BUILD_DIR:-build-fuzz}")
JOBS=${KORVANE_FUZZ_JOBS:-2}
[ "$JOBS" -gt 4 ] && JOBS=4
[ "$JOBS" -lt 1 ] && JOBS=1
TIMEOUT=${KORVANE_FUZZ_TIMEOUT:-10}

if [ "${1:-}" = -h ] || [ "${1:-}" = --help ]; then sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0; fi

./scripts/install-deps.sh --fuzz
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}
export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-$(command -v ccache || true)}
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_FUZZ=ON -DKORVANE_BENCH=OFF >/dev/null
# The configure step lists every target it made.
list_targets() { cat "$BUILD/tests/fuzz/targets.txt"; }
if [ "${1:-}" = --list ]; then list_targets; exit 0; fi

WHICH=${1:-all}
SECONDS_EACH=${2:-60}
case "$SECONDS_EACH" in ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number" >&2; exit 2;; esac
if [ "$WHICH" = all ]; then
  mapfile -t TARGETS < <(list_targets)
else
  IFS=, read -r -a TARGETS <<<"$WHICH"
  for t in "${TARGETS[@]}"; do
    if ! list_targets | grep -qx "$t"; then
      echo "fuzz.sh: no target named $t (scripts/fuzz.sh --list names them)" >&2
      exit 2
    fi
  done
fi

BUILD_TARGETS=()
for t in "${TARGETS[@]}"; do BUILD_TARGETS+=("fuzz_$t"); done
cmake --build "$BUILD" -j "${KORVANE_FUZZ_BUILD_JOBS:-6}" --target "${BUILD_TARGETS[@]}"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# The program keeps process-wide tables for its whole life; leak reports of
# those would hide the real faults.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$BUILD/corpus" "$BUILD/artifacts" "$BUILD/logs" "$BUILD/tmp"
export KORVANE_FUZZ_TMPDIR=$BUILD/tmp

run_one() {
  local t=$1
  # Absolute paths: a target may change its working directory.
  local corpus=$BUILD/corpus/$t artifacts=$BUILD/artifacts/$t/
  mkdir -p "$corpus" "$artifacts"
  local args=(-max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout="$TIMEOUT" -print_final_stats=1
              -artifact_prefix="$artifacts")
  [ -f "tests/fuzz/dict/$t.dict" ] && args+=(-dict="$ROOT/tests/fuzz/dict/$t.dict")
  [ "${KORVANE_FUZZ_KEEP_GOING:-0}" = 1 ] && args+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  local seeds=()
  [ -d "tests/fuzz/corpus/$t" ] && seeds+=("$ROOT/tests/fuzz/corpus/$t")
  local built=$BUILD/tests/fuzz/seeds/$t.txt
  if grep -qs . "$built"; then
    mkdir -p "$BUILD/seeds/$t"
    grep . "$built" | while read -r f; do cp -f "$f" "$BUILD/seeds/$t/"; done
    seeds+=("$BUILD/seeds/$t")
  fi
  # shellcheck disable=SC2086
  "$BUILD/tests/fuzz/fuzz_$t" "${args[@]}" ${KORVANE_FUZZ_ARGS:-} "$corpus" "${seeds[@]}" \
    >"$BUILD/logs/$t.log" 2>&1 || true
}

running=0
for t in "${TARGETS[@]}"; do
  echo "fuzz.sh: $t for ${SECONDS_EACH}s (log: $BUILD/logs/$t.log)"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

printf '%-24s %12s %8s %8s %7s\n' target executions cov ft faults
for t in "${TARGETS[@]}"; do
  log=$BUILD/logs/$t.log
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
  # Fork mode reports "#N: cov: ..." lines and no final statistics.
  [ -z "$execs" ] && execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
  faults=$(find "$BUILD/artifacts/$t" -type f 2>/dev/null | wc -l)
  printf '%-24s %12s %8s %8s %7s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$faults"
done
