// The forest of affine column links (x_j = scale * x_p + offset) that the
// MIP presolve records on a presolve copy, and the hash table it keys equal
// rows and columns by.
#include <algorithm>

#include "env/env.hpp"
#include "mip/core_presolve.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/hash_table.hpp"

namespace zelmo {

// Substitution of the links into the presolve copy belongs to the MIP
// presolve; weak so that presolve links before it exists.
int mpre_substitute_links(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t refresh,
                          std::int32_t* count) __attribute__((weak, visibility("hidden")));

namespace {

void make_roots(var_link_forest* f, std::int32_t from, std::int32_t to) {
    for (std::int32_t j = from; j < to; ++j) {
        f->parent[j] = -1;
        f->scale[j] = 1.0;
        f->offset[j] = 0.0;
    }
}

}  // namespace

int impl_link_forest_create(zlmenv* env, var_link_forest** forest, std::int32_t rows,
                            std::int32_t cols, std::int32_t hint) {
    impl_link_forest_free(env, forest);
    mem_allocator* a = env_allocator(env);
    const std::int32_t cap = std::max({cols, hint, 1});
    auto* f = blk_calloc<var_link_forest>(a, 1);
    if (f == nullptr) return ZLMERR_NO_MEMORY;
    f->parent = blk_alloc<std::int32_t>(a, cap);
    f->scale = blk_alloc<double>(a, cap);
    f->offset = blk_alloc<double>(a, cap);
    if (f->parent == nullptr || f->scale == nullptr || f->offset == nullptr) {
        impl_link_forest_free(env, &f);
        return ZLMERR_NO_MEMORY;
    }
    f->cap = cap;
    f->ncols = std::max(cols, 0);
    f->nrows = rows;
    make_roots(f, 0, f->ncols);
    clk_charge_env(env, static_cast<std::uint64_t>(f->ncols));
    *forest = f;
    return 0;
}

int impl_link_forest_grow(zlmenv* env, var_link_forest* forest, std::int32_t n) {
    if (forest == nullptr || n <= forest->ncols) return 0;
    if (n > forest->cap) {
        mem_allocator* a = env_allocator(env);
        // A failure leaves cap and ncols as they were; a block already grown
        // only holds more room than the forest uses.
        if (blk_resize(a, &forest->parent, n) != 0 || blk_resize(a, &forest->scale, n) != 0 ||
            blk_resize(a, &forest->offset, n) != 0)
            return ZLMERR_NO_MEMORY;
        forest->cap = n;
    }
    make_roots(forest, forest->ncols, n);
    clk_charge_env(env, static_cast<std::uint64_t>(n - forest->ncols));
    forest->ncols = n;
    return 0;
}

void impl_link_forest_free(zlmenv* env, var_link_forest** forest) {
    if (forest == nullptr || *forest == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &(*forest)->parent);
    mem_free_and_null(a, &(*forest)->scale);
    mem_free_and_null(a, &(*forest)->offset);
    mem_free_and_null(a, forest);
}

std::int32_t impl_link_count(const var_link_forest* forest) {
    return forest != nullptr ? forest->nlinks : 0;
}

std::int32_t impl_link_forest_capacity(const var_link_forest* forest) {
    return forest != nullptr ? forest->cap : 0;
}

int impl_link_forest_copy(zlmenv* env, var_link_forest* dst, const var_link_forest* src) {
    const std::int32_t n = src->ncols;
    if (dst->cap < n) {
        mem_allocator* a = env_allocator(env);
        const std::int32_t cap = std::max(n, src->cap);
        if (blk_resize(a, &dst->parent, cap) != 0 || blk_resize(a, &dst->scale, cap) != 0 ||
            blk_resize(a, &dst->offset, cap) != 0)
            return ZLMERR_NO_MEMORY;
        dst->cap = cap;
    }
    std::copy_n(src->parent, n, dst->parent);
    std::copy_n(src->scale, n, dst->scale);
    std::copy_n(src->offset, n, dst->offset);
    dst->ncols = n;
    dst->nlinks = src->nlinks;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(std::max(n, 0)));
    return 0;
}

int mpre_link_forest_setup(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t use_mip_data,
                           std::int32_t refresh, std::int32_t* count) {
    (void)use_mip_data;
    *count = 0;
    // Links the forest already holds go into the copy first. Only the MIP
    // presolve records links, and it brings the substitution with it.
    if (impl_link_count(ps->link_forest) > 0) {
        if (mpre_substitute_links == nullptr) return ZLMERR_UNSUPPORTED_OPERATION;
        return mpre_substitute_links(env, lp, ps, refresh, count);
    }
    // Further links would come from the stored forest, the symmetric
    // patterns or the implications of the problem's MIP solve state, which
    // records none of them: nothing to collect, the forest stays as it is.
    return 0;
}

void mpre_hash_table_free(zlmenv* env, mpre_hash_table** table) {
    if (table == nullptr || *table == nullptr) return;
    mem_allocator* a = env_allocator(env);
    hash_free(a, &(*table)->index);
    for (void*& p : (*table)->arrays) mem_free_and_null(a, &p);
    mem_free_and_null(a, table);
}

}  // namespace zelmo
