// Small synchronisation blocks over POSIX threads: the posted-event pair on
// which every wait of the thread team rests, the read-write lock record of
// shared search data, a plain mutex with condition, and the callers' spin lock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace zelmo {

struct zlmenv;

// Flag bits of a pair.
inline constexpr int kPairMutexReady = 1;
inline constexpr int kPairCondReady = 2;
inline constexpr int kPairPosted = 4;

// A mutex, a condition and a flag word that carries one posted event: a post
// before the wait is not lost, two posts before one wait count as one. The
// flag word belongs to the mutex; `hint` mirrors its posted bit for waiters
// that look without the mutex before they block (it only tells them when
// taking the mutex will find the post: the hand-over itself still goes
// through the mutex).
struct thr_pair {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int flags;
    std::atomic<int> hint;
};

// A spinning wait looks at a pair's hint this many times (a processor
// pause apart) before it blocks, in all some tens of microseconds, about
// what a sleeping thread takes to wake: a post that comes that soon costs
// no sleep and no wake-up, and a longer wait costs at most that much
// processor time.
inline constexpr int kPairSpinLooks = 64;
// Then looks this many times more, giving the processor away between two
// looks: on a machine with more runnable threads than processors the
// thread that is about to post may be the one waiting for this processor,
// and a spinning waiter would only delay it.
inline constexpr int kPairYieldLooks = 128;

// A wait that ends this soon after it began counts as quick. The looks'
// window is some hundreds of microseconds on a free processor and longer
// on a loaded machine (each yield may give a whole slice away), so the
// bound sits above it: the barrier's kernels post within it, and a member
// that waited longer was idle (a factor on one thread) and would only have
// spent the looks' processor time.
inline constexpr std::int64_t kPairQuickWaitNs = 1000000;

// Monotonic wall clock for the waits' own bookkeeping (never for ticks).
std::int64_t thr_wait_clock_ns();
inline bool thr_wait_was_quick(std::int64_t start_ns, std::int64_t end_ns) {
    return end_ns - start_ns < kPairQuickWaitNs;
}

int thr_pair_init(thr_pair* pair);
void thr_pair_destroy(thr_pair* pair);
void thr_pair_post(thr_pair* pair);
void thr_pair_wait(thr_pair* pair);
// thr_pair_wait after the spinning looks at the hint without the mutex.
void thr_pair_wait_spin(thr_pair* pair);
// True once the pair's post has been seen within the spinning looks at
// its hint (taking the mutex then finds it); false when they ran out.
bool thr_pair_spin(const thr_pair* pair);
int thr_pair_take(thr_pair* pair);
void thr_pair_clear(thr_pair* pair);

inline constexpr std::uint64_t kRwlockSettingUp = 0xdeadbeefu;
inline constexpr std::uint64_t kRwlockReady = 0xcafebabeu;
inline constexpr std::uint64_t kRwlockDestroyed = 0xfee1deadu;

struct thr_rwlock {
    pthread_rwlock_t lock;
    zlmenv* root;
    std::uint64_t guard;
};

int thr_rwlock_create(pthread_rwlock_t* lock);
int thr_rwlock_init(zlmenv* env, thr_rwlock* record);
void thr_rwlock_destroy(thr_rwlock* record);
void thr_rwlock_read(thr_rwlock* record);
void thr_rwlock_write(thr_rwlock* record);
void thr_rwlock_unlock(thr_rwlock* record);

struct thr_mutex_cond {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

int thr_mutex_cond_init(thr_mutex_cond* pair);
void thr_mutex_cond_destroy(thr_mutex_cond* pair);

// The spin lock of the callers: a 32-bit word, 0 free and 1 held.
void thr_spin_lock(volatile int* word);
void thr_spin_unlock(volatile int* word);

// The process-wide lock between a look at a problem's MIP solve state from
// another thread and the release of that state on the optimizing thread:
// the look holds it from finding the state to the end of its snapshot,
// and every release of a problem's state, MIP extension or presolved copy
// holds it while the memory goes and the pointer is cleared. Recursive,
// because those releases nest.
void thr_state_registry_lock();
void thr_state_registry_unlock();
class thr_state_registry_hold {
public:
    thr_state_registry_hold() { thr_state_registry_lock(); }
    ~thr_state_registry_hold() { thr_state_registry_unlock(); }
    thr_state_registry_hold(const thr_state_registry_hold&) = delete;
    thr_state_registry_hold& operator=(const thr_state_registry_hold&) = delete;
};

// One processor pause for spin loops.
inline void thr_cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

// RAII holder of a plain mutex for short critical sections.
class thr_mutex_guard {
public:
    explicit thr_mutex_guard(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~thr_mutex_guard() { pthread_mutex_unlock(m_); }
    thr_mutex_guard(const thr_mutex_guard&) = delete;
    thr_mutex_guard& operator=(const thr_mutex_guard&) = delete;

private:
    pthread_mutex_t* m_;
};

}  // namespace zelmo
