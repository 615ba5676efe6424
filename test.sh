#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Release build
# (the one run.sh makes, warnings as errors),
# then the unit tests again under AddressSanitizer and UBSan, and the
# service tests (the job manager's and the preview's threads) under
# ThreadSanitizer (at -O1, whose false warnings the Release build would
# catch if they were real, so not as errors).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
. scripts/build_env.sh
jobs=$(nproc)

cmake -S . -B build/test -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 600

cmake -S . -B build/asan -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Debug -DVORLUX_SANITIZE=ON -DVORLUX_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 900 -L unit

cmake -S . -B build/tsan -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O1 -DVORLUX_TSAN=ON -DVORLUX_WERROR=OFF -DVORLUX_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target test_service
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build/tsan/tests/test_service --gtest_brief=1

# The page in Debian's chromium (node's test runner, playwright-core), against
# the fake shell and, end to end, the real back end over loopback HTTP.
scripts/setup_browser_tests.sh
(cd tests/browser && VORLUX_BUILD_DIR="$PWD/../../build/test" npm test)
