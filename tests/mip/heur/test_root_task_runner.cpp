// The concurrent root tasks: the queue as a table of adds and takes, the
// dispatcher's clique-search outcome, the claim of the finish by a thread
// and the normal end with stub tasks and a stub root set-up, the merge
// order of the task state's solutions, and MIPLIB 3 models solved with one
// to four auxiliary threads under random pauses: the same answer and
// ticks on every run, the known optimum and a solution that passes the
// check against the model read from its file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mip/random_pause.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/root_task_runner.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/search/workers/state_clone.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "runtime/det_order.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "search_ready_fixture.hpp"

namespace zelmo::heurtest {
namespace {

constexpr int kHiddenTaskLevel = 2149;

// ---------------------------------------------------------------- queue

TEST(RootTaskQueue, AddsAndTakesAsATable) {
    int status = 0;
    ZLMENVptr api = ZLMopenZELMO(&status);
    auto* env = reinterpret_cast<zlmenv*>(api);
    struct step {
        char op;     // 'a' add, 'c' close, 't' take (want: the type taken, 21 for none)
        int type;
        double param;
    };
    struct row {
        const char* name;
        std::vector<step> steps;
    };
    const std::vector<row> rows = {
        {"ascending whatever the add order", {{'a', 14, 0}, {'a', 3, 0}, {'a', 9, 0.5}, {'a', 0, 0}, {'t', 0, 0},
                                              {'t', 3, 0}, {'t', 9, 0.5}, {'t', 14, 0}, {'t', 21, 0}}},
        {"a queued type is not added again", {{'a', 20, 0.01}, {'a', 20, -0.05}, {'t', 20, 0.01}, {'t', 21, 0}}},
        {"a taken type can come back", {{'a', 10, 1}, {'t', 10, 1}, {'a', 10, 0.5}, {'t', 10, 0.5}, {'t', 21, 0}}},
        {"types out of range are dropped", {{'a', 22, 0}, {'a', -1, 0}, {'t', 21, 0}}},
        {"closing drops the waiting tasks and refuses new ones",
         {{'a', 3, 0}, {'a', 14, 0}, {'t', 3, 0}, {'c', 0, 0}, {'a', 0, 0}, {'t', 21, 0}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        root_task_queue* q = nullptr;
        ASSERT_EQ(root_task_queue_create(env, nullptr, 2, &q), 0);
        for (const step& s : r.steps) {
            if (s.op == 'a') {
                root_task_queue_add(env, q, s.type, &s.param);
                continue;
            }
            if (s.op == 'c') {
                root_task_queue_close(q);
                continue;
            }
            int type = -1;
            double param = -7;
            ASSERT_EQ(root_task_queue_take(env, q, &type, &param), 0);
            EXPECT_EQ(type, s.type);
            if (type != kRootTaskNone) {
                EXPECT_EQ(param, s.param);
                root_task_queue_done(env, q);
            }
        }
        root_task_queue_free(env, &q);
    }
    // Positions only grow until the head passes twice the capacity; then
    // both fall back by the capacity, the order kept.
    root_task_queue* q = nullptr;
    ASSERT_EQ(root_task_queue_create(env, nullptr, 1, &q), 0);
    bool rebased = false;
    for (int round = 0; round < 60; ++round) {
        const int a = round % 22, b = (round * 7 + 3) % 22;
        const int before = q->head;
        root_task_queue_add(env, q, b, nullptr);
        root_task_queue_add(env, q, a, nullptr);
        int first = -1, second = -1;
        double p = 0;
        ASSERT_EQ(root_task_queue_take(env, q, &first, &p), 0);
        root_task_queue_done(env, q);
        if (a != b) {
            ASSERT_EQ(root_task_queue_take(env, q, &second, &p), 0);
            root_task_queue_done(env, q);
            EXPECT_EQ(first, std::min(a, b));
            EXPECT_EQ(second, std::max(a, b));
        }
        rebased = rebased || q->head < before;
        EXPECT_LE(q->head, 2 * kRootTaskCapacity + 2);
        EXPECT_EQ(q->head, q->tail);
    }
    EXPECT_TRUE(rebased);
    root_task_queue_free(env, &q);
    ZLMcloseZELMO(&api);
}

// ---------------------------------------------------------------- dispatcher

class RootTaskDispatch : public SearchReadyTest {
protected:
    mip_solve_state* with_cliques(const small_mip& p, const std::vector<std::vector<std::int32_t>>& cliques) {
        mip_solve_state* s = prepare(p);
        mpre_count_int_bin(env_, raw(), s);
        clq_free(env_, &s->root_cliques);
        EXPECT_EQ(clq_create(env_, &s->root_cliques, raw()->data->ncols, 1, nullptr), 0);
        for (const auto& c : cliques)
            EXPECT_EQ(clq_add_clique(env_, s->root_cliques, static_cast<std::int32_t>(c.size()), c.data(),
                                     kCliqueFromEquality, nullptr, nullptr),
                      0);
        EXPECT_EQ(clq_reduce_by_bounds(env_, s->root_cliques, nullptr, nullptr), 0);
        return s;
    }
};

// The clique search as task 11: an exhausted search proves infeasibility
// (103); columns whose clique products keep them unbranched prove nothing,
// and a feasible problem must not end as infeasible.
TEST_F(RootTaskDispatch, CliqueSearchEndsTheProblemOnlyWhenExhausted) {
    const int n = 10;
    std::vector<std::int32_t> all;
    for (int j = 0; j < n; ++j) all.push_back(j + 1);
    struct row {
        const char* name;
        small_mip p;
        std::vector<std::vector<std::int32_t>> cliques;
        int want;
    };
    const std::vector<row> rows = {
        {"odd cycle of exactly-one rows",
         {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, "EEE", {1, 1, 1}},
         {{1, 2}, {2, 3}, {1, 3}},
         ZLMMIP_INFEASIBLE},
        {"products above the branching bar",
         {Vec(n, 1.0), Vec(n, 0.0), Vec(n, 1.0), "BBBBBBBBBB", {Vec(n, 1.0)}, "E", {1}},
         std::vector<std::vector<std::int32_t>>(21, all),
         0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mip_solve_state* s = with_cliques(r.p, r.cliques);
        int flag = -1;
        EXPECT_EQ(root_task_dispatch(env_, raw(), raw(), s, 11, nullptr, nullptr, &flag), r.want);
        EXPECT_EQ(flag, 0);
    }
}

TEST_F(RootTaskDispatch, NoTaskTypesAndTheDecodedTargetParameter) {
    const small_mip p{{1, 2}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "G", {1}};
    mip_solve_state* s = prepare(p);
    for (int type : {21, 22, 40}) {
        int flag = -1;
        EXPECT_EQ(root_task_dispatch(env_, raw(), raw(), s, type, nullptr, nullptr, &flag), 0);
        EXPECT_EQ(flag, 0);
    }
    EXPECT_FALSE(inc_has_incumbent(s->incumbents));
    // A no-target parameter -3 - v comes back as v for the follow-up.
    double param = -3 - 0.25;
    EXPECT_EQ(root_task_dispatch(env_, raw(), raw(), s, 10, &param, nullptr, nullptr), 0);
    EXPECT_EQ(param, 0.25);
}

// ---------------------------------------------------------------- claim, end, merge

// Stub tasks: on a thread (a problem copy), task 2 offers x0 = 1; the
// sequential tasks on the problem itself do nothing.
zlmlp* stub_main = nullptr;
std::atomic<int> stub_offers{0};

int stub_dispatch(zlmenv* env, zlmlp*, zlmlp* problem, mip_solve_state* state, int type, double*, clk_timer*,
                  int* out_flag) {
    *out_flag = 0;
    clk_charge_env(env, 1000);
    if (problem == stub_main || type != 2) return 0;
    std::vector<double> x(static_cast<std::size_t>(problem->data->ncols), 0.0);
    x[0] = 1;
    int found = 0;
    double value = 0;
    const int rc = heur_submit_point(env, state, problem, problem, nullptr, 0, 1, 0, 0, x.data(), &found, &value);
    if (found != 0) ++stub_offers;
    return rc;
}

// The stub root set-up: releases the threads, works until it is stopped
// or its rounds are done, changes a parameter, and signals its end.
int stub_rounds = 0;

void stub_setup(zlmenv* env, root_setup_args* a) {
    auto* b = static_cast<root_tasks_block*>(a->root_tasks);
    root_tasks_go(b, 1);
    int status = 0;
    for (int k = 0; k < stub_rounds && status == 0; ++k) {
        clk_charge_env(env, 1u << 12);
        if (thr_team_stop_requested(env) != 0) status = kStatusTeamStopped;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    param_set_long(env, ZLM_PARAM_NODELIM, 777);
    if (const int rc = root_tasks_finish(env, b); rc != 0) status = rc;
    a->status = status;
}

class RootTaskRunner : public SearchReadyTest {
protected:
    void TearDown() override {
        root_task_dispatch_override = nullptr;
        stub_main = nullptr;
        SearchReadyTest::TearDown();
    }
    mip_solve_state* ready(int threads) {
        const small_mip p{{4, 3, 2, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB", {{1, 1, 1, 1}}, "G", {1}};
        mip_solve_state* s = prepare(p);
        mpre_count_int_bin(env_, raw(), s);
        param_set_int(env_, ZLM_PARAM_THREADS, threads + 1);
        param_set_int(env_, ZLM_PARAM_AUXROOTTHREADS, threads);
        param_set_int(env_, ZLM_PARAM_PARALLELMODE, 1);
        // The root tasks are off by default; 0 is the full task level.
        param_set_int(env_, kHiddenTaskLevel, 0);
        stub_main = raw();
        root_task_dispatch_override = stub_dispatch;
        root_tasks_last_report = root_tasks_report{};
        stub_offers = 0;
        return s;
    }
};

TEST_F(RootTaskRunner, AClaimStopsTheSetUpAndEndsTheSolveWithTheThreadsPoint) {
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        mip_solve_state* before = ready(threads);
        param_set_long(env_, ZLM_PARAM_INTSOLLIM, 1);
        stub_rounds = 1 << 20;
        root_setup_args a{};
        int ran = 0, stopped = 0;
        const int st = root_tasks_run(env_, raw(), raw(), nullptr, 1, stub_setup, &a, &ran, &stopped);
        EXPECT_EQ(st, ZLMMIP_SOL_LIM);
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(stopped, 1);
        EXPECT_EQ(a.status, kStatusTeamStopped);
        EXPECT_EQ(root_tasks_last_report.threads, threads);
        // The thread's point reached the solve state through its check.
        ASSERT_EQ(raw()->mip->solve_state, before);
        EXPECT_TRUE(inc_has_incumbent(before->incumbents));
        EXPECT_EQ(inc_get_objective(before->incumbents), 4.0);
        EXPECT_EQ(raw()->copy2, nullptr);
        EXPECT_EQ(raw()->mip->controls, nullptr);
        // A claim leaves the caller's parameters as they were.
        EXPECT_NE(param_long(env_, ZLM_PARAM_NODELIM), 777);
        root_tasks_block* none = nullptr;
        EXPECT_EQ(root_tasks_join(env_, raw(), &none), 0);
        EXPECT_EQ(root_tasks_join(env_, raw(), nullptr), 0);
    }
}

TEST_F(RootTaskRunner, ANormalEndKeepsTheSolveStateAndCopiesTheParametersBack) {
    mip_solve_state* before = ready(2);
    stub_rounds = 0;
    root_setup_args a{};
    int ran = 0, stopped = 0;
    EXPECT_EQ(root_tasks_run(env_, raw(), raw(), nullptr, 1, stub_setup, &a, &ran, &stopped), 0);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(raw()->mip->solve_state, before);
    EXPECT_EQ(param_long(env_, ZLM_PARAM_NODELIM), 777);
    // Whatever a thread found before the end reached the main store.
    if (stub_offers.load() > 0) {
        EXPECT_TRUE(inc_has_incumbent(before->incumbents));
    }
}

TEST_F(RootTaskRunner, NoThreadsOrNoAllowRunsTheSetUpOnTheCallingThread) {
    struct row {
        const char* name;
        int threads, allow, stop_mode;
    };
    for (const row& r : {row{"no auxiliary thread", -1, 1, 0}, row{"allow flag 0", 2, 0, 0},
                         row{"stop mode 3", 2, 1, 3}}) {
        SCOPED_TRACE(r.name);
        ready(r.threads);
        param_set_int(env_, 2190, r.stop_mode);
        param_set_int(env_, kHiddenTaskLevel, 0);
        stub_rounds = 0;
        root_setup_args a{};
        int stopped = 0;
        // The stub set-up signals nothing without records.
        EXPECT_EQ(root_tasks_launch(env_, raw(), raw(), nullptr, r.allow, [](zlmenv* env, root_setup_args* x) {
                      param_set_long(env, ZLM_PARAM_NODELIM, 555);
                      x->status = 0;
                  }, &a, &stopped),
                  0);
        EXPECT_EQ(stopped, 0);
        EXPECT_EQ(param_long(env_, ZLM_PARAM_NODELIM), 555);
        EXPECT_EQ(root_tasks_last_report.threads, 0);
        EXPECT_EQ(root_tasks_last_report.sequential, 3);
        // Later calls for the same solve skip the sequential tasks.
        EXPECT_EQ(param_int(env_, kHiddenTaskLevel), 1);
        param_set_int(env_, 2190, 0);
    }
}

// Stub tasks around a long one. Task 3 works in small steps and checks its
// limits on the thread's environment after each, until they tell it to end
// (or a safety cap of five seconds); in the late-point case it instead
// waits for the set-up's end and then offers x1 = 1. Task 2 on another
// thread, in the claim case, waits until task 3 runs and then offers
// x0 = 1, which ends the solve at a solution limit of 1.
enum class long_case { claim, time_limit, late_point };
std::atomic<long_case> long_mode{long_case::claim};
std::atomic<int> long_task_running{0};
std::atomic<int> long_task_end{0};  // the termination code the task saw, -1 for the cap
std::atomic<int> setup_ended{0};
std::atomic<int> thread_pool_seen{0};

// The waits charge work as real tasks would: in deterministic mode the
// locks of the others follow the tick counts.
void wait_for(zlmenv* env, const std::atomic<int>& flag) {
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (flag.load() == 0 && std::chrono::steady_clock::now() < cap) {
        clk_charge_env(env, 1u << 10);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

int offer_unit(zlmenv* env, zlmlp* problem, mip_solve_state* state, int column) {
    std::vector<double> x(static_cast<std::size_t>(problem->data->ncols), 0.0);
    x[static_cast<std::size_t>(column)] = 1;
    int found = 0;
    double value = 0;
    return heur_submit_point(env, state, problem, problem, nullptr, 0, 1, 0, 0, x.data(), &found, &value);
}

int long_task_dispatch(zlmenv* env, zlmlp*, zlmlp* problem, mip_solve_state* state, int type, double*, clk_timer*,
                       int* out_flag) {
    *out_flag = 0;
    if (problem == stub_main) return 0;
    if (type == 2 && long_mode == long_case::claim) {
        wait_for(env, long_task_running);
        return offer_unit(env, problem, state, 0);
    }
    if (type != 3) return 0;
    if (state->pool != nullptr) thread_pool_seen = 1;
    long_task_running = 1;
    if (long_mode == long_case::late_point) {
        wait_for(env, setup_ended);
        return offer_unit(env, problem, state, 1);
    }
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int rc = 0;
    while ((rc = lim_check_termination_for_mip(env)) == 0 && std::chrono::steady_clock::now() < cap) {
        clk_charge_env(env, 1u << 10);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    long_task_end = rc != 0 ? rc : -1;
    return rc;
}

// The stub set-up: in the claim case it works until the claim stops it;
// otherwise it waits until task 3 runs (for the time limit: has ended) and
// ends normally.
void long_task_setup(zlmenv* env, root_setup_args* x) {
    auto* b = static_cast<root_tasks_block*>(x->root_tasks);
    root_tasks_go(b, 1);
    int status = 0;
    if (long_mode == long_case::claim) {
        const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        while (thr_team_stop_requested(env) == 0 && std::chrono::steady_clock::now() < cap) {
            clk_charge_env(env, 1u << 10);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (thr_team_stop_requested(env) != 0) status = kStatusTeamStopped;
    } else {
        wait_for(env, long_mode == long_case::time_limit ? long_task_end : long_task_running);
    }
    if (const int rc = root_tasks_finish(env, b); rc != 0) status = rc;
    setup_ended = 1;
    x->status = status;
}

TEST_F(RootTaskRunner, ALongTaskEndsAtAClaimOrTheLimitsAndATaskTakenBeforeTheSetUpsEndKeepsItsPoint) {
    struct row {
        const char* name;
        long_case what;
        int mode;  // ZLM_PARAM_PARALLELMODE
        int expected_end;
        int expected_status;
        double expected_objective;
    };
    for (const row& r : {row{"a thread's claim, deterministic", long_case::claim, 1, kStatusTeamStopped, ZLMMIP_SOL_LIM, 4},
                         row{"a thread's claim, opportunistic", long_case::claim, -1, kStatusTeamStopped, ZLMMIP_SOL_LIM, 4},
                         row{"time limit of the caller", long_case::time_limit, 1, ZLMMIP_TIME_LIM_INFEAS, 0, 1e75},
                         row{"late point, deterministic", long_case::late_point, 1, 0, 0, 3},
                         row{"late point, opportunistic", long_case::late_point, -1, 0, 0, 3}}) {
        SCOPED_TRACE(r.name);
        mip_solve_state* s = ready(2);
        param_set_int(env_, ZLM_PARAM_PARALLELMODE, r.mode);
        param_set_long(env_, ZLM_PARAM_INTSOLLIM, r.what == long_case::claim ? 1 : 9223372036800000000LL);
        root_task_dispatch_override = long_task_dispatch;
        long_mode = r.what;
        long_task_running = 0;
        long_task_end = 0;
        setup_ended = 0;
        thread_pool_seen = 0;
        ASSERT_EQ(lim_push_frame_limits(env_, r.what == long_case::time_limit ? 0.2 : kNoLimit, kNoLimit), 0);
        root_setup_args a{};
        int ran = 0, stopped = 0;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(root_tasks_run(env_, raw(), raw(), nullptr, 1, long_task_setup, &a, &ran, &stopped),
                  r.expected_status);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        lim_pop_frame(env_);
        EXPECT_EQ(ran, 1);
        ASSERT_EQ(long_task_running.load(), 1);
        // The task ended on its limits or its work, long before the cap.
        EXPECT_EQ(long_task_end.load(), r.expected_end);
        EXPECT_LT(seconds, 3.0);
        EXPECT_EQ(inc_get_objective_or_inf(s->incumbents), r.expected_objective);
        // The threads' states have no solution pool: the task state's
        // points reach the caller's pool only through the merge.
        EXPECT_EQ(thread_pool_seen.load(), 0);
    }
}

TEST_F(RootTaskRunner, MergeOffersKeptSolutionsFromTheLastToTheFirstThenTheIncumbent) {
    mip_solve_state* s = ready(1);
    int status = 0;
    mip_solve_state* task = bc_state_clone(env_, env_, raw(), s, kCloneIndependent | kCloneNoCuts, &status);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(inc_set_slot_count(env_, task->incumbents, 8), 0);
    // Four covers, each better than the one before: three kept, one incumbent.
    for (int j = 0; j < 4; ++j) {
        std::vector<double> x(4, 0.0);
        x[static_cast<std::size_t>(j)] = 1;
        const inc_provenance from{0, 0, 0, 0, 0};
        int accepted = 0;
        ASSERT_EQ(inc_store_if_better(env_, task->incumbents, 0, 4.0 - j, &from, x.data(), 0, &accepted), 0);
        ASSERT_EQ(accepted, 1);
    }
    ASSERT_EQ(inc_get_history_count(task->incumbents), 3);
    const std::int64_t updates = inc_get_update_count(s->incumbents);
    EXPECT_EQ(root_tasks_merge(env_, raw(), s, task), 0);
    // Offered worst first, every one improves on the one before.
    EXPECT_EQ(inc_get_update_count(s->incumbents) - updates, 4);
    EXPECT_EQ(inc_get_objective(s->incumbents), 1.0);
    EXPECT_EQ(incumbent_x(), (Vec{0, 0, 0, 1}));
    bc_state_destroy(env_, &task);
}

}  // namespace
}  // namespace zelmo::heurtest

// ---------------------------------------------------------------- MIPLIB 3

namespace zelmo::miptest {
namespace {

constexpr int kHiddenTaskLevel = 2149;


class RootTaskSearch : public ::testing::TestWithParam<std::string> {
protected:
    void TearDown() override { root_task_test_pause = nullptr; }
};

TEST_P(RootTaskSearch, EveryThreadCountRepeatsUnderRandomPausesAndReachesTheOptimum) {
    const std::vector<miplib_model> models = miplib_models({GetParam()});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const miplib_model& m = models.front();
    const std::string path = miplib_dir() + m.name + ".mps.gz";
    root_task_test_pause = random_pause<3, 2000>;
    for (int threads = 1; threads <= 4; ++threads) {
        SCOPED_TRACE(threads);
        search_run runs[2];
        root_tasks_report reports[2]{};
        for (int k = 0; k < 2; ++k) {
            pause_seed = static_cast<unsigned>(11 * threads + k);
            root_tasks_last_report = root_tasks_report{};
            runs[k] = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, threads + 1);
                ZLMsetintparam(env, ZLM_PARAM_PARALLELMODE, 1);
                ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, threads);
                ZLMsetintparam(env, kHiddenTaskLevel, 0);
            });
            reports[k] = root_tasks_last_report;
        }
        const search_run& first = runs[0];
        ASSERT_EQ(first.rc, 0);
        EXPECT_TRUE(first.stat == ZLMMIP_OPTIMAL || first.stat == ZLMMIP_OPTIMAL_TOL) << first.stat;
        EXPECT_NEAR(first.objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)));
        EXPECT_EQ(reports[0].eligible, 1);
        EXPECT_EQ(reports[0].sequential, reports[1].sequential);
        EXPECT_EQ(reports[0].threads, threads);
        EXPECT_EQ(reports[0].taken, reports[1].taken);
        EXPECT_EQ(first.stat, runs[1].stat);
        EXPECT_EQ(std::memcmp(&first.objective, &runs[1].objective, sizeof(double)), 0);
        EXPECT_EQ(first.x, runs[1].x);
        EXPECT_EQ(first.nodes, runs[1].nodes);
        EXPECT_EQ(first.ticks, runs[1].ticks);
        const mip_answer check = mip_check_answer_file(path, first.x, m.optimum, m.digits);
        EXPECT_TRUE(check.ok) << check.fault;
    }
}

// Without sequential tasks (level 1) and with a solution limit of one, the
// first solution ends the solve wherever it comes from: when a thread finds
// it, its claim stops the root set-up and its point is the solve's. Either
// way the run repeats and its point passes the model check.
TEST_P(RootTaskSearch, AFirstSolutionEndsTheSolveAndRepeats) {
    const std::vector<miplib_model> models = miplib_models({GetParam()});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + models.front().name + ".mps.gz";
    root_task_test_pause = random_pause<3, 2000>;
    search_run runs[2];
    for (int k = 0; k < 2; ++k) {
        pause_seed = static_cast<unsigned>(97 + k);
        runs[k] = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 4);
            ZLMsetintparam(env, ZLM_PARAM_PARALLELMODE, 1);
            ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, 3);
            ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 1);
            ZLMsetintparam(env, 2148, 0);  // no start points before the root
            ZLMsetintparam(env, kHiddenTaskLevel, 1);
        });
    }
    ASSERT_EQ(runs[0].rc, 0);
    EXPECT_EQ(runs[0].stat, ZLMMIP_SOL_LIM);
    EXPECT_EQ(runs[0].stat, runs[1].stat);
    EXPECT_EQ(runs[0].x, runs[1].x);
    EXPECT_EQ(runs[0].ticks, runs[1].ticks);
    ASSERT_TRUE(runs[0].has_incumbent);
    const mip_answer check = mip_check_answer_file(path, runs[0].x);
    EXPECT_TRUE(check.ok) << check.fault;
}

INSTANTIATE_TEST_SUITE_P(Miplib3, RootTaskSearch, ::testing::Values("p0033", "lseu", "mod008", "stein27"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace zelmo::miptest
