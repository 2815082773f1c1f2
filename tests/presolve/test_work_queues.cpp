// Work queues (queueing rule, start, refresh, end) and the row and column
// checks that run as the cheapest passes.
#include "presolve_fixture.hpp"

namespace zelmo::test {
namespace {

using WorkQueues = PresolveTest;

// Loads small linear problems into presolve and checks the work queues, the transpose and the row
// and column checks by reading the state they leave. The queue tests start from grid, whose column
// j has 1 in row j mod m and -2 in row (j+1) mod m, so m must be at least 2 for these rows to
// differ. They call pre_start_queues first, then set marks, lengths or the mode by hand to reach
// the state under test. The parameterized checks take input, wanted status and exact message from
// tables. A length of -1 means removed, while 0 means empty but still present.
small_lp grid(int m, int n) {
    small_lp s;
    s.rows = m;
    s.cols = n;
    for (int j = 0; j < n; ++j) {
        s.entries.push_back({j % m, j, 1.0});
        s.entries.push_back({(j + 1) % m, j, -2.0});
    }
    s.ub.assign(n, 10.0);
    s.rhs.assign(m, 5.0);
    return s;
}

TEST_F(WorkQueues, QueueModeNeedsTenRowsAndTenColumns) {
    struct size_case {
        int m, n, param;
        int want_mode;
    };
    // One size is a single step short in each of the first two cases, and the third has the size
    // but parameter 1104 at 0, so each condition is shown to block queue mode alone.
    for (const size_case c : {size_case{10, 9, 1, 0}, size_case{9, 10, 1, 0}, size_case{10, 10, 0, 0},
                              size_case{10, 10, 1, 1}}) {
        ASSERT_EQ(param_set_int(env_, 1104, c.param), 0);
        presolve_state* ps = load(build(grid(c.m, c.n)));
        ASSERT_EQ(pre_start_queues(env_, ps), 0);
        EXPECT_EQ(ps->queue_mode, c.want_mode) << c.m << "x" << c.n << " param " << c.param;
        if (c.want_mode == 0) {
            // With queue mode off the lists are not allocated, so the checks below would read
            // through a null pointer without the continue.
            EXPECT_EQ(ps->col_round_list, nullptr);
            continue;
        }
        for (int j = 0; j < c.n; ++j) {
            EXPECT_EQ(ps->col_round_list[j], j);
            // A fresh start puts every column in both lists: mark 1 stands for the current round
            // list and mark 2 for the pending list.
            EXPECT_EQ(ps->col_round_mark[j], 1);
            EXPECT_EQ(ps->col_pend_mark[j], 2);
        }
        EXPECT_EQ(ps->col_round_start, c.n);
        EXPECT_EQ(ps->row_pend_count, c.m);
    }
}

TEST_F(WorkQueues, QueueingAppendsOncePerGeneration) {
    presolve_state* ps = load(build(grid(12, 12)));
    ASSERT_EQ(pre_start_queues(env_, ps), 0);
    // Empty the round generation as a round end over untouched lists does.
    ASSERT_EQ(pre_end_inner_round(env_, ps), 0);
    ASSERT_EQ(ps->col_round_count, 0);
    pre_queue_col(ps, 5);
    pre_queue_col(ps, 5);
    EXPECT_EQ(ps->col_round_count, 1);
    // The first call raises the round mark to 2, and the second finds the column already queued
    // and appends nothing, so the count stays 1.
    EXPECT_EQ(ps->col_round_mark[5], 2);
    // The mode is set by hand so that queueing now goes to the pending lists, where the mark of a
    // newly queued column is 3 instead of 2.
    ps->queue_mode = 2;
    ASSERT_EQ(pre_end_outer_pass(env_, ps), 0);  // nothing marked 3: all leave
    ASSERT_EQ(ps->col_pend_count, 0);
    pre_queue_col(ps, 7);
    pre_queue_col(ps, 7);
    EXPECT_EQ(ps->col_pend_count, 1);
    EXPECT_EQ(ps->col_pend_mark[7], 3);
    // Neighbours of a row: its columns, then the row unless skipped.
    pre_queue_neighbors(ps, 3, 0, 1, clk_dummy_counter());
    EXPECT_EQ(ps->row_pend_count, 0);
    EXPECT_EQ(ps->col_pend_count, 3);  // 7, then columns 2 and 3 of row 3
    expect_queues_sound(ps);
}

TEST_F(WorkQueues, RefreshKeepsPendingColumnsThatStillExist) {
    presolve_state* ps = load(build(grid(12, 12)));
    ASSERT_EQ(pre_start_queues(env_, ps), 0);
    // Clearing all column marks leaves just the two set by hand as candidates, so the refresh
    // result depends on their lengths alone.
    for (int j = 0; j < 12; ++j) ps->col_pend_mark[j] = 0;
    ps->col_pend_mark[3] = 3;
    ps->col_len[3] = 0;
    ps->col_pend_mark[4] = 3;
    // Both columns carry mark 3, but this one counts as removed. Column 3, with length 0, still
    // exists and must survive the refresh.
    ps->col_len[4] = -1;
    ASSERT_EQ(pre_refresh_queues(env_, ps), 0);
    ASSERT_EQ(ps->col_round_count, 1);
    EXPECT_EQ(ps->col_round_list[0], 3);
    EXPECT_EQ(ps->col_pend_list[0], 3);
    EXPECT_EQ(ps->col_round_mark[3], 1);
    EXPECT_EQ(ps->col_pend_mark[3], 2);
    EXPECT_EQ(ps->col_pend_mark[4], 0);
    // No row mark was touched after the start, so all 12 rows are carried into the new round.
    EXPECT_EQ(ps->row_round_count, 12);
    EXPECT_EQ(ps->queue_mode, 1);
    expect_queues_sound(ps);
    // The refresh that reaches the round limit ends queue mode.
    ps->pass_limit = ps->restart_count + 1;
    // The -1 reports that queue mode has ended. The arrays are released and their pointers
    // cleared, and a further refresh then returns 0 without needing them.
    EXPECT_EQ(pre_refresh_queues(env_, ps), -1);
    EXPECT_EQ(ps->queue_mode, 0);
    EXPECT_EQ(ps->col_round_mark, nullptr);
    EXPECT_EQ(ps->queue_scratch, nullptr);
    EXPECT_EQ(pre_refresh_queues(env_, ps), 0);
}

TEST_F(WorkQueues, TransposeKeepsOrDropsExplicitZeros) {
    const std::int32_t row_len[] = {2, 2};
    const std::int64_t beg[] = {0, 2};
    const std::int64_t end[] = {2, 4};
    const std::int32_t ind[] = {0, 1, 0, 1};
    // The matrix is diagonal with 1 and 3, and its two off-diagonal zeros are stored explicitly.
    // Keeping them gives two entries per row, dropping them gives one.
    const double val[] = {1.0, 0.0, 0.0, 3.0};
    std::int64_t rbeg[3], rend[2];
    std::int32_t rind[4];
    double rval[4];
    pre_transpose_active(2, 2, row_len, beg, end, ind, -1, val, rbeg, rend, rind, rval, clk_dummy_counter());
    EXPECT_EQ(rend[0] - rbeg[0], 2);
    EXPECT_EQ(rend[1] - rbeg[1], 2);
    // Values still go in although none are wanted back (rval is null), because they decide which
    // entries count as zero.
    pre_transpose_active(2, 2, row_len, beg, end, ind, 0, val, rbeg, rend, rind, nullptr, clk_dummy_counter());
    EXPECT_EQ(rend[0] - rbeg[0], 1);
    EXPECT_EQ(rind[rbeg[0]], 0);
    EXPECT_EQ(rbeg[1], 2);  // a row shorter than its length ends before the next row
    EXPECT_EQ(rind[rbeg[1]], 1);
}

// One row to judge: sense, right-hand side and the number of columns taken to be left in it, then
// the wanted status and the exact text of the message.
struct row_case {
    const char* name;
    char sense;
    double rhs;
    int len;
    int want;
    const char* message;
};

class RowCheck : public PresolveTest, public ::testing::WithParamInterface<row_case> {};

TEST_P(RowCheck, ResultAndMessage) {
    const row_case& c = GetParam();
    small_lp s = grid(3, 3);
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    char sense[] = {'L', 'L', c.sense};
    double rhs[] = {0, 0, c.rhs};
    // The length is passed by hand, so the same grid row can be judged as empty or not. Row index
    // 2 is reported as 'c3' because default names count from 1.
    EXPECT_EQ(pre_check_row(env_, lp, sense, rhs, 2, c.len, 1e-6), c.want);
    EXPECT_EQ(results_, c.message);
    (void)ps;
}

// An empty row has activity 0, so a violated one proves infeasibility: with tolerance 1e-6, 0 <=
// -1e-7 passes and 0 <= -1e-5 fails. With columns left, an infinite side on the wrong end may also
// mean unboundedness, hence the combined status.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowCheck,
    ::testing::Values(row_case{"empty_L_within_tolerance", 'L', -1e-7, 0, 0, ""},
                      row_case{"empty_L_infeasible", 'L', -1e-5, 0, ZLMERR_PRESLV_INF,
                               "Infeasibility row 'c3':  0 <= -1e-05.\n"},
                      row_case{"free_L", 'L', 1e20, 3, 0, ""},
                      row_case{"L_below_minus_infinity", 'L', -1e20, 3, ZLMERR_PRESLV_INForUNBD,
                               "Infeasibility or unboundedness row 'c3':  ax <= -1e+20.\n"},
                      row_case{"G_at_infinity", 'G', 1e20, 3, ZLMERR_PRESLV_INForUNBD,
                               "Infeasibility or unboundedness row 'c3':  ax >= 1e+20.\n"},
                      row_case{"empty_G_infeasible", 'G', 1e-5, 0, ZLMERR_PRESLV_INF,
                               "Infeasibility row 'c3':  0 >= 1e-05.\n"},
                      row_case{"empty_E_infeasible", 'E', -2, 0, ZLMERR_PRESLV_INF,
                               "Infeasibility row 'c3':  0  = -2.\n"},
                      row_case{"empty_E_infinite", 'E', 1e30, 0, ZLMERR_PRESLV_INF,
                               "Infeasibility row 'c3':  0  = 1e+30.\n"},
                      row_case{"E_infinite_with_two", 'E', 1e30, 2, ZLMERR_PRESLV_INForUNBD,
                               "Infeasibility or unboundedness row 'c3':  ax  = 1e+30.\n"},
                      row_case{"E_finite", 'E', 3, 2, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkQueues, RowPassRemovesEmptyAndFreeRows) {
    small_lp s;
    s.rows = 3;
    s.cols = 4;
    s.entries = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}, {1, 0, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}, {1, 3, 2.0}};
    // Row 0 is free, row 1 is an ordinary row that must stay, and row 2 has no entries and a
    // violation of 1e-7, which is tolerated.
    s.rhs = {1e20, 4, -1e-7};
    s.ub = {1, 1, 1, 1};
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    ASSERT_EQ(pre_check_rows(env_, lp), 0);
    EXPECT_EQ(ps->row_len[0], -1);  // free 'L' row
    EXPECT_EQ(ps->row_len[1], 3 + 1);
    EXPECT_EQ(ps->row_len[2], -1);  // empty, rhs within tolerance
    EXPECT_EQ(ps->rows_removed, 2);
    // Column 0 started with two entries and lost the one in the free row, so removing a row must
    // also update the column lengths.
    EXPECT_EQ(ps->col_len[0], 1);
    EXPECT_EQ(ps->reduction_list, nullptr);
    expect_copies_agree(ps);
    // The third row of a problem without names, infeasible once empty.
    ps->row_len[2] = 0;
    // Row 2 was removed by the first pass. Its length goes back to 0 so that the second pass looks
    // at it again, now with a violation beyond the tolerance.
    ps->rhs[2] = -1e-5;
    EXPECT_EQ(pre_check_rows(env_, lp), ZLMERR_PRESLV_INF);
    EXPECT_EQ(results_, "Infeasibility row 'c3':  0 <= -1e-05.\n");
}

// An equality with an infinite right-hand side is harmless when its only
// remaining column is its range column at zero cost.
TEST_F(WorkQueues, InfiniteEqualityWithOnlyItsRangeColumnIsRemoved) {
    for (const bool structural : {false, true}) {
        small_lp s;
        s.rows = 1;
        s.cols = 2;
        s.entries = {{0, 0, 1.0}, {0, 1, 1.0}};
        s.sense = "R";
        s.rng = {5};
        s.ub = {3, 3};
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        // The ranged row brings a third column of its own, index 2, besides the two structural
        // ones.
        ASSERT_EQ(ps->orig_cols, 3);
        ASSERT_EQ(pre_fix_column_at_bound(env_, ps, 0, 0), 0);
        // Column 0 is always fixed. Fixing column 1 as well leaves the range column alone in the
        // row, while fixing column 2 leaves a structural column there, which must not be ignored.
        ASSERT_EQ(pre_fix_column_at_bound(env_, ps, structural ? 2 : 1, 0), 0);
        ps->rhs[0] = 1e30;
        EXPECT_EQ(pre_check_rows(env_, lp), structural ? ZLMERR_PRESLV_INForUNBD : 0) << structural;
        EXPECT_EQ(ps->row_len[0], structural ? 1 : -1);
    }
}

// One column with its bounds, cost and single coefficient. With empty set, its row is removed
// before the check.
struct column_case {
    const char* name;
    int reduce;
    double lb, ub, cost, coef;
    bool empty;
    int want;
    int want_kind;  // 0: no record
    double want_value;
    const char* message;
};

class ColumnCheck : public PresolveTest, public ::testing::WithParamInterface<column_case> {};

TEST_P(ColumnCheck, FixesOrReports) {
    const column_case& c = GetParam();
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, c.coef}, {0, 1, 1.0}};
    s.lb = {c.lb, 0};
    s.ub = {c.ub, 1};
    s.obj = {c.cost, 0};
    ASSERT_EQ(param_set_int(env_, 1057, c.reduce), 0);
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    if (c.empty) {
        // Removing the only row is what empties the column, so its length is 0 by the time it is
        // checked.
        ASSERT_EQ(pre_remove_row(env_, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len, ps->col_len, 0, 0, 1),
                  0);
    }
    // Taken after the possible row removal and before the check, so the later comparison sees just
    // the shift made by the fixing.
    const double rhs = ps->rhs[0];
    EXPECT_EQ(pre_check_column(env_, ps, ps->col_len[0], 0, ps->lb[0], ps->ub[0], ps->obj[0]), c.want);
    EXPECT_EQ(results_, c.message);
    if (c.want_kind == 0) {
        EXPECT_EQ(ps->reduction_list, nullptr);
        if (c.want == 0) {
            EXPECT_GE(ps->col_len[0], 0);
        }
        return;
    }
    ASSERT_NE(ps->reduction_list, nullptr);
    EXPECT_EQ(ps->reduction_list->kind, c.want_kind);
    EXPECT_EQ(ps->reduction_list->count, c.empty ? 0 : 1);
    EXPECT_EQ(ps->col_len[0], -1);
    // Fixing moves the column's cost into the offset: cost -2 at the upper bound 4 gives -8. In a
    // row that is still there, coefficient times value leaves the right-hand side.
    EXPECT_EQ(ps->obj_offset, c.cost * c.want_value);
    if (!c.empty) {
        EXPECT_EQ(ps->rhs[0], rhs - c.coef * c.want_value);
    }
}

// Whether a narrow column is fixed depends on how far it can move the row: width 1e-11 with
// coefficient 5 gives 5e-11 and is fixed, with coefficient 100 it gives 1e-9 and is kept. Empty
// columns are settled by the sign of their cost, and only when parameter 1057 is 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnCheck,
    ::testing::Values(
        column_case{"crossing_bounds", 1, 2, 1, 0, 1, false, ZLMERR_PRESLV_INF, 0, 0,
                    "Bound infeasibility column 'x1'.\n"},
        column_case{"narrow_small_coefficient_fixed", 1, 1, 1 + 1e-11, 0, 5, false, 0, 3, 1, ""},
        column_case{"narrow_large_coefficient_kept", 1, 1, 1 + 1e-11, 0, 100, false, 0, 0, 0, ""},
        column_case{"tiny_width_small_move_fixed", 1, 1, 1 + 1e-14, 2, 1, false, 0, 3, 1, ""},
        // A width of 1e-14 under 1e6 moves the row by 1e-8: no fixing.
        column_case{"tiny_width_large_move_kept", 1, 1, 1 + 1e-14, 2, 1e6, false, 0, 0, 0, ""},
        column_case{"empty_free_costless_at_zero", 2, -1e20, 1e20, 0, 1, true, 0, 12, 0, ""},
        column_case{"empty_unbounded", 2, 0, 1e20, -1, 1, true, ZLMERR_PRESLV_INForUNBD, 0, 0,
                    "Dual infeasible due to empty column 'x1'.\n"},
        column_case{"empty_cheap_at_lower", 2, 1, 4, 2, 1, true, 0, 4, 1, ""},
        column_case{"empty_costly_at_upper", 2, 1, 4, -2, 1, true, 0, 5, 4, ""},
        column_case{"empty_without_dual_reductions", 1, 1, 4, 2, 1, true, 0, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmo::test
