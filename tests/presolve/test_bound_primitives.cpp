// Bound tightening and fixing keep the presolve copy consistent: a random
// sequence of tightenings, fixings and row removals against a recomputation
// from scratch, then the acceptance and rounding rules and the fixing
// statuses case by case.
#include <random>

#include "mip/mip.hpp"
#include "presolve_fixture.hpp"

namespace zelmo::test {
namespace {

using BoundPrimitives = PresolveTest;

// Builds a sparse problem with about a quarter of the entries present, for checking bookkeeping
// only: sides and bounds are drawn independently, so nothing promises a feasible point. All draws
// come from the caller's generator, which makes each problem depend on everything drawn before it.
small_lp random_lp(std::mt19937& rng, int m, int n) {
    small_lp s;
    s.rows = m;
    s.cols = n;
    std::uniform_real_distribution<double> coef(-5.0, 5.0), unit(0.0, 1.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            if (unit(rng) < 0.25) s.entries.push_back({i, j, std::round(coef(rng) * 100) / 100 + 0.01});
    for (int j = 0; j < n; ++j) {
        s.obj.push_back(coef(rng));
        // One draw decides both bounds, so no column is free: below 0.3 the lower bound is
        // infinite and the upper is 3, above 0.7 only the upper is infinite, and in between the
        // width runs from 1 to 5. A lower bound of 2 with a draw of 0.5 gets the upper bound 2 + 1
        // + 2 = 5.
        const double r = unit(rng);
        s.lb.push_back(r < 0.3 ? -1e20 : std::floor(coef(rng)));
        s.ub.push_back(r > 0.7 ? 1e20 : s.lb.back() > -1e20 ? s.lb.back() + 1 + 4 * unit(rng) : 3.0);
    }
    for (int i = 0; i < m; ++i) {
        s.rhs.push_back(coef(rng));
        s.sense.push_back("LGE"[i % 3]);
    }
    return s;
}

// The column arrays keep entries of rows that have been removed (length -1) or emptied, so the
// live ones have to be picked out by row length rather than by counting positions.
int active_entries(const presolve_state* ps, int j) {
    int k = 0;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) k += ps->row_len[ps->row_ind[p]] > 0;
    return k;
}

// Tightenings, fixings (with the record a reduction pushes first) and row
// removals in random order keep both copies equal, the lengths and the
// infinite counts exact, the activity bounds outward, the right-hand sides
// and the objective constant moved by exactly the fixed contributions, and
// the work lists free of duplicates.
TEST_F(BoundPrimitives, RandomOperationsKeepTheCopyConsistent) {
    std::mt19937 rng(20261216);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        // Sizes grow with the trial, from 12 rows by 14 columns to 23 by 36.
        zlmlp* lp = build(random_lp(rng, 12 + trial, 14 + 2 * trial));
        presolve_state* ps = load(lp);
        ASSERT_NE(ps, nullptr);
        // The work lists have to be running before the first operation, because
        // expect_queues_sound inspects them after every step.
        ASSERT_EQ(pre_start_queues(env_, ps), 0);
        ASSERT_EQ(ps->queue_mode, 1);
        // These are the reference values. The test moves them itself, in long double, whenever a
        // column is fixed, and compares the copy against them after each step.
        std::vector<long double> rhs(ps->rhs, ps->rhs + ps->orig_rows);
        long double offset = ps->obj_offset;
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int step = 0; step < 150; ++step) {
            const double what = unit(rng);
            std::vector<int> cols, rows;
            for (int j = 0; j < ps->orig_cols; ++j)
                if (ps->col_len[j] >= 0) cols.push_back(j);
            for (int i = 0; i < ps->orig_rows; ++i)
                if (ps->row_len[i] > 0) rows.push_back(i);
            if (cols.empty()) break;
            const int j = cols[static_cast<std::size_t>(unit(rng) * cols.size())];
            const double L = ps->lb[j], U = ps->ub[j];
            if (what < 0.55) {
                // A finite bound moves at most half the way to the other, over a distance capped
                // at 8: on [0, 100] the new lower bound lies in [0, 4]. An infinite one is
                // replaced by a value between -20 and 0, or 0 and 20 for the upper.
                double nl = L <= -1e20 ? -20 + 20 * unit(rng) : L + unit(rng) * 0.5 * (std::min(U, L + 8) - L);
                double nu = U >= 1e20 ? 20 * unit(rng) : U - unit(rng) * 0.5 * (U - std::max(L, U - 8));
                // Replaced infinite bounds can cross: with U = 3 and no lower bound, nu may be -1
                // while nl is -0.5.
                if (nl > nu) nl = nu;
                if (unit(rng) < 0.1) nl = 3e10;  // ignored unless forced
                std::int64_t changes = 0;
                const int force = unit(rng) < 0.3;
                const int rc = pre_tighten_column_bounds(env_, ps, j, -1, force, &changes, nl, nu);
                // The expected code is worked out from the bounds after the call, so it covers
                // ignored and accepted proposals alike: infeasible exactly when they cross by more
                // than feas_tol.
                ASSERT_EQ(rc, ps->lb[j] > ps->ub[j] + ps->feas_tol ? ZLMERR_PRESLV_INF : 0);
                // Each bound that moved counts once, so changes lies between 0 and 2.
                ASSERT_EQ(changes, (ps->lb[j] != L) + (ps->ub[j] != U));
                if (rc != 0) {
                    ps->lb[j] = L;  // undo the crossing the forced huge bound made
                    // The line above writes the bound directly, past the routine that keeps the
                    // activities in step, so they have to be recomputed before the checks below.
                    pre_compute_activity_bounds(ps, clk_dummy_counter());
                }
            } else if (what < 0.85) {
                const int mode = static_cast<int>(unit(rng) * 3);
                // Mode 0 fixes at the lower bound, 1 at the upper and 2 at zero. Zero may lie
                // outside [L, U], which does no harm here because only the bookkeeping is checked.
                const double v = mode == 0 ? L : mode == 1 ? U : 0.0;
                const std::vector<double> before_rhs(ps->rhs, ps->rhs + ps->orig_rows);
                const std::int32_t removed = ps->cols_removed;
                const double before_offset = ps->obj_offset;
                if (std::fabs(v) >= 1e20) {
                    // A refused fixing must come before any change: sides, constant, removal count
                    // and the column itself are all as they were.
                    ASSERT_EQ(pre_fix_column_at_bound(env_, ps, j, mode), ZLMERR_PRESLV_INForUNBD);
                    ASSERT_EQ(before_rhs, std::vector<double>(ps->rhs, ps->rhs + ps->orig_rows));
                    ASSERT_EQ(ps->cols_removed, removed);
                    ASSERT_EQ(ps->obj_offset, before_offset);
                    ASSERT_GE(ps->col_len[j], 0);
                } else {
                    const int n = active_entries(ps, j);
                    const int kind = mode == 0 ? 4 : mode == 1 ? 5 : 12;
                    // The record goes in before the fixing, which sets the cost to zero and the
                    // column length to -1; pushed afterwards, it would save the wrong cost.
                    ASSERT_EQ(pre_push_removed_column(env_, ps, j, kind, n, ps->row_len, ps->obj[j], L, U, ps->col_beg,
                                                      ps->col_end, ps->row_ind, ps->mat_val, mode),
                              0);
                    // The newest record is at the head of the list.
                    const postsolve_record* r = ps->reduction_list;
                    ASSERT_EQ(r->kind, kind);
                    ASSERT_EQ(r->index, j);
                    ASSERT_EQ(r->count, n);
                    ASSERT_EQ(r->a, ps->obj[j]);
                    ASSERT_EQ(r->b, L);
                    ASSERT_EQ(r->c, U);
                    for (int k = 0; k < n; ++k) ASSERT_GT(ps->row_len[r->ind[k]], 0);
                    const std::int32_t status = ps->col_map[j];
                    // The status compares the value with the original bounds, not the tightened
                    // ones. A column that began at [0, 10], was tightened to [2, 10] and is fixed
                    // at 2 matches neither and is left to its record. If both original bounds
                    // match, the lower one wins.
                    const std::int32_t want = std::fabs(ps->orig_lb[j] - v) < 1e-10   ? kColRemovedAtLower
                                              : std::fabs(ps->orig_ub[j] - v) < 1e-10 ? kColRemovedAtUpper
                                                                                      : kColByRecord;
                    ASSERT_EQ(status, want);
                    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p)
                        if (ps->row_len[ps->row_ind[p]] > 0) rhs[ps->row_ind[p]] -= static_cast<long double>(v) * ps->mat_val[p];
                    // Both references are moved before the call below, since that call clears the
                    // cost this line reads.
                    offset += static_cast<long double>(ps->obj[j]) * v;
                    ASSERT_EQ(pre_fix_column_at_bound(env_, ps, j, mode), 0);
                    ASSERT_EQ(ps->col_len[j], -1);
                    ASSERT_EQ(ps->cols_removed, removed + 1);
                    ASSERT_EQ(ps->obj[j], 0.0);
                }
            } else if (!rows.empty()) {
                const int i = rows[static_cast<std::size_t>(unit(rng) * rows.size())];
                const postsolve_record* head = ps->reduction_list;
                const std::uint8_t mark = ps->row_round_mark[i];
                const std::int32_t removed = ps->rows_removed;
                ASSERT_EQ(pre_remove_row(env_, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len, ps->col_len, i,
                                         0, 1),
                          0);
                ASSERT_EQ(ps->row_len[i], -1);
                ASSERT_EQ(ps->rows_removed, removed + 1);
                ASSERT_EQ(ps->reduction_list, head) << "row removal pushes no record";
                ASSERT_EQ(ps->row_round_mark[i], mark) << "the removed row itself is not queued";
            }
            if (step % 25 == 24) {
                // Ending an inner round every 25 steps makes the later operations and checks run
                // across round changes as well.
                ASSERT_EQ(pre_end_inner_round(env_, ps), 0);
            }
            expect_copies_agree(ps);
            expect_activity_outward(ps);
            expect_queues_sound(ps);
            {
                // Against a fresh recomputation: the same infinite counts and
                // finite parts outside it (up to the summation order).
                const int m = ps->orig_rows;
                // The recomputation overwrites the activities in place, so the incrementally kept
                // values are saved first.
                const std::vector<double> amax(ps->act_max, ps->act_max + m), amin(ps->act_min, ps->act_min + m);
                const std::vector<int> imax(ps->act_max_inf, ps->act_max_inf + m),
                    imin(ps->act_min_inf, ps->act_min_inf + m);
                pre_compute_activity_bounds(ps, clk_dummy_counter());
                for (int i = 0; i < m; ++i) {
                    if (ps->row_len[i] <= 0) continue;
                    ASSERT_EQ(imax[i], ps->act_max_inf[i]) << "row " << i;
                    ASSERT_EQ(imin[i], ps->act_min_inf[i]) << "row " << i;
                    const double mag = 1e-12 * (1 + std::fabs(ps->act_max[i]) + std::fabs(ps->act_min[i]));
                    // The kept maximum may lie above the fresh one but not below it, and the
                    // minimum the other way round: an activity range that is too wide only loses
                    // strength, while one that is too narrow can prove something false.
                    ASSERT_GE(amax[i], ps->act_max[i] - mag) << "row " << i;
                    ASSERT_LE(amin[i], ps->act_min[i] + mag) << "row " << i;
                }
                // Putting the kept values back lets their rounding drift build up over the 150
                // steps; leaving the fresh ones in place would reset it each time and hide a slow
                // error.
                std::copy(amax.begin(), amax.end(), ps->act_max);
                std::copy(amin.begin(), amin.end(), ps->act_min);
            }
            for (int i = 0; i < ps->orig_rows; ++i)
                ASSERT_NEAR(ps->rhs[i], static_cast<double>(rhs[i]), 1e-9) << "row " << i;
            ASSERT_NEAR(ps->obj_offset, static_cast<double>(offset), 1e-9);
            // A fatal failure inside a helper leaves only that helper, so the test stops here
            // itself instead of working on with an inconsistent copy.
            if (HasFailure()) return;
        }
    }
}

// One column's bounds, the proposal put to it and the result expected. A new_lb of -1e20 or a
// new_ub of 1e20 proposes nothing on that side, and want_changes counts the bounds that move.
struct tighten_case {
    const char* name;
    double lb, ub;
    char type;
    int force;
    double new_lb, new_ub;
    double want_lb, want_ub;
    std::int64_t want_changes;
    int want_rc;
};

// PresolveTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second ::testing::Test base.
class TightenRules : public PresolveTest, public ::testing::WithParamInterface<tighten_case> {};

TEST_P(TightenRules, AcceptanceAndRounding) {
    const tighten_case& c = GetParam();
    small_lp s;
    s.rows = 1;
    s.cols = 1;
    // The single row 2x gives the column an activity that has to follow its bounds.
    s.entries = {{0, 0, 2.0}};
    s.lb = {c.lb};
    s.ub = {c.ub};
    // A continuous case leaves ctype empty, so the problem is loaded without column types.
    if (c.type != 'C') s.ctype = std::string(1, c.type);
    presolve_state* ps = load(build(s));
    std::int64_t changes = 0;
    EXPECT_EQ(pre_tighten_column_bounds(env_, ps, 0, -1, c.force, &changes, c.new_lb, c.new_ub), c.want_rc);
    EXPECT_EQ(ps->lb[0], c.want_lb);
    EXPECT_EQ(ps->ub[0], c.want_ub);
    EXPECT_EQ(changes, c.want_changes);
    // A lower bound forced to plus infinity is a finite contribution to
    // the activity bookkeeping, which the reference does not model.
    if (c.want_rc == 0 && c.want_lb < 1e20) expect_activity_outward(ps);
}

// Rounding to an integer allows for a tolerance: an upper bound of 3.999999 becomes 4, not 3,
// while a lower bound of 2.2 becomes 3. On [0, 100] a move of 5e-7 is rejected and a move of 1
// accepted. In the last case the proposed upper bound of 1 is stored although it crosses the lower
// bound of 2, so after an infeasible return the copy holds crossed bounds.
INSTANTIATE_TEST_SUITE_P(
    Cases, TightenRules,
    ::testing::Values(
        tighten_case{"huge_lower_ignored", 0, 1e20, 'C', 0, 5e10, 1e20, 0, 1e20, 0, 0},
        tighten_case{"huge_lower_forced", 0, 1e20, 'C', 1, 5e10, 1e20, 5e10, 1e20, 1, 0},
        tighten_case{"beyond_infinity_forced_is_clamped", 0, 1e20, 'C', 1, 1e25, 1e20, 1e20, 1e20, 1, 0},
        tighten_case{"integer_upper_rounds_down", 0, 10, 'I', 0, -1e20, 3.999999, 0, 4, 1, 0},
        tighten_case{"integer_lower_rounds_up", 0, 10, 'I', 0, 2.2, 1e20, 3, 10, 1, 0},
        tighten_case{"tiny_move_rejected", 0, 100, 'C', 0, 5e-7, 1e20, 0, 100, 0, 0},
        tighten_case{"unit_move_accepted", 0, 100, 'C', 0, 1, 1e20, 1, 100, 1, 0},
        tighten_case{"infinite_lower_becomes_finite", -1e20, 100, 'C', 0, -5, 1e20, -5, 100, 1, 0},
        tighten_case{"both_bounds", -1e20, 1e20, 'C', 0, -2, 7, -2, 7, 2, 0},
        // A bound that passes the other within the feasibility tolerance
        // fixes the column at the bound it passed: crossed bounds left in
        // the copy reach the reduced problem, whose relaxation has no point.
        tighten_case{"crossing_within_tolerance", 2, 3, 'C', 1, -1e20, 1.9999999, 2, 2, 1, 0},
        tighten_case{"lower_crossing_within_tolerance", -1, 3, 'C', 0, 3.0000000037252903, 1e20, 3, 3, 1, 0},
        tighten_case{"both_crossing_within_tolerance", 0, 4, 'C', 0, 3.0000004, 2.9999996, 3, 3, 2, 0},
        tighten_case{"crossing_infeasible", 2, 3, 'C', 1, -1e20, 1, 2, 1, 1, ZLMERR_PRESLV_INF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoundPrimitives, CrossingMessagesNameTheColumnAndTheRow) {
    small_lp s;
    s.rows = 2;
    s.cols = 2;
    s.entries = {{0, 0, 1.0}, {1, 1, 1.0}};
    s.ctype = "BC";
    s.lb = {0, 2};
    s.ub = {1, 3};
    presolve_state* ps = load(build(s));
    // Row 1 has no entry in column 0, so its index serves only to name the row in the message.
    // Names count from one: index 1 is 'c2' and index 0 is 'x1'.
    EXPECT_EQ(pre_tighten_column_bounds(env_, ps, 0, 1, 1, nullptr, 2, 1e20), ZLMERR_PRESLV_INF);
    EXPECT_EQ(results_, "Row 'c2' implies binary variable 'x1' is greater than 1.\n");
    results_.clear();
    // With -1 for the row there is none to name, and the message speaks of the column alone.
    EXPECT_EQ(pre_tighten_column_bounds(env_, ps, 1, -1, 1, nullptr, -1e20, 1), ZLMERR_PRESLV_INF);
    EXPECT_EQ(results_, "Bound infeasibility column 'x2'.\n");
    // Hidden parameter 1043 off: the same result, no line.
    results_.clear();
    ASSERT_EQ(param_set_int(env_, 1043, 0), 0);
    // The upper bound is already 1 from the call before, so 0.5 is proposed to make this a further
    // tightening.
    EXPECT_EQ(pre_tighten_column_bounds(env_, ps, 1, -1, 1, nullptr, -1e20, 0.5), ZLMERR_PRESLV_INF);
    EXPECT_EQ(results_, "");
}

TEST_F(BoundPrimitives, FixingAtAnInfiniteBoundChangesNothing) {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, 1.0}, {0, 1, 1.0}};
    s.obj = {3, 1};
    presolve_state* ps = load(build(s));
    // These are saved before the refused call and compared exactly: moving even part of an
    // infinite contribution would spoil the side, the activities or the constant.
    const double rhs = ps->rhs[0], amax = ps->act_max[0];
    const int amax_inf = ps->act_max_inf[0];
    EXPECT_EQ(pre_fix_column_at_bound(env_, ps, 0, 1), ZLMERR_PRESLV_INForUNBD);
    EXPECT_EQ(results_, "Column 'x1' set to infinite upper bound.\n");
    EXPECT_EQ(ps->rhs[0], rhs);
    EXPECT_EQ(ps->act_max[0], amax);
    EXPECT_EQ(ps->act_max_inf[0], amax_inf);
    EXPECT_EQ(ps->row_len[0], 2);
    EXPECT_EQ(ps->obj[0], 3.0);
    EXPECT_EQ(ps->obj_offset, 0.0);
    EXPECT_EQ(ps->cols_removed, 0);
}

TEST_F(BoundPrimitives, FixingMovesQuadraticTermsIntoTheObjective) {
    small_lp s;
    s.rows = 1;
    s.cols = 3;
    s.entries = {{0, 0, 1.0}, {0, 1, 1.0}};
    s.obj = {1, 0, 0};
    s.ub = {5, 5, 5};
    presolve_state* ps = load(build(s));
    // Q by columns: (j, j) = 4 and (k, j) = (j, k) = 2 for j = 0, k = 1.
    mem_allocator* a = env_allocator(env_);
    ps->q_beg = blk_alloc<std::int64_t>(a, 4);
    ps->q_cnt = blk_alloc<std::int32_t>(a, 3);
    ps->q_ind = blk_alloc<std::int32_t>(a, 3);
    ps->q_val = blk_alloc<double>(a, 3);
    // Column 0 takes positions 0 and 1 (rows 0 and 1, values 4 and 2), column 1 takes position 2
    // (row 0, value 2) and column 2 is empty. The off-diagonal 2 is stored in both columns.
    const std::int64_t beg[] = {0, 2, 3, 3};
    const std::int32_t cnt[] = {2, 1, 0};
    const std::int32_t ind[] = {0, 1, 0};
    const double val[] = {4, 2, 2};
    std::copy(beg, beg + 4, ps->q_beg);
    std::copy(cnt, cnt + 3, ps->q_cnt);
    std::copy(ind, ind + 3, ps->q_ind);
    std::copy(val, val + 3, ps->q_val);
    ps->lb[0] = ps->ub[0] = 3;
    // The bounds were set directly above, so the activities have to be brought up to date before
    // the fixing takes the column out of them.
    pre_compute_activity_bounds(ps, clk_dummy_counter());
    ASSERT_EQ(pre_fix_column_at_bound(env_, ps, 0, 0), 0);
    // At x = 3 the linear cost gives 1 * 3 = 3 and the diagonal gives half of 4 * 9 = 18. The
    // product with the second column becomes a linear cost of 2 * 3 = 6 there, and its entry
    // leaves that column's list too, or it would count twice.
    EXPECT_EQ(ps->obj_offset, 3.0 + 18.0);
    EXPECT_EQ(ps->obj[1], 6.0);
    EXPECT_EQ(ps->q_cnt[1], 0);
    EXPECT_EQ(ps->q_cnt[0], 0);
    // An empty column still moves its cost into the constant.
    ps->obj[2] = 2;
    ps->lb[2] = ps->ub[2] = 4;
    ps->col_len[2] = 0;
    ASSERT_EQ(pre_fix_column_at_bound(env_, ps, 2, 1), 0);
    // The cost 2 at the value 4 adds 8 to the constant of 21.
    EXPECT_EQ(ps->obj_offset, 21.0 + 8.0);
    EXPECT_EQ(ps->cols_removed, 2);
}

// With flag words, a fixing settles the bounds too: a set member within
// the integrality tolerance of zero at exactly zero (its tiny value still
// moves the right-hand side), any other column of a MIP at the value.
TEST_F(BoundPrimitives, FixingSetsTheBoundsOfFlaggedColumns) {
    small_lp s{1, 3, {{0, 0, 2}, {0, 1, 3}, {0, 2, 1}}, {}, {0, 0, 0}, {1, 5, 1}, {4}, {}, "L", "CIC"};
    zlmlp* lp = build(s);
    const char types[1] = {'1'};
    const std::int64_t beg[1] = {0};
    const int ind[2] = {0, 2};
    const double w[2] = {1, 2};
    // The set joins columns 0 and 2 and leaves out the integer column 1. It is added before load,
    // because the flag words checked below are made from the problem at that point.
    ASSERT_EQ(mip_add_sos(env_, lp, 1, 2, types, beg, ind, w, nullptr), 0);
    presolve_state* ps = load(lp);
    ASSERT_NE(ps->col_aux, nullptr);
    ASSERT_NE(ps->col_aux[0] & kAuxSos, 0);
    ps->lb[0] = ps->ub[0] = 1e-12;
    pre_compute_activity_bounds(ps, clk_dummy_counter());
    ASSERT_EQ(pre_fix_column_at_bound(env_, ps, 0, 0), 0);
    EXPECT_EQ(ps->lb[0], 0.0);
    EXPECT_EQ(ps->ub[0], 0.0);
    // The side moves by 2 * 1e-12, the value before it was set to zero. The subtractions are
    // written in the order the fixings happen, so the exact comparison holds.
    EXPECT_EQ(ps->rhs[0], 4 - 2e-12);
    ASSERT_EQ(pre_fix_column_at_bound(env_, ps, 1, 1), 0);
    EXPECT_EQ(ps->lb[1], 5.0);
    EXPECT_EQ(ps->ub[1], 5.0);
    // Column 1 is fixed at its upper bound of 5 with coefficient 3, which takes another 15 off the
    // side.
    EXPECT_EQ(ps->rhs[0], 4 - 2e-12 - 15);
}

}  // namespace
}  // namespace zelmo::test
