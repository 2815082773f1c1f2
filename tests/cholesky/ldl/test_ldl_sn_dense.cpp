// The dense kernels of the supernode updates against plain triple loops on
// random blocks with zero columns, leading dimensions larger than the
// rows, and a 2x2 pair in D; the work units of the first two kernels.
#include <random>
#include <vector>

#include "cholesky/ldl/ldl_fixture.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::ldltest {
namespace {

std::vector<double> random_block(int rows, int cols, unsigned seed, int zero_col = -1) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(static_cast<std::size_t>(rows) * cols);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) a[static_cast<std::size_t>(j) * rows + i] = j == zero_col ? 0.0 : u(gen);
    return a;
}

struct shape {
    int m, n, k, extra;  // extra rows beyond m in each leading dimension
};

class LdlDense : public ::testing::TestWithParam<shape> {};

TEST_P(LdlDense, KernelsMatchPlainLoops) {
    const auto [m, n, k, extra] = GetParam();
    const int lda = m + extra;
    const std::vector<double> A = random_block(lda, k, 1, k > 1 ? 1 : -1);
    const std::vector<double> B = random_block(n + extra, k, 2, 0);
    detclock ticks{};
    ticks.shift = 0;
    // C = A B'
    std::vector<double> C(static_cast<std::size_t>(m) * n, 9.0);
    qpbar_dense_gemm_nt(m, n, k, A.data(), lda, B.data(), n + extra, C.data(), m, &ticks);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double want = 0;
            for (int t = 0; t < k; ++t) want += A[t * lda + i] * B[t * (n + extra) + j];
            EXPECT_NEAR(C[j * m + i], want, 1e-14) << i << "," << j;
        }
    if (m > 0 && n > 0) {
        EXPECT_EQ(clk_count(&ticks), static_cast<std::uint64_t>(m * n + k * (2 * m * n + n)));
    } else {
        EXPECT_EQ(clk_count(&ticks), 0u);
    }
    // Lower triangle of S = A (2A)' with keep 0, then once more with keep 1.
    std::vector<double> S(static_cast<std::size_t>(m) * m, 5.0);
    ticks.count = 0;
    for (int keep : {0, 1}) {
        qpbar_dense_syrk_lower(m, k, A.data(), lda, A.data(), lda, 2.0, keep, S.data(), m, &ticks);
    }
    for (int j = 0; j < m; ++j) {
        for (int i = j; i < m; ++i) {
            double want = 0;
            for (int t = 0; t < k; ++t) want += 2 * A[t * lda + i] * A[t * lda + j];
            EXPECT_NEAR(S[j * m + i], 2 * want, 1e-13) << i << "," << j;
        }
        for (int i = 0; i < j; ++i) EXPECT_EQ(S[j * m + i], 5.0);
    }
    // W = L D with a 2x2 pair on pivots 0 and 1 (when k allows).
    if (k >= 2) {
        ldl_pivot_store* pv = nullptr;
        zlmenv* env = nullptr;
        ASSERT_EQ(qpbar_pivot_store_create(env, &pv, k), 0);
        for (int j = 0; j < k; ++j) pv->diagonal[j] = 1.0 + j;
        pv->pair_first[0] = 0;
        pv->pair_second[0] = 1;
        pv->pair_offdiag[0] = 0.5;
        pv->pair_count = 1;
        std::vector<double> W(static_cast<std::size_t>(m) * k);
        qpbar_dense_apply_d(pv, m, k, A.data(), lda, W.data(), &ticks);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < k; ++j) {
                double want = A[j * lda + i] * (1.0 + j);
                if (j == 0) want += 0.5 * A[1 * lda + i];
                if (j == 1) want += 0.5 * A[0 * lda + i];
                EXPECT_DOUBLE_EQ(W[j * m + i], want);
            }
        qpbar_pivot_store_free(env, &pv);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LdlDense,
                         ::testing::Values(shape{5, 3, 4, 0}, shape{7, 7, 2, 3}, shape{1, 4, 1, 2}, shape{0, 3, 2, 1},
                                           shape{4, 0, 3, 0}, shape{6, 2, 0, 1}));

}  // namespace
}  // namespace zelmo::ldltest
