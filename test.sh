#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the whole test suite and names the reason
# of each test that skipped.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/step.sh
# With no language set the locale is plain ASCII, and Qt warns on every start.
[ -n "${LC_ALL:-}${LC_CTYPE:-}${LANG:-}" ] || export LANG=C.UTF-8

scripts/install-deps.sh --tests
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake_build "Building the program and the tests in build-test/" build-test \
    -DCMAKE_BUILD_TYPE=Debug -DCALDORA_SANITIZE=ON -DCALDORA_WERROR="$werror"
mkdir -p build-fuzz
logged_step "Building the reply fuzzer in build-fuzz/" "$PWD/build-fuzz/build.log" build_messages scripts/fuzz.sh build

# The Python tests' bytecode goes to the build folder, not beside the tests.
export PYTHONPYCACHEPREFIX=$PWD/build-test/pycache
results=$PWD/build-test/results.xml
rm -f "$results"
status=0
ctest --test-dir build-test --output-on-failure -j2 -LE hardware --output-junit "$results" || status=$?
[ ! -f "$results" ] || scripts/skip_reasons.py "$results"
[ "$status" -eq 0 ] || exit "$status"
# A short fuzzing run over the thermometer's replies; a finding fails the suite.
scripts/fuzz.sh run
