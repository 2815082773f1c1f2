// Solves with the supernodal form of the LDL' factor. The forward,
// diagonal and backward passes run in final order, where every supernode's
// pivots are one run; the gather and scatter move between problem order
// and position order.
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// j counts within supernode k, whose pivot kinds are one run beginning at sn_kind_start[k].
inline std::uint8_t kind_of(const ldl_supernodal* sn, std::int32_t k, std::int32_t j) {
    return sn->pivot_kind[sn->sn_kind_start[k] + j];
}

}  // namespace

// With perm = (2, 0, 1), src = (10, 20, 30) becomes (30, 10, 20), and the scatter reverses this.
// Neither works in place, because an entry could be overwritten before it is read.
void qpbar_sn_gather(const ldl_supernodal* sn, const double* src, double* dst, detclock* ticks) {
    for (std::int32_t i = 0; i < sn->n; ++i) dst[i] = src[sn->perm[i]];
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(sn->n));
}

void qpbar_sn_scatter(const ldl_supernodal* sn, const double* src, double* dst, detclock* ticks) {
    for (std::int32_t i = 0; i < sn->n; ++i) dst[sn->perm[i]] = src[i];
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(sn->n));
}

// Solves with the unit lower factor. src is in position order and dst in final order, so the two
// must be different arrays. Supernodes go upward because the updates of one must reach the rows
// below it before their own supernode is solved.
void qpbar_sn_forward(const ldl_supernodal* sn, const double* src, double* dst, detclock* ticks) {
    std::uint64_t work = 3 * static_cast<std::uint64_t>(sn->n);
    for (std::int32_t i = 0; i < sn->n; ++i) dst[sn->storage_pos[i]] = src[i];
    for (std::int32_t k = 0; k < sn->nsuper; ++k) {
        const std::int32_t p = sn->sn_cols[k], g = sn->sn_rows[k], f = sn->sn_first[k];
        const double* b = sn->sn_block[k];
        const std::int32_t* rows = sn->offdiag_final + sn->sn_row_start[k];
        bool zero_pivot = false;
        for (std::int32_t j = 0; j < p && !zero_pivot; ++j) zero_pivot = kind_of(sn, k, j) == kLdlKindZero;
        if (zero_pivot) {
            // A zero pivot's own entry takes no update: row by row.
            for (std::int32_t j = 0; j + 1 < p; ++j) {
                if (kind_of(sn, k, j + 1) == kLdlKindZero) continue;
                double s = 0.0;
                for (std::int32_t t = 0; t <= j; ++t) s += b[static_cast<std::int64_t>(t) * g + j + 1] * dst[f + t];
                dst[f + j + 1] -= s;
            }
        } else {
            // Column by column: the block is stored by columns, and a row
            // of a large front would touch one cache line per column.
            for (std::int32_t t = 0; t + 1 < p; ++t) {
                const double x = dst[f + t];
                const double* col = b + static_cast<std::int64_t>(t) * g;
                double* out = dst + f;
                for (std::int32_t l = t + 1; l < p; ++l) out[l] -= x * col[l];
            }
        }
        for (std::int32_t t = 0; t < p; ++t) {
            if (zero_pivot && kind_of(sn, k, t) == kLdlKindZero) continue;
            const double x = dst[f + t];
            const double* col = b + static_cast<std::int64_t>(t) * g;
            // The own part of dst is final by now. With p = 2 and g = 5, block rows 2 to 4 go to
            // the final positions rows[0] to rows[2].
            for (std::int32_t l = p; l < g; ++l) dst[rows[l - p]] -= x * col[l];
        }
        work += 3 * static_cast<std::uint64_t>(p) * static_cast<std::uint64_t>(p) / 2 +
                5 * static_cast<std::uint64_t>(p) * static_cast<std::uint64_t>(g - p) + 6;
    }
    clk_charge(ticks, work);
}

// Multiplies v, in final order, by the inverse of D, made of single pivots and 2 by 2 pairs.
// dinv_offdiag holds one value per pair without an index, so pair runs on across supernodes and
// the pairs must be met in the order in which they were stored.
void qpbar_sn_diag_solve(const ldl_supernodal* sn, double* v, detclock* ticks) {
    std::uint64_t work = 0;
    std::int64_t pair = 0;
    for (std::int32_t k = 0; k < sn->nsuper; ++k) {
        const std::int32_t p = sn->sn_cols[k], f = sn->sn_first[k];
        for (std::int32_t l = 0; l < p; ++l) {
            const std::int32_t q = f + l;
            if (kind_of(sn, k, l) == kLdlKindPairFirst) {
                const double e = sn->dinv_offdiag[pair++];
                // Both old values are saved, since each new one needs both. With dinv 2 and 3, e =
                // 1 and v = (1, 2), the result is (2 + 2, 1 + 6) = (4, 7). The extra ++l skips the
                // second half, so both halves must lie in the same supernode.
                const double a = v[q], b = v[q + 1];
                v[q] = sn->dinv[q] * a + e * b;
                v[q + 1] = e * a + sn->dinv[q + 1] * b;
                ++l;
                work += 2;
            } else {
                v[q] *= sn->dinv[q];
            }
        }
        work += 3 * static_cast<std::uint64_t>(p) + 4;
    }
    clk_charge(ticks, work);
}

// Solves with the transposed factor, supernodes downward, because the rows below a block must
// already have their final values. src is used as work space and is destroyed; dst receives the
// result in position order.
void qpbar_sn_backward(const ldl_supernodal* sn, double* src, double* dst, detclock* ticks) {
    std::uint64_t work = 3 * static_cast<std::uint64_t>(sn->n);
    for (std::int32_t k = sn->nsuper - 1; k >= 0; --k) {
        const std::int32_t p = sn->sn_cols[k], g = sn->sn_rows[k], f = sn->sn_first[k];
        const double* b = sn->sn_block[k];
        const std::int32_t* rows = sn->offdiag_final + sn->sn_row_start[k];
        for (std::int32_t c = 0; c < p; ++c) {
            if (kind_of(sn, k, c) == kLdlKindZero) continue;
            const double* col = b + static_cast<std::int64_t>(c) * g;
            double s = 0.0;
            for (std::int32_t l = p; l < g; ++l) s += src[rows[l - p]] * col[l];
            src[f + c] -= s;
        }
        // The last column comes first: column c needs the finished values of the later columns in
        // its block.
        for (std::int32_t c = p - 1; c >= 0; --c) {
            if (kind_of(sn, k, c) == kLdlKindZero) continue;
            const double* col = b + static_cast<std::int64_t>(c) * g;
            double s = 0.0;
            for (std::int32_t t = c + 1; t < p; ++t) s += col[t] * src[f + t];
            src[f + c] -= s;
        }
        work += 3 * static_cast<std::uint64_t>(p) * static_cast<std::uint64_t>(p) / 2 +
                5 * static_cast<std::uint64_t>(p) * static_cast<std::uint64_t>(g - p) + 6;
    }
    // Undoes the reordering made at the start of the forward pass.
    for (std::int32_t i = 0; i < sn->n; ++i) dst[i] = src[sn->storage_pos[i]];
    clk_charge(ticks, work);
}

// One solve without refinement, with v in position order on entry and on return. It works in
// work_solve, as qpbar_sn_refine does, so the two must not run at the same time on one part.
int qpbar_sn_solve(zlmenv* env, const ldl_supernodal* sn, double* v) {
    ldl_scratch<double> tmp(env, sn->work_solve, sn->n);
    if (tmp.p == nullptr) return ZLMERR_NO_MEMORY;
    detclock* ticks = clk_current(env);
    qpbar_sn_forward(sn, v, tmp.p, ticks);
    qpbar_sn_diag_solve(sn, tmp.p, ticks);
    qpbar_sn_backward(sn, tmp.p, v, ticks);
    return 0;
}

}  // namespace zelmo
