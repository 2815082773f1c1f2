#!/usr/bin/env bash
# Multi-commodity flow cuts on generated fixed-charge network design models
# (bench/gen_netdesign): ZLM_PARAM_MCFCUTS (2134) at each of SETTINGS
# (default "0 -1 2") against the others, one thread, LIMIT seconds (default
# 60) per solve.
#
#   bench/compare_mcf_cuts.sh
#
# SIZES lists "nodes commodities chords" triples separated by commas and
# SEEDS the seeds of each size. Per model and setting: the status, the
# objective, the seconds and nodes of the solve, and the root gap closed
# (bound after the root - continuous bound) / (z* - continuous bound), z*
# the best objective any closed run of the model reached. Then, per
# setting, the total time and nodes over the models every setting closes
# and the mean root gap closed. ZPARAMS="id=value ..." adds settings to
# every run (for instance "2040=-1 2052=-1" to see MCF without flow covers
# and MIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
LIMIT="${LIMIT:-60}"
SETTINGS="${SETTINGS:-0 -1 2}"
SIZES="${SIZES:-12 10 12,16 12 16,20 15 20,24 12 24}"
SEEDS="${SEEDS:-1 2}"
read -r -a ZSET <<< "${ZPARAMS:-}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target mip_solve_time gen_netdesign >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

: > "$tmp/runs"
IFS=, read -r -a sizes <<< "$SIZES"
for size in "${sizes[@]}"; do
    read -r nodes comm chords <<< "$size"
    for seed in $SEEDS; do
        name="nd${nodes}_${comm}_${chords}_s$seed"
        "$BUILD/bench/gen_netdesign" "$nodes" "$comm" "$chords" "$seed" "$tmp/$name.mps" >/dev/null
        for s in $SETTINGS; do
            read -r st obj _ nn sec root lp _ < <("$BUILD/bench/mip_solve_time" "$tmp/$name.mps" "$LIMIT" ${ZSET[@]+"${ZSET[@]}"} "2134=$s" \
                2>/dev/null || echo "fail none nan 0 0 nan nan 0")
            echo "$name $s $st $obj $sec $nn $root $lp" >> "$tmp/runs"
        done
    done
done

# z* per model: the best objective of a closed run.
awk -v settings="$SETTINGS" '
    { key = $1; if (!(key in seen)) { seen[key] = 1; order[++nm] = key }
      st[key, $2] = $3; obj[key, $2] = $4; sec[key, $2] = $5; nodes[key, $2] = $6; root[key, $2] = $7; lp[key] = $8
      if (($3 == 101 || $3 == 102) && (!(key in best) || $4 < best[key])) best[key] = $4 }
    END {
        ns = split(settings, S, " ")
        printf "%-16s", "model"
        for (i = 1; i <= ns; ++i) printf " | %4s %9s %7s %6s %6s", "st", "objective", "sec", "nodes", "gap"
        printf "\n"
        for (m = 1; m <= nm; ++m) {
            k = order[m]; all = 1
            printf "%-16s", k
            for (i = 1; i <= ns; ++i) {
                s = S[i]; g = "-"
                if ((k in best) && best[k] - lp[k] > 1e-9) g = sprintf("%.3f", (root[k, s] - lp[k]) / (best[k] - lp[k]))
                if (g != "-") { gs[s] += g; gn[s]++ }
                printf " | %4s %9s %7.2f %6d %6s", st[k, s], obj[k, s], sec[k, s], nodes[k, s], g
                if (st[k, s] != 101 && st[k, s] != 102) all = 0
            }
            printf "\n"
            if (all) { nb++; for (i = 1; i <= ns; ++i) { ts[S[i]] += sec[k, S[i]]; tn[S[i]] += nodes[k, S[i]] } }
        }
        printf "closed by every setting: %d of %d models\n", nb, nm
        for (i = 1; i <= ns; ++i) {
            s = S[i]
            printf "MCFCUTS %2s: time %.2f s, nodes %d, mean root gap closed %.3f\n", s, ts[s], tn[s], gn[s] ? gs[s] / gn[s] : 0
        }
    }' "$tmp/runs"
