#!/usr/bin/env bash
# Where the network simplex spends its time, family by family: each model of
# bench/gen_network is solved by bench/net_solve_time (ZLMNETprimopt at the
# defaults) under perf's sampling profiler, and the share of the samples in
# each of the solve's kernels is printed (pricing, the ratio test's climb
# to the join, the potential shift over the smaller side of the cut, the
# rest of the pivot, the renumbering, the phase-1 potentials), together with
# the pivot figures of bench/net_pivot_figures: the pivots, their
# degenerate share and the mean nodes on the cycle and in the moved subtree.
#
#   bench/profile_network.sh [arcs ...]   (default: 100000)
#
# Environment: FAMILIES (default "mcf transp assign transship grid"), SEED
# (default 1), CPU (processor to pin to, default 2), BUILD (default
# build-rel), NO_BUILD=1 to use the programs already built. Needs perf
# (Debian linux-perf). On a virtual machine without hardware counters perf
# samples by the processor clock: the shares are of time, and cache misses
# cannot be counted there, only inferred from where the time goes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
FAMILIES="${FAMILIES:-mcf transp assign transship grid}"
SEED="${SEED:-1}"
CPU="${CPU:-2}"
command -v perf >/dev/null || { echo "perf not installed (apt-get install linux-perf)"; exit 1; }
if [ "${NO_BUILD:-0}" = 0 ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
    cmake --build "$BUILD" --target net_solve_time net_pivot_figures gen_network >/dev/null
fi
tmp=$(mktemp -d /tmp/zelmo_netprof.XXXXXX); trap 'rm -rf "$tmp"' EXIT
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100000)

# The kernels by the symbols perf reports (the solve's functions and the
# pricing rules' selects); everything else (reading the file, the start)
# is "other", reading the model file among it.
kernels="net_ratio_test shift_subtree sorted_select multi_select partial_select net_pivot net_work_renumber net_phase1_potentials net_tree_potentials"
printf '%-8s %-9s %7s | %6s %6s %6s %6s %6s %6s %6s | %9s %6s %6s %7s\n' arcs family solve \
    ratio shift price pivot renum phase1 other pivots degen cycle subtree
for arcs in "${sizes[@]}"; do
    for family in $FAMILIES; do
        f="$tmp/${family}_${arcs}.mps"
        "$BUILD/bench/gen_network" "$family" "$arcs" "$SEED" "$f" >/dev/null
        perf record -q -o "$tmp/perf.data" taskset -c "$CPU" "$BUILD/bench/net_solve_time" "$f" 0 >"$tmp/z" 2>/dev/null
        solve=$(awk '$1=="rule"{print $10}' "$tmp/z")
        perf report -i "$tmp/perf.data" --no-children --stdio 2>/dev/null | grep -v '^#' >"$tmp/report" || true
        shares=$(awk -v k="$kernels" 'BEGIN{ n = split(k, names, " ") }
            /%/ { p = $1; sub(/%/, "", p); hit = 0
                  for (i = 1; i <= n; ++i) if (index($0, names[i]) > 0) { s[names[i]] += p; hit = 1; break }
                  if (!hit) other += p }
            END { printf "%6.1f %6.1f %6.1f %6.1f %6.1f %6.1f %6.1f",
                  s["net_ratio_test"], s["shift_subtree"], s["sorted_select"] + s["multi_select"] + s["partial_select"],
                  s["net_pivot"], s["net_work_renumber"], s["net_phase1_potentials"] + s["net_tree_potentials"], other }' "$tmp/report")
        read -r piv deg cyc sub < <(taskset -c "$CPU" "$BUILD/bench/net_pivot_figures" "$f" 0 | awk '{print $5, $9, $13, $15}') || true
        printf '%-8s %-9s %7s | %s | %9s %6s %6s %7s\n' "$arcs" "$family" "${solve:--}" "$shares" \
            "${piv:--}" "${deg:--}" "${cyc:--}" "${sub:--}"
    done
done
echo "(solve: processor seconds; kernel columns: percent of all samples; cycle, subtree: mean nodes per pivot)"
