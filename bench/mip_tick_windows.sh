#!/usr/bin/env bash
# Wall time per tick and per node along one long search: does a search get
# slower per unit of counted work as its tree, its stores and its pools grow?
# Each model is solved once by zelmo_solve on one thread, and the search
# log's periodic "Elapsed time" lines (seconds, ticks, tree memory) cut the
# run into windows; the node line just before each one gives the nodes done
# and the open nodes. Per window one line: its end in seconds and ticks,
# nodes and open nodes at its end, tree MB, then the window's milliseconds
# per tick and microseconds per node. Per model at the end the ratio of the
# last window's ms/tick to the first full window's (a search whose cost per
# tick grows with the tree shows it well above 1) and the peak resident
# memory.
#
#   bench/mip_tick_windows.sh [BUILD]
#
# BUILD holds libzelmo.so and zelmo_solve (default build-rel, target
# zelmo_examples; generated instances need bench/gen_mip_families, so
# ZELMO_BENCH=ON). Settings (environment):
#   MODELS  MIPLIB 3 names, generated instances FAMILY-SIZE-SEED, or model
#           files (default "pk1 stein45 markshare-2-1 markshare-3-1 gap-3-1
#           markshare-5-1")
#   LIMIT   seconds per run (default 60)
#   NODES   node limit per run (default none)
#   CPUS1   the processor the runs are pinned to (default 4)
#   PARAMS  extra settings NAME=VALUE for zelmo_solve
# Wall time is only meaningful on an otherwise idle processor: pin the runs
# to one nobody else times on.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
MODELS="${MODELS:-pk1 stein45 markshare-2-1 markshare-3-1 gap-3-1 markshare-5-1}"
LIMIT="${LIMIT:-60}"
CPU="${CPUS1:-4}"
read -r -a EXTRA <<< "${PARAMS:-}"
solve="$BUILD/zelmo_solve"
gen="$BUILD/bench/gen_mip_families"
[ -x "$solve" ] || { echo "no $solve (build zelmo_examples)"; exit 2; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
limits=("TimeLimit=$LIMIT")
[ -n "${NODES:-}" ] && limits+=("Nodes=$NODES")

for model in $MODELS; do
    file="$model"
    if [ ! -f "$file" ]; then
        file="$DATA/$model.mps.gz"
        if [ ! -f "$file" ]; then
            IFS=- read -r fam size seed <<< "$model"
            [ -x "$gen" ] || { echo "$model: no $gen"; continue; }
            file="$tmp/$model.mps"
            "$gen" "$fam" "$size" "$seed" "$file" > /dev/null || { echo "$model: not generated"; continue; }
        fi
    fi
    rss=""
    if [ -x /usr/bin/time ]; then
        LD_LIBRARY_PATH="$BUILD" taskset -c "$CPU" /usr/bin/time -f "rss_kb %M" -o "$tmp/rss" \
            "$solve" "$file" Threads=1 MIPGap=1e-6 "${limits[@]}" "${EXTRA[@]}" > "$tmp/log" 2>&1
        rss=$(awk '/^rss_kb/ {print $2}' "$tmp/rss")
    else
        LD_LIBRARY_PATH="$BUILD" taskset -c "$CPU" \
            "$solve" "$file" Threads=1 MIPGap=1e-6 "${limits[@]}" "${EXTRA[@]}" > "$tmp/log" 2>&1
    fi
    echo "== $model"
    awk -v rss="$rss" '
        # A node line: an optional "*" or "H", the node count (a "+" marks
        # a point found between nodes) and the open nodes.
        {
            line = $0; sub(/^[*H]/, "", line); split(line, f, " ");
            n = f[1]; sub(/\+$/, "", n);
            if (n ~ /^[0-9]+$/ && f[2] ~ /^[0-9]+$/) { nodes = n; left = f[2]; }
        }
        # The run'"'"'s total closes the last window (from the last periodic
        # line to the end), with the final node count.
        /^Total \(root\+branch&cut\)/ { es = $4; et = $6; sub(/^\(/, "", et) }
        /^Elapsed time = / {
            s = $4; t = $6; sub(/^\(/, "", t); mb = $10;
            window(s, t, nodes, left, mb);
            ps = s; pt = t; pn = nodes; have = 1;
        }
        /^status/ { status = $2 }
        /^nodes/ { total = $2 }
        /^time/ { secs = $2 }
        function window(s, t, nodes, left, mb,    dt, ds, dn, mspt, usn) {
            if (have) {
                dt = t - pt; ds = s - ps; dn = nodes - pn;
                mspt = dt > 0 ? 1000 * ds / dt : 0;
                usn = dn > 0 ? 1e6 * ds / dn : 0;
                printf "  %8.2f s %10.0f ticks %9d nodes %7d open %7.2f MB   %.4f ms/tick %8.1f us/node\n",
                       s, t, nodes, left, mb, mspt, usn;
                # The first window of at least 1000 ticks is the reference:
                # the root and the first nodes are no tree.
                if (first == 0 && dt >= 1000) first = mspt;
                if (dt >= 1000) last = mspt;
            }
        }
        END {
            if (es != "" && et + 0 > pt + 0) window(es, et, total, left, mb);
            printf "  status %s, %s nodes, %s s; last/first ms per tick %s; peak memory %s MB\n",
                   status, total, secs, (first > 0 ? sprintf("%.3f", last / first) : "n/a"),
                   (rss != "" ? sprintf("%.1f", rss / 1024) : "n/a");
        }' "$tmp/log"
done
