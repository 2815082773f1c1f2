// The Benders loop on the continuous master: solve the master LP,
// separate Benders cuts at its solution (in-out around a centre at which no
// cut is violated), add the iteration's cuts as rows in one pass, and
// repeat until the bounds meet or no violated cut is left. Prints the
// Benders log on the results channel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/benders/benders.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/search/progress.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamEpRhs = 1016;
constexpr int kParamDualRecompute = 1017;
constexpr int kParamPreInd = 1030;
constexpr int kParamDetTiLim = 1127;
constexpr int kPoolCuts = 50;
constexpr std::int64_t kPoolNonzeros = 500;
constexpr std::uint64_t kLogTickUnit = 1000000000ULL;

// The loop's scratch: the pending eta scales (-1: none) per subproblem.
struct bend_scratch {
    zlmenv* env;
    double* scales = nullptr;
    explicit bend_scratch(zlmenv* e) : env(e) {}
    ~bend_scratch() { mem_free_and_null(env_allocator(env), &scales); }
    bend_scratch(const bend_scratch&) = delete;
    bend_scratch& operator=(const bend_scratch&) = delete;
};

struct pool_holder {
    zlmenv* env;
    cut_pool* pool = nullptr;
    ~pool_holder() { cpool_free(env, &pool); }
};

template <class T>
bool fresh(zlmenv* env, T** p, std::int64_t n) {
    mem_free_and_null(env_allocator(env), p);
    *p = blk_alloc<T>(env_allocator(env), std::max<std::int64_t>(n, 1));
    return *p != nullptr;
}

std::uint64_t thread_ticks(const zlmenv* env) {
    const detclock* c = clk_current(env);
    return c != nullptr ? clk_count(c) : 0;
}

// The log line: each field at its fixed column, a wide field cut by the
// next one.
void print_line(zlmenv* env, std::int64_t it, double P, double D, double sense, int ocuts, int fcuts,
                std::int64_t itcnt, double seconds) {
    char line[160];
    std::memset(line, ' ', sizeof line);
    std::snprintf(line + 0, sizeof line, "%8lld", static_cast<long long>(it));
    if (sense * P >= kBendInfinity) std::snprintf(line + 8, sizeof line - 8, " %15s", "");
    else std::snprintf(line + 8, sizeof line - 8, " %15.2f", P);
    std::snprintf(line + 24, sizeof line - 24, " %15.2f", D);
    std::snprintf(line + 40, sizeof line - 40, " %8lld", static_cast<long long>(ocuts));
    std::snprintf(line + 49, sizeof line - 49, " %8lld", static_cast<long long>(fcuts));
    std::snprintf(line + 58, sizeof line - 58, " %8lld", static_cast<long long>(itcnt));
    std::snprintf(line + 67, sizeof line - 67, " %8.2f", seconds);
    chan_print(env, env->channel[kChanResults], "%s\n", line);
}

}  // namespace

// Adds the pool's cuts as rows of the master in one call.
int bend_add_pool_rows(zlmenv* env, zlmlp* master, cut_pool* pool) {
    const int count = cpool_live_count(pool);
    if (count == 0) return 0;
    std::int64_t nz = 0;
    for (int i = 0; i < count; ++i) {
        cut_record* c = nullptr;
        if (int rc = cpool_cut_at(pool, i, &c); rc != 0) return rc;
        nz += c->nnz;
    }
    env_array<double> rhs(env, count), val(env, std::max<std::int64_t>(nz, 1));
    env_array<char> sense(env, count);
    env_array<std::int64_t> beg(env, count + 1);
    env_array<std::int32_t> ind(env, std::max<std::int64_t>(nz, 1));
    if (rhs.p == nullptr || val.p == nullptr || sense.p == nullptr || beg.p == nullptr || ind.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::int64_t at = 0;
    for (int i = 0; i < count; ++i) {
        cut_record* c = nullptr;
        cpool_cut_at(pool, i, &c);
        rhs[i] = c->rhs;
        sense[i] = c->sense;
        beg[i] = at;
        std::copy(c->ind, c->ind + c->nnz, ind.p + at);
        std::copy(c->val, c->val + c->nnz, val.p + at);
        at += c->nnz;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(nz + count));
    if (int rc = lp_add_rows(env, master, 0, count, nz, rhs.p, sense.p, beg.p, ind.p, val.p, nullptr, nullptr);
        rc != 0)
        return rc;
    return chg_flush(env, master);
}

namespace {

bool accepted_master_status(int t) {
    return t == ZLM_STAT_OPTIMAL || t == ZLM_STAT_UNBOUNDED || t == ZLM_STAT_OPTIMAL_INFEAS || t == ZLM_STAT_NUM_BEST;
}

bool stop_master_status(int t) {
    return bend_is_stop_status(t) || t == ZLM_STAT_INFEASIBLE || t == ZLM_STAT_ABORT_OBJ_LIM ||
           t == ZLM_STAT_ABORT_PRIM_OBJ_LIM || t == ZLM_STAT_ABORT_DUAL_OBJ_LIM;
}

// A master re-solved from its stored basis differs from the master of that
// basis only by the cut rows added since (their slacks basic) and, at a
// purge, by rows taken out: the basis stays dual feasible and the dual
// simplex restores primal feasibility in a few pivots. The automatic method
// choice would first factor the basis to test it for primal feasibility,
// a factorization the dual then makes again; a re-solve goes to the dual
// at once. The first solve, without a basis, and a setting that drops the
// basis take the automatic choice and its presolve.
constexpr int kParamAdvance = 1001;

bool warm_master(const zlmenv* env, const zlmlp* master) {
    return lp_has_basis(master) != 0 && param_int(env, kParamAdvance) != 0 && master->data->nrows > 0;
}

// Once a re-solve brings more new cut rows than the last one made pivots,
// the loop's re-solves price devex, unless the caller chose a dual
// pricing. Under steepest edge each would first solve for the exact
// weight of every cut row added since (their slacks have no stored norm),
// one solve per row, and then make a second solve per pivot (tau) that
// costs as much as the entering column's; with many blocks every cut row
// holds the first-stage columns, so the basis columns run dense through
// the master. Such a start costs more than the run it prices could save
// (newsvendor at 1,000 blocks: 330 rows an iteration against 140 pivots;
// 6,794 pivots against 6,384 but a fifth fewer instructions in the master
// solves, the loop's ticks 664 against 831, the same cuts and
// iterations). The choice then stays: the weights a later steepest-edge
// run would start from are devex's. A master that
// gains a row or two an iteration, as a single block's does, keeps
// steepest edge: its start is cheap, and the pivots it chooses lead to the
// cuts the search grows on.
constexpr int kParamDualPricing = 1009;
constexpr int kDualPricingAuto = 0;
constexpr int kDualPricingDevex = 5;

// Sweeps at a master point that came back unmoved after taking the rows an
// earlier sweep there gave, before the loop solves the master at a tighter
// feasibility tolerance (the caller's over kTighterRhs, at least
// kTightestRhs), and before it gives up at that tolerance. More than one,
// since a block solved again from its last basis may give a different cut.
constexpr int kSamePointSweeps = 2;
constexpr double kTighterRhs = 1e3;
constexpr double kTightestRhs = 1e-9;

// One master solve with the nested displays silenced below level 2, and
// the dual simplex without presolve when the first answer is no proof;
// at the feasibility tolerance tight when that is positive.
int solve_master(zlmenv* env, zlmlp* master, double dettime, bool devex, double tight, std::int64_t* iterations) {
    const param_saved det = param_remember(env, kParamDetTiLim);
    const param_saved rhs_tolerance = param_remember(env, kParamEpRhs);
    if (tight > 0.0) param_set_dbl(env, kParamEpRhs, tight);
    const param_saved dual = param_remember(env, kParamDualRecompute);
    if (dettime >= 0.0) param_set_dbl(env, kParamDetTiLim, dettime);
    param_store_int_unchecked(env, kParamDualRecompute, 0);
    bend_display_set display{};
    bend_display_save(env, &display);
    if (param_int(env, kParamBendDisplay) < 2) bend_display_set_all(env, 0);
    const bool warm = warm_master(env, master);
    const param_saved pricing = param_remember(env, kParamDualPricing);
    if (warm && devex && param_int(env, kParamDualPricing) == kDualPricingAuto)
        param_store_int_unchecked(env, kParamDualPricing, kDualPricingDevex);
    int rc = warm ? lpopt_solve_dual(env, master, nullptr) : lpopt_solve_lp(env, master, nullptr);
    *iterations = lp_get_itcnt(env, master, nullptr);
    const int t = master->status;
    int method = 0;
    lp_get_method(env, master, &method);
    if (rc == ZLMERR_PRESLV_INForUNBD || rc == ZLMERR_PRESLV_UNBD ||
        (rc == 0 && (t == ZLM_STAT_INForUNBD || (t == ZLM_STAT_UNBOUNDED && method != ZLM_ALG_DUAL)))) {
        const param_saved pre = param_remember(env, kParamPreInd);
        param_store_int_unchecked(env, kParamPreInd, 0);
        rc = lpopt_solve_dual(env, master, nullptr);
        *iterations += lp_get_itcnt(env, master, nullptr);
        param_put_back(env, pre);
    }
    bend_display_restore(env, &display);
    param_put_back(env, pricing);
    param_put_back(env, dual);
    param_put_back(env, rhs_tolerance);
    param_put_back(env, det);
    return rc;
}

}  // namespace

int bend_prepare_master_arrays(zlmenv* env, bend_model* model, benders_decomposition* d) {
    if (model == nullptr || d == nullptr) return ZLMERR_NO_DECOMPOSITION;
    mem_allocator* a = env_allocator(env);
    // A second preparation starts from nothing: the centre, the bounds and
    // the best solution of an earlier run do not carry over.
    if (d->n != 0) {
        for (double** p : {&d->start_copy, &d->master_obj, &d->point, &d->work1, &d->work2, &d->master_lb,
                           &d->master_ub, &d->master_vector, &d->working_vector})
            mem_free_and_null(a, p);
        d->objective_constant = 0.0;
        d->best_value = kBendUnsetValue;
        d->n = 0;
    }
    zlmlp* master = model->master;
    if (int rc = chg_flush(env, master); rc != 0) return rc;
    // A master solved before holds its data in the scaled form: the
    // master-space arrays are in the problem's own units.
    lp_unscale(env, master);
    const lp_data* md = master->data;
    const std::int32_t n = md->ncols;
    d->n = n;
    d->model = model;
    if (!fresh(env, &d->master_lb, n) || !fresh(env, &d->master_ub, n) || !fresh(env, &d->master_obj, n))
        return ZLMERR_NO_MEMORY;
    std::copy(md->lb, md->lb + n, d->master_lb);
    std::copy(md->ub, md->ub + n, d->master_ub);
    std::copy(md->obj, md->obj + n, d->master_obj);
    d->objective_constant = md->objoffset;
    mem_free_and_null(a, &d->start_copy);
    mem_free_and_null(a, &d->work2);
    if (model->start_point != nullptr) {
        bend_clamp_to_bounds(n, model->start_point, d->master_lb, d->master_ub, clk_current(env));
        if (!fresh(env, &d->start_copy, n) || !fresh(env, &d->work2, n)) return ZLMERR_NO_MEMORY;
        std::copy(model->start_point, model->start_point + n, d->start_copy);
        std::copy(model->start_point, model->start_point + n, d->work2);
    }
    if (!fresh(env, &d->point, n) || !fresh(env, &d->work1, n) || !fresh(env, &d->master_vector, n) ||
        !fresh(env, &d->working_vector, d->working_columns))
        return ZLMERR_NO_MEMORY;
    d->best_value = kBendUnsetValue;
    clk_charge_env(env, 5 * static_cast<std::uint64_t>(n));
    return 0;
}

int bend_rescale_eta(zlmenv* env, zlmlp* master, benders_decomposition* d, double* scales, int k) {
    bend_subproblem* sp = d->subproblems[k];
    const int e = sp->eta;
    const double a = scales[k];
    if (e < 0 || a <= 0.0) return 0;
    const double sense = master->data->objsense;
    const double ratio = sp->scale / a;
    const double cost = sense * a;
    if (int rc = lp_chg_obj(env, master, 1, &e, &cost); rc != 0) return rc;
    d->master_obj[e] = cost;
    if (d->start_copy != nullptr) d->start_copy[e] *= ratio;
    if (int rc = chg_flush(env, master); rc != 0) return rc;
    lp_unscale(env, master);
    double lo = master->data->lb[e], hi = master->data->ub[e];
    if (lo > -5e19) {
        lo *= ratio;
        const char l = 'L';
        if (int rc = lp_chg_bds(env, master, 1, &e, &l, &lo); rc != 0) return rc;
        d->master_lb[e] = lo;
    }
    if (hi < kBendInfinity) {
        hi *= ratio;
        const char u = 'U';
        if (int rc = lp_chg_bds(env, master, 1, &e, &u, &hi); rc != 0) return rc;
        d->master_ub[e] = hi;
    }
    sp->scale = a;
    if (int rc = chg_flush(env, master); rc != 0) return rc;
    return lpopt_solve_lp(env, master, nullptr);
}

bool bend_purge_due(std::int64_t loop_rows_now, std::int64_t kept_at_last_purge, std::int64_t floor) {
    return loop_rows_now > 2 * std::max(kept_at_last_purge, floor);
}

int bend_run_loop(zlmenv* env, bend_model* model, double* x_full, std::int64_t iteration_limit, clk_timer* timer,
                  int* status, double dettime_per_master, double gap_tolerance) {
    benders_decomposition* d = model->decomposition;
    zlmlp* master = model->master;
    *status = 0;
    d->model = model;
    if (int rc = bend_prepare_master_arrays(env, model, d); rc != 0) return rc;
    bend_scratch scratch(env);
    pool_holder pool{env};
    if (int rc = cpool_create(env, kPoolCuts, kPoolNonzeros, 1, 0, nullptr, &pool.pool); rc != 0) return rc;
    const std::int32_t n = d->n;
    env_array<double> x(env, n), last_plain(env, n);
    if (x.p == nullptr || last_plain.p == nullptr) return ZLMERR_NO_MEMORY;
    // The best completed solution met in any sweep goes to x_full, and
    // the subproblems' statuses at it to best_status.
    double best = kBendUnsetValue;
    int best_status = 0;
    // A start point at which some cut is violated, or that does not
    // complete, is no centre. Its completion is a solution all the same,
    // and the one the centre's value promises: the gap test below ends the
    // loop on that value, so x_full must hold a solution worth it (the
    // loop ended at once on a core point of value 0 while x_full held the
    // first sweep's completion, worth 1, and reported that as optimal).
    if (model->start_point != nullptr) {
        std::copy(model->start_point, model->start_point + n, d->point);
        int violated = 0, all_solved = 0;
        bend_sweep_in in{};
        in.threshold = 1e75;
        in.decomposition = d;
        in.point = d->point;
        in.evaluation = d->point;
        in.full_solution = x_full;
        in.best_value = &best;
        in.best_status = &best_status;
        bend_sweep_result r{};
        if (int rc = bend_cut_sweep(env, in, &r); rc != 0) return rc;
        if (bend_is_stop_status(r.status)) return r.status;
        violated = r.violated;
        all_solved = r.all_solved;
        if (violated != 0 || all_solved == 0) {
            mem_free_and_null(env_allocator(env), &model->start_point);
            if (int rc = bend_prepare_master_arrays(env, model, d); rc != 0) return rc;
        }
    }
    const int display = param_int(env, kParamBendDisplay);
    const std::int64_t interval = param_long(env, kParamBendLogInterval);
    if (display >= 1 && model->iterations < 0)
        chan_print(env, env->channel[kChanResults], "%8s %15s %15s %8s %8s %8s %8s\n", "It", "Primal bound",
                   "Dual bound", "#ocuts", "#fcuts", "Itcnt", "Time");
    model->iterations = 0;
    model->last_logged = -1;
    const double sense = master->data->objsense;
    double P = sense * 1e20, D = -P, g = 1.0, lambda = 0.5;
    int stall = 0;
    int s = 0;
    int rc = 0;
    const double eprhs = param_dbl(env, kParamEpRhs);
    std::int64_t kept_rows = 0;
    // The cut rows added since the last master solve, its pivots, and
    // whether the re-solves price devex.
    std::int64_t new_rows = 0, last_its = 0;
    bool devex = false;
    // Whether the last iteration swept at the master's own point (kept in
    // last_plain), and how often in a row the master has come back to that
    // point without a pivot after taking the rows the sweep there gave.
    bool swept_plain = false;
    int repeats = 0;
    double tight = 0.0;
    for (;;) {
        std::int64_t its = 0;
        devex = devex || (new_rows > 1 && new_rows > last_its);
        rc = solve_master(env, master, dettime_per_master, devex, tight, &its);
        last_its = its;
        const int t = master->status;
        model->master_iterations += its;
        if ((iteration_limit >= 0 && model->iterations > iteration_limit) || stop_master_status(t)) break;
        if (!accepted_master_status(t)) {
            rc = ZLMERR_BENDERS_MASTER_SOLVE;
            break;
        }
        if (rc != 0) break;
        const bool stabilize = model->iterations == 0 || its > 0;
        const double D_prev = D;
        bend_sweep_result r{};
        int sweeps = 0;
        bool ray = false, plain = false;
        if (t == ZLM_STAT_UNBOUNDED) {
            ray = true;
            if (int e = spx_get_ray(env, master, x.p); e != 0) {
                rc = e;
                break;
            }
            D = -sense * 1e20;
            bend_sweep_in in{};
            in.threshold = -1e75;
            in.master = master;
            in.pool = pool.pool;
            in.decomposition = d;
            in.scales = &scratch.scales;
            std::copy(x.p, x.p + n, d->point);
            in.point = d->point;
            in.evaluation = x.p;
            in.feasibility_form = 1;
            rc = bend_cut_sweep(env, in, &r);
        } else {
            if (int e = lp_get_x(env, master, x.p, 0, n - 1); e != 0) {
                rc = e;
                break;
            }
            bend_clamp_to_bounds(n, x.p, d->master_lb, d->master_ub, clk_current(env));
            if (int e = lp_get_objval(env, master, &D); e != 0) {
                rc = e;
                break;
            }
            // Held tighter, the master takes the cuts violated by more than
            // its own tolerance.
            bend_sweep_in in{};
            in.threshold = tight > 0.0 ? tight : eprhs;
            in.tight_tol = tight;
            in.master = master;
            in.pool = pool.pool;
            in.decomposition = d;
            in.scales = &scratch.scales;
            in.evaluation = x.p;
            in.full_solution = x_full;
            in.best_value = &best;
            in.best_status = &best_status;
            if (!stabilize || d->start_copy == nullptr) {
                std::copy(x.p, x.p + n, d->point);
                in.point = d->point;
                rc = bend_cut_sweep(env, in, &r);
                sweeps = 1;
                plain = true;
            } else {
                rc = bend_separate_stabilized(env, in, lambda, x.p, 0, 1, 1, &r, &sweeps);
            }
        }
        if (rc != 0) break;
        const bool same_point = plain && swept_plain && its == 0 && std::equal(x.p, x.p + n, last_plain.p);
        repeats = same_point ? repeats + 1 : 0;
        swept_plain = plain;
        if (plain && !same_point) std::copy(x.p, x.p + n, last_plain.p);
        if (std::fabs(D - D_prev) <= (std::fabs(D_prev) + 1.0 + std::fabs(D)) * 1e-4 + 1e-10) ++stall;
        else stall = 0;
        lambda = sweeps == 1 && r.violated != 0 && r.cuts > 0 && stall > 3 && g > 0.1 ? 0.9 : 0.5;
        if (r.infeasible_all != 0) {
            s = ZLM_STAT_INFEASIBLE;
            break;
        }
        if (r.status != 0 && bend_is_stop_status(r.status)) {
            s = r.status;
            break;
        }
        if (scratch.scales != nullptr)
            for (int k = 0; k < d->count; ++k)
                if (scratch.scales[k] >= 0.0) {
                    if (int e = bend_rescale_eta(env, master, d, scratch.scales, k); e != 0) {
                        rc = e;
                        break;
                    }
                    scratch.scales[k] = -1.0;
                }
        if (rc != 0) break;
        bool converged = false;
        if (!ray && d->start_copy != nullptr) {
            double v = d->objective_constant;
            for (std::int32_t j = 0; j < n; ++j) v += d->master_obj[j] * d->start_copy[j];
            clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
            P = v;
            // The search's own gap: bounds within 1e-8 of each other have
            // met whatever their size (a centre of value near zero would
            // otherwise need them equal to the last bit).
            g = std::min(1.0, bc_rel_gap(sense < 0 ? -1 : 1, P, D));
            converged = g <= gap_tolerance;
            // The answer is the solution in x_full, not the centre: the
            // bounds have met only when it is worth what the centre is
            // (best is in minimisation form). Otherwise the loop goes on
            // until no cut is violated at the master's solution.
            if (converged && x_full != nullptr)
                converged = best < kBendUnsetValue && bc_rel_gap(sense < 0 ? -1 : 1, sense * best, D) <= gap_tolerance;
        }
        if (display >= 1 && !converged) {
            bool due = false;
            const std::uint64_t now = thread_ticks(env);
            if (interval > 0) {
                due = model->last_logged < 0 || model->iterations >= model->last_logged + interval;
            } else if (now >= static_cast<std::uint64_t>(model->next_log_ticks)) {
                due = true;
                const std::int64_t units = std::min<std::int64_t>(model->iterations / 8 + 1, 100);
                model->next_log_ticks = static_cast<std::int64_t>(now + static_cast<std::uint64_t>(units) * kLogTickUnit);
            }
            if (due) {
                const double seconds = timer != nullptr ? clk_timer_seconds(env, timer) : 0.0;
                print_line(env, model->iterations, P, D, sense, r.cuts - r.feasibility_cuts, r.feasibility_cuts,
                           model->master_iterations, seconds);
                model->last_logged = model->iterations;
                model->last_log_ticks = static_cast<std::int64_t>(now);
            }
        }
        // No cut violated, yet a block found no point at the master's (its
        // phase-one measure within the feasibility cut tolerance): the point
        // a continuous solve answers with is not complete, and the loop holds
        // the master tighter as for a sweep that gives no cut, rather than
        // end without a verdict. The root phase of a search needs no point.
        const bool incomplete = !ray && x_full != nullptr && r.violated == 0 && r.feasibility_issue != 0;
        bool ends = converged || (r.violated == 0 && !incomplete);
        // The joined point holds the master's rows and each block's to its
        // own tolerance in its own scaled units, which in the working
        // problem's units can be more: a master at a column bound that
        // propagation left 6.3e-7 short of the one its rows imply (1 -
        // 6.3e-7 against 1 in the limit) sits at a vertex that misses a row
        // with coefficients 2 by 1.25e-6. Such a point is no optimal point
        // of the problem. The loop goes on once with the master and the
        // blocks held tighter, where the master leaves that vertex; the
        // completions met so far are worth more than any point that holds
        // the rows and make way for the ones found there.
        bool retightened = false;
        if (ends && !ray && x_full != nullptr && tight == 0.0 && best < kBendUnsetValue) {
            double miss = 0.0;
            if (int e = bend_joined_miss(env, model->working, x_full, &miss); e != 0) {
                rc = e;
                break;
            }
            if (miss > eprhs) {
                tight = std::max(kTightestRhs, eprhs / kTighterRhs);
                best = kBendUnsetValue;
                best_status = 0;
                repeats = 0;
                ends = false;
                retightened = true;
            }
        }
        if (ends && converged) {
            // The answer is x_full: its verdict is the master's bound with
            // the subproblems' statuses where x_full was completed, not at
            // the last sweep's point (a block infeasible there, answered by
            // a feasibility cut, left the optimal solution without a status).
            if (x_full != nullptr) s = bend_lp_status(t, &best_status, 1);
            break;
        }
        if (ends) break;
        // Rows the master takes without a pivot have not cut its point off:
        // a cut violated just beyond the acceptance threshold at a point the
        // master holds within its own feasibility tolerance comes back at the
        // same point, sweep after sweep, and the loop would add it forever
        // (a master at x1 = 0.99999886 against 1.5 x0 + 3 x1 >= 6 with x0 at
        // its bound 2 and x1 <= 1: 1.1e-6 over the threshold in the cut's
        // units, within the master's tolerance in its scaled ones). The
        // master is then held tighter, so that its point takes the cut; where
        // it comes back even so, such cuts are as good as none added. A sweep
        // that finds a block violated and gives no cut at all is held tighter
        // too: a block whose link bounds cross by less than the bound cut's
        // tolerance in the master's units (a master column 6.4e-7 short of
        // the bound presolve implied for a recourse column) has no point
        // there and no cut to give, where the master at the tighter
        // tolerance takes the bound cut and moves.
        const bool stuck = !retightened && (r.cuts == 0 || repeats >= kSamePointSweeps);
        if (stuck && tight > 0.0) {
            s = ZLM_STAT_BENDERS_NUM_BEST;
            break;
        }
        if (stuck) {
            tight = std::max(kTightestRhs, eprhs / kTighterRhs);
            repeats = 0;
        }
        // Slack rows go before the new ones come in, once they have grown
        // to twice what the last purge kept and to twice the master's
        // columns: the rows slack at this master solution shaped the path
        // here but most never bind again, and every master solve pays for
        // them. Kept at most twice the binding rows, the master stays near
        // one row per block instead of one per block and iteration
        // (newsvendor at 1,000 blocks: 13,000 rows after 26 iterations,
        // three quarters of the root phase in master solves). Below the
        // master's own size the rows cost its solves little, and the path
        // the purge changes is not worth it (bell3a: its single block's
        // 37 rows purged over and over ended with a weaker master, ten
        // times the nodes). A dropped row violated again is separated
        // again; the iteration limit of the root phase bounds any cycling.
        if (model->purge_slack != 0 &&
            bend_purge_due(master->data->nrows - model->master_rows, kept_rows,
                           std::max<std::int64_t>(d->count, master->data->ncols))) {
            if ((rc = bend_drop_slack_cuts(env, model)) != 0) break;
            kept_rows = master->data->nrows - model->master_rows;
        }
        const std::int32_t rows_before = master->data->nrows;
        rc = bend_add_pool_rows(env, master, pool.pool);
        new_rows = master->data->nrows - rows_before;
        model->loop_rows += new_rows;
        model->loop_peak_rows =
            std::max<std::int64_t>(model->loop_peak_rows, master->data->nrows - model->master_rows);
        cpool_clear(env, pool.pool);
        if (rc != 0) break;
        ++model->iterations;
    }
    *status = s;
    return rc;
}

}  // namespace zelmo
