// Deterministic ordering of the members of a thread-team group.
//
// A member of a deterministic group enters the group's critical section only
// when every other member's (count, number) key has passed its own, ties
// going to the smaller number; so the sequence of entries depends only on the
// work each member has charged, never on timing. A member whose count is all
// one bits is out of the order and delays nobody. In a plain group the same
// calls are ordinary mutex operations.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "runtime/thread_team.hpp"

namespace zelmo {

struct zlmenv;

// ---- package operations on a member C
// 0, or 9034 when a group in C's chain is stopped and g is not C's group.
int thr_det_enter(thr_worker_ctx* c, thr_group* g);
void thr_det_leave(thr_worker_ctx* c, thr_group* g);
// Leaves with release as the group's last release and without the tick.
void thr_det_leave_at(thr_worker_ctx* c, thr_group* g, std::uint64_t release);
int thr_det_enter_own(thr_worker_ctx* c);
void thr_det_leave_own(thr_worker_ctx* c);
// Steps out of the order for good while leaving g's section (held by c): the
// count is saved as g's last release and becomes all one bits.
void thr_ctx_step_out(thr_worker_ctx* c, thr_group* g);

std::uint64_t thr_ctx_leave_order(thr_worker_ctx* c);
void thr_ctx_rejoin_order(thr_worker_ctx* c, std::uint64_t count);

// The member of g with the smallest key (c's own key counting as it stands);
// returns its count and stores its number.
std::uint64_t thr_det_earliest(thr_worker_ctx* c, thr_group* g, int* out_number);

int thr_ctx_stop_requested(const thr_worker_ctx* c);
void thr_team_stop_groups(thr_worker_ctx* c, thr_group* const* groups, int count);
int thr_team_stop_siblings(thr_worker_ctx* c, thr_group* const* groups, int count);

// ---- facade over an environment (nothing happens outside a team)
void thr_team_lock(zlmenv* env);
void thr_team_unlock(zlmenv* env);
int thr_team_lock_group(zlmenv* env, thr_group* g);
void thr_team_unlock_group(zlmenv* env, thr_group* g);
int thr_team_stop_requested(const zlmenv* env);
int thr_worker_number(const zlmenv* env);
std::uint64_t thr_worker_leave_order(zlmenv* env);
void thr_worker_rejoin_order(zlmenv* env, std::uint64_t count);
void thr_env_stop_groups(zlmenv* env, int count, thr_group* const* groups);
int thr_env_stop_siblings(zlmenv* env, int count, thr_group* const* groups);

// ---- deterministic token ring: slot i waits for slot i-1 to pass
struct thr_ring {
    pthread_mutex_t mutex;
    void* block;
    std::uint64_t* waiting;
    std::uint64_t* passed;
    thr_pair* pairs;
    zlmenv** waiters;
    zlmenv* root;
    int size;
};

int thr_ring_init(zlmenv* env, thr_ring* ring, int n);
void thr_ring_free(zlmenv* env, thr_ring* ring);
void thr_ring_wait(thr_ring* ring, int slot, zlmenv* env);
void thr_ring_pass(thr_ring* ring, int slot, zlmenv* env);
double thr_ring_wait_seconds(const zlmenv* env);
void thr_ring_wait_clear(zlmenv* env);

}  // namespace zelmo
