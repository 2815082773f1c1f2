// Child records turned into nodes: pruning at the cutoff with pseudo-cost
// learning and delete-node callbacks, the reuse of the parent's record and
// the dive into the first child, callback pairs that are variable
// branches, and local cuts that are bounds.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/failing_allocator.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/change_cache.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

std::vector<long long> g_deleted;
void count_deleted(ZLMCENVptr, int wherefrom, void*, ZLMCNT seqnum, void*) {
    if (wherefrom == ZLM_CALLBACK_MIP_DELETENODE) g_deleted.push_back(seqnum);
}

class MakeChildren : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
        ASSERT_EQ(mip_controls_create(raw_env(), raw()), 0);
        ASSERT_EQ(pc_table_create(raw_env(), &state_.pc_table, raw()), 0);
        ASSERT_EQ(branch_child_grow(raw_env(), &children_, &cap_, 2), 0);
        parent_ = node_create(raw_env());
        ASSERT_NE(parent_, nullptr);
        controls()->node_objective = 1.0;
        g_deleted.clear();
        ASSERT_EQ(ZLMSsetdeletenodecallbackfunc(env_, &count_deleted, nullptr), 0);
    }
    void TearDown() override {
        for (int k = 1; k < out_count_; ++k) node_free(raw_env(), &out_[k]);
        node_free(raw_env(), &parent_);
        branch_children_free(raw_env(), &children_, cap_);
        pc_table_free(raw_env(), &state_.pc_table);
        MipTest::TearDown();
    }
    search_controls* controls() const { return raw()->mip->controls; }
    int make(double cutoff, std::int32_t n = 2) {
        count_ = n;
        return branch_make_children(raw_env(), raw(), raw()->mip, &state_, types_, nullptr, cutoff, 0.5, children_,
                                    &count_, parent_, out_, &out_count_, 4, 0);
    }
    void set(int k, char kind, std::int32_t col, std::int64_t seq, double value, double estimate) {
        branch_child_set(raw_env(), &children_[k], kind, col, -1, seq, value, estimate, 0.0);
    }
    void bound(int k, std::int32_t col, char kind, double v) {
        int rc = 0;
        if (children_[k].bounds == nullptr) children_[k].bounds = node_bdlist_create(raw_env(), &rc);
        ASSERT_EQ(node_bdlist_add(raw_env(), children_[k].bounds, col, kind, 'I', v, nullptr), 0);
    }

    const char* types_ = "IIIC";
    mip_solve_state state_{};
    branch_child* children_ = nullptr;
    std::int32_t cap_ = 0, count_ = 0, out_count_ = 0;
    mip_node* parent_ = nullptr;
    mip_node* out_[4] = {};
};

TEST_F(MakeChildren, PrunedChildrenTeachAndLeaveTheParent) {
    struct tcase {
        const char* what;
        double up_est, down_est, cutoff;
        std::int64_t up_count, down_count, global_down_count;
        double global_down_mean;
    };
    const tcase cases[] = {
        // Rises of 9 and 11 over the node objective, at 0.5 up and down.
        {"estimates at and above the cutoff", 10.0, 12.0, 10.0, 1, 1, 1, 22.0},
        // No cutoff: the infeasible child counts without moving the mean.
        {"an infeasible child without a cutoff", 1.0 + 2e37, 1.0 + 2e37, 1e75, 1, 1, 1, 1e-4},
    };
    for (const tcase& tc : cases) {
        SCOPED_TRACE(tc.what);
        pc_table_free(raw_env(), &state_.pc_table);
        ASSERT_EQ(pc_table_create(raw_env(), &state_.pc_table, raw()), 0);
        g_deleted.clear();
        set(0, 'U', 1, 5, 2.5, tc.up_est);
        set(1, 'D', 1, 6, 2.5, tc.down_est);
        ASSERT_EQ(make(tc.cutoff), 0);
        EXPECT_EQ(out_count_, 0);
        EXPECT_EQ(count_, 0);
        EXPECT_EQ(g_deleted, (std::vector<long long>{5, 6}));
        const pseudocost_table* pc = state_.pc_table;
        EXPECT_EQ(pc->up_count[1], tc.up_count);
        EXPECT_EQ(pc->down_count[1], tc.down_count);
        EXPECT_EQ(pc->global_down_count, tc.global_down_count);
        EXPECT_DOUBLE_EQ(pc->global_down_mean, tc.global_down_mean);
    }
}

// A binary's children set it to 0 and 1: pruned at 1, the down child is a
// move of 1 and the up child none (rounding the value swapped the two).
// Kept children carry their indicator measure, which widens their change,
// and the amount that replaces it, as pruned children use them.
TEST_F(MakeChildren, BinaryChildrenTeachTheirMoveToTheirBound) {
    types_ = "IBIC";
    set(0, 'U', 1, 5, 1.0, 10.0);
    set(1, 'D', 1, 6, 1.0, 12.0);
    ASSERT_EQ(make(10.0), 0);
    EXPECT_EQ(out_count_, 0);
    const pseudocost_table* pc = state_.pc_table;
    EXPECT_EQ(pc->up_count[1], 0);
    EXPECT_EQ(pc->down_count[1], 1);
    EXPECT_DOUBLE_EQ(pc->down_mean[1], 11.0);  // a rise of 11 over a move of 1

    set(0, 'U', 1, 7, 0.5, 1.5);
    set(1, 'D', 1, 8, 0.5, 2.0);
    children_[1].ind_measure = 0.25;
    branch_child_set_aux(&children_[0], 0.125);
    ASSERT_EQ(make(10.0), 0);
    ASSERT_EQ(out_count_, 2);
    EXPECT_EQ(out_[0]->direction, 'U');
    EXPECT_EQ(out_[0]->child_value, 0.125);
    EXPECT_LT(out_[0]->aux_value, 0);
    EXPECT_EQ(out_[1]->direction, 'D');
    EXPECT_EQ(out_[1]->aux_value, 0.25);
    EXPECT_LT(out_[1]->child_value, 0);
}

TEST_F(MakeChildren, KeptChildrenReuseTheParentAndDiveIntoTheFirst) {
    parent_->sequence = 42;
    parent_->depth = 3;
    set(0, 'U', 1, 7, 2.5, 1.5);
    set(1, 'D', 1, 8, 2.5, 2.0);
    ASSERT_EQ(make(10.0), 0);
    ASSERT_EQ(out_count_, 2);
    EXPECT_EQ(out_[0], parent_);
    EXPECT_NE(out_[1], parent_);
    // The parent's identity ends; its record now is the up child.
    EXPECT_EQ(g_deleted, (std::vector<long long>{42}));
    EXPECT_EQ(parent_->sequence, 7);
    EXPECT_EQ(parent_->direction, 'U');
    EXPECT_EQ(parent_->depth, 4);
    EXPECT_DOUBLE_EQ(parent_->bound, 1.5);
    EXPECT_EQ(out_[1]->sequence, 8);
    EXPECT_EQ(out_[1]->direction, 'D');
    EXPECT_EQ(out_[1]->branch_column, 1);
    EXPECT_EQ(out_[1]->depth, 4);
    EXPECT_DOUBLE_EQ(out_[1]->bound, 2.0);
    // The node LP carries the up branch x1 >= 3.
    EXPECT_EQ(raw()->data->lb[1], 3.0);
    std::int32_t lpos = -1, upos = -1;
    node_bdlist_find_lu(controls()->bounds_first, 1, &lpos, &upos, clk_dummy_counter());
    ASSERT_GE(lpos, 0);
    EXPECT_EQ(controls()->bounds_first->value[lpos], 3.0);
}

// The implication rows of the node relaxation hold below the node: the
// stored child carries them, the dive child finds them in the node LP.
TEST_F(MakeChildren, StoredChildrenTakeTheImplicationRows) {
    ASSERT_EQ(mip_nodedesc_create(raw_env(), raw()), 0);
    ASSERT_NE(raw()->mip->node_desc, nullptr);
    ASSERT_EQ(node_aux_create(raw_env(), &controls()->lp_implrows), 0);
    ASSERT_EQ(node_aux_append(raw_env(), controls()->lp_implrows, 17, 6.0, 3), 0);
    set(0, 'U', 1, 7, 2.5, 1.5);
    set(1, 'D', 1, 8, 2.5, 2.0);
    ASSERT_EQ(make(10.0), 0);
    ASSERT_EQ(out_count_, 2);
    ASSERT_NE(out_[1]->ext, nullptr);
    ASSERT_EQ(node_aux_count(out_[1]->ext->implrows), 1);
    EXPECT_EQ(out_[1]->ext->implrows->key[0], 17);
    EXPECT_EQ(out_[1]->ext->implrows->value[0], 6.0);
    EXPECT_EQ(node_aux_count(controls()->lp_implrows), 1);
}

TEST_F(MakeChildren, NodeMemoryRunningOutHandsBackTheExtraRecords) {
    // Allocations: the kept-children array, then one record per child
    // after the first. With room for one record the third child fails.
    ASSERT_EQ(branch_child_grow(raw_env(), &children_, &cap_, 3), 0);
    struct tcase {
        int allowed;
        std::int32_t out;
    };
    for (const tcase& tc : {tcase{1, 1}, tcase{2, 1}}) {
        SCOPED_TRACE(tc.allowed);
        for (int k = 0; k < 3; ++k) set(k, k == 0 ? 'U' : 'D', 1, 20 + k, 2.5, 1.5);
        zlmenv* e = raw_env();
        mem_allocator* saved = e->allocator;
        failing_allocator fail(saved, tc.allowed);
        e->allocator = &fail.ops;
        const int rc = make(10.0, 3);
        e->allocator = saved;
        EXPECT_EQ(rc, kNodeMemoryExhausted);
        EXPECT_EQ(out_count_, tc.out);
        EXPECT_EQ(out_[0], parent_);
    }
    out_count_ = 0;
}

TEST_F(MakeChildren, CallbackPairsBecomeVariableBranches) {
    struct tcase {
        const char* what;
        double upper, lower;  // x2 <= upper in child 0, x2 >= lower in child 1
        char kind0, kind1;
        double value;
        std::int32_t left;    // entries left in each child's list
    };
    const tcase cases[] = {
        {"x <= 3 and x >= 4", 3.0, 4.0, 'd', 'u', 3.5, 0},
        {"x <= 3 and x >= 5 stay", 3.0, 5.0, 'X', 'X', 0.0, 1},
    };
    for (const tcase& tc : cases) {
        SCOPED_TRACE(tc.what);
        for (int k = 1; k < out_count_; ++k) node_free(raw_env(), &out_[k]);
        ASSERT_EQ(ZLMchgbds(env_, lp_, 1, std::vector<int>{2}.data(), "U", std::vector<double>{10.0}.data()), 0);
        set(0, 'X', -1, -1, 0.0, 0.0);
        set(1, 'X', -1, -1, 0.0, 0.0);
        bound(0, 2, 'U', tc.upper);
        bound(1, 2, 'L', tc.lower);
        ASSERT_EQ(make(1e75), 0);
        ASSERT_EQ(out_count_, 2);
        EXPECT_EQ(children_[0].kind, tc.kind0);
        EXPECT_EQ(children_[1].kind, tc.kind1);
        EXPECT_EQ(children_[0].value, tc.value);
        EXPECT_EQ(node_bdlist_count(children_[0].bounds), tc.left);
        EXPECT_EQ(node_bdlist_count(children_[1].bounds), tc.left);
        // Either way the first child's node LP has x2 <= 3.
        EXPECT_EQ(raw()->data->ub[2], 3.0);
    }
}

TEST_F(MakeChildren, SingleColumnCutsOnIntegersBecomeBounds) {
    struct tcase {
        const char* what;
        int col;
        char sense;
        double coef, rhs;
        std::int32_t left;
        char kind;  // bound kind made ('-' none)
        double value;
    };
    const tcase cases[] = {
        {"2x <= 6 is x <= 3", 0, 'L', 2.0, 6.0, 0, 'U', 3.0},
        {"2x <= 7 stays a cut", 0, 'L', 2.0, 7.0, 1, '-', 0.0},
        {"2x = 6 fixes x at 3", 0, 'E', 2.0, 6.0, 0, 'B', 3.0},
        {"a continuous column keeps its cut", 3, 'L', 2.0, 6.0, 1, '-', 0.0},
    };
    for (const tcase& tc : cases) {
        SCOPED_TRACE(tc.what);
        branch_child ch{};
        branch_child_reset(&ch);
        ASSERT_EQ(cpool_create(raw_env(), 4, 16, kCutDupNone, 0, nullptr, &ch.cuts), 0);
        int ind = tc.col, dup = 0, pos = 0, rejected = 0;
        double val = tc.coef;
        ASSERT_EQ(cpool_add_cut_to_pool(raw_env(), ch.cuts, kCutLocal, 0, 1, tc.sense, tc.rhs, kCutNoRatioLimit,
                                        &ind, &val, &dup, &pos, &rejected),
                  0);
        std::int32_t left = -1;
        ASSERT_EQ(branch_cuts_to_bounds(raw_env(), &ch, types_, nullptr, nullptr, &left), 0);
        EXPECT_EQ(left, tc.left);
        std::int32_t lpos = -1, upos = -1;
        node_bdlist_find_lu(ch.bounds, tc.col, &lpos, &upos, clk_dummy_counter());
        if (tc.kind == '-') {
            EXPECT_EQ(node_bdlist_count(ch.bounds), 0);
        } else {
            ASSERT_GE(upos, 0);
            EXPECT_EQ(ch.bounds->value[upos], tc.value);
            EXPECT_EQ(lpos >= 0, tc.kind == 'B');
        }
        cpool_free(raw_env(), &ch.cuts);
        node_bdlist_free(raw_env(), &ch.bounds);
    }
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

// A branching whose child is the node itself (the point lies below the
// node's bound on the branching column) is replaced by a domain split that
// shrinks both children; with every integer column fixed nothing can divide
// the node and the search is told so, instead of looping or dropping it.
TEST_F(MakeChildren, AChildEqualToItsParentIsNeverMade) {
    struct tcase {
        const char* what;
        double value;       // the branching value on x0, bounds [1, 10]
        bool fix_others;    // x1 and x2 fixed at 1, x0 at 1 too
        double sibling;     // the down child's estimate
        int rc, replaced;
        std::int32_t column;  // of the children after the catch
        double cutoff = 1e75;
    };
    // A down child beyond the cutoff is a side the rule's trial settled
    // after the solve, fixing x0 at the node: the up child is the node
    // under that bound, whose point moves, not the node itself.
    const tcase cases[] = {
        {"a proper branch is left alone", 3.5, false, 1.0, 0, 0, 0},
        {"up child equal to the node: domain split", 0.5, false, 1.0, 0, 1, 0},
        {"down child equal to the node: domain split", 10.5, false, 1.0, 0, 1, 0},
        {"a sibling the trial cut off: left alone", 0.5, false, 1e75, 0, 0, 0},
        // The node's reduced costs fixed x0 under a cutoff another thread
        // had just found: the sibling is beyond that cutoff.
        {"a sibling beyond the cutoff: left alone", 0.5, false, 5.0, 0, 0, 0, 4.0},
        {"a sibling below the cutoff: domain split", 0.5, false, 3.0, 0, 1, 0, 4.0},
        {"nothing left to divide", 0.5, true, 1.0, ZLMERR_SUBPROB_SOLVE, 1, -1},
        {"nothing left to divide, a sibling cut off", 0.5, true, 1e75, 0, 0, 0},
        {"nothing left to divide, a sibling beyond the cutoff", 0.5, true, 5.0, 0, 0, 0, 4.0},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fix_others) {
            const int idx[] = {0, 1, 2, 0, 1, 2};
            const char lu[] = {'U', 'U', 'U', 'L', 'L', 'L'};
            const double bd[] = {1, 1, 1, 1, 1, 1};
            ASSERT_EQ(ZLMchgbds(env_, lp_, 6, idx, lu, bd), 0);
            ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        }
        set(0, 'U', 0, 7, c.value, 1.0);
        set(1, 'D', 0, 8, c.value, c.sibling);
        count_ = 2;
        int replaced = -1;
        const int rc = branch_catch_same_as_parent(raw_env(), raw(), controls(), types_, nullptr, c.cutoff,
                                                   &children_, &cap_, &count_, &replaced);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(replaced, c.replaced);
        if (c.rc != 0) {
            EXPECT_EQ(count_, 0);
            continue;
        }
        ASSERT_EQ(count_, 2);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(children_[k].column, c.column);
        }
        if (c.replaced == 0) {
            EXPECT_EQ(children_[0].value, c.value);
            continue;
        }
        // The split lies strictly inside x0's domain, so each child
        // changes the node.
        for (int k = 0; k < 2; ++k) {
            EXPECT_GT(children_[k].value, 1.0);
            EXPECT_LT(children_[k].value, 10.0);
        }
        // The replaced children were announced gone.
        EXPECT_NE(std::find(g_deleted.begin(), g_deleted.end(), 7), g_deleted.end());
        g_deleted.clear();
    }
}

// min -5 x1 + x2 - 4 x3 - 2 x4 - 2 x5 - 4 x6 with x6 = f(x5) piecewise
// linear: at a node whose point had the binary x3 at 0.58, reliability
// branching's trial cut off x3's up side and fixed it at 0 in the node;
// the down child, now the node under that bound, was taken for the node
// itself, no other column was left to split, and the search failed with
// 3019. The optimum is -40.5 (brute force over x1, x2, x3 with an LP each).
TEST(MakeChildrenSolve, AChildTheTrialsFixedIsSolvedNotRefused) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "pwl");
        const double obj[6] = {-5, 1, -4, -2, -2, -4}, lb[6] = {0, 0, 0, 0, -2, -20}, ub[6] = {3, 1, 1, 6, 3, 20};
        ASSERT_EQ(ZLMnewcols(env, lp, 6, obj, lb, ub, "IBBCCC", nullptr), 0);
        const std::vector<std::vector<double>> a = {
            {0, 0, 3, 5, 1, -5}, {0, 4, 1, -4, 4, 0}, {5, -5, 0, -5, 1, -4}, {-1, -5, -3, -2, -1, 3}};
        const double rhs[4] = {-2.5, -13, -20.75, -6};
        const char sense[4] = {'G', 'L', 'G', 'E'};
        for (int i = 0; i < 4; ++i) {
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < 6; ++j)
                if (a[i][j] != 0) ind.push_back(j), val.push_back(a[i][j]);
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs[i], &sense[i], &beg, ind.data(),
                                 val.data(), nullptr, nullptr),
                      0);
        }
        const double bx[2] = {1, 2}, by[2] = {2, 5};
        ASSERT_EQ(ZLMaddpwl(env, lp, 5, 4, -1, -5, 2, bx, by, nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
        double v = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &v), 0);
        EXPECT_NEAR(v, -40.5, 1e-6);
        std::vector<double> x(6);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 5), 0);
        double value = 0;
        for (int j = 0; j < 6; ++j) {
            value += obj[j] * x[j];
            EXPECT_GE(x[j], lb[j] - 1e-6);
            EXPECT_LE(x[j], ub[j] + 1e-6);
        }
        EXPECT_NEAR(value, -40.5, 1e-6);
        for (int j : {0, 1, 2}) {
            EXPECT_NEAR(x[j], std::round(x[j]), 1e-5);
        }
        for (int i = 0; i < 4; ++i) {
            double act = 0;
            for (int j = 0; j < 6; ++j) act += a[i][j] * x[j];
            if (sense[i] == 'G') {
                EXPECT_GE(act, rhs[i] - 1e-6) << "row " << i;
            } else if (sense[i] == 'L') {
                EXPECT_LE(act, rhs[i] + 1e-6) << "row " << i;
            } else {
                EXPECT_NEAR(act, rhs[i], 1e-6) << "row " << i;
            }
        }
        // f: slope -1 before (1, 2), through (2, 5), slope -5 after.
        const double x5 = x[4];
        const double f = x5 <= 1 ? 2 - (1 - x5) * -1 : x5 <= 2 ? 2 + 3 * (x5 - 1) : 5 - 5 * (x5 - 2);
        EXPECT_NEAR(x[5], f, 1e-6);
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::miptest
