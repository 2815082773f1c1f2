// The forest of affine column links (x_j = scale * x_p + offset) that the
// MIP presolve records on a presolve copy.
#include <algorithm>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/core_presolve.hpp"
#include "mip/cut_sets.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/links/probe_links.hpp"
#include "mip/search/search.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "symmetry/sym_group.hpp"

namespace zelmo {

// Substitution of the links into the presolve copy belongs to the MIP
// presolve.
int mpre_substitute_links(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t refresh,
                          std::int32_t* count);

namespace {

// Works on the half-open range [from, to). Scale 1 and offset 0 are the identity map, so a root
// stands for itself. The range lets creation reset the whole forest while growth touches only its
// new tail, leaving recorded links alone.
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
    // The old forest goes before anything is allocated, so *forest must be NULL or a live forest
    // on entry, and a failure below leaves it NULL rather than pointing at the old one.
    impl_link_forest_free(env, forest);
    mem_allocator* a = env_allocator(env);
    // With cols 8 and hint 12 the arrays get 12 slots but ncols is 8; slots 8 to 11 stay unset
    // until growth turns them into roots. The 1 keeps the request from being empty when both
    // counts are 0.
    const std::int32_t cap = std::max({cols, hint, 1});
    // Zeroed memory matters here: nlinks is not assigned below and has to start at 0.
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
    // The forest never shrinks: a smaller or equal n succeeds and changes nothing.
    if (forest == nullptr || n <= forest->ncols) return 0;
    // The room grows to exactly n, without slack, so adding columns one at a time past cap resizes
    // on each call; the hint at creation avoids that.
    if (n > forest->cap) {
        mem_allocator* a = env_allocator(env);
        // A failure leaves cap and ncols as they were; a block already grown
        // only holds more room than the forest uses.
        if (blk_resize(a, &forest->parent, n) != 0 || blk_resize(a, &forest->scale, n) != 0 ||
            blk_resize(a, &forest->offset, n) != 0)
            return ZLMERR_NO_MEMORY;
        forest->cap = n;
    }
    // This must run before ncols is updated, because the old ncols is where the new columns begin.
    // Growing from 5 to 8 makes roots of 5, 6 and 7; the charge on the next line counts the same
    // three.
    make_roots(forest, forest->ncols, n);
    clk_charge_env(env, static_cast<std::uint64_t>(n - forest->ncols));
    forest->ncols = n;
    return 0;
}

// The arrays are released before the struct, since their pointers are reached through it. The
// caller's pointer ends up NULL, so a second call does nothing.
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

// Both forests must exist. When dst has too little room it takes the source's capacity, not just
// its column count: dst cap 4 with a source of 6 columns and cap 10 gives cap 10. A dst that
// covered more columns than the source ends up covering only the source's.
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

namespace {

constexpr int kParamOrbitLinks = 2112;

// The orbits of the symmetry group may add links when symmetry handling is
// on, more than a fifth of the columns are continuous, no lazy row could be
// broken by them, every reduction is allowed and the skip word agrees.
bool orbit_links_allowed(zlmenv* env, zlmlp* lp, const presolve_state* ps) {
    const std::int32_t symmetry = param_int(env, ZLM_PARAM_SYMMETRY);
    const lp_data* d = lp->data;
    // Without a type array the count stays 0, which treats every column as continuous. Every type
    // other than 'C' counts as integer here.
    std::int32_t integer = 0;
    if (d->ctype != nullptr)
        for (std::int32_t j = 0; j < d->ncols; ++j) integer += d->ctype[j] != 'C';
    // The comparison is strict: of 10 columns, 7 integer ones pass (8 > 7) while 8 do not. A
    // problem without columns fails it too.
    return (symmetry == -1 || symmetry > 2) && 0.8 * d->ncols > integer && mip_num_lazy(lp) == 0 &&
           param_int(env, kParamOrbitLinks) != 0 && param_int(env, ZLM_PARAM_REDUCE) == 3 &&
           (ps->skip_word[2] & kMpreSkipOrbitLinks) == 0;
}

// An absent or empty forest costs nothing and leaves total alone. Otherwise the count is added
// before the return code is looked at, so an error still reports what was substituted.
int substitute_held(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t refresh, std::int32_t* total) {
    if (impl_link_count(ps->link_forest) == 0) return 0;
    std::int32_t c = 0;
    const int rc = mpre_substitute_links(env, lp, ps, refresh, &c);
    *total += c;
    return rc;
}

}  // namespace

// Links are found and substituted in stages, each stage running only while rc is 0. Counts add up
// over the stages: 3 links held on entry and 2 found later give 5.
int mpre_link_forest_setup(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t use_mip_data,
                           std::int32_t refresh, std::int32_t* count) {
    *count = 0;
    std::int32_t total = 0;
    // Links the forest already holds go into the copy first.
    int rc = substitute_held(env, lp, ps, refresh, &total);
    mip_solve_state* ss = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    const sym_group* group = lp->mip != nullptr ? lp->mip->sym_group : nullptr;
    const bool symmetric = use_mip_data && sym_group_present(group) != 0;
    const bool implied = use_mip_data && ss != nullptr && ss->parts[kPartImplTable].current != nullptr;
    // The orbit step is nested in this block as well, so it needs a symmetry group or an
    // implication table besides its own conditions.
    if (rc == 0 && ps->is_mip && (symmetric || implied)) {
        // The finders below write into ps->link_forest, so it has to exist before them.
        rc = mpre_ensure_link_forest(env, ps, nullptr);
        const std::int32_t room = std::max({ps->orig_rows, ps->orig_cols, 1});
        env_array<std::int32_t> mark(env, room);
        if (rc == 0 && mark.p == nullptr) rc = ZLMERR_NO_MEMORY;
        // Cleared once for both finders; the second one receives the marks as the first left them.
        if (rc == 0) std::fill_n(mark.p, room, 0);
        if (rc == 0 && symmetric) {
            env_array<std::int32_t> link_cycle(env, ps->orig_cols);
            if (link_cycle.p == nullptr) rc = ZLMERR_NO_MEMORY;
            else if ((ps->skip_word[2] & kMpreSkipSymmetricLinks) == 0) {
                // Not read afterwards: the total counts substituted columns, not links found.
                std::int32_t linked = 0;
                mpre_link_symmetric_blocks(env, lp, group, ps->col_len, ps->col_aux, ps->ctype, ps->lb, ps->ub,
                                           ps->link_forest, mark.p, link_cycle.p, &linked);
            }
        }
        if (rc == 0 && implied && (ps->skip_word[2] & kMpreSkipImpliedLinks) == 0)
            mpre_link_implied_pairs(env, lp, ps, mark.p);
        // One substitution serves both the symmetric and the implied links, and it comes before
        // the orbit step, which therefore reads the bounds as they stand after it.
        if (rc == 0) rc = substitute_held(env, lp, ps, refresh, &total);
        if (rc == 0 && use_mip_data && ss != nullptr && orbit_links_allowed(env, lp, ps)) {
            rc = sym_orbit_links(env, lp, ss, ps->link_forest, ps->lb, ps->ub, 0, nullptr);
            if (rc == 0) rc = substitute_held(env, lp, ps, refresh, &total);
        }
    }
    *count = total;
    return rc;
}

}  // namespace zelmo
