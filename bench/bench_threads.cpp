// Costs of the thread package: the termination check (which must not read
// the clock on every call), an uncontended deterministic section, starting
// groups on a team whose pool threads are reused, and whole team runs.
#include <benchmark/benchmark.h>

#include "env/env.hpp"
#include "runtime/clock.hpp"
#include "runtime/det_order.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {
namespace {

mem_allocator* bench_allocator() {
    static mem_allocator a = [] {
        mem_allocator x;
        mem_allocator_init_default(&x);
        return x;
    }();
    return &a;
}

struct open_env {
    zlmenv* env = nullptr;
    open_env() {
        int status = 0;
        env = env_open(&status);
    }
    ~open_env() { env_close(&env); }
};

// A check per simplex-like iteration under an hour-long deadline: the clock
// is read only when the count passes the next-check mark.
void BM_TerminationCheck(benchmark::State& state) {
    open_env e;
    lim_push_frame_limits(e.env, 3600.0, 1e75);
    for (auto _ : state) {
        clk_charge_env(e.env, 200);
        benchmark::DoNotOptimize(lim_check_termination(e.env));
    }
    lim_pop_frame(e.env);
}
BENCHMARK(BM_TerminationCheck);

// For comparison: one reading of the environment's clock.
void BM_ClockReading(benchmark::State& state) {
    open_env e;
    for (auto _ : state) benchmark::DoNotOptimize(clk_now(e.env));
}
BENCHMARK(BM_ClockReading);

// The benchmark loop runs as the root task on the calling thread.
struct section_run {
    benchmark::State* state;
};

void section_loop(thr_worker_ctx* c, void* arg) {
    auto* r = static_cast<section_run*>(arg);
    for (auto _ : *r->state) {
        thr_det_enter(c, c->group);
        thr_det_leave(c, c->group);
    }
}

// Enter and leave a deterministic section nobody else wants; the other
// members of the team are idle (out of the order).
void BM_DetSectionUncontended(benchmark::State& state) {
    section_run r{&state};
    thr_wait_config cfg = kWaitDefault;
    thr_team_run(bench_allocator(), thr_task{section_loop, &r}, static_cast<int>(state.range(0)),
                 kGroupDeterministic, nullptr, 8, "auto", &cfg);
}
BENCHMARK(BM_DetSectionUncontended)->Arg(1)->Arg(4);

void empty_task(thr_worker_ctx* c, void*) { clk_charge(c->current, 100); }

void group_loop(thr_worker_ctx* c, void* arg) {
    auto* r = static_cast<section_run*>(arg);
    for (auto _ : *r->state)
        thr_team_start_same(bench_allocator(), c, thr_task{empty_task, nullptr},
                            static_cast<int>(r->state->range(0)), kGroupSync, nullptr, 0, nullptr);
    r->state->counters["threads_started"] = c->group->team->threads_started;
}

// Synchronous groups one after the other on one team: the pool threads of
// the first group serve all later ones.
void BM_GroupOnReusedPool(benchmark::State& state) {
    section_run r{&state};
    thr_wait_config cfg = kWaitDefault;
    thr_team_run(bench_allocator(), thr_task{group_loop, &r}, static_cast<int>(state.range(0)),
                 kGroupDeterministic, nullptr, 8, "auto", &cfg);
}
BENCHMARK(BM_GroupOnReusedPool)->Arg(2)->Arg(4);

// A whole team run: creating the pool threads and joining them again.
void BM_TeamRun(benchmark::State& state) {
    thr_wait_config cfg = kWaitDefault;
    for (auto _ : state)
        thr_team_run(bench_allocator(), thr_task{empty_task, nullptr},
                     static_cast<int>(state.range(0)), kGroupDeterministic, nullptr, 8, "auto", &cfg);
}
BENCHMARK(BM_TeamRun)->Arg(1)->Arg(3)->Arg(4);

int call_body(zlmenv* env, deferred_call*) {
    clk_charge_env(env, 10);
    return 0;
}

// The optimizer entry on the calling thread: a fresh counter per call.
void BM_RunOnTeamSingleThread(benchmark::State& state) {
    open_env e;
    deferred_call call{nullptr, 0};
    for (auto _ : state) benchmark::DoNotOptimize(thr_run_on_team(e.env, &call, call_body, 1, 1));
}
BENCHMARK(BM_RunOnTeamSingleThread);

}  // namespace
}  // namespace zelmo
