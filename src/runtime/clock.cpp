/*
 * Reads CPU seconds, wall seconds and deterministic ticks, and builds timers that accumulate
 * seconds and ticks side by side. The environment's parameters pick the CPU or wall clock through
 * clk_use_cpu_clock. A timer stores its start as a negative offset, so start and resume subtract a
 * reading, stop adds one, and a running timer can be read without being changed. The reporting and
 * accumulating functions all build on those two reads. The cached tick rate is the only file-level
 * variable.
 */
#include "runtime/clock.hpp"

#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/threads_count.hpp"

namespace zelmo {

namespace {

constexpr int kParamClockType = 1006;
constexpr int kParamThreads = 1067;
constexpr double kIntervalDefault = 1e4;

// Clock ticks per second of times(); 0 until first read. Every thread
// writes the same value, so a relaxed store is enough.
std::atomic<long> g_clock_rate{0};

// The deterministic time of the calling thread; false when it charges the
// dummy counter.
bool det_now(const zlmenv* env, double* out) {
    return clk_get_dettime(env, out) == 0;
}

}  // namespace

// Counts user time of the whole process, all threads together; system time is left out.
double clk_cpu_seconds() {
    long rate = g_clock_rate.load(std::memory_order_relaxed);
    if (rate == 0) {
        rate = sysconf(_SC_CLK_TCK);
        // sysconf returns -1 on failure; the fallback keeps the divisor positive.
        if (rate <= 0) rate = 100;
        g_clock_rate.store(rate, std::memory_order_relaxed);
    }
    tms t;
    times(&t);
    return static_cast<double>(static_cast<unsigned long>(t.tms_utime)) / static_cast<double>(rate);
}

double clk_wall_seconds() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// The wall clock can be set back between two readings, so a negative span counts as zero.
double clk_wall_since(double start) {
    double d = clk_wall_seconds() - start;
    return d < 0.0 ? 0.0 : d;
}

int clk_cpu_clock_rule(int clock_type, int threads_param, int usable_processors) {
    if (clock_type == 1) return 1;
    // With type 0, 4 threads on 1 usable processor give the CPU clock, and 4 threads on 8 give the
    // wall clock.
    if (clock_type == 0) return threads_param == 1 || usable_processors < 2 ? 1 : 0;
    return 0;
}

int clk_use_cpu_clock(const zlmenv* env) {
    if (env == nullptr) return 0;
    int type = param_int(env, kParamClockType);
    // A nonzero type decides alone, so the 0 and 2 are placeholders that spare two lookups.
    if (type != 0) return clk_cpu_clock_rule(type, 0, 2);
    return clk_cpu_clock_rule(type, param_int(env, kParamThreads), thr_usable_processors(env));
}

double clk_now_kind(int cpu) { return cpu ? clk_cpu_seconds() : clk_wall_seconds(); }

double clk_now(const zlmenv* env) { return clk_now_kind(clk_use_cpu_clock(env)); }

// Only wall spans (kind 0) are clamped; a CPU span is returned as computed.
double clk_interval(int kind, double now, double last) {
    double d = now - last;
    return kind == 0 && d < 0.0 ? 0.0 : d;
}

double clk_since(const zlmenv* env, double start) {
    int cpu = clk_use_cpu_clock(env);
    return clk_interval(cpu ? 1 : 0, clk_now_kind(cpu), start);
}

void clk_gettime(const zlmenv* env, double* out) { *out = clk_now(env); }

void clk_timer_init(clk_timer* t) {
    std::memset(t, 0, sizeof *t);
    t->magic = kTimerMagic;
}

// Zeroing the magic too makes clk_timer_is_valid reject the timer until it is initialised again.
void clk_timer_clear(clk_timer* t) { std::memset(t, 0, sizeof *t); }

void clk_timer_start(const zlmenv* env, clk_timer* t) {
    clk_timer_init(t);
    // Started at 100 and stopped at 103, the field goes from -100 to 3; resumed at 110 it is -107,
    // and stopped at 112 it is 5.
    t->seconds = -clk_now(env);
    double ticks;
    t->ticks = det_now(env, &ticks) ? -ticks : kTicksUnavailable;
    t->running = 1;
}

// Expects a running timer: on a stopped one this would add a whole clock reading to the total.
void clk_timer_stop(const zlmenv* env, clk_timer* t) {
    t->seconds += clk_now(env);
    // Once a tick reading has failed, the marker stays until the timer is started or initialised
    // again, since a partial sum would mean nothing.
    if (t->ticks != kTicksUnavailable) {
        double ticks;
        if (det_now(env, &ticks))
            t->ticks += ticks;
        else
            t->ticks = kTicksUnavailable;
    }
    t->running = 0;
}

// Expects a stopped timer; the earlier total is kept inside the new negative offset.
void clk_timer_resume(const zlmenv* env, clk_timer* t) {
    t->seconds -= clk_now(env);
    if (t->ticks != kTicksUnavailable) {
        double ticks;
        if (det_now(env, &ticks))
            t->ticks -= ticks;
        else
            t->ticks = kTicksUnavailable;
    }
    t->running = 1;
}

int clk_timer_is_valid(const clk_timer* t) { return t != nullptr && t->magic == kTimerMagic ? 1 : 0; }
int clk_timer_is_running(const clk_timer* t) { return t->running; }

double clk_timer_seconds(const zlmenv* env, const clk_timer* t) {
    double s = t->seconds;
    if (t->running) s += clk_now(env);
    return s < 0.0 ? 0.0 : s;
}

double clk_timer_ticks(const zlmenv* env, const clk_timer* t) {
    if (t->ticks == kTicksUnavailable) return 0.0;
    double v = t->ticks;
    if (t->running) {
        double ticks;
        if (!det_now(env, &ticks)) return 0.0;
        v += ticks;
    }
    if (v == kTicksUnavailable) return 0.0;
    return v < 0.0 ? 0.0 : v;
}

double clk_timer_ticks_mark(const zlmenv* env, clk_timer* t) {
    double v = clk_timer_ticks(env, t);
    t->last_mark = v;
    return v;
}

double clk_timer_last_mark(const clk_timer* t) { return t->last_mark; }
// For a running timer this is the start moved forward by the pauses: with -107 stored, the origin
// is 107, and a clock at 112 means 5 seconds.
double clk_timer_origin(const clk_timer* t) { return -t->seconds; }
double clk_timer_tick_origin(const clk_timer* t) {
    return t->ticks == kTicksUnavailable ? 0.0 : -t->ticks;
}

int clk_timer_interval_due(const zlmenv* env, clk_timer* t, double interval) {
    if (!clk_timer_is_valid(t)) return 0;
    if (interval < 0.0) interval = kIntervalDefault;
    double now = clk_timer_ticks(env, t);
    if (now - t->last_mark < interval) return 0;
    // The mark moves to the present count, not by one interval: with interval 10 and mark 0, a
    // check at 25 is due, and the next falls due at 35.
    t->last_mark = now;
    return 1;
}

// Both totals are added even when the status reports an error; a running timer without a tick
// reading then adds 0 ticks.
int clk_timer_accumulate(const zlmenv* env, double* acc, const clk_timer* t) {
    double ticks;
    int status = det_now(env, &ticks) ? 0 : ZLMERR_BAD_ARGUMENT;
    acc[0] += clk_timer_seconds(env, t);
    acc[1] += clk_timer_ticks(env, t);
    return status;
}

int clk_timer_snapshot(const zlmenv* env, clk_timer* out, const clk_timer* t) {
    double ticks;
    int status = det_now(env, &ticks) ? 0 : ZLMERR_BAD_ARGUMENT;
    double s = clk_timer_seconds(env, t);
    double k = clk_timer_ticks(env, t);
    // The totals are read before this reset, so out may be the same timer as t. The result is
    // stopped, with its mark at 0.
    clk_timer_init(out);
    out->seconds = s;
    out->ticks = k;
    return status;
}

// The running state is copied too, so a copy of a running timer goes on counting independently.
void clk_timer_copy(clk_timer* dst, const clk_timer* src) { std::memcpy(dst, src, sizeof *dst); }

void clk_print_elapsed(zlmenv* env, zlmchannel* channel, const char* label, const clk_timer* t,
                       long long count, const char* unit) {
    double s = clk_timer_seconds(env, t);
    double k = clk_timer_ticks(env, t);
    // A negative count means there is none to print.
    if (count < 0)
        chan_print(env, channel, "%s%.2f sec. (%.2f ticks)\n", label, s, k);
    else
        chan_print(env, channel, "%s%.2f sec. (%.2f ticks, %lld %s)\n", label, s, k, count,
                   unit != nullptr ? unit : "");
    chan_flush(channel);
}

void clk_print_dettime(zlmenv* env, zlmchannel* channel, const clk_timer* t) {
    double s = clk_timer_seconds(env, t);
    double k = clk_timer_ticks(env, t);
    chan_print(env, channel, "Deterministic time = %.2f ticks  (%.2f ticks/sec)\n", k,
               k / (s > 0.001 ? s : 0.001));
}

}  // namespace zelmo
