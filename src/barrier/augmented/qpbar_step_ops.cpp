// The passes one augmented-system barrier step is made of: residuals and
// objectives, norms and feasibility flags, the Newton diagonal, the pivot
// counts, the complementarity right-hand sides, the step lengths, the
// trial complementarity and one central correction. The pairs are
// (x - l, z) for a finite lower bound, (t, w) for a finite upper bound and
// (slack, z) for a row that is not an equality.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "barrier/augmented/augmented.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Bounds of this magnitude or beyond count as infinite: they form no complementarity pair and add
// nothing to the dual objective.
constexpr double kInf = 1e20;

// Coefficient of the slack in its row, so that the activity plus sigma times a nonnegative slack
// equals the right-hand side. A letter other than L or G gives 0, which drops the slack from the
// row.
inline double sigma_of(char sense) { return sense == 'L' ? 1.0 : sense == 'G' ? -1.0 : 0.0; }

inline bool has_q(const zlmlp* lp) { return lp->q_obj != nullptr && lp->q_obj->q != nullptr; }

// x'Qx / 2 over the structural columns.
double half_xqx(const zlmlp* lp, const double* x, detclock* ticks) {
    if (!has_q(lp)) return 0.0;
    const q_matrix* q = lp->q_obj->q;
    const std::int32_t cols = std::min(q->ncols, lp->data->ncols);
    double s = 0.0;
    if (q->diagonal) {
        for (std::int32_t j = 0; j < cols; ++j) s += q->diag[j] * x[j] * x[j] / 2;
        // The clamp keeps a negative column count from turning into a huge unsigned charge.
        clk_charge(ticks, 3 * static_cast<std::uint64_t>(cols > 0 ? cols : 0));
        return s;
    }
    std::uint64_t entries = 0;
    for (std::int32_t j = 0; j < cols; ++j) {
        double c = 0.0;
        // Each stored entry is taken once, so an off-diagonal pair has to be stored on both sides
        // for the sum to be the full quadratic form.
        for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k) c += q->val[k] * x[q->ind[k]];
        s += x[j] / 2 * c;
        entries += static_cast<std::uint64_t>(q->cnt[j]);
    }
    clk_charge(ticks, 2 * entries + 2 * static_cast<std::uint64_t>(cols > 0 ? cols : 0));
    return s;
}

// Shortens alpha so v + alpha d stays positive; a pair that cannot move
// inwards (v + f alpha d <= 0, v = d = 0 included) halves it.
inline void test_pair(double v, double dv, double f, double* alpha) {
    // With v nonnegative this branch implies dv < 0, and the quotient is the exact step to zero: v
    // = 2, dv = -4 and alpha 1.05 give 0.5. The factor f plays no part in that length; it only
    // decides the halving below.
    if (v + *alpha * dv < 0) *alpha = -v / dv;
    if (v + f * *alpha * dv <= 0) *alpha *= 0.49999;
}

}  // namespace

// Relabels the row of the first entry of each column from first_range on; a column without entries
// is skipped. The write lands in the problem's own sense array, so passes that run afterwards
// treat those rows by the new letter.
void qpbar_set_range_senses(const zlmlp* lp, std::int32_t first_range, char letter) {
    const lp_data* d = lp->data;
    for (std::int32_t j = first_range; j < d->ncols; ++j)
        if (d->matcnt[j] > 0) d->sense[d->matind[d->matbeg[j]]] = letter;
}

// One sweep over the columns builds the row activities in rp and the products of A' with y in rd,
// and both are then turned into residuals in place. qpbar_norms reads these arrays, so it has to
// run after this at the same point.
void qpbar_residuals(zlmenv* env, const zlmlp* lp, qpbar_point* pt, qpbar_newton* nw) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const double s = d->objsense;
    detclock* ticks = clk_current(env);
    // The slack terms go in first because they also initialise rp, into which the column sweep
    // then accumulates.
    for (std::int32_t i = 0; i < m; ++i) {
        const double g = sigma_of(d->sense[i]);
        nw->rp[i] = g * pt->x[n + i];
        nw->rd[n + i] = g * pt->y[i];
    }
    std::uint64_t entries = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double xj = pt->x[j];
        double a = 0.0;
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t q = d->matbeg[j]; q < end; ++q) {
            nw->rp[d->matind[q]] += d->matval[q] * xj;
            a += d->matval[q] * pt->y[d->matind[q]];
        }
        nw->rd[j] = a;
        entries += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    for (std::int32_t i = 0; i < m; ++i) nw->rp[i] = d->rhs[i] - nw->rp[i];
    // This has to happen while rd still holds the plain product with y, since the loop below flips
    // the sign of whatever rd contains.
    qpbar_sub_q_product(lp, pt->x, nw->rd, ticks);
    double cx = 0.0, lz = 0.0, uw = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        nw->rd[j] = s * d->obj[j] - nw->rd[j] - pt->z[j] + pt->w[j];
        cx += d->obj[j] * pt->x[j];
        if (d->lb[j] > -kInf) lz += d->lb[j] * pt->z[j];
        if (d->ub[j] < kInf) uw += d->ub[j] * pt->w[j];
    }
    double by = 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
        // The residual vanishes when y = -z on an L row and y = z on a G row. On an equality row
        // only -z is left, so z must be zero there.
        nw->rd[n + i] = -nw->rd[n + i] - pt->z[n + i];
        by += d->rhs[i] * pt->y[i];
    }
    clk_charge(ticks, 6 * entries + 10 * static_cast<std::uint64_t>(n) + 8 * static_cast<std::uint64_t>(m));
    // Zero step lengths make the trial sum the current one. The direction arrays are still read
    // and multiplied by zero, so they must hold finite values even before a first direction
    // exists.
    pt->compl_ = qpbar_trial_compl(env, lp, pt, nw, 0.0, 0.0);
    const double hq = half_xqx(lp, pt->x, ticks);
    // Both objectives are kept in minimising form and without the constant; callback_answer
    // multiplies by objsense and adds objoffset to report them.
    pt->pobj = s * (cx + hq);
    pt->dobj = by + lz - uw - s * hq;
    pt->gap = s * (pt->pobj - pt->dobj);
}

// The flags are only ever raised here, never cleared, so the caller has to set them beforehand.
// The two tests at the end use norms stored just above them, which fixes the order.
void qpbar_norms(zlmenv* env, const zlmlp* lp, const qpbar_point* pt, qpbar_newton* nw, int* pfeas, int* dfeas) {
    const lp_data* d = lp->data;
    const std::int64_t n = d->ncols, m = d->nrows, big = n + m;
    detclock* ticks = clk_current(env);
    nw->xnorm1 = qpbar_vec_norm1(big, pt->x, ticks);
    nw->znorm1 = qpbar_vec_norm1(big, pt->z, ticks);
    nw->ynorm1 = qpbar_vec_norm1(m, pt->y, ticks);
    nw->rpnorm1 = qpbar_vec_norm1(m, nw->rp, ticks);
    nw->rdnorm1 = qpbar_vec_norm1(big, nw->rd, ticks);
    nw->rpnorminf = qpbar_vec_maxabs(m, nw->rp, ticks);
    nw->rdnorminf = qpbar_vec_maxabs(big, nw->rd, ticks);
    double worst = 0.0;
    // Each row is scaled by its own right-hand side: a residual of 0.5 against 99 counts as 0.005.
    // qpbar_rows_met tests this value, which catches a single bad row that the 1-norm test against
    // x lets through.
    for (std::int64_t i = 0; i < m; ++i) worst = std::max(worst, std::fabs(nw->rp[i]) / (1 + std::fabs(d->rhs[i])));
    nw->rprowinf = worst;
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(m));
    if (qpbar_primal_passes(nw)) *pfeas = 1;
    if (qpbar_dual_passes(nw)) *dfeas = 1;
}

// The 1 keeps the test meaningful at x = 0. With epcomp 1e-8 and an x norm of 999 the bound is
// 1e-5; a NaN norm fails the comparison.
bool qpbar_primal_passes(const qpbar_newton* nw) { return nw->rpnorm1 < nw->epcomp * (1 + nw->xnorm1); }

bool qpbar_dual_passes(const qpbar_newton* nw) {
    return nw->rdnorm1 < nw->epcomp * (1 + nw->ynorm1 + nw->znorm1);
}

// Structural entries come out as minus the sum of dual over primal distance, row entries as slack
// over dual, so the two blocks have opposite signs. On a nonzero return diag is filled only up to
// the failing entry and must not be factored.
int qpbar_newton_diag(zlmenv* env, const zlmlp* lp, const qpbar_point* pt, qpbar_newton* nw) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    detclock* ticks = clk_current(env);
    // A quotient num / den with den below 1 overflows when num exceeds
    // DBL_MAX * den; the test is made before the division.
    auto overflows = [](double num, double den) { return den < 1.0 && std::fabs(num) > DBL_MAX * den; };
    for (std::int32_t j = 0; j < n; ++j) {
        double v = 0.0;
        // A fixed column has no interior and so no distance to divide by; a constant takes the
        // place of the quotients.
        if (qpbar_fixed(d->lb[j], d->ub[j])) {
            nw->diag[j] = kQpbarFixedDiag;
            continue;
        }
        if (d->ub[j] < kInf) {
            if (overflows(pt->w[j], pt->t[j])) {
                // An early exit charges just the columns looked at, so the clock follows the work
                // really done.
                clk_charge(ticks, 4 * static_cast<std::uint64_t>(j + 1));
                return ZLM_STAT_NUM_BEST;
            }
            v -= pt->w[j] / pt->t[j];
        }
        if (d->lb[j] > -kInf) {
            const double gap = pt->x[j] - d->lb[j];
            if (overflows(pt->z[j], gap)) {
                clk_charge(ticks, 4 * static_cast<std::uint64_t>(j + 1));
                return ZLM_STAT_NUM_BEST;
            }
            // For example z = 2 at distance 0.5 from the lower bound contributes -4. A column with
            // no finite bound keeps 0.
            v -= pt->z[j] / gap;
        }
        nw->diag[j] = v;
    }
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t k = n + i;
        if (d->sense[i] == 'E') {
            // An equality row has no slack pair to eliminate, so nothing enters its diagonal.
            nw->diag[k] = 0.0;
            continue;
        }
        if (overflows(pt->x[k], pt->z[k])) {
            clk_charge(ticks, 4 * static_cast<std::uint64_t>(n) + 3 * static_cast<std::uint64_t>(i + 1));
            return ZLM_STAT_NUM_BEST;
        }
        nw->diag[k] = pt->x[k] / pt->z[k];
    }
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(n) + 3 * static_cast<std::uint64_t>(m));
    return 0;
}

void qpbar_inertia(zlmenv* env, const ldl_factor* f, std::int64_t* pos, std::int64_t* neg, std::int64_t* zero) {
    const ldl_inertia in = qpbar_ldl_inertia(f);
    *pos = in.positive;
    *neg = in.negative;
    // The sequential count files an exact zero 1x1 value under zero; such a
    // pivot counts as negative here, a zero-pivot marker stays zero.
    *zero = in.zero;
    // The recount moves pivots from zero to negative and leaves the sum of the three counts
    // unchanged. It is skipped only when mode is 1 and a supernodal factor exists.
    if (f->mode != 1 || f->supernodal == nullptr) {
        std::int64_t exact = 0;
        for (std::int32_t s = 0; s < f->nsuper; ++s) {
            const std::int32_t* pt = f->snode_pivtype[s];
            if (pt == nullptr) continue;
            // The block is stored by columns with r rows each, so diagonal k sits at k * r + k:
            // with r = 5 and k = 2 that is 12.
            const std::int32_t r = f->snode_rows[s];
            for (std::int32_t k = 0; k < f->snode_cols[s]; ++k)
                if (pt[k] == kLdlPivot1x1 && f->snode_block[s][static_cast<std::int64_t>(k) * r + k] == 0.0) ++exact;
        }
        *zero -= exact;
        *neg += exact;
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(f->n) + 1);
}

// With corrector 0 the right-hand side aims each product at zero and ignores target. Otherwise dx,
// dz, dt and dw must already hold the predictor direction, whose second-order term is taken off.
void qpbar_compl_rhs(zlmenv* env, const zlmlp* lp, const qpbar_point* pt, qpbar_newton* nw, int corrector,
                     double target) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const double* dx = nw->dx;
    const double* dz = nw->dz;
    for (std::int32_t j = 0; j < n; ++j) {
        if (qpbar_fixed(d->lb[j], d->ub[j])) {
            // Entries without a pair are zeroed rather than skipped, so no value from an earlier
            // iteration survives in them.
            nw->rc_low[j] = nw->rc_up[j] = 0.0;
            continue;
        }
        if (d->lb[j] > -kInf) {
            const double p = (pt->x[j] - d->lb[j]) * pt->z[j];
            // With distance 2, z = 3, target 1, dx = -1 and dz = 0.5 this gives 1 - 6 + 0.5 =
            // -4.5; the predictor value is -6.
            nw->rc_low[j] = corrector ? target - p - dx[j] * dz[j] : -p;
        } else {
            nw->rc_low[j] = 0.0;
        }
        if (d->ub[j] < kInf) {
            const double p = pt->t[j] * pt->w[j];
            nw->rc_up[j] = corrector ? target - p - nw->dt[j] * nw->dw[j] : -p;
        } else {
            nw->rc_up[j] = 0.0;
        }
    }
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t k = n + i;
        if (d->sense[i] == 'E') {
            nw->rc_low[k] = 0.0;
            continue;
        }
        const double p = pt->x[k] * pt->z[k];
        nw->rc_low[k] = corrector ? target - p - dx[k] * dz[k] : -p;
    }
    clk_charge(clk_current(env), 6 * static_cast<std::uint64_t>(n) + 3 * static_cast<std::uint64_t>(m));
}

void qpbar_step_lengths(zlmenv* env, const zlmlp* lp, const qpbar_point* pt, qpbar_newton* nw) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const bool quadratic = lp->q_obj != nullptr;
    const double f = quadratic ? 0.9995 : 0.99995;
    // Steps start slightly above a full Newton step and test_pair only shortens them, so 1.05 is
    // the cap when nothing blocks.
    double ap = 1.05, ad = 1.05;
    for (std::int32_t j = 0; j < n; ++j) {
        if (qpbar_fixed(d->lb[j], d->ub[j])) continue;
        if (d->lb[j] > -kInf) {
            test_pair(pt->x[j] - d->lb[j], nw->dx[j], f, &ap);
            test_pair(pt->z[j], nw->dz[j], f, &ad);
        }
        if (d->ub[j] < kInf) {
            test_pair(pt->t[j], nw->dt[j], f, &ap);
            test_pair(pt->w[j], nw->dw[j], f, &ad);
        }
    }
    for (std::int32_t i = 0; i < m; ++i) {
        if (d->sense[i] == 'E') continue;
        const std::int32_t k = n + i;
        test_pair(pt->x[k], nw->dx[k], f, &ap);
        test_pair(pt->z[k], nw->dz[k], f, &ad);
    }
    // With a quadratic term the dual residual depends on x as well, so unequal steps would spoil
    // its linear decrease; both sides take the shorter one.
    if (quadratic) ap = ad = std::min(ap, ad);
    nw->step_p = ap;
    nw->step_d = ad;
    clk_charge(clk_current(env), 8 * static_cast<std::uint64_t>(n) + 4 * static_cast<std::uint64_t>(m));
}

// Sums the pair products after a step of ap on the primal and ad on the dual side, changing
// nothing in the point. Signs are not checked, so a step past a bound can make the sum negative.
double qpbar_trial_compl(zlmenv* env, const zlmlp* lp, const qpbar_point* pt, const qpbar_newton* nw, double ap,
                         double ad) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    double s = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (qpbar_fixed(d->lb[j], d->ub[j])) continue;
        if (d->lb[j] > -kInf) s += (pt->x[j] + ap * nw->dx[j] - d->lb[j]) * (pt->z[j] + ad * nw->dz[j]);
        // t is stepped as a variable of its own and not recomputed from the bound, because it may
        // differ from ub - x until the point is feasible.
        if (d->ub[j] < kInf) s += (pt->t[j] + ap * nw->dt[j]) * (pt->w[j] + ad * nw->dw[j]);
    }
    for (std::int32_t i = 0; i < m; ++i) {
        if (d->sense[i] == 'E') continue;
        const std::int32_t k = n + i;
        s += (pt->x[k] + ap * nw->dx[k]) * (pt->z[k] + ad * nw->dz[k]);
    }
    clk_charge(clk_current(env), 6 * static_cast<std::uint64_t>(n) + 3 * static_cast<std::uint64_t>(m));
    return s;
}

// Needs the lengths from qpbar_step_lengths and adds to the right-hand sides qpbar_compl_rhs has
// filled, so repeated calls accumulate. The result counts the products found outside the band; 0
// means nothing was changed.
std::int64_t qpbar_center_correct(zlmenv* env, const zlmlp* lp, const qpbar_point* pt, qpbar_newton* nw,
                                  double target) {
    // Without pairs the average below would divide by zero.
    if (pt->npairs == 0) return 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const double ap = std::min(nw->step_p, 1.0), ad = std::min(nw->step_d, 1.0);
    double mu = qpbar_trial_compl(env, lp, pt, nw, ap, ad) / pt->npairs;
    // A negative average would turn the band upside down, with lo above hi, so the caller's target
    // stands in.
    if (mu < 0) mu = target;
    const double hi = 10 * mu, lo = 0.1 * mu;
    std::int64_t moved = 0;
    // Products above hi are pulled down by at most hi, those below lo
    // lifted to lo; the others are left alone.
    auto correct = [&](double p, double* rhs) {
        // With mu = 1 the band is 0.1 to 10: a product of 25 adds -10 (not -15), 0.02 adds 0.08,
        // -3 adds 3.1, and 5 adds nothing and is not counted.
        const double q = p > hi ? hi : p > lo ? p : lo;
        if (q != p) ++moved;
        *rhs += std::max(-hi, q - p);
    };
    for (std::int32_t j = 0; j < n; ++j)
        if (d->lb[j] > -kInf && !qpbar_fixed(d->lb[j], d->ub[j]))
            correct((pt->x[j] + ap * nw->dx[j] - d->lb[j]) * (pt->z[j] + ad * nw->dz[j]), &nw->rc_low[j]);
    for (std::int32_t i = 0; i < m; ++i) {
        if (d->sense[i] == 'E') continue;
        const std::int32_t k = n + i;
        correct((pt->x[k] + ap * nw->dx[k]) * (pt->z[k] + ad * nw->dz[k]), &nw->rc_low[k]);
    }
    for (std::int32_t j = 0; j < n; ++j)
        if (d->ub[j] < kInf && !qpbar_fixed(d->lb[j], d->ub[j])) correct((pt->t[j] + ap * nw->dt[j]) * (pt->w[j] + ad * nw->dw[j]), &nw->rc_up[j]);
    clk_charge(clk_current(env), 8 * static_cast<std::uint64_t>(n) + 4 * static_cast<std::uint64_t>(m));
    return moved;
}

}  // namespace zelmo
