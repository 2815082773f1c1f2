#!/usr/bin/env bash
# What the root does on fixed-charge and lot-sizing structure, Zelmo against
# CBC and HiGHS side by side in one run: per instance and solver the bound
# after the root's cuts, the root's seconds, when the first incumbent came
# and its value, the restarts (for HiGHS the share of integer columns each
# found inactive), the nodes, the solve's seconds and the milliseconds per
# node after the root (bench/root_profile.py reads the logs).
#
#   bench/compare_root_restarts.sh
#
# Settings (environment):
#   LIMIT      seconds per solve (default 60)
#   FAMILIES   generated families (default "lotsize cfl")
#   SIZES      sizes (default "2 3"), SEEDS seeds (default "1 2")
#   NETDESIGN  bench/gen_netdesign sizes "nodes commodities chords", comma
#              separated (default "16 12 16,20 15 20"), seed 1
#   MIPLIB     1 (default) adds the shared MIPLIB 3 models named in MODELS
#              (default "fixnet6 p0201 p2756 khb05250 vpm2 rgn")
#   CPUS1      three processors (default "3 4 5"): Zelmo, CBC and HiGHS run
#              at once, one thread each, one on each
#   ZPARAMS    extra Zelmo settings "id=value ..."
#   KEEP       a folder to keep the models and the logs in
#
# CBC (Debian coinor-cbc) and HiGHS (Debian python3-scipy) are installed
# only to measure.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-60}"
FAMILIES="${FAMILIES:-lotsize cfl}"
SIZES="${SIZES:-2 3}"
SEEDS="${SEEDS:-1 2}"
NETDESIGN="${NETDESIGN:-16 12 16,20 15 20}"
MIPLIB="${MIPLIB:-1}"
MODELS="${MODELS:-fixnet6 p0201 p2756 khb05250 vpm2 rgn}"
read -r C1 C2 C3 <<< "${CPUS1:-3 4 5}"
read -r -a ZSET <<< "${ZPARAMS:-}"
PY=/usr/bin/python3
export OPENBLAS_NUM_THREADS=1
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
$PY -c 'import scipy.optimize' 2>/dev/null || { echo "scipy not installed (apt-get install python3-scipy)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target mip_solve_time gen_mip_families gen_netdesign >/dev/null || exit 1
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
work="${KEEP:-$tmp/work}"; mkdir -p "$work"
. bench/mip_bench_checks.sh
mip_family_list "$BUILD/bench/gen_mip_families" "$work" "$tmp/list" || exit 1
IFS=, read -r -a nets <<< "$NETDESIGN"
for size in "${nets[@]}"; do
    read -r nodes comm chords <<< "$size"
    name="nd-$nodes-$comm-$chords"
    "$BUILD/bench/gen_netdesign" "$nodes" "$comm" "$chords" 1 "$work/$name.mps" >/dev/null || exit 1
    echo "netdesign $name $work/$name.mps -" >> "$tmp/list"
done

printf '%-12s %-5s %14s %7s %14s %7s %7s %8s %8s %s\n' instance solver root_bound root_s first first_s nodes \
    seconds ms/node restarts
while read -r fam name file known; do
    log="$work/$name"
    (taskset -c "$C1" "$BUILD/bench/mip_solve_time" "$file" "$LIMIT" 1067=1 2009=1e-6 1035=1 2012=3 2013=1000000 \
        ${ZSET[@]+"${ZSET[@]}"} > "$log.zelmo" 2>&1) &
    (taskset -c "$C2" cbc "$file" -threads 1 -seconds "$LIMIT" -ratio 1e-6 -solve > "$log.cbc" 2>&1) &
    (taskset -c "$C3" $PY bench/highs_milp.py solve "$file" "$LIMIT" 1e-6 log > "$log.highs" 2>&1) &
    wait
    for s in zelmo cbc highs; do
        read -r rb rs fv fs n t pn rest < <($PY bench/root_profile.py "$s" "$log.$s")
        printf '%-12s %-5s %14s %7s %14s %7s %7s %8s %8s %s\n' "$name" "$s" "$rb" "$rs" "$fv" "$fs" "$n" "$t" "$pn" \
            "$rest"
    done
done < "$tmp/list"
