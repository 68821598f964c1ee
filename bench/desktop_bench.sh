#!/usr/bin/env bash
# The built program against two plain Qt programs on a private Xvfb, under
# the same stimulus: twin (Caldora's windows in plain Qt, none of its code)
# and bare (a main window with one label). Stimuli: changing (a new reading
# at every tick, thermosim --step; the others' label changes every second)
# and steady (one reading, never changing; their timer ticks every second
# without changing the text). Each round measures exec to first mapped window
# and to its first painted pixels (also over four more starts), resident
# memory 5 s after start, and the CPU time of the program and of the X server
# over the 10 s after that. Prints per batch each figure's median, its
# range and the count of samples. The steady batch runs again with an
# accessibility bus on (a session bus, the AT-SPI bus and its registry, and
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1), as under a screen reader.
#   bench/desktop_bench.sh [--rounds N] [--build DIR] [--display N]
#     --rounds N    rounds per batch (default 3: about 8 minutes in all)
#     --build DIR   build folder, configured RelWithDebInfo (default: build)
#     --display N   run the X server as :N (default: the first free from :100)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=3
build=$here/build
display=
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; shift 2 ;;
        --build) build=$(realpath -m "$2"); shift 2 ;;
        --display) display=${2#:}; shift 2 ;;
        --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
        *) echo "unknown option: $1 (try --help)" >&2; exit 2 ;;
    esac
done
case $rounds in ''|*[!0-9]*|0) echo "--rounds needs a whole number above 0" >&2; exit 2 ;; esac
case $display in *[!0-9]*) echo "--display needs a display number" >&2; exit 2 ;; esac
rss_after=5
cpu_over=10
extra_starts=4

command -v Xvfb >/dev/null || { echo "Xvfb is not installed (Debian package xvfb)" >&2; exit 1; }
for needed in dbus-daemon dbus-send /usr/libexec/at-spi-bus-launcher /usr/libexec/at-spi2-registryd; do
    command -v "$needed" >/dev/null || {
        echo "$needed is missing (Debian packages dbus-daemon, dbus-bin, at-spi2-core)" >&2
        exit 1
    }
done
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target caldora thermosim bare_window twin_window launch_probe >/dev/null

work=$(mktemp -d)
xvfb='' sim='' bus=()
stop() { [ -z "$1" ] || { kill "$1" 2>/dev/null && wait "$1" 2>/dev/null; } || true; }
bus_down() {
    local pid
    for pid in "${bus[@]}"; do stop "$pid"; done
    bus=()
    unset DBUS_SESSION_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON
}
cleanup() {
    stop "$sim"
    bus_down
    stop "$xvfb"
    rm -rf "$work"
}
trap cleanup EXIT

# A number no other program holds or expects: no socket and no lock file.
if [ -z "$display" ]; then
    display=100
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
fi
# A black root (-br), so a window not yet painted shows one colour only.
Xvfb ":$display" -displayfd 3 -br -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    grep -q . "$work/display" && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
grep -q . "$work/display" || { echo "Xvfb did not start on :$display" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$display QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

. "$here/scripts/simulator.sh"

load() { cut -d' ' -f1 /proc/loadavg; }
owned() { # BUS NAME: whether NAME has an owner on BUS
    dbus-send "--bus=$1" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$2" 2>/dev/null | grep -q true
}
await() { # TRIES COMMAND...: runs COMMAND every 0.1 s until it succeeds
    local tries=$1
    shift
    for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
    return 1
}
bus_up() { # a session bus with the accessibility bus and its registry, as a desktop has
    dbus-daemon --session --nofork --nopidfile --print-address=1 >"$work/bus" 2>"$work/bus.log" &
    bus+=($!)
    await 50 grep -q . "$work/bus" || { echo "no session bus" >&2; exit 1; }
    export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
    /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >>"$work/bus.log" 2>&1 &
    bus+=($!)
    await 100 owned "$DBUS_SESSION_BUS_ADDRESS" org.a11y.Bus || { echo "no accessibility bus" >&2; exit 1; }
    local a11y
    a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ')
    /usr/libexec/at-spi2-registryd >>"$work/bus.log" 2>&1 &
    bus+=($!)
    await 100 owned "$a11y" org.a11y.atspi.Registry || { echo "no accessibility registry" >&2; exit 1; }
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}
probe() { # program stimulus RSS_AFTER CPU_OVER: the probe's figures
    local program=("$build/caldora")
    [ "$1" = caldora ] || program=("$build/bench/${1}_window" "$2")
    "$build/bench/launch_probe" "$xvfb" "$3" "$4" "${program[@]}" || true
}
# Samples: batch program round start map pixels rss cpu server
cd "$work"
# Off means off: no accessibility bus of the desktop the bench was started from.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON
for batch in changing steady a11y; do
    stimulus=$batch options=(--step)
    [ "$batch" = changing ] || stimulus=steady options=(--reply '23.5\r\n')
    [ "$batch" = a11y ] && bus_up
    start_simulator "$build/thermosim" "$XDG_CONFIG_HOME/caldora/ports" "$work/thermosim.out" "${options[@]}"
    echo "$batch start $(load)" >>"$work/loads"
    for round in $(seq "$rounds"); do
        # Each program goes first in turn, so a drift in the machine's load is shared.
        case $((round % 3)) in
            1) order="caldora twin bare" ;;
            2) order="twin bare caldora" ;;
            0) order="bare caldora twin" ;;
        esac
        for which in $order; do
            figures=$(probe "$which" "$stimulus" "$rss_after" "$cpu_over")
            echo "$batch $which $round 0 $figures" >>"$work/samples"
            read -r map pixels rss cpu server <<<"$figures"
            echo "$batch round $round $which: map $map ms, pixels $pixels ms, rss $rss KiB, cpu $cpu ms + server $server ms"
        done
        # Start-up alone, a few more times: on a shared machine it is the noisiest figure.
        for start in $(seq "$extra_starts"); do
            for which in $order; do
                read -r map pixels _ <<<"$(probe "$which" "$stimulus" 0 0)"
                echo "$batch $which $round $start $map $pixels - - -" >>"$work/samples"
            done
        done
    done
    echo "$batch end $(load)" >>"$work/loads"
    stop "$sim"
    sim=
done
bus_down

summary() { # batch title
    echo
    echo "$1: $2"
    awk -v s="$1" '$1 == s { print ($2 == "start" ? "load average (1 min) at start " : ", at end ") $3 }' "$work/loads" | tr -d '\n'
    echo
    awk -v s="$1" '$1 == s && $3 > 0.5 { busy = 1 } END { if (busy) print "warning: load average above 0.5, the machine was busy; figures are noisy" }' "$work/loads"
    awk -v s="$1" -v rss_after="$rss_after" -v cpu_over="$cpu_over" '
        function fmt(v, ratio) { return sprintf(ratio ? "%.2f" : (v >= 100 ? "%.0f" : "%.1f"), v) }
        # median (min–max) of a[1..m], sorted in place
        function spread(a, m, ratio,    i, j, t, med) {
            if (m == 0) return "-"
            for (i = 2; i <= m; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
            med = (m % 2) ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
            return fmt(med, ratio) " (" fmt(a[1], ratio) "–" fmt(a[m], ratio) ")"
        }
        function cell(p, r,    a, i) { for (i = 1; i <= n[p, r]; i++) a[i] = x[p, r, i]; return spread(a, n[p, r], 0) }
        # Each program against the other started next to it, same round and start.
        function ratio(p, r,    a, m, k, parts) {
            m = 0
            for (k in at) {
                split(k, parts, SUBSEP)
                if (parts[1] == "caldora" && parts[2] == r && ((p, r, parts[3]) in at) && at[p, r, parts[3]] > 0)
                    a[++m] = at[k] / at[p, r, parts[3]]
            }
            pairs[p, r] = m
            return spread(a, m, 1)
        }
        # Padded by the characters shown, whether this awk counts bytes or characters.
        function pad(text, width,    rest, wide, shown) {
            rest = text; wide = gsub(/–/, "", rest) + gsub(/→/, "", rest)
            shown = length(text) - wide * (length("–") - 1)
            return text sprintf("%" (width > shown ? width - shown : 0) "s", "")
        }
        $1 == s && NF == 9 {
            v[1] = $5; v[2] = $6
            v[3] = $7 == "-" ? "-" : $7 / 1024; v[4] = $8; v[5] = $9
            v[6] = $8 == "-" ? "-" : $8 + $9
            for (r = 1; r <= 6; r++) {
                if (v[r] == "-" || v[r] < 0) continue
                x[$2, r, ++n[$2, r]] = v[r]
                at[$2, r, $3 "." $4] = v[r]
            }
        }
        END {
            name[1] = "exec→first map (ms)"; name[2] = "exec→first pixels (ms)"
            name[3] = "RSS at " rss_after " s (MiB)"; name[4] = "CPU program (ms)"
            name[5] = "CPU server (ms)"; name[6] = "CPU sum (ms)"
            printf "%s", pad("", 24)
            printf "%s%s%s%s%s%s\n", pad("caldora", 19), pad("twin", 19), pad("bare", 19),
                pad("caldora/bare", 19), pad("caldora/twin", 19), "n"
            for (r = 1; r <= 6; r++) {
                line = pad(name[r], 24) pad(cell("caldora", r), 19) pad(cell("twin", r), 19) pad(cell("bare", r), 19)
                line = line pad(ratio("bare", r), 19) pad(ratio("twin", r), 19)
                count = n["caldora", r] + 0
                if (n["twin", r] != count || n["bare", r] != count || pairs["bare", r] != count || pairs["twin", r] != count)
                    count = (n["caldora", r] + 0) "/" (n["twin", r] + 0) "/" (n["bare", r] + 0) " (pairs " \
                        (pairs["bare", r] + 0) "/" (pairs["twin", r] + 0) ")"
                print line count
            }
            print "median (min–max) of n; CPU: ms used over " cpu_over " s from " rss_after " s after exec; a ratio is the"
            print "median of caldora over the other program started next to it (pairs: how many)"
        }' "$work/samples"
}
echo
echo "X server :$display, $rounds rounds"
summary changing "a new reading at every tick (thermosim --step); twin and bare change their label every second"
summary steady "one reading that never changes (thermosim --reply); twin and bare tick every second, same text"
summary a11y "as steady, with the accessibility bus on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)"
