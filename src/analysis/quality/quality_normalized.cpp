// Normalized residuals of a barrier solution: each equation's residual
// divided by the size of the numbers that enter it, so that a large row
// with a large residual in absolute terms is not judged worse than a small
// row that is badly met. The caller's units are formed from the stored
// data and the scale factors as the values are read: the problem's data
// are never written, and stay byte for byte as they were on every path.
#include <cmath>

#include "analysis/quality/quality.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

using scratch = env_array<double>;

// |r| over the largest of its three sizes; a row or column where every
// size is 0 divides by 1.
double normalized(double r, double a, double b, double c) {
    // For r = 0.5 and sizes 4, 10 and 2 the result is 0.05. Taking the largest size gives the most
    // lenient of the three possible quotients.
    double big = a > b ? a : b;
    if (c > big) big = c;
    return std::fabs(r) / (big > 0.0 ? big : 1.0);
}

// Returns the worst normalized row residual. The matrix is stored by columns, so the residual and
// the three sizes of each row are accumulated in row arrays during one pass over the nonzeros and
// compared only afterwards.
int primal_value(zlmenv* env, zlmlp* lp, const double* x, const double* slack, double* out) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    const bool scaled = lp_is_scaled(lp) != 0;
    const double* s = d->colscale;
    const double* rs = d->rowscale;
    scratch r(env, m), g(env, m), h(env, m), o(env, m);
    if (r.p == nullptr || g.p == nullptr || h.p == nullptr || o.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < m; ++i) {
        // A stored right-hand side is brought to the caller's units by its row factor alone,
        // whereas a matrix entry below needs both its row and its column factor. x and slack are
        // used without any factor.
        const double b = scaled ? d->rhs[i] * rs[i] : d->rhs[i];
        const double si = slack[i];
        // The slack of a ranged row counts upward from the right-hand side. With b = 10 and slack
        // 2, a ranged row is met exactly at Ax = 12 and any other row at Ax = 8.
        r.p[i] = d->sense[i] == 'R' ? b + si : b - si;
        // The three sizes are built from different numbers: g from the row's data, h from the
        // solution values that meet it, and o from the products actually summed. g and h start at
        // 1, so a row of tiny numbers is not divided by something close to zero.
        g.p[i] = 1.0 + std::fabs(b);
        h.p[i] = 1.0 + std::fabs(si);
        o.p[i] = std::fabs(b) + std::fabs(si);
    }
    std::uint64_t nz = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double xj = x[j];
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t k = d->matbeg[j]; k < end; ++k) {
            const std::int32_t i = d->matind[k];
            const double a = scaled ? d->matval[k] * rs[i] * s[j] : d->matval[k];
            const double ax = a * xj;
            r.p[i] -= ax;
            o.p[i] += std::fabs(ax);
            g.p[i] += std::fabs(a);
            // Adds |x| once per stored entry of the row, not over all columns, so a variable
            // absent from the row does not enlarge its size.
            h.p[i] += std::fabs(xj);
        }
        nz += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    double worst = 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
        const double v = normalized(r.p[i], g.p[i], h.p[i], o.p[i]);
        if (v > worst) worst = v;
    }
    clk_charge_env(env, 7 * static_cast<std::uint64_t>(m) + 5 * nz + 3 * static_cast<std::uint64_t>(n) +
                            4 * static_cast<std::uint64_t>(m));
    *out = worst;
    return 0;
}

// Returns the worst normalized residual of the dual equations, one per column: cost minus reduced
// cost minus the column times pi, plus the quadratic term where the objective has one. Column
// storage lets the linear part be finished column by column in local variables.
int dual_value(zlmenv* env, zlmlp* lp, const double* x, const double* pi, const double* dj, double* out) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    const bool scaled = lp_is_scaled(lp) != 0;
    const double* s = d->colscale;
    const double* rs = d->rowscale;
    // Every term of the residual carries the same sigma, so it has to be applied to any term added
    // later too. The final absolute value removes the common sign.
    const double sigma = d->objsense < 0 ? -1.0 : 1.0;
    scratch t(env, n), f(env, n), e(env, n), h(env, n);
    if (t.p == nullptr || f.p == nullptr || e.p == nullptr || h.p == nullptr) return ZLMERR_NO_MEMORY;
    std::uint64_t nz = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double c = scaled ? d->obj[j] * s[j] : d->obj[j];
        double tj = sigma * (c - dj[j]);
        double fj = 1.0 + std::fabs(c), ej = 1.0 + std::fabs(dj[j]), hj = std::fabs(c) + std::fabs(dj[j]);
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t k = d->matbeg[j]; k < end; ++k) {
            const std::int32_t i = d->matind[k];
            const double a = scaled ? d->matval[k] * rs[i] * s[j] : d->matval[k];
            tj -= sigma * pi[i] * a;
            fj += std::fabs(a);
            ej += std::fabs(pi[i]);
            hj += std::fabs(pi[i] * a);
        }
        nz += static_cast<std::uint64_t>(d->matcnt[j]);
        // The linear part is stored rather than judged at once, because the quadratic objective
        // still adds to the residual and to all three sizes.
        t.p[j] = tj;
        f.p[j] = fj;
        e.p[j] = ej;
        h.p[j] = hj;
    }
    std::uint64_t ticks = 3 * nz + 8 * static_cast<std::uint64_t>(n);
    const q_matrix* q = lp_has_qobj(lp) && lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    if (q != nullptr) {
        // The diagonal form keeps one number per column in diag, while the general form below
        // keeps column lists; reading one as the other would use the wrong arrays.
        if (q->diagonal != 0 && q->diag != nullptr) {
            // The bound on n keeps k inside x and the work arrays, should the quadratic matrix
            // have more columns than the problem.
            for (std::int32_t k = 0; k < q->ncols && k < n; ++k) {
                // A negative position marks a column to be passed over, whatever diag holds for
                // it.
                if (q->col_pos != nullptr && q->col_pos[k] < 0) continue;
                // Both indices of a quadratic entry are columns, so the column factor enters
                // twice: with a stored 3 and a factor of 2 the caller's value is 12.
                const double qk = scaled ? q->diag[k] * s[k] * s[k] : q->diag[k];
                if (qk == 0.0) continue;
                t.p[k] += sigma * x[k] * qk;
                h.p[k] += std::fabs(x[k] * qk);
                f.p[k] += std::fabs(qk);
                e.p[k] += std::fabs(x[k]);
                ticks += 6;
            }
        } else {
            for (std::int32_t k = 0; k < q->ncols && k < n; ++k) {
                if (q->cnt[k] == 0) continue;
                const std::int64_t end = q->beg[k] + q->cnt[k];
                for (std::int64_t p = q->beg[k]; p < end; ++p) {
                    const std::int32_t i = q->ind[p];
                    const double qik = scaled ? q->val[p] * s[i] * s[k] : q->val[p];
                    // Adds Qx without a factor of one half, which is the gradient of 0.5 x'Qx.
                    // Each entry contributes to column k alone; nothing is mirrored to column i.
                    t.p[k] += sigma * x[i] * qik;
                    h.p[k] += std::fabs(x[i] * qik);
                    f.p[k] += std::fabs(qik);
                    e.p[k] += std::fabs(x[i]);
                }
                ticks += 3 * static_cast<std::uint64_t>(q->cnt[k]) + 7;
            }
        }
    }
    double worst = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double v = normalized(t.p[j], f.p[j], e.p[j], h.p[j]);
        if (v > worst) worst = v;
    }
    clk_charge_env(env, ticks + 4 * static_cast<std::uint64_t>(n));
    *out = worst;
    return 0;
}

}  // namespace

int qual_normalized_residuals(zlmenv* env, zlmlp* lp, double* primal, double* dual) {
    // Outputs are cleared first, so an error return leaves 0 in them. Either may be null, and that
    // part is then not computed.
    if (primal != nullptr) *primal = 0.0;
    if (dual != nullptr) *dual = 0.0;
    if (!lp_has_barrier_status(lp)) return ZLMERR_NO_BARRIER_SOLN;
    // The dual conditions apply only when the dual value is requested, so the primal value alone
    // is still available for a problem with quadratic constraints.
    if (dual != nullptr && !lp_has_dual_solution(lp)) return ZLMERR_NO_DUAL_SOLN;
    if (dual != nullptr && lp_has_qconstr_type(lp)) return ZLMERR_NOT_FOR_QCP;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    // Unwanted dual arrays get length 0, yet the test below covers them too, so it counts on an
    // empty array having a non-null pointer.
    scratch x(env, n), slack(env, m), pi(env, dual != nullptr ? m : 0), dj(env, dual != nullptr ? n : 0);
    if (x.p == nullptr || slack.p == nullptr || pi.p == nullptr || dj.p == nullptr) return ZLMERR_NO_MEMORY;
    if (m > 0 || n > 0) {
        // Parts that are empty or not wanted are passed as null, and the end of an empty range is
        // given as 0 instead of -1.
        const int rc = lp_solution_core(env, lp, nullptr, nullptr, n > 0 ? x.p : nullptr,
                                        dual != nullptr && m > 0 ? pi.p : nullptr, m > 0 ? slack.p : nullptr,
                                        dual != nullptr && n > 0 ? dj.p : nullptr, 0, m > 0 ? m - 1 : 0, 0,
                                        n > 0 ? n - 1 : 0);
        if (rc != 0) return rc;
    }
    // Results are held back until both parts have succeeded, so a failure in the dual part does
    // not leave a primal value behind.
    double p = 0.0, dv = 0.0;
    if (primal != nullptr) {
        if (int rc = primal_value(env, lp, x.p, slack.p, &p); rc != 0) return rc;
    }
    if (dual != nullptr) {
        if (int rc = dual_value(env, lp, x.p, pi.p, dj.p, &dv); rc != 0) return rc;
    }
    if (primal != nullptr) *primal = p;
    if (dual != nullptr) *dual = dv;
    return 0;
}

}  // namespace zelmo
