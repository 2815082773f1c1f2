// The LP infeasibility analysis: one solve of the infeasibility model and
// the IIS read off its duals, or the record of the candidates left when a
// limit stops the analysis.
#include <algorithm>
#include <cmath>

#include "analysis/conflict/conflict.hpp"
#include "analysis/conflict/iis_model.hpp"
#include "env/argcheck.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// A dual value of the model counts as part of the proof above this.
constexpr double kDualZero = 1e-6;

bool is_limit(int code) {
    return code == kIisObjLimit || code == kIisItLimit || code == kIisTimeLimit || code == kIisUserAbort ||
           code == kIisDetTimeLimit;
}

}  // namespace

iis_record* iis_record_new(zlmenv* env, std::int32_t nrows, std::int32_t ncols, std::int32_t kind) {
    mem_allocator* a = env_allocator(env);
    auto* r = static_cast<iis_record*>(mem_calloc(a, 1, sizeof(iis_record)));
    if (r == nullptr) return nullptr;
    r->rows = blk_alloc<std::int32_t>(a, nrows);
    r->rowstat = blk_alloc<std::int32_t>(a, nrows);
    r->cols = blk_alloc<std::int32_t>(a, ncols);
    r->colstat = blk_alloc<std::int32_t>(a, ncols);
    if (r->rows == nullptr || r->rowstat == nullptr || r->cols == nullptr || r->colstat == nullptr) {
        lp_free_iis_record(env, &r);
        return nullptr;
    }
    r->kind = kind;
    r->setting = param_int(env, kParamIisSettings);
    return r;
}

namespace {

// Status of a row from which of its sides qualify: 'G' rows have only a
// lower side; 'E' and 'R' both, the first model row being the upper side.
int row_side_status(const iis_model* m, std::int32_t i, bool first, bool second) {
    if (m->greater[i]) return ZLM_CONFLICT_LB;
    if (first && second) return ZLM_CONFLICT_MEMBER;
    return first ? ZLM_CONFLICT_UB : ZLM_CONFLICT_LB;
}

// The record from a predicate on model rows (the duals, or presence for a
// partial record).
template <class Qualifies>
iis_record* record_from(zlmenv* env, const iis_model* m, std::int32_t kind, Qualifies q) {
    std::int32_t nr = 0, nc = 0;
    for (int pass = 0; pass < 2; ++pass) {
        iis_record* r = nullptr;
        if (pass == 1 && (r = iis_record_new(env, nr, nc, kind)) == nullptr) return nullptr;
        nr = nc = 0;
        for (std::int32_t i = 0; i < m->nrows; ++i) {
            const bool f = m->first_map[i] >= 0 && q(m->first_map[i]);
            const bool s = m->second_map[i] >= 0 && q(m->second_map[i]);
            if (!f && !s) continue;
            if (r != nullptr) {
                r->rows[nr] = i;
                r->rowstat[nr] = row_side_status(m, i, f, s);
            }
            ++nr;
        }
        for (std::int32_t j = 0; j < m->ncols; ++j) {
            const bool l = m->lb_map[j] >= 0 && q(m->lb_map[j]);
            const bool u = m->ub_map[j] >= 0 && q(m->ub_map[j]);
            if (!l && !u) continue;
            if (r != nullptr) {
                r->cols[nc] = j;
                r->colstat[nc] = l && u ? ZLM_CONFLICT_MEMBER : l ? ZLM_CONFLICT_LB : ZLM_CONFLICT_UB;
            }
            ++nc;
        }
        if (r != nullptr) {
            r->nrows = nr;
            r->ncols = nc;
            clk_charge(clk_current(env), static_cast<std::uint64_t>(2 * (m->nrows + m->ncols)));
            return r;
        }
    }
    return nullptr;
}

// One solve of the model; its status as the analysis's code, or 0 for
// optimal (*other set when it ended any other way).
int solve_model(zlmenv* env, iis_model* m, bool* other) {
    *other = false;
    int st = iis_check_termination(env);
    if (st == 0) st = lpopt_solve_lp(env, m->model, nullptr);
    if (st != 0) return st;
    const int lpstat = m->model->status;
    if (const int code = iis_limit_code(lpstat); code != 0) return code;
    *other = lpstat != ZLM_STAT_OPTIMAL;
    return 0;
}

// Model solve with the analysis's settings, the tightening retry and the
// priority loop; on return the model holds an optimal solution (0) or the
// result code says why not. The model always has the point 0 and t is
// bounded, so a solve that ends neither optimal nor on a limit (the dual
// simplex calling a model of limits near 1e16 unbounded) has failed: that
// is kIisNothingProven, never a verdict on the problem.
int run_model(zlmenv* env, iis_model* m, int advanced) {
    bool other = false;
    int st = solve_model(env, m, &other);
    if (st == 0 && other) {
        chan_print(env, env->channel[kChanWarning], "Infeasibility model not feasible; tightening tolerances.\n");
        st = param_set_dbl(env, ZLM_PARAM_EPRHS, 1e-9);
        if (st == 0) st = param_set_dbl(env, ZLM_PARAM_EPMRK, 0.99);
        if (st == 0) st = solve_model(env, m, &other);
        if (st == 0 && other) {
            if (param_int(env, ZLM_PARAM_CONFLICTDISPLAY) != 0)
                chan_print(env, env->channel[kChanWarning], "Infeasibility model infeasible!\n");
            return kIisNothingProven;
        }
    }
    if (st != 0 || (param_int(env, kParamIisSettings) & 1) == 0) return st;
    (void)advanced;
    const std::int32_t rows = iis_model_rows(m);
    double t = 0.0;
    st = lp_get_x(env, m->model, &t, m->used_cols, m->used_cols);
    // While the relaxed rows still let t reach 1 the relaxation is too
    // generous: shrink it until the priorities decide.
    while (st == 0 && t == 1.0 && m->row_multiplier > 1e-10) {
        m->row_multiplier /= 10.0;
        st = iis_set_row_priorities(env, m, rows);
        if (st == 0) st = solve_model(env, m, &other);
        if (st == 0 && other) return kIisNothingProven;
        if (st == 0) st = lp_get_x(env, m->model, &t, m->used_cols, m->used_cols);
    }
    return st;
}

// Whether the solved model shows the candidates infeasible, and its duals
// brought to the scale the thresholds are set for. The verdict is t's: the
// model is a cone cut at t <= 1, so t ends at 1 exactly when the
// candidates have a common point and at 0 when they have none. The duals
// of an infeasible one are a Farkas certificate, defined up to a positive
// factor that the weight of t sets as about weight / limit: with limits of
// 1e12 and more the weight cannot balance them, every dual fell below the
// fixed thresholds, and the problem was reported feasible. A proof whose
// largest multiplier is below 1 is scaled up to 1 (never down: a
// certificate that is already at that scale keeps the thresholds it had).
// A model at t = 0 whose duals show nothing even so proves nothing, which
// is no verdict of feasibility. Under row priorities the rows are relaxed
// by fixed amounts, the model is no cone and t may end anywhere: there the
// duals alone decide, as they always did.
int settle_verdict(zlmenv* env, const iis_model* m, double* pi, std::int32_t rows) {
    const bool relaxed = (param_int(env, kParamIisSettings) & 1) != 0;
    if (!relaxed) {
        double t = 0.0;
        if (const int st = lp_get_x(env, m->model, &t, m->used_cols, m->used_cols); st != 0) return st;
        if (t > 0.5) return kIisNoInfeasibility;
    }
    double ymax = 0.0;
    for (std::int32_t r = 0; r < rows; ++r) ymax = std::max(ymax, std::fabs(pi[r]));
    clk_charge(clk_current(env), static_cast<std::uint64_t>(rows));
    if (!(ymax > 0.0) || !std::isfinite(ymax)) return relaxed ? kIisNoInfeasibility : kIisNothingProven;
    if (ymax < 1.0) {
        for (std::int32_t r = 0; r < rows; ++r) pi[r] /= ymax;
        clk_charge(clk_current(env), static_cast<std::uint64_t>(rows));
    }
    return 0;
}

// A point of the model stands for a common point of the candidates only
// when x/t meets their rows and bounds in the problem's own units to within
// this share of the tolerance it was solved at (relative to 1 + |limit|
// and the row's terms): the model's tolerance is on its homogenised rows
// in its scaled form, so t = 1 can be had by a point that needs the whole
// tolerance to meet the rows, of a problem a Farkas proof shows infeasible
// (cplex2, infeasible by about 1e-9, whose model the dual simplex under
// its perturbation ended at t = 1 with a bound missed by 2.6e-7).
constexpr double kPointShare = 1e-3;
// The tolerance of the second solve of a model whose point misses that,
// the least there is.
constexpr double kTightTolerance = 1e-9;

// The largest miss of the point x/t of the solved model, in the problem's
// own units, on the candidates' rows (each side the model has) and bounds,
// each relative to the sizes involved; HUGE_VAL when t is not positive.
int model_point_miss(zlmenv* env, const iis_model* m, double* miss) {
    *miss = HUGE_VAL;
    const std::int32_t nr = m->nrows, nc = m->ncols, used = m->used_cols;
    mem_allocator* a = env_allocator(env);
    iis_scratch<double> y(a, static_cast<std::int64_t>(used) + 1);
    if (y.p == nullptr) return ZLMERR_NO_MEMORY;
    int st = lp_get_x(env, m->model, y.p, 0, used);
    if (st != 0) return st;
    const double t = y.p[used];
    if (!(t > 0.0)) return 0;
    iis_row_data d;
    st = iis_read_rows(env, m->lp, m, &d);
    if (st != 0) return st;
    double worst = 0.0;
    const auto value = [&](std::int32_t j) { return y.p[m->col_map[j]] / t; };
    for (std::int32_t j = 0; j < nc; ++j) {
        if (m->col_map[j] < 0) continue;
        const double v = value(j);
        if (m->lb_map[j] >= 0) worst = std::max(worst, (d.lb[j] - v) / (1.0 + std::fabs(d.lb[j])));
        if (m->ub_map[j] >= 0) worst = std::max(worst, (v - d.ub[j]) / (1.0 + std::fabs(d.ub[j])));
    }
    for (std::int32_t i = 0; i < nr; ++i) {
        if (m->first_map[i] < 0 && m->second_map[i] < 0) continue;
        double ax = 0.0, mag = 0.0;
        for (std::int64_t e = d.beg[i]; e < d.beg[i + 1]; ++e) {
            const double term = d.val[e] * value(d.ind[e]);
            ax += term;
            mag += std::fabs(term);
        }
        if (m->first_map[i] >= 0) {
            if (m->greater[i]) {
                worst = std::max(worst, (d.rhs[i] - ax) / (1.0 + std::fabs(d.rhs[i]) + mag));
            } else {
                const double hi = iis_upper_limit(d, i);
                worst = std::max(worst, (ax - hi) / (1.0 + std::fabs(hi) + mag));
            }
        }
        if (m->second_map[i] >= 0) {
            const double lo = iis_lower_limit(d, i);
            worst = std::max(worst, (lo - ax) / (1.0 + std::fabs(lo) + mag));
        }
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(2 * m->nnz + 2 * (nr + nc)));
    *miss = std::isfinite(worst) ? worst : HUGE_VAL;
    return 0;
}

// A "feasible" verdict of the model (t = 1) put to the test: it stands when
// its point meets the candidates to within kPointShare of the tolerance. Otherwise the
// model is solved again from its slack basis by the other simplex, at the
// tight tolerance, unscaled, and read afresh: a proof (t = 0) goes to the
// check like any other (0, with the duals in pi), a point must meet the
// margin for the verdict to stand (kIisNoInfeasibility), and anything else
// is kIisAtTolerance.
int confirm_feasible(zlmenv* env, iis_model* m, double* pi, std::int32_t rows) {
    double miss = HUGE_VAL;
    if (const int st = model_point_miss(env, m, &miss); st != 0) return st;
    if (miss <= kPointShare * param_dbl(env, ZLM_PARAM_EPRHS)) return kIisNoInfeasibility;
    int method = 0, soltype = 0, pfeas = 0, dfeas = 0;
    int st = lp_solninfo(env, m->model, &method, &soltype, &pfeas, &dfeas);
    if (st != 0) return st;
    const param_saved saved[] = {param_remember(env, ZLM_PARAM_ADVIND), param_remember(env, ZLM_PARAM_EPRHS),
                                 param_remember(env, ZLM_PARAM_SCAIND), param_remember(env, ZLM_PARAM_LPMETHOD)};
    st = param_set_int(env, ZLM_PARAM_ADVIND, 0);
    if (st == 0) st = param_set_dbl(env, ZLM_PARAM_EPRHS, kTightTolerance);
    if (st == 0) st = param_set_int(env, ZLM_PARAM_SCAIND, -1);
    if (st == 0) st = param_set_int(env, ZLM_PARAM_LPMETHOD, method == ZLM_ALG_PRIMAL ? ZLM_ALG_DUAL : ZLM_ALG_PRIMAL);
    bool other = false;
    if (st == 0) st = solve_model(env, m, &other);
    for (const param_saved& p : saved) param_put_back(env, p);
    if (st != 0) return st;
    if (other) return kIisAtTolerance;
    if (rows > 0 && (st = iis_member_duals(env, m, pi)) != 0) return st;
    st = settle_verdict(env, m, pi, rows);
    if (st == kIisNothingProven) return kIisAtTolerance;
    if (st != kIisNoInfeasibility) return st;
    if ((st = model_point_miss(env, m, &miss)) != 0) return st;
    return miss <= kPointShare * kTightTolerance ? kIisNoInfeasibility : kIisAtTolerance;
}

// The analysis of a prepared model: the crossed column, or the model's
// solve and the record read off its duals (a partial one on a limit).
int analyse(zlmenv* env, iis_model* m, int partial, int advanced, iis_record** out) {
    iis_record* rec = nullptr;
    int st = 0;
    if (m->crossed_col >= 0) {
        rec = iis_record_new(env, 0, 1, ZLMIIS_COMPLETE);
        if (rec == nullptr) {
            st = ZLMERR_NO_MEMORY;
        } else {
            rec->ncols = 1;
            rec->cols[0] = m->crossed_col;
            rec->colstat[0] = ZLM_CONFLICT_MEMBER;
        }
    } else if (m->proof_record != nullptr) {
        rec = m->proof_record;
        m->proof_record = nullptr;
    } else {
        st = iis_check_termination(env);
        const param_saved saved[] = {param_remember(env, ZLM_PARAM_LPMETHOD), param_remember(env, ZLM_PARAM_ADVIND),
                                     param_remember(env, ZLM_PARAM_EPRHS),    param_remember(env, ZLM_PARAM_EPMRK),
                                     param_remember(env, ZLM_PARAM_BARCROSSALG),
                                     param_remember(env, ZLM_PARAM_MEMORYEMPHASIS),
                                     param_remember(env, ZLM_PARAM_PREIND)};
        if (st == 0) {
            param_set_int(env, ZLM_PARAM_MEMORYEMPHASIS, 0);
            param_set_int(env, ZLM_PARAM_PREIND, 0);
            if (param_int(env, ZLM_PARAM_BARCROSSALG) == -1) param_set_int(env, ZLM_PARAM_BARCROSSALG, 1);
            // The automatic choice is the dual simplex, whatever the
            // model's shape: its only cost is t's, and t is boxed, so the
            // slack basis with t at its upper bound is already dual
            // feasible and the dual starts where its phase 2 does, while
            // the primal simplex starts at the origin, where every
            // homogeneous row is tight, and pivots there without moving
            // (klein1, 51 x 55: 464 degenerate iterations, twice the dual's
            // time). On the tall models of the bench (the netlib models
            // with their objective row and every column boxed, up to 2.9
            // rows per column) the dual is faster on most as well: capri
            // 1.9 times, scagr25 1.5, degen2 1.4.
            if (param_int(env, ZLM_PARAM_LPMETHOD) == 0) param_set_int(env, ZLM_PARAM_LPMETHOD, 2);
            if (advanced) param_set_int(env, ZLM_PARAM_ADVIND, 1);
            st = run_model(env, m, advanced);
        }
        // A failed solve leaves the members to the check alone: with no
        // duals to go on it takes them all and drops them one by one.
        const bool failed = st == kIisNothingProven;
        if (failed) st = 0;
        const std::int32_t rows = iis_members(m);
        mem_allocator* a = env_allocator(env);
        double* pi = st == 0 ? blk_alloc<double>(a, rows > 0 ? rows : 1) : nullptr;
        iis_scratch<unsigned char> keep(a, st == 0 ? (rows > 0 ? rows : 1) : 0);
        if (st == 0 && (pi == nullptr || keep.p == nullptr)) st = ZLMERR_NO_MEMORY;
        if (st == 0 && failed) std::fill(pi, pi + rows, 0.0);
        if (st == 0 && rows > 0 && !failed) st = iis_member_duals(env, m, pi);
        if (st == 0 && !failed) st = settle_verdict(env, m, pi, rows);
        if (st == kIisNoInfeasibility && (param_int(env, kParamIisSettings) & 1) == 0)
            st = confirm_feasible(env, m, pi, rows);
        // Duals of an ill-conditioned model fade out without a clear gap
        // between proof and rounding; the check settles the members.
        if (st == 0) st = iis_verify(env, m, pi, rows, keep.p, kDualZero);
        if (st == 0) {
            rec = record_from(env, m, ZLMIIS_COMPLETE, [&](std::int32_t r) { return keep.p[r] != 0; });
            if (rec == nullptr) st = ZLMERR_NO_MEMORY;
        }
        mem_free_and_null(a, &pi);
        for (const param_saved& p : saved) param_put_back(env, p);
        if (partial && is_limit(st)) {
            rec = record_from(env, m, ZLMIIS_PARTIAL, [](std::int32_t) { return true; });
            if (rec == nullptr) st = ZLMERR_NO_MEMORY;
        }
    }
    *out = rec;
    return st;
}

// The partial record of a limit met before the model's candidates were
// narrowed (in the copy's solve, or in the elastic loop of the filter):
// every row and every finite bound is still in doubt. Without it the
// conflict would list nothing as possible, and a later call that goes on
// from it would drop every group and report the problem feasible.
int whole_record(zlmenv* env, zlmlp* lp, iis_record** out) {
    const std::int32_t nr = lp_num_rows(env, lp), nc = lp_num_cols(env, lp);
    mem_allocator* a = env_allocator(env);
    iis_scratch<char> sense(a, nr > 0 ? nr : 1);
    iis_scratch<double> lb(a, nc > 0 ? nc : 1), ub(a, nc > 0 ? nc : 1);
    if (sense.p == nullptr || lb.p == nullptr || ub.p == nullptr) return ZLMERR_NO_MEMORY;
    int st = nr > 0 ? lp_get_sense(env, lp, sense.p, 0, nr - 1) : 0;
    if (st == 0 && nc > 0) st = lp_get_lb(env, lp, lb.p, 0, nc - 1);
    if (st == 0 && nc > 0) st = lp_get_ub(env, lp, ub.p, 0, nc - 1);
    if (st != 0) return st;
    std::int32_t bounded = 0;
    for (std::int32_t j = 0; j < nc; ++j)
        if (lb.p[j] > -ZLM_INFBOUND || ub.p[j] < ZLM_INFBOUND) ++bounded;
    iis_record* r = iis_record_new(env, nr, bounded, ZLMIIS_PARTIAL);
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < nr; ++i) {
        r->rows[i] = i;
        r->rowstat[i] = sense.p[i] == 'G' ? ZLM_CONFLICT_LB : sense.p[i] == 'L' ? ZLM_CONFLICT_UB : ZLM_CONFLICT_MEMBER;
    }
    r->nrows = nr;
    for (std::int32_t j = 0; j < nc; ++j) {
        const bool l = lb.p[j] > -ZLM_INFBOUND, u = ub.p[j] < ZLM_INFBOUND;
        if (!l && !u) continue;
        r->cols[r->ncols] = j;
        r->colstat[r->ncols++] = l && u ? ZLM_CONFLICT_MEMBER : l ? ZLM_CONFLICT_LB : ZLM_CONFLICT_UB;
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(2 * (nr + nc)));
    *out = r;
    return 0;
}

}  // namespace

int lp_infeas_analysis(zlmenv* env, zlmlp* lp_in, std::int32_t* nrows, std::int32_t* ncols, int partial,
                       int advanced, int single_row, const std::int32_t* priorities, iis_record** out) {
    if (nrows == nullptr || ncols == nullptr || out == nullptr) return ZLMERR_NULL_POINTER;
    *out = nullptr;
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    zlmlp* lp = lp_in;
    if (!lp_resolve_fixed(lp_in, &lp)) return ZLMERR_NO_PROBLEM;
    if (int st = chg_flush(env, lp); st != 0) return st;
    const bool pure_lp = !lp_is_mip(lp) && !lp_has_qobj_type(lp) && !lp_has_qconstr_type(lp);
    if (lp->iis != nullptr) {
        // Only a complete record answers again: a partial one is what a
        // limit left, and the call that follows is there to finish it.
        if (param_int(env, ZLM_PARAM_ADVIND) != 0 && lp->iis->kind == ZLMIIS_COMPLETE &&
            lp->iis->setting == param_int(env, kParamIisSettings)) {
            *out = lp->iis;
            *nrows = lp->iis->nrows;
            *ncols = lp->iis->ncols;
            return 0;
        }
        lp->status = 0;
        lp_drop_iis(env, lp);
    }
    int soltype = 0;
    if (pure_lp) {
        int method = 0, pfeas = 0, dfeas = 0;
        if (int st = lp_solninfo(env, lp, &method, &soltype, &pfeas, &dfeas); st != 0) return st;
    }
    if (param_int(env, ZLM_PARAM_ADVIND) > 0 && (soltype == 1 || soltype == 2)) {
        const int s = lp->status;
        const bool open = s == 2 || s == 3 || s == 10 || s == 11 || s == 12 || s == 13 || s == 21 || s == 22 ||
                          s == 25;
        if (!open) {
            if (s == 1 || s == 30) return lp_solution_primal_feasible(lp) ? kIisFeasible : kIisNoInfeasibility;
            if (s == 6) return kIisNoInfeasibility;
            if (s == 5) return kIisOptimalInfeas;
            return kIisNothingProven;
        }
    }
    iis_model* m = nullptr;
    iis_record* rec = nullptr;
    // A proof of a copy whose rounding cut off members leaves candidates
    // that are feasible together (or that its model proves nothing of):
    // the analysis runs again on more of them, in the end on them all.
    int st = 0;
    iis_proof_memo memo;
    iis_scratch<std::int32_t> memo_rows(env_allocator(env), static_cast<std::int64_t>(lp_num_rows(env, lp)) + 1);
    if (memo_rows.p == nullptr) return ZLMERR_NO_MEMORY;
    memo.rows = memo_rows.p;
    for (int proof = 2; proof >= 0; --proof) {
        iis_model_free(env, &m);
        st = iis_model_prepare(env, lp, &m, soltype, partial, advanced, single_row, priorities, proof, &memo);
        if (st == 0) st = analyse(env, m, partial, advanced, &rec);
        if ((st != kIisNoInfeasibility && st != kIisNothingProven && st != kIisAtTolerance) || m == nullptr ||
            (!m->proof_filtered && !m->own_proof_filtered))
            break;
        // A proof without its margin already kept every bound: the next
        // reading would build the same model.
        if (proof == 2 && !m->proof_margin) --proof;
    }
    if (partial && is_limit(st) && rec == nullptr)
        if (const int w = whole_record(env, lp, &rec); w != 0) st = w;
    if (rec != nullptr) {
        *nrows = rec->nrows;
        *ncols = rec->ncols;
    }
    *out = rec;
    iis_model_free(env, &m);
    return st;
}

}  // namespace zelmo
