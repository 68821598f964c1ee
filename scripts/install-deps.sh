#!/usr/bin/env bash
# Installs the Debian packages the build and the demo need, only those that
# are missing, marked as installed automatically; --tests adds what the test
# suite needs. The names are the same on Debian 12 and 13.
set -euo pipefail
. "$(dirname "$0")/apt.sh"

packages=(cmake g++ make qt6-base-dev qt6-base-private-dev libxcb1-dev libwayland-dev wayland-protocols libudev-dev fonts-comic-neue fonts-liberation fonts-dejavu-core)
why="Installing what the build and the demo need"
if [ "${1:-}" = --tests ]; then
    why="Installing what the build and the tests need"
    packages+=(libgtest-dev libgmock-dev xvfb python3 desktop-file-utils appstream)
    packages+=(openbox x11-utils xdotool)
    packages+=(at-spi2-core python3-pyatspi gir1.2-atspi-2.0 dbus-daemon dbus-bin)
    packages+=(clang libclang-rt-dev llvm)
    packages+=(weston qt6-wayland orca speech-dispatcher)
    packages+=(mutter kwin-x11 kwin-wayland kwin-style-breeze xwayland)
    packages+=(python3-gi gir1.2-gtk-3.0)
fi

install_missing "$why" "${packages[@]}"
