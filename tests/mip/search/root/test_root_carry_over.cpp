// What a pass's root takes over before its relaxation: the incumbent
// store's history slots as the heuristics that recombine solutions need
// them, and the search pool's earlier solutions handed to that history on
// a first pass.
#include <gtest/gtest.h>

#include <vector>

#include "env/params.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/change_cache.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// min x0 + 2 x1 + 3 x2 over integers in [0, 10] with x0 + x1 + x2 >= 3.
class RootCarryOver : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        int status = 0;
        mip_ = ZLMcreateprob(env_, &status, "carry");
        ASSERT_EQ(status, 0);
        const double obj[] = {1, 2, 3}, lb[] = {0, 0, 0}, ub[] = {10, 10, 10};
        ASSERT_EQ(ZLMnewcols(env_, mip_, 3, obj, lb, ub, "III", nullptr), 0);
        const double rhs[] = {3};
        const char sense[] = {'G'};
        const int beg[] = {0}, ind[] = {0, 1, 2};
        const double val[] = {1, 1, 1};
        ASSERT_EQ(ZLMaddrows(env_, mip_, 0, 1, 3, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(chg_flush(raw_env(), p()), 0);
        ASSERT_EQ(mip_ext_create(raw_env(), p()), 0);
        ASSERT_EQ(bc_state_create(raw_env(), p(), 0, 1, nullptr), 0);
    }
    void TearDown() override {
        if (mip_ != nullptr) ZLMfreeprob(env_, &mip_);
        MipTest::TearDown();
    }
    zlmlp* p() { return reinterpret_cast<zlmlp*>(mip_); }
    mip_solve_state* state() { return p()->mip->solve_state; }
    ZLMLPptr mip_ = nullptr;
};

// Nine slots while heuristic code 30 or polishing may recombine solutions
// (the defaults), three for code 31 alone, none otherwise.
TEST_F(RootCarryOver, HistorySlotsFollowTheHeuristicsThatUseThem) {
    struct slots_case {
        long code30, code31;
        double polish_time;
        int capacity;
    } cases[] = {{0, 0, 0, 9}, {-1, 0, 0, 3}, {-1, -1, 0, 0}, {-1, -1, 5, 9}, {3, -1, 0, 9}};
    for (const slots_case& c : cases) {
        SCOPED_TRACE(c.capacity);
        ASSERT_EQ(bc_state_create(raw_env(), p(), 0, 0, nullptr), 0);
        ASSERT_EQ(param_set_long(raw_env(), 2089, c.code30), 0);
        ASSERT_EQ(param_set_long(raw_env(), 2119, c.code31), 0);
        ASSERT_EQ(param_set_dbl(raw_env(), ZLM_PARAM_POLISHTIME, c.polish_time), 0);
        ASSERT_EQ(bc_root_history_slots(raw_env(), state()), 0);
        EXPECT_EQ(inc_get_history_capacity(state()->incumbents), c.capacity);
    }
}

// The search pool holds the incumbent and two earlier solutions: a first
// pass hands the two to the history, best first, without counting them as
// found; a pass after a restart, or a store without slots, leaves the
// history as it is.
TEST_F(RootCarryOver, AFirstPassHandsThePoolToTheHistory) {
    const std::vector<double> points[] = {{0, 0, 3}, {3, 0, 0}, {1, 1, 1}};
    const double values[] = {9, 3, 6};
    struct pass_case {
        int restarts, slots, history;
    } cases[] = {{0, 9, 2}, {1, 9, 0}, {0, 0, 0}, {0, 1, 1}};
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.restarts * 10 + c.slots);
        ASSERT_EQ(bc_state_create(raw_env(), p(), 0, 0, nullptr), 0);
        incumbent_store* s = state()->incumbents;
        ASSERT_EQ(inc_set_slot_count(raw_env(), s, c.slots), 0);
        const inc_provenance from{0, 1, 1, 1, 0};
        for (int k = 0; k < 3; ++k) {
            int outcome = 0;
            ASSERT_EQ(solnpool_add(raw_env(), p(), state()->pool, points[k].data(), 0, 0, values[k], &outcome), 0);
        }
        ASSERT_EQ(pool_count(state()->pool), 3);
        int accepted = 0;
        ASSERT_EQ(inc_store_if_better(raw_env(), s, -1, 3, &from, points[1].data(), 0, &accepted), 0);
        ASSERT_EQ(accepted, 1);
        inc_reset_update_count(s);
        ASSERT_EQ(bc_root_carry_incumbent(raw_env(), p(), p(), state(), c.restarts), 0);
        ASSERT_EQ(inc_get_history_used(s), c.history);
        EXPECT_EQ(inc_get_update_count(s), 0);
        EXPECT_EQ(inc_get_objective(s), 3);
        const double expected[] = {6, 9};
        for (int k = 0; k < c.history; ++k) {
            std::vector<double> x(3);
            double objective = 0;
            ASSERT_EQ(inc_get_history_entry(raw_env(), s, k, x.data(), &objective), 0);
            EXPECT_EQ(objective, expected[k]);
            EXPECT_EQ(x, points[k == 0 ? 2 : 0]);
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
