#!/usr/bin/env bash
# Installs what the build needs, builds, and runs the program on the built-in demo company.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)"
if [ -x build/bin/viadur ]; then
    exec build/bin/viadur "$@"
fi
# Until the main program is in place, show the runtime on a sample of expressions.
exec build/bin/xbeval < tools/xbeval/sample.txt
