// The termination test of the augmented-system barrier: convergence to a
// first-order point, a stall over the last twenty iterations, infeasibility
// or unboundedness read from residual products that dwarf the
// complementarity, the objective limits, the iteration limit and values
// out of range; then the caller's LP callback and the limits.
#include <algorithm>
#include <cmath>

#include "barrier/augmented/augmented.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamStallStart = 3023;
constexpr std::int64_t kStallFloor = 500;
constexpr int kNumTrouble = 42;
constexpr double kInf = 1e20;
constexpr double kHugeObjective = 9.999999999999999e75;
constexpr double kHuge = 1e75;
// A point that passes the optimality tests, its rows met in 1-norm against
// x, may still leave a row a hundred times the tolerance off its own
// right-hand side (QFORPLAN, whose x is large against its rows): a few
// more iterations close it. A run whose rows never get there ends as
// numerical trouble at its point, not as the first-order point it is not
// (STADAT1 was one while the factor took pivots unbounded against the
// rows below their block: its solves then met its dependent active rows
// only to about 1e-5).
constexpr std::int32_t kRowPolish = 5;

inline double ratio(double now, double stored) { return stored == 0.0 ? 1.0 : now / stored; }

// No progress since the value written 19 iterations ago: the measures the
// flags still leave open have not moved enough.
bool stalled(const qpbar_point* pt, const qpbar_newton* nw, std::int64_t k, int pfeas, int dfeas) {
    const int slot = static_cast<int>((k + 1) % kQpbarHistory);
    const double rc = ratio(pt->compl_, nw->hist_compl[slot]);
    const double rg = std::fabs(ratio(pt->gap, nw->hist_gap[slot]));
    const double rp = ratio(nw->rpnorm1, nw->hist_rp[slot]);
    const double rd = ratio(nw->rdnorm1, nw->hist_rd[slot]);
    if (pfeas && dfeas) return rc > 0.9 && rg > 0.9;
    if (pfeas) return rd > 0.99;
    if (dfeas) return rp > 0.99;
    return rp > 0.99 && rd > 0.99;
}

// Whether x'rd, y'rp and the upper-bound products dwarf the
// complementarity: the residuals then hide a certificate, not a point.
bool large_products(const zlmlp* lp, const qpbar_point* pt, const qpbar_newton* nw, detclock* ticks) {
    const lp_data* d = lp->data;
    const std::int64_t n = d->ncols, m = d->nrows;
    const double P = qpbar_vec_dot(n + m, pt->x, nw->rd, ticks);
    const double D = qpbar_vec_dot(m, pt->y, nw->rp, ticks);
    double U = 0.0;
    for (std::int64_t j = 0; j < n; ++j)
        if (d->ub[j] < kInf) U += (d->ub[j] - pt->x[j] - pt->t[j]) * pt->w[j];
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(n));
    const double c = std::fabs(pt->compl_);
    return std::fabs(P) >= 100 * c || std::fabs(D) + std::fabs(U) >= 100 * c;
}

int rule_status(zlmenv* env, const zlmlp* lp, const qpbar_point* pt, qpbar_newton* nw, std::int64_t k,
                int pfeas, int dfeas) {
    const lp_data* d = lp->data;
    const double eps = nw->epcomp, s = d->objsense, offset = d->objoffset;
    const double pobj = pt->pobj, dobj = pt->dobj;
    if (qpbar_converged(lp, pt, nw)) {
        if (qpbar_rows_met(nw)) return ZLM_STAT_FIRSTORDER;
        if (nw->row_polish >= kRowPolish) return ZLM_STAT_NUM_BEST;
        ++nw->row_polish;
    }
    if (k >= std::max(kStallFloor, param_long(env, kParamStallStart)) && stalled(pt, nw, k, pfeas, dfeas))
        return ZLM_STAT_NUM_BEST;
    if (std::fabs(pt->compl_) < eps * (1 + std::max(std::fabs(pobj), std::fabs(dobj))) &&
        large_products(lp, pt, nw, clk_current(env))) {
        if (std::fabs(pt->compl_) > std::fabs(pobj)) return ZLM_STAT_INFEASIBLE;
        if (std::fabs(pt->compl_) > std::fabs(dobj)) return ZLM_STAT_UNBOUNDED;
    }
    if (s * (s * pobj + offset) < -nw->objrng) return ZLM_STAT_ABORT_PRIM_OBJ_LIM;
    if (s * (offset + s * dobj) > nw->objrng) return ZLM_STAT_ABORT_DUAL_OBJ_LIM;
    if (k >= nw->itlim) return ZLM_STAT_ABORT_IT_LIM;
    // Written so that a NaN fails them as well.
    if (!(std::fabs(dobj) <= kHugeObjective) || !(std::fabs(pobj) <= kHugeObjective) || !(pt->compl_ <= kHuge) ||
        !(nw->xnorm1 <= kHuge) || !(nw->ynorm1 <= kHuge) || !(nw->znorm1 <= kHuge))
        return kNumTrouble;
    return 0;
}

// What the LP callback may ask of the iterate the run is paused at: the
// objectives with the problem's sense and constant, the 1-norms of the
// primal and dual residuals, whether each side passed its test, and the
// iterations so far.
struct callback_view {
    const zlmlp* lp;
    const qpbar_point* pt;
    const qpbar_newton* nw;
    std::int64_t iterations;
    int pfeas;
    int dfeas;
};

int callback_answer(const void* view, zlmenv*, int which, void* result) {
    const auto* v = static_cast<const callback_view*>(view);
    const lp_data* d = v->lp->data;
    switch (which) {
        case ZLM_CALLBACK_INFO_PRIMAL_OBJ:
            *static_cast<double*>(result) = d->objoffset + d->objsense * v->pt->pobj;
            return 0;
        case ZLM_CALLBACK_INFO_DUAL_OBJ:
            *static_cast<double*>(result) = d->objoffset + d->objsense * v->pt->dobj;
            return 0;
        case ZLM_CALLBACK_INFO_PRIMAL_INFMEAS: *static_cast<double*>(result) = v->nw->rpnorm1; return 0;
        case ZLM_CALLBACK_INFO_DUAL_INFMEAS: *static_cast<double*>(result) = v->nw->rdnorm1; return 0;
        case ZLM_CALLBACK_INFO_PRIMAL_FEAS: *static_cast<int*>(result) = v->pfeas != 0 ? 1 : 0; return 0;
        case ZLM_CALLBACK_INFO_DUAL_FEAS: *static_cast<int*>(result) = v->dfeas != 0 ? 1 : 0; return 0;
        case ZLM_CALLBACK_INFO_ITCOUNT:
        case ZLM_CALLBACK_INFO_ITCOUNT_LONG:
            return cb_put_count(which, ZLM_CALLBACK_INFO_ITCOUNT_LONG, v->iterations, result);
        default: return ZLMERR_CALLBACK;
    }
}

}  // namespace

bool qpbar_converged(const zlmlp* lp, const qpbar_point* pt, const qpbar_newton* nw) {
    const lp_data* d = lp->data;
    // The gap is judged against the objective as reported, constant
    // included, when that is the smaller: a constant that cancels the
    // value (HS268 reaches 0 through 14463) would otherwise let the
    // reported value stop digits short of its optimum.
    const double scale = std::min(std::fabs(pt->dobj), std::fabs(d->objoffset + d->objsense * pt->dobj));
    return std::fabs(pt->gap) < nw->epcomp * (1 + scale) && qpbar_primal_passes(nw) && qpbar_dual_passes(nw);
}

bool qpbar_rows_met(const qpbar_newton* nw) { return nw->rprowinf < kQpbarRowTolerance * nw->epcomp; }

int qpbar_check_stop(zlmenv* env, const zlmlp* lp, const zlmlp* caller_lp, const qpbar_point* pt,
                     qpbar_newton* nw, std::int64_t k, int pfeas, int dfeas) {
    int status = rule_status(env, lp, pt, nw, k, pfeas, dfeas);
    const int where = caller_lp->q_obj != nullptr ? ZLM_CALLBACK_QPBARRIER : ZLM_CALLBACK_BARRIER;
    const callback_view view{lp, pt, nw, k, pfeas, dfeas};
    if (lim_call_lp_callback_with(env, const_cast<zlmlp*>(caller_lp), where, callback_answer, &view))
        return ZLM_STAT_ABORT_USER;
    if (const int s = lim_check_termination(env); s != 0) status = s;
    return status;
}

}  // namespace zelmo
