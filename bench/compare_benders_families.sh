#!/bin/sh
# The whole Benders comparison in one run, on one build:
#  - the Benders candidates of the MIPLIB 3 set (compare_benders_miplib.sh:
#    strategies 3 and 0, plain branch and cut, CBC on the same file);
#  - the generated two-stage families of bench_benders_mip (facility
#    location and newsvendors at 10, 100, 300 and 1000 scenarios), written once
#    as their extensive forms and then solved side by side: Benders under
#    strategies 3 and 0, plain branch and cut (-1), all through
#    benders_solve_time on one thread, and CBC on the same file (one
#    thread, its own time and nodes);
#  - the continuous road (bench_benders_lp): the generated two-stage LPs
#    (farmer variants among them) and the annotated netlib LPs under
#    ZLMbendersopt against ZLMlpopt.
# Zelmo lines read as in compare_benders_miplib.sh. At the end, per MILP
# model, the ratios of strategy 3 to plain branch and cut and to CBC in
# seconds and nodes, with their geometric means (each count + 1).
# Usage: [GAP=g] [PARTS="miplib families lp"] bench/compare_benders_families.sh BUILD_DIR [SECONDS]
set -e
build=${1:-build-rel}
limit=${2:-600}
gap=${GAP:-1e-9}
parts=${PARTS:-miplib families lp}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
here=$(dirname "$0")
: > "$dir/lines"
for part in $parts; do
    case $part in
    miplib)
        echo "== MIPLIB 3 Benders candidates"
        GAP=$gap sh "$here/compare_benders_miplib.sh" "$build" "$limit" | tee -a "$dir/lines"
        ;;
    families)
        echo "== generated families"
        # Mode 2 is the plain solve: it writes each model's file on its first run.
        ZELMO_BENCH_MPS_DIR=$dir "$build/bench/bench_benders_mip" --benchmark_filter='BM_TwoStageMilp/[01]/[0-9]+/2/' \
            >/dev/null
        echo "model road rc status objective bound nodes seconds ticks cuts iterations viol frac root relax"
        for f in "$dir"/facility_*.mps "$dir"/newsvendor_*.mps; do
            m=$(basename "$f" .mps)
            for s in 3 0 -1; do
                road=s$s
                [ "$s" = -1 ] && road=bc
                echo "$m $road $("$build/bench/benders_solve_time" "$f" "$s" "$limit" "$gap")"
            done
            out=$(cbc "$f" -threads 1 -seconds "$limit" -solve 2>&1)
            obj=$(printf '%s\n' "$out" | sed -n 's/^Objective value: *//p' | head -1)
            nodes=$(printf '%s\n' "$out" | sed -n 's/^Enumerated nodes: *//p' | head -1)
            secs=$(printf '%s\n' "$out" | sed -n 's/^Total time (CPU seconds): *\([0-9.]*\).*/\1/p' | head -1)
            echo "$m cbc objective $obj nodes $nodes seconds $secs"
        done | tee -a "$dir/lines"
        ;;
    lp)
        echo "== continuous road (mode 0 Benders, 1 direct)"
        "$build/bench/bench_benders_lp" --benchmark_counters_tabular=true 2>/dev/null
        ;;
    esac
done
# Ratios of strategy 3 against plain branch and cut and against CBC.
awk '
    $2 == "s3" && $3 == 0 { s3t[$1] = $8; s3n[$1] = $7; order[++n] = $1 }
    $2 == "bc" && $3 == 0 { bct[$1] = $8; bcn[$1] = $7 }
    $2 == "cbc" { for (i = 3; i < NF; ++i) { if ($i == "nodes") cn[$1] = $(i + 1); if ($i == "seconds") ct[$1] = $(i + 1) } }
    END {
        if (n == 0) exit
        printf "\n%-16s %9s %9s %9s %9s\n", "model", "s/bc", "nodes/bc", "s/cbc", "nodes/cbc"
        for (k = 1; k <= n; ++k) {
            m = order[k]
            line = sprintf("%-16s", m)
            if (m in bct) { r1 = (s3t[m] + 0.001) / (bct[m] + 0.001); r2 = (s3n[m] + 1) / (bcn[m] + 1)
                line = line sprintf(" %9.3f %9.3f", r1, r2); g1 += log(r1); g2 += log(r2); nb++ }
            else line = line sprintf(" %9s %9s", "-", "-")
            if (m in ct && ct[m] != "") { r3 = (s3t[m] + 0.001) / (ct[m] + 0.001); r4 = (s3n[m] + 1) / (cn[m] + 1)
                line = line sprintf(" %9.3f %9.3f", r3, r4); g3 += log(r3); g4 += log(r4); nc++ }
            print line
        }
        if (nb > 0) printf "geometric mean against plain (%d models): seconds %.3f, nodes %.3f\n", nb, exp(g1 / nb), exp(g2 / nb)
        if (nc > 0) printf "geometric mean against CBC (%d models): seconds %.3f, nodes %.3f\n", nc, exp(g3 / nc), exp(g4 / nc)
    }' "$dir/lines"
