#!/usr/bin/env bash
# The set-up scripts' package installs against a fake apt, dpkg-query and
# sudo on PATH: only missing packages are installed, and only those nobody
# installed by hand are marked as installed automatically, once the install
# succeeded, also of the build dependencies; each step is one line, its
# output shown only on failure.
# Usage: tests/scripts/apt_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
mkdir "$fake/bin"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# The package database: "NAME STATUS" lines in $fake/state, the names apt
# marks as manual in $fake/manual; each call is recorded in $fake/calls.
cat >"$fake/bin/dpkg-query" <<'FAKE'
#!/bin/sh
package=$(eval echo "\${$#}")
awk -v p="$package" '$1 == p { print $2; found = 1 } END { exit !found }' "$FAKE/state" ||
    { echo "dpkg-query: no packages found matching $package" >&2; exit 1; }
FAKE
cat >"$fake/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $*" >>"$FAKE/calls"
# build-dep marks the build dependencies in $FAKE/build_deps as manual.
[ "$3" = build-dep ] && { cat "$FAKE/build_deps" >>"$FAKE/manual"; exit 0; }
[ "$3" = install ] || exit 0
[ -e "$FAKE/unavailable" ] && { echo "E: Unable to locate package $4"; exit 100; }
shift 3
for p in "$@"; do echo "$p installed" >>"$FAKE/state"; done
FAKE
cat >"$fake/bin/apt-mark" <<'FAKE'
#!/bin/sh
case $1 in
    showmanual)
        shift
        [ $# -gt 0 ] || { cat "$FAKE/manual"; exit 0; }
        for p in "$@"; do grep -x "$p" "$FAKE/manual"; done
        exit 0 ;;
    *) echo "apt-mark $*" >>"$FAKE/calls" ;;
esac
FAKE
printf '#!/bin/sh\nexec "$@"\n' >"$fake/bin/sudo"
chmod +x "$fake/bin/"*

# given STATE-LINES MANUAL-NAMES: a fresh database and call record.
given() {
    printf '%s\n' "$1" >"$fake/state"
    tr ' ' '\n' <<<"$2" >"$fake/manual"
    : >"$fake/calls"
    rm -f "$fake/unavailable"
}
# install PACKAGE...: install_missing as the scripts call it; sets out, err, status.
install() {
    status=0
    FAKE=$fake PATH="$fake/bin:$PATH" TMPDIR=$fake bash -c '. "$0/scripts/apt.sh" && install_missing "Installing" "$@"' \
        "$source_dir" "$@" >"$fake/out" 2>"$fake/err" || status=$?
    out=$(cat "$fake/out") err=$(cat "$fake/err")
}
expect_calls() {
    local want
    want=$(printf '%s\n' "$@")
    [ "$(cat "$fake/calls")" = "$want" ] || fail "$case: apt was called as:
$(cat "$fake/calls")
not as:
$want"
}

case="all installed"
given "cmake installed
g++ installed" "cmake"
install cmake g++
expect_calls
[ "$status" = 0 ] && [ -z "$out$err" ] || fail "$case: status $status, said \"$out$err\""

# Absent, removed with its configuration left, and broken packages are
# installed; the broken one was installed by hand and stays so.
case="some missing"
given "cmake installed
qt6-base-dev config-files
xvfb half-configured" "cmake xvfb"
install cmake qt6-base-dev libgtest-dev xvfb
expect_calls "apt-get update" "apt-get -y --no-install-recommends install qt6-base-dev libgtest-dev xvfb" \
    "apt-mark auto qt6-base-dev libgtest-dev"
[ "$status" = 0 ] || fail "$case: status $status, said \"$err\""
[[ $out =~ ^"Installing: qt6-base-dev libgtest-dev xvfb (log: $fake/caldora-apt."[^/]*".log)"$ ]] ||
    fail "$case: the step said \"$out\", not one line naming the packages and the log"
[ -z "$err" ] || fail "$case: the step printed \"$err\" on success"

case="install fails"
given "cmake installed" ""
touch "$fake/unavailable"
install cmake libgtest-dev
expect_calls "apt-get update" "apt-get -y --no-install-recommends install libgtest-dev"
[ "$status" != 0 ] || fail "$case: status 0"
[[ $err == *"E: Unable to locate package libgtest-dev"*"its whole output is in $fake/caldora-apt."* ]] ||
    fail "$case: the failure said \"$err\", not apt's error and the log"

# Build dependencies apt marked as installed by hand become automatic; a
# package that was manual before stays so.
case="build dependencies"
given "cmake installed" "cmake debhelper"
printf '%s\n' debhelper libudev-dev >"$fake/build_deps"
status=0
FAKE=$fake PATH="$fake/bin:$PATH" TMPDIR=$fake bash -c '. "$0/scripts/apt.sh" && install_build_deps "Installing" ./' \
    "$source_dir" >"$fake/out" 2>"$fake/err" || status=$?
expect_calls "apt-get update" "apt-get -y --no-install-recommends build-dep ./" "apt-mark auto libudev-dev"
[ "$status" = 0 ] || fail "$case: status $status, said \"$(cat "$fake/err")\""

# A failing build shows the compiler's messages, not CMake's progress lines.
step_status=0
step_err=$(bash -c '. "$0/scripts/step.sh" && logged_step "Building" "$1" build_messages sh -c "$2"' "$source_dir" "$fake/build.log" \
    'echo "-- Configuring done"; echo "[ 50%] Building CXX object a.o"; echo "a.cpp:3: error: x"; exit 2' 2>&1 >/dev/null) ||
    step_status=$?
[ "$step_status" != 0 ] || fail "failing build: status 0"
[ "$step_err" = "a.cpp:3: error: x
That step failed; its whole output is in $fake/build.log" ] || fail "failing build said \"$step_err\""
grep -q '^\[ 50%\]' "$fake/build.log" || fail "failing build: the progress lines are not in its log"

exit $failed
