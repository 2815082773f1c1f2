#!/usr/bin/env bash
# The distributed tree search's speed-up in ticks (bench/distmip_tree_speedup:
# in-process workers at one thread, from the root, no ramp-up) at 2 and 4
# workers over one, on each model read in several row and column orders.
#
# One order's figure says more about where that order's search happens to
# find its incumbents than about the distribution: bell5 at 2 workers runs
# 0.09 to 1.2 times as fast as one worker over three orders, misc07 1.2 to
# 2.0. Each SEEDS entry is the reader's permutation seed (hidden parameter
# 1088; 0 reads the file as it is), so every worker count searches the same
# permuted model, and the speed-ups are summed up as geometric means over
# the orders, per model and over the four hard models (bell5, misc07, pk1,
# stein45) and all.
#
# Beside each mean: the workers' idle share (1 - the ticks all workers
# spent in jobs / (workers x the master's ticks), the master counting each
# cycle's busiest worker) and the work growth (the ticks all workers spent
# / one worker's), the two parts of a speed-up below the worker count.
# Below the table, the ticks a node cost in the workers' jobs, split by
# where the job's node came from: the worker's own tree, or another
# worker's (a moved node loaded into the worker's kept search).
#
# The workers search under the settings the run gives them before its tree
# search (distmip_tree_speedup's default); EXTRA passes more arguments to
# every run, for instance EXTRA=settings=library for the library defaults.
#
# Below that, the pauses per run at which the jobs went on and the jobs
# resumed there (each resume a round trip to a worker), beside the ticks
# per pause. MODELS and SEEDS are space-separated lists; JOBS runs
# (default 3) run at once: ticks repeat exactly whatever the load, only the
# wall time grows. RAW, when set, keeps every run's lines in that file.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
MODELS="${MODELS:-bell5 misc07 pk1 stein45 misc03 p0201 rgn vpm2 10teams}"
SEEDS="${SEEDS:-0 1 2}"
JOBS="${JOBS:-3}"
export EXTRA="${EXTRA:-}"
BIN="$BUILD/bench/distmip_tree_speedup"
[ -x "$BIN" ] || { echo "build $BIN first"; exit 1; }
OUT="$(mktemp)"
trap 'if [ -n "${RAW:-}" ]; then cp "$OUT" "$RAW"; fi; rm -f "$OUT"' EXIT
for s in $SEEDS; do for m in $MODELS; do for w in 1 2 4; do echo "$m $w $s"; done; done; done |
    xargs -P "$JOBS" -n 3 sh -c 'r=$("$0" "$1" "$2" 1 0 0 1088="$3" $EXTRA 2>/dev/null | tr "\n" " "); echo "$r seed=$3"' "$BIN" >>"$OUT"
python3 - "$OUT" <<'EOF'
import math
import sys
runs = {}
kinds = {}
pauses = {}
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) < 3 or "=" not in f[1]:
        continue
    # Skip the per-worker "wI:nodes=...,jobs=..." entries.
    d = dict(x.split("=", 1) for x in f[1:] if "=" in x and ":" not in x)
    w = int(d["workers"])
    runs[(f[0], w, d["seed"])] = (float(d["ticks"]), float(d.get("worker_ticks", "nan")), int(d["nodes"]), d["status"])
    # Job ticks and nodes by the way each job's search began: the worker's
    # own tree (a search started for its node, or a node of its own tree
    # loaded into its kept search) or another worker's tree (moved).
    if "pauses" in d:
        pz = pauses.setdefault((f[0], w), [0, 0, 0.0, 0])
        pz[0] += int(d["pauses"])
        pz[1] += int(d["resumes"])
        pz[2] += float(d["ticks"])
        pz[3] += 1
    if "moved_ticks" in d:
        k = kinds.setdefault((f[0], w), [0.0, 0, 0.0, 0])
        k[0] += float(d["fresh_ticks"]) + float(d["own_load_ticks"])
        k[1] += int(d["fresh_nodes"]) + int(d["own_load_nodes"])
        k[2] += float(d["moved_ticks"])
        k[3] += int(d["moved_nodes"])
gm = lambda v: math.exp(sum(map(math.log, v)) / len(v)) if v else float("nan")
hard = ["bell5", "misc07", "pk1", "stein45"]
models = []
for (m, _, _) in runs:
    if m not in models:
        models.append(m)
seeds = sorted({k[2] for k in runs}, key=int)
print("model     seed  ticks 1 / 2 / 4 workers          nodes 1 / 2 / 4          speed-up 2 / 4")
means = {2: {}, 4: {}}
for m in models:
    sp = {2: [], 4: []}
    idle = {2: [], 4: []}
    grow = {2: [], 4: []}
    for s in seeds:
        if (m, 1, s) not in runs:
            continue
        one = runs[(m, 1, s)]
        row = [runs.get((m, w, s)) for w in (1, 2, 4)]
        text = " / ".join("%.1f" % r[0] if r else "-" for r in row)
        nodes = " / ".join(str(r[2]) if r else "-" for r in row)
        ups = []
        for w in (2, 4):
            r = runs.get((m, w, s))
            if r is None or r[0] <= 0 or one[0] <= 0:
                ups.append("-")
                continue
            sp[w].append(one[0] / r[0])
            idle[w].append(1.0 - r[1] / (w * r[0]))
            grow[w].append(r[1] / one[0])
            ups.append("%.2f" % (one[0] / r[0]))
        print("%-9s %4s  %-32s %-24s %s" % (m, s, text, nodes, " / ".join(ups)))
    for w in (2, 4):
        if sp[w]:
            means[w][m] = sp[w]
            print("%-9s mean  %d workers: speed-up %.2f, idle %.2f, work x%.2f" %
                  (m, w, gm(sp[w]), sum(idle[w]) / len(idle[w]), gm(grow[w])))
print("ticks per node over the orders, own tree / moved from another worker's (nodes):")
for (m, w), k in sorted(kinds.items(), key=lambda kv: (models.index(kv[0][0]) if kv[0][0] in models else 0, kv[0][1])):
    print("%-9s %d workers: %.3f (%d) / %s" % (m, w, k[0] / k[1] if k[1] else 0.0, k[1],
                                           "%.3f (%d)" % (k[2] / k[3], k[3]) if k[3] else "-"))
if pauses:
    print("pauses gone on from / jobs resumed per run, and the master's ticks per pause, over the orders:")
for (m, w), z in sorted(pauses.items(), key=lambda kv: (models.index(kv[0][0]) if kv[0][0] in models else 0, kv[0][1])):
    print("%-9s %d workers: %.1f / %.1f, %.1f ticks" % (m, w, z[0] / z[3], z[1] / z[3], z[2] / z[0] if z[0] else float("nan")))
for w in (2, 4):
    h = [x for m in hard if m in means[w] for x in means[w][m]]
    a = [x for m in means[w] for x in means[w][m]]
    print("%d workers: geometric mean over the hard four %.2f, over all %.2f (%d orders)" % (w, gm(h), gm(a), len(seeds)))
EOF
