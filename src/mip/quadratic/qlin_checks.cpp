// Checks and repair of the linearised quadratic terms, and the bound
// fixings of the continuous problem that polishes an incumbent.
#include "mip/quadratic/qlin.hpp"

#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// The tolerance of the term checks (hidden, 1e-5 by default).
constexpr int kParamTermTol = 2170;

// Divides a stored bound by column j's scale, so 8 with scale 4 gives 2. A bound at or beyond
// kInfBound passes through undivided, since division could bring it below the limit and make it
// look finite.
double unscaled(double b, const double* scale, std::int32_t j) {
    if (scale == nullptr || std::fabs(b) >= kInfBound) return b;
    return b / scale[j];
}

}  // namespace

int qlin_products_hold(zlmenv* env, std::int32_t n, const std::int64_t* begin, const std::int32_t* count,
                       const std::int32_t* partner, const std::int32_t* product, const double* x, double tol) {
    std::uint64_t work = 0;
    int hold = 1;
    for (std::int32_t j = 0; j < n && hold; ++j) {
        work += 2;
        for (std::int64_t q = begin[j]; q < begin[j] + count[j]; ++q) {
            work += 3;
            const std::int32_t k = partner[q];
            const std::int32_t p = product[q];
            // An entry whose partner has a smaller index is left to that partner's own list, so a
            // pair listed under both columns is tested once. k == j gets through and tests a
            // square. A negative p has to be skipped before x[p] is read.
            if (k < j || p < 0) continue;
            // The test is two-sided: factors 2 and 3 with a product column at 5.9 or 6.1 both miss
            // by 0.1, and one miss beyond tol settles the answer for the whole point.
            if (std::fabs(x[j] * x[k] - x[p]) > tol) {
                hold = 0;
                break;
            }
        }
    }
    clk_charge_env(env, work);
    return hold;
}

// The scan stops at the first term that fails. With a factor at 3, a square column at 8 gives -1
// and passes, while 9.1 gives 0.1 and fails for any smaller tol.
int qlin_squares_hold(zlmenv* env, std::int32_t m, const std::int32_t* square, const std::int32_t* factor,
                      const double* x, double tol) {
    std::int32_t t = 0;
    while (t < m && x[square[t]] - x[factor[t]] * x[factor[t]] <= tol) ++t;
    // The failing term was evaluated too, so it is charged: stopping at t = 2 of 5 costs 12 units,
    // a full pass over 5 costs 20.
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(t + (t < m ? 1 : 0)));
    return t == m ? 1 : 0;
}

// Works in two stages: each term against the tolerance first, then the summed effect of the misses
// on the objective. A missing record or point counts as holding.
int qlin_check_products(zlmenv* env, const zlmlp* lp, const double* x) {
    const miqp_side_record* side = lp != nullptr ? lp->miqp_side : nullptr;
    if (side == nullptr || x == nullptr) return 1;
    const double tol = param_dbl(env, kParamTermTol);
    int hold = 1;
    if (side->term_begin != nullptr) {
        // The auxiliary columns are the last ones of the LP, so only the columns before them have
        // term lists to walk.
        const std::int32_t n = lp->data->ncols - side->aux_columns;
        hold = qlin_products_hold(env, n, side->term_begin, side->term_count, side->term_partner, side->term_product,
                                  x, tol);
    } else if (side->squares > 0) {
        hold = qlin_squares_hold(env, side->squares, side->square_column, side->square_factor, x, tol);
    }
    if (hold == 0) return 0;
    return qlin_objective_error_small(env, lp, x) ? 1 : 0;
}

// Dereferences the side record without a test, so callers must make sure lp has one, as
// qlin_check_products does.
bool qlin_objective_error_small(zlmenv* env, const zlmlp* lp, const double* x) {
    const miqp_side_record* side = lp->miqp_side;
    const lp_data* d = lp->data;
    const double* scale = lp_is_scaled(lp) ? d->colscale : nullptr;
    // The products' misses weighed by their costs: how much worse the
    // point's true objective is than the relaxation's value, the node's
    // bound. A node is solved at its point only while that stays within
    // the gap the search closes to; products within their own tolerance
    // can miss by more than that in the objective, and closing such a node
    // proves nothing to the gap asked for.
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    double error = 0.0, value = 0.0;
    std::uint64_t work = 0;
    // Misses are summed with their signs, so they can cancel, and a sum below zero passes. When
    // minimising, a cost of 2 with the column at 8 and the exact product 9 adds 2; when
    // maximising, the same miss subtracts 2.
    auto miss = [&](std::int32_t w, double exact) { error += sense * unscaled(d->obj[w], scale, w) * (exact - x[w]); };
    if (side->term_begin != nullptr) {
        const std::int32_t n = d->ncols - side->aux_columns;
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int64_t q = side->term_begin[j]; q < side->term_begin[j] + side->term_count[j]; ++q, work += 3)
                if (side->term_partner[q] >= j && side->term_product[q] >= 0)
                    miss(side->term_product[q], x[j] * x[side->term_partner[q]]);
    } else {
        for (std::int32_t t = 0; t < side->squares; ++t, work += 3)
            miss(side->square_column[t], x[side->square_factor[t]] * x[side->square_factor[t]]);
    }
    for (std::int32_t j = 0; j < d->ncols; ++j) value += unscaled(d->obj[j], scale, j) * x[j];
    clk_charge_env(env, work + static_cast<std::uint64_t>(d->ncols));
    // The looser of the two gaps applies. With an absolute gap of 1e-6, a relative gap of 1e-4 and
    // a value of 1000, an error of up to 0.1 is accepted.
    const double gap = std::max(param_dbl(env, ZLM_PARAM_EPAGAP), param_dbl(env, ZLM_PARAM_EPGAP) * std::fabs(value));
    return error <= gap;
}

bool qlin_node_divisible(zlmenv* env, const zlmlp* lp) {
    const miqp_side_record* side = lp != nullptr ? lp->miqp_side : nullptr;
    if (side == nullptr) return false;
    const lp_data* d = lp->data;
    const double* scale = lp_is_scaled(lp) ? d->colscale : nullptr;
    const double min_width = param_dbl(env, kParamTermTol);
    auto wide = [&](std::int32_t j) {
        // Infinite bounds come through unscaled, so a column unbounded on either side counts as
        // wide.
        return unscaled(d->ub[j], scale, j) - unscaled(d->lb[j], scale, j) > min_width;
    };
    std::uint64_t work = 0;
    bool found = false;
    if (side->term_begin != nullptr) {
        const std::int32_t n = d->ncols - side->aux_columns;
        // A wide column without terms doesn't count, because splitting it would not tighten any
        // product.
        for (std::int32_t j = 0; j < n && !found; ++j, work += 2) found = side->term_count[j] > 0 && wide(j);
    } else {
        for (std::int32_t t = 0; t < side->squares && !found; ++t, work += 2) found = wide(side->square_factor[t]);
    }
    clk_charge_env(env, work);
    return found;
}

void qlin_repair_point(zlmenv* env, const miqp_side_record* side, std::int32_t n, double* x, const double* obj,
                       double* objective) {
    std::uint64_t work = 0;
    auto set = [&](std::int32_t p, double v) {
        // Needs the old x[p], so it must run before the assignment below. The objective is
        // adjusted, not recomputed: the caller has to pass in its value at the unrepaired x. Cost
        // 2 and a change from 8 to 9 add 2.
        if (obj != nullptr && objective != nullptr) *objective += obj[p] * (v - x[p]);
        x[p] = v;
    };
    if (side->term_begin != nullptr) {
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int64_t q = side->term_begin[j]; q < side->term_begin[j] + side->term_count[j]; ++q, work += 3)
                if (side->term_partner[q] >= j && side->term_product[q] >= 0)
                    set(side->term_product[q], x[j] * x[side->term_partner[q]]);
    } else {
        for (std::int32_t t = 0; t < side->squares; ++t, work += 4)
            set(side->square_column[t], x[side->square_factor[t]] * x[side->square_factor[t]]);
    }
    clk_charge_env(env, work);
}

void qlin_fix_integers(double tol, std::int32_t n, const char* ctype, double* lb, double* ub, const double* saved_lb,
                       const double* saved_ub, const double* x, const double* scale, std::int32_t* fixed,
                       detclock* ticks) {
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (ctype[j] == 'B' || ctype[j] == 'I') {
            const double r = std::round(x[j]);
            // A value away from every integer is kept as it is: rounding it
            // would move the point the polish starts from.
            lb[j] = ub[j] = std::fabs(r - x[j]) < tol ? r : x[j];
            ++k;
        } else {
            lb[j] = unscaled(saved_lb[j], scale, j);
            ub[j] = unscaled(saved_ub[j], scale, j);
        }
    }
    // Adds to the caller's count, which must therefore be initialised.
    if (fixed != nullptr) *fixed += k;
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(n));
}

// Has to run after qlin_fix_integers, which writes the saved bounds over every continuous column
// and would undo these fixings.
void qlin_fix_sos_zeros(double tol, const sos_data* sos, const char* ctype, double* lb, double* ub, const double* x,
                        const double* scale, detclock* ticks) {
    if (sos == nullptr) return;
    std::uint64_t work = 0;
    for (std::int32_t s = 0; s < sos->count; ++s)
        for (std::int64_t p = sos->begin[s]; p < sos->begin[s + 1]; ++p, work += 2) {
            const std::int32_t j = sos->index[p];
            if (ctype[j] != 'C' || !(std::fabs(x[j]) < tol)) continue;
            // Fixed at the value itself, not at zero, so the starting point stays within its
            // bounds.
            lb[j] = ub[j] = scale != nullptr ? x[j] / scale[j] : x[j];
        }
    clk_charge(ticks, work);
}

void qlin_fix_active_indicators(double tol, const ind_table* table, double* lb, double* ub, const double* saved_lb,
                                const double* saved_ub, const double* x, const double* scale, detclock* ticks) {
    if (table == nullptr) return;
    for (std::int32_t i = 0; i < table->count; ++i) {
        if ((table->disabled != nullptr && table->disabled[i] != 0) || table->state[i] == 5) continue;
        const double v = x[table->ind_col[i]];
        const std::int32_t st = table->state[i];
        // State 4 is active whatever the column's value. With tol 1e-5, state 1 needs a value such
        // as 1 and state -1 a value such as 0.
        const bool active = st == 4 || (st == 1 && v >= tol) || (st == -1 && v < tol);
        if (!active) continue;
        const std::int32_t j = table->target[i];
        const double l = unscaled(saved_lb[j], scale, j);
        const double u = unscaled(saved_ub[j], scale, j);
        const double rhs = table->rhs[i];
        const char sense = table->sense[i];
        // The saved bounds decide whether the row tightens anything, and the max and min keep the
        // tightest result when several indicators share a column. From saved bounds 0 and 10, an
        // 'L' row with right-hand side 4 sets the upper bound to 4, and a later one with 6 leaves
        // it there. This builds on bounds already in lb and ub, so the other fixings come first.
        if ((sense == 'E' || sense == 'G') && l < rhs) lb[j] = std::max(lb[j], rhs);
        if ((sense == 'E' || sense == 'L') && rhs < u) ub[j] = std::min(ub[j], rhs);
    }
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(table->count));
}

}  // namespace zelmo
