#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   BUILD_DIR   build folder (default build)
#   CMAKE_ARGS  extra configure arguments (e.g. -DXB_WERROR=ON)
# A test that skips says why in one line (e.g. the outside reference file it needs is missing);
# those lines are printed after the run, one per test.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
rc=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" || rc=$?
log="$BUILD_DIR/Testing/Temporary/LastTest.log"
if [ -f "$log" ]; then
    # GoogleTest writes "<file>:<line>: Skipped" and the reason on the next line.
    awk '/^\[ RUN      \] / { name = $4 }
         / Skipped$/ { if ((getline reason) > 0) print "skipped: " name ": " reason }' "$log"
fi
exit "$rc"
