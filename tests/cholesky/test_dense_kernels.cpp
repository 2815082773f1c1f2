// The dense kernels of the numeric factorization on plain arrays: which
// off-diagonal kernel a case takes, the scaled panel's leading dimension,
// every kernel (plain loops, blocks of 28 with and without the two-lane
// product, BLAS) against a direct triple loop, and the off-diagonal block
// solve on both of its paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <atomic>
#include <vector>

#include "cholesky/blas_calls.hpp"
#include "cholesky/dense_kernels.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::test {
namespace {

// Pins the kernels of the numeric factorization from the choice of kernel to the finished
// products. An update first fixes the leading dimension of the scaled panel, then adds range times
// panel into a packed triangle and lower rows times panel into the rows below, through position
// maps. update_case and solve_case hold random operands and compute the expected result by plain
// loops, which must happen before a kernel overwrites the data in place. Scratch arrays and a work
// counter are passed in by the caller, and the counters are checked as well.
TEST(CholKernelChoice, ByChoiceWidthAndBits) {
    struct row {
        int choice, n, c, bits;
        chol_offdiag_kernel want;
    };
    using k = chol_offdiag_kernel;
    // With choice 0 and the BLAS bit, BLAS starts once both sizes reach 8, so 8 by 8 takes it and
    // 7 by 60 does not. Without that bit the blocked kernel needs 28 on both sides. Choices 2 and
    // 3 force BLAS and blocks even at 3 by 3, but widths 1 and 2 still go to the loops, as do the
    // choices 1, 4 and 2424.
    const row rows[] = {
        {0, 27, 28, kCholUseBlas, k::blas},   {0, 28, 28, 0, k::blocked},
        {0, 28, 28, kCholPairedKernel, k::blocked}, {0, 28, 28, kCholUseBlas, k::blas},
        {0, 28, 27, kCholUseBlas, k::blas},   {0, 8, 8, kCholUseBlas, k::blas},
        {0, 7, 60, kCholUseBlas, k::loops},   {0, 60, 7, kCholUseBlas, k::loops},
        {0, 27, 28, 0, k::loops},             {0, 28, 27, kCholPairedKernel, k::loops},
        {1, 60, 60, 3, k::loops},
        {2, 3, 3, 0, k::blas},                {3, 3, 3, 0, k::blocked},
        {4, 60, 60, 3, k::loops},             {2424, 60, 60, 3, k::loops},
        {2, 60, 1, 3, k::loops},              {3, 60, 2, 3, k::loops},
    };
    for (const row& r : rows)
        EXPECT_EQ(chol_offdiag_kernel_for(r.choice, r.n, r.c, r.bits), r.want)
            << r.choice << " " << r.n << " " << r.c << " " << r.bits;
}

TEST(CholKernelChoice, ScaledPanelLeadingDimension) {
    // With the BLAS bit, widths above 28 are padded to a multiple of four: 29 and 30 become 32,
    // and 111 becomes 112. Width 27 stays as it is, and so does 30 when only the paired bit is
    // set.
    const int cases[][3] = {{27, kCholUseBlas, 27}, {28, kCholUseBlas, 28}, {29, kCholUseBlas, 32},
                            {30, kCholUseBlas, 32}, {30, kCholPairedKernel, 30}, {112, 3, 112},
                            {111, 3, 112}};
    for (const auto& c : cases) EXPECT_EQ(chol_scaled_panel_ld(c[0], c[1]), c[2]) << c[0];
}

// Random operands of one update and the sums a direct loop gives.
struct update_case {
    // m rows below, n range rows and c source columns; e is the width of the target and h the
    // leading dimension of p, which can exceed c.
    int m, n, c, e, h;
    std::vector<double> range, lower, p, tri, off;
    std::vector<int> cm, rm;
    std::vector<char> touched_tri, touched_off;

    update_case(int m_, int n_, int c_, int bits, bool gaps, unsigned seed)
        : m(m_), n(n_), c(c_) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        h = chol_scaled_panel_ld(c, bits);
        // Target columns: the n range rows land on positions of a target
        // of width e, contiguous or with gaps.
        e = gaps ? 2 * n + 1 : n;
        for (int i = 0; i < n; ++i) cm.push_back(gaps ? 2 * i + 1 : i);
        const int below = gaps ? 2 * m + 3 : m;
        // The step changes once: row 30 goes to 61 and row 31 to 64, so a kernel that assumed an
        // even spacing would write to the wrong rows.
        for (int j = 0; j < m; ++j) rm.push_back(gaps ? 2 * j + (j > 30 ? 2 : 1) : j);
        range.resize(static_cast<std::size_t>(n) * c);
        lower.resize(static_cast<std::size_t>(m) * c);
        // The padding between c and h stays zero; only the first c entries of a row are random.
        p.assign(static_cast<std::size_t>(n) * h, 0.0);
        for (double& v : range) v = u(rng);
        for (double& v : lower) v = u(rng);
        // p is drawn independently of range, so their product is not symmetric and exchanging the
        // two operands gives different sums.
        for (int i = 0; i < n; ++i)
            for (int l = 0; l < c; ++l) p[i * h + l] = u(rng);
        tri.resize(static_cast<std::size_t>(e) * (e + 1) / 2);
        off.resize(static_cast<std::size_t>(below) * e);
        for (double& v : tri) v = u(rng);
        for (double& v : off) v = u(rng);
        touched_tri.assign(tri.size(), 0);
        touched_off.assign(off.size(), 0);
    }
    // Must run before the kernel, because it starts from the current contents of tri; it also
    // marks the positions that the update may write.
    std::vector<double> want_tri() {
        std::vector<double> t = tri;
        for (int i = 0; i < n; ++i)
            for (int l = 0; l <= i; ++l) {
                double s = 0.0;
                for (int k = 0; k < c; ++k) s += range[i * c + k] * p[l * h + k];
                // Packed lower triangle, where row r starts at r(r + 1) / 2. With gaps, i = 2 and
                // l = 1 land on row 5 and column 3, which is index 15 + 3 = 18.
                const std::size_t at = static_cast<std::size_t>(cm[i]) * (cm[i] + 1) / 2 + cm[l];
                t[at] += s;
                touched_tri[at] = 1;
            }
        return t;
    }
    // The same for the rows below, stored as full rows of width e; it also has to run before the
    // kernel.
    std::vector<double> want_off() {
        std::vector<double> t = off;
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < n; ++i) {
                double s = 0.0;
                for (int k = 0; k < c; ++k) s += lower[j * c + k] * p[i * h + k];
                const std::size_t at = static_cast<std::size_t>(rm[j]) * e + cm[i];
                t[at] += s;
                touched_off[at] = 1;
            }
        return t;
    }
};

// Updated entries get a tolerance that grows with their size, since the kernels may sum in a
// different order. The ASSERT on the sizes only leaves this helper, not the test that called it.
void expect_close(const std::vector<double>& got, const std::vector<double>& want,
                  const std::vector<char>& touched, const char* what) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (touched[i]) {
            EXPECT_NEAR(got[i], want[i], 1e-12 * (1.0 + std::fabs(want[i]))) << what << " at " << i;
        } else {
            // Entries outside the update's positions are never written.
            EXPECT_EQ(got[i], want[i]) << what << " untouched entry " << i;
        }
    }
}

TEST(CholDenseUpdate, EveryKernelMatchesTheDirectSums) {
    std::vector<double> s1(kCholBlock * kCholBlock), s2(kCholBlockScratch);
    // The widths sit on, just below and just above multiples of 28, so full blocks, remainders and
    // the step between them are all run.
    const int widths[] = {1, 2, 3, 27, 28, 29, 55, 56, 60, 112};
    const int ranges[] = {1, 5, 27, 28, 57, 112};
    const int lowers[] = {0, 1, 29, 61};
    unsigned seed = 1;
    for (int c : widths)
        for (int n : ranges)
            for (int m : lowers)
                for (int gaps = 0; gaps < 2; ++gaps)
                    for (int bits = 0; bits < 4; ++bits)
                        for (int choice = 0; choice < 4; ++choice) {
                            // Gapped targets are kept to a width of at most 112: n = 28 gives 57
                            // and runs, n = 57 would give 115 and is left out.
                            if (gaps && 2 * n + 1 > 112) continue;
                            update_case u(m, n, c, bits, gaps != 0, seed++);
                            // Both expected results are taken here, before the calls below change
                            // tri and off in place.
                            const std::vector<double> tri = u.want_tri();
                            const std::vector<double> off = u.want_off();
                            detclock counter{};
                            chol_update_diag_block(n, c, u.range.data(), u.p.data(), u.h, u.tri.data(),
                                                   u.cm.data(), s1.data(), s2.data(), bits, &counter);
                            chol_update_offdiag_block(choice, m, n, c, u.lower.data(), u.p.data(),
                                                      u.off.data(), u.h, u.e, u.rm.data(), u.cm.data(),
                                                      s1.data(), s2.data(), bits, &counter);
                            SCOPED_TRACE(::testing::Message() << "c " << c << " n " << n << " m " << m
                                                              << " gaps " << gaps << " bits " << bits
                                                              << " choice " << choice);
                            expect_close(u.tri, tri, u.touched_tri, "triangle");
                            expect_close(u.off, off, u.touched_off, "rows below");
                            // Stops at the first failing combination, which the trace above names,
                            // instead of reporting the same fault for the many that follow.
                            if (HasFailure()) return;
                        }
}

TEST(CholDenseUpdate, BlockProductsAgree) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int kb : {2, 14, 28}) {
        // b has two more entries per row than the product uses, and they hold random values, so a
        // kernel that stepped by kb instead of ldb would pick them up.
        const int rows = 13, cols = 9, ldb = kb + 2;
        // Both results start at 0.5, not at zero, so a kernel that overwrites its target disagrees
        // with one that adds to it.
        std::vector<double> a(rows * kb), b(cols * ldb), c1(rows * cols, 0.5), c2(rows * cols, 0.5);
        for (double& v : a) v = u(rng);
        for (double& v : b) v = u(rng);
        chol_block_product(rows, cols, kb, a.data(), kb, b.data(), ldb, c1.data(), cols);
        chol_block_product_paired(rows, cols, kb, a.data(), kb, b.data(), ldb, c2.data(), cols);
        for (int i = 0; i < rows * cols; ++i) EXPECT_NEAR(c1[i], c2[i], 1e-13) << kb << " " << i;
    }
}

TEST(CholDenseUpdate, WorkUnitsOfTheNarrowKernels) {
    // Charges follow the operand sizes, never the values.
    struct row {
        int m, n, c;
        std::uint64_t diag, off;
    };
    // The first case expects 6 + 30 = 36 units for the triangle and 36 + 8 = 44 for the rows
    // below; at width 2 they are 49 and 56. With no range rows there is still a fixed charge of 3
    // and of 8.
    const row rows[] = {
        {4, 3, 1, 2 * 3 + 3 * 4 * 5 / 2, 3 * 4 * 3 + 2 * 4},
        {4, 3, 2, 2 * 4 * 5 + 9, 4 * 4 * 3 + 2 * 4},
        {4, 0, 1, 3, 2 * 4},
    };
    std::vector<double> s1(kCholBlock * kCholBlock), s2(kCholBlockScratch);
    for (const row& r : rows) {
        update_case u(r.m, r.n, r.c, 0, false, 3);
        // Two counters keep the charges of the two kernels apart.
        detclock d{};
        detclock o{};
        chol_update_diag_block(r.n, r.c, u.range.data(), u.p.data(), u.h, u.tri.data(), u.cm.data(),
                               s1.data(), s2.data(), 0, &d);
        chol_update_offdiag_block(0, r.m, r.n, r.c, u.lower.data(), u.p.data(), u.off.data(), u.h,
                                  u.e, u.rm.data(), u.cm.data(), s1.data(), s2.data(), 0, &o);
        EXPECT_EQ(clk_count(&d), r.diag) << r.c << " " << r.n;
        EXPECT_EQ(clk_count(&o), r.off) << r.c << " " << r.n;
    }
    // No lower rows: nothing charged on the BLAS path.
    update_case u(0, 30, 30, 3, false, 4);
    detclock o{};
    chol_update_offdiag_block(2, 0, 30, 30, u.lower.data(), u.p.data(), u.off.data(), u.h, u.e,
                              u.rm.data(), u.cm.data(), s1.data(), s2.data(), 3, &o);
    EXPECT_EQ(clk_count(&o), 0u);
}

// ---------------------------------------------------------------- block solve

// A packed unit triangle (diagonal slots hold the pivots, unread) and rows.
struct solve_case {
    // w columns and r rows to solve for; inv holds the reciprocals of the pivots, and the solved
    // rows replace the given ones.
    int w;
    std::int64_t r;
    std::vector<double> tri, rows, inv;
    solve_case(std::int64_t r_, int w_, unsigned seed, int zero_at = -1) : w(w_), r(r_) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        tri.resize(static_cast<std::size_t>(w) * (w + 1) / 2);
        // The factor 0.3 keeps the multipliers small, which limits how fast the substitution can
        // grow over many columns.
        for (double& v : tri) v = 0.3 * u(rng);
        rows.resize(static_cast<std::size_t>(r) * w);
        for (double& v : rows) v = u(rng);
        inv.resize(w);
        // The pivots lie between 0.5 and 2.5, so no reciprocal exceeds 2. A zero pivot is passed
        // as the reciprocal 0, not as an infinity.
        for (int k = 0; k < w; ++k) inv[k] = k == zero_at ? 0.0 : 1.0 / (1.5 + u(rng));
    }
    // y_k = u_k / d(k) with u·L11' = x, by the definition.
    std::vector<double> want() const {
        std::vector<double> out = rows, u(w);
        for (std::int64_t i = 0; i < r; ++i) {
            for (int k = 0; k < w; ++k) {
                double s = rows[i * w + k];
                for (int l = 0; l < k; ++l) s -= u[l] * tri[k * (k + 1) / 2 + l];
                // The unscaled value is kept in u because later columns subtract it. Even where
                // inv[k] is 0 and the output becomes 0, u[k] still takes part in the columns after
                // it.
                u[k] = s;
                out[i * w + k] = s * inv[k];
            }
        }
        return out;
    }
};

TEST(CholOffdiagSolve, TwoColumnsUseTheUnscaledFirstEntry) {
    // Here u0 = 2 and u1 = 3 - 2 * 1 = 1, which scale to 1 and 0.5. Subtracting the already scaled
    // first entry would give 3 - 1 = 2 and a second result of 1.
    double tri[3] = {2.0, 1.0, 2.0};
    double rows[2] = {2.0, 3.0};
    const double inv[2] = {0.5, 0.5};
    double scratch[8];
    for (int bits : {0, kCholUseBlas}) {
        // The solve works in place, so the input is restored for each path.
        rows[0] = 2.0;
        rows[1] = 3.0;
        detclock c{};
        chol_solve_offdiag_block(1, 2, rows, tri, inv, scratch, bits, &c);
        EXPECT_EQ(rows[0], 1.0);
        EXPECT_EQ(rows[1], 0.5);
        EXPECT_EQ(clk_count(&c), 3u);
    }
}

TEST(CholOffdiagSolve, BothPathsMatchTheDefinition) {
    std::vector<double> scratch(112 * 112);
    for (int w : {3, 4, 7, 28, 29, 112})
        for (std::int64_t r : {0, 1, 2, 5, 40})
            for (int zero_at : {-1, 1})
                for (int bits : {0, kCholUseBlas}) {
                    // The seed depends on w and r alone, so both paths solve the same system for a
                    // given zero_at.
                    solve_case s(r, w, static_cast<unsigned>(w * 100 + r), zero_at);
                    const std::vector<double> want = s.want();
                    detclock c{};
                    chol_solve_offdiag_block(r, w, s.rows.data(), s.tri.data(), s.inv.data(),
                                             scratch.data(), bits, &c);
                    for (std::size_t i = 0; i < want.size(); ++i)
                        EXPECT_NEAR(s.rows[i], want[i], 1e-12 * (1 + std::fabs(want[i])))
                            << w << " " << r << " " << bits;
                    if (zero_at >= 0) {
                        // A zero pivot gives a zero column of L21.
                        for (std::int64_t i = 0; i < r; ++i) EXPECT_EQ(s.rows[i * w + zero_at], 0.0);
                    }
                    if (r == 0) {
                        // With no rows the loop path charges nothing, while the BLAS path still
                        // charges w(w + 1), 12 units for w = 3.
                        EXPECT_EQ(clk_count(&c), bits ? static_cast<std::uint64_t>(w * (w + 1)) : 0u);
                    }
                }
}

// The serial OpenBLAS build keeps one unguarded buffer pool: products
// from several threads at once must still each be right.
TEST(CholBlas, ConcurrentProductsAreRight) {
    // The only data the threads share; each has its own operands, and failures are counted here
    // and asserted after the join.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &wrong] {
            std::vector<double> a(40 * 40), b(40 * 40), c(40 * 40), r(40 * 40);
            for (int it = 0; it < 3000; ++it) {
                // The sizes change with each round and stay at or below 24, 19 and 32, so the 40
                // by 40 buffers hold every operand.
                const int m = 5 + it % 20, n = 7 + it % 13, k = 3 + it % 30;
                // Integer operands of at most 5 and 6 in size keep every sum within 32 * 30 + 1 =
                // 961, which is exact in any order of summation, so the results can be compared
                // with !=.
                for (int i = 0; i < k * m; ++i) a[i] = (i * 7 + t) % 11 - 5;
                for (int i = 0; i < k * n; ++i) b[i] = (i * 3 + t) % 13 - 6;
                for (int i = 0; i < m * n; ++i) c[i] = r[i] = 1.0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < m; ++i)
                        for (int x = 0; x < k; ++x) r[i + j * m] += a[i * k + x] * b[j * k + x];
                chol_blas_gemm_tn(m, n, k, a.data(), k, b.data(), k, c.data(), m);
                for (int i = 0; i < m * n; ++i)
                    if (c[i] != r[i]) {
                        // A wrong product counts once, however many of its entries differ.
                        ++wrong;
                        break;
                    }
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zelmo::test
