// The root row structures of propagation and separation: which rows are
// long covering rows, the column-wise matrix of the short rows (the
// packing rows live in the clique table instead), and the activity ranges
// that tell propagation whether a row can tighten anything at all.
#include <algorithm>
#include <cmath>

#include "env/params.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The deleter handed to bc_slot_set_with together with the store. It turns the untyped pointer
// back into a store pointer, because brow_store_free takes the address of one.
void free_store(zlmenv* env, void* p) {
    auto* store = static_cast<bound_row_store*>(p);
    brow_store_free(env, &store);
}

// Covering, partitioning and their signed forms (classes 0, 1, 3, 4, 6, 7).
bool covering_class(std::int32_t c) { return c == 0 || c == 1 || c == 3 || c == 4 || c == 6 || c == 7; }

// Every long covering row as a clause of bound literals: (x, 1, '1') for a
// literal x, (x, 0, '0') for a literal 1 - x.
int build_long_store(zlmenv* env, mip_solve_state* state, const std::int32_t* classes, std::int32_t m,
                     std::int32_t long_rows, std::uint64_t* scanned) {
    const auto* row_begin = static_cast<const std::int64_t*>(state->row_begin.current);
    const auto* row_end = static_cast<const std::int64_t*>(state->row_end.current);
    const auto* row_col = static_cast<const std::int32_t*>(state->row_col.current);
    const auto* row_val = static_cast<const double*>(state->row_val.current);
    std::int64_t total = 0, longest = 0;
    // Sizing pass: total is the exact number of entries to reserve, and longest sizes the two
    // scratch arrays that every row then shares.
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int64_t len = row_end[i] - row_begin[i];
        if (!mpre_row_is_long(classes[i], len)) continue;
        total += len;
        longest = std::max(longest, len);
    }
    // A long row has at least 10 entries, so a smaller value means that no row qualified. Nothing
    // has been allocated yet, so the return needs no cleanup.
    if (longest < 10) return 0;
    bound_row_store* store = nullptr;
    // One slot per long row. long_rows must come from the same test over the same m rows, or the
    // fill below would run past the end.
    auto* list = static_cast<std::int32_t*>(mem_env_alloc(env, sizeof(std::int32_t) * long_rows));
    auto* values = static_cast<double*>(mem_env_alloc(env, sizeof(double) * static_cast<std::uint64_t>(longest)));
    auto* kinds = static_cast<char*>(mem_env_alloc(env, static_cast<std::uint64_t>(longest)));
    // The store is created only once all three arrays exist. From here on st gates each step, so
    // the first failure falls through to the shared cleanup.
    int st = list == nullptr || values == nullptr || kinds == nullptr
                 ? ZLMERR_NO_MEMORY
                 : brow_store_create(env, &store, state->rv_ncols);
    if (st == 0) st = brow_store_reserve_rows(env, store, long_rows);
    if (st == 0) st = brow_store_reserve_entries(env, store, total);
    std::int32_t q = 0;
    for (std::int32_t i = 0; i < m && st == 0; ++i) {
        const std::int64_t beg = row_begin[i];
        const std::int64_t len = row_end[i] - beg;
        if (!mpre_row_is_long(classes[i], len)) continue;
        for (std::int64_t k = 0; k < len; ++k) {
            values[k] = 1.0;
            kinds[k] = '1';
            // Only the sign is read, not the size. With coefficients +1 on x and -1 on y, class 3
            // gives (x, 1, '1') and (y, 0, '0'), class 6 gives (x, 0, '0') and (y, 1, '1'), and
            // classes 0 and 1 give '1' for both.
            const bool positive = row_val[beg + k] > 0;
            // Classes 3 and 4 read a coefficient -1 as 1 - x; 6 and 7 read +1 so.
            const bool complemented = (classes[i] == 3 || classes[i] == 4) ? !positive
                                      : (classes[i] == 6 || classes[i] == 7) ? positive
                                                                               : false;
            if (complemented) {
                values[k] = 0.0;
                kinds[k] = '0';
            }
        }
        // Position q in list is the position of the row in the store, so list leads from a store
        // row back to its row index.
        list[q++] = i;
        st = brow_store_add_row(env, store, static_cast<std::int32_t>(len), row_col + beg, values, kinds, nullptr);
        *scanned += static_cast<std::uint64_t>(len);
    }
    if (st == 0) st = brow_store_build_column_index(env, store);
    // The scratch arrays are refilled for each row and freed on success and failure alike, so the
    // store must not keep pointers into them.
    mem_free_env(env, &values);
    mem_free_env(env, &kinds);
    // Neither the store nor list has been handed to the state yet, so both are released here.
    if (st != 0) {
        brow_store_free(env, &store);
        mem_free_env(env, &list);
        return st;
    }
    brow_store_freeze(store);
    bc_slot_set_with(env, &state->long_row_store, store, free_store);
    bc_part_set_long_rows_b(env, state, list);
    return 0;
}

}  // namespace

// Classes 9 to 15 count at any length, covering classes only up to 9 entries: a class 0 row of 9
// entries is short, one of 10 is long. Other classes, such as 2, 5 and 8, are neither short nor
// long.
int mpre_row_is_short(std::int32_t row_class, std::int64_t length) {
    if (row_class >= 9 && row_class <= 15) return 1;
    return covering_class(row_class) && length < 10 ? 1 : 0;
}

int mpre_row_is_long(std::int32_t row_class, std::int64_t length) {
    return length > 9 && covering_class(row_class) ? 1 : 0;
}

// The most that one column alone can move the sum by crossing its box; a maximum, not a total.
// Coefficient 3 on [0, 1] and -0.5 on [0, 10] give max(3, 5) = 5. One infinite bound gives 1e20
// whatever its coefficient, and an empty vector gives 0.
double mpre_vector_max_range(std::int64_t count, const std::int32_t* cols, const double* vals, const double* lower,
                             const double* upper) {
    double range = 0;
    for (std::int64_t p = 0; p < count; ++p) {
        const std::int32_t j = cols[p];
        if (lower[j] <= -1e20 || upper[j] >= 1e20) return 1e20;
        range = std::max(range, std::fabs((upper[j] - lower[j]) * vals[p]));
    }
    return std::min(range, 1e20);
}

void mpre_drop_row_structures(zlmenv* env, mip_solve_state* state) {
    bc_part_set_long_rows_a(env, state, nullptr);
    bc_slot_set_with(env, &state->long_row_store, nullptr, free_store);
    bc_part_set_long_rows_b(env, state, nullptr);
    bc_part_set_long_row_matrix(env, state, nullptr, nullptr, nullptr);
}

// Prefers the array that may carry kCliqueRowRange marks and falls back to the plain ranges. The
// result is null when neither is set.
const double* mpre_row_ranges(const mip_solve_state* state) {
    if (const void* marked = state->parts[kPartRowWork].current; marked != nullptr)
        return static_cast<const double*>(marked);
    return static_cast<const double*>(state->parts[kPartLongRowsA].current);
}

// Drops the old structures first, so an early return does not leave stale ones behind. A failure
// further down can leave the parts already installed in place; the next call drops them before
// rebuilding.
int mpre_build_long_row_store(zlmenv* env, zlmlp* lp, mip_solve_state* state, node_workspace* work) {
    mpre_drop_row_structures(env, state);
    if (work != nullptr) work->bound_row_set = nullptr;
    // Must come before the class arrays are fetched from the state below.
    if (int st = bc_row_classes_build(env, lp, state); st != 0) return st;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    const auto* classes = static_cast<const std::int32_t*>(state->parts[kPartRowClasses].current);
    const auto* class_counts = static_cast<const std::int32_t*>(state->parts[kPartRowClassCounts].current);
    const auto* row_begin = static_cast<const std::int64_t*>(state->row_begin.current);
    const auto* row_end = static_cast<const std::int64_t*>(state->row_end.current);
    const auto* row_col = static_cast<const std::int32_t*>(state->row_col.current);
    const auto* row_val = static_cast<const double*>(state->row_val.current);
    // Without a row view m is 0, which skips all row work but not the objective range. Otherwise
    // only rows known to both the view and the problem are used, and length() is valid only below
    // m.
    const std::int32_t m = row_begin != nullptr ? std::min(state->rv_nrows, d->nrows) : 0;
    detclock* ticks = clk_current(env);
    std::uint64_t scanned = 0;
    auto length = [&](std::int32_t i) { return row_end[i] - row_begin[i]; };
    // A nonzero memory emphasis skips the store and the matrix; the ranges further down are still
    // computed.
    if (param_int(env, ZLM_PARAM_MEMORYEMPHASIS) == 0 && classes != nullptr && m > 0) {
        bool packing_or_cover = false;
        for (int k = 0; k <= 8; ++k) packing_or_cover = packing_or_cover || class_counts[k] > 0;
        // Long covering rows: the row indices in store order.
        std::int32_t long_rows = 0;
        for (std::int32_t i = 0; i < m; ++i) long_rows += mpre_row_is_long(classes[i], length(i));
        if (long_rows > 0)
            if (int st = build_long_store(env, state, classes, m, long_rows, &scanned); st != 0) return st;
        if (packing_or_cover) {
            // The matrix is worth building only if it leaves some entries out. If every row is
            // short, it would merely repeat the problem's own columns.
            std::int64_t left_out = 0;
            for (std::int32_t i = 0; i < m; ++i)
                if (!mpre_row_is_short(classes[i], length(i))) left_out += length(i);
            scanned += static_cast<std::uint64_t>(m);
            if (left_out > 0) {
                // Counts with the same filter as the fill below, so q ends equal to total.
                std::int64_t total = 0;
                for (std::int32_t j = 0; j < n; ++j)
                    for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                        if (d->matind[p] < m && mpre_row_is_short(classes[d->matind[p]], length(d->matind[p])))
                            ++total;
                auto* begin = static_cast<std::int64_t*>(mem_env_alloc(env, sizeof(std::int64_t) * (n + 1)));
                // The extra element keeps the request above zero bytes when no entry is kept.
                auto* index = static_cast<std::int32_t*>(mem_env_alloc(env, sizeof(std::int32_t) * (total + 1)));
                auto* value = static_cast<double*>(mem_env_alloc(env, sizeof(double) * (total + 1)));
                if (begin == nullptr || index == nullptr || value == nullptr) {
                    mem_free_env(env, &begin);
                    mem_free_env(env, &index);
                    mem_free_env(env, &value);
                    return ZLMERR_NO_MEMORY;
                }
                std::int64_t q = 0;
                for (std::int32_t j = 0; j < n; ++j) {
                    // Column j occupies begin[j] up to begin[j + 1]. Columns keeping 2, 0 and 1
                    // entries give 0, 2, 2, 3.
                    begin[j] = q;
                    for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                        const std::int32_t i = d->matind[p];
                        // The bound on i has to be tested first, since classes and length() are
                        // read at i.
                        if (i >= m || !mpre_row_is_short(classes[i], length(i))) continue;
                        index[q] = i;
                        value[q++] = d->matval[p];
                    }
                    scanned += 2 * static_cast<std::uint64_t>(d->matcnt[j]);
                }
                begin[n] = q;
                bc_part_set_long_row_matrix(env, state, begin, index, value);
            }
        }
    }
    // Ranges over the global bounds.
    const double* lo = state->global_lb;
    const double* up = state->global_ub;
    if (m > 0 && lo != nullptr && up != nullptr) {
        auto* ranges = static_cast<double*>(mem_env_alloc(env, sizeof(double) * m));
        if (ranges == nullptr) return ZLMERR_NO_MEMORY;
        // mpre_row_ranges returns this array first when it exists, so it is refreshed too. Rows
        // marked kCliqueRowRange keep their mark.
        auto* marked = static_cast<double*>(state->parts[kPartRowWork].current);
        for (std::int32_t i = 0; i < m; ++i) {
            ranges[i] = mpre_vector_max_range(length(i), row_col + row_begin[i], row_val + row_begin[i], lo, up);
            if (marked != nullptr && marked[i] != kCliqueRowRange) marked[i] = ranges[i];
            scanned += static_cast<std::uint64_t>(length(i));
        }
        bc_part_set_long_rows_a(env, state, ranges);
    }
    if (lo != nullptr && up != nullptr) {
        state->obj_max_range = mpre_vector_max_range(state->obj_count, static_cast<const std::int32_t*>(state->obj_col.current),
                                                     static_cast<const double*>(state->obj_val.current), lo, up);
    }
    // The work is charged once at the end, so the error returns above do not charge it.
    clk_charge(ticks, scanned);
    return 0;
}

}  // namespace zelmo
