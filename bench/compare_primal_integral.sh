#!/usr/bin/env bash
# The primal side of Zelmo's MIP search against CBC and HiGHS, side by side
# in one run: per instance the first incumbent's time and gap, the final gap
# and the primal integral over the time limit (the area under the primal gap
# curve, in seconds; bench/primal_integral.py says how it is counted), from
# each solver's own log of the incumbents it found.
#
#   bench/compare_primal_integral.sh
#
# Settings (environment):
#   LIMIT      seconds per solve (default 120)
#   FAMILIES   generated families (default: all of gen_mip_families list;
#              "list all" names the newer ones too, "new" stands for those)
#   SIZES      sizes (default "4 5"), SEEDS seeds (default "1")
#   MIPLIB     1 adds the shared MIPLIB 3 models (default 0); MODELS
#              restricts them to a space-separated list; DATA another
#              folder of the same layout (../shared/data/mip-regressions)
#   FILES      further model files, space-separated (bench/gen_netdesign's
#              models, say), gapped against the best final incumbent
#   CPUS1      three processors (default "3 4 5"): Zelmo, CBC and HiGHS run
#              at once, one thread each, one on each
#   ZPARAMS    extra Zelmo settings "id=value ..."
#   KEEP       a folder to keep the generated models and the logs in
#   REUSE      a KEEP folder of an earlier run: its CBC and HiGHS logs are
#              read instead of solving again, so that two builds of Zelmo
#              meet the same peer runs (the instance list must be the same)
#
# BUILD may be the release build of another source tree (the main tree's,
# to measure the old side): it is used as it stands, never configured or
# built from here.
# The gap is taken against the best value known: the shared model's optimum,
# else the best final incumbent of the three. Every model minimises (the
# generator negates the profits of maximisation families). Per instance one
# line; then the instances where Zelmo's integral is at most the better
# peer's, and those where Zelmo ends without an incumbent while a peer has
# one (that must never happen). CBC (Debian coinor-cbc) and HiGHS (Debian
# python3-scipy) are installed only to measure.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-120}"
SIZES="${SIZES:-4 5}"
SEEDS="${SEEDS:-1}"
MIPLIB="${MIPLIB:-0}"
read -r C1 C2 C3 <<< "${CPUS1:-3 4 5}"
read -r -a ZSET <<< "${ZPARAMS:-}"
PY=/usr/bin/python3
export OPENBLAS_NUM_THREADS=1
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
$PY -c 'import scipy.optimize' 2>/dev/null || { echo "scipy not installed (apt-get install python3-scipy)"; exit 1; }
if [ ! -f "$BUILD/CMakeCache.txt" ] || grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$BUILD/CMakeCache.txt"; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
    cmake --build "$BUILD" --target mip_solve_time gen_mip_families >/dev/null || exit 1
fi
[ -x "$BUILD/bench/mip_solve_time" ] && [ -x "$BUILD/bench/gen_mip_families" ] || { echo "no benchmarks in $BUILD"; exit 1; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
work="${KEEP:-$tmp/work}"; mkdir -p "$work"
FAMILIES="${FAMILIES:-$("$BUILD/bench/gen_mip_families" list | tr '\n' ' ')}"
. bench/mip_bench_checks.sh
mip_family_list "$BUILD/bench/gen_mip_families" "$work" "$tmp/list" || exit 1
for f in ${FILES:-}; do b=$(basename "$f"); echo "file ${b%%.*} $f -" >> "$tmp/list"; done

printf '%-14s %14s | %-28s | %-28s | %-28s\n' instance best "zelmo first gap final area" \
    "cbc first gap final area" "highs first gap final area"
: > "$tmp/rows"
while read -r fam name file known; do
    log="$work/$name"
    (taskset -c "$C1" "$BUILD/bench/mip_solve_time" "$file" "$LIMIT" 1067=1 2009=1e-6 1035=1 2012=3 2013=1000000 root=0 \
        ${ZSET[@]+"${ZSET[@]}"} > "$log.zelmo" 2>&1) &
    if [ -n "${REUSE:-}" ]; then
        cp "$REUSE/$name.cbc" "$log.cbc" && cp "$REUSE/$name.highs" "$log.highs" || { echo "no peer logs of $name in $REUSE"; exit 1; }
    else
        (taskset -c "$C2" cbc "$file" -threads 1 -seconds "$LIMIT" -ratio 1e-6 -solve > "$log.cbc" 2>&1) &
        (taskset -c "$C3" $PY bench/highs_milp.py solve "$file" "$LIMIT" 1e-6 log > "$log.highs" 2>&1) &
    fi
    wait
    for s in zelmo cbc highs; do $PY bench/primal_integral.py "$s" "$log.$s" > "$log.$s.pairs"; done
    best="$known"
    if [ "$best" = - ]; then
        best=$(cat "$log.zelmo.pairs" "$log.cbc.pairs" "$log.highs.pairs" | awk '{print $2}' | sort -g | head -1)
        [ -n "$best" ] || best=none
    fi
    read -r -a z < <($PY bench/primal_integral.py integral "$LIMIT" "$best" "$log.zelmo.pairs")
    read -r -a c < <($PY bench/primal_integral.py integral "$LIMIT" "$best" "$log.cbc.pairs")
    read -r -a h < <($PY bench/primal_integral.py integral "$LIMIT" "$best" "$log.highs.pairs")
    printf '%-14s %14s | %7s %6s %6s %7s | %7s %6s %6s %7s | %7s %6s %6s %7s\n' "$name" "$best" \
        "${z[@]}" "${c[@]}" "${h[@]}"
    echo "$name ${z[0]} ${z[3]} ${c[0]} ${c[3]} ${h[0]} ${h[3]}" >> "$tmp/rows"
done < "$tmp/list"

echo
awk '{ n++; better = ($5 < $7 ? $5 : $7); if ($3 <= better + 1e-9) won++
       if ($2 == "-" && ($4 != "-" || $6 != "-")) { lost++; names = names " " $1 }
       zs += log($3 + 1); cs += log($5 + 1); hs += log($7 + 1) }
     END { printf "instances %d: Zelmo integral at most the better peer on %d; no Zelmo incumbent where a peer has one: %d%s\n",
                  n, won, lost, names
           printf "geometric means of (integral + 1): zelmo %.2f cbc %.2f highs %.2f\n", exp(zs / n), exp(cs / n), exp(hs / n) }' \
    "$tmp/rows"
