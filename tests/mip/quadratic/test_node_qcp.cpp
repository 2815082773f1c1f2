// The node LP of a MIP with quadratic constraints: with an even MIQCP
// strategy the constraints go to its "nodeqcp" sub-problem (type node QCP)
// and the node LP stays a node LP; with an odd one, or without a search
// state, they stay in the node LP, which becomes the node QCP.
#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
}  // namespace zelmo
