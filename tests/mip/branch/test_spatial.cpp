// Spatial branching on a product term w = x*y: the branching point, the
// McCormick inequalities each child receives, children kept when the terms
// hold or the variable rule's column is narrow, crossed bounds, and the
// root envelope.
#include <string>
#include <vector>

#include "branch_fixture.hpp"
#include "env/params.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"

namespace zelmo::heurtest {
namespace {

// a.x - rhs of a stored cut.
double activity_gap(const cut_record* cut, const Vec& x) {
    double a = -cut_get_rhs(cut);
    for (int q = 0; q < cut_get_nnz(cut); ++q) a += cut_get_val(cut)[q] * x[static_cast<std::size_t>(cut_get_ind(cut)[q])];
    return a;
}

class Spatial : public BranchTest {
protected:
    // x in [0, 10], y in [0, 4], w = x*y in [0, 40] with objective sign s.
    void build(double s) {
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        lp_ = make_problem({0, 0, s}, {0, 0, 0}, {10, 4, 40}, "CCC", {}, "", {});
        attach_search();
        side_ = miqp_side_record{};
        side_.aux_columns = 1;
        side_.term_begin = begin_;
        side_.term_count = count_terms_;
        side_.term_partner = partner_;
        side_.term_product = product_;
    }
    void TearDown() override {
        if (children_ != nullptr) branch_children_free(env_, &children_, cap_);
        BranchTest::TearDown();
    }
    int branch(int* state) {
        return branch_spatial(env_, state_, node_lp(), controls_, &side_, nullptr, state, &children_, &cap_, &count_);
    }

    std::int64_t begin_[3] = {0, 1, 1};
    std::int32_t count_terms_[3] = {1, 0, 0};
    std::int32_t partner_[1] = {1};
    std::int32_t product_[1] = {2};
    miqp_side_record side_{};
    branch_child* children_ = nullptr;
    std::int32_t cap_ = 0, count_ = 0;
};

TEST_F(Spatial, BranchingPointAndChildEnvelopes) {
    build(1.0);
    controls_->node_x[0] = 9.9, controls_->node_x[1] = 3.0, controls_->node_x[2] = 0.0;
    controls_->node_objective = 2.0;
    int state = 4;
    ASSERT_EQ(branch(&state), 0);
    ASSERT_EQ(count_, 2);
    EXPECT_EQ(state, 4);
    const branch_child& down = children_[0];
    const branch_child& up = children_[1];
    EXPECT_EQ(down.kind, 'D');
    EXPECT_EQ(up.kind, 'U');
    for (const branch_child* c : {&down, &up}) {
        EXPECT_EQ(c->column, 0);
        // Width 10 around 9.9 with weight 0.25: 0.75 * 5 + 0.25 * 9.9.
        EXPECT_NEAR(c->value, 6.225, 1e-12);
        ASSERT_NE(c->cuts, nullptr);
        // w is pushed down by the objective: one under-estimator each.
        ASSERT_EQ(c->cuts->count, 1);
    }
    // Up child: 6.225 y - w <= 0 (with x >= 6.225); down child:
    // 4 x + 6.225 y - w <= 24.9 (with x <= 6.225).
    const cut_record* uc = up.cuts->items[0];
    const cut_record* dc = down.cuts->items[0];
    EXPECT_LE(activity_gap(uc, {8, 2, 16}), 1e-9);
    EXPECT_GT(activity_gap(uc, {8, 2, 12}), 0);
    EXPECT_LE(activity_gap(dc, {5, 2, 7.6}), 1e-9);
    EXPECT_GT(activity_gap(dc, {5, 2, 7.5}), 0);
    // The node's own bounds are back in the LP.
    EXPECT_EQ(node_lp()->data->lb[0], 0.0);
    EXPECT_EQ(node_lp()->data->ub[0], 10.0);
}

TEST_F(Spatial, OverEstimatorsWhenTheObjectivePushesUp) {
    build(-1.0);
    controls_->node_x[0] = 2.0, controls_->node_x[1] = 1.0, controls_->node_x[2] = 30.0;
    int state = 4;
    ASSERT_EQ(branch(&state), 0);
    ASSERT_EQ(count_, 2);
    // The point 2*1 = 2 < 30: over-estimators cut it off in both children.
    for (int k : {0, 1}) {
        ASSERT_EQ(children_[k].cuts->count, 1);
        const double x = children_[k].kind == 'U' ? children_[k].value : 2.0;
        EXPECT_GT(activity_gap(children_[k].cuts->items[0], {x, 1.0, 30.0}), 0);
    }
}

TEST_F(Spatial, ChildrenStay) {
    struct tcase {
        const char* what;
        Vec x;
        double width;  // of the variable rule's column 1 (its upper bound)
        int made;
    };
    const tcase cases[] = {
        {"terms hold: no candidate", {2, 3, 6}, 4, 0},
        {"rule's column of width 2.5 keeps its children", {9.9, 3, 0}, 2.5, 1},
        {"a wide column of the rule is replaced", {9.9, 3, 0}, 4, 2},
    };
    for (const tcase& tc : cases) {
        SCOPED_TRACE(tc.what);
        build(1.0);
        node_lp()->data->ub[1] = tc.width;
        std::copy(tc.x.begin(), tc.x.end(), controls_->node_x);
        count_ = tc.made == 0 ? 0 : 2;
        if (count_ == 2) {
            ASSERT_EQ(branch_child_grow(env_, &children_, &cap_, 2), 0);
            branch_child_set(env_, &children_[0], 'U', 1, -1, 5, 1.5, 0, 0);
            branch_child_set(env_, &children_[1], 'D', 1, -1, 6, 1.5, 0, 0);
        }
        int state = 4;
        ASSERT_EQ(branch(&state), 0);
        const int expected = tc.made == 2 ? 0 : 1;
        if (tc.made == 0) {
            EXPECT_EQ(count_, 0);
        } else {
            ASSERT_EQ(count_, 2);
            EXPECT_EQ(children_[0].column, expected);
            // Records that held children keep their numbers.
            EXPECT_EQ(children_[0].seqnum, 5);
        }
    }
    // Crossed bounds: infeasible.
    build(1.0);
    node_lp()->data->lb[1] = 5.0;
    int state = 4;
    ASSERT_EQ(branch(&state), 0);
    EXPECT_EQ(state, 1);
}

// The column-wise map lists the term under both factors: column 0 names
// w at row 1, column 1 names no product at row 0. With x fixed by the node
// box only y can be split; each child's envelope is then w >= 2 y, exact.
// The variable rule's children on an integer y get the envelopes of their
// rounded bounds as well; those on a binary keep none (the root's are
// exact at both of its values).
TEST_F(Spatial, BothSidesOfATermAndTheVariableRulesChildren) {
    std::int64_t begin[3] = {0, 1, 2};
    std::int32_t count[3] = {1, 1, 0};
    std::int32_t partner[2] = {1, 0};
    std::int32_t product[2] = {2, -1};
    auto two_sided = [&]() {
        build(1.0);
        side_.term_begin = begin;
        side_.term_count = count;
        side_.term_partner = partner;
        side_.term_product = product;
        node_lp()->data->lb[0] = node_lp()->data->ub[0] = 2.0;
        controls_->node_x[0] = 2.0, controls_->node_x[1] = 3.0, controls_->node_x[2] = 0.0;
    };
    two_sided();
    int state = 4;
    ASSERT_EQ(branch(&state), 0);
    ASSERT_EQ(count_, 2);
    for (int k : {0, 1}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(children_[k].column, 1);
        ASSERT_EQ(children_[k].cuts->count, 1);
        EXPECT_LE(activity_gap(children_[k].cuts->items[0], {2, 1, 2}), 1e-9);
        EXPECT_GT(activity_gap(children_[k].cuts->items[0], {2, 1, 1.99}), 0);
    }

    for (const char* ctypes : {"CIC", "CBC"}) {
        SCOPED_TRACE(ctypes);
        two_sided();
        node_lp()->data->ub[1] = 2.0;
        controls_->node_x[1] = 1.5;
        ASSERT_EQ(branch_child_grow(env_, &children_, &cap_, 2), 0);
        branch_child_set(env_, &children_[0], 'D', 1, -1, 5, 1.5, 0, 0);
        branch_child_set(env_, &children_[1], 'U', 1, -1, 6, 1.5, 0, 0);
        count_ = 2;
        state = 4;
        ASSERT_EQ(branch_spatial(env_, state_, node_lp(), controls_, &side_, ctypes, &state, &children_, &cap_, &count_),
                  0);
        ASSERT_EQ(count_, 2);
        for (int k : {0, 1}) {
            const cut_pool* cuts = children_[k].cuts;
            if (ctypes[1] == 'B') {
                EXPECT_TRUE(cuts == nullptr || cuts->count == 0);
                continue;
            }
            ASSERT_NE(cuts, nullptr);
            ASSERT_EQ(cuts->count, 1);
            // Down child y <= 1, up child y >= 2: w >= 2 y on both.
            const double y = k == 0 ? 1.0 : 2.0;
            EXPECT_LE(activity_gap(cuts->items[0], {2, y, 2 * y}), 1e-9);
            EXPECT_GT(activity_gap(cuts->items[0], {2, y, 2 * y - 0.01}), 0);
        }
    }
}

TEST_F(Spatial, RootEnvelopeBecomesRowsOfTheRootLp) {
    build(1.0);
    // The root set-up made the shared cut-pool set; its envelopes go there.
    ASSERT_NE(state_->cut_set_shared, nullptr);
    zlmlp* root = node_lp();
    const std::int32_t rows = root->data->nrows;
    ASSERT_EQ(branch_mccormick_root(env_, state_, root, &side_, 0), 0);
    // Both under-estimators of w = x y over [0, 10] x [0, 4].
    ASSERT_EQ(root->data->nrows, rows + 2);
    // Every point on the product surface satisfies them; the point with
    // w far below x y does not.
    auto satisfied = [&](const Vec& x) {
        for (std::int32_t i = rows; i < root->data->nrows; ++i) {
            int nz = 0, beg = 0, surplus = 0;
            std::vector<int> ind(3);
            Vec val(3);
            EXPECT_EQ(ZLMgetrows(api_, reinterpret_cast<ZLMLPptr>(root), &nz, &beg, ind.data(), val.data(), 3,
                                 &surplus, i, i),
                      0);
            double a = 0;
            for (int q = 0; q < nz; ++q) a += val[q] * x[static_cast<std::size_t>(ind[q])];
            double rhs = 0;
            char sense = 0;
            ZLMgetrhs(api_, reinterpret_cast<ZLMLPptr>(root), &rhs, i, i);
            ZLMgetsense(api_, reinterpret_cast<ZLMLPptr>(root), &sense, i, i);
            if ((sense == 'L' && a > rhs + 1e-9) || (sense == 'G' && a < rhs - 1e-9)) return false;
        }
        return true;
    };
    for (double x : {0.0, 2.5, 10.0})
        for (double y : {0.0, 1.0, 4.0}) EXPECT_TRUE(satisfied({x, y, x * y}));
    EXPECT_FALSE(satisfied({10, 4, 20}));
    cpool_set_free(env_, &state_->cut_set_shared);
}

TEST_F(Spatial, EnvelopeOfOneColumn) {
    // Both bounds ('B'): the two under-estimators; each pair once skips
    // terms listed at the later column; a square term gives its secant.
    cut_pool* pool = nullptr;
    build(1.0);
    ASSERT_EQ(cpool_create(env_, 4, 40, kCutDupNone, 0, nullptr, &pool), 0);
    const double lb[3] = {0, 0, 0}, ub[3] = {10, 4, 40}, coef[1] = {1.0};
    const std::int32_t partner[1] = {1}, product[1] = {2}, self[1] = {0};
    ASSERT_EQ(branch_mccormick_cuts(env_, 0, 'B', 1, 1, partner, 1, product, coef, lb, ub, nullptr, 29, pool), 0);
    EXPECT_EQ(pool->count, 2);
    ASSERT_EQ(branch_mccormick_cuts(env_, 1, 'B', 1, 1, self, 1, product, coef, lb, ub, nullptr, 29, pool), 0);
    EXPECT_EQ(pool->count, 2);
    // Square w = x^2 over [0, 10]: w <= 10 x.
    ASSERT_EQ(branch_mccormick_cuts(env_, 0, 'B', 0, 1, self, 1, product, coef, lb, ub, nullptr, 29, pool), 0);
    ASSERT_EQ(pool->count, 3);
    EXPECT_LE(activity_gap(pool->items[2], {3, 0, 9}), 1e-9);
    EXPECT_GT(activity_gap(pool->items[2], {3, 0, 31}), 0);
    cpool_free(env_, &pool);
}

}  // namespace
}  // namespace zelmo::heurtest
