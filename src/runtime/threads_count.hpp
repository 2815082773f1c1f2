// Processor counts and the rules that decide how many threads a task may use
// and whether a parallel run must be deterministic.
#pragma once

namespace zelmo {

struct zlmenv;

// Task kinds of thr_threads_for_task.
inline constexpr int kThreadsGeneral = 0;
inline constexpr int kThreadsLp = 1;
inline constexpr int kThreadsBarrier = 2;
inline constexpr int kThreadsMip = 3;

// The automatic choice never takes more threads than this.
inline constexpr int kAutoThreadCap = 32;

// Reads the processor count once at start-up (the processors of the
// process's CPU affinity mask, else the online count);
// -1 when it cannot be read, the count then being 1.
int thr_detect_processors();
// The start-up step of the library: the processor and package counts;
// nonzero when the processor count could not be read.
int thr_read_processor_count();
int* thr_processor_count_ptr();
int thr_package_count();
// The package count as read, -1 when the topology could not be read (where
// thr_package_count answers 1): for choices that must not treat an unknown
// machine as a single-package one.
int thr_package_count_raw();

int thr_numcores(const zlmenv* env, int* out);
int thr_usable_processors(const zlmenv* env);
int thr_thread_limit(const zlmenv* env);
int thr_threads_for_task(const zlmenv* env, int kind, int* mode_out);
int thr_usable_threads(const zlmenv* env);
int thr_max_threads(const zlmenv* env);
int thr_parallel_mode(const zlmenv* env);
// Binding threads to processors is not offered on this platform: 1811.
int thr_cpumask_apply(const char* text);

// Everything the rules read, so that they can be stated as plain functions.
struct thr_count_inputs {
    int processors;
    int thread_limit;
    int in_team;          // the environment works inside a thread team
    int idle_members;     // idle members of its current group
    int threads;          // general thread parameter
    int mip_threads;      // hidden MIP thread parameter
    int barrier_threads;  // hidden barrier thread parameter
    int parallel_mode;    // -1 opportunistic, 0 automatic, 1 deterministic
    int mip_callbacks;    // a callback that makes a MIP single-threaded is set
};
int thr_threads_rule(const thr_count_inputs& in, int kind, int* mode_out);
int thr_parallel_rule(const thr_count_inputs& in);
thr_count_inputs thr_count_inputs_of(const zlmenv* env);

}  // namespace zelmo
