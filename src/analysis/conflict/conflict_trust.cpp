// Whether a conflict of an LP is infeasible by more than the solver's
// tolerances can blur: the conflict as a problem of its own, solved cold by
// the dual simplex, and its Farkas proof read in the problem's own units.
// A conflict the proof does not carry past the feasibility tolerance is
// feasible within it, or rests on a column the proof leaves open; there
// the drops the refiner decided are rounding (cplex2's conflict is
// infeasible by 1e-9 and kept a bound an exact solve does without), and
// its claim of minimality is withdrawn. So it is when the proof's rows
// admit no combination that vanishes exactly where the proof needs it to:
// the conflict is then feasible in exact arithmetic.
#include <algorithm>
#include <cmath>

#include "analysis/conflict/conflict.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr double kInf = 1e20;
// An entry of y'A on a column without the bound it points to counts as
// rounding below this share of 1 + max |y_i|, the simplex's own reading of
// its proofs.
constexpr double kProofNoise = 1e-9;
// An entry of y'A is cancellation, not a lean on the column's bound, when
// it is below this share of the largest term summed into it.
constexpr double kCancel = 1e-9;
// A multiplier below this share of the largest is rounding: the row is no
// part of the proof's support.
constexpr double kSupportShare = 1e-12;
// The same solve cap as the infeasibility check's: the dual simplex can
// cycle on data of 1e10 and more.
constexpr std::int64_t kPivotsPerLine = 50;
constexpr std::int64_t kPivotsBase = 1000;

int solve_cold(zlmenv* env, zlmlp* lp) {
    const std::int64_t cap = kPivotsBase + kPivotsPerLine * (lp_num_rows(env, lp) + lp_num_cols(env, lp));
    const param_saved saved[] = {param_remember(env, ZLM_PARAM_ITLIM), param_remember(env, ZLM_PARAM_ADVIND),
                                 param_remember(env, ZLM_PARAM_PREIND)};
    int st = 0;
    if (cap < param_long(env, ZLM_PARAM_ITLIM)) st = param_set_long(env, ZLM_PARAM_ITLIM, cap);
    if (st == 0) st = param_set_int(env, ZLM_PARAM_ADVIND, 0);
    // The proof is read from the simplex's own basis: no presolve.
    if (st == 0) st = param_set_int(env, ZLM_PARAM_PREIND, 0);
    if (st == 0) st = lpopt_solve_dual(env, lp, nullptr);
    for (const param_saved& p : saved) param_put_back(env, p);
    return st;
}

}  // namespace

int confl_lp_certified(zlmenv* env, zlmlp* lp, std::int32_t member_rows, bool* certified) {
    *certified = false;
    const std::int32_t m = lp_num_rows(env, lp), n = lp_num_cols(env, lp);
    member_rows = std::min(member_rows, m);
    int nzst = 0;
    const std::int64_t nnz = lp_num_nz(env, lp, &nzst);
    if (nzst != 0) return nzst;
    env_array<double> y(env, m), rhs(env, m), rng(env, m), lb(env, n), ub(env, n), val(env, nnz);
    env_array<char> sense(env, m);
    env_array<std::int64_t> beg(env, n + 1);
    env_array<int> ind(env, nnz);
    if (y.p == nullptr || rhs.p == nullptr || rng.p == nullptr || lb.p == nullptr || ub.p == nullptr ||
        val.p == nullptr || sense.p == nullptr || beg.p == nullptr || ind.p == nullptr)
        return ZLMERR_NO_MEMORY;
    int st = n > 0 ? lp_get_lb(env, lp, lb.p, 0, n - 1) : 0;
    if (st == 0 && n > 0) st = lp_get_ub(env, lp, ub.p, 0, n - 1);
    if (st != 0) return st;
    // Crossed bounds are their own proof.
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    for (std::int32_t j = 0; j < n; ++j)
        if (lb.p[j] - ub.p[j] > 2 * tol + 1e-9 * (1.0 + std::fabs(lb.p[j]) + std::fabs(ub.p[j]))) {
            *certified = true;
            return 0;
        }
    if (m == 0) return 0;
    st = solve_cold(env, lp);
    if (st != 0) return st;
    if (lp->status != ZLM_STAT_INFEASIBLE) return 0;
    double proof = 0.0;
    if (spx_dualfarkas(env, lp, y.p, &proof) != 0) return 0;
    st = lp_get_rhs(env, lp, rhs.p, 0, m - 1);
    if (st == 0) st = lp_get_sense(env, lp, sense.p, 0, m - 1);
    if (st == 0) st = lp_get_rngval(env, lp, rng.p, 0, m - 1);
    std::int64_t got = 0, surplus = 0;
    if (st == 0 && n > 0) st = lp_get_cols(env, lp, &got, beg.p, ind.p, val.p, nnz, &surplus, 0, n - 1);
    if (st != 0) return st;
    beg.p[n] = got;
    // y'A x >= y'b holds for every x meeting the rows (y >= 0 on a row's
    // lower side, <= 0 on its upper side); the proof is y'b above the
    // largest y'A x over the bounds. A point that misses every row and
    // bound by at most tol brings the two within tol (sum |y| + sum |y'A|):
    // only a proof past that shows the conflict infeasible beyond the
    // tolerance.
    double yb = 0.0, ysum = 0.0, scale = 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
        const double v = y.p[i];
        if (v == 0.0) continue;
        double b = rhs.p[i];
        if (sense.p[i] == 'R') {
            const double lo = std::min(rhs.p[i], rhs.p[i] + rng.p[i]), hi = std::max(rhs.p[i], rhs.p[i] + rng.p[i]);
            b = v > 0 ? lo : hi;
        } else if ((sense.p[i] == 'L' && v > 0) || (sense.p[i] == 'G' && v < 0)) {
            return 0;
        }
        yb += v * b;
        ysum += std::fabs(v);
        scale += std::fabs(v * b);
    }
    double ymax = 0.0;
    for (std::int32_t i = 0; i < m; ++i) ymax = std::max(ymax, std::fabs(y.p[i]));
    const double noise = kProofNoise * (1.0 + ymax);
    double most = 0.0, dsum = 0.0;
    // Columns where the proof's combination must vanish exactly, asked
    // twice. First those it leaves without a bound to lean on (their
    // entries passed as rounding). Then, on the proof's own support, also
    // those where its entry is cancellation beside a finite bound: the
    // proof as it stands does not lean on that bound, and a certificate it
    // stands for must exist without it (refinery's grouped conflict, whose
    // floating-point proof has no exact counterpart on its support and
    // whose infeasibility exact arithmetic cannot show). The second ask
    // also withdraws claims an exact proof would carry through a bound the
    // floating-point one does not use (vol1's and qual's grouped
    // conflicts): a possible conflict where a minimal one was true is the
    // weaker answer, a minimal one that is not is a wrong one.
    env_array<unsigned char> vanish(env, n), tight(env, n), row_on(env, m);
    if (vanish.p == nullptr || tight.p == nullptr || row_on.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) {
        double d = 0.0, big = 0.0;
        for (std::int64_t k = beg.p[j]; k < beg.p[j + 1]; ++k) {
            const double t = y.p[ind.p[k]] * val.p[k];
            d += t;
            big = std::max(big, std::fabs(t));
        }
        const double to = d > 0 ? ub.p[j] : lb.p[j];
        const bool open = d == 0.0 ? lb.p[j] <= -kInf && ub.p[j] >= kInf : std::fabs(to) >= kInf;
        vanish.p[j] = open ? 1 : 0;
        tight.p[j] = open || std::fabs(d) <= kCancel * big ? 1 : 0;
        if (std::fabs(d) <= noise && std::fabs(to) >= kInf) continue;
        // The combination could be pushed without limit through this
        // column: no proof.
        if (std::fabs(to) >= kInf) return 0;
        most += d * to;
        dsum += std::fabs(d);
        scale += std::fabs(d * to);
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(3 * got + 2 * m + 2 * n));
    *certified = yb - most > tol * (ysum + dsum) + 1e-9 * (1.0 + scale);
    if (!*certified) return 0;
    // The proof in exact arithmetic: the member rows (a row past them is a
    // combination of the others) must have a combination that vanishes on
    // those columns. Where none but zero exists, no proof does and the
    // floating-point one is rounding: vol1's conflict passed the test above
    // and is feasible in exact arithmetic, at points beyond 1e13.
    for (std::int32_t i = 0; i < m; ++i) row_on.p[i] = i < member_rows ? 1 : 0;
    std::int32_t dim = -1;
    st = confl_null_dim(env, lp, row_on.p, vanish.p, &dim);
    if (st != 0 || dim == 0) {
        if (dim == 0) *certified = false;
        return st;
    }
    // On the support: the member rows the proof weighs beyond rounding, the
    // columns it leaves open or cancels on. Beyond the elimination's size
    // cap (dim -1) the first verdict stands.
    // The sum row past the members is the equality members' sum: its
    // multiplier adds to each of theirs.
    double on_sum = 0.0;
    for (std::int32_t i = member_rows; i < m; ++i) on_sum += y.p[i];
    const auto weight = [&](std::int32_t i) { return y.p[i] + (sense.p[i] == 'E' ? on_sum : 0.0); };
    double weigh_most = 0.0;
    for (std::int32_t i = 0; i < member_rows; ++i) weigh_most = std::max(weigh_most, std::fabs(weight(i)));
    for (std::int32_t i = 0; i < m; ++i)
        row_on.p[i] = i < member_rows && std::fabs(weight(i)) > kSupportShare * weigh_most ? 1 : 0;
    dim = -1;
    st = confl_null_dim(env, lp, row_on.p, tight.p, &dim);
    if (st == 0 && dim == 0) *certified = false;
    return st;
}

int confl_trust_lp(zlmenv* env, zlmlp* lp) {
    conflict_record* rec = lp->conflict;
    if (rec == nullptr || rec->status != ZLM_STAT_CONFLICT_MINIMAL) return 0;
    if (lp_is_mip(lp) || lp_has_qobj_type(lp) || lp_has_qconstr_type(lp)) return 0;
    zlmlp* sub = nullptr;
    int sumrow = 0;
    int st = conflict_to_lp(env, lp, &sub, &sumrow);
    bool certified = false;
    // The sum row is the equality rows' own combination and no member.
    if (st == 0 && sub != nullptr) st = confl_lp_certified(env, sub, lp_num_rows(env, sub) - sumrow, &certified);
    lp_free(env, &sub);
    if (st != 0) return st;
    if (!certified) {
        // The drops that made each member needed rest on the same rounding:
        // the members become possible ones with the conflict (vol1's and
        // qual's conflicts, feasible in exact arithmetic, kept every member
        // definite).
        rec->status = ZLM_STAT_CONFLICT_ABORT_CONTRADICTION;
        lp->status = ZLM_STAT_CONFLICT_ABORT_CONTRADICTION;
        confl_record_possible(rec);
    }
    return 0;
}

}  // namespace zelmo
