#include "distmip/remote/job_runner.hpp"

#include <chrono>

#include "mip/search/search.hpp"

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
    clock_ = t;
    from_seconds_ = now_seconds();
    // A continued job goes on with the search it paused in, whose node
    // count goes on too; a job on a newly loaded node starts a new search.
    from_nodes_ = ZLMLgetnodecnt(env_, lp_);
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
    note_clock();
    std::lock_guard<std::mutex> lock(m_);
    result_ = st;
    state_ = kJobFinished;
    cv_.notify_all();
}

int remote_job_runner::info_callback(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    auto* job = static_cast<remote_job_runner*>(handle);
    if (wherefrom != ZLM_CALLBACK_MIP) {
        // The root's cut rounds and probing report here too, long before
        // the first node: the clock the master reads moves on with them.
        job->note_clock();
        return 0;
    }
    long long nodes = 0, left = 0;
    if (ZLMLgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_NODE_COUNT_LONG, &nodes) != 0) nodes = 0;
    if (ZLMLgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_NODES_LEFT_LONG, &left) != 0) left = 0;
    return job->at_callback(nodes, left);
}

void remote_job_runner::note_clock() {
    double t = 0.0;
    if (ZLMLgetdettime(env_, &t) != 0) return;
    std::lock_guard<std::mutex> lock(m_);
    if (t > clock_) clock_ = t;
}

double remote_job_runner::clock() {
    std::lock_guard<std::mutex> lock(m_);
    return clock_;
}

double remote_job_runner::paused_clock(double own) {
    std::lock_guard<std::mutex> lock(m_);
    if (state_ != kJobPaused) return clock_;
    if (paused_base_ < 0.0) {
        paused_base_ = own;
        paused_from_ = clock_;
    }
    const double t = paused_from_ + (own > paused_base_ ? own - paused_base_ : 0.0);
    if (t > clock_) clock_ = t;
    return clock_;
}

// Runs on the job's thread inside the search: pauses here, with the search
// state intact, until the master decides. A job pauses only once it has
// processed a node since it started or was last resumed, so every cycle
// moves the search on however short the budget: a continued job's set-up
// or a new node's root may use up a small budget on its own. A search with
// no open node left is about to end by itself and has nothing to share, so
// it runs on.
int remote_job_runner::at_callback(long long nodes, long long left) {
    double t = 0.0;
    const int clock_status = ZLMLgetdettime(env_, &t);
    std::unique_lock<std::mutex> lock(m_);
    if (clock_status == 0 && t > clock_) clock_ = t;
    if (ending_) return 1;
    // The count of a search the start did not see yet (the problem changed
    // since the last job) begins at 0.
    if (nodes < from_nodes_) from_nodes_ = 0;
    if (nodes <= from_nodes_ || left <= 0) return 0;
    const bool over_ticks = budget_ticks_ > 0.0 && t - from_ticks_ >= budget_ticks_;
    const bool over_time = budget_seconds_ > 0.0 && now_seconds() - from_seconds_ >= budget_seconds_;
    if (!over_ticks && !over_time) return 0;
    // A search on several threads calls here from its first worker's turn
    // while the others may still run their batches: the job pauses once
    // they have ended them, so that what the master reads of the paused job
    // and where a stop ends it are the same on every run.
    lock.unlock();
    bc_hold_search_workers();
    lock.lock();
    if (ending_) return 1;
    state_ = kJobPaused;
    paused_base_ = -1.0;
    cv_.notify_all();
    cv_.wait(lock, [this] { return state_ != kJobPaused; });
    if (ending_) return 1;
    ZLMLgetdettime(env_, &t);
    from_ticks_ = t;
    from_seconds_ = now_seconds();
    from_nodes_ = nodes;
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
    // The search reads the flag with atomic loads, outside this lock.
    __atomic_store_n(const_cast<int*>(&terminate_), 1, __ATOMIC_RELAXED);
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
