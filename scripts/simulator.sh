# Sourced by the demo and the bench: start_simulator THERMOSIM PORTS OUT
# [OPTIONS...] starts the thermometer simulator on COM1, with any further
# thermosim options, its link in PORTS and its output in OUT, sets $sim to its
# PID, and returns once it is ready.
start_simulator() {
    "$1" --ports "$2" --name COM1 "${@:4}" >"$3" &
    sim=$!
    for _ in $(seq 50); do
        grep -q '^ready' "$3" && return 0
        sleep 0.1
    done
    echo "the thermometer simulator did not start" >&2
    return 1
}
