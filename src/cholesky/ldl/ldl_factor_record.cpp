// The LDL' factor record: creation and the three releases (numeric part,
// symbolic part, whole factor).
#include <cstring>

#include "cholesky/ldl/ldl.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Allocates the factor record and releases it in layers: numeric blocks, then symbolic arrays,
// then the vectors of order n. The record reaches *slot before its arrays are allocated, and n is
// stored only once they exist, so a failure leaves a record of order 0 that the full release can
// take. The numeric release must run before the symbolic one, which frees the pointer arrays that
// the numeric one walks.
int qpbar_factor_create(zlmenv* env, ldl_factor** slot, std::int32_t n) {
    *slot = nullptr;
    auto* f = static_cast<ldl_factor*>(mem_env_calloc(env, 1, sizeof(ldl_factor)));
    if (f == nullptr) return ZLMERR_NO_MEMORY;
    *slot = f;
    if (n < 0) return ZLMERR_NO_MEMORY;
    const std::int64_t two_n = 2 * static_cast<std::int64_t>(n);
    // One block holds both maps: with n = 3, perm takes slots 0 to 2 and iperm slots 3 to 5. Order
    // 0 still requests two slots.
    f->perm = mem_env_alloc_array<std::int32_t>(env, two_n > 0 ? two_n : 2);
    if (f->perm == nullptr) return ZLMERR_NO_MEMORY;
    f->iperm = f->perm + n;
    f->diag_pos = static_cast<double*>(mem_env_calloc(env, static_cast<std::uint64_t>(two_n > 0 ? two_n : 2),
                                                      sizeof(double)));
    if (f->diag_pos == nullptr) return ZLMERR_NO_MEMORY;
    f->diag_neg = f->diag_pos + n;
    f->n = n;
    return 0;
}

void qpbar_free_numeric(zlmenv* env, ldl_factor* f) {
    if (f == nullptr) return;
    // The walk covers n slots, not nsuper. Without row lists it covers none, so a factor that was
    // never analysed is accepted.
    const std::int32_t slots = f->snode_rowlist != nullptr ? f->n : 0;
    for (std::int32_t s = 0; s < slots; ++s) {
        if (f->snode_block != nullptr) mem_free_env(env, &f->snode_block[s]);
        if (f->snode_pivtype != nullptr) mem_free_env(env, &f->snode_pivtype[s]);
    }
    qpbar_ldl_free_part(env, f);
}

void qpbar_free_symbolic(zlmenv* env, ldl_factor* f) {
    if (f == nullptr) return;
    if (f->snode_rowlist != nullptr)
        for (std::int32_t s = 0; s < f->n; ++s) mem_free_env(env, &f->snode_rowlist[s]);
    mem_free_env(env, &f->col_snode);
    mem_free_env(env, &f->snode_rows);
    mem_free_env(env, &f->sig_count);
    mem_free_env(env, &f->snode_cols);
    mem_free_env(env, &f->snode_pivtype);
    mem_free_env(env, &f->snode_rowlist);
    mem_free_env(env, &f->snode_block);
    mem_free_env(env, &f->snode_parent);
    mem_free_env(env, &f->snode_child);
    mem_free_env(env, &f->snode_sibling);
    f->nsuper = 0;
}

void qpbar_free_factor(zlmenv* env, ldl_factor** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    ldl_factor* f = *slot;
    qpbar_free_numeric(env, f);
    qpbar_free_symbolic(env, f);
    mem_free_env(env, &f->diag_pos);
    mem_free_env(env, &f->perm);
    // These two pointed into the blocks just released and own nothing themselves.
    f->diag_neg = nullptr;
    f->iperm = nullptr;
    mem_free_env(env, slot);
}

}  // namespace zelmo
