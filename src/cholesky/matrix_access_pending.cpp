// Columns of the normal-equations matrix in factor order, and the work of
// forming it, for the numeric factorization.
#include "barrier/barrier_records.hpp"
#include "cholesky/matrix_access_pending.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

// Builds single columns of the normal-equations matrix and estimates the work of forming it. The
// column builder adds into v without clearing it, so the caller decides the starting values. The
// two estimators apply one cost formula to the same columns, one spreading it over the rows and
// the other summing it. Columns with a nonzero mark are left out by all three, and each function
// charges its effort to the counter it is given.
void chol_assemble_normal_column(chol_factor_ctx* ctx, int k, double* v, detclock* counter) {
    auto* work = static_cast<barrier_work*>(ctx->owner);
    const barrier_state* st = work->state;
    const double* theta = work->iter_data->theta;
    const bar_dense_split* dense = work->dense;
    const int n = ctx->factor->n;
    const int split = dense != nullptr && dense->handling == 1 ? dense->split_count : 0;
    const std::int32_t* mark = dense != nullptr ? dense->mark : nullptr;
    std::uint64_t units = 1;
    if (k >= n - split) {
        // The border takes the last split positions and has only a diagonal here: with n = 10 and
        // split = 2, k = 8 reads split_list[0].
        v[k] += -1.0 / theta[dense->split_list[k - (n - split)]];
        clk_charge(counter, units);
        return;
    }
    v[k] += theta[st->cols + k];
    const bar_row_copy* rc = st->rowcopy;
    for (std::int64_t e = rc->rowbeg[k]; e < rc->rowbeg[k + 1]; ++e) {
        const int j = rc->colind[e];
        if (mark != nullptr && mark[j] != 0) continue;
        // pos leads from the row copy to the same entry in column storage. Walking on from there
        // gives only the lower triangle as long as each column keeps its rows ascending in factor
        // order.
        const std::int64_t u = rc->pos[e];
        const std::int64_t end = st->matend[j];
        if (st->allones[j]) {
            const double t = theta[j];
            v[k] += t;
            for (std::int64_t x = u + 1; x < end; ++x) v[st->matind[x]] += t;
        } else {
            const double a = st->matval[u];
            const double s = theta[j] * a;
            v[k] += a * s;
            for (std::int64_t x = u + 1; x < end; ++x) v[st->matind[x]] += st->matval[x] * s;
        }
        units += 2 + static_cast<std::uint64_t>(end - u);
    }
    if (split > 0)
        for (std::int64_t e = dense->store_beg[k]; e < dense->store_beg[k + 1]; ++e)
            v[n - split + dense->store_col[e]] += dense->store_val[e];
    clk_charge(counter, units);
}

void chol_assembly_row_work(const barrier_state* state, double* w, const std::int32_t* mark,
                            detclock* counter) {
    std::uint64_t units = 0;
    for (int j = 0; j < state->cols; ++j) {
        if (mark != nullptr && mark[j] != 0) continue;
        const std::int64_t b = state->matbeg[j];
        const std::int64_t c = state->matend[j] - b;
        // Entry e pairs with itself and the entries after it, two units per pair: a column of 3
        // entries adds 6, 4 and 2.
        for (std::int64_t e = 0; e < c; ++e) w[state->matind[b + e]] += 2.0 * static_cast<double>(c - e);
        units += 3 * static_cast<std::uint64_t>(c) + 2;
    }
    clk_charge(counter, units);
}

double chol_assembly_work(const barrier_state* state, const std::int32_t* mark, detclock* counter) {
    double total = 0.0;
    for (int j = 0; j < state->cols; ++j) {
        if (mark != nullptr && mark[j] != 0) continue;
        const double c = static_cast<double>(state->matend[j] - state->matbeg[j]);
        // Closed form of the per-row sums: 3 entries give 3 · 4 = 12 = 6 + 4 + 2.
        total += c * (c + 1.0);
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(state->cols > 0 ? state->cols : 0));
    return total;
}

}  // namespace zelmo
