#include "distmip/remote/job_runner.hpp"

#include <chrono>

namespace zelmo {
namespace {

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

remote_job_runner::~remote_job_runner() {
    abort();
    if (!joined_) {
        thread_.join();
        joined_ = true;
    }
    ZLMLEsetasyncterminate(env_, nullptr);
    ZLMLsetinfocallbackfunc(env_, nullptr, nullptr);
}

int remote_job_runner::start(double ticks, double seconds) {
    if (!joined_) {
        std::unique_lock<std::mutex> lock(m_);
        if (state_ != kJobFinished) return ZLMERR_BAD_ARGUMENT;
        lock.unlock();
        thread_.join();
        joined_ = true;
    }
    terminate_ = 0;
    ending_ = false;
    budget_ticks_ = ticks;
    budget_seconds_ = seconds;
    double t = 0.0;
    ZLMLgetdettime(env_, &t);
    from_ticks_ = t;
    from_seconds_ = now_seconds();
    int st = ZLMLsetinfocallbackfunc(env_, &remote_job_runner::info_callback, this);
    if (st == 0) st = ZLMLEsetasyncterminate(env_, &terminate_);
    if (st != 0) return st;
    state_ = kJobRunning;
    result_ = 0;
    joined_ = false;
    thread_ = std::thread([this] { run(); });
    return 0;
}

void remote_job_runner::run() {
    const int st = ZLMLmipopt(env_, lp_);
    std::lock_guard<std::mutex> lock(m_);
    result_ = st;
    state_ = kJobFinished;
    cv_.notify_all();
}

int remote_job_runner::info_callback(ZLMCENVptr, void*, int wherefrom, void* handle) {
    if (wherefrom != ZLM_CALLBACK_MIP) return 0;
    return static_cast<remote_job_runner*>(handle)->at_callback();
}

// Runs on the job's thread inside the search: pauses here, with the search
// state intact, until the master decides.
int remote_job_runner::at_callback() {
    double t = 0.0;
    ZLMLgetdettime(env_, &t);
    std::unique_lock<std::mutex> lock(m_);
    if (ending_) return 1;
    const bool over_ticks = budget_ticks_ > 0.0 && t - from_ticks_ >= budget_ticks_;
    const bool over_time = budget_seconds_ > 0.0 && now_seconds() - from_seconds_ >= budget_seconds_;
    if (!over_ticks && !over_time) return 0;
    state_ = kJobPaused;
    cv_.notify_all();
    cv_.wait(lock, [this] { return state_ != kJobPaused; });
    if (ending_) return 1;
    ZLMLgetdettime(env_, &t);
    from_ticks_ = t;
    from_seconds_ = now_seconds();
    return 0;
}

int remote_job_runner::state() {
    std::lock_guard<std::mutex> lock(m_);
    return state_;
}

int remote_job_runner::finish() {
    if (joined_) return result_;
    thread_.join();
    joined_ = true;
    return result_;
}

void remote_job_runner::abort() {
    std::lock_guard<std::mutex> lock(m_);
    if (state_ == kJobFinished) return;
    ending_ = true;
    terminate_ = 1;
    if (state_ == kJobPaused) state_ = kJobRunning;
    cv_.notify_all();
}

int remote_job_runner::resume(double ticks, double seconds) {
    std::lock_guard<std::mutex> lock(m_);
    if (state_ != kJobPaused) return ZLMERR_BAD_ARGUMENT;
    budget_ticks_ = ticks;
    budget_seconds_ = seconds;
    state_ = kJobRunning;
    cv_.notify_all();
    return 0;
}

int remote_job_runner::stop(double grace) {
    abort();
    std::unique_lock<std::mutex> lock(m_);
    const bool ended = cv_.wait_for(lock, std::chrono::duration<double>(grace > 0.0 ? grace : 0.0),
                                    [this] { return state_ == kJobFinished; });
    lock.unlock();
    if (!ended) return ZLMERR_SYSCALL;
    finish();
    return 0;
}

}  // namespace zelmo
