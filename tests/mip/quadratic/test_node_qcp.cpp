// The node LP of a MIP with quadratic constraints: with an even MIQCP
// strategy the constraints go to its "nodeqcp" sub-problem (type node QCP)
// and the node LP stays a node LP; with an odd one, or without a search
// state, they stay in the node LP, which becomes the node QCP.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

class NodeQcp : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        handle_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        env_ = reinterpret_cast<zlmenv*>(handle_);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(handle_, &lp_);
        if (handle_ != nullptr) ZLMcloseZELMO(&handle_);
    }
    // x0 integer in [0.2, 4.5], x1, x2 continuous; one row; with quadratic
    // set, the cone x1^2 - x2^2 <= 0.
    zlmlp* make(bool quadratic) {
        int status = 0;
        lp_ = ZLMcreateprob(handle_, &status, "q");
        const double obj[3] = {1, 0, 1}, lb[3] = {0.2, -10, 0}, ub[3] = {4.5, 10, 10};
        EXPECT_EQ(ZLMnewcols(handle_, lp_, 3, obj, lb, ub, "ICC", nullptr), 0);
        const int beg = 0, ind[2] = {0, 1};
        const double val[2] = {1, 1}, rhs = 3;
        EXPECT_EQ(ZLMaddrows(handle_, lp_, 0, 1, 2, &rhs, "L", &beg, ind, val, nullptr, nullptr), 0);
        if (quadratic) {
            const int q[2] = {1, 2};
            const double qv[2] = {1, -1};
            EXPECT_EQ(ZLMaddqconstr(handle_, lp_, 0, 2, 0.0, 'L', nullptr, nullptr, q, q, qv, "c"), 0);
        }
        auto* p = reinterpret_cast<zlmlp*>(lp_);
        EXPECT_EQ(chg_flush(env_, p), 0);
        return p;
    }
    ZLMENVptr handle_ = nullptr;
    zlmenv* env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(NodeQcp, StrategyPlacesTheConstraints) {
    struct node_case {
        bool quadratic;
        int strategy;  // -1: no search state
        int node_type, sub_type;  // sub_type -1: no sub-problem
    };
    const node_case cases[] = {
        {true, 0, kProbNodeLp, kProbNodeQcp},  {true, 2, kProbNodeLp, kProbNodeQcp},
        {true, 1, kProbNodeQcp, -1},           {true, -1, kProbNodeQcp, -1},
        {false, 0, kProbNodeLp, -1},           {false, 1, kProbNodeLp, -1},
    };
    for (const node_case& c : cases) {
        zlmlp* p = make(c.quadratic);
        if (c.strategy >= 0) {
            ASSERT_EQ(ZLMsetintparam(handle_, ZLM_PARAM_MIQCPSTRAT, c.strategy), 0);
            ASSERT_EQ(mip_ext_create(env_, p), 0);
            ASSERT_EQ(bc_state_create(env_, p, 0, 0, nullptr), 0);
            ASSERT_EQ(p->mip->solve_state->miqcp_relax_mode, c.strategy);
        }
        ASSERT_EQ(mip_node_lp_create(env_, p), 0);
        const zlmlp* node = p->copy2;
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->probtype, c.node_type) << c.strategy << c.quadratic;
        const zlmlp* sub = node->nodeqcp;
        if (c.sub_type < 0) {
            EXPECT_EQ(sub, nullptr);
            EXPECT_EQ(node->qconstrs != nullptr && node->qconstrs->count == 1, c.quadratic);
        } else {
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(sub->probtype, c.sub_type);
            EXPECT_TRUE(node->qconstrs == nullptr || node->qconstrs->count == 0);
            ASSERT_NE(sub->qconstrs, nullptr);
            EXPECT_EQ(sub->qconstrs->count, 1);
            EXPECT_EQ(sub->qconstrs->index, nullptr);
            // The sub-problem carries the rows and the rounded integer bounds.
            EXPECT_EQ(sub->data->nrows, 1);
            EXPECT_EQ(sub->data->lb[0], 1.0);
            EXPECT_EQ(sub->data->ub[0], 4.0);
        }
        EXPECT_EQ(node->data->lb[0], 1.0);
        ZLMfreeprob(handle_, &lp_);
        ZLMsetdefaults(handle_);
    }
}

// The repair of a candidate: a point already on the cones is reported with
// its objective (nothing solved); one off them gets the best point of its
// integer assignment from the sub-problem.
TEST_F(NodeQcp, RepairReportsItsObjective) {
    zlmlp* p = make(true);
    ASSERT_EQ(ZLMsetintparam(handle_, ZLM_PARAM_MIQCPSTRAT, 0), 0);
    ASSERT_EQ(mip_ext_create(env_, p), 0);
    ASSERT_EQ(bc_state_create(env_, p, 0, 0, nullptr), 0);
    ASSERT_EQ(mip_node_lp_create(env_, p), 0);
    zlmlp* node = p->copy2;
    ASSERT_NE(node->nodeqcp, nullptr);
    double x[3] = {2.0, -1.0, 1.5};
    double v = 0.0;
    int reject = -1, feasible = -1, stop = -1;
    ASSERT_EQ(miqp_cone_repair_point(env_, nullptr, p, node, x, &v, &reject, &feasible, &stop), 0);
    EXPECT_EQ(stop, 1);
    EXPECT_EQ(feasible, 1);
    EXPECT_EQ(reject, 0);
    EXPECT_DOUBLE_EQ(v, 3.5);
    // |x1| = 1 > x2 = 0.5: off the cone. With x0 fixed at 2 the best point
    // puts x2 at |x1| with x1 free in [-10, 1]: x1 = x2 = 0.
    double y[3] = {2.0, -1.0, 0.5};
    ASSERT_EQ(miqp_cone_repair_point(env_, nullptr, p, node, y, &v, &reject, &feasible, &stop), 0);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(feasible, 1);
    EXPECT_NEAR(y[0], 2.0, 1e-9);
    EXPECT_LE(std::fabs(y[1]) - y[2], 1e-6);
    EXPECT_NEAR(v, 2.0 + y[2], 1e-9);
    EXPECT_NEAR(v, 2.0, 1e-5);
}


// The linear part of a node's relaxation, its rows and bounds alone: an
// equation with an entry of 2e6 on a column 4e-6 wide and no point (its
// left side reaches 12.59 at most against 13). The dual simplex under the
// search's trust in its updated values called it optimal, with the row
// missed by 0.58 in its own units and by 6e-7 scaled; read as a point of
// the node, that "optimum" would prove wrong the QP simplex's correct
// claim that the node is empty. The check decides on values it trusts no
// more than a plain solve does.
TEST_F(NodeQcp, LinearPartHoldsItsRowsUnscaled) {
    constexpr int n = 18;  // x1 .. x16, then the range columns of c1 and c4
    const std::vector<std::vector<std::pair<int, double>>> rows = {
        {{0, 1}, {16, -1}},
        {{0, -0.0001}, {1, 0.0004}, {2, -0.0002}, {3, -0.0002}, {4, -0.00030000000000000003},
         {5, -0.00030000000000000003}, {7, 0.00030000000000000003}, {8, 0.00030000000000000003}, {10, 0.0002},
         {11, -0.00030000000000000003}},
        {{1, -3}, {2, 4}, {6, -2000000}, {7, 2}, {10, 2}, {11, -4}},
        {{0, -2}, {3, -2}, {6, 2000000}, {8, 3}, {11, 3}, {17, -1}},
        {{10, -1}, {13, 3}, {14, 4}, {15, 7}},
        {{12, 1}, {13, 1}, {14, 1}, {15, 1}},
        {{11, -1}, {12, -1}, {13, 2}, {14, -6}, {15, -1}},
        {{0, -0.33333333333333337}, {1, -0.3611111111111095}, {2, 0.6944444444444428}, {3, -0.22222222222222235},
         {4, -1}, {7, 1}, {8, 1}, {10, 0.6666666666666667}, {11, -1}, {17, -0.11111111111111106}},
        {{0, 0.07443609022556408}, {1, 0.03809523809523827}, {2, -0.1095238095238097}, {3, 0.1095238095238097},
         {13, -0.7714285714285712}, {15, -1}},
    };
    const double rhs[] = {-2, 0.0009750000000000001, 15, 15, 0, 1, 0, 10.722222222222221, -0.2250626566416047};
    const double obj[n] = {-2, -2, 4, -5, 3, -5, -3000000, 0, 3, -4, 5, 5, 0, 0, 0, 0, 0, 0};
    const double lb[n] = {-2, -2, 0, 1, 0, -2, 0, 0, 0, 0, 0, -7.500000008500106, 0, 0, 0, 0, 0, 0};
    const double ub[n] = {-2, -2, 0, 1, 3, 5, 0.000004, 0, 4, 0, 7, 4.250000005250167, 0, 8.640876325396711,
                          ZLM_INFBOUND, 0, 0, 3};
    const int m = static_cast<int>(rows.size());
    std::vector<int> beg(n + 1, 0), ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
        beg[j] = static_cast<int>(ind.size());
        for (int i = 0; i < m; ++i)
            for (const auto& [col, a] : rows[i])
                if (col == j) ind.push_back(i), val.push_back(a);
    }
    beg[n] = static_cast<int>(ind.size());
    std::vector<int> cnt(n);
    for (int j = 0; j < n; ++j) cnt[j] = beg[j + 1] - beg[j];
    const char senses[] = {'E', 'L', 'E', 'E', 'E', 'E', 'E', 'L', 'L'};
    int status = 0;
    lp_ = ZLMcreateprob(handle_, &status, "linear");
    ASSERT_EQ(ZLMcopylp(handle_, lp_, n, m, ZLM_MIN, obj, rhs, senses, beg.data(), cnt.data(), ind.data(), val.data(),
                        lb, ub, nullptr),
              0);
    auto* p = reinterpret_cast<zlmlp*>(lp_);
    ASSERT_EQ(chg_flush(env_, p), 0);
    ASSERT_EQ(ZLMsetintparam(handle_, ZLM_PARAM_PREIND, 0), 0);
    for (const int trust : {0, 2}) {
        SCOPED_TRACE(trust);
        ASSERT_EQ(ZLMsetintparam(handle_, 1017, trust), 0);
        int lp_status = 0, infeasible = 0;
        ASSERT_EQ(miqcp_linear_part_status(env_, p, &lp_status), 0);
        EXPECT_EQ(lp_status, ZLM_STAT_INFEASIBLE);
        ASSERT_EQ(miqcp_linear_part_infeasible(env_, p, &infeasible), 0);
        EXPECT_EQ(infeasible, 1);
        int value = -1;
        ASSERT_EQ(ZLMgetintparam(handle_, 1017, &value), 0);
        EXPECT_EQ(value, trust);
    }
}

}  // namespace
}  // namespace zelmo
