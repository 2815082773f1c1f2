// Two primitives on one column: the bounds its rows imply through the row
// activity bounds, and dropping one of its bounds with the activities kept
// in step.
#include <algorithm>
#include <cmath>

#include "mip/value_lattice.hpp"
#include "presolve/lp_reductions.hpp"

namespace zelmo {

namespace {

bool is_continuous(char type) { return type == 'C' || type == 'c'; }

// Rounds a lower (up) or upper (down) value onto the column's lattice.
double lattice_up(double v, double step, double offset, double t) {
    // The slack t counts in steps, not in units of v, so a v just above a lattice point stays on
    // it. With step 3 and offset 1, v = 5 gives 1 + 3 * ceil(1.333 - t) = 7.
    return offset + step * std::ceil((v - offset) / step - t);
}
double lattice_down(double v, double step, double offset, double t) {
    return offset + step * std::floor((v - offset) / step + t);
}

}  // namespace

// Intersects what each active row implies into lo and hi, rounds them, then may tighten them
// further by cost. The activities in ps must have been built from the same lb[j] and ub[j] passed
// here, since the column's own share is taken back out with them. The results are not clipped to
// those bounds, stay infinite where nothing implies a bound, and may cross.
void pre_single_column_implied_bounds(const presolve_state* ps, std::int32_t j, char type,
                                      std::int32_t lattice, const double* lb, const double* ub,
                                      double* lo_out, double* hi_out, std::int32_t cost,
                                      detclock* counter) {
    const double l = lb[j], u = ub[j];
    double lo = -kPreInf, hi = kPreInf;
    const std::int64_t beg = ps->col_beg[j], end = ps->col_end[j];
    for (std::int64_t p = beg; p < end; ++p) {
        const std::int32_t i = ps->row_ind[p];
        const double a = ps->mat_val[p];
        if (ps->row_len[i] <= 0 || std::fabs(a) <= 1e-10) continue;
        const char s = ps->sense[i];
        // With one infinite contribution the row still bounds the column when
        // that contribution is the column's own.
        if ((s == 'L' || s == 'E') && ps->act_min_inf[i] <= 1) {
            // act_min sums finite contributions only, so adding back the column's own leaves the
            // minimum of the others. For 2x + 3y <= 12 with x in [0, 10] and y in [1, 4], act_min
            // is 3; for y, r = 9 + 3 = 12 and hi = 4.
            double r = ps->rhs[i] - ps->act_min[i];
            const bool one = ps->act_min_inf[i] == 1;
            if (a < 0) {
                // A single infinite contribution while u is finite belongs to another column, so
                // the row implies nothing here.
                if (!(one && u < kPreInf)) {
                    if (u < kPreInf) r += a * u;
                    lo = std::max(lo, r / a);
                }
            } else if (!(one && l > -kPreInf)) {
                if (l > -kPreInf) r += a * l;
                hi = std::min(hi, r / a);
            }
        }
        if ((s == 'E' || s == 'G') && ps->act_max_inf[i] <= 1) {
            double r = ps->rhs[i] - ps->act_max[i];
            const bool one = ps->act_max_inf[i] == 1;
            if (a > 0) {
                // Dividing by a positive a keeps the direction of the >= side, hence a lower
                // bound; a negative a turns it into an upper one.
                if (!(one && u < kPreInf)) {
                    if (u < kPreInf) r += a * u;
                    lo = std::max(lo, r / a);
                }
            } else if (!(one && l > -kPreInf)) {
                if (l > -kPreInf) r += a * l;
                hi = std::min(hi, r / a);
            }
        }
    }
    std::uint64_t units = 4 * static_cast<std::uint64_t>(end - beg);

    const bool integer = !is_continuous(type);
    double step = 0.0, offset = 0.0;
    if (lattice && ps->col_lattice != nullptr) {
        step = ps->col_lattice->entries[2 * j];
        offset = ps->col_lattice->entries[2 * j + 1];
    }
    const double t = std::max(1e-5, ps->int_tol);
    // The value -1 marks a continuous column and switches off the integer rounding after the
    // lattice step.
    const double d = integer ? 1e-5 : -1.0;
    auto round_both = [&](double& vlo, double& vhi) {
        if (integer) {
            // The 1e-5 keeps noise from costing a whole unit: 3.999995 becomes 4, not 3.
            if (vhi < kPreInf) vhi = std::floor(vhi + 1e-5);
            if (vlo > -kPreInf) vlo = std::ceil(vlo - 1e-5);
        }
        if (step > 0) {
            if (std::fabs(vlo) < kPreInf) {
                vlo = lattice_up(vlo, step, offset, t);
                if (d >= 0 && vlo > -kPreInf) vlo = std::ceil(vlo - d);
            }
            if (std::fabs(vhi) < kPreInf) {
                vhi = lattice_down(vhi, step, offset, t);
                if (d >= 0 && vhi < kPreInf) vhi = std::floor(vhi + d);
            }
        }
    };
    round_both(lo, hi);

    const std::int32_t aux = ps->col_aux != nullptr ? ps->col_aux[j] : 0;
    // Unlike the row part, this step may cut off feasible points; it relies on the cost giving no
    // reason to go past L or U.
    if (cost && (aux & 0x36db6) == 0) {
        // L: above it every row the column helps is redundant; U: below it
        // every row the column hurts is.
        double L = l, U = u;
        for (std::int64_t p = beg; p < end; ++p) {
            const std::int32_t i = ps->row_ind[p];
            const double a = ps->mat_val[p];
            if (a == 0.0 || ps->row_len[i] <= 0) continue;
            const char s = ps->sense[i];
            if (s == 'L' || s == 'E') {
                if (ps->act_max_inf[i] == 0) {
                    const double sl = ps->act_max[i] - ps->rhs[i];
                    // For 2x + y <= 10 with x in [0, 6] and y in [0, 4], act_max is 16 and sl is
                    // 6, so U = 6 - 6 / 2 = 3: at x <= 3 the row holds for every y.
                    if (a > 0) U = std::min(U, u - sl / a);
                    else L = std::max(L, l + sl / (-a));
                } else if (a < 0) {
                    // An infinite maximum means no finite value makes the row redundant; max keeps
                    // L infinite through later rows, and the test L < hi then fails.
                    L = kPreInf;
                } else {
                    U = -kPreInf;
                }
            }
            if (s == 'E' || s == 'G') {
                if (ps->act_min_inf[i] == 0) {
                    const double sl = ps->rhs[i] - ps->act_min[i];
                    if (a > 0) L = std::max(L, l + sl / a);
                    else U = std::min(U, u + sl / a);
                } else if (a > 0) {
                    L = kPreInf;
                } else {
                    U = -kPreInf;
                }
            }
        }
        units += 4 * static_cast<std::uint64_t>(end - beg);
        const double c = ps->obj[j] * ps->obj_sense;
        // With a cost that is not negative in minimization form, moving above L gains nothing, so
        // hi can come down to it. Rounding goes upwards to stay in the redundant range.
        if (c > -1e-10 && L < hi && L > -2.1e9) {
            if (integer) L = std::ceil(L - 1e-5);
            if (step > 0 && std::fabs(L) < kPreInf) L = lattice_up(L, step, offset, t);
            hi = std::min(hi, L);
        }
        // At near-zero cost both branches can run. Capping U by the lowered hi stops lo from
        // passing it: L = 3 and U = 5 leave both bounds at 3.
        U = std::min(U, hi);
        if (c < 1e-10 && lo < U && U < 2.1e9) {
            if (integer) U = std::floor(U + 1e-5);
            if (step > 0 && std::fabs(U) < kPreInf) U = lattice_down(U, step, offset, t);
            lo = std::max(lo, U);
        }
        round_both(lo, hi);
    }
    clk_charge(counter, units);
    *lo_out = lo;
    *hi_out = hi;
}

void pre_relax_column_bound(presolve_state* ps, std::int32_t j, std::int32_t side,
                            detclock* counter) {
    double* bound = side ? &ps->ub[j] : &ps->lb[j];
    // A bound already infinite is in the counts, so going on would count it twice.
    if (side ? *bound >= kPreInf : *bound <= -kPreInf) return;
    const double v = *bound;
    *bound = side ? kPreInf : -kPreInf;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t i = ps->row_ind[p];
        if (ps->row_len[i] <= 0) continue;
        const double a = ps->mat_val[p];
        // The upper bound feeds the maximum for a positive coefficient, the
        // lower bound the minimum; the other way round for a negative one.
        const bool to_max = side ? a > 0 : a <= 0;
        if (to_max) {
            // The contribution moves from the finite sum to the count. Dropping x <= 6 from 2x + y
            // with y <= 4 takes act_max from 16 to 4 and raises act_max_inf by one.
            ++ps->act_max_inf[i];
            ps->act_max[i] -= a * v;
        } else {
            ++ps->act_min_inf[i];
            ps->act_min[i] -= a * v;
        }
    }
    clk_charge(counter, 3 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]));
}

}  // namespace zelmo
