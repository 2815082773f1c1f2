// Classification of solved nodes, the finer check of fixed nodes with its
// fixed re-solve, the infeasibility figures of sets, and pool rows taken
// into the node LP once per shared cut.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/branch/branch.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/heur/heur_fixture.hpp"
#include "mip/mip.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_record.hpp"
#include "presolve/scaling.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::heurtest {
namespace {

class NodeClassify : public HeurTest {
protected:
    void TearDown() override {
        node_lp_content_free(env_, &controls_);
        branch_controls_free(env_, &controls_);
        HeurTest::TearDown();
    }
    // max x + y  s.t. 2x + 2y <= 3, x, y integer in [0, 1] (bounds as
    // given): LP optimum 1.5.
    zlmlp* two_columns(double xl = 0, double xu = 1, double yl = 0, double yu = 1) {
        lp_ = make_problem({1, 1}, {xl, yl}, {xu, yu}, nullptr, {{2, 2}}, "L", {3});
        EXPECT_EQ(ZLMchgobjsen(api_, lp_, -1), 0);
        ext_.controls = &controls_;
        return raw();
    }
    int solve_and_classify(zlmlp* lp, double cutoff, int* outcome) {
        const int st = node_solve_relaxation(env_, nullptr, lp, &ext_, nullptr, "II", 2, nullptr, nullptr, nullptr,
                                             &controls_.node_objective, nullptr);
        EXPECT_EQ(st, 0);
        return node_classify_relaxation(env_, nullptr, lp, &ext_, nullptr, "II", cutoff, nullptr, nullptr, outcome);
    }

    search_controls controls_{};
    mip_ext ext_{};
};

TEST_F(NodeClassify, OutcomesOfSolvedNodes) {
    struct {
        const char* what;
        double xl, xu, yl, yu;
        double cutoff;
        int request;
        int outcome;
        std::int32_t infeas_count;
    } const cases[] = {
        {"fractional", 0, 1, 0, 1, 1e75, 0, kClassBranch, 1},
        {"objective at the cutoff", 0, 1, 0, 1, -1.5, 0, kClassCutoff, -1},
        {"objective below the cutoff", 0, 1, 0, 1, -1.4, 0, kClassBranch, 1},
        {"integral", 1, 1, 0, 0, 1e75, 0, kClassInteger, 0},
        {"integral with a branch request", 1, 1, 0, 0, 1e75, 1, kClassBranch, 0},
        {"infeasible", 1, 1, 1, 1, 1e75, 0, kClassInfeasible, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* lp = two_columns(c.xl, c.xu, c.yl, c.yu);
        controls_.branch_request = c.request;
        controls_.infeas_count = -1;
        int outcome = -1;
        ASSERT_EQ(solve_and_classify(lp, c.cutoff, &outcome), 0);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(controls_.infeas_count, c.infeas_count);
        if (c.outcome == kClassBranch && c.request == 0) {
            EXPECT_NEAR(controls_.infeas_sum, 0.5, 1e-9);
            EXPECT_EQ(controls_.frac_count, 1);
        }
        ZLMfreeprob(api_, &lp_);
    }
}

// A node the primal simplex solves is classified as one the dual solves:
// its fractional columns are found and named by basis position.
TEST_F(NodeClassify, PrimalSolvedNodeIsBranchedLikeADualSolvedOne) {
    zlmlp* lp = two_columns();
    ASSERT_EQ(node_solve_relaxation(env_, nullptr, lp, &ext_, nullptr, "II", 1, nullptr, nullptr, nullptr,
                                    &controls_.node_objective, nullptr),
              0);
    EXPECT_NEAR(controls_.node_objective, -1.5, 1e-9);
    int outcome = -1;
    ASSERT_EQ(node_classify_relaxation(env_, nullptr, lp, &ext_, nullptr, "II", 1e75, nullptr, nullptr, &outcome), 0);
    EXPECT_EQ(outcome, kClassBranch);
    EXPECT_EQ(controls_.frac_count, 1);
    EXPECT_NEAR(controls_.infeas_sum, 0.5, 1e-9);
    ASSERT_EQ(lp->solution->method, kAlgDual);
    const std::int32_t j = lp->solution->head[controls_.cand[0]];
    ASSERT_GE(j, 0);
    ASSERT_LT(j, 2);
    EXPECT_NEAR(lp->solution->x[j], 0.5, 1e-9);
}

TEST_F(NodeClassify, StopsWithoutASolution) {
    zlmlp* lp = two_columns();
    int outcome = -1;
    ASSERT_EQ(solve_and_classify(lp, 1e75, &outcome), 0);
    // An objective-limit stop is cut off even though no objective was
    // written; a stop without a primal feasible point has no solution.
    lp->status = 12;
    controls_.node_objective = NAN;
    ASSERT_EQ(node_classify_relaxation(env_, nullptr, lp, &ext_, nullptr, "II", 1e75, nullptr, nullptr, &outcome), 0);
    EXPECT_EQ(outcome, kClassCutoff);
    lp->status = ZLM_STAT_ABORT_IT_LIM;
    lp->solution->pfeas = 0;
    controls_.node_objective = -2;
    controls_.infeas_count = -1;
    ASSERT_EQ(node_classify_relaxation(env_, nullptr, lp, &ext_, nullptr, "II", 1e75, nullptr, nullptr, &outcome), 0);
    EXPECT_EQ(outcome, kClassBranchNoSolution);
    EXPECT_EQ(controls_.infeas_count, 1);
}

TEST_F(NodeClassify, FixedNodesFractionalOnlyUnderTheFineToleranceAreSolvedFixed) {
    struct {
        double yl;
        int outcome;
        double infeas_sum;
    } const cases[] = {
        {0, kClassBranch, 1.0},    // y still free: branch
        {3, kClassInteger, 0.0},  // every integer fixed: solved fixed
    };
    for (const auto& c : cases) {
        // max x + y, x = 1 + 1e-7, y in [yl, 3]: x is basic at a value that
        // is integral under the 1e-5 tolerance but not under 1e-9.
        const double x = 1 + 1e-7;
        lp_ = make_problem({1, 1}, {0, c.yl}, {2, 3}, nullptr, {{1, 0}}, "E", {x});
        ASSERT_EQ(ZLMchgobjsen(api_, lp_, -1), 0);
        ext_.controls = &controls_;
        controls_.fixed_check = 1;
        controls_.fine_tol = 1e-9;
        controls_.infeas_sum = 0;
        ASSERT_EQ(node_solve_relaxation(env_, nullptr, raw(), &ext_, nullptr, "II", 2, nullptr, nullptr, nullptr,
                                        &controls_.node_objective, nullptr),
                  0);
        // The node fixes x where the row holds it.
        raw()->data->lb[0] = raw()->data->ub[0] = x;
        int outcome = -1;
        ASSERT_EQ(node_classify_relaxation(env_, nullptr, raw(), &ext_, nullptr, "II", 1e75, nullptr, nullptr, &outcome),
                  0);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(controls_.infeas_sum, c.infeas_sum);
        EXPECT_NEAR(controls_.node_objective, -(x + 3), 1e-9);
        ZLMfreeprob(api_, &lp_);
    }
}

TEST_F(NodeClassify, ViolatedSetsCountTowardInfeasibility) {
    // max x + y with x + y <= 1.5 and an SOS1 over {x, y}: the LP optimum
    // puts both at nonzero values.
    lp_ = make_problem({1, 1}, {0, 0}, {1, 1}, nullptr, {{1, 1}}, "L", {1.5});
    ASSERT_EQ(ZLMchgobjsen(api_, lp_, -1), 0);
    zlmlp* lp = raw();
    ext_.controls = &controls_;
    ASSERT_EQ(node_solve_relaxation(env_, nullptr, lp, &ext_, nullptr, "CC", 2, nullptr, nullptr, nullptr,
                                    &controls_.node_objective, nullptr),
              0);
    char type = '1';
    std::int64_t begin[] = {0, 2};
    std::int32_t index[] = {0, 1};
    double weight[] = {1, 2};
    sos_data sets{1, &type, begin, index, weight, nullptr};
    lp->data->sos = &sets;  // the node's sets, as the node LP carries them
    int outcome = -1;
    const int rc = node_classify_relaxation(env_, nullptr, lp, &ext_, nullptr, "CC", 1e75, &sets, nullptr, &outcome);
    lp->data->sos = nullptr;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(outcome, kClassBranch);
    EXPECT_EQ(controls_.sos_infeas_count, 1);
    EXPECT_EQ(controls_.frac_count, 0);
    EXPECT_GT(controls_.infeas_sum, 0.0);
}

TEST_F(NodeClassify, AFractionalNodeLeavesItsPointForTheBranchingRules) {
    // max x + y with 2x + 2y <= 3: one column ends at 0.5. The rules read
    // the point from the controls' work array, whatever it held before.
    zlmlp* lp = two_columns();
    std::vector<double> work(2, 7.25);
    controls_.x_work = work.data();
    controls_.node_x = nullptr;
    controls_.ncols = 2;
    int outcome = -1;
    ASSERT_EQ(solve_and_classify(lp, 1e75, &outcome), 0);
    ASSERT_EQ(outcome, kClassBranch);
    ASSERT_EQ(controls_.node_x, work.data());
    std::vector<double> x(2);
    ASSERT_EQ(ZLMgetx(api_, lp_, x.data(), 0, 1), 0);
    EXPECT_EQ(work, x);
    controls_.x_work = controls_.node_x = nullptr;
}

TEST_F(NodeClassify, AScaledRelaxationIsJudgedInTheCallersUnits) {
    // max x - z with 2x + 40z <= 1.4 on [0, 1]: x = 0.7 is basic. Scaled,
    // the relaxation holds x in its own units; classification and the
    // branching value must see 0.7 all the same.
    lp_ = make_problem({1, -1}, {0, 0}, {1, 1}, nullptr, {{2, 40}}, "L", {1.4});
    ASSERT_EQ(ZLMchgobjsen(api_, lp_, -1), 0);
    ASSERT_EQ(chg_flush(env_, raw()), 0);
    scale_problem(env_, raw(), kScaleEquilibrate);
    ASSERT_TRUE(lp_is_scaled(raw()));
    ASSERT_NE(raw()->data->colscale[0], 1.0);
    ext_.controls = &controls_;
    int outcome = -1;
    ASSERT_EQ(solve_and_classify(raw(), 1e75, &outcome), 0);
    std::vector<double> x(2);
    ASSERT_EQ(ZLMgetx(api_, lp_, x.data(), 0, 1), 0);
    ASSERT_NEAR(x[0], 0.7, 1e-9);
    EXPECT_EQ(outcome, kClassBranch);
    EXPECT_EQ(controls_.frac_count, 1);
    EXPECT_NEAR(branch_col_value(raw(), 0), 0.7, 1e-9);
}

TEST_F(NodeClassify, PivotingFixedColumnsSolvesAgain) {
    zlmlp* lp = two_columns(1, 1, 0, 1);
    ASSERT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
    double objective = 0;
    ASSERT_EQ(node_lp_pivot_fixed_resolve(env_, nullptr, lp, &ext_, nullptr, "II", nullptr, &objective), 0);
    EXPECT_NEAR(objective, -1.5, 1e-9);
    EXPECT_EQ(ZLMgetstat(api_, lp_), ZLM_STAT_OPTIMAL);
    // Without a solution nothing happens.
    lp_drop_solution(env_, lp);
    objective = 7;
    ASSERT_EQ(node_lp_pivot_fixed_resolve(env_, nullptr, lp, &ext_, nullptr, "II", nullptr, &objective), 0);
    EXPECT_EQ(objective, 7);
}

TEST_F(NodeClassify, PoolRowsAreAddedOncePerSharedCut) {
    zlmlp* lp = two_columns();
    cut_pool_set* pools = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 1, -1, &pools), 0);
    cut_pool* source = nullptr;
    ASSERT_EQ(cpool_create(env_, 8, 64, kCutDupNone, 0, nullptr, &source), 0);
    auto add = [&](double a, double b, double rhs) {
        int ind[] = {0, 1};
        double val[] = {a, b};
        ASSERT_EQ(cpool_add_cut_to_pool(env_, source, kCutUser, 0, 2, 'L', rhs, kCutNoRatioLimit, ind, val, nullptr,
                                        nullptr, nullptr),
                  0);
    };
    add(1, 0, 1);
    add(0, 1, 1);
    add(1, 1, 1.25);
    ASSERT_EQ(node_add_pool_rows(env_, &controls_, lp, source, pools, 0), 0);
    EXPECT_EQ(lp->data->nrows, 4);
    EXPECT_EQ(node_cutref_count(controls_.lp_cuts), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(controls_.lp_cuts->rows[k], 1 + k);
    // The same cuts again, and one more: only the new one becomes a row.
    add(1, -1, 0.5);
    ASSERT_EQ(node_add_pool_rows(env_, &controls_, lp, source, pools, 0), 0);
    EXPECT_EQ(lp->data->nrows, 5);
    EXPECT_EQ(node_cutref_count(controls_.lp_cuts), 4);
    double objective = 0;
    ASSERT_EQ(node_solve_relaxation(env_, nullptr, lp, &ext_, nullptr, "II", 2, nullptr, nullptr, nullptr, &objective,
                                    nullptr),
              0);
    EXPECT_NEAR(objective, -1.25, 1e-9);
    cpool_free(env_, &source);
    node_lp_content_free(env_, &controls_);
    cpool_set_free(env_, &pools);
}

}  // namespace
}  // namespace zelmo::heurtest
