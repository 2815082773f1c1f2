// The quadratic side record of a reduced MIQP or MIQCP: made empty, filled
// by the linearisation of quadratic constraints (none of which this build
// linearises: the record stays empty) and the product columns of a
// nonconvex objective, then handed to the reduced problem.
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

// No quadratic constraint is linearised here: the column count stays and
// the side record comes back empty.
int miqp_linearize_qconstrs(zlmenv* env, zlmlp* lp, std::int32_t* cols, std::int32_t rows,
                            miqp_side_record** side) {
    if (cols == nullptr || side == nullptr) return ZLMERR_NULL_POINTER;
    (void)lp;
    (void)rows;
    *side = blk_calloc<miqp_side_record>(env_allocator(env), 1);
    return *side != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

// The reduced problem takes the record over; an empty one is dropped.
int miqp_apply_side(zlmenv* env, zlmlp* red, miqp_side_record** side) {
    if (side == nullptr || *side == nullptr) return 0;
    miqp_side_record* s = *side;
    *side = nullptr;
    if (s->count_a == 0 && s->aux_columns == 0 && s->values == nullptr && s->qside_kkt == nullptr) {
        mem_free(env_allocator(env), s);
        return 0;
    }
    miqp_side_free(env, red);
    red->miqp_side = s;
    return 0;
}

}  // namespace zelmo
