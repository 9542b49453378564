#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
# Quiet and quick when everything is already there. --fuzz: also what
# scripts/fuzz.sh needs.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  cc65 python3
  libsdl2-dev libx11-dev libepoxy-dev libimgui-dev libstb-dev
  libfreetype-dev libharfbuzz-dev libcurl4-openssl-dev zlib1g-dev
  fonts-lato fonts-noto-cjk fonts-noto-core fonts-symbola fonts-noto-color-emoji
  xvfb xauth libgl1-mesa-dri xdotool
)
# scripts/fuzz.sh asks for clang and libFuzzer's runtime as well; the
# ordinary build and ./test.sh never need them.
if [ "${1:-}" = --fuzz ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo is available" >&2
  exit 1
fi

echo "install-deps: running: ${SUDO[*]} apt-get update" >&2
"${SUDO[@]}" apt-get update -qq
echo "install-deps: running: ${SUDO[*]} apt-get install -y ${missing[*]}" >&2
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
