// Lifted flow cover: the base row read as a single-node flow set, a flow
// cover chosen by a greedy knapsack on the indicator slack per capacity, and
// the arcs outside the cover lifted with a sequence-independent function of
// the cover's capacities.
#include <algorithm>
#include <cmath>
#include <functional>

#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// Builds at most one cut from a base row by reading each column as an arc with a capacity, a flow
// and an indicator value; positive coefficients carry flow in, negative ones out. The arcs pass
// through one chain of steps on shared workspace scratch arrays: classify, choose and trim a
// cover, compute its excess lambda, set the cover's coefficients, lift the rest, map back to
// columns. The order is fixed, since mark bits and capacity lists change meaning along the way. A
// failed test leaves the output row empty, and cutgen_finish_cut takes the final decision.
constexpr double kInfCap = 1e20;
constexpr int kSelected = 1;
constexpr int kLMinus = 2;

}  // namespace

// Value at capacity u of a piecewise linear function that alternates flat stretches with slopes of
// -1. m holds running sums of capacities in descending order, z their corrections, and k must be
// at least 1. With m = {8, 14}, z = 0, n = 10 and lambda = 4, u = 3 gives 0, u = 7 gives 8 - 7 - 4
// = -3, and u = 9 gives -4 from the second entry.
double cutgen_flowcover_lift(const double* m, const double* z, std::int32_t k, detclock* ticks, double u,
                             double n, double lambda) {
    const double mk = m[k - 1];
    // Beyond n the value no longer depends on u.
    if (u > n) return mk - n - k * lambda;
    if (u > mk - lambda) return mk - u - k * lambda;
    // First i with M_i + 1e-10 - Z_i > u (k - 1 when none).
    std::int32_t lo = 0, hi = k - 1;
    // Halving is valid because m - z increases: each step of m exceeds lambda, while z stays
    // between 0 and lambda.
    while (lo < hi) {
        const std::int32_t mid = (lo + hi) / 2;
        if (m[mid] + 1e-10 - z[mid] > u) hi = mid;
        else lo = mid + 1;
        cutgen_charge(ticks, 1);
    }
    const std::int32_t i = lo;
    if (u > m[i] - lambda) return m[i] - u - (i + 1) * lambda;
    return -i * lambda;
}

// Returns 0 with or without a cut, so the caller has to look at whether out has entries; a nonzero
// value comes from the scratch reservation.
int cutgen_flowcover(zlmenv* env, cutgen_workspace* ws, const cutgen_row* base, const double* x,
                     cutgen_row* out, double* score, double v, detclock* ticks) {
    if (score != nullptr) *score = 0.0;
    cutgen_row_clear(out, ticks);
    if (int st = cutgen_scratch_reserve(env, ws, 0, 0, kCutgenScratchFlowCover)) return st;
    ticks = cutgen_counter(ticks);
    const double* lb = ws->lb_glob;
    const double* ub = ws->ub_glob;
    const std::int32_t* link = ws->vub_link;
    const std::int32_t n = base->nnz;
    std::int32_t* cls = ws->iscr[0];
    std::int32_t* cover = ws->iscr[4];
    std::int32_t* mark = ws->iscr[5];
    std::int32_t* order = ws->iscr[6];
    double* cap = ws->dscr[1];
    double* yv = ws->dscr[2];
    double* flow = ws->dscr[3];
    double* e = ws->dscr[4];
    double* sc = ws->dscr[5];  // sort keys first, then the flow coefficients s
    double* gc = ws->dscr[6];
    double* mlist = ws->dscr[7];
    double* zlist = ws->dscr[8];
    auto partner = [&](std::int32_t j) { return link != nullptr ? link[j] : -1; };

    bool fractional = false;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = base->ind[k];
        const double c = base->val[k];
        const double ac = std::fabs(c);
        // Flows are |c| * x and must not be negative, so one such column gives up the whole row.
        if (lb[j] < 0.0) return 0;
        if (ws->ctype[j] == 'B') {
            // A binary column is its own indicator: capacity |c|, flow |c| * x. The sign of cls
            // gives the direction, and magnitude 2 marks a binary.
            cls[k] = c > 0.0 ? 2 : -2;
            cap[k] = ac;
            yv[k] = x[j];
        } else {
            if (ub[j] < 1e-10) return 0;
            cls[k] = c > 0.0 ? 1 : -1;
            // Coefficient -3 with upper bound 5 gives capacity 15. A bound or product of 1e7 or
            // more counts as unlimited.
            cap[k] = ub[j] < 1e7 && ac * ub[j] < 1e7 ? ac * ub[j] : kInfCap;
            const std::int32_t p = partner(j);
            // Without a partner, or with one whose lower bound is already 1, the arc counts as
            // open.
            yv[k] = cutgen_partner_open(lb, p, 0.5) ? x[p] : 1.0;
        }
        flow[k] = ac * x[j];
        e[k] = 1e75;
        cover[k] = 0;
        mark[k] = 0;
        sc[k] = 0.0;
        gc[k] = 0.0;
        // With no indicator strictly between 0 and 1 the generator stops before choosing a cover.
        if (yv[k] > 1e-6 && yv[k] < 0.999999) fractional = true;
    }
    cutgen_charge(ticks, 6u * static_cast<std::uint64_t>(n));
    if (!fractional) return 0;

    // Initial cover: inflow arcs at their indicator capacity and unsaturated
    // outflow arcs.
    const double b = base->rhs;
    // bp becomes the rhs plus the finite outflow capacities. A cover has to exceed it by 1e-6,
    // which later makes lambda positive.
    double bp = b;
    double total = 0.0;
    for (std::int32_t k = 0; k < n; ++k) {
        if (cls[k] > 0) {
            if (flow[k] > 1e-6 && cap[k] < 9.99999e19) {
                // Cost of covering per unit of capacity: an arc of capacity 10 with indicator 0.4
                // has ratio 0.06.
                e[k] = (1.0 - yv[k]) / cap[k];
                if (flow[k] > cap[k] * yv[k] - 1e-6) {
                    cover[k] = 1;
                    total += cap[k];
                } else {
                    // Class 2 is a reserve of unsaturated inflow arcs, promoted to class 1 if the
                    // others fall short.
                    cover[k] = 2;
                }
            }
        } else if (cap[k] >= 9.99999e19) {
            // An unlimited outflow arc is preselected without entering bp or sel. The flip further
            // down then puts it outside the outflow cover, so its 1e20 never reaches the rhs.
            mark[k] = kSelected;
        } else {
            bp += cap[k];
            if (cap[k] > flow[k]) {
                cover[k] = 1;
                e[k] = yv[k] / cap[k];
                total += cap[k];
            }
        }
    }
    if (total < bp + 1e-6) {
        std::int32_t no = 0;
        for (std::int32_t k = 0; k < n; ++k) {
            if (cover[k] != 2) continue;
            // The key is the arc's distance from its indicator capacity.
            sc[k] = cap[k] * yv[k] - flow[k];
            order[no++] = k;
        }
        sort_dbl_index_by_key(no, sc, order, ticks);
        std::int32_t q = 0;
        for (; q < no && total < bp + 1e-6; ++q) {
            cover[order[q]] = 1;
            total += cap[order[q]];
        }
        if (total < bp + 1e-6) return 0;
    }

    // Greedy knapsack on the ratios.
    double sel = 0.0;
    std::int32_t no = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        if (cover[k] != 1) continue;
        // These arcs cost practically nothing, so they are taken before any sorting.
        if (e[k] < 1e-6) {
            mark[k] |= kSelected;
            sel += cap[k];
        } else {
            order[no++] = k;
        }
    }
    if (sel < bp + 1e-6) {
        sort_dbl_index_by_key(no, e, order, ticks);
        for (std::int32_t q = 0; q < no && sel < bp + 1e-6; ++q) {
            mark[order[q]] |= kSelected;
            sel += cap[order[q]];
        }
        if (sel < bp + 1e-6) return 0;
    }
    // Two sweeps in column order drop what the cover does not need, first
    // the arcs of ratio above 1e-6, then the others. A sweep changes only
    // its own arcs, so one scan lists both sweeps' arcs, the second one's
    // from the back of the order array, whose entries are spent.
    std::int32_t nlow = 0, nhigh = n;
    for (std::int32_t k = 0; k < n; ++k) {
        if (!(mark[k] & kSelected) || cap[k] >= 9.99999e19) continue;
        if (e[k] > 1e-6) order[--nhigh] = k;
        else order[nlow++] = k;
    }
    const auto drop = [&](std::int32_t k) {
        // Dropping keeps the excess above 1e-6. With bp = 10 and sel = 17, capacity 5 goes and
        // leaves 12; capacity 6 must then stay, since 6 would not reach 10.
        if (sel - cap[k] > bp + 1e-6) {
            mark[k] &= ~kSelected;
            sel -= cap[k];
        }
    };
    for (std::int32_t t = n - 1; t >= nhigh; --t) drop(order[t]);
    for (std::int32_t t = 0; t < nlow; ++t) drop(order[t]);
    // Selected outflow arcs are those outside the outflow cover; their
    // capacities go to the rhs.
    const double lambda = sel - bp;
    double rhs = b;
    for (std::int32_t k = 0; k < n; ++k) {
        if (cls[k] >= 0) continue;
        // From here on the bit means "in the outflow cover" for an outflow arc, the reverse of its
        // sense during selection; for inflow arcs it keeps its meaning.
        mark[k] ^= kSelected;
        if (mark[k] & kSelected) rhs += cap[k];
    }

    // n0 starts from the rhs before the cover terms change it and gains the capacities of the
    // remaining outflow arcs below.
    double min_c = 1e75, min_l = 1e75, sum_x = 0.0, n0 = rhs;
    std::int32_t nl = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        sc[k] = 0.0;
        gc[k] = 0.0;
        if (cls[k] > 0 && (mark[k] & kSelected)) {
            sc[k] = 1.0;
            if (cap[k] > lambda + 1e-6) {
                // Stands for the term (cap - lambda) * (1 - y), whose constant moves to the rhs.
                // Capacities 8 and 6 against b = 10 give lambda = 4, indicator coefficients -4 and
                // -2, and rhs 10 - 6 = 4.
                gc[k] = lambda - cap[k];
                min_c = std::fmin(min_c, cap[k]);
                mlist[nl++] = cap[k];
            } else {
                sum_x += cap[k];
            }
            rhs += gc[k];
        } else if (cls[k] < 0 && !(mark[k] & kSelected)) {
            n0 += cap[k];
            // Takes the smaller of the two amounts that may be subtracted, lambda * y or the flow.
            // With lambda = 4, y = 0.5 and flow 3, the indicator term subtracts 2 instead of 3.
            if (flow[k] >= yv[k] * lambda) {
                gc[k] = -lambda;
                mark[k] |= kLMinus;
                min_l = std::fmin(min_l, cap[k]);
                if (cap[k] > lambda + 1e-6) mlist[nl++] = cap[k];
            } else {
                sc[k] = -1.0;
                sum_x += cap[k];
            }
        }
    }
    // No capacity exceeds lambda, so the lifting function would have no entry to work on.
    if (nl == 0) return 0;
    // Plain values: any sort gives the one descending order.
    std::sort(mlist, mlist + nl, std::greater<double>());
    if (nl >= 4) cutgen_charge(ticks, 2u * static_cast<std::uint64_t>(nl));
    const std::int32_t kk = nl;
    for (std::int32_t i = 0; i < kk; ++i) zlist[i] = 0.0;
    double big_n = n0;
    if (min_c > min_l && lambda > sum_x) {
        std::int32_t p = 0;
        while (p < kk && !(mlist[p] < min_c)) ++p;
        if (p < kk - 1) {
            // Corrections accumulate the gaps between neighbouring capacities, capped at lambda -
            // sum_x. For capacities {12, 11, 9, 6}, min_c = 12, lambda = 5 and sum_x = 2 they are
            // 1, 3, 3 and 0.
            if (p > 0) zlist[p - 1] = std::fmin(std::fmin(lambda - sum_x, lambda), min_c - mlist[p]);
            for (std::int32_t i = p; i <= kk - 2; ++i) {
                const double prev = i > 0 ? zlist[i - 1] : 0.0;
                zlist[i] = std::fmin(std::fmin(lambda - sum_x, lambda), mlist[i] - mlist[i + 1] + prev);
            }
            if (sum_x == 0.0) {
                double s = 0.0;
                for (std::int32_t i = 0; i < p; ++i) s += mlist[i];
                big_n = s - lambda;
            }
        }
    }
    // Turns the capacities into the running sums the lifting function expects, {8, 6} into {8,
    // 14}; the single capacities are gone afterwards, so the corrections must be computed first.
    for (std::int32_t i = 1; i < kk; ++i) mlist[i] += mlist[i - 1];
    const double mk = mlist[kk - 1];

    for (std::int32_t k = 0; k < n; ++k) {
        const bool in_c1 = cls[k] > 0 && (mark[k] & kSelected);
        if (cls[k] < 0 && (mark[k] & kSelected)) {
            double g = cutgen_flowcover_lift(mlist, zlist, kk, ticks, cap[k], big_n, lambda);
            // A negative g goes on the indicator and into the rhs alike: at y = 1 the two cancel,
            // at y = 0 the cut tightens by -g.
            if (-g < 1e-6) g = 0.0;
            else rhs += g;
            sc[k] = 0.0;
            gc[k] = g;
        } else if (cls[k] == 2 && !in_c1) {
            // The flow of a binary is fixed by its indicator, so one lifted coefficient covers
            // both. Capacity 7 in the example of the lifting function gets 3.
            double g = -cutgen_flowcover_lift(mlist, zlist, kk, ticks, cap[k], big_n, lambda);
            if (g < 1e-6) g = 0.0;
            sc[k] = 0.0;
            gc[k] = g;
        } else if (cls[k] == 1 && !in_c1) {
            sc[k] = 0.0;
            gc[k] = 0.0;
            const double u = cap[k];
            // A smaller arc keeps both coefficients at 0 and stays out of the cut.
            if (u > mk - lambda + 1e-6) {
                if (big_n - 1e-6 > u) {
                    const double beta = mk - kk * lambda;
                    // The pair enters when it adds to the left side at the current point.
                    if (flow[k] - yv[k] * beta > 0.0) {
                        sc[k] = 1.0;
                        gc[k] = -beta;
                    }
                } else {
                    std::int32_t lo = 0, hi = kk - 1;
                    while (lo < hi) {
                        const std::int32_t mid = (lo + hi) / 2;
                        if (mlist[mid] >= u) hi = mid;
                        else lo = mid + 1;
                    }
                    if (u > mlist[lo] - lambda) {
                        const double beta = mlist[lo] - (lo + 1) * lambda;
                        if (flow[k] - beta > 0.0) {
                            sc[k] = 1.0;
                            gc[k] = -beta;
                        }
                    }
                }
            }
        }
    }
    double viol = -rhs;
    for (std::int32_t k = 0; k < n; ++k) viol += flow[k] * sc[k] + yv[k] * gc[k];
    cutgen_charge(ticks, 4u * static_cast<std::uint64_t>(n));
    // Written as a negation so that a NaN violation is refused too.
    if (!(viol > 0.0)) return 0;

    double cut_rhs = rhs;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = base->ind[k];
        const double ac = std::fabs(base->val[k]);
        const double s = sc[k], g = gc[k];
        bool bad = false;
        if (std::abs(cls[k]) == 1) {
            // s is per unit of flow, so |c| brings it back to the column's own scale.
            if (std::fabs(s) > 1e-6) cutgen_row_add_coef(out, j, ticks, ac * s);
            else bad = s < -1e-10;
            if (std::fabs(g) > 1e-6) {
                const std::int32_t p = partner(j);
                if (cutgen_partner_open(lb, p, 0.5)) cutgen_row_add_coef(out, p, ticks, g);
                else cut_rhs -= g;  // the indicator is fixed at 1
            } else {
                // Leaving out a tiny positive term relaxes a <= cut on nonnegative columns, but
                // leaving out a negative one would tighten it, so the cut is given up.
                bad = bad || g < -1e-10;
            }
        } else if (std::fabs(s) > 1e-6 || std::fabs(g) > 1e-6) {
            // A cover binary of capacity 8 with lambda = 4 ends at -4 + 8 = 4.
            cutgen_row_add_coef(out, j, ticks, g + ac * s);
        } else {
            bad = s < -1e-10 || g < -1e-10;
        }
        if (bad) {
            cutgen_row_clear(out, ticks);
            return 0;
        }
    }
    // Arcs may share an indicator, so the test is repeated on the summed coefficients.
    for (std::int32_t k = 0; k < out->nnz; ++k) {
        if (out->val[k] > -1e-6 && out->val[k] < -1e-10) {
            cutgen_row_clear(out, ticks);
            return 0;
        }
    }
    out->rhs = cut_rhs;
    out->status = base->status + 1;
    // A base row with nonzero status gets the stricter limit on the coefficient range. Without
    // rescaling, the score is the plain violation.
    cutgen_finish_cut(ws, out, x, v, base->status != 0 ? 1e6 : 1e8, false, score, ticks);
    return 0;
}

}  // namespace zelmo
