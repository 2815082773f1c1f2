#!/usr/bin/env bash
# ZLM_PARAM_MIQCPSTRAT 0 and 2 (linear node relaxations with cone cuts)
# against 1 (cone relaxations at the nodes) on generated MIQCPs, one
# thread, a time limit per run; then each model's continuous cone
# relaxation as Zelmo's cone barrier solves it against cvxopt's SOCP
# optimum of the same relaxation (Debian python3-cvxopt, used only here).
#
#   bench/compare_miqcp_strategies.sh        (BUILD=build-rel, TILIM=300)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
TILIM="${TILIM:-300}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
"$BUILD/bench/miqcp_strategies" "$TILIM" "$dir" | tee "$dir/zelmo.out"
echo
echo "cvxopt's optimum of each continuous relaxation:"
/usr/bin/python3 bench/miqcp_relax_cvxopt.py "$dir" | tee "$dir/cvxopt.out"
echo
echo "relaxation optimum, Zelmo's cone barrier against cvxopt (relative difference):"
awk 'NR == FNR { c[$1] = $2; next } FNR > 1 && $3 == 0 && ($1 in c) { d = $7 - c[$1]; s = (c[$1] < 0 ? -c[$1] : c[$1]) + 1;
     printf "%-14s %12.3e\n", $1, (d < 0 ? -d : d) / s }' "$dir/cvxopt.out" "$dir/zelmo.out"
