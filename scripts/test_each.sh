#!/usr/bin/env bash
# Runs each test program once as one process (all its tests in turn, without ctest), the
# programs side by side, each with a fresh empty folder as its TMPDIR (XB_TEST_TMP unset) and
# another as its current folder.  Fails when a program fails or leaves anything in either folder:
# the tests must pass without ctest's one process per test, and leave nothing behind.
#   BUILD_DIR   build folder, built before (default build)
#   TIME_LIMIT  seconds a program may run (default 3600)
# Each program's output is in $BUILD_DIR/one-process/<program>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bin=$(cd "$BUILD_DIR/bin" && pwd)
out=$(cd "$BUILD_DIR" && pwd)/one-process
chmod -R u+rwx "$out" 2>/dev/null || true  # what an earlier run left, rights taken away included
rm -rf "$out"
mkdir -p "$out"
names=()
pids=()
for t in "$bin"/*_tests; do
    [ -x "$t" ] || continue
    name=$(basename "$t")
    mkdir "$out/$name" "$out/$name/tmp" "$out/$name/cwd"
    (cd "$out/$name/cwd" &&
        exec env -u XB_TEST_TMP TMPDIR="$out/$name/tmp" timeout -k 10 "${TIME_LIMIT:-3600}" "$t" \
            >"$out/$name.log" 2>&1) &
    names+=("$name")
    pids+=($!)
done
if [ "${#names[@]}" -eq 0 ]; then
    echo "no test programs in $bin"
    exit 1
fi
rc=0
for i in "${!names[@]}"; do
    name=${names[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    summary=$(grep -E '^\[  (PASSED|FAILED)  \] [0-9]+ tests?' "$out/$name.log" | tr '\n' ' ' || true)
    echo "$name: exit status $status; ${summary:-no summary}"
    if [ "$status" -ne 0 ]; then
        rc=1
        grep -E '^\[  FAILED  \] .*\(' "$out/$name.log" | head -n 40 || true
        echo "(the whole output: $out/$name.log)"
    fi
    left=$(cd "$out/$name" && { find tmp cwd -mindepth 1 -maxdepth 2 2>&1 || true; } | head -n 20 || true)
    if [ -n "$left" ]; then
        rc=1
        echo "$name left files behind:"
        echo "$left"
    fi
done
exit "$rc"
