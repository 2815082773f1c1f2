// The matrices the factorization never stores, one column at a time: the
// barrier's bordered normal-equations matrix (values, for the assembly of
// a supernode), its formation work, and the pattern of a cone matrix (for
// the symbolic analysis).
#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

// Adds column k of the matrix into v, diagonal and below only, indexed by elimination position.
// The matrix is A*Theta*A' plus the row thetas, built from the unmarked columns; each split column
// adds a bordering row and column with -1/theta on its diagonal. v is only added to, so the caller
// must supply its starting values, and the work is charged to counter once per call.
void chol_assemble_normal_column(const barrier_work* work, std::int32_t k, double* v, detclock* counter) {
    const barrier_state* st = work->state;
    const double* theta = work->iter_data->theta;
    const double* theta_rows = theta + st->cols;
    const cholesky_factor* f = work->factor;
    const bar_dense_split* split = work->dense;
    const std::int32_t n = f->n;
    // With any handling other than 1 there is no border: d is 0 and ns equals n, yet marked
    // columns are still left out of the products below.
    const std::int32_t d = split != nullptr && split->handling == 1 ? split->split_count : 0;
    const std::int32_t ns = n - d;
    const std::int32_t* mark = split != nullptr ? split->mark : nullptr;
    const bar_row_copy* rc = st->rowcopy;
    std::uint64_t units = 4;
    if (split == nullptr || split->kind != 2) {
        // The data is in the factor's order and every column sorted: the
        // entries after the row's own lie below the diagonal.
        if (k >= ns) {
            // Border positions follow all rows, so the couplings to rows were written in the rows'
            // columns and only the diagonal remains. With n = 10 and d = 2, k = 9 takes
            // split_list[1].
            v[k] += -1.0 / theta[split->split_list[k - ns]];
            clk_charge(counter, units);
            return;
        }
        v[k] += theta_rows[k];
        for (std::int64_t e = rc->rowbeg[k]; e < rc->rowbeg[k + 1]; ++e) {
            const std::int32_t j = rc->colind[e];
            if (mark != nullptr && mark[j] != 0) continue;
            // pos gives the place of row k's entry inside column j, so the loops start there
            // without a search. This relies on the sorted order; an unsorted column would put
            // entries above the diagonal.
            const std::int64_t u = rc->pos[e];
            const std::int64_t end = st->matend[j];
            const double tj = theta[j];
            if (st->allones[j]) {
                v[k] += tj;
                for (std::int64_t x = u + 1; x < end; ++x) v[st->matind[x]] += tj;
            } else {
                const double a = st->matval[u];
                const double s = tj * a;
                // With a = 2, tj = 0.5 and a value 3 further down, s is 1: the diagonal gains 2
                // and the lower entry 3.
                v[k] += a * s;
                for (std::int64_t x = u + 1; x < end; ++x) v[st->matind[x]] += st->matval[x] * s;
            }
            units += 2 * static_cast<std::uint64_t>(end - u) + 2;
        }
        if (d > 0)
            for (std::int64_t e = split->store_beg[k]; e < split->store_beg[k + 1]; ++e) {
                v[ns + split->store_col[e]] += split->store_val[e];
                units += 2;
            }
        clk_charge(counter, units);
        return;
    }
    // Split columns ordered with the rows: the data keeps the problem's
    // order and every index goes through iperm.
    const std::int32_t* perm = f->perm;
    const std::int32_t* iperm = f->iperm;
    const std::int32_t r = perm[k];
    if (r >= ns) {
        const std::int32_t j = split->split_list[r - ns];
        v[k] += -1.0 / theta[j];
        for (std::int64_t x = st->matbeg[j]; x < st->matend[j]; ++x) {
            const std::int32_t p = iperm[st->matind[x]];
            // Rows placed before k are skipped, since their couplings would fall above the
            // diagonal.
            if (p > k) v[p] += st->matval[x];
        }
        units += 3 * static_cast<std::uint64_t>(st->matend[j] - st->matbeg[j]);
    } else {
        v[k] += theta_rows[r];
        for (std::int64_t e = rc->rowbeg[r]; e < rc->rowbeg[r + 1]; ++e) {
            const std::int32_t j = rc->colind[e];
            if (mark != nullptr && mark[j] != 0) continue;
            const std::int64_t u = rc->pos[e];
            const double tj = theta[j];
            const bool ones = st->allones[j] != 0;
            const double s = ones ? tj : tj * st->matval[u];
            v[k] += ones ? tj : st->matval[u] * s;
            // Index order says nothing about elimination order here, so the whole column is
            // scanned rather than the part after u. The strict p > k also skips row r itself,
            // whose share is already in v[k].
            for (std::int64_t x = st->matbeg[j]; x < st->matend[j]; ++x) {
                const std::int32_t p = iperm[st->matind[x]];
                if (p > k) v[p] += ones ? s : st->matval[x] * s;
            }
            units += 3 * static_cast<std::uint64_t>(st->matend[j] - st->matbeg[j]) + 2;
        }
    }
    if (d > 0)
        for (std::int64_t e = split->store_beg[k]; e < split->store_beg[k + 1]; ++e) {
            const std::int32_t p = iperm[ns + split->store_col[e]];
            if (p > k) v[p] += split->store_val[e];
            units += 3;
        }
    clk_charge(counter, units);
}

// Adds to w, per row, the multiply-add work of forming that row's column of the product. w is
// accumulated, not cleared.
void chol_assembly_row_work(const barrier_state* state, double* w, const std::int32_t* mark, detclock* counter) {
    std::uint64_t units = 0;
    for (std::int32_t j = 0; j < state->cols; ++j) {
        units += 2;
        if (mark != nullptr && mark[j] != 0) continue;
        const std::int64_t first = state->matbeg[j];
        const std::int64_t c = state->matend[j] - first;
        // The entry at e updates itself and those after it, two operations each: a column of 3
        // entries adds 6, 4 and 2.
        for (std::int64_t e = 0; e < c; ++e) w[state->matind[first + e]] += 2.0 * static_cast<double>(c - e);
        units += 3 * static_cast<std::uint64_t>(c);
    }
    clk_charge(counter, units);
}

double chol_assembly_work(const barrier_state* state, const std::int32_t* mark, detclock* counter) {
    double total = 0.0;
    for (std::int32_t j = 0; j < state->cols; ++j) {
        if (mark != nullptr && mark[j] != 0) continue;
        const auto c = static_cast<double>(state->matend[j] - state->matbeg[j]);
        // Closed form of the per-row sums above: 3 entries give 3 * 4 = 12 = 6 + 4 + 2.
        total += c * (c + 1.0);
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(state->cols > 0 ? state->cols : 0));
    return total;
}

// Appends to list the positions at or below k in cone column k, unsorted. Marks are left set, so
// calls sharing list and marks build a union without duplicates, and the caller must reset them
// before starting a new one.
std::uint64_t chol_cone_row_pattern(const chol_cone_pattern* cone, std::int32_t k, std::int32_t* list,
                                    std::int32_t* marks, std::int32_t* len, detclock* counter) {
    std::uint64_t units = 4;
    if (marks[k] == 0) {
        marks[k] = 1;
        list[(*len)++] = k;
        units += 2;
    }
    const std::int32_t v = cone->perm[k];
    for (std::int64_t e = cone->beg[v]; e < cone->beg[v + 1]; ++e) {
        const std::int32_t p = cone->iperm[cone->adj[e]];
        units += 4;
        // For k = 2 with neighbours at positions 5, 1 and 5, starting from clear marks, the list
        // gains 2 and then 5 once.
        if (p >= k && marks[p] == 0) {
            marks[p] = 1;
            list[(*len)++] = p;
            units += 2;
        }
    }
    clk_charge(counter, units);
    return units;
}

}  // namespace zelmo
