// The classic LP reductions on the worked cases: one table per pass, each
// case a small problem, the pass's status, the bounds and rows it leaves
// and the record it pushes.
#include <cmath>

#include "presolve/lp_reductions.hpp"
#include "runtime/memory.hpp"
#include "presolve/presolve_fixture.hpp"

namespace zelmo::test {
namespace {

using Reductions = PresolveTest;

// Stands for a missing bound. Tests compare it with EXPECT_EQ, so a pass that drops a bound must
// store exactly this value, not just something huge.
constexpr double kInf = 1e20;

// The payload of a reduction record as (index, value) pairs.
std::vector<std::pair<int, double>> payload(const postsolve_record* r) {
    // Index slots need not be column numbers: some records put negative markers there and keep a
    // cost or right-hand side in the value slot. A count of 0 yields an empty vector without
    // touching ind or val, which are null for a record without payload.
    std::vector<std::pair<int, double>> out;
    for (int k = 0; k < r->count; ++k) out.emplace_back(r->ind[k], r->val[k]);
    return out;
}

// Checks the two lists that the push functions build, reduction_list and subst_list. Both grow at
// the head, so reading from the head gives the newest record first, the reverse of the order in
// which the reductions were made.
TEST_F(Reductions, RecordBuildersLinkAtTheHead) {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, 1.0}, {0, 1, 1.0}};
    presolve_state* ps = load(build(s));
    postsolve_record* first = nullptr;
    // A payload size of 0 is legal and leaves both arrays null, so readers must go by count.
    ASSERT_EQ(pre_push_reduction_record(env_, ps, 0, &first), 0);
    EXPECT_EQ(first->ind, nullptr);
    EXPECT_EQ(first->val, nullptr);
    postsolve_record* second = nullptr;
    ASSERT_EQ(pre_push_reduction_values(env_, ps, 2, &second, kPsParallelRows, 7, 1.0, 2.0, 3.0, 2), 0);
    EXPECT_EQ(ps->reduction_list, second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(second->kind, kPsParallelRows);
    EXPECT_EQ(second->index, 7);
    EXPECT_EQ(second->c, 3.0);
    ASSERT_NE(second->ind, nullptr);

    // A payload larger than a chunk gets a chunk of its own size; the next
    // small one starts a fresh chunk of the usual size.
    const std::int64_t big = ps->pool->dbls_per_chunk + 5;
    postsolve_record* large = nullptr;
    ASSERT_EQ(pre_push_reduction_record(env_, ps, big, &large), 0);
    postsolve_record* small = nullptr;
    ASSERT_EQ(pre_push_reduction_record(env_, ps, 1, &small), 0);
    // The count restarts with the fresh chunk: one double used, not one on top of the large
    // payload.
    EXPECT_EQ(ps->pool->dbls_used, 1);

    const std::int32_t ind[2] = {0, 1};
    const double coef[2] = {2.0, -1.0};
    postsolve_record* sub = nullptr;
    ASSERT_EQ(pre_push_subst_terms(env_, ps, 1, 2, ind, coef, 4.0, &sub), 0);
    // Substitution records have a list head of their own and do not appear among the reduction
    // records.
    EXPECT_EQ(ps->subst_list, sub);
    EXPECT_EQ(sub->col, 1);
    EXPECT_EQ(sub->nterms, 2);
    EXPECT_EQ(sub->value, 4.0);
    EXPECT_EQ(sub->val[1], -1.0);
    ASSERT_EQ(pre_push_link_record(env_, ps, 0, 3, 4, 9.0), 0);
    // Link records share the list with ordinary substitutions. The first index slot holds a tag
    // telling the two link forms apart, so it must not be read as a column here.
    EXPECT_EQ(ps->subst_list->ind[0], kSubstProductLink);
    EXPECT_EQ(ps->subst_list->value, 9.0);
    ASSERT_EQ(pre_push_link_record_unit(env_, ps, 0, 3, 4), 0);
    EXPECT_EQ(ps->subst_list->ind[0], kSubstUnitLink);
    EXPECT_EQ(ps->subst_list->val[2], 1.0);
    // Two links were pushed after sub, so the order from the head is unit link, product link, sub.
    EXPECT_EQ(ps->subst_list->next->next, sub);
}

// Column 0 (x) in the rows given; column 1 (y) beside it.
struct implied_case {
    const char* what;
    std::vector<triplet> entries;
    std::string sense;
    std::vector<double> rhs, lb, ub, obj;
    // Variable type handed to the call: 'I' makes the implied bound round to an integer, 'C'
    // leaves it as computed.
    char type;
    // Switch for the step that also uses the objective coefficient of x.
    int cost;
    // Bounds the rows imply, not the column's own: an infinite value means the rows imply nothing
    // on that side, even where x has a finite bound.
    double lo, hi;
};

// In the first case x <= 4 - 1 = 3, taking y at its lower bound. With y unbounded below, the row
// limits nothing. For an integer x, 2.999995 is close enough to count as 3, while 2.99 goes down
// to 2. In the cost cases x - y >= 0 with y in [0, 4] gives x >= 0; since x costs 2, it has no
// reason to exceed 4, where the row holds for each y, so the cost step adds the upper bound 4.
TEST_F(Reductions, ImpliedBoundsOfOneColumn) {
    const std::vector<implied_case> cases = {
        {"x + y <= 4, y in [1, 5]", {{0, 0, 1}, {0, 1, 1}}, "L", {4}, {0, 1}, {10, 5}, {0, 0}, 'C', 0, -kInf, 3},
        {"y unbounded below", {{0, 0, 1}, {0, 1, 1}}, "L", {4}, {0, -kInf}, {10, 5}, {0, 0}, 'C', 0, -kInf, kInf},
        {"two infinite contributions", {{0, 0, 1}, {0, 1, 1}}, "L", {4}, {-kInf, -kInf}, {10, 5}, {0, 0}, 'C', 0,
         -kInf, kInf},
        {"integer near 3", {{0, 0, 1}, {0, 1, 1}}, "L", {2.999995}, {0, 0}, {10, 5}, {0, 0}, 'I', 0, -kInf, 3},
        {"integer below 3", {{0, 0, 1}, {0, 1, 1}}, "L", {2.99}, {0, 0}, {10, 5}, {0, 0}, 'I', 0, -kInf, 2},
        {"cost step off", {{0, 0, 1}, {0, 1, -1}}, "G", {0}, {0, 0}, {10, 4}, {2, 0}, 'C', 0, 0, kInf},
        {"cost step on", {{0, 0, 1}, {0, 1, -1}}, "G", {0}, {0, 0}, {10, 4}, {2, 0}, 'C', 1, 0, 4},
    };
    for (const implied_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_lp s;
        s.rows = 1;
        s.cols = 2;
        s.entries = c.entries;
        s.sense = c.sense;
        s.rhs = c.rhs;
        s.lb = c.lb;
        s.ub = c.ub;
        s.obj = c.obj;
        presolve_state* ps = load(build(s));
        double lo = 0, hi = 0;
        pre_single_column_implied_bounds(ps, 0, c.type, 0, ps->lb, ps->ub, &lo, &hi, c.cost, pre_counter(env_));
        // The activity bounds err outward by a few units in the last place.
        EXPECT_NEAR(lo, c.lo, 1e-12);
        // Around 1e20 neighbouring doubles lie thousands apart, so for the infinite cases this
        // tolerance amounts to exact equality.
        EXPECT_NEAR(hi, c.hi, 1e-12);
    }
}

// Row activity is kept as a finite sum plus a count of infinite contributions. The maximum of 2x +
// y starts at 2*5 + 1 = 11; relaxing the upper bound of x takes its 10 out of the sum and raises
// the count to 1.
TEST_F(Reductions, RelaxingABoundMovesItIntoTheInfiniteCount) {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, 2}, {0, 1, 1}};
    s.ub = {5, 1};
    presolve_state* ps = load(build(s));
    // Read from the state instead of written as 11, because the stored sum may be off by rounding.
    const double before = ps->act_max[0];
    pre_relax_column_bound(ps, 0, 1, pre_counter(env_));
    EXPECT_EQ(ps->ub[0], kInf);
    EXPECT_NEAR(ps->act_max[0], before - 10, 1e-12);
    EXPECT_EQ(ps->act_max_inf[0], 1);
    // Relaxing a bound that is already infinite must change nothing. A second increment would
    // leave the count above the number of infinite terms, and the row would look unbounded even
    // after the bound became finite again.
    pre_relax_column_bound(ps, 0, 1, pre_counter(env_));
    EXPECT_EQ(ps->act_max_inf[0], 1);
}

// Row 0 is the singleton on x; row 1 (x + y + z <= 100) keeps x from
// emptying and stays no singleton when x is fixed.
struct singleton_row_case {
    const char* what;
    char sense;
    double a, rhs, lb, ub;
    bool integer;
    int status;
    int kind;  // 0: no record
    double new_lb, new_ub;
    // Whether row 0 goes. This is separate from kind: a row that tightens nothing is removed
    // without a record, since there is nothing to undo.
    bool removed;
    const char* message;
};

TEST_F(Reductions, RowSingletonsBecomeBounds) {
    const std::vector<singleton_row_case> cases = {
        {"2x <= 6", 'L', 2, 6, 0, 10, false, 0, 7, 0, 3, true, ""},
        {"-x <= -2", 'L', -1, -2, 0, 10, false, 0, 6, 2, 10, true, ""},
        {"x = 4", 'E', 1, 4, 0, 10, false, 0, 8, 4, 4, true, ""},
        {"x at the bound within tolerance", 'E', 1, 10 + 0.5e-6, 0, 10, false, 0, 6, 10, 10, true, ""},
        {"x = 11", 'E', 1, 11, 0, 10, false, 1117, 0, 0, 10, false, "Infeasible column 'x1'.\n"},
        {"x <= 20", 'L', 1, 20, 0, 10, false, 0, 0, 0, 10, true, ""},
        {"near infinity", 'L', 1, 9.99999999995e19, 0, kInf, false, 0, 0, 0, kInf, true, ""},
        {"tiny coefficient", 'L', 5e-11, 1, 0, 10, false, 0, 0, 0, 10, false, ""},
        {"integer 2x = 3", 'E', 2, 3, 0, 10, true, 1117, 0, 0, 10, false,
         "Integer infeasible column 'x1'.\n"},
    };
    for (const singleton_row_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The message text outlives a case, so it is emptied first; otherwise an earlier message
        // would spoil the comparison below.
        results_.clear();
        small_lp s;
        s.rows = 2;
        s.cols = 3;
        s.entries = {{0, 0, c.a}, {1, 0, 1}, {1, 1, 1}, {1, 2, 1}};
        s.sense = std::string(1, c.sense) + "L";
        s.rhs = {c.rhs, 100};
        s.lb = {c.lb, 0, 0};
        s.ub = {c.ub, 1, 1};
        if (c.integer) s.ctype = "ICC";
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        EXPECT_EQ(pre_check_column_bounds(env_, lp), c.status);
        EXPECT_EQ(results_, c.message);
        // Once the pass reports infeasibility, the bounds and rows left behind are not checked.
        if (c.status != 0) continue;
        // A negative length marks a removed row; columns use the same convention in col_len.
        EXPECT_EQ(ps->row_len[0] < 0, c.removed);
        EXPECT_NEAR(ps->lb[0], c.new_lb, 1e-9);
        EXPECT_NEAR(ps->ub[0], c.new_ub, 1e-9);
        if (c.kind == 0) {
            EXPECT_EQ(ps->reduction_list, nullptr);
            continue;
        }
        // A fixed column gets its own record after the row's.
        const postsolve_record* r = ps->reduction_list;
        while (r != nullptr && r->kind != c.kind) r = r->next;
        // Stops the test before the null dereference below if no record of the expected kind was
        // found.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->index, 0);
        // Undoing the row needs its original data: a holds the right-hand side, b and c the new
        // bounds, and the payload the single coefficient.
        EXPECT_EQ(r->a, c.rhs);
        EXPECT_NEAR(r->b, c.new_lb, 1e-9);
        // Wider than the check on b: in the case within tolerance it accepts both 10 and the
        // 10.0000005 that the row asks for.
        EXPECT_NEAR(r->c, c.new_ub, 1e-6);
        EXPECT_EQ(payload(r), (std::vector<std::pair<int, double>>{{0, c.a}}));
        EXPECT_EQ(ps->rows_removed, 1);
        expect_copies_agree(ps);
        expect_activity_outward(ps);
    }
}

TEST_F(Reductions, FreeColumnSingletonIsSubstitutedOut) {
    // Row 0: x + y + z = 4 with x free and cost 2; row 1 keeps y and z from
    // being singletons themselves.
    small_lp s;
    s.rows = 2;
    s.cols = 3;
    s.entries = {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}, {1, 2, 1}};
    s.sense = "EL";
    s.rhs = {4, 10};
    s.lb = {-kInf, 0, 0};
    s.obj = {2, 0, 0};
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    // The row gives x = 4 - y - z, so the cost 2x becomes 8 - 2y - 2z. That is where the offset 8
    // and the new costs of -2 come from. Row and column then leave together, as x can take
    // whatever value the row needs.
    ASSERT_EQ(pre_free_column_singletons(env_, ps), 0);
    EXPECT_EQ(ps->col_len[0], -1);
    EXPECT_EQ(ps->row_len[0], -1);
    EXPECT_EQ(ps->obj[1], -2);
    EXPECT_EQ(ps->obj[2], -2);
    EXPECT_EQ(ps->obj_offset, 8);
    EXPECT_EQ(ps->col_map[0], kColSubstituted);
    EXPECT_EQ(ps->row_map[0], -2);
    const postsolve_record* r = ps->reduction_list;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, kPsFreeColumnSingleton);
    // The layout depends on position: the entry of x, its cost 2, the right-hand side 4, then the
    // other entries of the row. The index -1 marks the two slots that belong to no column.
    EXPECT_EQ(payload(r), (std::vector<std::pair<int, double>>{{0, 1}, {-1, 2}, {-1, 4}, {1, 1}, {2, 1}}));
    expect_copies_agree(ps);
}

// x (column 0) is the singleton of row 0; y (column 1) also sits in row 1.
struct col_singleton_case {
    const char* what;
    char sense;
    double ax, ay, rhs;
    double xl, xu, yl, yu, cost;
    bool slack;  // the slack pass, else the free pass
    int kind;    // 0: x stays
    // Row 0 as the slack pass leaves it. The sense is also checked when x stays; the right-hand
    // side is read just when the slack pass removed x.
    char new_sense;
    double new_rhs;
};

// With y in [0, 2], x = 4 - y lies in [2, 4], inside [0, 10], so its bounds can go; with y up to
// 6, x could reach -2 and they cannot. In an inequality the cost must push x against the row: -1
// does, +1 pulls away. As a slack, 2x + y = 6 with x >= 0 becomes y <= 6. With x <= 3 and y <= 4,
// x = 6 - y is at least 2, so just the upper bound matters and y >= 3 remains. With y up to 10
// both bounds of x can bind, and x stays.
TEST_F(Reductions, ColumnSingletons) {
    const std::vector<col_singleton_case> cases = {
        {"implied free by y in [0, 2]", 'E', 1, 1, 4, 0, 10, 0, 2, 0, false, 11, 0, 0},
        {"not implied with y in [0, 6]", 'E', 1, 1, 4, 0, 10, 0, 6, 0, false, 0, 'E', 4},
        {"free in an inequality, cost -1", 'L', 1, 1, 4, -kInf, kInf, 0, 6, -1, false, 11, 0, 0},
        {"free in an inequality, cost +1", 'L', 1, 1, 4, -kInf, kInf, 0, 6, 1, false, 0, 'L', 4},
        {"slack at its lower bound", 'E', 2, 1, 6, 0, kInf, 0, 10, 0, true, 13, 'L', 6},
        {"slack at its upper bound", 'E', 1, 1, 6, 0, 3, 0, 4, 0, true, 14, 'G', 3},
        {"slack with no bound free", 'E', 1, 1, 6, 0, 3, 0, 10, 0, true, 0, 'E', 6},
        // A cost of 1e-11 on an entry of 2e-12 is 5 per unit of the row.
        {"slack whose tiny cost is large per unit of its row", 'E', 2e-12, 1, 6, 0, kInf, 0, 10, 1e-11, true, 0, 'E', 6},
    };
    for (const col_singleton_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_lp s;
        s.rows = 2;
        s.cols = 3;
        s.entries = {{0, 0, c.ax}, {0, 1, c.ay}, {1, 1, 1}, {1, 2, 1}};
        s.sense = std::string(1, c.sense) + "L";
        s.rhs = {c.rhs, 50};
        s.lb = {c.xl, c.yl, 0};
        s.ub = {c.xu, c.yu, 5};
        s.obj = {c.cost, 0, 0};
        presolve_state* ps = load(build(s));
        ASSERT_EQ(c.slack ? pre_slack_column_singletons(env_, ps) : pre_free_column_singletons(env_, ps), 0);
        if (c.kind == 0) {
            EXPECT_EQ(ps->col_len[0], 1);
            // The whole list must be empty, so z, itself a singleton of row 1, may not have been
            // reduced either.
            EXPECT_EQ(ps->reduction_list, nullptr);
            EXPECT_EQ(ps->sense[0], c.new_sense);
            continue;
        }
        EXPECT_EQ(ps->col_len[0], -1);
        ASSERT_NE(ps->reduction_list, nullptr);
        EXPECT_EQ(ps->reduction_list->kind, c.kind);
        EXPECT_EQ(ps->reduction_list->index, 0);
        if (c.slack) {
            EXPECT_EQ(ps->sense[0], c.new_sense);
            EXPECT_NEAR(ps->rhs[0], c.new_rhs, 1e-12);
            // The slack pass removes just x and keeps the row with y in it, whereas the free pass
            // takes out row and column together.
            EXPECT_EQ(ps->row_len[0], 1);
        } else {
            EXPECT_EQ(ps->row_len[0], -1);
        }
        expect_copies_agree(ps);
        expect_activity_outward(ps);
    }
}

// Row 0 over x and y (a tiny entry for y where asked); both columns also
// in row 1 (x + y = 5), which the pass leaves alone.
struct forcing_case {
    const char* what;
    char sense;
    // ay is the coefficient of y in row 0; that of x is 1 throughout.
    double ay, rhs;
    int status;
    int row_kind;     // 0: row stays, -1: removed without record
    double fixed_at;  // value of both columns when forced
    const char* message;
};

// With x and y in [0, 4], x + y ranges over [0, 8]. A limit of 10 cannot bind, so the row goes
// without a record. A limit of 0 is met just with both at their lower bounds, and >= 8 just with
// both at their upper bounds. A violation of 1e-5 is too small to call infeasible, yet the row is
// not treated as forcing and stays. The 1e-7 entry also blocks forcing, as such a small
// coefficient says little about y.
TEST_F(Reductions, ForcingAndRedundantRows) {
    const std::vector<forcing_case> cases = {
        {"redundant x + y <= 10", 'L', 1, 10, 0, -1, 0, ""},
        {"forcing x + y <= 0", 'L', 1, 0, 0, 9, 0, ""},
        {"forcing x + y >= 8", 'G', 1, 8, 0, 10, 4, ""},
        {"slightly violated, within 100 tolerances", 'L', 1, -1e-5, 0, 0, 0, ""},
        {"infeasible x + y <= -1", 'L', 1, -1, 1117, 0, 0, "Row 'c1' infeasible, all entries at implied bounds.\n"},
        {"tiny entry is not forcing", 'L', 1e-7, 0, 0, 0, 0, ""},
    };
    for (const forcing_case& c : cases) {
        SCOPED_TRACE(c.what);
        results_.clear();
        small_lp s;
        s.rows = 2;
        s.cols = 2;
        s.entries = {{0, 0, 1}, {1, 0, 1}, {0, 1, c.ay}, {1, 1, 1}};
        s.sense = std::string(1, c.sense) + "E";
        s.rhs = {c.rhs, 5};
        s.ub = {4, 4};
        s.obj = {1, 1};
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        EXPECT_EQ(pre_check_forcing_rows(env_, lp), c.status);
        EXPECT_EQ(results_, c.message);
        if (c.status != 0) continue;
        if (c.row_kind == 0) {
            EXPECT_EQ(ps->row_len[0], 2);
            continue;
        }
        EXPECT_EQ(ps->row_len[0], -1);
        if (c.row_kind < 0) {
            EXPECT_EQ(ps->reduction_list, nullptr);
            // Removing the row must also shorten the columns: x keeps its entry in row 1 alone.
            EXPECT_EQ(ps->col_len[0], 1);
            continue;
        }
        // The row record first, then one fixing record per column.
        std::vector<int> kinds;
        for (const postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next) kinds.push_back(r->kind);
        const int fix = c.row_kind == 9 ? kPsFixAtLower : kPsFixAtUpper;
        // The list runs newest first, so the row record, pushed before the two fixings, comes last
        // here.
        EXPECT_EQ(kinds, (std::vector<int>{fix, fix, c.row_kind}));
        EXPECT_EQ(ps->col_len[0], -1);
        EXPECT_EQ(ps->col_len[1], -1);
        // Both columns cost 1, so fixing them at 4 moves 8 into the objective offset.
        EXPECT_EQ(ps->obj_offset, 2 * c.fixed_at);
        // Fixed columns are moved to the right-hand side of the other rows. At 4 each, the 5 of
        // row 1 becomes -3 while the status is still 0: this pass does not judge the row it has
        // just emptied.
        EXPECT_NEAR(ps->rhs[1], 5 - 2 * c.fixed_at, 1e-12);
    }
}

// x is column 0; y (column 1) and z (column 2) sit beside it.
struct dual_fix_case {
    const char* what;
    std::vector<triplet> entries;
    std::string sense;
    std::vector<double> rhs;
    double xl, xu, cost;
    // Value for p_prelinear; at 0 the reduction that drops x together with its rows must not
    // happen.
    int prelinear;
    int kind;        // record kind on x, 0 none
    char row0_sense;  // sense of row 0 afterwards
    double new_xu;
};

// A lock is a row that stops x from moving one way. With cost 2 and just up-locks, lowering x
// helps everywhere, so it goes to its lower bound 1. With cost -1 and no up-lock x wants to rise,
// but an infinite bound offers no value to fix at, so nothing happens. A free x of zero cost that
// can rise without limit satisfies both >= rows, which leave with it. With a single up-lock and
// cost -1, x rises until x + y <= 4 is tight: the row becomes an equality and the bound 10 is
// dropped, unless a bound of 3 stops x first.
TEST_F(Reductions, DualFixingByRowLocks) {
    const std::vector<dual_fix_case> cases = {
        {"cost 2, only up-locks", {{0, 0, 1}, {0, 1, 1}, {1, 0, 2}, {1, 2, 1}}, "LL", {10, 10}, 1, 5, 2, 1,
         kPsFixAtLower, 'L', 5},
        {"cost -1, no up-lock, infinite upper bound", {{0, 0, -1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}}, "LL", {10, 10}, 0, kInf, -1, 1, 0,
         'L', kInf},
        {"zero cost, free, locked downward only", {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 2, -1}}, "GG", {3, 0},
         -kInf, kInf, 0, 1, kPsDualFixUp, 'G', kInf},
        {"the same without linear reductions", {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 2, -1}}, "GG", {3, 0},
         -kInf, kInf, 0, 0, 0, 'G', kInf},
        {"single up-lock row made an equality", {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}}, "LL", {4, 10}, 0, 10, -1, 1, 0, 'E', kInf},
        {"own bound binds, nothing", {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}}, "LL", {4, 10}, 0, 3, -1, 1, 0, 'L', 3},
        {"row was an equality", {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}}, "EL", {4, 10}, 0, 10, -1, 1, 0, 'E', 10},
    };
    for (const dual_fix_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_lp s;
        s.rows = 2;
        s.cols = 3;
        s.entries = c.entries;
        s.sense = c.sense;
        s.rhs = c.rhs;
        s.lb = {c.xl, 0, 0};
        s.ub = {c.xu, 4, 4};
        s.obj = {c.cost, 0, 0};
        presolve_state* ps = load(build(s));
        ps->p_reduce = 3;
        ps->p_prelinear = c.prelinear;
        // y and z are fixed by the pass too when nothing locks them; only x
        // is looked at here.
        ps->lb[1] = ps->ub[1] = ps->lb[2] = ps->ub[2] = 0;
        // The bounds were changed directly in the state after loading, so the row activities no
        // longer match them and must be recomputed before the pass relies on them.
        pre_compute_activity_bounds(ps, pre_counter(env_));
        ASSERT_EQ(pre_dual_fix_columns(env_, ps), 0);
        const postsolve_record* x_rec = nullptr;
        // The loop has no early exit: the list is newest first, so x_rec ends up at the oldest
        // match. The limit on kind leaves out other record types that carry index 0.
        for (const postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next)
            if (r->index == 0 && r->kind <= 5) x_rec = r;
        if (c.kind == 0) {
            EXPECT_EQ(x_rec, nullptr);
            EXPECT_EQ(ps->sense[0], c.row0_sense);
            EXPECT_EQ(ps->ub[0], c.new_xu);
            continue;
        }
        ASSERT_NE(x_rec, nullptr);
        EXPECT_EQ(x_rec->kind, c.kind);
        EXPECT_EQ(ps->col_len[0], -1);
        if (c.kind == kPsDualFixUp) {
            EXPECT_EQ(ps->col_map[0], kColDualReduced);
            // Each row is stored solved for x: x >= 3 - y gives {~0, 3}, {1, -1}, and x >= 0 + z
            // gives {~1, 0}, {2, 1}, so the other coefficients appear negated. Note that ~0 is -1,
            // the same number as the plain markers, so just the position tells the start of row 0
            // from a header slot.
            EXPECT_EQ(payload(x_rec), (std::vector<std::pair<int, double>>{
                                          {-1, 0}, {-1, 1}, {~0, 3}, {1, -1}, {-1, 1}, {~1, 0}, {2, 1}}));
            EXPECT_EQ(ps->row_len[0], -1);
            EXPECT_EQ(ps->row_len[1], -1);
        }
    }
}

// Rows 0 and 1 are both x + 2y. With equal right-hand sides one of them adds nothing and goes; 3
// against 4 is a contradiction. A difference of 1e-5 is too large to drop the row and too small to
// report as infeasible, so both rows stay.
TEST_F(Reductions, DependentEqualityRows) {
    struct dep_case {
        const char* what;
        double rhs2;
        // Passed straight to the pass; duplicates must be found with either value.
        int at_start;
        int status;
        bool removed;
        const char* message;
    };
    const std::vector<dep_case> cases = {
        {"consistent duplicate", 3, 1, 0, true, ""},
        {"consistent duplicate on the copy", 3, 0, 0, true, ""},
        {"inconsistent duplicate", 4, 1, 1117, false, "Row 'c2' is dependent and infeasible.\n"},
        {"residual between the tolerances", 3 + 1e-5, 1, 0, false, ""},
    };
    for (const dep_case& c : cases) {
        SCOPED_TRACE(c.what);
        results_.clear();
        small_lp s;
        s.rows = 3;
        s.cols = 3;
        s.entries = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {0, 1, 2}, {1, 1, 2}, {2, 2, 1}};
        s.sense = "EEL";
        s.rhs = {3, c.rhs2, 5};
        s.ub = {9, 9, 9};
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        EXPECT_EQ(pre_find_dependent_rows(env_, lp, c.at_start), c.status);
        EXPECT_EQ(results_, c.message);
        // Either of the two equal rows may be the one dropped. The count below makes sure that it
        // is not both, which would lose the constraint.
        EXPECT_EQ(ps->row_len[0] < 0 || ps->row_len[1] < 0, c.removed);
        EXPECT_EQ(ps->rows_removed, c.removed ? 1 : 0);
        // Row 2 is an inequality outside the dependency and must keep both entries.
        EXPECT_EQ(ps->row_len[2], 2);
    }
}

TEST_F(Reductions, ImpliedBoundRowChecks) {
    // r1: x + y <= 1 implies x, y <= 1, so r2: x + y <= 3 can never bind.
    small_lp s;
    s.rows = 2;
    s.cols = 2;
    s.entries = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    s.rhs = {1, 3};
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    ASSERT_EQ(pre_check_implied_rows(env_, lp), 0);
    // The row that supplies the implied bounds has to stay. With x and y at most 1, row 1 reaches
    // 2 at most, below its 3; without row 0 that argument would no longer hold.
    EXPECT_EQ(ps->row_len[0], 2);
    EXPECT_EQ(ps->row_len[1], -1);

    // x - y >= 2 and x <= 1 with x, y in [0, 5]: infeasible.
    small_lp t;
    t.rows = 2;
    t.cols = 2;
    t.entries = {{0, 0, 1}, {1, 0, 1}, {0, 1, -1}};
    t.sense = "GL";
    t.rhs = {2, 1};
    t.ub = {5, 5};
    lp = build(t);
    // Called for its effect on lp: the pass finds the loaded state through it, so the returned
    // pointer is not needed.
    load(lp);
    results_.clear();
    // Row 1 limits x to 1, so x - y is at most 1 - 0 = 1 and cannot reach 2.
    EXPECT_EQ(pre_check_implied_rows(env_, lp), ZLMERR_PRESLV_INF);
    EXPECT_EQ(results_, "Implied bounds make row 'c1' infeasible.\n");
}

TEST_F(Reductions, BoundStrengtheningMarksWhatItTightened) {
    // x + y <= 10 with x, y >= 0 and no upper bounds; z keeps its bounds.
    small_lp s;
    s.rows = 2;
    s.cols = 3;
    s.entries = {{0, 0, 1}, {0, 1, 1}, {1, 2, 1}, {1, 1, 1}};
    s.sense = "LL";
    s.rhs = {10, 100};
    s.ub = {kInf, kInf, 2};
    presolve_state* ps = load(build(s));
    ps->feas_tol = 1e-6;
    // The row implies x <= 10 - 0 = 10, and likewise for y. The bound is set 0.01 looser, the
    // margin checked below as bndstr_tol, so that a solution with x = 10 still rests on the row
    // and not on the added bound. For z the other row gives just 100, no better than 2.
    ASSERT_EQ(pre_apply_bound_strengthening(env_, ps), 0);
    EXPECT_NEAR(ps->ub[0], 10.01, 1e-12);
    EXPECT_NEAR(ps->ub[1], 10.01, 1e-12);
    EXPECT_EQ(ps->ub[2], 2);
    EXPECT_EQ(ps->lb[0], 0);
    ASSERT_NE(ps->bndstr_marks, nullptr);
    // The marks tell which columns carry bounds that the model did not have, one flag per column;
    // z was not tightened and stays at 0.
    EXPECT_EQ(ps->bndstr_marks[0], 1);
    EXPECT_EQ(ps->bndstr_marks[1], 1);
    EXPECT_EQ(ps->bndstr_marks[2], 0);
    EXPECT_EQ(ps->bndstr_tol, 1e-2);

    // Nothing to tighten: no marks kept.
    small_lp t = s;
    // Bounds of 3 are already tighter than the implied 10, so the mark array itself must be null,
    // not merely filled with zeros.
    t.ub = {3, 3, 2};
    ps = load(build(t));
    ASSERT_EQ(pre_apply_bound_strengthening(env_, ps), 0);
    EXPECT_EQ(ps->bndstr_marks, nullptr);
    EXPECT_EQ(ps->ub[0], 3);
}

// A bound may be dropped if the row and the bounds that remain still imply it. From x + y <= 5
// with both at least 0, each is at most 5, so both upper bounds of 10 go; an upper bound of 3 is
// tighter and stays. In x - y = 0 the upper bounds imply each other, so dropping both would leave
// x and y unlimited: x loses its upper bound, y keeps its own and gives up its lower bound
// instead.
TEST_F(Reductions, RelaxedBoundsNeverLeanOnOneAnother) {
    struct relax_case {
        const char* what;
        char sense;
        double ay;
        double xu;
        std::vector<double> lb, ub;  // relaxed bounds expected
    };
    const std::vector<relax_case> cases = {
        {"x + y <= 5, both in [0, 10]", 'L', 1, 10, {0, 0}, {kInf, kInf}},
        {"x in [0, 3]", 'L', 1, 3, {0, 0}, {3, kInf}},
        {"x - y = 0", 'E', -1, 10, {0, -kInf}, {kInf, 10}},
    };
    for (const relax_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_lp s;
        s.rows = 1;
        s.cols = 2;
        s.entries = {{0, 0, 1}, {0, 1, c.ay}};
        s.sense = std::string(1, c.sense);
        s.rhs = {c.sense == 'E' ? 0.0 : 5.0};
        s.ub = {c.xu, 10};
        zlmlp* lp = build(s);
        // Works on the problem itself; unlike the other tests, no presolve state is loaded first.
        ASSERT_EQ(pre_build_relaxed_bounds(env_, lp), 0);
        ASSERT_NE(lp->data->alt_lb, nullptr);
        EXPECT_EQ(std::vector<double>(lp->data->alt_lb, lp->data->alt_lb + 2), c.lb);
        EXPECT_EQ(std::vector<double>(lp->data->alt_ub, lp->data->alt_ub + 2), c.ub);
        // The relaxed bounds live in separate arrays, and the problem's own bounds must be left as
        // they were.
        EXPECT_EQ(lp->data->ub[0], c.xu);
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// Every allocation of a pass failing in turn: the pass answers 1001 or gets
// through with a consistent copy.
TEST_F(Reductions, AllocationFailuresAnswerNoMemory) {
    small_lp s;
    s.rows = 3;
    s.cols = 4;
    // Row 0 forces x0 = x1 = 0; rows 1 and 2 are copies; x3 is a free
    // singleton of row 2 with zero cost.
    s.entries = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {0, 1, 1}, {1, 2, 1}, {2, 2, 1}, {1, 3, 1}, {2, 3, 1}};
    s.sense = "LEE";
    s.rhs = {0, 3, 3};
    s.lb = {0, 0, 0, -kInf};
    s.ub = {4, 4, 4, kInf};
    using pass = int (*)(zlmenv*, zlmlp*);
    // Lambdas without captures convert to plain function pointers, which lets passes taking the
    // problem and passes taking the state share one table. The dependent-row pass appears twice,
    // once for each of its modes.
    const pass passes[] = {
        [](zlmenv* e, zlmlp* lp) { return pre_check_forcing_rows(e, lp); },
        [](zlmenv* e, zlmlp* lp) { return pre_dual_fix_columns(e, lp->presolve); },
        [](zlmenv* e, zlmlp* lp) { return pre_find_dependent_rows(e, lp, 0); },
        [](zlmenv* e, zlmlp* lp) { return pre_find_dependent_rows(e, lp, 1); },
        [](zlmenv* e, zlmlp* lp) { return pre_check_implied_rows(e, lp); },
        [](zlmenv* e, zlmlp* lp) { return pre_free_column_singletons(e, lp->presolve); },
        [](zlmenv* e, zlmlp* lp) { return pre_apply_bound_strengthening(e, lp->presolve); },
        [](zlmenv* e, zlmlp* lp) { return pre_build_relaxed_bounds(e, lp); },
    };
    for (std::size_t k = 0; k < std::size(passes); ++k) {
        SCOPED_TRACE("pass " + std::to_string(k));
        bool got_through = false;
        // The n-th allocation fails in round n. Once n exceeds what the pass allocates, it runs to
        // the end, so low rounds test the failure paths and high ones the normal path.
        for (long n = 1; n < 40; ++n) {
            // Problem and state are built anew each round, because a pass that failed midway may
            // leave them half changed.
            zlmlp* lp = build(s);
            presolve_state* ps = load(lp);
            // Start every pool chunk afresh so that record pushes allocate.
            ps->pool->recs_used = ps->pool->recs_per_chunk;
            ps->pool->dbls_used = ps->pool->dbls_per_chunk;
            ps->pool->ints_used = ps->pool->ints_per_chunk;
            // Armed after build and load, so that the count covers the allocations of the pass
            // alone, and switched off right after it so that the next round can be set up.
            mem_fault_inject_after(n);
            const int rc = passes[k](env_, lp);
            mem_fault_inject_after(0);
            // The problem is feasible, with x0 = x1 = 0 and x2 + x3 = 3, so a report of
            // infeasibility would also be an error here.
            ASSERT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
            // After a failure the driver drops the copy; after success it
            // must be whole.
            got_through |= rc == 0;
            if (rc == 0) expect_copies_agree(ps);
        }
        // Without this check a pass that ran out of memory in all 39 rounds would go unnoticed,
        // since the assertion in the loop accepts that status.
        EXPECT_TRUE(got_through);
    }
}

}  // namespace
}  // namespace zelmo::test
