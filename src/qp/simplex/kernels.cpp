// The small computations the QP simplex shares: the mode, the basic
// right-hand side and values, the QP objective at a KKT basis, the pricing
// values with their candidate list, the choice of the entering candidate,
// the measure of one candidate, the tolerance test and the final check.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_solve.hpp"
#include "problem/problem.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

constexpr double kFixedGap = 1e-10;
constexpr int kQpStatOptimal = 1;
constexpr int kQpStatOptimalInfeas = 5;
// Corrections of the basic values by their residual at most.
constexpr int kRefineRounds = 3;

// Gives one layout for both kinds of column. Below ncols_rng the result points straight into the
// matrix arrays, so nothing is copied and the entries must not be written through it; from
// ncols_rng on, spx_get_column fills it in.
spx_svec column_of(const zlmlp* lp, std::int32_t j) {
    const lp_data* d = lp->data;
    spx_svec v{};
    if (j < d->ncols_rng) {
        v.count = d->matcnt[j];
        v.ind = d->matind + d->matbeg[j];
        v.val = d->matval + d->matbeg[j];
    } else {
        spx_get_column(lp, j, &v);
    }
    return v;
}

// The pricing value of pair k by the table of the two modes.
double pricing_value(const qp_view& v, bool primal, std::int32_t k) {
    // Turns a violation into a negative number, so the most attractive pair has the smallest
    // value, and qp_select_candidate accepts a pair only below minus the tolerance. Primal mode
    // reads the basic partner of k and wants its sign to fit the bound k rests on; dual mode reads
    // k itself and wants it inside the working bounds.
    const qpspx_state* s = v.s;
    if (primal) {
        const std::int32_t p = s->basis_pos[v.partner(k)];
        // In primal mode a pair can be priced only while its partner is basic, since the value
        // tested is the partner's; flagged pairs are left out.
        if (v.flag(k) != 0 || p < 0) return kQpNoCandidate;
        const double y = v.xbasic[p];
        switch (v.status[k]) {
            case kAtLower: return y;
            case kAtUpper: return -y;
            case kFreeSuper: {
                // A free column is wrong with either sign. Up to ten tolerances it competes by
                // size; beyond that it gets the negated no-candidate value and so outranks
                // ordinary violations. With feas_tol 1e-6, y = 3e-6 gives -3e-6, while y = 2e-5
                // gives -kQpNoCandidate.
                const double a = -std::fabs(y);
                return a >= -10.0 * s->feas_tol ? a : -kQpNoCandidate;
            }
            default: return kQpNoCandidate;
        }
    }
    const std::int32_t p = s->basis_pos[k];
    if (p < 0 || v.flag(v.partner(k)) != 0 || k == s->open_pair) return kQpNoCandidate;
    const double y = v.xbasic[p];
    // The working bounds are used, so a perturbed or shifted bound counts as the real one here.
    // With lo = 0 and up = 4, y = -0.5 and y = 4.5 both give -0.5.
    const double lo = s->saved_lb[k], up = s->saved_ub[k];
    if (lo > -kInfBound && y < lo) return y - lo;
    if (up < kInfBound && y > up) return up - y;
    return kQpNoCandidate;
}

}  // namespace

// Tells which half of the pairs is being repaired, not which method runs: the primal method in
// phase 2 and the dual method in phase 1 both price the partners' signs. The answer changes with
// the phase, so pricing values computed before a phase change no longer mean the same thing after
// it.
bool qp_primal_mode(const zlmlp* lp) {
    const qpspx_state* s = lp->qpspx;
    const std::int32_t method = lp->solution != nullptr ? lp->solution->method : 0;
    if (s == nullptr) return false;
    return (method == kAlgPrimal && s->phase == 2) || (method == kAlgDual && s->phase == 1);
}

// Returns 1 only if neither the Markowitz threshold nor the feasibility tolerance stands above its
// parameter; the 1e-10 keeps rounding from counting as a raise. Without a problem, work record or
// QP state the answer is 0.
int qp_tolerances_at_user_values(zlmenv* env, const zlmlp* lp) {
    if (lp == nullptr || lp->spx_work == nullptr || lp->qpspx == nullptr) return 0;
    if (lp->spx_work->markowitz > param_dbl(env, kQpParamEpMrk) + 1e-10) return 0;
    return lp->qpspx->feas_tol > param_dbl(env, kQpParamEpRhs) + 1e-10 ? 0 : 1;
}

// Computes the working right-hand side minus the nonbasic columns times their values, which is
// what the basic columns have to produce. It reads saved_rhs, saved_lb and saved_ub, so
// perturbations and shifts are included. The array out needs one entry per row and is overwritten.
void qp_basic_rhs(const zlmlp* lp, double* out, detclock* clock) {
    const qp_view v(lp);
    const qpspx_state* s = v.s;
    std::memcpy(out, s->saved_rhs, sizeof(double) * v.rows);
    std::uint64_t work = 2 * static_cast<std::uint64_t>(v.rows) + 2 * static_cast<std::uint64_t>(v.cols);
    for (std::int32_t j = 0; j < v.cols; ++j) {
        const std::int32_t st = v.status[j];
        if (st != kAtLower && st != kAtUpper) continue;
        const double bound = st == kAtLower ? s->saved_lb[j] : s->saved_ub[j];
        // A column resting at zero contributes nothing, so its entries are not fetched. This is
        // also why fixed columns taken out to [0, 0] cost no work here.
        if (bound == 0.0) continue;
        const spx_svec c = column_of(lp, j);
        for (std::int32_t e = 0; e < c.count; ++e) out[c.ind[e]] -= bound * c.val[e];
        work += 3 * static_cast<std::uint64_t>(c.count);
    }
    if (lp_solution_has_primal_superbasics(lp)) {
        const candidate_list& list = lp->solution->psuper;
        for (std::int32_t e = 0; e < list.count; ++e) {
            const std::int32_t j = list.index[e];
            // A list entry counts only while its column is still nonbasic free. One that has since
            // entered the basis would otherwise be subtracted here and solved for again as a basic
            // value.
            if (j < 0 || j >= v.cols || v.status[j] != kFreeSuper) continue;
            const spx_svec c = column_of(lp, j);
            for (std::int32_t t = 0; t < c.count; ++t) out[c.ind[t]] -= list.value[e] * c.val[t];
            work += 1 + 3 * static_cast<std::uint64_t>(c.count);
        }
    }
    clk_charge(clock, work);
}

// Solves for the basic values from scratch and then refines them. The refinement measures its
// residual against the same right-hand side, so row_work has to stay untouched between the two
// calls.
int qp_basic_values(zlmenv* env, zlmlp* lp) {
    detclock* clock = clk_current(env);
    double* rhs = lp->spx_work->row_work;
    qp_basic_rhs(lp, rhs, clock);
    if (int rc = lu_ftran(lp->factor, lp->solution->xbasic, rhs, clock); rc != 0) return rc;
    return qp_refine_basic_values(env, lp, rhs);
}

// Iterative refinement: solves the basis for the residual of rhs minus the basic columns times x
// and adds the result to x. A failed solve returns its code and leaves x with the corrections of
// the earlier rounds; failed memory returns 0 with x unchanged.
int qp_refine_basic_values(zlmenv* env, zlmlp* lp, const double* rhs) {
    const qp_view v(lp);
    detclock* clock = clk_current(env);
    double* x = v.xbasic;
    double scale = 1.0;
    for (std::int32_t i = 0; i < v.rows; ++i) scale = std::max(scale, std::fabs(rhs[i]));
    // A residual this small is what the arithmetic of one solve leaves.
    const double target = 1e-12 * scale;
    env_array<double> res(env, v.rows), fix(env, v.rows);
    if (res.p == nullptr || fix.p == nullptr) return 0;  // refinement is an improvement, not a need
    auto residual = [&] {
        // The residual is rebuilt from rhs on each call instead of being updated, so errors of
        // earlier rounds do not build up in it and res may be used freely by the solve in between.
        std::memcpy(res.p, rhs, sizeof(double) * static_cast<std::size_t>(v.rows));
        std::uint64_t work = 3 * static_cast<std::uint64_t>(v.rows);
        for (std::int32_t p = 0; p < v.rows; ++p) {
            const double y = x[p];
            if (y == 0.0) continue;
            const spx_svec c = column_of(lp, v.head[p]);
            for (std::int32_t e = 0; e < c.count; ++e) res.p[c.ind[e]] -= y * c.val[e];
            work += 3 * static_cast<std::uint64_t>(c.count);
        }
        double worst = 0.0;
        for (std::int32_t i = 0; i < v.rows; ++i) worst = std::max(worst, std::fabs(res.p[i]));
        clk_charge(clock, work);
        return worst;
    };
    double worst = residual();
    for (int round = 0; round < kRefineRounds && worst > target; ++round) {
        if (int rc = lu_ftran(lp->factor, fix.p, res.p, clock); rc != 0) return rc;
        for (std::int32_t p = 0; p < v.rows; ++p) x[p] += fix.p[p];
        clk_charge(clock, 2 * static_cast<std::uint64_t>(v.rows));
        const double now = residual();
        // A correction solved from a residual near rounding can be mostly
        // noise: one that does not halve the residual is taken back.
        if (now > 0.5 * worst) {
            for (std::int32_t p = 0; p < v.rows; ++p) x[p] -= fix.p[p];
            clk_charge(clock, static_cast<std::uint64_t>(v.rows));
            break;
        }
        worst = now;
    }
    return 0;
}

// Uses the KKT identity: where the stationarity rows and complementarity hold, the costs times x,
// the right-hand sides times the row duals and the bounds times the partners add up to twice the
// objective. Minimising x*x/2 + 2x with x >= 1 gives x = 1 and a partner of 3, so the sum is 2 + 3
// = 5 and half of it, 2.5, is the objective. No product with Q is needed.
double qp_objective_value(const zlmlp* lp, detclock* clock) {
    const qp_view v(lp);
    const qpspx_state* s = v.s;
    double sum = 0.0;
    for (std::int32_t p = 0; p < v.rows; ++p) {
        const std::int32_t c = v.head[p];
        const double y = v.xbasic[p];
        if (c < v.npairs) {
            sum += v.cost(c) * y;
        } else if (c < v.dcf) {
            // A basic column between npairs and dcf is a row dual, and its index less npairs is
            // the row whose right-hand side it multiplies.
            sum += s->saved_rhs[c - v.npairs] * y;
        } else {
            const std::int32_t k = c - v.dcf;
            if (v.status[k] == kAtLower) sum += y * s->saved_lb[k];
            else if (v.status[k] == kAtUpper) sum += y * s->saved_ub[k];
        }
    }
    for (std::int32_t k = 0; k < v.npairs; ++k) {
        if (v.status[k] == kAtLower) sum += s->saved_lb[k] * v.cost(k);
        else if (v.status[k] == kAtUpper) sum += s->saved_ub[k] * v.cost(k);
    }
    // In an open pair both members can be basic, so complementarity does not hold and no bound
    // stands in for the column. Their product is added directly: values 2 and -0.3 add -0.6.
    if (s->open_pair >= 0) {
        const std::int32_t p1 = s->basis_pos[s->open_pair], p2 = s->basis_pos[v.partner(s->open_pair)];
        if (p1 >= 0 && p2 >= 0) sum += v.xbasic[p1] * v.xbasic[p2];
    }
    // Pairs whose cost is still shifted are counted at their reference cost. The factor 2 cancels
    // the 0.5 below: with x = 3, a working cost of 1.5 and a reference cost of 1, the term is -3
    // and the objective moves by -1.5, just 3 times the cost difference.
    for (std::int32_t e = 0; e < s->cost_shift_left; ++e) {
        const std::int32_t p = s->shift_positions[e];
        const std::int32_t c = p >= 0 && p < v.rows ? v.head[p] : -1;
        if (c >= 0 && c < v.npairs && s->cost_shift_flag[c] != 0)
            sum += 2.0 * v.xbasic[p] * (v.ref_cost(c) - v.cost(c));
    }
    clk_charge(clock, 2 * static_cast<std::uint64_t>(v.rows) + v.npairs);
    const double sense = lp->data->objsense;
    // The constant and the correction stand outside the halved sum because they are already full
    // objective amounts; obj_scale applies to everything.
    const double offset = lp->data->objoffset + (lp->spx_work != nullptr ? lp->spx_work->obj_correction : 0.0);
    return (sense * 0.5 * sum + offset) * lp->kkt_info->obj_scale;
}

namespace {

// The scaling constant whose inverse the run's objective carries; 1 on an
// unscaled KKT problem.
double objective_factor(const zlmlp* lp) {
    if (lp->kkt_info == nullptr || !lp_is_scaled(lp)) return 1.0;
    const double l = lp->kkt_info->kkt_scale;
    return l > 0 ? l : 1.0;
}

// The objective constant is the only part the scaling leaves as it is:
// the fixed columns' correction is summed from scaled data like the rest.
double objective_constant(const zlmlp* lp) { return lp->data->objoffset; }

}  // namespace

// Takes the constant off, rescales the rest and puts the constant back. With c = 10 and l = 4, a
// run value of 12 becomes 18, and qp_run_objective turns 18 back into 12. Values at or beyond
// kQpNoLimit stand for no limit and pass through unscaled.
double qp_user_objective(const zlmlp* lp, double z) {
    const double l = objective_factor(lp);
    if (l == 1.0 || std::fabs(z) >= kQpNoLimit) return z;
    const double c = objective_constant(lp);
    return (z - c) * l + c;
}

double qp_run_objective(const zlmlp* lp, double v) {
    const double l = objective_factor(lp);
    if (l == 1.0 || std::fabs(v) >= kQpNoLimit) return v;
    const double c = objective_constant(lp);
    return (v - c) / l + c;
}

// Reprices every pair and starts the candidate list afresh. This is the form to use after the mode
// has changed, because the two partial refreshes below leave other pairs with values of the old
// mode.
void qp_refresh_pricing(zlmlp* lp, detclock* clock) {
    const qp_view v(lp);
    const bool primal = qp_primal_mode(lp);
    for (std::int32_t k = 0; k < v.npairs; ++k) v.s->pricing_values[k] = pricing_value(v, primal, k);
    spx_candlist_reset(&v.s->cand_list);
    clk_charge(clock, 3 * static_cast<std::uint64_t>(v.npairs));
}

// Reprices the pairs whose priced member is basic at the given positions: partners in primal mode,
// pair columns in dual mode. Other basic columns have no price and are skipped. The touched pairs
// are collected in pricing_changed so that the candidate list is updated only for them.
void qp_refresh_pricing_positions(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int32_t* positions) {
    const qp_view v(lp);
    qpspx_state* s = v.s;
    const bool primal = qp_primal_mode(lp);
    std::int32_t changed = 0;
    for (std::int32_t e = 0; e < count; ++e) {
        const std::int32_t c = v.head[positions[e]];
        std::int32_t k = -1;
        if (primal && c >= v.dcf) k = c - v.dcf;
        if (!primal && c < v.npairs) k = c;
        if (k < 0) continue;
        s->pricing_values[k] = pricing_value(v, primal, k);
        s->pricing_changed[changed++] = k;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(count));
    spx_candlist_update(env, &s->cand_list, s->pricing_values, changed, s->pricing_changed);
}

// The counterpart for given columns, looking at the other member of the pair: the pair column in
// primal mode, whose status picks the pricing rule, and the partner in dual mode, whose flag can
// bar the pair.
void qp_refresh_pricing_columns(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int32_t* columns) {
    const qp_view v(lp);
    qpspx_state* s = v.s;
    const bool primal = qp_primal_mode(lp);
    std::int32_t changed = 0;
    for (std::int32_t e = 0; e < count; ++e) {
        const std::int32_t c = columns[e];
        std::int32_t k = -1;
        if (primal && c < v.npairs) k = c;
        if (!primal && c >= v.dcf) k = c - v.dcf;
        if (k < 0) continue;
        s->pricing_values[k] = pricing_value(v, primal, k);
        s->pricing_changed[changed++] = k;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(count));
    spx_candlist_update(env, &s->cand_list, s->pricing_values, changed, s->pricing_changed);
}

// Gives the size of the entering candidate's violation as a positive number and, if direction is
// not null, whether it goes up (1) or down (-1). It relies on open_pair and shift_pick as
// qp_select_candidate left them, with p being the partner_row chosen there. While a pair is open
// the size is 0, as the choice was forced.
double qp_candidate_measure(const zlmlp* lp, std::int32_t j, std::int32_t p, std::int32_t* direction) {
    const qp_view v(lp);
    const qpspx_state* s = v.s;
    const bool primal = qp_primal_mode(lp);
    double measure = 0.0;
    std::int32_t d = 0;
    if (s->open_pair >= 0) {
        if (j < v.dcf)
            d = v.status[j] == kAtLower ? 1 : v.status[j] == kAtUpper ? -1 : 0;
        else
            d = v.status[j - v.dcf] == kAtLower ? 1 : -1;
    } else if (s->shift_pick == 0 && primal) {
        const double y = v.xbasic[p];
        if (v.status[j] == kAtLower) {
            measure = -y;
            d = 1;
        } else if (v.status[j] == kAtUpper) {
            measure = y;
            d = -1;
        } else {
            measure = y <= 0.0 ? -y : y;
            d = y <= 0.0 ? 1 : -1;
        }
    } else if (s->shift_pick == 0) {
        const std::int32_t c = v.head[p];
        const double y = v.xbasic[p];
        // In dual mode the violation belongs to the basic column at p, not to j. With a lower
        // bound of 1 and a value of 0.25 the measure is 0.75 and the direction 1; inside the
        // bounds both stay 0.
        if (s->saved_lb[c] > -kInfBound && y < s->saved_lb[c]) {
            measure = s->saved_lb[c] - y;
            d = 1;
        } else if (s->saved_ub[c] < kInfBound && y > s->saved_ub[c]) {
            measure = y - s->saved_ub[c];
            d = -1;
        }
    } else if (primal) {
        const std::int32_t k = j - v.dcf;
        // For a leftover cost shift the distance still to go back to the reference cost is what
        // counts, so the sign of the gap decides the direction.
        const double r = v.ref_cost(k) - v.cost(k);
        measure = r <= 0.0 ? -r : r;
        d = r <= 0.0 ? 1 : -1;
    } else {
        const double y = v.xbasic[p];
        measure = v.status[j] == kAtLower ? -y : y;
        d = v.status[j] == kAtLower ? 1 : -1;
    }
    if (direction != nullptr) *direction = d;
    return measure;
}

// Chooses in a fixed order: the forced column of an open pair, then leftover shifts, then ordinary
// pricing. On success it sets the column, partner_row and shift_pick, which the measure reads
// afterwards; a false return leaves the column at -1.
bool qp_select_candidate(zlmenv* env, qpspx_state* s, zlmlp* lp, std::int32_t* column) {
    const qp_view v(lp);
    const bool primal = qp_primal_mode(lp);
    const double t = s->feas_tol;
    s->shift_pick = 0;
    *column = -1;
    // Complementary pivoting: while a pair is open the entering column is
    // forced, the complement of what just left.
    if (s->open_pair >= 0) {
        s->partner_row = -1;
        const std::int32_t last = s->last_leaving;
        // With no leaving column recorded, the pair that has both members nonbasic is the gap in
        // the basis. The primal mode fills it with the partner, the dual mode with the pair
        // column.
        if (last < 0) {
            for (std::int32_t k = 0; k < v.npairs; ++k) {
                if (v.status[k] != kBasic && v.status[v.partner(k)] != kBasic) {
                    *column = primal ? v.partner(k) : k;
                    break;
                }
            }
            clk_charge_env(env, static_cast<std::uint64_t>(v.npairs));
        } else if (last < v.npairs) {
            *column = v.partner(last);
        } else if (last >= v.dcf) {
            *column = last - v.dcf;
        }
        return *column >= 0;
    }
    // Leftover shifts are taken back one by one before anything else.
    if (primal) {
        // The list is worked from its end. A chosen entry stays on it and is dropped by a later
        // call once its position no longer holds a flagged pair column. When the last one goes,
        // the objective is recomputed.
        while (s->cost_shift_left > 0) {
            const std::int32_t p = s->shift_positions[s->cost_shift_left - 1];
            const std::int32_t c = p >= 0 && p < v.rows ? v.head[p] : -1;
            if (c >= 0 && c < v.npairs && s->cost_shift_flag[c] != 0) {
                *column = v.partner(c);
                s->partner_row = p;
                s->shift_pick = 1;
                return true;
            }
            if (--s->cost_shift_left == 0) qp_store_objective(lp, qp_objective_value(lp, clk_current(env)));
        }
    } else {
        while (s->bound_shift_left > 0) {
            const std::int32_t p = s->shift_positions[s->bound_shift_left - 1];
            const std::int32_t c = p >= 0 && p < v.rows ? v.head[p] : -1;
            if (c >= v.dcf && s->bound_shift_flag[c - v.dcf] != 0) {
                *column = c - v.dcf;
                s->partner_row = p;
                s->shift_pick = 1;
                return true;
            }
            --s->bound_shift_left;
        }
    }
    if (s->dense_flag >= 1.0) {
        // Starting from the tolerance means that only larger violations are taken, and the strict
        // comparison keeps the first position on a tie. This scan reads the basic values directly
        // and does not need the pricing values.
        double best = t;
        std::int32_t best_col = -1, best_pos = -1;
        for (std::int32_t p = 0; p < v.rows; ++p) {
            const std::int32_t c = v.head[p];
            const double y = v.xbasic[p];
            if (primal) {
                if (c < v.dcf) continue;
                const std::int32_t k = c - v.dcf;
                if (v.flag(k) != 0) continue;
                double val;
                if (v.status[k] == kAtLower) {
                    val = -y;
                } else if (v.status[k] == kAtUpper) {
                    val = y;
                } else if (v.status[k] == kFreeSuper) {
                    val = std::fabs(y);
                    // The same ten-tolerance rule as in pricing_value: the first free column
                    // beyond it ends the scan, even if a later position has a larger violation.
                    if (val > 10.0 * t) {
                        best_col = k;
                        best_pos = p;
                        break;
                    }
                } else {
                    continue;
                }
                if (val > best) {
                    best = val;
                    best_col = k;
                    best_pos = p;
                }
            } else {
                if (c >= v.npairs || v.flag(v.partner(c)) != 0) continue;
                double val = 0.0;
                if (s->saved_lb[c] > -kInfBound && y < s->saved_lb[c]) val = s->saved_lb[c] - y;
                else if (s->saved_ub[c] < kInfBound && y > s->saved_ub[c]) val = y - s->saved_ub[c];
                if (val > best) {
                    best = val;
                    best_col = v.partner(c);
                    best_pos = p;
                }
            }
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(v.rows));
        *column = best_col;
        s->partner_row = best_pos;
        return best_col >= 0;
    }
    const std::int32_t k = spx_candlist_select(env, &s->cand_list, s->pricing_values);
    if (k >= 0 && k < v.npairs && s->pricing_values[k] < -t) {
        if (primal) {
            *column = k;
            s->partner_row = s->basis_pos[v.partner(k)];
        } else {
            *column = v.partner(k);
            s->partner_row = s->basis_pos[k];
        }
        return true;
    }
    s->partner_row = -1;
    return false;
}

// Tests the final basic values against the problem's own bounds, not the working copies, both as
// they stand and divided by the column scale. A violation of 1e-7 with a scale of 0.01 counts as
// 1e-5. It only turns an optimal status into the one with infeasibilities and changes no values.
void qp_check_unscaled(zlmenv* env, zlmlp* lp) {
    lp_solution* sol = lp->solution;
    if (sol == nullptr || sol->exists == 0 || sol->head == nullptr || lp->qpspx == nullptr || lp->kkt_info == nullptr)
        return;
    const qp_view v(lp);
    const lp_data* d = lp->data;
    const double* cs = d->colscale;
    double worst[4] = {0.0, 0.0, 0.0, 0.0};  // primal, dual; each plain and unscaled
    for (std::int32_t p = 0; p < v.rows; ++p) {
        const std::int32_t c = v.head[p];
        const double y = v.xbasic[p];
        if (c < v.npairs) {
            double inf = 0.0;
            if (d->lb[c] > -kInfBound && d->lb[c] - y > inf) inf = d->lb[c] - y;
            if (d->ub[c] < kInfBound && y - d->ub[c] > inf) inf = y - d->ub[c];
            worst[0] = std::max(worst[0], inf);
            if (cs != nullptr && cs[c] != 0.0) worst[1] = std::max(worst[1], inf / cs[c]);
        } else if (c >= v.dcf) {
            const std::int32_t k = c - v.dcf;
            // The partner of a fixed column may have either sign, because the column cannot move,
            // so it is not tested.
            if (d->ub[k] - d->lb[k] < kFixedGap) continue;
            const double inf = v.status[k] == kAtLower ? -y : v.status[k] == kAtUpper ? y : std::fabs(y);
            worst[2] = std::max(worst[2], inf);
            if (cs != nullptr && cs[c] != 0.0) worst[3] = std::max(worst[3], inf / cs[c]);
        }
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(v.rows) * (cs != nullptr ? 2 : 1));
    const double tol = param_dbl(env, kQpParamEpRhs);
    if (lp->status == kQpStatOptimal && std::max(std::max(worst[0], worst[1]), std::max(worst[2], worst[3])) > tol)
        lp->status = kQpStatOptimalInfeas;
    // The row test needs a full residual, so it runs only for a scaled problem whose status has
    // survived the first test.
    if (lp->status == kQpStatOptimal && lp_is_scaled(lp) && d->rowscale != nullptr &&
        qp_unscaled_row_residual(env, lp) > tol)
        lp->status = kQpStatOptimalInfeas;
}

double qp_unscaled_row_residual(zlmenv* env, zlmlp* lp) {
    // The basic values meet the scaled rows to what refinement reaches,
    // which the row scales can turn into a miss well above the tolerance in
    // the problem's own units (QPILOTNO after crossover: 7.8e-6 relative to
    // its right-hand side).
    const qp_view v(lp);
    const lp_data* d = lp->data;
    detclock* clock = clk_current(env);
    env_array<double> res(env, v.rows);
    if (res.p == nullptr) return 0.0;  // the check is a safeguard, not a need
    qp_basic_rhs(lp, res.p, clock);
    std::uint64_t work = 3 * static_cast<std::uint64_t>(v.rows);
    for (std::int32_t p = 0; p < v.rows; ++p) {
        const double y = v.xbasic[p];
        if (y == 0.0) continue;
        const spx_svec c = column_of(lp, v.head[p]);
        for (std::int32_t e = 0; e < c.count; ++e) res.p[c.ind[e]] -= y * c.val[e];
        work += 3 * static_cast<std::uint64_t>(c.count);
    }
    const double* rs = d->rowscale;
    double worst = 0.0;
    for (std::int32_t i = 0; i < v.rows; ++i) {
        const double r = rs != nullptr ? rs[i] : 1.0;
        // The miss is taken back to the row's own units and made relative to its right-hand side.
        // A residual of 1e-9 with a row scale of 1e4 gives 1e-5 on a zero right-hand side, but
        // about 1e-9 when the scaled right-hand side is 1.
        worst = std::max(worst, std::fabs(res.p[i]) * r / (1.0 + std::fabs(d->rhs[i]) * r));
    }
    clk_charge(clock, work);
    return worst;
}

}  // namespace zelmo
