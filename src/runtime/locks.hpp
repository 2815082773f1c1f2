// Small synchronisation blocks over POSIX threads: the posted-event pair on
// which every wait of the thread team rests, the read-write lock record of
// shared search data, a plain mutex with condition, and the callers' spin lock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace zelmo {

struct zlmenv;

// States of a pair's word.
inline constexpr int kPairEmpty = 0;
inline constexpr int kPairPosted = 1;
inline constexpr int kPairParked = 2;  // empty, and its waiter sleeps on the word

// One posted event: a post before the wait is not lost, two posts before
// one wait count as one. The whole pair is one word, so that a hand-over
// to a waiter that is awake (looking at the word) costs the poster one
// atomic exchange and no system call: only a waiter that found the word
// empty and marked it parked is woken, through the kernel's wait on the
// word's address. The poster touches nothing of the pair after its
// exchange but that address, so a waiter that sees the post may free the
// pair at once.
struct thr_pair {
    std::atomic<int> state;
};

// A spinning wait first looks at the word with processor pauses for this
// long: about what a sleeping thread takes to wake, so a post that comes
// that soon costs no sleep and no wake-up.
inline constexpr std::int64_t kPairSpinNs = 50000;
// Then it looks on, giving the processor away between two looks (on a
// loaded machine the thread that is about to post may be the one waiting
// for this processor), up to the waiter's look window, and then blocks.
// The window follows the waiter's last wait: kPairLookMaxNs after a wait
// that ended within it, kPairSpinNs after a longer one. A member whose
// posts keep coming within a millisecond (a kernel's parts of uneven
// length, the quick member waiting for the slow one) so finds each one
// awake: a thread woken from its block takes tens of microseconds, more on
// a virtual machine whose idle processors sleep; a member whose last post
// came after a long idle spell looks only briefly and costs at most that
// much processor time per post.
inline constexpr std::int64_t kPairLookMaxNs = 1000000;
// A waiter on a team with more members than the process has processors
// skips the pauses and yields only this many times before it blocks.
inline constexpr int kPairYieldLooks = 8;

// Monotonic wall clock for the waits' own bookkeeping (never for ticks).
std::int64_t thr_wait_clock_ns();
// The look window after a wait of `waited` nanoseconds.
inline std::int64_t thr_pair_next_look(std::int64_t waited) {
    return waited <= kPairLookMaxNs ? kPairLookMaxNs : kPairSpinNs;
}

int thr_pair_init(thr_pair* pair);
void thr_pair_destroy(thr_pair* pair);
void thr_pair_post(thr_pair* pair);
// Blocks until a post is there and takes it.
void thr_pair_wait(thr_pair* pair);
// thr_pair_wait after the looks of thr_pair_spin; a waiter woken to find
// the post taken by another thread (thr_pair_take) looks again before it
// blocks again, since such posts come in quick runs. Returns the wait's
// length in nanoseconds (0 when the post was there at once).
std::int64_t thr_pair_wait_spin(thr_pair* pair, bool pause = true, std::int64_t look_ns = kPairSpinNs);
// True once the pair's post has been seen within the looks: with pause,
// pauses for kPairSpinNs and yields up to look_ns from the start; without,
// kPairYieldLooks yields. False when they ran out. Takes nothing.
bool thr_pair_spin(const thr_pair* pair, bool pause = true, std::int64_t look_ns = kPairSpinNs);
// Takes a post that is there (1) or finds none (0); never blocks, and
// leaves a parked waiter parked.
int thr_pair_take(thr_pair* pair);
void thr_pair_clear(thr_pair* pair);

// Processors the calling process may run on (at least 1).
int thr_processors_allowed();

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
