// The panel kernels' pivot rule and factor variants on single panels, and
// the small rules of the numeric set-up (option and lock bits, the panel
// width limit, the pivot ratio).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "cholesky/dense_kernels.hpp"
#include "cholesky/numeric.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::test {
namespace {

// A thread record with just what the factor kernels read.
struct panel_rec {
    chol_thread_rec rec{};
    std::vector<std::int32_t> rows;
    std::int32_t* lists[1];
    std::int32_t snode[1] = {0};
    std::vector<std::int32_t> unperm;
    explicit panel_rec(int r, int border_from = -1) {
        rows.resize(r);
        for (int i = 0; i < r; ++i) rows[i] = i;
        lists[0] = rows.data();
        rec.col_rows = lists;
        rec.snode = snode;
        rec.min_pivot = 1e75;
        rec.option_bits = chol_option_bits_from(0);
        if (border_from >= 0) {
            unperm = rows;
            rec.policy.border_scan = 1;
            rec.policy.unpermute = unperm.data();
            rec.policy.border_rows = border_from;
        }
    }
};

TEST(CholPivotRule, Examples) {
    struct row {
        double d, a;
        int border_from;  // -1: no border scan
        double want;
        int negative, dropped;
    };
    const row rows[] = {
        {0.0, 0.0, -1, 0.0, 0, 1},          // exact zero with zero reference: dropped
        {0.0, 0.0, 2, 1e-10, 0, 0},         // ... replaced in a panel reaching the border
        {0.0, 5.0, 2, 1e-10 + 5e-10, 0, 0},
        {0.0, 0.0, 9, 0.0, 0, 1},           // no border row in the panel
        {-1e-3, 100.0, -1, -1e-3, 1, 0},    // negative, not tiny: stays
        {-1e-5, 100.0, -1, -1e-5, 0, 0},    // above -1e-6 (|a| + 1)
        {1e-14, 1.0, -1, 1e-14, 0, 0},      // above 1.84e-15 |a + 1e-10|
        {1e-16, 1.0, -1, 0.0, 0, 1},
        {-1e-16, 1.0, -1, 0.0, 0, 1},
    };
    for (const row& r : rows) {
        panel_rec p(4, r.border_from);
        detclock c{};
        const double got = chol_pivot_rule(&p.rec, r.d, r.a, 4, p.rows.data(), &c);
        EXPECT_EQ(got, r.want) << r.d << " " << r.a;
        EXPECT_EQ(p.rec.neg_pivots, r.negative) << r.d << " " << r.a;
        EXPECT_EQ(p.rec.dropped_pivots, r.dropped) << r.d << " " << r.a;
        EXPECT_EQ(p.rec.min_pivot, r.d);
    }
}

TEST(CholPanelFactor, WidthOneWithADroppedPivot) {
    panel_rec p(4);
    // Diagonal already updated to 0 (reference 2): tiny, dropped.
    std::vector<double> storage = {0.0, 3.0, -1.0, 4.0};
    double piv[1] = {2.0};
    double scratch[8];
    detclock c{};
    chol_panel_factor(0, 4, 1, storage.data(), piv, scratch, scratch + 1, &p.rec, &c);
    EXPECT_EQ(piv[0], 0.0);
    EXPECT_EQ(scratch[0], 0.0);  // inverse pivot
    EXPECT_EQ(storage, (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(p.rec.dropped_pivots, 1);
}

TEST(CholPanelFactor, BorderScanOfAPanelInsideASupernode) {
    // Supernode of columns 0 and 1 with rows {0, 1, 2, 3}, cut into two
    // panels; only column 0 holds the list. Position 3 is a border row
    // (unpermuted index 3 >= 3): the tiny pivot of panel 1 is replaced.
    chol_thread_rec rec{};
    std::int32_t rows[4] = {0, 1, 2, 3};
    std::int32_t* lists[2] = {rows, nullptr};
    std::int32_t snode[2] = {1, 0};
    std::int32_t unperm[4] = {0, 1, 2, 3};
    rec.col_rows = lists;
    rec.snode = snode;
    rec.min_pivot = 1e75;
    rec.policy.border_scan = 1;
    rec.policy.unpermute = unperm;
    rec.policy.border_rows = 3;
    std::vector<double> storage = {0.0, 2.0, 4.0};  // panel 1: rows 1, 2, 3
    double piv[1] = {5.0};
    double scratch[8];
    detclock c{};
    chol_panel_factor(1, 3, 1, storage.data(), piv, scratch, scratch + 1, &rec, &c);
    EXPECT_EQ(piv[0], 1e-10 + 1e-10 * 5.0);
    EXPECT_EQ(rec.dropped_pivots, 0);
    EXPECT_DOUBLE_EQ(storage[1], 2.0 / piv[0]);
    // The scan charges two units per position up to the border row.
    EXPECT_EQ(clk_count(&c), 2u * 3u + 2u);
}

TEST(CholPanelFactor, RegularisedVariantRaisesADroppedPivot) {
    // Width 1, three rows: pivot 0 against reference 1, entries below
    // 1e-11 (insignificant, left 0) then 1e-3 (raises the pivot to 1e-6).
    panel_rec p(3);
    std::vector<double> storage = {0.0, 1e-11, 1e-3};
    double piv[1] = {1.0};
    double scratch[8];
    detclock c{};
    chol_panel_factor_reg(0, 3, 1, storage.data(), piv, scratch, scratch + 1, &p.rec, &c);
    EXPECT_EQ(piv[0], 1e-6);
    EXPECT_EQ(storage[0], 1e-6);
    EXPECT_EQ(storage[1], 0.0);
    EXPECT_DOUBLE_EQ(storage[2], 1000.0);
    EXPECT_EQ(p.rec.dropped_pivots, 1);
}

TEST(CholPanelFactor, BothVariantsFactorADensePanel) {
    // A 5 × 3 panel of an SPD matrix: L·D·L' of the diagonal block and the
    // rows below reproduce the panel's entries.
    const int r = 5, w = 3;
    const double a[5][3] = {{4, 0, 0}, {2, 5, 0}, {1, 1, 6}, {0.5, -1, 2}, {1, 0.25, -0.5}};
    for (int reg = 0; reg < 2; ++reg)
        for (int bits : {0, kCholUseBlas}) {
            panel_rec p(r);
            p.rec.option_bits = bits;
            std::vector<double> storage(chol_panel_storage(r, w));
            for (int k = 0; k < r; ++k)
                for (int i = 0; i <= (k < w ? k : w - 1); ++i) storage[chol_panel_entry(k, i, w)] = a[k][i];
            double piv[3] = {4, 5, 6};
            std::vector<double> scratch(4 * 112);
            detclock c{};
            if (reg)
                chol_panel_factor_reg(0, r, w, storage.data(), piv, scratch.data(), scratch.data() + w,
                                      &p.rec, &c);
            else
                chol_panel_factor(0, r, w, storage.data(), piv, scratch.data(), scratch.data() + w,
                                  &p.rec, &c);
            auto l = [&](int k, int i) { return k == i ? 1.0 : storage[chol_panel_entry(k, i, w)]; };
            for (int k = 0; k < r; ++k)
                for (int i = 0; i <= (k < w ? k : w - 1); ++i) {
                    double s = 0.0;
                    for (int m = 0; m <= i; ++m) s += l(k, m) * piv[m] * l(i, m);
                    EXPECT_NEAR(s, a[k][i], 1e-13) << reg << " " << k << " " << i;
                }
        }
}

TEST(CholNumericRules, OptionAndLockBits) {
    EXPECT_EQ(chol_option_bits_from(0), kCholUseBlas | kCholPairedKernel);
    EXPECT_EQ(chol_option_bits_from(1), kCholPairedKernel);
    EXPECT_EQ(chol_option_bits_from(2), kCholUseBlas);
    EXPECT_EQ(chol_option_bits_from(3), 3);
    EXPECT_EQ(chol_option_bits_from(-1), 0);
    EXPECT_EQ(chol_lock_bits_from(-1, 1), 0);
    EXPECT_EQ(chol_lock_bits_from(0, 1), 7);
    EXPECT_EQ(chol_lock_bits_from(0, 2), 0);
    // An unreadable topology is not taken for a single package.
    EXPECT_EQ(chol_lock_bits_from(0, -1), 0);
    EXPECT_EQ(chol_lock_bits_from(5, 2), 5);
}

TEST(CholNumericRules, PanelWidthLimit) {
    struct row {
        double work, path, formation;
        int threads, want;
    };
    const row rows[] = {
        {1e9, 1e5, 0, 4, 112},   {1e6, 1e5, 0, 4, 24},  {1e6, 1e5, 2e6, 4, 2},
        {5e6, 1e5, 0, 1, 24},    {1.2e7, 1e5, 0, 1, 60}, {1e7, 0, 0, 4, 112},
        {1e300, 1e-5, 0, 1, 112},
    };
    for (const row& r : rows)
        EXPECT_EQ(chol_panel_width_limit(r.work, r.path, r.formation, r.threads), r.want)
            << r.work << " " << r.path;
}

TEST(CholNumericRules, PivotRatio) {
    detclock c{};
    const double down[] = {3, 2, 1}, up[] = {1, 2, 3}, zeros[] = {0, 0, 0}, mixed[] = {0, -4, 2};
    EXPECT_EQ(chol_pivot_ratio(down, 3, &c), 3.0);
    EXPECT_EQ(chol_pivot_ratio(up, 3, &c), 3.0);
    EXPECT_EQ(chol_pivot_ratio(zeros, 3, &c), 0.0);
    EXPECT_EQ(chol_pivot_ratio(mixed, 3, &c), 1.0);
}

}  // namespace
}  // namespace zelmo::test
