// Indicator services for other areas: single-record reads, statistics of
// the coefficients, rows of a fixed problem from a point, and the
// column-wise matrix of the compact table.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Null covers both a missing store and a position outside 0..count-1, so callers make one test.
// The pointer leads into the store's own record.
const ind_record* record_at(const gc_store* s, int i) {
    if (s == nullptr || i < 0 || i >= s->lists[kGcIndicator].count) return nullptr;
    return static_cast<const ind_record*>(s->lists[kGcIndicator].holders[i]->record);
}

// Sense and right-hand side are passed apart from the row because ind_add_fixed_rows also appends
// negated rows, with another sense and a shifted right-hand side.
int append_row(zlmenv* env, zlmlp* lp, const gc_lin_row& row, char sense, double rhs) {
    const std::int64_t beg = 0;
    return lp_add_rows(env, lp, 0, 1, row.expr.head.count, &rhs, &sense, &beg, row.expr.head.indices,
                       row.expr.values, nullptr, nullptr);
}

}  // namespace

// Returns -1 for a position out of range and also for a record without an indicator column.
int ind_indicator_column(const gc_store* store, int i) {
    const ind_record* r = record_at(store, i);
    return r != nullptr && r->ind_cols.count > 0 ? r->ind_cols.indices[0] : -1;
}

int ind_sense(const gc_store* store, int i) {
    const ind_record* r = record_at(store, i);
    return r != nullptr ? r->row.sense : -1;
}

// Ignores the indicator's value and the row's sense: with right-hand side 10 and activity 7 the
// result is 3, which satisfies an 'L' row and violates a 'G' row. A position out of range gives
// 0.0, just as a tight row does.
double ind_slack_at(zlmenv* env, zlmlp* lp, int i, const double* x) {
    const ind_record* r = record_at(gc_store_synced(env, lp), i);
    if (r == nullptr) return 0.0;
    return r->row.rhs - gc_lin_activity(&r->row.expr, x, clk_current(env));
}

int ind_append_terms(zlmenv* env, zlmlp* lp, int i, int n, const std::int32_t* indices, const double* values) {
    const ind_record* r = record_at(gc_store_synced(env, lp), i);
    if (r == nullptr) return ZLMERR_INDEX_RANGE;
    return gc_lin_row_append(env, const_cast<gc_lin_row*>(&r->row), n, indices, values);
}

int ind_statistics(zlmenv* env, zlmlp* lp, double* min_coef, int* min_coef_index, double* max_coef,
                   int* max_coef_index, double* min_rhs, int* min_rhs_index, double* max_rhs, int* max_rhs_index) {
    // If no nonzero value turns up, the caller gets these starting values: 1e75 or 0 with index
    // -1.
    double cmin = 1e75, cmax = 0.0, rmin = 1e75, rmax = 0.0;
    int icmin = -1, icmax = -1, irmin = -1, irmax = -1;
    const gc_store* s = gc_store_synced(env, lp);
    const int n = s != nullptr ? s->lists[kGcIndicator].count : 0;
    std::uint64_t work = 0;
    for (int i = 0; i < n; ++i) {
        const ind_record* r = record_at(s, i);
        for (int k = 0; k < r->row.expr.head.count; ++k) {
            const double a = std::fabs(r->row.expr.values[k]);
            if (a == 0.0) continue;
            // The index kept is the indicator's position, not a column; the strict comparisons let
            // the first of equal magnitudes win.
            if (a < cmin) cmin = a, icmin = i;
            if (a > cmax) cmax = a, icmax = i;
        }
        const double b = std::fabs(r->row.rhs);
        if (b != 0.0 && b < rmin) rmin = b, irmin = i;
        if (b != 0.0 && b > rmax) rmax = b, irmax = i;
        work += 2 + static_cast<std::uint64_t>(r->row.expr.head.count);
    }
    clk_charge_env(env, work);
    if (min_coef != nullptr) *min_coef = cmin;
    if (min_coef_index != nullptr) *min_coef_index = icmin;
    if (max_coef != nullptr) *max_coef = cmax;
    if (max_coef_index != nullptr) *max_coef_index = icmax;
    if (min_rhs != nullptr) *min_rhs = rmin;
    if (min_rhs_index != nullptr) *min_rhs_index = irmin;
    if (max_rhs != nullptr) *max_rhs = rmax;
    if (max_rhs_index != nullptr) *max_rhs_index = irmax;
    return 0;
}

int ind_add_fixed_rows(zlmenv* env, const gc_store* store, zlmlp* target, const double* x) {
    if (store == nullptr) return 0;
    const double e = param_dbl(env, kParamEpRhs);
    const int n = store->lists[kGcIndicator].count;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
    for (int i = 0; i < n; ++i) {
        const ind_record* r = record_at(store, i);
        // A record without an indicator column counts as 0, or as 1 when complemented.
        double z = r->ind_cols.count > 0 ? x[r->ind_cols.indices[0]] : 0.0;
        if (ind_complemented(r)) z = 1.0 - z;
        const int type = ind_type_of(r);
        int rc = 0;
        // With z on, types 1 and 3 append the row itself and type 2 nothing; with z off, types 2
        // and 3 append the negation and type 1 nothing. A z of exactly 0.5 is off.
        if ((type & 1) != 0 && z > 0.5) {
            rc = append_row(env, target, r->row, r->row.sense, r->row.rhs);
        } else if ((type & 2) != 0 && z <= 0.5) {
            // The row must not hold: its negation with the feasibility margin.
            const double act = gc_lin_activity(&r->row.expr, x, clk_current(env));
            // An 'E' row can fail on either side, so the side x lies on is taken: with right-hand
            // side 4, activity 3 gives 'L' at 4 - e, while activity 4 or 5 gives 'G' at 4 + e.
            if (r->row.sense == 'G' || (r->row.sense == 'E' && act < r->row.rhs))
                rc = append_row(env, target, r->row, 'L', r->row.rhs - e);
            else
                rc = append_row(env, target, r->row, 'G', r->row.rhs + e);
        }
        // Rows appended before the failure stay in target.
        if (rc != 0) return rc;
    }
    return 0;
}

// Entries become matrix rows, each with coefficient 1 in its target column, whatever its state.
// Targets 2, 0, 2 with three columns give cnt 1, 0, 2, beg 0, 1, 1, 3 and ind 1, 0, 2. The caller
// owns the four arrays.
int ind_table_matrix(zlmenv* env, const ind_table* t, std::int32_t ncols, std::int64_t** beg, std::int32_t** cnt,
                     std::int32_t** ind, double** val) {
    *beg = mem_env_alloc_array<std::int64_t>(env, ncols + 1);
    *cnt = mem_env_alloc_array<std::int32_t>(env, ncols > 0 ? ncols : 1);
    *ind = mem_env_alloc_array<std::int32_t>(env, t->count > 0 ? t->count : 1);
    *val = mem_env_alloc_array<double>(env, t->count > 0 ? t->count : 1);
    if (*beg == nullptr || *cnt == nullptr || *ind == nullptr || *val == nullptr) {
        mem_free_env(env, beg);
        mem_free_env(env, cnt);
        mem_free_env(env, ind);
        mem_free_env(env, val);
        return ZLMERR_NO_MEMORY;
    }
    std::memset(*cnt, 0, sizeof(std::int32_t) * static_cast<std::size_t>(ncols > 0 ? ncols : 1));
    for (std::int32_t e = 0; e < t->count; ++e)
        if (t->target[e] >= 0 && t->target[e] < ncols) ++(*cnt)[t->target[e]];
    (*beg)[0] = 0;
    for (std::int32_t j = 0; j < ncols; ++j) (*beg)[j + 1] = (*beg)[j] + (*cnt)[j];
    // A separate cursor per column leaves beg intact while the entries are placed.
    std::int64_t* next = mem_env_alloc_array<std::int64_t>(env, ncols > 0 ? ncols : 1);
    if (next == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < ncols; ++j) next[j] = (*beg)[j];
    for (std::int32_t e = 0; e < t->count; ++e) {
        const std::int32_t j = t->target[e];
        if (j < 0 || j >= ncols) continue;
        (*ind)[next[j]] = e;
        (*val)[next[j]++] = 1.0;
    }
    mem_free_env(env, &next);
    return 0;
}

}  // namespace zelmo
