#!/usr/bin/env bash
# Installs what the build needs (scripts/deps.sh), builds the program (and xbeval, the tool that
# evaluates stored expressions by hand) but not the tests and benchmarks, which
# scripts/test.sh builds, and runs the program on the built-in demo company.  Arguments go to
# the program (e.g. --inst DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target viadur xbeval
exec build/bin/viadur "$@"
