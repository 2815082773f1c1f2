// Tightening cuts: each model row, in each direction it holds, relaxed by
// moving the columns that sit at their activity-minimising bound in the
// node point to the rhs at that bound, then strengthened over the global
// bounds by cut_tighten_row. The relaxed row holds wherever the model row
// does, and the strengthening keeps every integer point of it, so the cut
// is global; it is kept only when the strengthening changed the row and the
// node point violates the result clearly.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/cuts/generators/cut_tighten.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

bool integer_type(char t) { return t != 'C'; }

}  // namespace

int sep_tighten(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state,
                cutgen_workspace* workspace, int max_cuts, std::int64_t max_nnz, cut_pool_set* set, int thread,
                int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    if (max_cuts < 1 || max_nnz < 1 || problem->data == nullptr || problem->data->nrows < 1 || set == nullptr ||
        node_lp->solution == nullptr || node_lp->solution->x == nullptr)
        return 0;
    cutgen_workspace* ws = workspace;
    if (ws == nullptr)
        if (int st = cutgen_ws_create(env, &ws, problem, node_lp, state, 1, 0); st != 0) return st;
    int status = cutgen_setup(env, ws, problem, node_lp, state);
    const std::int32_t n = ws->ncols;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    if (status == 0) {
        ind = mem_env_alloc_array<std::int32_t>(env, std::max(n, 1));
        val = mem_env_alloc_array<double>(env, std::max(n, 1));
        if (ind == nullptr || val == nullptr) status = ZLMERR_NO_MEMORY;
    }
    const char* types = ws->ctype;
    const double* lb = ws->lb_glob;
    const double* ub = ws->ub_glob;
    const double* x = ws->xlp;
    std::uint64_t work = 0;
    const std::int32_t rows = std::min(ws->nmodel_rows, problem->data->nrows);
    for (std::int32_t r = 0; r < rows && status == 0 && *cuts < max_cuts && *nonzeros < max_nnz; ++r) {
        const char sense = ws->sense[r];
        // A ranged row has two sides and is left to the other families.
        if (sense != 'L' && sense != 'G' && sense != 'E') continue;
        const std::int64_t beg = ws->row_beg[r], end = ws->row_end[r];
        for (int side = 0; side < 2 && status == 0 && *cuts < max_cuts && *nonzeros < max_nnz; ++side) {
            if ((side == 0 && sense == 'G') || (side == 1 && sense == 'L')) continue;
            const double e = side == 0 ? 1.0 : -1.0;
            double w = 0.0;
            for (std::int64_t p = beg; p < end; ++p) {
                const std::int32_t j = ws->row_ind[p];
                if (j < n && integer_type(types[j]) && ub[j] - lb[j] > 1e-10) w = std::max(w, std::fabs(ws->row_val[p]));
            }
            double rhs = e * ws->rhs[r];
            std::int32_t nt = 0, nint = 0;
            for (std::int64_t p = beg; p < end; ++p) {
                const std::int32_t j = ws->row_ind[p];
                if (j >= n) continue;  // the row's slack
                const double c = e * ws->row_val[p];
                if (ub[j] - lb[j] < 1e-10) {
                    rhs -= lb[j] * c;
                    continue;
                }
                const double m = c > 0 ? c * lb[j] : c * ub[j];
                if (std::fabs(c * x[j] - m) < 0.01 * w) {
                    rhs -= m;
                    continue;
                }
                ind[nt] = j;
                val[nt++] = c;
                nint += integer_type(types[j]);
            }
            work += 3 * static_cast<std::uint64_t>(end - beg);
            if (nint == 0 || nt <= 1 || !std::isfinite(rhs)) continue;
            int changed = 0;
            cut_tighten_row(env, types, lb, ub, 3, &nt, &rhs, ind, val, nullptr, &changed);
            if (changed == 0 || nt <= 1) continue;
            double v = 0.0, act = 0.0;
            for (std::int32_t k = 0; k < nt; ++k) {
                if (integer_type(types[ind[k]])) v = std::max(v, std::fabs(val[k]));
                act += val[k] * x[ind[k]];
            }
            work += 2 * static_cast<std::uint64_t>(nt);
            if (act - rhs <= 0.1 * std::max(0.1, v)) continue;
            int dup = 0, pos = -1, rejected = 0;
            status = cpool_add_cut(env, set, thread, kCutTightening, 0, nt, rhs, 1e75, 'L', ind, val, &dup, &pos,
                                   &rejected);
            if (status == 0 && dup == 0 && rejected == 0) {
                ++*cuts;
                *nonzeros += nt;
            }
        }
    }
    clk_charge_env(env, work);
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
    if (workspace == nullptr) cutgen_ws_free(env, &ws);
    return status;
}

}  // namespace zelmo
