#!/usr/bin/env bash
# Builds the reply fuzzer with clang in build-fuzz and runs it from the
# committed seeds; arguments go to libFuzzer (none: a 30-second run).
set -euo pipefail
cd "$(dirname "$0")/.."

werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALDORA_FUZZ=ON \
    -DCALDORA_WERROR="$werror" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target reply_fuzz

[ $# -gt 0 ] || set -- -max_total_time=30
# New inputs go to build-fuzz/corpus; the committed seeds stay as they are.
mkdir -p build-fuzz/corpus
build-fuzz/tests/fuzz/reply_fuzz -max_len=300 -print_final_stats=1 -artifact_prefix=build-fuzz/ "$@" \
    build-fuzz/corpus tests/fuzz/corpus
