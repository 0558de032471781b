#!/usr/bin/env bash
# Sets up, builds and runs VelMonitor or its tests on Debian 12.
#   ./dev.sh run    install what is missing, build, start the program
#   ./dev.sh test   install what is missing, build, run the whole test suite
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6serialport6-dev qt6-multimedia-dev qt6-svg-dev
  qt6-qpa-plugins libgl-dev qt6-translations-l10n
  libftdi1-dev libusb-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 pulseaudio pulseaudio-utils dosfstools mtools
  clang-14 libclang-rt-14-dev
  xvfb xauth xdotool
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)"
}

case "${1:-}" in
  run)
    install_packages
    build
    exec ./build/vel10mon
    ;;
  test)
    install_packages
    build
    scripts/run-tests.sh build
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
