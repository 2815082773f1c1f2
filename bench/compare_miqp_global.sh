#!/usr/bin/env bash
# Nonconvex QPs to global optimality: generated binary quadratic programs
# (40 to 120 binaries, with and without linear rows) solved by ZLMmipopt
# under optimality target 3 and, side by side, their standard
# linearisation (one product column per cross term with its three
# McCormick rows, written as MPS by bench/miqp_global) by CBC; concave box
# QPs by Zelmo alone. Zelmo runs each model with the BQP and RLT cuts on
# and off, and after the root only, for the root gap the cuts close. One
# thread each side and a time limit of LIMIT seconds (default 300). CBC
# runs as
#   cbc model.mps -threads 1 -seconds LIMIT -solve
# and its own reported wall time and node count are taken. CBC (Debian
# coinor-cbc) is installed only to measure; nothing in the build or the
# tests calls it.
#
#   bench/compare_miqp_global.sh        (BUILD=build-rel, LIMIT=300)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
LIMIT="${LIMIT:-300}"
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target miqp_global >/dev/null
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
"$BUILD/bench/miqp_global" "$LIMIT" "$dir" | tee "$dir/zelmo.out"
echo
printf "%-16s %14s %10s %10s %8s\n" model cbc-objective seconds nodes status
for f in "$dir"/*.mps; do
    name="$(basename "$f" .mps)"
    out="$(cbc "$f" -threads 1 -seconds "$LIMIT" -solve 2>&1 || true)"
    obj="$(sed -n 's/^Objective value: *//p' <<<"$out" | head -1)"
    nodes="$(sed -n 's/^Enumerated nodes: *//p' <<<"$out" | head -1)"
    secs="$(sed -n 's/^Time (Wallclock seconds): *//p' <<<"$out" | head -1)"
    st=open; grep -q "Optimal solution found" <<<"$out" && st=optimal
    printf "%-16s %14s %10s %10s %8s\n" "$name" "${obj:-nan}" "${secs:-nan}" "${nodes:-nan}" "$st"
done | tee "$dir/cbc.out"
echo
echo "over the models both solve to optimality (Zelmo status 101 or 102, cuts on):"
awk 'NR == FNR { if (FNR > 1 && $5 == "optimal") { cs[$1] = $3; cn[$1] = $4; co[$1] = $2 } next }
     FNR > 1 && ($2 == 101 || $2 == 102) && ($1 in cs) {
         zt += $3; ct += cs[$1]; zn += $7; cnn += cn[$1]; k++;
         r = ($3 + 0.01) / (cs[$1] + 0.01); ratio[$1] = r
         d = $5 - co[$1]; if (d < 0) d = -d; if (d > 1e-6 * (1 + (co[$1] < 0 ? -co[$1] : co[$1]))) bad = bad " " $1 }
     END {
         if (k == 0) { print "  none"; exit }
         printf "  %d models: total time Zelmo/CBC %.3f (%.2f s / %.2f s), total nodes Zelmo/CBC %.3f (%d / %d)\n",
                k, zt / ct, zt, ct, (zn + 1) / (cnn + 1), zn, cnn
         print "  five worst time ratios (Zelmo + 0.01 s) / (CBC + 0.01 s):"
         n = 0; for (m in ratio) { names[++n] = m }
         for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (ratio[names[j]] > ratio[names[i]]) { t = names[i]; names[i] = names[j]; names[j] = t }
         for (i = 1; i <= n && i <= 5; i++) printf "    %-16s %8.2f\n", names[i], ratio[names[i]]
         if (bad != "") print "  objectives that differ:" bad
     }' "$dir/cbc.out" "$dir/zelmo.out"
