#!/usr/bin/env bash
# What presolve leaves of the shared netlib models, Zelmo against CLP: the
# rows, columns and nonzeros of the reduced problem (bench/presolve_size,
# dual simplex as the method) against the line CLP prints with its default
# presolve, "Presolve R (-r) rows, C (-c) columns and N (-n) elements". A
# model that presolve removes outright counts 0 on either side; a model it
# cannot reduce counts its own sizes.
#
# Prints per model rows, columns, nonzeros and their sum for both, the
# difference, and the difference once Zelmo's range columns are counted as
# CLP counts them (a ranged row keeps its range on the row there, where
# Zelmo's presolve copy keeps an equality row and a range column, so each
# range costs Zelmo one column and one nonzero more). Then the totals, the
# number of models where Zelmo leaves more, and the largest excesses.
#
#   BUILD=build bench/compare_presolve_size.sh            # defaults
#   BUILD=build bench/compare_presolve_size.sh 1071=5     # parameters by number
#
# CLP (Debian coinor-clp) is installed only to measure; nothing in the build
# or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
# CLP reaches OpenBLAS through the system's BLAS alternatives (the
# threaded build where it is installed): keep it to one thread, as Zelmo is.
export OPENBLAS_NUM_THREADS=1
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/netlib}"
command -v clp >/dev/null || { echo "clp not installed (apt-get install coinor-clp)"; exit 1; }
if [ -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -DZELMO_BENCH=ON >/dev/null
else
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" --target presolve_size >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
out="$tmp/rows.txt"
for gz in "$DATA"/*.mps.gz; do
    m=$(basename "$gz" .mps.gz)
    f="$tmp/$m.mps"
    gzip -dc "$gz" > "$f"
    read -r zr zc zn zg < <("$BUILD/bench/presolve_size" "$f" "$@")
    line=$(clp "$f" -presolve on -maxIt 0 -solve 2>/dev/null | grep -m1 '^Presolve ' || true)
    if [ -n "$line" ]; then
        read -r cr cc cn < <(echo "$line" | awk '{print $2, $5, $9}')
    else
        cr=0; cc=0; cn=0  # CLP's presolve finished the model
    fi
    echo "$m $zr $zc $zn $zg $cr $cc $cn" >> "$out"
    rm -f "$f"
done
echo "model       Zelmo rows  cols    nz    sum |   CLP rows  cols    nz    sum |   diff  ranged"
awk '{ z = $2 + $3 + $4; c = $6 + $7 + $8; a = z - 2 * $5;
       printf "%-10s %10d %5d %5d %6d | %10d %5d %5d %6d | %+6d %+7d\n",
              $1, $2, $3, $4, z, $6, $7, $8, c, z - c, a - c;
       zr += $2; zc += $3; zn += $4; zg += $5; cr += $6; cc += $7; cn += $8;
       if (z > c) worse++; if (a > c) worse_a++ }
     END { z = zr + zc + zn; c = cr + cc + cn;
           printf "%-10s %10d %5d %5d %6d | %10d %5d %5d %6d | %+6d %+7d\n",
                  "total", zr, zc, zn, z, cr, cc, cn, c, z - c, z - 2 * zg - c;
           printf "models where Zelmo leaves more: %d of %d (%d with ranges counted as CLP counts them)\n",
                  worse, NR, worse_a }' "$out"
echo "largest excesses over CLP (ranges counted as CLP counts them):"
awk '{ d = ($2 + $3 + $4 - 2 * $5) - ($6 + $7 + $8); if (d > 0) print d, $1 }' "$out" | sort -rn | head -8
