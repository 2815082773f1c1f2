#!/usr/bin/env bash
# Root probing on the MIPLIB 3 models: per model the solve time and nodes
# with probing off (ZLM_PARAM_PROBE -1), automatic (0) and level 3, the
# fixings and bounds probing reports, its time against the root relaxation
# solve, and level 3 with four probing workers against one.
#
#   bench/probing_miplib.sh [model ...]
#
# Without model names every model of models.tsv runs. LIMIT (seconds per
# solve, default 20), BUILD (default build-rel) and DATA as in
# bench/compare_mip_peers.sh.
#
# NODE=1 measures node probing and cover probing against CBC instead: per
# model the time and nodes at ZLM_PARAM_PRESLVND -1, 0 (the default) and 3,
# at the default with probing off (ZLM_PARAM_PROBE -1, which takes root
# probing and cover probing away) and of CBC (cbc model.mps.gz -threads 1 -seconds LIMIT
# -solve, its own wall time and nodes); node probing's share of the solve's
# ticks and its changes per probe at 0 and 3; the root gap closed at the
# default, (root bound - LP bound) / (optimum - LP bound). Then the totals
# over the models every run closes, the ratios against CBC and against the
# default, and the five models worst against CBC. P models run side by side
# (default 2). CBC (Debian coinor-cbc) is installed only to measure; nothing
# in the build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-20}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target mip_solve_time >/dev/null
if [ $# -gt 0 ]; then MODELS=("$@"); else mapfile -t MODELS < <(awk -F'\t' 'NR > 1 { print $1 }' "$DATA/models.tsv"); fi

run() {  # model, then parameter settings; prints "status nodes seconds"
    "$BUILD/bench/mip_solve_time" "$DATA/$1.mps.gz" "$LIMIT" "${@:2}" 2>/dev/null | tail -1 | awk '{ print $1, $4, $5 }'
}

# The level-3 solve at display 2: the probing summary, the ticks of probing
# and of the root relaxation solve, then status, nodes and seconds.
root_figures() {
    local log
    log=$("$BUILD/bench/mip_solve_time" "$DATA/$1.mps.gz" "$LIMIT" 1035=1 2012=2 2042=3 "${@:2}" 2>/dev/null || true)
    local fixed bounds pt prt rt rrt
    fixed=$(echo "$log" | awk '/^Probing fixed/{ print $3; exit }')
    bounds=$(echo "$log" | awk '/^Probing fixed/{ print $6; exit }')
    pt=$(echo "$log" | awk '/^Probing time =/{ print $4; exit }')
    prt=$(echo "$log" | awk '/^Probing time =/{ gsub(/\(/, "", $6); print $6; exit }')
    rt=$(echo "$log" | awk '/^Root relaxation solution time =/{ print $6; exit }')
    rrt=$(echo "$log" | awk '/^Root relaxation solution time =/{ gsub(/\(/, "", $8); print $8; exit }')
    echo "${fixed:-0} ${bounds:-0} ${pt:-0} ${prt:-0} ${rt:-0} ${rrt:-0} $(echo "$log" | tail -1 | awk '{ print $1, $4, $5 }')"
}

if [ "${NODE:-0}" = 1 ]; then
    P="${P:-2}"
    command -v cbc >/dev/null || { echo "cbc not installed"; exit 1; }
    cmake --build "$BUILD" --target mip_probe_figures >/dev/null
    export BUILD DATA LIMIT
    tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
    # One model: name, optimum, then per run "closed seconds nodes" and the
    # node probing figures "probe_ticks solve_ticks changes probes".
    one_model() {
        local m=$1 opt=$2 f="$DATA/$1.mps.gz" line=""
        closed() { case "$1" in 101|102|103) echo 1 ;; *) echo 0 ;; esac; }
        for run in "$BUILD 2037=-1" "$BUILD 2037=0" "$BUILD 2037=3" "$BUILD 2037=0 2042=-1"; do
            set -- $run
            read -r st _ _ nodes sec ticks _ probes bin other cut pticks _ root relax < <(
                "$1/bench/mip_probe_figures" "$f" "$LIMIT" "${@:2}" 2>/dev/null || echo "fail x x 0 0 0 0 0 0 0 0 0 0 nan nan")
            line="$line $(closed "$st") $sec $nodes $pticks $ticks $((bin + other + cut)) $probes"
            [ $# -eq 2 ] && [ "$2" = "2037=0" ] && gap=$(awk -v r="$root" -v l="$relax" -v o="$opt" \
                'BEGIN{ d=o-l; if (r=="nan" || l=="nan" || (d<1e-9 && d>-1e-9)) print "nan"; else printf "%.3f", (r-l)/d }')
        done
        local out cs cn ct
        out=$(cbc "$f" -threads 1 -seconds "$LIMIT" -solve 2>/dev/null || true)
        cs=$(echo "$out" | awk '/^Result - /{ print ($0 ~ /Optimal|nfeasible/) ? 1 : 0 }')
        cn=$(echo "$out" | awk '/^Enumerated nodes:/{ print $3 }')
        ct=$(echo "$out" | awk '/^Time \(Wallclock seconds\):/{ print $4 }')
        echo "$m$line ${cs:-0} ${ct:-0} ${cn:-0} $gap"
    }
    export -f one_model
    awk -F'\t' 'NR > 1 { print $1, $6 }' "$DATA/models.tsv" | while read -r m opt; do
        if [ $# -gt 0 ] && [[ " $* " != *" $m "* ]]; then continue; fi
        [ -f "$DATA/$m.mps.gz" ] && echo "$m $opt"
    done | xargs -P "$P" -L 1 bash -c 'one_model "$0" "$1"' | sort > "$tmp/lines"
    # Fields: 1 name; per run r = 0..3 (-1, 0, 3, probing off) closed, seconds,
    # nodes, probe ticks, ticks, changes, probes at 2 + 7r; CBC closed,
    # seconds, nodes at 30, 31, 32; root gap 33.
    awk '
    BEGIN { split("pre-1 pre0 pre3 noprobe", name, " ") }
    { for (r = 0; r < 4; ++r) { c[r] = $(2 + 7 * r); t[r] = $(3 + 7 * r); n[r] = $(4 + 7 * r)
          pt[r] = $(5 + 7 * r); tk[r] = $(6 + 7 * r); ch[r] = $(7 + 7 * r); pr[r] = $(8 + 7 * r) }
      printf "%-9s", $1
      for (r = 0; r < 4; ++r) printf " %6.2f%s %7d", t[r], (c[r] ? " " : "*"), n[r]
      printf " %6.2f%s %7d", $31, ($30 ? " " : "*"), $32
      for (r = 1; r <= 2; ++r) printf " %5.1f%% %5.2f", (tk[r] > 0 ? 100 * pt[r] / tk[r] : 0), (pr[r] > 0 ? ch[r] / pr[r] : 0)
      printf " %6s\n", $33
      all = $30
      for (r = 0; r < 4; ++r) all = all && c[r]
      for (r = 1; r <= 2; ++r) { spt[r] += pt[r]; stk[r] += tk[r]; sch[r] += ch[r]; spr[r] += pr[r]; if (pr[r] > 0) ran[r]++ }
      if ($33 != "nan") { gsum += $33; gn++ }
      if (all) { ++both; for (r = 0; r < 4; ++r) { st[r] += t[r]; sn[r] += n[r] } ; ct += $31; cn += $32
                 ratio[$1] = (t[1] > 0.01 ? t[1] : 0.01) / ($31 > 0.01 ? $31 : 0.01) }
      models++ }
    END {
      printf "\nclosed by every run: %d of %d models\n", both, models
      printf "%-8s %10s %10s %9s %9s %9s %9s\n", "run", "seconds", "nodes", "t/cbc", "n/cbc", "t/pre0", "n/pre0"
      for (r = 0; r < 4; ++r)
          printf "%-8s %10.2f %10d %9.3f %9.3f %9.3f %9.3f\n", name[r + 1], st[r], sn[r], (ct > 0 ? st[r] / ct : 0),
                 (cn > 0 ? sn[r] / cn : 0), (st[1] > 0 ? st[r] / st[1] : 0), (sn[1] > 0 ? sn[r] / sn[1] : 0)
      printf "%-8s %10.2f %10d\n", "cbc", ct, cn
      for (r = 1; r <= 2; ++r)
          printf "node probing at %s: runs on %d models, %.1f%% of all ticks, %.3f changes per probe\n", name[r + 1],
                 ran[r], (stk[r] > 0 ? 100 * spt[r] / stk[r] : 0), (spr[r] > 0 ? sch[r] / spr[r] : 0)
      if (gn > 0) printf "root gap closed at the default: mean %.3f over %d models\n", gsum / gn, gn
      printf "five worst against CBC (time ratio at the default):"
      for (k = 0; k < 5; ++k) { w = ""; for (m in ratio) if (w == "" || ratio[m] > ratio[w]) w = m
                                if (w == "") break; printf " %s %.2f", w, ratio[w]; delete ratio[w] }
      printf "\n(* open at the limit)\n" }' "$tmp/lines" | {
        printf '%-9s %15s %15s %15s %15s %15s %12s %12s %6s\n' model "pre-1 s/nodes" "pre0 s/nodes" "pre3 s/nodes" \
            "noprobe s/nodes" "cbc s/nodes" "np0 tk/rate" "np3 tk/rate" rootgap
        cat
    }
    exit 0
fi

printf '%-9s %5s %5s %7s %7s %7s %7s %8s %8s %8s %8s %8s %7s %7s\n' model fixed bounds p_tick root_tk \
    t_off t_auto t_lvl3 n_off n_auto n_lvl3 t_4wk t_1wk st_off st_3
for m in "${MODELS[@]}"; do
    [ -f "$DATA/$m.mps.gz" ] || continue
    read -r fixed bounds pt prt rt rrt s3 n3 t3 < <(root_figures "$m")
    read -r s0 n0 t0 < <(run "$m" 2042=-1)
    read -r sa na ta < <(run "$m" 2042=0)
    read -r _ _ t4 < <(run "$m" 2042=3 1067=4 2153=4)
    read -r _ _ t1 < <(run "$m" 2042=3 1067=4 2153=1)
    printf '%-9s %5s %5s %7s %7s %7.2f %7.2f %8.2f %8s %8s %8s %8.2f %7.2f %7s %7s\n' "$m" "${fixed%.}" "${bounds%.}" \
        "$prt" "$rrt" "$t0" "$ta" "$t3" "$n0" "$na" "$n3" "$t4" "$t1" "$s0" "$s3"
done
