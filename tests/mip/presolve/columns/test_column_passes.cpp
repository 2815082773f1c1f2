// The column passes of the MIP presolve on hand-made rows: two-value
// columns made binary, greedy covers of singleton rows, rows switched by a
// binary split up, dominated binaries fixed, and binary products in the
// objective made linear.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "mip/mip.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/tree_run.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/presolve_fixture.hpp"
#include "qp/qp.hpp"

namespace zelmo::test {
namespace {

// The fixture most tests here start from: ready() takes a hand-made LP to a presolve state with
// row activities and integer counts filled in, so that a test can call one pass on its own.
class ColumnPasses : public PresolveTest {
protected:
    // Activity bounds and integer counts are computed here, after the load, because no other pass
    // has run to set them up. The result may be null, so a test has to check it before reading any
    // field.
    presolve_state* ready(const small_lp& s) {
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        // EXPECT rather than ASSERT: a fatal googletest assertion can only be used in a function
        // returning void. The test for null on the next line stops the helper instead.
        EXPECT_NE(ps, nullptr);
        if (ps == nullptr) return nullptr;
        pre_compute_activity_bounds(ps, pre_counter(env_));
        mpre_recount_row_int(ps, pre_counter(env_));
        return ps;
    }
};

// One row 'a x + y (sense) 10' with x the column under test and y in [0, 10].
small_lp one_row(double a, char sense, char type, double lo, double up, double cost) {
    // x is column 0 and takes the bounds, type and cost under test; y is column 1, integer, with
    // cost 1. Tests index the state by these positions.
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, a}, {0, 1, 1.0}};
    s.lb = {lo, 0};
    s.ub = {up, 10};
    s.obj = {cost, 1};
    s.rhs = {10};
    s.sense = std::string(1, sense);
    s.ctype = std::string(1, type) + "I";
    return s;
}

// A column whose lattice is x = step * k + offset can become a binary when exactly two lattice
// points lie within its bounds. On (2, 1) the interval [3, 5] holds 3 and 5, while [0, 4] on (2,
// 0) holds 0, 2 and 4 and must stay as it is.
TEST_F(ColumnPasses, TwoValueColumnsBecomeBinaries) {
    struct two_value_case {
        const char* what;
        char type;
        // Lattice of the column: its values are step * k + offset. A step of 0 stands for a column
        // without a lattice.
        double lo, up, step, offset;
        bool transformed;
        int bound_changes;
    } cases[] = {
        {"integer [3, 5] on (2, 1)", 'I', 3, 5, 2, 1, true, 0},
        {"continuous [3, 5.5] on (2, 1) rounds to [3, 5]", 'C', 3, 5.5, 2, 1, true, 1},
        {"integer [3, 6] on (2, 1): range too wide", 'I', 3, 6, 2, 1, false, 0},
        {"integer [0, 4] on (2, 0): three values", 'I', 0, 4, 2, 0, false, 0},
        {"integer [3, 1e20]: infinite bound", 'I', 3, 1e20, 2, 1, false, 0},
        {"continuous without a lattice step", 'C', 3, 4, 0, 0, false, 0},
    };
    for (const two_value_case& c : cases) {
        SCOPED_TRACE(c.what);
        presolve_state* ps = ready(one_row(3.0, 'L', c.type, c.lo, c.up, 7.0));
        ASSERT_NE(ps, nullptr);
        // Column 0's step and offset are the first two numbers of the lattice data. They are
        // written by hand after the load, so the case decides the lattice and not whatever the
        // load derived from type and bounds.
        double* e = mpre_lattice_data(ps->col_lattice);
        e[0] = c.step;
        e[1] = c.offset;
        // Taken before the pass, since a continuous column turned binary adds one integer to its
        // row while an integer column was counted already.
        const int ints_before = ps->row_int_cnt[0];
        ASSERT_EQ(mpre_two_value_binaries(env_, ps), 0);
        // Refused columns must keep bounds and right-hand side bit for bit, which is why the
        // comparisons are exact.
        if (!c.transformed) {
            EXPECT_EQ(ps->lb[0], c.lo);
            EXPECT_EQ(ps->ub[0], c.up);
            EXPECT_EQ(ps->rhs[0], 10);
            EXPECT_EQ(ps->cols_to_binary, 0);
            continue;
        }
        // x = 3 + 2y: 3x + y <= 10 becomes 6y + y' <= 1, cost 7x = 21 + 14y.
        EXPECT_EQ(ps->ctype[0], 'B');
        EXPECT_EQ(ps->lb[0], 0.0);
        EXPECT_EQ(ps->ub[0], 1.0);
        EXPECT_EQ(ps->rhs[0], 1.0);
        EXPECT_EQ(ps->obj[0], 14.0);
        EXPECT_EQ(ps->obj_offset, 21.0);
        EXPECT_EQ(ps->cols_to_binary, 1);
        // Only the continuous case counts a bound change: 5.5 is not on the lattice and is first
        // pulled down to 5.
        EXPECT_EQ(ps->bound_changes, c.bound_changes);
        EXPECT_EQ(ps->col_map[0], kColIneqSubstituted);
        EXPECT_EQ(ps->row_int_cnt[0], ints_before + (c.type == 'C' ? 1 : 0));
        // The new binary takes over column 0, so the lattice entry must follow it from step 2 to
        // step 1; a stale step would describe values the binary does not have.
        EXPECT_EQ(mpre_lattice_step(ps->col_lattice, 0), 1.0);
        EXPECT_EQ(active_by_rows(ps).at({0, 0}), 6.0);
        expect_copies_agree(ps);
        expect_activity_outward(ps);
        // Postsolve gets x back from this record as 2 * (new binary) + 3. The term's index is 0,
        // the column's own index, because the binary sits in the same slot as x.
        const postsolve_record* r = ps->subst_list;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->col, 0);
        EXPECT_EQ(r->nterms, 1);
        EXPECT_EQ(r->ind[0], 0);
        EXPECT_EQ(r->val[0], 2.0);
        EXPECT_EQ(r->value, 3.0);
    }
}

// Three integer singletons in one covering row, costs given.
small_lp cover_row(char sense, double a, double rhs, std::vector<double> cost, std::vector<double> lb = {0, 0, 0}) {
    // All entries of the row share the coefficient a, and every column is an integer over [lb, 1].
    // The default lb has three elements, so a cost list of another length needs its own lb.
    small_lp s;
    s.rows = 1;
    s.cols = static_cast<int>(cost.size());
    for (int j = 0; j < s.cols; ++j) s.entries.push_back({0, j, a});
    s.lb = lb;
    s.ub.assign(cost.size(), 1.0);
    s.obj = cost;
    s.rhs = {rhs};
    s.sense = std::string(1, sense);
    s.ctype = std::string(cost.size(), 'I');
    return s;
}

// The pass pays for the cover with the cheapest columns. With costs 3 1 2 and two needed, x2 (1)
// and x3 (2) go to 1, x1 goes to 0 and the objective constant becomes 3. With costs -1 1 2, x1 is
// taken for its gain and x2 completes the cover, for a constant of 0.
TEST_F(ColumnPasses, GreedyCoverFixesSingletonRows) {
    // Column 0 gets a second entry, in a row x1 <= 5 that never binds. It is no longer a
    // singleton, and that alone must keep the pass off the covering row.
    small_lp shared = cover_row('G', 1, 2, {3, 1, 2});
    shared.rows = 2;
    shared.entries.push_back({1, 0, 1});
    shared.sense = "GL";
    shared.rhs = {2, 5};
    struct cover_case {
        const char* what;
        small_lp lp;
        bool maximize;
        std::vector<double> fixed;  // empty: the row is left
    } cases[] = {
        {"x1 + x2 + x3 >= 2, costs 3 1 2", cover_row('G', 1, 2, {3, 1, 2}), false, {0, 1, 1}},
        {"a negative cost goes to its upper bound first", cover_row('G', 1, 2, {-1, 1, 2}), false, {1, 1, 0}},
        {"maximizing the negated costs", cover_row('G', 1, 2, {-3, -1, -2}), true, {0, 1, 1}},
        {"-x1 - x2 - x3 <= -2", cover_row('L', -1, -2, {3, 1, 2}), false, {0, 1, 1}},
        {"2x1 + 2x2 + 2x3 = 3 has no whole cover", cover_row('E', 2, 3, {3, 1, 2}), false, {}},
        {"a packing row is not a cover", cover_row('L', 1, 2, {3, 1, 2}), false, {}},
        {"a lower bound of 1", cover_row('G', 1, 2, {3, 1, 2}, {1, 0, 0}), false, {}},
        {"a column in another row", shared, false, {}},
    };
    for (const cover_case& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* lp = build(c.lp);
        if (c.maximize) {
            // The sense has to be set before the load, as the presolve state is built from the LP
            // at that point.
            ASSERT_EQ(lp_chg_objsen(env_, lp, -1), 0);
        }
        presolve_state* ps = load(lp);
        ASSERT_NE(ps, nullptr);
        pre_compute_activity_bounds(ps, pre_counter(env_));
        mpre_recount_row_int(ps, pre_counter(env_));
        // Costs are copied before the pass, because the expected constant is worked out from them
        // after the columns are fixed.
        const std::vector<double> cost(ps->obj, ps->obj + 3);
        ASSERT_EQ(mpre_fix_singleton_cover(env_, ps), 0);
        // Fixed columns leave their cost in the objective constant; the
        // others keep it (in the problem's own sense).
        double offset = 0;
        // For a row that is left, the fixed list is empty, the loop does not run and the expected
        // constant is 0.
        for (std::size_t j = 0; j < c.fixed.size(); ++j) offset += cost[j] * c.fixed[j];
        EXPECT_EQ(ps->obj_offset, offset);
        if (c.fixed.empty()) {
            EXPECT_EQ(std::vector<double>(ps->obj, ps->obj + 3), cost);
        }
        for (int j = 0; j < 3; ++j) {
            if (c.fixed.empty()) {
                // A positive length means the column is still active; a negative one marks a
                // column taken out.
                EXPECT_GT(ps->col_len[j], 0) << j;
                continue;
            }
            EXPECT_LT(ps->col_len[j], 0) << j;
            EXPECT_EQ(ps->lb[j], c.fixed[j]) << j;
            EXPECT_EQ(ps->ub[j], c.fixed[j]) << j;
        }
        if (!c.fixed.empty()) {
            // With all its columns fixed the row has no entries left. It is expected at length 0,
            // not at the -1 that a row removed by disaggregation shows.
            EXPECT_EQ(ps->row_len[0], 0);
        }
    }
}

// x + y + M z (sense) rhs, x and y in [0, 5], z binary with cost zc.
small_lp switched_row(std::vector<double> a, char sense, double rhs, double zc) {
    // The last coefficient belongs to the switch z, which is why its upper bound, cost and type
    // are set through back() after the others were filled in.
    small_lp s;
    s.rows = 1;
    s.cols = static_cast<int>(a.size());
    for (int j = 0; j < s.cols; ++j) s.entries.push_back({0, j, a[j]});
    s.lb.assign(a.size(), 0.0);
    s.ub.assign(a.size(), 5.0);
    s.ub.back() = 1.0;
    s.obj.assign(a.size(), 0.0);
    s.obj.back() = zc;
    s.rhs = {rhs};
    s.sense = std::string(1, sense);
    s.ctype = std::string(a.size() - 1, 'C') + "B";
    return s;
}

// With x and y at most 5, x + y - 10z <= 0 says the same on integer z as x - 5z <= 0 and y - 5z <=
// 0 together, and the two rows are tighter when z is fractional. The expected entries are keyed by
// row and column, so the new rows appear as 1 and 2 and the replaced row 0 has no entries.
TEST_F(ColumnPasses, DisaggregationSplitsRowsSwitchedByABinary) {
    const entry_set split = {{{1, 0}, 1}, {{1, 2}, -5}, {{2, 1}, 1}, {{2, 2}, -5}};
    // With -8 on z, x + y can reach 10 at z = 1, so row 0 still cuts off points the split rows
    // allow. It may therefore not be dropped: the strict setting leaves it unsplit, the other one
    // adds the new rows beside it.
    entry_set split_kept = split;
    split_kept[{0, 0}] = 1;
    split_kept[{0, 1}] = 1;
    split_kept[{0, 2}] = -8;
    const entry_set untouched = {{{0, 0}, 1}, {{0, 1}, 1}, {{0, 2}, -10}};
    struct disagg_case {
        const char* what;
        small_lp lp;
        std::int32_t max_len;
        // The objective flag makes the pass split only when z carries a cost. The strict flag
        // makes it split only when the old row is slack at z = 1 and so can be replaced.
        int objective, strict;
        entry_set expected;
    } cases[] = {
        {"x + y - 10z <= 0, strict", switched_row({1, 1, -10}, 'L', 0, 1), 3, 1, 1, split},
        {"-x - y + 10z >= 0, strict", switched_row({-1, -1, 10}, 'G', 0, 1), 3, 1, 1,
         {{{1, 0}, 1}, {{1, 2}, -5}, {{2, 1}, 1}, {{2, 2}, -5}}},
        {"x + y - 8z <= 0, strict: not slack at z = 1", switched_row({1, 1, -8}, 'L', 0, 1), 3, 1, 1,
         {{{0, 0}, 1}, {{0, 1}, 1}, {{0, 2}, -8}}},
        {"x + y - 8z <= 0, not strict: the row stays", switched_row({1, 1, -8}, 'L', 0, 1), 3, 1, 0, split_kept},
        {"no cost on z with the objective test", switched_row({1, 1, -10}, 'L', 0, 0), 3, 1, 1, untouched},
        {"no cost on z without the objective test", switched_row({1, 1, -10}, 'L', 0, 0), 3, 0, 1, split},
        {"a coefficient of 1e-7", switched_row({1, 1e-7, -5}, 'L', 0, 1), 3, 1, 1,
         {{{0, 0}, 1}, {{0, 1}, 1e-7}, {{0, 2}, -5}}},
    };
    for (const disagg_case& c : cases) {
        SCOPED_TRACE(c.what);
        presolve_state* ps = ready(c.lp);
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(mpre_disaggregate_rows(env_, ps, c.max_len, c.objective, c.strict), 0);
        EXPECT_EQ(active_by_rows(ps), c.expected);
        expect_copies_agree(ps);
        expect_activity_outward(ps);
        // Rows after the first were added by the pass. They are 'L' rows with right-hand side 0
        // even when the source was a 'G' row; in untouched cases there are none and the loop is
        // empty.
        for (int i = 1; i < ps->orig_rows; ++i) {
            EXPECT_EQ(ps->sense[i], 'L');
            EXPECT_EQ(ps->rhs[i], 0.0);
        }
    }
}

// This row has four entries, one more than the limit of 3 admits, although it meets the strict
// test: 5 + 5 + 5 = 15. Under the large limit it is replaced by three rows, which gives 4 rows in
// all and length -1 for row 0.
TEST_F(ColumnPasses, DisaggregationOfLongRowsOnlyWithALongerLimit) {
    const small_lp s = switched_row({1, 1, 1, -15}, 'L', 0, 1);
    for (std::int32_t max_len : {3, 2100000000}) {
        SCOPED_TRACE(max_len);
        presolve_state* ps = ready(s);
        ASSERT_EQ(mpre_disaggregate_rows(env_, ps, max_len, 1, 1), 0);
        EXPECT_EQ(ps->orig_rows, max_len == 3 ? 1 : 4);
        EXPECT_EQ(ps->row_len[0], max_len == 3 ? 4 : -1);
        expect_copies_agree(ps);
    }
}

// Binaries x0, x1 (and x2 where a case needs it) with costs and rows given.
small_lp binaries(int cols, std::vector<triplet> entries, std::string sense, std::vector<double> rhs,
                  std::vector<double> cost) {
    // Entries are (row, column, value). The number of rows comes from rhs, so sense and rhs must
    // have the same length, and cost needs one value per column.
    small_lp s;
    s.rows = static_cast<int>(rhs.size());
    s.cols = cols;
    s.entries = std::move(entries);
    s.lb.assign(cols, 0.0);
    s.ub.assign(cols, 1.0);
    s.obj = std::move(cost);
    s.rhs = std::move(rhs);
    s.sense = std::move(sense);
    s.ctype = std::string(cols, 'B');
    return s;
}

// Two binaries that cannot both be 1 compete for one place, and the one that is no better in cost
// or in any row goes to 0. On a full tie x0 stays and x1 is fixed. When x1 also helps x1 + x2 >= 1
// the tie is broken the other way, and with a right-hand side of 2 both fit, so neither excludes
// the other.
TEST_F(ColumnPasses, DominatedBinariesAreFixedAtZero) {
    struct dominated_case {
        const char* what;
        small_lp lp;
        std::vector<bool> fixed;
    } cases[] = {
        {"equal pair in a packing row", binaries(2, {{0, 0, 1}, {0, 1, 1}}, "L", {1}, {-1, -1}), {false, true}},
        {"the partner also covers a >= row",
         binaries(3, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}}, "LG", {1, 1}, {-1, -1, 1}),
         {true, false, false}},
        {"the cheaper one is kept", binaries(2, {{0, 0, 1}, {0, 1, 1}}, "L", {1}, {-1, -2}), {true, false}},
        {"no conflict: both fit", binaries(2, {{0, 0, 1}, {0, 1, 1}}, "L", {2}, {-1, -1}), {false, false}},
    };
    for (const dominated_case& c : cases) {
        SCOPED_TRACE(c.what);
        presolve_state* ps = ready(c.lp);
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(mpre_dominated_binaries(env_, ps), 0);
        for (std::size_t j = 0; j < c.fixed.size(); ++j) {
            // The negative length says the column was removed, and the bound below says at which
            // value; both are needed to tell a fixing from a mere bound change.
            EXPECT_EQ(ps->col_len[j] < 0, c.fixed[j]) << j;
            if (c.fixed[j]) {
                EXPECT_EQ(ps->ub[j], 0.0) << j;
            }
        }
    }
}

// Without the set this is the equal pair from the test above, where x1 is fixed at 0. Membership
// in a special ordered set alone must hold the pass back from both columns.
TEST_F(ColumnPasses, DominatedBinariesLeaveSetMembers) {
    zlmlp* lp = build(binaries(2, {{0, 0, 1}, {0, 1, 1}}, "L", {1}, {-1, -1}));
    // Start offsets of the sets, with the end of the last one added: set 0 owns members 0 and 1.
    const std::int64_t beg[2] = {0, 2};
    const int members[2] = {0, 1};
    const double weights[2] = {1, 2};
    // The set must be in the LP before the load, so this test builds its state step by step and
    // does not use ready().
    ASSERT_EQ(mip_add_sos(env_, lp, 1, 2, "1", beg, members, weights, nullptr), 0);
    presolve_state* ps = load(lp);
    ASSERT_NE(ps, nullptr);
    // Checks the premise: if the state carried no set data, the columns would be ordinary binaries
    // and the test would say nothing about members.
    ASSERT_NE(ps->col_aux, nullptr);
    pre_compute_activity_bounds(ps, pre_counter(env_));
    ASSERT_EQ(mpre_dominated_binaries(env_, ps), 0);
    EXPECT_GT(ps->col_len[0], 0);
    EXPECT_GT(ps->col_len[1], 0);
}

// y + k (sense) rhs over [0, 3] each, costs cy and ck.
small_lp pair_row(char sense, double rhs, double cy, double ck, std::string types = "II", double yub = 3) {
    // y is column 0 and k is column 1, both with coefficient 1. Only y's upper bound can be
    // varied; k always stops at 3.
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {0, 1, 1}};
    s.lb = {0, 0};
    s.ub = {yub, 3};
    s.obj = {cy, ck};
    s.rhs = {rhs};
    s.sense = std::string(1, sense);
    s.ctype = types;
    return s;
}

// At costs -2 and -1 a unit of row spent on y earns more than one spent on k. Under y + k <= 5 the
// best point is y = 3, k = 2, so y goes to its bound while k must stay free to take what is left.
// At costs 1 and -1 only k gains from rising, and k = 3 fits.
TEST_F(ColumnPasses, DominatedIntegerColumnsGoToABound) {
    struct dominated_case {
        const char* what;
        small_lp lp;
        // -1 can serve as the mark for a column that stays because every fixed value in these
        // cases is zero or more.
        std::vector<double> fixed;  // per column: its value, or -1 when it stays
    } cases[] = {
        {"y + k <= 5, costs -2 -1: y at its upper bound", pair_row('L', 5, -2, -1), {3, -1}},
        {"y + k <= 5, costs 1 -1: k at its upper bound", pair_row('L', 5, 1, -1), {-1, 3}},
        {"y + k <= 3: the row is far from redundant", pair_row('L', 3, -2, -1), {-1, -1}},
        {"an equality row", pair_row('E', 5, -2, -1), {-1, -1}},
        {"continuous columns", pair_row('L', 5, -2, -1, "CC"), {-1, -1}},
        {"y unbounded above", pair_row('L', 5, -2, -1, "II", 1e20), {-1, -1}},
    };
    for (const dominated_case& c : cases) {
        SCOPED_TRACE(c.what);
        presolve_state* ps = ready(c.lp);
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(mpre_dominated_columns(env_, ps), 0);
        for (std::size_t j = 0; j < c.fixed.size(); ++j) {
            EXPECT_EQ(ps->col_len[j] < 0, c.fixed[j] >= 0) << j;
            if (c.fixed[j] >= 0) {
                EXPECT_EQ(ps->lb[j], c.fixed[j]) << j;
                EXPECT_EQ(ps->ub[j], c.fixed[j]) << j;
            }
        }
    }
}

// A module count g (integer, cost c) and the capacity f it buys: one row
// 'rf f + rg g (sense) rhs' with f in [0, fu].
small_lp module_row(double rf, double rg, char sense, double rhs, double fu, double c, double glo = 0,
                    double gup = 1000) {
    // The module count g is column 0 and the capacity f is column 1, although the coefficients are
    // passed in the order f, g. f always has cost -1.
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, rg}, {0, 1, rf}};
    s.lb = {glo, 0};
    s.ub = {gup, fu};
    s.obj = {c, -1};
    s.rhs = {rhs};
    s.sense = std::string(1, sense);
    s.ctype = "IC";
    return s;
}

// Once g is large enough for the row to hold at every f, more of g only costs. For f <= 47 that is
// 47 / 24 = 1.96, rounded up to 2; with 5 on the right and f <= 50 it is 45 / 24 = 1.88, again 2.
// If f has no upper bound, no g is enough and the bounds stay.
TEST_F(ColumnPasses, GeneralIntegersStopWhereTheirRowsHold) {
    struct redundancy_case {
        const char* what;
        small_lp lp;
        // The mirrored case works on the lower bound: at g = -2 the row reads 47 - 48 = -1 <= 0 at
        // worst, so a lower g gains nothing and the cost of -10 speaks against it.
        double lb, ub;  // the module count's bounds after the pass
    } cases[] = {
        {"f - 24 g <= 0, f <= 47: g <= 2", module_row(1, -24, 'L', 0, 47, 10), 0, 2},
        {"24 g - f >= 0, f <= 47: g <= 2", module_row(-1, 24, 'G', 0, 47, 10), 0, 2},
        {"f <= 48 reaches 2 exactly", module_row(1, -24, 'L', 0, 48, 10), 0, 2},
        {"f - 24 g <= 5: g <= 2", module_row(1, -24, 'L', 5, 50, 10), 0, 2},
        {"a cost of 0: down to 2, then up to where the row is easiest", module_row(1, -24, 'L', 0, 47, 0), 2, 2},
        {"a negative cost: nothing a higher g hurts, g at its upper bound", module_row(1, -24, 'L', 0, 47, -10), 1000,
         1000},
        {"an equality row", module_row(1, -24, 'E', 0, 47, 10), 0, 1000},
        {"f unbounded", module_row(1, -24, 'L', 0, 1e20, 10), 0, 1000},
        {"mirrored: f + 24 g <= 0, cost -10: g >= -2", module_row(1, 24, 'L', 0, 47, -10, -1000, 0), -2, 0},
    };
    for (const redundancy_case& c : cases) {
        SCOPED_TRACE(c.what);
        presolve_state* ps = ready(c.lp);
        ASSERT_NE(ps, nullptr);
        // Starts at a value no case expects, so the pass has to write the count even when it moves
        // nothing.
        std::int32_t count = -1;
        ASSERT_EQ(mpre_redundancy_bounds(env_, ps, &count), 0);
        EXPECT_EQ(ps->lb[0], c.lb);
        EXPECT_EQ(ps->ub[0], c.ub);
        // The count is per bound, not per column: a cost of 0 moves both bounds of g to 2 and
        // counts 2, while a negative cost only lifts the lower bound to 1000 and counts 1.
        EXPECT_EQ(count, (c.lb != c.lp.lb[0] ? 1 : 0) + (c.ub != c.lp.ub[0] ? 1 : 0));
        EXPECT_EQ(ps->ub[1], c.lp.ub[1]);  // the capacity keeps its bounds
    }
}

// A pass whose scratch cannot be had reports 1001 and changes nothing.
TEST_F(ColumnPasses, ScratchFailureChangesNothing) {
    struct failing_case {
        const char* what;
        small_lp lp;
        // Passes are called through one plain function pointer. Disaggregation takes extra
        // arguments and is wrapped in a lambda, which converts to the pointer only as long as it
        // captures nothing.
        int (*pass)(zlmenv*, presolve_state*);
    } cases[] = {
        {"two-value columns", one_row(3.0, 'L', 'I', 3, 4, 7.0), mpre_two_value_binaries},
        {"singleton cover", cover_row('G', 1, 2, {3, 1, 2}), mpre_fix_singleton_cover},
        {"disaggregation", switched_row({1, 1, -10}, 'L', 0, 1),
         [](zlmenv* e, presolve_state* p) { return mpre_disaggregate_rows(e, p, 3, 1, 1); }},
        {"dominated binaries", binaries(2, {{0, 0, 1}, {0, 1, 1}}, "L", {1}, {-1, -1}), mpre_dominated_binaries},
        {"dominated columns", pair_row('L', 5, -2, -1), mpre_dominated_columns},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        presolve_state* ps = ready(c.lp);
        ASSERT_NE(ps, nullptr);
        // Entries and bounds are copied before the failing call, since the pass works on the state
        // in place and there is nothing else to compare with afterwards.
        const entry_set before = active_by_rows(ps);
        const std::vector<double> lb(ps->lb, ps->lb + ps->orig_cols), ub(ps->ub, ps->ub + ps->orig_cols);
        mem_fault_inject_after(1);
        EXPECT_EQ(c.pass(env_, ps), ZLMERR_NO_MEMORY);
        // The injected failure has to be switched off here, before the second call, which is
        // expected to succeed on the very same state.
        mem_fault_inject_after(0);
        EXPECT_EQ(active_by_rows(ps), before);
        EXPECT_EQ(std::vector<double>(ps->lb, ps->lb + ps->orig_cols), lb);
        EXPECT_EQ(std::vector<double>(ps->ub, ps->ub + ps->orig_cols), ub);
        // The same call with memory does its work.
        EXPECT_EQ(c.pass(env_, ps), 0);
        EXPECT_TRUE(active_by_rows(ps) != before || std::vector<double>(ps->ub, ps->ub + 2) != ub);
    }
}

// The side is tight when the gap between the second and third arguments is no more than the
// fourth: 6 - 5 = 1 passes, 6 - 4 = 2 does not, and for the >= side 1 - 0 passes and 2 - 0 does
// not. A nonzero first argument gives 0 even where the gap would pass.
TEST(RowSideTests, TightSidesLeaveRoomForOneEntry) {
    EXPECT_EQ(mpre_le_side_tight(0, 6, 5, 1), 1);
    EXPECT_EQ(mpre_le_side_tight(0, 6, 4, 1), 0);
    EXPECT_EQ(mpre_le_side_tight(1, 6, 5, 1), 0);
    EXPECT_EQ(mpre_ge_side_tight(0, 0, 1, 1), 1);
    EXPECT_EQ(mpre_ge_side_tight(0, 0, 2, 1), 0);
    EXPECT_EQ(mpre_ge_side_tight(2, 0, 1, 1), 0);
}


class BinaryProducts : public ColumnPasses {
protected:
    // Builds x1 + x2 <= 5 with x1 binary and a quadratic objective. q has one list of (row, value)
    // pairs per column and must hold both q12 and q21 for a cross term. No linear cost is given,
    // so the costs the tests read after a pass come from the quadratic part.
    presolve_state* quad(char type2, double ub2, std::vector<std::vector<std::pair<int, double>>> q, int sense) {
        small_lp s;
        s.rows = 1;
        s.cols = 2;
        s.entries = {{0, 0, 1}, {0, 1, 1}};
        s.lb = {0, 0};
        s.ub = {1, ub2};
        s.rhs = {5};
        s.sense = "L";
        s.ctype = std::string("B") + type2;
        zlmlp* lp = build(s);
        EXPECT_EQ(lp_chg_objsen(env_, lp, sense), 0);
        std::vector<std::int64_t> beg;
        std::vector<int> cnt, ind;
        std::vector<double> val;
        for (const auto& col : q) {
            // The start is recorded before the column's entries are appended. For {(0, 2), (1, 2)}
            // and {(0, 2)} this gives starts 0 and 2, counts 2 and 1, and indices 0 1 0.
            beg.push_back(static_cast<std::int64_t>(ind.size()));
            cnt.push_back(static_cast<int>(col.size()));
            for (const auto& [i, v] : col) ind.push_back(i), val.push_back(v);
        }
        EXPECT_EQ(qp_copy_quad(env_, lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
        presolve_state* ps = load(lp);
        EXPECT_NE(ps, nullptr);
        if (ps != nullptr) pre_compute_activity_bounds(ps, pre_counter(env_));
        return ps;
    }
};

// The new column w stands for x1 x2 and needs rows only on the side the objective pushes it to.
// Its cost is 2: minimizing drives w down, so it is held from below, while maximizing drives it
// up, so it is held by x1 and x2 from above.
TEST_F(BinaryProducts, ProductsOfBinariesBecomeColumnsHeldByTwoRows) {
    // x1^2 + 2 x1 x2 is 1/2 x'Qx with q11 = 2 and q12 = q21 = 2.
    struct product_case {
        const char* what;
        int sense;
        entry_set rows;
        std::string senses;
        std::vector<double> rhs;
    } cases[] = {
        {"minimized: w >= x1 + x2 - 1 and w >= 0", 1, {{{1, 0}, 1}, {{1, 1}, 1}, {{1, 2}, -1}, {{2, 2}, -1}}, "LL",
         {1, 0}},
        {"maximized: w <= x2 and w <= x1", -1, {{{1, 1}, 1}, {{1, 2}, -1}, {{2, 0}, 1}, {{2, 2}, -1}}, "GG", {0, 0}},
    };
    for (const product_case& c : cases) {
        SCOPED_TRACE(c.what);
        presolve_state* ps = quad('B', 1, {{{0, 2.0}, {1, 2.0}}, {{0, 2.0}}}, c.sense);
        ASSERT_NE(ps, nullptr);
        ASSERT_NE(ps->q_beg, nullptr);
        ASSERT_EQ(mpre_linearize_qobj(env_, ps), 0);
        ASSERT_EQ(ps->orig_cols, 3);
        ASSERT_EQ(ps->orig_rows, 3);
        // The square of a binary is the binary itself, so q11 = 2 becomes a linear cost of 2 / 2 =
        // 1 on x1. The two halves q12 and q21 add up to the cost of 2 on w.
        EXPECT_EQ(ps->obj[0], 1.0);
        EXPECT_EQ(ps->obj[1], 0.0);
        EXPECT_EQ(ps->obj[2], 2.0);
        EXPECT_EQ(ps->ctype[2], 'B');
        EXPECT_EQ(ps->q_beg, nullptr);  // nothing quadratic is left
        entry_set rows = active_by_rows(ps);
        // Row 0 is the original x1 + x2 <= 5. Its entries are taken out so that only the two
        // linking rows are compared.
        rows.erase({0, 0});
        rows.erase({0, 1});
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(std::string(ps->sense + 1, 2), c.senses);
        EXPECT_EQ(std::vector<double>(ps->rhs + 1, ps->rhs + 3), c.rhs);
        expect_copies_agree(ps);
        const postsolve_record* r = ps->subst_list;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->col, 2);
        // The record starts with a marker in place of a column index, followed by the two factors,
        // so code reading these records must look for the marker before using ind[0] as a column.
        EXPECT_EQ(std::vector<int>(r->ind, r->ind + 3), (std::vector<int>{kSubstProductLink, 0, 1}));
    }
}

// Replacing a product by linear rows needs a finite bound on the second factor. With 1e20, which
// counts as infinite, both halves of the cross term have to stay in the quadratic part.
TEST_F(BinaryProducts, WhatStaysQuadratic) {
    // A binary times an unbounded column: no product column.
    presolve_state* ps = quad('C', 1e20, {{{1, 1.0}}, {{0, 1.0}}}, 1);
    ASSERT_NE(ps, nullptr);
    ASSERT_EQ(mpre_linearize_qobj(env_, ps), 0);
    EXPECT_EQ(ps->orig_cols, 2);
    ASSERT_NE(ps->q_beg, nullptr);
    EXPECT_EQ(ps->q_cnt[0], 1);
    EXPECT_EQ(ps->q_cnt[1], 1);

    // A square and a cross term: the squares pass leaves the binary alone;
    // a square alone becomes half its coefficient of linear cost.
    ps = quad('B', 1, {{{0, 4.0}, {1, 1.0}}, {{0, 1.0}}}, 1);
    ASSERT_NE(ps, nullptr);
    mpre_binary_squares_to_linear(ps, pre_counter(env_));
    EXPECT_EQ(ps->q_cnt[0], 2);
    EXPECT_EQ(ps->obj[0], 0.0);
    ps = quad('B', 1, {{{0, 4.0}}, {{1, 6.0}}}, 1);
    ASSERT_NE(ps, nullptr);
    mpre_binary_squares_to_linear(ps, pre_counter(env_));
    EXPECT_EQ(ps->obj[0], 2.0);
    EXPECT_EQ(ps->obj[1], 3.0);
    // Both squares were moved, 4 / 2 = 2 and 6 / 2 = 3, and each counts as one changed
    // coefficient.
    EXPECT_EQ(ps->coefs_changed, 2);
}


// Hydraulic lifting solves its one-row MIPs with the search, which runs
// here through its test seam.
class HydraulicLifting : public ColumnPasses {
protected:
    // The base fixture is set up first. The switch is global and outlives the fixture, so TearDown
    // has to clear it again or later tests would run with it on.
    void SetUp() override {
        ColumnPasses::SetUp();
        bc_test_run_search = 1;
    }
    void TearDown() override {
        bc_test_run_search = 0;
        ColumnPasses::TearDown();
    }
};

// An empty type string means all binary; otherwise it needs one letter per coefficient. Bounds
// stay [0, 1] for continuous columns too.
small_lp binary_row(std::vector<double> a, char sense, double rhs, std::string types = "") {
    small_lp s;
    s.rows = 1;
    s.cols = static_cast<int>(a.size());
    for (int j = 0; j < s.cols; ++j) s.entries.push_back({0, j, a[j]});
    s.lb.assign(a.size(), 0.0);
    s.ub.assign(a.size(), 1.0);
    s.rhs = {rhs};
    s.sense = std::string(1, sense);
    s.ctype = types.empty() ? std::string(a.size(), 'B') : types;
    return s;
}

// Lifting may change the row but not the 0-1 points it admits. 2x + 2y can only be 0, 2 or 4, so 3
// drops to 2. 5x + y + z <= 5 admits x alone or y and z without x, and 2x + y + z <= 2 admits the
// same points but no longer x = 0.6 with y = z = 1.
TEST_F(HydraulicLifting, RowsLiftedAsByHand) {
    struct lifting_case {
        const char* what;
        small_lp lp;
        std::vector<double> row;  // expected coefficients, then the right-hand side
        // A lifted row is reported as 1 both when only its right-hand side moved, as for 2x + 2y
        // <= 3, and when a coefficient moved with it, as for 3x + 2y + 2z <= 4.
        int count;
    } cases[] = {
        {"2x + 2y <= 3", binary_row({2, 2}, 'L', 3), {2, 2, 2}, 1},
        {"3x + 2y + 2z <= 4", binary_row({3, 2, 2}, 'L', 4), {3, 1, 2, 3}, 1},
        {"5x + y + z <= 5", binary_row({5, 1, 1}, 'L', 5), {2, 1, 1, 2}, 1},
        {"-5x - y - z >= -5", binary_row({-5, -1, -1}, 'G', -5), {-2, -1, -1, -2}, 1},
        {"an equality row", binary_row({2, 2}, 'E', 2), {2, 2, 2}, 0},
        {"one integer column", binary_row({2, 2}, 'L', 3, "BC"), {2, 2, 3}, 0},
        {"no integer point fits", binary_row({2, 2}, 'L', -1), {2, 2, -1}, 0},
    };
    for (const lifting_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages from earlier cases would otherwise still be there, and a case expecting 1 could
        // find its line without having lifted anything.
        results_.clear();
        presolve_state* ps = ready(c.lp);
        ASSERT_NE(ps, nullptr);
        ASSERT_EQ(mpre_hydraulic_lifting(env_, ps), 0);
        std::vector<double> row;
        // An entry missing from the row is read as coefficient 0, so the list always has one value
        // per column.
        for (int j = 0; j < c.lp.cols; ++j) row.push_back(active_by_rows(ps).count({0, j}) ? active_by_rows(ps).at({0, j}) : 0);
        row.push_back(ps->rhs[0]);
        EXPECT_EQ(row, c.row);
        expect_copies_agree(ps);
        const std::string line = "Hydraulic lifting modified " + std::to_string(c.count) + " coefficients\n";
        // The line must be there exactly when something was lifted; with a count of 0 the pass is
        // expected not to report "modified 0".
        EXPECT_EQ(results_.find(line) != std::string::npos, c.count > 0) << results_;
    }
}

// Row 0: a x + s (sense) 3 with s a continuous singleton over [0, sub];
// row 1: x + t1 + ... + t4 <= 10 with continuous singletons over [0, 2.5].
small_lp singleton_rows(double a, double sub, int extra = 4) {
    // Column 0 is x, column 1 is s and the rest are the singletons of row 1. With the default
    // extra there are five continuous columns; extra = 3 leaves four.
    small_lp s;
    s.rows = 2;
    s.cols = 2 + extra;
    s.entries = {{0, 0, a}, {1, 0, 1}, {0, 1, 1}};
    for (int k = 0; k < extra; ++k) s.entries.push_back({1, 2 + k, 1});
    s.lb.assign(s.cols, 0.0);
    s.ub.assign(s.cols, 2.5);
    // These two bounds replace the 2.5 just assigned to every column, so they have to come after
    // the assign.
    s.ub[0] = 5;
    s.ub[1] = sub;
    s.obj.assign(s.cols, 1.0);
    s.rhs = {3, 10};
    s.sense = "EL";
    s.ctype = "I" + std::string(s.cols - 1, 'C');
    return s;
}

// Singletons of integral rows become integers; where s stays continuous, its
// price in row 0 bounds x (cost 1 against s's 1 per unit of row): with
// 2.5x + s = 3 the row itself allows x <= 1 and moving x down costs s 2.5
// for every 1 saved, so x is fixed at 1; with x + s = 3 moving x down is
// free, so x comes down to 0. An integer s prices nothing: x keeps [0, 5].
TEST_F(ColumnPasses, SingletonsOfIntegralRowsBecomeIntegers) {
    struct singleton_case {
        const char* what;
        small_lp lp;
        // Number of bounds moved: fixing x at 1 from [0, 5] moves two, bringing it down to 0 moves
        // one. With only four singleton columns the pass is expected to answer -1 and leave both
        // types and bounds alone.
        int count;
        char type;
        double x_lb, x_ub;
    } cases[] = {
        {"x + s = 3, s in [0, 5]", singleton_rows(1, 5), 0, 'I', 0, 5},
        {"x + s = 3, s in [0, 1]", singleton_rows(1, 1), 0, 'B', 0, 5},
        {"2x + s = 3", singleton_rows(2, 5), 0, 'I', 0, 5},
        {"2.5x + s = 3", singleton_rows(2.5, 5), 2, 'C', 1, 1},
        {"s in [0, 4.5]", singleton_rows(1, 4.5), 1, 'C', 0, 0},
        {"four singleton columns only", singleton_rows(1, 5, 3), -1, 'C', 0, 5},
    };
    for (const singleton_case& c : cases) {
        SCOPED_TRACE(c.what);
        presolve_state* ps = ready(c.lp);
        ASSERT_NE(ps, nullptr);
        // No case expects 7, so a count the pass never wrote would show.
        std::int32_t count = 7;
        ASSERT_EQ(mpre_dual_singleton_bounds(env_, ps, &count), 0);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(ps->ctype[1], c.type);
        EXPECT_EQ(ps->lb[0], c.x_lb);
        EXPECT_EQ(ps->ub[0], c.x_ub);
        for (int j = 2; j < c.lp.cols; ++j) EXPECT_EQ(ps->ctype[j], 'C') << j;
    }
}

// The cheapest answer of a row's continuous singletons z_s over [zl, zu]
// at prices p_s to the total T they must give (sum z (sense) T), by the
// one-row LP's dual: the largest of y T + sum_s min (p_s - y) z_s over the
// prices the sense allows. +inf when no answer exists; *unbounded when the
// answer has no floor.
double row_answer(const std::vector<double>& p, const std::vector<double>& zl, const std::vector<double>& zu,
                  char sense, double T, bool* unbounded) {
    const double inf = std::numeric_limits<double>::infinity();
    // Range of the dual price y: at least 0 when the row is a lower limit, at most 0 when it is an
    // upper limit, free for an equality.
    double lo = sense == 'G' ? 0.0 : -inf, hi = sense == 'L' ? 0.0 : inf;
    for (std::size_t s = 0; s < p.size(); ++s) {
        // A singleton without a lower bound makes the dual -inf as soon as p_s - y is positive, so
        // y may not lie below its price. The next line does the same for a missing upper bound.
        if (zl[s] == -inf) lo = std::max(lo, p[s]);
        if (zu[s] == inf) hi = std::min(hi, p[s]);
    }
    // No price is left, so the singletons can be moved for gain without end. They can also reach
    // T, as it takes an infinite bound to close the range.
    if (lo > hi + 1e-12) {
        *unbounded = true;
        return -inf;
    }
    // Each singleton sits at its lower bound while it costs more than y and at its upper bound
    // while it costs less. A difference of exactly 0 is skipped, since 0 times an infinite bound
    // would be NaN.
    auto dual = [&](double y) {
        double d = y * T;
        for (std::size_t s = 0; s < p.size(); ++s) {
            const double g = p[s] - y;
            if (g > 0) d += g * zl[s];
            else if (g < 0) d += g * zu[s];
        }
        return d;
    };
    // Beyond every price the dual's slope is T less the singletons' top (or
    // bottom) total: rising without end means no answer.
    double top = 0, bottom = 0;
    for (std::size_t s = 0; s < p.size(); ++s) top += zu[s], bottom += zl[s];
    // hi is infinite only if no singleton lacks an upper bound, so top is finite here; the same
    // holds for lo and bottom on the next line.
    if (hi == inf && T - top > 1e-12) return inf;
    if (lo == -inf && T - bottom < -1e-12) return inf;
    // The dual is concave and piecewise linear with kinks at the prices, so its maximum is at a
    // kink or at an end of the range. Prices 1 and 3 over [0, 2] with sum 3 give 3 at y = 1 and 5
    // at y = 3, and 5 is indeed 2 * 1 + 1 * 3.
    std::vector<double> ys;
    for (double q : p)
        if (q >= lo && q <= hi) ys.push_back(q);
    if (lo > -inf) ys.push_back(lo);
    if (hi < inf) ys.push_back(hi);
    double best = -inf;
    for (double y : ys) best = std::max(best, dual(y));
    // Happens only for an equality without singletons, where the answer costs nothing.
    if (ys.empty()) best = dual(0.0);
    return best;
}

// A MIP of integer columns in several rows and continuous singletons (five
// or more, some unbounded, coefficients never +-1 so that none becomes an
// integer), its optimum by enumeration of the integer columns with each
// row's singletons answering at their LP optimum.
struct priced_mip {
    small_lp lp;
    // Columns 0 to ints - 1 are the integer ones and all later ones are continuous singletons. The
    // enumeration and the checks tell them apart by this index alone.
    int ints;
};

// The order of the draws is part of the test: adding or moving one changes every later instance,
// and with them the counts the test asks for at its end.
priced_mip random_priced_mip(std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 99), coef(-3, 3), low(-2, 1), width(1, 3);
    const double scoefs[] = {0.5, 1.5, -2.0, 2.5, -0.75, 3.0};
    priced_mip out;
    small_lp& s = out.lp;
    out.ints = 2 + pick(rng) % 3;
    s.rows = 2 + pick(rng) % 2;
    s.cols = out.ints;
    for (int j = 0; j < out.ints; ++j) {
        const double l = low(rng);
        s.lb.push_back(l);
        s.ub.push_back(l + width(rng));
        s.obj.push_back(coef(rng));
        s.ctype += 'I';
        for (int i = 0; i < s.rows; ++i)
            if (const int a = coef(rng); a != 0 && pick(rng) < 70) s.entries.push_back({i, j, static_cast<double>(a)});
    }
    for (int i = 0; i < s.rows; ++i) {
        s.sense += "LGE"[pick(rng) % 3];
        s.rhs.push_back(pick(rng) % 7 - 3);
        // Two or three singletons in each of two or three rows make four to nine. With just four
        // the pass can answer -1, and the caller skips such an instance.
        const int singles = 2 + pick(rng) % 2;
        for (int k = 0; k < singles; ++k) {
            const double l = pick(rng) < 15 ? -1e20 : static_cast<double>(low(rng));
            // When the lower bound is infinite the upper one is measured from 0. The width is 0.5,
            // 1 or 1.5.
            const double u = pick(rng) < 15 ? 1e20 : (l > -1e20 ? l : 0.0) + width(rng) * 0.5;
            // s.cols is the index of the column being added and may be raised only after its
            // entry, bounds, cost and type are in place.
            s.entries.push_back({i, s.cols, scoefs[pick(rng) % 6]});
            s.lb.push_back(l);
            s.ub.push_back(u);
            s.obj.push_back(coef(rng) * 0.5);
            s.ctype += 'C';
            ++s.cols;
        }
    }
    return out;
}

// The optimum over the given integer bounds: +inf when infeasible; false
// when some answer is unbounded.
bool priced_optimum(const priced_mip& m, const std::vector<double>& lb, const std::vector<double>& ub, double* best) {
    const small_lp& s = m.lp;
    const double inf = std::numeric_limits<double>::infinity();
    *best = inf;
    std::vector<double> x(static_cast<std::size_t>(m.ints));
    bool ok = true;
    // A std::function because the lambda calls itself; a lambda held by auto could not name itself
    // in its own body.
    std::function<void(int)> walk = [&](int j) {
        if (j < m.ints) {
            // An empty range gives no point at all, so *best stays +inf and the box counts as
            // infeasible.
            for (double v = lb[j]; v <= ub[j] + 1e-9; v += 1) {
                x[j] = v;
                walk(j + 1);
            }
            return;
        }
        double total = 0;
        for (int k = 0; k < m.ints; ++k) total += s.obj[k] * x[k];
        // Once the integer columns are fixed no continuous column links two rows, so the rows can
        // be answered one by one and their costs added. An infeasible row makes the total infinite
        // and ends the loop.
        for (int i = 0; i < s.rows && total < inf; ++i) {
            double act = 0;
            std::vector<double> p, zl, zu;
            for (const triplet& t : s.entries) {
                if (t.row != i) continue;
                if (t.col < m.ints) {
                    act += t.val * x[t.col];
                    continue;
                }
                const double l = lb[t.col] <= -1e20 ? -inf : lb[t.col], u = ub[t.col] >= 1e20 ? inf : ub[t.col];
                // The singleton is replaced by its contribution to the row, value times column, so
                // its price is cost over value and a negative value swaps the bounds. With value
                // -2, cost 1 and bounds [0, 1] the price is -0.5 over [-2, 0].
                p.push_back(s.obj[t.col] / t.val);
                zl.push_back(t.val > 0 ? t.val * l : t.val * u);
                zu.push_back(t.val > 0 ? t.val * u : t.val * l);
            }
            bool unbounded = false;
            total += row_answer(p, zl, zu, s.sense[i], s.rhs[i] - act, &unbounded);
            // One unbounded answer discards the whole instance, even if another row would turn out
            // infeasible at the same point.
            if (unbounded) ok = false;
        }
        *best = std::min(*best, total);
    };
    walk(0);
    return ok;
}

// The pass moves bounds of the integer columns only where the objective
// cannot fall beyond them: over the tightened box the optimum is the
// original one (and infeasible boxes stay infeasible).
TEST_F(ColumnPasses, SingletonPriceBoundsKeepTheOptimum) {
    // A fixed seed gives the same instances on each run with a given standard library.
    std::mt19937 rng(9017);
    int tightened = 0, trials = 0;
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        const priced_mip m = random_priced_mip(rng);
        double want = 0;
        // Instances without a floor are dropped, as there is no optimum to compare with.
        if (!priced_optimum(m, m.lp.lb, m.lp.ub, &want)) continue;
        ++trials;
        presolve_state* ps = ready(m.lp);
        ASSERT_NE(ps, nullptr);
        std::int32_t count = 0;
        ASSERT_EQ(mpre_dual_singleton_bounds(env_, ps, &count), 0);
        std::vector<double> lb(ps->lb, ps->lb + m.lp.cols), ub(ps->ub, ps->ub + m.lp.cols);
        // The singletons only supply prices; their own bounds must come back unchanged, or the
        // pass would have altered the costs it reasons with.
        for (int j = m.ints; j < m.lp.cols; ++j) {
            EXPECT_EQ(lb[j], m.lp.lb[j]) << j;
            EXPECT_EQ(ub[j], m.lp.ub[j]) << j;
        }
        if (count <= 0) continue;
        ++tightened;
        double got = 0;
        // The tightened box holds only points already walked for the original one, all of them
        // with bounded answers, so a false here means a bound went outward.
        ASSERT_TRUE(priced_optimum(m, lb, ub, &got));
        if (std::isinf(want)) {
            EXPECT_TRUE(std::isinf(got));
        } else {
            EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want)));
        }
    }
    // Without these two floors the test could pass while nearly every instance was skipped or left
    // alone by the pass.
    EXPECT_GT(trials, 200);
    EXPECT_GT(tightened, 40);
}

}  // namespace
}  // namespace zelmo::test
