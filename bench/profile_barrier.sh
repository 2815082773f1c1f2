#!/usr/bin/env bash
# Where the LP barrier spends its time, model by model: each model is solved
# by bench/barrier_solve_time (ZLMbaropt, one thread, presolve on) under
# perf's sampling profiler, and the samples are grouped by the symbols they
# fall in: the fill-reducing ordering, the symbolic analysis, the numeric
# factorization (the panel kernels and the BLAS calls they make), the
# triangular solves, the model read and presolve, the kernel (page faults of
# first touches), and the rest (the iteration's vector kernels, the start
# point, the outcome). The line ends with the solve's wall seconds and
# barrier iterations (one run; the read is not in them, the samples are).
#
#   bench/profile_barrier.sh [model.mps[.gz] ...]   (default: netlib-large)
#
# Environment: CPU (processor to pin to, default 2), BUILD (default
# build-rel), NO_BUILD=1 to use the programs already built, ZLMPARAMS
# (passed on to barrier_solve_time: "3014=3" profiles nested dissection
# alone, say). Needs perf (Debian linux-perf); on a virtual machine perf
# samples by the processor clock, so the shares are of time.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
CPU="${CPU:-2}"
DATA="${ZELMO_DATA:-../shared/data}"
command -v perf >/dev/null || { echo "perf not installed (apt-get install linux-perf)"; exit 1; }
if [ "${NO_BUILD:-0}" = 0 ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
    cmake --build "$BUILD" --target barrier_solve_time >/dev/null
fi
tmp=$(mktemp -d /tmp/zelmo_barprof.XXXXXX); trap 'rm -rf "$tmp"' EXIT
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    while read -r name _; do files+=("$DATA/netlib-large/$name.mps.gz"); done < <(tail -n +2 "$DATA/netlib-large/models.tsv")
fi
printf '%-10s | %6s %6s %6s %6s %6s %6s %6s | %7s %4s\n' model order symb factor solve read kernel other seconds itn
for f in "${files[@]}"; do
    name=$(basename "$f"); name=${name%%.*}
    out=$(taskset -c "$CPU" perf record -q -F 5000 -o "$tmp/p.data" "$BUILD/bench/barrier_solve_time" "$f" 1 b 1 2>/dev/null | tail -1)
    perf report -i "$tmp/p.data" --no-children --sort symbol 2>/dev/null | grep -v '^#' | grep '%' |
        awk -v m="$name" -v out="$out" '
        { p = $1; sub("%", "", p); s = $0; c = "other";
          if (s ~ /\[k\]/) c = "kernel";
          else if (s ~ /ord_|min_priority|multisection|dissection/) c = "order";
          else if (s ~ /forward_task|backward_task|subtract_rows|scatter_columns|solve_once|chol_forward|chol_backward|product_form/) c = "solve";
          else if (s ~ /dgemm|dtrsm|trsm_|gemm_|chol_panel|chol_update|chol_block|chol_solve_offdiag|assemble_normal|process_panel|chol_pivot/) c = "factor";
          else if (s ~ /chol_symbolic|amalgam|etree|col_count|chol_structure/) c = "symb";
          else if (s ~ /mps_|readcopy|inflate|crc32|name_pool|presolve|pre_|aggreg/) c = "read";
          t[c] += p }
        END { split(out, o, " ");
              printf "%-10s | %6.1f %6.1f %6.1f %6.1f %6.1f %6.1f %6.1f | %7s %4s\n", m, t["order"], t["symb"],
                     t["factor"], t["solve"], t["read"], t["kernel"], t["other"], o[6], o[3] }'
done
echo "(shares of the samples in %; seconds and iterations as barrier_solve_time prints them)"
