// Subproblem solves and Benders cuts: a master point fixes the copies of
// the master columns in each subproblem, evaluates its variable-bound links
// and solves it; the duals then give an optimality cut on the subproblem's
// eta column, the phase-one form of an infeasible subproblem (or a Farkas
// ray) a feasibility cut, and a pair of crossing link bounds a direct bound
// cut without any solve. Cuts are cleaned of tiny terms and offered to a
// cut pool as kind 21.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/benders/benders.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kDropCount = 10;
constexpr std::int64_t kDropNonzeros = 1000000;
constexpr int kParamEpOpt = 1014;
constexpr int kParamEpRhs = 1016;
constexpr int kParamDualRecompute = 1017;
constexpr int kParamObjLowerLimit = 1025;
constexpr int kParamObjUpperLimit = 1026;
constexpr int kParamPreInd = 1030;
constexpr int kParamReduce = 1057;
constexpr int kParamPreLinear = 1058;
constexpr int kParamLpMethod = 1062;
constexpr int kParamThreads = 1067;
constexpr int kParamSolutionType = 1147;
constexpr int kParamWorkerAlg = 1500;
constexpr int kParamSkipFactor = 1507;
constexpr int kParamFeasCutTol = 1509;
constexpr int kParamOptCutTol = 1510;

// Counter slots of a subproblem and of the decomposition's totals.
constexpr int kCntFailures = 0, kCntSolves = 1, kCntTicks = 2, kCntViolated = 3, kCntSkips = 4;

// Subproblem states at one master point.
constexpr int kStateFresh = 0, kStateSetUp = 1, kStateSolving = 2, kStateSolved = 3;

constexpr double kCrossTol = 1e-10;
constexpr double kBoundCutTol = 1e-6;
constexpr double kTinyCoef = 1e-13;
constexpr double kKeepRatio = 1e-10;
constexpr double kMaxDynamism = 1e10;
constexpr double kHugeBound = 1e10;
constexpr double kTightTol = 1e-6;
// Lean answers in a row taken by steps before one reads the block afresh,
// so that rounding in the values cannot build up.
constexpr std::int32_t kLeanStreak = 32;

// The parameters a subproblem solve changes, put back on every way out.
// A sweep sets them once for all its blocks (the values are the same for
// every block); a block's solve inside it then puts back only the two its
// attempts move, the method and the presolve switch, so that each block
// starts from the same settings as the first. A sweep at a master held
// tighter solves its blocks at that feasibility tolerance too (tight > 0):
// the point they complete holds the rows through both parts within it.
struct solve_params {
    zlmenv* env;
    param_saved saved[9];
    param_saved rhs_tolerance{};
    bend_display_set display{};
    bool silenced = false;
    bool light = false;
    bool tightened = false;
    int method = 0, presolve = 0;
    solve_params(zlmenv* e, bool held, double tight = 0.0) : env(e), light(held) {
        if (light) {
            method = param_int(env, kParamLpMethod);
            presolve = param_int(env, kParamPreInd);
            return;
        }
        const int ids[9] = {kParamLpMethod, kParamSolutionType, kParamPreLinear, kParamReduce, kParamDualRecompute,
                            kParamThreads, kParamObjLowerLimit, kParamObjUpperLimit, kParamPreInd};
        for (int i = 0; i < 9; ++i) saved[i] = param_remember(env, ids[i]);
        param_store_int_unchecked(env, kParamLpMethod, param_int(env, kParamWorkerAlg));
        param_store_int_unchecked(env, kParamSolutionType, 1);
        param_store_int_unchecked(env, kParamPreLinear, 1);
        param_store_int_unchecked(env, kParamReduce, 3);
        param_store_int_unchecked(env, kParamDualRecompute, 0);
        param_store_int_unchecked(env, kParamThreads, 1);
        param_set_dbl(env, kParamObjLowerLimit, -1e75);
        param_set_dbl(env, kParamObjUpperLimit, 1e75);
        if (tight > 0.0 && tight < param_dbl(env, kParamEpRhs)) {
            rhs_tolerance = param_remember(env, kParamEpRhs);
            param_set_dbl(env, kParamEpRhs, tight);
            tightened = true;
        }
        if (param_int(env, kParamBendDisplay) < 3) {
            bend_display_save(env, &display);
            bend_display_set_all(env, 0);
            silenced = true;
        }
    }
    solve_params(const solve_params&) = delete;
    solve_params& operator=(const solve_params&) = delete;
    ~solve_params() {
        if (light) {
            param_store_int_unchecked(env, kParamLpMethod, method);
            param_store_int_unchecked(env, kParamPreInd, presolve);
            return;
        }
        if (tightened) param_put_back(env, rhs_tolerance);
        for (int i = 8; i >= 0; --i) param_put_back(env, saved[i]);
        if (silenced) bend_display_restore(env, &display);
    }
};

bool accepted_status(int s) {
    return s == ZLM_STAT_OPTIMAL || s == ZLM_STAT_UNBOUNDED || s == ZLM_STAT_INFEASIBLE || s == ZLM_STAT_OPTIMAL_INFEAS;
}

// One LP solve of a subproblem with its ticks counted on the subproblem;
// the two presolve outcomes read as the statuses they stand for.
int timed_solve(zlmenv* env, bend_subproblem* sp, int method, int* status) {
    detclock* c = clk_current(env);
    const std::uint64_t before = c != nullptr ? clk_count(c) : 0;
    param_store_int_unchecked(env, kParamLpMethod, method);
    // Between visits a block changes only bounds, right-hand sides and
    // costs: its last dual run's head and factor stay good, and a visit of
    // a few pivots pays for those pivots, not for a fresh factorization.
    if (method == ZLM_ALG_DUAL) dspx_request_kept_start(sp->problem);
    int rc = method == ZLM_ALG_DUAL ? lpopt_solve_dual(env, sp->problem, nullptr)
                                    : lpopt_solve_lp(env, sp->problem, nullptr);
    if (c != nullptr) sp->counters[kCntTicks] += static_cast<std::int64_t>(clk_count(c) - before);
    *status = sp->problem->status;
    if (rc == ZLMERR_PRESLV_INForUNBD) {
        *status = ZLM_STAT_INForUNBD;
        rc = 0;
    } else if (rc == ZLMERR_PRESLV_INF) {
        *status = ZLM_STAT_INFEASIBLE;
        rc = 0;
    }
    return rc;
}

int solve_attempts(zlmenv* env, bend_subproblem* sp, int single_attempt, bool ray) {
    solve_params guard(env, sp->params_held != 0);
    sp->point_state = kStateSolving;
    ++sp->counters[kCntSolves];
    int method = param_int(env, kParamWorkerAlg);
    // A new master point moves only the right-hand sides and the bounds of
    // the linking columns: the basis of the previous solve stays dual
    // feasible, so the automatic choice is the dual simplex from it. The
    // LP driver's own choice would first factor the basis to test it for
    // primal feasibility, which it rarely is, and the dual factors again.
    if (method == ZLM_ALG_AUTOMATIC && param_int(env, ZLM_PARAM_ADVIND) != 0 && lp_has_basis(sp->problem) != 0)
        method = ZLM_ALG_DUAL;
    int status = 0, rc = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        rc = timed_solve(env, sp, method, &status);
        if (rc != 0) break;
        if (bend_is_stop_status(status)) break;
        if (status == ZLM_STAT_INForUNBD) {
            param_store_int_unchecked(env, kParamPreInd, 0);
            if (ray) method = ZLM_ALG_DUAL;
            rc = timed_solve(env, sp, method, &status);
            if (rc != 0) break;
        }
        if (accepted_status(status)) break;
        if (single_attempt != 0) break;
        method = method == ZLM_ALG_DUAL ? ZLM_ALG_PRIMAL : ZLM_ALG_DUAL;
    }
    // A Farkas certificate needs the dual simplex on the problem itself.
    if (rc == 0 && ray && status == ZLM_STAT_INFEASIBLE &&
        (param_int(env, kParamPreInd) != 0 || method != ZLM_ALG_DUAL)) {
        param_store_int_unchecked(env, kParamPreInd, 0);
        rc = timed_solve(env, sp, ZLM_ALG_DUAL, &status);
    }
    if (rc == 0 && accepted_status(status)) sp->point_state = kStateSolved;
    if (sp->point_state != kStateSolved) ++sp->counters[kCntFailures];
    return rc;
}

// Reduced costs d = c - A'y of the structural columns in the caller's
// units, from the problem's own data (unscaled on the fly), so that their
// sign does not depend on where a column sits.
void reduced_costs_from_duals(const zlmlp* lp, bool with_obj, const double* y, double* dj, std::int32_t S,
                              detclock* c) {
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp) != 0;
    std::uint64_t work = static_cast<std::uint64_t>(S);
    for (std::int32_t j = 0; j < S; ++j) {
        const double cs = scaled ? d->colscale[j] : 1.0;
        double v = with_obj ? d->obj[j] * cs : 0.0;
        const std::int64_t e = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t q = d->matbeg[j]; q < e; ++q) {
            const std::int32_t i = d->matind[q];
            v -= (scaled ? d->rowscale[i] * d->matval[q] * cs : d->matval[q]) * y[i];
        }
        work += static_cast<std::uint64_t>(d->matcnt[j]);
        dj[j] = v;
    }
    clk_charge(c, 2 * work);
}

// Notes LP column j among those whose bounds a set-up may move.
void note_moved(bend_subproblem* sp, std::int32_t j) {
    if (sp->lean_count < 0) return;
    if (sp->lean_cols == nullptr || sp->lean_count >= sp->work_cols) {
        sp->lean_count = -1;
        return;
    }
    sp->lean_cols[sp->lean_count++] = j;
}

// Writes the set-up's bound pair of every own column into the LP. Only
// the bounds that move are written: a master point moves few of a block's
// links, and a change notification drops the block's derived data however
// little it changes.
// The first entries of the write lists, when given, are written in the
// same call: one change notification for the whole set-up.
int apply_own_bounds(zlmenv* env, bend_subproblem* sp, std::int64_t first = 0) {
    const std::int32_t m = sp->master_columns, S = sp->structural, own = S - m;
    if (own <= 0) return 0;
    double* val = sp->bound_write;
    const lp_data* d = sp->problem->data;
    const double* scale = lp_is_scaled(sp->problem) != 0 ? d->colscale : nullptr;
    std::int64_t cnt = first;
    for (std::int32_t j = m; j < S; ++j) {
        const double lo = sp->bound_value[2 * j], hi = sp->bound_value[2 * j + 1];
        const std::int64_t at = cnt;
        if (!lp_bound_kept(d, scale, j, false, lo)) {
            sp->bound_index[cnt] = j;
            sp->bound_kind[cnt] = 'L';
            val[cnt++] = lo;
        }
        if (!lp_bound_kept(d, scale, j, true, hi)) {
            sp->bound_index[cnt] = j;
            sp->bound_kind[cnt] = 'U';
            val[cnt++] = hi;
        }
        if (cnt > at) note_moved(sp, j);
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(own));
    return cnt > 0 ? lp_chg_bds_moved(env, sp->problem, cnt, sp->bound_index, sp->bound_kind, val) : 0;
}

// The phase-one form: linking columns free to carry any violation, own
// columns without cost. Undone by set_phase_one(false).
int set_phase_one(zlmenv* env, bend_subproblem* sp, bool on) {
    zlmlp* p = sp->problem;
    const std::int32_t S = sp->structural, n = p->data->ncols, m = sp->master_columns;
    if (n > S) {
        // The linking columns came after the index list was made.
        env_array<double> ub(env, n - S);
        env_array<char> kind(env, n - S);
        env_array<std::int32_t> idx(env, n - S);
        if (ub.p == nullptr || kind.p == nullptr || idx.p == nullptr) return ZLMERR_NO_MEMORY;
        std::fill(ub.p, ub.p + (n - S), on ? kBendInfinity : 0.0);
        std::fill(kind.p, kind.p + (n - S), 'U');
        for (std::int32_t j = S; j < n; ++j) idx[j - S] = j;
        if (int rc = lp_chg_bds(env, p, n - S, idx.p, kind.p, ub.p); rc != 0) return rc;
    }
    if (S > m) {
        const double* obj = on ? sp->obj_work + m : sp->obj_copy + m;
        if (int rc = lp_chg_obj(env, p, S - m, sp->permutation + m, obj); rc != 0) return rc;
        // An infeasible solve may leave bounds of its own behind; the
        // phase-one solve and its cut need the set-up's pairs.
        if (on) return apply_own_bounds(env, sp);
    }
    return 0;
}

// Room for count values during a visit: the block's bound-write scratch
// (its bound writes are over by the time a cut or the solution is read),
// or, should the block have grown past it, an array of the caller's.
struct spare_array {
    zlmenv* env;
    double* p = nullptr;
    ~spare_array() { mem_free_env(env, &p); }
};

double* visit_scratch(bend_subproblem* sp, std::int32_t count, spare_array* spare) {
    if (sp->bound_write != nullptr && count <= 2 * static_cast<std::int64_t>(sp->work_cols)) return sp->bound_write;
    spare->p = mem_env_alloc_array<double>(spare->env, std::max<std::int32_t>(count, 1));
    return spare->p;
}

// A visit at a new point of a block whose LP holds the head of its last
// optimal solve: the point moves bounds only, so that head's duals stand,
// and most visits end on it; one solve with the kept factor tells whether
// its basic values stay within their bounds. *lean 1 when they do (the LP
// then holds the optimum at the point, its duals those the block keeps),
// 0 when the simplex must run.
int lean_visit(zlmenv* env, bend_subproblem* sp, double feas_tol, double opt_tol, std::int32_t listed, bool* lean) {
    *lean = false;
    zlmlp* p = sp->problem;
    if (sp->form_flag != 0 || sp->lean_work == nullptr || p->data->nrows > sp->work_rows) return 0;
    detclock* c = clk_current(env);
    const std::uint64_t before = c != nullptr ? clk_count(c) : 0;
    int optimal = 0;
    // The columns the set-up moved, when it listed them all and the last
    // reading afresh is recent enough.
    const bool by_steps = listed >= 0 && sp->lean_streak < kLeanStreak;
    const int rc = dspx_kept_reoptimize(env, p, feas_tol, opt_tol, sp->lean_work, &optimal,
                                        by_steps ? sp->lean_cols : nullptr, by_steps ? listed : 0);
    if (c != nullptr) sp->counters[kCntTicks] += static_cast<std::int64_t>(clk_count(c) - before);
    if (rc != 0 || optimal == 0) return rc;
    *lean = true;
    sp->lean_streak = by_steps ? sp->lean_streak + 1 : 0;
    ++sp->counters[kCntSolves];
    ++sp->lean_visits;
    sp->point_state = kStateSolved;
    return 0;
}

}  // namespace

int bend_column_has_entries(const zlmlp* lp, int j) {
    const lp_data* d = lp->data;
    return j >= 0 && j < d->ncols && d->matcnt[j] > 0 ? 1 : 0;
}

int bend_solve_subproblem(zlmenv* env, bend_subproblem* sp, int single_attempt) {
    return solve_attempts(env, sp, single_attempt, false);
}

int bend_solve_subproblem_ray(zlmenv* env, bend_subproblem* sp, int single_attempt) {
    return solve_attempts(env, sp, single_attempt, true);
}

int bend_subproblem_cut(zlmenv* env, const double* point, bend_subproblem* sp, int build_cut, double* full_solution,
                        const bend_model* model, double* value, int* feasibility_type, int* violated, int retry,
                        int* status, int* infeasible_all) {
    (void)model;
    detclock* clock = clk_current(env);
    const bool reused = sp->reuse != 0;
    sp->reuse = 0;
    sp->solved_valid = 0;
    sp->cut_count = 0;
    sp->cut_rhs = 0.0;
    *infeasible_all = 0;
    *value = 1e20;
    *feasibility_type = 0;
    *violated = 0;
    *status = 0;
    zlmlp* p = sp->problem;
    const std::int32_t m = sp->master_columns, S = sp->structural;
    const bool held = sp->params_held != 0;
    const double eprhs = held ? sp->held_eprhs : param_dbl(env, kParamEpRhs);
    const double opt_cut_tol = held ? sp->held_opt_cut_tol : param_dbl(env, kParamOptCutTol);
    const double feas_cut_tol = held ? sp->held_feas_cut_tol : param_dbl(env, kParamFeasCutTol);
    // Held tighter, the master is cut off wherever it passes its own
    // tighter tolerance.
    const double tight = held ? sp->held_tight_tol : 0.0;
    const double bound_cut_tol = tight > 0.0 ? std::min(kBoundCutTol, tight) : kBoundCutTol;
    const double feas_violation_tol = tight > 0.0 ? std::min(feas_cut_tol, tight) : feas_cut_tol;
    // The kept head's duals stand only for the visit that finds it optimal
    // again; any other visit sets them anew or leaves them stale.
    const bool lean_ready = sp->lean_ready != 0;
    const std::int32_t listed = sp->lean_count;
    sp->lean_ready = 0;
    sp->lean_count = -1;
    // A pair of link bounds that cross: a cut on the master columns alone.
    if (sp->link_count > 0) {
        const double* bv = sp->bound_value;
        for (std::int32_t j = m; j < S; ++j) {
            const double lo = bv[2 * j], hi = bv[2 * j + 1];
            if (hi - lo >= -kCrossTol) continue;
            sp->point_state = kStateSolved;
            *feasibility_type = 1;
            *violated = 1;
            ++sp->counters[kCntViolated];
            const std::int32_t al = sp->active_lower[j], au = sp->active_upper[j];
            auto put = [&](std::int32_t col, double a) {
                sp->cut_index[sp->cut_count] = col;
                sp->cut_value[sp->cut_count++] = a;
            };
            if (build_cut != 0) {
                if (al >= 0 && au < 0) {
                    const std::int32_t mc = sp->link_master[al];
                    const double a = sp->link_multiplier[al];
                    if (point[mc] - sp->ub_copy[j] / a > bound_cut_tol) {
                        put(mc, 1.0);
                        sp->cut_rhs = sp->ub_copy[j] / a;
                    }
                } else if (au >= 0 && al < 0) {
                    const std::int32_t mc = sp->link_master[au];
                    const double a = sp->link_multiplier[au];
                    if (sp->lb_copy[j] / a - point[mc] > bound_cut_tol) {
                        put(mc, -1.0);
                        sp->cut_rhs = -(sp->lb_copy[j] / a);
                    }
                } else if (al >= 0 && au >= 0) {
                    const std::int32_t m1 = sp->link_master[al], m2 = sp->link_master[au];
                    const double a1 = sp->link_multiplier[al], a2 = sp->link_multiplier[au];
                    if (a1 * point[m1] - a2 * point[m2] > bound_cut_tol) {
                        put(m1, a1);
                        if (m2 == m1) sp->cut_value[0] -= a2;
                        else put(m2, -a2);
                        sp->cut_rhs = 0.0;
                    }
                }
            }
            return 0;
        }
    }
    int st = 0;
    int rc = 0;
    bool phase_one = false;
    bool lean = false;
    if (reused) {
        // Nothing changed since the solve at this point: its solution,
        // duals and status stand.
        sp->point_state = kStateSolved;
        lean = lean_ready;
    } else if (sp->eta < 0) {
        *feasibility_type = 1;
        rc = bend_solve_subproblem_ray(env, sp, retry != 0 ? 0 : 1);
    } else {
        if (lean_ready) {
            const double epopt = held ? sp->held_epopt : param_dbl(env, kParamEpOpt);
            rc = lean_visit(env, sp, eprhs, epopt, listed, &lean);
        }
        if (rc == 0 && !lean) rc = bend_solve_subproblem(env, sp, retry != 0 ? 0 : 1);
        st = p->status;
        if (rc == 0 && !lean && (st == ZLM_STAT_INFEASIBLE || !accepted_status(st)) && !bend_is_stop_status(st)) {
            rc = set_phase_one(env, sp, true);
            phase_one = rc == 0;
            *feasibility_type = 1;
            if (rc == 0) rc = bend_solve_subproblem_ray(env, sp, retry != 0 ? 0 : 1);
        }
    }
    st = p->status;
    auto undo = [&]() -> int {
        if (!phase_one) return 0;
        phase_one = false;
        return set_phase_one(env, sp, false);
    };
    if (rc != 0) {
        undo();
        return rc;
    }
    *status = st;
    if (sp->point_state != kStateSolved || st == ZLM_STAT_UNBOUNDED) return undo();
    const lp_data* d = p->data;
    const std::int32_t rows = d->nrows;
    double v = 0.0;
    if (st == ZLM_STAT_OPTIMAL || st == ZLM_STAT_OPTIMAL_INFEAS || st == ZLM_STAT_NUM_BEST) {
        if (lean) {
            v = p->solution->sol_values[0];
        } else if (int r = lp_get_objval(env, p, &v); r != 0) {
            undo();
            return r;
        }
        if (*feasibility_type == 0) {
            *violated = point[sp->eta] * sp->scale < v - opt_cut_tol ? 1 : 0;
        } else {
            *violated = v > feas_violation_tol ? 1 : 0;
        }
        // The head the block kept has the duals of its last solve, and
        // with them the reduced costs.
        if (!lean) {
            if (rows > 0)
                if (int r = lp_get_pi(env, p, sp->duals, 0, rows - 1); r != 0) {
                    undo();
                    return r;
                }
            reduced_costs_from_duals(p, true, sp->duals, sp->reduced_costs, S, clock);
        }
    } else {
        // Infeasible whatever the point: a Farkas proof y with y'A = d on
        // the structural columns.
        if (sp->link_count == 0 && m == 0) {
            *infeasible_all = 1;
            return undo();
        }
        double proof = 0.0;
        if (int r = spx_dualfarkas(env, p, sp->duals, &proof); r != 0) {
            // A solve that ended neither optimal nor with a proof of
            // infeasibility (a phase-one solve stopped short) leaves no
            // direction to cut with: the block counts as not solved at this
            // point, as for duals that do not match the optimum, and the
            // loop goes on without a cut from it.
            if (r != ZLMERR_NOT_DUAL_UNBOUNDED) {
                undo();
                return r;
            }
            sp->point_state = kStateSolving;
            ++sp->counters[kCntFailures];
            *violated = 0;
            return undo();
        }
        reduced_costs_from_duals(p, false, sp->duals, sp->reduced_costs, S, clock);
        *feasibility_type = 1;
        *violated = 1;
    }
    if (*violated != 0) ++sp->counters[kCntViolated];
    if (build_cut != 0 && *violated != 0) {
        // Cut: sum_j d_j x_j (- s eta) <= -(y'b + own columns at their
        // bounds), own bounds that follow a link moving onto its column;
        // b the saved right-hand sides, also for a direction.
        // The cut's master part gathers in the block's visit scratch: the
        // bound writes are done by now, and a visit allocates nothing.
        spare_array spare{env};
        double* dense = visit_scratch(sp, m, &spare);
        if (dense == nullptr) {
            undo();
            return ZLMERR_NO_MEMORY;
        }
        std::copy(sp->reduced_costs, sp->reduced_costs + m, dense);
        double rhs = 0.0;
        for (std::int32_t i = 0; i < rows; ++i) rhs -= sp->duals[i] * sp->rhs_copy[i];
        // Every own column at the bound its reduced cost points to. A
        // reduced cost within the tolerance still counts against a finite
        // bound: dropped, it makes the cut too strong by d x bound, which
        // for bounds of 1e5 and more cuts off feasible points.
        for (std::int32_t j = m; j < S; ++j) {
            const double dj = sp->reduced_costs[j];
            if (dj == 0.0) continue;
            const bool up = dj < 0.0;
            const std::int32_t link = sp->link_count > 0 ? (up ? sp->active_upper[j] : sp->active_lower[j]) : -1;
            if (link >= 0) {
                dense[sp->link_master[link]] += dj * sp->link_multiplier[link];
                continue;
            }
            // The saved bounds even in the feasibility form: the duals of a
            // direction are dual feasible for the problem itself, and the
            // cut must hold at points, not only along the direction.
            const double b = up ? sp->ub_copy[j] : sp->lb_copy[j];
            if (std::fabs(b) >= kBendInfinity && std::fabs(dj) <= eprhs) continue;
            rhs -= dj * b;
        }
        for (std::int32_t j = 0; j < m; ++j) {
            if (std::fabs(dense[j]) <= kTinyCoef) continue;
            sp->cut_index[sp->cut_count] = j;
            sp->cut_value[sp->cut_count++] = dense[j];
        }
        if (*feasibility_type == 0) {
            sp->cut_index[sp->cut_count] = sp->eta;
            sp->cut_value[sp->cut_count++] = -sp->scale;
        }
        sp->cut_rhs = rhs;
        clk_charge(clock, 2 * static_cast<std::uint64_t>(rows + S));
        // A cut from a proper dual solution meets the subproblem's value at
        // the point. One that does not comes from duals that do not belong
        // to the reported optimum and could cut off feasible points: the
        // subproblem counts as not solved and gives no cut.
        if (sp->form_flag == 0 && (st == ZLM_STAT_OPTIMAL || st == ZLM_STAT_OPTIMAL_INFEAS || st == ZLM_STAT_NUM_BEST)) {
            double at = -rhs;
            for (std::int32_t j = 0; j < m; ++j) at += dense[j] * point[j];
            clk_charge(clock, 2 * static_cast<std::uint64_t>(m));
            if (std::fabs(at - v) > kTightTol * (1.0 + std::fabs(v))) {
                sp->cut_count = 0;
                sp->point_state = kStateSolving;
                ++sp->counters[kCntFailures];
                *violated = 0;
                return undo();
            }
        }
        if (sp->cut_count == 0 && rhs < -feas_cut_tol) *infeasible_all = 1;
    }
    // A subproblem without objective completes the point with any
    // feasible solution, so its values count as soon as nothing is
    // violated.
    const bool completes = *feasibility_type == 0 || (sp->eta < 0 && *violated == 0);
    if (completes && full_solution != nullptr && S > m) {
        spare_array spare{env};
        double* x = visit_scratch(sp, S, &spare);
        if (x == nullptr) {
            undo();
            return ZLMERR_NO_MEMORY;
        }
        if (int r = lp_get_x(env, p, x, 0, S - 1); r != 0) {
            undo();
            return r;
        }
        for (std::int32_t j = m; j < S; ++j) full_solution[sp->column_map[j]] = x[j];
        clk_charge(clock, 2 * static_cast<std::uint64_t>(S - m));
    }
    if (*feasibility_type == 0) *value = v;
    if (*feasibility_type == 0 && sp->form_flag == 0 && st == ZLM_STAT_OPTIMAL && !phase_one) {
        std::copy(point, point + m, sp->solved_point);
        clk_charge(clock, static_cast<std::uint64_t>(m));
        sp->solved_valid = 1;
        sp->lean_ready = 1;
        sp->lean_count = 0;
        if (!lean) sp->lean_streak = 0;
    }
    return undo();
}

namespace {

// Whether subproblem k holds an optimal solution of the ordinary form at
// this very point: a master point often comes back to a block unchanged
// (the in-out search's last sweep at the master solution, a heuristic's
// candidate, the blocks a master solve did not move), and its answer is
// then the one of the last solve.
bool same_point(zlmenv* env, const bend_subproblem* sp, const double* point, int feasibility_form) {
    if (sp->solved_valid == 0 || feasibility_form != 0 || sp->form_flag != 0 || sp->solved_point == nullptr)
        return false;
    const std::int32_t m = sp->master_columns;
    std::int32_t j = 0;
    while (j < m && sp->solved_point[j] == point[j]) ++j;
    clk_charge_env(env, static_cast<std::uint64_t>(j) + 1);
    return j == m;
}

// Sets subproblem k up for the point: copies fixed, link bounds, form.
int set_up(zlmenv* env, bend_subproblem* sp, const double* point, int feasibility_form) {
    zlmlp* p = sp->problem;
    const std::int32_t m = sp->master_columns, S = sp->structural;
    const int was = sp->form_flag;
    sp->form_flag = feasibility_form;
    // The master columns fixed at the point; those it did not move stay as
    // they are. They are written with the own bounds below. A copy without
    // matrix entries and without cost reaches the block only through its
    // links: wherever it is fixed, the block's solution, value, duals and
    // reduced costs (its own is zero) are the same, so once fixed it is
    // left where it is, and a visit writes only the copies that count (on
    // a newsvendor block, none of its ten).
    std::int32_t copies = 0;
    if (m > 0) {
        const lp_data* pd = p->data;
        const double* scale = lp_is_scaled(p) != 0 ? pd->colscale : nullptr;
        for (std::int32_t j = 0; j < m; ++j) {
            const std::int32_t c = sp->permutation[j];
            if (pd->matcnt[c] == 0 && sp->obj_copy[c] == 0.0 && pd->lb[c] == pd->ub[c]) continue;
            if (lp_bound_kept(pd, scale, c, false, point[j]) && lp_bound_kept(pd, scale, c, true, point[j])) continue;
            note_moved(sp, c);
            sp->bound_index[copies] = c;
            sp->bound_kind[copies] = 'B';
            sp->bound_write[copies++] = point[j];
        }
        clk_charge_env(env, static_cast<std::uint64_t>(m) + 2 * static_cast<std::uint64_t>(copies));
    }
    bool master_written = copies == 0;
    const std::int32_t own = S - m;
    // Own bounds are written at every set-up, with or without links: an
    // infeasible solve can leave bounds of its own in the data.
    if (own > 0) {
        double* bv = sp->bound_value;
        std::uint64_t work = 0;
        for (std::int32_t j = m; j < S; ++j) {
            // A direction moves the links with it; only the base bounds of
            // the feasibility form are zero.
            double lo = sp->lb_copy[j], hi = sp->ub_copy[j];
            if (feasibility_form != 0) {
                if (lo > -kBendInfinity) lo = 0.0;
                if (hi < kBendInfinity) hi = 0.0;
            }
            if (sp->link_count > 0) {
                sp->active_lower[j] = -1;
                sp->active_upper[j] = -1;
            }
            const std::int64_t lower_head = sp->link_count > 0 ? sp->lower_links[j] : -1;
            const std::int64_t upper_head = sp->link_count > 0 ? sp->upper_links[j] : -1;
            for (std::int64_t l = lower_head; l >= 0; l = sp->link_next[l]) {
                const double b = sp->link_multiplier[l] * point[sp->link_master[l]];
                if (b >= lo) {
                    lo = b;
                    sp->active_lower[j] = static_cast<std::int32_t>(l);
                }
                ++work;
            }
            for (std::int64_t l = upper_head; l >= 0; l = sp->link_next[l]) {
                const double b = sp->link_multiplier[l] * point[sp->link_master[l]];
                if (b <= hi) {
                    hi = b;
                    sp->active_upper[j] = static_cast<std::int32_t>(l);
                }
                ++work;
            }
            bv[2 * j] = lo;
            bv[2 * j + 1] = hi;
        }
        clk_charge_env(env, 9 * work);
        // A pair that crosses is left to the direct bound cut; the LP
        // would refuse it.
        bool crossing = false;
        for (std::int32_t j = m; j < S && !crossing; ++j) crossing = bv[2 * j + 1] - bv[2 * j] < -kCrossTol;
        if (!crossing) {
            master_written = true;
            if (int rc = apply_own_bounds(env, sp, copies); rc != 0) return rc;
        }
    }
    if (!master_written)
        if (int rc = lp_chg_bds_moved(env, p, copies, sp->bound_index, sp->bound_kind, sp->bound_write); rc != 0)
            return rc;
    // The form's right-hand sides: the saved ones, or zero for a direction.
    if (was != feasibility_form) {
        const std::int32_t rows = p->data->nrows;
        if (rows > 0) {
            env_array<double> zero(env, rows);
            if (zero.p == nullptr) return ZLMERR_NO_MEMORY;
            std::fill(zero.p, zero.p + rows, 0.0);
            const double* rhs = feasibility_form == 0 ? sp->rhs_copy : zero.p;
            if (int rc = lp_chg_rhs(env, p, rows, sp->permutation, rhs); rc != 0) return rc;
        }
    }
    sp->point_state = kStateSetUp;
    return 0;
}

}  // namespace

int bend_offer_cut(zlmenv* env, const bend_sweep_in& in, bend_subproblem* sp, int k, int feasibility_type, int* added,
                   int* refused) {
    *added = 0;
    if (refused != nullptr) *refused = 0;
    const benders_decomposition* d = in.decomposition;
    const bool scale_usable = in.scales != nullptr && feasibility_type == 0 && in.master != nullptr &&
                              bend_column_has_entries(in.master, sp->eta) == 0;
    const double* lo = d->master_lb;
    const double* hi = d->master_ub;
    double big = 0.0, raw_activity = 0.0;
    for (std::int32_t q = 0; q < sp->cut_count; ++q) {
        big = std::max(big, std::fabs(sp->cut_value[q]));
        raw_activity += sp->cut_value[q] * in.evaluation[sp->cut_index[q]];
    }
    // The cut as the subproblem gave it, before any clean-up: when it cuts
    // off the point and the clean-up leaves no row, the point stays.
    const bool raw_violated = big > 0.0 && (raw_activity - sp->cut_rhs) / big > in.threshold;
    auto refuse = [&](bool violated) {
        if (refused != nullptr && violated) *refused = 1;
        bend_scale_reset(in.scales, k);
        return 0;
    };
    double rhs = sp->cut_rhs;
    double kept_max = 0.0, kept_min = 1e300, activity = 0.0;
    std::int32_t kept = 0;
    bool discard = false;
    bool eta_seen = false;
    for (std::int32_t q = 0; q < sp->cut_count && !discard; ++q) {
        const std::int32_t j = sp->cut_index[q];
        const double a = sp->cut_value[q];
        if (scale_usable && j == sp->eta) {
            eta_seen = true;
            continue;
        }
        const double mag = std::fabs(a);
        if (mag >= big * kKeepRatio) {
            sp->cut_index[kept] = j;
            sp->cut_value[kept++] = a;
            kept_max = std::max(kept_max, mag);
            kept_min = std::min(kept_min, mag);
            activity += a * in.evaluation[j];
            continue;
        }
        const double b = a > 0.0 ? lo[j] : hi[j];
        if (std::fabs(b) >= kHugeBound) {
            if (mag >= big * kTinyCoef) discard = true;
            continue;
        }
        rhs -= a * b;
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(sp->cut_count));
    if (discard) return refuse(raw_violated);
    if (eta_seen) {
        double s = sp->scale;
        if (s < kept_max * kKeepRatio) {
            double v = kept_max * 5e-10;
            if (int rc = bend_scale_pow2(env, in.scales, d->count, k, &v); rc != 0) return rc;
            s = v;
        }
        sp->cut_index[kept] = sp->eta;
        sp->cut_value[kept++] = -s;
        kept_max = std::max(kept_max, s);
        kept_min = std::min(kept_min, s);
        activity += -s * in.evaluation[sp->eta];
    }
    if (kept == 0 || kept_min <= kTinyCoef) return refuse(raw_violated);
    const double dynamism = kept_max / kept_min;
    const double violation = activity - rhs;
    const bool violated = violation / kept_max > in.threshold;
    if (!violated || dynamism > kMaxDynamism) return refuse(violated);
    int dup = 0, position = -1, rejected = 0;
    if (int rc = cpool_add_cut_to_pool(env, in.pool, kBendCutKind, 0, kept, 'L', rhs, 1e75, sp->cut_index,
                                       sp->cut_value, &dup, &position, &rejected);
        rc != 0)
        return rc;
    if (rejected != 0 || dup != 0) return refuse(rejected != 0);
    *added = 1;
    return 0;
}

int bend_cuts_from_subproblems(zlmenv* env, const bend_sweep_in& in, bend_sweep_out* out, int mode) {
    benders_decomposition* d = in.decomposition;
    const double skip_factor = param_dbl(env, kParamSkipFactor);
    std::int64_t skips = 0;
    std::uint64_t visited = 0;
    int rc = 0;
    const bool drop_after_use = d->count >= kDropCount && d->subproblem_nonzeros >= kDropNonzeros;
    // The tolerances the visits read are the caller's, read before the
    // blocks' solves are held tighter.
    const double eprhs = param_dbl(env, kParamEpRhs), epopt = param_dbl(env, kParamEpOpt);
    solve_params sweep_guard(env, false, in.tight_tol);
    const double opt_cut_tol = param_dbl(env, kParamOptCutTol), feas_cut_tol = param_dbl(env, kParamFeasCutTol);
    for (int k = 0; k < d->count; ++k) {
        // The blocks ahead, each one level of its records further on than
        // the block after it (the last stage the next block's).
        for (int s = 0; s < kBendPrefetchStages; ++s)
            if (k + kBendPrefetchStages - s < d->count)
                bend_prefetch_block(d->subproblems[k + kBendPrefetchStages - s], s);
        bend_subproblem* sp = d->subproblems[k];
        const int state = sp->point_state;
        bool take = false;
        if (mode == 0) {
            const double mine = static_cast<double>(sp->counters[kCntViolated]) /
                                (static_cast<double>(sp->counters[kCntSolves]) + 1.0);
            const double all = static_cast<double>(d->worker_stats[kCntViolated]) /
                               (static_cast<double>(d->worker_stats[kCntSolves]) + 1.0);
            if (mine > skip_factor * all) {
                ++sp->counters[kCntSkips];
                ++d->worker_stats[kCntSkips];
                ++skips;
            } else {
                take = true;
            }
        } else if (mode == 1) {
            take = state == kStateSetUp || state == kStateFresh;
            if (state == kStateFresh && skips > 0) --skips;
        } else {
            take = state != kStateSolved;
            if (state == kStateFresh && skips > 0) --skips;
        }
        if (!take) continue;
        ++visited;
        std::int64_t before[5];
        std::copy(sp->counters, sp->counters + 5, before);
        if (sp->point_state == kStateFresh) {
            if (same_point(env, sp, in.point, in.feasibility_form)) {
                sp->point_state = kStateSetUp;
                sp->reuse = 1;
            } else {
                sp->solved_valid = 0;
                rc = set_up(env, sp, in.point, in.feasibility_form);
                if (rc != 0) break;
            }
        }
        double value = 1e20;
        int ftype = 0, violated = 0, status = 0, infeasible_all = 0;
        sp->params_held = 1;
        sp->held_eprhs = eprhs;
        sp->held_epopt = epopt;
        sp->held_opt_cut_tol = opt_cut_tol;
        sp->held_feas_cut_tol = feas_cut_tol;
        sp->held_tight_tol = in.tight_tol;
        rc = bend_subproblem_cut(env, in.point, sp, in.pool != nullptr ? 1 : 0, in.full_solution, d->model, &value,
                                 &ftype, &violated, mode == 2 ? 1 : 0, &status, &infeasible_all);
        sp->params_held = 0;
        // A large decomposition keeps no factor or solution between
        // visits: its cut and its part of the full solution are taken
        // already, and its status stays in the record for the verdict of
        // the solve.
        sp->last_status = sp->problem->status;
        if (rc == 0 && drop_after_use) {
            chg_notify(env, sp->problem, kChgNonzeros);
            sp->solved_valid = 0;
            sp->lean_ready = 0;
        }
        for (int c = 0; c < 5; ++c) d->worker_stats[c] += sp->counters[c] - before[c];
        if (rc != 0) break;
        if (infeasible_all != 0) out->infeasible_all = 1;
        if (bend_is_stop_status(status)) {
            out->status = status;
            break;
        }
        if (status == ZLM_STAT_UNBOUNDED) out->unbounded = 1;
        else if (status != 0 && status != ZLM_STAT_OPTIMAL && status != ZLM_STAT_INFEASIBLE && out->status == 0 &&
                 status != ZLM_STAT_OPTIMAL_INFEAS && status != ZLM_STAT_NUM_BEST)
            out->status = status;
        if (sp->point_state != kStateSolved) continue;
        ++out->solved;
        // A feasibility subproblem whose infeasibility measure is within
        // tolerance is no issue: the point completes there.
        out->feasibility_issue |= ftype != 0 && (violated != 0 || sp->eta >= 0) ? 1 : 0;
        out->violated |= violated;
        if (in.eta_update == 0) {
            if (in.pool == nullptr) {
                if (out->feasibility_issue != 0 || out->violated != 0) break;
                continue;
            }
        } else {
            if (out->feasibility_issue == 0 && sp->eta >= 0) in.point[sp->eta] = value / sp->scale;
            if (in.pool == nullptr) {
                if (out->feasibility_issue != 0) break;
                continue;
            }
        }
        if (sp->cut_count == 0) continue;
        const std::int32_t raw = sp->cut_count;
        int added = 0, refused = 0;
        rc = bend_offer_cut(env, in, sp, k, ftype, &added, &refused);
        if (rc != 0) break;
        out->refused += refused;
        if (added != 0) {
            ++out->cuts;
            if (ftype != 0) ++out->feasibility_cuts;
            out->nonzeros += raw;
        }
    }
    clk_charge_env(env, 3 * visited);
    return rc;
}

}  // namespace zelmo
