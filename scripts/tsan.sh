#!/usr/bin/env bash
# Builds everything under ThreadSanitizer and runs the whole test suite
# there: the data races of the program's own threads (the launcher's job
# and launch-commit workers, the audio callback, the code generator's child
# readers) show up here, and the window tests run about ten times slower,
# so a script step that counts frames where it should wait for the window
# fails here first. Not part of ./test.sh: the pass takes long.
#
#   scripts/tsan.sh              build, then ctest over every test
#   scripts/tsan.sh -R REGEX     only the tests ctest selects (any ctest option)
#
# KORVANE_TSAN_BUILD_DIR  the build tree (default build-tsan)
# KORVANE_TSAN_JOBS       build and test jobs (default 6)
#
# Reports are written beside the build tree, one file per process
# (tsan-reports/report.PID), and summed up at the end: the reports inside
# the system's OpenGL (Mesa's software rasteriser) are suppressed by
# scripts/tsan.supp and counted apart, by the suppression that took them.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$(realpath -m "${KORVANE_TSAN_BUILD_DIR:-build-tsan}")
JOBS=${KORVANE_TSAN_JOBS:-6}

if [ "${1:-}" = -h ] || [ "${1:-}" = --help ]; then sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0; fi

./scripts/install-deps.sh
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}
export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-$(command -v ccache || true)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$BUILD" -j "$JOBS"

REPORTS=$BUILD/tsan-reports
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
# Every test program and every program a test starts (the test titles, the
# game, the setup build) inherits these. A report does not end the process:
# the window tests go on to their end and the report is read afterwards.
export TSAN_OPTIONS="suppressions=$ROOT/scripts/tsan.supp print_suppressions=1 halt_on_error=0 \
second_deadlock_stack=1 history_size=4 log_path=$REPORTS/report"
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
status=0
(cd "$BUILD" && ctest -j"$JOBS" --output-on-failure --timeout 1800 "$@") || status=$?

# The summary: each report's first frame of the program's own code.
reports=$(find "$REPORTS" -type f -name 'report.*' | sort)
count=0
# (grep finds nothing in most files: its status is no failure here.)
[ -n "$reports" ] && count=$( (grep -h -c '^WARNING: ThreadSanitizer' $reports || true) | awk '{s += $1} END {print s + 0}')
echo
procs=0
[ -n "$reports" ] && procs=$( (grep -l '^WARNING: ThreadSanitizer' $reports || true) | wc -l)
echo "ThreadSanitizer: $count report(s) outside the suppressions, in $procs process(es)"
if [ "$count" -gt 0 ]; then
  grep -h -A3 '^WARNING: ThreadSanitizer' $reports | grep -E '^WARNING|#0 ' | sort | uniq -c | sort -rn | head -40
  echo "The reports: $REPORTS"
fi
# What the suppressions took: at its end a process lists each suppression
# it matched with its count of reports ("3 race:swrast_dri.so").
suppressed=""
[ -n "$reports" ] && suppressed=$(grep -h -A20 '^ThreadSanitizer: Matched' $reports | grep -E '^[0-9]+ [a-z_]+:' || true)
matched=$(echo "$suppressed" | awk 'NF {s += $1} END {print s + 0}')
echo "ThreadSanitizer: $matched report(s) suppressed (scripts/tsan.supp)"
[ "$matched" -gt 0 ] && echo "$suppressed" | awk 'NF {s[$2] += $1} END {for (k in s) print "  " s[k], k}'
exit "$status"
