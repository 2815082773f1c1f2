#include "runtime/det_order.hpp"

#include <sched.h>
#include <time.h>

#include <cstring>

#include "env/env.hpp"
#include "runtime/clock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::uint64_t kOut = kCountInfinite;
// Short waits look for a stop only every so many pauses.
constexpr int kPausesPerStopLook = 100;
// A wait that is short in counts can still be long in time (the member
// waited for may be off its processor): after this many pauses the waiter
// stops spinning and waits as a far-behind member does, so spinners never
// crowd out the members doing the work on a busy machine. Choosing between
// spinning and waiting by the count distance alone would keep a near
// waiter on the processor the awaited member needs until the scheduler
// takes it away: with more members than free processors every hand-over
// then costs a time slice (four members on one processor took 12 to 18
// seconds for 1,200 entries where this takes under 3).
constexpr int kPausesBeforeLongWait = 2000;

bool chain_stopped(const thr_worker_ctx* c) {
    for (const thr_group* g = c->group; g != nullptr; g = g->parent)
        if (g->stop.load(std::memory_order_acquire)) return true;
    return false;
}

// A stop cuts a member off from every group but its own: it may still enter
// its current group to finish its bookkeeping.
bool stop_applies(const thr_worker_ctx* c, const thr_group* g) {
    return g != c->group && chain_stopped(c);
}

bool key_less(std::uint64_t ca, int na, std::uint64_t cb, int nb) {
    return ca < cb || (ca == cb && na < nb);
}

// Wait list of a group: far-behind members in ascending key order; the head
// polls, the others sleep on their wait pairs. Caller holds the list mutex.
void wait_list_insert(thr_group* g, thr_worker_ctx* c) {
    if (c->in_list) return;
    std::uint64_t cc = thr_ctx_count(c);
    thr_worker_ctx* at = g->wait_head;
    while (at != nullptr && key_less(thr_ctx_count(at), at->number, cc, c->number)) at = at->wnext;
    c->wnext = at;
    c->wprev = at != nullptr ? at->wprev : g->wait_tail;
    if (c->wprev != nullptr)
        c->wprev->wnext = c;
    else
        g->wait_head = c;
    if (at != nullptr)
        at->wprev = c;
    else
        g->wait_tail = c;
    c->in_list = 1;
    g->wait_count.fetch_add(1, std::memory_order_relaxed);
}

void wait_list_remove(thr_group* g, thr_worker_ctx* c) {
    if (!c->in_list) return;
    if (c->wprev != nullptr)
        c->wprev->wnext = c->wnext;
    else
        g->wait_head = c->wnext;
    if (c->wnext != nullptr)
        c->wnext->wprev = c->wprev;
    else
        g->wait_tail = c->wprev;
    c->wprev = c->wnext = nullptr;
    c->in_list = 0;
    g->wait_count.fetch_sub(1, std::memory_order_relaxed);
}

// Takes c off the wait list (if there) and lets the new head poll.
void wait_list_leave(thr_group* g, thr_worker_ctx* c) {
    if (!c->in_list && g->wait_count.load(std::memory_order_relaxed) == 0) return;
    thr_mutex_guard lock(&g->wait_mutex);
    wait_list_remove(g, c);
    if (g->wait_head != nullptr) thr_pair_post(&g->wait_head->wait);
}

void read_team(thr_team* t, std::uint64_t* version, std::int64_t* handover) {
    thr_mutex_guard lock(&t->mutex);
    *version = t->version.load(std::memory_order_relaxed);
    *handover = t->handover.load(std::memory_order_relaxed);
}

void sleep_one_microsecond() {
    timespec ts{0, 1000};
    nanosleep(&ts, nullptr);
}

// Waits until member m's count reaches target; 9034 when a stop cuts c off.
int wait_for_member(thr_worker_ctx* c, thr_group* g, const thr_worker_ctx* m,
                    std::uint64_t target, const thr_wait_config& cfg) {
    int pauses = 0;
    int spun = 0;
    for (;;) {
        std::uint64_t mc = thr_ctx_count(m);
        if (mc >= target) return 0;
        const bool long_wait = spun >= kPausesBeforeLongWait;
        std::uint64_t distance = target - mc;
        if ((cfg.mode & kWaitBlock) && (long_wait || distance > static_cast<std::uint64_t>(cfg.block_threshold))) {
            {
                // Cleared before the stop is looked at, never after: a
                // stop of c's own group posts c's pair under that group's
                // wait mutex, not under g's, and a post that fell between
                // the look and the clear would be lost, leaving c asleep
                // while its stopper waits for c's group to end.
                thr_mutex_guard lock(&g->wait_mutex);
                wait_list_insert(g, c);
                thr_pair_clear(&c->wait);
                if (stop_applies(c, g) || g->wait_head == c) thr_pair_post(&c->wait);
            }
            thr_pair_wait(&c->wait);
            // The head polls: it gives its processor away between looks.
            if (long_wait) sched_yield();
            if (stop_applies(c, g)) {
                wait_list_leave(g, c);
                return kErrStopped;
            }
            continue;
        }
        if ((cfg.mode & kWaitSleep) && (long_wait || distance > static_cast<std::uint64_t>(cfg.sleep_threshold))) {
            sleep_one_microsecond();
            if (stop_applies(c, g)) {
                wait_list_leave(g, c);
                return kErrStopped;
            }
            continue;
        }
        thr_cpu_pause();
        ++spun;
        if (++pauses == kPausesPerStopLook) {
            pauses = 0;
            if (stop_applies(c, g)) {
                wait_list_leave(g, c);
                return kErrStopped;
            }
        }
    }
}

// One pass over the members: returns once every other member's key has
// passed (c, c's number).
int scan_members(thr_worker_ctx* c, thr_group* g, std::uint64_t count,
                 const thr_wait_config& cfg) {
    std::int64_t n = g->member_count;
    std::int64_t start = (cfg.mode & kWaitScanOwn) && n > 0 ? c->number % n : 0;
    for (std::int64_t k = 0; k < n; ++k) {
        const thr_worker_ctx* m = g->members[(start + k) % n];
        if (m == nullptr || m == c) continue;
        std::uint64_t target = m->number < c->number ? count + 1 : count;
        if (int st = wait_for_member(c, g, m, target, cfg); st != 0) return st;
    }
    return 0;
}

void leave_common(thr_worker_ctx* c, thr_group* g, std::uint64_t release) {
    if (c->stopping) c->stop_mark.store(release + 1, std::memory_order_release);
    g->holder.store(nullptr, std::memory_order_relaxed);
    if ((g->flags & kGroupDeterministic) && !stop_applies(c, g))
        g->last_release.store(release, std::memory_order_relaxed);
    pthread_mutex_unlock(&g->section);
}

}  // namespace

void thr_ctx_reseat(thr_team* team, thr_worker_ctx* c, std::uint64_t count, int shift) {
    thr_mutex_guard lock(&team->mutex);
    c->order->shift = shift;
    thr_ctx_set_count(c, count);
    team->version.fetch_add(1, std::memory_order_relaxed);
}

int thr_det_enter(thr_worker_ctx* c, thr_group* g) {
    if (stop_applies(c, g)) return kErrStopped;
    if (!(g->flags & kGroupDeterministic)) {
        pthread_mutex_lock(&g->section);
    } else {
        const thr_wait_config cfg = g->wait_cfg;
        thr_team* team = g->team;
        std::uint64_t count = thr_ctx_count(c);
        for (;;) {
            std::uint64_t version;
            std::int64_t handover;
            read_team(team, &version, &handover);
            for (;;) {
                if (int st = scan_members(c, g, count, cfg); st != 0) return st;
                wait_list_leave(g, c);
                // A member that stepped out or was re-seated meanwhile may
                // have lowered a count that the scan already passed.
                std::uint64_t v2;
                read_team(team, &v2, &handover);
                if (handover == 0 && v2 == version) break;
                version = v2;
            }
            if (stop_applies(c, g)) return kErrStopped;
            if (pthread_mutex_trylock(&g->section) == 0) {
                std::uint64_t last = g->last_release.load(std::memory_order_relaxed);
                if (last < count) {
                    thr_ctx_set_count(c, count + 1);
                    break;
                }
                // Someone released the section at or after our count: move
                // past that release and try again.
                count = last;
                pthread_mutex_unlock(&g->section);
            }
            count += 1;
            thr_ctx_set_count(c, count);
        }
    }
    g->holder.store(c, std::memory_order_relaxed);
    if (!stop_applies(c, g)) return 0;
    // A stop arrived while entering: give the section back.
    std::uint64_t now = thr_ctx_count(c);
    leave_common(c, g, now);
    thr_ctx_set_count(c, now + 1);
    return kErrStopped;
}

void thr_det_leave(thr_worker_ctx* c, thr_group* g) {
    std::uint64_t now = thr_ctx_count(c);
    leave_common(c, g, now);
    thr_ctx_set_count(c, now + 1);
}

void thr_det_leave_at(thr_worker_ctx* c, thr_group* g, std::uint64_t release) {
    leave_common(c, g, release);
}

int thr_det_enter_own(thr_worker_ctx* c) { return thr_det_enter(c, c->group); }
void thr_det_leave_own(thr_worker_ctx* c) { thr_det_leave(c, c->group); }

void thr_ctx_step_out(thr_worker_ctx* c, thr_group* g) {
    thr_team* team = g->team;
    std::uint64_t saved = thr_ctx_count(c);
    team->handover.fetch_add(1, std::memory_order_acq_rel);
    thr_ctx_set_count(c, kOut);
    leave_common(c, g, saved);
    team->handover.fetch_sub(1, std::memory_order_acq_rel);
}

std::uint64_t thr_ctx_leave_order(thr_worker_ctx* c) {
    c->flags.fetch_or(kCtxOutOfOrder, std::memory_order_relaxed);
    c->saved_count = thr_ctx_count(c);
    thr_ctx_set_count(c, kOut);
    return c->saved_count;
}

void thr_ctx_rejoin_order(thr_worker_ctx* c, std::uint64_t count) {
    c->flags.fetch_and(~kCtxOutOfOrder, std::memory_order_relaxed);
    c->saved_count = 0;
    thr_team* team = c->group != nullptr ? c->group->team : nullptr;
    if (team == nullptr) {
        thr_ctx_set_count(c, count);
        return;
    }
    thr_mutex_guard lock(&team->mutex);
    thr_ctx_set_count(c, count);
    team->version.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t thr_det_earliest(thr_worker_ctx* c, thr_group* g, int* out_number) {
    thr_team* team = g->team;
    std::uint64_t version;
    std::int64_t handover;
    read_team(team, &version, &handover);
    for (;;) {
        std::uint64_t best = thr_ctx_count(c);
        int best_number = c->number;
        bool passed_self = false;
        for (std::int64_t i = 0; i < g->member_count; ++i) {
            const thr_worker_ctx* m = g->members[i];
            if (m == nullptr) continue;
            if (m == c) {
                passed_self = true;
                continue;
            }
            std::uint64_t mc = thr_ctx_count(m);
            if (mc < best || (mc == best && passed_self)) {
                best = mc;
                best_number = m->number;
            }
        }
        std::uint64_t v2;
        read_team(team, &v2, &handover);
        if (handover == 0 && v2 == version) {
            if (out_number != nullptr) *out_number = best_number;
            return best;
        }
        version = v2;
    }
}

int thr_ctx_stop_requested(const thr_worker_ctx* c) {
    return c != nullptr && chain_stopped(c) ? 1 : 0;
}

namespace {

void mark_stopped(thr_worker_ctx* c, thr_group* const* groups, int count) {
    for (int i = 0; i < count; ++i) {
        thr_group* g = groups[i];
        if (g == nullptr) continue;
        thr_mutex_guard lock(&g->wait_mutex);
        g->stopper.store(c, std::memory_order_release);
        g->stop.store(1, std::memory_order_release);
        // Members blocked far behind wake up and see the stop.
        for (std::int64_t k = 0; k < g->member_count; ++k)
            if (g->members[k] != nullptr) thr_pair_post(&g->members[k]->wait);
    }
}

void await_stopped(thr_group* const* groups, int count) {
    for (int i = 0; i < count; ++i) {
        thr_group* g = groups[i];
        if (g == nullptr) continue;
        thr_pair_wait(&g->stop_pair);
        thr_pair_post(&g->done);
    }
}

}  // namespace

void thr_team_stop_groups(thr_worker_ctx* c, thr_group* const* groups, int count) {
    if (count <= 0) return;
    c->stopping = 1;
    int entered = thr_det_enter(c, c->group) == 0;
    mark_stopped(c, groups, count);
    if (entered) thr_det_leave(c, c->group);
    await_stopped(groups, count);
    c->stop_mark.store(0, std::memory_order_relaxed);
    c->stopping = 0;
}

int thr_team_stop_siblings(thr_worker_ctx* c, thr_group* const* groups, int count) {
    if (count <= 0) return 0;
    thr_group* outer = c->group != nullptr ? c->group->parent : nullptr;
    if (outer == nullptr) return kErrNoEnclosingGroup;
    if (int st = thr_det_enter(c, outer); st != 0) return st;
    c->stopping = 1;
    mark_stopped(c, groups, count);
    thr_det_leave(c, outer);
    await_stopped(groups, count);
    c->stop_mark.store(0, std::memory_order_relaxed);
    c->stopping = 0;
    return 0;
}

// ---- facade

void thr_team_lock(zlmenv* env) {
    if (env != nullptr && env->thread_ctx != nullptr) thr_det_enter_own(env->thread_ctx);
}

void thr_team_unlock(zlmenv* env) {
    if (env != nullptr && env->thread_ctx != nullptr) thr_det_leave_own(env->thread_ctx);
}

int thr_team_lock_group(zlmenv* env, thr_group* g) {
    if (env == nullptr || env->thread_ctx == nullptr || g == nullptr) return 0;
    return thr_det_enter(env->thread_ctx, g);
}

void thr_team_unlock_group(zlmenv* env, thr_group* g) {
    if (env == nullptr || env->thread_ctx == nullptr || g == nullptr) return;
    thr_det_leave(env->thread_ctx, g);
}

int thr_team_stop_requested(const zlmenv* env) {
    if (env == nullptr) return 0;
    if (env->stop_flag != nullptr && env->stop_flag->load(std::memory_order_acquire) != 0) return 1;
    return thr_ctx_stop_requested(env->thread_ctx);
}

int thr_worker_number(const zlmenv* env) {
    return env != nullptr && env->thread_ctx != nullptr ? env->thread_ctx->number : -1;
}

std::uint64_t thr_worker_leave_order(zlmenv* env) {
    if (env == nullptr || env->thread_ctx == nullptr) return 0;
    return thr_ctx_leave_order(env->thread_ctx);
}

void thr_worker_rejoin_order(zlmenv* env, std::uint64_t count) {
    if (env == nullptr || env->thread_ctx == nullptr) return;
    thr_ctx_rejoin_order(env->thread_ctx, count);
}

void thr_env_stop_groups(zlmenv* env, int count, thr_group* const* groups) {
    if (count == 0 || env == nullptr || env->thread_ctx == nullptr) return;
    thr_team_stop_groups(env->thread_ctx, groups, count);
}

int thr_env_stop_siblings(zlmenv* env, int count, thr_group* const* groups) {
    if (count == 0) return 0;
    if (env == nullptr || env->thread_ctx == nullptr) return kErrNoEnclosingGroup;
    return thr_team_stop_siblings(env->thread_ctx, groups, count);
}

// ---- token ring

int thr_ring_init(zlmenv* env, thr_ring* ring, int n) {
    clk_charge(clk_current(env), static_cast<std::uint64_t>(n < 0 ? 0 : n));
    std::memset(static_cast<void*>(ring), 0, sizeof *ring);
    if (n <= 0) return ZLMERR_BAD_ARGUMENT;
    std::uint64_t total = 0;
    if (!mem_size_add(&total, 4, sizeof(thr_pair), static_cast<std::uint64_t>(n),
                      sizeof(std::uint64_t), static_cast<std::uint64_t>(n),
                      sizeof(std::uint64_t), static_cast<std::uint64_t>(n),
                      sizeof(zlmenv*), static_cast<std::uint64_t>(n)))
        return ZLMERR_NO_MEMORY;
    mem_allocator* a = env_alloc_of(env);
    auto* block = static_cast<unsigned char*>(mem_calloc(a, 1, total));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    auto round16 = [](std::uint64_t v) { return (v + 15) & ~std::uint64_t{15}; };
    std::uint64_t off = 0;
    ring->pairs = reinterpret_cast<thr_pair*>(block + off);
    off += round16(sizeof(thr_pair) * static_cast<std::uint64_t>(n));
    ring->waiting = reinterpret_cast<std::uint64_t*>(block + off);
    off += round16(sizeof(std::uint64_t) * static_cast<std::uint64_t>(n));
    ring->passed = reinterpret_cast<std::uint64_t*>(block + off);
    off += round16(sizeof(std::uint64_t) * static_cast<std::uint64_t>(n));
    ring->waiters = reinterpret_cast<zlmenv**>(block + off);
    ring->block = block;
    for (int i = 0; i < n; ++i) {
        if (thr_pair_init(&ring->pairs[i]) != 0) {
            for (int k = 0; k < i; ++k) thr_pair_destroy(&ring->pairs[k]);
            mem_free(a, block);
            std::memset(static_cast<void*>(ring), 0, sizeof *ring);
            return ZLMERR_SYNCPRIM_CREATE;
        }
    }
    ring->size = n;
    ring->root = env_root(env);
    thr_pair_post(&ring->pairs[0]);
    if (pthread_mutex_init(&ring->mutex, nullptr) != 0) {
        for (int k = 0; k < n; ++k) thr_pair_destroy(&ring->pairs[k]);
        mem_free(a, block);
        std::memset(static_cast<void*>(ring), 0, sizeof *ring);
        return ZLMERR_THREAD_FAILED;
    }
    return 0;
}

void thr_ring_free(zlmenv* env, thr_ring* ring) {
    int n = ring->size;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(n));
    if (ring->block == nullptr) return;
    ring->root = nullptr;
    pthread_mutex_destroy(&ring->mutex);
    for (int i = 0; i < n; ++i) thr_pair_destroy(&ring->pairs[i]);
    mem_free(env_alloc_of(env), ring->block);
    ring->block = nullptr;
    ring->size = 0;
}

void thr_ring_wait(thr_ring* ring, int slot, zlmenv* env) {
    double start = clk_wall_seconds();
    int n = ring->size;
    detclock* counter = clk_current(env);
    std::uint64_t c = clk_count(counter);
    pthread_mutex_lock(&ring->mutex);
    if (thr_pair_take(&ring->pairs[slot])) {
        ring->waiting[slot] = 0;
        std::uint64_t prev = ring->passed[(slot + n - 1) % n];
        counter->count.store((c > prev ? c : prev) + 1, std::memory_order_relaxed);
        pthread_mutex_unlock(&ring->mutex);
    } else {
        ring->waiters[slot] = env;
        ring->waiting[slot] = c;
        thr_worker_leave_order(env);
        pthread_mutex_unlock(&ring->mutex);
        thr_pair_wait(&ring->pairs[slot]);
        // Outside a team nobody re-seats the count: do it here the same way.
        if (env->thread_ctx == nullptr) {
            pthread_mutex_lock(&ring->mutex);
            std::uint64_t prev = ring->passed[(slot + n - 1) % n];
            pthread_mutex_unlock(&ring->mutex);
            counter->count.store((c > prev ? c : prev) + 1, std::memory_order_relaxed);
        }
    }
    env->lock_wait_seconds += clk_wall_since(start);
}

void thr_ring_pass(thr_ring* ring, int slot, zlmenv* env) {
    int n = ring->size;
    int next = (slot + 1) % n;
    std::uint64_t c = clk_count(clk_current(env));
    thr_mutex_guard lock(&ring->mutex);
    ring->passed[slot] = c;
    if (zlmenv* w = ring->waiters[next]; w != nullptr) {
        std::uint64_t wc = ring->waiting[next];
        if (w->thread_ctx != nullptr) thr_worker_rejoin_order(w, (c > wc ? c : wc) + 1);
        ring->waiters[next] = nullptr;
    }
    thr_pair_post(&ring->pairs[next]);
}

double thr_ring_wait_seconds(const zlmenv* env) { return env != nullptr ? env->lock_wait_seconds : 0.0; }
void thr_ring_wait_clear(zlmenv* env) {
    if (env != nullptr) env->lock_wait_seconds = 0.0;
}

}  // namespace zelmo
