#!/usr/bin/env bash
# ZLMSdistmipopt at 1, 2 and 4 workers (one thread each) beside the local
# ZLMmipopt at 1, 2 and 4 threads and CBC at 1, 2 and 4 threads, in one
# run, on the harder MIPLIB 3 models and the scale models. MODELS
# (space-separated) restricts the list; LIMIT (seconds, default 120) is
# every run's time limit. CBC runs as
#   cbc model.mps.gz -threads W -seconds LIMIT -solve
# and its own reported wall time and node count are taken; Zelmo's runs
# are bench/distmip_carriers' (wall time of the solve call, ticks, nodes,
# status, the ramp-up's seconds and winner). CBC (Debian coinor-cbc) is
# installed only to measure.
#
# The workers run over MPI (CARRIER=mpi, the default when Open MPI's
# mpirun is installed): one mpirun job per run on loopback,
# bench/distmip_carriers as rank 0 and `zelmo-worker -mpi` on 1, 2 or 4
# more ranks, so 2, 3 and 5 ranks. CARRIER=process runs them as
# zelmo-worker child processes instead. mpirun binds no rank to a core, so
# a taskset around a run holds for every rank.
#
# Every distributed configuration runs under each ramp-up mode of MODES
# (default "0 -1"): 0 is the library's default, where the race of
# differently-seeded workers goes on until one of them proves the optimum,
# so it measures only how much the best of W seeds beats the first; -1
# skips the ramp-up and runs the distributed tree search; 1 (dynamic) hands
# over to the tree search after the race's first lap. One table per mode:
# per model the speed-up of 2 and 4 workers over one worker, by wall time
# and by ticks, the ratios against the local solve and CBC at the same
# count, node counts, the ramp-up's share of each run and its winners; the
# geometric means over the four hard models (bell5, misc07, pk1, stein45)
# and over all; the five worst models by their wall speed-up at 4 workers.
# Under mode 0 one-worker runs at seeds 1 to 3 (the settings workers 1 to 3
# get in the race) give the race's bound: a race at W workers ends when the
# first of W seeds proves the optimum, so its speed-up in ticks is at most
# the one-worker ticks over the least of seeds 0 .. W-1.
#
# LOCK names a lock file: every timed run (Zelmo's and CBC's) then holds it
# for its own length only, pinned to CORES (default 0-7), so that other
# measurements can interleave on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-120}"
MODELS="${MODELS:-bell5 misc07 pk1 stein45 misc03 p0201 rgn vpm2 10teams}"
MODES="${MODES:-0 -1}"
HARD="bell5 misc07 pk1 stein45"
LOCK="${LOCK:-}"
# RAMPUP_TICKS above 0 sets ZLM_PARAM_RAMPUPDETTILIM on the distributed runs:
# a dynamic ramp-up (mode 1) then hands over to the tree search after a
# first lap of that many ticks.
RAMPUP_TICKS="${RAMPUP_TICKS:-0}"
CORES="${CORES:-0-7}"
if [ -z "${CARRIER:-}" ]; then
    if command -v mpirun.openmpi >/dev/null; then CARRIER=mpi; else CARRIER=process; fi
fi
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
if [ "$CARRIER" = mpi ]; then
    command -v mpirun.openmpi >/dev/null || { echo "mpirun.openmpi not installed (apt-get install openmpi-bin)"; exit 1; }
fi
for p in bench/distmip_carriers zelmo-worker; do
    [ -x "$BUILD/$p" ] || { echo "build $BUILD/$p first"; exit 1; }
done
mpi_flags=(--allow-run-as-root --oversubscribe --bind-to none --mca pml ob1 --mca btl self,vader,tcp
    --mca btl_tcp_if_include lo --mca oob_tcp_if_include lo --mca btl_vader_single_copy_mechanism none)
timed() {
    if [ -n "$LOCK" ]; then flock "$LOCK" taskset -c "$CORES" "$@"; else "$@"; fi
}
# One Zelmo run: prints seconds, nodes, ramp-up seconds, status, winner and
# ticks. cfg is localW or distW; mode the ramp-up mode; seed the offset.
carriers_run() {
    local m=$1 cfg=$2 mode=$3 seed=${4:-0} w=${2//[a-z]/} line
    if [[ $cfg == dist* && $CARRIER == mpi ]]; then
        line=$(timed timeout $((LIMIT + 60)) mpirun.openmpi "${mpi_flags[@]}" -np 1 "$BUILD/bench/distmip_carriers" \
               "$m" "$w" mpi "$LIMIT" 1 "$mode" "$seed" "$RAMPUP_TICKS" : -np "$w" "$BUILD/zelmo-worker" -mpi 2>/dev/null |
               grep ' carrier=' || true)
    elif [[ $cfg == dist* ]]; then
        line=$(timed timeout $((LIMIT + 60)) "$BUILD/bench/distmip_carriers" "$m" "$w" process "$LIMIT" 1 "$mode" "$seed" "$RAMPUP_TICKS" \
               2>/dev/null || true)
    else
        line=$(timed timeout $((LIMIT + 60)) "$BUILD/bench/distmip_carriers" "$m" "$w" local "$LIMIT" 2>/dev/null || true)
    fi
    echo "$line" | awk '{ for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
        if (v["seconds"] == "") print 0, 0, 0, "failed", "-", 0;
        else print v["seconds"], v["nodes"], v["rampup_s"], v["status"], (v["winner"] < 0 ? "-" : v["winner"]), v["ticks"] }'
}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
: > "$tmp/rows"
echo "carrier $CARRIER, modes $MODES, limit $LIMIT s; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %4s %-7s %8s %10s %10s %7s %9s %6s %6s\n' model mode config status seconds ticks nodes rampup_s share winner
row() {  # model mode cfg sec nodes ramp st win ticks
    local share
    share=$(awk -v r="$6" -v s="$4" 'BEGIN{ if (s > 0) printf "%.2f", r / s; else print "-" }')
    printf '%-8s %4s %-7s %8s %10.3f %10.2f %7s %9.3f %6s %6s\n' "$1" "$2" "$3" "$7" "$4" "$9" "$5" "$6" "$share" "$8"
    echo "$1 $2 $3 $4 $5 $7 $6 $9 $8" >> "$tmp/rows"
}
for m in $MODELS; do
    [ -f "$DATA/$m.mps.gz" ] || continue
    for cfg in local1 local2 local4; do
        read -r sec nodes ramp st win ticks < <(carriers_run "$m" "$cfg" 0)
        row "$m" - "$cfg" "$sec" "$nodes" 0 "$st" - "$ticks"
    done
    for mode in $MODES; do
        for cfg in dist1 dist2 dist4; do
            read -r sec nodes ramp st win ticks < <(carriers_run "$m" "$cfg" "$mode")
            row "$m" "$mode" "$cfg" "$sec" "$nodes" "$ramp" "$st" "$win" "$ticks"
        done
        if [ "$mode" = 0 ]; then
            for k in 1 2 3; do
                read -r sec nodes ramp st win ticks < <(carriers_run "$m" dist1 0 "$k")
                row "$m" 0 "seed$k" "$sec" "$nodes" "$ramp" "$st" "$win" "$ticks"
            done
        fi
    done
    for w in 1 2 4; do
        cout=$(timed cbc "$DATA/$m.mps.gz" -threads "$w" -seconds "$LIMIT" -solve 2>/dev/null || true)
        cs=$(echo "$cout" | awk '/^Result - /{ if ($0 ~ /Optimal/) print "Optimal"; else print "Stopped" }')
        cn=$(echo "$cout" | awk '/^Enumerated nodes:/{print $3}')
        ct=$(echo "$cout" | awk '/^Time \(Wallclock seconds\):/{print $4}')
        row "$m" - "cbc$w" "${ct:-0}" "${cn:-0}" 0 "${cs:-none}" - 0
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in $MODES; do
    echo
    case $mode in
        0) echo "== ramp-up mode 0 (default: the race goes on until a worker proves the optimum) ==" ;;
        -1) echo "== ramp-up mode -1 (skipped: the distributed tree search from the root) ==" ;;
        *) echo "== ramp-up mode $mode ==" ;;
    esac
    awk -v hard="$HARD" -v mode="$mode" '
        BEGIN { split(hard, h, " "); for (k in h) ishard[h[k]] = 1 }
        $2 == "-" || $2 == mode {
            k = $1 " " $3; t[k] = ($4 > 0.01 ? $4 : 0.01); nd[k] = $5; st[k] = $6; rp[k] = $7; tk[k] = $8; wn[k] = $9
            if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
        }
        END {
            printf "%-8s %6s %6s %6s %6s %7s %7s %7s %7s %20s %14s %6s\n", "model", "su2", "su4", "tsu2", "tsu4",
                   "d2/loc2", "d4/loc4", "d2/cbc2", "d4/cbc4", "nodes 1/2/4", "ramp 1/2/4", "win"
            for (i = 1; i <= n; ++i) {
                m = order[i]
                s2 = t[m " dist1"] / t[m " dist2"]; s4 = t[m " dist1"] / t[m " dist4"]
                q2 = tk[m " dist2"] > 0 ? tk[m " dist1"] / tk[m " dist2"] : 0
                q4 = tk[m " dist4"] > 0 ? tk[m " dist1"] / tk[m " dist4"] : 0
                c2 = t[m " cbc2"] > 0.01 ? sprintf("%7.2f", t[m " dist2"] / t[m " cbc2"]) : "      -"
                c4 = t[m " cbc4"] > 0.01 ? sprintf("%7.2f", t[m " dist4"] / t[m " cbc4"]) : "      -"
                lim = ""
                for (w = 1; w <= 4; w *= 2) if (st[m " dist" w] != 101 && st[m " dist" w] != 102) lim = lim " dist" w "=" st[m " dist" w]
                printf "%-8s %6.2f %6.2f %6.2f %6.2f %7.2f %7.2f %s %s %20s %14s %6s%s\n", m, s2, s4, q2, q4,
                       t[m " dist2"] / t[m " local2"], t[m " dist4"] / t[m " local4"], c2, c4,
                       nd[m " dist1"] "/" nd[m " dist2"] "/" nd[m " dist4"],
                       sprintf("%.2f/%.2f/%.2f", rp[m " dist1"] / t[m " dist1"], rp[m " dist2"] / t[m " dist2"],
                               rp[m " dist4"] / t[m " dist4"]),
                       wn[m " dist1"] "/" wn[m " dist2"] "/" wn[m " dist4"], lim
                l2 += log(s2); l4 += log(s4); a++
                if (q2 > 0 && q4 > 0) { lq2 += log(q2); lq4 += log(q4); aq++ }
                if (m in ishard) { h2 += log(s2); h4 += log(s4); hn++; if (q2 > 0 && q4 > 0) { hq2 += log(q2); hq4 += log(q4); hq++ } }
                su4[m] = s4
                if (mode == 0 && tk[m " dist1"] > 0) {
                    b2 = tk[m " dist1"]; b4 = b2
                    if (tk[m " seed1"] > 0 && tk[m " seed1"] < b2) b2 = tk[m " seed1"]
                    b4 = b2
                    for (k = 2; k <= 3; ++k) if (tk[m " seed" k] > 0 && tk[m " seed" k] < b4) b4 = tk[m " seed" k]
                    bound2[m] = tk[m " dist1"] / b2; bound4[m] = tk[m " dist1"] / b4
                }
            }
            if (hn > 0) printf "geometric mean speed-up, hard four: %.2f at 2 workers, %.2f at 4 by wall (goals 1.5, 2.5); %.2f, %.2f by ticks\n",
                               exp(h2 / hn), exp(h4 / hn), (hq > 0 ? exp(hq2 / hq) : 0), (hq > 0 ? exp(hq4 / hq) : 0)
            if (a > 0) printf "geometric mean speed-up, all %d: %.2f at 2 workers, %.2f at 4 by wall; %.2f, %.2f by ticks\n",
                              a, exp(l2 / a), exp(l4 / a), (aq > 0 ? exp(lq2 / aq) : 0), (aq > 0 ? exp(lq4 / aq) : 0)
            printf "five worst at 4 workers (wall):"
            for (k = 0; k < 5 && k < n; ++k) {
                worst = ""; for (m in su4) if (worst == "" || su4[m] < su4[worst]) worst = m
                printf " %s %.2f", worst, su4[worst]; delete su4[worst]
            }
            printf "\n"
            if (mode == 0) {
                printf "the race'"'"'s bound by ticks (one worker over the best of seeds 0..W-1; seeds 0..3 ticks):\n"
                for (i = 1; i <= n; ++i) {
                    m = order[i]
                    if (!(m in bound2)) continue
                    printf "  %-8s %5.2f at 2, %5.2f at 4   (%s %s %s %s)\n", m, bound2[m], bound4[m],
                           tk[m " dist1"], tk[m " seed1"], tk[m " seed2"], tk[m " seed3"]
                    if (m in ishard) { g2 += log(bound2[m]); g4 += log(bound4[m]); gn++ }
                }
                if (gn > 0) printf "  hard four: at most %.2f at 2 workers, %.2f at 4\n", exp(g2 / gn), exp(g4 / gn)
            }
        }' "$tmp/rows"
done
