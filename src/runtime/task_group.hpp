// Putting work on the thread team: the optimizer entry that runs a call on
// the calling thread or on a team, child groups (synchronous or joined
// later), parallel parts, and the tick bookkeeping of every hand-over.
#pragma once

#include <cstdint>

#include "runtime/thread_team.hpp"

namespace zelmo {

struct zlmenv;

// The record an optimizer driver hands to thr_run_on_team; drivers embed it
// first in a record of their own arguments.
struct deferred_call {
    void* problem;
    int kind;  // 0 none; 1 or 2: which current-problem slot the problem occupies
};
using thr_call_fn = int (*)(zlmenv* env, deferred_call* call);

// Host hooks run around a task that runs on another thread than its starter
// (a language runtime attaching the thread); set by the host binding.
struct thr_attach_hooks {
    void (*attach)(thr_attach_hooks* hooks);
    void (*detach)(thr_attach_hooks* hooks);
};

// A task of an environment-level start, called as fn(task env, arg).
using thr_env_task_fn = int (*)(zlmenv* env, void* arg);

// The env's tick count and its thread's order count, put back after work
// whose charge is a matter of timing (joining a group that was stopped
// mid-way, freeing the records of stopped tasks).
struct thr_counts_held {
    detclock* counter;
    std::uint64_t count;
    thr_worker_ctx* ctx;
    std::uint64_t order;
    explicit thr_counts_held(zlmenv* env);
    void put_back() const;
};

// ---- optimizer entry
int thr_run_on_team(zlmenv* env, deferred_call* call, thr_call_fn fn, int threads,
                    int deterministic);
// The team's wait configuration of an environment (hidden parameters).
thr_wait_config thr_wait_config_of(const zlmenv* env);

// ---- package operations
int thr_team_start(mem_allocator* a, thr_worker_ctx* c, thr_task task, int n,
                   std::uint32_t flags, void* user_data, int level_increment, thr_group** out);
int thr_team_start_group(mem_allocator* a, thr_worker_ctx* c, const thr_task* tasks, int count,
                         int n, std::uint32_t flags, void* user_data, int level_increment,
                         thr_group** out);
int thr_team_start_same(mem_allocator* a, thr_worker_ctx* c, thr_task task, int count,
                        std::uint32_t flags, void* user_data, int level_increment,
                        thr_group** out);
void thr_team_join(mem_allocator* a, thr_worker_ctx* c, thr_group* g);
int thr_team_parallel(thr_worker_ctx* c, const thr_task* parts, int count, int counted);
// As thr_team_parallel for parts that never wait for one another: a part
// whose worker has not picked it up by the time the starter is done with
// its own is taken back and run by the starter.
int thr_team_parallel_independent(thr_worker_ctx* c, const thr_task* parts, int count, int counted);
int thr_team_post_one(thr_worker_ctx* c, thr_task task);

// ---- facade over an environment
int thr_team_start_tasks(zlmenv* env, thr_env_task_fn fn, zlmenv* task_env, void* arg,
                         int threads, int level_increment, int synchronous, thr_group** out);
// One task on one idle member, started like thr_team_start_tasks, whose end
// makes no hand-over in deterministic order with the starter's group: for
// a starter that sets its own counts once it has joined the task (whose
// own work then decides them) and would otherwise hold the task's end
// until the join.
int thr_team_start_unordered_task(zlmenv* env, thr_env_task_fn fn, zlmenv* task_env, void* arg,
                                  thr_group** out);
int thr_team_start_many(zlmenv* env, thr_env_task_fn fn, zlmenv* const* task_envs,
                        void* const* args, int count, int level_increment, int synchronous,
                        thr_group** out);
// Runs fn(env, arg) with the calling thread as member 0 of a team of its
// own of threads members; the member's work is charged to env's counter.
// The team's start status; *result receives fn's.
int thr_env_run_own_team(zlmenv* env, thr_env_task_fn fn, void* arg, int threads, int deterministic,
                         int* result);
void thr_team_join_group(zlmenv* env, thr_group* g);
int thr_team_run_untimed(zlmenv* env, const thr_task* parts, int count);
// thr_team_run_untimed for independent parts (thr_team_parallel_independent).
int thr_team_run_untimed_independent(zlmenv* env, const thr_task* parts, int count);
int thr_team_run_timed(zlmenv* env, const thr_task* parts, int count);
int thr_team_is_deterministic(const zlmenv* env);
int thr_team_thread_count(const zlmenv* env);
int thr_team_active(const zlmenv* env);
int thr_team_idle_workers(const zlmenv* env);
int thr_group_number(const zlmenv* env);

// The two halves of running a task outside the package.
void thr_task_enter(zlmenv* env, thr_worker_ctx* c, int foreign, detclock** saved_out);
void thr_task_leave(zlmenv* env, thr_worker_ctx* c, int foreign, thr_group* start_group,
                    int* stopped_out, detclock* saved);
void thr_env_attach(zlmenv* env);
void thr_env_detach(zlmenv* env);

}  // namespace zelmo
