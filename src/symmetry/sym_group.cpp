// The group record: build from the producers' pattern list, copy, free and
// the presence queries.
#include "symmetry/sym_group.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// Builds and keeps the record of interchangeable column blocks that hangs on a problem's MIP
// extension. The build checks the producers' list, sorts the patterns, lays their columns out one
// after another and then derives from that layout an index from each column to its places. Both
// build and copy set the scalar counts first, since the array sizes come from them, and finish
// with a view that points into the record's own arrays. The queries treat a missing record and one
// without patterns alike.
constexpr double kColBoundTol = 2e-10;

// A length of 0 still allocates one element, so a null result means failure and not an empty
// array. A negative length or a byte count that overflows fails before anything is allocated.
template <class T>
bool take(zlmenv* env, T** p, std::int64_t n, bool zeroed) {
    std::uint64_t bytes = 0;
    if (n < 0 || !mem_size_add1(&bytes, sizeof(T), static_cast<std::uint64_t>(n > 0 ? n : 1))) return false;
    *p = static_cast<T*>(zeroed ? mem_env_calloc(env, 1, bytes) : mem_env_alloc(env, bytes));
    return *p != nullptr;
}

// The arrays that depend on the patterns, made after the scalars are set.
bool alloc_arrays(zlmenv* env, sym_group* g) {
    // Needs npatterns, n_entries and n_cols set in a zeroed record. The chain stops at the first
    // failure and leaves the later pointers null, so the caller can hand the partial record to
    // sym_group_free. Only col_begin must start at zero, because the build counts into it;
    // orbitopes is zeroed as well.
    const std::int32_t np = g->npatterns;
    bool ok = take(env, &g->start, np + 1, false) && take(env, &g->blocks, np, false) &&
              take(env, &g->block_len, np, false) && take(env, &g->pat_first_block, np, false) &&
              take(env, &g->cols, g->n_entries, false) && take(env, &g->col_begin, g->n_cols + 1, true) &&
              take(env, &g->occ_pattern, g->n_entries, false) && take(env, &g->occ_block, g->n_entries, false) &&
              take(env, &g->occ_pos, g->n_entries, false) && take(env, &g->repeat, np, false) &&
              take(env, &g->orbitopes, 1, true);
    return ok;
}

// The view borrows the arrays and copies nothing, so it lives no longer than the record. Call this
// once overlapping is final: the flag is copied to every pattern, even to those without a repeated
// column.
void fill_view(sym_group* g) {
    for (std::int32_t k = 0; k < g->npatterns; ++k) g->repeat[k] = g->overlapping;
    g->orbitopes->count = g->npatterns;
    g->orbitopes->blocks = g->blocks;
    g->orbitopes->positions = g->block_len;
    g->orbitopes->col_start = g->start;
    g->orbitopes->cols = g->cols;
    g->orbitopes->repeat = g->repeat;
}

}  // namespace

void sym_group_free(zlmenv* env, sym_group** group) {
    if (group == nullptr || *group == nullptr) return;
    sym_group* g = *group;
    mem_free_env(env, &g->start);
    mem_free_env(env, &g->blocks);
    mem_free_env(env, &g->block_len);
    mem_free_env(env, &g->pat_first_block);
    mem_free_env(env, &g->cols);
    mem_free_env(env, &g->col_begin);
    mem_free_env(env, &g->occ_pattern);
    mem_free_env(env, &g->occ_block);
    mem_free_env(env, &g->occ_pos);
    mem_free_env(env, &g->repeat);
    // Frees just the view's own struct; the arrays it points to were released above through the
    // record.
    mem_free_env(env, &g->orbitopes);
    mem_free_env(env, group);
}

int sym_group_present(const sym_group* group) { return group != nullptr && group->npatterns > 0 ? 1 : 0; }

int sym_mip_has_group(const mip_ext* ext) {
    return ext != nullptr && sym_group_present(ext->sym_group_in_use) == 1 ? 1 : 0;
}

const orbitope_groups* sym_orbitope_groups(const sym_group* group) {
    // A copy of a record without patterns has no arrays and no view, hence the test for patterns
    // before the pointer is handed out.
    return sym_group_present(group) == 1 ? group->orbitopes : nullptr;
}

int sym_group_build(zlmenv* env, zlmlp* lp, const sym_pattern_node* first, std::int32_t npatterns,
                    std::int64_t nentries) {
    // Columns still waiting in the change cache count as columns of the
    // problem the group speaks of.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (lp->mip == nullptr)
        if (int rc = mip_ext_create(env, lp); rc != 0) return rc;
    // The old group goes before the list is looked at, so a rejected list or a failed allocation
    // leaves the problem without a group rather than with an outdated one.
    mip_ext_set_sym_group(env, lp->mip, nullptr);
    if (npatterns <= 0 || first == nullptr) return 0;
    const lp_data* d = lp->data;
    // The counts must describe the list, and every column must exist: a
    // record built past them would index beyond its arrays.
    {
        // The same maximum becomes n_cols below, so a column accepted here is a valid index into
        // the per-column arrays.
        const std::int32_t ncols = std::max(d->ncols, d->ncols_rng);
        std::int32_t listed = 0;
        std::int64_t entries = 0;
        for (const sym_pattern_node* e = first; e != nullptr; e = e->next) {
            const sym_pattern* p = e->pattern;
            if (p == nullptr || p->skip != 0) continue;
            if (p->nblocks < 1 || p->blocklen < 1 || p->columns == nullptr) return ZLMERR_BAD_ARGUMENT;
            // Widened before multiplying, as the product of two 32-bit counts may not fit in 32
            // bits.
            const std::int64_t len = static_cast<std::int64_t>(p->nblocks) * p->blocklen;
            for (std::int64_t q = 0; q < len; ++q)
                if (p->columns[q] < 0 || p->columns[q] >= ncols) return ZLMERR_BAD_ARGUMENT;
            ++listed;
            entries += len;
        }
        // The arrays are sized from the caller's counts but filled from the list, so the two must
        // agree exactly, with skipped patterns left out of both.
        if (listed != npatterns || entries != nentries) return ZLMERR_BAD_ARGUMENT;
    }
    auto* g = static_cast<sym_group*>(mem_env_calloc(env, 1, sizeof(sym_group)));
    if (g == nullptr) return ZLMERR_NO_MEMORY;
    g->n_entries = nentries;
    g->max_blocks = 1;
    g->n_cols = std::max(d->ncols, d->ncols_rng);
    g->npatterns = npatterns;
    env_array<const sym_pattern*> pats(env, npatterns);
    env_array<double> keys(env, npatterns);
    env_array<int> perm(env, npatterns);
    if (!alloc_arrays(env, g) || pats.p == nullptr || keys.p == nullptr || perm.p == nullptr) {
        sym_group_free(env, &g);
        return ZLMERR_NO_MEMORY;
    }
    std::int32_t i = 0;
    for (const sym_pattern_node* e = first; e != nullptr && i < npatterns; e = e->next) {
        const sym_pattern* p = e->pattern;
        if (p == nullptr || p->skip != 0) continue;
        pats[i] = p;
        // One number encodes both sort criteria: block length first, then more blocks first. With
        // 100 columns, length 2 with 5 blocks gives 295, length 2 with 3 blocks 297, and length 3
        // with 50 blocks 350. The lengths stay apart as long as a pattern has no more blocks than
        // there are columns.
        keys[i] = static_cast<double>(p->blocklen) * g->n_cols + (g->n_cols - p->nblocks);
        perm[i] = i;
        ++i;
    }
    detclock* ticks = clk_current(env);
    sort_dbl_asc_int(npatterns, keys.p, perm.p, ticks);
    std::int64_t at = 0;
    for (std::int32_t k = 0; k < npatterns; ++k) {
        const sym_pattern* p = pats[perm[k]];
        g->start[k] = at;
        g->blocks[k] = p->nblocks;
        g->block_len[k] = p->blocklen;
        // Number of blocks in the patterns stored before this one, which numbers the blocks across
        // patterns: with 5 and then 3 blocks the values are 0 and 5.
        g->pat_first_block[k] = g->n_blocks;
        const std::int64_t len = static_cast<std::int64_t>(p->nblocks) * p->blocklen;
        for (std::int64_t q = 0; q < len; ++q) {
            const std::int32_t c = p->columns[q];
            g->cols[at + q] = c;
            // Counted one slot up, so that the prefix sum below turns col_begin[c] into the start
            // of column c.
            ++g->col_begin[c + 1];
        }
        at += len;
        g->n_blocks += p->nblocks;
        g->max_blocks = std::max(g->max_blocks, p->nblocks);
    }
    g->start[npatterns] = at;
    for (std::int32_t c = 0; c < g->n_cols; ++c) {
        // Has to come before the addition on the next line: until then the slot holds the plain
        // count of column c, afterwards the end of its range.
        if (g->col_begin[c + 1] > 1) g->overlapping = 1;
        g->col_begin[c + 1] += g->col_begin[c];
    }
    // Occurrences in pattern, block, position order: the pattern walk is in
    // that order, so a running fill per column keeps it.
    env_array<std::int64_t> fill(env, g->n_cols);
    if (fill.p == nullptr) {
        sym_group_free(env, &g);
        return ZLMERR_NO_MEMORY;
    }
    // The fill advances a copy of the starts, so col_begin itself stays intact.
    std::memcpy(fill.p, g->col_begin, static_cast<std::size_t>(g->n_cols) * sizeof(std::int64_t));
    for (std::int32_t k = 0; k < npatterns; ++k)
        for (std::int32_t b = 0; b < g->blocks[k]; ++b)
            for (std::int32_t p = 0; p < g->block_len[k]; ++p) {
                const std::int32_t c = g->cols[g->start[k] + static_cast<std::int64_t>(b) * g->block_len[k] + p];
                const std::int64_t slot = fill[c]++;
                g->occ_pattern[slot] = k;
                g->occ_block[slot] = b;
                g->occ_pos[slot] = p;
            }
    fill_view(g);
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(at) + static_cast<std::uint64_t>(g->n_cols));
    // Attached only when complete. From here on the extension holds the record, and this function
    // no longer frees it.
    mip_ext_set_sym_group(env, lp->mip, g);
    return 0;
}

int sym_group_copy(zlmenv* env, const sym_group* src, sym_group** out) {
    *out = nullptr;
    if (src == nullptr) return 0;
    auto* g = static_cast<sym_group*>(mem_env_calloc(env, 1, sizeof(sym_group)));
    if (g == nullptr) return ZLMERR_NO_MEMORY;
    g->overlapping = src->overlapping;
    g->n_entries = src->n_entries;
    g->max_blocks = src->max_blocks;
    g->n_blocks = src->n_blocks;
    g->n_cols = src->n_cols;
    g->npatterns = src->npatterns;
    // A source without patterns is copied as its scalars alone, with the array pointers left null.
    if (g->npatterns > 0) {
        if (!alloc_arrays(env, g)) {
            sym_group_free(env, &g);
            return ZLMERR_NO_MEMORY;
        }
        const auto np = static_cast<std::size_t>(g->npatterns);
        const auto ne = static_cast<std::size_t>(g->n_entries);
        std::memcpy(g->start, src->start, (np + 1) * sizeof(std::int64_t));
        std::memcpy(g->blocks, src->blocks, np * sizeof(std::int32_t));
        std::memcpy(g->block_len, src->block_len, np * sizeof(std::int32_t));
        std::memcpy(g->pat_first_block, src->pat_first_block, np * sizeof(std::int64_t));
        std::memcpy(g->cols, src->cols, ne * sizeof(std::int32_t));
        std::memcpy(g->col_begin, src->col_begin, (static_cast<std::size_t>(g->n_cols) + 1) * sizeof(std::int64_t));
        std::memcpy(g->occ_pattern, src->occ_pattern, ne * sizeof(std::int32_t));
        std::memcpy(g->occ_block, src->occ_block, ne * sizeof(std::int32_t));
        std::memcpy(g->occ_pos, src->occ_pos, ne * sizeof(std::int32_t));
        // The view is rebuilt instead of copied, since the source's view points into the source's
        // arrays.
        fill_view(g);
        clk_charge_env(env, 4 * ne + np);
    }
    *out = g;
    return 0;
}

// Compares the type letter, then the nonzero count, then lower and upper bound. Objective and
// coefficients are not looked at, so 0 marks two columns as alike in these four respects, not as
// interchangeable.
int sym_pattern_col_cmp(const zlmlp* lp, const double* lb, const double* ub, std::int32_t a, std::int32_t b) {
    const lp_data* d = lp->data;
    const char ta = d->ctype != nullptr ? d->ctype[a] : 'C';
    const char tb = d->ctype != nullptr ? d->ctype[b] : 'C';
    if (ta != tb) return ta < tb ? -1 : 1;
    if (d->matcnt[a] != d->matcnt[b]) return d->matcnt[a] < d->matcnt[b] ? -1 : 1;
    // Bounds within the tolerance count as equal and pass the decision on. Such ties don't chain:
    // 0 ties with 1.5e-10 and that with 3e-10, yet 0 sorts before 3e-10.
    if (lb[a] != lb[b] && std::fabs(lb[a] - lb[b]) > kColBoundTol) return lb[a] < lb[b] ? -1 : 1;
    if (ub[a] != ub[b] && std::fabs(ub[a] - ub[b]) > kColBoundTol) return ub[a] < ub[b] ? -1 : 1;
    return 0;
}

}  // namespace zelmo
