#!/usr/bin/env bash
# What the LP-and-sub-MIP heuristics give on the MIPLIB 3 models, one
# thread, through bench/mip_heur_time (first incumbent with a solution
# limit of 1, the incumbent at the end of the root, the full solve under
# LIMIT seconds):
#
#   BUILD=build-rel LIMIT=20 P=3 bench/compare_submip_heuristics.sh
#
# Per model and setting: seconds to the first incumbent and its gap
# |z - z*| / max(1, |z*|), the root incumbent's gap, and the full solve's
# status, seconds and nodes. Settings: the feasibility pump (2098) at -1, 1
# and 2; the root block heuristic (2092) at -1 and 0; local branching
# (2063) at 1. Then per setting the models with a first incumbent, with a
# root incumbent, closed, and the total seconds and nodes over the models
# every setting closes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-20}"
P="${P:-3}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" -j 3 --target mip_heur_time >/dev/null
BIN="$BUILD/bench/mip_heur_time"
SETTINGS=("fp-1:2098=-1" "fp1:2098=1" "fp2:2098=2" "blk-1:2092=-1" "blk0:2092=0" "lb1:2063=1")
OUT=$(mktemp -d)
export BIN DATA LIMIT OUT
for s in "${SETTINGS[@]}"; do
  tail -n +2 "$DATA/models.tsv" | cut -f1,6 | while read -r m opt; do echo "$s $m $opt"; done
done | xargs -P "$P" -L 1 bash -c '
  s=$0; m=$1; opt=$2; name=${s%%:*}; arg=${s#*:}
  line=$("$BIN" "$DATA/$m.mps.gz" "$LIMIT" 0 1 $arg 2>/dev/null || echo "none none none -1 none 0 0 0")
  echo "$name $m $opt $line" > "$OUT/$name.$m"
'
cat "$OUT"/* | awk '
  function gap(z, o) { if (z == "none") return "-"; d = z - o; if (d < 0) d = -d; a = o < 0 ? -o : o; if (a < 1) a = 1; return sprintf("%.2e", d / a) }
  { printf "%-6s %-9s first %9s gap %8s  root gap %8s  full %4s %8.2f s %8d nodes\n", $1, $2, $4, gap($5, $3), gap($6, $3), $7, $10, $9
    k = $1; n[k]++; if ($4 != "none") f[k]++; if ($6 != "none") r[k]++; if ($7 == 101 || $7 == 102) { c[k]++; closed[k, $2] = 1; sec[k, $2] = $10; nod[k, $2] = $9 }; names[$2] = 1; keys[k] = 1 }
  END {
    for (k in keys) { tt = 0; tn = 0; for (m in names) { all = 1; for (q in keys) if (!((q, m) in closed)) all = 0; if (all) { tt += sec[k, m]; tn += nod[k, m] } }
      printf "%-6s models %d  first incumbent %d  root incumbent %d  closed %d  common-closed seconds %.2f nodes %d\n", k, n[k], f[k], r[k], c[k], tt, tn } }' | sort
rm -rf "$OUT"
