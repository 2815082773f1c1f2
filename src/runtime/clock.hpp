// Seconds on the CPU or the wall clock, and timers that measure seconds and
// deterministic ticks at once.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmchannel;

inline constexpr std::uint32_t kTimerMagic = 0x12dfa54u;
// A timer's tick field holds this when no tick counter could be read.
inline constexpr double kTicksUnavailable = 1e100;

struct clk_timer {
    double seconds;
    double ticks;
    double last_mark;
    int running;
    std::uint32_t magic;
};

// Raw clocks.
double clk_cpu_seconds();
double clk_wall_seconds();
double clk_wall_since(double start);

// The environment's clock: CPU seconds or wall seconds by the clock-type
// parameter, read afresh on every call so a change applies at once.
int clk_use_cpu_clock(const zlmenv* env);
double clk_now(const zlmenv* env);
double clk_now_kind(int cpu);
double clk_since(const zlmenv* env, double start);
double clk_interval(int kind, double now, double last);
void clk_gettime(const zlmenv* env, double* out);
// The rule of clk_use_cpu_clock on its inputs.
int clk_cpu_clock_rule(int clock_type, int threads_param, int usable_processors);

// Timers.
void clk_timer_init(clk_timer* t);
void clk_timer_clear(clk_timer* t);
void clk_timer_start(const zlmenv* env, clk_timer* t);
void clk_timer_stop(const zlmenv* env, clk_timer* t);
void clk_timer_resume(const zlmenv* env, clk_timer* t);
int clk_timer_is_valid(const clk_timer* t);
int clk_timer_is_running(const clk_timer* t);
double clk_timer_seconds(const zlmenv* env, const clk_timer* t);
double clk_timer_ticks(const zlmenv* env, const clk_timer* t);
double clk_timer_ticks_mark(const zlmenv* env, clk_timer* t);
double clk_timer_last_mark(const clk_timer* t);
double clk_timer_origin(const clk_timer* t);
double clk_timer_tick_origin(const clk_timer* t);
int clk_timer_interval_due(const zlmenv* env, clk_timer* t, double interval);
int clk_timer_accumulate(const zlmenv* env, double* acc, const clk_timer* t);
int clk_timer_snapshot(const zlmenv* env, clk_timer* out, const clk_timer* t);
void clk_timer_copy(clk_timer* dst, const clk_timer* src);

// Reports on a message channel.
void clk_print_elapsed(zlmenv* env, zlmchannel* channel, const char* label, const clk_timer* t,
                       long long count, const char* unit);
void clk_print_dettime(zlmenv* env, zlmchannel* channel, const clk_timer* t);

}  // namespace zelmo
