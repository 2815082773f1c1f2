// One relaxation run: settings for an undisturbed solve, the start, the
// problem extended in place, phase one, phase two among the cheapest
// relaxations, and the result left in the restored problem.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "analysis/feasopt/feasopt.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "io/problem_file.hpp"
#include "lpopt/lp_drivers.hpp"
#include "lu/lu.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kStatIterLimitFeasible = 203;
// The tolerances of a phase one solved again for accuracy.
constexpr double kSharpFeasTol = 1e-9;
// An integer column this far from its value leans on the integrality
// tolerance.
constexpr double kIntegralShare = 1e-9;

bool mip_status_has_incumbent(int s) {
    switch (s) {
        case 101: case 102: case 104: case 105: case 107: case 109: case 111: case 113: case 116: case 131:
        case kStatIterLimitFeasible: return true;
        default: return false;
    }
}

int table_relaxed(int mode) { return mode <= 1 ? 0 : mode <= 3 ? 2 : 4; }

bool plain_lp(int type) { return !feasopt_is_mip_type(type) && type != kProbQp && type != kProbQcp; }

// The optimizer's word that a problem has no point.
bool infeasible_verdict(int s) {
    return s == ZLM_STAT_INFEASIBLE || s == ZLM_STAT_INForUNBD || s == ZLMMIP_INFEASIBLE || s == ZLMMIP_INForUNBD;
}

// Parameters set for the run and put back in reverse order of saving.
struct saved_params {
    zlmenv* env;
    param_saved p[12];
    int count = 0;
    explicit saved_params(zlmenv* e) : env(e) {}
    void keep(int id) { p[count++] = param_remember(env, id); }
    void put_back() {
        while (count > 0) param_put_back(env, p[--count]);
    }
    ~saved_params() { put_back(); }
    saved_params(const saved_params&) = delete;
    saved_params& operator=(const saved_params&) = delete;
};

// The problem written under the dump name with _1 or _2 before its last
// dot (or _1.lp appended); a name whose last dot is its first character
// writes nothing.
int dump_problem(zlmenv* env, zlmlp* lp, const char* phase) {
    const char* name = param_str(env, kParamFeasoptDumpName);
    if (name == nullptr || name[0] == '\0') return 0;
    std::string file(name);
    const std::size_t dot = file.rfind('.');
    if (dot == 0) return 0;
    if (dot == std::string::npos) file += std::string(phase) + ".lp";
    else file.insert(dot, phase);
    clk_suspend_guard quiet(env);
    return io_writeprob(env, lp, file.c_str(), nullptr);
}

// The optimizer of a problem type. The quadratic objective goes to the
// barrier without crossover, the optimizer the library has for it.
int solve_by_type(zlmenv* env, zlmlp* lp, int type, clk_timer* timer) {
    if (feasopt_is_mip_type(type)) return lpopt_drive_mip(env, lp, nullptr);
    if (type == kProbQcp || type == kProbQp) return lpopt_solve_baropt(env, lp, timer);
    return lpopt_solve_lp(env, lp, timer);
}

int primal_feasible(zlmenv* env, zlmlp* lp) {
    int pfeas = 0;
    lp_solninfo(env, lp, nullptr, nullptr, &pfeas, nullptr);
    return pfeas;
}

}  // namespace

namespace {

int start_create(zlmenv* env, zlmlp* lp, int type, bool count_mode, std::int32_t col_cap, std::int32_t row_cap,
                 int* feasible, feasopt_start** out) {
    *feasible = 0;
    *out = nullptr;
    const bool advind = param_int(env, ZLM_PARAM_ADVIND) != 0;
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    bool list = false, dense = false;
    const double* src = nullptr;
    env_array<int> mind(env, n);
    env_array<double> mval(env, n);
    if (mind.p == nullptr || mval.p == nullptr) return ZLMERR_NO_MEMORY;
    bool from_mst = false;
    if (feasopt_is_mip_type(type)) {
        *feasible = mip_status_has_incumbent(lp->status) ? 1 : 0;
        const bool relaxed = lp->status >= 120 && lp->status <= 125;
        const int starts = mst_get_num(env, lp, nullptr);
        if (advind && (*feasible || relaxed || starts > 0)) {
            if (starts > 0) {
                std::int64_t nz = 0, beg = 0, surplus = 0;
                int effort = 0;
                const int rc = mst_get(env, lp, &nz, &beg, mind.p, mval.p, &effort, n, &surplus, 0, 0);
                if (rc == 0 && nz == n) list = from_mst = true;
            } else {
                list = lp_get_x(env, lp, mval.p, 0, n - 1) == 0;
                for (std::int32_t j = 0; j < n; ++j) mind[j] = j;
            }
        }
    } else {
        *feasible = lp_has_any_solution(lp) ? primal_feasible(env, lp) : 0;
        if (advind && count_mode && lp_has_any_solution(lp)) {
            list = n == 0 || lp_get_x(env, lp, mval.p, 0, n - 1) == 0;
            for (std::int32_t j = 0; j < n; ++j) mind[j] = j;
        } else if (advind && !lp_has_basis(lp) && lp_has_basis_values(lp) && !lp_is_scaled(lp)) {
            dense = true;
            src = lp->basis->xstart;
        }
    }
    if (!list && !dense) return 0;
    const std::int32_t cap = std::max(col_cap, n);
    const std::uint64_t bytes = sizeof(feasopt_start) + 16 + static_cast<std::uint64_t>(cap) * (list ? 12 : 8) +
                                static_cast<std::uint64_t>(std::max(row_cap, m) + 1) * 8 + 32;
    auto* s = static_cast<feasopt_start*>(mem_alloc(env_allocator(env), bytes));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    *s = feasopt_start{};
    s->capacity = cap;
    s->values = reinterpret_cast<double*>(s + 1);
    s->slack = s->values + cap;
    if (list) {
        s->index = reinterpret_cast<std::int32_t*>(s->slack + std::max(row_cap, m) + 1);
        // Sorted by column: a MIP start may list its columns in any order.
        env_array<std::int64_t> perm(env, n);
        if (perm.p == nullptr) {
            mem_free(env_allocator(env), s);
            return ZLMERR_NO_MEMORY;
        }
        for (std::int32_t k = 0; k < n; ++k) perm[k] = k;
        if (from_mst) sort_int_asc_long(n, mind.p, perm.p, clk_current(env));
        for (std::int32_t k = 0; k < n; ++k) {
            s->index[k] = mind[k];
            s->values[k] = mval[perm[k]];
        }
        s->count = n;
    } else {
        std::fill(s->values, s->values + cap, 0.0);
        std::copy(src, src + n, s->values);
    }
    // Row slacks at the start, for the caller's rows, all as b - A x (the
    // relaxation columns' start values read them so); the list holds column
    // j at position j.
    env_array<double> x(env, n);
    int rc = x.p == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (rc == 0) {
        for (std::int32_t j = 0; j < n; ++j) x[j] = s->values[j];
        rc = qual_slack_from_x(env, lp, x.p, s->slack, 0);
    }
    if (rc == 0 && lp->data->rngval != nullptr)
        for (std::int32_t i = 0; i < m; ++i)
            if (lp->data->sense[i] == 'R') s->slack[i] = -s->slack[i];
    clk_charge_env(env, static_cast<std::uint64_t>(2 * n + m));
    if (rc != 0) {
        mem_free(env_allocator(env), s);
        return rc;
    }
    *out = s;
    return 0;
}

// Phase one: 0 relaxation found, -1 stopped with the status set, -2
// nothing usable (the optimizer's status stays), or an error.
int solve_phase1(zlmenv* env, zlmlp* lp, feasopt_start* start, clk_timer* timer, int type, const std::int32_t* table,
                 int mode) {
    const double eprelax = param_dbl(env, ZLM_PARAM_EPRELAX);
    saved_params keep(env);
    keep.keep(ZLM_PARAM_EPAGAP);
    keep.keep(ZLM_PARAM_OBJLLIM);
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (start != nullptr && start->values != nullptr) {
        int rc = 0;
        if (start->index != nullptr) {
            // Only the integer columns of a list start go into the MIP start,
            // rounded.
            const char* ctype = lp->data->ctype;
            std::int64_t k = 0;
            for (std::int64_t e = 0; e < start->count; ++e) {
                const std::int32_t j = start->index[e];
                if (ctype == nullptr || ctype[j] == 'C') continue;
                start->index[k] = j;
                start->values[k++] = std::floor(start->values[e] + 0.5);
            }
            start->count = k;
            if (k > 0) rc = mst_replace_with_one(env, lp, k, start->index, start->values);
        } else {
            rc = lp_copy_start(env, lp, nullptr, nullptr, start->values, nullptr, nullptr, nullptr);
        }
        if (rc != 0) return rc;
    }
    if (int rc = dump_problem(env, lp, "_1"); rc != 0) return rc;
    const int found = table[table_relaxed(mode)];
    if (feasopt_is_mip_type(type)) {
        if (eprelax > 0) param_set_dbl(env, ZLM_PARAM_EPAGAP, eprelax);
        if (int rc = lpopt_drive_mip(env, lp, nullptr); rc != 0) return rc;
        const int s = lp->status;
        if (s == ZLMMIP_OPTIMAL || s == ZLMMIP_OPTIMAL_TOL) {
            lp->status = found;
            return 0;
        }
        if (mip_status_has_incumbent(s)) {
            lp->status = table[6];
            return -1;
        }
        return s == ZLMMIP_ABORT_INFEAS ? -1 : -2;
    }
    if (type != kProbQcp && type != kProbQp && eprelax > 0 && param_int(env, ZLM_PARAM_LPMETHOD) == ZLM_ALG_PRIMAL)
        param_set_dbl(env, ZLM_PARAM_OBJLLIM, eprelax);
    if (int rc = solve_by_type(env, lp, type, timer); rc != 0) return rc;
    int s = lp->status;
    // The relaxation always has a point: a barrier that calls it
    // infeasible (gran in the quadratic modes) failed, and the QP simplex
    // takes over as it does for a barrier answer it cannot trust.
    if (type == kProbQp && (s == ZLM_STAT_OPTIMAL_INFEAS || s == ZLM_STAT_NUM_BEST || infeasible_verdict(s))) {
        if (int rc = lpopt_solve_primal(env, lp, timer); rc != 0) return rc;
        s = lp->status;
    }
    if (s == ZLM_STAT_OPTIMAL_INFEAS || s == ZLM_STAT_NUM_BEST) {
        if (primal_feasible(env, lp)) {
            lp->status = found;
            return 0;
        }
        // The relaxation always has a point, so an optimizer that ends
        // without a feasible one (the QP simplex stalled on gran's
        // quadratic relaxation) proves nothing of the kind: the point it
        // stopped at is still a relaxation of the caller's problem, measured
        // from its own violations, but not a minimal one. It stands as the
        // answer of a stopped run; "infeasible" was a false claim.
        lp->status = table[6];
        return -1;
    }
    if (s == ZLM_STAT_OPTIMAL || s == ZLM_STAT_ABORT_OBJ_LIM) {
        lp->status = found;
        return 0;
    }
    return -2;
}

// The measure of an LP's phase one is a sum over many rows, each of which
// the solve may miss by its feasibility tolerance: on gran the returned
// point needed 1.3e-3 more relaxation (relative) than the minimum. When
// the point's own measure passes the solve's objective by more than half
// the relaxation tolerance, the problem is solved again from its basis
// with feasibility and optimality tolerances of 1e-9 (the objective is
// the measure); the answer stands either way.
// Phase two's point is read the same way against the minimum plus the
// whole tolerance, and solved again at the feasibility tolerance alone:
// its objective is the caller's. A phase two whose solves then end short
// of an optimum (a limit met in them) leaves a point that is neither: it
// is discarded (-1), and the phase-one result stands (gran in mode 1
// under a 60 s limit was reported an optimal relaxation 1.5 times the
// minimal one).
int sharpen_lp(zlmenv* env, zlmlp* lp, const feasopt_saved* saved, const feasopt_map* map, int mode,
               clk_timer* timer, double bound, bool measure_objective) {
    const double measure = feasopt_point_measure(env, lp, saved, map, mode);
    if (!std::isfinite(measure) || measure <= bound) return 0;
    const int status = lp->status;
    saved_params keep(env);
    keep.keep(ZLM_PARAM_EPRHS);
    keep.keep(ZLM_PARAM_EPOPT);
    keep.keep(ZLM_PARAM_ADVIND);
    param_set_dbl(env, ZLM_PARAM_EPRHS, std::min(param_dbl(env, ZLM_PARAM_EPRHS), kSharpFeasTol));
    if (measure_objective)
        param_set_dbl(env, ZLM_PARAM_EPOPT, std::min(param_dbl(env, ZLM_PARAM_EPOPT), kSharpFeasTol));
    param_set_int(env, ZLM_PARAM_ADVIND, 1);
    if (int rc = lpopt_solve_lp(env, lp, timer); rc != 0) return rc;
    keep.put_back();
    // Not optimal under the tighter tolerance: solved again as before. The
    // run goes on with the status its phase one set.
    if (lp->status != ZLM_STAT_OPTIMAL)
        if (int rc = lpopt_solve_lp(env, lp, timer); rc != 0) return rc;
    if (lp->status != ZLM_STAT_OPTIMAL && !measure_objective) return -1;
    lp->status = status;
    return 0;
}

// The measure row sum c_j x_j <= bound over the nonzero phase-one costs.
int add_measure_row(zlmenv* env, zlmlp* lp, std::int32_t* ind, double* val, double bound) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const std::int32_t n = lp->data->ncols;
    if (n <= 0) return 0;
    if (int rc = lp_get_obj(env, lp, val, 0, n - 1); rc != 0) return rc;
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (val[j] == 0.0) continue;
        ind[k] = j;
        val[k++] = val[j];
    }
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    const std::int64_t beg = 0;
    const char sense = 'L';
    return lp_add_rows(env, lp, 0, 1, k, &bound, &sense, &beg, ind, val, nullptr, nullptr);
}

// Phase two keeps to the cheapest relaxations: the quadratic modes cap
// each amount at its phase-one value; the others keep the measure within
// its tolerance of the minimum.
int setup_phase2(zlmenv* env, zlmlp* lp, int mode, const feasopt_saved* saved, const feasopt_map* map,
                 std::int32_t* ind, double* val) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const std::int32_t n0 = saved->ncols, n = lp->data->ncols;
    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
    if (feasopt_quad_mode(mode)) {
        const std::int32_t k = n - n0;
        if (k > 0) {
            if (int rc = lp_get_x(env, lp, val, n0, n - 1); rc != 0) return rc;
            env_array<char> lu(env, k);
            if (lu.p == nullptr) return ZLMERR_NO_MEMORY;
            for (std::int32_t j = 0; j < k; ++j) {
                ind[j] = n0 + j;
                lu[j] = 'U';
                val[j] = std::max(val[j], 0.0);
            }
            if (int rc = lp_chg_bds(env, lp, k, ind, lu.p, val); rc != 0) return rc;
        }
    } else {
        // The measure row on every problem. Fixing the columns of large
        // reduced cost and the rows of large dual leaves those of reduced
        // cost below the optimality tolerance free, and phase two walks
        // along them as far as the caller's objective asks: qual's
        // relaxation grew by 0.72 %, vol1's by 0.35 %. Where the duals
        // are a hair off, the fixings also cut off every point (cplex2).
        if (!feasopt_is_mip_type(lp->probtype) && param_int(env, ZLM_PARAM_REDUCE) != 3)
            pre_free_presolve_api(env, lp);
        double v = 0;
        if (int rc = lp_get_objval(env, lp, &v); rc != 0) return rc;
        // A count is whole: 2 eprhs only absorbs rounding; the barrier of a
        // quadratically constrained problem keeps that room too. An LP's
        // sum may grow by a tenth of the relaxation tolerance, which leaves
        // the rest to the row's own feasibility tolerance and keeps phase
        // two on the cheapest face to the rounding of its point. The MIP
        // search meets the row only within its feasibility tolerance, so
        // its room is the relaxation tolerance less that (2 eprhs let
        // p0033 under an objective cut end 2e-6 above its minimum of 1,
        // twice the relaxation tolerance).
        const bool mip_sum = feasopt_is_mip_type(lp->probtype) && !lp_has_qconstr_type(lp);
        double room = feasopt_count_mode(mode) || !(plain_lp(lp->probtype) || mip_sum)
                          ? 2.0 * eprhs
                          : plain_lp(lp->probtype) ? std::min(2.0 * eprhs, 0.1 * feasopt_relax_room(env, v))
                                                   : std::max(0.0, feasopt_relax_room(env, v) - eprhs);
        // The search's minimum may lean on the integrality tolerance: an
        // integer column 5e-7 off its value moves a row by as much times
        // its coefficient (2 x1 + 4 x2 - 4 x3 = -13 relaxed by 0.999999).
        // The row then cut off every point with integral columns, whose
        // least relaxation is the point's with its integer columns
        // rounded, and phase two kept an objective of -12 where -21 was
        // reached at that relaxation. That relaxation is let in as far as
        // the relaxation tolerance reaches. The search's minimum also leans
        // on the feasibility tolerance of the rows its relaxation columns
        // sit in: the group form's minimum of 0.29999904 for a bound that
        // needs 0.3 (the bound's row missed by 9.6e-7) left a measure row
        // that the presolve of phase two proved empty, and the answer kept
        // phase one's objective. The group form's measure is read from the
        // point as the plain form's is; where neither can be (a ranged row,
        // an indicator or a quadratic member) and an integer column sits
        // off its value, the whole relaxation tolerance is let in.
        if (mip_sum && !feasopt_count_mode(mode) && n0 > 0) {
            env_array<double> x(env, n0);
            if (x.p == nullptr) return ZLMERR_NO_MEMORY;
            if (int rc = lp_get_x(env, lp, x.p, 0, n0 - 1); rc != 0) return rc;
            const double rounded = map->group_count == 0
                                       ? feasopt_point_measure_at(env, lp, saved, map, mode, x.p, true)
                                       : feasopt_group_measure_at(env, lp, saved, map, mode, x.p, true);
            if (std::isfinite(rounded)) {
                if (rounded > v + room) room = std::max(room, std::min(rounded - v, feasopt_relax_room(env, v)));
            } else if (const char* ctype = lp->data->ctype; ctype != nullptr) {
                bool off = false;
                for (std::int32_t j = 0; j < n0 && !off; ++j)
                    off = (ctype[j] == 'B' || ctype[j] == 'I' || ctype[j] == 'N') &&
                          std::fabs(x.p[j] - std::round(x.p[j])) > kIntegralShare;
                if (off) room = std::max(room, feasopt_relax_room(env, v));
            }
        }
        if (int rc = add_measure_row(env, lp, ind, val, v + room); rc != 0) return rc;
    }
    return feasopt_restore_objective(env, lp, saved);
}

// Phase two: 0 with the status set (or, on the caller's own problem, the
// optimizer's), -1 without a usable solution, or an error.
int solve_phase2(zlmenv* env, zlmlp* lp, clk_timer* timer, int caller_feasible, const std::int32_t* table, int mode) {
    saved_params keep(env);
    keep.keep(ZLM_PARAM_ADVIND);
    if (param_int(env, ZLM_PARAM_ADVIND) <= 0) param_set_int(env, ZLM_PARAM_ADVIND, 1);
    if (int rc = dump_problem(env, lp, "_2"); rc != 0) return rc;
    const int type = lp->probtype;
    const int optimal = table[table_relaxed(mode) + 1], found = table[table_relaxed(mode)];
    // A discarded phase two leaves no factor behind: it factors the
    // restricted problem's last basis, which neither the installed phase-one
    // point nor the restored problem uses, and it may be large.
    auto discard = [&]() -> int {
        if (lp_has_solution_record(lp)) {
            if (int rc = lp_solution_prepare(env, lp, kAlgFeasopt); rc != 0 && !feasopt_is_mip_type(type)) return rc;
            if (lp->factor != nullptr) lu_free_owned(env, lp);
        }
        return -1;
    };
    const int rc = solve_by_type(env, lp, type, timer);
    if (feasopt_is_mip_type(type)) {
        if ((rc != 0 && rc != ZLMERR_SUBPROB_SOLVE) || caller_feasible) return rc;
        const int s = lp->status;
        if (s == ZLMMIP_OPTIMAL || s == ZLMMIP_OPTIMAL_TOL || s == ZLMMIP_ABORT_INFEAS) lp->status = optimal;
        else if (mip_status_has_incumbent(s)) lp->status = found;
        else return discard();
        return rc;
    }
    if (rc != 0 || caller_feasible) return rc;
    const int s = lp->status;
    if (s == ZLM_STAT_OPTIMAL || s == ZLM_STAT_ABORT_OBJ_LIM) lp->status = optimal;
    else if ((s == ZLM_STAT_OPTIMAL_INFEAS || s == ZLM_STAT_NUM_BEST) && primal_feasible(env, lp)) lp->status = found;
    else return discard();
    return 0;
}

// Whether a count run's point misses more of the caller's rows and bounds
// past the feasibility tolerance than the least count the search proved.
// The indicators hold each switched-off member to the tolerance of the
// solved (scaled, presolved) problem, which the caller's units may pass:
// on klein1 the search proved one relaxation at values near 1e7, where a
// second row was 5.8e-6 off, and the point's count of 2 stood as the
// least while a point relaxing one row alone exists. Such a point is a
// relaxation of the problem, not one of the fewest.
bool count_past_proof(zlmenv* env, zlmlp* lp, const feasopt_saved* saved, const feasopt_map* map, int mode,
                      double least) {
    if (!feasopt_count_mode(mode)) return false;
    const double own = feasopt_point_measure(env, lp, saved, map, mode);
    return std::isfinite(own) && own > least + feasopt_relax_room(env, least) + 2.0 * param_dbl(env, ZLM_PARAM_EPRHS);
}

// Capacities and scale of a request: what the map must hold.
struct run_plan {
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    double scale = 0.0;
};

double weight(double p) { return p > 0 ? 1.0 / p : 0.0; }

int plan_plain(zlmenv* env, zlmlp* lp, const feasopt_request& q, int mode, run_plan* plan) {
    const std::int32_t m = lp->data->nrows, n = lp->data->ncols;
    const lp_data* d = lp->data;
    std::int64_t relax = 0, rows = 0;
    for (std::int32_t i = 0; i < m && q.rhs_pref != nullptr; ++i) {
        if (!(q.rhs_pref[i] > 0)) continue;
        plan->scale = std::max(plan->scale, weight(q.rhs_pref[i]));
        relax += d->sense[i] == 'E' ? 2 : 1;
    }
    for (std::int32_t i = 0; i < m && q.range_pref != nullptr; ++i) {
        if (!(q.range_pref[i] > 0)) continue;
        plan->scale = std::max(plan->scale, weight(q.range_pref[i]));
        relax += d->sense[i] == 'R' ? 1 : 0;
    }
    env_array<double> bd(env, n);
    if (bd.p == nullptr) return ZLMERR_NO_MEMORY;
    if (q.lb_pref != nullptr && n > 0) {
        if (int rc = lp_get_lb(env, lp, bd.p, 0, n - 1); rc != 0) return rc;
        for (std::int32_t j = 0; j < n; ++j) {
            if (!(q.lb_pref[j] > 0)) continue;
            plan->scale = std::max(plan->scale, weight(q.lb_pref[j]));
            if (bd[j] <= -1e20) continue;
            const bool sc = d->ctype != nullptr && (d->ctype[j] == 'S' || d->ctype[j] == 'N') && bd[j] > 0;
            relax += sc ? 3 : 1;
            rows += sc ? 2 : 1;
        }
    }
    if (q.ub_pref != nullptr && n > 0) {
        if (int rc = lp_get_ub(env, lp, bd.p, 0, n - 1); rc != 0) return rc;
        for (std::int32_t j = 0; j < n; ++j) {
            if (!(q.ub_pref[j] > 0)) continue;
            plan->scale = std::max(plan->scale, weight(q.ub_pref[j]));
            if (bd[j] < 1e20) {
                ++relax;
                ++rows;
            }
        }
    }
    const std::int32_t nq = lp->qconstrs != nullptr ? lp->qconstrs->count : 0;
    for (std::int32_t i = 0; i < nq && q.qc_pref != nullptr; ++i) relax += q.qc_pref[i] > 0 ? 1 : 0;
    clk_charge_env(env, static_cast<std::uint64_t>(2 * m + 2 * n + nq));
    if (feasopt_count_mode(mode)) relax *= 2;
    plan->cols = n + relax;
    plan->rows = m + rows + 1;
    return 0;
}

int plan_groups(zlmenv* env, zlmlp* lp, const feasopt_request& q, int mode, run_plan* plan) {
    const lp_data* d = lp->data;
    std::int64_t relax = 0, rows = 0;
    for (std::int32_t g = q.group_count - 1; g >= 0; --g) {
        const std::int64_t end = g + 1 < q.group_count ? q.group_begin[g + 1] : q.member_count;
        for (std::int64_t k = q.group_begin[g]; k < end; ++k) {
            const int kind = q.member_kind != nullptr ? q.member_kind[k] : ZLM_CON_LINEAR;
            const std::int32_t i = q.member_index[k];
            switch (kind) {
                case ZLM_CON_LINEAR: relax += d->sense[i] == 'E' || d->sense[i] == 'R' ? 2 : 1; break;
                case ZLM_CON_LOWER_BOUND: relax += 3; rows += 2; break;
                case ZLM_CON_UPPER_BOUND: relax += 1; rows += 1; break;
                case ZLM_CON_QUADRATIC: relax += 1; break;
                case ZLM_CON_INDICATOR: relax += 2; break;
                default: return ZLMERR_UNSUPPORTED_CONSTRAINT_TYPE;
            }
        }
        if (q.group_pref[g] > 0) plan->scale = std::max(plan->scale, weight(q.group_pref[g]));
        // Every group may need a measure column and a summing row (a
        // single member that is an equality row has two columns too).
        relax += 1;
        rows += 1;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(q.member_count + q.group_count));
    if (feasopt_count_mode(mode)) relax *= 2;
    plan->cols = d->ncols + relax;
    plan->rows = d->nrows + rows + 1;
    return 0;
}

}  // namespace

double feasopt_relax_room(zlmenv* env, double v) {
    return param_dbl(env, ZLM_PARAM_EPRELAX) * std::max(1.0, std::fabs(v));
}

int feasopt_extend_plain(zlmenv* env, zlmlp* lp, feasopt_map* map, feasopt_start* start, int mode) {
    const std::int32_t m = lp->data->nrows, n = lp->data->ncols;
    env_array<double> rng(env, m);
    env_array<double> x0(env, n);
    env_array<std::int32_t> made(env, map->col_capacity);
    if (rng.p == nullptr || x0.p == nullptr || made.p == nullptr) return ZLMERR_NO_MEMORY;
    if (m > 0)
        if (int rc = lp_get_rngval(env, lp, rng.p, 0, m - 1); rc != 0) return rc;
    const bool values = start != nullptr && start->values != nullptr;
    for (std::int32_t j = 0; j < n; ++j) x0[j] = values ? start->values[j] : 0.0;
    const char* sense = lp->data->sense;
    std::int32_t count = 0, out = -1;
    auto keep = [&](int rc) {
        if (rc == 0 && out >= 0) made[count++] = out;
        return rc;
    };
    // One addition per pass: the right-hand sides (an equality both ways,
    // the +1 column first), the ranges, then the lower and the upper bounds.
    env_array<std::int32_t> items(env, 2 * std::int64_t{std::max(m, n)} + 1);
    env_array<char> dirs(env, 2 * std::int64_t{m} + 1);
    env_array<double> bounds(env, n);
    if (items.p == nullptr || dirs.p == nullptr || bounds.p == nullptr) return ZLMERR_NO_MEMORY;
    auto add_rows_pass = [&](std::int32_t k, char kind) -> int {
        if (int rc = feasopt_relax_rhs_many(env, lp, k, items.p, dirs.p, map, start, made.p + count); rc != 0) return rc;
        if (kind != 0)
            for (std::int32_t t = 0; t < k; ++t) map->col_kind[made[count + t]] = kind;
        count += k;
        return 0;
    };
    if (const double* p = map->rhs_pref; p != nullptr) {
        std::int32_t k = 0;
        for (std::int32_t i = 0; i < m; ++i) {
            if (!(p[i] > 0)) continue;
            const char s = sense[i];
            if (s == 'E') {
                items[k] = i;
                dirs[k++] = 1;
                items[k] = i;
                dirs[k++] = 0;
            } else {
                items[k] = i;
                dirs[k++] = static_cast<char>(s == 'L' ? 0 : s == 'G' ? 1 : rng[i] < 0 ? 0 : 1);
            }
        }
        if (int rc = add_rows_pass(k, 0); rc != 0) return rc;
    }
    if (const double* p = map->range_pref; p != nullptr) {
        // Moving the far end: the range widens, its width is relaxed.
        std::int32_t k = 0;
        for (std::int32_t i = 0; i < m; ++i) {
            if (!(p[i] > 0) || sense[i] != 'R') continue;
            items[k] = i;
            dirs[k++] = static_cast<char>(rng[i] >= 0 ? 0 : 1);
        }
        if (int rc = add_rows_pass(k, 'r'); rc != 0) return rc;
    }
    const double* xs = values ? x0.p : nullptr;
    const char* ctype = lp->data->ctype;
    for (int lower = 1; lower >= 0; --lower) {
        const double* p = lower ? map->lb_pref : map->ub_pref;
        if (p == nullptr || n == 0) continue;
        if (int rc = lower ? lp_get_lb(env, lp, bounds.p, 0, n - 1) : lp_get_ub(env, lp, bounds.p, 0, n - 1); rc != 0)
            return rc;
        // Semi-continuous lower bounds have their own construction, one by one.
        std::int32_t k = 0;
        env_array<double> kept(env, n);
        if (kept.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; j < n; ++j) {
            if (!(p[j] > 0) || (lower ? bounds[j] <= -1e20 : bounds[j] >= 1e20)) continue;
            // A binary column's bound at 0 or 1 is its type, which holds it
            // there whatever its bounds say: opened, it only leaves a binary
            // with infinite bounds, which the MIP takes as contradictory
            // (p0033 under an objective cut: "bound infeasibility", and the
            // relaxation reported infeasible).
            if (ctype != nullptr && ctype[j] == 'B' && (lower ? bounds[j] <= 0.0 : bounds[j] >= 1.0)) continue;
            const bool sc = lower && bounds[j] > 0 && ctype != nullptr && (ctype[j] == 'S' || ctype[j] == 'N');
            if (sc) {
                if (int rc = keep(feasopt_relax_bound(env, lp, j, &out, 1, map, -1, start, xs)); rc != 0) return rc;
                continue;
            }
            items[k] = j;
            kept[k++] = bounds[j];
        }
        if (int rc = feasopt_relax_bounds_many(env, lp, k, items.p, kept.p, lower, map, start, xs, made.p + count);
            rc != 0)
            return rc;
        count += k;
    }
    if (const double* p = map->qc_pref; p != nullptr && lp->qconstrs != nullptr)
        for (std::int32_t i = 0; i < lp->qconstrs->count; ++i)
            if (p[i] > 0)
                if (int rc = keep(feasopt_relax_qconstr(env, lp, i, &out, map, -1, start)); rc != 0) return rc;
    clk_charge_env(env, static_cast<std::uint64_t>(2 * m + 2 * n));
    if (feasopt_count_mode(mode)) {
        if (int rc = chg_flush(env, lp); rc != 0) return rc;
        // Every added column is counted, the auxiliary ones too (their
        // weight is 0).
        count = 0;
        for (std::int32_t j = n; j < lp->data->ncols; ++j) made[count++] = j;
        if (int rc = feasopt_count_binaries(env, lp, map, start, made.p, count); rc != 0) return rc;
    }
    return 0;
}

int feasopt_extend_groups(zlmenv* env, zlmlp* lp, feasopt_map* map, feasopt_start* start, int mode) {
    const std::int32_t n = lp->data->ncols;
    env_array<double> x0(env, n);
    if (x0.p == nullptr) return ZLMERR_NO_MEMORY;
    const bool values = start != nullptr && start->values != nullptr;
    for (std::int32_t j = 0; j < n; ++j) x0[j] = values ? start->values[j] : 0.0;
    const double* xs = values ? x0.p : nullptr;
    for (std::int32_t g = map->group_count - 1; g >= 0; --g) {
        if (!(map->group_pref[g] > 0)) continue;
        const std::int64_t b = map->group_begin[g], e = feasopt_group_end(map, g);
        const std::int32_t arg = e - b > 1 ? g : -1;
        const std::int32_t first = lp_num_cols(env, lp);
        std::int32_t last = -1;
        for (std::int64_t k = b; k < e; ++k) {
            const int kind = map->member_kind != nullptr ? map->member_kind[k] : ZLM_CON_LINEAR;
            const std::int32_t i = map->member_index[k];
            std::int32_t out = -1;
            auto two = [&](auto relax) -> int {
                std::int32_t a = -1, c = -1;
                if (int rc = relax(1, &a); rc != 0) return rc;
                if (int rc = relax(0, &c); rc != 0) return rc;
                out = c;
                if (arg < 0) return feasopt_group_column(env, lp, a, c, &out, map, g, start);
                return 0;
            };
            int rc = 0;
            if (kind == ZLM_CON_LINEAR || kind == ZLM_CON_INDICATOR) {
                const char s = kind == ZLM_CON_LINEAR ? lp->data->sense[i] : static_cast<char>(ind_sense(lp->data->gencons, i));
                auto relax = [&](int dir, std::int32_t group, std::int32_t* o) {
                    return kind == ZLM_CON_LINEAR ? feasopt_relax_rhs(env, lp, i, o, dir, map, group, start)
                                                  : feasopt_relax_indicator(env, lp, i, o, dir, map, group, start);
                };
                if (s == 'L' || s == 'G') rc = relax(s == 'G' ? 1 : 0, arg, &out);
                else rc = two([&](int dir, std::int32_t* o) { return relax(dir, -1, o); });
            } else if (kind == ZLM_CON_LOWER_BOUND || kind == ZLM_CON_UPPER_BOUND) {
                rc = feasopt_relax_bound(env, lp, i, &out, kind == ZLM_CON_LOWER_BOUND ? 1 : 0, map, arg, start, xs);
            } else {
                rc = feasopt_relax_qconstr(env, lp, i, &out, map, arg, start);
            }
            if (rc != 0) return rc;
            if (out >= 0) last = out;
        }
        if (last < 0) {
            map->group_col[g] = -1;
        } else if (arg >= 0) {
            std::int32_t s = -1;
            if (int rc = feasopt_group_column(env, lp, first, lp_num_cols(env, lp) - 1, &s, map, g, start); rc != 0)
                return rc;
            map->group_col[g] = s;
        } else {
            map->group_col[g] = last;
        }
    }
    clk_charge_env(env, static_cast<std::uint64_t>(map->member_count + map->group_count));
    if (feasopt_count_mode(mode)) {
        env_array<std::int32_t> cols(env, map->group_count);
        if (cols.p == nullptr) return ZLMERR_NO_MEMORY;
        std::int32_t count = 0;
        for (std::int32_t g = 0; g < map->group_count; ++g)
            if (map->group_pref[g] > 0 && map->group_col[g] >= 0) cols[count++] = map->group_col[g];
        if (int rc = feasopt_count_binaries(env, lp, map, start, cols.p, count); rc != 0) return rc;
        count = 0;
        for (std::int32_t g = 0; g < map->group_count; ++g)
            if (map->group_pref[g] > 0 && map->group_col[g] >= 0) map->group_col[g] = cols[count++];
    }
    return 0;
}

namespace {

// The run shared by both forms; the request decides the passes.
int run(zlmenv* env, zlmlp* lp, const feasopt_request& q, int mode, bool groups) {
    clk_timer timer;
    clk_timer_init(&timer);
    clk_timer_start(env, &timer);
    saved_params limits(env);
    limits.keep(ZLM_PARAM_SOLNPOOLCAPACITY);
    limits.keep(ZLM_PARAM_CUTUP);
    limits.keep(ZLM_PARAM_CUTLO);
    limits.keep(ZLM_PARAM_OBJULIM);
    limits.keep(ZLM_PARAM_OBJLLIM);
    param_set_int(env, ZLM_PARAM_SOLNPOOLCAPACITY, 0);
    param_set_dbl(env, ZLM_PARAM_CUTUP, 1e75);
    param_set_dbl(env, ZLM_PARAM_CUTLO, -1e75);
    param_set_dbl(env, ZLM_PARAM_OBJULIM, 1e75);
    param_set_dbl(env, ZLM_PARAM_OBJLLIM, -1e75);
    if (param_int(env, ZLM_PARAM_REDUCE) != 3) pre_free_presolve_api(env, lp);
    int rc = chg_flush(env, lp);
    if (rc != 0) return rc;
    const int type = lp->probtype;
    // The fixed types (the fixed MILP, MIQP and MIQCP and the node problems)
    // belong to another problem: nothing of them may be converted.
    if (feasopt_is_fixed_type(type) && (feasopt_count_mode(mode) || feasopt_quad_mode(mode)))
        return ZLMERR_BAD_PROB_TYPE;
    const std::int32_t* table = feasopt_status_table(type);
    run_plan plan;
    rc = groups ? plan_groups(env, lp, q, mode, &plan) : plan_plain(env, lp, q, mode, &plan);
    if (rc != 0) return rc;
    if (plan.cols > (std::int64_t{1} << 31) - 2 || plan.rows > (std::int64_t{1} << 31) - 2) return ZLMERR_NO_MEMORY;
    const auto col_cap = static_cast<std::int32_t>(plan.cols), row_cap = static_cast<std::int32_t>(plan.rows);
    feasopt_map* map = feasopt_map_create(env, lp, col_cap, row_cap, q.rhs_pref, q.range_pref, q.lb_pref, q.ub_pref,
                                          q.qc_pref, q.group_count, q.member_count, q.group_pref, q.group_begin,
                                          q.member_index, q.member_kind, &rc);
    if (map == nullptr) return rc;
    const std::int32_t work_len = std::max({lp->data->nrows, 2, col_cap}) + 1;
    env_array<std::int32_t> work_ind(env, work_len);
    env_array<double> work_val(env, work_len);
    feasopt_start* start = nullptr;
    feasopt_saved* saved = nullptr;
    feasopt_result* result = nullptr;
    feasopt_result* spare = nullptr;
    int feasible = 0, caller_feasible = 0;
    bool stopped = false, phase2_done = false, finished = false, phase1_short = false;
    if (work_ind.p == nullptr || work_val.p == nullptr) rc = ZLMERR_NO_MEMORY;
    if (rc == 0) rc = start_create(env, lp, type, feasopt_count_mode(mode), col_cap, row_cap, &feasible, &start);
    if (rc == 0 && feasible && param_int(env, ZLM_PARAM_ADVIND) != 0) {
        // Nothing to relax: the optimizing modes optimize the problem as it is.
        if (feasopt_opt_mode(mode)) rc = solve_by_type(env, lp, type, &timer);
        finished = true;
    }
    if (rc == 0 && !finished) {
        lp_unscale(env, lp);
        saved = feasopt_save_problem(env, lp, &rc);
    }
    if (rc == 0 && !finished) {
        rc = groups ? feasopt_extend_groups(env, lp, map, start, mode) : feasopt_extend_plain(env, lp, map, start, mode);
        if (rc == 0) rc = feasopt_set_objective(env, lp, map, mode, work_ind.p, work_val.p);
        if (rc == 0) rc = chg_flush(env, lp);
    }
    int phase1 = 0;
    double v1 = 0.0;
    if (rc == 0 && !finished) {
        const int ext_type = lp->probtype;
        saved_params polish(env);
        for (int id : {ZLM_PARAM_POLISHTIME, ZLM_PARAM_POLISHAFTEREPAGAP, ZLM_PARAM_POLISHAFTEREPGAP,
                       ZLM_PARAM_POLISHAFTERNODE, ZLM_PARAM_POLISHAFTERINTSOL, ZLM_PARAM_POLISHAFTERTIME,
                       ZLM_PARAM_POLISHAFTERDETTIME})
            polish.keep(id);
        if (feasopt_opt_mode(mode)) {
            param_set_dbl(env, ZLM_PARAM_POLISHTIME, 0.0);
            param_set_dbl(env, ZLM_PARAM_POLISHAFTEREPAGAP, 0.0);
            param_set_dbl(env, ZLM_PARAM_POLISHAFTEREPGAP, 0.0);
            for (int id : {ZLM_PARAM_POLISHAFTERNODE, ZLM_PARAM_POLISHAFTERINTSOL, ZLM_PARAM_POLISHAFTERTIME,
                           ZLM_PARAM_POLISHAFTERDETTIME})
                if (const param_descriptor* d = param_find(id); d != nullptr) d->ops->reset(d, env);
        }
        phase1 = solve_phase1(env, lp, start, &timer, ext_type, table, mode);
        polish.put_back();
        if (phase1 == -1) {
            stopped = true;
        } else if (phase1 == -2) {
            finished = true;
        } else if (phase1 != 0) {
            rc = phase1;
        } else {
            double v = 0;
            rc = lp_get_objval(env, lp, &v);
            if (rc == 0 && plain_lp(ext_type))
                rc = sharpen_lp(env, lp, saved, map, mode, &timer, v + 0.5 * feasopt_relax_room(env, v), true);
            if (rc == 0) rc = lp_get_objval(env, lp, &v);
            v1 = v;
            if (rc == 0) phase1_short = count_past_proof(env, lp, saved, map, mode, v1);
            if (rc == 0 && v <= static_cast<double>(saved->ncols) * param_dbl(env, ZLM_PARAM_EPRHS) * plan.scale)
                caller_feasible = feasopt_check_original(env, lp, saved, 1);
        }
        if (rc == 0 && phase1 == 0 && feasopt_opt_mode(mode)) {
            result = feasopt_capture_result(env, lp, ext_type, saved, map, &rc);
            if (rc == 0 && !caller_feasible) {
                rc = setup_phase2(env, lp, mode, saved, map, work_ind.p, work_val.p);
            } else if (rc == 0) {
                // The phase-one point meets the caller's problem within its
                // tolerances, but the optimizer may still call that problem
                // infeasible (cplex2, off by 1e-9): the point is kept aside
                // to stand as the answer then.
                spare = feasopt_capture_result(env, lp, ext_type, saved, map, &rc);
                if (rc == 0) rc = feasopt_restore_problem(env, lp, &saved);
                if (rc == 0) rc = feasopt_install_result(env, lp, 0, &result, 1);
            }
            if (rc == 0) {
                int p2 = solve_phase2(env, lp, &timer, caller_feasible, table, mode);
                if (p2 == 0 && !caller_feasible && plain_lp(lp->probtype))
                    p2 = sharpen_lp(env, lp, saved, map, mode, &timer, v1 + feasopt_relax_room(env, v1), false);
                if (p2 == 0 && spare != nullptr && infeasible_verdict(lp->status)) {
                    spare->status = feasopt_is_mip_type(type) ? ZLMMIP_FEASIBLE : ZLM_STAT_FEASIBLE;
                    p2 = feasopt_install_result(env, lp, 0, &spare, 1);
                }
                if (p2 == -1) {
                    // The phase-one result stands.
                } else if (p2 == ZLMERR_SUBPROB_SOLVE) {
                    rc = p2;
                } else {
                    feasopt_result_free(env, &result);
                    if (p2 != 0) rc = p2;
                    else phase2_done = true;
                }
            }
        } else if (rc == 0) {
            caller_feasible = 0;
        }
        // The result step: capture, test, restore, install.
        if ((rc == 0 || rc == ZLMERR_SUBPROB_SOLVE) && !finished && saved != nullptr) {
            const int keep_rc = rc;
            rc = 0;
            const int cur_type = lp->probtype;
            if (result != nullptr) {
                rc = feasopt_restore_objective(env, lp, saved);
                if (rc == 0) feasopt_result_objval(result, lp, env);
            } else {
                result = feasopt_capture_result(env, lp, cur_type, saved, map, &rc);
                // The value reported is the returned point's: the solve's
                // objective counts the relaxation columns, and the rows
                // they sit in may be off by the feasibility tolerance each
                // (gran's objective was below the true minimum).
                const double measure = rc == 0 ? feasopt_point_measure(env, lp, saved, map, mode) : NAN;
                if (result != nullptr && !feasopt_opt_mode(mode) && std::isfinite(measure)) result->objval = measure;
                // An optimizing mode stopped in its phase one reports the
                // caller's objective at the point, as its phase two would
                // (gran in mode 3 reported the incumbent's count, 5,915).
                if (rc == 0 && result != nullptr && feasopt_opt_mode(mode) && phase1 == -1) {
                    rc = feasopt_restore_objective(env, lp, saved);
                    if (rc == 0) feasopt_result_objval(result, lp, env);
                }
            }
            // A count point past its proof takes the status of a stopped run:
            // phase two's point is read against the same least count.
            const bool short_count =
                phase2_done ? count_past_proof(env, lp, saved, map, mode, v1) : phase1_short && phase1 == 0;
            if (rc == 0 && result != nullptr && short_count) result->status = table[6];
            int f = 0;
            if (rc == 0) f = feasopt_check_original(env, lp, saved, 0);
            if (rc == 0) rc = feasopt_restore_problem(env, lp, &saved);
            if (rc == 0) rc = feasopt_install_result(env, lp, phase2_done ? 1 : 0, &result, !stopped && f ? 1 : 0);
            if (rc == 0) rc = keep_rc;
        }
    }
    // The end, on every road: the problem back, the records freed.
    clk_charge_env(env, 1);
    limits.put_back();
    const int status = lp->status;
    const int restored = feasopt_restore_problem(env, lp, &saved);
    if (rc == 0 || restored == ZLMERR_NO_MEMORY) rc = restored != 0 ? restored : rc;
    if (rc != 0) lp->status = status;
    feasopt_result_free(env, &result);
    feasopt_result_free(env, &spare);
    feasopt_start_free(env, &start);
    mem_free(env_allocator(env), map);
    return rc;
}

}  // namespace

int feasopt_build(zlmenv* env, zlmlp* lp, const feasopt_request& req, int mode) {
    feasopt_request plain = req;
    plain.group_count = 0;
    return run(env, lp, plain, mode, false);
}

int feasopt_build_groups(zlmenv* env, zlmlp* lp, const feasopt_request& req, int mode) {
    return run(env, lp, req, mode, true);
}

}  // namespace zelmo
