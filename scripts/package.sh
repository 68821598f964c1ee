#!/usr/bin/env bash
# Builds the Debian package caldora_*.deb from a clean copy of the tree, so
# nothing of the build folders is reused, checks it with lintian and leaves
# it in build-package/. Installs the build dependencies that are missing.
# --install then installs the package too.
set -euo pipefail
. "$(dirname "$0")/apt.sh"
cd "$(dirname "$0")/.."
here=$PWD
out=$here/build-package

then_install=false
case "${1:-}" in
    "") ;;
    --install) then_install=true ;;
    *) echo "usage: $0 [--install]" >&2; exit 2 ;;
esac

# The tools that read debian/control come first; then what it asks for.
install_missing "Installing the packaging tools" dpkg-dev debhelper lintian
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
    install_build_deps "Installing the build dependencies debian/control names" ./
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

build_log=$(mktemp -t caldora-package-build.XXXXXX.log)
echo "Building the package (log: $build_log)"
if ! (cd "$src" && dpkg-buildpackage -us -uc -b -j2) >"$build_log" 2>&1; then
    tail -n 40 "$build_log" >&2
    echo "dpkg-buildpackage failed; its whole output is in $build_log" >&2
    exit 1
fi

mkdir -p "$out"
rm -f "$out"/caldora*
mv "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$out"/
changes=$(echo "$out"/caldora_*.changes)
echo "Checking it with lintian"
lintian --fail-on error,warning "$changes"
deb=$(echo "$out"/caldora_*.deb)
echo "Package: $deb"
if $then_install; then
    # apt reads a local package as its own unprivileged user, which cannot
    # reach into a home folder that only its owner may enter (the default
    # on Debian 13): it installs a copy that any user can read.
    shared=$(mktemp -d /tmp/caldora-package.XXXXXX)
    trap 'rm -rf "$work" "$shared"' EXIT
    chmod 755 "$shared"
    install -m 644 "$deb" "$shared/"
    apt_step "Installing the package and what it needs" install "$shared/$(basename "$deb")"
fi
