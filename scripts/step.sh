# shellcheck shell=bash
# Sourced by the set-up scripts: a long step prints one line saying what it
# does and where its output goes, keeps that output in the log, and shows it
# only when the step fails.

# logged_step WHY LOG SHOW COMMAND...: prints "WHY (log: LOG)" and runs
# COMMAND with its output in LOG; on failure prints what the command SHOW
# picks from LOG (it reads LOG on its input), then the path of the whole.
logged_step() {
    local why=$1 log=$2 show=$3
    shift 3
    echo "$why (log: $log)"
    if ! "$@" >"$log" 2>&1; then
        $show <"$log" >&2
        echo "That step failed; its whole output is in $log" >&2
        return 1
    fi
}

# A build's own messages: all but CMake's progress and configure lines.
build_messages() { grep -v -E '^\[ *[0-9]+%\] |^-- ' || true; }

configure_and_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j"$(nproc)"
}

# cmake_build WHY DIR CONFIGURE-OPTIONS...: configures and builds the tree in
# the current directory into DIR as one logged step, logged in DIR/build.log.
cmake_build() {
    local why=$1 dir=$2
    shift 2
    mkdir -p "$dir"
    logged_step "$why" "$PWD/$dir/build.log" build_messages configure_and_build "$dir" "$@"
}
