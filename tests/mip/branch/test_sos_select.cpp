// Sets competing with the variable selection under each rule: children
// left alone without a winning set, the two parts of a winning set (which
// split the set's feasible points), trials whose cut-off side fixes the
// node and, at the root, the global bounds, the learnt unit costs of
// rule 2 (no NaN from a zero share) and its tie-break.
#include <cmath>
#include <string>
#include <vector>

#include "branch_fixture.hpp"
#include "division_fixture.hpp"
#include "env/params.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/branch/sos_measures.hpp"
#include "mip/branch/strong_branch.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/queries.hpp"
#include "runtime/limits.hpp"

namespace zelmo::heurtest {
namespace {

class SosSelect : public BranchTest {
protected:
    // max 3 x0 + 2 x1 + 2 x2 + x3, x0 + x1 + x2 + x3 <= 2.5,
    // x0 + x3 <= 1.2, [0, 1]: several members positive at the optimum.
    void build() {
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        lp_ = make_problem({3, 2, 2, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, "CCCC", {{1, 1, 1, 1}, {1, 0, 0, 1}}, "LL",
                           {2.5, 1.2});
        ZLMchgobjsen(api_, lp_, ZLM_MAX);
        attach_search();
        zlmlp* node = solve_node();
        ASSERT_EQ(lp_get_x(env_, node, controls_->node_x, 0, 3), 0);
        controls_->next_seqnum = 40;
    }
    void TearDown() override {
        if (children_ != nullptr) branch_children_free(env_, &children_, cap_);
        BranchTest::TearDown();
    }
    int select(int rule, double* best, std::int32_t floor = 0) {
        controls_->s.var_select = rule;
        double inc = 0;
        return branch_sos_select(env_, state_, node_lp(), controls_, "CCCC", &set_.data, &inc, &floor, best,
                                 &children_, &cap_, &count_, 0);
    }
    // Two column children standing in for the driver's.
    void driver_children() {
        ASSERT_EQ(branch_child_grow(env_, &children_, &cap_, 2), 0);
        branch_child_set(env_, &children_[0], 'U', 2, -1, 7, 0.5, 0, 0);
        branch_child_set(env_, &children_[1], 'D', 2, -1, 8, 0.5, 0, 0);
        count_ = 2;
    }
    void expect_set_children() {
        ASSERT_EQ(count_, 2);
        const branch_child& a = children_[0];
        const branch_child& b = children_[1];
        EXPECT_TRUE((a.kind == 'L' && b.kind == 'R') || (a.kind == 'R' && b.kind == 'L'));
        EXPECT_EQ(a.set_index, 0);
        // Every point with one nonzero member lies in exactly one part.
        for (const Vec& x : divtest::box_points({0, 0, 0, 0}, {1, 1, 1, 1}, [](const Vec& x) {
                 return x[0] + x[1] + x[2] + x[3] == 1.0;
             }))
            EXPECT_EQ(divtest::in_child(a, x) + divtest::in_child(b, x), 1);
    }

    divtest::one_set set_{'1', {0, 1, 2, 3}};
    branch_child* children_ = nullptr;
    std::int32_t cap_ = 0, count_ = 0;
};

TEST_F(SosSelect, InfeasibilityRulesAgainstTheDriversScore) {
    struct tcase {
        int rule;
        double incoming;
        std::int32_t floor;
        bool replaced;
    };
    // The set's measure here is 1 - 1/2.5 = 0.6.
    const tcase cases[] = {
        {1, 0.5, 0, true},    // 0.6 beats 0.5
        {1, 0.7, 0, false},   // the driver's column stays
        {-1, 0.3, 0, true},   // 1 - 0.6 = 0.4 beats 0.3
        {-1, 0.45, 0, false},
        {1, 0.5, 1, false},   // a priority above the sets' keeps the children
    };
    for (const tcase& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.rule << " " << tc.incoming);
        build();
        driver_children();
        double best = tc.incoming;
        ASSERT_EQ(select(tc.rule, &best, tc.floor), 0);
        if (!tc.replaced) {
            EXPECT_EQ(best, tc.incoming);
            EXPECT_EQ(children_[0].kind, 'U');
            EXPECT_EQ(children_[0].seqnum, 7);
            continue;
        }
        EXPECT_NEAR(best, tc.rule == 1 ? 0.6 : 0.4, 1e-9);
        expect_set_children();
        // Records that held children keep their numbers.
        EXPECT_EQ(children_[0].seqnum, 7);
        EXPECT_EQ(children_[1].seqnum, 8);
    }
    // Nothing violated: children and score as they were.
    build();
    driver_children();
    std::fill(controls_->node_x, controls_->node_x + 4, 0.0);
    double best = 0.25;
    ASSERT_EQ(select(1, &best), 0);
    EXPECT_EQ(best, 0.25);
    EXPECT_EQ(children_[0].kind, 'U');
}

TEST_F(SosSelect, StrongTrialsWithACutOffSide) {
    build();
    double measure = 0;
    std::int64_t split = -1;
    ASSERT_GT(branch_sos_split(env_, node_lp(), &set_.data, 0, controls_->node_x, &measure, &split, 1e-6), 0);
    // The trial objectives, then a cutoff between them: the worse child
    // is beyond it.
    const std::int32_t sets[1] = {0};
    double left = 0, right = 0;
    std::int32_t lm = 0, rm = 0;
    ASSERT_EQ(sb_run_set_trials(env_, node_lp(), &set_.data, nullptr, "CCCC", sets, 1e-6, &split, 1, &left, &right,
                                &lm, &rm, 1000, 0, 1),
              0);
    const double u = -1.0;  // maximisation
    ASSERT_NE(u * left, u * right);
    const bool right_worse = u * right > u * left;
    inc_set_user_cutoff(env_, state_->incumbents, 0.5 * (u * left + u * right));
    controls_->node_counter = 0;
    controls_->s.strong_it_limit = 1000;
    double best = 0;
    ASSERT_EQ(select(3, &best), 0);
    ASSERT_EQ(count_, 2);
    EXPECT_EQ(best, 0.0);
    // The surviving side's objective is the node's new bound.
    EXPECT_NEAR(controls_->node_objective, right_worse ? u * left : u * right, 1e-9);
    const branch_child& first = children_[0];
    EXPECT_EQ(first.kind, right_worse ? 'L' : 'R');
    EXPECT_NEAR(children_[1].estimate - controls_->node_objective, 1e75, 1e60);
    // The survivor's fixings are the node's own, and at the root global.
    ASSERT_GT(controls_->bounds_first->count, 0);
    for (std::int32_t k = 0; k < controls_->bounds_first->count; ++k) {
        const std::int32_t j = controls_->bounds_first->column[k];
        EXPECT_EQ(node_lp()->data->ub[j], 0.0);
        EXPECT_EQ(state_->global_ub[j], 0.0);
    }
}

// A factor copy of the trials that lets the deadline pass first.
double g_seconds = 1e75, g_ticks = 1e75;
sb_factor_copy_fn g_copy = nullptr;
int expiring_copy(zlmenv* env, zlmlp* lp, const lu_factor* src) {
    lim_tighten_deadline(env, g_seconds, g_ticks);
    return g_copy(env, lp, src);
}

TEST_F(SosSelect, StoppedTrialsReturnTheLimitStatus) {
    struct tcase {
        double seconds, ticks;
        int status;
    };
    const tcase cases[] = {{0.0, 1e75, ZLMMIP_TIME_LIM_INFEAS}, {1e75, 0.0, ZLMMIP_DETTIME_LIM_INFEAS}};
    for (const tcase& tc : cases) {
        SCOPED_TRACE(tc.status);
        build();
        controls_->s.strong_it_limit = 1000;
        driver_children();
        g_seconds = tc.seconds, g_ticks = tc.ticks;
        g_copy = sb_factor_copy;
        sb_factor_copy = expiring_copy;
        double best = 0;
        EXPECT_EQ(select(3, &best), tc.status);
        sb_factor_copy = g_copy;
        lim_reset_limits(env_, 1e75, 1e75);
        // The driver's children stay.
        EXPECT_EQ(children_[0].kind, 'U');
    }
}

TEST_F(SosSelect, PseudoCostsLearnFromTrialsThenScore) {
    build();
    double best = 0;
    ASSERT_EQ(select(2, &best), 0);
    ASSERT_NE(state_->set_pc, nullptr);
    // The trials taught both directions; nothing is NaN or infinite.
    for (const double v : {state_->set_pc->left[0], state_->set_pc->right[0]}) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, 0.0);
    }
    expect_set_children();
    // With history no trial runs: the stored costs decide alone.
    state_->set_pc->left[0] = 2.0;
    state_->set_pc->right[0] = 3.0;
    count_ = 0;
    best = 0;
    ASSERT_EQ(select(2, &best), 0);
    EXPECT_EQ(state_->set_pc->left[0], 2.0);
    expect_set_children();
    // A score the set cannot beat leaves the children to the driver.
    driver_children();
    best = 1e30;
    ASSERT_EQ(select(2, &best), 0);
    EXPECT_EQ(children_[0].kind, 'U');
}

TEST_F(SosSelect, ZeroShareTeachesNothing) {
    sos_pseudocosts* pc = nullptr;
    ASSERT_EQ(branch_setpc_create(env_, 2, &pc), 0);
    branch_setpc_learn(pc, 0, 'L', 5.0, 0.0, 1e37);
    branch_setpc_learn(pc, 0, 'R', 5.0, 2.0, 1e37);
    branch_setpc_learn(pc, 1, 'L', 5.0, 0.5, 1.0);  // capped
    EXPECT_LE(pc->left[0], -1e20);
    EXPECT_EQ(pc->right[0], 2.5);
    EXPECT_EQ(pc->left[1], 1.0);
    branch_setpc_free(env_, &pc);
    EXPECT_EQ(pc, nullptr);
}

TEST_F(SosSelect, PseudoReducedCosts) {
    build();
    double best = 0;
    ASSERT_EQ(select(4, &best), 0);
    expect_set_children();
    EXPECT_GE(controls_->node_estimate_inc, 1e-10);
}

}  // namespace
}  // namespace zelmo::heurtest
