// Gomory mixed integer cuts on value-lattice coordinates, and strengthened
// integer rounding with a search over scalings.
#include <cmath>

#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/cuts/generators/cutgen_rounding.hpp"
#include "mip/value_lattice.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// Derives cuts by rounding a base row, either with the mixed integer formula in lattice steps or
// with a strengthened integer rounding whose divisor is searched for. Both first rewrite the row
// as slots, replacing some columns by their variable upper bound and a slack, then shift each slot
// to a bound so that its variable is nonnegative. The slot flag records the shift: 1 for the lower
// bound, -1 for the upper, -2 for a slack. After rounding, the flag steers the way back to
// columns, and cutgen_finish_cut accepts or clears the result. The partner array doubles as slot
// index meanwhile, so compact_slots must restore it before partners are read again.
double frac(double y) { return y - std::floor(y); }

// Resets the slot marks in the partner array and drops empty slots.
std::int32_t compact_slots(std::int32_t* map, std::int32_t* col, double* coef, std::int32_t* flag,
                           std::int32_t n, detclock* ticks) {
    std::int32_t w = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        // Must come before the skip below; otherwise a slot whose coefficient cancelled would
        // leave its mark in the shared partner array.
        if (map != nullptr && map[col[i]] < -1) map[col[i]] = -1;
        if (std::fabs(coef[i]) <= 1e-10) continue;
        col[w] = col[i];
        coef[w] = coef[i];
        flag[w] = flag[i];
        ++w;
    }
    clk_charge(ticks, 3u * static_cast<std::uint64_t>(n));
    return w;
}

// A VUB slack u x_p - x_j is integral only with an integral u.
bool slot_integer(char type, std::int32_t flag, double ub) {
    if (type == 'C') return false;
    // With u = 3 the slack of integer columns is integral, with u = 2.5 it need not be.
    return flag != -2 || ub == std::floor(ub);
}

}  // namespace

// Adds its terms to out without clearing it first, so the caller must pass an empty row. A return
// of 0 does not promise a cut.
int cutgen_gmi_lattice(zlmenv* env, cutgen_workspace* ws, const cutgen_row* base, const double* x,
                       const std::int32_t* bstat, const int* choice, double h, double v, cutgen_row* out,
                       double* score, detclock* ticks) {
    if (score != nullptr) *score = 0.0;
    if (int st = cutgen_scratch_reserve(env, ws, 0, 0, kCutgenScratchRounding)) return st;
    ticks = cutgen_counter(ticks);
    const double* lb = ws->lb_glob;
    const double* ub = ws->ub_glob;
    double* nlb = ws->dscr[3];
    double* nub = ws->dscr[4];
    double* ncoef = ws->dscr[5];
    char* ntype = ws->cscr0;
    std::int32_t* scol = ws->iscr[0];
    std::int32_t* sflag = ws->iscr[4];
    double* scoef = ws->dscr[1];
    const value_lattice* lat = ws->lattice;

    double rhs = 0.0;
    // Bounds and types come back indexed by column, coefficients by position in the base row.
    mpre_lattice_row_to_steps(lat, lb, ub, ws->ctype, nullptr, base->nnz, base->rhs, base->ind, base->val, nlb,
                              nub, ntype, nullptr, &rhs, ncoef, ticks);

    std::int32_t* map = ws->vub_link;
    std::int32_t ns = 0;
    for (std::int32_t k = 0; k < base->nnz; ++k) {
        const std::int32_t j = base->ind[k];
        const double c = ncoef[k];
        const std::int32_t p = map != nullptr && map[j] >= 0 ? map[j] : -1;
        // Substitutes only where the variable bound is tight at x, within 1e-6. The slack is then
        // practically 0 there, which the shifting loop relies on.
        const bool sub = p >= 0 && ws->ctype[j] != 'B' && lb[j] < 1e-10 && ub[j] < 1e7 && nlb[j] < 1e-10 &&
                         nub[j] < 1e7 && (choice == nullptr || choice[j] != 0) &&
                         mpre_lattice_offset(lat, j) == 0.0 && (bstat == nullptr || bstat[p] != 1) &&
                         ub[j] * x[p] - x[j] < 1e-6;
        // A substitution may take two slots, and the slot arrays are filled up to dim. The partner
        // need not occur in the base row, so its bounds and type are set here.
        if (sub && ns + 2 <= ws->dim) {
            nlb[p] = lb[p];
            nub[p] = ub[p];
            ntype[p] = ws->ctype[p];
            // Uses x_j = u * x_p - s: coefficient 2 with u = 5 becomes 10 on the partner and -2 on
            // the slack.
            cutgen_slot_add(map, scol, scoef, sflag, &ns, p, c * nub[j], 1);
            cutgen_slot_add(map, scol, scoef, sflag, &ns, j, -c, -2);
        } else {
            cutgen_slot_add(map, scol, scoef, sflag, &ns, j, c, 1);
        }
    }
    clk_charge(ticks, 4u * static_cast<std::uint64_t>(base->nnz));
    ns = compact_slots(map, scol, scoef, sflag, ns, ticks);

    for (std::int32_t i = 0; i < ns; ++i) {
        if (sflag[i] == -2) continue;  // the VUB slack stays at 0
        const std::int32_t j = scol[i];
        bool upper;
        // A choice of 0 forces the lower bound and values other than 0 and 1 the upper; 1, or no
        // choice array, leaves it to the bounds and x.
        if (choice != nullptr && choice[j] != 1) {
            upper = choice[j] != 0;
        } else if (lb[j] > -1e7 && nlb[j] > -1e7) {
            // The lower bound is the default; the upper one is taken when x sits on it.
            upper = ub[j] < 1e7 && nub[j] < 1e7 && x[j] >= ub[j] - 1e-10;
        } else if (ub[j] < 1e7 && nub[j] < 1e7) {
            upper = true;
        } else {
            return 0;
        }
        const double bound = upper ? nub[j] : nlb[j];
        if (std::fabs(bound) >= 1e20) return 0;
        // Coefficient 3 shifted to an upper bound of 4 lowers the rhs by 12 and turns into -3.
        rhs -= scoef[i] * bound;
        if (upper) {
            scoef[i] = -scoef[i];
            sflag[i] = -1;
        }
    }
    const double f0 = frac(rhs);
    // Keeps f0 at least h away from 0 and 1. Both 1 / f0 and 1 / (1 - f0) occur below, so a small
    // h allows large coefficients.
    if (!(h <= f0 && h <= 1.0 - f0)) return 0;

    // The cut is built in negated form, a sum of nonpositive terms <= -1.
    double r = -1.0;
    for (std::int32_t i = 0; i < ns; ++i) {
        const std::int32_t j = scol[i];
        const double c = scoef[i];
        double q;
        if (slot_integer(ntype[j], sflag[i], nub[j])) {
            const double fj = frac(c);
            // With f0 = 0.4, fractions 0.2 and 0.7 both give -0.5. The two branches meet at -1
            // where fj = f0.
            q = fj < f0 ? -fj / f0 : (fj - 1.0) / (1.0 - f0);
        } else {
            // A continuous slot has no fraction to exploit: with f0 = 0.4, coefficients 2 and -3
            // both give -5.
            q = c > 0.0 ? -c / f0 : c / (1.0 - f0);
        }
        if (!(q < -1e-10)) continue;
        if (sflag[i] == 1) {
            cutgen_row_add_coef(out, j, ticks, q);
            // Undoes the shift: q = -0.5 with lower bound 2 takes the rhs from -1 to -2.
            r += q * nlb[j];
        } else if (sflag[i] == -1) {
            cutgen_row_add_coef(out, j, ticks, -q);
            r -= q * nub[j];
        } else {
            // Expands the slack into u * x_p - x_j. It has no constant, so r stays as it is.
            cutgen_row_add_coef(out, ws->vub_link[j], ticks, q * nub[j]);
            cutgen_row_add_coef(out, j, ticks, -q);
        }
    }
    out->rhs = r;
    out->status = base->status + 1;
    cutgen_row_from_lattice(out, lat, ticks);
    // Set again so that the status holds whatever the conversion back to the original columns does
    // to it.
    out->status = base->status + 1;
    // With rescaling, the largest coefficient becomes 1 and the score is the violation relative to
    // it. A coefficient range beyond the limit clears the cut at once, without trying to drop
    // small entries.
    cutgen_finish_cut(ws, out, x, v, base->status != 0 ? 1e4 : 1e8, true, score, ticks);
    return 0;
}

// Shifts the slots, collects candidate divisors from integer columns away from their bounds, rates
// each divisor by the cut it would give, and builds the cut for the best one alone. As in the
// lattice variant, out must arrive empty.
int cutgen_strong_cg(zlmenv* env, cutgen_workspace* ws, const cutgen_row* base, const double* x,
                     cutgen_row* out, double* score, double a, double h, double v, detclock* ticks) {
    if (score != nullptr) *score = 0.0;
    if (int st = cutgen_scratch_reserve(env, ws, 0, 0, kCutgenScratchRounding)) return st;
    ticks = cutgen_counter(ticks);
    const double* lb = ws->lb_glob;
    const double* ub = ws->ub_glob;
    std::int32_t* scol = ws->iscr[0];
    std::int32_t* sflag = ws->iscr[4];
    std::int32_t* cand = ws->iscr[5];
    double* scoef = ws->dscr[1];
    double* tv = ws->dscr[2];  // transformed value per column
    double* vals = ws->dscr[3];
    double* gk = ws->dscr[4];
    std::int32_t* map = ws->vub_link;

    std::int32_t ns = 0;
    for (std::int32_t k = 0; k < base->nnz; ++k) {
        const std::int32_t j = base->ind[k];
        const double c = base->val[k];
        const std::int32_t p = map != nullptr && map[j] >= 0 ? map[j] : -1;
        // Restricted to c < 0, so that the slack gets the positive coefficient -c and can be left
        // out of a <= row if it is not integral. Unlike in the lattice variant, the bound need not
        // be tight.
        if (p >= 0 && c < 0.0 && ws->ctype[j] != 'B' && lb[j] < 1e-10 && ub[j] < 1e7 && ns + 2 <= ws->dim) {
            cutgen_slot_add(map, scol, scoef, sflag, &ns, p, c * ub[j], 1);
            tv[p] = x[p];
            cutgen_slot_add(map, scol, scoef, sflag, &ns, j, -c, -2);
            tv[j] = ub[j] * x[p] - x[j];
        } else {
            cutgen_slot_add(map, scol, scoef, sflag, &ns, j, c, 1);
            tv[j] = x[j];
        }
    }
    clk_charge(ticks, 4u * static_cast<std::uint64_t>(base->nnz));
    ns = compact_slots(map, scol, scoef, sflag, ns, ticks);

    double rhs = base->rhs;
    std::int32_t nc = 0;
    for (std::int32_t i = 0; i < ns; ++i) {
        const std::int32_t j = scol[i];
        if (sflag[i] == -2) {
            if (slot_integer(ws->ctype[j], -2, ub[j]) && lb[j] + 1e-5 < tv[j] && tv[j] < ub[j] - 1e-5) {
                vals[nc] = std::fabs(scoef[i]);
                cand[nc++] = i;
            }
            continue;
        }
        const double c = scoef[i];
        bool comp;
        if (ws->ctype[j] == 'C') {
            // A continuous column is shifted so that its coefficient turns positive; dropping the
            // nonnegative term later then only relaxes the row. That needs a finite bound on the
            // matching side.
            if (c > 0.0 && !(lb[j] > -1e7)) return 0;
            if (c < 0.0 && !(ub[j] < 1e7)) return 0;
            comp = c < 0.0;
        } else if (lb[j] > -1e7) {
            // a sets the switching point between the bounds: with a = 0.5 and bounds 0 and 10, x =
            // 7 is complemented.
            comp = ub[j] < 1e7 && x[j] >= lb[j] * (1.0 - a) + ub[j] * a;
        } else if (ub[j] < 1e7) {
            comp = true;
        } else {
            return 0;
        }
        // Kept aside because tv[j] is overwritten, while the test for candidates needs the
        // unshifted value.
        const double xv = tv[j];
        if (comp) {
            tv[j] = ub[j] - xv;
            scoef[i] = -c;
            sflag[i] = -1;
            rhs -= c * ub[j];
        } else {
            tv[j] = xv - lb[j];
            rhs -= c * lb[j];
        }
        if (ws->ctype[j] != 'C' && lb[j] + 1e-5 < xv && xv < ub[j] - 1e-5) {
            vals[nc] = std::fabs(scoef[i]);
            cand[nc++] = i;
        }
    }
    if (nc == 0) return 0;
    // Distinct scaling values (sorted increasingly, within 0.01 merged),
    // thinned to at most 25.
    for (std::int32_t k = 0; k < nc; ++k) gk[k] = vals[k];
    sort_dbl_asc(nc, gk, ticks);
    std::int32_t nk = 0;
    double prev = 0.0;
    for (std::int32_t k = 0; k < nc; ++k) {
        // Compares with the previous value, not the last one kept, so 1.000, 1.008 and 1.016 merge
        // into 1.000.
        if (k == 0 || gk[k] > prev + 0.01) gk[nk++] = gk[k];
        prev = gk[k];
    }
    if (nk > 25) {
        std::int32_t w = 0;
        // Picks evenly spread positions: 40 values are read at 0, 2, 3, 5 and so on up to 38,
        // which makes 25. Reads stay at or ahead of writes, so thinning in place works.
        for (std::int32_t i = 0; static_cast<double>(i) * nk / 25.0 < nk - 0.5; ++i)
            gk[w++] = gk[static_cast<std::int32_t>(std::floor(0.5 + static_cast<double>(i) * nk / 25.0))];
        nk = w;
    }

    // Gives the integer K with 1 / (K + 1) <= f0 < 1 / K, up to the tolerance: f0 = 0.4 yields 2,
    // f0 = 0.5 yields 1. The 1e-6 stops round-off in 1 / f0 from raising K.
    auto kvalue = [](double f0) { return static_cast<int>(std::ceil(1.0 / f0 - 1e-6) - 1.0); };

    // The candidates' coefficients and values side by side, so that the
    // search reads them in order; the roundings of one scaling go into a
    // loop of their own, where their divisions overlap, and are summed
    // after it in candidate order, as one loop would sum them.
    double* ccoef = ws->dscr[5];
    double* cval = ws->dscr[6];
    double* cround = ws->dscr[7];
    for (std::int32_t k = 0; k < nc; ++k) {
        ccoef[k] = scoef[cand[k]];
        cval[k] = tv[scol[cand[k]]];
    }
    // The bar a divisor has to beat. best_d = 0 can stand for "none found", since compacted
    // coefficients, and so the divisors, exceed 1e-10 in size.
    double best = std::fmax(1e-10, std::fabs(v) - 1e-10);
    double best_d = 0.0;
    // Four multipliers on at most 25 values mean no more than 100 divisors.
    for (double mult = 1.0; mult <= 8.0; mult *= 2.0) {
        for (std::int32_t q = 0; q < nk; ++q) {
            const double d = mult * gk[q];
            const double f0 = frac(rhs / d);
            if (!(h <= f0 && h <= 1.0 - f0)) continue;
            const int big_k = kvalue(f0);
            cutgen_scg_round_list(ccoef, cround, nc, d, f0, big_k);
            double sum = 0.0, gmax = 0.0;
            for (std::int32_t k = 0; k < nc; ++k) {
                const double g = cround[k];
                if (std::fabs(g) <= 1e-10) continue;
                sum += g * cval[k];
                // gmax is never NaN, so this is fmax without its call.
                const double ag = std::fabs(g);
                gmax = ag > gmax ? ag : gmax;
            }
            clk_charge(ticks, 4u * static_cast<std::uint64_t>(nc));
            // Violation per unit of the largest rounded coefficient. It sums over the candidates
            // alone, so it is an estimate; cutgen_finish_cut measures the full cut.
            const double m = (sum - std::floor(rhs / d)) / std::fmax(1e-10, gmax);
            // Strict, so a tie keeps the divisor tried first.
            if (m > best) {
                best = m;
                best_d = d;
            }
        }
    }
    if (best_d == 0.0) return 0;

    const double d = best_d;
    const double f0 = frac(rhs / d);
    const int big_k = kvalue(f0);
    // With rhs = 7.5 and d = 2 the quotient 3.75 rounds down to 3, and f0 is 0.75.
    double r = std::floor(rhs / d);
    for (std::int32_t i = 0; i < ns; ++i) {
        const std::int32_t j = scol[i];
        // Slots that are not integral have positive coefficients and nonnegative variables by now,
        // so skipping them leaves a valid <= row to round.
        if (!slot_integer(ws->ctype[j], sflag[i], ub[j])) continue;
        const double g = cutgen_scg_round(scoef[i], d, f0, big_k);
        if (std::fabs(g) <= 1e-10) continue;
        if (sflag[i] == 1) {
            cutgen_row_add_coef(out, j, ticks, g);
            r += g * lb[j];
        } else if (sflag[i] == -1) {
            cutgen_row_add_coef(out, j, ticks, -g);
            // A complemented slot with g = 2 and upper bound 5 becomes -2 on the column and lowers
            // the rhs by 10.
            r -= g * ub[j];
        } else {
            cutgen_row_add_coef(out, ws->vub_link[j], ticks, g * ub[j]);
            cutgen_row_add_coef(out, j, ticks, -g);
        }
    }
    out->rhs = r;
    out->status = base->status + 1;
    cutgen_finish_cut(ws, out, x, v, base->status != 0 ? 1e4 : 1e8, false, score, ticks);
    return 0;
}

}  // namespace zelmo
