// A worker's MIP job: ZLMmipopt on a thread of its own, paused through the
// informational callback once its tick or time budget is used, until the
// master resumes, stops or aborts it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "zelmo/zelmo.h"

namespace zelmo {

inline constexpr int kJobFinished = 0;
inline constexpr int kJobRunning = 1;
inline constexpr int kJobPaused = 2;

class remote_job_runner {
public:
    remote_job_runner(ZLMENVptr env, ZLMLPptr lp) : env_(env), lp_(lp) {}
    ~remote_job_runner();
    remote_job_runner(const remote_job_runner&) = delete;
    remote_job_runner& operator=(const remote_job_runner&) = delete;

    // Budget of the job (0: none); ticks and seconds count from the start
    // or from the last resume.
    int start(double ticks, double seconds);
    int state();
    // Waits for the end; the status of ZLMmipopt.
    int finish();
    void abort();
    int resume(double ticks, double seconds);
    // Ends a paused (or running) job; 0 when it ended within grace seconds.
    int stop(double grace);
    // The worker's clock as the job last read it on its own side: at its
    // start, at each informational callback and at its end. While the job
    // runs, no other thread may read the environment's clock: the job
    // swaps its counters and moves its offset as its thread teams start
    // and end, and a reading taken between the two is off by the offset.
    double clock();
    // A paused job's clock, given the environment's own reading now: the
    // clock it paused at plus what the environment's counter was charged
    // since the pause was first read (the requests answered meanwhile). A
    // search on two or more threads moves the environment's own counter
    // only when it ends, so its reading alone would lag the job's.
    double paused_clock(double own);

private:
    static int info_callback(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle);
    int at_callback(long long nodes, long long left);
    void note_clock();
    void run();

    ZLMENVptr env_;
    ZLMLPptr lp_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    int state_ = kJobFinished;
    int result_ = 0;
    bool ending_ = false;
    bool joined_ = true;
    volatile int terminate_ = 0;
    double budget_ticks_ = 0.0;
    double budget_seconds_ = 0.0;
    double from_ticks_ = 0.0;
    double clock_ = 0.0;
    // The environment's own reading and the job's clock when the current
    // pause was first read; base below 0 until then.
    double paused_base_ = -1.0;
    double paused_from_ = 0.0;
    double from_seconds_ = 0.0;
    long long from_nodes_ = 0;  // node count at the start or the last resume
};

}  // namespace zelmo
