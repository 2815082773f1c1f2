// The Benders separator as the master's branch and cut calls it: the
// budgets a cut round obeys and a candidate check ignores, a sub-MIP that
// adds nothing, and the violation each kind of call asks of a cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/benders/benders_fixture.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::benderstest {
namespace {

// The feasibility tolerance (it has no public name).
constexpr int kParamEpRhs = 1016;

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

// Heuristic 36 offers the best solution a candidate check completed, once:
// the user's problem (no internal copy) leaves it alone, and a recorded
// value no better than the incumbent is not offered and is dropped.
TEST_F(BendersSeparatorTest, RecordedSolutionNoBetterThanTheIncumbentIsDropped) {
    // A stabilized candidate check completes the point it cut off.
    int cuts = 0;
    ASSERT_EQ(sep_benders(raw_env(), d_->model->master, nullptr, d_, 1, 1, 100, 1000000, point_.data(), pool_, 1,
                          &cuts, nullptr, nullptr, nullptr),
              0);
    ASSERT_GT(cuts, 0);
    const double best = d_->best_value;
    ASSERT_LT(best, 1e75) << "the candidate check records the completion it met";
    zlmlp* working = raw(lp_);
    zlmlp* master = d_->model->master;
    ASSERT_EQ(bend_record_copy(raw_env(), &master->benders, working->benders), 0);
    master->benders->internal = 1;
    // The incumbent: the recorded completion itself.
    ASSERT_EQ(bend_submit_incumbent(raw_env(), working, d_->working_vector, kBendOriginBenders, nullptr, 0, best,
                                    kBendSubmitCheck),
              0);
    mip_solve_state* state = working->mip->solve_state;
    ASSERT_EQ(inc_get_objective_or_inf(state->incumbents), best);
    search_controls ctl{};
    ctl.benders = d_;
    int found = -1;
    double value = 0.0;
    ASSERT_EQ(bend_heuristic(raw_env(), state, working, nullptr, nullptr, &ctl, 0, &found, &value), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(d_->best_value, best);
    ASSERT_EQ(bend_heuristic(raw_env(), state, master, nullptr, nullptr, &ctl, 0, &found, &value), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(value, 1e75);
    EXPECT_EQ(d_->best_value, 1e75);
}

// The violation a cut needs, from the feasibility tolerance: a cut round
// at a fractional point that is not strict asks for at least 1e-5, a
// strict round and a candidate check for the tolerance plus 1e-10. Each
// eta is placed so that its subproblem's cut is violated by exactly the
// scaled amount of the row (the cut's violation over its largest
// coefficient, as the clean-up measures it).
TEST_F(BendersSeparatorTest, ToleranceFollowsTheCallKind) {
    // The cuts at the point with every eta far below: one per subproblem,
    // each over the subproblem's eta column and the master's orders. The
    // subproblems see only the orders, so the cuts do not change with eta.
    int violated = 0;
    const int all = separate(1, 100, &violated);
    ASSERT_EQ(all, d_->count);
    struct cut_form {
        int eta;
        double eta_coef, rest, rhs, largest;
    };
    std::vector<cut_form> forms;
    for (int i = 0; i < cpool_live_count(pool_); ++i) {
        cut_record* cut = nullptr;
        ASSERT_EQ(cpool_cut_at(pool_, i, &cut), 0);
        cut_form f{-1, 0.0, 0.0, cut->rhs, 0.0};
        for (int q = 0; q < cut->nnz; ++q) {
            const int j = cut->ind[q];
            f.largest = std::max(f.largest, std::fabs(cut->val[q]));
            bool is_eta = false;
            for (int k = 0; k < d_->count; ++k) is_eta = is_eta || d_->subproblems[k]->eta == j;
            if (is_eta) {
                f.eta = j;
                f.eta_coef = cut->val[q];
            } else {
                f.rest += cut->val[q] * point_[static_cast<std::size_t>(j)];
            }
        }
        ASSERT_GE(f.eta, 0);
        ASSERT_LT(f.eta_coef, 0.0);
        forms.push_back(f);
    }
    struct row {
        double eprhs;
        double violation;  // scaled, the same for every subproblem's cut
        bool round_cuts;   // at_candidate 0, strict 0
        bool strict_cuts;  // at_candidate 0, strict 1
        bool check_cuts;   // at_candidate 1
    };
    const row rows[] = {
        {1e-6, 0.9e-6, false, false, false},  {1e-6, 1.2e-6, false, true, true},
        {1e-6, 0.9e-5, false, true, true},    {1e-6, 1.1e-5, true, true, true},
        {1e-4, 0.9e-4, false, false, false},  {1e-4, 1.1e-4, true, true, true},
        {1e-9, 0.9e-5, false, true, true},    {1e-9, 1.1e-5, true, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "eprhs " << r.eprhs << " violation " << r.violation);
        ASSERT_EQ(ZLMsetdblparam(env_, kParamEpRhs, r.eprhs), 0);
        for (const cut_form& f : forms)
            point_[static_cast<std::size_t>(f.eta)] = (r.violation * f.largest + f.rhs - f.rest) / f.eta_coef;
        const int expected[3] = {r.round_cuts ? all : 0, r.strict_cuts ? all : 0, r.check_cuts ? all : 0};
        const int calls[3][2] = {{0, 0}, {0, 1}, {1, 0}};
        for (int c = 0; c < 3; ++c) {
            cpool_clear(raw_env(), pool_);
            int cuts = -1;
            violated = -1;
            ASSERT_EQ(sep_benders(raw_env(), d_->model->master, nullptr, d_, calls[c][0], calls[c][1], 100, 1000000,
                                  point_.data(), pool_, 0, &cuts, nullptr, nullptr, &violated),
                      0);
            EXPECT_EQ(cuts, expected[c]) << "call " << c;
            // The point is cut off whatever the call asks of a cut: the
            // subproblem's value is above every eta by more than the
            // optimality cut tolerance.
            EXPECT_EQ(violated, 1) << "call " << c;
        }
    }
    ASSERT_EQ(ZLMsetdblparam(env_, kParamEpRhs, 1e-6), 0);
}

}  // namespace
}  // namespace zelmo::benderstest
