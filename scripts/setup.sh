#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tarvo needs.
# Only what is missing is installed; safe to run again. Needs root (or sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache mold pkg-config
  libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev nlohmann-json3-dev libre2-dev libssl-dev zlib1g-dev
  libpng-dev libgif-dev libarchive-dev libcurl4-openssl-dev libutf8proc-dev
  libcairo2-dev libboost1.81-dev libx11-dev
  clang-format xvfb xauth xdotool openbox imagemagick z80asm pasmo dosfstools mtools cpmtools libdsk-utils fuse-emulator-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
