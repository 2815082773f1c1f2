#!/usr/bin/env bash
# What presolve makes of a fixed-charge model once part of its integer
# columns are fixed, ours beside HiGHS's: the model a root restart presolves
# again. The generated fctrans, lotsize and cfl models (bench/gen_mip_families),
# fixnet6 and fixed-charge network design models (bench/gen_netdesign).
#
#   bench/compare_fixed_presolve.sh
#
# Per model a feasible point comes from our solve (LIMIT seconds); then for
# each share in SHARES and seed in FIXSEEDS, bench/fix_at_point.py fixes that
# share of the integer columns at the point's values. Per fixed model: our
# presolved rows/columns/nonzeros (bench/presolve_size) and our root LP
# bound after presolve and probing (node 0 of a solve with node limit 0),
# then HiGHS's presolved size and its first root LP bound (before cuts);
# the last column is our bound less HiGHS's, relative to HiGHS's (negative:
# ours is weaker). A model without its presolved size or bound shows "-".
#
# Environment: CPUS two processors (ours on the first, HiGHS on the second;
# default "3 4"), LIMIT (default 20), SIZES (default "2 3") and SEEDS
# (default "1") of the generated families, NETDESIGN "nodes commodities
# chords" triples separated by commas (default "8 6 4,10 10 10,12 15 12"),
# NDSEEDS (default "1 2"), MODELS MIPLIB 3 models (default fixnet6), SHARES
# (default "0 0.2 0.4"), FIXSEEDS (default "1 2 3").
# HiGHS (Debian python3-scipy, through bench/highs_milp.py) is installed only
# to measure; nothing in the build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-20}"
SIZES="${SIZES:-2 3}"
SEEDS="${SEEDS:-1}"
NETDESIGN="${NETDESIGN:-8 6 4,10 10 10,12 15 12}"
NDSEEDS="${NDSEEDS:-1 2}"
MODELS="${MODELS:-fixnet6}"
SHARES="${SHARES:-0 0.2 0.4}"
FIXSEEDS="${FIXSEEDS:-1 2 3}"
read -r C1 C2 <<< "${CPUS:-3 4}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" -j 4 --target zelmo_examples presolve_size gen_mip_families gen_netdesign >/dev/null
tmp=$(mktemp -d /tmp/zelmo_fixpre.XXXXXX); trap 'rm -rf "$tmp"' EXIT
export LD_LIBRARY_PATH="$BUILD"

files=()
for fam in fctrans lotsize cfl; do
    for size in $SIZES; do
        for seed in $SEEDS; do
            "$BUILD/bench/gen_mip_families" "$fam" "$size" "$seed" "$tmp/$fam-$size-$seed.mps"
            files+=("$tmp/$fam-$size-$seed.mps")
        done
    done
done
IFS=, read -r -a nets <<< "$NETDESIGN"
for t in "${nets[@]}"; do
    read -r nn cc ch <<< "$t"
    for seed in $NDSEEDS; do
        "$BUILD/bench/gen_netdesign" "$nn" "$cc" "$ch" "$seed" "$tmp/nd-$nn-$cc-$ch-$seed.mps" >/dev/null
        files+=("$tmp/nd-$nn-$cc-$ch-$seed.mps")
    done
done
for m in $MODELS; do
    [ -f "$DATA/$m.mps.gz" ] || continue
    gzip -dc "$DATA/$m.mps.gz" > "$tmp/$m.mps"
    files+=("$tmp/$m.mps")
done

ours_root() {  # file -> our node-0 LP bound after presolve and probing, or "-"
    taskset -c "$C1" "$BUILD/zelmo_solve" "$1" 2017=0 1067=1 2>/dev/null |
        awk '$1 == 0 && $2 == 1 && $3 ~ /^-?[0-9.]+$/ { print $3; found = 1; exit } END { if (!found) print "-" }'
}
highs_root() {  # file -> "rows/cols/nonzeros bound" of HiGHS's presolve and first root LP
    OPENBLAS_NUM_THREADS=1 timeout 120 taskset -c "$C2" /usr/bin/python3 bench/highs_milp.py solve "$1" 2 1e-6 log 2>/dev/null |
        awk '/^Presolving model/ { p = 1; next }
             p && /rows, .* cols, .* nonzeros/ { size = $1 "/" $3 "/" $5; next }
             p && !/rows/ { p = 0 }
             /^ *[A-Z]? *0 +0 +0 +0\.00%/ && bound == "" {
                 n = split($0, a, " "); b = (a[1] ~ /^[A-Z]$/) ? a[6] : a[5]
                 if (a[n - 1] + 0 > 0 && a[n - 4] + 0 == 0) bound = b }
             END { if (size == "") size = "-"; if (bound == "") bound = "-"; print size, bound }'
}

printf '%-16s %5s %4s %6s | %16s %14s | %16s %14s | %8s\n' model share seed fixed "ours r/c/nz" "ours root" \
    "HiGHS r/c/nz" "HiGHS root" "rel"
for f in "${files[@]}"; do
    m=$(basename "$f" .mps)
    taskset -c "$C1" "$BUILD/zelmo_solve" --quiet --write "$tmp/$m.sol" "$f" 1039="$LIMIT" 1067=1 >/dev/null 2>&1 || true
    [ -f "$tmp/$m.sol" ] || { echo "$m: no point"; continue; }
    for share in $SHARES; do
        for fs in $FIXSEEDS; do
            g="$tmp/$m-$share-$fs.mps"
            read -r _ nfix < <(/usr/bin/python3 bench/fix_at_point.py "$f" "$tmp/$m.sol" "$share" "$fs" "$g")
            zs=$("$BUILD/bench/presolve_size" "$g" | awk '/^status/ { print "-"; next } { print $1 "/" $2 "/" $3 }')
            zb=$(ours_root "$g")
            read -r hs hb < <(highs_root "$g")
            rel=$(awk -v a="$zb" -v b="$hb" 'BEGIN { if (a == "-" || b == "-") print "-";
                  else { d = b < 0 ? -b : b; printf "%.4f", (a - b) / (d > 1 ? d : 1) } }')
            printf '%-16s %5s %4s %6s | %16s %14s | %16s %14s | %8s\n' "$m" "$share" "$fs" "$nfix" "$zs" "$zb" "$hs" "$hb" "$rel"
            if [ "$share" = 0 ]; then break; fi
        done
    done
done
