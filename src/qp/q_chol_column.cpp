// The column generator the numeric Cholesky factorization takes Q's columns
// from: column k of the factor is a nonempty column of Q (through the
// factor's ordering of Q's column list), scaled by the context's factor.
#include "cholesky/cholesky.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

void qp_chol_q_column(chol_factor_ctx* ctx, int k, double* out, detclock* counter) {
    const q_matrix* q = ctx->quadratic;
    const cholesky_factor* f = ctx->factor;
    const double s = ctx->scale;
    const std::int32_t c = q->col_list[f->perm[k]];
    const std::int64_t b = q->beg[c];
    const std::int32_t cnt = q->cnt[c];
    out[k] = 0.0;
    for (std::int32_t t = 0; t < cnt; ++t) {
        const std::int32_t r = q->ind[b + t];
        const std::int32_t p =
            ctx->position_map != nullptr ? ctx->position_map[r] : f->iperm[q->col_pos[r]];
        // Only the lower triangle belongs to column k's structure; Q is
        // symmetric, so the entries above reach the factor through their
        // own columns.
        if (p >= k) out[p] = s * q->val[b + t];
    }
    clk_charge(counter, 5 * static_cast<std::uint64_t>(cnt > 0 ? cnt : 0));
}

}  // namespace zelmo
