// A second road to a node sub-problem's optimum: the cone barrier can stop
// short of its tolerances on a settle whose integers are all fixed (a
// column 2e-6 wide under entries of 4e6, free heads the barrier lets
// drift), with or without presolve, and a node whose settle proves nothing
// is divided until nothing is left and the search ends unsolved. The same
// sub-problem is solved here by its outer approximation: the linear rows
// and bounds in a simplex LP, and at each LP optimum that leaves a cone
// the cone's tangent cut, until the LP optimum lies on every cone. The cuts
// hold at every point of the cones, so the LP bounds the sub-problem from
// below; an LP optimum on the cones is then a point of the sub-problem at
// that bound, its optimum. Anything else (the simplex without an optimum,
// a cone the cuts cannot reach, the rounds spent) answers nothing.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/cone/cone_cuts.hpp"
#include "mip/mip_copies.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Kelley's cuts close in on a curved cone only gradually; a flat piece (a
// cone whose members the fixed integers pin but one) takes a few rounds.
constexpr int kRounds = 60;
// The least feasibility tolerance the simplex takes.
constexpr double kTightest = 1e-9;
constexpr double kNoLimit = 1e75;

// A cone in the barrier's form: squares only, no linear part, a zero
// side, exactly one negative weight (the head).
bool barrier_cone(const qconstr* c) {
    if (c == nullptr || c->lin_count != 0 || c->rhs != 0.0 || c->sense != 'L') return false;
    int heads = 0;
    for (std::int64_t t = 0; t < c->quad_count; ++t) {
        if (c->quad_row[t] != c->quad_col[t]) return false;
        if (c->quad_val[t] < 0.0) ++heads;
    }
    return heads == 1;
}

// The rounds at one pair of tolerances: the simplex's feasibility
// tolerance lp_tol, and the miss a cone may keep at an accepted optimum.
int outer_rounds(zlmenv* env, const zlmlp* sub, double lp_tol, double accept, double* x, bool* solved,
                 bool* empty) {
    const qconstr_set* set = sub->qconstrs;
    const std::int32_t n = sub->data->ncols;
    lp_owner lin{env};
    int rc = 0;
    lin.lp = lp_create(env, &rc, "outersettle");
    if (lin.lp == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    if ((rc = lp_copy_linear_once(env, sub, lin.lp)) != 0) return rc;
    param_set_dbl(env, ZLM_PARAM_EPRHS, lp_tol);
    std::vector<double> xo(static_cast<std::size_t>(std::max(n, 1)));
    std::vector<std::int32_t> ind;
    std::vector<double> val;
    std::vector<std::int64_t> beg;
    for (int round = 0; round < kRounds; ++round) {
        rc = lpopt_solve_dual(env, lin.lp, nullptr);
        if (rc < 0) rc = -rc;
        if (rc == ZLMERR_NO_MEMORY) return rc;
        if (rc == 0 && lin.lp->status == ZLM_STAT_INFEASIBLE && empty != nullptr) *empty = true;
        if (rc != 0 || lin.lp->status != ZLM_STAT_OPTIMAL) return 0;
        if ((rc = lp_get_x(env, lin.lp, xo.data(), 0, n - 1)) != 0) return rc;
        if (miqp_cone_rows_ok(env, sub, xo.data(), accept) != 0) {
            std::copy(xo.begin(), xo.begin() + n, x);
            *solved = true;
            return 0;
        }
        // At x̄ off the cone sqrt(sum w_m x_m^2) <= sqrt(-w_h) x_h the
        // gradient cut sum (w_m x̄_m / N) x_m - sqrt(-w_h) x_h <= 0, with N
        // the norm at x̄, holds on the whole cone by Cauchy-Schwarz and cuts
        // x̄ off by the cone's miss.
        ind.clear();
        val.clear();
        beg.assign(1, 0);
        std::uint64_t work = 0;
        for (std::int32_t q = 0; q < set->count; ++q) {
            const qconstr* c = set->items[q];
            work += 3 * static_cast<std::uint64_t>(c->quad_count);
            double members = 0.0, head = 0.0, root = 0.0;
            std::int32_t h = -1;
            for (std::int64_t t = 0; t < c->quad_count; ++t) {
                const double w = c->quad_val[t], v = xo[c->quad_col[t]];
                if (w < 0.0) {
                    h = c->quad_col[t];
                    root = std::sqrt(-w);
                    head = root * v;
                } else {
                    members += w * v * v;
                }
            }
            const double norm = std::sqrt(members);
            if (norm - head <= accept) continue;
            // A cone whose members are all at zero with its head below zero
            // has no gradient: the cuts cannot reach it.
            if (!(norm > 0.0)) return 0;
            for (std::int64_t t = 0; t < c->quad_count; ++t) {
                const double w = c->quad_val[t], v = xo[c->quad_col[t]];
                if (w < 0.0 || v == 0.0) continue;
                ind.push_back(c->quad_col[t]);
                val.push_back(w * v / norm);
            }
            ind.push_back(h);
            val.push_back(-root);
            beg.push_back(static_cast<std::int64_t>(ind.size()));
        }
        clk_charge(clk_current(env), work);
        const auto cuts = static_cast<std::int32_t>(beg.size() - 1);
        if (cuts == 0) return 0;
        const std::vector<double> rhs(static_cast<std::size_t>(cuts), 0.0);
        const std::vector<char> sense(static_cast<std::size_t>(cuts), 'L');
        if ((rc = lp_add_rows(env, lin.lp, 0, cuts, static_cast<std::int64_t>(ind.size()), rhs.data(), sense.data(),
                              beg.data(), ind.data(), val.data(), nullptr, nullptr)) != 0)
            return rc;
    }
    return 0;
}

// Whether x holds sub's linear rows and bounds in sub's own units at
// tolerance f (as the model's checks hold a point). The simplex holds them
// in its scaled units, which a row with an entry of 1e6 over a column 1e-6
// wide stretches: an optimum within 1e-9 there missed that row by 2.7e-5.
bool holds_in_units(zlmenv* env, const zlmlp* sub, const double* x, double f, int* rc) {
    const lp_data* d = sub->data;
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (!(x[j] >= d->lb[j] - f * (1.0 + std::fabs(d->lb[j])) && x[j] <= d->ub[j] + f * (1.0 + std::fabs(d->ub[j]))))
            return false;
    return inc_rows_hold_at_sides(env, sub, x, f, rc);
}

// The rounds on the simplex's scaled road and, where that road's optimum
// misses the rows in their own units, once more unscaled. The unscaled
// optimum is taken when it holds there; otherwise the scaled one stays,
// as the caller's checks then judge it. Where the caller asks for an empty
// linear part (empty not null) and the unscaled road finds none in the
// sub-problem's own units, that is the answer: the scaled optimum was a
// point of the scaling's tolerance only (a range column scaled by 4e6
// left 1.2 beyond its bound of 4), which the model's checks refuse, and
// kept as the answer it left a leaf with nothing to divide and the search
// unsolved (109).
int outer_road(zlmenv* env, const zlmlp* sub, double lp_tol, double accept, double feasibility, double* x,
               bool* solved, bool* empty) {
    if (int rc = outer_rounds(env, sub, lp_tol, accept, x, solved, empty); rc != 0 || !*solved) return rc;
    const std::int32_t n = sub->data->ncols;
    int rc = 0;
    if (holds_in_units(env, sub, x, feasibility, &rc) || rc != 0) return rc;
    const std::vector<double> scaled(x, x + n);
    bool again = false, none_in_units = false;
    {
        const param_keeper scaling(env, ZLM_PARAM_SCAIND);
        param_set_int(env, ZLM_PARAM_SCAIND, -1);
        rc = outer_rounds(env, sub, lp_tol, accept, x, &again, empty != nullptr ? &none_in_units : nullptr);
    }
    if (rc != 0) return rc;
    if (again && holds_in_units(env, sub, x, feasibility, &rc)) return rc;
    std::copy(scaled.begin(), scaled.end(), x);
    if (none_in_units) {
        *solved = false;
        *empty = true;
    }
    return rc;
}

}  // namespace

int miqp_outer_settle(zlmenv* env, const zlmlp* sub, double* x, bool* solved, bool* empty) {
    *solved = false;
    if (empty != nullptr) *empty = false;
    const qconstr_set* set = sub->qconstrs;
    if (set == nullptr || lp_is_scaled(sub) != 0) return 0;
    for (std::int32_t q = 0; q < set->count; ++q)
        if (!barrier_cone(set->items[q])) return 0;
    const double feasibility = param_dbl(env, ZLM_PARAM_EPRHS);
    // The search's objective limits stay out of these solves: the LP's
    // optimum is wanted, on the cones, and the caller holds it to the
    // cutoff (a stop at the limit left the node unproved where the LP
    // optimum closes it).
    struct param_guard {
        zlmenv* env;
        double feasibility, lower, upper;
        ~param_guard() {
            param_set_dbl(env, ZLM_PARAM_EPRHS, feasibility);
            param_set_dbl(env, ZLM_PARAM_OBJLLIM, lower);
            param_set_dbl(env, ZLM_PARAM_OBJULIM, upper);
        }
    } const guard{env, feasibility, param_dbl(env, ZLM_PARAM_OBJLLIM), param_dbl(env, ZLM_PARAM_OBJULIM)};
    param_set_dbl(env, ZLM_PARAM_OBJLLIM, -kNoLimit);
    param_set_dbl(env, ZLM_PARAM_OBJULIM, kNoLimit);
    // First to the cones' own test, a hundredth of the feasibility
    // tolerance, with the simplex a tenth below it: at the simplex's own
    // tolerance a cut missed by 5.7e-7 counted as met, and the LP optimum
    // stayed where it was, off its cone, round after round.
    const double tight = feasibility / 100.0;
    if (int rc = outer_road(env, sub, std::max(kTightest, tight / 10.0), tight, feasibility, x, solved, nullptr);
        rc != 0)
        return rc;
    // An optimum of the tight road that misses the rows in their own units
    // on both of its roads (a sub-problem that only the tolerances make
    // feasible: its rows apart by 1e-9 where a column 1e-6 wide meets an
    // entry of 1e6, empty unscaled at 1e-9, its scaled optimum 1e-3 off an
    // equation) is refused as a point by the caller, and the node, nothing
    // left to divide, was kept open and the search ended unsolved (109)
    // where the presolved searches settle it within the tolerances. The
    // search's own tolerance is tried next: an optimum there that holds in
    // the rows' units is a point of the sub-problem within the tolerances,
    // and its value the bound at that tolerance. Otherwise the tight
    // road's optimum stays, a bound, as before.
    if (*solved) {
        int rc = 0;
        if (holds_in_units(env, sub, x, feasibility, &rc) || rc != 0) return rc;
        const std::int32_t n = sub->data->ncols;
        const std::vector<double> first(x, x + n);
        bool loose = false;
        if ((rc = outer_road(env, sub, feasibility, feasibility, feasibility, x, &loose, nullptr)) != 0) return rc;
        if (loose && (holds_in_units(env, sub, x, feasibility, &rc) || rc != 0)) return rc;
        std::copy(first.begin(), first.end(), x);
        return rc;
    }
    // A sub-problem that the tolerances alone make feasible (a column held
    // to a width of 5e-7 under an entry of 3e8) is empty at the tight
    // simplex: then at the search's own tolerance, a cone missed by no
    // more than it. The optimum there is a bound and a point of the
    // sub-problem within the tolerances; the caller holds the point to the
    // model before it is offered.
    // Empty there, it is empty within the tolerances the search holds any
    // node to.
    return outer_road(env, sub, feasibility, feasibility, feasibility, x, solved, empty);
}

}  // namespace zelmo
