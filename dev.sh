#!/usr/bin/env bash
# Sets up, builds and runs VelMonitor or its tests on Debian 12.
#   ./dev.sh run    install what building and running need, build, start the program
#   ./dev.sh test   install that and the test tools, build, run the whole test suite
# Nothing is installed, and neither apt nor sudo is called, when all is there already.
set -euo pipefail
cd "$(dirname "$0")"

# What building and running the program need. Real package names only: dpkg never reports
# a virtual package as installed.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-serialport-dev qt6-multimedia-dev qt6-svg-dev
  qt6-qpa-plugins libgl-dev qt6-translations-l10n
  libftdi1-dev libusb-dev libusb-0.1-4 fonts-liberation2
)
# What the tests, the benchmarks, fuzzing and the package check need on top.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  xvfb xauth xdotool pulseaudio pulseaudio-utils dosfstools mtools poppler-utils imagemagick
  dpkg-dev file man-db lintian appstream desktop-file-utils
)

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -qx "install ok installed" || echo "$p"
  done
}

install_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "These Debian packages are missing: ${missing[*]}" >&2
      echo "Install them as root (apt-get install ${missing[*]}) and run $0 again." >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build build -j"$(nproc)"
}

case "${1:-}" in
  run)
    install_packages "${PACKAGES[@]}"
    # Without the test tools the tests are left out of the build rather than failing it.
    if [ -z "$(missing_packages libgtest-dev libgmock-dev)" ]; then
      build
    else
      build -DBUILD_TESTING=OFF
    fi
    exec ./build/vel10mon
    ;;
  test)
    install_packages "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build -DBUILD_TESTING=ON
    scripts/run-tests.sh build
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
