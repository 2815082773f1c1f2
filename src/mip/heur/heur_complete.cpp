// How heuristic candidates become incumbents: the offer of the node LP's
// solution, the completion of a value vector by fixing its integers, the
// check and submission of a point, the restore of the node LP a heuristic
// changed, and the search status after a find.
#include <cmath>
#include <cstring>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/benders/benders.hpp"
#include "mip/branch/sos_measures.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/ind_search.hpp"
#include "mip/lazy_completion.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/progress.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int node_lazy_loop(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                   callback_context* ctx, const char* ctype, double* objective, int restore, int thread);
int inc_update_from_node(mip_solve_state* state, incumbent_store* store, zlmlp* problem, search_controls* controls,
                         solution_pool* pool, int thread, double objective, int restart, std::int64_t node_count,
                         std::int64_t node_number, std::int64_t iterations, callback_context* ctx,
                         double* out_objective, std::int32_t* recheck, int submit_flag, int heuristic, zlmenv* env,
                         zlmlp* node_lp, mip_node* node, std::int32_t* accepted, std::int32_t* detail,
                         std::int32_t* outcome);

namespace {

constexpr double kNone = 1e75;
constexpr int kHidden2113 = 2113, kHidden2115 = 2115;
constexpr double kFixedGap = 1e-10;
// Completion rounds of one candidate before it is given up.
constexpr int kLazyRounds = 50;

double cutoff_of(zlmenv* env, mip_solve_state* state) {
    return state != nullptr && state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone;
}

double int_tol(zlmenv* env, const mip_ext* ext) {
    return ext != nullptr && ext->controls != nullptr ? ext->controls->s.int_tol : param_dbl(env, ZLM_PARAM_EPINT);
}

bool is_integer_type(char t) { return t != 'C'; }

}  // namespace

heur_nesting_hold::heur_nesting_hold(search_controls* controls) : c(controls) {
    if (c != nullptr) ++c->heur_nesting;
}

heur_nesting_hold::heur_nesting_hold(mip_ext* ext) : heur_nesting_hold(ext != nullptr ? ext->controls : nullptr) {}

heur_nesting_hold::~heur_nesting_hold() {
    if (c != nullptr) --c->heur_nesting;
}

int heur_lp_infeasibility(zlmenv* env, zlmlp* problem, zlmlp* node_lp, double tol, std::int32_t* count) {
    *count = 0;
    const lp_data* d = problem->data;
    std::int32_t frac = 0;
    double sum = 0;
    if (int rc = node_fractional_summary(env, node_lp, d->ctype, 0, &frac, &sum, tol, nullptr, nullptr); rc != 0)
        return rc;
    *count = frac;
    const bool sets = d->sos != nullptr && d->sos->count > 0;
    const bool ind = d->indicators != nullptr && d->indicators->count > 0;
    if (!sets && !ind) return 0;
    env_array<double> x(env, d->ncols);
    if (x.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = lp_get_x(env, node_lp, x.p, 0, d->ncols - 1); rc != 0) return rc;
    if (sets) {
        std::int32_t c = 0;
        double s = 0;
        branch_sos_infeas(env, problem, d->sos, x.p, 0, &c, &s, tol);
        *count += c;
    }
    if (ind) {
        std::int32_t c = 0;
        if (int rc = ind_count_violated_at(env, problem, d->indicators, x.p, &c); rc != 0) return rc;
        *count += c;
    }
    return 0;
}

// ---------------------------------------------------------------- offer of the node LP solution

namespace {

// The lazy rows' completion of heur_offer_lp_solution: the candidate is the
// point a whole loop passes without adding a row. false when the point is
// refused (or the relaxation lost its solution).
int lazy_complete(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                  callback_context* cbctx, double* objective, int thread, bool* kept) {
    *kept = true;
    search_controls* c = ext != nullptr ? ext->controls : nullptr;
    if (mip_solutions_need_check(env, problem, nullptr) == 0) return 0;
    // Rows the loop found and took out again refused the point; the
    // relaxation is back at it. Rows it keeps move the relaxation, and the
    // loop may stop at a point it did not judge.
    for (int round = 0;; ++round) {
        const std::int32_t rows = lp_num_rows(env, node_lp);
        // The callbacks see the candidate as a heuristic's.
        const std::int32_t marked = c != nullptr ? c->checking_heuristic : 0;
        if (c != nullptr) c->checking_heuristic = 1;
        const int rc =
            node_lazy_loop(env, state, problem, node_lp, ext, cbctx, problem->data->ctype, objective, 1, thread);
        if (c != nullptr) c->checking_heuristic = marked;
        if (rc == kLazyRowsTakenOut) return *kept = false, 0;
        if (rc != 0) return rc;
        // A point the callback still refuses when its rows can no longer
        // move the relaxation is no solution of the caller's model.
        if (c != nullptr && c->lazy_unmet != 0) return c->lazy_unmet = 0, *kept = false, 0;
        if (lp_num_rows(env, node_lp) == rows) return 0;
        if (round >= kLazyRounds || !lp_solution_primal_feasible(node_lp)) return *kept = false, 0;
    }
}

// An integer-feasible point whose integers sit within a tolerance finer
// than the rows' own: the integer columns are fixed at their rounded
// values (and the zero members of the sets at 0), the relaxation solved
// again, and the fixed columns pivoted out, so that the point offered is
// exactly integral and still satisfies the rows. offer is false when that
// point is refused.
int exact_resolve(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                  callback_context* cbctx, double* objective, double c0, int thread, bool* offer) {
    *offer = false;
    search_controls* c = ext->controls;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    const double tol = c->s.int_tol;
    env_array<double> x(env, n), values(env, n), lb(env, n), ub(env, n);
    env_array<std::int32_t> cols(env, n);
    env_array<char> kinds(env, n);
    if (x.p == nullptr || values.p == nullptr || lb.p == nullptr || ub.p == nullptr || cols.p == nullptr ||
        kinds.p == nullptr)
        return ZLMERR_NO_MEMORY;
    if (n > 0) {
        if (int rc = lp_get_x(env, node_lp, x.p, 0, n - 1); rc != 0) return rc;
        if (int rc = lp_get_lb(env, node_lp, lb.p, 0, n - 1); rc != 0) return rc;
        if (int rc = lp_get_ub(env, node_lp, ub.p, 0, n - 1); rc != 0) return rc;
    }
    std::int32_t k = 0;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (d->ctype == nullptr || d->ctype[j] == 'C' || ub[j] - lb[j] <= kFixedGap) continue;
        work += 3;
        const double v = std::floor(x[j] + tol);
        // Only a tightening: a value outside the bounds leaves them as they are.
        if (v < lb[j] || v > ub[j]) continue;
        cols[k] = j, kinds[k] = 'B', values[k++] = v;
    }
    const sos_data* sos = d->sos;
    for (std::int32_t s = 0; sos != nullptr && s < sos->count; ++s) {
        ++work;
        for (std::int64_t p = sos->begin[s]; p < sos->begin[s + 1]; ++p) {
            const std::int32_t j = sos->index[p];
            work += 3;
            if ((d->ctype != nullptr && d->ctype[j] != 'C') || lb[j] == ub[j] || std::fabs(x[j]) >= tol || lb[j] > 0 ||
                ub[j] < 0)
                continue;
            cols[k] = j, kinds[k] = 'B', values[k++] = 0.0;
            if (k == n) break;
        }
        if (k == n) break;
    }
    clk_charge(clk_current(env), work);
    if (k > 0) {
        if (int rc = node_lp_chg_bounds(env, node_lp, k, cols.p, kinds.p, values.p); rc != 0) return rc;
        if (int rc = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, nullptr, nullptr,
                                           objective, c->x_work);
            rc != 0 && rc != kNodeItLimit)
            return rc;
        if (!lp_solution_dual_feasible(node_lp)) return 0;
        bool kept = true;
        if (int rc = lazy_complete(env, state, problem, node_lp, ext, cbctx, objective, thread, &kept); rc != 0)
            return rc;
        if (!kept || !lp_solution_dual_feasible(node_lp) || *objective >= c0) return 0;
        std::int32_t infeasible = 0;
        if (int rc = heur_lp_infeasibility(env, problem, node_lp, tol, &infeasible); rc != 0) return rc;
        if (infeasible != 0) return 0;
    }
    if (bend_is_internal_problem(problem) == 0) {
        const int rc = node_lp_pivot_fixed_resolve(env, state, node_lp, ext, cbctx, d->ctype, sos, objective);
        if (std::abs(rc) >= 1000) return rc;
    }
    *offer = lp_solution_dual_feasible(node_lp) != 0;
    return 0;
}

}  // namespace

int heur_offer_lp_solution(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                           callback_context* cbctx, int skip_bounds, int origin, double* objective, int* found,
                           int* update_flag, double* objective_out, int thread, int allow_improve) {
    heur_nesting_hold hold(ext);
    *found = 0;
    if (update_flag != nullptr) *update_flag = 0;
    search_controls* c = ext != nullptr ? ext->controls : nullptr;
    const lp_data* d = problem->data;
    const double c0 = cutoff_of(env, state);
    const bool plain = (d->sos == nullptr || d->sos->count == 0) && d->indicators == nullptr &&
                       !lp_has_qobj_type(problem) && !lp_has_qconstr_type(problem);
    if (allow_improve != 0 && plain && c != nullptr && c->s.heur_freq != -1 && c->node_heur_skip == 0 &&
        mip_solutions_need_check(env, problem, nullptr) == 0) {
        if (int rc = heur_int_improve(env, state, problem, node_lp, ext, cbctx, objective); rc != 0) return rc;
    }
    if (!lp_solution_primal_feasible(node_lp)) return 0;
    bool kept = true;
    if (int rc = lazy_complete(env, state, problem, node_lp, ext, cbctx, objective, thread, &kept); rc != 0) return rc;
    if (!kept) return 0;
    if (!lp_solution_dual_feasible(node_lp) || *objective >= c0) return 0;
    const double tol = int_tol(env, ext);
    std::int32_t infeasible = 0;
    if (int rc = heur_lp_infeasibility(env, problem, node_lp, tol, &infeasible); rc != 0) return rc;
    if (infeasible != 0) return 0;
    if (c != nullptr && c->s.exact_rounding != 0) {
        bool offer = false;
        if (int rc = exact_resolve(env, state, problem, node_lp, ext, cbctx, objective, c0, thread, &offer); rc != 0)
            return rc;
        if (!offer) return 0;
    }
    const double c1 = cutoff_of(env, state);
    if (!(c1 > *objective)) return 0;
    const std::int32_t n = d->ncols;
    if (skip_bounds == 0 && state != nullptr && state->global_lb != nullptr && n > 0) {
        env_array<double> x(env, n);
        if (x.p == nullptr) return ZLMERR_NO_MEMORY;
        if (int rc = lp_get_x(env, node_lp, x.p, 0, n - 1); rc != 0) return rc;
        std::uint64_t work = 0;
        bool inside = true;
        for (std::int32_t j = 0; j < n && inside; ++j) {
            if (!is_integer_type(d->ctype != nullptr ? d->ctype[j] : 'C')) continue;
            work += 2;
            inside = x[j] >= state->global_lb[j] - tol && x[j] <= state->global_ub[j] + tol;
        }
        clk_charge(clk_current(env), work);
        if (!inside) return 0;
    }
    if (state == nullptr || state->incumbents == nullptr) return 0;
    std::int32_t accepted = 0;
    double reported = kNone;
    const std::int64_t nodes = state->progress.nodes;
    const int rc = inc_update_from_node(state, state->incumbents, problem, c, state->pool, thread, *objective,
                                        state->summary.restarts, nodes, nodes, state->progress.node_iterations, cbctx,
                                        &reported, nullptr, origin, 1, env, node_lp, c != nullptr ? c->node : nullptr,
                                        &accepted, nullptr, nullptr);
    if (rc != 0) return rc;
    if (accepted != 0) {
        *found = 1;
        if (objective_out != nullptr) *objective_out = reported;
        if (update_flag != nullptr) *update_flag = 1;
    }
    return 0;
}

// ---------------------------------------------------------------- completion of values

int heur_complete_fixed(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                        callback_context* cbctx, const double* x, int skip_bounds, int origin,
                        const std::int32_t* col_status, std::int32_t row_count, const std::int32_t* row_status,
                        void* sep, std::int64_t* iterations, int* found, int* update_flag, double* objective_out,
                        int thread) {
    (void)sep;
    *found = 0;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    const double c0 = cutoff_of(env, state);
    const double tol = int_tol(env, ext);
    std::uint64_t work = 0;
    // Set members: bit 1 member, bit 2 the member(s) allowed to stay nonzero.
    const sos_data* sos = d->sos;
    const bool sets = sos != nullptr && sos->count > 0;
    env_array<char> marks(env, sets ? n : 0);
    if (marks.p == nullptr) return ZLMERR_NO_MEMORY;
    if (sets) {
        std::memset(marks.p, 0, static_cast<std::size_t>(n));
        for (std::int32_t k = 0; k < sos->count; ++k) {
            const std::int64_t b = sos->begin[k], e = sos->begin[k + 1];
            work += 3 + 3 * static_cast<std::uint64_t>(e - b);
            for (std::int64_t p = b; p < e; ++p) marks[sos->index[p]] |= 1;
            if (e <= b) continue;
            if (sos->type[k] == '1') {
                std::int64_t best = b;
                for (std::int64_t p = b + 1; p < e; ++p)
                    if (std::fabs(x[sos->index[p]]) > std::fabs(x[sos->index[best]])) best = p;
                marks[sos->index[best]] |= 2;
            } else {
                std::int64_t best = b;
                double top = -1;
                for (std::int64_t p = b; p + 1 < e; ++p) {
                    const double v = std::fabs(x[sos->index[p]]) + std::fabs(x[sos->index[p + 1]]);
                    if (v > top) top = v, best = p;
                }
                marks[sos->index[best]] |= 2;
                if (best + 1 < e) marks[sos->index[best + 1]] |= 2;
            }
        }
    }
    env_array<std::int32_t> cols(env, 2 * n);
    env_array<char> kinds(env, 2 * n);
    env_array<double> values(env, 2 * n);
    if (cols.p == nullptr || kinds.p == nullptr || values.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t k = 0;
    auto change = [&](std::int32_t j, char kind, double v) {
        cols[k] = j;
        kinds[k] = kind;
        values[k++] = v;
    };
    for (std::int32_t j = 0; j < n; ++j) {
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        work += 2;
        if (t != 'C') {
            change(j, 'B', std::floor(x[j] + 0.5));
        } else if (sets && (marks[j] & 1) != 0 && (marks[j] & 2) == 0) {
            change(j, 'B', 0.0);
        }
    }
    clk_charge(clk_current(env), work);
    if (int rc = node_lp_chg_bounds(env, node_lp, k, cols.p, kinds.p, values.p); rc != 0) return rc;
    if (col_status != nullptr) {
        const std::int32_t m = node_lp->data->nrows;
        env_array<std::int32_t> rows(env, m);
        if (rows.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t i = 0; i < m; ++i) rows[i] = i < row_count && row_status != nullptr ? row_status[i] : 1;
        if (int rc = lp_copy_basis_values(env, node_lp, col_status, rows.p, nullptr, nullptr, nullptr, nullptr, 0);
            rc != 0)
            return rc;
    }
    double objective = kNone;
    std::int64_t its = 0;
    search_controls* c = ext != nullptr ? ext->controls : nullptr;
    if (int rc = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, &its, nullptr, &objective,
                                       c != nullptr ? c->x_work : nullptr);
        rc != 0 && rc != kNodeItLimit)
        return rc;
    if (iterations != nullptr) *iterations = its;
    if (!lp_solution_primal_feasible(node_lp) || !(c0 > objective)) return 0;
    std::int32_t infeasible = 0;
    if (int rc = heur_lp_infeasibility(env, problem, node_lp, tol, &infeasible); rc != 0) return rc;
    if (infeasible != 0) return 0;
    return heur_offer_lp_solution(env, state, problem, node_lp, ext, cbctx, skip_bounds, origin, &objective, found,
                                  update_flag, objective_out, thread, 1);
}

int heur_complete_at_node(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                          callback_context* cbctx, mip_node* node, const double* x, int skip_bounds, int origin,
                          int* found, double* objective, int thread) {
    const lp_data* d = problem->data;
    heur_node_save save{};
    int status = node != nullptr ? heur_node_save_take(env, node_lp, &save) : 0;
    int accepted = 0;
    double value = kNone;
    if (status == 0)
        status = heur_complete_fixed(env, state, problem, node_lp, ext, cbctx, x, skip_bounds, origin, nullptr, 0,
                                     nullptr, nullptr, nullptr, &accepted, nullptr, &value, thread);
    if (save.saved != 0)
        status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators, &save,
                                      status);
    heur_node_save_free(env, &save);
    if (accepted != 0) {
        if (found != nullptr) *found = 1;
        if (objective != nullptr) *objective = value;
    }
    return status;
}

// ---------------------------------------------------------------- node LP save and restore

int heur_node_save_take(zlmenv* env, zlmlp* node_lp, heur_node_save* save) {
    heur_node_save_free(env, save);
    if (int rc = chg_flush(env, node_lp); rc != 0) return rc;
    const std::int32_t n = node_lp->data->ncols, m = node_lp->data->nrows;
    save->ncols = n;
    save->nrows = m;
    save->lb = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    save->ub = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    save->cstat = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
    save->rstat = mem_env_alloc_array<std::int32_t>(env, m > 0 ? m : 1);
    if (save->lb == nullptr || save->ub == nullptr || save->cstat == nullptr || save->rstat == nullptr) {
        heur_node_save_free(env, save);
        return ZLMERR_NO_MEMORY;
    }
    if (n > 0) {
        if (int rc = lp_get_lb(env, node_lp, save->lb, 0, n - 1); rc != 0) return heur_node_save_free(env, save), rc;
        if (int rc = lp_get_ub(env, node_lp, save->ub, 0, n - 1); rc != 0) return heur_node_save_free(env, save), rc;
    }
    save->has_basis = lp_has_basis(node_lp) != 0 && lp_get_base(env, node_lp, save->cstat, save->rstat) == 0;
    save->optimal = save->has_basis && node_lp->status == ZLM_STAT_OPTIMAL ? 1 : 0;
    // The norms the last dual run stored with its final basis go with it
    // when they are that basis's exact norms: they depend on the basis
    // alone, not on the bounds the heuristic moves, so the put-back of this
    // basis need not solve for them again one row at a time, and it starts
    // from the very norms it would solve for. Norms updated through pivots
    // are left behind: starting from them instead of exact ones would take
    // other pivots than the put-back has taken so far. Norms a run left
    // owed are not stored yet and are not settled here: a heuristic that
    // solves no LP would pay for them for nothing.
    if (save->has_basis && dspx_stored_norms_exact(node_lp) && lp_has_dnorms(node_lp) &&
        node_lp->basis->ndnorm == m && m > 0) {
        save->dnorm = mem_env_alloc_array<double>(env, m);
        save->dnorm_head = mem_env_alloc_array<std::int32_t>(env, m);
        std::int32_t len = 0;
        if (save->dnorm != nullptr && save->dnorm_head != nullptr &&
            lp_get_dnorms(env, node_lp, save->dnorm, save->dnorm_head, &len) == 0 && len == m) {
            save->ndnorm = m;
            save->scaled = lp_is_scaled(node_lp);
        } else {
            mem_free_env(env, &save->dnorm);
            mem_free_env(env, &save->dnorm_head);
        }
    }
    clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m));
    save->saved = 1;
    return 0;
}

void heur_node_save_free(zlmenv* env, heur_node_save* save) {
    mem_free_env(env, &save->lb);
    mem_free_env(env, &save->ub);
    mem_free_env(env, &save->cstat);
    mem_free_env(env, &save->rstat);
    mem_free_env(env, &save->dnorm);
    mem_free_env(env, &save->dnorm_head);
    save->ndnorm = 0;
    save->saved = 0;
    save->has_basis = 0;
    save->optimal = 0;
}

int heur_node_lp_prepare(zlmenv* env, zlmlp* problem, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                         callback_context* cbctx, const char* ctype, const sos_data* sos, ind_table* indicators,
                         heur_node_save* save, int status) {
    // The restore must not be cut short by the heuristic's budget.
    const std::uint64_t tick_limit = lim_get_tick_limit(env);
    lim_set_tick_limit(env, kCountInfinite);
    int first = 0;
    auto keep = [&first](int rc) {
        if (first == 0) first = rc;
    };
    int method = 0;
    if (save != nullptr && save->saved != 0) {
        // Rows are never taken out: the heuristics add none, and the rows
        // the lazy-constraint completion of a candidate adds belong to the
        // cut pools' bookkeeping, which later candidates rely on.
        keep(chg_flush(env, node_lp));
        const std::int32_t n = node_lp->data->ncols < save->ncols ? node_lp->data->ncols : save->ncols;
        env_array<double> lb(env, n), ub(env, n);
        if (lb.p == nullptr || ub.p == nullptr) {
            // Without room to compare, every bound is put back: a node LP
            // left at a heuristic's fixings would mislead the search.
            for (std::int32_t j = 0; j < n; ++j) {
                node_lp_set_lb(env, node_lp, j, save->lb[j]);
                node_lp_set_ub(env, node_lp, j, save->ub[j]);
            }
            clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(n));
            keep(ZLMERR_NO_MEMORY);
        } else if (n > 0 && lp_get_lb(env, node_lp, lb.p, 0, n - 1) == 0 && lp_get_ub(env, node_lp, ub.p, 0, n - 1) == 0) {
            for (std::int32_t j = 0; j < n; ++j) {
                if (lb[j] != save->lb[j]) node_lp_set_lb(env, node_lp, j, save->lb[j]);
                if (ub[j] != save->ub[j]) node_lp_set_ub(env, node_lp, j, save->ub[j]);
            }
            clk_charge(clk_current(env), 3 * static_cast<std::uint64_t>(n));
        }
        if (first == 0 && save->has_basis && node_lp->data->nrows == save->nrows) {
            keep(lp_copy_basis_values(env, node_lp, save->cstat, save->rstat, nullptr, nullptr, nullptr, nullptr, 0));
            // The same basis over the same rows and columns has the same
            // norms, in the units of the scaling they were solved in; copied
            // after the basis, whose copy drops whatever norms it held. Short
            // of room for them the run solves for them as it would without.
            if (first == 0 && save->ndnorm == save->nrows && node_lp->data->ncols == save->ncols &&
                lp_is_scaled(node_lp) == save->scaled &&
                lp_copy_dnorms(env, node_lp, save->dnorm, save->dnorm_head, save->ndnorm) == 0)
                dspx_vouch_stored_norms_exact(node_lp);
            // The basis of an optimal save goes back with the bounds it was
            // optimal at, so it is optimal again: the dual simplex takes it
            // as it stands, with one factorization, its start norms and no
            // pivot, and leaves the dual's record that the next node solve
            // starts from. The primal simplex would factor it for itself and
            // then again at the hand-over to that record; the automatic
            // choice would in addition factor it only to test its
            // feasibility. Should a fresh factor find the basis infeasible
            // after all, the dual mends it as any node solve would.
            // Quadratic constraints keep the automatic road to the cone
            // barrier.
            if (save->optimal != 0 && !lp_has_qconstr_type(node_lp)) method = 2;
        }
    }
    search_controls* c = ext != nullptr ? ext->controls : nullptr;
    if (first == 0) {
        const int rc = node_solve_relaxation(env, state, node_lp, ext, cbctx, ctype, method, nullptr, nullptr, nullptr,
                                             c != nullptr ? &c->node_objective : nullptr,
                                             c != nullptr ? c->x_work : nullptr);
        if (rc != kNodeItLimit) keep(rc);
        // As in the node solve: the primal flag without values to read
        // (a dual simplex that ended infeasible) has no count to give.
        if (rc == 0 && c != nullptr && lp_solution_primal_feasible(node_lp) && lp_has_any_solution(node_lp))
            keep(node_integer_infeas(env, node_lp, c, ctype, sos, indicators, 0));
    }
    (void)problem;
    lim_set_tick_limit(env, tick_limit);
    return status != 0 ? status : first;
}

// ---------------------------------------------------------------- node offer

int heur_offer_node_lp(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int* found, double* objective_out, int thread,
                       int force_save) {
    (void)node;
    heur_node_save save{};
    if (force_save != 0)
        if (int rc = heur_node_save_take(env, node_lp, &save); rc != 0) return rc;
    search_controls* c = ext->controls;
    int rc = heur_offer_lp_solution(env, state, problem, node_lp, ext, cbctx, 0, 0, &c->node_objective, found, nullptr,
                                    objective_out, thread, 1);
    if (save.saved != 0) {
        const lp_data* d = problem->data;
        rc = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators, &save,
                                  rc);
    }
    heur_node_save_free(env, &save);
    return rc;
}

// ---------------------------------------------------------------- search status

int heur_search_status(zlmenv* env, zlmlp* problem, mip_solve_state* state, std::int64_t solution_limit) {
    (void)problem;
    if (state == nullptr || state->incumbents == nullptr) return 0;
    incumbent_store* store = state->incumbents;
    double b = state->best_bound;
    if (state->bounds != nullptr) b = std::max(b, mipprog_best_bound(state->bounds));
    const bool populate = state->pool_filter_phase == 1 || state->pool_filter_phase == 2;
    // Populate stops once the pool has seen as many solutions as asked,
    // counting those it replaced and those of earlier populate runs. A
    // worker's copy only estimates that count (its finds may already be in
    // the master's pool), so a worker goes on until its next node, whose
    // limit check ends its batch and leaves the stop to the master.
    if (populate && state->pool != nullptr && pool_is_worker_copy(state->pool) == 0 &&
        pool_num_seen(state->pool) >= param_int(env, ZLM_PARAM_POPULATELIM))
        return ZLMMIP_POPULATESOL_LIM;
    // A search asked to go on past the optimum (hidden 2113 or 2115, as
    // populate's second phase sets them) is not closed by its incumbent's
    // gap: its tree ends it, as the limit check's closure test, skipped
    // there as well, leaves it to. A heuristic's point that met the bound
    // once ended that phase with its open nodes unsearched (a
    // piecewise-linear draw kept 5 of its 13 integer assignments).
    const bool kept_open = param_int(env, kHidden2113) != 0 || param_int(env, kHidden2115) != 0;
    if (!kept_open && inc_has_incumbent(store) && b > -kNone && inc_gap_open(env, store, b) == 0) {
        if (state->pool_filter_phase == 2)
            return param_dbl(env, ZLM_PARAM_SOLNPOOLGAP) < kNone || param_dbl(env, ZLM_PARAM_SOLNPOOLAGAP) < kNone
                       ? ZLMMIP_OPTIMAL_POPULATED_TOL
                       : ZLMMIP_OPTIMAL_POPULATED;
        return inc_get_cutoff(env, store) <= b ? ZLMMIP_OPTIMAL : ZLMMIP_OPTIMAL_TOL;
    }
    if (const int stop = lim_check_termination(env); stop != 0) return lim_limit_status_for_mip(stop);
    if (populate) return 0;
    const std::int64_t updates = inc_get_update_count(store);
    if (updates >= solution_limit) return ZLMMIP_SOL_LIM;
    if (inc_has_values(store) && updates >= param_long(env, ZLM_PARAM_POLISHAFTERINTSOL)) return ZLMMIP_SOL_LIM;
    return 0;
}

// ---------------------------------------------------------------- submission of a point

int heur_submit_point(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* owner, search_controls* controls,
                      int thread, int check_model, int check_lazy, int pass, const double* x, int* found,
                      double* objective_out) {
    double objective = kNone;
    int accepted = 0;
    if (found != nullptr) *found = 0;
    if (objective_out != nullptr) *objective_out = kNone;
    const lp_data* d = owner->data;
    if (check_model != 0) {
        int feasible = 0;
        if (int rc = inc_check_solution(env, owner, d->ctype, d->sos, d->indicators, d->gencons, x, &feasible); rc != 0)
            return rc;
        if (feasible == 0) return 0;
    }
    if (check_lazy != 0 && state != nullptr && lazy_pool_satisfied(env, state->lazy_pool, x) == 0) return 0;
    // On a Benders master a point stands only when the subproblems complete
    // it: its eta values must not understate their subproblems.
    if (problem != nullptr && controls != nullptr && controls->benders != nullptr) {
        int violated = 0;
        if (int rc = sep_benders(env, problem, state, controls->benders, 1, 1, 2100000000, 9223372036800000000LL, x,
                                 nullptr, 0, nullptr, nullptr, nullptr, &violated);
            rc != 0)
            return rc;
        if (violated != 0) return 0;
    }
    // Over linear relaxations of a MIQCP a heuristic's point may leave the
    // cones that only the node LP's sub-problem holds.
    if (problem != nullptr && problem->copy2 != nullptr && miqcp_recheck_candidate(env, problem->copy2, x) == 0)
        return 0;
    objective = qual_objective_value(owner, x, clk_current(env)) * (d->objsense < 0 ? -1.0 : 1.0);
    if (state == nullptr || state->incumbents == nullptr) return 0;
    // The value the caller prunes by is the one the store keeps.
    if (int rc = inc_value_on_user_objective(env, owner, problem, x, &objective); rc != 0) return rc;
    const std::int64_t nodes = state->progress.nodes;
    const std::int64_t its = state->progress.node_iterations;
    const int rc = inc_submit(state->incumbents, env, owner, problem, state->pool, thread, objective,
                              state->summary.restarts, nodes, controls != nullptr ? controls->node_counter : nodes, its,
                              pass, x, 0, 0, nullptr, 0, nullptr, nullptr, 0, check_model, &accepted);
    if (found != nullptr) *found = accepted;
    if (objective_out != nullptr) *objective_out = objective;
    return rc;
}

}  // namespace zelmo
