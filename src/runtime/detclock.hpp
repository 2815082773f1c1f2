// Deterministic time: tick counters, the environment's holder and charging.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelmo {

struct zlmenv;
struct mem_allocator;

// One tick is 2^20 raw counts. Each counter sits alone on a 128-byte block
// so that counters written by different threads never share a cache line.
// The count is read by other threads while they order deterministic work;
// a value a moment old is fine, so relaxed atomics suffice.
struct detclock {
    std::atomic<std::uint64_t> count;
    std::int32_t shift;
};

inline constexpr std::uint64_t kCountInfinite = ~std::uint64_t{0};
inline constexpr int kHolderDepth = 128;

// `current` is read by other threads too: a remote worker's serve loop
// answers a query for its clock while the worker's job charges and swaps
// counters (around printing, in team runs).
struct clk_holder {
    std::atomic<detclock*> current;
    detclock* owned;
    detclock* saved[kHolderDepth];
    std::uint64_t depth;
};

detclock* clk_dummy_counter();

// Charging n units adds n << shift. The dummy counter is charged by every
// thread at once; its value is never read as time, so lost updates are fine.
inline void clk_charge(detclock* c, std::uint64_t units) {
    c->count.store(c->count.load(std::memory_order_relaxed) + (units << (c->shift & 63)),
                   std::memory_order_relaxed);
}
inline std::uint64_t clk_count(const detclock* c) {
    return c->count.load(std::memory_order_relaxed);
}

detclock* thr_counter_alloc(mem_allocator* a, const detclock* from);
void thr_counter_free(mem_allocator* a, detclock** pp);
detclock* clk_counter_new(zlmenv* env, const detclock* from);
void clk_counter_free(zlmenv* env, detclock** pp);

int clk_holder_init(zlmenv* env, clk_holder* holder, const clk_holder* parent);
void clk_holder_free(zlmenv* env, clk_holder* holder);
void clk_suspend(zlmenv* env);
void clk_resume(zlmenv* env);

// The counter that work done in env must be charged to (the dummy when env
// is NULL).
detclock* clk_current(const zlmenv* env);
inline void clk_charge_env(const zlmenv* env, std::uint64_t units) {
    clk_charge(clk_current(env), units);
}

double clk_ticks_from_count(std::uint64_t count);
std::uint64_t clk_count_from_ticks(double ticks);
int clk_get_dettime(const zlmenv* env, double* out);

// RAII form of clk_suspend/clk_resume for work that must not count.
class clk_suspend_guard {
public:
    explicit clk_suspend_guard(zlmenv* env) : env_(env) { if (env_) clk_suspend(env_); }
    ~clk_suspend_guard() { if (env_) clk_resume(env_); }
    clk_suspend_guard(const clk_suspend_guard&) = delete;
    clk_suspend_guard& operator=(const clk_suspend_guard&) = delete;

private:
    zlmenv* env_;
};

}  // namespace zelmo
