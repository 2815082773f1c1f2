#!/usr/bin/env bash
# ZLMSdistmipopt at 1, 2 and 4 workers (zelmo-worker child processes, one
# thread each) beside the local ZLMmipopt at 1, 2 and 4 threads and CBC at
# 1, 2 and 4 threads, in one run, on the harder MIPLIB 3 models and the
# scale models. MODELS (space-separated) restricts the list; LIMIT
# (seconds, default 120) is CBC's time limit. CBC runs as
#   cbc model.mps.gz -threads W -seconds LIMIT -solve
# and its own reported wall time and node count are taken; Zelmo's runs
# are bench/bench_distmipopt's (wall time of the solve call, nodes, status,
# the ramp-up's seconds and winner).
#
# Prints one line per model and configuration, then per model the speed-up
# of 2 and 4 workers over one worker, the ratios against the local solve
# and CBC at the same count, the ramp-up's share of each distributed run,
# the geometric means over the four hard models (bell5, misc07, pk1,
# stein45) and over all, and the five worst models by their speed-up at 4
# workers. CBC (Debian coinor-cbc) is installed only to measure.
#
# CARRIER=mpi runs the workers over MPI instead: one mpirun job per run on
# loopback, bench/distmip_carriers as rank 0 and `zelmo-worker -mpi` (one
# thread each) on 1, 2 or 4 more ranks, so 2, 3 and 5 ranks; the local
# runs are distmip_carriers' "local" ones. Every Zelmo run then stops at
# LIMIT too. mpirun binds no rank to a core, so a taskset around this
# script holds for every rank.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-120}"
MODELS="${MODELS:-bell5 misc07 pk1 stein45 misc03 p0201 rgn vpm2 10teams}"
HARD="bell5 misc07 pk1 stein45"
CARRIER="${CARRIER:-process}"
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
if [ "$CARRIER" = mpi ]; then
    command -v mpirun.openmpi >/dev/null || { echo "mpirun.openmpi not installed (apt-get install openmpi-bin)"; exit 1; }
    for p in bench/distmip_carriers zelmo-worker; do
        [ -x "$BUILD/$p" ] || { echo "build $BUILD/$p first"; exit 1; }
    done
else
    [ -x "$BUILD/bench/bench_distmipopt" ] || { echo "build $BUILD/bench/bench_distmipopt first"; exit 1; }
fi
mpi_flags=(--allow-run-as-root --oversubscribe --bind-to none --mca pml ob1 --mca btl self,vader,tcp
    --mca btl_tcp_if_include lo --mca oob_tcp_if_include lo --mca btl_vader_single_copy_mechanism none)
# One Zelmo run of distmip_carriers: prints seconds, nodes, ramp-up seconds,
# status and winner.
carriers_run() {
    local m=$1 cfg=$2 w=${2//[a-z]/} line
    if [[ $cfg == dist* ]]; then
        line=$(timeout $((LIMIT + 60)) mpirun.openmpi "${mpi_flags[@]}" -np 1 "$BUILD/bench/distmip_carriers" \
               "$m" "$w" mpi "$LIMIT" : -np "$w" "$BUILD/zelmo-worker" -mpi 2>/dev/null | grep ' carrier=' || true)
    else
        line=$("$BUILD/bench/distmip_carriers" "$m" "$w" local "$LIMIT" 2>/dev/null || true)
    fi
    echo "$line" | awk '{ for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
        if (v["seconds"] == "") print 0, 0, 0, "failed", "-";
        else print v["seconds"], v["nodes"], v["rampup_s"], v["status"], (v["winner"] < 0 ? "-" : v["winner"]) }'
}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
: > "$tmp/rows"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %-7s %8s %10s %6s %9s %8s %6s\n' model config status seconds nodes rampup_s share winner
for m in $MODELS; do
    [ -f "$DATA/$m.mps.gz" ] || continue
    for cfg in local1 local2 local4 dist1 dist2 dist4; do
        if [ "$CARRIER" = mpi ]; then
            read -r sec nodes ramp st win < <(carriers_run "$m" "$cfg")
            share=$(awk -v r="$ramp" -v s="$sec" 'BEGIN{ if (s > 0) printf "%.2f", r / s; else print "-" }')
            printf '%-8s %-7s %8s %10.3f %6s %9.3f %8s %6s\n' "$m" "$cfg" "$st" "$sec" "$nodes" "$ramp" "$share" "$win"
            echo "$m $cfg $sec $nodes $st $ramp" >> "$tmp/rows"
            continue
        fi
        out=$("$BUILD/bench/bench_distmipopt" --benchmark_filter="^run/${m}_${cfg}/" --benchmark_format=csv \
              2>/dev/null | tail -1 || true)
        echo "$out" > "$tmp/out"
        # Counters come in alphabetical order at the end: nodes, rampup_s, rc, status, winner (dist);
        # nodes, rc, status (local).
        if [[ $cfg == dist* ]]; then
            read -r sec nodes ramp st win < <(awk -F, '{ print $3, $(NF-4), $(NF-3), $(NF-1), $NF }' "$tmp/out")
        else
            read -r sec nodes st < <(awk -F, '{ print $3, $(NF-2), $NF }' "$tmp/out")
            ramp=0; win=-
        fi
        share=$(awk -v r="$ramp" -v s="$sec" 'BEGIN{ if (s > 0) printf "%.2f", r / s; else print "-" }')
        printf '%-8s %-7s %8s %10.3f %6s %9.3f %8s %6s\n' "$m" "$cfg" "$st" "$sec" "$nodes" "$ramp" "$share" "$win"
        echo "$m $cfg $sec $nodes $st $ramp" >> "$tmp/rows"
    done
    for w in 1 2 4; do
        cout=$(cbc "$DATA/$m.mps.gz" -threads "$w" -seconds "$LIMIT" -solve 2>/dev/null || true)
        cs=$(echo "$cout" | awk '/^Result - /{ if ($0 ~ /Optimal/) print "Optimal"; else print "Stopped" }')
        cn=$(echo "$cout" | awk '/^Enumerated nodes:/{print $3}')
        ct=$(echo "$cout" | awk '/^Time \(Wallclock seconds\):/{print $4}')
        printf '%-8s %-7s %8s %10.3f %6s\n' "$m" "cbc$w" "${cs:-none}" "${ct:-0}" "${cn:-0}"
        echo "$m cbc$w ${ct:-0} ${cn:-0} ${cs:-none} 0" >> "$tmp/rows"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
awk -v hard="$HARD" '
    BEGIN { split(hard, h, " "); for (k in h) ishard[h[k]] = 1 }
    { t[$1 " " $2] = ($3 > 0.01 ? $3 : 0.01); if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
      if ($2 ~ /^dist/) ramp[$1 " " $2] = $6 }
    END {
        printf "%-8s %7s %7s %9s %9s %9s %9s %7s %7s %7s\n", "model", "su2", "su4", "d2/loc2", "d4/loc4",
               "d2/cbc2", "d4/cbc4", "ramp1", "ramp2", "ramp4"
        for (i = 1; i <= n; ++i) {
            m = order[i]
            s2 = t[m " dist1"] / t[m " dist2"]; s4 = t[m " dist1"] / t[m " dist4"]
            printf "%-8s %7.2f %7.2f %9.2f %9.2f %9.2f %9.2f %7.2f %7.2f %7.2f\n", m, s2, s4,
                   t[m " dist2"] / t[m " local2"], t[m " dist4"] / t[m " local4"],
                   t[m " dist2"] / t[m " cbc2"], t[m " dist4"] / t[m " cbc4"],
                   ramp[m " dist1"] / t[m " dist1"], ramp[m " dist2"] / t[m " dist2"], ramp[m " dist4"] / t[m " dist4"]
            l2 += log(s2); l4 += log(s4); a++
            if (m in ishard) { h2 += log(s2); h4 += log(s4); hn++ }
            su4[m] = s4
        }
        if (hn > 0) printf "geometric mean speed-up, hard four: %.2f at 2 workers, %.2f at 4 (goals 1.5, 2.5)\n",
                           exp(h2 / hn), exp(h4 / hn)
        if (a > 0) printf "geometric mean speed-up, all %d: %.2f at 2 workers, %.2f at 4\n", a, exp(l2 / a), exp(l4 / a)
        printf "five worst at 4 workers:"
        for (k = 0; k < 5 && k < n; ++k) {
            worst = ""; for (m in su4) if (worst == "" || su4[m] < su4[worst]) worst = m
            printf " %s %.2f", worst, su4[worst]; delete su4[worst]
        }
        printf "\n"
    }' "$tmp/rows"
