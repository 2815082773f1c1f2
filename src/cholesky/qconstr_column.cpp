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
    const bool copy = qc->full_col != nullptr;
    const std::int32_t* row = copy ? qc->full_row : qc->quad_row;
    const double* val = copy ? qc->full_val : qc->quad_val;
    // The entries of one variable are one run of the grouping array and
    // var_first holds where each run starts, so a column costs its own
    // entries only; the assignment lets a later duplicate of a pair stand
    // over an earlier one.
    const std::int32_t t = f->perm[j];
    const std::int64_t first = qc->var_first[t], end = qc->var_first[t + 1];
    for (std::int64_t k = first; k < end; ++k) v[f->iperm[map[row[k]]]] = val[k];
    clk_charge(counter, 2 + 6 * static_cast<std::uint64_t>(end - first));
}

}  // namespace zelmo
