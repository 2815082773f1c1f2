#!/usr/bin/env bash
# The race's r without the machine's load: each simplex method alone (presolve
# on) under callgrind's cache simulation, counted inside ZLMlpopt only, so
# the figures repeat exactly on a shared machine. Per model and method: the
# ticks, instructions per tick, first-level data misses per tick and an
# estimate of cycles per tick (instructions + 10 per first-level miss + 100
# per last-level miss); r_est, the primal's estimate over the dual's; then
# the ratio of a deterministic race to the faster method alone that these
# estimates give, for the present key (the primal's ticks weighed
# 1.5 (1 + ticks / 10000) plus a quarter tick, as in src/lpopt/concurrent.cpp)
# and for each constant weight in WEIGHTS (default "1.0 1.2 1.5 2.0"). The
# race model: the finisher with the least key wins, and the race lasts until
# the loser's key passes the winner's; contention and the early part of a
# stopped member's run are left out.
#
#   bench/race_rates_cg.sh file.mps ...
#
# BUILD (default build-rel), JOBS (callgrind runs at once, default 2). A
# model the size of pilot takes a few minutes per method.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
JOBS="${JOBS:-2}"
WEIGHTS="${WEIGHTS:-1.0 1.2 1.5 2.0}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target lp_solve_time >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
solve="$BUILD/bench/lp_solve_time"

one() {  # file method: writes $tmp/<name>.<method>.{out,res}
    local name
    name=$(basename "$1" .mps)
    valgrind --tool=callgrind --cache-sim=yes --dump-instr=no --toggle-collect=ZLMlpopt \
        --callgrind-out-file="$tmp/$name.$2.out" "$solve" "$1" 1 "$2" 1 > "$tmp/$name.$2.res" 2>/dev/null || true
}
export -f one
export tmp solve
for f in "$@"; do printf '%s 2\n%s 1\n' "$f" "$f"; done | xargs -P "$JOBS" -n 2 bash -c 'one "$0" "$1"'

printf '%-9s | %8s %6s %6s %6s | %8s %6s %6s %6s | %5s | %7s' model k_d Ir/k D1/k est/k k_p Ir/k D1/k est/k r_est present
for w in $WEIGHTS; do printf ' %6s' "w=$w"; done
printf '\n'
for f in "$@"; do
    name=$(basename "$f" .mps)
    line=""
    for m in 2 1; do
        res="$tmp/$name.$m.res"
        if [ ! -s "$res" ]; then line+=" - - - -"; continue; fi
        line+=" "$(awk -v k="$(awk '{print $10}' "$res")" '/^summary:/ {
            printf "%.2f %.3f %.4f %.3f", k, $2 / k / 1e6, ($6 + $7) / k / 1e6, ($2 + 10 * ($5 + $6 + $7) + 100 * ($8 + $9 + $10)) / k / 1e6 }' "$tmp/$name.$m.out")
    done
    awk -v name="$name" -v weights="$WEIGHTS" -v line="$line" '
        function present(k) { return 1.5 * k * (1 + k / 10000) + 0.25 }
        function key(w, k) { return w > 0 ? w * k + 0.25 : present(k) }
        function inverse(w, target,    lo, hi, mid, i) {
            lo = 0; hi = 1e9
            for (i = 0; i < 200; ++i) { mid = (lo + hi) / 2; if (key(w, mid) < target) lo = mid; else hi = mid }
            return lo
        }
        # The race under key weight w (0: the present key) over the faster method alone.
        function ratio(w,    best, t, stop) {
            best = cd * kd < cp * kp ? cd * kd : cp * kp
            if (key(w, kp) < kd) { t = cp * kp; if (cd * key(w, kp) > t) t = cd * key(w, kp) }
            else { stop = inverse(w, kd); if (stop > kp) stop = kp; t = cd * kd; if (cp * stop > t) t = cp * stop }
            return t / best
        }
        BEGIN {
            split(line, v, " ")
            kd = v[1]; cd = v[4]; kp = v[5]; cp = v[8]
            printf "%-9s | %8s %6s %6s %6s | %8s %6s %6s %6s |", name, v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]
            if (cd == "-" || cp == "-" || cd <= 0) { printf "     -\n"; exit }
            printf " %5.2f | %7.2f", cp / cd, ratio(0)
            n = split(weights, ws, " ")
            for (i = 1; i <= n; ++i) printf " %6.2f", ratio(ws[i])
            printf "\n"
        }'
done
echo "(callgrind with cache simulation inside ZLMlpopt, presolve on; est = Ir + 10 L1 misses + 100 LL misses; ratios from the estimates)"
