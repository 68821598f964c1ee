#!/usr/bin/env bash
# The built program against the simulator, and a bare Qt window, started in
# turn on a private Xvfb: exec to first mapped window (also over four more
# starts a round), resident memory 5 s after start, CPU time over the 30 s
# after that. Prints each figure's median and its ratio to the bare window's.
#   bench/desktop_bench.sh [--rounds N] [--build DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
build=$here/build
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; shift 2 ;;
        --build) build=$(realpath -m "$2"); shift 2 ;;
        --help) sed -n '2,6s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
rss_after=5
cpu_over=30
extra_starts=4

command -v Xvfb >/dev/null || { echo "Xvfb is not installed (Debian package xvfb)" >&2; exit 1; }
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target caldora thermosim bare_window launch_probe >/dev/null

work=$(mktemp -d)
xvfb= sim=
cleanup() {
    for pid in $sim $xvfb; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    grep -q . "$work/display" && break
    sleep 0.1
done
number=$(head -n1 "$work/display")
[ -n "$number" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$number QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

. "$here/scripts/simulator.sh"
start_simulator "$build/thermosim" "$XDG_CONFIG_HOME/caldora/ports" "$work/thermosim.out"

cd "$work"
measure() { "$build/bench/launch_probe" "$xvfb" "$rss_after" "$cpu_over" "$@"; }
program() { if [ "$1" = caldora ]; then echo "$build/caldora"; else echo "$build/bench/bare_window"; fi; }
start_only() { "$build/bench/launch_probe" "$xvfb" 0 0 "$(program "$1")"; }
for round in $(seq "$rounds"); do
    # Alternate which one goes first, so a drift in the machine's load is shared.
    if [ $((round % 2)) -eq 1 ]; then order="caldora bare"; else order="bare caldora"; fi
    for which in $order; do
        figures=$(measure "$(program "$which")")
        read -r map _ rss cpu _ <<<"$figures"
        echo "$which $map $rss $cpu" >>"$work/samples"
        echo "$which $map" >>"$work/maps"
        echo "round $round $which: map $map ms, rss $rss KiB, cpu $cpu ms"
    done
    # Start-up alone, a few more times: on a shared machine it is the noisiest figure.
    for _ in $(seq "$extra_starts"); do
        for which in $order; do
            echo "$which $(start_only "$which")" | cut -d' ' -f1,2 >>"$work/maps"
        done
    done
done

median() { # program, column[, file]
    awk -v p="$1" -v c="$2" '$1 == p { print $c }' "${3:-$work/samples}" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo
printf '%-30s %10s %10s %7s\n' "median, $rounds rounds" caldora bare ratio
for figure in "2 exec to first map (ms)" "3 RSS ${rss_after} s after start (KiB)" "4 CPU over ${cpu_over} s (ms)"; do
    column=${figure%% *}
    samples=$work/samples
    [ "$column" = 2 ] && samples=$work/maps
    ours=$(median caldora "$column" "$samples")
    bare=$(median bare "$column" "$samples")
    awk -v n="${figure#* }" -v a="$ours" -v b="$bare" \
        'BEGIN { printf "%-30s %10s %10s %7s\n", n, a, b, (b > 0) ? sprintf("%.2f", a / b) : "-" }'
done
