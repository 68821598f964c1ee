#!/usr/bin/env bash
# Checks the package as apt installed it (scripts/package.sh --install), then
# removes it: dpkg lists the program, the installed program finds its
# libraries and gets as far as looking for a display, and apt read the
# package as its own user, not as root.
# Usage: tests/packaging/installed_package.sh [OUTPUT-OF-PACKAGE.SH]
set -euo pipefail
. "$(dirname "$0")/../../scripts/apt.sh"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

dpkg-query -W -f='${Status}' caldora 2>/dev/null | grep -q 'install ok installed' || { fail "caldora is not installed"; exit 1; }
dpkg -L caldora | grep -qx /usr/bin/caldora || fail "dpkg -L caldora lists no /usr/bin/caldora"
[ -x /usr/bin/caldora ] || fail "/usr/bin/caldora is not executable"

status=0
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/caldora 2>&1) || status=$?
[ "$status" = 1 ] && [ "$said" = "caldora: cannot open the display (DISPLAY is not set)" ] ||
    fail "without a display the installed program said \"$said\" (status $status)"

# The install step names its log; apt's note on a package it could not read
# as its sandbox user lands there.
if [ -n "${1:-}" ]; then
    log=$(sed -n 's/^Installing the package .*(log: \(.*\))$/\1/p' "$1")
    if [ -z "$log" ]; then
        fail "no install step in $1"
    elif grep -q unsandboxed "$log"; then
        fail "apt could not read the package as its own user: $(grep unsandboxed "$log")"
    fi
fi

apt_step "Removing the package again" remove caldora
exit $failed
