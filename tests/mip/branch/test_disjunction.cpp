// Disjunction branching: the knapsack cover of a tableau row against a
// sorted greedy reference, and the children of random fractional nodes
// under hidden 2086 (never at its default; when asked, the two children
// together hold every integer point of the box exactly once).
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "branch_fixture.hpp"
#include "division_fixture.hpp"
#include "env/params.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/queries.hpp"

namespace zelmo::heurtest {
namespace {

// Greedy cover by ascending ratio.
double greedy_cover(std::vector<double> ratio, std::vector<double> cap, double shift, double tol, double* bp) {
    // Sorting indices keeps ratio and cap paired. For ratios 3, 1, 2 with capacities of 1 and
    // shift 1.5, the order is 1, 2, 0: entry 1 is used whole (rise 1, need 0.5), then entry 2
    // covers the rest at ratio 2, so the rise is 2 and the breakpoint 2.
    std::vector<std::size_t> order(ratio.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ratio[a] < ratio[b]; });
    double need = shift, rise = 0;
    *bp = 1e75;
    for (std::size_t k : order) {
        // An entry with room 1e75 ends the loop here, so its capacity is not multiplied into the
        // rise. A need within tol adds no cost, but the entry that closes it still sets the
        // breakpoint.
        if (cap[k] >= need) {
            if (need > tol) rise += need * ratio[k];
            *bp = ratio[k];
            return rise;
        }
        rise += cap[k] * ratio[k];
        need -= cap[k];
    }
    // The capacities ran out, or there were no entries. A need above tol cannot be covered and
    // yields 1e75; a smaller rest counts as covered.
    return need > tol ? 1e75 : rise;
}

TEST(KnapsackDegradation, MatchesTheGreedyCover) {
    struct tcase {
        std::vector<double> ratio, cap;
        double shift, rise;
    };
    const tcase cases[] = {
        {{3, 1, 2}, {1, 1, 1}, 1.5, 2.0},  // 1 whole, half at 2
        {{3, 1, 2}, {1, 1, 1}, 3.5, 1e75},  // not enough room
        {{3, 1, 2}, {1, 1, 1}, 3.0, 6.0},
        {{2, 2, 2}, {1, 1, 1}, 2.5, 5.0},   // ties
        {{0, 5}, {1e75, 1}, 4.0, 0.0},     // a free entry of unbounded room
        {{}, {}, 1.0, 1e75},
    };
    for (const tcase& tc : cases) {
        // The table is const and the call takes writable arrays, hence the copies. The shift goes
        // in negated, while the reference works with its positive size.
        std::vector<double> r = tc.ratio, c = tc.cap;
        std::vector<std::int32_t> cols(r.size());
        double bp = 0;
        EXPECT_DOUBLE_EQ(branch_knapsack_degradation(0, static_cast<std::int64_t>(r.size()), nullptr, &bp, -tc.shift,
                                                     1e-9, cols.data(), r.data(), c.data(), nullptr),
                         tc.rise);
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 4.0);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 1 + trial % 17;
        std::vector<double> r(n), c(n);
        // Rounding down to halves leaves eight possible ratios, 0 to 3.5, so ties are common among
        // up to 17 entries.
        for (int k = 0; k < n; ++k) r[k] = std::floor(u(rng) * 2) / 2, c[k] = u(rng);
        const double shift = u(rng) * n / 2;
        double bp_ref = 0, bp = 0;
        // The reference runs first, on its own copies, because the call below gets writable
        // pointers to r and c.
        const double ref = greedy_cover(r, c, shift, 1e-9, &bp_ref);
        std::vector<std::int32_t> cols(n);
        std::iota(cols.begin(), cols.end(), 0);
        const double got = branch_knapsack_degradation(0, n, nullptr, &bp, -shift, 1e-9, cols.data(), r.data(),
                                                       c.data(), nullptr);
        ASSERT_NEAR(got, ref, 1e-9 * std::max(1.0, ref)) << trial;
        // Exact equality works because the reference breakpoint is a ratio copied unchanged, and
        // tied entries share one value whichever is taken last.
        if (ref < 1e75) {
            EXPECT_EQ(bp, bp_ref) << trial;
        }
    }
}

class Disjunction : public BranchTest {
protected:
    void TearDown() override { BranchTest::TearDown(); }
};

TEST_F(Disjunction, ChildrenHoldEveryIntegerPointOnce) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coef(-3, 5);
    int combined = 0;
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        // Freed at the top because a trial may leave through continue with lp_ still set.
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        const int n = 4, m = 3;
        Vec obj(n), lb(n, 0.0), ub(n, 3.0);
        // The remainder keeps its sign in C++: a draw of 5 gives 2 and cost -3, a draw of -2 gives
        // -2 and cost 1. Costs therefore lie in [-3, 1].
        for (double& o : obj) o = -1.0 - coef(rng) % 3;
        std::vector<Vec> rows(m, Vec(n));
        Vec rhs(m);
        for (int i = 0; i < m; ++i) {
            for (double& a : rows[i]) a = coef(rng);
            // Right-hand sides end in .5 while the coefficients are integers, so a row that is
            // tight at the node's solution forces some column to be fractional.
            rhs[i] = 2.5 + (trial % 5);
        }
        lp_ = make_problem(obj, lb, ub, "IIII", rows, "LLL", rhs);
        attach_search();
        zlmlp* node = solve_node();
        if (node->status != ZLM_STAT_OPTIMAL) continue;
        std::int32_t count = 0;
        ASSERT_EQ(node_fractional_summary(env_, node, "IIII", 1, &count, &controls_->infeas_sum, 1e-6,
                                          controls_->cand, controls_->cand_value),
                  0);
        if (count == 0) continue;
        // The selection below reads the node's state from the controls, so the counts, candidates
        // and node_x are filled in before it.
        controls_->frac_count = count;
        controls_->ind_count = 0;
        ASSERT_EQ(lp_get_x(env_, node, controls_->node_x, 0, n - 1), 0);
        controls_->s.var_select = 1;
        for (long long mode : {0LL, -1LL}) {
            ASSERT_EQ(param_set_long(env_, 2086, mode), 0);
            double inc = 0, best = 0;
            int floor = 0, decided = 0, nchildren = 0;
            ASSERT_EQ(branch_select_var(env_, state_, node, raw()->mip, "IIII", nullptr, 1.0, nullptr, &inc, &floor,
                                        &best, &decided, 0, 1, 100, &controls_->branch_children,
                                        &controls_->cb_child_capacity, &nchildren),
                      0);
            ASSERT_EQ(nchildren, 2);
            // The references are taken after the call, since it receives the address of the array
            // pointer and its capacity and could replace the array.
            const branch_child& a = controls_->branch_children[0];
            const branch_child& b = controls_->branch_children[1];
            if (mode == 0) {
                // The default never tries the combination.
                EXPECT_NE(a.kind, 'C');
                EXPECT_NE(b.kind, 'C');
            }
            combined += a.kind == 'C' && b.kind == 'C' ? 1 : 0;
            // The predicate accepts everything, so the children are checked on the full box of 4^4
            // = 256 points, including points that violate rows.
            divtest::expect_partition(a, b, divtest::box_points(lb, ub, [](const Vec&) { return true; }));
            // Both slots are reset before the next mode reuses them; a and b alias them, so this
            // must follow the checks.
            branch_child_set(env_, &controls_->branch_children[0], 'N', -1, 0, -1, 0, 0, 0);
            branch_child_set(env_, &controls_->branch_children[1], 'N', -1, 0, -1, 0, 0, 0);
        }
    }
    // The count is reported, not asserted.
    RecordProperty("combinations", combined);
}

}  // namespace
}  // namespace zelmo::heurtest
