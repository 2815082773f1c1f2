// Lists of the indicator constraints for the MPS and SAV writers.
#include "presolve/reform_lists.hpp"

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/indicators.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Reads the indicator constraints out of the general-constraint store, one field at a time or as a
// whole matrix of their linear parts. Everything goes through the record at a position of the
// indicator list, which is not range-checked, so a caller has to stay below
// reform_count_indicators. The two matrix methods first add up the nonzeros, then allocate all
// arrays, then fill them; the column-wise one needs a counting pass in between.
const ind_record* record_at(const gc_store* store, int i) {
    return static_cast<const ind_record*>(store->lists[kGcIndicator].holders[i]->record);
}

// Sums in 64 bits, since the 32-bit counts of many records can together exceed 32 bits.
std::int64_t total_nonzeros(const gc_store* store, int n) {
    std::int64_t nnz = 0;
    for (int i = 0; i < n; ++i) nnz += record_at(store, i)->row.expr.head.count;
    return nnz;
}

}  // namespace

int reform_count_indicators(const gc_store* store) {
    // The store may hold fewer lists than the indicator position needs. The 0 returned then keeps
    // the loops of the matrix methods from touching the store.
    if (store == nullptr || store->lists == nullptr || store->nlists <= kGcIndicator) return 0;
    return store->lists[kGcIndicator].count;
}

double reform_indicator_rhs(const gc_store* store, int i) { return record_at(store, i)->row.rhs; }

char reform_indicator_sense(const gc_store* store, int i) { return record_at(store, i)->row.sense; }

int reform_indicator_column(const gc_store* store, int i) {
    const gc_col_list& c = record_at(store, i)->ind_cols;
    // A record with two or more indicator columns also yields -1, not its first column.
    return c.count == 1 ? c.indices[0] : -1;
}

int reform_indicator_type(const gc_store* store, int i) { return ind_type_of(record_at(store, i)); }

int reform_indicator_complemented(const gc_store* store, int i) { return ind_complemented(record_at(store, i)); }

std::int64_t reform_indicator_nonzeros(const gc_store* store, int i) {
    return record_at(store, i)->row.expr.head.count;
}

int reform_indicator_rows(zlmenv* env, const gc_store* store, int* count, std::int64_t** begin,
                          std::int32_t** ind, double** val) {
    const int n = reform_count_indicators(store);
    const std::int64_t nnz = total_nonzeros(store, n);
    *begin = mem_env_alloc_array<std::int64_t>(env, static_cast<std::int64_t>(n) + 1);
    *ind = mem_env_alloc_array<std::int32_t>(env, nnz);
    *val = mem_env_alloc_array<double>(env, nnz);
    // Arrays that were obtained are not freed here; they stay in the output pointers for the
    // caller to release.
    if (*begin == nullptr || *ind == nullptr || *val == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t at = 0;
    for (int i = 0; i < n; ++i) {
        const gc_lin_expr& e = record_at(store, i)->row.expr;
        (*begin)[i] = at;
        // The position at runs on across rows: linear parts of 2 and 3 entries give begins 0, 2,
        // 5.
        for (std::int32_t k = 0; k < e.head.count; ++k, ++at) {
            (*ind)[at] = e.head.indices[k];
            (*val)[at] = e.values[k];
        }
    }
    (*begin)[n] = at;
    *count = n;
    return 0;
}

int reform_indicator_columns(zlmenv* env, const gc_store* store, int ncols, std::int64_t** begin,
                             std::int32_t** cnt, std::int32_t** ind, double** val) {
    // Leaves before any output pointer is written, so the caller's pointers keep the values they
    // had.
    if (ncols == 0) return 0;
    const int n = reform_count_indicators(store);
    const std::int64_t nnz = total_nonzeros(store, n);
    *begin = mem_env_alloc_array<std::int64_t>(env, static_cast<std::int64_t>(ncols) + 1);
    *cnt = mem_env_alloc_array<std::int32_t>(env, ncols);
    *ind = mem_env_alloc_array<std::int32_t>(env, nnz);
    *val = mem_env_alloc_array<double>(env, nnz);
    if (*begin == nullptr || *cnt == nullptr || *ind == nullptr || *val == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t* b = *begin;
    std::int32_t* c = *cnt;
    for (int j = 0; j < ncols; ++j) c[j] = 0;
    for (int i = 0; i < n; ++i) {
        const gc_col_list& h = record_at(store, i)->row.expr.head;
        // Column indices are used unchecked and must lie in 0 to ncols - 1.
        for (std::int32_t k = 0; k < h.count; ++k) ++c[h.indices[k]];
    }
    b[0] = 0;
    // Running sums turn counts into starts: counts 2, 0, 1 give begins 0, 2, 2, 3.
    for (int j = 0; j < ncols; ++j) b[j + 1] = b[j] + c[j];
    // Filling advances each begin; visiting indicators in order keeps the
    // lower-numbered one first within every column.
    for (int i = 0; i < n; ++i) {
        const gc_lin_expr& e = record_at(store, i)->row.expr;
        for (std::int32_t k = 0; k < e.head.count; ++k) {
            const std::int32_t j = e.head.indices[k];
            (*ind)[b[j]] = i;
            (*val)[b[j]] = e.values[k];
            ++b[j];
        }
    }
    // Each begin was advanced by exactly its column's count, so subtracting it brings the start
    // back: 2, 2, 3 becomes 0, 2, 2. The closing entry b[ncols] was never moved.
    for (int j = 0; j < ncols; ++j) b[j] -= c[j];
    return 0;
}

}  // namespace zelmo
