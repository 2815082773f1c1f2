// The quadratic side record of a reduced MIQP: made empty, then filled with
// the product columns of a nonconvex objective. (The cone rows of a MIQCP
// are lifted into a record of their own, miqp_lift_cones.)
#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/mip_records.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

int miqp_side_create(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr) return ZLMERR_NO_PROBLEM;
    if (lp->miqp_side != nullptr) return 0;
    lp->miqp_side = blk_calloc<miqp_side_record>(env_allocator(env), 1);
    return lp->miqp_side != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

int miqp_has_qside(const zlmlp* lp) {
    const miqp_side_record* s = lp != nullptr ? lp->miqp_side : nullptr;
    return s != nullptr && s->term_begin != nullptr ? 1 : 0;
}

}  // namespace zelmo
