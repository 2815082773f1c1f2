// Row activities after a column's bound moves: which side moves, rows
// without a positive flag untouched, the widened step, and the work charged.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/mip.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {
namespace {

TEST(RowActivity, BoundMovesUpdateTheFlaggedRows) {
    // Column 1 has entries in rows 0 (2, flagged), 1 (-3, flagged), 2 (1,
    // flag 0) and 3 (4, flag -1); column 0 is one entry in row 0.
    const std::int64_t begin[] = {0, 1};
    const std::int32_t count[] = {1, 4};
    const std::int32_t rows[] = {0, 0, 1, 2, 3};
    const double values[] = {7, 2, -3, 1, 4};
    const std::int32_t flags[] = {1, 1, 0, -1};
    const double up = 1 + std::ldexp(1.0, -52), down = 1 - 3 * std::ldexp(1.0, -53);
    struct step_case {
        bool raise;
        double d, step;
        std::vector<double> max_act, min_act;
    };
    const step_case cases[] = {
        {true, 1, up, {10, -3 * up, 10, 10}, {10 + 2 * up, 10, 10, 10}},
        {true, -0.5, -0.5 * down, {10, 10 + 1.5 * down, 10, 10}, {10 - down, 10, 10, 10}},
        {false, -2, -2 * up, {10 - 4 * up, 10, 10, 10}, {10, 10 + 6 * up, 10, 10}},
        {false, 0.5, 0.5 * down, {10 + down, 10, 10, 10}, {10, 10 - 1.5 * down, 10, 10}},
        {true, 0, 0, {10, 10, 10, 10}, {10, 10, 10, 10}},
    };
    detclock clock{};
    for (const step_case& c : cases) {
        std::vector<double> max_act(4, 10), min_act(4, 10);
        if (c.raise && c.d == 1) max_act[1] = 0;  // shows the negative coefficient's side
        const std::uint64_t before = clk_count(&clock);
        const double b = c.raise ? sym_act_raise_lower(1, begin, count, rows, values, flags, c.d, max_act.data(),
                                                       min_act.data(), &clock)
                                 : sym_act_lower_upper(1, begin, count, rows, values, flags, c.d, max_act.data(),
                                                       min_act.data(), &clock);
        EXPECT_EQ(b, c.step);
        EXPECT_EQ(max_act, c.max_act);
        EXPECT_EQ(min_act, c.min_act);
        EXPECT_EQ(clk_count(&clock) - before, 12u);
    }
}

}  // namespace
}  // namespace zelmo
