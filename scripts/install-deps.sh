#!/usr/bin/env bash
# Installs the Debian packages the build and the demo need, only those that
# are missing; --tests adds what the test suite needs. The names are the
# same on Debian 12 and 13.
set -euo pipefail
. "$(dirname "$0")/apt.sh"

packages=(cmake g++ make qt6-base-dev libxcb1-dev libwayland-dev libudev-dev fonts-comic-neue fonts-liberation fonts-dejavu-core)
[ "${1:-}" = --tests ] && packages+=(libgtest-dev libgmock-dev xvfb python3 desktop-file-utils appstream)
[ "${1:-}" = --tests ] && packages+=(openbox x11-utils xdotool)
[ "${1:-}" = --tests ] && packages+=(at-spi2-core python3-pyatspi gir1.2-atspi-2.0 dbus-daemon dbus-bin)
[ "${1:-}" = --tests ] && packages+=(clang libclang-rt-dev llvm)
[ "${1:-}" = --tests ] && packages+=(weston qt6-wayland orca speech-dispatcher)
[ "${1:-}" = --tests ] && packages+=(mutter kwin-x11 kwin-wayland kwin-style-breeze xwayland)

mapfile -t missing < <(missing_packages "${packages[@]}")
[ ${#missing[@]} -eq 0 ] && exit 0
why="Installing what the build and the demo need"
[ "${1:-}" = --tests ] && why="Installing what the build and the tests need"
apt_step "$why: ${missing[*]}" install "${missing[@]}"
