// The robust optimization driver: the deviation problems checked against
// each other and the nominal problem, their signs normalised, the default
// budgets, the counterpart solved by the optimizer of its type, and the
// result left in the nominal problem once it is whole again.
#include <cmath>
#include <cstring>

#include "analysis/analysis.hpp"
#include "analysis/robust/robust.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "runtime/task_group.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// The change codes that drop every record derived from a problem's data.
constexpr std::int32_t kDropDerived[4] = {3, 4, 7, 8};

void drop_derived(zlmenv* env, zlmlp* lp) {
    for (std::int32_t code : kDropDerived) chg_notify(env, lp, code);
}

// Statuses whose counterpart solve left a point worth reading.
bool has_point(int s) {
    switch (s) {
        case ZLM_STAT_OPTIMAL: case ZLM_STAT_OPTIMAL_INFEAS: case ZLM_STAT_NUM_BEST:
        case ZLMMIP_OPTIMAL: case ZLMMIP_OPTIMAL_TOL: case ZLMMIP_INFEASIBLE: case ZLMMIP_SOL_LIM:
        case ZLMMIP_NODE_LIM_FEAS: case ZLMMIP_TIME_LIM_FEAS: case ZLMMIP_FAIL_FEAS: case ZLMMIP_MEM_LIM_FEAS:
        case ZLMMIP_ABORT_FEAS: case ZLMMIP_OPTIMAL_INFEAS: case ZLMMIP_FAIL_FEAS_NO_TREE:
        case ZLMMIP_DETTIME_LIM_FEAS: case 203: return true;
        default: return false;
    }
}

// Exchanges the elements of a and b where sign * a is negative.
int split_values(double* a, double* b, std::int32_t count, double sign) {
    for (std::int32_t k = 0; k < count; ++k) {
        if (!(sign * a[k] < 0.0)) continue;
        if (sign * b[k] < 0.0) return kErrRobustMismatch;
        const double t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
    return 0;
}

void sort_column(lp_data* d, std::int32_t j, detclock* counter) {
    const std::int64_t b = d->matbeg[j];
    sort_keys<false>(d->matcnt[j], counter, d->matind + b, d->matval + b);
}

// Drops the exact zeros of column j, keeping the order (NaN stays).
void compact_column(lp_data* d, std::int32_t j) {
    const std::int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    std::int64_t w = b;
    for (std::int64_t k = b; k < e; ++k) {
        if (d->matval[k] == 0.0) continue;
        d->matind[w] = d->matind[k];
        d->matval[w++] = d->matval[k];
    }
    d->matcnt[j] = static_cast<std::int32_t>(w - b);
    if (d->colend != nullptr) d->colend[j] = w;
}

// One array of a coefficient list moved to its new size (allocated when
// it has none yet).
template <class T>
bool grow(zlmenv* env, T** array, std::uint64_t bytes) {
    void* p = *array == nullptr ? mem_env_alloc(env, bytes) : mem_env_realloc(env, *array, bytes);
    if (p == nullptr) return false;
    *array = static_cast<T*>(p);
    return true;
}

struct robust_call {
    deferred_call head;
    zlmlp* lower;
    zlmlp* upper;
    double obj_budget;
    const double* row_budgets;
};

int robust_worker(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<robust_call*>(call);
    return robust_optimize(env, static_cast<zlmlp*>(c->head.problem), c->lower, c->upper, c->obj_budget,
                           c->row_budgets);
}

// The incumbent-file prefix emptied for the call and given back whole.
struct prefix_hold {
    char* text = nullptr;
    char first = 0;
    explicit prefix_hold(zlmenv* env) {
        text = const_cast<char*>(param_str(env, ZLM_PARAM_INTSOLFILEPREFIX));
        if (text != nullptr) {
            first = text[0];
            text[0] = '\0';
        }
    }
    ~prefix_hold() {
        if (text != nullptr) text[0] = first;
    }
};

robust_saved_bounds* save_bounds(zlmenv* env, const lp_data* d) {
    const std::int32_t n = d->ncols;
    const auto c = static_cast<std::uint64_t>(n);
    std::uint64_t total = 0;
    if (!mem_size_add(&total, 6, sizeof(robust_saved_bounds), std::uint64_t{1}, sizeof(double), c, sizeof(double),
                      c, sizeof(char), c, sizeof(std::int32_t), c, sizeof(double), c))
        return nullptr;
    void* block = mem_env_alloc(env, total);
    if (block == nullptr) return nullptr;
    mem_carver k{static_cast<char*>(block)};
    auto* s = static_cast<robust_saved_bounds*>(k.take(sizeof(robust_saved_bounds), 1));
    s->ncols = n;
    s->nrows = d->nrows;
    s->lb = static_cast<double*>(k.take(sizeof(double), c));
    s->ub = static_cast<double*>(k.take(sizeof(double), c));
    s->kinds = static_cast<char*>(k.take(sizeof(char), c));
    s->index = static_cast<std::int32_t*>(k.take(sizeof(std::int32_t), c));
    s->obj = static_cast<double*>(k.take(sizeof(double), c));
    s->obj_changed = 0;
    s->folded = coef_list{};
    if (n > 0) {
        std::memcpy(s->lb, d->lb, sizeof(double) * c);
        std::memcpy(s->ub, d->ub, sizeof(double) * c);
        std::memcpy(s->obj, d->obj, sizeof(double) * c);
    }
    return s;
}

int solve_by_type(zlmenv* env, zlmlp* lp) {
    clk_timer timer;
    clk_timer_init(&timer);
    if (lp_is_mip(lp)) return lpopt_drive_mip(env, lp, nullptr);
    if (lp_has_qconstr_type(lp)) return lpopt_solve_baropt(env, lp, &timer);
    if (lp_has_qobj_type(lp)) return lpopt_solve_qp(env, lp, &timer);
    return lpopt_solve_lp(env, lp, &timer);
}

// The robust point of a MIP: the incumbent of a solve state and the only
// MIP start. x holds the nominal columns.
int install_mip(zlmenv* env, zlmlp* lp, const double* x, double objective) {
    const std::int32_t n = lp->data->ncols;
    int rc = lp->mip == nullptr ? mip_ext_create(env, lp) : 0;
    if (rc == 0) rc = bc_state_create(env, lp, 0, 0, nullptr);
    mip_solve_state* st = rc == 0 ? lp->mip->solve_state : nullptr;
    if (rc == 0 && (st == nullptr || st->incumbents == nullptr)) rc = ZLMERR_NO_MEMORY;
    if (rc == 0) {
        const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
        int accepted = 0;
        // No pool: a pool the counterpart's search left behind is sized for
        // the counterpart's columns, not the nominal ones x holds.
        rc = inc_submit(st->incumbents, env, lp, lp, nullptr, -1, objective * sense, 0, 0, 0, 0, 0, x, 0, 0,
                        nullptr, 0, nullptr, nullptr, 1, 0, &accepted);
    }
    if (rc == 0) {
        env_array<int> ind(env, n);
        if (ind.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; j < n; ++j) ind[j] = j;
        rc = mst_replace_with_one(env, lp, n, ind.p, x);
    }
    return rc;
}

// The robust point of a continuous problem as a solution of method 14: the
// counterpart's objective value and feasibility flags, the nominal columns'
// values and the rows' slacks from them.
int install_continuous(zlmenv* env, zlmlp* lp, const double* x, double objective, int pfeas, int dfeas) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    env_array<double> slack(env, m);
    if (slack.p == nullptr) return ZLMERR_NO_MEMORY;
    int rc = qual_slack_from_x(env, lp, x, slack.p, 0);
    if (rc == 0) rc = lp_solution_prepare(env, lp, kAlgRobust);
    if (rc != 0) return rc;
    d = lp->data;
    // The record keeps the optimizers' convention: values and slacks in
    // the scaled problem's units, a 'G' row's slack negated, the internal
    // column of a ranged row holding its row's slack.
    lp_solution* sol = lp->solution;
    const bool scaled = lp_is_scaled(lp);
    for (std::int32_t j = 0; j < n; ++j) sol->x[j] = scaled ? x[j] * d->colscale[j] : x[j];
    for (std::int32_t i = 0; i < m; ++i) {
        const double v = scaled ? slack[i] / d->rowscale[i] : slack[i];
        sol->slack[i] = d->sense[i] == 'G' ? -v : v;
    }
    for (std::int32_t p = d->ncols; p < d->ncols_rng; ++p) sol->x[p] = sol->slack[d->matind[d->matbeg[p]]];
    clk_charge_env(env, static_cast<std::uint64_t>(n + m));
    sol->sol_values[0] = objective;
    sol->pfeas = pfeas;
    sol->dfeas = dfeas;
    sol->exists = 1;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- coefficient lists

int coef_list_append(zlmenv* env, coef_list* list, std::int32_t col, std::int32_t row, double value) {
    if (list->count == list->capacity) {
        const std::int64_t cap = 2 * list->capacity + 128;
        std::uint64_t ibytes = 0, vbytes = 0;
        if (!mem_size_add1(&ibytes, sizeof(std::int32_t), static_cast<std::uint64_t>(cap)) ||
            !mem_size_add1(&vbytes, sizeof(double), static_cast<std::uint64_t>(cap)))
            return ZLMERR_NO_MEMORY;
        // Each array is stored as soon as it moved, so a later failure leaves
        // every array valid at no less than the old capacity.
        if (!grow(env, &list->cols, ibytes) || !grow(env, &list->rows, ibytes) || !grow(env, &list->vals, vbytes))
            return ZLMERR_NO_MEMORY;
        list->capacity = cap;
    }
    list->cols[list->count] = col;
    list->rows[list->count] = row;
    list->vals[list->count++] = value;
    return 0;
}

void coef_list_free(zlmenv* env, coef_list* list) {
    mem_free_env(env, &list->cols);
    mem_free_env(env, &list->rows);
    mem_free_env(env, &list->vals);
    *list = coef_list{};
}

// ---------------------------------------------------------------- sign normalisation

int robust_split_signs(zlmenv* env, zlmlp* a, zlmlp* b, double sign) {
    lp_data* da = a->data;
    lp_data* db = b->data;
    const std::int32_t n = da->ncols, m = da->nrows;
    // Bounds take no part: the counterpart never reads a deviation
    // problem's bounds, and the default bounds [0, 1e20] of both problems
    // would otherwise clash on every upper bound.
    int rc = split_values(da->obj, db->obj, n, sign);
    if (rc == 0) rc = split_values(da->rhs, db->rhs, m, sign);
    if (rc == 0 && da->rngval != nullptr && db->rngval != nullptr) rc = split_values(da->rngval, db->rngval, m, sign);
    if (rc != 0) return rc;
    detclock* counter = clk_current(env);
    coef_list moved{};
    std::uint64_t work = static_cast<std::uint64_t>(2 * n + 2 * m);
    for (std::int32_t j = 0; j < n && rc == 0; ++j) {
        sort_column(da, j, counter);
        if (a != b) sort_column(db, j, counter);
        const std::int64_t ab = da->matbeg[j], ae = ab + da->matcnt[j];
        std::int64_t q = db->matbeg[j];
        const std::int64_t be = q + db->matcnt[j];
        bool zeros = false;
        for (std::int64_t k = ab; k < ae && rc == 0; ++k) {
            const double v = da->matval[k];
            if (!(sign * v < 0.0)) continue;
            const std::int32_t r = da->matind[k];
            while (q < be && db->matind[q] < r) ++q;
            if (q < be && db->matind[q] == r) {
                if (sign * db->matval[q] < 0.0) {
                    rc = kErrRobustMismatch;
                    break;
                }
                da->matval[k] = db->matval[q];
                db->matval[q] = v;
            } else {
                rc = coef_list_append(env, &moved, j, r, v);
                if (rc != 0) break;
                da->matval[k] = 0.0;
            }
            zeros |= da->matval[k] == 0.0;
        }
        work += static_cast<std::uint64_t>(ae - ab + (be - db->matbeg[j]));
        if (zeros) compact_column(da, j);
    }
    clk_charge_env(env, work);
    if (rc == 0 && moved.count > 0) rc = lp_chg_coeflist(env, b, moved.count, moved.rows, moved.cols, moved.vals);
    coef_list_free(env, &moved);
    return rc;
}

// ---------------------------------------------------------------- restore

int robust_restore(zlmenv* env, zlmlp* lp, robust_saved_bounds** saved) {
    robust_saved_bounds* s = *saved;
    if (s == nullptr) return 0;
    int first = chg_flush(env, lp);
    auto note = [&first](int rc) {
        if (first == 0) first = rc;
    };
    // The nominal entries and costs a fully budgeted row or objective took
    // its data into get their own values back, written in place in the
    // unscaled data (no allocation, so this step cannot fail), latest
    // change first so that an entry changed twice ends at its first value.
    lp_unscale(env, lp);
    lp_data* w = lp->data;
    if (s->folded.count > 0) {
        std::uint64_t work = 0;
        for (std::int64_t q = s->folded.count - 1; q >= 0; --q) {
            const std::int32_t j = s->folded.cols[q], r = s->folded.rows[q];
            const std::int64_t b = w->matbeg[j], e = b + w->matcnt[j];
            for (std::int64_t k = b; k < e; ++k)
                if (w->matind[k] == r) {
                    w->matval[k] = s->folded.vals[q];
                    work += static_cast<std::uint64_t>(k - b + 1);
                    break;
                }
        }
        clk_charge_env(env, work);
        chg_notify(env, lp, kChgNonzeros);
    }
    if (s->obj_changed && s->ncols > 0) {
        std::memcpy(w->obj, s->obj, sizeof(double) * static_cast<std::size_t>(s->ncols));
        clk_charge_env(env, static_cast<std::uint64_t>(s->ncols));
        chg_notify(env, lp, kChgObjective);
    }
    coef_list_free(env, &s->folded);
    s->obj_changed = 0;
    const lp_data* d = lp->data;
    if (d->nrows > s->nrows) note(lp_del_rows(env, lp, s->nrows, d->nrows - 1));
    d = lp->data;
    if (d->ncols > s->ncols) note(lp_del_cols_keep_cuts(env, lp, s->ncols, d->ncols - 1));
    const std::int32_t n = s->ncols;
    if (n > 0) {
        for (std::int32_t j = 0; j < n; ++j) s->index[j] = j;
        std::memset(s->kinds, 'L', static_cast<std::size_t>(n));
        note(lp_chg_bds(env, lp, n, s->index, s->kinds, s->lb));
        std::memset(s->kinds, 'U', static_cast<std::size_t>(n));
        note(lp_chg_bds(env, lp, n, s->index, s->kinds, s->ub));
        clk_charge_env(env, static_cast<std::uint64_t>(3 * n));
    }
    mem_free_env(env, saved);
    return first;
}

// ---------------------------------------------------------------- solve

int robust_solve(zlmenv* env, zlmlp* lp, zlmlp* lower, zlmlp* upper, double obj_budget, const double* row_budgets) {
    prefix_hold prefix(env);
    lp_unscale(env, lower);
    lp_unscale(env, upper);
    // The counterpart reads the nominal bounds as the caller gave them.
    lp_unscale(env, lp);
    int rc = chg_flush(env, lp);
    if (rc == 0) rc = chg_flush(env, lower);
    if (rc == 0) rc = chg_flush(env, upper);
    if (rc != 0) return rc;
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    robust_saved_bounds* saved = save_bounds(env, lp->data);
    if (saved == nullptr) return ZLMERR_NO_MEMORY;
    const double f = param_dbl(env, kParamRobustBudgetFraction);
    if (obj_budget < 0.0) {
        const lp_data* lo = lower->data;
        const lp_data* up = upper->data;
        std::int32_t count = 0;
        for (std::int32_t j = 0; j < lo->ncols; ++j)
            count += (!(lo->obj[j] == 0.0) || !(up->obj[j] == 0.0)) ? 1 : 0;
        clk_charge_env(env, static_cast<std::uint64_t>(lo->ncols));
        obj_budget = std::fmin(f * count, static_cast<double>(count));
    }
    env_array<double> defaults(env, row_budgets == nullptr ? m : 0);
    if (row_budgets == nullptr) {
        if (defaults.p == nullptr) rc = ZLMERR_NO_MEMORY;
        const lp_data* d = lp->data;
        for (std::int32_t i = 0; i < m && rc == 0; ++i) defaults[i] = 0.0;
        std::uint64_t work = static_cast<std::uint64_t>(2 * m + n);
        for (std::int32_t j = 0; j < n && rc == 0; ++j) {
            for (std::int64_t k = d->matbeg[j], e = k + d->matcnt[j]; k < e; ++k) defaults[d->matind[k]] += 1.0;
            work += static_cast<std::uint64_t>(d->matcnt[j]);
        }
        for (std::int32_t i = 0; i < m && rc == 0; ++i) {
            const double count = defaults[i];
            double g = d->sense[i] == 'E' ? 0.0 : f * count;
            if (g < 0.0) g = 0.0;
            if (g > count) g = count;
            defaults[i] = g;
        }
        clk_charge_env(env, work);
        row_budgets = defaults.p;
    }
    int infeasible = 0;
    if (rc == 0) rc = robust_build_counterpart(env, lp, lower, upper, obj_budget, row_budgets, &infeasible, saved);
    if (rc == 0 && !infeasible) rc = solve_by_type(env, lp);
    if (rc == 0) {
        const int s = lp->status;
        if (has_point(s)) {
            env_array<double> x(env, n);
            double objective = 0.0;
            if (x.p == nullptr) rc = ZLMERR_NO_MEMORY;
            if (rc == 0 && lp_is_mip(lp)) {
                if (n > 0) rc = lp_get_x(env, lp, x.p, 0, n - 1);
                if (rc == 0) rc = lp_get_objval(env, lp, &objective);
                // A search that ended without an incumbent has no integer
                // point to read: said as such, not as a missing solution.
                if (rc == ZLMERR_NO_SOLN) rc = ZLMERR_NO_INT_X;
                if (rc == 0) rc = robust_restore(env, lp, &saved);
                if (rc == 0) lp_unscale(env, lp);
                if (rc == 0) rc = install_mip(env, lp, x.p, objective);
            } else if (rc == 0) {
                const int pfeas = lp->solution != nullptr ? lp->solution->pfeas : 0;
                const int dfeas = lp->solution != nullptr ? lp->solution->dfeas : 0;
                if (n > 0) rc = lp_get_x(env, lp, x.p, 0, n - 1);
                if (rc == 0) rc = lp_get_objval(env, lp, &objective);
                if (rc == 0) rc = robust_restore(env, lp, &saved);
                if (rc == 0) lp_unscale(env, lp);
                if (rc == 0) rc = install_continuous(env, lp, x.p, objective, pfeas, dfeas);
            }
        }
        // Whatever failed above, the problem is whole before the status is
        // put back: the restore's change notifications clear it.
        const int restored = robust_restore(env, lp, &saved);
        if (rc == 0) rc = restored;
        lp->status = s;
    }
    const int last = robust_restore(env, lp, &saved);
    return rc != 0 ? rc : last;
}

// ---------------------------------------------------------------- worker and driver

int robust_optimize(zlmenv* env, zlmlp* lp, zlmlp* lower, zlmlp* upper, double obj_budget,
                    const double* row_budgets) {
    if (int rc = lim_push_frame(env); rc != 0) return rc;
    int rc = chg_flush(env, lp);
    if (rc == 0) rc = chg_flush(env, lower);
    if (rc == 0) rc = chg_flush(env, upper);
    if (rc == 0) {
        const lp_data* lo = lower->data;
        const lp_data* up = upper->data;
        // The counterpart reads the deviation problems in place while it
        // extends the nominal one, and an entry in a row the nominal problem
        // lacks has no budget, sense or bounds to meet: both are refused
        // before anything changes. Extra columns are never read.
        if (lower == lp || upper == lp || lo->ncols != up->ncols || lo->nrows != up->nrows ||
            lo->nrows > lp->data->nrows)
            rc = kErrRobustMismatch;
        for (std::int32_t i = 0; i < lo->nrows && rc == 0; ++i)
            if (lo->sense[i] != up->sense[i]) rc = kErrRobustMismatch;
        clk_charge_env(env, static_cast<std::uint64_t>(lo->nrows));
    }
    if (rc == 0) {
        lp_unscale(env, lower);
        lp_unscale(env, upper);
        drop_derived(env, lower);
        drop_derived(env, upper);
        rc = robust_split_signs(env, upper, lower, 1.0);
        if (rc == 0) rc = robust_split_signs(env, lower, upper, -1.0);
    }
    if (rc == 0) rc = robust_solve(env, lp, lower, upper, obj_budget, row_budgets);
    lim_pop_frame(env);
    return rc;
}

int robust_drive(zlmenv* env, zlmlp* lp, zlmlp* lower, zlmlp* upper, double obj_budget, double* row_budgets) {
    if (!lp_is_valid(lp) || !lp_is_valid(lower) || !lp_is_valid(upper)) return ZLMERR_NO_PROBLEM;
    lp_start_advanced(env, lp);
    if (!env_is_idle(env)) return robust_optimize(env, lp, lower, upper, obj_budget, row_budgets);
    robust_call c{{lp, 1}, lower, upper, obj_budget, row_budgets};
    return thr_run_on_team(env, &c.head, robust_worker, 1, thr_parallel_mode(env));
}

}  // namespace zelmo
