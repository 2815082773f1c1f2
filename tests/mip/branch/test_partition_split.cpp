// Partition rows and domain splits: the chain order of long partitioning
// rows and the cases that keep a row unordered, the two halves of a
// partition row and the split of its integer last member, and the domain
// split of a node without a fractional column; children checked to divide
// the parent's integer points exactly.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "branch_fixture.hpp"
#include "division_fixture.hpp"
#include "env/params.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"

namespace zelmo::heurtest {
namespace {

using divtest::box_points;
using divtest::expect_partition;

// Each test builds a small model, attaches a search, calls one branching routine directly and
// compares the row order, the map or the pair of children it leaves with hand-worked values. The
// model lp_, the search state state_ and the node values controls_->node_x come from the base
// fixture; node_x is written by hand where the split point depends on it, so no relaxation has to
// be solved. Tests that read rows need the row view built after attach_search and before the
// routine under test. Child pairs are finally checked against an enumeration of the parent's
// integer points.
class PartitionSplit : public BranchTest {
protected:
    // The child array is released through env_ with the capacity it was grown to, so this comes
    // before the base fixture's own teardown.
    void TearDown() override {
        if (children_ != nullptr) branch_children_free(env_, &children_, cap_);
        BranchTest::TearDown();
    }
    // n binaries summing to rhs in row 0; then one row x_a + x_b <= 1 per
    // listed pair, and one row over each listed triple.
    void build(int n, double rhs, const std::vector<std::pair<int, int>>& pairs,
               const std::vector<std::vector<int>>& groups = {}) {
        // Row 0 is the equality row under test and has every column in it, so a member's position
        // in the row equals its column index until something reorders it.
        std::vector<Vec> rows{Vec(n, 1.0)};
        std::string sense = "E";
        Vec r{rhs};
        for (auto [a, b] : pairs) {
            Vec row(n, 0.0);
            row[a] = row[b] = 1.0;
            // Coefficients, sense and right-hand side grow together, one entry each per row;
            // make_problem takes them as parallel lists.
            rows.push_back(row), sense += 'L', r.push_back(1.0);
        }
        for (const auto& g : groups) {
            Vec row(n, 0.0);
            for (int j : g) row[j] = 1.0;
            rows.push_back(row), sense += 'L', r.push_back(1.0);
        }
        lp_ = make_problem(Vec(n, 1.0), Vec(n, 0.0), Vec(n, 1.0), std::string(n, 'B').c_str(), rows, sense, r);
        attach_search();
        ASSERT_EQ(mpre_rowview_build(env_, raw(), state_), 0);
    }
    // Returns a copy of the columns in the half-open range from begin to end of row r, in their
    // present order. The copy matters: a list taken before the ordering stays as it was when the
    // row view is rearranged. The casts must match the stored widths, 64-bit offsets and 32-bit
    // columns.
    std::vector<int> row_members(int r) const {
        const auto* b = static_cast<const std::int64_t*>(state_->row_begin.current);
        const auto* e = static_cast<const std::int64_t*>(state_->row_end.current);
        const auto* c = static_cast<const std::int32_t*>(state_->row_col.current);
        return std::vector<int>(c + b[r], c + e[r]);
    }

    // One array serves every case of a test: branch_child_grow and branch_domain_split take it
    // with cap_ by address, and later cases overwrite the children of earlier ones.
    branch_child* children_ = nullptr;
    std::int32_t cap_ = 0, count_ = 0;
};

// Pairs linking the columns of order one after another.
std::vector<std::pair<int, int>> chain_of(const std::vector<int>& order) {
    // An order of k columns gives k - 1 pairs, for example {3, 7, 0} gives (3, 7) and (7, 0);
    // starting at 1 keeps an empty or single-column order free of pairs.
    std::vector<std::pair<int, int>> p;
    for (std::size_t k = 1; k < order.size(); ++k) p.emplace_back(order[k - 1], order[k]);
    return p;
}

TEST_F(PartitionSplit, RowsInChainOrderAndRowsLeftAlone) {
    const std::vector<int> scrambled{3, 7, 0, 9, 4, 1, 8, 2, 6, 5};
    std::vector<int> ten(10), nine(9);
    std::iota(ten.begin(), ten.end(), 0);
    std::iota(nine.begin(), nine.end(), 0);
    // Eight pairs with no link between columns 4 and 5 leave four end points, 0, 4, 5 and 9, so no
    // single walk reaches all ten columns.
    auto two_chains = chain_of({0, 1, 2, 3, 4});
    for (auto p : chain_of({5, 6, 7, 8, 9})) two_chains.push_back(p);
    struct tcase {
        const char* what;
        int n;
        double rhs;
        std::vector<std::pair<int, int>> pairs;
        std::vector<std::vector<int>> groups;
        std::vector<int> order;  // empty: the row is not ordered
    };
    // The walk starts at the end point met last in row order: column 5
    // (position 9) ends the scrambled chain, so it comes first.
    std::vector<int> walked(scrambled.rbegin(), scrambled.rend());
    // Only the first case qualifies. Each of the others changes one thing about a usable chain:
    // its length, a right-hand side off 1 by as little as 1e-9, an extra row over three members,
    // or a missing link.
    const tcase cases[] = {
        {"scrambled chain of ten", 10, 1.0, chain_of(scrambled), {}, walked},
        {"chain of nine is too short", 9, 1.0, chain_of(nine), {}, {}},
        {"right-hand side 1 + 1e-9", 10, 1.0 + 1e-9, chain_of(ten), {}, {}},
        {"three members share a row", 10, 1.0, chain_of(ten), {{2, 3, 4}}, {}},
        {"two separate chains", 10, 1.0, two_chains, {}, {}},
    };
    for (const tcase& tc : cases) {
        SCOPED_TRACE(tc.what);
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        build(tc.n, tc.rhs, tc.pairs, tc.groups);
        const std::vector<int> before = row_members(0);
        ASSERT_EQ(branch_order_partition_rows(env_, raw(), state_), 0);
        const std::int32_t* map = branch_partition_map(state_);
        // A refused row must leave no trace: there is no map at all and the members keep the order
        // they had before the call.
        if (tc.order.empty()) {
            EXPECT_EQ(map, nullptr);
            EXPECT_EQ(row_members(0), before);
            continue;
        }
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(row_members(0), tc.order);
        // Every column of the ordered row maps to its row index, which is 0 here.
        for (int j = 0; j < tc.n; ++j) EXPECT_EQ(map[j], 0);
    }
}

TEST_F(PartitionSplit, PartitionRowHalvesCoverEveryFeasiblePoint) {
    // Five binaries, column 1 fixed at 0 in the node: four unfixed ones.
    for (int fixed : {-1, 1}) {
        SCOPED_TRACE(fixed);
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        build(5, 1.0, {});
        zlmlp* node = node_lp();
        // The column is fixed in the node's own bounds only, so the halves have to be counted from
        // the node and not from the model, where all five members are still free.
        if (fixed >= 0) node->data->ub[fixed] = 0.0;
        ASSERT_EQ(branch_child_grow(env_, &children_, &cap_, 2), 0);
        int written = 0;
        ASSERT_EQ(branch_partition_row(env_, node, state_, "BBBBB", controls_->node_x, &children_[0], 7, 1.5, 0.5,
                                       &children_[1], 8, 0, 2, &written),
                  0);
        ASSERT_EQ(written, 1);
        const branch_child& left = children_[0];
        const branch_child& right = children_[1];
        EXPECT_EQ(left.kind, 'L');
        EXPECT_EQ(right.kind, 'R');
        EXPECT_EQ(left.seqnum, 7);
        EXPECT_EQ(right.seqnum, 8);
        // In both runs column 2 is also the last one the right child fixes.
        EXPECT_EQ(left.column, 2);
        // Five unfixed: the right child fixes the first three, the left
        // child the last two; four unfixed: two and two.
        const std::vector<int> right_fixed = fixed < 0 ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 2};
        const std::vector<int> left_fixed = fixed < 0 ? std::vector<int>{3, 4} : std::vector<int>{3, 4};
        std::vector<int> got_r(right.bounds->column, right.bounds->column + right.bounds->count);
        std::vector<int> got_l(left.bounds->column, left.bounds->column + left.bounds->count);
        EXPECT_EQ(got_r, right_fixed);
        EXPECT_EQ(got_l, left_fixed);
        Vec lb(5, 0.0), ub(5, 1.0);
        if (fixed >= 0) ub[fixed] = 0.0;
        // The feasible points are the unit vectors, five of them or four with column 1 fixed. The
        // one with x0 = 1 must fall to the left child, since the right child fixes column 0, and
        // the one with x3 = 1 to the right child.
        expect_partition(left, right, box_points(lb, ub, [](const Vec& x) {
                             return std::accumulate(x.begin(), x.end(), 0.0) == 1.0;
                         }));
    }
}

TEST_F(PartitionSplit, IntegerLastMemberSplitsItsDomain) {
    struct tcase {
        double lb, ub, x;
        int written;
        double point;
    };
    // The point is half above the value rounded down, so 2.7 gives 2.5 and 4.9 gives 4.5. A value
    // below the domain is first lifted to the lower bound: 0.3 in [2, 5] gives 2.5. The fixed
    // domain [3, 3] cannot be split and writes no children.
    const tcase cases[] = {{0, 5, 2.7, 1, 2.5}, {3, 3, 3, 0, 0}, {0, 5, 4.9, 1, 4.5}, {2, 5, 0.3, 1, 2.5}};
    for (const tcase& tc : cases) {
        SCOPED_TRACE(tc.x);
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        lp_ = make_problem({1, 1, 1}, {0, 0, tc.lb}, {1, 1, tc.ub}, "BBI", {{1, 1, 1}}, "E", {5});
        attach_search();
        ASSERT_EQ(mpre_rowview_build(env_, raw(), state_), 0);
        // The split concerns the row's last member, so the integer column has to stand at the end
        // of row 0 for the cases to mean anything.
        ASSERT_EQ(row_members(0).back(), 2);
        controls_->node_x[2] = tc.x;
        ASSERT_EQ(branch_child_grow(env_, &children_, &cap_, 2), 0);
        // Starting at -1 shows that the routine itself sets the 0 expected for the fixed domain.
        int written = -1;
        ASSERT_EQ(branch_partition_row(env_, node_lp(), state_, "BBI", controls_->node_x, &children_[0], 1, 0.0, 0.5,
                                       &children_[1], 2, 0, 0, &written),
                  0);
        ASSERT_EQ(written, tc.written);
        if (written == 0) continue;
        EXPECT_EQ(children_[0].kind, 'D');
        EXPECT_EQ(children_[1].kind, 'U');
        for (int k : {0, 1}) {
            EXPECT_EQ(children_[k].column, 2);
            EXPECT_DOUBLE_EQ(children_[k].value, tc.point);
        }
        // The filter accepts every point, so the whole box must be divided, not just the points on
        // the row: for [0, 5] split at 2.5, 12 of the 24 points go to each side.
        expect_partition(children_[0], children_[1], box_points({0, 0, tc.lb}, {1, 1, tc.ub}, [](const Vec&) {
                             return true;
                         }));
    }
}

TEST_F(PartitionSplit, RowsEndingInAnIntegerJoinTheMap) {
    // Row 0: binaries and one integer (recorded); row 1: a continuous
    // member (not); row 2: two integers (not).
    lp_ = make_problem({1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}, {1, 1, 4, 1, 3, 3}, "BBIBCI",
                       {{1, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 0}, {0, 0, 1, 0, 0, 1}}, "EEE", {3, 1, 2});
    attach_search();
    // As at the root: the chain ordering first (no long row here), then
    // the pass.
    ASSERT_EQ(branch_order_partition_rows(env_, raw(), state_), 0);
    EXPECT_EQ(branch_partition_map(state_), nullptr);
    ASSERT_EQ(mpre_root_structure_pass(env_, raw(), state_), 0);
    const std::int32_t* map = branch_partition_map(state_);
    ASSERT_NE(map, nullptr);
    // Column 2 lies in rows 0 and 2 but keeps row 0, the one recorded. Column 3 is binary and
    // still gets -1, because its only row has a continuous member.
    const std::vector<int> expected{0, 0, 0, -1, -1, -1};
    EXPECT_EQ(std::vector<int>(map, map + 6), expected);
}

TEST_F(PartitionSplit, DomainSplits) {
    struct tcase {
        const char* what;
        Vec lb, ub, x;
        std::string types;
        int node_mode;
        int prefer;
        int count;
        int column;
        double value;
        char first;
    };
    // Without node mode 1 a finite domain is cut at its middle, [2, 5] at 3.5, and an infinite one
    // half above its lower bound. With it the cut lies 0.3 from the nearest integer inside the
    // domain: 5.2 gives 5.3 and 2.6, moved up to 3, gives 3.3. At the upper bound it lies below
    // instead, so 9.8 gives 9.7 and the up child still holds 10.
    const tcase cases[] = {
        {"binary at an integral value", {0}, {1}, {1}, "B", 0, 0, 2, 0, 0.5, 'U'},
        {"nonbasic [3, 10] at 9.8 under node mode 1", {3}, {10}, {9.8}, "I", 1, 1, 2, 0, 9.7, 'U'},
        {"nearest integer below the domain", {3}, {10}, {2.6}, "I", 1, 1, 2, 0, 3.3, 'U'},
        {"nearest integer inside", {3}, {10}, {5.2}, "I", 1, 1, 2, 0, 5.3, 'U'},
        {"the narrowest domain; continuous ones never", {0, 2, 0}, {10, 5, 1}, {0, 0, 0}, "ICI", 0, 0, 2, 2, 0.5,
         'U'},
        {"the narrowest unfixed integer", {0, 2}, {10, 5}, {0, 0}, "II", 0, 0, 2, 1, 3.5, 'U'},
        {"every integer fixed", {4, 0}, {4, 3}, {4, 1.5}, "IC", 0, 0, 0, -1, 0, 'U'},
        {"infinite upper bound: down first", {0}, {1e20}, {7}, "I", 0, 0, 2, 0, 0.5, 'D'},
    };
    for (const tcase& tc : cases) {
        SCOPED_TRACE(tc.what);
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        const int n = static_cast<int>(tc.lb.size());
        lp_ = make_problem(Vec(n, 1.0), tc.lb, tc.ub, tc.types.c_str(), {}, "", {});
        attach_search();
        ASSERT_EQ(param_set_int(env_, 2113, tc.node_mode), 0);
        std::copy(tc.x.begin(), tc.x.end(), controls_->node_x);
        // Known values to trace into the children: both must carry 4.0 as their estimate, and
        // their numbers must be 20 and 21.
        controls_->node_objective = 4.0;
        controls_->next_seqnum = 20;
        ASSERT_EQ(branch_domain_split(env_, node_lp(), controls_, tc.types.c_str(), tc.prefer, &children_, &cap_,
                                      &count_),
                  0);
        ASSERT_EQ(count_, tc.count);
        // With every integer fixed there is no pair to inspect, even though the continuous column
        // still has room.
        if (count_ == 0) continue;
        const branch_child& a = children_[0];
        const branch_child& b = children_[1];
        EXPECT_EQ(a.kind, tc.first);
        EXPECT_EQ(b.kind, tc.first == 'U' ? 'D' : 'U');
        for (const branch_child* c : {&a, &b}) {
            EXPECT_EQ(c->column, tc.column);
            EXPECT_DOUBLE_EQ(c->value, tc.value);
            EXPECT_DOUBLE_EQ(c->estimate, 4.0);
            // The up child's number is drawn second.
            EXPECT_EQ(c->seqnum, c->kind == 'U' ? 21 : 20);
        }
        Vec ub = tc.ub;
        // An upper bound of 1e20 cannot be enumerated. Cutting at 30 still tests both sides of the
        // split at 0.5, with 0 going down and 1 to 30 going up, and leaves the other cases' bounds
        // unchanged.
        for (double& u : ub) u = std::min(u, 30.0);
        expect_partition(a, b, box_points(tc.lb, ub, [](const Vec&) { return true; }));
    }
}

}  // namespace
}  // namespace zelmo::heurtest
