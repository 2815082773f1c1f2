#!/usr/bin/env bash
# The root on fixed-charge structure beside HiGHS's, one model at a time:
# the generated fctrans, lotsize and cfl models (bench/gen_mip_families),
# fixnet6 and fixed-charge network design models (bench/gen_netdesign).
#
#   bench/compare_fixed_charge_roots.sh
#
# Per model: the continuous bound z_lp, our bound after the root and the
# gap it closes, (root - z_lp) / (z* - z_lp) with z* the optimum HiGHS
# proves in the same run; then the gap each family's cuts are worth, the
# gap closed with every family on less the gap closed with that family off
# (fmir flow covers and MIR 2040/2052, path flow paths 2051, mcf
# multi-commodity flow 2134, gom Gomory 2049, lap lift-and-project 2152; a
# negative figure says the root ends higher without the family); our root's
# seconds, and our full solve's nodes and seconds. Then HiGHS's: the gap its
# first root closes (up to its first restart), the gap its last root closes
# (after its restarts, before it branches), its nodes and seconds. Both
# sides start from their own presolved model; the gaps share z_lp and z*,
# so they compare.
#
# Environment: CPUS two processors (ours on the first, HiGHS on the second,
# at the same time; default "3 4"), LIMIT seconds per full solve (default
# 120), SIZES (default "2 3") and SEEDS (default "1") of the generated
# families, NETDESIGN "nodes commodities chords" triples separated by commas
# (default "16 12 16,20 15 20"), MODELS MIPLIB 3 models (default fixnet6).
# HiGHS (Debian python3-scipy, through bench/highs_milp.py) is installed only
# to measure; nothing in the build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-120}"
SIZES="${SIZES:-2 3}"
SEEDS="${SEEDS:-1}"
NETDESIGN="${NETDESIGN:-16 12 16,20 15 20}"
MODELS="${MODELS:-fixnet6}"
read -r C1 C2 <<< "${CPUS:-3 4}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" -j 4 --target mip_solve_time gen_mip_families gen_netdesign >/dev/null
tmp=$(mktemp -d /tmp/zelmo_fcroots.XXXXXX); trap 'rm -rf "$tmp"' EXIT

. bench/mip_bench_checks.sh
FAMILIES="fctrans lotsize cfl" MIPLIB=1 mip_family_list "$BUILD/bench/gen_mip_families" "$tmp" "$tmp/list"
mapfile -t files < <(awk '{ print $3 }' "$tmp/list")
IFS=, read -r -a nets <<< "$NETDESIGN"
for t in "${nets[@]}"; do
    read -r nn cc ch <<< "$t"
    for seed in $SEEDS; do
        "$BUILD/bench/gen_netdesign" "$nn" "$cc" "$ch" "$seed" "$tmp/nd-$nn-$cc-$ch-$seed.mps" >/dev/null
        files+=("$tmp/nd-$nn-$cc-$ch-$seed.mps")
    done
done

root() {  # file params... -> "root-bound z_lp root-seconds"
    local f=$1; shift
    LD_LIBRARY_PATH="$BUILD" taskset -c "$C1" "$BUILD/bench/mip_solve_time" "$f" -60 "$@" 2>/dev/null |
        awk '{ print $6, $7, $8 }' || echo "nan nan 0"
}
gap() { awk -v r="$1" -v l="$2" -v o="$3" 'BEGIN { d = o - l; if (r == "nan" || r == "-" || o == "-" || (d < 1e-9 && d > -1e-9)) print "-"; else printf "%.3f", (r - l) / d }'; }
diff3() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.3f", a - b }'; }

printf '%-16s %12s %12s %6s | %6s %6s %6s %6s %6s | %6s %7s %7s | %6s %6s %7s %7s\n' model z_lp root gap \
    fmir path mcf gom lap rsecs nodes secs h_gap1 h_gap h_nodes h_secs
families=("2040=-1 2052=-1" "2051=-1" "2134=-1" "2049=-1" "2152=-1")
for f in "${files[@]}"; do
    name=$(basename "$f"); name=${name%.gz}; name=${name%.mps}
    # Our full solve and HiGHS's at the same time, each on its processor.
    (LD_LIBRARY_PATH="$BUILD" taskset -c "$C1" "$BUILD/bench/mip_solve_time" "$f" "$LIMIT" 1067=1 2009=1e-6 root=0 \
        2>/dev/null | awk '{ print $1, $4, $5 }' > "$tmp/ours" || echo "fail - -" > "$tmp/ours") &
    OPENBLAS_NUM_THREADS=1 taskset -c "$C2" /usr/bin/python3 bench/highs_milp.py solve "$f" "$LIMIT" 1e-6 log \
        > "$tmp/hlog" 2>&1 || true
    wait
    read -r _ nodes secs < "$tmp/ours"
    read -r hstat hopt hnodes hsecs < <(tail -1 "$tmp/hlog")
    [ "$hstat" = Optimal ] || hopt=-
    read -r hf hb < <(awk '/restarting/ { if (f == "") f = b }
        /^ *[A-Z]? *[0-9]+ +[0-9]+ +[0-9]+ +[0-9.]+% / { sub(/^ *[A-Z] /, ""); if ($1 > 0) exit; b = $5 }
        END { if (f == "") f = b; print (f == "" ? "-" : f), (b == "" ? "-" : b) }' "$tmp/hlog")
    read -r rb zlp rsecs < <(root "$f")
    g=$(gap "$rb" "$zlp" "$hopt")
    shares=()
    for fam in "${families[@]}"; do
        read -r ob _ _ < <(root "$f" $fam)
        shares+=("$(diff3 "$g" "$(gap "$ob" "$zlp" "$hopt")")")
    done
    printf '%-16s %12.2f %12.2f %6s | %6s %6s %6s %6s %6s | %6.2f %7s %7.2f | %6s %6s %7s %7s\n' "$name" "$zlp" "$rb" "$g" \
        "${shares[@]}" "$rsecs" "$nodes" "$secs" "$(gap "$hf" "$zlp" "$hopt")" "$(gap "$hb" "$zlp" "$hopt")" \
        "$hnodes" "$hsecs"
done
