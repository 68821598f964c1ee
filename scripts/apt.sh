# shellcheck shell=bash
# Sourced by the scripts that install Debian packages. apt runs through sudo
# when not root, asks nothing (sudo clears DEBIAN_FRONTEND, so it is passed
# on the command line), and writes its whole output to a log: each step
# prints one line naming what it installs, why, and the log.

apt_sudo=()
[ "$(id -u)" -eq 0 ] || apt_sudo=(sudo)

# missing_packages NAME...: prints those of the packages not installed.
missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || echo "$package"
    done
}

apt_get() { "${apt_sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

# apt_step WHY APT-GET-ARGUMENTS...: prints "WHY (log: FILE)" and runs
# apt-get with the arguments, after an update when it installs; on failure
# prints the end of the log and its path.
apt_step() {
    local why=$1 log
    shift
    log=$(mktemp -t caldora-apt.XXXXXX.log)
    echo "$why (log: $log)"
    if ! { case $1 in install | build-dep) apt_get update ;; esac &&
           apt_get -y --no-install-recommends "$@"; } >"$log" 2>&1; then
        tail -n 25 "$log" >&2
        echo "apt-get $1 failed; its whole output is in $log" >&2
        return 1
    fi
}
