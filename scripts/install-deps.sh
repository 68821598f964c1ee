#!/usr/bin/env bash
# Installs the Debian packages the build and the demo need, only those that
# are missing; --tests adds what the test suite needs. The names are the
# same on Debian 12 and 13.
set -euo pipefail

packages=(cmake g++ make qt6-base-dev libxcb1-dev libwayland-dev fonts-comic-neue fonts-liberation fonts-dejavu-core)
[ "${1:-}" = --tests ] && packages+=(libgtest-dev libgmock-dev xvfb python3 desktop-file-utils appstream)
[ "${1:-}" = --tests ] && packages+=(openbox x11-utils xdotool)
[ "${1:-}" = --tests ] && packages+=(at-spi2-core python3-pyatspi gir1.2-atspi-2.0 dbus-daemon dbus-bin)
[ "${1:-}" = --tests ] && packages+=(clang libclang-rt-dev llvm)
[ "${1:-}" = --tests ] && packages+=(weston qt6-wayland orca speech-dispatcher)
[ "${1:-}" = --tests ] && packages+=(mutter kwin-x11 kwin-wayland kwin-style-breeze xwayland)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
