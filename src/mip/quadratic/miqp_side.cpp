// The quadratic-MIP side record of a problem.
#include "env/env.hpp"
#include "mip/mip_records.hpp"
#include "problem/problem.hpp"

namespace zelmo {

void miqp_side_free(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->miqp_side == nullptr) return;
    mem_allocator* a = env_allocator(env);
    miqp_side_record* s = lp->miqp_side;
    mem_free_and_null(a, &s->values);
    mem_free_and_null(a, &s->term_begin);
    mem_free_and_null(a, &s->term_count);
    mem_free_and_null(a, &s->term_partner);
    mem_free_and_null(a, &s->term_product);
    mem_free_and_null(a, &s->square_factor);
    mem_free_and_null(a, &s->square_column);
    if (s->work_lp != nullptr) lp_free(env, &s->work_lp);
    if (s->qside_kkt != nullptr) lp_free(env, &s->qside_kkt);
    mem_free(a, s);
    lp->miqp_side = nullptr;
}

}  // namespace zelmo
