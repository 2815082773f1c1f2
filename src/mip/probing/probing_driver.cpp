// Root probing: which binaries to probe and in what order, the work budget
// of the level, the worker count, the probing context over the solve
// state's global bounds, and the summary of what probing found.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/core_presolve.hpp"
#include "mip/debug_solution.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probe_engine.hpp"
#include "mip/probing/probing_run.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kHiddenCliqueBudget = 2071;
constexpr int kHiddenProbeWorkers = 2153;
constexpr int kHiddenReducedCosts = 2112;
// A relaxation value this close to 0 or 1 is not fractional.
constexpr double kLoopFractional = 1e-5;

double level_budget(zlmenv* env, int level, std::int32_t n) {
    if (param_dbl(env, ZLM_PARAM_PROBETIME) < 1e75 || param_dbl(env, ZLM_PARAM_PROBEDETTIME) < 1e75) return 1e75;
    const double cols = static_cast<double>(n);
    switch (level) {
        case 0: return 1e4 * (cols + 1e4);
        case 1:
        case 2: return (cols + 5e4) * 1e5;
        case 3:
        case 4: return (cols + 5e4) * 1e6;
        default: return 1e75;
    }
}

// Columns first by their weight in rows and cliques, slightly perturbed by
// the seeded stream so that equal weights do not always fall the same way.
void candidate_keys(zlmenv* env, const zlmlp* lp, const mip_solve_state* s, const prop_view* v,
                    const std::int32_t* cand, std::int32_t count, double* key) {
    const lp_data* d = lp->data;
    std::uint64_t seed = static_cast<std::uint64_t>(d->nrows) + static_cast<std::uint64_t>(d->ncols) +
                         static_cast<std::uint64_t>(param_int(env, ZLM_PARAM_RANDOMSEED));
    const clique_table* cliques = s->root_cliques;
    std::uint64_t units = 0;
    for (std::int32_t q = 0; q < count; ++q) {
        const std::int32_t j = cand[q];
        double k = 0;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t r = d->matind[p];
            if (r >= v->nrows) continue;
            const double len = static_cast<double>(v->row_end[r] - v->row_begin[r]);
            if (len <= 0) continue;
            k += (1 / (len * len) + 0.5) * (d->sense[r] == 'E' ? 2 : 1);
        }
        units += 4 * static_cast<std::uint64_t>(d->matcnt[j]) + 4;
        if (cliques != nullptr)
            for (std::int32_t sign = 0; sign < 2; ++sign) {
                const std::int32_t occ = clq_get_occurrence_count(cliques, j, sign);
                const std::int32_t* list = clq_get_occurrence_list(cliques, j, sign);
                for (std::int32_t t = 0; list != nullptr && t < occ; ++t) {
                    const std::int32_t src = clq_get_source(cliques, list[t]);
                    if (src <= 2) k += 10;
                    if (src == 1) k += 100 / (std::sqrt(static_cast<double>(clq_get_size(cliques, list[t]))) + 1e-10);
                }
                units += 3 * static_cast<std::uint64_t>(occ);
            }
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const double rho = static_cast<double>((seed >> 32) & 0x7fffffffULL) / 2147483648.0;
        key[q] = k * (1 + 0.001 * rho);
    }
    clk_charge_env(env, units);
}

int worker_count(zlmenv* env, const zlmlp* lp, std::int32_t candidates) {
    const int available = std::max(1, thr_threads_for_task(env, kThreadsMip, nullptr));
    std::int64_t nonzeros = 0;
    for (std::int32_t j = 0; j < lp->data->ncols; ++j) nonzeros += lp->data->matcnt[j];
    int k = 0;
    if (const int fixed = param_int(env, kHiddenProbeWorkers); fixed != 0) k = std::min(fixed, available);
    else if (param_int(env, ZLM_PARAM_MEMORYEMPHASIS) != 0 || nonzeros < 10000) k = 1;
    else if (nonzeros < 100000) k = std::min(available, 4);
    else k = available;
    return std::max(1, std::min(k, candidates));
}

// What one call holds; freed in one place whatever happened.
struct driver_arrays {
    std::int32_t* cand = nullptr;
    double* key = nullptr;
    double* min_act = nullptr;
    double* max_act = nullptr;
    std::int32_t* min_inf = nullptr;
    std::int32_t* max_inf = nullptr;
    char* sense = nullptr;
    std::int32_t* literal_work = nullptr;
    double* rise_lower = nullptr;
    double* rise_upper = nullptr;
    double* cost = nullptr;
    probe_worker* workers = nullptr;
    int worker_count = 0;
    var_link_forest* own_links = nullptr;
    probe_undo_log master_logs[2]{};

    void release(zlmenv* env) {
        probe_undo_free(env, &master_logs[0]);
        probe_undo_free(env, &master_logs[1]);
        for (int w = 0; w < worker_count; ++w) probe_worker_free(env, &workers[w]);
        mem_free_env(env, &workers);
        mem_free_env(env, &cand);
        mem_free_env(env, &key);
        mem_free_env(env, &min_act);
        mem_free_env(env, &max_act);
        mem_free_env(env, &min_inf);
        mem_free_env(env, &max_inf);
        mem_free_env(env, &sense);
        mem_free_env(env, &literal_work);
        mem_free_env(env, &rise_lower);
        mem_free_env(env, &rise_upper);
        mem_free_env(env, &cost);
        impl_link_forest_free(env, &own_links);
    }
};

// The state's clique table, made when missing; one made here that is still
// empty at the end is dropped again, so a probing run that finds nothing
// leaves the state as it was. Implications go into the state's table only
// when the root set-up has made one: its mere presence changes what other
// root passes do.
struct state_tables {
    bool made_cliques = false;
};

int ensure_tables(zlmenv* env, mip_solve_state* s, std::int32_t n, state_tables* made) {
    if (s->root_cliques == nullptr) {
        if (int rc = clq_create(env, &s->root_cliques, n, 1, nullptr); rc != 0) return rc;
        made->made_cliques = true;
    }
    return 0;
}

void drop_empty_tables(zlmenv* env, mip_solve_state* s, const state_tables& made) {
    if (made.made_cliques && s->root_cliques != nullptr && clq_get_count(s->root_cliques) == 0)
        clq_free(env, &s->root_cliques);
}

// The objective's least value over the global box, beside the reduced-cost
// test. Its constant is read off the relaxation: the relaxation's objective
// less the costs at its point x, so that the floor shares the objective's
// and the cutoff's origin. No floor (cost left NULL) without a point, with
// a column that can make the objective unbounded over the box, with a
// semi-continuous or semi-integer column that costs (its zero lies outside
// the bounds the box keeps for it), or when the constant does not come out
// the same as the problem's own. 0 or 1001.
int objective_floor(zlmenv* env, const zlmlp* lp, const mip_solve_state* s, const double* x, double sense,
                    driver_arrays* a, probe_rc_test* t) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    if (x == nullptr || !(t->cutoff < 1e75) || d->obj == nullptr) return 0;
    double at_x = 0, floor = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double c = sense * d->obj[j];
        if (c == 0) continue;
        if (d->ctype != nullptr && (d->ctype[j] == 'S' || d->ctype[j] == 'N')) return 0;
        const double bound = c > 0 ? s->global_lb[j] : s->global_ub[j];
        if (!(std::fabs(bound) < 1e20)) return 0;
        at_x += c * x[j];
        floor += c * bound;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    const double constant = t->objective - at_x;
    if (std::fabs(constant - sense * d->objoffset) > 1e-6 * (1 + std::fabs(t->objective))) return 0;
    a->cost = mem_env_alloc_array<double>(env, std::max(n, 1));
    if (a->cost == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) a->cost[j] = sense * d->obj[j];
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    t->cost = a->cost;
    // Rounding in the sums must not make the floor claim more than holds.
    t->floor = floor + constant - 1e-9 * (1 + std::fabs(floor) + std::fabs(constant));
    return 0;
}

// The reduced-cost test's view of the solved node relaxation: the rise of
// the objective per unit a nonbasic column moves off its bound, in the
// minimising sense. False when the relaxation has no usable duals.
bool reduced_cost_data(zlmenv* env, zlmlp* lp, mip_solve_state* s, const double* x, driver_arrays* a,
                       probe_rc_test* t, int* rc) {
    *rc = 0;
    zlmlp* relax = lp->copy2;
    if (relax == nullptr || param_int(env, kHiddenReducedCosts) == 0 || lp_has_qobj(relax) ||
        relax->qconstrs != nullptr || !lp_has_simplex_solution(relax) || !lp_solution_primal_feasible(relax) || !lp_solution_dual_feasible(relax) ||
        !lp_has_dual_solution(relax) || !lp_has_basis(relax) || relax->solution == nullptr ||
        relax->solution->vstat == nullptr || relax->solution->dj == nullptr)
        return false;
    const std::int32_t n = lp->data->ncols;
    if (relax->data->ncols != n) return false;
    double z = 0;
    if (lp_get_objval(env, relax, &z) != 0) return false;
    a->rise_lower = mem_env_alloc_array<double>(env, std::max(n, 1));
    a->rise_upper = mem_env_alloc_array<double>(env, std::max(n, 1));
    if (a->rise_lower == nullptr || a->rise_upper == nullptr) {
        *rc = ZLMERR_NO_MEMORY;
        return false;
    }
    const double sense = relax->data->objsense < 0 ? -1.0 : 1.0;
    const lp_solution* sol = relax->solution;
    const bool scaled = lp_is_scaled(relax) && relax->data->colscale != nullptr;
    // The solution record keeps a nonbasic column's reduced cost as the
    // rise per unit away from its bound, at either bound; one of the wrong
    // sign proves nothing and counts as 0.
    for (std::int32_t j = 0; j < n; ++j) {
        const double dj = sense * sol->dj[j] * (scaled ? relax->data->colscale[j] : 1.0);
        const std::int32_t st = sol->vstat[j];
        a->rise_lower[j] = st == kAtLower && dj > 1e-10 ? dj : 0.0;
        a->rise_upper[j] = st == kAtUpper && dj > 1e-10 ? dj : 0.0;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
    t->rise_lower = a->rise_lower;
    t->rise_upper = a->rise_upper;
    t->objective = sense * z;
    // Probing fixes by the cutoff only where the cutoff proves global
    // bounds: populate keeps the points past it.
    t->cutoff = s->incumbents != nullptr && branch_cutoff_proves_global(env, s) ? inc_get_cutoff(env, s->incumbents)
                                                                                : 1e75;
    t->table = s->cutoff_table != nullptr && s->cutoff_table->ncols == n ? s->cutoff_table : nullptr;
    *rc = objective_floor(env, lp, s, x, sense, a, t);
    return *rc == 0;
}

// Loop-mode candidates: the binaries and binary row slacks the relaxation
// holds fractional, not probed by an earlier call of the loop. Columns in
// index order, then rows.
std::int32_t loop_candidates(zlmenv* env, const zlmlp* lp, const mip_solve_state* s, const prop_view* v,
                             const double* x, node_workspace* ws, std::int32_t* cand, std::int32_t* columns) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    std::int32_t* probed = ws != nullptr && ws->ncols == n && ws->nrows == m ? ws->probed : nullptr;
    auto fractional = [](double value) { return value > kLoopFractional && value < 1 - kLoopFractional; };
    std::int32_t count = 0;
    std::uint64_t units = 2 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);
    for (std::int32_t j = 0; j < n; ++j) {
        if (d->ctype == nullptr || d->ctype[j] != 'B' || (probed != nullptr && probed[j] != 0)) continue;
        if (s->global_lb[j] != 0 || s->global_ub[j] != 1 || !fractional(x[j])) continue;
        cand[count++] = j;
    }
    *columns = count;
    for (std::int32_t i = 0; i < m; ++i) {
        if (probed != nullptr && probed[n + i] != 0) continue;
        if (!probe_row_has_binary_slack(v, s->global_lb, s->global_ub, i, clk_current(env))) continue;
        double activity = 0;
        for (std::int64_t p = v->row_begin[i]; p < v->row_end[i]; ++p) activity += v->row_val[p] * x[v->row_col[p]];
        units += static_cast<std::uint64_t>(v->row_end[i] - v->row_begin[i]);
        const double slack = v->row_sense[i] == 'L' ? v->row_rhs[i] - activity : activity - v->row_rhs[i];
        if (fractional(slack)) cand[count++] = n + i;
    }
    if (probed != nullptr)
        for (std::int32_t q = 0; q < count; ++q) probed[cand[q]] = 1;
    clk_charge_env(env, units);
    return count;
}

int run_pass(zlmenv* env, zlmlp* lp, mip_solve_state* s, node_workspace* ws, const double* x, int level,
             int loop_mode, clk_timer* timer, std::int64_t* out_count, var_link_forest* links, driver_arrays* a,
             state_tables* made) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    prop_view view{};
    mpre_prop_view_fill(&view, lp, s, nullptr, nullptr);
    if (view.nrows != m || s->global_lb == nullptr || lp_is_scaled(lp)) return 0;
    // Candidates: the unfixed binary columns in index order, then the rows
    // whose slack is binary (n + i).
    a->cand = mem_env_alloc_array<std::int32_t>(env, std::max(n + m, 1));
    a->key = mem_env_alloc_array<double>(env, std::max(n + m, 1));
    if (a->cand == nullptr || a->key == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t count = 0;
    std::int32_t columns = 0;
    if (loop_mode != 0) {
        count = loop_candidates(env, lp, s, &view, x, ws, a->cand, &columns);
    } else {
        for (std::int32_t j = 0; j < n; ++j)
            if (d->ctype != nullptr && d->ctype[j] == 'B' && s->global_lb[j] == 0 && s->global_ub[j] == 1)
                a->cand[count++] = j;
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
        columns = count;
        for (std::int32_t i = 0; i < m; ++i)
            if (probe_row_has_binary_slack(&view, s->global_lb, s->global_ub, i, clk_current(env)))
                a->cand[count++] = n + i;
        clk_charge_env(env, static_cast<std::uint64_t>(m));
    }
    if (count == 0) return 0;
    candidate_keys(env, lp, s, &view, a->cand, columns, a->key);
    // Rows after every column, shorter rows first.
    for (std::int32_t q = columns; q < count; ++q) {
        const std::int32_t i = a->cand[q] - n;
        a->key[q] = -static_cast<double>(view.row_end[i] - view.row_begin[i]);
    }
    sort_dbl_desc_int(count, a->key, a->cand, clk_current(env));

    if (int rc = ensure_tables(env, s, n, made); rc != 0) return rc;
    if (links == nullptr) {
        if (int rc = impl_link_forest_create(env, &a->own_links, m, n, 0); rc != 0) return rc;
        links = a->own_links;
    }
    a->min_act = mem_env_alloc_array<double>(env, std::max(m, 1));
    a->max_act = mem_env_alloc_array<double>(env, std::max(m, 1));
    a->min_inf = mem_env_alloc_array<std::int32_t>(env, std::max(m, 1));
    a->max_inf = mem_env_alloc_array<std::int32_t>(env, std::max(m, 1));
    a->sense = mem_env_alloc_array<char>(env, std::max(m, 1));
    // The clique-row rule may list n + 2 literals for one row.
    a->literal_work = mem_env_alloc_array<std::int32_t>(env, n + 2);
    if (a->min_act == nullptr || a->max_act == nullptr || a->min_inf == nullptr || a->max_inf == nullptr ||
        a->sense == nullptr || a->literal_work == nullptr)
        return ZLMERR_NO_MEMORY;
    if (m > 0) std::memcpy(a->sense, d->sense, static_cast<std::size_t>(m));

    probe_context master{};
    master.view = &view;
    master.n = n;
    master.m = m;
    master.lower.values = s->global_lb;
    master.upper.values = s->global_ub;
    master.min_act = a->min_act;
    master.max_act = a->max_act;
    master.min_inf = a->min_inf;
    master.max_inf = a->max_inf;
    master.sense = a->sense;
    master.global_cliques = s->root_cliques;
    master.local_cliques = s->root_cliques;
    master.global_impl = static_cast<implication_table*>(s->parts[kPartImplTable].current);
    master.local_impl = static_cast<implication_table*>(s->parts[kPartImplTable].current);
    master.links = links;
    master.literal_work = a->literal_work;
    master.ticks = clk_current(env);
    probe_rc_test rc_test{};
    int rc_status = 0;
    if (reduced_cost_data(env, lp, s, x, a, &rc_test, &rc_status)) master.rc = &rc_test;
    if (rc_status != 0) return rc_status;
    probe_activities_init(&master);

    // The root cut loop probes on its own thread.
    const int k = loop_mode != 0 ? 1 : worker_count(env, lp, count);
    if (k > 1) {
        // The merges change the master's bounds through logs of their own.
        if (int rc = probe_undo_create(env, &a->master_logs[0], n + m, &master.lower); rc != 0) return rc;
        if (int rc = probe_undo_create(env, &a->master_logs[1], n + m, &master.upper); rc != 0) return rc;
        master.lb_log = &a->master_logs[0];
        master.ub_log = &a->master_logs[1];
    }
    std::int32_t fixings = 0, tightenings = 0, probes = 0, equalities = 0;
    clk_timer log_timer{};
    clk_timer_init(&log_timer);
    const bool display = loop_mode == 0 && param_int(env, ZLM_PARAM_MIPDISPLAY) >= 1;
    if (display) clk_timer_start(env, &log_timer);
    probing_run run{};
    run.env = env;
    run.master = &master;
    run.view = &view;
    run.candidates = a->cand;
    run.count = count;
    run.workers = k;
    run.budget = level_budget(env, level, n);
    run.literal_budget = clq_literal_budget(env, s);
    run.x = x;
    run.level = level;
    run.has_incumbent = s->incumbents != nullptr && inc_has_incumbent(s->incumbents) != 0 ? 1 : 0;
    run.timer = timer;
    run.log_timer = display ? &log_timer : nullptr;
    run.time_limit = param_dbl(env, ZLM_PARAM_PROBETIME);
    run.tick_limit = param_dbl(env, ZLM_PARAM_PROBEDETTIME);
    run.fixings = &fixings;
    run.tightenings = &tightenings;
    run.probes = &probes;
    run.equalities = &equalities;
    // Rows become equalities in the probing context only for a problem
    // that carries a presolve record: its rows pass through presolve's maps
    // and are not the user's to read back.
    run.change_sense = loop_mode == 0 && lp_has_presolve(lp->origin != nullptr ? lp->origin : lp) ? 1 : 0;
    std::uint64_t info_ticks = 0;
    // The informational callbacks are not raised from the root cut loop.
    run.problem = loop_mode == 0 ? lp : nullptr;
    run.state = s;
    run.info_ticks = &info_ticks;

    a->workers = mem_env_alloc_array<probe_worker>(env, k);
    if (a->workers == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(static_cast<void*>(a->workers), 0, sizeof(probe_worker) * static_cast<std::size_t>(k));
    for (int w = 0; w < k; ++w) {
        a->worker_count = w + 1;
        a->workers[w].number = w;
        a->workers[w].position = w;
        if (int rc = probe_worker_setup(env, &a->workers[w], &run, k > 1 ? 1 : 0); rc != 0) return rc;
    }
    int status = probing_run_workers(env, &run, a->workers, k);
    if (status == 0) dbgsol_check_global(env, s->global_lb, s->global_ub, n, "probing");
    if (status == 0 && fixings > 0 && s->root_cliques != nullptr)
        status = clq_reduce_by_bounds(env, s->root_cliques, s->global_lb, s->global_ub);
    if (status == 0 && display) {
        zlmchannel* out = env->channel[kChanResults];
        if (fixings + tightenings > 0)
            chan_print(env, out, "Probing fixed %lld vars, tightened %lld bounds.\n", static_cast<long long>(fixings),
                       static_cast<long long>(tightenings));
        if (run.change_sense != 0 && equalities != 0)
            chan_print(env, out, "Probing changed sense of %lld constraints.\n", static_cast<long long>(equalities));
        clk_print_elapsed(env, out, "Probing time = ", &log_timer, -1, nullptr);
    }
    if (out_count != nullptr) *out_count = fixings + tightenings;
    return status;
}

}  // namespace

int probing_level(zlmenv* env) {
    const int p = param_int(env, ZLM_PARAM_PROBE);
    if (p == 0 && param_int(env, ZLM_PARAM_MIPEMPHASIS) == 3) return 3;
    return p;
}

int probing_pass(zlmenv* env, zlmlp* lp, mip_solve_state* state, node_workspace* ws, const double* x, int level,
                 int loop_mode, int infeasible_to_bound, clk_timer* timer, std::int64_t* out_count,
                 var_link_forest* links) {
    if (out_count != nullptr) *out_count = 0;
    if (level < 0 || lp == nullptr || lp->data == nullptr || lp->data->ncols <= 0) return 0;
    // The root cut loop probes what its relaxation holds fractional.
    if (loop_mode != 0 && (x == nullptr || lp->copy2 == nullptr || !lp_has_simplex_solution(lp->copy2))) return 0;
    const bool resumed = timer != nullptr && !clk_timer_is_running(timer);
    if (resumed) clk_timer_resume(env, timer);
    // Probing reads the rows through the row view; one made here goes again
    // afterwards, so the rest of the search sees the state it would have.
    const lp_data* d = lp->data;
    const bool own_view = state->row_begin.current == nullptr || state->rv_nrows != d->nrows ||
                          state->rv_ncols != d->ncols;
    int status = own_view ? mpre_rowview_build(env, lp, state) : 0;
    driver_arrays a;
    state_tables made;
    if (status == 0) status = run_pass(env, lp, state, ws, x, level, loop_mode, timer, out_count, links, &a, &made);
    a.release(env);
    drop_empty_tables(env, state, made);
    if (own_view) mpre_rowview_release(env, state);
    if (resumed) clk_timer_stop(env, timer);
    if (infeasible_to_bound && (status == ZLMMIP_OPTIMAL || status == ZLMMIP_INFEASIBLE)) {
        if (ws != nullptr) ws->node_bound = 1e75;
        if (state->bounds != nullptr) mipprog_set_bound(state->bounds, 1e75);
        state->best_bound = 1e75;
        state->root_bound = 1e75;
    }
    return status;
}

int probing_start(zlmenv* env, zlmlp* lp, mip_solve_state* state, node_workspace* ws, const double* x, int level,
                  int loop_mode, int infeasible_to_bound, clk_timer* timer, std::int64_t* out_count,
                  var_link_forest* links) {
    if (out_count != nullptr) *out_count = 0;
    if (timer != nullptr && (clk_timer_seconds(env, timer) >= param_dbl(env, ZLM_PARAM_PROBETIME) ||
                             clk_timer_ticks(env, timer) >= param_dbl(env, ZLM_PARAM_PROBEDETTIME)))
        return 0;
    return probing_pass(env, lp, state, ws, x, level, loop_mode, infeasible_to_bound, timer, out_count, links);
}

}  // namespace zelmo
