// The lifted cover separator of a binary knapsack row: terms at integral
// point values are fixed, a packing of the fractional terms is lifted with
// the others (falling back to the single-term and extended cover
// inequalities when that is not violated enough), and the fixed terms are
// lifted back in, those at one exactly through the lifting table, those at
// zero through the LP bound of the cut's left-hand side.
#include <algorithm>
#include <cmath>

#include "env/errors.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/covers/cover_internal.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Table entries start at this value, meaning no subset reaches that coefficient sum; it has to
// stay above any capacity the entries are compared with.
constexpr double kUnreachable = 1e37;
constexpr double kMinViolation = 0.1;

// kcover_select's findings.
struct selection {
    // Set once the fractional weights together reach a; while it is false the caller gives up,
    // whatever the other fields say.
    bool cover = false;
    double sigma_s = 0.0;
    // Left side of the single-term inequality at the point, or 0 when it is not above
    // kMinViolation.
    double viol_single = 0.0;
    // Amount by which the extended cover inequality is violated, or 0 when that is not above
    // kMinViolation.
    double viol_ext = 0.0;
    std::int32_t ns = 0;  // the packing S: its terms at the front of the cut
    std::int32_t nr = 0;  // the rest R, in order, in rest[]
};

// Packing and alternatives over the fractional list (reordered and
// shortened: S leaves it, R stays in rest).
selection select(cover_terms& t, std::int32_t* frac, std::int32_t nf, double a, cover_cut& cut,
                 std::int32_t* rest, detclock* ticks) {
    // The second sort decides the order, so the list ends up by decreasing point value; the sort
    // by weight can only influence ties.
    selection s;
    t.sort_by(frac, nf, t.w, true, ticks);
    t.sort_by(frac, nf, t.y, true, ticks);
    double single = 0.0;
    // A term as heavy as a cannot be one in the capacity that is left, so the sum of such terms is
    // at most 0 and its value at the point is the violation itself.
    for (std::int32_t i = 0; i < nf; ++i)
        if (t.w[frac[i]] >= a) single += t.y[frac[i]];
    s.viol_single = single > kMinViolation ? single : 0.0;
    double e = 0.0, sigma = 0.0;
    std::int32_t i = 0;
    for (; i < nf; ++i) {
        e += t.w[frac[i]];
        sigma += t.y[frac[i]];
        if (e >= a) break;
    }
    if (i == nf) return s;
    s.cover = true;
    std::int32_t h = 0;
    double o = 0.0;
    // Walking back from the last term taken, a term is dropped when the others still reach a. With
    // a = 10 and weights 6, 3, 5 in list order, e is 14: 5 stays (9 < 10), 3 goes (11 >= 10) and 6
    // stays, so h = 2, e = 11 and o = 6.
    for (std::int32_t k = i; k >= 0; --k) {
        const std::int32_t q = frac[k];
        if (e - t.w[q] >= a) {
            e -= t.w[q];
            sigma -= t.y[q];
        } else {
            ++h;
            o = std::max(o, t.w[q]);
        }
    }
    for (std::int32_t k = i + 1; k < nf; ++k) {
        const std::int32_t q = frac[k];
        // A term joins when it can replace the heaviest kept term and the set still reaches a.
        // Then e becomes the weight after that swap, which makes the test stricter for later
        // terms. From e = 11 and o = 6, a weight of 5 joins (5 + 5 >= 10) and e falls to 10; a
        // following 5.5 does not (5.5 + 4 < 10).
        if (t.w[q] + (e - o) >= a) {
            e -= std::max(o - t.w[q], 0.0);
            sigma += t.y[q];
        }
    }
    s.viol_ext = sigma > h - 1 + kMinViolation ? sigma - (h - 1) : 0.0;
    double u = 0.0;
    for (std::int32_t k = 0; k < nf; ++k) {
        const std::int32_t q = frac[k];
        // The strict test keeps the weight of S below a, so the slack a - P[l] that kcover_lifted
        // computes is positive. A term that does not fit is passed over and lighter ones after it
        // may still enter.
        if (u + t.w[q] < a) {
            u += t.w[q];
            s.sigma_s += t.y[q];
            cut.add(q, 1.0);
            ++s.ns;
        } else {
            rest[s.nr++] = q;
        }
    }
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(nf));
    return s;
}

// The extended cover of the fractional terms (decreasing weight, then
// decreasing point value).
void extended_cover(cover_terms& t, std::int32_t* frac, std::int32_t nf, double cap, cover_cut& cut, detclock* ticks) {
    t.sort_by(frac, nf, t.w, true, ticks);
    t.sort_by(frac, nf, t.y, true, ticks);
    double e = 0.0;
    std::int32_t j = 0;
    for (; j < nf; ++j) {
        e += t.w[frac[j]];
        if (e >= cap) break;
    }
    // The cut stays empty here, which the caller detects through cut.n.
    if (j == nf) return;
    double u = 0.0;
    std::int32_t kept = 0;
    for (std::int32_t k = j; k >= 0; --k) {
        const std::int32_t q = frac[k];
        if (e - t.w[q] >= cap) {
            e -= t.w[q];
        } else {
            cut.add(q, 1.0);
            ++kept;
            u = std::max(u, t.w[q]);
        }
    }
    for (std::int32_t k = j + 1; k < nf; ++k) {
        const std::int32_t q = frac[k];
        if (e - u + t.w[q] >= cap) {
            cut.add(q, 1.0);
            e -= std::max(u - t.w[q], 0.0);
        }
    }
    // Any kept-many of the chosen terms reach the capacity, so at most kept - 1 of them can be
    // one. Two kept terms of weights 6 and 5 plus an extension term of weight 5 under capacity 10
    // give a right-hand side of 1.
    cut.rhs = kept - 1;
}

}  // namespace

// Makes room for g doubles, at least doubling the table up to kCoverTableLimit so that repeated
// small requests seldom reallocate. Both a request over the limit and a failed allocation give
// kCoverTableFull, leaving the recorded pointer and capacity as they were. On success the table
// may have moved, so callers must read ws->twon again.
int kcover_table_reserve(zlmenv* env, cutgen_workspace* ws, std::int64_t g) {
    if (g <= ws->twon_cap) return 0;
    if (g > kCoverTableLimit) return kCoverTableFull;
    std::int64_t cap = g > 2 * static_cast<std::int64_t>(ws->twon_cap) ? g : 2 * static_cast<std::int64_t>(ws->twon_cap);
    if (g > kCoverTableLimit / 2) cap = kCoverTableLimit;
    cap = std::min<std::int64_t>(cap, kCoverTableLimit);
    const std::uint64_t bytes = static_cast<std::uint64_t>(cap) * sizeof(double);
    void* p = ws->twon != nullptr ? mem_env_realloc(env, ws->twon, bytes) : mem_env_alloc(env, bytes);
    if (p == nullptr) return kCoverTableFull;
    ws->twon = static_cast<double*>(p);
    ws->twon_cap = static_cast<std::int32_t>(cap);
    return 0;
}

// Splits the terms by their value at the point. zero_one has k slots and serves two lists: zeros
// grow from the front, ones grow backwards from the end. The residual is b less the weights fixed
// at one.
void kcover_partition(std::int32_t n, const std::int32_t* cols, const double* w, const std::int32_t* comp,
                      const double* x, std::int32_t k, double b, double eps, std::int32_t* nfrac, std::int32_t* nzero,
                      std::int32_t* none, std::int32_t* frac, std::int32_t* zero_one, double* residual,
                      double* tolerance, detclock* ticks) {
    double c = b, wf = 0.0;
    *nfrac = *nzero = *none = 0;
    for (std::int32_t q = 0; q < n; ++q) {
        // From here on a complemented term counts as 1 - x, so that weights are positive and a
        // value near one means the term uses capacity.
        const double y = comp[q] ? 1.0 - x[cols[q]] : x[cols[q]];
        if (y < eps) {
            // A term at one is fixed only while capacity remains after it. With b = 10 and two
            // terms at one of weights 6 and 5, the first leaves c = 4 and the second is treated as
            // fractional, which keeps the residual positive.
            zero_one[(*nzero)++] = q;
        } else if (y > 1.0 - eps && c > w[q] + 1e-6) {
            zero_one[k - 1 - (*none)++] = q;
            c -= w[q];
        } else {
            frac[(*nfrac)++] = q;
            wf += w[q];
        }
    }
    // The tolerance grows with the residual: c = 4 gives 4e-6, while c up to 1 gives 1e-6.
    const double tol = c > 1 ? 1e-6 * std::fabs(c) : 1e-6;
    // If the fractional weights cannot exceed the residual there is no cover among them; a count
    // of zero tells the caller to stop.
    if (wf < c + tol) *nfrac = 0;
    *residual = c;
    *tolerance = tol;
    if (ticks != nullptr) clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
}

// Overwrites key, so nothing held there survives the call. The array by is indexed by the term
// positions in list, not by the place in the list.
void cover_terms::sort_by(std::int32_t* list, std::int32_t len, const double* by, bool desc, detclock* ticks) {
    if (len < 2) return;
    for (std::int32_t i = 0; i < len; ++i) key[i] = by[list[i]];
    if (desc)
        sort_dbl_desc_int(len, key, list, ticks);
    else
        sort_dbl_asc_int(len, key, list, ticks);
}

void cover_terms::order_fixed(std::int32_t* list, std::int32_t len, const double* colkey, detclock* ticks) {
    if (colkey == nullptr) {
        sort_by(list, len, w, true, ticks);
        return;
    }
    // Terms whose key is exactly 0 first, by decreasing weight; then the
    // others by increasing key. spare holds the second group meanwhile.
    std::int32_t a = 0, b = 0;
    for (std::int32_t i = 0; i < len; ++i) {
        const std::int32_t q = list[i];
        if (colkey[cols[q]] == 0.0)
            list[a++] = q;
        else
            spare[b++] = q;
    }
    sort_by(list, a, w, true, ticks);
    // sort_by cannot serve here: colkey is indexed by column, while the list holds term positions.
    for (std::int32_t i = 0; i < b; ++i) key[i] = colkey[cols[spare[i]]];
    if (b > 1) sort_dbl_asc_int(b, key, spare, ticks);
    std::copy(spare, spare + b, list + a);
}

// Brings the terms fixed at one back, exactly. T[j] is the least weight of cut terms whose
// coefficients add up to j; with q at zero the capacity is c + w[q], and the largest j that fits,
// H, becomes the new right-hand side. On return *c includes the weights of these terms, as the
// up-lifting needs.
int cover_downlift(zlmenv* env, cutgen_workspace* ws, cover_terms& t, cover_cut& cut, double* c, double tol,
                   const std::int32_t* one, std::int32_t none, detclock* ticks) {
    double beta = 0.0;
    for (std::int32_t k = 0; k < cut.n; ++k) beta += cut.coef[k];
    if (beta > kCoverCoefLimit) return kCoverTableFull;
    // One entry above the coefficient sum, so the last one starts out unreachable.
    std::int64_t top = static_cast<std::int64_t>(beta) + 1;
    if (kcover_table_reserve(env, ws, top + 1) != 0) return kCoverTableFull;
    double* T = ws->twon;
    T[0] = 0.0;
    std::fill(T + 1, T + top + 1, kUnreachable);
    std::uint64_t work = static_cast<std::uint64_t>(top);
    for (std::int32_t k = 0; k < cut.n; ++k) {
        const auto alpha = static_cast<std::int64_t>(cut.coef[k]);
        const double wk = t.w[cut.term[k]];
        // Going downward keeps T[j - alpha] free of the current term, so each term is counted at
        // most once.
        for (std::int64_t j = top; j >= alpha; --j) T[j] = std::min(T[j], wk + T[j - alpha]);
        work += static_cast<std::uint64_t>(top - alpha + 1);
    }
    for (std::int32_t i = 0; i < none; ++i) {
        const std::int32_t q = one[i];
        const double wq = t.w[q];
        std::int64_t H = 0;
        for (std::int64_t j = top; j >= 0; --j)
            if (T[j] < *c + wq + tol) {
                H = j;
                break;
            }
        work += static_cast<std::uint64_t>(top - H + 1);
        *c += wq;
        // Nothing beyond the present right-hand side fits, so q gets no coefficient; its weight
        // has still been returned to *c.
        if (H <= static_cast<std::int64_t>(cut.rhs)) continue;
        // Take x1 + x2 + x3 <= 1 with weights 6, 5, 5 and c = 9, and let q weigh 5. The capacity
        // is 14, T[2] = 10 fits and T[3] = 16 does not, so H = 2, q gets coefficient 1 and the
        // right-hand side becomes 2.
        const std::int64_t alpha = H - static_cast<std::int64_t>(cut.rhs);
        if (static_cast<double>(H) > kCoverCoefLimit) return kCoverTableFull;
        cut.add(q, static_cast<double>(alpha));
        cut.rhs = static_cast<double>(H);
        // The table may move while growing and its earlier entries are still needed; just the new
        // tail is filled.
        if (kcover_table_reserve(env, ws, top + alpha + 1) != 0) return kCoverTableFull;
        T = ws->twon;
        std::fill(T + top + 1, T + top + alpha + 1, kUnreachable);
        for (std::int64_t j = top + alpha; j >= alpha; --j) {
            T[j] = std::min(T[j], T[j - alpha] + wq);
            ++work;
            // Later searches run from the top with a capacity no smaller than *c, so they stop at
            // this entry or above it; lower ones need no update.
            if (T[j] < *c) break;
        }
        top += alpha;
    }
    clk_charge(ticks, work);
    return 0;
}

// Lifts the terms at zero one after another. A term gets the right-hand side minus the
// rounded-down LP maximum of the cut's left side in the capacity left when that term is one. The
// LP is a fractional knapsack, solved by filling slots in decreasing coefficient per weight. order
// needs room for the present slots and those added here.
void cover_uplift_lp(cover_terms& t, cover_cut& cut, double c, double tol, std::int32_t* zero, std::int32_t nzero,
                     const double* colkey, std::int32_t* order, detclock* ticks) {
    // This must precede the ratio loop, because it uses key as scratch.
    t.order_fixed(zero, nzero, colkey, ticks);
    // The cut's slots by decreasing coefficient per weight.
    for (std::int32_t k = 0; k < cut.n; ++k) {
        const double wk = t.w[cut.term[k]];
        t.key[k] = cut.coef[k] / (wk == 0.0 ? 1e-13 : wk);
        order[k] = k;
    }
    if (cut.n > 1) sort_dbl_desc_int(cut.n, t.key, order, ticks);
    std::int32_t len = cut.n;
    double sa = 0.0, sw = 0.0;
    for (std::int32_t k = 0; k < cut.n; ++k) {
        sa += cut.coef[k];
        sw += t.w[cut.term[k]];
    }
    std::uint64_t work = 0;
    for (std::int32_t i = 0; i < nzero; ++i) {
        const std::int32_t q = zero[i];
        const double wq = t.w[q];
        double beta;
        // The whole cut fits beside q, so the LP maximum is just the coefficient sum.
        if (sw < c + tol - wq) {
            beta = cut.rhs - sa;
        } else {
            double z = 0.0, used = 0.0;
            for (std::int32_t p = 0; p < len; ++p) {
                const std::int32_t k = order[p];
                const double wk = t.w[cut.term[k]];
                ++work;
                // Take coefficients 1, 1, 1, 1 with weights 5, 5, 5, 6, right-hand side 2 and c =
                // 14. A term of weight 9 leaves 5, so z = 1 and beta = 1. One of weight 12 leaves
                // 2, so z = 2/5 rounds down to 0 and beta = 2.
                if (used + wk < c + tol - wq) {
                    z += cut.coef[k];
                    used += wk;
                    continue;
                }
                if (c - wq - used > tol) z += cut.coef[k] / (wk == 0.0 ? 1e-13 : wk) * (c - wq - used);
                break;
            }
            // Integral coefficients allow rounding down; tol keeps a z just under an integer from
            // losing that unit, which would make the coefficient too large.
            beta = cut.rhs - std::floor(z + tol);
            if (beta >= 2.1e9) beta = 0.0;
        }
        if (beta <= 0) continue;
        const std::int32_t slot = cut.n;
        cut.add(q, beta);
        const double ratio = beta / (wq == 0.0 ? 1e-13 : wq);
        std::int32_t at = len;
        // Inserts the new slot by its ratio, so the greedy fill for the following terms still sees
        // a sorted order.
        while (at > 0) {
            const std::int32_t k = order[at - 1];
            const double wk = t.w[cut.term[k]];
            if (cut.coef[k] / (wk == 0.0 ? 1e-13 : wk) >= ratio) break;
            order[at] = order[at - 1];
            --at;
        }
        order[at] = slot;
        ++len;
        work += static_cast<std::uint64_t>(len - at);
        sa += beta;
        sw += wq;
    }
    clk_charge(ticks, work + static_cast<std::uint64_t>(nzero));
}

void cover_sort_slots(cover_terms& t, cover_cut& cut, std::int32_t from, std::int32_t len, detclock* ticks) {
    if (len < 2) return;
    // Coefficients follow through a slot order kept in the spare list.
    for (std::int32_t i = 0; i < len; ++i) {
        t.key[i] = t.w[cut.term[from + i]];
        t.spare[i] = from + i;
    }
    sort_dbl_desc_int(len, t.key, t.spare, ticks);
    // Coefficients must be gathered first, while spare still holds slot numbers; the next loop
    // replaces those by terms.
    for (std::int32_t i = 0; i < len; ++i) t.key[i] = cut.coef[t.spare[i]];
    for (std::int32_t i = 0; i < len; ++i) t.spare[i] = cut.term[t.spare[i]];
    for (std::int32_t i = 0; i < len; ++i) {
        cut.term[from + i] = t.spare[i];
        cut.coef[from + i] = t.key[i];
    }
}

void cover_cut::write(const cover_terms& t, std::int32_t* out_count, double* out_rhs, std::int32_t* out_cols,
                      double* out_coef) const {
    double r = rhs;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t q = term[k];
        out_cols[k] = t.cols[q];
        // Since coef * (1 - x) = coef - coef * x, the constant moves to the right: y1 + y2 <= 1
        // with y2 = 1 - x2 is written as x1 - x2 <= 0.
        if (t.comp[q]) {
            out_coef[k] = -coef[k];
            r -= coef[k];
        } else {
            out_coef[k] = coef[k];
        }
    }
    *out_rhs = r;
    *out_count = n;
}

// Runs the whole separation. A return of 0 with *out_count still 0 means that no cut was found;
// kCoverTableFull means the lifting table could not be made large enough.
int kcover_lifted(zlmenv* env, cutgen_workspace* ws, std::int32_t n, const std::int32_t* cols, const double* w,
                  const std::int32_t* comp, double b, const double* x, const double* colkey, std::int32_t* out_count,
                  double* out_rhs, std::int32_t* out_cols, double* out_coef) {
    *out_count = 0;
    if (n > kCoverMaxTerms) return 0;
    if (ws == nullptr) return ZLMERR_NULL_POINTER;
    if (int st = cutgen_scratch_reserve(env, ws, 0, 0, kCutgenScratchCover); st != 0) return st;
    if (b < 0) return 0;
    detclock* ticks = clk_current(env);
    cover_terms t(ws, n, cols, w, comp, x);
    std::int32_t* frac = ws->iscr[0];
    std::int32_t* zero_one = ws->iscr[4];
    std::int32_t* rest = ws->iscr[7];
    std::int32_t nf = 0, nz = 0, no = 0;
    double c = 0.0, tol = 0.0;
    kcover_partition(n, cols, w, comp, x, n, b, 1e-5, &nf, &nz, &no, frac, zero_one, &c, &tol, ticks);
    if (nf == 0) return 0;
    const double a = c + tol;
    cover_cut cut(ws);
    selection s = select(t, frac, nf, a, cut, rest, ticks);
    if (!s.cover || s.nr == 0) return 0;
    bool taken = false;
    if (s.ns > 0) {
        const std::int32_t l = s.ns;
        // S by decreasing weight: P the prefix sums, T the lightest sums.
        cover_sort_slots(t, cut, 0, l, ticks);
        double* P = ws->dscr[3];
        P[0] = 0.0;
        for (std::int32_t k = 0; k < l; ++k) P[k + 1] = P[k] + t.w[cut.term[k]];
        if (kcover_table_reserve(env, ws, l + 2) != 0) return kCoverTableFull;
        double* T = ws->twon;
        T[0] = 0.0;
        for (std::int32_t k = 1; k <= l; ++k) T[k] = T[k - 1] + t.w[cut.term[l - k]];
        // For W = 0 the test below reads T[l + 1], and this entry makes it fail.
        T[l + 1] = kUnreachable;
        const double V = a - P[l];
        double L = s.sigma_s;
        // Starts from the trivial statement that at most l terms of S are one; the strength comes
        // from the coefficients given to the rest.
        cut.rhs = l;
        std::uint64_t work = 0;
        for (std::int32_t i = 0; i < s.nr; ++i) {
            const std::int32_t q = rest[i];
            const double wq = t.w[q];
            // W is the least number of heaviest S terms whose weight, with the slack V, makes room
            // for q. For S = 5, 3 and a = 10, P is 0, 5, 8 and V = 2: weight 6 gives W = 1, weight
            // 9 gives W = 2.
            std::int32_t W = 0;
            while (W <= l && P[W] + V < wq) ++W;
            work += static_cast<std::uint64_t>(W + 1);
            std::int32_t lift;
            if (W > l) {
                // q alone is heavier than a; a coefficient above the right-hand side forces it to
                // zero.
                lift = l + 1;
            } else if (P[W] < wq - tol) {
                // Past the tie P[W] = wq the coefficient W follows from the weights alone; at a
                // tie the table decides whether l - W + 1 units still fit beside q, in which case
                // W would be one too many.
                lift = W;
            } else if (T[l - W + 1] < a - wq) {
                lift = W - 1;
            } else {
                lift = W;
                if (W > 0)
                    for (std::int32_t k = l; k >= W; --k) T[k] = std::min(T[k], T[k - W] + wq);
                work += static_cast<std::uint64_t>(l - W + 1);
            }
            if (lift > 0) {
                cut.add(q, lift);
                L += lift * t.y[q];
            }
        }
        clk_charge(ticks, work);
        taken = L - l > kMinViolation && cut.n > 0;
    }
    if (!taken) {
        cut.clear();
        if (s.viol_single <= 0 && s.viol_ext <= 0) return 0;
        kcover_partition(n, cols, w, comp, x, n, b, 1e-5, &nf, &nz, &no, frac, zero_one, &c, &tol, ticks);
        if (s.viol_single > kMinViolation) {
            for (std::int32_t i = 0; i < nf; ++i)
                if (t.w[frac[i]] >= c + tol) cut.add(frac[i], 1.0);
            // Each chosen term exceeds the residual capacity by itself, so none can be one while
            // the fixed terms stay fixed.
            cut.rhs = 0;
        } else if (s.viol_ext > kMinViolation) {
            extended_cover(t, frac, nf, c + tol, cut, ticks);
        }
        if (cut.n == 0) return 0;
    }
    // Down-lifting walks the one list in the order of the key rule.
    t.order_fixed(zero_one + n - no, no, colkey, ticks);
    // Down-lifting comes first: it restores c to the full capacity, and the up-lifting must bound
    // a cut that already contains the terms at one.
    if (cover_downlift(env, ws, t, cut, &c, tol, zero_one + n - no, no, ticks) != 0) return kCoverTableFull;
    cover_uplift_lp(t, cut, c, tol, zero_one, nz, colkey, ws->iscr[8], ticks);
    if (cut.n == 0) return 0;
    cut.write(t, out_count, out_rhs, out_cols, out_coef);
    return 0;
}

}  // namespace zelmo
