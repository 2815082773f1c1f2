// The clique table's record: creation, copies and views, adding cliques,
// the reduction against bounds that keeps it normalised, and the reads.
#include "mip/probing/clique_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params.hpp"
#include "mip/mip_solve_state.hpp"
#include "runtime/arena.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Growth multiplies the capacity by 1.5 and truncates, so the start must be at least 2: from 0 or
// 1 the product would never get larger.
constexpr std::int32_t kFirstCapacity = 100;
constexpr std::uint64_t kArenaChunk = 102400;
constexpr int kBudgetParam = 2071;

// A caller that passes no counter has its work charged to the environment's current one.
detclock* counter_of(zlmenv* env, detclock* ticks) { return ticks != nullptr ? ticks : clk_current(env); }

// A view made by a shallow clq_copy has no arrays of its own, so the getters at the end of the
// file go through here to read its parent's.
const clique_table* reader(const clique_table* t) { return t->parent != nullptr ? t->parent : t; }

// Zero elements still count as one. Taking, resizing and giving back all size their blocks here,
// so an empty block is returned with the same byte count it was requested with.
std::uint64_t bytes(std::int64_t n, std::uint64_t each) { return static_cast<std::uint64_t>(n > 0 ? n : 1) * each; }

template <class T>
int pool_take(zlmenv* env, clique_table* t, T** out, std::int64_t n) {
    void* p = nullptr;
    if (mem_pool_alloc(env_allocator(env), t->arena, &p, bytes(n, sizeof(T))) != 0) return ZLMERR_NO_MEMORY;
    *out = static_cast<T*>(p);
    return 0;
}

// old_n must be the element count the block currently has, because the pool is told the old size
// and not asked for it. On failure *block keeps its old value; on success the data may have moved,
// so pointers into the old block are stale.
template <class T>
int pool_resize(zlmenv* env, clique_table* t, T** block, std::int64_t old_n, std::int64_t new_n) {
    void* p = nullptr;
    if (mem_pool_realloc(env_allocator(env), t->arena, *block, bytes(old_n, sizeof(T)), &p,
                         bytes(new_n, sizeof(T))) != 0)
        return ZLMERR_NO_MEMORY;
    *block = static_cast<T*>(p);
    return 0;
}

// Accepts a null block, which lets callers give back cliques already emptied and columns without a
// list. n must be the current element count, so callers use the stored size or count before they
// reset it.
template <class T>
void pool_give(clique_table* t, T** block, std::int64_t n) {
    if (*block == nullptr) return;
    void* p = *block;
    mem_pool_free(t->arena, &p, bytes(n, sizeof(T)));
    *block = nullptr;
}

void destroy_contents(zlmenv* env, clique_table* t) {
    if (t->arena != nullptr) mem_pool_destroy(env_allocator(env), &t->arena);
}

// A non-null occ_list[0] is the test used throughout for whether the table keeps occurrence lists.
// Each column starts with a null list, matching its zero count.
int make_lists(zlmenv* env, clique_table* t) {
    for (int s = 0; s < 2; ++s) {
        if (int st = pool_take(env, t, &t->occ_list[s], t->columns); st != 0) return st;
        std::memset(t->occ_list[s], 0, bytes(t->columns, sizeof(std::int32_t*)));
    }
    return 0;
}

}  // namespace

// A table already in *table is freed first, so *table must be null or valid on entry. With
// record_only the result has no arena and no arrays, which is what a view needs.
int clq_create_record(zlmenv* env, clique_table** table, std::int32_t columns, int record_only, detclock* ticks) {
    if (*table != nullptr) clq_free(env, table);
    auto* t = static_cast<clique_table*>(mem_env_calloc(env, 1, sizeof(clique_table)));
    // The record is handed to the caller before the arrays are allocated, so after a later failure
    // clq_free can still release what was built.
    if (t == nullptr) return ZLMERR_NO_MEMORY;
    *table = t;
    t->columns = columns;
    clk_charge(counter_of(env, ticks), 2);
    if (record_only) return 0;
    if (int st = mem_pool_create(env_allocator(env), &t->arena, kArenaChunk, 1); st != 0) return st;
    if (pool_take(env, t, &t->sizes, kFirstCapacity) != 0 || pool_take(env, t, &t->sources, kFirstCapacity) != 0 ||
        pool_take(env, t, &t->literals, kFirstCapacity) != 0)
        return ZLMERR_NO_MEMORY;
    std::memset(t->literals, 0, kFirstCapacity * sizeof(std::int32_t*));
    // Set only once all three parallel arrays have this length; clq_add_clique relies on capacity
    // to decide when they must grow.
    t->capacity = kFirstCapacity;
    for (int s = 0; s < 2; ++s) {
        if (pool_take(env, t, &t->occ_count[s], columns) != 0) return ZLMERR_NO_MEMORY;
        std::memset(t->occ_count[s], 0, bytes(columns, sizeof(std::int32_t)));
    }
    return 0;
}

int clq_create(zlmenv* env, clique_table** table, std::int32_t columns, int with_lists, detclock* ticks) {
    if (int st = clq_create_record(env, table, columns, 0, ticks); st != 0) return st;
    return with_lists ? make_lists(env, *table) : 0;
}

// The shallow form only points at src: later changes to src show through, and src must outlive the
// view. The deep form copies clique by clique into a table with its own arena, and builds
// occurrence lists only if src has them.
int clq_copy(zlmenv* env, clique_table** dst, clique_table* src, int deep, detclock* ticks) {
    if (!deep) {
        if (int st = clq_create_record(env, dst, src->columns, 1, ticks); st != 0) return st;
        (*dst)->parent = src;
        return 0;
    }
    if (int st = clq_create(env, dst, src->columns, src->occ_list[0] != nullptr ? 1 : 0, ticks); st != 0) return st;
    detclock* c = counter_of(env, ticks);
    for (std::int32_t i = 0; i < src->count; ++i) {
        clk_charge(c, 3);
        // Emptied cliques are not copied, so indices can shift: sizes 3, 0, 2 in src become
        // cliques 0 and 1 in the copy.
        if (src->sizes[i] == 0) continue;
        if (int st = clq_add_clique(env, *dst, src->sizes[i], src->literals[i], src->sources[i], nullptr, ticks); st != 0)
            return st;
    }
    return 0;
}

// Appends a clique under the next free index. The literals are copied, so the caller keeps its
// array, and they are stored in the order given, without a check for duplicates or sorting.
// Without occurrence lists the occurrence counts stay untouched; clq_reduce_by_bounds can build
// both later.
int clq_add_clique(zlmenv* env, clique_table* t, std::int32_t n, const std::int32_t* literals, std::int32_t source,
                   std::int32_t* out_index, detclock* ticks) {
    if (t->count >= t->capacity) {
        // The capacity goes 100, 150, 225, 337; the three arrays share one index and must grow
        // together.
        const auto grown = static_cast<std::int32_t>(t->capacity * 1.5);
        if (pool_resize(env, t, &t->sizes, t->capacity, grown) != 0 ||
            pool_resize(env, t, &t->sources, t->capacity, grown) != 0 ||
            pool_resize(env, t, &t->literals, t->capacity, grown) != 0)
            return ZLMERR_NO_MEMORY;
        t->capacity = grown;
    }
    std::int32_t* block = nullptr;
    if (pool_take(env, t, &block, n) != 0) return ZLMERR_NO_MEMORY;
    if (n > 0) std::memcpy(block, literals, static_cast<std::size_t>(n) * sizeof(std::int32_t));
    const std::int32_t idx = t->count;
    t->literals[idx] = block;
    t->sizes[idx] = n;
    t->sources[idx] = source;
    if (source >= 0 && source < kCliqueSources) ++t->source_counts[source];
    std::uint64_t work = static_cast<std::uint64_t>(n);
    if (t->occ_list[0] != nullptr) {
        for (std::int32_t k = 0; k < n; ++k) {
            const int side = clq_side(literals[k]);
            const std::int32_t col = clq_column(literals[k]);
            std::int32_t& cnt = t->occ_count[side][col];
            // Lists grow by exactly one entry, so a column's occurrence count is also the
            // allocated length of its list. pool_give and later resizes depend on that equality.
            if (pool_resize(env, t, &t->occ_list[side][col], cnt, cnt + 1) != 0) return ZLMERR_NO_MEMORY;
            t->occ_list[side][col][cnt++] = idx;
            ++work;
        }
    }
    if (out_index != nullptr) *out_index = idx;
    ++t->count;
    t->literal_total += n;
    clk_charge(counter_of(env, ticks), work);
    return 0;
}

// Brings the table back to normal form after literals were fixed, appended or removed: no empty
// cliques, literals sorted, counts and occurrence lists exact. Cliques are renumbered and blocks
// may move, so indices and pointers held from before the call are invalid. A null bound array
// drops nothing on its side.
int clq_reduce_by_bounds(zlmenv* env, clique_table* t, const double* lower, const double* upper) {
    detclock* c = clk_current(env);
    if (t->occ_list[0] == nullptr)
        if (int st = make_lists(env, t); st != 0) return st;
    std::uint64_t work = static_cast<std::uint64_t>(t->columns) + static_cast<std::uint64_t>(t->count);
    // Drop the literals that can no longer be 1, keeping their order.
    for (std::int32_t i = 0; i < t->count; ++i) {
        std::int32_t* lits = t->literals[i];
        const std::int32_t n = t->sizes[i];
        std::int32_t kept = 0;
        for (std::int32_t k = 0; k < n; ++k) {
            const std::int32_t l = lits[k];
            const std::int32_t col = clq_column(l);
            // A positive literal goes once its upper bound is 0, a complemented one once its lower
            // bound is 1; the margins 0.9 and 0.1 absorb rounding in the bounds. With lower[4] =
            // 1, literal -5 is dropped and literal 5 stays. A zero entry is dropped as well.
            const bool keep = l > 0 ? (upper == nullptr || upper[col] > 0.9) : l < 0 && (lower == nullptr || lower[col] < 0.1);
            if (keep) lits[kept++] = l;
        }
        work += static_cast<std::uint64_t>(n);
        // A single remaining literal still counts as a clique here, unlike in clq_remove_columns,
        // which empties anything below two.
        if (kept == 0) {
            pool_give(t, &t->literals[i], n);
            t->sizes[i] = 0;
        } else if (kept < n) {
            if (pool_resize(env, t, &t->literals[i], n, kept) != 0) return ZLMERR_NO_MEMORY;
            t->sizes[i] = kept;
        }
    }
    // Compact, keeping the order of the cliques left.
    std::int32_t m = 0;
    // m never passes i, so entries move down without overwriting unread ones. Sizes 3, 0, 2 become
    // 3, 2 and the old clique 2 is now clique 1.
    for (std::int32_t i = 0; i < t->count; ++i) {
        if (t->sizes[i] == 0) continue;
        t->sizes[m] = t->sizes[i];
        t->sources[m] = t->sources[i];
        t->literals[m] = t->literals[i];
        ++m;
    }
    // The pointers past m may duplicate blocks that moved down, so they are cleared to leave each
    // block with one owner.
    for (std::int32_t i = m; i < t->count; ++i) t->literals[i] = nullptr;
    t->count = m;
    t->literal_total = 0;
    // Recounted from nothing, because clq_append_literal changes a clique's source and
    // clq_empty_clique drops a clique without adjusting these counts.
    std::memset(t->source_counts, 0, sizeof(t->source_counts));
    for (std::int32_t i = 0; i < m; ++i) {
        // Signed order puts complemented literals first, the higher columns leading: 3, -2, -5
        // becomes -5, -2, 3.
        std::sort(t->literals[i], t->literals[i] + t->sizes[i]);
        t->literal_total += t->sizes[i];
        if (t->sources[i] >= 0 && t->sources[i] < kCliqueSources) ++t->source_counts[t->sources[i]];
    }
    // Exact lists, ascending by clique.
    for (int s = 0; s < 2; ++s) {
        for (std::int32_t j = 0; j < t->columns; ++j) {
            // The old count is the length of the old list, so the list has to be given back before
            // the count is zeroed.
            pool_give(t, &t->occ_list[s][j], t->occ_count[s][j]);
            t->occ_count[s][j] = 0;
        }
    }
    for (std::int32_t i = 0; i < m; ++i)
        for (std::int32_t k = 0; k < t->sizes[i]; ++k) ++t->occ_count[clq_side(t->literals[i][k])][clq_column(t->literals[i][k])];
    for (int s = 0; s < 2; ++s) {
        for (std::int32_t j = 0; j < t->columns; ++j) {
            if (t->occ_count[s][j] == 0) continue;
            if (pool_take(env, t, &t->occ_list[s][j], t->occ_count[s][j]) != 0) return ZLMERR_NO_MEMORY;
            // The count has just sized the list; it restarts at zero to serve as the write
            // position in the next pass, which brings it back to the same value.
            t->occ_count[s][j] = 0;
        }
    }
    for (std::int32_t i = 0; i < m; ++i) {
        for (std::int32_t k = 0; k < t->sizes[i]; ++k) {
            const std::int32_t l = t->literals[i][k];
            const int side = clq_side(l);
            const std::int32_t col = clq_column(l);
            t->occ_list[side][col][t->occ_count[side][col]++] = i;
        }
    }
    work += 2 * static_cast<std::uint64_t>(t->literal_total) + 2 * static_cast<std::uint64_t>(t->columns);
    clk_charge(c, work);
    return 0;
}

// Swaps in a new table with the same column count and the same choice about lists. The table's
// address changes, so views and other pointers to the old one must not be used afterwards. A null
// or already empty table is left as it is.
int clq_clear(zlmenv* env, clique_table** table) {
    clique_table* t = *table;
    if (t == nullptr || t->count == 0) return 0;
    // Both values are read first because clq_create frees the old table.
    const std::int32_t columns = t->columns;
    const int lists = t->occ_list[0] != nullptr ? 1 : 0;
    return clq_create(env, table, columns, lists, nullptr);
}

// Copies cliques from *src until dst holds limit literals, then clears *src, so cliques beyond the
// limit are discarded. If an addition fails, *src is kept.
int clq_move_cliques(zlmenv* env, clique_table* dst, clique_table** src, std::int64_t limit) {
    clique_table* s = *src;
    detclock* c = clk_current(env);
    // The limit is tested before each clique, so the last one can overshoot: with limit 10 and 9
    // literals held, a clique of 4 brings the total to 13 and ends the loop.
    for (std::int32_t i = 0; i < s->count && dst->literal_total < limit; ++i) {
        clk_charge(c, 3);
        if (s->sizes[i] == 0) continue;
        if (int st = clq_add_clique(env, dst, s->sizes[i], s->literals[i], s->sources[i], nullptr, nullptr); st != 0)
            return st;
    }
    return clq_clear(env, src);
}

// Takes every column whose flag is exactly 1 out of the cliques, without renumbering anything.
int clq_remove_columns(zlmenv* env, clique_table* t, const std::int32_t* flags) {
    std::uint64_t work = static_cast<std::uint64_t>(t->count);
    for (std::int32_t i = 0; i < t->count; ++i) {
        const std::int32_t n = t->sizes[i];
        if (n == 0) continue;
        std::int32_t* lits = t->literals[i];
        std::int32_t kept = 0;
        for (std::int32_t k = 0; k < n; ++k)
            if (flags[clq_column(lits[k])] != 1) lits[kept++] = lits[k];
        work += static_cast<std::uint64_t>(n);
        // One literal alone expresses no conflict. From {2, -3, 5}, flagging column 1 leaves {-3,
        // 5}; flagging column 2 as well leaves only 5, and the clique is emptied.
        if (kept < 2) {
            pool_give(t, &t->literals[i], n);
            t->sizes[i] = 0;
            t->literal_total -= n;
        } else if (kept < n) {
            if (pool_resize(env, t, &t->literals[i], n, kept) != 0) return ZLMERR_NO_MEMORY;
            t->sizes[i] = kept;
            t->literal_total -= n - kept;
        }
    }
    // Only the flagged columns lose their lists. Other columns may still list a clique emptied
    // above, so readers of the lists must allow for size 0 until clq_reduce_by_bounds rebuilds
    // them.
    for (std::int32_t j = 0; j < t->columns; ++j) {
        if (flags[j] != 1) continue;
        for (int s = 0; s < 2; ++s) {
            if (t->occ_list[s] != nullptr) pool_give(t, &t->occ_list[s][j], t->occ_count[s][j]);
            t->occ_count[s][j] = 0;
        }
    }
    clk_charge(clk_current(env), work + static_cast<std::uint64_t>(t->columns));
    return 0;
}

// The caller ensures that the literal conflicts with every member and is not yet in the clique.
// The literal goes at the end, so the clique may be unsorted until the next reduction. Both the
// clique's block and the literal's occurrence list can move, which is why merge_closure reads them
// again at each step.
int clq_append_literal(zlmenv* env, clique_table* t, std::int32_t i, std::int32_t literal, detclock* ticks) {
    const std::int32_t n = t->sizes[i];
    if (pool_resize(env, t, &t->literals[i], n, n + 1) != 0) return ZLMERR_NO_MEMORY;
    t->literals[i][n] = literal;
    t->sizes[i] = n + 1;
    // From here on the clique no longer passes a test for kCliqueFromEquality.
    t->sources[i] = kCliqueGrown;
    ++t->literal_total;
    if (t->occ_list[0] != nullptr) {
        const int side = clq_side(literal);
        const std::int32_t col = clq_column(literal);
        std::int32_t& cnt = t->occ_count[side][col];
        if (pool_resize(env, t, &t->occ_list[side][col], cnt, cnt + 1) != 0) return ZLMERR_NO_MEMORY;
        t->occ_list[side][col][cnt++] = i;
    }
    clk_charge(counter_of(env, ticks), 2);
    return 0;
}

// Leaves the slot and its entries in the occurrence lists in place, so other indices stay valid
// during a walk; size 0 marks it as gone.
void clq_empty_clique(clique_table* t, std::int32_t i) {
    if (t->sizes[i] == 0) return;
    t->literal_total -= t->sizes[i];
    pool_give(t, &t->literals[i], t->sizes[i]);
    t->sizes[i] = 0;
}

void clq_free(zlmenv* env, clique_table** table) {
    if (table == nullptr || *table == nullptr) return;
    // Every array and clique lives in the arena, so destroying it releases them together. It must
    // go before the record, which holds the only pointer to it.
    destroy_contents(env, *table);
    mem_free_env(env, table);
}

// For 50 columns, 300 nonzeros and a factor of 1 this gives 100 + 100 + 300 = 500 literals. The
// factor falls back to 1 when the parameter cannot be read.
std::int64_t clq_literal_budget(zlmenv* env, const mip_solve_state* state) {
    double factor = 1.0;
    if (param_get_dbl(env, kBudgetParam, &factor) != 0) factor = 1.0;
    const double nonzeros = std::max(static_cast<double>(state->rv_nnz), 1.0);
    const double budget = 100.0 + 2.0 * static_cast<double>(state->problem_cols) + std::floor(nonzeros * factor);
    // Converting a double beyond the 64-bit range is undefined, so large values are capped just
    // below it before the cast.
    if (budget >= 9.2233720368e18) return 9223372036800000000LL;
    return static_cast<std::int64_t>(budget);
}

std::int32_t clq_get_count(const clique_table* t) { return reader(t)->count; }
std::int64_t clq_get_literal_total(const clique_table* t) { return reader(t)->literal_total; }
std::int32_t clq_get_columns(const clique_table* t) { return reader(t)->columns; }
std::int32_t clq_get_source_count(const clique_table* t, std::int32_t code) {
    return code >= 0 && code < kCliqueSources ? reader(t)->source_counts[code] : 0;
}
std::int32_t clq_get_size(const clique_table* t, std::int32_t i) { return reader(t)->sizes[i]; }
std::int32_t clq_get_source(const clique_table* t, std::int32_t i) { return reader(t)->sources[i]; }
// Points into the table itself: null for an emptied clique, and stale once that clique is resized
// or the table is reduced.
std::int32_t* clq_get_literals(const clique_table* t, std::int32_t i) { return reader(t)->literals[i]; }
// A sign of 0 selects index 1 and any other value index 0, the reverse of what the number
// suggests; clq_get_occurrence_list uses the same convention.
std::int32_t clq_get_occurrence_count(const clique_table* t, std::int32_t column, std::int32_t sign) {
    return reader(t)->occ_count[sign == 0 ? 1 : 0][column];
}
std::int32_t* clq_get_occurrence_list(const clique_table* t, std::int32_t column, std::int32_t sign) {
    const clique_table* r = reader(t);
    return r->occ_list[0] != nullptr ? r->occ_list[sign == 0 ? 1 : 0][column] : nullptr;
}

}  // namespace zelmo
