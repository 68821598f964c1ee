#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the demo need, only those
# that are missing; --tests adds what the test suite needs.
set -euo pipefail

packages=(cmake g++ make qt6-base-dev fonts-comic-neue fonts-liberation)
[ "${1:-}" = --tests ] && packages+=(libgtest-dev libgmock-dev xvfb python3 libxcb1-dev)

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
