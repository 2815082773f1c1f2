#!/usr/bin/env bash
# What the MIP presolve leaves of the MIPLIB 3 models with its column passes
# on and off, against CBC's preprocessing: the rows, columns and nonzeros of
# the reduced problem (bench/presolve_size, ZLMpresolve routes a MIP to the
# MIP presolve) and the line CBC prints, "processed model has R rows, C
# columns (...) and N elements". A model removed outright counts 0.
#
#   BUILD=build-rel bench/compare_mip_presolve_size.sh
#
# Then the LP bound of each model: its own relaxation and that of the
# reduced problem with the passes off and on.
#
# "on" sets the passes that are off by default (two-value columns, the
# disaggregation of long rows, the dual singleton pass); "off" sets the
# skip bits of every column pass in the first MIP skip word (2189).
# CBC (Debian coinor-cbc) is installed only to measure; nothing in the build
# or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
if [ -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -DZELMO_BENCH=ON >/dev/null
else
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" --target presolve_size mip_presolve_bound >/dev/null
off=0
for bit in 24 28 31 38 39 42 45 47 51; do off=$((off | (1 << bit))); done
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
out="$tmp/rows.txt"
for gz in "$DATA"/*.mps.gz; do
    m=$(basename "$gz" .mps.gz)
    f="$tmp/$m.mps"
    gzip -dc "$gz" > "$f"
    read -r nr nc nn _ < <("$BUILD/bench/presolve_size" "$f" 2189=$off | sed 's/^status.*/-1 -1 -1 0/')
    read -r yr yc yn _ < <("$BUILD/bench/presolve_size" "$f" 2146=2 2180=4 1069=1 | sed 's/^status.*/-1 -1 -1 0/')
    line=$(timeout 120 cbc "$f" -preprocess on -presolve on -maxNodes 0 -solve 2>/dev/null |
           grep -m1 'processed model has' || true)
    if [ -n "$line" ]; then
        read -r cr cc cn < <(echo "$line" | sed -E 's/.*has ([0-9]+) rows, ([0-9]+) columns.* and ([0-9]+) elements.*/\1 \2 \3/')
    else
        cr=0; cc=0; cn=0
    fi
    echo "$m $nr $nc $nn $yr $yc $yn $cr $cc $cn" >> "$out"
    read -r lp0 lpoff < <("$BUILD/bench/mip_presolve_bound" "$f" 2189=$off)
    read -r _ lpon < <("$BUILD/bench/mip_presolve_bound" "$f" 2146=2 2180=4 1069=1)
    echo "$m $lp0 $lpoff $lpon" >> "$tmp/bounds.txt"
    rm -f "$f"
done
echo "model        passes off: rows  cols    nz | passes on: rows  cols    nz |   CBC rows  cols    nz"
awk '{ printf "%-10s %17d %5d %5d | %16d %5d %5d | %10d %5d %5d\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10;
       for (k = 2; k <= 10; ++k) t[k] += $k;
       on = $5 + $6 + $7; off = $2 + $3 + $4; cbc = $8 + $9 + $10;
       if (on < off) smaller++; if (on > cbc) worse++ }
     END { printf "%-10s %17d %5d %5d | %16d %5d %5d | %10d %5d %5d\n", "total", t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10];
           printf "models the column passes shrink: %d of %d; models left larger than by CBC: %d\n", smaller, NR, worse }' "$out"
echo "largest excesses over CBC with the passes on (rows + columns + nonzeros):"
awk '{ d = ($5 + $6 + $7) - ($8 + $9 + $10); if (d > 0) print d, $1 }' "$out" | sort -rn | head -5
echo "LP bound: model, original, reduced with the passes off, with them on"
awk '{ printf "%-10s %16s %16s %16s\n", $1, $2, $3, $4 }' "$tmp/bounds.txt"
