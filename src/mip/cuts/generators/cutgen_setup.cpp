// Bringing a cut-generation workspace up to date for a node LP: the
// row-wise copy with explicit slacks, global bounds read under the solve
// state's lock, the variable-upper-bound switches, and the points.
#include <pthread.h>

#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "mip/callbacks/callback_queries.hpp"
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

// The solve state's type array over columns and model slacks.
char* state_types(const mip_solve_state* state) {
    if (state->ext_types.current != nullptr) return static_cast<char*>(state->ext_types.current);
    return static_cast<char*>(state->parts[kPartExtTypeCopy].current);
}

// The solve state's row view can stand for the model rows when it describes
// them in the workspace's units: same columns and rows as the model, every
// array present, and a model problem that holds its data unscaled.
bool state_rows_usable(const zlmlp* problem, const zlmlp* node_lp, const mip_solve_state* state) {
    if (state == nullptr || problem == nullptr || problem->data == nullptr || lp_is_scaled(problem)) return false;
    const lp_data* d = problem->data;
    return state->row_begin.current != nullptr && state->row_end_slack.current != nullptr &&
           state->row_col.current != nullptr && state->row_val.current != nullptr &&
           state_types(state) != nullptr && state->rv_nrows == d->nrows && state->rv_ncols == d->ncols &&
           node_lp->data->ncols == d->ncols && node_lp->data->nrows >= d->nrows;
}

}  // namespace

int cutgen_ws_create(zlmenv* env, cutgen_workspace** out, const zlmlp* problem, const zlmlp* node_lp,
                     const mip_solve_state* state, int own_rows, int all_rows) {
    *out = nullptr;
    auto* ws = static_cast<cutgen_workspace*>(mem_env_calloc(env, 1, sizeof(cutgen_workspace)));
    if (ws == nullptr) return 1001;
    // Shared mode borrows the model rows of the solve state; without a
    // usable row view there the rows are built from the node LP, whose
    // model rows come first.
    ws->own_rows = own_rows != 0 || !state_rows_usable(problem, node_lp, state) ? 1 : 0;
    ws->all_rows = all_rows;
    ws->ncols = node_lp->data->ncols;
    ws->nmodel_rows = problem != nullptr && problem->data != nullptr ? std::min(problem->data->nrows, node_lp->data->nrows) : 0;
    ws->nrows_built = ws->nrows = ws->rows_cap = ws->own_rows ? node_lp->data->nrows : ws->nmodel_rows;
    ws->dim = ws->ncols + ws->nrows;
    ws->lattice = state != nullptr ? static_cast<value_lattice*>(state->parts[kPartValueLattice].current) : nullptr;
    *out = ws;
    return 0;
}

namespace {

// Shared mode: the model rows as the solve state keeps them (slack entry
// last, same layout), the model's own rhs and senses.
int borrow_rows(zlmenv* env, cutgen_workspace* ws, const zlmlp* problem, const mip_solve_state* state) {
    ws->row_beg = static_cast<std::int64_t*>(state->row_begin.current);
    ws->row_end = static_cast<std::int64_t*>(state->row_end_slack.current);
    ws->row_ind = static_cast<std::int32_t*>(state->row_col.current);
    ws->row_val = static_cast<double*>(state->row_val.current);
    ws->ctype = state_types(state);
    ws->rhs = problem->data->rhs;
    ws->sense = problem->data->sense;
    ws->nnz = state->rv_nentries;
    ws->row_cut_status =
        static_cast<std::int32_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(std::max(ws->nrows, 1)), sizeof(std::int32_t)));
    return ws->row_cut_status == nullptr ? 1001 : 0;
}

// v is integral when v - floor(v + 1e-10) <= 1e-10.
bool integral_value(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

}  // namespace

int cutgen_build_rows(zlmenv* env, cutgen_workspace* ws, const zlmlp* problem, const zlmlp* node_lp) {
    return cutgen_build_rows_typed(env, ws, problem, node_lp, nullptr);
}

int cutgen_build_rows_typed(zlmenv* env, cutgen_workspace* ws, const zlmlp* problem, const zlmlp* node_lp,
                            const char* model_types) {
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
    cutgen_row_cache* cache = ws->row_cache;
    if (cache != nullptr) cutgen_row_cache_begin(env, cache, n, ws->ctype, m, nnz);
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int64_t b = ws->row_beg[i];
        const auto len = static_cast<std::int32_t>(ws->row_end[i] - b);
        if (cache != nullptr) cutgen_row_cache_order(cache, len, ws->row_ind + b, ws->row_val + b, ws->ctype, ticks);
        else mpre_order_entries(len, ws->row_ind + b, ws->row_val + b, ws->ctype, ticks);
        ws->sense[i] = d->sense[i];
        ws->rhs[i] = d->rhs[i] * row_scale(d, i);
        ws->row_cut_status[i] = i < ws->nmodel_rows ? 0 : kCutgenOriginMixed;
        ws->ctype[n + i] = 'C';
        if (d->sense[i] != 'E') {
            ws->row_ind[ws->row_end[i]] = n + i;
            ws->row_val[ws->row_end[i]++] = d->sense[i] == 'L' ? 1.0 : -1.0;
        }
    }
    // Slack types: the model slacks as the solve state types them; the
    // other rows get an integer slack when the rhs and every coefficient are
    // integral over integer columns.
    for (std::int32_t i = 0; i < m; ++i) {
        if (i < ws->nmodel_rows && model_types != nullptr) {
            ws->ctype[n + i] = model_types[n + i];
            continue;
        }
        if (ws->sense[i] == 'E' || !integral_value(ws->rhs[i])) continue;
        bool integral = true;
        for (std::int64_t k = ws->row_beg[i]; k < ws->row_end[i] - 1 && integral; ++k)
            integral = ws->ctype[ws->row_ind[k]] != 'C' && integral_value(ws->row_val[k]);
        if (integral) ws->ctype[n + i] = 'I';
    }
    if (cache != nullptr) cutgen_row_cache_end(env, cache);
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
    for (std::int32_t i = 0; i < ws->nrows && i < d->nrows; ++i) {
        if (d->sense[i] != 'R') continue;
        const double r = d->rngval[i] * row_scale(d, i);
        lb[ws->ncols + i] = std::min(0.0, r);
        ub[ws->ncols + i] = std::min(ub[ws->ncols + i], std::max(0.0, r));
    }
}

namespace {

// Takes the solve state's lock, trying first: only a real wait is timed
// and added to the environment's lock-wait total.
void lock_state(zlmenv* env, mip_solve_state* state, bool write) {
    if ((write ? pthread_rwlock_trywrlock(&state->lock) : pthread_rwlock_tryrdlock(&state->lock)) == 0) return;
    const double start = clk_wall_seconds();
    if (write) pthread_rwlock_wrlock(&state->lock);
    else pthread_rwlock_rdlock(&state->lock);
    env->lock_wait_seconds += clk_wall_since(start);
}

// The solve state keeps bounds for the slacks of its model rows in the
// same units as the workspace when its row view matches the workspace's
// model rows (the view is built from the unscaled model).
bool state_slacks_usable(const cutgen_workspace* ws, const zlmlp* problem, const mip_solve_state* state) {
    return state != nullptr && state->global_lb != nullptr && state->global_ub != nullptr && problem != nullptr &&
           problem->data != nullptr && !lp_is_scaled(problem) && state->rv_ncols == ws->ncols &&
           state->rv_nrows == ws->nmodel_rows;
}

// Model slacks: the workspace's bound and the one the solve state keeps
// are intersected, and a finite upper bound the state does not know yet is
// handed to it for every later reader. The lower bound is never written.
void merge_model_slacks(zlmenv* env, cutgen_workspace* ws, mip_solve_state* state) {
    const bool locked = state->lock_ready != 0;
    if (locked) lock_state(env, state, true);
    const std::int32_t n = ws->ncols;
    for (std::int32_t i = 0; i < ws->nmodel_rows; ++i) {
        const std::int32_t k = n + i;
        ws->lb_glob[k] = std::max(state->global_lb[k], ws->lb_glob[k]);
        ws->ub_glob[k] = std::min(state->global_ub[k], ws->ub_glob[k]);
        if (ws->ub_glob[k] < 1e20 && ws->ub_glob[k] < state->global_ub[k]) state->global_ub[k] = ws->ub_glob[k];
    }
    if (locked) pthread_rwlock_unlock(&state->lock);
    clk_charge(clk_current(env), 3u * static_cast<std::uint64_t>(ws->nmodel_rows));
}

}  // namespace

int cutgen_refresh_bounds(zlmenv* env, cutgen_workspace* ws, const zlmlp* node_lp, mip_solve_state* state) {
    const std::int32_t n = ws->ncols;
    const double* slb = state != nullptr ? state->global_lb : nullptr;
    const double* sub = state != nullptr ? state->global_ub : nullptr;
    // Other threads tighten the global bounds under the state's write lock:
    // they are copied under the read lock (values are the same as an
    // unlocked copy whenever no one writes).
    const bool locked = state != nullptr && state->lock_ready != 0 && slb != nullptr;
    if (locked) lock_state(env, state, false);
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

int cutgen_build_redcosts(zlmenv* env, cutgen_workspace* ws, const zlmlp* node_lp) {
    if (!lp_has_dual_solution(node_lp)) return 0;
    const std::int32_t n = ws->ncols, m = ws->nrows;
    if (int st = alloc(env, &ws->redcost, n + m)) return st;
    // The model's units: the read unscales a scaled node LP. A failed read
    // leaves the reduced costs absent; it is not an error.
    auto* lp = const_cast<zlmlp*>(node_lp);
    if (lp_solution_core(env, lp, nullptr, nullptr, nullptr, ws->redcost + n, nullptr, ws->redcost, 0, m - 1, 0,
                         n - 1) != 0) {
        mem_free_env(env, &ws->redcost);
        return 0;
    }
    for (std::int32_t j = 0; j < n; ++j)
        if (std::fabs(ws->redcost[j]) < 1e-6) ws->redcost[j] = 0.0;
    // The slack of row i has reduced cost -pi(i) (+pi(i) for a 'G' row,
    // whose slack enters with -1).
    for (std::int32_t i = 0; i < m; ++i) {
        double& r = ws->redcost[n + i];
        if (std::fabs(r) < 1e-6) r = 0.0;
        else if (ws->sense[i] != 'G') r = -r;
    }
    clk_charge(clk_current(env), 2u * static_cast<std::uint64_t>(n + m));
    return 0;
}

int cutgen_build_basis(zlmenv* env, cutgen_workspace* ws, const zlmlp* node_lp) {
    if (!lp_has_basis(node_lp)) return 0;
    const std::int32_t n = ws->ncols, rows = node_lp->data->nrows;
    if (int st = alloc(env, &ws->bstat, static_cast<std::int64_t>(n) + rows)) return st;
    if (lp_get_base(env, const_cast<zlmlp*>(node_lp), ws->bstat, ws->bstat + n) != 0) mem_free_env(env, &ws->bstat);
    clk_charge(clk_current(env), static_cast<std::uint64_t>(n + rows));
    return 0;
}

int cutgen_local_bounds(zlmenv* env, cutgen_workspace* ws, mip_solve_state* state, zlmlp* node_lp,
                        search_controls* controls) {
    if (ws == nullptr) return 1004;
    const std::int32_t n = ws->ncols;
    int st = 0;
    if (ws->lb_loc == nullptr) st = alloc(env, &ws->lb_loc, ws->dim);
    if (st == 0 && ws->ub_loc == nullptr) st = alloc(env, &ws->ub_loc, ws->dim);
    if (st == 0 && n > 0) {
        const int rc = mpre_round_int_bounds(env, state, node_lp, controls, ws->ctype, 0, ws->lb_loc, ws->ub_loc,
                                             nullptr, 0, n - 1, nullptr);
        st = rc < 0 ? -rc : rc;
    }
    if (st != 0) {
        mem_free_env(env, &ws->lb_loc);
        mem_free_env(env, &ws->ub_loc);
        return st;
    }
    // The node LP holds its bounds in its own units: back to the model's.
    for (std::int32_t j = 0; j < n; ++j) {
        ws->lb_loc[j] = user_bound(node_lp->data, j, ws->lb_loc[j]);
        ws->ub_loc[j] = user_bound(node_lp->data, j, ws->ub_loc[j]);
    }
    cutgen_slack_bounds_ranged(ws, node_lp, ws->lb_loc, ws->ub_loc);
    clk_charge(clk_current(env), 2u * static_cast<std::uint64_t>(ws->dim));
    return 0;
}

int cutgen_private_matrix(zlmenv* env, cutgen_workspace* ws) {
    if (ws == nullptr) return 1004;
    if (ws->priv_ind != nullptr) return 0;
    int st = alloc(env, &ws->priv_ind, ws->nnz);
    if (st == 0) st = alloc(env, &ws->priv_val, ws->nnz);
    if (st != 0) {
        mem_free_env(env, &ws->priv_ind);
        mem_free_env(env, &ws->priv_val);
        return st;
    }
    std::copy_n(ws->row_ind, ws->nnz, ws->priv_ind);
    std::copy_n(ws->row_val, ws->nnz, ws->priv_val);
    clk_charge(clk_current(env), 2u * static_cast<std::uint64_t>(ws->nnz));
    return 0;
}

int cutgen_setup(zlmenv* env, cutgen_workspace* ws, const zlmlp* problem, const zlmlp* node_lp,
                 mip_solve_state* state) {
    if (ws == nullptr) return 1004;
    const bool state_slacks = state_slacks_usable(ws, problem, state);
    if (ws->row_beg == nullptr) {
        if (ws->own_rows) {
            const char* types = state_slacks ? state_types(state) : nullptr;
            if (int st = cutgen_build_rows_typed(env, ws, problem, node_lp, types)) return st;
            if (int st = cutgen_cut_row_statuses(env, ws, problem, state)) return st;
        } else if (int st = borrow_rows(env, ws, problem, state)) {
            return st;
        }
        if (int st = alloc(env, &ws->lb_glob, ws->ncols + ws->nrows)) return st;
        if (int st = alloc(env, &ws->ub_glob, ws->ncols + ws->nrows)) return st;
    }
    if (int st = cutgen_refresh_bounds(env, ws, node_lp, state)) return st;
    if (state_slacks) merge_model_slacks(env, ws, state);
    if (ws->vub_link == nullptr)
        if (int st = cutgen_build_vub_links(env, ws, state)) return st;
    if (ws->xlp == nullptr) {
        if (int st = cutgen_build_points(env, ws, node_lp, state)) return st;
        // Reduced costs and basis describe the node LP of the first set-up,
        // like the points.
        if (int st = cutgen_build_redcosts(env, ws, node_lp)) return st;
        if (int st = cutgen_build_basis(env, ws, node_lp)) return st;
    }
    return 0;
}

}  // namespace zelmo
