#!/usr/bin/env bash
# The supernodal LDL' factor of the augmented system at 1, 2 and 8 threads
# against the sequential form, on every model of ../shared/data/netlib/ and
# netlib-large/: best of three numeric factorization times, whether the
# factors are bitwise the same at every thread count, the largest front
# and the delayed columns. The closing lines give the ratio of the totals
# (sequential form over supernodal at one thread), the speed-ups at 2 and
# 8 threads and the five largest fronts.
#
#   bench/compare_ldl_supernodal.sh [model.mps ...]
#
# Environment: BUILD (default build-rel), TIMEOUT (seconds per model,
# default 600).
#
# Last run (52 models, Release, pinned to eight cores of a machine loaded
# to 20 to 33 runnable threads on 15 cores, best of three): the factors are
# bitwise the same at 1, 2 and 8 threads on every model; the sequential
# form takes 3.8 times as long as the supernodal pass at one thread in
# total; the speed-up of the totals is 0.81 at 2 threads and 0.92 at 8
# (0.62 at 8 before tasks became runs of supernodes up to a grain of
# work). Two interleaved rounds of the old and new pass over the eight
# largest models give totals of 1.09 and 0.77 (old) against 0.89 and 0.66
# (new) at 2 and 8 threads, with one model's time moving by half between
# rounds: on this machine the change is within the noise. The pass has no
# parallelism inside a front, and the largest fronts (dfl001 1343281
# entries, pilot87 400689, pilot 113569, d2q06c 84681, degen3 66049) are
# roots that one thread eliminates while the others wait.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
TIMEOUT="${TIMEOUT:-600}"
DATA=../shared/data
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" -j 3 --target ldl_supernodal_time >/dev/null
tmp=$(mktemp -d /tmp/zelmo_ldlsn.XXXXXX); trap 'rm -rf "$tmp"' EXIT

models=("$@")
if [ ${#models[@]} -eq 0 ]; then
    for set in netlib netlib-large; do
        [ -f "$DATA/$set/models.tsv" ] || continue
        while read -r name _; do
            [ -n "$name" ] && [ "${name:0:1}" != "#" ] && models+=("$DATA/$set/$name.mps.gz")
        done < <(tail -n +2 "$DATA/$set/models.tsv")
    done
fi

out="$tmp/lines"
: > "$out"
printf '%-10s %8s %11s %11s %11s %11s %4s %12s %7s\n' model order seq_s t1_s t2_s t8_s same front delayed
for m in "${models[@]}"; do
    line=$(timeout "$TIMEOUT" "$BUILD/bench/ldl_supernodal_time" "$m" 2>/dev/null || true)
    [ -n "$line" ] || { echo "$(basename "$m"): failed or timed out"; continue; }
    echo "$line" >> "$out"
    printf '%-10s %8s %11s %11s %11s %11s %4s %12s %7s\n' $line
done
awk '{s+=$3; a+=$4; b+=$5; c+=$6; if ($7 != 1) diff++}
     END {if (a > 0) printf "totals: sequential/supernodal %.2f, speed-up at 2 threads %.2f, at 8 threads %.2f, models with differing factors %d\n", s/a, a/b, a/c, diff}' "$out"
echo "largest fronts:"; sort -k8,8gr "$out" | head -5 | awk '{printf "  %s %s\n", $1, $8}'
