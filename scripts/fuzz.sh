#!/usr/bin/env bash
# Builds the reply fuzzer with clang in build-fuzz and runs it from the
# committed seeds; arguments go to libFuzzer (none: a 30-second run).
#   scripts/fuzz.sh build         only builds
#   scripts/fuzz.sh run [ARGS]    only runs
# The run's output goes to build-fuzz/fuzz.log; the terminal gets one line
# with the verdict, and the report of a finding before it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=true run=true
case "${1:-}" in
    build) run=false; shift ;;
    run) build=false; shift ;;
esac

if $build; then
    werror=OFF
    [ "${CI:-}" = true ] && werror=ON
    cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALDORA_FUZZ=ON \
        -DCALDORA_WERROR="$werror" >/dev/null
    cmake --build build-fuzz -j"$(nproc)" --target reply_fuzz
fi
$run || exit 0

[ $# -gt 0 ] || set -- -max_total_time=30
# New inputs go to build-fuzz/corpus; the committed seeds stay as they are.
mkdir -p build-fuzz/corpus
log=$PWD/build-fuzz/fuzz.log
status=0
build-fuzz/tests/fuzz/reply_fuzz -max_len=300 -print_final_stats=1 -artifact_prefix="$PWD/build-fuzz/" "$@" \
    build-fuzz/corpus tests/fuzz/corpus >"$log" 2>&1 || status=$?

if [ "$status" -eq 0 ]; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs, \2 s/p' "$log")
    echo "Fuzzing: no finding${runs:+ ($runs)}; details in $log"
    exit 0
fi
# From the sanitizer's or libFuzzer's first error line to its summary.
report=$(awk '/ERROR: |runtime error: |deadly signal/ { on = 1 } on { print } on && /^SUMMARY: / { exit }' "$log")
if [ -n "$report" ]; then echo "$report" >&2; else tail -n 20 "$log" >&2; fi
input=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
echo "Fuzzing: FAILED (status $status)${input:+, input in $input}; details in $log" >&2
exit "$status"
