#!/usr/bin/env bash
# Where a MIP's time goes, Zelmo beside CBC and HiGHS on the same model in
# one run (one thread each, relative gap 1e-6, all three at once on CPUS1):
# per solver the bound after the root, the root's time, the nodes, the time
# per node after the root and the first incumbent (time and value), so that
# a slow model is read as a weak root, a large tree, dear nodes or a late
# first point before anything is changed.
#
#   bench/compare_mip_profile.sh FILE...
#
# FILE is an MPS model (plain or gzip), e.g. ../shared/data/miplib3/bell3a.mps.gz
# or one written by bench/gen_mip_families. Settings (environment):
#   LIMIT   seconds per solve (default 120)
#   CPUS1   three processors, one per solver (default "3 4 5")
#   KEEP    a folder to keep the three logs of every model in
#
# Zelmo's root figures come from bench/mip_solve_time's root run (node limit
# 1, on a fresh copy after the full solve): its bound and its seconds; CBC's from its "After 0 nodes" line; HiGHS's from the last row of its log
# at node 0. The first incumbents are read by bench/primal_integral.py. CBC
# (Debian coinor-cbc) and HiGHS (Debian python3-scipy) are installed only to
# measure; nothing in the build or the tests calls them.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
LIMIT="${LIMIT:-120}"
read -r C1 C2 C3 <<< "${CPUS1:-3 4 5}"
PY=/usr/bin/python3
[ $# -ge 1 ] || { echo "usage: bench/compare_mip_profile.sh FILE..."; exit 2; }
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target mip_solve_time >/dev/null || exit 1
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
logs="${KEEP:-$tmp}"; mkdir -p "$logs"
export OPENBLAS_NUM_THREADS=1

first() {  # solver log -> "seconds value" of the first incumbent, or "- none"
    local p
    p=$($PY bench/primal_integral.py "$1" "$2" 2>/dev/null | head -1)
    echo "${p:-- none}"
}

printf '%-14s %-6s %15s %8s %9s %9s %10s %9s %15s\n' model solver root_bound root_s nodes total_s ms/node first_s \
    first_value
for file in "$@"; do
    name=$(basename "$file"); name=${name%.gz}; name=${name%.mps}
    z="$logs/$name.zelmo"; c="$logs/$name.cbc"; h="$logs/$name.highs"
    taskset -c "$C1" "$BUILD/bench/mip_solve_time" "$file" "$LIMIT" 1067=1 2009=1e-6 1035=1 2012=3 2013=1000000 \
        > "$z" 2>&1 &
    taskset -c "$C2" cbc "$file" -threads 1 -seconds "$LIMIT" -ratio 1e-6 -solve > "$c" 2>&1 &
    taskset -c "$C3" $PY bench/highs_milp.py solve "$file" "$LIMIT" 1e-6 log > "$h" 2>&1 &
    wait
    # Zelmo's last line: status, value, bound, nodes, seconds, the root
    # run's bound, the relaxation's bound, the root run's seconds, ticks.
    read -r _ _ _ zn zt zr _ zrt _ < <(tail -1 "$z")
    cr=$(sed -n 's/.*After 0 nodes.*best possible \([^ ]*\) (\([0-9.]*\) seconds).*/\1 \2/p' "$c" | head -1)
    read -r cn < <(awk '/^Enumerated nodes:/ { print $3 }' "$c")
    read -r ct < <(awk '/^Time \(Wallclock seconds\):/ { print $4 }' "$c")
    read -r _ _ hn ht < <(tail -1 "$h")
    hr=$(awk '{ o = ($1 ~ /^[A-Z]$/) ? 1 : 0
                if ($(1 + o) == "0" && $(2 + o) ~ /^[0-9]+$/ && $NF ~ /s$/) { b = $(5 + o); t = substr($NF, 1, length($NF) - 1) } }
              END { print (b == "" ? "nan nan" : b " " t) }' "$h")
    row() {  # solver root root_s nodes total first...
        awk -v m="$name" -v s="$1" -v r="$2" -v rt="$3" -v n="$4" -v t="$5" -v fs="$6" -v fv="$7" 'BEGIN {
            per = (n + 0 > 0 && t != "" && rt != "nan") ? sprintf("%.3f", 1000 * (t - rt) / n) : "-"
            printf "%-14s %-6s %15s %8s %9s %9s %10s %9s %15s\n", m, s, r, rt, n, t, per, fs, fv }'
    }
    row zelmo "${zr:-nan}" "${zrt:-nan}" "${zn:-0}" "${zt:-nan}" $(first zelmo "$z")
    row cbc "${cr% *}" "${cr#* }" "${cn:-0}" "${ct:-nan}" $(first cbc "$c")
    row highs "${hr% *}" "${hr#* }" "${hn:-0}" "${ht:-nan}" $(first highs "$h")
done
