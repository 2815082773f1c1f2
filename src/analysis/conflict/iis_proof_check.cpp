// A Farkas proof of the dual simplex that is already an IIS: when the rows
// and bounds it uses are infeasible by a clear margin and the only way to
// combine them to zero is the proof itself, no proper part of them has a
// proof of its own, so the infeasibility model has nothing left to find.
//
// The reason: a proof for a part T of the members S is a combination of
// T's rows and bounds that cancels on every column; padded with zeros it
// combines S's to zero. When the members' rows (a bound taken as the unit
// row of its column) have rank |S| - 1, every such combination is a
// multiple of the proof, which uses all of S, so T = S. The unit rows of
// the bounds take their columns out at no cost: that rank is the bound
// count plus the rank of the proof's rows over the columns without a bound
// in it, so only those rows and columns go through the dense elimination.
#include <algorithm>
#include <cmath>

#include "analysis/conflict/conflict.hpp"
#include "analysis/conflict/iis_model.hpp"
#include "env/env.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr double kInf = 1e20;
// Multipliers and entries of the combined row below this (of the largest
// multiplier) are cancellation, as in the check of the model's duals.
constexpr double kCancel = 1e-13;
// The argument needs every member's multiplier clearly away from zero: a
// row of weight 1e-17 in the proof is rounding, and the rank test would
// count it (it holds the rank up without being needed). Between the two
// sizes the model decides.
constexpr double kClear = 1e-9;
// The dense rank test stays this small: beyond it the model decides.
constexpr std::int32_t kMaxRows = 64;
constexpr std::int64_t kMaxEntries = 64 * 1024;
// Rank with a clear gap (rows scaled to a largest entry of 1): what the
// elimination leaves ends below kPivotGone, and the last pivot the rank
// needs stays above kPivotKept times the feasibility tolerance. A smaller
// pivot means a system so near to losing a member that the tolerance,
// not the data, would decide whether a drop is feasible (klein1's proof
// has one of 5.6e-6): the model decides those.
constexpr double kPivotKept = 100.0;
constexpr double kPivotGone = 1e-11;

}  // namespace

namespace {

// The proof's members, and whether they are infeasible by a margin past
// tol and the rounding of the sums (*below: the rows force y'Ax above what
// the bounds allow; otherwise the other way round). Rows and bounds take
// part when their multiplier is past cancellation.
struct proof_reading {
    double ymax = 0.0;
    std::int32_t nrows = 0, nbounds = 0;
    bool clear = true;
    bool below = false, above = false;
};

proof_reading read_proof(const iis_model* m, const iis_row_data& d, const double* y, const double* z, double tol) {
    proof_reading p;
    const std::int32_t nr = m->nrows, nc = m->ncols;
    for (std::int32_t i = 0; i < nr; ++i) p.ymax = std::max(p.ymax, std::fabs(y[i]));
    if (!(p.ymax > 0.0) || !std::isfinite(p.ymax)) return p;
    const double ymax = p.ymax;
    double rl = 0.0, rh = 0.0, lo = 0.0, hi = 0.0, scale = 0.0, wsum = 0.0;
    bool rl_inf = false, rh_inf = false, lo_inf = false, hi_inf = false;
    for (std::int32_t i = 0; i < nr; ++i) {
        const double w = y[i] / ymax;
        if (std::fabs(w) <= kCancel) continue;
        if (std::fabs(w) <= kClear) p.clear = false;
        ++p.nrows;
        const double l = d.sense[i] == 'L' ? -kInf : iis_lower_limit(d, i);
        const double u = d.sense[i] == 'G' ? kInf : iis_upper_limit(d, i);
        const double to_lo = w > 0 ? l : u, to_hi = w > 0 ? u : l;
        if (std::fabs(to_lo) >= kInf) rl_inf = true; else rl += w * to_lo, scale += std::fabs(w * to_lo);
        if (std::fabs(to_hi) >= kInf) rh_inf = true; else rh += w * to_hi, scale += std::fabs(w * to_hi);
        wsum += std::fabs(w);
    }
    for (std::int32_t j = 0; j < nc; ++j) {
        const double a = z[j] / ymax;
        if (std::fabs(a) <= kCancel) continue;
        if (std::fabs(a) <= kClear) p.clear = false;
        const double to_lo = a > 0 ? d.lb[j] : d.ub[j], to_hi = a > 0 ? d.ub[j] : d.lb[j];
        if (std::fabs(to_lo) >= kInf) lo_inf = true; else lo += a * to_lo, scale += std::fabs(a * to_lo);
        if (std::fabs(to_hi) >= kInf) hi_inf = true; else hi += a * to_hi, scale += std::fabs(a * to_hi);
        wsum += std::fabs(a);
        ++p.nbounds;
    }
    const double margin = tol * wsum + 1e-9 * (1.0 + scale);
    p.below = !hi_inf && !rl_inf && hi + margin < rl;
    p.above = !p.below && !lo_inf && !rh_inf && lo > rh + margin;
    return p;
}

}  // namespace

bool iis_proof_has_margin(zlmenv* env, const iis_model* m, const iis_row_data& d, const double* y, const double* z,
                          double tol) {
    clk_charge(clk_current(env), static_cast<std::uint64_t>(m->nrows + m->ncols));
    const proof_reading p = read_proof(m, d, y, z, tol);
    return p.below || p.above;
}

int iis_proof_record(zlmenv* env, const iis_model* m, const iis_row_data& d, const double* y, const double* z,
                     double tol, iis_record** out) {
    *out = nullptr;
    const std::int32_t nr = m->nrows, nc = m->ncols;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(nr + nc));
    const proof_reading p = read_proof(m, d, y, z, tol);
    // The argument needs every member's multiplier clearly away from zero.
    if (!(p.ymax > 0.0) || !p.clear || p.nrows > kMaxRows) return 0;
    const double ymax = p.ymax;
    auto row_in = [&](std::int32_t i) { return std::fabs(y[i] / ymax) > kCancel; };
    auto bound_in = [&](std::int32_t j) { return std::fabs(z[j] / ymax) > kCancel; };
    const std::int32_t nrows = p.nrows, nbounds = p.nbounds;
    const bool below = p.below;
    if (!p.below && !p.above) return 0;
    mem_allocator* a = env_allocator(env);
    // The proof's columns without a bound in it, numbered densely.
    iis_scratch<std::int32_t> place(a, nc + 1);
    if (place.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < nc; ++j) place.p[j] = bound_in(j) ? -2 : -1;
    std::int32_t width = 0;
    std::int64_t work = 0;
    for (std::int32_t i = 0; i < nr; ++i) {
        if (!row_in(i)) continue;
        for (std::int64_t e = d.beg[i]; e < d.beg[i + 1]; ++e)
            if (place.p[d.ind[e]] == -1) place.p[d.ind[e]] = width++;
        work += d.beg[i + 1] - d.beg[i];
    }
    const std::int32_t members = nrows;
    if (static_cast<std::int64_t>(members) * width > kMaxEntries) return 0;
    iis_scratch<double> mat(a, static_cast<std::int64_t>(members) * width + 1);
    iis_scratch<std::int32_t> colperm(a, width + 1);
    if (mat.p == nullptr || colperm.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(mat.p, mat.p + static_cast<std::int64_t>(members) * width, 0.0);
    std::int32_t r = 0;
    for (std::int32_t i = 0; i < nr; ++i) {
        if (!row_in(i)) continue;
        for (std::int64_t e = d.beg[i]; e < d.beg[i + 1]; ++e)
            if (place.p[d.ind[e]] >= 0) mat.p[static_cast<std::int64_t>(r) * width + place.p[d.ind[e]]] += d.val[e];
        ++r;
    }
    // Rows scaled to a largest entry of 1 (a row that vanishes here adds
    // nothing to the rank), then elimination with complete pivoting: the
    // rank is the count of pivots above the kept size, and it counts only
    // when what is left falls below kPivotGone.
    for (std::int32_t k = 0; k < members; ++k) {
        double* row = mat.p + static_cast<std::int64_t>(k) * width;
        double big = 0.0;
        for (std::int32_t c = 0; c < width; ++c) big = std::max(big, std::fabs(row[c]));
        if (big == 0.0) continue;
        for (std::int32_t c = 0; c < width; ++c) row[c] /= big;
    }
    for (std::int32_t c = 0; c < width; ++c) colperm.p[c] = c;
    std::int32_t rank = 0;
    const std::int32_t steps = std::min(members, width);
    bool clear = true;
    for (std::int32_t k = 0; k < steps; ++k) {
        double best = 0.0;
        std::int32_t br = -1, bc = -1;
        for (std::int32_t i = k; i < members; ++i)
            for (std::int32_t c = k; c < width; ++c) {
                const double v = std::fabs(mat.p[static_cast<std::int64_t>(i) * width + colperm.p[c]]);
                if (v > best) best = v, br = i, bc = c;
            }
        work += static_cast<std::int64_t>(members - k) * (width - k);
        if (best <= kPivotGone) break;
        if (best < kPivotKept * tol) {
            clear = false;
            break;
        }
        ++rank;
        if (br != k)
            std::swap_ranges(mat.p + static_cast<std::int64_t>(br) * width, mat.p + static_cast<std::int64_t>(br + 1) * width,
                             mat.p + static_cast<std::int64_t>(k) * width);
        std::swap(colperm.p[bc], colperm.p[k]);
        const double* prow = mat.p + static_cast<std::int64_t>(k) * width;
        const double pv = prow[colperm.p[k]];
        for (std::int32_t i = k + 1; i < members; ++i) {
            double* row = mat.p + static_cast<std::int64_t>(i) * width;
            const double f = row[colperm.p[k]] / pv;
            if (f == 0.0) continue;
            for (std::int32_t c = k; c < width; ++c) row[colperm.p[c]] -= f * prow[colperm.p[c]];
        }
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(work + static_cast<std::int64_t>(members) * width));
    if (!clear || rank != members - 1) return 0;
    // Row sides: a row of positive weight meets y'Ax >= rl through its
    // lower limit (below) or y'Ax <= rh through its upper one (above).
    iis_record* rec = iis_record_new(env, nrows, nbounds, ZLMIIS_COMPLETE);
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < nr; ++i) {
        if (!row_in(i)) continue;
        const bool lower = (y[i] > 0) == below;
        rec->rows[rec->nrows] = i;
        rec->rowstat[rec->nrows++] = lower ? ZLM_CONFLICT_LB : ZLM_CONFLICT_UB;
    }
    for (std::int32_t j = 0; j < nc; ++j) {
        if (!bound_in(j)) continue;
        const double v = z[j] / ymax;
        // below: y'Ax <= hi takes the upper bound of a positive entry.
        const bool upper = (v > 0) == below;
        rec->cols[rec->ncols] = j;
        rec->colstat[rec->ncols++] = upper ? ZLM_CONFLICT_UB : ZLM_CONFLICT_LB;
    }
    *out = rec;
    return 0;
}

}  // namespace zelmo
