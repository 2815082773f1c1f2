// The cover separator with exact lifting: a minimal cover of the
// fractional terms, lifted exactly through the lifting table, or for short
// rows replaced by the facet the covering LP finds; the terms fixed at one
// and at zero are lifted exactly afterwards.
#include <algorithm>
#include <cmath>

#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/covers/cover_internal.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "runtime/detclock.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// alpha = the smallest k >= 0 with T[rhs - k] < cap - w (rhs + 1 when none),
// then the table takes the term when alpha <= rhs.
double lift_exact(double* T, std::int64_t r, double cap, double w, std::uint64_t* work) {
    std::int64_t alpha = r + 1;
    for (std::int64_t k = 0; k <= r; ++k)
        if (T[r - k] < cap - w) {
            alpha = k;
            break;
        }
    *work += static_cast<std::uint64_t>(r + 1);
    if (alpha > 0 && alpha <= r)
        for (std::int64_t k = r; k >= alpha; --k) T[k] = std::min(T[k], T[k - alpha] + w);
    return static_cast<double>(alpha);
}

}  // namespace

int kcover_exact(zlmenv* env, cutgen_workspace* ws, std::int32_t n, const std::int32_t* cols, const double* w,
                 const std::int32_t* comp, double b, double L, const double* x, const double* colkey,
                 std::int32_t* out_count, double* out_rhs, std::int32_t* out_cols, double* out_coef,
                 std::int32_t item_limit, int* stop) {
    *out_count = 0;
    *stop = 0;
    if (ws == nullptr) return ZLMERR_NULL_POINTER;
    if (int st = cutgen_scratch_reserve(env, ws, 0, 0, kCutgenScratchCover); st != 0) return st;
    if (n < 1 || n > kCoverMaxTerms) return 0;
    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
    const double tolD = b > 1 ? eprhs * b : eprhs;
    double wmax = 0.0, wsum = 0.0;
    for (std::int32_t q = 0; q < n; ++q) {
        wmax = std::max(wmax, w[q]);
        wsum += w[q];
    }
    if (wmax - tolD >= b || b > wsum + tolD) return 0;
    detclock* ticks = clk_current(env);
    cover_terms t(ws, n, cols, w, comp, x);
    std::int32_t* frac = ws->iscr[0];
    std::int32_t* zero_one = ws->iscr[4];
    std::int32_t* rest = ws->iscr[7];
    const double eps = param_dbl(env, ZLM_PARAM_EPINT);
    std::int32_t nf = 0, nz = 0, no = 0;
    double c = b, wf = 0.0;
    for (std::int32_t q = 0; q < n; ++q) {
        if (t.y[q] < eps) {
            zero_one[nz++] = q;
        } else if (t.y[q] > 1 - eps && c > w[q] + 1e-6) {
            zero_one[n - 1 - no++] = q;
            c -= w[q];
        } else {
            frac[nf++] = q;
            wf += w[q];
        }
    }
    const double tol = c > 1 ? 1e-6 * std::fabs(c) : 1e-6;
    if (wf < c + tol || nf == 0) return 0;
    t.sort_by(frac, nf, t.w, true, ticks);
    const double capT = c + tolD;
    cover_cut cut(ws);
    double sigma = 0.0;
    std::int32_t nr = 0;
    // The one list sits at the end of zero_one; its front is zero_one + n - no.
    std::int32_t* one = zero_one + n - no;
    if (w[frac[0]] >= capT) {
        const std::int32_t j0 = frac[0];
        cut.add(j0, 1.0);
        sigma = t.y[j0];
        for (std::int32_t i = 1; i < nf; ++i) rest[nr++] = frac[i];
        // Release one-list terms until one of them completes the pair.
        std::int32_t released = 0;
        bool paired = false;
        for (; released < no; ++released) {
            const std::int32_t q = one[released];
            c += w[q];
            if (c + tolD > w[j0]) {
                cut.add(q, 1.0);
                sigma += 1.0;
                ++released;
                paired = true;
                break;
            }
            rest[nr++] = q;  // joins the fractional terms at value 1
        }
        if (!paired) return 0;
        one += released;
        no -= released;
    } else {
        t.sort_by(frac, nf, t.y, true, ticks);
        double e = 0.0;
        std::int32_t i = 0;
        for (; i < nf; ++i) {
            e += w[frac[i]];
            if (e >= capT) break;
        }
        if (i == nf) return 0;
        std::int32_t* keep = t.spare;
        std::int32_t nk = 0;
        for (std::int32_t k = i; k >= 0; --k) {
            const std::int32_t q = frac[k];
            if (e - w[q] >= capT) {
                e -= w[q];
                keep[nk++] = q;  // stays fractional
            } else {
                cut.add(q, 1.0);
                sigma += t.y[q];
            }
        }
        // R keeps the decreasing point-value order.
        t.sort_by(keep, nk, t.y, true, ticks);
        std::int32_t a = 0, bpos = i + 1;
        // Merge the removed cover candidates (already in order) with the
        // terms after the cover.
        while (a < nk || bpos < nf) {
            if (bpos >= nf || (a < nk && t.y[keep[a]] >= t.y[frac[bpos]]))
                rest[nr++] = keep[a++];
            else
                rest[nr++] = frac[bpos++];
        }
    }
    const std::int32_t csize = cut.n;
    cut.rhs = csize - 1;
    int u = param_int(env, kParamCoverVariant);
    const bool lp_path = !(u == 2 || (u == 4 && !(2 < csize + nr && csize + nr <= item_limit)));
    bool taken = false;
    std::uint64_t work = 0;
    if (!lp_path) {
        if (nr == 0) {
            if (sigma - (csize - 1) > L) taken = true;
            else return 0;
        } else {
            cover_sort_slots(t, cut, 0, csize, ticks);
            if (kcover_table_reserve(env, ws, csize + 1) != 0) return 0;
            double* T = ws->twon;
            T[0] = 0.0;
            for (std::int32_t k = 1; k < csize; ++k) T[k] = T[k - 1] + w[cut.term[csize - k]];
            const auto r = static_cast<std::int64_t>(cut.rhs);
            for (std::int32_t i = 0; i < nr; ++i) {
                const std::int32_t q = rest[i];
                const double alpha = lift_exact(T, r, c + tolD, w[q], &work);
                if (alpha > 0) {
                    cut.add(q, alpha);
                    sigma += alpha * t.y[q];
                }
            }
            taken = sigma - cut.rhs > L;
            if (!taken) {
                cut.n = csize;
                cut.rhs = csize - 1;
            }
        }
    }
    if (!taken) {
        const std::int32_t N = csize + nr;
        if (N <= 2 || N > item_limit || N > 32) return 0;
        // Items: R first, then the cover.
        double iw[32], iy[32], ipi[32];
        std::int32_t item[32];
        for (std::int32_t i = 0; i < nr; ++i) item[i] = rest[i];
        for (std::int32_t i = 0; i < csize; ++i) item[nr + i] = cut.term[i];
        for (std::int32_t i = 0; i < N; ++i) {
            iw[i] = w[item[i]];
            iy[i] = t.y[item[i]];
        }
        int found = 0;
        double prhs = 0.0;
        // The capacity as it stands now: terms released from the one list
        // into the items brought their weight back.
        const int st = kcover_lp(env, N, iw, iy, ipi, &prhs, c + tolD, L, &found);
        if (st < 0) return 0;
        if (st > 0) return st;
        if (!found) return 0;
        cut.clear();
        for (std::int32_t i = 0; i < N; ++i)
            if (ipi[i] > 0) cut.add(item[i], std::trunc(ipi[i]));
        cut.rhs = std::trunc(prhs);
        if (cut.n == 0) return 0;
        *stop = 1;
    }
    t.order_fixed(one, no, colkey, ticks);
    if (cover_downlift(env, ws, t, cut, &c, tolD, one, no, ticks) != 0) return 0;
    // Exact up-lifting of the zero list through the table as it stands.
    t.order_fixed(zero_one, nz, colkey, ticks);
    double beta = 0.0;
    for (std::int32_t k = 0; k < cut.n; ++k) beta += cut.coef[k];
    const auto r = static_cast<std::int64_t>(cut.rhs);
    if (r < 0 || kcover_table_reserve(env, ws, r + 1) != 0) return 0;
    double* T = ws->twon;
    T[0] = 0.0;
    std::fill(T + 1, T + r + 1, 1e37);
    for (std::int32_t k = 0; k < cut.n; ++k) {
        const auto a = static_cast<std::int64_t>(cut.coef[k]);
        for (std::int64_t j = r; j >= a && a > 0; --j) T[j] = std::min(T[j], T[j - a] + w[cut.term[k]]);
        work += static_cast<std::uint64_t>(r + 1);
    }
    for (std::int32_t i = 0; i < nz; ++i) {
        const std::int32_t q = zero_one[i];
        const double alpha = lift_exact(T, r, c + tolD, w[q], &work);
        if (alpha > 0) cut.add(q, alpha);
    }
    clk_charge(ticks, work);
    (void)beta;
    if (cut.n == 0) return 0;
    cut.write(t, out_count, out_rhs, out_cols, out_coef);
    return 0;
}

}  // namespace zelmo
