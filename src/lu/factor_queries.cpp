// Read-only queries on a factor record of any copy: triangular sizes, the
// size figures of the last factorization, the permutations, and the
// positions a singularity repair filled.
#include <algorithm>

#include "lu/lu_solve.hpp"
#include "problem/problem.hpp"

namespace zelmo {

// tri1_count and tri2_count sit in the width-free part of the record, so one
// function serves every copy.
std::int32_t lu_max_size(const LuFactorBase* f) {
    return std::max(f->tri1_count, f->tri2_count);
}

// Rows outside the larger of the two triangular counts: with 10 rows and counts 4 and 7 the answer
// is 3. The result is held at zero from below.
std::int32_t lu_nontriangular_count(const LuFactorBase* f) {
    const std::int32_t d = f->rows - lu_max_size(f);
    return d > 0 ? d : 0;
}

std::int64_t lu_basis_nnz_factored(const LuFactorBase* f) {
    // The cast only serves the call to with_factor, as the lambda just reads. The count is widened
    // to 64 bits so that each copy yields the same return type.
    return with_factor(const_cast<LuFactorBase&>(*f),
                       [](auto& r) { return static_cast<std::int64_t>(r.basis_nnz_factored); });
}

std::int64_t lu_factor_nnz_factored(const LuFactorBase* f) {
    return with_factor(const_cast<LuFactorBase&>(*f),
                       [](auto& r) { return static_cast<std::int64_t>(r.factor_nnz_factored); });
}

// The caller gets views into the record, not copies, and either output may be null. An update can
// slide the start of upos_col within its store, so fetch the pointers again after an update, a
// reset or a free.
void lu_get_permutations(const LuFactorBase* f, const std::int32_t** lpos_row, const std::int32_t** upos_col) {
    with_factor(const_cast<LuFactorBase&>(*f), [&](auto& r) {
        if (lpos_row != nullptr) *lpos_row = r.lpos_row;
        if (upos_col != nullptr) *upos_col = r.upos_col;
    });
}

// seen must hold seen_size zeros on entry and is zero again on return. A position counts when its
// column is at or past ncols_rng and was not in old_head. With ncols_rng 5, old_head {1, 6} and
// head {7, 6}, only position 0 is marked and the result is 1.
std::int32_t lu_repaired_positions(const zlmlp* lp, const std::int32_t* old_head, unsigned char* seen,
                                   std::int32_t seen_size, std::int32_t* marks, std::int32_t mark) {
    const lp_data* d = lp->data;
    const std::int32_t* head = lp->solution->head;
    const std::int32_t m = d->nrows;
    for (std::int32_t i = 0; i < m; ++i)
        if (old_head[i] >= 0 && old_head[i] < seen_size) seen[old_head[i]] = 1;
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t j = head[i];
        if (j < d->ncols_rng) continue;
        // A column at or past seen_size cannot be looked up and so counts as new.
        if (j < seen_size && seen[j] != 0) continue;
        marks[i] = mark;
        ++count;
    }
    // Clearing just the entries set above costs m steps, however large seen is.
    for (std::int32_t i = 0; i < m; ++i)
        if (old_head[i] >= 0 && old_head[i] < seen_size) seen[old_head[i]] = 0;
    return count;
}

template <class V, class P>
void lu_scatter_inv_pivots(const LuFactor<V, P>& f, double* out, detclock* clk) {
    const std::int32_t m = f.rows;
    std::fill(out, out + m, 0.0);
    for (std::int32_t i = 0; i < m; ++i) out[f.upos_col[i]] = static_cast<double>(f.inv_pivot[i]);
    lu_solve_detail::charge(clk, 4 * static_cast<std::int64_t>(m));
}

void lu_scatter_inv_pivots(LuFactorBase* f, double* out, detclock* clk) {
    with_factor(*f, [&](auto& r) { lu_scatter_inv_pivots(r, out, clk); });
}

#define ZELMO_QUERIES(V, P) template void lu_scatter_inv_pivots(const LuFactor<V, P>&, double*, detclock*);
ZLM_LU_FOR_EACH_COPY(ZELMO_QUERIES)

}  // namespace zelmo
