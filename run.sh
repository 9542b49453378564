#!/usr/bin/env bash
# Installs dependencies, builds, and runs the program on its default title.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD_DIR=${KORVANE_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${KORVANE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR"
if [ ! -x "$BUILD_DIR/korvane" ]; then
  echo "run.sh: the machine core and its tests are built, but there is no playable program yet:" >&2
  echo "run.sh: the desktop host, the picture and sound, and the default title are still to come." >&2
  exit 1
fi
exec "$BUILD_DIR/korvane" "$@"
