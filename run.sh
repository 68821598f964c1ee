#!/usr/bin/env bash
# Installs what is missing, builds, and starts Caldora.
#   ./run.sh         against the thermometer simulator on COM1, in a private
#                    temporary folder (settings file and port links included)
#   ./run.sh --real  against the real ports of ~/.config/caldora/ports, with
#                    conf.inf in the current directory
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scripts/step.sh"

"$here/scripts/install-deps.sh"
what="Building Caldora in build/"
[ -x "$here/build/caldora" ] && what="Bringing the build in build/ up to date"
(cd "$here" && cmake_build "$what" build -DBUILD_TESTING=OFF)

# With no language set the locale is plain ASCII, and Qt warns on every start.
[ -n "${LC_ALL:-}${LC_CTYPE:-}${LANG:-}" ] || export LANG=C.UTF-8

if [ "${1:-}" = --real ]; then
    exec "$here/build/caldora"
fi

demo=$(mktemp -d)
sim=
cleanup() {
    [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
    rm -rf "$demo"
}
trap cleanup EXIT
. "$here/scripts/simulator.sh"
start_simulator "$here/build/thermosim" "$demo/config/caldora/ports" "$demo/simulator.out"
cd "$demo"
XDG_CONFIG_HOME="$demo/config" "$here/build/caldora"
