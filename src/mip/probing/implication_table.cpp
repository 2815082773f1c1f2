// The implication table: intrusive lists over entry positions, a hash index
// over the duplicate key, lazy deletion compacted in one pass.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/detclock.hpp"
#include "runtime/hash_table.hpp"

namespace zelmo {

namespace {

// Stores implications of the form "binary b at value v bounds target tg" as entries in parallel
// arrays, addressed by position. impl_add writes an entry, merges it with an equal one found
// through the hash index, and links it into a literal chain and a target chain that share the same
// head slots. Dropping an entry only overwrites its bound with a mark of magnitude 1e75;
// impl_compact later unlinks such entries and orders the chains. Positions are not renumbered, so
// count and the arrays still include dropped entries until impl_clear.
constexpr double kDeleted = 1e75;
constexpr int kEntriesPerColumnParam = 2072;

// The absolute value covers both marks: +1e75 on an entry in a 'U' list and -1e75 on one in an 'L'
// list.
bool is_deleted(double beta) { return std::fabs(beta) >= kDeleted; }

// Bound and source stay out of the key, so a tighter bound for the same implication meets the
// stored entry and can improve it in place.
std::uint32_t key_hash(const implication_table* t, std::int64_t p) {
    std::uint32_t h = static_cast<std::uint32_t>(t->bin_col[p]);
    h = h * 255u + static_cast<std::uint32_t>(t->lit_value[p]);
    h = h * 255u + static_cast<std::uint32_t>(t->target[p]);
    // Going through signed char gives the same hash whether plain char is signed or unsigned on
    // the platform.
    h = h * 255u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(t->kind[p])));
    return h;
}

// The index stores positions rather than keys, so the entry's key fields must already be in the
// arrays when a position is looked up or inserted.
int entry_hash(void* user, const hash_key* key, int buckets) {
    return static_cast<int>(key_hash(static_cast<const implication_table*>(user), key->i) %
                            static_cast<std::uint32_t>(buckets));
}

// Compares exactly the four fields that key_hash mixes; the two must stay in step or equal entries
// could land in different buckets.
int entry_equal(void* user, const hash_key* probe, const hash_key* stored) {
    const auto* t = static_cast<const implication_table*>(user);
    const int p = probe->i, q = stored->i;
    return t->bin_col[p] == t->bin_col[q] && t->target[p] == t->target[q] &&
           t->lit_value[p] == t->lit_value[q] && t->kind[p] == t->kind[q];
}

// Slots 0 to n_cols-1 belong to columns and slot n_cols+i to row i. With 3 columns and 2 rows
// there are 5 slots, and row 0 is slot 3.
std::int64_t heads_len(const implication_table* t) {
    return static_cast<std::int64_t>(t->n_cols) + t->n_extra;
}

template <typename T>
int grow_one(mem_allocator* a, T** p, std::int64_t n) {
    return blk_resize(a, p, n);
}

// Grows every per-entry array; arrays that did grow stay grown on failure.
int grow_entries(zlmenv* env, implication_table* t, std::int64_t cap) {
    mem_allocator* a = env_allocator(env);
    if (grow_one(a, &t->next_lit, cap) != 0 || grow_one(a, &t->next_tgt, cap) != 0 ||
        grow_one(a, &t->bin_col, cap) != 0 || grow_one(a, &t->lit_value, cap) != 0 ||
        grow_one(a, &t->kind, cap) != 0 || grow_one(a, &t->target, cap) != 0 ||
        grow_one(a, &t->bound, cap) != 0 || grow_one(a, &t->source, cap) != 0)
        return ZLMERR_NO_MEMORY;
    // Raised only after every array has grown, so after a partial failure the old capacity still
    // holds for all of them.
    t->capacity = cap;
    return 0;
}

// Column slots hold either a literal chain (next_lit) or a target chain (next_tgt), and the first
// entry tells which: in a literal chain the slot's own column is the entry's binary. This relies
// on a column not being both a binary source and a target in one table.
bool is_literal_list(const implication_table* t, std::int64_t slot_index, std::int64_t first) {
    return first >= 0 && t->bin_col[first] == slot_index;
}

// At the end of a list (p < 0) the outputs keep their former values, so callers must test the
// returned position and not the outputs. Any output pointer may be null.
void read_entry(const implication_table* t, std::int64_t p, std::int32_t* b, std::int32_t* v,
                std::int32_t* tg, char* kind, double* beta) {
    if (p < 0) return;
    if (b != nullptr) *b = t->bin_col[p];
    if (v != nullptr) *v = t->lit_value[p];
    if (tg != nullptr) *tg = t->target[p];
    if (kind != nullptr) *kind = t->kind[p];
    if (beta != nullptr) *beta = t->bound[p];
}

// A deleted entry leaves the index at once: were it found as the duplicate
// of a later addition, the new bound would land on an entry that compaction
// unlinks, and the implication would be lost.
void mark_deleted(implication_table* t, std::int64_t p, double mark) {
    t->bound[p] = mark;
    t->has_deleted = 1;
    // Overwriting the bound first does not disturb the removal, as the key does not include it.
    // Index keys are ints, so positions from INT_MAX on are not indexed.
    if (t->index != nullptr && p < INT_MAX) hash_remove(t->index, static_cast<int>(p));
}

// Marks every entry of target index x deleted; true when a list was
// non-empty.
bool drop_target(implication_table* t, std::int64_t x, detclock* ticks) {
    std::uint64_t seen = 0;
    bool any = false;
    for (int side = 0; side < 2; ++side) {
        // Each mark is the loosest value on its side, so code that takes the minimum of 'U' bounds
        // or the maximum of 'L' bounds is unaffected by a deleted entry it still meets.
        const double mark = side == 0 ? kDeleted : -kDeleted;  // 'U' list, 'L' list
        // The entries stay linked while they are marked, which is why the walk can go on through
        // them.
        for (std::int64_t p = t->head[side][x]; p >= 0; p = t->next_tgt[p], ++seen) {
            mark_deleted(t, p, mark);
            any = true;
        }
    }
    if (ticks != nullptr) clk_charge(ticks, 2 * seen);
    return any;
}

}  // namespace

// Makes an empty table without a hash index; until impl_hash_build runs, impl_add stores
// duplicates as separate entries. Note the order of the sizes: rows (m) come before columns (n).
int impl_alloc(zlmenv* env, implication_table** table, std::int32_t m, std::int32_t n,
               std::int64_t capacity, std::int64_t max_entries) {
    *table = nullptr;
    mem_allocator* a = env_allocator(env);
    // Zeroed memory gives null array pointers and a zero count, so impl_free can clean up after
    // any of the allocations below fails.
    auto* t = blk_calloc<implication_table>(a, 1);
    if (t == nullptr) return ZLMERR_NO_MEMORY;
    t->n_cols = std::max(n, 0);
    t->n_extra = std::max(m, 0);
    t->max_entries = max_entries;
    // At least one element is requested even for an empty problem, so that a null result can only
    // mean lack of memory.
    const std::int64_t heads = std::max<std::int64_t>(heads_len(t), 1);
    const std::int64_t cap = std::max<std::int64_t>(capacity, 1);
    t->switch_col = blk_alloc<std::int32_t>(a, std::max(t->n_cols, 1));
    t->head[0] = blk_alloc<std::int64_t>(a, heads);
    t->head[1] = blk_alloc<std::int64_t>(a, heads);
    if (t->switch_col == nullptr || t->head[0] == nullptr || t->head[1] == nullptr ||
        grow_entries(env, t, cap) != 0) {
        impl_free(env, &t);
        return ZLMERR_NO_MEMORY;
    }
    // -1 means "no link recorded" here and "empty list" in the heads.
    std::fill(t->switch_col, t->switch_col + t->n_cols, -1);
    std::fill(t->head[0], t->head[0] + heads, -1);
    std::fill(t->head[1], t->head[1] + heads, -1);
    clk_charge_env(env, static_cast<std::uint64_t>(2 * heads + t->n_cols));
    *table = t;
    return 0;
}

// Sizes the table from the column count: 1000 columns at 20 entries each allow 20000 entries,
// starting with room for 100. On failure *table is null.
int impl_create(zlmenv* env, implication_table** table, std::int32_t m, std::int32_t n) {
    double per_column = 20.0;
    if (env != nullptr) param_get_dbl(env, kEntriesPerColumnParam, &per_column);
    const double product = static_cast<double>(std::max(n, 0)) * per_column;
    // Converting a double beyond the 64-bit range is undefined, so a huge product is cut to a
    // value that still fits.
    const std::int64_t max_entries =
        product >= 9.2233720368e18 ? 9223372036800000000LL : static_cast<std::int64_t>(product);
    const std::int64_t capacity = std::max<std::int64_t>(10, std::max(n, 0) / 10);
    if (int rc = impl_alloc(env, table, m, n, capacity, max_entries); rc != 0) return rc;
    if (int rc = impl_hash_build(env, *table); rc != 0) {
        impl_free(env, table);
        return rc;
    }
    return 0;
}

int impl_create_for_state(zlmenv* env, mip_solve_state* state, std::int32_t m, std::int32_t n) {
    // The old table goes before the new one is made: the two would
    // otherwise be held at once, and a failed creation must not leave the
    // old table in place.
    bc_part_set_impl_table(env, state, nullptr);
    implication_table* table = nullptr;
    if (int rc = impl_create(env, &table, m, n); rc != 0) return rc;
    bc_part_set_impl_table(env, state, table);
    return 0;
}

// Positions are kept, so the chains can be copied as they stand. The copy gets no hash index; call
// impl_hash_build before adding to it if duplicates are to be merged.
int impl_clone(zlmenv* env, implication_table** copy, const implication_table* src) {
    if (int rc = impl_alloc(env, copy, src->n_extra, src->n_cols, src->capacity, src->max_entries); rc != 0)
        return rc;
    implication_table* t = *copy;
    t->count = src->count;
    t->has_deleted = src->has_deleted;
    t->sorted = src->sorted;
    t->needs_sort = src->needs_sort;
    if (src->switch_col != nullptr) {
        std::copy_n(src->switch_col, src->n_cols, t->switch_col);
    } else {
        // A source whose switch array was trimmed away must yield a copy without one too, as a
        // null array tells readers that no links are kept.
        mem_free_and_null(env_allocator(env), &t->switch_col);
    }
    const std::int64_t heads = heads_len(src);
    std::copy_n(src->head[0], heads, t->head[0]);
    std::copy_n(src->head[1], heads, t->head[1]);
    // Only the first count positions are initialised; the rest of the capacity is spare.
    const std::int64_t c = src->count;
    std::copy_n(src->next_lit, c, t->next_lit);
    std::copy_n(src->next_tgt, c, t->next_tgt);
    std::copy_n(src->bin_col, c, t->bin_col);
    std::copy_n(src->lit_value, c, t->lit_value);
    std::copy_n(src->kind, c, t->kind);
    std::copy_n(src->target, c, t->target);
    std::copy_n(src->bound, c, t->bound);
    std::copy_n(src->source, c, t->source);
    clk_charge_env(env, static_cast<std::uint64_t>(2 * heads + 8 * c));
    return 0;
}

// Accepts a null or partly built table, and leaves the caller's pointer null.
void impl_free(zlmenv* env, implication_table** table) {
    if (table == nullptr || *table == nullptr) return;
    mem_allocator* a = env_allocator(env);
    implication_table* t = *table;
    hash_free(a, &t->index);
    mem_free_and_null(a, &t->switch_col);
    mem_free_and_null(a, &t->head[0]);
    mem_free_and_null(a, &t->head[1]);
    mem_free_and_null(a, &t->next_lit);
    mem_free_and_null(a, &t->next_tgt);
    mem_free_and_null(a, &t->bin_col);
    mem_free_and_null(a, &t->lit_value);
    mem_free_and_null(a, &t->kind);
    mem_free_and_null(a, &t->target);
    mem_free_and_null(a, &t->bound);
    mem_free_and_null(a, &t->source);
    mem_free_and_null(a, table);
}

// Does nothing when an index exists, so it can be called again at will.
int impl_hash_build(zlmenv* env, implication_table* table) {
    if (table->index != nullptr) return 0;
    const int hint = static_cast<int>(std::clamp<std::int64_t>(table->capacity, 5000, INT_MAX));
    int status = 0;
    // The table is passed as the callbacks' user pointer, and they read the arrays through it; the
    // arrays may therefore move when they grow without the index being rebuilt.
    table->index = hash_create(env_allocator(env), table, &entry_hash, &entry_equal, hint, 0, &status);
    if (table->index == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
    // Entries already present become findable.
    for (std::int64_t p = 0; p < table->count && p < INT_MAX; ++p)
        if (int rc = hash_insert_int(env_allocator(env), table->index, static_cast<int>(p), static_cast<int>(p)); rc != 0)
            return rc;
    return 0;
}

void impl_hash_free(zlmenv* env, implication_table* table) {
    if (table != nullptr) hash_free(env_allocator(env), &table->index);
}

// Sheds what is needed only while filling: the index, and the switch array when it holds no link.
// Later calls of impl_add still work but no longer merge duplicates, nor record links if the array
// is gone.
void impl_trim(zlmenv* env, implication_table* table) {
    if (table == nullptr) return;
    if (table->switch_col != nullptr &&
        std::all_of(table->switch_col, table->switch_col + table->n_cols, [](std::int32_t s) { return s == -1; }))
        mem_free_and_null(env_allocator(env), &table->switch_col);
    impl_hash_free(env, table);
}

// Adds one implication or tightens the stored one with the same binary, value, target and kind. A
// return of 0 does not prove that the entry was stored: a full table drops it, which loses
// strength but no correctness.
int impl_add(zlmenv* env, implication_table* t, const double* lb, const double* ub, std::int32_t b,
             std::int32_t tg, double beta, char type, char kind, std::int32_t v, std::int32_t source) {
    // Such a bound could not be told from a deletion mark.
    if (is_deleted(beta)) return 0;
    // Room is needed even for a duplicate, because the candidate is written at position count
    // before it is looked up. The limit max_entries is tested only when the arrays are full, so
    // the starting capacity can be used up even if it exceeds the limit.
    if (t->count == t->capacity) {
        if (t->count >= t->max_entries) return 0;
        if (int rc = grow_entries(env, t, std::min(2 * t->capacity, t->max_entries)); rc != 0) return rc;
    }
    // Integer targets get the rounded bound, with 1e-5 of tolerance against noise: a lower bound
    // of 2.3 becomes 3 but 2.000001 becomes 2, and an upper bound of 2.999999 becomes 3.
    if (type == 'B' || type == 'I') beta = kind == 'L' ? std::ceil(beta - 1e-5) : std::floor(beta + 1e-5);
    // The position becomes part of the table only at the increment of count below; for a duplicate
    // it is simply overwritten by the next addition.
    const std::int64_t p = t->count;
    t->bin_col[p] = b;
    t->target[p] = tg;
    t->lit_value[p] = v;
    t->kind[p] = kind;
    t->bound[p] = beta;
    t->source[p] = source;
    const std::int32_t n = t->n_cols;
    // A variable upper bound link x_b = 0 => x_t <= 0 is recorded before
    // the duplicate test, so a duplicate entry can still record it.
    if (b < n && tg < n && t->switch_col != nullptr && t->switch_col[tg] == -1 && v == 0 && kind == 'U' &&
        beta == 0.0 && lb != nullptr && ub != nullptr && lb[tg] == 0.0 && ub[tg] < 1e10)
        t->switch_col[tg] = b;
    if (t->index != nullptr && p < INT_MAX) {
        const int q = hash_find_int(t->index, static_cast<int>(p));
        if (q >= 0) {
            double& old = t->bound[q];
            // The tighter bound wins: 'U' entries of 5 and then 3 leave one entry with 3. The
            // stored entry keeps its position, chains and source.
            old = kind == 'L' ? std::max(old, beta) : std::min(old, beta);
            t->sorted = 0;
            return 0;
        }
    }
    // A source index at or beyond n has no literal chain, so its entry can be reached only from
    // the target.
    if (b < n) {
        t->next_lit[p] = t->head[v][b];
        t->head[v][b] = p;
    }
    // The same head arrays as above, but here the first index is the side (0 for 'U', 1 for 'L')
    // instead of the literal's value.
    std::int64_t* th = t->head[kind == 'U' ? 0 : 1];
    t->next_tgt[p] = th[tg];
    th[tg] = p;
    ++t->count;
    t->sorted = 0;
    // impl_compact orders only column slots, so an entry on a row slack does not call for a sort
    // by itself.
    if (tg < n) t->needs_sort = 1;
    if (t->index != nullptr && p < INT_MAX)
        return hash_insert_int(env_allocator(env), t->index, static_cast<int>(p), static_cast<int>(p));
    return 0;
}

// Goes through impl_add, so rounding, merging and the size limit of dst apply, and entries marked
// deleted in src fall away. Both tables must number columns and rows alike, and types, if given,
// must cover row targets as well. On failure src is left uncleared.
int impl_merge_into(zlmenv* env, implication_table* dst, implication_table* src, const double* lb,
                    const double* ub, const char* types) {
    for (std::int64_t p = 0; p < src->count; ++p) {
        const std::int32_t tg = src->target[p];
        if (int rc = impl_add(env, dst, lb, ub, src->bin_col[p], tg, src->bound[p],
                              types != nullptr ? types[tg] : 'C', src->kind[p], src->lit_value[p],
                              src->source[p]);
            rc != 0)
            return rc;
    }
    impl_clear(src, clk_current(env));
    return 0;
}

// Empties the table but keeps its arrays and index for reuse.
void impl_clear(implication_table* t, detclock* ticks) {
    const std::int64_t n = t->n_cols;
    const std::int64_t heads = heads_len(t);
    std::uint64_t work = 0;
    // With few entries it is cheaper to reset just the slots they touch. For 1000 columns and 500
    // rows the limit is 2500, so up to 357 entries take this way. Dropped entries still count
    // here, so every head that was set is reached.
    if (7 * t->count < 2 * n + t->n_extra) {
        for (std::int64_t p = 0; p < t->count; ++p) {
            const std::int64_t b = t->bin_col[p], tg = t->target[p];
            if (t->switch_col != nullptr && tg < n) t->switch_col[tg] = -1;
            if (b < heads) t->head[0][b] = t->head[1][b] = -1;
            t->head[0][tg] = t->head[1][tg] = -1;
        }
        work = 7 * static_cast<std::uint64_t>(t->count);
    } else {
        if (t->switch_col != nullptr) std::fill(t->switch_col, t->switch_col + n, -1);
        std::fill(t->head[0], t->head[0] + heads, -1);
        std::fill(t->head[1], t->head[1] + heads, -1);
        work = static_cast<std::uint64_t>(2 * heads + n);
    }
    if (t->index != nullptr) hash_remove_from(t->index, 0);
    t->count = 0;
    t->has_deleted = 0;
    if (ticks != nullptr) clk_charge(ticks, work);
}

void impl_drop_column_target(implication_table* t, std::int32_t j, detclock* ticks) {
    drop_target(t, j, ticks);
    // The link x_b = 0 => x_j <= 0 is itself an implication on column j and must go with the
    // others.
    if (t->switch_col != nullptr) t->switch_col[j] = -1;
}

void impl_drop_row_target(implication_table* t, std::int32_t i, detclock* ticks) {
    drop_target(t, static_cast<std::int64_t>(t->n_cols) + i, ticks);
}

// Adjusts the implied slack bounds of row i by delta. Returns the length of the row's 'U' list,
// including entries that were skipped or dropped.
std::int64_t impl_shift_row_target(implication_table* t, std::int32_t i, detclock* ticks, double delta) {
    const std::int64_t x = static_cast<std::int64_t>(t->n_cols) + i;
    std::uint64_t seen = 0;
    // Lower bounds stop at 0: a bound of 3 shifted by -5 becomes 0. Those at or below 1e-10 are
    // left alone whatever the sign of delta.
    for (std::int64_t p = t->head[1][x]; p >= 0; p = t->next_tgt[p], ++seen)
        if (t->bound[p] > 1e-10 && !is_deleted(t->bound[p])) t->bound[p] = std::max(0.0, t->bound[p] + delta);
    std::int64_t upper = 0;
    for (std::int64_t p = t->head[0][x]; p >= 0; p = t->next_tgt[p], ++upper) {
        // Skips bounds that are already infinite, which includes the deletion mark.
        if (!(t->bound[p] < 1e20)) continue;
        const double nb = t->bound[p] + delta;
        // A bound that reaches 1e20 says nothing any more, so the entry is dropped.
        if (nb >= 1e20) {
            mark_deleted(t, p, kDeleted);
        } else {
            t->bound[p] = nb;
        }
    }
    t->sorted = 0;
    if (ticks != nullptr) clk_charge(ticks, 2 * (seen + static_cast<std::uint64_t>(upper)));
    return upper;
}

// Brings the chains into their final form: deleted entries unlinked, literal chains with column
// targets first, target chains with the tightest bound first.
void impl_compact(zlmenv* env, implication_table* t) {
    if (t->count == 0) return;
    const std::int64_t heads = heads_len(t);
    const std::int32_t n = t->n_cols;
    std::uint64_t work = 0;
    if (t->has_deleted) {
        for (int side = 0; side < 2; ++side) {
            for (std::int64_t s = 0; s < heads; ++s) {
                // Holding the address of the link rather than the entry lets the head and inner
                // entries be unlinked in the same way.
                std::int64_t* link = &t->head[side][s];
                // A deleted entry keeps its binary column, so the kind of chain is still
                // recognised when the first entry is a deleted one. Since every slot is visited,
                // an entry leaves both of its chains.
                std::int64_t* next = is_literal_list(t, s, *link) ? t->next_lit : t->next_tgt;
                while (*link >= 0) {
                    ++work;
                    if (is_deleted(t->bound[*link])) *link = next[*link];
                    else link = &next[*link];
                }
            }
        }
        t->has_deleted = 0;
    }
    if (!t->sorted && t->needs_sort) {
        // The longest target chain is measured first so that one pair of work arrays serves all
        // lists.
        std::int64_t longest = 0;
        for (int side = 0; side < 2; ++side)
            for (std::int32_t j = 0; j < n; ++j) {
                const std::int64_t first = t->head[side][j];
                if (first < 0 || is_literal_list(t, j, first)) continue;
                std::int64_t len = 0;
                for (std::int64_t p = first; p >= 0; p = t->next_tgt[p]) ++len;
                longest = std::max(longest, len);
            }
        mem_allocator* a = env_allocator(env);
        std::int64_t* pos = nullptr;
        double* key = nullptr;
        if (longest > 1) {
            pos = blk_alloc<std::int64_t>(a, longest);
            key = blk_alloc<double>(a, longest);
        }
        // Running out of memory is no error here: literal chains are still partitioned, and only
        // the ordering of target chains is skipped.
        const bool have_work = longest <= 1 || (pos != nullptr && key != nullptr);
        for (int side = 0; side < 2; ++side) {
            for (std::int32_t j = 0; j < n; ++j) {
                std::int64_t& head = t->head[side][j];
                if (head < 0) continue;
                if (is_literal_list(t, j, head)) {
                    // Stable partition: structural targets first.
                    std::int64_t first_s = -1, last_s = -1, first_r = -1, last_r = -1;
                    // Links are rewritten during the walk, but only in entries already passed, so
                    // next_lit[p] is still the old successor when the loop advances. Targets 2,
                    // row 1, 5, row 0 end up as 2, 5, row 1, row 0.
                    for (std::int64_t p = head; p >= 0; p = t->next_lit[p], ++work) {
                        const bool structural = t->target[p] < n;
                        std::int64_t& f = structural ? first_s : first_r;
                        std::int64_t& l = structural ? last_s : last_r;
                        if (l >= 0) t->next_lit[l] = p;
                        else f = p;
                        l = p;
                    }
                    // The last row entry may still point to a column entry that now stands before
                    // it; without this cut the chain could become a cycle.
                    if (last_r >= 0) t->next_lit[last_r] = -1;
                    if (last_s >= 0) t->next_lit[last_s] = first_r;
                    head = first_s >= 0 ? first_s : first_r;
                    continue;
                }
                if (!have_work || pos == nullptr) continue;
                std::int64_t len = 0;
                for (std::int64_t p = head; p >= 0; p = t->next_tgt[p]) {
                    pos[len] = p;
                    // Tightest first: 'U' by increasing bound, 'L' by decreasing.
                    key[len++] = side == 0 ? t->bound[p] : -t->bound[p];
                }
                work += static_cast<std::uint64_t>(len);
                bool ordered = true;
                // Most of the relinking cost is avoided for a chain that is already in order.
                for (std::int64_t k = 1; k < len && ordered; ++k) ordered = key[k - 1] <= key[k];
                if (ordered) continue;
                std::vector<std::int64_t> idx;  // small and rare: only unsorted lists
                idx.resize(static_cast<std::size_t>(len));
                for (std::int64_t k = 0; k < len; ++k) idx[k] = k;
                // Sorts indices rather than entries, and equal bounds keep their order. 'U' bounds
                // 7, 3, 5 give the chain 3, 5, 7.
                std::stable_sort(idx.begin(), idx.end(), [&](std::int64_t x, std::int64_t y) { return key[x] < key[y]; });
                head = pos[idx[0]];
                for (std::int64_t k = 0; k + 1 < len; ++k) t->next_tgt[pos[idx[k]]] = pos[idx[k + 1]];
                t->next_tgt[pos[idx[len - 1]]] = -1;
            }
        }
        mem_free_and_null(a, &pos);
        mem_free_and_null(a, &key);
        // Without work memory the sort request is withdrawn, so later calls do not retry until
        // impl_add stores another entry with a column target.
        if (have_work) t->sorted = 1;
        else t->needs_sort = 0;
    }
    clk_charge_env(env, work);
}

// The number of positions in use, dropped entries included.
std::int64_t impl_count(const implication_table* table) { return table != nullptr ? table->count : 0; }

// Gives out the table's own array, not a copy; null when there is no table or impl_trim released
// it.
std::int32_t* impl_switch_columns(const implication_table* table) {
    return table != nullptr ? table->switch_col : nullptr;
}

void impl_entry_at(const implication_table* t, std::int64_t pos, std::int32_t* b, std::int32_t* v,
                   std::int32_t* tg, char* kind, double* beta, std::int32_t* source) {
    if (pos < 0) return;
    read_entry(t, pos, b, v, tg, kind, beta);
    if (source != nullptr) *source = t->source[pos];
}

// For a binary j, slot is the literal's value. For a target index the same call returns the first
// entry of its 'U' (slot 0) or 'L' (slot 1) list, to be continued with impl_next_for_target.
// Returns -1 for an empty list.
std::int64_t impl_first_for_literal(const implication_table* t, std::int32_t j, std::int32_t slot,
                                    std::int32_t* b, std::int32_t* v, std::int32_t* tg, char* kind,
                                    double* beta) {
    const std::int64_t p = t->head[slot][j];
    read_entry(t, p, b, v, tg, kind, beta);
    return p;
}

// Valid only for a position reached through a literal chain; next_lit is not set for entries whose
// source lies beyond the columns.
std::int64_t impl_next_for_literal(const implication_table* t, std::int64_t pos, std::int32_t* b,
                                   std::int32_t* v, std::int32_t* tg, char* kind, double* beta) {
    if (pos < 0) return -1;
    const std::int64_t p = t->next_lit[pos];
    read_entry(t, p, b, v, tg, kind, beta);
    return p;
}

std::int64_t impl_next_for_target(const implication_table* t, std::int64_t pos, std::int32_t* b,
                                  std::int32_t* v, std::int32_t* tg, char* kind, double* beta) {
    if (pos < 0) return -1;
    const std::int64_t p = t->next_tgt[pos];
    read_entry(t, p, b, v, tg, kind, beta);
    return p;
}

// Groups the positions by target column with a counting sort, independent of the chains: target j
// owns list[begin[j]] up to but not including list[begin[j + 1]]. begin needs n + 2 elements, and
// entries with a row as source or target are left out.
void impl_index_by_target(const implication_table* t, std::int64_t* begin, std::int64_t* list,
                          detclock* ticks) {
    const std::int32_t n = t->n_cols;
    std::fill(begin, begin + n + 2, 0);
    auto counted = [&](std::int64_t p) { return t->bin_col[p] < n && t->target[p] < n; };
    // Counting two places ahead leaves begin[j + 1] as the write cursor of target j. For two
    // columns and targets 1, 0, 1 the sums are 0, 0, 1, 3; filling turns them into 0, 1, 3, 3 and
    // list into 1, 0, 2.
    for (std::int64_t p = 0; p < t->count; ++p)
        if (counted(p)) ++begin[t->target[p] + 2];
    for (std::int32_t k = 2; k <= n + 1; ++k) begin[k] += begin[k - 1];
    for (std::int64_t p = 0; p < t->count; ++p)
        if (counted(p)) list[begin[t->target[p] + 1]++] = p;
    begin[0] = 0;
    if (ticks != nullptr) clk_charge(ticks, 2 * static_cast<std::uint64_t>(t->count) + n);
}

// Applies the direct consequences of a fixed binary, one step deep: columns that become fixed are
// not followed, and crossing bounds are not reported. lb and ub must also cover the row slots, as
// targets may be slacks.
void impl_apply_fixed_binary(const implication_table* t, std::int32_t j, double* lb, double* ub,
                             detclock* ticks) {
    // The value is read from the upper bound alone, so j must already be fixed at 0 or 1.
    const int v = ub[j] != 0.0 ? 1 : 0;
    std::uint64_t seen = 0;
    for (std::int64_t p = t->head[v][j]; p >= 0; p = t->next_lit[p], ++seen) {
        const std::int32_t tg = t->target[p];
        if (t->kind[p] == 'L') lb[tg] = std::max(lb[tg], t->bound[p]);
        else ub[tg] = std::min(ub[tg], t->bound[p]);
    }
    if (ticks != nullptr) clk_charge(ticks, 5 * seen);
}

// For each column below len, picks a binary whose value 0 forces the column to 0, preferring the
// smallest value in x. Returns 1 with out untouched when the links or bounds are missing;
// otherwise out receives n_cols elements, -1 where nothing fits.
int impl_best_switch(const implication_table* t, const double* x, const char* types, const double* lb,
                     const double* ub, std::int32_t* out, std::int32_t len) {
    if (t == nullptr || lb == nullptr || ub == nullptr || t->switch_col == nullptr) return 1;
    const std::int32_t n = t->n_cols;
    const std::int32_t last = std::clamp(len, 0, n);
    for (std::int32_t i = 0; i < last; ++i) {
        out[i] = -1;
        // A link x_i <= ub_i * x_b needs a column that starts at 0 and has a positive upper bound,
        // which is also the divisor below.
        if (types[i] == 'B' || std::fabs(lb[i]) > 1e-10 || ub[i] < 1e-10) continue;
        std::int32_t best = t->switch_col[i];
        // 2.0 lies above any binary's value, so without a recorded link the first binary that
        // passes the tests is taken.
        double best_x = best >= 0 ? x[best] : 2.0;
        // The binary must still allow x_i: x_i <= ub_i * x_b, so x_b may not
        // fall below x_i / ub_i.
        const double floor_x = x[i] / ub[i] - 1e-10;
        std::int64_t first = t->head[0][i];
        // A slot whose first entry has i as its source holds a literal list.
        if (first >= 0 && t->bin_col[first] == i) first = -1;
        for (std::int64_t p = first; p >= 0; p = t->next_tgt[p]) {
            const std::int32_t b = t->bin_col[p];
            // Keeps only x_b = 0 => x_i <= 0, and ignores sources outside the len columns
            // considered.
            if (t->lit_value[p] != 0 || t->bound[p] != 0.0 || b >= len) continue;
            // With ub_i = 10, x_i = 3 and no recorded link, the threshold is about 0.3: of
            // binaries at 0.2, 0.5 and 0.4 the one at 0.4 is chosen.
            if (x[b] > floor_x && x[b] < best_x) {
                best = b;
                best_x = x[b];
            }
        }
        out[i] = best;
    }
    for (std::int32_t i = last; i < n; ++i) out[i] = -1;
    return 0;
}

}  // namespace zelmo
