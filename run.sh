#!/usr/bin/env bash
# Builds and plays a title.
#
#   ./run.sh                     the demo that ships with the project
#   ./run.sh path/to/game.sfc    your own ROM (title values from its header)
#   ./run.sh [game.sfc] --framedump DIR ...   further options go to the program
#
# Steps: install the Debian packages, configure, build the ROM tools and the
# demo ROM, generate the game module into src/gen (or KORVANE_GEN_DIR) with
# korvane/korvane_cli.py, build the playable program and start it on the ROM.
# Without a display the program runs headless (SDL's dummy drivers) for
# KORVANE_RUN_FRAMES frames. KORVANE_BUILD_DIR names the build directory.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

say() { echo "run.sh: $*" >&2; }

rom=""
args=()
for a in "$@"; do
  if [ -z "$rom" ] && [ "${#args[@]}" -eq 0 ] && [ "${a#-}" = "$a" ]; then
    rom=$a
  else
    args+=("$a")
  fi
done
if [ -n "$rom" ]; then
  if [ ! -f "$rom" ]; then
    say "no such ROM file: $rom"
    exit 1
  fi
  rom=$(realpath "$rom")
fi

./scripts/install-deps.sh
BUILD_DIR=${KORVANE_BUILD_DIR:-build}
mkdir -p "$BUILD_DIR"
BUILD_DIR=$(realpath "$BUILD_DIR")
GEN_DIR=$(realpath -m "${KORVANE_GEN_DIR:-src/gen}")
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${KORVANE_BUILD_TYPE:-RelWithDebInfo} \
  -DKORVANE_GEN_DIR="$GEN_DIR" >/dev/null

if [ -z "$rom" ]; then
  cmake --build "$BUILD_DIR" --target korvane_demo_rom
  rom="$BUILD_DIR/demo/korvane_demo.sfc"
  gen_args=(--title-ini demo/title.ini)
  say "generating the demo's game module"
else
  gen_args=()
  say "generating the game module for $rom"
fi

# A ROM that fails verification (truncated, damaged, wrong dump) stops here
# with the generator's message; the module of the last good run stays.
set +e
python3 korvane/korvane_cli.py generate --project-root "$ROOT" --rom "$rom" --out-dir "$GEN_DIR" "${gen_args[@]}"
status=$?
set -e
if [ "$status" -ne 0 ]; then
  if [ "$status" -eq 3 ]; then
    say "the ROM failed verification; nothing was generated for it"
  else
    say "generating the game module failed (exit $status)"
  fi
  exit "$status"
fi

cmake --build "$BUILD_DIR"
kind=$(cat "$BUILD_DIR/korvane_build_kind.txt" 2>/dev/null || echo "setup unknown")
if [ "${kind%% *}" != "playable" ] || [ ! -x "$BUILD_DIR/korvane" ]; then
  say "the module was generated, but the build made no playable program: ${kind#* }"
  exit 1
fi
say "built the ${kind}"

if [ -z "${SDL_VIDEODRIVER:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=dummy
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
  export KORVANE_RUN_FRAMES=${KORVANE_RUN_FRAMES:-600}
  say "no display found: running headless (SDL dummy drivers) for $KORVANE_RUN_FRAMES frames"
elif [ "${SDL_VIDEODRIVER:-}" = "dummy" ]; then
  say "running headless (SDL dummy video driver)${KORVANE_RUN_FRAMES:+ for $KORVANE_RUN_FRAMES frames}"
fi
exec "$BUILD_DIR/korvane" --rom "$rom" "${args[@]}"
