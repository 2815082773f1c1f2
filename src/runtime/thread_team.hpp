// The thread team: pool threads, task groups and their members.
//
// A team exists for one run: the calling thread becomes member 0 and the
// other members are pool threads that wait for tasks between groups. Every
// member carries an order counter; in a deterministic group the members
// enter critical sections in the order of (count, member number), so shared
// decisions do not depend on thread timing (det_order.hpp). Starting, joining
// and splitting work is in task_group.hpp.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "runtime/detclock.hpp"
#include "runtime/locks.hpp"

namespace zelmo {

struct mem_allocator;
struct thr_worker_ctx;
struct thr_group;
struct thr_team;

// Internal codes of the package; none has a message and 9034 is never printed.
inline constexpr int kErrNotEnoughThreads = 9031;
inline constexpr int kErrContextBusy = 9032;
inline constexpr int kErrStopped = 9034;
inline constexpr int kErrNoEnclosingGroup = 9036;

// Size of the blocks that keep members apart in the cache.
inline constexpr int kThrCacheSize = 128;

// A task is called as fn(context, arg); fn and arg both NULL is the exit
// message that ends a worker loop.
using thr_task_fn = void (*)(thr_worker_ctx* ctx, void* arg);
struct thr_task {
    thr_task_fn fn;
    void* arg;
};

// How a member that is far behind in deterministic time waits.
inline constexpr int kWaitBlock = 1;      // block on its wait pair (only the first waiter polls)
inline constexpr int kWaitSleep = 2;      // sleep a microsecond per look
inline constexpr int kWaitScanOwn = 4;    // scan members from the own number on
struct thr_wait_config {
    int mode;
    int block_threshold;  // raw counts
    int sleep_threshold;  // raw counts
};
inline constexpr thr_wait_config kWaitDefault = {5, 100000, 100000};

struct thr_worker {
    pthread_t thread;
    thr_worker* next;
    thr_worker* prev;
    thr_task task;
    int notify_only;
    thr_worker_ctx* context;
    thr_pair work;
    thr_pair done;
    int processor;
    int index;
    mem_allocator* allocator;
    detclock* counter;
    int pooled;
    // 1 when the team has no more members than the process has processors:
    // then a waiting member looks at its pair with processor pauses before
    // it blocks; on a machine with fewer processors than members those
    // pauses would only keep a member that is about to post off its
    // processor, so the look then only yields.
    int spin;
    // Look windows (thr_pair_next_look) of this thread's next wait for work
    // and of its next collection of parts it handed out.
    std::int64_t look_ns;
    std::int64_t collect_look_ns;
};

// Member flags.
inline constexpr std::uint32_t kCtxBusy = 1u;
inline constexpr std::uint32_t kCtxWaitPairReady = 4u;
inline constexpr std::uint32_t kCtxOutOfOrder = 8u;
inline constexpr std::uint32_t kCtxDetMember = 16u;
inline constexpr std::uint32_t kCtxPlainMember = 32u;

// One member of a team; 128-byte aligned, its counters on their own lines.
struct alignas(kThrCacheSize) thr_worker_ctx {
    detclock own;
    char pad0[kThrCacheSize - sizeof(detclock)];
    detclock spare;
    char pad1[kThrCacheSize - sizeof(detclock)];
    detclock* order;
    detclock* current;
    thr_group* group;
    thr_worker* worker;
    thr_worker_ctx* prev;
    thr_worker_ctx* next;
    int number;
    std::atomic<std::uint32_t> flags;
    void* user_data;
    std::uint64_t saved_count;
    std::atomic<std::uint64_t> stop_mark;
    int stopping;
    thr_worker_ctx* wprev;
    thr_worker_ctx* wnext;
    int in_list;
    thr_pair wait;
};

// Group flags.
inline constexpr std::uint32_t kGroupSync = 1u;
inline constexpr std::uint32_t kGroupDeterministic = 2u;
inline constexpr std::uint32_t kGroupSameTask = 0x1000u;
inline constexpr std::uint32_t kGroupMutexesReady = 0x2000u;
inline constexpr std::uint32_t kGroupPairsReady = 0x4000u;
inline constexpr std::uint32_t kGroupWaitMutexReady = 0x8000u;
inline constexpr std::uint32_t kGroupCallerFlags = ~0xff00u;
inline constexpr int kMaxLevel = 4;

struct thr_group {
    thr_team* team;
    thr_group* parent;
    void* user_data;
    thr_worker_ctx** members;
    std::int64_t member_count;
    pthread_mutex_t section;
    std::atomic<thr_worker_ctx*> holder;
    std::atomic<std::uint64_t> last_release;
    thr_worker_ctx* wait_head;
    thr_worker_ctx* wait_tail;
    std::atomic<std::int64_t> wait_count;
    pthread_mutex_t wait_mutex;
    thr_wait_config wait_cfg;
    thr_worker_ctx* idle_head;
    thr_worker_ctx* idle_tail;
    std::atomic<std::int64_t> idle_count;
    pthread_mutex_t completion;
    thr_pair done;
    thr_worker_ctx* master;
    int finished;
    std::uint64_t join_count;
    std::uint64_t max_count;
    int thread_count;
    int active;
    int group_number;
    std::uint32_t flags;
    int level;
    std::atomic<thr_worker_ctx*> stopper;
    thr_pair stop_pair;
    std::atomic<int> stop;
};

struct thr_team {
    pthread_mutex_t mutex;
    thr_worker* pool_head;
    thr_worker* pool_tail;
    std::int64_t pool_count;
    std::atomic<std::uint64_t> version;
    std::atomic<std::int64_t> handover;
    int group_counter;
    thr_group* root;
    int threads_started;
    int thread_max;
    int* processors;  // processors chosen by the CPU mask, recorded only
    int processor_choice;
    int spin;  // the members' thr_worker::spin
};

// ---- counts of members (relaxed atomics: readers tolerate old values)
inline std::uint64_t thr_ctx_count(const thr_worker_ctx* c) {
    return c->order->count.load(std::memory_order_relaxed);
}
inline void thr_ctx_set_count(thr_worker_ctx* c, std::uint64_t v) {
    c->order->count.store(v, std::memory_order_relaxed);
}
// Sets a member's count and shift under the team mutex and raises the
// version, so members that are scanning start again.
void thr_ctx_reseat(thr_team* team, thr_worker_ctx* c, std::uint64_t count, int shift);

// ---- package operations
int thr_team_run(mem_allocator* a, thr_task root_task, int n, std::uint32_t flags,
                 void* user_data, int processor_count, const char* cpumask,
                 const thr_wait_config* wait_cfg);
int thr_team_create(mem_allocator* a, thr_group* group, thr_group* parent, int sync, int n,
                    std::uint32_t flags, int level_increment, void* user_data,
                    const thr_wait_config* wait_cfg, int processor_count, const char* cpumask);
void thr_team_shutdown(mem_allocator* a, thr_group* group);
void thr_worker_loop(thr_worker* worker);
// A record standing for the calling thread (caller nonzero) or a pool thread;
// 9031 when the pool is at its maximum, 1001, 1234 or 1809 on failure.
int thr_worker_obtain(mem_allocator* a, thr_team* team, int caller, int processor, int index,
                      thr_worker** out);
void thr_worker_release(thr_team* team, thr_worker* worker);
// Posts a task to a worker; notify-only tasks post the worker's done pair
// when they end instead of finishing in a group.
void thr_worker_post(thr_worker* worker, thr_task task, int notify_only);

// Idle list of a group.
void thr_idle_append(thr_group* g, thr_worker_ctx* c);
thr_worker_ctx* thr_idle_pop(thr_group* g);
void thr_idle_unlink(thr_group* g, thr_worker_ctx* c);
void thr_idle_sort(thr_group* g);

int thr_thread_create(pthread_t* handle, void* (*start)(void*), void* arg);
void thr_thread_join(pthread_t handle);
pthread_t thr_self();
void thr_config_report(std::FILE* file);

// CPU masks: "au..." (automatic) and "o..." (off) bind nothing; any other text
// is a hexadecimal processor set read from its last character. An empty mask
// counts as automatic. 3700 when the mask selects no processor.
int thr_cpumask_check(mem_allocator* a, int processor_count, const char* mask);
// Up to want processors of the mask in ascending order into out; returns how
// many were found, or -1 for a mask that binds nothing.
int thr_cpumask_select(int processor_count, const char* mask, int want, int* out);

// ---- accessors
int thr_ctx_number(const thr_worker_ctx* c);
thr_group* thr_worker_group(const thr_worker_ctx* c);
detclock* thr_worker_counter(const thr_worker_ctx* c);
void** thr_worker_data(thr_worker_ctx* c);
int thr_group_thread_count(const thr_group* g);
int thr_group_active(const thr_group* g);
std::int64_t thr_group_idle(const thr_group* g);
int thr_group_number_of(const thr_group* g);
std::uint32_t thr_group_flags(const thr_group* g);
void* thr_group_user_data(const thr_group* g);
int thr_group_is_deterministic(const thr_group* g);
thr_group* thr_group_parent(const thr_group* g);

}  // namespace zelmo
