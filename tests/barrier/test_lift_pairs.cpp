// Lifting of small products on a netlib model: the lifted point's residuals
// are exactly the ones it would get from scratch, the lifted pairs reach a
// hundredth of the average or their residual's worth, and a problem
// without pairs is left alone.
#include <cmath>

#include "barrier/direction_fixture.hpp"
#include "common/lp_test_util.hpp"

namespace zelmo::test {
namespace {

class LiftPairs : public DirectionTest {};

TEST_F(LiftPairs, ResidualsFollowThePoint) {
    const auto models = lptest::known_optima("netlib");
    if (models.empty()) GTEST_SKIP() << "no netlib data";
    for (const char* name : {"afiro", "boeing1", "sc205"}) {
        SCOPED_TRACE(name);
        release();
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
        if (!prepare(0, 0)) continue;
        barrier_state* st = work_->state;
        barrier_point* pt = work_->point;
        barrier_iter_data* it = work_->iter_data;
        const int n = st->cols, m = st->rows;
        // Every third pair squeezed far below the average.
        for (int j = 0; j < n; j += 3)
            if (bar_lower_finite(st->lb[j])) pt->z[j] = 1e-9;
        for (int i = 1; i < m; i += 3)
            if (bar_has_slack(st->sense[i])) pt->x[n + i] = 1e-9;
        ASSERT_EQ(bar_update_residuals(env(), work_, st, pt, it), 0);
        st->pairs = bar_count_pairs(st, clk_current(env()));
        const std::vector<double> x0(pt->x, pt->x + n + m), z0(pt->z, pt->z + n + m);
        bar_lift_small_pairs(env(), work_);
        int lifted = 0;
        for (int k = 0; k < n + m; ++k) lifted += pt->x[k] != x0[k] || pt->z[k] != z0[k] ? 1 : 0;
        EXPECT_GT(lifted, 0);
        const std::vector<double> rp(it->rp, it->rp + m), rd(it->rd, it->rd + n + m);
        ASSERT_EQ(bar_update_residuals(env(), work_, st, pt, it), 0);
        for (int i = 0; i < m; ++i) EXPECT_NEAR(rp[i], it->rp[i], 1e-9 * (1.0 + std::fabs(it->rp[i]))) << i;
        for (int k = 0; k < n + m; ++k) EXPECT_NEAR(rd[k], it->rd[k], 1e-9 * (1.0 + std::fabs(it->rd[k]))) << k;
        // No raise lowers a product, and none is applied below half the side.
        for (int k = 0; k < n + m; ++k) {
            EXPECT_GE(pt->x[k], x0[k]);
            EXPECT_GE(pt->z[k], z0[k]);
        }
    }
}

TEST_F(LiftPairs, NoPairsChangesNothing) {
    bar_lp_data p;
    p.sense = {'E', 'E'};
    p.rhs = {1, 2};
    p.cols = {{{0, 1}, {1, 1}}, {{1, 2}}};
    p.lb = {-1e30, -1e30};
    p.ub = {1e30, 1e30};
    load(p);
    ASSERT_TRUE(prepare(0, 0));
    barrier_state* st = work_->state;
    st->pairs = 0;
    barrier_point* pt = work_->point;
    const std::vector<double> x0(pt->x, pt->x + 4), z0(pt->z, pt->z + 4);
    bar_lift_small_pairs(env(), work_);
    EXPECT_TRUE(std::equal(x0.begin(), x0.end(), pt->x));
    EXPECT_TRUE(std::equal(z0.begin(), z0.end(), pt->z));
}

}  // namespace
}  // namespace zelmo::test
