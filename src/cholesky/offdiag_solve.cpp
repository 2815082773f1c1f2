// Turning the rows below a factored diagonal block into rows of L:
// each row x becomes y with y_k = u_k / d(k), u solving u·L11' = x.
#include <cstring>

#include "cholesky/blas_calls.hpp"
#include "cholesky/dense_kernels.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

inline const double* tri_row(const double* tri, int k) {
    return tri + static_cast<std::int64_t>(k) * (k + 1) / 2;
}

// One row alone, column by column; u keeps the unscaled values, which the
// later columns need (a zero pivot zeroes y_k but not u_k).
void solve_row(int w, double* x, const double* tri, const double* inv, double* u) {
    for (int k = 0; k < w; ++k) {
        const double* lk = tri_row(tri, k);
        double s = 0.0;
        for (int l = 0; l < k; ++l) s += u[l] * lk[l];
        u[k] = x[k] - s;
        x[k] = u[k] * inv[k];
    }
}

// Two rows at once, columns in pairs: the four sums over the columns
// already done are formed together.
void solve_row_pair(int w, double* x0, double* x1, const double* tri, const double* inv,
                    double* u0, double* u1) {
    int k = 0;
    for (; k + 1 < w; k += 2) {
        const double* lk = tri_row(tri, k);
        const double* lk1 = tri_row(tri, k + 1);
        double s00 = 0.0, s01 = 0.0, s10 = 0.0, s11 = 0.0;
        for (int l = 0; l < k; ++l) {
            s00 += u0[l] * lk[l];
            s01 += u0[l] * lk1[l];
            s10 += u1[l] * lk[l];
            s11 += u1[l] * lk1[l];
        }
        u0[k] = x0[k] - s00;
        u1[k] = x1[k] - s10;
        x0[k] = u0[k] * inv[k];
        x1[k] = u1[k] * inv[k];
        const double lkk = lk1[k];
        u0[k + 1] = x0[k + 1] - u0[k] * lkk - s01;
        u1[k + 1] = x1[k + 1] - u1[k] * lkk - s11;
        x0[k + 1] = u0[k + 1] * inv[k + 1];
        x1[k + 1] = u1[k + 1] * inv[k + 1];
    }
    if (k < w) {
        const double* lk = tri_row(tri, k);
        double s0 = 0.0, s1 = 0.0;
        for (int l = 0; l < k; ++l) {
            s0 += u0[l] * lk[l];
            s1 += u1[l] * lk[l];
        }
        u0[k] = x0[k] - s0;
        u1[k] = x1[k] - s1;
        x0[k] = u0[k] * inv[k];
        x1[k] = u1[k] * inv[k];
    }
}

}  // namespace

void chol_solve_offdiag_block(std::int64_t r, int w, double* rows, const double* tri,
                              const double* inv, double* scratch, int option_bits,
                              detclock* counter) {
    using u64 = std::uint64_t;
    const u64 ur = r > 0 ? static_cast<u64>(r) : 0, uw = w > 0 ? static_cast<u64>(w) : 0;
    if (w == 2) {
        const double l10 = tri[1];
        for (std::int64_t i = 0; i < r; ++i) {
            double* x = rows + 2 * i;
            const double x0 = x[0];
            x[0] = x0 * inv[0];
            x[1] = (x[1] - l10 * x0) * inv[1];
        }
        clk_charge(counter, 3 * ur);
        return;
    }
    if (w < 2) return;
    const u64 own = static_cast<u64>(0.5 * static_cast<double>(2 * ur * uw + ur * uw * (uw + 1) / 4));
    if (option_bits & kCholUseBlas) {
        // Column-major copy of the strict lower triangle; dtrsm reads only it.
        for (int i = 1; i < w; ++i) {
            const double* li = tri_row(tri, i);
            for (int k = 0; k < i; ++k) scratch[i + static_cast<std::int64_t>(w) * k] = li[k];
        }
        // Each row, read as a column of B (leading dimension w), becomes u.
        for (std::int64_t done = 0; done < r;) {
            // dtrsm takes a 32-bit column count.
            const std::int64_t part = r - done < 0x40000000 ? r - done : 0x40000000;
            chol_blas_trsm_llnu(w, static_cast<int>(part), scratch, w, rows + done * w, w);
            done += part;
        }
        for (std::int64_t i = 0; i < r; ++i) {
            double* x = rows + i * w;
            for (int k = 0; k < w; ++k) x[k] *= inv[k];
        }
        clk_charge(counter, own + uw * (uw + 1) + 2 * ur * uw);
        return;
    }
    double* u0 = scratch;
    double* u1 = scratch + w;
    std::int64_t i = 0;
    for (; i + 1 < r; i += 2)
        solve_row_pair(w, rows + i * w, rows + (i + 1) * w, tri, inv, u0, u1);
    if (i < r) solve_row(w, rows + i * w, tri, inv, u0);
    clk_charge(counter, own);
}

}  // namespace zelmo
