#!/usr/bin/env bash
# Installs dependencies, builds everything and runs every test: first under
# AddressSanitizer and UndefinedBehaviorSanitizer (KORVANE_SANITIZE_TESTS=0
# skips that pass), then the ordinary build, whose ctest summary ends the run.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
JOBS=$(nproc)

if [ "${KORVANE_SANITIZE_TESTS:-1}" != 0 ]; then
  ASAN_DIR=${KORVANE_ASAN_BUILD_DIR:-build-asan}
  cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON -DKORVANE_BENCH=OFF -DKORVANE_WERROR=ON >/dev/null
  cmake --build "$ASAN_DIR"
  # Leak checking stays off: the windowed tests load the system's X and GL
  # libraries, which keep allocations of their own until exit.
  (cd "$ASAN_DIR" && ASAN_OPTIONS=detect_leaks=0 ctest -j"$JOBS" --output-on-failure --timeout 600)
fi

BUILD_DIR=${KORVANE_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${KORVANE_BUILD_TYPE:-RelWithDebInfo} -DKORVANE_WERROR=ON ${KORVANE_CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR"
cd "$BUILD_DIR"
ctest -j"$JOBS" --output-on-failure --timeout 600
