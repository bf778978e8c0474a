#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need (compiler, CMake, zlib,
# ncurses, GoogleTest and Google Benchmark, clang for the fuzzers, lld for the runtime library's
# link (its hot paths placed together), tmux and the Python DBF readers for the tests, konwert,
# xmllint and libxml2).  Packages already installed are left alone;
# when some are missing they are installed with apt-get, which needs administrator rights:
# as root directly, otherwise through sudo (which may ask for your password).  While another
# package manager holds apt's or dpkg's lock, the script says so and waits for it.
set -euo pipefail
PKGS=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
      clang libclang-rt-14-dev lld tmux python3 python3-dbf python3-dbfread konwert libxml2-utils libxml2-dev zlib1g-dev)
LOCK_WAIT=${LOCK_WAIT:-900}  # seconds to wait for another package manager at most

missing=()
for p in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "deps.sh: these packages are missing: ${missing[*]}" >&2
        echo "deps.sh: installing them needs administrator rights; run this script as root" >&2
        exit 1
    fi
    SUDO=(sudo)
    echo "deps.sh: installing ${missing[*]} needs administrator rights: sudo may ask for your password"
fi

# apt-get as root; while another package manager holds a lock, waits (up to LOCK_WAIT seconds)
# and tries again.
apt_get() {
    local log waited=0 rc
    log=$(mktemp)
    while :; do
        set +e
        "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>&1 | tee "$log"
        rc=${PIPESTATUS[0]}
        set -e
        if ((rc == 0)); then
            rm -f "$log"
            return 0
        fi
        if ! grep -qiE "could not get lock|unable to acquire|unable to lock" "$log" || ((waited >= LOCK_WAIT)); then
            rm -f "$log"
            return "$rc"
        fi
        ((waited == 0)) && echo "deps.sh: another package manager is running (it holds the apt/dpkg lock);" \
                                "waiting for it to finish..." >&2
        sleep 10
        waited=$((waited + 10))
    done
}

apt_get update
apt_get install -y --no-install-recommends "${missing[@]}"
