#!/usr/bin/env bash
# Builds the Debian package caldora_*.deb from a clean copy of the tree, so
# nothing of the build folders is reused, checks it with lintian and leaves
# it in build-package/. Installs the build dependencies that are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
out=$here/build-package

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt_get() { DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -y -qq --no-install-recommends "$@"; }

# The tools that read debian/control come first; then what it asks for.
missing=()
for package in dpkg-dev debhelper lintian; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    apt_get install "${missing[@]}"
fi
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
    echo "Installing the build dependencies"
    "${sudo[@]}" apt-get update -qq
    apt_get build-dep ./
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/caldora
mkdir "$src"
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$here" ]; then
    # Tracked and new files as they are now; nothing git ignores, and no
    # build folder of an earlier package build made in the tree itself.
    git ls-files -z --cached --others --exclude-standard | grep -zv '^obj-' |
        tar -c --null --ignore-failed-read -T - | tar -x -C "$src"
else
    tar -c --exclude='./build*' --exclude='./obj-*' --exclude=./.git . | tar -x -C "$src"
fi

(cd "$src" && dpkg-buildpackage -us -uc -b -j2)

mkdir -p "$out"
rm -f "$out"/caldora*
mv "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$out"/
changes=$(echo "$out"/caldora_*.changes)
lintian --fail-on error,warning "$changes"
echo "Package: $(echo "$out"/caldora_*.deb)"
