// Probing from the root cut loop: only the binaries the solved relaxation
// holds fractional are probed, and the relaxation's reduced costs price
// each direction. min -5x0 - 4x1 - 3x2 with 2x0 + 3x1 + x2 <= 4 over
// binaries: the relaxation takes x0 = x2 = 1 and x1 = 1/3 (objective
// -28/3); x1 = 1 forces x0 to 0, which its reduced cost -7/3 prices, so
// x1 = 1 costs at least -7, the best such point's objective.
#include <gtest/gtest.h>

#include <vector>

#include "../branch/branch_fixture.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/probing/probe_engine.hpp"
#include "runtime/clock.hpp"

namespace zelmo::heurtest {
namespace {

class LoopProbing : public BranchTest {};

TEST_F(LoopProbing, FractionalBinariesArePricedByTheRelaxation) {
    lp_ = make_problem({-5, -4, -3}, {0, 0, 0}, {1, 1, 1}, "BBB", {{2, 3, 1}}, "L", {4});
    attach_search();
    zlmlp* node = solve_node();
    std::vector<double> x(3);
    ASSERT_EQ(ZLMgetx(api_, reinterpret_cast<ZLMLPptr>(node), x.data(), 0, 2), 0);
    ASSERT_NEAR(x[1], 1.0 / 3, 1e-9);
    clk_timer timer{};
    clk_timer_init(&timer);
    std::int64_t count = -1;
    // Without a relaxation point the loop has nothing to probe.
    ASSERT_EQ(probing_start(env_, raw(), state_, nullptr, nullptr, 0, 1, 1, &timer, &count, nullptr), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(branch_cft_bound_for(state_->cutoff_table, 1, 1), kCftNone);

    ASSERT_EQ(probing_start(env_, raw(), state_, nullptr, x.data(), 0, 1, 1, &timer, &count, nullptr), 0);
    EXPECT_EQ(count, 0);  // no incumbent: nothing is cut off
    EXPECT_NEAR(branch_cft_bound_for(state_->cutoff_table, 1, 1), -7, 1e-6);
    // x1 = 0 moves nothing; x0 and x2 sit at integral values and are not
    // probed.
    EXPECT_EQ(branch_cft_bound_for(state_->cutoff_table, 1, 0), kCftNone);
    for (const int j : {0, 2})
        for (const int v : {0, 1}) EXPECT_EQ(branch_cft_bound_for(state_->cutoff_table, j, v), kCftNone) << j << v;
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(state_->global_lb[j], 0);
        EXPECT_EQ(state_->global_ub[j], 1);
    }
}

}  // namespace
}  // namespace zelmo::heurtest
