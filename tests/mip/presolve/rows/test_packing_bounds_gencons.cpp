// The packing-row bounds pass on rows that list a column twice: the
// linearised min or max constraint whose result is also one of its
// operands leaves such rows. A mixed-integer problem with a convex
// quadratic constraint and such a min or max presolves inside the pass's
// arrays (the address sanitizer tells) and is not found infeasible.
#include <gtest/gtest.h>

#include "common/lp_test_util.hpp"

namespace {

struct gencons_case {
    const char* name;
    bool use_max;
};

class PackingBoundsGencons : public lptest::env_lp_test, public ::testing::WithParamInterface<gencons_case> {
protected:
    // x0..x3 binary, x4..x6 continuous; x6^2 <= 30 and x6 = min(x5, x6, 7)
    // or x5 = max(x5, x6, -1). Feasible: x4 = 3, x5 = 2, the rest 0.
    void build(bool use_max) {
        const double lb[] = {0, 0, 0, 0, 0, -1, 0}, ub[] = {1, 1, 1, 1, 6, 8, 9}, obj[] = {1, 2, 0, -1, 3, 1, -2};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 7, obj, lb, ub, "BBBBCCC", nullptr), 0);
        const double rhs[] = {3, 1, 4};
        const int beg[] = {0, 3, 5}, ind[] = {0, 1, 2, 4, 5, 5, 6};
        const double val[] = {1, 1, 1, 1, -1, 2, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 7, rhs, "LGE", beg, ind, val, nullptr, nullptr), 0);
        const int q[] = {6};
        const double qv[] = {1};
        ASSERT_EQ(ZLMaddqconstr(env_, lp_, 0, 1, 30, 'L', nullptr, nullptr, q, q, qv, "q"), 0);
        const int mbeg[] = {0, 1}, mind[] = {5, 6};
        const double mval[] = {1, 1};
        if (use_max) {
            ASSERT_EQ(ZLMEaddmaxexpr(env_, lp_, 5, 2, 2, mbeg, -1.0, mind, mval, "mx"), 0);
        } else {
            ASSERT_EQ(ZLMEaddminexpr(env_, lp_, 6, 2, 2, mbeg, 7.0, mind, mval, "mn"), 0);
        }
    }
};

TEST_P(PackingBoundsGencons, PresolvesWithoutFindingItInfeasible) {
    build(GetParam().use_max);
    ASSERT_EQ(ZLMgetprobtype(env_, lp_), ZLMPROB_MIQCP);
    EXPECT_EQ(ZLMpresolve(env_, lp_, ZLM_ALG_AUTOMATIC), 0);
    EXPECT_EQ(ZLMgetnumcols(env_, lp_), 7);
    EXPECT_EQ(ZLMgetnumrows(env_, lp_), 3);
}

INSTANTIATE_TEST_SUITE_P(MinMax, PackingBoundsGencons,
                         ::testing::Values(gencons_case{"Min", false}, gencons_case{"Max", true}),
                         [](const ::testing::TestParamInfo<gencons_case>& info) { return info.param.name; });

}  // namespace
