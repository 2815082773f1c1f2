// Nodes without a usable fractional point: assignment exclusion (its
// children split the integer points exactly), the first violated set, and
// the outcomes of the treatment of relaxations without a feasible point,
// among them the feasibility MIP of an unbounded node.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "branch_fixture.hpp"
#include "division_fixture.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/locks.hpp"

namespace zelmo {
extern int bc_test_run_search;
}  // namespace zelmo

namespace zelmo::heurtest {
namespace {

using divtest::box_points;
using divtest::expect_partition;

class NoPoint : public BranchTest {
protected:
    void TearDown() override {
        if (children_ != nullptr) branch_children_free(env_, &children_, cap_);
        bc_test_run_search = 0;
        BranchTest::TearDown();
    }
    int exclude(const std::string& types) {
        controls_->infeas_count = 0;
        return branch_exclude_assignment(env_, node_lp(), controls_, types.c_str(), nullptr, &children_, &cap_,
                                         &count_);
    }
    int treat(int* state, const sos_data* sets, int pending = 0) {
        sos_ind_args a{raw(), node_lp(), raw()->mip, nullptr, raw()->data->ctype, sets, nullptr, pending};
        return branch_sos_indicator(env_, state_, controls_, &a, state, &children_, &cap_, &count_);
    }

    branch_child* children_ = nullptr;
    std::int32_t cap_ = 0, count_ = 0;
};

TEST_F(NoPoint, ExcludingAnAssignment) {
    struct tcase {
        const char* what;
        Vec lb, ub, x;
        std::string types;
        double rhs;  // of the cut; NaN: no cut
    };
    const double none = std::nan("");
    Vec ten_x(10, 0.0);
    ten_x[1] = ten_x[4] = ten_x[8] = 1.0;
    const tcase cases[] = {
        {"three ones among ten binaries", Vec(10, 0.0), Vec(10, 1.0), ten_x, std::string(10, 'B'), 2.0},
        {"integers at their bounds, one fixed", {0, 2, 3}, {4, 6, 3}, {0, 6, 3}, "IIB", 5.0},
        {"general integer inside its domain", {0, 0}, {10, 10}, {2.7, 5.2}, "IC", none},
    };
    for (const tcase& tc : cases) {
        SCOPED_TRACE(tc.what);
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        const int n = static_cast<int>(tc.lb.size());
        lp_ = make_problem(Vec(n, 1.0), tc.lb, tc.ub, tc.types.c_str(), {}, "", {});
        attach_search();
        std::copy(tc.x.begin(), tc.x.end(), controls_->node_x);
        controls_->next_seqnum = 3;
        ASSERT_EQ(exclude(tc.types), 0);
        ASSERT_EQ(count_, 2);
        const branch_child& fix = children_[0];
        const branch_child& cut = children_[1];
        if (!std::isnan(tc.rhs)) {
            EXPECT_EQ(fix.kind, 'A');
            EXPECT_EQ(cut.kind, 'A');
            ASSERT_NE(cut.cuts, nullptr);
            ASSERT_EQ(cut.cuts->count, 1);
            EXPECT_NEAR(cut_get_rhs(cut.cuts->items[0]), tc.rhs, 1e-12);
            // Every unfixed column is fixed in the first child.
            int unfixed = 0;
            for (int j = 0; j < n; ++j) unfixed += tc.ub[j] > tc.lb[j] ? 1 : 0;
            EXPECT_EQ(fix.bounds->count, unfixed);
        } else {
            // Nothing at a bound: the general integer at 2.7 is split 2 / 3.
            ASSERT_EQ(fix.bounds->count, 1);
            ASSERT_EQ(cut.bounds->count, 1);
            EXPECT_EQ(fix.bounds->kind[0], 'U');
            EXPECT_EQ(fix.bounds->value[0], 2.0);
            EXPECT_EQ(cut.bounds->kind[0], 'L');
            EXPECT_EQ(cut.bounds->value[0], 3.0);
        }
        expect_partition(fix, cut, box_points(tc.lb, tc.ub, [](const Vec&) { return true; }));
        // A node with an infeasibility is left alone.
        controls_->infeas_count = 1;
        count_ = 0;
        ASSERT_EQ(branch_exclude_assignment(env_, node_lp(), controls_, tc.types.c_str(), nullptr, &children_,
                                            &cap_, &count_),
                  0);
        EXPECT_EQ(count_, 0);
    }
}

TEST_F(NoPoint, CutsBecomingBoundsLeaveThePoolUnlocked) {
    // A one-column exclusion cut on an integer becomes a bound when the
    // children are made; the pool must be free for the next node.
    lp_ = make_problem({1, 1}, {0, 2}, {1, 2}, "BI", {}, "", {});
    attach_search();
    controls_->node_x[0] = 1.0, controls_->node_x[1] = 2.0;
    ASSERT_EQ(exclude("BI"), 0);
    ASSERT_EQ(count_, 2);
    cut_pool* pool = children_[1].cuts;
    ASSERT_NE(pool, nullptr);
    std::int32_t left = -1;
    ASSERT_EQ(branch_cuts_to_bounds(env_, &children_[1], "BI", nullptr, nullptr, &left), 0);
    EXPECT_EQ(left, 0);
    ASSERT_NE(children_[1].bounds, nullptr);
    EXPECT_GT(children_[1].bounds->count, 0);
    ASSERT_EQ(pthread_rwlock_trywrlock(&pool->lock->lock), 0);
    ASSERT_EQ(pthread_rwlock_unlock(&pool->lock->lock), 0);
    ASSERT_EQ(pthread_rwlock_tryrdlock(&pool->lock->lock), 0);
    ASSERT_EQ(pthread_rwlock_unlock(&pool->lock->lock), 0);
}

TEST_F(NoPoint, FirstViolatedSetAtThePointOrTheBounds) {
    divtest::one_set s('1', {0, 1, 2});
    lp_ = make_problem({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, "CCC", {}, "", {});
    attach_search();
    controls_->node_x[0] = 0.0, controls_->node_x[1] = 0.0, controls_->node_x[2] = 0.0;
    // The point satisfies the set; the upper bounds do not.
    ASSERT_EQ(branch_sos_first_violated(env_, node_lp(), controls_, &s.data, 1, &children_, &cap_, &count_), 0);
    ASSERT_EQ(count_, 2);
    EXPECT_EQ(children_[0].kind, 'L');
    EXPECT_EQ(children_[1].kind, 'R');
    EXPECT_EQ(controls_->node_x[2], 1.0);  // the bounds replaced the point
    // Points with at most one nonzero member: the children split them.
    std::vector<Vec> pts;
    for (const Vec& x : box_points({0, 0, 0}, {1, 1, 1}, [](const Vec& x) {
             return std::accumulate(x.begin(), x.end(), 0.0) <= 1.0;
         }))
        pts.push_back(x);
    // The all-zero point lies in both; every other point in exactly one.
    for (const Vec& x : pts) {
        const int in = divtest::in_child(children_[0], x) + divtest::in_child(children_[1], x);
        const int expected = x == Vec({0, 0, 0}) ? 2 : 1;
        EXPECT_EQ(in, expected);
    }
    // Upper bounds that keep the set satisfied: no children.
    node_lp()->data->ub[1] = node_lp()->data->ub[2] = 0.0;
    ASSERT_EQ(branch_sos_first_violated(env_, node_lp(), controls_, &s.data, 0, &children_, &cap_, &count_), 0);
    EXPECT_EQ(count_, 0);
}

TEST_F(NoPoint, OutcomesOfNodesWithoutAFeasiblePoint) {
    struct tcase {
        const char* what;
        int node_state;
        int populate_phase;
        int root_decides;
        int pending;
        int status, state_after;
    };
    const tcase cases[] = {
        // Nothing proved and nothing to divide: the search ends as a failure
        // without a solution, not in an error.
        {"nothing to divide at defaults", 3, -1, 0, 0, ZLMMIP_FAIL_INFEAS, 3},
        {"populate phase II makes the node infeasible", 3, 2, 0, 0, 0, 1},
        {"handed-over node stays", 5, -1, 0, 0, 0, 5},
        {"the root decides", 3, -1, 1, 0, 0, 3},
        {"a pending error is returned", 3, -1, 0, 1217, 1217, 3},
    };
    for (const tcase& tc : cases) {
        SCOPED_TRACE(tc.what);
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        // Every integer fixed: nothing can be divided.
        lp_ = make_problem({1, 1}, {2, 0}, {2, 4}, "IC", {{1, 1}}, "G", {3});
        attach_search();
        solve_node();
        // The node was classified by its relaxation's own point (a stale
        // one, which the re-solve moves, hands the node back instead).
        ASSERT_EQ(lp_get_x(env_, node_lp(), controls_->node_x, 0, 1), 0);
        state_->pool_filter_phase = tc.populate_phase;
        ASSERT_EQ(param_set_int(env_, 2123, tc.root_decides), 0);
        controls_->infeas_count = 1;
        int node_state = tc.node_state;
        EXPECT_EQ(treat(&node_state, nullptr, tc.pending), tc.status);
        EXPECT_EQ(node_state, tc.state_after);
        EXPECT_EQ(count_, 0);
    }
    // Crossed bounds: infeasible, no children, status 0.
    node_lp()->data->lb[1] = 5.0;
    int node_state = 3;
    EXPECT_EQ(treat(&node_state, nullptr), 0);
    EXPECT_EQ(node_state, 1);
    // An unfixed integer gets a domain split.
    if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
    lp_ = make_problem({1, 1}, {0, 0}, {6, 4}, "IC", {{1, 1}}, "G", {3});
    attach_search();
    solve_node();
    controls_->infeas_count = 0;
    node_state = 3;
    EXPECT_EQ(treat(&node_state, nullptr), 0);
    EXPECT_EQ(count_, 2);
    EXPECT_EQ(controls_->infeas_count, 1);
    EXPECT_EQ(node_state, 3);
}

// A node without a usable point whose relaxation, solved again from its
// basis, proves it empty or stops at the cutoff is dropped, bounded or not:
// with every integer fixed nothing is left to divide, and the search ended
// in error 3019 with its optimum in hand (a new incumbent's cutoff had
// tightened the node's bounds since its solve).
TEST_F(NoPoint, NodeSolvedAgainToAProofIsDropped) {
    const double cutoffs[] = {2.5, 1e75};
    for (double cutoff : cutoffs) {
        SCOPED_TRACE(cutoff);
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        lp_ = make_problem({1, 1}, {2, 0}, {2, 4}, "IC", {{1, 1}}, "G", {3});
        attach_search();
        solve_node();
        ASSERT_DOUBLE_EQ(controls_->node_objective, 3.0);
        // Since the solve: x1, basic at 1, held to 0.5 (x0 + x1 >= 3 cannot
        // hold any more), and the cutoff.
        inc_set_user_cutoff(env_, state_->incumbents, cutoff);
        node_lp()->data->ub[1] = 0.5;
        controls_->infeas_count = 1;
        int node_state = 3;
        EXPECT_EQ(treat(&node_state, nullptr), 0);
        EXPECT_TRUE(node_lp()->status == ZLM_STAT_INFEASIBLE || lp_status_obj_limit(node_lp()) != 0)
            << node_lp()->status;
        EXPECT_EQ(node_state, 1);
        EXPECT_EQ(count_, 0);
    }
}

// y free upwards with cost -1 makes the relaxation unbounded; the set is
// satisfied at the bounds so that only the feasibility question remains.
class UnboundedNode : public NoPoint {
protected:
    void build(double twice_x_rhs, char sense, const char* xtype, bool presolve = false) {
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        std::string types = std::string("CC") + xtype;
        lp_ = make_problem({0, 0, 0, -1}, {0, 0, 0, 0}, {1, 0, 10, 1e20}, (types + "C").c_str(),
                           {{0, 0, 2, 0}, {1, 0, 0, -1}}, std::string(1, sense) + "L", {twice_x_rhs, 0});
        attach_search();
        zlmlp* node = node_lp();
        // Without presolve the primal simplex ends on a feasible point.
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_PREIND, presolve ? 1 : 0), 0);
        ASSERT_EQ(lpopt_solve_primal(env_, node, nullptr), 0);
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_PREIND, 1), 0);
        ASSERT_NE(lp_status_unbounded(node), 0);
        state_->best_bound = -1e75;
    }
};

TEST_F(UnboundedNode, IntegralPointProvesUnboundedness) {
    divtest::one_set s('1', {0, 1});
    build(2, 'E', "I");
    int node_state = 3;
    controls_->infeas_count = 0;
    ASSERT_EQ(param_set_int(env_, 2113, 1), 0);
    EXPECT_EQ(treat(&node_state, &s.data), ZLMMIP_UNBOUNDED);
    EXPECT_EQ(count_, 0);
}

// 2x = 1 without presolve: the primal simplex ends on x = 0.5, a feasible
// point the set check passes, and so do the upper bounds, which are
// integral. The set check writes those bounds over the point, which once
// passed for an integral one there, and the node answered unbounded for a
// problem without any integral point; the feasibility MIP decides it.
TEST_F(UnboundedNode, FractionalPointBesideIntegralBoundsIsNoProof) {
    divtest::one_set s('1', {0, 1});
    build(1, 'E', "I");
    ASSERT_EQ(lp_get_x(env_, node_lp(), controls_->node_x, 0, 3), 0);
    ASSERT_DOUBLE_EQ(controls_->node_x[2], 0.5);
    controls_->infeas_count = 0;
    ASSERT_EQ(param_set_int(env_, 2113, 1), 0);
    int node_state = 3;
    EXPECT_EQ(treat(&node_state, &s.data), 0);
    EXPECT_EQ(node_state, 1);
    EXPECT_EQ(count_, 0);
    EXPECT_DOUBLE_EQ(controls_->node_x[2], 0.5);
}

TEST_F(UnboundedNode, InfeasibleFeasibilityMipLeavesTheDisplayLevel) {
    // With presolve on the relaxation ends without a point: the feasibility
    // MIP must decide (2x = 1 has no integer solution).
    divtest::one_set s('1', {0, 1});
    build(1, 'E', "I", true);
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_MIPDISPLAY, 3), 0);
    controls_->infeas_count = 0;
    ASSERT_EQ(param_set_int(env_, 2113, 1), 0);
    int node_state = 3;
    const int status = treat(&node_state, &s.data);
    // The sub-MIP builder already proves 2x = 1 infeasible in integers.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(node_state, 1);
    EXPECT_EQ(count_, 0);
    int display = -1;
    ASSERT_EQ(param_get_int(env_, ZLM_PARAM_MIPDISPLAY, &display), 0);
    EXPECT_EQ(display, 3);
}

// A whole solve without presolve: the relaxation is unbounded (y = min(e, -3)
// only bounds y from above and y costs 5), and the problem has a quadratic
// row, so the node without a point is not solved again. Its unbounded
// outcome once was cleared before that test, and the node, left without
// any status, was taken for an infeasible one: the problem was called
// infeasible while its optimum is -99.
TEST(UnboundedNodeSolve, QuadraticRowKeepsTheUnboundedOutcome) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "unbounded_node");
    ASSERT_NE(lp, nullptr);
    const double inf = ZLM_INFBOUND;
    const Vec obj = {-3, 5, 0, 4, 3, -2, 2, 5}, lb = {0, -inf, -inf, -inf, 0, 0, 0, -inf},
              ub = {3, inf, inf, inf, 2, 1, 1, inf};
    const char* types = "IIIICBBC";
    ASSERT_EQ(ZLMnewcols(env, lp, 8, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
    struct row {
        std::vector<int> ind;
        Vec val;
        char sense;
        double rhs, range;
    };
    // Three ranged rows -2 <= x <= 2; the entry of 1e-7 is part of the case.
    const std::vector<row> rows = {{{1}, {1}, 'R', -2, 4},
                                   {{2}, {1}, 'R', -2, 4},
                                   {{3}, {1}, 'R', -2, 4},
                                   {{1, 3, 4, 5, 6}, {1, -2, 1e-7, -2, 4}, 'L', 0, 0}};
    for (const row& r : rows) {
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(r.ind.size()), &r.rhs, &r.sense, &beg, r.ind.data(),
                             r.val.data(), nullptr, nullptr),
                  0);
        if (r.sense == 'R') {
            const int at = ZLMgetnumrows(env, lp) - 1;
            ASSERT_EQ(ZLMchgrngval(env, lp, 1, &at, &r.range), 0);
        }
    }
    // 2 x1 - 4 x5 + 3 x6 + 2 x0^2 - x0 x2 + 2 x2^2 <= 33
    const std::vector<int> qlin = {1, 5, 6}, qi = {0, 2, 2}, qj = {0, 0, 2};
    const Vec qlv = {2, -4, 3}, qv = {2, -1, 2};
    ASSERT_EQ(ZLMaddqconstr(env, lp, 3, 3, 33, 'L', qlin.data(), qlv.data(), qi.data(), qj.data(), qv.data(), nullptr),
              0);
    // x6 = 0 -> 3 x0 + 4 x1 - 3 x4 + 2 x5 <= 15
    const std::vector<int> iind = {0, 1, 4, 5};
    const Vec ival = {3, 4, -3, 2};
    ASSERT_EQ(ZLMaddindconstr(env, lp, 6, 1, 4, 15, 'L', iind.data(), ival.data(), nullptr), 0);
    // x7 = min(-3 x2 + 4 x3 + 3 x4 - 4 x6, -3)
    const std::vector<int> mind = {2, 3, 4, 6};
    const Vec mval = {-3, 4, 3, -4};
    const int mbeg = 0;
    ASSERT_EQ(ZLMEaddminexpr(env, lp, 7, 1, 4, &mbeg, -3, mind.data(), mval.data(), nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    double objval = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &objval), 0);
    EXPECT_NEAR(objval, -99, 1e-5);
    Vec x(8);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 7), 0);
    // The point against the model itself.
    const double tol = 1e-5;
    double cost = 0;
    for (int j = 0; j < 8; ++j) {
        cost += obj[j] * x[j];
        EXPECT_GE(x[j], lb[j] - tol) << j;
        EXPECT_LE(x[j], ub[j] + tol) << j;
        if (types[j] != 'C') {
            EXPECT_NEAR(x[j], std::round(x[j]), tol) << j;
        }
    }
    EXPECT_NEAR(cost, objval, 1e-5);
    for (const row& r : rows) {
        double a = 0;
        for (std::size_t k = 0; k < r.ind.size(); ++k) a += r.val[k] * x[r.ind[k]];
        const double upper = r.sense == 'R' ? r.rhs + r.range : r.rhs;
        const double lower = r.sense == 'R' ? r.rhs : -inf;
        EXPECT_GE(a, lower - tol);
        EXPECT_LE(a, upper + tol);
    }
    EXPECT_LE(2 * x[1] - 4 * x[5] + 3 * x[6] + 2 * x[0] * x[0] - x[0] * x[2] + 2 * x[2] * x[2], 33 + tol);
    if (x[6] < 0.5) {
        EXPECT_LE(3 * x[0] + 4 * x[1] - 3 * x[4] + 2 * x[5], 15 + tol);
    }
    EXPECT_NEAR(x[7], std::min(-3 * x[2] + 4 * x[3] + 3 * x[4] - 4 * x[6], -3.0), tol);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// Random models on which a node with every integer column fixed kept a
// relaxation point the search could not use and nothing to divide: the
// search ended in error 3019 although each model has an optimum. It must
// end without an error, either optimal at the optimum or as a failure
// that keeps a feasible incumbent no worse than the start it was given.
TEST(UndividableNodeSolve, EndsWithoutAnErrorAndKeepsItsIncumbent) {
    struct drawn {
        const char* text;
        Vec start;  // an optimum
        double optimum;
    };
    const std::vector<drawn> cases = {
        {"Minimize\n obj: - 4 x1 + 3 x2 - 4 x3 + 4 x4 + 4 x5 + x6 + x7 + 5 x8 + [ 3 x1 ^2 + 3 x2 ^2 ] / 2\n"
         "Subject To\n c1: - 4 x4 - 4 x5 - x7 - 3 x8 >= -2\n c2: - 3 x1 + 3 x2 + 2 x3 - x5 - 2 x8 >= 2\n"
         " c3: 2 x1 + x2 - 2 x4 - 3 x7 <= 7\n"
         " q1: - 4 x1 - 3 x3 + x5 - 2 x6 + x7 + x8 + [ x2 ^2 + 0 x5 * x2 + 3 x5 ^2 ] <= -11.5\n"
         " i1: x5 = 1 -> - 4 x1 + x2 - 4 x4 <= -6\n"
         "Bounds\n -2 <= x1 <= 1\n -2 <= x2 <= 1\n 0 <= x3 <= 5\n -1 <= x4 <= 3\n 0 <= x5 <= 1\n"
         " 0 <= x6 <= 4\n -20 <= x7 <= 20\n x8 Free\nBinaries\n x5\nGenerals\n x1 x2\n"
         "Pwl\n #0: x7 = x6 -7 (1, -2) (3, -4) 5\n #1: x8 = x1 -1 (0, 0) 1\nEnd\n",
         {0, -1, 5, -1, 0, 1, -2, 0}, -26.5},
    };
    for (const drawn& c : cases) {
        const std::string file = ::testing::TempDir() + "undividable_node.lp";
        {
            FILE* f = std::fopen(file.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(c.text, f);
            std::fclose(f);
        }
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ASSERT_NE(env, nullptr);
        ZLMLPptr lp = ZLMcreateprob(env, &st, "undividable");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        std::remove(file.c_str());
        const int n = ZLMgetnumcols(env, lp);
        ASSERT_EQ(n, static_cast<int>(c.start.size()));
        std::vector<int> ind(static_cast<std::size_t>(n));
        std::iota(ind.begin(), ind.end(), 0);
        const int beg = 0, effort = ZLM_MIPSTART_AUTO;
        ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, n, &beg, ind.data(), c.start.data(), &effort, nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        EXPECT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL || stat == ZLMMIP_FAIL_FEAS) << stat;
        double objval = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &objval), 0);
        EXPECT_LE(objval, c.optimum + 1e-5);
        EXPECT_GE(objval, c.optimum - 1e-5);
        // The point against the model's rows, as the problem itself checks them.
        Vec x(static_cast<std::size_t>(n)), slack(static_cast<std::size_t>(ZLMgetnumrows(env, lp)));
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
        double worst = 0;
        ASSERT_EQ(ZLMgetrowinfeas(env, lp, x.data(), slack.data(), 0, ZLMgetnumrows(env, lp) - 1), 0);
        for (double v : slack) worst = std::max(worst, std::fabs(v));
        EXPECT_LE(worst, 1e-5);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::heurtest
