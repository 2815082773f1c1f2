// The shared store of bound-literal rows: growing arrays of rows and
// literals behind a read-write lock, and the per-column occurrence index.
#include "mip/cuts/bound_row_store.hpp"

#include <cstring>

#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Asks for at least one element, so a count of 0 still yields a real block and nullptr can only
// mean failure. *array is replaced only on success. Elements beyond the old contents are not
// initialised.
template <class T>
bool grow(zlmenv* env, T** array, std::int64_t count) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(count > 0 ? count : 1) * sizeof(T);
    void* p = *array == nullptr ? mem_env_alloc(env, bytes) : mem_env_realloc(env, *array, bytes);
    if (p == nullptr) return false;
    *array = static_cast<T*>(p);
    return true;
}

}  // namespace

int bound_row_store_create(zlmenv* env, bound_row_store** out, std::int32_t ncols) {
    *out = nullptr;
    auto* s = static_cast<bound_row_store*>(mem_env_calloc(env, 1, sizeof(bound_row_store)));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    // The record is freed directly here, because bound_row_store_free would destroy a lock that
    // was never initialised.
    if (pthread_rwlock_init(&s->lock, nullptr) != 0) {
        mem_free_env(env, &s);
        return ZLMERR_NO_MEMORY;
    }
    s->ncols = ncols;
    // Even an empty store needs one begin, since row i spans row_begin[i] to row_begin[i + 1].
    // row_capacity stays 0, so the first add still reserves room.
    if (!grow(env, &s->row_begin, 1)) {
        bound_row_store_free(env, &s);
        return ZLMERR_NO_MEMORY;
    }
    s->row_begin[0] = 0;
    *out = s;
    return 0;
}

// No thread may hold or wait for the lock any more, as it is destroyed with the record. Arrays
// never allocated are still null from the zeroed record.
void bound_row_store_free(zlmenv* env, bound_row_store** store) {
    if (store == nullptr || *store == nullptr) return;
    bound_row_store* s = *store;
    mem_free_env(env, &s->row_begin);
    mem_free_env(env, &s->lit_col);
    mem_free_env(env, &s->lit_value);
    mem_free_env(env, &s->lit_kind);
    mem_free_env(env, &s->occ_begin);
    mem_free_env(env, &s->occ_row);
    pthread_rwlock_destroy(&s->lock);
    mem_free_env(env, store);
}

// Takes no lock: growing can move the array, so the caller must hold the write lock, as add_row
// does, or be the only user.
int bound_row_store_reserve_rows(zlmenv* env, bound_row_store* s, std::int64_t count) {
    if (count <= s->row_capacity) return 0;
    // The extra element is the closing begin, which row_capacity does not count.
    if (count >= INT32_MAX || !grow(env, &s->row_begin, count + 1)) return ZLMERR_NO_MEMORY;
    s->row_capacity = static_cast<std::int32_t>(count);
    return 0;
}

int bound_row_store_reserve_literals(zlmenv* env, bound_row_store* s, std::int64_t count) {
    if (count <= s->literal_capacity) return 0;
    // The capacity is raised only once all three arrays have grown. If a later one fails, the
    // earlier ones are merely longer than recorded.
    if (!grow(env, &s->lit_col, count) || !grow(env, &s->lit_value, count) || !grow(env, &s->lit_kind, count))
        return ZLMERR_NO_MEMORY;
    s->literal_capacity = count;
    return 0;
}

// Column indices are not checked and must lie in 0..ncols-1, as the index build uses them as array
// positions. The occurrence index is not updated here; rebuild it after the last add.
int bound_row_store_add_row(zlmenv* env, bound_row_store* s, std::int32_t count, const std::int32_t* cols,
                            const double* values, const char* kinds, void*) {
    pthread_rwlock_wrlock(&s->lock);
    int rc = 0;
    // Row room goes 16, 32, 64 and so on, which keeps the number of reallocations small.
    if (s->nrows + 1 > s->row_capacity)
        rc = bound_row_store_reserve_rows(env, s, s->row_capacity > 0 ? 2 * static_cast<std::int64_t>(s->row_capacity) : 16);
    if (rc == 0 && s->nliterals + count > s->literal_capacity)
        rc = bound_row_store_reserve_literals(env, s, 2 * (s->nliterals + count));
    if (rc == 0) {
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int64_t p = s->nliterals + k;
            s->lit_col[p] = cols[k];
            s->lit_kind[p] = kinds[k];
            // With kind '1' and a given value of 0.3, the stored value is 1.0; 'L' and 'G' keep
            // the given value.
            s->lit_value[p] = kinds[k] == '1' ? 1.0 : kinds[k] == '0' ? 0.0 : values[k];
        }
        s->nliterals += count;
        s->row_begin[++s->nrows] = s->nliterals;
        clk_charge(clk_current(env), static_cast<std::uint64_t>(count) + 1);
    }
    pthread_rwlock_unlock(&s->lock);
    return rc;
}

// A counting sort by column. Within a column the rows come out ascending, and a row with two
// literals on one column is listed twice.
int bound_row_store_index(zlmenv* env, bound_row_store* s) {
    pthread_rwlock_wrlock(&s->lock);
    int rc = 0;
    if (!grow(env, &s->occ_begin, static_cast<std::int64_t>(s->ncols) + 1) || !grow(env, &s->occ_row, s->nliterals)) {
        rc = ZLMERR_NO_MEMORY;
    } else {
        std::memset(s->occ_begin, 0, sizeof(std::int64_t) * (static_cast<std::size_t>(s->ncols) + 1));
        // Counts go one slot ahead, so the running sum turns them into begins. Row 0 on column 1
        // and row 1 on columns 0 and 1 give counts {0, 1, 2}, then begins {0, 1, 3}.
        for (std::int64_t p = 0; p < s->nliterals; ++p) ++s->occ_begin[s->lit_col[p] + 1];
        for (std::int32_t j = 0; j < s->ncols; ++j) s->occ_begin[j + 1] += s->occ_begin[j];
        // Filled through the begins moved one ahead, then shifted back.
        for (std::int32_t i = 0; i < s->nrows; ++i)
            for (std::int64_t p = s->row_begin[i]; p < s->row_begin[i + 1]; ++p) s->occ_row[s->occ_begin[s->lit_col[p]]++] = i;
        // In that example filling leaves {1, 3, 3} and occ_row {1, 0, 1}; the shift restores {0,
        // 1, 3}. It runs downwards so that each begin is read before it is overwritten.
        for (std::int32_t j = s->ncols; j > 0; --j) s->occ_begin[j] = s->occ_begin[j - 1];
        s->occ_begin[0] = 0;
        clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(s->nliterals) + static_cast<std::uint64_t>(s->ncols));
    }
    pthread_rwlock_unlock(&s->lock);
    return rc;
}

// Call it after the last add and the index build: it sets the flag without the lock, and readers
// that skip the lock would race with any later change.
void bound_row_store_freeze(bound_row_store* s) { s->frozen = 1; }

}  // namespace zelmo
