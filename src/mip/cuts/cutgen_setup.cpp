// Bringing a cut-generation workspace up to date for a node LP: the
// row-wise copy with explicit slacks, global bounds read under the solve
// state's lock, the variable-upper-bound switches, and the points.
#include <pthread.h>

#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/cuts/cutgen.hpp"
#include "mip/cuts/cutgen_internal.hpp"
#include "mip/incumbent_store.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

template <typename T>
int alloc(zlmenv* env, T** p, std::int64_t count) {
    *p = mem_env_alloc_array<T>(env, std::max<std::int64_t>(count, 1));
    return *p == nullptr ? 1001 : 0;
}

// The model's column types reach the node LP's first columns; every other
// column (and every slack) is continuous.
char column_type(const zlmlp* problem, std::int32_t j) {
    const lp_data* d = problem != nullptr ? problem->data : nullptr;
    if (d == nullptr || d->ctype == nullptr || j >= d->ncols) return 'C';
    const char t = d->ctype[j];
    return t == 'S' || t == 'N' ? 'C' : t;
}

// The node LP may hold its data scaled: a stored coefficient is a / (r_i
// c_j), a stored rhs is rhs / r_i, a stored bound or value is b c_j. The
// workspace works in the model's own units.
double row_scale(const lp_data* d, std::int32_t i) { return d->rowscale != nullptr ? d->rowscale[i] : 1.0; }
double col_scale(const lp_data* d, std::int32_t j) { return d->colscale != nullptr ? d->colscale[j] : 1.0; }
double user_bound(const lp_data* d, std::int32_t j, double b) {
    return std::fabs(b) >= 1e20 ? b : b / col_scale(d, j);
}

}  // namespace

int cutgen_ws_create(zlmenv* env, cutgen_workspace** out, const zlmlp* problem, const zlmlp* node_lp,
                     const mip_solve_state* state, int own_rows, int all_rows) {
    (void)problem;
    *out = nullptr;
    auto* ws = static_cast<cutgen_workspace*>(mem_env_calloc(env, 1, sizeof(cutgen_workspace)));
    if (ws == nullptr) return 1001;
    // Every workspace builds its rows from the node LP: the model rows sit
    // first there, and the borrowed row system is not kept by the search.
    (void)own_rows;
    ws->own_rows = 1;
    ws->all_rows = all_rows;
    ws->ncols = node_lp->data->ncols;
    ws->nrows_built = ws->nrows = ws->rows_cap = node_lp->data->nrows;
    ws->nmodel_rows = problem != nullptr && problem->data != nullptr ? std::min(problem->data->nrows, ws->nrows) : 0;
    ws->dim = ws->ncols + ws->nrows;
    ws->lattice = state != nullptr ? static_cast<value_lattice*>(state->parts[kPartValueLattice].current) : nullptr;
    *out = ws;
    return 0;
}

int cutgen_build_rows(zlmenv* env, cutgen_workspace* ws, const zlmlp* problem, const zlmlp* node_lp) {
    const lp_data* d = node_lp->data;
    const std::int32_t n = ws->ncols, m = ws->nrows;
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += d->matcnt[j];
    const std::int64_t cap = nnz + m;
    int st = 0;
    st = st ? st : alloc(env, &ws->row_beg, m);
    st = st ? st : alloc(env, &ws->row_end, m);
    st = st ? st : alloc(env, &ws->row_ind, cap);
    st = st ? st : alloc(env, &ws->row_val, cap);
    st = st ? st : alloc(env, &ws->rhs, m);
    st = st ? st : alloc(env, &ws->sense, m);
    st = st ? st : alloc(env, &ws->ctype, n + m);
    st = st ? st : alloc(env, &ws->row_cut_status, m);
    if (st != 0) return st;
    detclock* ticks = clk_current(env);
    // Counting pass, then fill: each row keeps one place for its slack.
    for (std::int32_t i = 0; i < m; ++i) ws->row_end[i] = 0;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) ++ws->row_end[d->matind[k]];
    std::int64_t p = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int64_t len = ws->row_end[i];
        ws->row_beg[i] = p;
        ws->row_end[i] = p;
        p += len + 1;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
            const std::int32_t i = d->matind[k];
            ws->row_ind[ws->row_end[i]] = j;
            ws->row_val[ws->row_end[i]++] = d->matval[k] * row_scale(d, i) * col_scale(d, j);
        }
    }
    for (std::int32_t j = 0; j < n; ++j) ws->ctype[j] = column_type(problem, j);
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int64_t b = ws->row_beg[i];
        mpre_order_entries(static_cast<std::int32_t>(ws->row_end[i] - b), ws->row_ind + b, ws->row_val + b, ws->ctype,
                           ticks);
        ws->sense[i] = d->sense[i];
        ws->rhs[i] = d->rhs[i] * row_scale(d, i);
        ws->row_cut_status[i] = i < ws->nmodel_rows ? 0 : kCutgenOriginMixed;
        ws->ctype[n + i] = 'C';
        if (d->sense[i] != 'E') {
            ws->row_ind[ws->row_end[i]] = n + i;
            ws->row_val[ws->row_end[i]++] = d->sense[i] == 'L' ? 1.0 : -1.0;
        }
    }
    clk_charge(ticks, 3u * static_cast<std::uint64_t>(cap));
    // The rows are packed with gaps where 'E' rows have no slack; nnz
    // counts the used span.
    ws->nnz = ws->nnz_built = ws->nnz_cap = p;
    ws->priv_ind = ws->row_ind;
    ws->priv_val = ws->row_val;
    return 0;
}

void cutgen_slack_bounds_ranged(cutgen_workspace* ws, const zlmlp* node_lp, double* lb, double* ub) {
    cutgen_slack_bounds(ws, lb, ub);
    const lp_data* d = node_lp->data;
    if (d->rngval == nullptr) return;
    // A ranged row a x - s = rhs keeps s within its range.
    for (std::int32_t i = 0; i < ws->nrows; ++i) {
        if (d->sense[i] != 'R') continue;
        const double r = d->rngval[i] * row_scale(d, i);
        lb[ws->ncols + i] = std::min(0.0, r);
        ub[ws->ncols + i] = std::max(0.0, r);
    }
}

int cutgen_refresh_bounds(zlmenv* env, cutgen_workspace* ws, const zlmlp* node_lp, mip_solve_state* state) {
    const std::int32_t n = ws->ncols;
    const double* slb = state != nullptr ? state->global_lb : nullptr;
    const double* sub = state != nullptr ? state->global_ub : nullptr;
    // Other threads tighten the global bounds under the state's write lock:
    // read them under the read lock, trying first so that the wait is only
    // measured when there is one.
    const bool locked = state != nullptr && state->lock_ready != 0 && slb != nullptr;
    if (locked && pthread_rwlock_tryrdlock(&state->lock) != 0) {
        const double start = clk_wall_seconds();
        pthread_rwlock_rdlock(&state->lock);
        env->lock_wait_seconds += clk_wall_since(start);
    }
    const lp_data* d = node_lp->data;
    for (std::int32_t j = 0; j < n; ++j) {
        ws->lb_glob[j] = slb != nullptr ? slb[j] : user_bound(d, j, d->lb[j]);
        ws->ub_glob[j] = sub != nullptr ? sub[j] : user_bound(d, j, d->ub[j]);
    }
    if (locked) pthread_rwlock_unlock(&state->lock);
    cutgen_slack_bounds_ranged(ws, node_lp, ws->lb_glob, ws->ub_glob);
    clk_charge(clk_current(env), 2u * static_cast<std::uint64_t>(ws->dim));
    return 0;
}

int cutgen_build_vub_links(zlmenv* env, cutgen_workspace* ws, const mip_solve_state* state) {
    const std::int32_t n = ws->ncols, m = ws->nrows;
    if (int st = alloc(env, &ws->vub_link, n + m)) return st;
    for (std::int32_t j = 0; j < n + m; ++j) ws->vub_link[j] = -1;
    const auto* table =
        state != nullptr ? static_cast<const implication_table*>(state->parts[kPartImplTable].current) : nullptr;
    const std::int32_t* sw = impl_switch_columns(table);
    if (sw != nullptr) {
        for (std::int32_t j = 0; j < n; ++j)
            if (sw[j] >= 0 && std::fabs(ws->lb_glob[j]) <= 1e-10) ws->vub_link[j] = sw[j];
        return 0;
    }
    // Without implications, the rows x_j - u y <= 0 (or -x_j + u y >= 0)
    // with y binary and x_j >= 0 state the same switches.
    for (std::int32_t i = 0; i < m; ++i) {
        const char s = ws->sense[i];
        if (s != 'L' && s != 'G') continue;
        if (ws->rhs[i] != 0.0) continue;
        const std::int64_t b = ws->row_beg[i], e = ws->row_end[i] - 1;  // the slack is last
        if (e - b != 2) continue;
        const double sign = s == 'L' ? 1.0 : -1.0;
        std::int32_t x = -1, y = -1;
        for (std::int64_t k = b; k < e; ++k) {
            const std::int32_t j = ws->row_ind[k];
            const double a = sign * ws->row_val[k];
            if (ws->ctype[j] == 'B' && a < 0.0) y = j;
            else if (a > 0.0) x = j;
        }
        if (x < 0 || y < 0 || std::fabs(ws->lb_glob[x]) > 1e-10 || ws->vub_link[x] >= 0) continue;
        ws->vub_link[x] = y;
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(ws->nnz));
    return 0;
}

int cutgen_build_points(zlmenv* env, cutgen_workspace* ws, const zlmlp* node_lp, mip_solve_state* state) {
    const std::int32_t n = ws->ncols, m = ws->nrows;
    if (int st = alloc(env, &ws->xlp, n + m)) return st;
    const double* x = node_lp->solution != nullptr ? node_lp->solution->x : nullptr;
    for (std::int32_t j = 0; j < n; ++j) ws->xlp[j] = x != nullptr ? x[j] / col_scale(node_lp->data, j) : 0.0;
    // A usable incumbent: column values that the search itself found.
    incumbent_store* inc = state != nullptr ? state->incumbents : nullptr;
    mem_free_env(env, &ws->xinc);
    if (inc != nullptr && inc_has_x(inc) && inc_get_submit_flag(inc) == 0) {
        if (int st = alloc(env, &ws->xinc, n + m)) return st;
        if (inc_copy_x_range(env, inc, 0, n - 1, ws->xinc) != 0) mem_free_env(env, &ws->xinc);
    }
    for (double* pt : {ws->xlp, ws->xinc}) {
        if (pt == nullptr) continue;
        for (std::int32_t i = 0; i < m; ++i) {
            if (ws->sense[i] == 'E') {
                pt[n + i] = 0.0;
                continue;
            }
            double r = ws->rhs[i];
            const std::int64_t e = ws->row_end[i] - 1;
            for (std::int64_t k = ws->row_beg[i]; k < e; ++k) r -= ws->row_val[k] * pt[ws->row_ind[k]];
            pt[n + i] = r * ws->row_val[e];
        }
    }
    clk_charge(clk_current(env), 3u * static_cast<std::uint64_t>(ws->nnz));
    return 0;
}

int cutgen_setup(zlmenv* env, cutgen_workspace* ws, const zlmlp* problem, const zlmlp* node_lp,
                 mip_solve_state* state) {
    if (ws == nullptr) return 1004;
    if (ws->row_beg == nullptr) {
        if (int st = cutgen_build_rows(env, ws, problem, node_lp)) return st;
        if (int st = alloc(env, &ws->lb_glob, ws->ncols + ws->nrows)) return st;
        if (int st = alloc(env, &ws->ub_glob, ws->ncols + ws->nrows)) return st;
    }
    if (int st = cutgen_refresh_bounds(env, ws, node_lp, state)) return st;
    if (ws->vub_link == nullptr)
        if (int st = cutgen_build_vub_links(env, ws, state)) return st;
    if (ws->xlp == nullptr)
        if (int st = cutgen_build_points(env, ws, node_lp, state)) return st;
    return 0;
}

}  // namespace zelmo
