#!/usr/bin/env bash
# Builds and plays a title; ./run.sh --help says how.
#
# Steps: install the Debian packages, configure, build the ROM tools and the
# demo ROM, generate the game module into src/gen (or KORVANE_GEN_DIR) with
# korvane/korvane_cli.py, build the playable program (and the small sound
# probe beside it) and start it on the ROM. Only those targets are built; the
# tests and benchmarks are ./test.sh's. Without a display the program runs
# headless (SDL's dummy drivers) for KORVANE_RUN_FRAMES frames; without a
# sound device it plays on SDL's dummy sound driver. KORVANE_BUILD_DIR names
# the build directory.
set -euo pipefail
# Paths on the command line are the caller's: the ROM and the title record
# are made absolute before the script moves to the project root, and the
# program starts back in the caller's directory.
CALLER_DIR=$(pwd)
cd "$(dirname "$0")"
ROOT=$(pwd)

say() { echo "run.sh: $*" >&2; }

usage() {
  cat <<'USAGE'
usage: ./run.sh [<rom>] [options]

Builds the playable program and starts it: on the Korvane demo without a
<rom>, else on your own ROM (its title values come from its header).

Options for the code generator (the others go to the program):
  --allow-bad-checksum  generate for a ROM whose internal checksum is wrong.
  --title-ini <file>    the title record to build with.
  --expected-sha256 <hex>, --expected-crc32 <hex>
                        digests the ROM must have.
  --help, -h            this text; nothing is built or run.

Environment: KORVANE_BUILD_DIR (default build), KORVANE_GEN_DIR (default
src/gen), KORVANE_BUILD_TYPE (default RelWithDebInfo), KORVANE_RUN_FRAMES.

The program's options:
USAGE
  # The program's own usage, kept equal to `korvane --help` by a test.
  cat <<'PROGRAM'
usage: korvane [options] [<rom>]

  <rom>                 ROM to run. Optional: the launcher or a
                        cached rom.cfg supplies one otherwise.
  --rom <path>          the same thing under a flag, for callers
                        that build a command line programmatically.
  --no-launcher         boot straight into the game.
  --launcher            force the launcher even with a ROM given.
  --config <path>       use this config.ini instead of anchoring to
                        the executable's directory.
  --expose-coverage-mod show the optional Coverage Capture mod.
  --coverage-capture=on|off override capture for this run.
  --paused              start paused.
  --script <path>       run an input script.
  --framedump <dir>     write frames to this directory.
  --resume-state <path> load this save state before the first frame,
                        then delete it (the in-game launcher's restart).
  --help, -h            this message.
PROGRAM
}

rom=""
gen_args=()
args=()
while [ $# -gt 0 ]; do
  a=$1
  shift
  case "$a" in
    --help|-h) usage; exit 0 ;;
    --allow-bad-checksum) gen_args+=("$a") ;;
    --title-ini|--expected-sha256|--expected-crc32)
      if [ $# -eq 0 ]; then
        say "$a needs a value"
        exit 2
      fi
      v=$1
      shift
      if [ "$a" = --title-ini ]; then
        case "$v" in /*) ;; *) v="$CALLER_DIR/$v" ;; esac
      fi
      gen_args+=("$a" "$v") ;;
    *)
      if [ -z "$rom" ] && [ "${#args[@]}" -eq 0 ] && [ "${a#-}" = "$a" ]; then
        rom=$a
      else
        args+=("$a")
      fi ;;
  esac
done
if [ -n "$rom" ]; then
  case "$rom" in /*) ;; *) rom="$CALLER_DIR/$rom" ;; esac
  if [ -d "$rom" ]; then
    # A folder: name the ROM files it holds, so the next try can name one
    # (the first few, and how many more there are).
    names=$(find "$rom" -maxdepth 1 -type f \( -iname '*.sfc' -o -iname '*.smc' \) -printf '%f\n' 2>/dev/null | sort)
    count=0
    [ -z "$names" ] || count=$(printf '%s\n' "$names" | wc -l)
    shown=5
    found=$(printf '%s\n' "$names" | head -n "$shown" | paste -sd, - | sed 's/,/, /g')
    if [ "$count" -gt "$shown" ]; then
      found="$found and $((count - shown)) more ($count in all)"
    fi
    if [ "$count" -gt 0 ]; then
      say "$rom is a folder, not a ROM file; ROM files in it: $found"
    else
      say "$rom is a folder, not a ROM file, and holds no .sfc or .smc file"
    fi
    exit 1
  fi
  if [ ! -f "$rom" ]; then
    say "no such ROM file: $rom"
    exit 1
  fi
  rom=$(realpath "$rom")
fi

# The program refuses a frame count that is not one; say so before anything
# is built, instead of after a build and a line that announces the count.
if [ -n "${KORVANE_RUN_FRAMES:-}" ]; then
  case "$KORVANE_RUN_FRAMES" in
    *[!0-9]*) frames_ok=0 ;;
    *) frames_ok=1
       n=$(printf '%s' "$KORVANE_RUN_FRAMES" | sed 's/^0*//')
       if [ -z "$n" ] || [ "${#n}" -gt 10 ] || { [ "${#n}" -eq 10 ] && [[ "$n" > 4294967295 ]]; }; then
         frames_ok=0
       fi ;;
  esac
  if [ "$frames_ok" -ne 1 ]; then
    say "KORVANE_RUN_FRAMES='$KORVANE_RUN_FRAMES' is not a number of frames (a whole number from 1 up; unset it to run until quit); nothing was built"
    exit 2
  fi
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
  has_title=0
  for g in "${gen_args[@]}"; do [ "$g" = "--title-ini" ] && has_title=1; done
  [ "$has_title" -eq 1 ] || gen_args+=(--title-ini demo/title.ini)
  say "generating the demo's game module"
else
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

cmake --build "$BUILD_DIR" --target korvane korvane_audio_probe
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
cd "$CALLER_DIR"
# The program stops when it cannot open a sound device (a machine without
# one, a container): ask SDL first and play on its dummy driver instead.
if [ "${SDL_AUDIODRIVER:-}" != "dummy" ]; then
  if ! why=$("$BUILD_DIR/korvane_audio_probe" 2>/dev/null); then
    why=${why%%$'\n'*}
    say "no sound device can be opened (${why:-no reason given}): playing without sound (SDL_AUDIODRIVER=dummy)"
    export SDL_AUDIODRIVER=dummy
  fi
fi
exec "$BUILD_DIR/korvane" --rom "$rom" "${args[@]}"
