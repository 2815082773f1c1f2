// Q under column scaling: a scaled column x~_j = s_j x_j sees
// Q~_ij = Q_ij / (s_i s_j), so x~'Q~x~ = x'Qx.
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Divides (or multiplies, unscale) every stored entry by the product of its
// two columns' factors and keeps diag in step; the separable form holds the
// same entries in its column arrays, so one walk serves both forms.
template <bool Unscale>
void rescale(zlmlp* lp, const double* s, detclock* counter) {
    if (lp == nullptr || lp->q_obj == nullptr || lp->q_obj->q == nullptr || s == nullptr) return;
    q_matrix* q = lp->q_obj->q;
    std::uint64_t work = 0;
    for (std::int32_t t = 0; t < q->nnz_cols; ++t) {
        const std::int32_t j = q->col_list[t];
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
            const double f = s[q->ind[p]] * s[j];
            if constexpr (Unscale) q->val[p] *= f;
            else q->val[p] /= f;
            if (q->ind[p] == j) q->diag[j] = q->val[p];
        }
        work += 2 + static_cast<std::uint64_t>(q->cnt[j]);
    }
    if (counter != nullptr) clk_charge(counter, work);
}

}  // namespace

void qp_scale_by_columns(zlmlp* lp, const double* s, detclock* counter) { rescale<false>(lp, s, counter); }

void qp_unscale_by_columns(zlmlp* lp, const double* s, detclock* counter) { rescale<true>(lp, s, counter); }

}  // namespace zelmo
