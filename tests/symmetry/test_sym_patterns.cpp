// The pattern finder and the reductions it feeds in presolve: blocks found
// by refinement and growth, the problems left alone, the worked bound and
// ordering cases, and a brute-force check that the reductions keep an
// optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/failing_allocator.hpp"
#include "env/channel.hpp"
#include "env/errors.hpp"
#include "mip/mip_solve_state.hpp"
#include "env/env.hpp"
#include "symmetry/sym_group.hpp"
#include "symmetry/sym_model.hpp"
#include "symmetry/sym_patterns.hpp"
#include "symmetry/symmetry.hpp"

namespace zelmo::miptest {
namespace {

// Two identical knapsack blocks of six binaries (columns 0-5 and 6-11),
// three rows inside each, one row linking their first two columns.
sym_model knapsack_blocks() {
    sym_model m;
    m.types = std::string(12, 'B');
    m.lb.assign(12, 0.0);
    m.ub.assign(12, 1.0);
    // Each inner list is one row's coefficients by position in the block, so column p of the first
    // block and column 6 + p of the second get the same entries.
    const std::vector<std::vector<double>> inside = {
        {3, 5, 7, 2, 4, 6}, {1, 2, 1, 3, 2, 5}, {4, 1, 3, 3, 2, 1}};
    const double rhs[] = {10, 5, 6};
    // Rows go in block by block: 0 to 2 for the first block, 3 to 5 for the second, and the
    // linking row becomes row 6.
    for (int b = 0; b < 2; ++b)
        for (std::size_t r = 0; r < inside.size(); ++r) {
            sym_row row{std::vector<double>(12, 0.0), 'L', rhs[r]};
            for (int p = 0; p < 6; ++p) row.coef[static_cast<std::size_t>(6 * b + p)] = inside[r][static_cast<std::size_t>(p)];
            m.rows.push_back(row);
        }
    sym_row link{std::vector<double>(12, 0.0), 'L', 1};
    link.coef[0] = link.coef[1] = link.coef[6] = link.coef[7] = 1;
    m.rows.push_back(link);
    // The cost depends on the position only: columns 3 and 9 both cost -4. Different costs within
    // a block keep its own columns from being interchangeable.
    for (int j = 0; j < 12; ++j) m.obj.push_back(-(j % 6) - 1);
    return m;
}

// Fixture that captures what the finder prints on the results channel, so that tests can check the
// message text as well as the group and the bounds.
class SymPatterns : public SymModelTest {
protected:
    void SetUp() override {
        SymModelTest::SetUp();
        // The address of results_ is handed over as the callback's handle, and collect casts it
        // back to a string to append to it.
        chan_add_func_dest(raw_env(), raw_env()->channel[kChanResults], &results_, &collect);
    }
    static void collect(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }
    // Nothing clears this between calls, so a check at the end of a test covers the output of
    // every finder call made in it.
    std::string results_;
};

TEST_F(SymPatterns, FinderBuildsTheGroupOrLeavesTheProblemAlone) {
    struct finder_case {
        const char* name;
        sym_model model;
        bool group;
    };
    // Dropping column 11 from every array and row leaves a consistent model of eleven columns in
    // which the second block has lost its last position.
    sym_model eleven = knapsack_blocks();
    eleven.types.pop_back();
    eleven.lb.pop_back();
    eleven.ub.pop_back();
    eleven.obj.pop_back();
    for (sym_row& r : eleven.rows) r.coef.pop_back();
    sym_model five_rows = knapsack_blocks();
    // Seven rows less the first two leave five, which is too few for the finder; the second block
    // still has all three of its rows.
    five_rows.rows.erase(five_rows.rows.begin(), five_rows.rows.begin() + 2);
    sym_model costs = knapsack_blocks();
    // Column 8 mirrors column 2, whose cost is -3, so this one tiny change is all that separates
    // the two blocks.
    costs.obj[8] += 1e-9;
    sym_model continuous = knapsack_blocks();
    continuous.types = std::string(12, 'C');
    const std::vector<finder_case> cases = {
        {"two knapsack blocks: one pattern", knapsack_blocks(), true},
        {"a cost apart by 1e-9: recorded but skipped", costs, false},
        {"continuous blocks are not recorded", continuous, false},
    };
    for (const finder_case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.model);
        // A null outcome asks the finder to build the group and leave the reductions alone; the
        // tests that pass an outcome take the other route.
        ASSERT_EQ(symmetry_patterns(raw_env(), raw(), nullptr), 0);
        // The check is fatal because the lines below read the group's arrays, which exist only
        // when a group was built.
        ASSERT_EQ(sym_group_present(group()) == 1, c.group);
        if (c.group) {
            ASSERT_EQ(group()->npatterns, 1);
            EXPECT_EQ(group()->blocks[0], 2);
            ASSERT_EQ(group()->block_len[0], 6);
            for (int p = 0; p < 6; ++p) {
                // The blocks of a pattern are stored one after the other from start, position by
                // position. With a block length of 6, entry p and entry 6 + p are partners, so
                // their columns must differ by 6, as 0 and 6 or 5 and 11 do.
                EXPECT_EQ(group()->cols[group()->start[0] + p] + 6, group()->cols[group()->start[0] + 6 + p]);
            }
        }
    }
    // Out of scope, or nothing alike: no group call, so a group already
    // installed stays.
    sym_model distinct = knapsack_blocks();
    // Upper bounds 1 to 12 make every column different from the others, so there is no pair to
    // begin a pattern with. The type becomes integer to go with bounds above 1.
    for (int j = 0; j < 12; ++j) distinct.ub[static_cast<std::size_t>(j)] = 1 + j;
    distinct.types = std::string(12, 'I');
    for (const sym_model* m : {&eleven, &five_rows, &distinct}) {
        sym_model with_group = *m;
        // The installed group pairs columns 0 and 6 as two blocks of length 1. It is only a marker
        // whose survival shows that the finder left the group alone.
        with_group.nblocks = 2;
        with_group.blocklen = 1;
        with_group.pattern = {0, 6};
        load(with_group);
        int outcome = -1;
        // Both ways of calling are tried on the same problem, and the group is checked after the
        // second, so neither call may have removed it.
        ASSERT_EQ(symmetry_patterns(raw_env(), raw(), &outcome), 0);
        EXPECT_EQ(outcome, 0);
        ASSERT_EQ(symmetry_patterns(raw_env(), raw(), nullptr), 0);
        EXPECT_EQ(sym_group_present(group()), 1);
    }
    // Finding nothing prints nothing even with an outcome, and building a group without an outcome
    // is silent too.
    EXPECT_EQ(results_, "");
}

// With an outcome the finder reports and reduces: the linking row over two
// ordered blocks keeps the first block's linked column at 0.
TEST_F(SymPatterns, OutcomeReportsAndReduces) {
    load(knapsack_blocks());
    int outcome = -1;
    ASSERT_EQ(symmetry_patterns(raw_env(), raw(), &outcome), 0);
    EXPECT_EQ(results_, "One symmetric pattern found.\n");
    EXPECT_EQ(outcome, 1);
    EXPECT_EQ(group(), nullptr);
    const lp_data* d = raw()->data;
    // With x0 + x1 + x6 + x7 <= 1 and the first block's linked column no larger than its partner,
    // twice that column is at most 1, so an integer column must be 0. The sum of the two bounds is
    // tested because either column 0 or column 1 may be the one that is lowered.
    EXPECT_EQ(d->ub[0] + d->ub[1], 1.0);
    EXPECT_EQ(d->ub[6] + d->ub[7], 2.0);
    const sym_model m = knapsack_blocks();
    // Both runs use the rows as they stand after the reduction, so the comparison isolates the
    // effect of the tightened bounds on the optimum.
    EXPECT_EQ(brute_force(d, std::vector<double>(d->lb, d->lb + 12), std::vector<double>(d->ub, d->ub + 12)),
              brute_force(d, m.lb, m.ub));
}

// Fixture that calls the reduction step directly with patterns chosen by the test, so its results
// do not depend on what the finder would discover.
class SymReduce : public SymModelTest {
protected:
    // Runs the reductions with the given patterns over working copies made
    // of the problem's matrix.
    int reduce(const std::vector<sym_pattern>& patterns, int* outcome) {
        const lp_data* d = raw()->data;
        const std::int32_t n = d->ncols, m = d->nrows;
        cbeg_.assign(static_cast<std::size_t>(n) + 1, 0);
        ccnt_.assign(static_cast<std::size_t>(n), 0);
        crow_.clear();
        cval_.clear();
        for (std::int32_t j = 0; j < n; ++j) {
            // The column copy is packed without gaps, so its starts are the running length of
            // crow_ and may differ from matbeg in the problem.
            cbeg_[static_cast<std::size_t>(j)] = static_cast<std::int64_t>(crow_.size());
            for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
                crow_.push_back(d->matind[e]);
                cval_.push_back(d->matval[e]);
            }
            ccnt_[static_cast<std::size_t>(j)] = d->matcnt[j];
        }
        rbeg_.assign(static_cast<std::size_t>(m) + 1, 0);
        rcnt_.assign(static_cast<std::size_t>(m), 0);
        rcol_.clear();
        rval_.clear();
        for (std::int32_t i = 0; i < m; ++i) {
            rbeg_[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(rcol_.size());
            // The row copy is made by scanning all columns once per row. That is slow but simple,
            // and it leaves the column indices in each row in ascending order.
            for (std::int32_t j = 0; j < n; ++j)
                for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
                    if (d->matind[e] == i) {
                        rcol_.push_back(j);
                        rval_.push_back(d->matval[e]);
                        ++rcnt_[static_cast<std::size_t>(i)];
                    }
        }
        // The three per-row arrays start at zero on every call, so nothing carries over from one
        // table case or trial to the next.
        label_.assign(static_cast<std::size_t>(m), 0);
        b1_.assign(static_cast<std::size_t>(m), 0);
        b2_.assign(static_cast<std::size_t>(m), 0);
        // The work record holds raw pointers into the member vectors. It must be filled after the
        // last push_back, since growing a vector could move its storage.
        sym_pattern_work w{n,           m,           cbeg_.data(), ccnt_.data(),  crow_.data(), cval_.data(),
                           rbeg_.data(), rcnt_.data(), rcol_.data(), rval_.data(), label_.data(), b1_.data(),
                           b2_.data()};
        // This copy is shallow: each pattern still points at the caller's column list, which has
        // to outlive the call.
        std::vector<sym_pattern> pats = patterns;
        // The nodes are sized in advance because each one stores the address of the next; growing
        // the vector while linking would leave those addresses dangling.
        std::vector<sym_pattern_node> nodes(pats.size());
        // The list keeps the order of the patterns, and the last node ends it with a null link.
        for (std::size_t i = 0; i < pats.size(); ++i) nodes[i] = {i + 1 < pats.size() ? &nodes[i + 1] : nullptr, &pats[i]};
        *outcome = 0;
        return sym_pattern_reduce(raw_env(), raw(), &w, nodes.empty() ? nullptr : nodes.data(), outcome);
    }
    std::vector<std::int64_t> cbeg_, rbeg_;
    std::vector<std::int32_t> ccnt_, crow_, rcnt_, rcol_, label_, b1_, b2_;
    std::vector<double> cval_, rval_;
};

TEST_F(SymReduce, LinkingRowsTightenAndOrderTheBlocks) {
    struct reduce_case {
        const char* name;
        std::string types;
        std::vector<double> link;  // the linking row over a0, a1, b0, b1 (and a free column)
        char sense;
        double rhs;
        std::vector<std::int32_t> pattern;  // two blocks
        int outcome;
        std::vector<double> lb, ub;
        int rows_added;
    };
    // For "sum at most 7", a0 + b0 <= 7 with a0 <= b0 gives 2 a0 <= 7, so a0 is at most 3 after
    // rounding, while b0 is at most 7 because a0 is at least 0. For "sum at least 12", b0 <= 10
    // forces a0 >= 2, and 2 b0 >= 12 gives b0 >= 6. In this table outcome 1 goes with bound
    // changes alone and 2 with an added ordering row.
    const std::vector<reduce_case> cases = {
        {"sum at most 7", "IIII", {1, 0, 1, 0}, 'L', 7, {0, 1, 2, 3}, 2, {0, 0, 0, 0}, {3, 10, 7, 10}, 1},
        {"sum at least 12", "IIII", {1, 0, 1, 0}, 'G', 12, {0, 1, 2, 3}, 2, {2, 0, 6, 0}, {10, 10, 10, 10}, 1},
        {"single columns: bounds, no rows", "IIII", {1, 1, 0, 0}, 'L', 7, {0, 1}, 1, {0, 0, 0, 0}, {3, 7, 10, 10}, 0},
        {"continuous blocks add nothing", "CCCC", {1, 0, 1, 0}, 'L', 7, {0, 1, 2, 3}, 0, {0, 0, 0, 0}, {10, 10, 10, 10}, 0},
        {"a free column: row never chosen", "IIIIC", {1, 0, 1, 0, -1}, 'L', 7, {0, 1, 2, 3}, 2, {0, 0, 0, 0},
         {10, 10, 10, 10}, 1},
    };
    for (const reduce_case& c : cases) {
        SCOPED_TRACE(c.name);
        sym_model m;
        m.types = c.types;
        m.lb.assign(c.types.size(), 0.0);
        m.ub.assign(c.types.size(), 10.0);
        // With coefficient -1, an upper bound of 1e20 lets the row's smallest activity fall to
        // about -1e20, so the row yields no bound for the other columns. The ordering row is still
        // expected.
        if (c.types.size() > 4) m.ub[4] = 1e20;
        m.rows = {{c.link, c.sense, c.rhs}};
        load(m);
        std::vector<sym_pattern> pats;
        std::vector<std::int32_t> cols = c.pattern;
        const std::int32_t len = static_cast<std::int32_t>(cols.size()) / 2;
        // The pattern refers to cols without owning it, so cols is declared in the same scope as
        // pats.
        pats.push_back({0, 2, len, cols.data()});
        int outcome = -1;
        ASSERT_EQ(reduce(pats, &outcome), 0);
        EXPECT_EQ(outcome, c.outcome);
        const lp_data* d = raw()->data;
        // Only the four block columns are compared; the fifth column exists in just one case and
        // has no expected bounds in the table.
        for (std::size_t j = 0; j < 4; ++j) {
            EXPECT_EQ(d->lb[j], c.lb[j]) << j;
            EXPECT_EQ(d->ub[j], c.ub[j]) << j;
        }
        // The row count is fatal on mismatch because the checks below index row 1, which exists
        // only if the ordering row was added.
        ASSERT_EQ(d->nrows, 1 + c.rows_added);
        if (c.rows_added == 1) {
            // x_a0 - x_b0 <= 0.
            EXPECT_EQ(d->sense[1], 'L');
            EXPECT_EQ(d->rhs[1], 0.0);
        }
    }
}

// Random symmetric problems (k blocks of len integer columns, at most 8 in all,
// equal costs, rows summing over the blocks position by position and the
// same row inside every block): the reductions keep the optimum.
TEST_F(SymReduce, KeepsTheOptimumOnRandomSymmetricProblems) {
    std::mt19937 rng(1168);
    std::uniform_int_distribution<int> small(-2, 3), coin(0, 1), blocks(2, 4), lens(1, 3);
    std::uniform_real_distribution<double> frac(0.0, 1.0);
    int reduced = 0;
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        int k = blocks(rng);
        const int len = lens(rng);
        // This keeps the enumeration small: three or four blocks of length 3 would give 9 or 12
        // columns, so they fall back to two blocks and 6 columns. The largest case left is 8
        // columns with values 0 to 2, which is 6561 points.
        if (k * len > 8) k = 2;
        const int n = k * len;
        sym_model m;
        m.types.assign(static_cast<std::size_t>(n), 'I');
        m.lb.assign(static_cast<std::size_t>(n), 0.0);
        m.ub.assign(static_cast<std::size_t>(n), len == 1 ? 3.0 : 2.0);
        std::vector<double> cost(static_cast<std::size_t>(len));
        for (double& c : cost) c = small(rng);
        // Taking the cost by j % len gives every block the same costs, without which exchanging
        // blocks would change the objective.
        for (int j = 0; j < n; ++j) m.obj.push_back(cost[static_cast<std::size_t>(j % len)]);
        for (int r = 0; r < 2; ++r) {
            sym_row row{std::vector<double>(static_cast<std::size_t>(n), 0.0), coin(rng) != 0 ? 'L' : 'G', 0};
            double total = 0;
            for (int p = 0; p < len; ++p) {
                const double a = small(rng) == 0 ? 1 : small(rng);
                for (int b = 0; b < k; ++b) row.coef[static_cast<std::size_t>(b * len + p)] = a;
                total += std::fabs(a) * k * m.ub[0];
            }
            // Total bounds the size of the row's activity, and the right-hand side is drawn from
            // about half of it on either side of zero. With two blocks of length 1, a = 3 and
            // upper bound 3, total is 18 and the side lies between -9 and 9, so some rows bind and
            // others do not.
            row.rhs = std::round((frac(rng) - 0.5) * total);
            m.rows.push_back(row);
        }
        if (len >= 2) {
            const double a = small(rng), c = small(rng), rhs = small(rng) + 2;
            // The inner row is repeated for each block with the same numbers, which keeps the
            // blocks interchangeable. It touches the first and last positions, which are distinct
            // because len is at least 2.
            for (int b = 0; b < k; ++b) {
                sym_row row{std::vector<double>(static_cast<std::size_t>(n), 0.0), 'L', rhs};
                row.coef[static_cast<std::size_t>(b * len)] = a;
                row.coef[static_cast<std::size_t>(b * len + len - 1)] = c;
                m.rows.push_back(row);
            }
        }
        load(m);
        // This must be computed before the reduction, which may add rows to the same problem data.
        const double before = brute_force(raw()->data, m.lb, m.ub);
        std::vector<std::int32_t> cols;
        for (int j = 0; j < n; ++j) cols.push_back(j);
        int outcome = -1;
        ASSERT_EQ(reduce({{0, k, len, cols.data()}}, &outcome), 0);
        reduced += outcome != 0 ? 1 : 0;
        const lp_data* d = raw()->data;
        const double after = brute_force(d, std::vector<double>(d->lb, d->lb + n), std::vector<double>(d->ub, d->ub + n));
        // NaN compares unequal even to itself, so it needs its own branch; an equality check would
        // fail on two matching NaN results.
        if (std::isnan(before)) {
            EXPECT_TRUE(std::isnan(after));
        } else {
            // Exact equality is sound here: costs and column values are small integers, so their
            // sums have no rounding error.
            EXPECT_EQ(after, before);
        }
    }
    // Without this floor the test could pass with reductions that never do anything; more than 40
    // of the 200 trials must report a change.
    EXPECT_GT(reduced, 40);
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

// Out of memory at every allocation in turn: the finder changes nothing in
// the problem (with an outcome it keeps the group installed too), and root
// fixing changes no bound.
TEST_F(SymPatterns, OutOfMemoryChangesNothing) {
    sym_model m = knapsack_blocks();
    m.nblocks = 2;
    m.blocklen = 1;
    // The installed group has block length 1, whereas the finder's own pattern on this model has
    // length 6, so the block length tells which of the two is present after a failure.
    m.pattern = {2, 8};
    zlmenv* e = raw_env();
    for (int with_outcome = 0; with_outcome < 2; ++with_outcome) {
        bool failed = false, passed = false;
        // The failure point moves one allocation further each round until a call gets through,
        // which ends the loop. The limit of 200 only stops a run that never succeeds.
        for (int k = 0; k < 200 && !passed; ++k) {
            // Reloading gives every round an untouched problem and the marker group, whatever the
            // previous round did.
            load(m);
            const lp_data* d = raw()->data;
            std::vector<double> lb(d->lb, d->lb + 12), ub(d->ub, d->ub + 12);
            const std::int32_t rows = d->nrows;
            mem_allocator* saved = e->allocator;
            test::failing_allocator fail(saved, k);
            e->allocator = &fail.ops;
            int outcome = 0;
            const int rc = symmetry_patterns(e, raw(), with_outcome != 0 ? &outcome : nullptr);
            // The failing allocator is a local of this round, so the environment must stop
            // pointing at it before the round ends, and later loads need the real one.
            e->allocator = saved;
            if (rc == 0) {
                passed = true;
                continue;
            }
            failed = true;
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << k;
            EXPECT_EQ(std::vector<double>(d->lb, d->lb + 12), lb) << k;
            EXPECT_EQ(std::vector<double>(d->ub, d->ub + 12), ub) << k;
            EXPECT_EQ(d->nrows, rows) << k;
            // The group build itself releases the old group first.
            if (with_outcome != 0) {
                ASSERT_NE(group(), nullptr);
                EXPECT_EQ(group()->block_len[0], 1) << k;
            }
        }
        // Both flags are needed: one proves that some failure was really exercised, the other that
        // the finder succeeds once memory suffices.
        EXPECT_TRUE(failed && passed);
    }
    // The last finder call succeeded and may have changed the problem and its group, so both are
    // set up again for root fixing.
    load(m);
    std::vector<double> lb(12, 0.0), ub(12, 1.0);
    mip_solve_state state{};
    state.global_lb = lb.data();
    state.global_ub = ub.data();
    const std::vector<double> before = ub;
    mem_allocator* saved = e->allocator;
    // Failing at index 0 hits the first allocation, before any fixing may have reached the bounds.
    test::failing_allocator fail(saved, 0);
    e->allocator = &fail.ops;
    const int rc = sym_root_fixing(e, raw(), &state, group(), nullptr);
    e->allocator = saved;
    EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
    EXPECT_EQ(ub, before);
}

}  // namespace
}  // namespace zelmo::miptest
