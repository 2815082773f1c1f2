// The concurrent root tasks: while the root set-up runs (probing, cliques,
// the root cut loop and its heuristics), up to four auxiliary threads take
// root heuristics from a shared queue and run them on their own copies of
// the problem, exchanging incumbents through a task state, a copy of the
// solve state of its own. The first party that proves the MIP finished
// (an auxiliary thread, or the root set-up by ending) stops the others;
// the claim is decided under the deterministic lock of the runner's task
// group, so in deterministic mode it follows tick order, never timing.
// Three tasks (the dual-fixing sub-MIP, fix-and-propagate and the clique
// search) run first on the calling thread, before any thread starts.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct thr_group;
struct mip_solve_state;
struct clk_timer;
struct root_setup_args;

// ---------------------------------------------------------------- task types

inline constexpr int kRootTaskTypes = 22;   // types 0..21
inline constexpr int kRootTaskNone = 21;    // the queue's marker for no task
inline constexpr int kRootTaskCapacity = 23;
inline constexpr int kRootTaskMaxThreads = 4;

// One root task of the given type on problem (a copy, or the problem
// itself for the sequential tasks) and state. param may be NULL; for types
// 10 and 19 a no-target value v < -1 is rewritten in place to -3 - v, so
// that a follow-up runs with the plain value. *out_flag is 0 on return
// (the dual-fixing task never asks for its unlimited rerun). Types 21 and
// above run nothing.
int root_task_dispatch(zlmenv* env, zlmlp* orig, zlmlp* problem, mip_solve_state* state, int type, double* param,
                       clk_timer* timer, int* out_flag);

// Tests put a stub in place of the dispatcher for the threads (the
// sequential tasks too): the arguments are those of root_task_dispatch.
using root_task_dispatch_fn = int (*)(zlmenv* env, zlmlp* orig, zlmlp* problem, mip_solve_state* state, int type,
                                      double* param, clk_timer* timer, int* out_flag);
extern root_task_dispatch_fn root_task_dispatch_override;

// What the last run of the runner did, for the tests: whether the
// preconditions held, the sequential tasks run, the threads started and
// the tasks the threads took.
struct root_tasks_report {
    int eligible;
    int sequential;
    int threads;
    int taken;
};
// Written with relaxed atomics: solves on several threads at once (the
// distributed search's in-process workers) all count into it.
extern root_tasks_report root_tasks_last_report;
// Test-only: called by each thread before it takes a task, to shake the
// threads' timing.
extern void (*root_task_test_pause)(int thread);

// ---------------------------------------------------------------- queue

struct root_task_entry {
    std::uint32_t type;
    double param;
};

// Ordered by type, each type at most once; every field is guarded by the
// deterministic lock of group (the runner's task group). Positions only
// grow (apart from the rebase); position i lives in slot i mod capacity.
// head, tail and running are also read without the lock by a thread that
// spins for work in opportunistic mode, so they are written atomically.
struct root_task_queue {
    thr_group* group;
    int running;
    int head;
    int tail;
    int thread_count;
    int capacity;
    // Set when the root set-up has ended first: nothing more is added or
    // taken, the tasks already taken run to their end.
    int closed;
    root_task_entry* entries;
    int queued[kRootTaskTypes];
};

// One allocation holds the queue and its entries.
int root_task_queue_create(zlmenv* env, thr_group* group, int threads, root_task_queue** out);
void root_task_queue_free(zlmenv* env, root_task_queue** queue);
// Adds a task under the group's lock; nothing when the type is queued
// already, out of range, or the group was stopped.
void root_task_queue_add(zlmenv* env, root_task_queue* queue, int type, const double* param);
// Takes the first task; while the queue is empty and another task still
// runs (it may add follow-ups) the caller waits: in deterministic mode by
// advancing its tick count in doubling steps, else spinning. *type is 21
// when nothing is left. 0, or the lock's code (9034 after a group stop).
int root_task_queue_take(zlmenv* env, root_task_queue* queue, int* type, double* param);
// A taken task has ended.
void root_task_queue_done(zlmenv* env, root_task_queue* queue);
// Drops the waiting tasks and refuses new ones; the caller holds the
// queue group's lock.
void root_task_queue_close(root_task_queue* queue);

// ---------------------------------------------------------------- threads

// The words every party shares: go 0 wait, 1 go, -1 give up; the first
// finisher -1 nobody, k auxiliary thread k, n the root set-up; the status
// with which a thread claimed the finish.
struct root_tasks_shared {
    int go;
    int first_finisher;
    int finishing_status;
};

struct root_tasks_sync {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

struct root_thread_rec {
    thr_group** groups;       // n + 1 entries shared by all records; entry n: the root set-up
    thr_group* own_group;
    int index;
    int thread_count;
    int stop_mode;            // hidden 2190
    root_task_queue* queue;
    zlmenv* env;              // the thread's own child environment
    zlmlp* orig;              // NULL: the thread's own copy stands for it
    zlmlp* problem;
    mip_solve_state* task_state;
    int* countdown;
    std::uint64_t* start_tick;
    clk_timer* timer;
    int final_status;
    root_tasks_sync* sync;
    thr_group* runner_group;
    int* go;
    std::int64_t solution_limit;
    int* first_finisher;
    int* finishing_status;
    std::uint64_t* claim_tick;
    int stop_allowed;
};

// The records block: the n records, the group list (n + 1 entries) and
// the shared words follow it in one allocation. It owns the thread
// environments, the queue, the task state and the mutex, which
// root_tasks_free releases.
struct root_tasks_block {
    root_thread_rec* recs;
    int count;
    thr_group** groups;
    thr_group* joins[kRootTaskMaxThreads];  // the threads' groups, joined by the runner
    root_tasks_shared* shared;
    root_task_queue* queue;
    mip_solve_state* task_state;
    root_tasks_sync* sync;
    int countdown;
    std::uint64_t start_tick;
    // The tick count of the thread's claim: after a claim the runner goes on
    // from it, since the set-up notices the stop at a point of its own.
    std::uint64_t claim_tick;
};

// The body of auxiliary thread rec->index, started by the runner.
int root_task_thread(zlmenv* env, void* rec);

// ---------------------------------------------------------------- runner

using root_setup_fn = void (*)(zlmenv* env, root_setup_args* args);

// The sequential tasks, then the threads around the root set-up (or the
// set-up alone on the calling thread); the set-up's status through the
// polishing filter. *stopped 1 when an auxiliary thread finished the solve
// and the set-up ended with 9034. Without a set-up function only the
// sequential tasks run.
int root_tasks_launch(zlmenv* env, zlmlp* orig, zlmlp* lp, clk_timer* timer, int allow, root_setup_fn setup,
                      root_setup_args* args, int* stopped);
int root_tasks_run(zlmenv* env, zlmlp* orig, zlmlp* lp, clk_timer* timer, int allow, root_setup_fn setup,
                   root_setup_args* args, int* ran, int* stopped);
// The root set-up's signals: go (1) at its start releases the threads;
// finish at its end claims the finish for the set-up and closes the
// queue, so that the threads end once their current tasks have; its
// nonzero result replaces the set-up's status.
void root_tasks_go(root_tasks_block* block, int value);
int root_tasks_finish(zlmenv* env, root_tasks_block* block);
// Waits for the threads and carries their result into lp's solve state:
// the whole task state when a thread finished the solve (its status is
// returned), else the task state's kept solutions and incumbent offered
// to the main store. Releases the block; 0 for no block.
int root_tasks_join(zlmenv* env, zlmlp* lp, root_tasks_block** block);
// The first step of the join: waits for the threads (again: nothing).
void root_tasks_wait(zlmenv* env, root_tasks_block* block);
void root_tasks_free(zlmenv* env, root_tasks_block** block);

// The main-store offers of the merge, from the task store's last kept
// solution to its first, then its incumbent; the first nonzero code.
int root_tasks_merge(zlmenv* env, zlmlp* lp, mip_solve_state* main, mip_solve_state* task);

// Nonzero when solutions must pass checks the threads cannot make: lazy
// constraints, a Benders-internal copy, a lazy-constraint or incumbent
// callback, quadratic constraints.
int root_tasks_blocked(zlmenv* env, const zlmlp* orig, const zlmlp* lp);

}  // namespace zelmo
