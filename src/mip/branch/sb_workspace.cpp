// The trial workspace of strong branching: how the node LP is borrowed.
// The node's solution record, factor and stored basis are set aside for the
// whole call and the problem works on copies; before every trial the copies
// are made the node's again (the factor by a copy, never a factorization);
// trial bounds are written into the problem data and undone from saved
// values in reverse order; the close puts the node's records back.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "gencons/indicators.hpp"
#include "lu/lu.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/strong_branch.hpp"
#include "mip/ind_search.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// A change code that clears the status and drops every record derived from
// the basis (factor, solution, row-wise matrix, primal state).
constexpr std::int32_t kChgDropBasisRecords = 46;

int copy_factor(zlmenv* env, zlmlp* lp, const lu_factor* src) { return lu_copy_from(env, lp, src); }

void set_bounds_counted(zlmlp* lp, std::int32_t col, detclock* counter, double lower, double upper) {
    sb_set_column_bounds(lp, col, counter, lower, upper);
}

}  // namespace

sb_factor_copy_fn sb_factor_copy = copy_factor;

bool sb_has_implications(const ind_table* t, std::int32_t col, std::int32_t ncols) {
    if (t == nullptr || t->ind_begin == nullptr || col < 0 || col >= ncols) return false;
    return t->ind_begin[col + 1] > t->ind_begin[col];
}

int sb_ws_alloc(zlmenv* env, zlmlp* lp, std::int32_t cap, sb_workspace* ws) {
    std::memset(ws, 0, sizeof *ws);
    ws->env = env;
    ws->lp = lp;
    ws->trial_col = -1;
    ws->cap = cap;
    const lp_data* d = lp->data;
    ws->basis_pos = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(d->ncols) + 1);
    if (ws->basis_pos == nullptr) return ZLMERR_NO_MEMORY;
    if (cap > 0) {
        ws->saved_lb = mem_env_alloc_array<double>(env, 2 * static_cast<std::int64_t>(cap));
        ws->marks = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(d->ncols) + 1);
        int err = 0;
        ws->changes = node_bdlist_create(env, &err);
        if (ws->saved_lb == nullptr || ws->marks == nullptr || ws->changes == nullptr ||
            node_bdlist_reserve(env, ws->changes, cap) != 0)
            return ZLMERR_NO_MEMORY;
        ws->saved_ub = ws->saved_lb + cap;
        std::memset(ws->marks, 0, sizeof(std::int32_t) * static_cast<std::size_t>(d->ncols));
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->ncols));
    return 0;
}

int sb_ws_open(sb_workspace* ws) {
    zlmenv* env = ws->env;
    zlmlp* lp = ws->lp;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    if (const dual_simplex_state* ds = lp->dspx; ds != nullptr) {
        if (ds->weights != nullptr && ds->nweights == m && m > 0) {
            ws->node_weights = mem_env_alloc_array<double>(env, m);
            if (ws->node_weights == nullptr) return ZLMERR_NO_MEMORY;
            std::memcpy(ws->node_weights, ds->weights, sizeof(double) * static_cast<std::size_t>(m));
        }
        ws->node_nweights = ds->nweights;
        ws->node_phase = ds->phase;
        ws->node_dual_iterations = ds->iterations;
        ws->node_primal_infeas = ds->primal_infeas;
        ws->node_dual_infeas = ds->dual_infeas;
        ws->node_values_epoch = ds->values_epoch;
        ws->node_infeasible_pos = ds->infeasible_pos;
    }
    for (std::int32_t j = 0; j < d->ncols; ++j) ws->basis_pos[j] = -1;
    const lp_solution* s = lp->solution;
    for (std::int32_t r = 0; r < m; ++r)
        if (s->head[r] >= 0 && s->head[r] < d->ncols) ws->basis_pos[s->head[r]] = r;
    // Detach; from here on the close must run.
    ws->node_solution = lp->solution;
    ws->node_factor = lp->factor;
    ws->node_basis = lp->basis;
    lp->solution = nullptr;
    lp->factor = nullptr;
    lp->basis = nullptr;
    ws->open = 1;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(d->ncols));
    return lp_solution_prepare(env, lp, kAlgDual);
}

int sb_restore_node_basis(sb_workspace* ws) {
    zlmenv* env = ws->env;
    zlmlp* lp = ws->lp;
    const lp_data* d = lp->data;
    if (lp->solution == nullptr || lp->solution->method != kAlgDual)
        if (int rc = lp_solution_prepare(env, lp, kAlgDual); rc != 0) return rc;
    sb_copy_solution(d, lp->solution, ws->node_solution, false);
    if (dual_simplex_state* ds = lp->dspx; ds != nullptr) {
        if (ws->node_weights != nullptr && ds->weights != nullptr) {
            std::memcpy(ds->weights, ws->node_weights, sizeof(double) * static_cast<std::size_t>(d->nrows));
            ds->nweights = d->nrows;
        } else {
            // Unit weights: the run starts its rule afresh.
            ds->nweights = 0;
        }
    }
    const std::uint64_t nv = static_cast<std::uint64_t>(d->colcap) + 5 * static_cast<std::uint64_t>(d->nrows);
    clk_charge_env(env, 2 * nv);
    if (ws->node_factor == nullptr) {
        if (lp->factor != nullptr) lu_invalidate_owned(env, lp);
        return 0;
    }
    if (int rc = sb_factor_copy(env, lp, ws->node_factor); rc != 0) {
        chg_notify(env, lp, kChgDropBasisRecords);
        return rc;
    }
    return 0;
}

void sb_set_column_bounds(zlmlp* lp, std::int32_t col, detclock* counter, double lower, double upper) {
    lp_data* d = lp->data;
    if (col < 0 || col >= d->ncols) return;
    d->lb[col] = lower;
    d->ub[col] = upper;
    // The simplex keeps a classification of the bounds (which columns are
    // fixed and the values it took them out at) until it is told they
    // changed; a trial's bounds written behind its back would otherwise be
    // put back by a later basis operation on the node.
    lp_clear_simplex_flag(lp);
    lp_clear_simplex_flag2(lp);
    clk_charge(counter, 2);
}

void sb_apply_trial_bounds(sb_workspace* ws, std::int32_t col, double lower, double upper, int with_list) {
    zlmlp* lp = ws->lp;
    lp_data* d = lp->data;
    detclock* counter = clk_current(ws->env);
    const double* scale = lp_is_scaled(lp) ? d->colscale : nullptr;
    if (col >= 0 && col < d->ncols) {
        ws->trial_col = col;
        ws->trial_lb = d->lb[col];
        ws->trial_ub = d->ub[col];
        set_bounds_counted(lp, col, counter, lower, upper);
    }
    if (with_list == 0 || ws->changes == nullptr) return;
    bound_change_list* list = ws->changes;
    for (std::int32_t k = 0; k < list->count; ++k) {
        const std::int32_t j = list->column[k];
        if (j < 0 || j >= d->ncols) continue;
        ws->saved_lb[k] = d->lb[j];
        ws->saved_ub[k] = d->ub[j];
        const double v = scale != nullptr ? list->value[k] * scale[j] : list->value[k];
        double lo = d->lb[j], hi = d->ub[j];
        switch (list->kind[k]) {
            case 'L': if (v > lo) lo = v; break;
            case 'U': if (v < hi) hi = v; break;
            case 'B':
                if (v > lo) lo = v;
                if (v < hi) hi = v;
                break;
            default: lo = hi = 0.0; break;
        }
        set_bounds_counted(lp, j, counter, lo, hi);
    }
}

void sb_undo_trial_bounds(sb_workspace* ws) {
    zlmlp* lp = ws->lp;
    detclock* counter = clk_current(ws->env);
    if (bound_change_list* list = ws->changes; list != nullptr) {
        for (std::int32_t k = list->count - 1; k >= 0; --k) {
            sb_set_column_bounds(lp, list->column[k], counter, ws->saved_lb[k], ws->saved_ub[k]);
            clk_charge(counter, 3);
        }
        node_bdlist_clear(list);
    }
    if (ws->trial_col >= 0) sb_set_column_bounds(lp, ws->trial_col, counter, ws->trial_lb, ws->trial_ub);
    ws->trial_col = -1;
}

int sb_probe_bound_changes(double* lower, double* upper, const double* colscale, const bound_change_list* list,
                           double* saved_lb, double* saved_ub, detclock* counter) {
    if (list == nullptr || list->count == 0) return 0;
    for (std::int32_t k = 0; k < list->count; ++k) {
        const std::int32_t j = list->column[k];
        saved_lb[k] = lower[j];
        saved_ub[k] = upper[j];
        const double v = colscale != nullptr ? list->value[k] * colscale[j] : list->value[k];
        const char kind = list->kind[k];
        if ((kind == 'L' || kind == 'B') && v > lower[j]) lower[j] = v;
        if ((kind == 'U' || kind == 'B') && v < upper[j]) upper[j] = v;
    }
    // Back in reverse order, so that two changes of one column end on the
    // bounds from before the first.
    int crossed = 0;
    for (std::int32_t k = list->count - 1; k >= 0; --k) {
        const std::int32_t j = list->column[k];
        if (lower[j] > upper[j] + 1e-10) crossed = 1;
        lower[j] = saved_lb[k];
        upper[j] = saved_ub[k];
    }
    clk_charge(counter, 11 * static_cast<std::uint64_t>(list->count));
    return crossed;
}

int sb_probe_implied_changes(sb_workspace* ws, const ind_table* table, std::int32_t col, int up, int* status) {
    *status = 0;
    zlmlp* lp = ws->lp;
    lp_data* d = lp->data;
    if (ws->changes == nullptr) return 0;
    node_bdlist_clear(ws->changes);
    const char kind = up ? 'L' : 'U';
    const double value = up ? 1.0 : 0.0;
    detclock* counter = clk_current(ws->env);
    *status = ind_implied_fixings(ws->env, lp, table, 1, &col, &kind, &value, ws->marks, ws->changes, counter);
    if (*status != 0) return 0;
    return sb_probe_bound_changes(d->lb, d->ub, lp_is_scaled(lp) ? d->colscale : nullptr, ws->changes, ws->saved_lb,
                                  ws->saved_ub, counter);
}

int sb_ws_close(sb_workspace* ws, int success, std::int32_t node_status) {
    zlmenv* env = ws->env;
    zlmlp* lp = ws->lp;
    sb_undo_trial_bounds(ws);
    if (ws->open) {
        // The working records go; the node's come back.
        lu_free_owned(env, lp);
        lp_drop_solution(env, lp);
        lp_drop_basis(env, lp);
        lp->solution = ws->node_solution;
        lp->factor = ws->node_factor;
        lp->basis = ws->node_basis;
        if (dual_simplex_state* ds = lp->dspx; ds != nullptr) {
            if (ws->node_weights != nullptr && ds->weights != nullptr)
                std::memcpy(ds->weights, ws->node_weights, sizeof(double) * static_cast<std::size_t>(lp->data->nrows));
            ds->nweights = ws->node_weights != nullptr ? ws->node_nweights : 0;
            ds->phase = ws->node_phase;
            ds->iterations = ws->node_dual_iterations;
            ds->primal_infeas = ws->node_primal_infeas;
            ds->dual_infeas = ws->node_dual_infeas;
            ds->values_epoch = ws->node_values_epoch;
            ds->infeasible_pos = ws->node_infeasible_pos;
        }
        ws->open = 0;
        lp->status = success ? node_status : 0;
    }
    mem_free_env(env, &ws->node_weights);
    mem_free_env(env, &ws->basis_pos);
    mem_free_env(env, &ws->saved_lb);
    mem_free_env(env, &ws->marks);
    if (ws->changes != nullptr) node_bdlist_free(env, &ws->changes);
    ws->saved_ub = nullptr;
    return 0;
}

// Solution arrays of a simplex record: per-variable arrays have room for
// the column capacity plus three per row, per-row arrays one per row. The
// QP trials also carry the two per-row working arrays, which the QP simplex
// resumes from; the LP dual simplex rebuilds its own.
void sb_copy_solution(const lp_data* d, lp_solution* dst, const lp_solution* src, bool row_work) {
    const std::size_t m = static_cast<std::size_t>(d->nrows);
    const std::size_t nv = static_cast<std::size_t>(d->colcap) + 3 * m;
    dst->current = src->current;
    dst->exists = src->exists;
    dst->aux_flag = src->aux_flag;
    dst->method = src->method;
    dst->pfeas = src->pfeas;
    dst->dfeas = src->dfeas;
    std::memcpy(dst->counters, src->counters, sizeof dst->counters);
    dst->sol_mark = src->sol_mark;
    std::memcpy(dst->sol_values, src->sol_values, sizeof dst->sol_values);
    dst->sol_value_count = src->sol_value_count;
    dst->sol_int = src->sol_int;
    if (m > 0) {
        std::memcpy(dst->pi, src->pi, sizeof(double) * m);
        std::memcpy(dst->xbasic, src->xbasic, sizeof(double) * m);
        std::memcpy(dst->head, src->head, sizeof(std::int32_t) * m);
        if (row_work && dst->row_work_b != nullptr && src->row_work_b != nullptr)
            std::memcpy(dst->row_work_b, src->row_work_b, sizeof(double) * m);
        if (row_work && dst->row_work_c != nullptr && src->row_work_c != nullptr)
            std::memcpy(dst->row_work_c, src->row_work_c, sizeof(double) * m);
    }
    std::memcpy(dst->dj, src->dj, sizeof(double) * nv);
    std::memcpy(dst->vstat, src->vstat, sizeof(std::int32_t) * nv);
    dst->psuper.count = 0;
    dst->dsuper.count = 0;
}

// The objective limit a trial runs under: far enough beyond z that it never
// stops a trial early, yet inside the caller's own objective limits.
double sb_trial_cutoff(double z, double sense, double obj_lower, double obj_upper) {
    double scale = 1.0;
    while (scale < std::fabs(z) && scale < 1e300) scale *= 10.0;
    double c = sense * 1e5 * scale;
    if (sense > 0 && c > obj_upper) c = obj_upper + 1e-10 * std::fabs(obj_upper);
    if (sense < 0 && obj_lower > c) c = obj_lower - 1e-10 * std::fabs(obj_lower);
    return c;
}

// Room for the fixings of one trial: an indicator's pair of implications,
// or the members of the largest listed set.
std::int32_t sb_fixing_capacity(const sb_request* q) {
    std::int32_t cap = q->indicators != nullptr ? 2 * q->indicators->count : 0;
    for (std::int32_t k = 0; k < q->nsets && q->sets != nullptr; ++k) {
        const std::int32_t s = q->set_list[k];
        if (s < 0 || s >= q->sets->count) continue;
        const auto size = static_cast<std::int32_t>(q->sets->begin[s + 1] - q->sets->begin[s]);
        if (size > cap) cap = size;
    }
    // Set trials always work through the list, empty sets too.
    if (q->nsets > 0 && cap < 1) cap = 1;
    return cap;
}

}  // namespace zelmo
