#!/usr/bin/env bash
# Makes runtime/hot_symbols.txt, the list of the runtime library's functions that the table
# engine's everyday paths execute, in the order they are first executed (the linker places them
# at the start of libxbrt's code in that order: see runtime/CMakeLists.txt).
#
#   scripts/hot_symbols.sh [BUILD_DIR...]     (default: build-rel)
#
# Builds the probe (tools/hotprobe) in each build folder, makes a small table with its production
# index, and runs the probe's paths under callgrind, dumping the counts before every call of one
# of the runtime's own functions (namespace xb): the dumps in turn give the functions in the order
# they first run.  The first folder's order comes first (use a Release build, the one measured);
# the functions that only another build keeps out of line (other inlining) are put after the
# function that precedes them there.  Needs valgrind and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=runtime/hot_symbols.txt
(($#)) || set -- build-rel
for b in "$@"; do
    if [ ! -f "$b/CMakeCache.txt" ]; then
        echo "hot_symbols.sh: $b is not a configured build folder (e.g. cmake -S . -B $b -DCMAKE_BUILD_TYPE=Release)" >&2
        exit 1
    fi
done
command -v valgrind >/dev/null || { echo "hot_symbols.sh: valgrind is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lists=()
n=0
for b in "$@"; do
    n=$((n + 1))
    cmake --build "$b" -j"${JOBS:-4}" --target hotprobe >/dev/null
    probe=$b/bin/hotprobe
    mkdir "$work/table$n" "$work/cg$n"
    "$probe" make "$work/table$n"
    if ! valgrind --tool=callgrind --demangle=no --dump-before='_ZN2xb*' --dump-before='_ZNK2xb*' \
            --callgrind-out-file="$work/cg$n/cg.out" "$probe" run "$work/table$n" >"$work/valgrind$n.log" 2>&1; then
        cat "$work/valgrind$n.log" >&2
        exit 1
    fi
    nm --defined-only "$b/lib/libxbrt.so" | awk '$2 ~ /^[tTwW]$/ {print $3}' >"$work/cg$n/names"
    lists+=("$work/cg$n")
done

python3 - "${lists[@]}" >"$work/hot.txt" <<'EOF'
import os, re, sys

def first_run_order(folder):
    # The dumps are cg.out.1, cg.out.2, ... and the final cg.out; names are given once (at their
    # first use in any dump) and then referred to by number.
    files = [f for f in os.listdir(folder) if re.fullmatch(r'cg\.out\.\d+', f)]
    files.sort(key=lambda f: int(f.rsplit('.', 1)[1]))
    files.append('cg.out')
    objs, fns = {}, {}
    order, seen = [], set()
    # Code outside the library's main text section (the static initialisers in .text.startup)
    # comes under the unknown object "???": taken when the library defines the name.
    with open(os.path.join(folder, 'names')) as fh:
        own = set(fh.read().split())
    for f in files:
        ob = ''
        new = []
        with open(os.path.join(folder, f)) as fh:
            for line in fh:
                m = re.match(r'(c?ob|c?fn)=\((\d+)\)(?: (.*))?$', line.rstrip('\n'))
                if not m:
                    continue
                kind, num, name = m.groups()
                table = objs if kind.endswith('ob') else fns
                if name is not None:
                    table[num] = name
                if kind == 'ob':
                    ob = objs.get(num, '')
                elif kind == 'fn' and (os.path.basename(ob).startswith('libxbrt.so') or ob == '???'):
                    sym = re.sub(r"'\d+$", '', fns.get(num, ''))
                    if ob == '???' and sym not in own:
                        continue
                    if sym and not sym.startswith('0x') and sym not in seen:
                        seen.add(sym)
                        new.append(sym)
        # Within one dump the order is callgrind's own (it varies from run to run): by name.
        order += sorted(new)
    return order

merged = []
for folder in sys.argv[1:]:
    have = set(merged)
    at = 0
    for sym in first_run_order(folder):
        if sym in have:
            at = merged.index(sym) + 1
        else:
            merged.insert(at, sym)
            have.add(sym)
            at += 1
print('\n'.join(merged))
EOF
[ -s "$work/hot.txt" ] || { echo "hot_symbols.sh: no function of libxbrt was recorded" >&2; exit 1; }
cp "$work/hot.txt" "$OUT"
echo "hot_symbols.sh: $(wc -l <"$OUT") functions written to $OUT"
