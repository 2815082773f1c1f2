// Scaling of a KKT-form problem. The LP methods would scale the primal
// rows and their transposes in the dual rows apart, and the partner columns
// d and w away from 1; this method ties them: a dual row takes L times its
// primal column's factor, a pi column its primal row's factor over L, and
// each partner column the inverse of its row's factor, so the transposed
// blocks scale alike and every partner keeps a unit coefficient.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "presolve/presolve.hpp"
#include "presolve/scaling.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr double kKktTiny = 1e-13;
constexpr double kKktNone = 1e75;

// The scaling constant L from the smallest marked diagonal J and the
// right-hand sides of the dual rows: it brings the marked diagonals to
// magnitude 1 without blowing up the dual right-hand sides.
double kkt_constant(const lp_data* d, std::int32_t m, double smallest_diag, detclock* counter) {
    if (smallest_diag <= 0.01) return 1.0;
    double c = kKktNone, e = 1.0;
    for (std::int32_t r = m; r < d->nrows; ++r) {
        const double v = std::fabs(d->rhs[r]);
        if (v == 0.0) continue;
        c = std::min(c, v);
        e = std::max(e, v);
    }
    clk_charge(counter, static_cast<std::uint64_t>(d->nrows - m));
    double l = std::min(std::max(1.0, c) * 1e6, e);
    l = l > 1e4 * smallest_diag ? 100 * smallest_diag : l / 100;
    return l < 2 ? 1.0 : l;
}

}  // namespace

int qp_scale_kkt(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->kkt_info == nullptr) return ZLMERR_NO_PROBLEM;
    scale_drop_factors(env, lp);
    lp_data* d = lp->data;
    mem_allocator* a = env_allocator(env);
    d->rowscale_store = blk_alloc<double>(a, std::max(d->rowcap, 1));
    d->colscale_store = blk_alloc<double>(a, std::max(d->colcap, 1));
    // One scratch mark per primal column: the magnitude of its own diagonal
    // in its dual row, 0 when it has none worth scaling by.
    const std::int32_t m = lp->kkt_info->qr_row_first;
    const std::int32_t pairs = lp->kkt_info->npairs;
    env_array<double> diag(env, std::max(pairs, 1));
    if (d->rowscale_store == nullptr || d->colscale_store == nullptr || diag.p == nullptr) {
        scale_drop_factors(env, lp);
        return ZLMERR_NO_MEMORY;
    }
    double* g = d->rowscale_store;
    double* f = d->colscale_store;
    std::fill(g, g + std::max(d->rowcap, 1), 1.0);
    std::fill(f, f + std::max(d->colcap, 1), 1.0);
    detclock* counter = clk_current(env);
    std::uint64_t work = 0;

    // 1. Marked columns and the smallest marked diagonal J.
    double smallest = kKktNone;
    for (std::int32_t i = 0; i < pairs; ++i) {
        diag[i] = 0.0;
        for (std::int64_t p = d->matbeg[i]; p < d->matbeg[i] + d->matcnt[i]; ++p)
            if (d->matind[p] == m + i) {
                const double v = std::fabs(d->matval[p]);
                if (v > kKktTiny) diag[i] = v;
                break;
            }
        work += static_cast<std::uint64_t>(d->matcnt[i]);
        if (diag[i] > 0) smallest = std::min(smallest, diag[i]);
    }
    // 2. and 3.
    const double l = kkt_constant(d, m, smallest, counter);
    lp->kkt_info->kkt_scale = l;
    for (std::int32_t i = 0; i < pairs; ++i)
        if (diag[i] > 0) f[i] = std::sqrt(diag[i] / l);
    // 4. Primal rows from the columns with at least two entries.
    for (std::int32_t r = 0; r < m; ++r) g[r] = 0.0;
    for (std::int32_t j = 0; j < pairs; ++j) {
        if (d->matcnt[j] < 2) continue;
        const double h = diag[j] > 0 ? f[j] : 1.0;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            if (d->matind[p] < m) g[d->matind[p]] = std::max(g[d->matind[p]], std::fabs(d->matval[p]) / h);
        work += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    for (std::int32_t r = 0; r < m; ++r)
        if (!(g[r] > 0)) g[r] = 1.0;
    // 5. Unmarked primal columns from their primal rows.
    for (std::int32_t j = 0; j < pairs; ++j) {
        if (diag[j] > 0) continue;
        double v = 0.0;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            if (d->matind[p] < m) v = std::max(v, std::fabs(d->matval[p]) / g[d->matind[p]]);
        work += static_cast<std::uint64_t>(d->matcnt[j]);
        f[j] = v > 0 ? v : 1.0;
    }
    // 6. to 8. The dual side follows the primal side.
    for (std::int32_t i = 0; i < pairs; ++i) g[m + i] = l * f[i];
    for (std::int32_t i = 0; i < m; ++i) f[pairs + i] = g[i] / l;
    for (std::int32_t i = 0; i < pairs; ++i) f[pairs + m + i] = 1.0 / g[m + i];
    clk_charge(counter, work + 4 * static_cast<std::uint64_t>(pairs + m));
    d->scale_mode = kScaleEquilibrate;
    return 0;
}

}  // namespace zelmo
