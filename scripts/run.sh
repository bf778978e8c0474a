#!/usr/bin/env bash
# Installs what the build needs (scripts/deps.sh), builds the programs (viadur, the updater, the
# fiscal-printer libraries and the tools the README shows: xbeval, fiskhost, commsim) but not the
# tests and benchmarks, which scripts/test.sh builds, and runs viadur on the built-in demo
# company.  Arguments go to the program (e.g. --inst DIR).  A relative --inst DIR or VIADUR_INST
# is taken from the folder run.sh was started from.
#
# The program is started as the suite starts its programs: in the installation folder (the
# demo's, $VIADUR_INST or --inst DIR), where the suite's other programs and their memory files
# are, so that what it looks for beside itself is found and nothing it writes lands in the
# project's checkout.  The insurer's KEDU schema is copied into a new demo from ../shared/kedu
# beside the project when that folder is at hand (XB_SHARED_DIR names another one).
#
# VIADUR_BIN names a program built before: then nothing is installed or built.
set -euo pipefail
start=$(pwd)  # where run.sh was started: a relative installation folder is taken from here
cd "$(dirname "$0")/.."
root=$(pwd)
if [ -z "${VIADUR_BIN:-}" ]; then
    scripts/deps.sh
    cmake -S . -B build >/dev/null
    cmake --build build -j"$(nproc)" --target viadur xbeval updater fiskhost commsim \
        fiscal_twrx fiscal_df30 fiscal_fp60 fiscal_posnet fiscal_elzab
    VIADUR_BIN="$root/build/bin/viadur"
fi
case "$VIADUR_BIN" in /*) ;; *) VIADUR_BIN="$root/$VIADUR_BIN" ;; esac
if [ -z "${XB_SHARED_DIR:-}" ] && [ -d "$root/../shared" ]; then
    XB_SHARED_DIR=$(cd "$root/../shared" && pwd)
    export XB_SHARED_DIR
fi

# The installation folder, as the program finds it (its --inst, else $VIADUR_INST, else the
# demo in the user's data folder).
inst="${VIADUR_INST:-}"
args=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--inst" ] && [ $# -gt 1 ]; then
        inst="$2"
        shift 2
    else
        args+=("$1")
        shift
    fi
done
if [ -n "$inst" ]; then
    case "$inst" in /*) ;; *) inst="$start/$inst" ;; esac
    if [ ! -d "$inst" ]; then
        echo "run.sh: the installation folder $inst does not exist" >&2
        exit 1
    fi
    inst=$(cd "$inst" && pwd)
    args=(--inst "$inst" ${args[@]+"${args[@]}"})
else
    if [ -n "${XDG_DATA_HOME:-}" ]; then
        data="$XDG_DATA_HOME"
    elif [ -n "${HOME:-}" ]; then
        data="$HOME/.local/share"
    else
        data="$root/.local/share"
    fi
    mkdir -p "$data"
    XDG_DATA_HOME=$(cd "$data" && pwd)
    export XDG_DATA_HOME
    inst="$XDG_DATA_HOME/viadur/demo"
    # The program makes the demo here on its first start (an empty folder is one it may use).
    mkdir -p "$inst"
    unset VIADUR_INST
fi
cd "$inst"
exec "$VIADUR_BIN" ${args[@]+"${args[@]}"}
