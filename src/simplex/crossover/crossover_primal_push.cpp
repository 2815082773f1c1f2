// The primal push phase: every primal superbasic is moved along its column
// until either it reaches one of its own bounds (a push: the basis stays)
// or a basic column reaches one of its bounds first (an exchange: that
// column leaves, the superbasic enters). The direction follows the reduced
// cost and the change of the infeasibility sum when either is clearly
// nonzero; otherwise the column goes to its nearer bound, and when that
// way is blocked by nothing it tries the other way once. Entries that
// cannot move collect at the front of the list and are tried only once.
#include <algorithm>
#include <cmath>

#include "simplex/crossover/crossover_run.hpp"
#include "simplex/pricing/ratio_test.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

// Entries of B^-1 a_q below this are taken as zero by the ratio tests.
constexpr double kAlphaZero = 1e-9;
// Pivots smaller than this, absolutely or relative to the largest
// candidate, are not taken: the basis they make is too close to singular.
constexpr double kPivotMin = 1e-8;

template <class F>
void for_each_position(const spx_hvec& v, std::int32_t m, F f) {
    if (v.count >= 0) {
        for (std::int32_t k = 0; k < v.count; ++k) f(v.ind[k], v.val[v.ind[k]]);
    } else {
        for (std::int32_t p = 0; p < m; ++p)
            if (v.val[p] != 0.0) f(p, v.val[p]);
    }
}

// Reduced cost of q against the true basic costs, and the rate at which
// the sum of infeasibilities changes when q increases.
void price_column(const xover_run* r, std::int32_t q, double* d, double* s) {
    const spx_basis_state& b = r->b;
    double dq = r->c[q], sq = 0.0;
    for_each_position(b.column, b.m, [&](std::int32_t p, double a) {
        const std::int32_t j = b.head[p];
        dq -= r->c[j] * a;
        if (b.xb[p] < b.lo[j] - r->feas_tol) sq += a;
        else if (b.xb[p] > b.up[j] + r->feas_tol) sq -= a;
    });
    *d = dq;
    *s = sq;
}

// One attempt in direction dir: 0 when moved, kRatioRejected when no
// acceptable move exists, else the factor's code.
int attempt(xover_run* r, std::int32_t q, int dir) {
    spx_basis_state& b = r->b;
    const double sg = dir == kDirIncrease ? 1.0 : -1.0;
    const double x = b.x[q];
    double own = kRatioInf;
    if (dir == kDirIncrease && b.up[q] < kBoundInf) own = std::max(0.0, b.up[q] - x);
    if (dir == kDirDecrease && b.lo[q] > -kBoundInf) own = std::max(0.0, x - b.lo[q]);
    const double tol = r->feas_tol;
    // First pass: the Harris bound over the basic columns, each allowed to
    // go as far as its bound (or its present value when it already lies
    // outside) plus the tolerance.
    double harris = kRatioInf, amax = 0.0;
    auto limit = [&](std::int32_t p, double a, double slack_tol, double* out) {
        const double rate = -sg * a;
        const std::int32_t j = b.head[p];
        const double xb = b.xb[p];
        if (rate < 0.0) {
            if (b.lo[j] <= -kBoundInf) return false;
            *out = (xb - std::min(b.lo[j], xb) + slack_tol) / -rate;
        } else {
            if (b.up[j] >= kBoundInf) return false;
            *out = (std::max(b.up[j], xb) - xb + slack_tol) / rate;
        }
        return true;
    };
    for_each_position(b.column, b.m, [&](std::int32_t p, double a) {
        if (std::fabs(a) <= kAlphaZero) return;
        double t;
        if (!limit(p, a, tol, &t)) return;
        harris = std::min(harris, t);
        amax = std::max(amax, std::fabs(a));
    });
    spxk::charge(clk_current(b.env), 4 * static_cast<std::uint64_t>(b.column.count >= 0 ? b.column.count : b.m));
    if (own < kRatioInf && harris >= own) {
        ++r->counts->primal_push;
        const int rc = spx_basis_change(&b, -1, dir == kDirIncrease ? kAtUpper : kAtLower, q, dir, own);
        if (rc == 0 && b.refactored) xover_sync_units(b.lp, r);
        return rc;
    }
    if (harris >= kRatioInf) return kRatioRejected;
    // Second pass: among the columns that reach their bound within the
    // Harris bound, the largest pivot.
    std::int32_t best = -1;
    double best_abs = 0.0, best_t = 0.0;
    for_each_position(b.column, b.m, [&](std::int32_t p, double a) {
        if (std::fabs(a) <= kAlphaZero) return;
        double t;
        if (!limit(p, a, 0.0, &t) || t > harris || std::fabs(a) <= best_abs) return;
        best = p;
        best_abs = std::fabs(a);
        best_t = t;
    });
    const double big = best_abs >= 0.1 ? best_abs : amax;
    if (best < 0 || best_abs < kPivotMin || best_abs / big < kPivotMin) return kRatioRejected;
    const std::int32_t f = b.head[best];
    const double rate = -sg * b.column.val[best];
    std::int32_t S = rate < 0.0 ? kAtLower : kAtUpper;
    if (b.lo[f] == b.up[f]) S = kAtLower;
    ++r->counts->primal_exchange;
    // A column that leaves from outside its bounds is put on the bound, but
    // the basic values are not moved after it here: the next factorization
    // recomputes them from the nonbasic values, as the simplex after the
    // crossover does. Moving them at once spread each such column's
    // distance from its bound over the other basics, scaled by up to the
    // largest entry of the column over the pivot; those basics then left
    // from outside their bounds in turn, and the infeasibility grew with
    // every exchange (dfl001 at 2 threads: 1.6e-4 to 1e7 over some 1,200
    // such exchanges, the simplex after it 30,596 iterations).
    const int rc = spx_basis_change(&b, best, S, q, dir, std::min(best_t, own));
    if (rc == 0 && b.refactored) xover_sync_units(b.lp, r);
    return rc;
}

}  // namespace

int xover_primal_phase(zlmenv* env, zlmlp* lp, xover_run* r, bool /*primal_variant*/) {
    spx_basis_state& b = r->b;
    const std::int64_t L = r->nplist;
    if (L == 1) xover_say(env, r, "  Primal:  Fixing 1 variable.\n");
    else if (L > 1) xover_say(env, r, "  Primal:  Fixing %lld variables.\n", static_cast<long long>(L));
    const std::int64_t push0 = r->counts->primal_push, exch0 = r->counts->primal_exchange;
    std::int32_t failures = 0;
    std::int64_t handled = 0;
    std::int64_t logged = b.factor_count;
    while (r->nplist > failures) {
        const std::int32_t q = r->plist[r->nplist - 1];
        if (int rc = spx_ftran_entering(&b, q); rc != 0) return rc;
        double d = 0.0, s = 0.0;
        price_column(r, q, &d, &s);
        int dir;
        const bool free_choice = std::fabs(d) < r->opt_tol && std::fabs(s) < r->opt_tol;
        if (free_choice) {
            const double l = b.lo[q], u = b.up[q], v = b.x[q];
            if (q >= lp->data->ncols_rng) dir = kDirDecrease;
            else if (l <= -kBoundInf && u >= kBoundInf) dir = v < 0.0 ? kDirIncrease : kDirDecrease;
            else dir = v - l < u - v ? kDirDecrease : kDirIncrease;
        } else {
            const double sx = std::fabs(s) < r->opt_tol ? 0.0 : s;
            dir = d / 1000.0 + sx < 0.0 ? kDirIncrease : kDirDecrease;
        }
        int rc = attempt(r, q, dir);
        if (rc == kRatioRejected && free_choice)
            rc = attempt(r, q, dir == kDirIncrease ? kDirDecrease : kDirIncrease);
        if (rc == kRatioRejected) {
            xover_plist_swap(r, r->nplist - 1, failures);
            ++failures;
        } else if (rc != 0) {
            return rc;
        } else {
            xover_plist_remove(r, r->nplist - 1);
        }
        ++handled;
        const std::int64_t left = r->nplist - failures;
        if (handled == 1 || left == 0 || b.factor_count != logged) {
            logged = b.factor_count;
            xover_say(env, r, "   %6lld PMoves:  Infeasibility %15.8e  Objective %15.8e\n",
                      static_cast<long long>(left), xover_primal_infeas(r), xover_objective(lp, r));
        }
        if (int st = xover_entry_stop(env, lp, r, handled, ZLM_CALLBACK_PRIMAL_CROSSOVER); st != 0) {
            if (st != 1) return st;
            break;
        }
    }
    const std::int64_t pushed = r->counts->primal_push - push0, exchanged = r->counts->primal_exchange - exch0;
    xover_say_moves(env, r, "Primal", pushed, exchanged);
    return 0;
}

}  // namespace zelmo
