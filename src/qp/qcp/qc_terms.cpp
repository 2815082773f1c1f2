// The quadratic-constraint store's edits below the append: the range form
// of column deletion, the release of the convexity test's derived data,
// the MIP side's index record, and the term edits of the conflict refiner
// and the feasibility relaxation.
#include <cstring>

#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qc_renumber.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// ---------------------------------------------------------------- derived data

void qcp_free_factor(zlmenv* env, qconstr* q) {
    // The two maps go with the factor because qcp_factor_column reads var_link through the
    // factor's permutation; one is of no use without the other.
    chol_free_factor(env, &q->factor);
    mem_free_env(env, &q->var_link);
    mem_free_env(env, &q->factor_cols);
}

// The factor stays whole: its numeric records hold the values and the
// panel layout that qcp_factor_column reads after the test.
void qcp_free_derived_arrays(zlmenv* env, qconstr* q) {
    mem_free_env(env, &q->full_row);
    mem_free_env(env, &q->full_col);
    mem_free_env(env, &q->full_val);
    mem_free_env(env, &q->vars);
    mem_free_env(env, &q->var_first);
}

// Returns q to the derived state of a new record, since qcp_qconstr_init uses the same
// qcp_init_derived. The constraint's own terms, sense and right-hand side are not touched.
void qcp_drop_derived(zlmenv* env, qconstr* q) {
    qcp_free_factor(env, q);
    qcp_free_derived_arrays(env, q);
    qcp_init_derived(q);
}

// Fetches column k of the factor into rows and vals and returns the factor position of the column
// linked to it, or var_count when there is none. The factor must exist, and the output arrays must
// have room for the column.
std::int32_t qcp_factor_column(const qconstr* q, std::int32_t k, int* count, std::int32_t* rows, double* vals,
                               detclock* counter) {
    const cholesky_factor* f = q->factor;
    chol_get_column(f->numeric, k, count, rows, vals, counter);
    if (q->var_link == nullptr) return q->var_count;
    // The links are kept in the numbering before the permutation, so k goes through perm on the
    // way in and the result through iperm on the way out. If perm[0] = 2, var_link[2] = 1 and
    // iperm[1] = 2, column 0 is linked to column 2.
    const std::int64_t link = q->var_link[f->perm[k]];
    // The value var_count lies one past the last variable and stands for no link; it must not be
    // used as an index into iperm.
    if (link == q->var_count) return q->var_count;
    if (*count > 0) vals[0] = -vals[0];
    return f->iperm[link];
}

// ---------------------------------------------------------------- reset and clone

int qcp_reset_qconstrs(zlmenv* env, qconstr_set** set) {
    // The old set is freed before the new one is allocated, so on failure the slot holds null and
    // the former constraints are gone.
    qcp_free_qconstrs(env, set);
    *set = static_cast<qconstr_set*>(mem_env_calloc(env, 1, sizeof(qconstr_set)));
    return *set != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

int qcp_clone_qconstrs(zlmenv* env, zlmlp* dst, const zlmlp* src, int copy_index) {
    const int rc = qcp_copy_qconstrs(env, dst, src->qconstrs, copy_index);
    // Runs after a failed copy too, because the copy has by then removed the set dst had before.
    lp_set_type(dst);
    return rc;
}

// ---------------------------------------------------------------- columns

int qcp_delete_columns(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t last) {
    qconstr_set* set = lp->qconstrs;
    if (set == nullptr || first > last) return 0;
    // With first = 2 and last = 4, d is 3: column 1 stays 1, column 3 gives -1 and column 6
    // becomes 3.
    const std::int32_t d = last - first + 1;
    return qcp_renumber_terms(env, set, [&](std::int32_t j) { return j < first ? j : j > last ? j - d : -1; });
}

// ---------------------------------------------------------------- index record

namespace {

// Copies one array of the index record. A null source is a success and gives null; an empty one
// still gets one element, so that null after an allocation can only mean no memory.
template <class T>
bool dup(zlmenv* env, T** out, const T* src, std::int64_t n) {
    *out = nullptr;
    if (src == nullptr) return true;
    *out = mem_env_alloc_array<T>(env, n > 0 ? n : 1);
    if (*out == nullptr) return false;
    if (n > 0) std::memcpy(*out, src, sizeof(T) * static_cast<std::size_t>(n));
    return true;
}

}  // namespace

// Frees the record with all its arrays and accepts a missing or partly filled one, which the
// failure path of qcp_qindex_copy needs.
void qcp_qindex_free(zlmenv* env, qconstr_index** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    qconstr_index* x = *slot;
    mem_free_env(env, &x->first);
    mem_free_env(env, &x->list_beg);
    mem_free_env(env, &x->list_ind);
    mem_free_env(env, &x->list_val);
    mem_free_env(env, &x->item_val);
    for (auto*& a : x->item) mem_free_env(env, &a);
    mem_free_env(env, slot);
}

// Builds a complete copy before touching the slot, so a failure keeps the record that was there. A
// null src also leaves the slot as it is.
int qcp_qindex_copy(zlmenv* env, qconstr_index** slot, const qconstr_index* src) {
    if (src == nullptr) return 0;
    auto* x = static_cast<qconstr_index*>(mem_env_calloc(env, 1, sizeof(qconstr_index)));
    if (x == nullptr) return ZLMERR_NO_MEMORY;
    x->word0 = src->word0;
    x->word1 = src->word1;
    x->n_first = src->n_first;
    x->n_items = src->n_items;
    x->n_lists = src->n_lists;
    x->word2 = src->word2;
    x->word3 = src->word3;
    // The start array has one entry more than there are lists, and the last one is the total
    // length: starts 0, 2, 5 for two lists give 5 entries.
    const std::int64_t nl = src->list_beg != nullptr && src->n_lists >= 0 ? src->list_beg[src->n_lists] : 0;
    // The chain stops at the first failure. Arrays not reached are still null from the zeroed
    // allocation, so freeing x is correct at any point.
    bool ok = dup(env, &x->first, src->first, src->n_first) &&
              dup(env, &x->list_beg, src->list_beg, static_cast<std::int64_t>(src->n_lists) + 1) &&
              dup(env, &x->list_ind, src->list_ind, nl) && dup(env, &x->list_val, src->list_val, nl) &&
              dup(env, &x->item_val, src->item_val, src->n_items);
    for (int a = 0; ok && a < 4; ++a) ok = dup(env, &x->item[a], src->item[a], src->n_items);
    clk_charge_env(env, static_cast<std::uint64_t>(nl) + 6 * static_cast<std::uint64_t>(src->n_items > 0 ? src->n_items : 0) + 1);
    if (!ok) {
        qcp_qindex_free(env, &x);
        return ZLMERR_NO_MEMORY;
    }
    qcp_qindex_free(env, slot);
    *slot = x;
    return 0;
}

// ---------------------------------------------------------------- term edits

void qcp_detach_terms(qconstr_set* set, std::int32_t i, std::int32_t* lin_count, std::int64_t* quad_count,
                      double* rhs) {
    // Empties the constraint by zeroing its counts and right-hand side while the arrays keep their
    // contents. qcp_restore_terms then brings the terms back without copying or allocating.
    qconstr* q = set->items[i];
    *lin_count = q->lin_count;
    *quad_count = q->quad_count;
    *rhs = q->rhs;
    q->lin_count = 0;
    q->quad_count = 0;
    q->rhs = 0.0;
}

void qcp_restore_terms(qconstr_set* set, std::int32_t i, std::int32_t lin_count, std::int64_t quad_count,
                       double rhs) {
    // The values must be those qcp_detach_terms returned for the same i, as nothing is checked
    // against the array sizes. Linear terms must not be appended in between, since that would
    // write over the detached ones.
    qconstr* q = set->items[i];
    q->lin_count = lin_count;
    q->quad_count = quad_count;
    q->rhs = rhs;
}

// Adds k linear terms at the end without merging, so a column may then occur twice; sums over the
// terms still come out right. An index i outside the set is ignored and reported as success.
int qcp_append_linear_terms(zlmenv* env, zlmlp* lp, std::int32_t i, std::int32_t k, const std::int32_t* ind,
                            const double* val) {
    qconstr_set* set = lp->qconstrs;
    if (set == nullptr || i < 0 || i >= set->count) return 0;
    chg_notify(env, lp, kChgQconstrs);
    if (k <= 0) return 0;
    qconstr* q = set->items[i];
    const std::int64_t total = static_cast<std::int64_t>(q->lin_count) + k;
    if (total > 2147483647) return ZLMERR_NO_MEMORY;
    const auto n = static_cast<std::uint64_t>(total);
    auto* ni = static_cast<std::int32_t*>(q->lin_ind == nullptr ? mem_env_alloc(env, n * sizeof(std::int32_t))
                                                                 : mem_env_realloc(env, q->lin_ind, n * sizeof(std::int32_t)));
    if (ni == nullptr) return ZLMERR_NO_MEMORY;
    // Stored at once, because the reallocation may have released the old block. If the second
    // array then fails, lin_count is unchanged and the record still reads as before.
    q->lin_ind = ni;
    auto* nv = static_cast<double*>(q->lin_val == nullptr ? mem_env_alloc(env, n * sizeof(double))
                                                           : mem_env_realloc(env, q->lin_val, n * sizeof(double)));
    if (nv == nullptr) return ZLMERR_NO_MEMORY;
    q->lin_val = nv;
    // The old lin_count is the write position, so the count is raised after both copies.
    std::memcpy(q->lin_ind + q->lin_count, ind, sizeof(std::int32_t) * static_cast<std::size_t>(k));
    std::memcpy(q->lin_val + q->lin_count, val, sizeof(double) * static_cast<std::size_t>(k));
    q->lin_count = static_cast<std::int32_t>(total);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(k) + 1);
    return 0;
}

}  // namespace zelmo
