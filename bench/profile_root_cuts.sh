#!/usr/bin/env bash
# Where the root cut loop spends its time, model by model, beside the bound
# it reaches and the bound HiGHS's root reaches on the same model in the
# same run: each model's root (bench/mip_solve_time in its root-only mode,
# one thread) runs under perf's sampling profiler with frame-pointer call
# graphs, and the inclusive share of the root's samples is printed for each
# separator entry point, for the LP re-solves between rounds, the root
# heuristics and root probing; "rest" is the root's remainder (pool
# separation, reduced-cost fixing, symmetry, the cut finish).
#
#   bench/profile_root_cuts.sh FILE ...
#
# With no FILE: the generated cfl and lotsize models (bench/gen_mip_families)
# at SIZES (default "2 3") and SEEDS (default "1"), then the MIPLIB 3 models
# named in MODELS (default "dcmulti bell5 fixnet6 qnet1").
#
# Environment: CPU (processor to pin to, default 2), LIMIT (seconds per root
# run, default 60), BUILD (default build-prof: a Release build configured
# with -fno-omit-frame-pointer, made here with JOBS parallel jobs, default 4,
# unless NO_BUILD=1), HIGHS=0 skips the HiGHS runs. Needs perf (Debian linux-perf); HiGHS (Debian
# python3-scipy, through bench/highs_milp.py) is installed only to measure.
#
# Columns: z_lp the continuous bound, root our bound after the root, lines
# the root's log lines (one per round that added cuts), cuts the cuts the
# root applied, secs the root's seconds; then percent of the root's samples:
# fmir (flow cover and MIR), zhalf, gom (Gomory), lap (lift-and-project),
# knap (knapsack and GUB covers), cfam (conflict covers), other separators
# (cliques, implied bounds, flow paths, multi-commodity flow, tightening and
# pool separation), lp (the root LP solves of the loop itself), heur, probe
# and rest (everything else: symmetry, reduced-cost tightening, the cut
# finish); last HiGHS's bound at its first restart (highs1), and its bound
# and seconds when its root ends (after its restarts, before its first
# branching).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-prof}"
DATA="${DATA:-../shared/data/miplib3}"
CPU="${CPU:-2}"
LIMIT="${LIMIT:-60}"
SIZES="${SIZES:-2 3}"
SEEDS="${SEEDS:-1}"
MODELS="${MODELS:-dcmulti bell5 fixnet6 qnet1}"
HIGHS="${HIGHS:-1}"
command -v perf >/dev/null || { echo "perf not installed (apt-get install linux-perf)"; exit 1; }
if [ "${NO_BUILD:-0}" = 0 ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON \
        -DCMAKE_C_FLAGS=-fno-omit-frame-pointer -DCMAKE_CXX_FLAGS=-fno-omit-frame-pointer >/dev/null
    cmake --build "$BUILD" -j "${JOBS:-4}" --target mip_solve_time gen_mip_families >/dev/null
fi
tmp=$(mktemp -d /tmp/zelmo_rootprof.XXXXXX); trap 'rm -rf "$tmp"' EXIT
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    for fam in cfl lotsize; do
        for size in $SIZES; do
            for seed in $SEEDS; do
                "$BUILD/bench/gen_mip_families" "$fam" "$size" "$seed" "$tmp/$fam-$size-$seed.mps"
                files+=("$tmp/$fam-$size-$seed.mps")
            done
        done
    done
    for m in $MODELS; do [ -f "$DATA/$m.mps.gz" ] && files+=("$DATA/$m.mps.gz"); done
fi

# The groups by the functions perf names: each group's entry points. The root
# heuristics are named by their two parts: the sub-MIP schedule is the last
# call of heur_root_run, a tail call that leaves no frame of its caller.
groups="fmir=sep_flowcover_mir;zhalf=sep_zerohalf;gom=sep_gomory;lap=(anonymous namespace)::sep_liftproject_linear;knap=sep_knapsack_gub;cfam=sep_lp_coverfam;sep=sep_clique,sep_implbd,sep_flowpath,sep_mcf,sep_tighten,sep_cover_lp,sep_impl_cover,sep_objdisj,sep_disjunctive,sep_bqp,sep_rlt,sep_benders,bc_pool_separate;lp=bc_root_resolve,node_solve_relaxation;heur=heur_root_driver,heur_schedule_root;probe=bc_root_probe_rounds"
printf '%-14s %13s %13s %5s %5s %6s | %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s | %13s %13s %6s\n' model z_lp root \
    lines cuts secs fmir zhalf gom lap knap cfam other lp heur probe rest highs1 highs secs
for f in "${files[@]}"; do
    name=$(basename "$f"); name=${name%.gz}; name=${name%.mps}
    LD_LIBRARY_PATH="$BUILD" perf record -q -F 10000 --call-graph fp -o "$tmp/perf.data" \
        taskset -c "$CPU" "$BUILD/bench/mip_solve_time" "$f" "-$LIMIT" 1035=1 2012=2 >"$tmp/log" 2>/dev/null || true
    read -r root zlp secs < <(tail -1 "$tmp/log" | awk '{print $6, $7, $8}')
    lines=$(awk '/^ +0 +0 /{n++} /Root node processing/{exit} END{print n+0}' "$tmp/log")
    cuts=$(awk '/applied:/{s += $NF} /Root node processing/{exit} END{print s+0}' "$tmp/log")
    # Each sample inside the root loop goes to the outermost group on its
    # stack (probing re-solves the root through the re-solve the rounds
    # use, and a separator may solve LPs of its own): the shares add up.
    shares=$(perf script -i "$tmp/perf.data" -F ip,sym 2>/dev/null | awk -v g="$groups" '
        BEGIN { n = split(g, gs, ";")
                for (i = 1; i <= n; ++i) { split(gs[i], kv, "="); key[i] = kv[1]; m = split(kv[2], fs, ",")
                                           for (k = 1; k <= m; ++k) { ++nf; fname[nf] = "zelmo::" fs[k]; fkey[nf] = kv[1] } } }
        function flush() { if (inroot) { ++total; if (grp != "") ++s[grp] } inroot = 0; grp = "" }
        NF == 0 { flush(); next }
        { sym = $0; sub(/^[ \t]*[0-9a-f]+ /, "", sym)
          if (index(sym, "zelmo::bc_root_loop") == 1) { inroot = 1; next }
          if (inroot) next
          for (k = 1; k <= nf; ++k) if (index(sym, fname[k]) == 1) { grp = fkey[k]; break } }
        END { flush(); if (total <= 0) total = 1; used = 0
              for (i = 1; i <= n; ++i) { printf "%5.1f ", 100 * s[key[i]] / total; used += s[key[i]] }
              printf "%5.1f", 100 * (total - used) / total }')
    hf=- hb=- hs=-
    if [ "$HIGHS" = 1 ]; then
        OPENBLAS_NUM_THREADS=1 taskset -c "$CPU" /usr/bin/python3 bench/highs_milp.py solve "$f" "$LIMIT" 1e-6 log \
            >"$tmp/hlog" 2>&1 || true
        # The first root's bound (up to its first restart) and the last
        # root's (up to the first node processed after the root).
        read -r hf hb hs < <(awk '/restarting/ { if (f == "") f = b }
            /^ *[A-Z]? *[0-9]+ +[0-9]+ +[0-9]+ +[0-9.]+% / { sub(/^ *[A-Z] /, ""); if ($1 > 0) exit; b = $5; t = $NF }
            END { sub(/s$/, "", t); if (f == "") f = b
                  print (f == "" ? "-" : f), (b == "" ? "-" : b), (t == "" ? "-" : t) }' "$tmp/hlog")
    fi
    printf '%-14s %13s %13s %5s %5s %6.2f | %s | %13s %13s %6s\n' "$name" "${zlp:--}" "${root:--}" "$lines" "$cuts" \
        "${secs:-0}" "$shares" "$hf" "$hb" "$hs"
done
echo "(secs: our root's seconds on the monotonic clock; shares: percent of the root loop's samples)"
