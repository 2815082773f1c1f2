// The settings of an auxiliary sub-MIP's child environment.
#include <gtest/gtest.h>

#include "env/env.hpp"
#include "env/child_env.hpp"
#include "env/params.hpp"
#include "heur_fixture.hpp"
#include "mip/heur/heur.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Checks which settings heur_submip_params overwrites in an environment and which it leaves as the
// caller set them. The first test gives five conditional parameters chosen values on a fresh clone
// for each row, makes the call and reads the results back; the second applies it to the fixture's
// own environment to reach the cut-pass gate. The third takes a child from heur_submip_env_create
// and compares its pool capacity with the parent's.
class SubmipParams : public heurtest::HeurTest {};

TEST_F(SubmipParams, ConditionalSettingsFollowTheCallersValues) {
    struct Case {
        long long nodelim;
        int p2149, p2076, p2182, p2136;
        long long want2116;
        int want2149, want2076, want2182, want2136;
    };
    // Parameter 2116 turns from -1 to 0 between node limits 2000 and 2001. In 2149 a 0 becomes 2,
    // while 1, 4 and -1 stay. 2076 goes to 3 from 0, 1 and 2 but keeps -1; 2182 keeps 8, 9 and 15,
    // while 4 drops to 0; 2136 turns 0 into -1 and keeps 1.
    const Case cases[] = {
        {2000, 0, 0, 9, 0, -1, 2, 3, 9, -1},
        {2001, 1, -1, 4, 1, 0, 1, -1, 0, 1},
        {10, 4, 2, 8, 0, -1, 4, 3, 8, -1},
        {100000, -1, 1, 15, 0, 0, -1, 3, 15, -1},
    };
    for (const Case& c : cases) {
        int status = -1;
        zlmenv* child = env_clone_with_params(env_, 0, 0, &status);
        ASSERT_NE(child, nullptr);
        ASSERT_EQ(param_set_long(child, ZLM_PARAM_NODELIM, c.nodelim), 0);
        ASSERT_EQ(param_set_int(child, 2149, c.p2149), 0);
        ASSERT_EQ(param_set_int(child, 2076, c.p2076), 0);
        ASSERT_EQ(param_set_int(child, 2182, c.p2182), 0);
        ASSERT_EQ(param_set_int(child, 2136, c.p2136), 0);
        ASSERT_EQ(param_set_str(child, ZLM_PARAM_INTSOLFILEPREFIX, "inc"), 0);
        heur_submip_params(child);
        SCOPED_TRACE(c.nodelim);
        EXPECT_EQ(param_long(child, 2116), c.want2116);
        EXPECT_EQ(param_int(child, 2149), c.want2149);
        EXPECT_EQ(param_int(child, 2076), c.want2076);
        EXPECT_EQ(param_int(child, 2182), c.want2182);
        EXPECT_EQ(param_int(child, 2136), c.want2136);
        // The unconditional ones.
        EXPECT_EQ(param_int(child, ZLM_PARAM_MCFCUTS), -1);
        EXPECT_EQ(param_dbl(child, ZLM_PARAM_CUTSFACTOR), 4.0);
        EXPECT_EQ(param_dbl(child, 2144), 0.25);
        EXPECT_EQ(param_int(child, ZLM_PARAM_SYMMETRY), 0);
        EXPECT_STREQ(param_str(child, ZLM_PARAM_INTSOLFILEPREFIX), "");
        EXPECT_EQ(param_int(child, ZLM_PARAM_BENDERSSTRATEGY), -1);
        EXPECT_EQ(param_int(child, 2201), -1);
        EXPECT_EQ(param_long(child, ZLM_PARAM_CUTPASS), 0);  // 2177 keeps its default 1
        env_free_child(env_, &child);
    }
}

TEST_F(SubmipParams, CutPassesOffOnlyWhenTheGateIsClosed) {
    // With 2177 at 1 the first test finds the cut passes left at 0; a 0 here turns them to -1.
    ASSERT_EQ(param_set_int(env_, 2177, 0), 0);
    heur_submip_params(env_);
    EXPECT_EQ(param_long(env_, ZLM_PARAM_CUTPASS), -1);
}

TEST_F(SubmipParams, ChildHasNoPoolAndSettingsChargeNoTicks) {
    int status = -1;
    zlmenv* child = heur_submip_env_create(env_, &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(param_int(child, ZLM_PARAM_SOLNPOOLCAPACITY), -1);
    EXPECT_EQ(param_int(env_, ZLM_PARAM_SOLNPOOLCAPACITY), 2100000000);
    EXPECT_EQ(param_int(child, 2076), 3);
    // Read after the child exists, so the cost of creating it stays out of the comparison.
    const std::uint64_t mid = clk_count(clk_current(child));
    heur_submip_params(child);
    EXPECT_EQ(clk_count(clk_current(child)), mid);
    env_free_child(env_, &child);
}

}  // namespace
}  // namespace zelmo
