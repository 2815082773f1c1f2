// Column generator of one quadratic constraint's Q for the panel assembly:
// column j of the factor's order, read from the constraint's both-triangle
// copy when it has one and from its own triplets otherwise.
#include "cholesky/cholesky.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

void chol_qconstr_column(chol_factor_ctx* ctx, int j, double* v, detclock* counter) {
    const auto* qc = static_cast<const qconstr*>(ctx->third);
    const cholesky_factor* f = ctx->factor;
    const std::int32_t* map = ctx->position_map;
    const std::int32_t x = qc->vars[f->perm[j]];
    const bool copy = qc->full_col != nullptr;
    const std::int32_t* col = copy ? qc->full_col : qc->quad_col;
    const std::int32_t* row = copy ? qc->full_row : qc->quad_row;
    const double* val = copy ? qc->full_val : qc->quad_val;
    const std::int64_t len = copy ? qc->full_count : qc->quad_count;
    // The entries of one column are contiguous in either array, so the
    // first match starts them all; the assignment lets a later duplicate
    // of a pair stand over an earlier one.
    std::int64_t c = 0;
    while (c < len && col[c] != x) ++c;
    std::int64_t k = c;
    for (; k < len && col[k] == x; ++k) v[f->iperm[map[row[k]]]] = val[k];
    clk_charge(counter, static_cast<std::uint64_t>(c) + 6 * static_cast<std::uint64_t>(k - c));
}

}  // namespace zelmo
