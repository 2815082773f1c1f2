// Column references of general constraints: per-column counts of the node
// entries that name each column, and a pending renumbering that column
// deletions compose and the next traversal applies to every node.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/gencons.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Two parallel arrays count, per column, the node entries that name it: col_refs for all entries,
// ind_refs for those of nodes flagged 1. A renumbering through gc_cols_renumbered moves the counts
// at once but only records the new indices in col_map; gc_store_synced later rewrites the nodes.
// While col_map_len is positive, the counts are thus in the new numbering and the nodes in the old
// one. Code that reads node indices, or adds and removes counts by them, has to sync first.
constexpr std::int32_t kRefsStart = 128;
constexpr std::int32_t kIntMax = 2147483647;

// Both count arrays in one block, the second at a 16-byte boundary.
std::int64_t second_offset(std::int32_t len) { return ((static_cast<std::int64_t>(len) + 1) / 2) * 2; }

// Moves both arrays to a new zeroed block, so columns gained start at count 0. If the allocation
// fails, the old block and length stay as they were.
int refs_resize(zlmenv* env, gc_store* s, std::int32_t len) {
    mem_allocator* a = env_allocator(env);
    // For len 5 the offset is 6: col_refs takes slots 0 to 4, slot 5 is padding, ind_refs takes 6
    // to 10.
    const std::int64_t off = second_offset(len);
    auto* block = static_cast<std::int64_t*>(mem_calloc(a, static_cast<std::uint64_t>(off + len), sizeof(std::int64_t)));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    if (s->refs_len > 0) {
        const std::int32_t keep = s->refs_len < len ? s->refs_len : len;
        std::memcpy(block, s->col_refs, sizeof(std::int64_t) * static_cast<std::size_t>(keep));
        std::memcpy(block + off, s->ind_refs, sizeof(std::int64_t) * static_cast<std::size_t>(keep));
    }
    // Frees ind_refs as well, which points into the same block and must not be freed by itself.
    mem_free(a, s->col_refs);
    s->col_refs = block;
    s->ind_refs = block + off;
    s->refs_len = len;
    return 0;
}

// Keeps the entries of a node whose mapped index is not negative, in order;
// coefficients move with their indices.
void map_node(gc_col_list* n, const std::int32_t* map, std::int32_t len, double* values) {
    std::int32_t kept = 0;
    for (std::int32_t e = 0; e < n->count; ++e) {
        const std::int32_t i = n->indices[e];
        // An index outside the map is dropped just like one mapped to -1.
        const std::int32_t to = i >= 0 && i < len ? map[i] : -1;
        if (to < 0) continue;
        // Writing in place is fine since kept never runs ahead of e. Indices {2, 5, 7} under a map
        // with 2 to 2, 5 to -1 and 7 to 6 become {2, 6}.
        n->indices[kept] = to;
        if (values != nullptr) values[kept] = values[e];
        ++kept;
    }
    n->count = kept;
}

// The old contents are not carried over when the map grows, so this may not be called while a
// pending map is still needed; gc_col_map_identity refills the entries after it.
int map_reserve(zlmenv* env, gc_store* s, std::int32_t n) {
    if (s->col_map != nullptr && s->col_map_cap >= n) return 0;
    std::int64_t cap = s->col_map == nullptr ? n : s->col_map_cap;
    if (s->col_map != nullptr) {
        // The first map gets exactly n entries; later ones grow by 128 and then by quarters: from
        // 200 to 400 needed, 328 and then 410. The sums are in 64 bits, and a capacity whose next
        // quarter would pass the 32-bit range is set to the maximum.
        if (cap < 2147483519) cap += 128;
        while (cap < n) cap = cap + cap / 4;
        if (cap > 1717986917) cap = kIntMax;
    }
    auto* m = static_cast<std::int32_t*>(mem_alloc(env_allocator(env), sizeof(std::int32_t) * static_cast<std::uint64_t>(cap > 0 ? cap : 1)));
    if (m == nullptr) return ZLMERR_NO_MEMORY;
    mem_free(env_allocator(env), s->col_map);
    s->col_map = m;
    s->col_map_cap = static_cast<std::int32_t>(cap);
    return 0;
}

}  // namespace

// Counts entries, not constraints: a column named twice in a node counts twice. The flag should
// equal the node's ind_flag, because gc_col_refs_remove goes by that field when it takes the
// counts back.
int gc_col_refs_add(zlmenv* env, gc_store* s, const gc_col_list* node, int flag) {
    std::int32_t m = 0;
    for (std::int32_t e = 0; e < node->count; ++e)
        if (node->indices[e] + 1 > m) m = node->indices[e] + 1;
    if (m > s->refs_len) {
        // Lengths double from 128, so an index of 299 leads to 512. From 1073741823 on the length
        // jumps to the 32-bit maximum, since another doubling might not fit.
        std::int64_t len = s->refs_len > 0 ? s->refs_len : kRefsStart;
        while (len < m) len = len >= 1073741823 ? kIntMax : len * 2;
        if (len >= 1073741823) len = kIntMax;
        // Growing comes before the first increment, so a failure here leaves the counts unchanged.
        if (int rc = refs_resize(env, s, static_cast<std::int32_t>(len)); rc != 0) return rc;
    }
    for (std::int32_t e = 0; e < node->count; ++e) {
        const std::int32_t j = node->indices[e];
        if (j < 0) continue;
        ++s->col_refs[j];
        if (flag == 1) ++s->ind_refs[j];
    }
    return 0;
}

// Counts stop at zero, and indices that are negative or past the arrays are skipped.
void gc_col_refs_remove(gc_store* s, const gc_col_list* node) {
    for (std::int32_t e = 0; e < node->count; ++e) {
        const std::int32_t j = node->indices[e];
        if (j < 0 || j >= s->refs_len) continue;
        if (s->col_refs[j] > 0) --s->col_refs[j];
        if (node->ind_flag == 1 && s->ind_refs[j] > 0) --s->ind_refs[j];
    }
}

// Needs no sync: a renumbering moves the counts at once, even while the nodes wait for theirs.
std::int64_t gc_col_ref_count(const zlmlp* lp, int column) {
    if (!lp_is_valid(lp) || lp->data->gencons == nullptr) return 0;
    const gc_store* s = lp->data->gencons;
    return column >= 0 && column < s->refs_len ? s->col_refs[column] : 0;
}

void gc_mark_columns(zlmenv*, const gc_store* store, const zlmlp* lp, char* types) {
    if (store == nullptr) return;
    const std::int32_t n = lp->data->ncols < store->refs_len ? lp->data->ncols : store->refs_len;
    // Only columns of type 'C' are changed, to 'c'; other types stay even when a constraint names
    // the column.
    for (std::int32_t j = 0; j < n; ++j)
        if (store->col_refs[j] > 0 && types[j] == 'C') types[j] = 'c';
}

// Rewrites the nodes only. The counts are left alone, as they were moved when the renumbering was
// recorded.
void gc_apply_col_map(gc_store* s, detclock* counter) {
    if (s == nullptr || s->col_map_len <= 0) return;
    std::uint64_t work = 0;
    for (int k = 6; k < s->nlists; ++k) {
        const gc_kind_list* l = &s->lists[k];
        for (int j = 0; j < l->count; ++j) {
            const gc_holder* h = l->holders[j];
            for (gc_col_list* n = h->cols_list; n != nullptr; n = n->next) {
                // Taken before map_node, which may shrink the count, so that dropped entries are
                // charged too.
                work += static_cast<std::uint64_t>(n->count);
                map_node(n, s->col_map, s->col_map_len, nullptr);
            }
            for (gc_col_list* n = h->exprs_list; n != nullptr; n = n->next) {
                work += static_cast<std::uint64_t>(n->count);
                // Coefficients have to move with their indices, or a dropped column would leave
                // the later values beside the wrong columns. The plain column lists above have
                // none.
                map_node(n, s->col_map, s->col_map_len, reinterpret_cast<gc_lin_expr*>(n)->values);
            }
            for (gc_col_list* n = h->rows_list; n != nullptr; n = n->next) {
                work += static_cast<std::uint64_t>(n->count);
                map_node(n, s->col_map, s->col_map_len, reinterpret_cast<gc_lin_row*>(n)->expr.values);
            }
        }
    }
    // Marks the map as used up; applying it twice would renumber indices that are already new. The
    // buffer stays for the next renumbering.
    s->col_map_len = -1;
    clk_charge(counter, 3 * work);
}

// Null means an invalid problem or one without general constraints. The test of col_map_len makes
// repeated calls cheap.
gc_store* gc_store_synced(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return nullptr;
    gc_store* s = lp->data->gencons;
    if (s != nullptr && s->col_map_len > 0) gc_apply_col_map(s, clk_current(env));
    return s;
}

// The starting point for composing: every column maps to itself, and for n above 0 the map counts
// as pending from here on.
int gc_col_map_identity(zlmenv* env, gc_store* s, std::int32_t n) {
    if (int rc = map_reserve(env, s, n); rc != 0) return rc;
    for (std::int32_t i = 0; i < n; ++i) s->col_map[i] = i;
    s->col_map_len = n;
    return 0;
}

void gc_cols_deleted(zlmenv* env, zlmlp* lp, int first, int last) {
    if (!lp_is_valid(lp) || lp->data->gencons == nullptr || last < first) return;
    gc_store* s = lp->data->gencons;
    const std::int32_t k = last - first + 1;
    if (s->col_map_len > 0) {
        for (std::int32_t i = 0; i < s->col_map_len; ++i) {
            std::int32_t& e = s->col_map[i];
            // The deletion acts on the targets of the pending map, not on its positions. With
            // columns 3 and 4 deleted, a target of 6 becomes 4, a target of 3 becomes -1, and 2 or
            // an earlier -1 stays.
            if (e >= first) e = e > last ? e - k : -1;
        }
    } else {
        // No renumbering pending: a plain shift of every node.
        for (int kind = 6; kind < s->nlists; ++kind) {
            const gc_kind_list* l = &s->lists[kind];
            for (int j = 0; j < l->count; ++j) {
                const gc_holder* h = l->holders[j];
                gc_col_list* heads[3] = {h->cols_list, h->exprs_list, h->rows_list};
                for (int w = 0; w < 3; ++w)
                    for (gc_col_list* n = heads[w]; n != nullptr; n = n->next) {
                        // Row nodes are read through gc_lin_expr too, which relies on expr lying
                        // at the start of gc_lin_row.
                        double* values = w == 0 ? nullptr : reinterpret_cast<gc_lin_expr*>(n)->values;
                        std::int32_t kept = 0;
                        for (std::int32_t e = 0; e < n->count; ++e) {
                            const std::int32_t i = n->indices[e];
                            if (i >= first && i <= last) continue;
                            n->indices[kept] = i > last ? i - k : i;
                            if (values != nullptr) values[kept] = values[e];
                            ++kept;
                        }
                        n->count = kept;
                    }
            }
        }
    }
    // Does something only after the first branch; either way the nodes are in the new numbering on
    // return, unlike after gc_cols_renumbered.
    if (s->col_map_len > 0) gc_apply_col_map(s, clk_current(env));
    if (first < s->refs_len) {
        // If the deletion reaches past the arrays, from equals refs_len, nothing is moved and the
        // loop below clears all from first on.
        const std::int32_t from = last + 1 < s->refs_len ? last + 1 : s->refs_len;
        const std::int32_t moved = s->refs_len - from;
        std::memmove(s->col_refs + first, s->col_refs + from, sizeof(std::int64_t) * static_cast<std::size_t>(moved));
        std::memmove(s->ind_refs + first, s->ind_refs + from, sizeof(std::int64_t) * static_cast<std::size_t>(moved));
        // The arrays keep their length, so the slots freed at the end must be cleared, or the old
        // counts would show up for columns added later. With length 128 and columns 3 and 4
        // deleted, these are 126 and 127.
        for (std::int32_t j = first + moved; j < s->refs_len; ++j) s->col_refs[j] = s->ind_refs[j] = 0;
    }
}

// The map gives the new index for each of the n columns, negative for a deleted one. It must not
// send two columns to the same place, since counts are assigned there and not added up.
int gc_cols_renumbered(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n) {
    if (!lp_is_valid(lp) || lp->data->gencons == nullptr) return 0;
    gc_store* s = lp->data->gencons;
    // The counts move first, through a scratch copy, so that any map (a
    // permutation as well as a deletion) lands them on their new columns.
    std::int64_t* scratch = nullptr;
    const std::int32_t len = s->refs_len < n ? s->refs_len : n;
    if (len > 0) {
        scratch = static_cast<std::int64_t*>(mem_alloc(env_allocator(env), sizeof(std::int64_t) * 2 * static_cast<std::uint64_t>(len)));
        if (scratch == nullptr) return ZLMERR_NO_MEMORY;
    }
    // A pending map over another column count is applied first; one over
    // the same count composes with this renumbering.
    if (s->col_map_len > 0 && s->col_map_len != n) gc_apply_col_map(s, clk_current(env));
    if (s->col_map_len <= 0)
        if (int rc = gc_col_map_identity(env, s, n); rc != 0) {
            mem_free(env_allocator(env), scratch);
            return rc;
        }
    for (std::int32_t i = 0; i < s->col_map_len; ++i) {
        const std::int32_t e = s->col_map[i];
        if (e < 0) continue;
        // Chains the two maps: if the pending one sends 5 to 4 and the new one sends 4 to 2,
        // column 5 now goes to 2. Entries already at -1 are skipped above, so a deleted column
        // stays deleted.
        s->col_map[i] = e < n && map[e] >= 0 ? map[e] : -1;
    }
    if (len > 0) {
        // The counts are touched only now, after the last step that can fail, so an error return
        // leaves them in the old numbering.
        std::memcpy(scratch, s->col_refs, sizeof(std::int64_t) * static_cast<std::size_t>(len));
        std::memcpy(scratch + len, s->ind_refs, sizeof(std::int64_t) * static_cast<std::size_t>(len));
        std::memset(s->col_refs, 0, sizeof(std::int64_t) * static_cast<std::size_t>(s->refs_len));
        std::memset(s->ind_refs, 0, sizeof(std::int64_t) * static_cast<std::size_t>(s->refs_len));
        for (std::int32_t j = 0; j < len; ++j)
            if (map[j] >= 0 && map[j] < s->refs_len) {
                s->col_refs[map[j]] = scratch[j];
                s->ind_refs[map[j]] = scratch[len + j];
            }
        mem_free(env_allocator(env), scratch);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(s->col_map_len) + static_cast<std::uint64_t>(len));
    return 0;
}

// The hook of the problem's column deletions: stays pending until the
// nodes are next needed.
int gc_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n) {
    return gc_cols_renumbered(env, lp, map, n);
}

// Called for its effect alone; without a store or a pending map it does nothing.
void gc_flush_col_map(zlmenv* env, zlmlp* lp) { (void)gc_store_synced(env, lp); }

int gc_protect_ind_columns(zlmenv* env, const gc_store* store, presolve_state* ps) {
    // Indicator columns may be neither removed, nor moved, nor merged:
    // their constraints live outside the rows presolve sees.
    constexpr std::int32_t kIndColBits = 0x38000;
    if (store == nullptr || store->ind_refs == nullptr || ps == nullptr) return 0;
    // Columns past refs_len have never been counted, and col_aux has room for col_cap entries, so
    // the smaller of the two bounds the scan.
    const std::int32_t n = store->refs_len < ps->col_cap ? store->refs_len : ps->col_cap;
    bool any = false;
    // Looks for a first indicator column before col_aux is allocated, so a problem without any
    // costs no memory here.
    for (std::int32_t j = 0; j < n && !any; ++j) any = store->ind_refs[j] != 0;
    if (!any) return 0;
    if (ps->col_aux == nullptr) {
        ps->col_aux = blk_calloc<std::int32_t>(env_allocator(env), ps->col_cap > 0 ? ps->col_cap : 1);
        if (ps->col_aux == nullptr) return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t j = 0; j < n; ++j)
        if (store->ind_refs[j] != 0) ps->col_aux[j] |= kIndColBits;
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    return 0;
}

}  // namespace zelmo
