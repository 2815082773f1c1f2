// The numeric factorization without the barrier's dense-column updates:
// what the factors of a quadratic objective and of a quadratic constraint
// run each time their matrix changes.
#include "cholesky/cholesky.hpp"

namespace zelmo {

int chol_factor_only(chol_factor_ctx* ctx, detclock* counter) {
    cholesky_factor* f = ctx->factor;
    f->neg_pivots = 0;
    f->dropped_pivots = 0;
    f->pivot_ratio = 1.0;
    f->min_pivot = 1e75;
    if (f->n <= 0) return 0;
    return chol_refactor(ctx, counter);
}

}  // namespace zelmo
