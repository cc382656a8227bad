#!/usr/bin/env bash
# Builds and runs every test (unit and end-to-end) and prints a summary.
# Usage: scripts/test.sh [--sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  # -O1 keeps the sanitizers' reports exact and runs the tests several times faster than -O0.
  scripts/setup.sh "$build" -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  build=build
  scripts/setup.sh "$build"
fi
set +e
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 300 | tee "$build/ctest.log"
status=${PIPESTATUS[0]}
set -e
echo
echo "== summary ($build) =="
grep -E 'tests passed|tests failed|Total Test time' "$build/ctest.log" || true
exit "$status"
