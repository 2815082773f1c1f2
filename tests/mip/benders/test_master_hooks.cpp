// The Benders separator as the master's branch and cut calls it: the
// budgets a cut round obeys and a candidate check ignores, and a sub-MIP
// that adds nothing.
#include <gtest/gtest.h>

#include <vector>

#include "env/env.hpp"
#include "mip/benders/benders_fixture.hpp"
#include "mip/cuts/pools/cut_pool.hpp"

namespace zelmo::benderstest {
namespace {

class BendersSeparatorTest : public BendersTest {
protected:
    ZLMLPptr lp_ = nullptr;
    benders_decomposition* d_ = nullptr;
    cut_pool* pool_ = nullptr;
    std::vector<double> point_;

    void SetUp() override {
        BendersTest::SetUp();
        const twostage::model md = twostage::newsvendor(3, 2);
        lp_ = make(md, false);
        annotate(lp_, md.block);
        ASSERT_EQ(benders_read_partition(raw_env(), raw(lp_), 1, 1), 0);
        ASSERT_EQ(benders_build(raw_env(), raw(lp_)), 0);
        d_ = raw(lp_)->benders->decomposition;
        bend_model* model = raw(lp_)->benders->model;
        d_->model = model;
        ASSERT_EQ(bend_prepare_master_arrays(raw_env(), model, d_), 0);
        ASSERT_EQ(cpool_create(raw_env(), 50, 500, 1, 0, nullptr, &pool_), 0);
        point_.assign(static_cast<std::size_t>(d_->n), 5.0);
        bend_clamp_to_bounds(d_->n, point_.data(), d_->master_lb, d_->master_ub, nullptr);
        // Every eta far below its subproblem's value: each subproblem has
        // a violated cut at the point.
        for (int k = 0; k < d_->count; ++k)
            if (d_->subproblems[k]->eta >= 0) point_[d_->subproblems[k]->eta] = -1e6;
    }
    void TearDown() override {
        cpool_free(raw_env(), &pool_);
        BendersTest::TearDown();
    }

    // Cuts the separator adds at the point.
    int separate(int at_candidate, int budget, int* violated) {
        cpool_clear(raw_env(), pool_);
        int cuts = -1;
        *violated = -1;
        EXPECT_EQ(sep_benders(raw_env(), d_->model->master, nullptr, d_, at_candidate, 1, budget, 1000000,
                              point_.data(), pool_, 0, &cuts, nullptr, nullptr, violated),
                  0);
        EXPECT_EQ(cpool_live_count(pool_), cuts);
        return cuts;
    }
};

// A round with no cut budget left adds nothing; a candidate check ignores
// the budget; inside a sub-MIP the separator adds nothing at all.
TEST_F(BendersSeparatorTest, BudgetsAndSubMipDepth) {
    int violated = -1;
    EXPECT_GT(separate(0, 100, &violated), 0);
    EXPECT_EQ(violated, 1);
    EXPECT_EQ(separate(0, 0, &violated), 0);
    EXPECT_EQ(violated, 0);
    EXPECT_GT(separate(1, 0, &violated), 0);
    EXPECT_EQ(violated, 1);
    raw_env()->submip_depth = 1;
    EXPECT_EQ(separate(1, 100, &violated), 0);
    EXPECT_EQ(violated, 0);
    raw_env()->submip_depth = 0;
}

}  // namespace
}  // namespace zelmo::benderstest
