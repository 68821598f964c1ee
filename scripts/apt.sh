# shellcheck shell=bash
# Sourced by the scripts that install Debian packages. apt runs through sudo
# when not root, asks nothing (sudo clears DEBIAN_FRONTEND, so it is passed
# on the command line), and writes its whole output to a log: each step
# prints one line naming what it installs, why, and the log.
. "$(dirname "${BASH_SOURCE[0]}")/step.sh"

apt_sudo=()
[ "$(id -u)" -eq 0 ] || apt_sudo=(sudo)

# missing_packages NAME...: prints those of the packages not installed, or
# not fully.
missing_packages() {
    local package
    for package in "$@"; do
        [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] || echo "$package"
    done
}

apt_get() { "${apt_sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

# apt-get with the arguments, after an update when it installs.
apt_run() {
    case $1 in install | build-dep) apt_get update || return ;; esac
    apt_get -y --no-install-recommends "$@"
}

# apt_step WHY APT-GET-ARGUMENTS...: prints "WHY (log: FILE)" and runs
# apt-get with the arguments; on failure prints the end of the log and its
# path.
apt_step() {
    local why=$1
    shift
    logged_step "$why" "$(mktemp -t caldora-apt.XXXXXX.log)" "tail -n 25" apt_run "$@"
}

# install_as_automatic MANUAL PACKAGE...: installs the packages and marks
# those not in the file MANUAL as installed automatically.
install_as_automatic() {
    local manual=$1 automatic
    shift
    apt_run install "$@" || return
    mapfile -t automatic < <(printf '%s\n' "$@" | grep -vxF -f "$manual")
    [ ${#automatic[@]} -eq 0 ] || "${apt_sudo[@]}" apt-mark auto "${automatic[@]}"
}

# install_missing WHY PACKAGE...: installs those of the packages that are
# missing, in one step, and marks them as installed automatically: they are
# there only for Caldora's build and tests, so `apt autoremove` removes them
# once nothing installed by hand needs them. A package someone installed by
# hand keeps that mark, also when it was broken and is installed again.
install_missing() {
    local why=$1 missing manual status=0
    shift
    mapfile -t missing < <(missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    manual=$(mktemp)
    apt-mark showmanual "${missing[@]}" >"$manual" 2>/dev/null || true
    logged_step "$why: ${missing[*]}" "$(mktemp -t caldora-apt.XXXXXX.log)" "tail -n 25" \
        install_as_automatic "$manual" "${missing[@]}" || status=$?
    rm -f "$manual"
    return "$status"
}

# build_deps_as_automatic MANUAL DIR: installs the build dependencies of the
# source in DIR and marks automatic those that apt marked as installed by
# hand, as build-dep does, and were not in the file MANUAL before.
build_deps_as_automatic() {
    local manual=$1 automatic
    apt_run build-dep "$2" || return
    mapfile -t automatic < <(apt-mark showmanual | grep -vxF -f "$manual")
    [ ${#automatic[@]} -eq 0 ] || "${apt_sudo[@]}" apt-mark auto "${automatic[@]}"
}

# install_build_deps WHY DIR: installs the build dependencies of the source in
# DIR in one step, marked as installed automatically, as install_missing does.
install_build_deps() {
    local manual status=0
    manual=$(mktemp)
    # With no list to compare with, every package would be marked.
    if ! apt-mark showmanual >"$manual" || [ ! -s "$manual" ]; then
        rm -f "$manual"
        echo "apt-mark lists no package installed by hand" >&2
        return 1
    fi
    logged_step "$1" "$(mktemp -t caldora-apt.XXXXXX.log)" "tail -n 25" build_deps_as_automatic "$manual" "$2" ||
        status=$?
    rm -f "$manual"
    return "$status"
}
