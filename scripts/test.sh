#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   BUILD_DIR   build folder (default build)
#   CMAKE_ARGS  extra configure arguments (e.g. -DXB_WERROR=ON)
# A test that skips says why in one line (e.g. the outside reference file it needs is missing);
# those lines are printed after the run, one per test.  The tests' temporary folders (XB_TEST_TMP:
# tmp in the build's test folders) must be empty after the run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
rc=0
tmp_dirs() { find "$BUILD_DIR/tests" -maxdepth 2 -type d -name tmp; }
for d in $(tmp_dirs); do  # what an earlier run left
    chmod -R u+rwx "$d" 2>/dev/null || true
    rm -rf "$d"
done
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" || rc=$?
for d in $(tmp_dirs); do
    left=$({ find "$d" -mindepth 1 -maxdepth 1 2>&1 || true; } | head -n 20 || true)
    if [ -n "$left" ]; then
        echo "the tests left files in $d:"
        echo "$left"
        rc=1
    fi
done
log="$BUILD_DIR/Testing/Temporary/LastTest.log"
if [ -f "$log" ]; then
    # GoogleTest writes "<file>:<line>: Skipped" and the reason on the next line.
    awk '/^\[ RUN      \] / { name = $4 }
         / Skipped$/ { if ((getline reason) > 0) print "skipped: " name ": " reason }' "$log"
fi
exit "$rc"
