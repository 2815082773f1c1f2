// Row removal, the round ends that rebuild the work lists, the selectors
// that turn them into candidate lists, and the presolve thread tasks.
#include <algorithm>

#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "presolve_fixture.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

using RoundEnds = PresolveTest;

// Row i holds columns i and i + 1 (mod n) for i < n, then further rows
// hold single columns.
small_lp chain(int m, int n) {
    small_lp s;
    s.rows = m;
    s.cols = n;
    for (int i = 0; i < m; ++i) {
        s.entries.push_back({i, i % n, 1.0});
        if (i < n) s.entries.push_back({i, (i + 1) % n, 1.0});
    }
    s.ub.assign(n, 4.0);
    s.rhs.assign(m, 3.0);
    return s;
}

TEST_F(RoundEnds, RemovingARowChecksTheColumnsItEmpties) {
    small_lp s;
    s.rows = 2;
    s.cols = 2;
    s.entries = {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 1.0}};
    s.lb = {1, 0};
    s.ub = {3, 3};
    s.obj = {2, 0};
    for (const int check : {1, 0}) {
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ASSERT_EQ(pre_remove_row(env_, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len, ps->col_len, 0,
                                 check, 1),
                  0);
        EXPECT_EQ(ps->rows_removed, 1);
        EXPECT_EQ(ps->row_len[0], -1);
        EXPECT_EQ(ps->col_len[1], 1);
        if (check == 1) {
            // Column 0 emptied: fixed at its cheaper bound with its record.
            ASSERT_NE(ps->reduction_list, nullptr);
            EXPECT_EQ(ps->reduction_list->kind, 4);
            EXPECT_EQ(ps->reduction_list->next, nullptr);
            EXPECT_EQ(ps->col_len[0], -1);
            EXPECT_EQ(ps->obj_offset, 2.0);
        } else {
            EXPECT_EQ(ps->reduction_list, nullptr);
            EXPECT_EQ(ps->col_len[0], 0);
        }
        // An empty or removed row is left alone, counters included.
        ps->row_len[1] = 0;
        ASSERT_EQ(pre_remove_row(env_, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len, ps->col_len, 1, 1,
                                 1),
                  0);
        ASSERT_EQ(pre_remove_row(env_, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len, ps->col_len, 0, 1,
                                 1),
                  0);
        EXPECT_EQ(ps->rows_removed, 1);
        EXPECT_EQ(ps->row_len[1], 0);
    }
}

TEST_F(RoundEnds, InnerRoundKeepsTouchedEntriesThatStillExist) {
    presolve_state* ps = load(build(chain(12, 12)));
    ASSERT_EQ(pre_start_queues(env_, ps), 0);
    ASSERT_EQ(pre_end_inner_round(env_, ps), 0);  // nothing touched: all leave
    EXPECT_EQ(ps->col_round_count, 0);
    EXPECT_EQ(ps->col_pend_count, 12);  // the full pending list is not appended to
    for (int j : {4, 2, 9}) pre_queue_col(ps, j);
    for (int i : {7, 1}) pre_queue_row(ps, i);
    ps->col_len[2] = -1;  // touched, then removed
    ps->row_len[1] = -1;
    // Make the pending lists partial to see them collect the kept entries.
    ps->col_pend_count = ps->col_pend_start = 0;
    std::fill(ps->col_pend_mark, ps->col_pend_mark + 12, 0);
    ASSERT_EQ(pre_end_inner_round(env_, ps), 0);
    ASSERT_EQ(ps->col_round_count, 2);
    EXPECT_EQ(ps->col_round_list[0], 4);
    EXPECT_EQ(ps->col_round_list[1], 9);
    EXPECT_EQ(ps->col_round_start, 2);
    EXPECT_EQ(ps->col_round_mark[4], 1);
    EXPECT_EQ(ps->col_round_mark[2], 0);
    ASSERT_EQ(ps->col_pend_count, 2);
    EXPECT_EQ(ps->col_pend_start, 2);
    EXPECT_EQ(ps->col_pend_mark[9], 2);
    ASSERT_EQ(ps->row_round_count, 1);
    EXPECT_EQ(ps->row_round_list[0], 7);
    EXPECT_EQ(ps->row_pend_count, 12);
    expect_queues_sound(ps);
    // Outer pass: what was queued during it forms both generations.
    ps->queue_mode = 2;
    pre_queue_col(ps, 11);
    pre_queue_col(ps, 4);  // pending already: marked 3 without a second entry
    ASSERT_EQ(pre_end_outer_pass(env_, ps), 0);
    ASSERT_EQ(ps->col_round_count, 2);
    EXPECT_EQ(ps->col_round_list[0], 4);
    EXPECT_EQ(ps->col_round_list[1], 11);
    EXPECT_EQ(ps->col_pend_list[1], 11);
    EXPECT_EQ(ps->col_pend_mark[9], 1);
    EXPECT_EQ(ps->col_round_mark[9], 0);
    EXPECT_EQ(ps->row_round_count, 0);
    expect_queues_sound(ps);
}

TEST_F(RoundEnds, TheRoundLimitEndsQueueMode) {
    presolve_state* ps = load(build(chain(12, 12)));
    ASSERT_EQ(pre_start_queues(env_, ps), 0);
    ps->pass_limit = 1;
    EXPECT_EQ(pre_end_inner_round(env_, ps), -1);
    EXPECT_EQ(ps->queue_mode, 0);
    EXPECT_EQ(ps->col_round_list, nullptr);
    EXPECT_EQ(ps->row_pend_mark, nullptr);
    EXPECT_EQ(pre_end_inner_round(env_, ps), 0);
    EXPECT_EQ(pre_end_outer_pass(env_, ps), 0);
    EXPECT_EQ(ps->restart_count, 1);
}

TEST_F(RoundEnds, ReferencePointViolatedBeyondTheToleranceIs1117) {
    // Binary fractions keep the violations exact.
    const double tol = 0x1p-20;
    struct ref_case {
        double shift;
        int want;
    };
    for (const ref_case c : {ref_case{tol, 0}, ref_case{2 * tol, ZLMERR_PRESLV_INF}}) {
        small_lp s = chain(12, 12);
        for (double& v : s.rhs) v = 2.0;
        s.sense.assign(12, 'L');
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ps->feas_tol = tol;
        ASSERT_EQ(pre_start_queues(env_, ps), 0);
        ps->ref_point = blk_alloc<double>(env_allocator(env_), 12);
        std::fill(ps->ref_point, ps->ref_point + 12, 1.0);
        ps->ref_point[3] = -c.shift;  // below its lower bound 0
        pre_queue_col(ps, 3);
        EXPECT_EQ(pre_end_inner_round(env_, ps), c.want) << c.shift;
        // Rows count too: row 5 (columns 5 and 6) queued during an outer
        // pass and violated by the same amount.
        ps->ref_point[3] = 1.0;
        ps->ref_point[5] = 1.0 + c.shift;
        ps->queue_mode = 2;
        pre_queue_row(ps, 5);
        EXPECT_EQ(pre_end_outer_pass(env_, ps), c.want) << c.shift;
    }
}

TEST_F(RoundEnds, SelectorsListTheNeighbourhoodOfSmallChanges) {
    presolve_state* ps = load(build(chain(40, 40)));
    ASSERT_EQ(pre_start_queues(env_, ps), 0);
    ASSERT_EQ(pre_end_inner_round(env_, ps), 0);
    std::int32_t use = -1, count = -1;
    // 10% of the columns and of the rows: 0.2 is not below 0.2.
    for (int k = 0; k < 4; ++k) pre_queue_col(ps, 10 + k), pre_queue_row(ps, 20 + k);
    ASSERT_EQ(pre_end_inner_round(env_, ps), 0);
    pre_select_singleton_cols(ps, &use, &count, clk_dummy_counter());
    EXPECT_EQ(use, 0);
    EXPECT_EQ(count, 0);
    // Fewer queued: the singleton columns among them and next to the rows.
    for (int k = 0; k < 4; ++k) ps->col_round_mark[10 + k] = 2, ps->row_round_mark[20 + k] = k < 1 ? 2 : 1;
    ps->col_round_mark[12] = ps->col_round_mark[13] = 1;
    ASSERT_EQ(pre_end_inner_round(env_, ps), 0);
    ASSERT_EQ(ps->col_round_start, 2);
    ASSERT_EQ(ps->row_round_start, 1);
    ps->col_len[11] = 1;
    ps->col_len[21] = 1;  // in row 20
    pre_select_singleton_cols(ps, &use, &count, clk_dummy_counter());
    ASSERT_EQ(use, 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ps->queue_scratch[0], 11);
    EXPECT_EQ(ps->queue_scratch[1], 21);
    // The bound selector: queued columns first, then the rows' columns,
    // each once, and the lengths as they were.
    const std::vector<std::int32_t> lens(ps->col_len, ps->col_len + 40);
    pre_select_bound_cols(ps, 1, &use, &count, clk_dummy_counter());
    ASSERT_EQ(use, 1);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::vector<std::int32_t>(ps->queue_scratch, ps->queue_scratch + 4),
              (std::vector<std::int32_t>{10, 11, 20, 21}));
    EXPECT_EQ(lens, std::vector<std::int32_t>(ps->col_len, ps->col_len + 40));
    // Row 10 holds the queued columns 10 and 11 themselves: each comes once.
    ps->row_round_list[0] = 10;
    pre_select_bound_cols(ps, 1, &use, &count, clk_dummy_counter());
    EXPECT_EQ(count, 2);
    pre_select_bound_cols(ps, 0, &use, &count, clk_dummy_counter());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(lens, std::vector<std::int32_t>(ps->col_len, ps->col_len + 40));
    // Queue mode off: nothing to select.
    pre_free_queues(env_, ps);
    pre_select_bound_cols(ps, 1, &use, &count, clk_dummy_counter());
    EXPECT_EQ(use, 0);
}

void noop(thr_worker_ctx*, void*) {}

TEST_F(RoundEnds, ThreadTasksFillOneSlotPerThread) {
    presolve_state* ps = load(build(chain(2, 2)));
    // Without threads the state has its own empty record.
    ASSERT_EQ(ps->thread_pool, &ps->no_threads);
    EXPECT_EQ(pre_thread_task_begin(env_, ps->thread_pool, noop, nullptr, 16, 4), 0);
    EXPECT_EQ(ps->thread_pool->pool_depth, 1);
    pre_thread_task_end(env_, ps->thread_pool);
    EXPECT_EQ(ps->thread_pool->pool_depth, 0);
    presolve_state* other = load(build(chain(2, 2)));
    EXPECT_NE(other->thread_pool, ps->thread_pool);

    ASSERT_EQ(pre_threads_create(env_, ps, 8), 0);
    presolve_threads* t = ps->thread_pool;
    ASSERT_EQ(t->pool_threads, 8);
    clk_charge_env(env_, 1000);
    const std::uint64_t now = clk_count(clk_current(env_));
    char args[8 * 24];
    EXPECT_EQ(pre_thread_task_begin(env_, t, noop, args, 24, 3), 3);
    EXPECT_EQ(t->pool_busy, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t->pool_tasks[i].arg, args + 24 * i);
        EXPECT_EQ(t->pool_tasks[i].fn, noop);
        EXPECT_EQ(clk_count(t->pool_monitors[i]), now);
    }
    pre_thread_task_end(env_, t);
    EXPECT_EQ(t->pool_busy, 0);
    EXPECT_EQ(t->pool_depth, 0);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// Set-up makes the thread record only for a caller that asks, with hidden
// parameter 1154 limiting the threads.
TEST_F(RoundEnds, SetupThreadRecordOnlyWhenAskedFor) {
    ASSERT_EQ(param_set_int(env_, ZLM_PARAM_THREADS, 4), 0);
    const int t = thr_threads_for_task(env_, kThreadsMip, nullptr);
    if (t < 3) GTEST_SKIP() << "fewer than three threads for the task";
    struct thread_case {
        int ask, limit, want;  // want 0: the empty record
    } cases[] = {{0, 0, 0}, {1, -1, 0}, {1, 3, 3}, {1, 0, t}, {1, 1, 0}};
    for (const thread_case& c : cases) {
        SCOPED_TRACE(c.limit);
        zlmlp* lp = build(chain(2, 2));
        ASSERT_EQ(param_set_int(env_, 1154, c.limit), 0);
        ASSERT_EQ(pre_setup_state(env_, lp, 2, 0, c.ask), 0);
        presolve_state* ps = lp->presolve;
        if (c.want == 0) {
            EXPECT_EQ(ps->thread_pool, &ps->no_threads);
        } else {
            ASSERT_NE(ps->thread_pool, &ps->no_threads);
            EXPECT_EQ(ps->thread_pool->pool_threads, c.want);
        }
        pre_free_state(env_, lp);
    }
}

}  // namespace
}  // namespace zelmo::test
