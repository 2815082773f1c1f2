// The activity bound of a row against direct evaluation over the box.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mip/presolve/mip_presolve.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {
namespace {

// Also the threshold: the reference loop below counts a bound of this magnitude or more as
// infinite.
constexpr double kInf = 1e20;

TEST(RowActivityBound, TableOfRows) {
    struct row_case {
        const char* what;
        std::vector<int> cols;
        std::vector<double> vals, lb, ub;
        int negate;
        // The finite terms only. With one infinite term the rest is still exact: -3 * 2 + 2 * 1 =
        // -4 in the sixth case.
        double sum;
        // The infinite count ends at 2, so the last case never adds its third term, 3, and keeps
        // sum 0. The flag is 1 when every column has equal bounds, which an empty row meets
        // trivially.
        int infinite, fixed;
    } cases[] = {
        {"empty row", {}, {}, {}, {}, 0, 0, 0, 1},
        {"minimum of x1 + x2", {0, 1}, {1, 1}, {0, 0}, {1, 3}, 0, 0, 0, 0},
        {"negated: minus the maximum", {0, 1}, {1, 1}, {0, 0}, {1, 3}, 1, -4, 0, 0},
        {"fixed columns, large sum", {0, 1}, {1e6, -2}, {5, 7}, {5, 7}, 0, 5e6 - 14, 0, 1},
        {"zero coefficient, infinite upper", {0, 1}, {0, 2}, {0, 1}, {kInf, 4}, 0, 2, 1, 0},
        {"one infinite term: exact rest", {0, 1, 2}, {1, -3, 2}, {-kInf, 0, 1}, {5, 2, 4}, 0, -4, 1, 0},
        {"stops at the second free term", {0, 1, 2}, {1, 1, 1}, {-kInf, -kInf, 3}, {kInf, kInf, 3}, 0, 0, 2, 0},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects -1, so an output left unwritten fails.
        double sum = -1;
        std::int32_t inf = -1;
        detclock* ticks = clk_dummy_counter();
        const int fixed = mpre_row_activity_bound(static_cast<std::int32_t>(c.cols.size()), c.cols.data(),
                                                  c.vals.data(), c.lb.data(), c.ub.data(), c.negate, &sum, &inf,
                                                  ticks);
        EXPECT_EQ(fixed, c.fixed);
        EXPECT_EQ(inf, c.infinite);
        EXPECT_DOUBLE_EQ(sum, c.sum);
    }
}

TEST(RowActivityBound, MatchesDirectEvaluationOnRandomBoxes) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coin(0, 5);
    std::uniform_real_distribution<double> u(-5, 5);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 1 + trial % 9;
        std::vector<int> cols(n);
        std::vector<double> a(n), lb(n), ub(n);
        for (int k = 0; k < n; ++k) {
            // Reversed, so that mixing up a position in the row with a column index shows:
            // coefficients go by position, bounds by column.
            cols[k] = n - 1 - k;
            a[k] = coin(rng) == 0 ? 0.0 : u(rng);
            lb[k] = u(rng);
            ub[k] = lb[k] + (coin(rng) == 0 ? 0.0 : std::fabs(u(rng)));
            // Infinities go in last because ub is derived from the finite lb.
            if (coin(rng) == 0) lb[k] = -kInf;
            if (coin(rng) == 0) ub[k] = kInf;
        }
        for (int negate = 0; negate < 2; ++negate) {
            double lo = 0;
            int inf = 0;
            for (int k = 0; k < n; ++k) {
                const int j = cols[k];
                const double c = negate ? -a[k] : a[k];
                // A zero coefficient takes the upper bound, so an infinite one counts although the
                // term adds nothing.
                const double b = c > 0 ? lb[j] : ub[j];
                if (std::fabs(b) >= kInf) ++inf;
                else lo += c * b;
            }
            double sum = 0;
            std::int32_t got = 0;
            mpre_row_activity_bound(n, cols.data(), a.data(), lb.data(), ub.data(), negate, &sum, &got, nullptr);
            EXPECT_EQ(got, std::min(inf, 2));
            // After two infinite terms the sum is partial and depends on where the scan stopped.
            if (inf < 2) {
                EXPECT_NEAR(sum, lo, 1e-9);
            }
        }
    }
}

}  // namespace
}  // namespace zelmo
