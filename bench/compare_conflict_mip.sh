#!/bin/bash
# Conflict refinement of MIPLIB 3 models made infeasible by a row asking
# for an objective better than the known optimum. No Debian-packaged peer
# refines MIP conflicts, so each model's refinement is set against one
# ZLMmipopt of the same infeasible model, and the sub-problem tests are
# counted per conflict member.
#
#   bench/compare_conflict_mip.sh BUILD_DIR [mode] [model ...]
#
# BUILD_DIR is a Release build with -DZELMO_BENCH=ON; the default models are
# the quick list of the MIP search tests. LIMIT (seconds, default 300) bounds
# each model's run; a model that passes it is listed as timed out. THREADS
# (default 1) is the thread count of both runs.
set -u
BUILD=${1:?usage: compare_conflict_mip.sh BUILD_DIR [mode] [model ...]}
MODE=${2:-0}
shift 2 2>/dev/null || shift $#
DATA=$(cd "$(dirname "$0")/../../shared/data/miplib3" && pwd)
MODELS=("$@")
[ ${#MODELS[@]} -eq 0 ] && MODELS=(p0033 flugpl lseu mod008 gt2 enigma stein27 rgn)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%-9s %6s %9s %9s %8s %8s %6s %8s\n' model confl refine_s mipopt_s ratio members tests tests/mem
for name in "${MODELS[@]}"; do
    opt=$(awk -v m="$name" '$1 == m { print $6 }' "$DATA/models.tsv")
    [ -z "$opt" ] && continue
    if ! read -r cst rs ms mst mem tests < <(timeout "${LIMIT:-300}" "$BUILD/bench/conflict_refine_time" \
                                              "$DATA/$name.mps.gz" "$opt" "$MODE" "${THREADS:-1}"); then
        printf '%-9s timed out after %s s\n' "$name" "${LIMIT:-300}"
        continue
    fi
    ratio=$(awk -v a="$rs" -v b="$ms" 'BEGIN { printf "%.1f", a / (b > 0.001 ? b : 0.001) }')
    per=$(awk -v t="$tests" -v m="$mem" 'BEGIN { printf "%.1f", (m > 0 ? t / m : 0) }')
    printf '%-9s %6s %9s %9s %8s %8s %6s %8s\n' "$name" "$cst" "$rs" "$ms" "$ratio" "$mem" "$tests" "$per"
    echo "$name $rs $ms $ratio $mem $tests $per" >> "$tmp/all"
done
echo
awk '{ r += $2; m += $3; t += $6; n += $5 }
     END { if (NR == 0) exit
           printf "%d models: refinement %.2f s against %.2f s of ZLMmipopt (ratio %.1f); %d tests for %d members (%.1f a member)\n",
                  NR, r, m, r / (m > 0.001 ? m : 0.001), t, n, (n > 0 ? t / n : 0) }' "$tmp/all"
echo "five worst by refinement time over one ZLMmipopt:"
sort -k4 -g -r "$tmp/all" | head -5 | awk '{ printf "  %-9s %8s  (%s s against %s s)\n", $1, $4, $2, $3 }'
echo "five worst by tests per conflict member:"
sort -k7 -g -r "$tmp/all" | head -5 | awk '{ printf "  %-9s %8s  (%s tests, %s members)\n", $1, $7, $6, $5 }'
