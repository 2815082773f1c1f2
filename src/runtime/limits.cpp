/*
 * Keeps a stack of limit records on each environment and answers, at each check, whether a run
 * must end and with which status. A push copies the enclosing record's limits and measurements
 * into a new arena block, then narrows them with its own. The checks go through caller_tests for
 * callbacks and flags, and frame_tests for team stop, ticks and clock; ancestors are asked for
 * callbacks or flags, but their frames are not tested. The clock test stores its measurements back
 * in the frame to decide when to read the clock next, so even a check writes to it. Pushes and
 * pops must pair up, including pushes that failed.
 */
#include "runtime/limits.hpp"

#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/arena.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/det_order.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamTimeLimit = 1039;
constexpr int kParamDetTimeLimit = 1127;
// A new deadline must end this much earlier to replace the inherited one.
constexpr double kDeadlineSlack = 1e-10;
// The time test reads the clock at least this often in raw counts.
constexpr std::uint64_t kMaxCheckStep = 1000000000ull;

// Can only narrow what the frame already holds, and measures both limits from the frame's start
// rather than from now. With a deadline of 100 and a start of 90, 5 seconds give 95, while 20
// seconds leave 100 in place.
void apply_limits(limit_frame* f, double seconds, double ticks) {
    if (seconds < kNoLimit && f->deadline - kDeadlineSlack > f->start_time + seconds) {
        f->deadline = f->start_time + seconds;
        // The old mark was worked out for a later deadline; zero makes the next time test read the
        // clock.
        f->next_check = 0;
    }
    std::uint64_t d = clk_count_from_ticks(ticks);
    if (d == kCountInfinite) return;
    std::uint64_t limit = kCountInfinite;
    // Part of the budget was spent below the counter's zero: with 500 counts allowed and a start
    // 200 below, the limit is 300, and a budget of 200 or less gives 0, already reached. In the
    // other branch a sum that would reach kCountInfinite leaves the limit alone instead of
    // wrapping.
    if (f->start_below > 0)
        limit = d > f->start_below ? d - f->start_below : 0;
    else if (f->tick_start < kCountInfinite - d)
        limit = f->tick_start + d;
    if (limit < f->tick_limit) f->tick_limit = limit;
}

// A count moved by the distance between two counters' readings; a limit or
// mark that the move would take below zero has passed already and stays at
// zero, and none stays none.
std::uint64_t moved_mark(std::uint64_t v, std::uint64_t from, std::uint64_t to) {
    if (v == kCountInfinite) return v;
    if (to >= from) {
        const std::uint64_t up = to - from;
        // Saturates one short of kCountInfinite, so a real limit never turns into none by being
        // moved.
        return v < kCountInfinite - 1 - up ? v + up : kCountInfinite - 1;
    }
    const std::uint64_t down = from - to;
    return v > down ? v - down : 0;
}

// The frame's start moved the same way, the part below zero kept aside.
void move_start(limit_frame* f, std::uint64_t from, std::uint64_t to) {
    // Moving up first pays back what lies below zero, which makes a move and its reverse exact.
    // From 80 to 10, a start of 50 becomes 0 with 20 below; from 10 back to 80, 20 of the 70 clear
    // that part and the other 50 restore the start.
    if (to >= from) {
        std::uint64_t up = to - from;
        const std::uint64_t lift = up < f->start_below ? up : f->start_below;
        f->start_below -= lift;
        up -= lift;
        f->tick_start = f->tick_start < kCountInfinite - up ? f->tick_start + up : kCountInfinite - 1;
        return;
    }
    const std::uint64_t down = from - to;
    if (f->tick_start >= down) {
        f->tick_start -= down;
        return;
    }
    f->start_below += down - f->tick_start;
    f->tick_start = 0;
}

// Both limits start as none without an enclosing frame. The measured seconds and counts are
// inherited too, so an inner run begins with a usable estimate of time per count.
int push_with(zlmenv* env, double seconds, double ticks) {
    limit_frame* outer = env->limits;
    double deadline = kNoLimit;
    double measured_seconds = 0.0;
    std::uint64_t tick_limit = kCountInfinite;
    std::uint64_t measured_count = 0;
    std::uint64_t next_check = 0;
    if (outer != nullptr) {
        deadline = outer->deadline;
        measured_seconds = outer->measured_seconds;
        tick_limit = outer->tick_limit;
        measured_count = outer->measured_count;
        next_check = outer->next_check;
    }
    void* block = nullptr;
    int status = mem_arena_alloc(env, env->arena, &block, sizeof(limit_frame), 0);
    // The reentry mark makes the matching pop undo only this failed push, so callers pop whether
    // or not the push succeeded. With no enclosing frame the pop finds nothing and returns.
    if (status != 0) {
        // The enclosing frame absorbs the failed push; its pop comes anyway.
        if (outer != nullptr) ++outer->reentry;
        return status;
    }
    auto* f = static_cast<limit_frame*>(block);
    f->outer = outer;
    env->limits = f;
    f->cpu_clock = clk_use_cpu_clock(env);
    std::uint64_t count = clk_count(clk_current(env));
    double now = clk_now_kind(f->cpu_clock);
    f->start_time = now;
    f->last_reading = now;
    f->tick_start = count;
    f->start_below = 0;
    f->last_count = count;
    f->deadline = deadline;
    f->measured_seconds = measured_seconds;
    f->tick_limit = tick_limit;
    f->measured_count = measured_count;
    f->next_check = next_check;
    // Must follow the assignments above: it reads the start and the inherited limits, and may
    // reset next_check, which a later assignment would overwrite.
    apply_limits(f, seconds, ticks);
    f->reentry = 0;
    return 0;
}

// The clock kind changed since the frame last looked (clock type or usable
// threads changed): move the frame's times onto the new clock.
void rebase(limit_frame* f, int cpu, double now) {
    // Both clocks are read at about the same moment, so their difference shifts every stored time
    // and keeps the time left. If the old clock shows 12 and the new one 500, a deadline of 20
    // becomes 508, still 8 seconds away.
    double old = clk_now_kind(f->cpu_clock);
    double diff = now - old;
    if (f->deadline < kNoLimit) f->deadline += diff;
    f->start_time += diff;
    f->last_reading += diff;
    f->cpu_clock = cpu;
}

// Without a real counter there is no count to pace the checks by, so the clock is read on every
// call. Otherwise a passed deadline is noticed only once the counter reaches next_check.
int time_test(const zlmenv* env, limit_frame* f, detclock* counter) {
    if (counter == clk_dummy_counter()) {
        int cpu = clk_use_cpu_clock(env);
        double now = clk_now_kind(cpu);
        if (cpu != f->cpu_clock) rebase(f, cpu, now);
        return f->deadline < now ? ZLM_STAT_ABORT_TIME_LIM : 0;
    }
    // Below the mark the check costs a comparison: no clock, no parameters.
    std::uint64_t c = clk_count(counter);
    if (c < f->next_check) return 0;
    int cpu = clk_use_cpu_clock(env);
    double now = clk_now_kind(cpu);
    if (cpu != f->cpu_clock) rebase(f, cpu, now);
    double d = clk_interval(cpu ? 1 : 0, now, f->last_reading);
    // Counts are added only together with a positive time, so an interval the clock could not
    // resolve does not distort the estimate.
    if (d > 0.0) {
        f->measured_seconds += d;
        f->measured_count += c - f->last_count;
    }
    f->last_reading = now;
    f->last_count = c;
    if (now > f->deadline) return ZLM_STAT_ABORT_TIME_LIM;
    // Read the clock again after about a quarter of the counts estimated to
    // remain; the 0.1 s added to the measurement errs towards early checks.
    double per_count =
        f->measured_count == 0 ? kNoLimit : (0.1 + f->measured_seconds) / static_cast<double>(f->measured_count);
    // With 0.9 s measured over 1000 counts, a count is taken as 0.001 s; 10 s to the deadline are
    // then 10000 counts, and the next reading comes after 2500. With nothing measured yet, the
    // estimate is about zero counts and the next call reads the clock again.
    double remaining = (f->deadline - now) / per_count;
    // The comparison also guards the cast: a double too large for the integer type must not be
    // converted.
    std::uint64_t n = remaining < static_cast<double>(kCountInfinite - c)
                          ? static_cast<std::uint64_t>(remaining)
                          : kCountInfinite;
    std::uint64_t step = n >> 2;
    if (step > kMaxCheckStep) step = kMaxCheckStep;
    f->next_check = c + step;
    return 0;
}

// The order decides the status when several conditions hold: a team stop hides both limits, and a
// reached tick limit hides a passed deadline. A count equal to the tick limit already stops, while
// the clock must be beyond the deadline.
int frame_tests(zlmenv* env, limit_frame* f, detclock* counter) {
    if (thr_team_stop_requested(env)) return kErrStopped;
    if (f->tick_limit != kCountInfinite && counter != clk_dummy_counter() &&
        clk_count(counter) >= f->tick_limit)
        return ZLM_STAT_ABORT_DETTIME_LIM;
    if (f->deadline < kNoLimit) return time_test(env, f, counter);
    return 0;
}

// The caller's handle of an environment (a local environment is its own).
ZLMCENVptr handle_of(const zlmenv* env) { return reinterpret_cast<ZLMCENVptr>(env->self_handle); }

// Work that runs on its starter's thread with a stop of its own (a race's
// clone) is a member like a task, not the master, though it shares the
// starter's thread.
bool is_master(const zlmenv* env) {
    if (env->stop_flag != nullptr) return false;
    return env->thread_ctx == nullptr || env->thread_ctx->number == 0;
}

// The flag can change while the run is going on, so it is loaded atomically; the relaxed order
// promises nothing about other data written before it.
bool flag_set(volatile int* flag) {
    return flag != nullptr && __atomic_load_n(const_cast<int*>(flag), __ATOMIC_RELAXED) != 0;
}

bool flags_set(const cb_registry* r) {
    return r != nullptr && (flag_set(r->terminate_flag) || flag_set(r->async_terminate_flag));
}

// Parents: their terminate flags only.
int parent_flags(const zlmenv* env) {
    // Starts at the parent, because the caller has tested the environment's own flags already.
    for (const zlmenv* p = env->parent; p != nullptr; p = p->parent)
        if (flags_set(p->callbacks)) return ZLM_STAT_ABORT_USER;
    return 0;
}

// Steps 2 to 4 of the check; sets *paused when the pause callback was called.
int caller_tests(zlmenv* env, bool pause, bool terminate, detclock* counter, bool* paused) {
    cb_registry* r = env->callbacks;
    if (r == nullptr) return 0;
    void* current = env->current_problem_1 != nullptr ? env->current_problem_1 : env->current_problem_2;
    if (pause && r->pause_fn != nullptr && is_master(env) && current != nullptr) {
        // The callback receives the address of this local copy, so writing through it does not
        // change the environment's problem pointer.
        auto problem = static_cast<ZLMLPptr>(current);
        std::uint64_t count = counter == clk_dummy_counter() ? 0 : clk_count(counter);
        *paused = true;
        if (r->pause_fn(handle_of(env), &problem, static_cast<ZLMLONG>(count), r->pause_handle) != 0)
            return ZLM_STAT_ABORT_USER;
    }
    if (terminate && r->terminate_fn != nullptr &&
        r->terminate_fn(handle_of(env), r->terminate_handle) != 0)
        return ZLM_STAT_ABORT_USER;
    // Read after the callbacks, so a flag raised inside one of them stops the run in this same
    // check.
    if (flags_set(r)) return ZLM_STAT_ABORT_USER;
    return 0;
}

}  // namespace

int lim_push_frame(zlmenv* env) {
    return push_with(env, param_dbl(env, kParamTimeLimit), param_dbl(env, kParamDetTimeLimit));
}

int lim_push_frame_limits(zlmenv* env, double seconds, double ticks) {
    return push_with(env, seconds, ticks);
}

void lim_pop_frame(zlmenv* env) {
    if (env == nullptr || env->limits == nullptr) return;
    limit_frame* f = env->limits;
    // Failed pushes are paid off before the frame itself goes, which works because pushes and pops
    // nest.
    if (f->reentry > 0) {
        --f->reentry;
        return;
    }
    env->limits = f->outer;
    void* block = f;
    mem_arena_free(env->arena, &block);
}

void lim_tighten_deadline(zlmenv* env, double seconds, double ticks) {
    if (env == nullptr || env->limits == nullptr) return;
    apply_limits(env->limits, seconds, ticks);
}

// Unlike tightening, this drops the inherited limits first and can therefore loosen the frame; the
// new limits still count from its original start.
void lim_reset_limits(zlmenv* env, double seconds, double ticks) {
    if (env == nullptr || env->limits == nullptr) return;
    env->limits->deadline = kNoLimit;
    env->limits->tick_limit = kCountInfinite;
    apply_limits(env->limits, seconds, ticks);
}

// Values are taken over raw, with no shift between clocks or counters. The mark is cleared because
// it was computed for the previous deadline.
void lim_copy_deadlines(zlmenv* env, const zlmenv* other) {
    if (env->limits == nullptr || other->limits == nullptr) return;
    env->limits->deadline = other->limits->deadline;
    env->limits->tick_limit = other->limits->tick_limit;
    env->limits->next_check = 0;
}

// Later budgets and limits of this frame count from the copied start. The tick start and its part
// below zero form one value and must be copied together.
void lim_copy_starts(zlmenv* env, const zlmenv* other) {
    if (env->limits == nullptr || other->limits == nullptr) return;
    env->limits->start_time = other->limits->start_time;
    env->limits->tick_start = other->limits->tick_start;
    env->limits->start_below = other->limits->start_below;
}

void lim_move_counts(zlmenv* env, std::uint64_t from, std::uint64_t to) {
    if (env == nullptr || from == to) return;
    // Enclosing frames move as well, since a pop makes them current again on the same counter.
    // Deadlines are clock times and stay.
    for (limit_frame* f = env->limits; f != nullptr; f = f->outer) {
        f->tick_limit = moved_mark(f->tick_limit, from, to);
        f->next_check = moved_mark(f->next_check, from, to);
        // The last reading only measures the counts between two clock
        // readings: one moved below zero counts from zero.
        f->last_count = moved_mark(f->last_count, from, to);
        move_start(f, from, to);
    }
}

// The copy keeps the outer pointer, which still refers to the live frame. Without a frame the
// result is all zero, so its limits read as 0 and not as none.
void lim_save_frame(const zlmenv* env, limit_frame* out) {
    if (env->limits != nullptr)
        std::memcpy(out, env->limits, sizeof *out);
    else
        std::memset(out, 0, sizeof *out);
}

// The whole span from start to deadline, not the time still left.
double lim_time_budget(const zlmenv* env) {
    const limit_frame* f = env->limits;
    if (f == nullptr || f->deadline >= kNoLimit) return kNoLimit;
    return f->deadline - f->start_time;
}

double lim_ticks_budget(const zlmenv* env) {
    const limit_frame* f = env->limits;
    if (f == nullptr || f->tick_limit == kCountInfinite) return kNoLimit;
    // Adds back the part below zero: a limit of 300 with a start 200 below gives the full 500
    // counts.
    return clk_ticks_from_count(f->tick_limit + f->start_below - f->tick_start);
}

std::uint64_t lim_ticks_used(const zlmenv* env) {
    const limit_frame* f = env->limits;
    if (f == nullptr) return clk_count(clk_current(env));
    return clk_count(clk_current(env)) + f->start_below - f->tick_start;
}

// Overwrites the limit without comparing, so it can also loosen it.
void lim_set_tick_limit(zlmenv* env, std::uint64_t raw) {
    if (env->limits != nullptr) env->limits->tick_limit = raw;
}

std::uint64_t lim_get_tick_limit(const zlmenv* env) {
    return env->limits != nullptr ? env->limits->tick_limit : kCountInfinite;
}

int lim_check_termination(zlmenv* env) {
    detclock* counter = clk_current(env);
    bool paused = false;
    if (int st = caller_tests(env, true, true, counter, &paused); st != 0) return st;
    if (env->limits != nullptr)
        if (int st = frame_tests(env, env->limits, counter); st != 0) return st;
    // Parents are asked with no frame, as the inner frame took over their limits when pushed.
    // Their pause callback is offered only if this environment is the master and has not paused
    // already.
    if (env->parent != nullptr)
        return lim_check_termination_opts(env->parent, nullptr, is_master(env) && !paused, 1,
                                          counter);
    return 0;
}

int lim_check_termination_opts(zlmenv* env, limit_frame* frame, int pause, int terminate,
                               detclock* counter) {
    for (;;) {
        bool paused = false;
        if (int st = caller_tests(env, pause != 0, terminate != 0, counter, &paused); st != 0)
            return st;
        if (frame != nullptr)
            if (int st = frame_tests(env, frame, counter); st != 0) return st;
        if (env->parent == nullptr) return 0;
        // Up the chain: the pause callback is offered at most once in all.
        pause = pause && !paused && is_master(env);
        // The frame belongs to the first environment alone; the terminate callbacks and flags are
        // still asked at every ancestor.
        frame = nullptr;
        env = env->parent;
    }
}

// Calls no pause or terminate callback: only flags, the given frame and the parents' flags can end
// the run here.
int lim_check_termination_frame(zlmenv* env, detclock* counter, limit_frame* frame) {
    if (flags_set(env->callbacks)) return ZLM_STAT_ABORT_USER;
    if (frame != nullptr)
        if (int st = frame_tests(env, frame, counter); st != 0) return st;
    return parent_flags(env);
}

// Leaves deadline, flags and callbacks aside, and changes nothing in the frame.
int lim_check_tick_limit(zlmenv* env) {
    if (thr_team_stop_requested(env)) return kErrStopped;
    const limit_frame* f = env->limits;
    detclock* counter = clk_current(env);
    if (f != nullptr && f->tick_limit != kCountInfinite && counter != clk_dummy_counter() &&
        clk_count(counter) >= f->tick_limit)
        return ZLM_STAT_ABORT_DETTIME_LIM;
    return 0;
}

int lim_limit_reached(zlmenv* env) {
    if (env->limits == nullptr) return 0;
    limit_frame* f = env->limits;
    detclock* counter = clk_current(env);
    if (f->tick_limit != kCountInfinite && counter != clk_dummy_counter() && clk_count(counter) >= f->tick_limit)
        return ZLM_STAT_ABORT_DETTIME_LIM;
    // Not a pure query: this may update the frame's measurements and move its next clock reading.
    if (f->deadline < kNoLimit) return time_test(env, f, counter);
    return 0;
}

int lim_is_time_limit_status(int code) {
    switch (code) {
        case ZLM_STAT_ABORT_TIME_LIM:
        case ZLM_STAT_CONFLICT_ABORT_TIME_LIM:
        case ZLMMIP_TIME_LIM_FEAS:
        case ZLMMIP_TIME_LIM_INFEAS:
        case ZLMERR_PRESLV_TIME_LIM:
        case 1712:
            return 1;
        default:
            return 0;
    }
}

int lim_is_dettime_limit_status(int code) {
    switch (code) {
        case ZLM_STAT_ABORT_DETTIME_LIM:
        case ZLM_STAT_CONFLICT_ABORT_DETTIME_LIM:
        case ZLMMIP_DETTIME_LIM_FEAS:
        case ZLMMIP_DETTIME_LIM_INFEAS:
        case ZLMERR_PRESLV_DETTIME_LIM:
        case 1715:
            return 1;
        default:
            return 0;
    }
}

// Codes outside these three, including 0 and kErrStopped, pass through unchanged, so a caller must
// still expect statuses that are not MIP ones.
int lim_limit_status_for_mip(int code) {
    switch (code) {
        case ZLM_STAT_ABORT_TIME_LIM: return ZLMMIP_TIME_LIM_INFEAS;
        case ZLM_STAT_ABORT_DETTIME_LIM: return ZLMMIP_DETTIME_LIM_INFEAS;
        case ZLM_STAT_ABORT_USER: return ZLMMIP_ABORT_INFEAS;
        default: return code;
    }
}

int lim_check_termination_for_mip(zlmenv* env) {
    const int rc = lim_check_termination(env);
    return rc != 0 ? lim_limit_status_for_mip(rc) : 0;
}

}  // namespace zelmo
