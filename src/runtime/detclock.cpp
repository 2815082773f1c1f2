/*
 * Hands out tick counters, keeps the one each environment charges, and converts raw counts to
 * ticks. Work goes to whatever clk_current returns; clk_suspend puts the dummy there and
 * clk_resume brings the saved counter back, so the two must be paired. Two thread-local marks, set
 * by the enter calls and restored by the leave calls, tell which other environment's clock applies
 * on this thread.
 */
#include "runtime/detclock.hpp"

#include <cstring>
#include <new>

#include "env/env.hpp"
#include "runtime/clock_reading.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {
// Recognised by its address: a current counter equal to &g_dummy means that no time is being kept.
detclock g_dummy{};
}

detclock* clk_dummy_counter() { return &g_dummy; }

detclock* thr_counter_alloc(mem_allocator* a, const detclock* from) {
    void* block = mem_alloc_aligned(a, 128, 128);
    if (block == nullptr) return nullptr;
    std::memset(block, 0, 128);
    auto* c = new (block) detclock{};
    if (from != nullptr) {
        c->count.store(clk_count(from), std::memory_order_relaxed);
        c->shift = from->shift;
    }
    return c;
}

void thr_counter_free(mem_allocator* a, detclock** pp) { mem_free_and_null(a, pp); }

detclock* clk_counter_new(zlmenv* env, const detclock* from) {
    return thr_counter_alloc(env_allocator(env), from);
}

void clk_counter_free(zlmenv* env, detclock** pp) { thr_counter_free(env_allocator(env), pp); }

int clk_holder_init(zlmenv* env, clk_holder* holder, const clk_holder* parent) {
    std::memset(static_cast<void*>(holder), 0, sizeof *holder);
    if (parent != nullptr) {
        // Shares the parent's counter as it stands now. owned stays null, so clk_holder_free
        // leaves that counter alone; its owner must outlive this holder.
        holder->current = parent->current.load(std::memory_order_relaxed);
        return 0;
    }
    detclock* c = thr_counter_alloc(env_allocator(env), nullptr);
    if (c == nullptr) return ZLMERR_NO_MEMORY;
    holder->current = c;
    holder->owned = c;
    return 0;
}

void clk_holder_free(zlmenv* env, clk_holder* holder) {
    if (holder == nullptr) return;
    if (holder->owned != nullptr) thr_counter_free(env_allocator(env), &holder->owned);
    std::memset(static_cast<void*>(holder), 0, sizeof *holder);
}

void clk_suspend(zlmenv* env) {
    clk_holder* h = env->ticks;
    if (h == nullptr || h->current == nullptr) return;
    // Deeper nesting than the stack holds keeps counting on the dummy: the
    // suspended counter at the bottom is the one that matters.
    if (h->depth < kHolderDepth) h->saved[h->depth] = h->current;
    // Counted even past the end of saved, so that each resume undoes one suspend: after 130 nested
    // suspends the first two resumes restore nothing and the third takes saved[127].
    ++h->depth;
    h->current = &g_dummy;
}

void clk_resume(zlmenv* env) {
    clk_holder* h = env->ticks;
    if (h == nullptr || h->current == nullptr || h->depth == 0) return;
    --h->depth;
    if (h->depth < kHolderDepth) h->current = h->saved[h->depth];
}

detclock* clk_current(const zlmenv* env) {
    if (env == nullptr || env->ticks == nullptr) return &g_dummy;
    detclock* c = env->ticks->current.load(std::memory_order_relaxed);
    return c != nullptr ? c : &g_dummy;
}

double clk_ticks_from_count(std::uint64_t count) {
    if (count == kCountInfinite) return 1e75;
    return static_cast<double>(count) * 9.5367431640625e-7;
}

std::uint64_t clk_count_from_ticks(double ticks) {
    double a = ticks * 1048576.0;
    // The negated test also catches NaN. Anything from 2^64 counts up has no defined conversion to
    // the integer type, so it becomes kCountInfinite, as do the 1e75 ticks that
    // clk_ticks_from_count gives for it.
    if (!(a < 18446744073709551616.0)) return kCountInfinite;
    if (a <= 0.0) return 0;
    return static_cast<std::uint64_t>(a);
}

namespace {
thread_local clk_reading t_reading{nullptr, nullptr, nullptr};
}

clk_reading clk_reading_enter(const zlmenv* env, const zlmenv* root, const zlmenv* clock_env) {
    const clk_reading previous = t_reading;
    t_reading = clk_reading{env, root, clock_env};
    return previous;
}

void clk_reading_leave(clk_reading previous) { t_reading = previous; }

namespace {
thread_local clk_worker_mark t_worker{nullptr, nullptr};
}

clk_worker_mark clk_worker_enter(const zlmenv* root, const zlmenv* worker) {
    const clk_worker_mark previous = t_worker;
    t_worker = clk_worker_mark{root, worker};
    return previous;
}

void clk_worker_leave(clk_worker_mark previous) { t_worker = previous; }

const zlmenv* clk_thread_clock_env(const zlmenv* env) {
    return env != nullptr && env == t_worker.root && t_worker.worker != nullptr ? t_worker.worker : env;
}

int clk_get_dettime(const zlmenv* env, double* out) {
    detclock* c = clk_current(env);
    // While charging is suspended the current counter is the dummy, so the call fails then too.
    if (env == nullptr || c == &g_dummy) {
        *out = 0.0;
        return ZLMERR_BAD_ARGUMENT;
    }
    *out = clk_ticks_from_count(clk_count(c)) + clk_ticks_from_count(env->tick_offset);
    // Within a reading that covers env, the later of env's time and the clock environment's is
    // reported. Count and offset are converted separately, so an all-ones count gives a huge time
    // instead of wrapping around in an integer sum.
    const zlmenv* w = t_reading.clock_env;
    if (w != nullptr && w != env && (env == t_reading.env || env == t_reading.root)) {
        const detclock* wc = clk_current(w);
        if (wc != &g_dummy) {
            const double t = clk_ticks_from_count(clk_count(wc)) + clk_ticks_from_count(w->tick_offset);
            if (t > *out) *out = t;
        }
    }
    return 0;
}

}  // namespace zelmo
