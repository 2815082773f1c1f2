// The MIP uncrush restores a column that presolve replaced by the product
// of two others from the values of its factors.
#include "presolve/lp_reductions.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve_fixture.hpp"

namespace zelmo::test {
namespace {

using UncrushProduct = PresolveTest;

TEST_F(UncrushProduct, ProductColumnFromItsFactors) {
    small_lp s;
    s.rows = 1;
    s.cols = 3;
    s.entries = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}};
    s.lb = {2, 0, 0};
    s.ub = {4, 3, 12};
    s.rhs = {20};
    s.sense = "L";
    s.ctype = "III";
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    ASSERT_NE(ps, nullptr);
    // x0 at its lower bound 2, x1 at its upper bound 3, x2 = x0 * x1.
    ps->col_map[0] = kColAtLower;
    ps->col_map[1] = kColAtUpper;
    ps->col_map[2] = kColByRecord;
    ASSERT_EQ(pre_push_link_record(env_, ps, 2, 0, 1, 0.0), 0);
    double x[3] = {-1, -1, -1};
    ASSERT_EQ(post_uncrush_x(env_, lp, x, nullptr, 3), 0);
    EXPECT_EQ(x[0], 2.0);
    EXPECT_EQ(x[1], 3.0);
    EXPECT_EQ(x[2], 6.0);
}

}  // namespace
}  // namespace zelmo::test
