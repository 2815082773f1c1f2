// Q under column deletions, the scan of its coefficients for the problem
// statistics, and the quadratic term 0.5 x'Qx of the objective.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

int q_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n) {
    if (lp == nullptr || lp->q_obj == nullptr || lp->q_obj->q == nullptr) return 0;
    q_matrix* q = lp->q_obj->q;
    const std::int32_t old_n = std::min(n, q->ncols);
    // One old-to-new map serves a range and a marked set alike: kept
    // columns move down in order, so begins and counts compact in place.
    std::int32_t kept = 0;
    for (std::int32_t j = 0; j < old_n; ++j) {
        const std::int32_t nj = map[j];
        if (nj < 0) continue;
        q->beg[nj] = q->beg[j];
        q->cnt[nj] = q->cnt[j];
        ++kept;
    }
    const std::int32_t deleted = old_n - kept;
    // Entries in deleted rows go, the others take their new row numbers;
    // the map keeps order, so every column stays sorted.
    std::uint64_t work = 2 * static_cast<std::uint64_t>(old_n);
    for (std::int32_t j = 0; j < kept; ++j) {
        std::int64_t w = q->beg[j];
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
            const std::int32_t r = q->ind[p] < old_n ? map[q->ind[p]] : -1;
            if (r < 0) continue;
            q->ind[w] = r;
            q->val[w++] = q->val[p];
        }
        work += static_cast<std::uint64_t>(q->cnt[j]);
        q->cnt[j] = static_cast<std::int32_t>(w - q->beg[j]);
    }
    clk_charge_env(env, work);
    // The range columns follow the structural ones and are reset with the
    // rest: a diagonal left behind in their slots would read as a quadratic
    // term on a range column.
    const std::int32_t rng = std::max(lp->data->ncols_rng, lp->data->ncols);
    for (std::int32_t j = kept; j < rng && j < q->colspace; ++j) {
        q->col_pos[j] = -1;
        q->diag[j] = 0.0;
    }
    return qp_rebuild_derived(env, q, kept, rng - deleted, q->colspace);
}

void qp_coef_stats(const zlmlp* lp, double* smallest, int* smallest_row, int* smallest_col, double* largest,
                   int* largest_row, int* largest_col, detclock* counter) {
    double lo = 1e75, hi = 0.0;
    int lo_r = -1, lo_c = -1, hi_r = -1, hi_c = -1;
    const q_matrix* q = lp_is_valid(lp) && lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    if (q != nullptr) {
        const double* s = lp_is_scaled(lp) ? lp->data->colscale : nullptr;
        std::uint64_t work = 0;
        // Columns ascending, entries in stored order: the first entry met
        // keeps a tie. Only the lower triangle, so each pair counts once.
        for (std::int32_t t = 0; t < q->nnz_cols; ++t) {
            const std::int32_t j = q->col_list[t];
            for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
                const std::int32_t i = q->ind[p];
                if (i < j || q->val[p] == 0.0) continue;
                const double v = std::fabs(s != nullptr ? q->val[p] * s[i] * s[j] : q->val[p]);
                if (v < lo) {
                    lo = v;
                    lo_r = i;
                    lo_c = j;
                }
                if (v > hi) {
                    hi = v;
                    hi_r = i;
                    hi_c = j;
                }
            }
            work += 1 + static_cast<std::uint64_t>(q->cnt[j]);
        }
        if (counter != nullptr) clk_charge(counter, work);
    }
    if (smallest != nullptr) *smallest = lo;
    if (smallest_row != nullptr) *smallest_row = lo_r;
    if (smallest_col != nullptr) *smallest_col = lo_c;
    if (largest != nullptr) *largest = hi;
    if (largest_row != nullptr) *largest_row = hi_r;
    if (largest_col != nullptr) *largest_col = hi_c;
}

double qp_quadratic_term(const zlmlp* lp, const double* x, detclock* counter) {
    // 1.
    if (!lp_has_qobj(lp) || lp->q_obj->q == nullptr) return 0.0;
    const q_matrix* q = lp->q_obj->q;
    // 2.
    const double* s = lp_is_scaled(lp) ? lp->data->colscale : nullptr;
    double sum = 0.0;
    std::uint64_t work = 0;
    if (q->diagonal) {
        // 4. No small values are passed over in the separable form.
        for (std::int32_t t = 0; t < q->nnz_cols; ++t) {
            const std::int32_t j = q->col_list[t];
            const double xj = s != nullptr ? x[j] * s[j] : x[j];
            sum += 0.5 * xj * xj * q->diag[j];
        }
        work = (s != nullptr ? 4 : 3) * static_cast<std::uint64_t>(q->nnz_cols);
    } else {
        // 3. Both triangles are stored: each off-diagonal pair adds twice.
        for (std::int32_t t = 0; t < q->nnz_cols; ++t) {
            const std::int32_t j = q->col_list[t];
            work += 4;
            if (std::fabs(x[j]) <= 1e-13) continue;
            const double xj = s != nullptr ? x[j] * s[j] : x[j];
            for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
                const std::int32_t i = q->ind[p];
                const double xi = s != nullptr ? x[i] * s[i] : x[i];
                sum += 0.5 * xj * xi * q->val[p];
            }
            work += 4 * static_cast<std::uint64_t>(q->cnt[j]);
        }
    }
    if (counter != nullptr) clk_charge(counter, work);
    return sum;
}

}  // namespace zelmo
