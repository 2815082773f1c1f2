// Probing from the root cut loop: only the binaries the solved relaxation
// holds fractional are probed, and the relaxation's reduced costs price
// each direction. min -5x0 - 4x1 - 3x2 with 2x0 + 3x1 + x2 <= 4 over
// binaries: the relaxation takes x0 = x2 = 1 and x1 = 1/3 (objective
// -28/3); x1 = 1 forces x0 to 0, which its reduced cost -7/3 prices, so
// x1 = 1 costs at least -7, the best such point's objective. Root probing
// on several workers leaves the thresholds one worker does.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mip/branch/branch_fixture.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/probing/probe_engine.hpp"
#include "runtime/clock.hpp"
#include "zelmo/zelmo.h"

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

// A probe the relaxation's reduced costs do not price high enough may still
// be cut off by the objective itself. min y0 + y1 + y2 + 2.5w with
// y0 >= y1 >= y2 and y0 + y1 + y2 + 3w >= 2 over binaries: the relaxation
// takes w = 2/3 (objective 5/3) and each y costs 1/6 in reduced cost, so
// y2 = 1, which forces y0 = y1 = 1 through the chain, is priced at 13/6 by
// them; no point of that box costs less than 3. Under a cutoff of 2.9
// probing fixes y2 to 0 and nothing else; under 3.1 nothing. A
// semi-continuous column s in {0} or [1, 2] at cost 1 beside them costs
// nothing at its zero, so the floor may not count its lower bound: under
// 3.1 nothing is fixed either.
TEST_F(LoopProbing, ProbeWhoseForcedColumnsCostMoreThanTheCutoffIsCutOff) {
    struct Case {
        double cutoff;
        bool semicontinuous;
        bool cut;
    };
    for (const Case& k : {Case{2.9, false, true}, Case{3.1, false, false}, Case{3.1, true, false}}) {
        const double cutoff = k.cutoff;
        SCOPED_TRACE(cutoff);
        SCOPED_TRACE(k.semicontinuous);
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        if (k.semicontinuous)
            lp_ = make_problem({1, 1, 1, 2.5, 1}, {0, 0, 0, 0, 1}, {1, 1, 1, 1, 2}, "BBBBS",
                               {{1, -1, 0, 0, 0}, {0, 1, -1, 0, 0}, {1, 1, 1, 3, 0}}, "GGG", {0, 0, 2});
        else
            lp_ = make_problem({1, 1, 1, 2.5}, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB",
                               {{1, -1, 0, 0}, {0, 1, -1, 0}, {1, 1, 1, 3}}, "GGG", {0, 0, 2});
        attach_search();
        // The search's relaxation lets s reach its zero.
        if (k.semicontinuous) node_lp()->data->lb[4] = 0;
        zlmlp* node = solve_node();
        std::vector<double> x(raw()->data->ncols);
        ASSERT_EQ(ZLMgetx(api_, reinterpret_cast<ZLMLPptr>(node), x.data(), 0, raw()->data->ncols - 1), 0);
        ASSERT_NEAR(x[3], 2.0 / 3, 1e-9);
        ZLMsetintparam(api_, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(api_, ZLM_PARAM_MIPDISPLAY, 0);
        inc_set_user_cutoff(env_, state_->incumbents, cutoff);
        ASSERT_NEAR(inc_get_cutoff(env_, state_->incumbents), cutoff, 1e-6);
        std::int64_t changes = -1;
        ASSERT_EQ(probing_pass(env_, raw(), state_, nullptr, x.data(), 3, 0, 0, nullptr, &changes, nullptr), 0);
        const bool cut = k.cut;
        EXPECT_EQ(changes > 0, cut);
        EXPECT_EQ(state_->global_ub[2], cut ? 0 : 1);
        for (const int j : {0, 1, 3}) {
            EXPECT_EQ(state_->global_lb[j], 0) << j;
            EXPECT_EQ(state_->global_ub[j], 1) << j;
        }
    }
}

// The workers price their probes on copies and hand the thresholds over
// when they merge, in worker order: on a knapsack that no probe settles
// (every bound a worker sees is the master's), 2 and 3 workers leave the
// table of one worker, twice alike, and every threshold holds at every
// point of the model.
TEST_F(LoopProbing, ThresholdsOfSeveralWorkersMatchOneWorker) {
    const Vec obj{-6, -5, -4, -3, -2, -1};
    const std::vector<Vec> rows{{3, 3, 2, 2, 1, 1}, {1, 0, 1, 0, 1, 0}};
    const std::string sense = "LL";
    const Vec rhs{4, 2};
    const int n = static_cast<int>(obj.size());
    auto thresholds = [&](int workers) {
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        lp_ = make_problem(obj, Vec(n, 0), Vec(n, 1), "BBBBBB", rows, sense, rhs);
        attach_search();
        solve_node();
        ZLMsetintparam(api_, ZLM_PARAM_THREADS, workers);
        ZLMsetintparam(api_, 2153, workers);
        ZLMsetintparam(api_, ZLM_PARAM_MIPDISPLAY, 0);
        std::int64_t changes = -1;
        EXPECT_EQ(probing_pass(env_, raw(), state_, nullptr, nullptr, 3, 0, 0, nullptr, &changes, nullptr), 0);
        EXPECT_EQ(changes, 0);
        const cutoff_fixing_table* t = state_->cutoff_table;
        return std::vector<double>(t->threshold, t->threshold + t->ncols + t->nrows);
    };
    const std::vector<double> one = thresholds(1);
    // The best objective with x_j = a, over all binary points of the rows.
    auto best_with = [&](int j, int a) {
        double best = 1e75;
        for (int mask = 0; mask < (1 << n); ++mask) {
            if (((mask >> j) & 1) != a) continue;
            bool ok = true;
            for (std::size_t i = 0; i < rows.size() && ok; ++i) {
                double act = 0;
                for (int k = 0; k < n; ++k) act += rows[i][k] * ((mask >> k) & 1);
                ok = act <= rhs[i] + 1e-9;
            }
            double z = 0;
            for (int k = 0; k < n; ++k) z += obj[k] * ((mask >> k) & 1);
            if (ok) best = std::min(best, z);
        }
        return best;
    };
    int recorded = 0;
    for (int j = 0; j < n; ++j)
        for (int a : {0, 1}) {
            const double t = branch_cft_bound_for(state_->cutoff_table, j, a);
            if (t == kCftNone) continue;
            ++recorded;
            EXPECT_LE(t, best_with(j, a) + 1e-9) << "x" << j << " = " << a;
        }
    EXPECT_GT(recorded, 0);
    for (int workers : {2, 3}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(thresholds(workers), one);
        EXPECT_EQ(thresholds(workers), one);
    }
}

}  // namespace
}  // namespace zelmo::heurtest
