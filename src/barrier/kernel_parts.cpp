// Running a barrier kernel in parts on the factor's per-thread records: the
// part count, the equal shares and the one runner every parallel kernel
// goes through, so that the start, the hand-over of the arguments and the
// fallback when the team cannot start are written once.
#include <chrono>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "cholesky/numeric.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/task_group.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {

namespace {

// The record arrives as the task's argument; the part body is kept in the
// call's argument block so one trampoline serves every kernel.
struct part_call {
    bar_part_args* args;
    void (*body)(chol_thread_rec*);
    int profiled;  // the profile's run, or -1
};

void part_trampoline(thr_worker_ctx* /*ctx*/, void* arg) {
    auto* rec = static_cast<chol_thread_rec*>(arg);
    const auto* call = reinterpret_cast<const part_call*>(rec->context);
    if (call->profiled < 0) {
        call->body(rec);
        return;
    }
    const double t0 = bar_profile_clock();
    call->body(rec);
    bar_profile_part(call->profiled, rec->number, t0, bar_profile_clock());
}

bar_run_profile* profile_slot = nullptr;

}  // namespace

bar_run_profile*& bar_run_profile_slot() { return profile_slot; }

double bar_profile_clock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int bar_profile_run_begin(int parts) {
    bar_run_profile* p = profile_slot;
    const int run = p->runs++;
    if (run >= p->capacity) return -1;
    p->parts[run] = parts;
    for (int q = 0; q < parts; ++q)
        p->part_begin[static_cast<std::int64_t>(run) * kBarMaxSlices + q] =
            p->part_end[static_cast<std::int64_t>(run) * kBarMaxSlices + q] = 0.0;
    p->begin[run] = bar_profile_clock();
    return run;
}

void bar_profile_run_end(int run) { profile_slot->end[run] = bar_profile_clock(); }

int bar_part_count(const barrier_work* work) {
    if (work == nullptr || work->factor == nullptr || work->factor->numeric == nullptr) return 1;
    if (work->factor->serial_kernels != 0) return 1;
    const int t = work->factor->numeric[0].threads;
    return t > 1 ? t : 1;
}

void bar_equal_share(std::int64_t count, int parts, int p, std::int64_t* first, std::int64_t* end) {
    // Shares of q + 1 entries from the front: the late parts of a short
    // count get empty shares [s, s) that may start past the end.
    const std::int64_t q = count / parts + 1;
    const std::int64_t s = q * p;
    std::int64_t e = q * (p + 1);
    if (e > count) e = count;
    if (e < s) e = s;
    *first = s;
    *end = e;
}

bar_part_args* bar_part_args_of(chol_thread_rec* rec) {
    return reinterpret_cast<part_call*>(rec->context)->args;
}

int bar_run_parts(zlmenv* env, barrier_work* work, bar_part_args* args, void (*body)(chol_thread_rec*)) {
    chol_thread_rec* rec = work->factor->numeric;
    const int parts = rec[0].threads;
    detclock* caller = env != nullptr ? clk_current(env) : clk_dummy_counter();
    const int profiled = profile_slot != nullptr ? bar_profile_run_begin(parts) : -1;
    part_call call{args, body, profiled};
    // The factorization owns the records' context between our runs; it is
    // put back whatever the team did.
    chol_factor_ctx* saved = rec[0].context;
    for (int i = 0; i < parts; ++i) {
        rec[i].context = reinterpret_cast<chol_factor_ctx*>(&call);
        rec[i].kernel_work = 0;
        rec[i].run_threads = parts;
        if (rec[i].own != nullptr) rec[i].own->count.store(clk_count(caller), std::memory_order_relaxed);
        rec[0].jobs[i].fn = part_trampoline;
        rec[0].jobs[i].arg = &rec[i];
    }
    // The parts of a kernel write disjoint entries and their own records
    // and never wait for one another.
    const int st = thr_team_run_untimed_independent(env, rec[0].jobs, parts);
    if (profiled >= 0) bar_profile_run_end(profiled);
    for (int i = 0; i < parts; ++i) rec[i].context = saved;
    return st;
}

}  // namespace zelmo
