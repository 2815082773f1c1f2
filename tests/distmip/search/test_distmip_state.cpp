// The run state: creation that undoes itself on a worker's failure, the
// stop test in its order, the count sums, the job budgets, the limit rests
// sent to a worker, and the balancing of open nodes between workers.
#include <gtest/gtest.h>

#include <vector>

#include "distmip/search/run_fixture.hpp"
#include "runtime/detclock.hpp"

using namespace zelmo;
using distmip_test::run_fixture;

namespace {

TEST(DistmipState, AFailureOnTheThirdOfFourWorkersLeavesNothing) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "p");
    {
        // The third worker's first call fails (no environment behind it).
        distmip_test::in_process_workers w(4);
        ASSERT_TRUE(w.ok(4));
        vmc_remote_set set = *w.set();
        std::vector<ZLMENVptr> envs(set.envs, set.envs + 4);
        envs[2] = nullptr;
        set.envs = envs.data();
        distmip_state* s = reinterpret_cast<distmip_state*>(&st);
        EXPECT_NE(distmip_state_create(env, lp, &set, &s), 0);
        EXPECT_EQ(s, nullptr);
        // The first two workers are untouched by the undo and still serve.
        EXPECT_EQ(ZLMLsetlongparam(w.env(0), kDmParamWorkerFlag, 0), 0);
        EXPECT_EQ(ZLMLsetlongparam(w.env(1), kDmParamWorkerFlag, 0), 0);
    }
    {
        // A worker whose connection closed is no failure of the state: the
        // run drops it at its first call, as one gone silent.
        distmip_test::in_process_workers w(4, 2);
        ASSERT_TRUE(w.ok(4));
        distmip_state* s = nullptr;
        EXPECT_EQ(distmip_state_create(env, lp, w.set(), &s), 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->nworkers, 4);
        EXPECT_TRUE(distmip_worker_lost(&s->workers[2]));
        EXPECT_FALSE(distmip_worker_lost(&s->workers[1]));
        distmip_state_free(&s);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

TEST(DistmipState, StopTestInItsOrder) {
    struct row {
        const char* what;
        double incumbent, bound;
        int failed, failure;
        double tilim, dettilim;  // 0: unset
        std::int64_t nodelim, node_count, sollim, found, itlim, iterations;
        int terminate;
        int expected;
    };
    constexpr std::int64_t kNo = kDmNoLimit;
    const row rows[] = {
        {"nothing holds", 10, 5, 0, 0, 0, 0, kNo, 0, kNo, 0, kNo, 0, 0, 0},
        {"optimal at bound + 1e-10", 5 + 1e-10, 5, 0, 0, 0, 0, kNo, 0, kNo, 0, kNo, 0, 0, 101},
        {"relative gap", 1000, 999.95, 0, 0, 0, 0, kNo, 0, kNo, 0, kNo, 0, 0, 102},
        {"failure, no incumbent", kDmInf, -kDmInf, 1, 110, 0, 0, kNo, 0, kNo, 0, kNo, 0, 0, 110},
        {"failure with incumbent", 10, 5, 1, 117, 0, 0, kNo, 0, kNo, 0, kNo, 0, 0, 116},
        {"failed flag, no failure", 10, 5, 1, 0, 0, 0, kNo, 0, kNo, 0, kNo, 0, 0, 0},
        {"failure before optimal", 5, 5, 1, 109, 0, 0, kNo, 0, kNo, 0, kNo, 0, 0, 109},
        {"time limit", 10, 5, 0, 0, 1e-9, 0, kNo, 0, kNo, 0, kNo, 0, 0, 107},
        {"time before ticks", kDmInf, -kDmInf, 0, 0, 1e-9, 1e-9, kNo, 0, kNo, 0, kNo, 0, 0, 108},
        {"deterministic time", 10, 5, 0, 0, 0, 1e-9, kNo, 0, kNo, 0, kNo, 0, 0, 131},
        {"deterministic time, none", kDmInf, -kDmInf, 0, 0, 0, 1e-9, kNo, 0, kNo, 0, kNo, 0, 0, 132},
        {"node limit", 10, 5, 0, 0, 0, 0, 7, 7, kNo, 0, kNo, 0, 0, 105},
        {"node limit, none", kDmInf, -kDmInf, 0, 0, 0, 0, 7, 8, kNo, 0, kNo, 0, 0, 106},
        {"node limit before solutions", 10, 5, 0, 0, 0, 0, 7, 7, 2, 2, kNo, 0, 0, 105},
        {"solution limit", 10, 5, 0, 0, 0, 0, kNo, 0, 2, 2, kNo, 0, 0, 104},
        {"iteration limit", 10, 5, 0, 0, 0, 0, kNo, 0, kNo, 0, 100, 100, 0, 203},
        {"iteration limit, none", kDmInf, -kDmInf, 0, 0, 0, 0, kNo, 0, kNo, 0, 100, 100, 0, 204},
        {"terminate replaces 203", 10, 5, 0, 0, 0, 0, kNo, 0, kNo, 0, 100, 100, 1, 113},
        {"terminate replaces 204", kDmInf, -kDmInf, 0, 0, 0, 0, kNo, 0, kNo, 0, 100, 100, 1, 114},
        {"terminate", 10, 5, 0, 0, 0, 0, kNo, 0, kNo, 0, kNo, 0, 1, 113},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        run_fixture f(2, 2);
        ASSERT_EQ(f.status, 0);
        distmip_state* s = f.s;
        ZLMsetdblparam(f.env, ZLM_PARAM_EPGAP, 1e-4);
        if (r.tilim > 0) ZLMsetdblparam(f.env, ZLM_PARAM_TILIM, r.tilim);
        if (r.dettilim > 0) ZLMsetdblparam(f.env, ZLM_PARAM_DETTILIM, r.dettilim);
        ZLMsetlongparam(f.env, ZLM_PARAM_NODELIM, r.nodelim);
        ZLMsetlongparam(f.env, ZLM_PARAM_INTSOLLIM, r.sollim);
        ZLMsetlongparam(f.env, kDmParamIterLimit, r.itlim);
        s->incumbent_obj = r.incumbent;
        s->best_bound = r.bound;
        s->worker_failed = r.failed;
        s->workers[1].failure = r.failure;
        s->node_count = r.node_count;
        s->solutions_found = r.found;
        s->mip_iterations = r.iterations;
        s->own_terminate = r.terminate;
        // Time and ticks have passed since the start.
        s->timer_start_wall -= 1.0;
        s->ticks->count.store(clk_count(s->ticks) + (std::uint64_t{1} << 24), std::memory_order_relaxed);
        EXPECT_EQ(distmip_check_stop(s), r.expected);
        // A decided status stays.
        if (r.expected != 0) {
            s->incumbent_obj = s->best_bound;
            EXPECT_EQ(distmip_check_stop(s), r.expected);
        }
    }
}

TEST(DistmipState, CountSumsLeaveOutFinishedJobs) {
    run_fixture f(3, 2);
    ASSERT_EQ(f.status, 0);
    distmip_state* s = f.s;
    ASSERT_EQ(distmip_heap_push(f.e, &s->nodes, f.node(1)), 0);
    distmip_worker* w = s->workers;
    // Worker 0: a job at a limit with 4 open nodes and one waiting node.
    w[0].node = f.node(1);
    w[0].last_status = 107;
    w[0].run_nodes_left = 4;
    w[0].run_nodes = 10;
    w[0].total_nodes = 5;
    w[0].run_iterations = 30;
    ASSERT_EQ(distmip_heap_push(f.e, &w[0].nodes, f.node(2)), 0);
    // Worker 1: its last job finished (103): only its heap counts.
    w[1].last_status = 103;
    w[1].run_nodes_left = 9;
    w[1].total_nodes = 2;
    w[1].total_iterations = 7;
    ASSERT_EQ(distmip_heap_push(f.e, &w[1].nodes, f.node(3)), 0);
    // Worker 2: a running job that reports no open node still holds one.
    w[2].node = f.node(1);
    w[2].last_status = -1;
    std::int64_t nodes = 0, left = 0, its = 0, queued = 0, largest = 0;
    int active = 0;
    distmip_sum_counts(s, &nodes, &left, &its);
    EXPECT_EQ(nodes, 17);
    EXPECT_EQ(left, 1 + (4 + 1) + 1 + 1);
    EXPECT_EQ(its, 37);
    distmip_progress_totals(s, nullptr, nullptr, &queued, &largest, &active, nullptr);
    EXPECT_EQ(queued, 1 + 2 + 1 + 1);
    EXPECT_EQ(largest, 5);
    EXPECT_EQ(active, 3);
    distmip_node_free(f.e, &w[0].node);
    distmip_node_free(f.e, &w[2].node);
}

TEST(DistmipState, JobBudgets) {
    distmip_worker w{};
    // Charging: a nonzero budget never reaches 0; no budget stays none.
    w.tick_budget = 100;
    distmip_charge_budget(&w, 30);
    EXPECT_EQ(w.tick_budget, 70u);
    distmip_charge_budget(&w, 70);
    EXPECT_EQ(w.tick_budget, 1u);
    EXPECT_EQ(w.ticks_used, 100u);
    w.tick_budget = 0;
    distmip_charge_budget(&w, 5);
    EXPECT_EQ(w.tick_budget, 0u);
    // Extensions double their step up to 2^50, then add 2^50 each.
    w.tick_budget = 10;
    w.tick_step = kDmTickCap / 2;
    distmip_extend_budget(&w, 0, true);
    EXPECT_EQ(w.tick_budget, 10 + kDmTickCap / 2);
    EXPECT_EQ(w.tick_step, kDmTickCap);
    distmip_extend_budget(&w, 0, true);
    EXPECT_EQ(w.tick_budget, 10 + kDmTickCap / 2 + kDmTickCap);
    EXPECT_EQ(w.tick_step, kDmTickCap);
    w.time_budget = 1.0;
    w.time_step = 64.0;
    distmip_extend_budget(&w, 1, true);
    EXPECT_EQ(w.time_budget, 65.0);
    EXPECT_EQ(w.time_step, 128.0);
    distmip_extend_budget(&w, 1, true);
    EXPECT_EQ(w.time_budget, 165.0);
    // A cycle's budget: without root effort ceil(f * 1e10), and the job
    // length stays undecided until some root effort is known.
    std::uint64_t job = 0;
    EXPECT_EQ(distmip_cycle_tick_budget(&job, 0.0, 1.0), 10000000000u);
    EXPECT_EQ(job, 0u);
    EXPECT_EQ(distmip_cycle_tick_budget(&job, 0.0, 0.25), 2500000000u);
    EXPECT_EQ(distmip_cycle_tick_budget(&job, 3.0, 0.5), 1572864u);
    EXPECT_EQ(job, 1572864u);
    EXPECT_EQ(distmip_cycle_tick_budget(&job, 100.0, 0.5), 1572864u);
    EXPECT_GT(kDmTickStepStop, 28000u * 1048576u);
}

// A cycle whose busiest job used more than twice the ticks it was granted
// (budget and extensions) doubles the job budget of later cycles, up to
// the step at which cycles end; a job without a budget (a whole search's
// root) and jobs within twice their grant change nothing.
TEST(DistmipState, JobsThatCannotStopNearTheirBudgetGrowIt) {
    distmip_worker w[2]{};
    distmip_state s{};
    s.nworkers = 2;
    s.workers = w;
    struct row {
        std::uint64_t granted0, used0, granted1, used1, job, after;
    };
    const row table[] = {
        {100, 200, 100, 150, 100, 100},            // twice the grant: still paying for itself
        {100, 201, 100, 150, 100, 200},            // past twice: doubled
        {100, 50, 100, 7000, 100, 200},            // either worker, and once per cycle
        {0, 9000, 100, 100, 100, 100},             // no budget: a root job's length says nothing
        {100, 900, 100, 0, 0, 0},                  // no job length yet
        {100, 900, 100, 0, kDmTickStepStop - 5, kDmTickStepStop},
        {100, 900, 100, 0, kDmTickStepStop, kDmTickStepStop},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.used0);
        w[0].ticks_granted = r.granted0;
        w[0].ticks_used = r.used0;
        w[1].ticks_granted = r.granted1;
        w[1].ticks_used = r.used1;
        std::uint64_t job = r.job;
        distmip_grow_cycle_budget(&s, &job);
        EXPECT_EQ(job, r.after);
    }
    // Extensions count in the grant; a job granted nothing stays so.
    w[0].ticks_granted = 100;
    w[0].tick_budget = 100;
    w[0].tick_step = 100;
    distmip_extend_budget(&w[0], 0, true);
    EXPECT_EQ(w[0].ticks_granted, 200u);
    w[1].ticks_granted = 0;
    w[1].tick_step = 100;
    distmip_extend_budget(&w[1], 0, true);
    EXPECT_EQ(w[1].ticks_granted, 0u);
}

// The grab target grows while a worker runs dry beside searches that have
// nodes to spare, and shrinks once none runs dry.
TEST(DistmipState, AWorkerRunningDryGrowsTheGrabTargetWhileTheSearchesHoldEnough) {
    struct row {
        std::int64_t scale;
        bool dry;
        std::int64_t base, searching, after;
    };
    const row table[] = {
        {0, false, 16, 0, 1},                               // unset reads as 1
        {1, true, 16, 8 * 2 * 16, 2},                       // enough open nodes: doubled
        {1, true, 16, 8 * 2 * 16 - 1, 1},                   // one short: kept
        {4, true, 16, 8 * 8 * 16, 8},
        {kDmMaxGrabScale, true, 16, 1 << 30, kDmMaxGrabScale},  // capped
        {8, false, 16, 1 << 30, 4},                         // no dry worker: halved
        {1, false, 16, 1 << 30, 1},                         // never below 1
    };
    for (const row& r : table) {
        SCOPED_TRACE(std::to_string(r.scale) + (r.dry ? " dry " : " ") + std::to_string(r.searching));
        EXPECT_EQ(distmip_next_grab_scale(r.scale, r.dry, r.base, r.searching), r.after);
    }
}

// Paused jobs are extended while every worker is paused and the steps stay
// within 30 s or 30000000000 raw ticks; a stalled job is always extended;
// an abort, a better incumbent or a failure stops them all.
TEST(DistmipState, PausedJobsAreExtendedOrStoppedTogether) {
    struct row {
        const char* what;
        int paused;  // workers 0 .. paused-1 on the paused list
        std::uint64_t tick_step;
        double time_step;
        int opportunistic;
        bool stalled, stop_now, failed;
        int expected;      // 1 extend, 0 stop
        int fillable = 0;  // idle workers a queued node can go to
    };
    const row rows[] = {
        {"all paused, small steps", 2, 1000, 0, 0, false, false, false, 1},
        {"step at the limit", 2, kDmTickStepStop, 0, 0, false, false, false, 1},
        {"step past the limit", 2, kDmTickStepStop + 1, 0, 0, false, false, false, 0},
        {"seconds past 30", 2, 0, 30.5, 1, false, false, false, 0},
        {"seconds at 30", 2, 0, 30.0, 1, false, false, false, 1},
        {"one of two paused", 1, 1000, 0, 0, false, false, false, 0},
        {"one of two paused, the other given a queued node", 1, 1000, 0, 0, false, false, false, 1, 1},
        {"a queued node past the step limit", 1, kDmTickStepStop + 1, 0, 0, false, false, false, 0, 1},
        {"stalled job extends", 1, kDmTickStepStop + 1, 0, 0, true, false, false, 1},
        {"better incumbent stops", 2, 1000, 0, 0, true, true, false, 0},
        {"failure stops", 2, 1000, 0, 0, true, false, true, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        run_fixture f(2, 2);
        ASSERT_EQ(f.status, 0);
        distmip_state* s = f.s;
        s->opportunistic = r.opportunistic;
        s->worker_failed = r.failed ? 1 : 0;
        for (int i = 0; i < r.paused; ++i) {
            distmip_worker* w = &s->workers[i];
            w->tick_step = r.tick_step;
            w->time_step = r.time_step;
            w->jobs_finished = 1;
            w->run_nodes = 10;
            w->nodes_at_cycle_end = r.stalled && i == 0 ? 10 : 5;
            if (r.stalled && i == 0) w->jobs_finished = 0;
            distmip_list_append(&s->paused, w);
        }
        EXPECT_EQ(distmip_paused_decision(s, r.stop_now, r.fillable), r.expected);
        distmip_list_clear(&s->paused);
    }
}

// A worker out of work at a pause takes the best-bound node queued behind
// another worker's job (or in the master's queue) rather than idling until
// the cycle ends: those nodes wait until their worker's search ends, which
// for a long subtree is after the cycle. An idle worker's queue gives
// nothing (it is the taker's kind), and with least 2 a queue keeps its
// last node for its own worker.
TEST(DistmipState, AWorkerOutOfWorkTakesTheBestQueuedNodeOfAnother) {
    struct row {
        const char* what;
        std::vector<double> q1, q2, master;  // queues of workers 1 and 2 and the master's
        bool idle2;                           // worker 2 holds no job
        std::int64_t least;
        int fillable;    // with worker 0 idle
        double taken;    // bound of the node worker 0 gets; 0: none
        int from;        // 1, 2 or 3 (the master)
    };
    const row rows[] = {
        {"the best first bound of all queues", {5, 9}, {3}, {}, false, 1, 1, 3, 2},
        {"the master's queue last on equal bounds", {4}, {}, {4}, false, 1, 1, 4, 1},
        {"the master's queue when it is best", {6}, {}, {2, 8}, false, 1, 1, 2, 3},
        {"an idle worker's queue gives nothing", {6}, {2}, {}, true, 1, 1, 6, 1},
        {"a queue keeps its last node at least 2", {5, 9}, {3}, {}, false, 2, 1, 5, 1},
        {"nothing queued", {}, {}, {}, false, 1, 0, 0, 0},
        {"two idle workers, one queued node", {7}, {}, {}, true, 1, 1, 7, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        run_fixture f(3, 2);
        ASSERT_EQ(f.status, 0);
        distmip_state* s = f.s;
        distmip_worker* w = s->workers;
        w[1].node = f.node(0);
        if (!r.idle2) w[2].node = f.node(0);
        for (double b : r.q1) ASSERT_EQ(distmip_heap_push(f.e, &w[1].nodes, f.node(b)), 0);
        for (double b : r.q2) ASSERT_EQ(distmip_heap_push(f.e, &w[2].nodes, f.node(b)), 0);
        for (double b : r.master) ASSERT_EQ(distmip_heap_push(f.e, &s->nodes, f.node(b)), 0);
        EXPECT_TRUE(distmip_worker_idle(&w[0]));
        EXPECT_EQ(distmip_fillable_workers(s), r.fillable);
        const std::int64_t before[] = {w[1].nodes.count, w[2].nodes.count, s->nodes.count};
        bool moved = false;
        ASSERT_EQ(distmip_take_queued_node(s, &w[0], r.least, &moved), 0);
        EXPECT_EQ(moved, r.from != 0);
        EXPECT_EQ(w[0].nodes.count, r.from != 0 ? 1 : 0);
        if (r.from != 0) {
            EXPECT_EQ(distmip_heap_best_bound(&w[0].nodes), r.taken);
        }
        const std::int64_t after[] = {w[1].nodes.count, w[2].nodes.count, s->nodes.count};
        for (int q = 0; q < 3; ++q) EXPECT_EQ(after[q], before[q] - (q + 1 == r.from ? 1 : 0)) << "queue " << q + 1;
        distmip_node_free(f.e, &w[1].node);
        distmip_node_free(f.e, &w[2].node);
    }
}

// At a pause whose jobs go on, a paused worker with nothing queued and
// fewer open nodes than twice what it searched in the last step would run
// dry within the next one: it takes one node from a queue of two or more.
TEST(DistmipState, AWorkerAboutToRunDryGetsOneQueuedNode) {
    struct row {
        const char* what;
        std::int64_t left0, last0;  // worker 0's open nodes and last step's nodes
        int queued1;                // nodes queued behind worker 1's job
        int expected0;              // queued with worker 0 afterwards
    };
    const row rows[] = {
        {"short of work: one node", 3, 5, 3, 1},
        {"work for twice its pace", 10, 5, 3, 0},
        {"the donor's last node stays", 3, 5, 1, 0},
        {"no node in the last step tells nothing", 0, 0, 3, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        run_fixture f(2, 2);
        ASSERT_EQ(f.status, 0);
        distmip_state* s = f.s;
        distmip_worker* w = s->workers;
        for (int i = 0; i < 2; ++i) {
            w[i].node = f.node(0);
            w[i].last_status = -1;
            w[i].run_nodes_left = 50;
        }
        w[0].run_nodes_left = r.left0;
        for (int k = 0; k < r.queued1; ++k) ASSERT_EQ(distmip_heap_push(f.e, &w[1].nodes, f.node(k + 1)), 0);
        const std::int64_t last[] = {r.last0, 5};
        int started = -1;
        ASSERT_EQ(distmip_share_queued(s, 1000, kDmInf, 1000, 0.0, last, &started), 0);
        EXPECT_EQ(started, 0);
        EXPECT_EQ(w[0].nodes.count, r.expected0);
        EXPECT_EQ(w[1].nodes.count, r.queued1 - r.expected0);
        if (r.expected0 == 1) {
            EXPECT_EQ(distmip_heap_best_bound(&w[0].nodes), 1.0) << "the best queued node";
        }
        for (int i = 0; i < 2; ++i) distmip_node_free(f.e, &w[i].node);
    }
}

// A resumed job counts its budget from the resume, while the master keeps
// the job's budget from its start: the resume passes what is left of it.
// Passing the whole budget granted it again at every extension, so a job
// running since the cycle began paused ever later (at 3, 7, 15 steps for
// 2, 4, 8) while a worker whose jobs ended and restarted in the cycle
// paused on time and waited for it.
TEST(DistmipState, AResumedJobGetsWhatIsLeftOfItsBudget) {
    struct row {
        const char* what;
        std::uint64_t budget, start, now;
        double time_budget, start_wall, wall;
        double ticks, seconds;
    };
    const double one = clk_ticks_from_count(1);
    const row rows[] = {
        {"the step after the ticks used", 3 << 20, 5 << 20, 6 << 20, kDmInf, 0, 0, 2.0, 0.0},
        {"a job past its budget: one more node", 3 << 20, 5 << 20, 9 << 20, kDmInf, 0, 0, one, 0.0},
        {"at its budget exactly", 3 << 20, 5 << 20, 8 << 20, kDmInf, 0, 0, one, 0.0},
        {"no tick budget stays none", 0, 5 << 20, 9 << 20, kDmInf, 0, 0, 0.0, 0.0},
        {"seconds the same way", 0, 0, 0, 4.0, 10.0, 11.5, 0.0, 2.5},
        {"seconds past the budget", 0, 0, 0, 4.0, 10.0, 15.0, 0.0, 1e-6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        distmip_worker w{};
        w.tick_budget = r.budget;
        w.start_count = r.start;
        w.time_budget = r.time_budget;
        w.start_wall = r.start_wall;
        double ticks = -1.0, seconds = -1.0;
        distmip_resume_budget(&w, r.now, r.wall, &ticks, &seconds);
        EXPECT_DOUBLE_EQ(ticks, r.ticks);
        EXPECT_DOUBLE_EQ(seconds, r.seconds);
    }
}

// Paused jobs extended together double their step only while every paused
// worker holds open nodes (its job's and its queue's) for twice the nodes
// it searched in the step just ended: a worker short of that can run dry
// inside the doubled step and idle until the others pause. Its step, and
// every other's, then stays as it was. Each call starts the next step's
// count.
TEST(DistmipState, StepsDoubleOnlyWhileEveryWorkerHasWorkForTheLongerStep) {
    struct row {
        const char* what;
        std::int64_t last0, open0, queued0, last1, open1, queued1;
        bool doubling;
    };
    const row rows[] = {
        {"both with work for twice their pace", 10, 20, 0, 5, 4, 6, true},
        {"one a node short", 10, 19, 0, 5, 10, 0, false},
        {"queued nodes count", 10, 1, 19, 5, 10, 0, true},
        {"the second short", 10, 30, 0, 5, 9, 0, false},
        {"no node in the step tells nothing", 0, 0, 0, 5, 10, 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        run_fixture f(2, 2);
        ASSERT_EQ(f.status, 0);
        distmip_state* s = f.s;
        const std::int64_t last[] = {r.last0, r.last1}, open[] = {r.open0, r.open1}, queued[] = {r.queued0, r.queued1};
        for (int i = 0; i < 2; ++i) {
            distmip_worker* w = &s->workers[i];
            // 100 nodes in finished jobs, 40 in the running one: the step
            // searched last[i] of them.
            w->total_nodes = 100;
            w->run_nodes = 40;
            w->nodes_at_pause = 140 - last[i];
            w->run_nodes_left = open[i];
            w->nodes.count = queued[i];
            w->tick_step = 1000;
            w->tick_budget = 5000;
            distmip_list_append(&s->paused, w);
        }
        const bool doubling = distmip_steps_may_double(s);
        EXPECT_EQ(doubling, r.doubling);
        for (int i = 0; i < 2; ++i) {
            distmip_worker* w = &s->workers[i];
            EXPECT_EQ(w->nodes_at_pause, 140);
            distmip_extend_budget(w, 0, doubling);
            EXPECT_EQ(w->tick_budget, 6000u);
            EXPECT_EQ(w->tick_step, doubling ? 2000u : 1000u);
            w->nodes.count = 0;
        }
        distmip_list_clear(&s->paused);
    }
}

// A paused job's progress counts the nodes of the whole search it runs in;
// for a node loaded into a search the worker kept from earlier jobs, the
// job's own nodes are those past that search's base. Counted from zero, a
// loaded job that made no progress since the last cycle never looked
// stalled (so was stopped with the others instead of getting more time),
// and its kept nodes were counted twice until it was collected.
TEST(DistmipState, APausedJobCountsOnlyItsOwnNodesInAKeptSearch) {
    run_fixture f(2, 2);
    ASSERT_EQ(f.status, 0);
    distmip_state* s = f.s;
    distmip_worker* w = &s->workers[0];
    w->node_base = 100;
    w->run_incumbent = kDmInf;
    w->new_incumbents = 0;
    mip_async_progress p{};
    p.nodes = 130;
    p.nodes_left = 7;
    p.incumbent_obj = 1e75;
    EXPECT_FALSE(distmip_note_pause(w, p));
    EXPECT_EQ(w->run_nodes, 30);
    EXPECT_EQ(w->run_nodes_left, 7);
    // No node since the cycle began: stalled, so it gets more time even
    // though the other worker is not paused.
    w->nodes_at_cycle_end = 30;
    w->jobs_finished = 0;
    w->tick_step = 1000;
    distmip_list_append(&s->paused, w);
    EXPECT_EQ(distmip_paused_decision(s, false), 1);
    distmip_list_clear(&s->paused);
    // A better incumbent in the record is news once.
    p.incumbent_obj = 5.0 * s->root.objsen;
    EXPECT_TRUE(distmip_note_pause(w, p));
    EXPECT_FALSE(distmip_note_pause(w, p));
    EXPECT_EQ(w->new_incumbents, 1);
}

TEST(DistmipState, SolutionLimitRestGoesOutOnlyWhenOneOrNoneIsLeft) {
    struct row {
        std::int64_t found;
        bool sent;
    };
    for (const row& r : {row{3, false}, row{4, true}, row{5, true}}) {
        SCOPED_TRACE(r.found);
        run_fixture f(1, 2);
        ASSERT_EQ(f.status, 0);
        f.script(0);
        f.s->solution_limit = 5;
        f.s->solutions_found = r.found;
        ASSERT_EQ(distmip_send_limit_rests(&f.s->workers[0], 0), 0);
        const std::string want = "long 2015=" + std::to_string(5 - r.found);
        const auto& p = f.scripted[0].params;
        EXPECT_EQ(std::find(p.begin(), p.end(), want) != p.end(), r.sent);
        EXPECT_EQ(p.size(), r.sent ? 1u : 0u);
        f.scripted[0].params.clear();
        // The skip bit keeps it back.
        ASSERT_EQ(distmip_send_limit_rests(&f.s->workers[0], 8), 0);
        EXPECT_TRUE(f.scripted[0].params.empty());
    }
}

TEST(DistmipState, MergeSizePerWorker) {
    EXPECT_EQ(distmip_merge_k(0), 11);
    EXPECT_EQ(distmip_merge_k(999), 110);
    EXPECT_EQ(distmip_merge_k(1000), 39);
    EXPECT_EQ(distmip_merge_k(100000), 210);
}

// Mode 0: the best nodes of all heaps are merged, equal bounds to the lower
// worker and the master's last; idle workers get one node each in worker
// order, then the rest goes round the busy list; at most workers x K nodes
// move, the others stay with the master.
TEST(DistmipBalance, ModeZeroDealsIdleWorkersFirstAndTiesToTheLowerWorker) {
    run_fixture f(3, 2, 0);
    ASSERT_EQ(f.status, 0);
    distmip_state* s = f.s;
    distmip_node* m1 = f.node(1);
    distmip_node* m2 = f.node(2);
    distmip_node* w0 = f.node(2);
    distmip_node* w1 = f.node(2);
    ASSERT_EQ(distmip_heap_push(f.e, &s->nodes, m2), 0);
    ASSERT_EQ(distmip_heap_push(f.e, &s->nodes, m1), 0);
    ASSERT_EQ(distmip_heap_push(f.e, &s->workers[0].nodes, w0), 0);
    ASSERT_EQ(distmip_heap_push(f.e, &s->workers[1].nodes, w1), 0);
    int done = -1;
    ASSERT_EQ(distmip_rebalance(s, &done, 0), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(s->nodes.count, 0);
    ASSERT_EQ(s->workers[0].nodes.count, 2);
    ASSERT_EQ(s->workers[1].nodes.count, 1);
    ASSERT_EQ(s->workers[2].nodes.count, 1);
    EXPECT_EQ(s->workers[0].nodes.items[0], m1);
    EXPECT_EQ(s->workers[0].nodes.items[1], m2);
    EXPECT_EQ(s->workers[1].nodes.items[0], w0);
    EXPECT_EQ(s->workers[2].nodes.items[0], w1);
    EXPECT_NE(f.results.find("         0         4"), std::string::npos) << f.results;
}

TEST(DistmipBalance, ModeZeroMovesAtMostWorkersTimesK) {
    run_fixture f(2, 2, 0);
    ASSERT_EQ(f.status, 0);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(distmip_heap_push(f.e, &f.s->nodes, f.node(i)), 0);
    int done = -1;
    ASSERT_EQ(distmip_rebalance(f.s, &done, 0), 0);
    // No node processed yet: K = 11.
    EXPECT_EQ(f.s->workers[0].nodes.count + f.s->workers[1].nodes.count, 22);
    EXPECT_EQ(f.s->nodes.count, 8);
    EXPECT_EQ(f.s->workers[0].nodes.items[0]->bound, 0);
    EXPECT_EQ(f.s->workers[1].nodes.items[0]->bound, 1);
}

TEST(DistmipBalance, ModeOneDealsEverythingAndNothingMovesWithoutChange) {
    run_fixture f(2, 2, 1);
    ASSERT_EQ(f.status, 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(distmip_heap_push(f.e, &f.s->nodes, f.node(i)), 0);
    int done = -1;
    ASSERT_EQ(distmip_rebalance(f.s, &done, 0), 0);
    EXPECT_EQ(f.s->nodes.count, 0);
    EXPECT_EQ(f.s->workers[0].nodes.count, 3);
    EXPECT_EQ(f.s->workers[1].nodes.count, 2);
    // Every worker busy with a job and its heap unchanged: nothing moves.
    for (int i = 0; i < 2; ++i) {
        f.s->workers[i].node = f.node(0);
        f.s->workers[i].heap_mark = f.s->workers[i].nodes.count;
    }
    ASSERT_EQ(distmip_rebalance(f.s, &done, 0), 0);
    EXPECT_EQ(f.s->workers[0].nodes.count, 3);
    EXPECT_EQ(f.s->workers[1].nodes.count, 2);
    for (int i = 0; i < 2; ++i) distmip_node_free(f.e, &f.s->workers[i].node);
    // Nothing open anywhere: the search is done, and the line is printed.
    for (int i = 0; i < 2; ++i) {
        distmip_heap_free(f.e, &f.s->workers[i].nodes);
        ASSERT_EQ(distmip_heap_init(f.e, &f.s->workers[i].nodes), 0);
    }
    f.results.clear();
    ASSERT_EQ(distmip_rebalance(f.s, &done, 1), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(f.results.substr(0, 1), "*");
}

TEST(DistmipLog, ProgressLineColumns) {
    run_fixture f(1, 2);
    ASSERT_EQ(f.status, 0);
    distmip_state* s = f.s;
    struct row {
        double incumbent, bound;
        const char* bound_text;
        const char* gap_text;
    };
    const row rows[] = {
        {kDmInf, -kDmInf, "-inf", nullptr},
        {10.0, 5.0, "5.0000", "50.00%"},
        {10.0, -1e30, "-inf", "--- "},
        {1e-9, -5.0, "-5.0000", "--- "},
        {2e7, 1e7, "1.0000e+07", "50.00%"},
    };
    for (const row& r : rows) {
        s->incumbent_obj = r.incumbent;
        s->best_bound = r.bound;
        f.results.clear();
        distmip_log_line(s, 0);
        EXPECT_NE(f.results.find(r.bound_text), std::string::npos) << f.results;
        if (r.gap_text != nullptr) {
            EXPECT_NE(f.results.find(std::string(r.gap_text) + "\n"), std::string::npos) << f.results;
        }
    }
    // Quiet display: nothing at all.
    ZLMsetintparam(f.env, ZLM_PARAM_MIPDISPLAY, 0);
    f.results.clear();
    distmip_log_header(s);
    distmip_log_line(s, 1);
    distmip_log(s, "Elapsed time = %.2f sec.", 1.0);
    EXPECT_EQ(f.results, "");
}

}  // namespace
