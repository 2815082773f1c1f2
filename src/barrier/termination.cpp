// The stop tests of the barrier loop: optimality (in one or two stages),
// infeasibility and unboundedness by the residual products or by the
// self-dual certificate, the unbounded optimal face, stalls, objective
// limits, size and NaN guards, then the callback and the limit check.
//
// Every size test is written so that a NaN decides: "!(v <= limit)" in
// place of "v > limit". A NaN compares false with everything, so a test
// "v > limit" would let a point full of NaNs run on to the iteration
// limit, which by default is never met.
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "cholesky/cholesky.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamStageFactor = 3037;
constexpr double kFeasRel = 1e-8;
constexpr double kFeasEntry = 1e-6;
constexpr double kHugeObjective = 9.999999999999999e75;
constexpr double kHugeRatio = 9.999999999999998e149;
// The checked ray of the self-dual form: from this iteration on, once
// tau / kappa has fallen this far below its start, y is tried as a
// Farkas certificate, which must prove the rows infeasible by this share
// of the size of its terms.
constexpr std::int64_t kRayFirstIter = 10;
constexpr double kRayRatio = 1e-4;
constexpr double kRayMargin = 1e-9;
// A primal ray read from the homogeneous point as soon as tau has fallen
// still carries b tau in A x: on an equality row of entries near 6e-10
// that left 1.8e-6 of a unit step where the check allows 1e-6, and the
// run ended on its best point though the model is unbounded. An LP run
// without crossover goes on for this many iterations more, tau falling
// on, and the ray is checked again at each; the check itself is never
// eased.
constexpr std::int32_t kRayRetries = 30;
// The feasibility tests read the rows in 1-norm against x, so an
// "optimal" point may leave a row far off its own right-hand side when x
// is large against it (QFORPLAN; STADAT1 at one thread). A few more
// iterations (kBarRowPolishIterations) close such a row; some never get
// there, so they are few.
constexpr double kRowTolerance = 100;

bool displays(zlmenv* env) { return param_int(env, ZLM_PARAM_BARDISPLAY) > 0; }

void say(zlmenv* env, const char* text) {
    if (displays(env)) chan_print(env, env->channel[kChanResults], "%s", text);
}

// The ratio of a figure to its value twenty iterations earlier; 1 where
// the slot holds 0.
double history_ratio(double now, const double* window, std::int64_t iter) {
    const double then = window[iter % 20];
    return then == 0.0 ? 1.0 : now / then;
}

// What one run of the tests sees of the point.
struct figures {
    double c, C, p, d, g, cd, gd, gp, rp, rd;
    double pinf, uinf, dinf, pmax, umax, dmax;
    bool primal_small, dual_small;
};

// The gap and the complementarity are judged against each objective as reported, constant included,
// when that is the smaller: a constant that cancels the value (HS268
// reaches 0 through 14463) would otherwise let the reported value stop
// digits short of its optimum. The self-dual form's objectives are those
// of the point scaled back by tau, so the same holds there (a reduced LP
// whose aggregator moved -50 into the constant stopped at -1.4300057
// against an optimum of -1.43, its gap small only beside the 48.6 without
// the constant).
figures take_figures(const barrier_point* pt, bool selfdual, double offset) {
    figures f{};
    f.c = pt->compl_total;
    f.C = selfdual ? f.c / (pt->tau * pt->tau) : f.c;
    f.p = pt->primal_obj;
    f.d = pt->dual_obj;
    f.g = pt->gap;
    const double dsize = std::fmin(std::fabs(f.d), std::fabs(f.d + offset));
    const double psize = std::fmin(std::fabs(f.p), std::fabs(f.p + offset));
    f.cd = f.C / (dsize + 1.0);
    f.gd = std::fabs(f.g) / (dsize + 1.0);
    f.gp = std::fabs(f.g) / (psize + 1.0);
    f.pinf = pt->pinf_sum;
    f.uinf = pt->uinf_sum;
    f.dinf = pt->dinf_sum;
    f.pmax = pt->pinf_max;
    f.umax = pt->uinf_max;
    f.dmax = pt->dinf_max;
    f.rp = (f.pinf + f.uinf) / (pt->xnorm + 1.0);
    f.rd = f.dinf / (1.0 + pt->ynorm + pt->znorm);
    f.primal_small = f.pinf / (pt->xnorm + 1.0) < kFeasRel && f.uinf / (pt->xnorm_cols + 1.0) < kFeasRel;
    f.dual_small = f.dinf / (1.0 + pt->ynorm + pt->znorm) < kFeasRel;
    return f;
}

// The tests themselves; the callback and limits follow in the caller.
class term_tests {
public:
    term_tests(zlmenv* env, barrier_work* work, std::int64_t pairs, std::int64_t iter, bar_term_run* run)
        : env_(env), work_(work), st_(work->state), pt_(work->point), it_(work->iter_data), pairs_(pairs),
          iter_(iter), run_(run) {
        eps_ = param_dbl(env, ZLM_PARAM_BAREPCOMP);
        double factor = param_dbl(env, kParamStageFactor);
        if (factor == 0.0) factor = 1.0;
        tol_ = std::fmax(factor * eps_, 1e-12);
        two_stage_ = tol_ < eps_;
        selfdual_ = it_->selfdual != 0;
        f_ = take_figures(pt_, selfdual_, st_->objoffset);
    }

    int run() {
        if (iter_ - run_->start >= param_long(env_, ZLM_PARAM_BARITLIM)) {
            say(env_, " Barrier iteration limit exceeded.\n");
            return ZLM_STAT_ABORT_IT_LIM;
        }
        int outcome = 0;
        bool decided = false;
        if (pairs_ == 0 && st_->freecols == st_->cols && !selfdual_) {
            decided = no_complementarity(&outcome);
        } else if (iter_ >= run_->stall_after && stalled()) {
            return ZLM_STAT_NUM_BEST;
        } else if (!selfdual_) {
            outcome = second_stage() ? standard_second() : standard_first();
            decided = true;
        } else {
            outcome = self_dual(&decided);
            if (decided) return outcome;
            // Past a ray that failed its check the run goes on only to
            // confirm one: any other end is the end it would have had
            // there, on its best point.
            if (run_->ray_retries > 0 && outcome != 0 && outcome != ZLM_STAT_OPTIMAL) return ZLM_STAT_NUM_BEST;
        }
        if (outcome == ZLM_STAT_OPTIMAL && run_->row_polish < kBarRowPolishIterations && row_off()) {
            ++run_->row_polish;
            outcome = 0;
            polishing_ = true;
        }
        if (outcome == 0) outcome = objective_and_size();
        if (run_->ray_retries > 0 && outcome != 0 && outcome != ZLM_STAT_OPTIMAL) return ZLM_STAT_NUM_BEST;
        return outcome;
    }

    // True when the point passed the optimality tests this iteration and
    // goes on only for the row polish.
    bool polishing() const { return polishing_; }

private:
    bool row_off() const { return bar_point_rows_off(env_, work_); }

    bool second_stage() const { return two_stage_ && run_->first_stage != -1; }

    // "Optimal": in a two-stage run the first pass only marks the stage.
    int optimal() {
        if (two_stage_ && run_->first_stage == -1) {
            run_->first_stage = iter_;
            return 0;
        }
        return ZLM_STAT_OPTIMAL;
    }

    // True when k halved the second-stage measure (the run goes on).
    bool halves(double k) {
        if (0.5 * run_->best > k && k > tol_) {
            run_->best = k;
            return true;
        }
        return false;
    }

    bool feas_primal() const { return it_->pfeas_seen != 0 || f_.primal_small; }
    // Once small, a dual residual stays small along exact steps of a linear
    // objective, and the flag remembers it. With a quadratic part the
    // residual carries Qx, and the regularised steps of free columns move
    // it: a QP's separable form (x2 free) met its rows and duals to 1.8e-10
    // at one iteration, 2.9e-3 at the next, and was called optimal with
    // 1.7e-5 left in a free column's reduced cost. There the point must
    // show it now, as the flag's own test reads it.
    bool feas_dual() const {
        if (st_->qdiag == nullptr) return it_->dfeas_seen != 0 || f_.dual_small;
        return f_.dual_small || (f_.dmax < kFeasEntry && f_.dinf < kFeasEntry * (1.0 + pt_->ynorm + pt_->znorm));
    }
    bool maxes_small() const { return f_.pmax < kFeasEntry && f_.umax < kFeasEntry && f_.dmax < kFeasEntry; }
    bool rel_small() const { return f_.rp < kFeasRel && f_.rd < kFeasRel; }

    double hP() const { return history_ratio(f_.pinf + f_.uinf, it_->hist_pinf, iter_); }
    double hD() const { return history_ratio(f_.dinf, it_->hist_dinf, iter_); }

    bool no_complementarity(int* outcome) {
        if (second_stage()) {
            const double k1 = std::fmax(std::fmax(f_.rd, f_.rp), std::fmax(f_.cd, 0.0));
            if (halves(k1)) return true;
            if (rel_small() && halves(std::fmax(f_.gp, 0.0))) return true;
            *outcome = ZLM_STAT_OPTIMAL;
            return true;
        }
        if (f_.cd < eps_ && f_.rp < eps_ && f_.rd < eps_) {
            *outcome = optimal();
        } else if (rel_small() && f_.gp < eps_) {
            *outcome = optimal();
        } else if (iter_ >= run_->stall_after && hP() > 0.99 && hD() > 0.99) {
            *outcome = ZLM_STAT_NUM_BEST;
        }
        return true;
    }

    bool stalled() const {
        const double hC = history_ratio(f_.c, it_->hist_compl, iter_);
        // The window holds the gap with its sign: a run whose dual
        // objective ran off past the primal one (a node QP's gap of -1.8e18,
        // the duals' residual swinging between 1e9 and 1e10) read a ratio
        // of -1 against its own size every time and iterated 2.5 million
        // times without a stall seen. The ratio of the sizes is the
        // ratio's size.
        const double hG = std::fabs(history_ratio(f_.g, it_->hist_gap, iter_));
        const bool p = it_->pfeas_seen != 0, d = it_->dfeas_seen != 0;
        if (p && d) return hC > 0.9 && hG > 0.9;
        if (p) return hD() > 0.99;
        if (d) return hP() > 0.99;
        return hP() > 0.99 && hD() > 0.99;
    }

    int standard_second() {
        double k1 = 0.0, k2 = 0.0;
        if (rel_small()) {
            k1 = std::fmax(std::fmax(f_.gd / 50.0, f_.cd), 0.0);
            if (halves(k1)) return 0;
        }
        if (maxes_small()) {
            k2 = std::fmax(std::fmax(f_.gd / 50.0, f_.cd), k1);
            if (halves(k2)) return 0;
        }
        if (feas_primal() && feas_dual()) {
            if (halves(std::fmax(std::fmax(f_.gp, f_.gd), k2))) return 0;
        }
        return ZLM_STAT_OPTIMAL;
    }

    int standard_first() {
        if (f_.cd < eps_) {
            if (f_.gd < 50.0 * eps_) {
                if (rel_small()) return optimal();
                if (maxes_small()) return optimal();
                if (pt_->progress != 0) return 0;
            }
            return infeasibility();
        }
        if (f_.gd < eps_ && f_.gp < eps_ && feas_primal() && feas_dual()) return optimal();
        if (!feas_primal()) return 0;
        if (it_->pfeas_seen != 0 && f_.cd < 1.0 && f_.C / (std::fabs(f_.p) + 1.0) < 1.0 && f_.gd < 1.0 &&
            f_.gp < 1.0) {
            const bool upper = (st_->boundflags & kBarHasUpper) != 0 && pt_->s != nullptr;
            const double G = bar_point_xmax(static_cast<std::int64_t>(st_->cols) + st_->rows, st_->cols,
                                            upper ? st_->boundflags : 0, pt_->x, upper ? pt_->s : nullptr,
                                            bar_counter(env_));
            if ((1.0 + G) / it_->start_xmax >= param_dbl(env_, ZLM_PARAM_BARGROWTH))
                return ZLM_STAT_OPTIMAL_FACE_UNBOUNDED;
        }
        return 0;
    }

    // The residual products tell an infeasible primal (the duals grow
    // along a ray) from an infeasible dual (the primal point does).
    int infeasibility() {
        if (iter_ < 10) return 0;
        const std::int64_t n = st_->cols, m = st_->rows;
        double sx = 0.0, sy = 0.0, su = 0.0;
        for (std::int64_t k = 0; k < n + m; ++k) sx -= pt_->x[k] * it_->rd[k];
        for (std::int64_t i = 0; i < m; ++i) sy += pt_->y[i] * it_->rp[i];
        std::uint64_t units = 2 * bar_units(n + m) + 2 * bar_units(m);
        if ((st_->boundflags & kBarHasUpper) != 0 && pt_->s != nullptr) {
            for (std::int64_t j = 0; j < n; ++j)
                if (bar_upper_finite(st_->ub[j])) su += (st_->ub[j] - pt_->s[j] - pt_->x[j]) * pt_->w[j];
            units += bar_units(n) + 3 * bar_units(st_->finupper);
        }
        clk_charge(bar_counter(env_), units);
        const double K = 100.0 * f_.c;
        if (pairs_ > 0) {
            if (std::fabs(sy) + std::fabs(su) >= K) return ZLM_STAT_INFEASIBLE;
            // A primal point growing along a ray shows the dual infeasible;
            // whether the rows have a point at all it does not show. The
            // product alone is no such sign: a bounded point whose dual
            // residual still falls, with the complementarity already far
            // below it, shows it as well (a QP with its optimum at 2.5957
            // was answered infeasible or unbounded with x of size 1.4 off
            // no ray at all). The point must be a ray as a reader of it
            // would check; a run still gaining goes on, one that is not
            // ends on its best point.
            if (std::fabs(sx) >= K) {
                if (bar_primal_ray_holds(env_, work_, pt_->x)) return ZLM_STAT_INForUNBD;
                if (pt_->progress != 0) return 0;
                say(env_, " Barrier cannot determine infeasibility.\n");
                return ZLM_STAT_NUM_BEST;
            }
        } else if (std::fabs(sy) + std::fabs(su) >= K || std::fabs(sx) >= K) {
            return 0;
        }
        say(env_, " Barrier cannot determine infeasibility.\n");
        return ZLM_STAT_NUM_BEST;
    }

    // Self-dual form; *final set when the certificate decided (no further
    // tests but the callback and limits).
    int self_dual(bool* final) {
        int outcome = 0;
        // A small gap and complementarity alone do not make the point
        // feasible: the residuals of the self-dual form fall with them only
        // from a start near the rows, and a point whose rows are off by a
        // thousandth is no optimum. The point must also pass a feasibility
        // test before it counts.
        const bool feasible = rel_small() && maxes_small();
        if (second_stage()) {
            const double k1 = std::fmax(std::fmax(f_.gd / 50.0, f_.cd), 0.0);
            const bool h1 = halves(k1);
            if (!h1 && !halves(std::fmax(std::fmax(f_.gd / 3.0, f_.cd / 10.0), 0.0)) && feasible)
                outcome = ZLM_STAT_OPTIMAL;
        } else if (feasible && f_.cd < eps_ && f_.gd < 50.0 * eps_) {
            outcome = optimal();
        } else if (feasible && f_.cd < 10.0 * eps_ && f_.gd < 3.0 * eps_) {
            outcome = optimal();
        }
        const double tau = pt_->tau, kappa = pt_->kappa;
        const double ratio = tau / kappa;
        const double r = ratio / it_->ratio_hist[0];
        // The residuals of the homogeneous point (tau times those of the
        // scaled-back point) are measured against the size of the ray
        // they belong to. The ray inherits its size from the start: from
        // a start whose duals follow the costs, y and z of an infeasible
        // model grow to 1e9 and rounding alone leaves A'y + z a few 1e-7
        // off, which an absolute 1e-8 never accepts; the run would go on
        // until the dual objective, y / tau, passes the objective range.
        // A ray of size below 1 keeps (nearly) the absolute test.
        const double psize = 1.0 + pt_->xnorm, usize = 1.0 + pt_->xnorm_cols;
        const double dsize = 1.0 + pt_->ynorm + pt_->znorm;
        if (r < eps_ && tau * f_.pinf < kFeasRel * psize && tau * f_.uinf < kFeasRel * usize &&
            tau * f_.dinf < kFeasRel * dsize && tau < kFeasRel) {
            bool ray_failed = false;
            const int verdict = certificate(&ray_failed);
            // Only a run without crossover: a crossover from the best
            // point ends such a model unbounded with a ray of the simplex.
            const bool no_crossover = param_int(env_, ZLM_PARAM_BARCROSSALG) == -1;
            if (!ray_failed || st_->qdiag != nullptr || !no_crossover || run_->ray_retries >= kRayRetries) {
                if (verdict == ZLM_STAT_NUM_BEST) say(env_, " Barrier cannot determine infeasibility.\n");
                *final = true;
                return verdict;
            }
            ++run_->ray_retries;
        }
        // The test above asks the whole homogeneous point to be small, x
        // and tau with their rows included, but a primal infeasibility is
        // proved by the duals alone. On a model cut off by an objective
        // row (brandy, capri, e226 a thousandth below their optima) tau
        // stops near 1e-6 while y already proves the rows infeasible;
        // the duals then grow along the ray without end and the run
        // stalls as numerical trouble. Once tau / kappa has fallen far
        // enough to point at an infeasible model, y is checked as a
        // certificate, as a reader of it would check it, and a proof ends
        // the run. The check costs one pass over the matrix and is made
        // only on such points.
        if (outcome == 0 && iter_ >= kRayFirstIter && r < kRayRatio &&
            bar_farkas_margin(env_, work_, pt_->y) > kRayMargin) {
            *final = true;
            return ZLM_STAT_INFEASIBLE;
        }
        // The ring of the last ten ratios sits behind the initial ratio.
        double* slot = &it_->ratio_hist[1 + iter_ % 10];
        if (iter_ >= 10 && *slot == ratio) {
            say(env_, " Barrier - no progress.\n");
            outcome = kBarNumTrouble;
        }
        if (!(ratio <= kHugeRatio)) outcome = kBarNumTrouble;
        *slot = ratio;
        return outcome;
    }

    // P and D are the homogeneous point's objectives in the minimizing
    // sense. A dual ray (D > 0) proves the primal infeasible. A primal ray
    // (P < 0) proves the dual infeasible, which leaves the primal
    // infeasible or unbounded: the ray is a ray of the rows' cone, and says
    // nothing of whether the rows have a point (a model with both a ray and
    // no point was answered unbounded from here). A point with neither sign
    // proves nothing (an unbounded maximization whose last iterates broke
    // down, P 3.5 and D -9.6e4, was answered infeasible).
    //
    // The signs come from a point whose tau fell, and a run that lost its
    // way (iterates diverging after a near-optimal point, on rows with
    // entries from 1e-12 to 1e4) makes them too: a dual infeasibility
    // holds only when x is a ray of the rows' cone along which the
    // objective falls, checked as a reader of the ray would check it.
    //
    // *ray_failed is set when the verdict fell to the best point only
    // because x failed that check.
    int certificate(bool* ray_failed) const {
        const double tau = pt_->tau;
        const double P = st_->objsense * tau * f_.p, D = st_->objsense * tau * f_.d;
        int verdict = classify(P, D);
        if (verdict == ZLM_STAT_INFEASIBLE && !(D > 0.0)) verdict = P < 0.0 ? ZLM_STAT_INForUNBD : ZLM_STAT_NUM_BEST;
        if (verdict == ZLM_STAT_INForUNBD && !bar_primal_ray_holds(env_, work_, pt_->x)) {
            verdict = ZLM_STAT_NUM_BEST;
            *ray_failed = true;
        }
        return verdict;
    }

    static int classify(double P, double D) {
        if (std::fabs(P) < 1e-10) return ZLM_STAT_INFEASIBLE;
        if (std::fabs(D) < 1e-10) return P < 0.0 ? ZLM_STAT_INForUNBD : ZLM_STAT_INFEASIBLE;
        if (std::fabs(D) < 1.0 && std::fabs(P) / std::fabs(D) > 1e4)
            return P < 0.0 ? ZLM_STAT_INForUNBD : ZLM_STAT_INFEASIBLE;
        if (std::fabs(P) < 1.0 && std::fabs(P) / std::fabs(D) < 1e-4) return ZLM_STAT_INFEASIBLE;
        if (P < 0.0 && D <= 0.0) return ZLM_STAT_INForUNBD;
        return ZLM_STAT_INFEASIBLE;
    }

    int objective_and_size() const {
        const double R = param_dbl(env_, ZLM_PARAM_BAROBJRNG);
        const double Pf = f_.p + st_->objoffset, Df = f_.d + st_->objoffset;
        // A NaN anywhere in the figures is numerical trouble, whatever the
        // tests above made of it.
        if (!(std::fabs(Df) <= kHugeObjective) || !(std::fabs(Pf) <= kHugeObjective)) return kBarNumTrouble;
        if (st_->objsense > 0) {
            if (Pf < -R) return ZLM_STAT_ABORT_PRIM_OBJ_LIM;
            if (Df > R) return ZLM_STAT_ABORT_DUAL_OBJ_LIM;
        } else {
            if (Df < -R) return ZLM_STAT_ABORT_DUAL_OBJ_LIM;
            if (Pf > R) return ZLM_STAT_ABORT_PRIM_OBJ_LIM;
        }
        const double sizes[] = {f_.c, pt_->xnorm, pt_->xnorm_cols, pt_->ynorm, pt_->znorm,
                                f_.pinf, f_.uinf, f_.dinf};
        for (double v : sizes)
            if (!(std::fabs(v) <= kBarNotComputed)) return kBarNumTrouble;
        return 0;
    }

    zlmenv* env_;
    const barrier_work* work_;
    const barrier_state* st_;
    const barrier_point* pt_;
    barrier_iter_data* it_;
    bool polishing_ = false;
    std::int64_t pairs_;
    std::int64_t iter_;
    bar_term_run* run_;
    double eps_ = 0.0, tol_ = 0.0;
    bool two_stage_ = false, selfdual_ = false;
    figures f_{};
};

// The first column sitting on or below its finite lower bound.
bool lower_bound_touched(zlmenv* env, const barrier_state* st, const barrier_point* pt, bool selfdual) {
    if ((st->boundflags & kBarNonzeroLower) == 0) return false;
    const double scale = selfdual ? pt->tau : 1.0;
    std::int64_t scanned = 0;
    bool touched = false;
    for (std::int64_t j = 0; j < st->cols && !touched; ++j, ++scanned) {
        const double l = st->lb[j];
        touched = bar_lower_finite(l) && l * scale >= pt->x[j];
    }
    clk_charge(bar_counter(env), bar_units(scanned) + bar_units(st->finlower));
    return touched;
}

}  // namespace

// Whether some row is off by more than kRowTolerance * BAREPCOMP of
// 1 + |its right-hand side| in the caller's units. The rows are divided by
// their scale factors and sit in the factor's order, so row i's 1 reads
// 1 / r at its place in the problem.
bool bar_point_rows_off(zlmenv* env, const barrier_work* work) {
    const barrier_state* st = work->state;
    const barrier_point* pt = work->point;
    const barrier_iter_data* it = work->iter_data;
    const std::int64_t m = st->rows;
    const zlmlp* lp = work->problem;
    const double* r = lp != nullptr && scale_has_factors(lp) ? lp->data->rowscale_store : nullptr;
    const std::int32_t* perm = work->factor != nullptr ? work->factor->perm : nullptr;
    const double limit = kRowTolerance * param_dbl(env, ZLM_PARAM_BAREPCOMP) * pt->tau;
    bool off = false;
    std::int64_t i = 0;
    for (; i < m && !off; ++i) {
        const double one = r != nullptr ? 1.0 / r[perm != nullptr ? perm[i] : i] : 1.0;
        off = !(std::fabs(it->rp[i]) <= limit * (one + std::fabs(st->rhs[i])));
    }
    clk_charge(bar_counter(env), 3 * bar_units(i));
    return off;
}

bool bar_point_meets_optimality(zlmenv* env, const barrier_work* work) {
    const barrier_point* pt = work->point;
    const figures f = take_figures(pt, work->iter_data->selfdual != 0, work->state->objoffset);
    const double eps = param_dbl(env, ZLM_PARAM_BAREPCOMP);
    const bool feasible = f.rp < kFeasRel && f.rd < kFeasRel && f.pmax < kFeasEntry && f.umax < kFeasEntry &&
                          f.dmax < kFeasEntry;
    return feasible && f.cd < eps && f.gd < 50.0 * eps;
}

int bar_callback_answer(const void* view, zlmenv*, int which, void* result) {
    const auto* v = static_cast<const bar_callback_view*>(view);
    const barrier_point* pt = v->work->point;
    const double offset = v->work->state->objoffset;
    switch (which) {
        case ZLM_CALLBACK_INFO_PRIMAL_OBJ: *static_cast<double*>(result) = offset + pt->primal_obj; return 0;
        case ZLM_CALLBACK_INFO_DUAL_OBJ: *static_cast<double*>(result) = offset + pt->dual_obj; return 0;
        case ZLM_CALLBACK_INFO_PRIMAL_INFMEAS:
            *static_cast<double*>(result) = pt->pinf_sum + pt->uinf_sum;
            return 0;
        case ZLM_CALLBACK_INFO_DUAL_INFMEAS: *static_cast<double*>(result) = pt->dinf_sum; return 0;
        case ZLM_CALLBACK_INFO_PRIMAL_FEAS: *static_cast<int*>(result) = v->primal_feasible; return 0;
        case ZLM_CALLBACK_INFO_DUAL_FEAS: *static_cast<int*>(result) = v->dual_feasible; return 0;
        case ZLM_CALLBACK_INFO_ITCOUNT:
        case ZLM_CALLBACK_INFO_ITCOUNT_LONG:
            return cb_put_count(which, ZLM_CALLBACK_INFO_ITCOUNT_LONG, v->iterations, result);
        default: return ZLMERR_CALLBACK;
    }
}

int bar_check_termination(zlmenv* env, barrier_work* work, double* compl_out, std::int64_t pairs,
                          std::int64_t iter, double* pinf_out, double* obj_out, bar_term_run* run) {
    const barrier_state* st = work->state;
    const barrier_point* pt = work->point;
    const bool selfdual = work->iter_data->selfdual != 0;
    term_tests tests(env, work, pairs, iter, run);
    int outcome = tests.run();

    cb_lp_fn fn = nullptr;
    lim_get_lp_callback(env, &fn, nullptr);
    if (fn != nullptr) {
        const int where = st->qdiag != nullptr ? ZLM_CALLBACK_QPBARRIER : ZLM_CALLBACK_BARRIER;
        const bar_callback_view view{work, iter, pt->pstate == 2 ? 1 : 0, pt->dstate == 2 ? 1 : 0};
        if (lim_call_lp_callback_with(env, work->problem, where, bar_callback_answer, &view))
            outcome = ZLM_STAT_ABORT_USER;
    }
    if (fn == nullptr || outcome != ZLM_STAT_ABORT_USER) {
        if (const int s = lim_check_termination(env); s != 0) {
            say(env, s == ZLM_STAT_ABORT_TIME_LIM ? " Barrier time limit exceeded.\n" : " Barrier aborted.\n");
            outcome = s;
        }
    }
    const double p = pt->primal_obj;
    if (outcome == ZLM_STAT_OPTIMAL && 1e-4 * std::fabs(st->objoffset) > std::fabs(p + st->objoffset) + 1e-4)
        chan_print(env, env->channel[kChanWarning],
                   "\nWarning:  Barrier optimality criterion affected by large objective shift.\n");
    // A point on a lower bound cannot take another step. When it passed
    // the optimality tests and only the row polish kept it going, it is
    // the optimum it was judged to be (d2q06c, whose polish ran x onto a
    // bound by rounding, ended as numerical trouble and went back to an
    // older point).
    if (outcome == 0 && lower_bound_touched(env, st, pt, selfdual))
        outcome = tests.polishing() ? ZLM_STAT_OPTIMAL : kBarNumTrouble;
    chan_flush(env->channel[kChanResults]);
    *compl_out = pt->compl_total;
    *pinf_out = selfdual ? pt->tau * pt->pinf_sum : pt->pinf_sum;
    *obj_out = p + st->objoffset;
    return outcome;
}

}  // namespace zelmo
