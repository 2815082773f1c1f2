// The simplex machinery's face to the basis factorization: each solve picks
// the copy the factor's flags name and refuses a problem without a valid
// factor with 1258, so that no solve ever runs on stale data.
#include "simplex/basis_solves.hpp"

#include <algorithm>
#include <cmath>

#include "lu/lu.hpp"
#include "lu/lu_solve.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

lu_factor* usable(zlmlp* lp) {
    lu_factor* f = lp != nullptr ? lp->factor : nullptr;
    return lu_solve_check(f) == 0 ? f : nullptr;
}

}  // namespace

int spx_factor_extended(const zlmlp* lp) {
    return lp != nullptr && lp->factor != nullptr && lp->factor->is_extended != 0 ? 1 : 0;
}

int spx_solve_btran(zlmlp* lp, double* y, const double* c, detclock* clock) {
    lu_factor* f = usable(lp);
    if (f == nullptr) return ZLMERR_NO_LU_FACTOR;
    with_factor(*f, [&](auto& g) { lu_btran(g, y, c, clock); });
    return 0;
}

int spx_solve_btran_inplace(zlmlp* lp, double* v, detclock* clock) { return spx_solve_btran(lp, v, v, clock); }

namespace {

// r_p = c_p - y a_p at every position; answers the largest |r_p| relative
// to 1 + |c_p| + sum |y_i a_ip|. With the basic values xb, the answer is
// at least what the residuals, each weighed by its column's value, move
// the dual objective by, relative to 1 + sum |c_p xb_p|.
double final_dual_residual(const zlmlp* lp, const std::int32_t* head, const double* y, const double* c,
                           const double* xb, double* r, std::uint64_t* ticks) {
    const std::int32_t m = lp->data->nrows;
    double worst = 0.0, gap = 0.0, objective = 1.0;
    for (std::int32_t p = 0; p < m; ++p) {
        spx_svec col;
        spx_get_column(lp, head[p], &col);
        double s = c[p], size = 1.0 + std::fabs(c[p]);
        for (std::int32_t k = 0; k < col.count; ++k) {
            const double t = y[col.ind[k]] * col.val[k];
            s -= t;
            size += std::fabs(t);
        }
        r[p] = s;
        worst = std::max(worst, std::fabs(s) / size);
        if (xb != nullptr) gap += std::fabs(s * xb[p]), objective += std::fabs(c[p] * xb[p]);
        *ticks += 2 + static_cast<std::uint64_t>(col.count);
    }
    return std::max(worst, gap / objective);
}

}  // namespace

int spx_refine_final_duals(zlmlp* lp, const std::int32_t* head, double* y, const double* c, double* work,
                           detclock* clock, const double* xb) {
    constexpr double kResidualTol = 1e-9;
    constexpr int kRounds = 2;
    const std::int32_t m = lp->data->nrows;
    if (m <= 0 || usable(lp) == nullptr) return 0;
    double* r = work;
    double* dy = work + m;
    std::uint64_t ticks = 0;
    double worst = final_dual_residual(lp, head, y, c, xb, r, &ticks);
    const std::uint64_t first_ticks = ticks;
    for (int round = 0; round < kRounds && worst > kResidualTol; ++round) {
        if (int rc = spx_solve_btran(lp, dy, r, clock); rc != 0) return rc;
        for (std::int32_t i = 0; i < m; ++i) std::swap(y[i], dy[i]), y[i] += dy[i];
        const double now = final_dual_residual(lp, head, y, c, xb, r, &ticks);
        ticks += 2 * static_cast<std::uint64_t>(m);
        if (!(now < worst)) {
            // No better: the duals before the round stand (dy holds them).
            for (std::int32_t i = 0; i < m; ++i) y[i] = dy[i];
            break;
        }
        worst = now;
    }
    // The first check is a pass over the basis columns, well under the
    // solve it follows; only a run that refines is charged, so that answers
    // whose duals hold keep their ticks (and searches their paths).
    if (ticks > first_ticks) clk_charge(clock, ticks);
    return 0;
}

int spx_solve_btran_unit(zlmlp* lp, std::int32_t r, spx_svec* rho, detclock* clock) {
    lu_factor* f = usable(lp);
    if (f == nullptr) return ZLMERR_NO_LU_FACTOR;
    with_factor(*f, [&](auto& g) { lu_btran_unit_sparse(g, rho, r, clock); });
    return 0;
}

int spx_solve_btran_sparse(zlmlp* lp, spx_svec* v, detclock* clock) {
    lu_factor* f = usable(lp);
    if (f == nullptr) return ZLMERR_NO_LU_FACTOR;
    with_factor(*f, [&](auto& g) { lu_btran_sparse(g, v, v, clock); });
    return 0;
}

namespace {

// B^-1 a_j in list form; with keep the factor also holds a_j's spike.
int ftran_column(zlmlp* lp, std::int32_t j, spx_hvec* alpha, detclock* clock, bool keep) {
    lu_factor* f = usable(lp);
    if (f == nullptr) return ZLMERR_NO_LU_FACTOR;
    spx_svec col;
    spx_get_column(lp, j, &col);
    with_factor(*f, [&](auto& g) {
        if (keep) {
            lu_ftran_packed(g, alpha, &col, j, clock);
        } else {
            lu_ftran_sparse(g, alpha, &col, clock);
        }
    });
    return 0;
}

}  // namespace

int spx_solve_ftran_column(zlmlp* lp, std::int32_t j, spx_hvec* alpha, detclock* clock) {
    return ftran_column(lp, j, alpha, clock, false);
}

int spx_solve_ftran_entering(zlmlp* lp, std::int32_t j, spx_hvec* alpha, detclock* clock) {
    return ftran_column(lp, j, alpha, clock, true);
}

int spx_solve_ftran_sparse_aside(zlmlp* lp, const spx_svec* b, spx_hvec* out, detclock* clock) {
    lu_factor* f = usable(lp);
    if (f == nullptr) return ZLMERR_NO_LU_FACTOR;
    with_factor(*f, [&](auto& g) { lu_ftran_sparse_aside(g, out, b, clock); });
    return 0;
}

int spx_solve_ftran_dense(zlmlp* lp, double* dest, const double* b, detclock* clock) {
    lu_factor* f = usable(lp);
    if (f == nullptr) return ZLMERR_NO_LU_FACTOR;
    with_factor(*f, [&](auto& g) { lu_ftran(g, dest, b, clock); });
    return 0;
}

namespace {

// The entering column's spike as the update would load it, bit for bit
// (the dense L stage skips tiny entries and adds in another order: a spike
// taken from it moves the path on many models), and charged where the
// update's own load was charged, on no clock of the run.
template <class F>
void keep_entering_spike(zlmlp* lp, F& g, std::int32_t j) {
    spx_svec col;
    spx_get_column(lp, j, &col);
    lu_load_column(g, &col, j, clk_dummy_counter());
}

}  // namespace

int spx_solve_ftran_dense_entering(zlmlp* lp, std::int32_t j, double* dest, const double* b,
                                   detclock* clock) {
    if (usable(lp) == nullptr) return ZLMERR_NO_LU_FACTOR;
    std::copy(b, b + lp->factor->rows, dest);
    return spx_solve_ftran_dense_over(lp, j, dest, clock);
}

int spx_solve_ftran_dense_over(zlmlp* lp, std::int32_t j, double* v, detclock* clock) {
    lu_factor* f = usable(lp);
    if (f == nullptr) return ZLMERR_NO_LU_FACTOR;
    with_factor(*f, [&](auto& g) {
        spxk::charge(clock, static_cast<std::uint64_t>(lu_ftran_copy_units(g.rows)));
        lu_ftran(g, v, v, clock);
        if (j >= 0) keep_entering_spike(lp, g, j);
    });
    return 0;
}

int spx_solve_ftran_dense_packed(zlmlp* lp, std::int32_t j, const spx_svec* b, double* dest, detclock* clock) {
    lu_factor* f = usable(lp);
    if (f == nullptr) return ZLMERR_NO_LU_FACTOR;
    with_factor(*f, [&](auto& g) { lu_ftran_dense_packed(g, b, dest, clock, j); });
    return 0;
}

int spx_solve_ftran_dense_entering_lanes(zlmlp* lp, std::int32_t j, std::int32_t count, double* const* dest,
                                         const double* const* b, detclock* const* clock, std::int64_t* saved) {
    lu_factor* f = usable(lp);
    if (f == nullptr) return ZLMERR_NO_LU_FACTOR;
    with_factor(*f, [&](auto& g) {
        *saved = lu_ftran_dense_lanes(g, count, dest, b, clock);
        keep_entering_spike(lp, g, j);
    });
    return 0;
}

int spx_solve_reach_count(zlmlp* lp, double* counts, detclock* clock) {
    lu_factor* f = usable(lp);
    if (f == nullptr) return ZLMERR_NO_LU_FACTOR;
    with_factor(*f, [&](auto& g) { lu_ftran_reach_count(g, counts, counts, clock); });
    return 0;
}

std::int64_t spx_factor_nnz(const zlmlp* lp) {
    return lp != nullptr && lp->factor != nullptr ? lu_factor_nnz_factored(lp->factor) : -1;
}

std::int64_t spx_basis_nnz(const zlmlp* lp) {
    return lp != nullptr && lp->factor != nullptr ? lu_basis_nnz_factored(lp->factor) : -1;
}

}  // namespace zelmo
