// Limit frames and the termination check.
//
// Every optimizer run pushes a frame that inherits the enclosing deadlines and
// applies its own time and tick limits from its start; deadlines only tighten
// going inwards. The termination check, called from every main loop, asks in
// a fixed order whether the caller wants to stop, whether the thread team
// stopped this worker, and whether a tick limit or deadline has passed.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct detclock;

// Limits at or above this are none.
inline constexpr double kNoLimit = 1e75;

struct limit_frame {
    limit_frame* outer;
    double deadline;
    double start_time;
    double last_reading;
    double measured_seconds;
    std::uint64_t tick_limit;
    std::uint64_t tick_start;
    // How far the frame's start lies below the current counter's zero
    // (tick_start is then 0): a frame made on the starter's counter, read
    // on a team's counter that began after it (see lim_move_counts).
    std::uint64_t start_below;
    std::uint64_t last_count;
    std::uint64_t next_check;
    std::uint64_t measured_count;
    int cpu_clock;
    int reentry;
};

int lim_push_frame(zlmenv* env);
int lim_push_frame_limits(zlmenv* env, double seconds, double ticks);
void lim_pop_frame(zlmenv* env);
void lim_tighten_deadline(zlmenv* env, double seconds, double ticks);
void lim_reset_limits(zlmenv* env, double seconds, double ticks);
void lim_copy_deadlines(zlmenv* env, const zlmenv* other);
void lim_copy_starts(zlmenv* env, const zlmenv* other);
// The environment moves onto another counter (a team member's, a fresh
// one) whose reading `to` stands for the reading `from` of the counter its
// frames were made on: every frame's tick limit, start and time-test marks
// move with it, so that they fall on the new counter where they fell on
// the old one. The reverse move (to, from) takes them back.
void lim_move_counts(zlmenv* env, std::uint64_t from, std::uint64_t to);
void lim_save_frame(const zlmenv* env, limit_frame* out);
double lim_time_budget(const zlmenv* env);
double lim_ticks_budget(const zlmenv* env);
std::uint64_t lim_ticks_used(const zlmenv* env);
void lim_set_tick_limit(zlmenv* env, std::uint64_t raw);
std::uint64_t lim_get_tick_limit(const zlmenv* env);

int lim_check_termination(zlmenv* env);
int lim_check_termination_opts(zlmenv* env, limit_frame* frame, int pause, int terminate,
                               detclock* counter);
int lim_check_termination_frame(zlmenv* env, detclock* counter, limit_frame* frame);
int lim_check_tick_limit(zlmenv* env);
// Whether the innermost frame's tick limit or deadline has passed, with the
// matching abort status (0: neither). No callback is called and no team
// stop is read: a run asks this before a costly step it need not take.
int lim_limit_reached(zlmenv* env);

int lim_is_time_limit_status(int code);
int lim_is_dettime_limit_status(int code);
int lim_limit_status_for_mip(int code);
// The termination check with its answer as a MIP status (0: go on).
int lim_check_termination_for_mip(zlmenv* env);

}  // namespace zelmo
