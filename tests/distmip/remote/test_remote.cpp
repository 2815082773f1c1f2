// The remote layer end to end: the loader's roads, the codec's refusals,
// and one scenario (p0033 through a group of two workers, a job to its end,
// a paused job) run over every carrier a test can start on its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "distmip/distmip_test_paths.hpp"
#include "distmip/remote/call_codec.hpp"
#include "distmip/remote/remote_test_support.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/transport/transport.hpp"
#include "mip/search/tree_run.hpp"
#include "runtime/detclock.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

using namespace zelmo;

namespace {

// ---------------------------------------------------------------- loader

class ScopedTrace {
public:
    explicit ScopedTrace(const char* level) {
        const char* old = std::getenv("ORNA_ZELMO_REMOTE_OBJECT_TRACE");
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (level != nullptr) setenv("ORNA_ZELMO_REMOTE_OBJECT_TRACE", level, 1);
        else unsetenv("ORNA_ZELMO_REMOTE_OBJECT_TRACE");
    }
    ~ScopedTrace() {
        if (had_) setenv("ORNA_ZELMO_REMOTE_OBJECT_TRACE", old_.c_str(), 1);
        else unsetenv("ORNA_ZELMO_REMOTE_OBJECT_TRACE");
    }

private:
    bool had_ = false;
    std::string old_;
};

TEST(RemoteLoader, FindsTheOpenFunctionInTheProcessAndLoadsNothing) {
    remote_runtime* rt = nullptr;
    ASSERT_EQ(remote_runtime_load(&rt), 0);
    ASSERT_NE(rt, nullptr);
    EXPECT_NE(rt->open, nullptr);
    EXPECT_EQ(rt->library_count, 0);
    remote_runtime_unload(&rt);
    EXPECT_EQ(rt, nullptr);
    remote_runtime_unload(&rt);
    remote_runtime_unload(nullptr);
}

TEST(RemoteLoader, LibraryRoadFailures) {
    const std::string no_open = "-l=" + distmip_test::helper_path("libzelmo_fake_mpi.so");
    struct row {
        const char* what;
        std::string item;
        const char* trace;
        int expected;
        const char* printed;  // nullptr: nothing on standard error
    };
    const row rows[] = {
        {"missing library, trace off", "-l=zelmo_no_such_remote_library", nullptr, ZLMERR_DYNLOAD, nullptr},
        {"missing library, trace 0", "-l=zelmo_no_such_remote_library", "0", ZLMERR_DYNLOAD, nullptr},
        {"missing library, trace 1", "-l=zelmo_no_such_remote_library", "1", ZLMERR_DYNLOAD,
         "Could not load library libzelmo1270remote.so: -12"},
        {"library without the function", no_open, "99", ZLMERR_DYNFUNC, "Library '"},
        {"path too long", "-l=" + std::string(1100, 'x'), "1", ZLMERR_DYNLOAD, ": -11"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ScopedTrace trace(r.trace);
        const char* items[] = {"-x=passed over", r.item.c_str()};
        remote_runtime* rt = nullptr;
        testing::internal::CaptureStderr();
        const int st = remote_runtime_load_items(2, items, 0, &rt);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(st, r.expected);
        EXPECT_EQ(rt, nullptr);
        if (r.printed == nullptr) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(r.printed), std::string::npos) << err;
            EXPECT_NE(err.find("ZELMO REMOTE OBJECT ["), std::string::npos) << err;
        }
    }
}

// ---------------------------------------------------------------- codec

TEST(RemoteCodec, ReaderRefusesWhatThePayloadCannotHold) {
    remote_writer w;
    w.put_int(7);
    w.put_string("abc");
    w.put_doubles(2, std::vector<double>{1.5, -2.0}.data());
    ASSERT_EQ(w.status(), 0);
    const auto* bytes = static_cast<const unsigned char*>(w.data());
    const std::uint64_t n = static_cast<std::uint64_t>(w.length());
    {
        remote_reader r(bytes, n);
        char s[16];
        bool null = true;
        EXPECT_EQ(r.get_int(), 7);
        r.get_string(s, sizeof s, &null);
        EXPECT_STREQ(s, "abc");
        EXPECT_FALSE(null);
        const std::int64_t c = r.get_count(10, 8);
        double v[2] = {0, 0};
        r.get_doubles(c, v);
        EXPECT_EQ(c, 2);
        EXPECT_EQ(v[1], -2.0);
        EXPECT_TRUE(r.ok_at_end());
    }
    // Every truncation is refused, never read past.
    for (std::uint64_t cut = 0; cut < n; ++cut) {
        std::vector<unsigned char> part(bytes, bytes + cut);
        remote_reader r(part.data(), cut);
        char s[16];
        bool null = false;
        r.get_int();
        r.get_string(s, sizeof s, &null);
        double v[2];
        r.get_doubles(r.get_count(10, 8), v);
        EXPECT_FALSE(r.ok_at_end()) << cut;
    }
    // A string longer than the room, and a count larger than the payload.
    std::vector<unsigned char> bad(bytes, bytes + n);
    remote_reader r1(bad.data(), n);
    char tiny[3];
    bool null = false;
    r1.get_int();
    r1.get_string(tiny, sizeof tiny, &null);
    EXPECT_TRUE(r1.bad());
    bad[4 + 8 + 3 + 7] = 0x7f;  // the array count's low byte
    remote_reader r2(bad.data(), n);
    char s[16];
    r2.get_int();
    r2.get_string(s, sizeof s, &null);
    r2.get_count(std::int64_t{1} << 40, 8);
    EXPECT_TRUE(r2.bad());
}

// ---------------------------------------------------------------- carriers

using remote_test::in_process_worker;
using remote_test::model_image;
using remote_test::open_in_process;
using remote_test::worker_path;

std::string p0033_path() { return remote_test::miplib_path("p0033"); }

std::string make_token(const char* text, mode_t mode) {
    char name[] = "/tmp/zelmo_remote_token_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    const ssize_t n = write(fd, text, std::strlen(text));
    (void)n;
    close(fd);
    chmod(name, mode);
    return name;
}

// Starts a listening worker on a free port, read back from its stderr.
int start_listener(const std::string& token, bool once, std::vector<pid_t>* listeners) {
    int err[2];
    if (pipe(err) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        const std::string exe = worker_path();
        const std::string tok = "-tokenfile=" + token;
        execl(exe.c_str(), exe.c_str(), "-listen=127.0.0.1:0", tok.c_str(), once ? "-once" : nullptr,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    listeners->push_back(pid);
    std::string text;
    char c;
    while (read(err[0], &c, 1) == 1 && c != '\n') text += c;
    close(err[0]);
    const auto at = text.find("port ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 5);
}


enum class carrier { kInProcess, kProcess, kTcp };

class RemoteScenario : public testing::TestWithParam<carrier> {
protected:
    void SetUp() override {
        if (access(p0033_path().c_str(), R_OK) != 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
        ASSERT_TRUE(load_image(&model_));
    }
    void TearDown() override {
        for (auto& e : envs_)
            if (e != nullptr) ZLMcloseZELMO(&e);
        for (auto& w : in_process_) {
            if (w.server.joinable()) w.server.join();
        }
        for (pid_t pid : listeners_) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!token_.empty()) std::remove(token_.c_str());
    }

    ZLMENVptr open_one(int* status) {
        switch (GetParam()) {
            case carrier::kInProcess: {
                in_process_.emplace_back();
                return open_in_process(&in_process_.back(), status);
            }
            case carrier::kProcess: {
                std::string exe = worker_path();
                char* argv[] = {exe.data(), const_cast<char*>("-stdio")};
                return ZLMopenZELMOremote("processtransport", 2, argv, status);
            }
            case carrier::kTcp: {
                if (token_.empty()) token_ = make_token("a-token-of-this-test-0123456789\n", 0600);
                const int port = start_listener(token_, true, &listeners_);
                std::string addr = "-address=127.0.0.1:" + std::to_string(port);
                std::string tok = "-tokenfile=" + token_;
                char* argv[] = {addr.data(), tok.data(), const_cast<char*>("tcpiptransport")};
                return ZLMopenZELMOremote("tcpiptransport", 3, argv, status);
            }
        }
        return nullptr;
    }

    model_image model_;
    std::vector<ZLMENVptr> envs_;
    std::vector<in_process_worker> in_process_;
    std::vector<pid_t> listeners_;
    std::string token_;
};

TEST_P(RemoteScenario, TwoWorkersSolveP0033AndPauseAJob) {
    in_process_.reserve(2);
    std::vector<ZLMLPptr> lps;
    for (int i = 0; i < 2; ++i) {
        int st = -1;
        ZLMENVptr e = open_one(&st);
        ASSERT_NE(e, nullptr) << st;
        envs_.push_back(e);
        ASSERT_EQ(ZLMLsetintparam(e, ZLM_PARAM_THREADS, 1), 0);
        ZLMLPptr lp = ZLMLcreateprob(e, &st, "p0033");
        ASSERT_NE(lp, nullptr) << st;
        lps.push_back(lp);
        // One problem per remote environment.
        EXPECT_EQ(ZLMLcreateprob(e, &st, "second"), nullptr);
        EXPECT_EQ(st, ZLMERR_MULTIPLE_PROBS_IN_REMOTE_ENVIRONMENT);
    }
    remote_group* group = nullptr;
    ASSERT_EQ(remote_group_create(&group, 2, envs_.data()), 0);
    ASSERT_EQ(remote_group_readcopyprob(group, "p0033.sav", model_.sav.data(),
                                        static_cast<std::int64_t>(model_.sav.size()), "SAV"),
              0);
    ASSERT_EQ(remote_group_setintparam(group, ZLM_PARAM_RANDOMSEED, 7), 0);
    remote_group_free(&group);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(ZLMLgetnumrows(envs_[0], lps[0]), 16);

    // Worker 0: a job to its end.
    remote_job* job = nullptr;
    ASSERT_EQ(remote_mipopt_start(envs_[0], lps[0], &job), 0);
    ASSERT_EQ(remote_job_finish(&job), 0);
    EXPECT_EQ(job, nullptr);
    EXPECT_EQ(ZLMLgetstat(envs_[0], lps[0]), ZLMMIP_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZLMLgetobjval(envs_[0], lps[0], &obj), 0);
    EXPECT_NEAR(obj, 3089.0, 1e-6);
    std::vector<double> x(33);
    ASSERT_EQ(ZLMLgetx(envs_[0], lps[0], x.data(), 0, 32), 0);
    const auto answer = miptest::mip_check_answer(model_.env, model_.lp, x, 3089.0, 0);
    EXPECT_TRUE(answer.ok) << answer.fault;
    EXPECT_EQ(ZLMLgetx(envs_[0], lps[0], x.data(), 0, 33), ZLMERR_INDEX_RANGE);

    // Worker 1: paused at a small tick budget, then cutoff, resume, stop.
    ASSERT_EQ(remote_set_job_budget(envs_[1], 1e-9, 0.0), 0);
    ASSERT_EQ(remote_mipopt_start(envs_[1], lps[1], &job), 0);
    int state = 1;
    for (int spin = 0; spin < 200000 && state == 1; ++spin) ASSERT_EQ(remote_job_poll(job, &state), 0);
    ASSERT_EQ(state, 2);
    mip_async_progress p{};
    EXPECT_EQ(remote_job_progress(envs_[1], job, &p), 0);
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(remote_job_set_cutoff(envs_[1], job, 3089.0), 0);
    EXPECT_EQ(remote_job_resume(envs_[1], job, 1e-9, 0.0), 0);
    EXPECT_EQ(remote_job_stop(envs_[1], job, 100.0), 0);
    ASSERT_EQ(remote_job_poll(job, &state), 0);
    EXPECT_EQ(state, 0);
    remote_job_finish(&job);

    for (std::size_t i = 0; i < envs_.size(); ++i) {
        EXPECT_EQ(ZLMLfreeprob(envs_[i], &lps[i]), 0);
        EXPECT_EQ(ZLMcloseZELMO(&envs_[i]), 0);
    }
}

// A job whose search runs on two threads pauses at its tick budget all
// along its tree: the search's workers count on counters of their own, and
// the job read the environment's, which stood still until the search ended,
// so it paused only before the threads started and then ran to its end. The
// clock the worker reports while paused moves with the job.
TEST_P(RemoteScenario, AJobOnTwoThreadsPausesAtItsTickBudget) {
    // lseu: a tree of some tens of nodes on two threads (p0033's is too
    // small to leave open nodes at a worker cycle).
    if (access(remote_test::miplib_path("lseu").c_str(), R_OK) != 0) GTEST_SKIP() << "needs lseu";
    model_image lseu;
    ASSERT_TRUE(load_image(&lseu, "lseu"));
    in_process_.reserve(1);
    int st = -1;
    ZLMENVptr e = open_one(&st);
    ASSERT_NE(e, nullptr) << st;
    envs_.push_back(e);
    ASSERT_EQ(ZLMLsetintparam(e, ZLM_PARAM_THREADS, 2), 0);
    ZLMLPptr lp = ZLMLcreateprob(e, &st, "lseu");
    ASSERT_NE(lp, nullptr) << st;
    remote_group* group = nullptr;
    ASSERT_EQ(remote_group_create(&group, 1, envs_.data()), 0);
    ASSERT_EQ(remote_group_readcopyprob(group, "lseu.sav", lseu.sav.data(),
                                        static_cast<std::int64_t>(lseu.sav.size()), "SAV"),
              0);
    remote_group_free(&group);
    double start = -1.0;
    ASSERT_EQ(ZLMLgetdettime(e, &start), 0);
    ASSERT_EQ(remote_set_job_budget(e, 0.05, 0.0), 0);
    remote_job* job = nullptr;
    ASSERT_EQ(remote_mipopt_start(e, lp, &job), 0);
    // Paused at every budget and resumed with the same: the job pauses
    // all along its tree, not only before the threads start.
    int pauses = 0;
    double last = start, first = start;
    int state = 1;
    while (pauses < 100000) {
        // Polls for a minute at most: a loaded machine slows the job, and
        // a job that never leaves the running state fails below.
        state = 1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (state == 1 && std::chrono::steady_clock::now() < until) ASSERT_EQ(remote_job_poll(job, &state), 0);
        if (state != 2) break;
        ++pauses;
        double paused = -1.0;
        ASSERT_EQ(ZLMLgetdettime(e, &paused), 0);
        EXPECT_GE(paused, last);
        if (pauses == 1) first = paused;
        last = paused;
        ASSERT_EQ(remote_job_resume(e, job, 0.05, 0.0), 0);
    }
    EXPECT_EQ(state, 0);
    // The root alone took one pause when the job read the stale counter;
    // the tree's nodes give several, and the clock read while paused moves.
    EXPECT_GE(pauses, 3);
    EXPECT_GT(last, first);
    ASSERT_EQ(remote_job_finish(&job), 0);
    EXPECT_EQ(ZLMLgetstat(e, lp), ZLMMIP_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZLMLgetobjval(e, lp, &obj), 0);
    EXPECT_NEAR(obj, 1120.0, 1e-6);
    EXPECT_EQ(ZLMLfreeprob(e, &lp), 0);
    EXPECT_EQ(ZLMcloseZELMO(&envs_[0]), 0);
}

// ---------------------------------------------------------------- a job on two threads, stopped at a pause

// One thread's batches held back by a short sleep each: the other runs
// ahead of it, or behind, as a loaded machine would have it.
std::atomic<int> g_slow_thread{-1};
void slow_batches(int thread) {
    if (thread == g_slow_thread.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

struct stopped_job {
    std::vector<long long> paused_nodes;  // the progress record's count at each pause
    std::vector<long long> paused_left;
    long long nodes = -1;
    int stat = -1;
    double ticks = -1.0;
};

// A job on two threads in a worker of this process, paused at every tick
// budget and resumed, stopped by the master at pause stop_at, with thread
// slow's batches held back.
void run_stopped_job(const model_image& img, const char* name, int slow, int stop_at, stopped_job* out) {
    g_slow_thread.store(slow);
    bc_test_worker_pause = slow_batches;
    in_process_worker w;
    int st = -1;
    ZLMENVptr e = open_in_process(&w, &st);
    ASSERT_NE(e, nullptr) << st;
    ASSERT_EQ(ZLMLsetintparam(e, ZLM_PARAM_THREADS, 2), 0);
    ZLMLPptr lp = ZLMLcreateprob(e, &st, name);
    ASSERT_NE(lp, nullptr) << st;
    remote_group* group = nullptr;
    ASSERT_EQ(remote_group_create(&group, 1, &e), 0);
    ASSERT_EQ(remote_group_readcopyprob(group, "model.sav", img.sav.data(),
                                        static_cast<std::int64_t>(img.sav.size()), "SAV"),
              0);
    remote_group_free(&group);
    ASSERT_EQ(remote_set_job_budget(e, 0.05, 0.0), 0);
    remote_job* job = nullptr;
    ASSERT_EQ(remote_mipopt_start(e, lp, &job), 0);
    int state = 1;
    for (int pauses = 1;; ++pauses) {
        state = 1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (state == 1 && std::chrono::steady_clock::now() < until) ASSERT_EQ(remote_job_poll(job, &state), 0);
        if (state != 2) break;
        mip_async_progress p{};
        ASSERT_EQ(remote_job_progress(e, job, &p), 0);
        out->paused_nodes.push_back(p.nodes);
        out->paused_left.push_back(p.nodes_left);
        if (pauses == stop_at) {
            ASSERT_EQ(remote_job_stop(e, job, 100.0), 0);
            ASSERT_EQ(remote_job_poll(job, &state), 0);
            break;
        }
        ASSERT_EQ(remote_job_resume(e, job, 0.05, 0.0), 0);
    }
    EXPECT_EQ(state, 0);
    ASSERT_EQ(remote_job_finish(&job), 0);
    out->stat = ZLMLgetstat(e, lp);
    out->nodes = ZLMLgetnodecnt(e, lp);
    EXPECT_EQ(ZLMLgetdettime(e, &out->ticks), 0);
    EXPECT_EQ(ZLMLfreeprob(e, &lp), 0);
    EXPECT_EQ(ZLMcloseZELMO(&e), 0);
    if (w.server.joinable()) w.server.join();
    bc_test_worker_pause = nullptr;
}

// A job on two threads pauses where every run pauses: its first thread
// decides the pause in its turn, and the pause waits for the other to end
// the batch it runs. It paused at once, while the other thread's batch ran
// on, so where the master's stop caught that batch, and with it the job's
// node count, went with the threads' timing (a distributed run on workers
// of two threads did not repeat its node count).
TEST(RemoteJobOnTwoThreads, StopsAtAPauseWhereEveryRunStops) {
    const char* name = "p0201";
    if (access(remote_test::miplib_path(name).c_str(), R_OK) != 0) GTEST_SKIP() << "needs " << name;
    model_image img;
    ASSERT_TRUE(load_image(&img, name));
    // Pauses the job reaches before its tree closes (four since nodes inside
    // a dive separate no cuts).
    for (int stop_at : {2, 3, 4}) {
        SCOPED_TRACE("stopped at pause " + std::to_string(stop_at));
        stopped_job first;
        run_stopped_job(img, name, 0, stop_at, &first);
        ASSERT_EQ(static_cast<int>(first.paused_nodes.size()), stop_at) << "the job ended before that pause";
        EXPECT_TRUE(first.stat == ZLMMIP_ABORT_FEAS || first.stat == ZLMMIP_ABORT_INFEAS) << first.stat;
        for (int slow : {1, -1}) {
            SCOPED_TRACE("thread held back " + std::to_string(slow));
            stopped_job again;
            run_stopped_job(img, name, slow, stop_at, &again);
            EXPECT_EQ(again.paused_nodes, first.paused_nodes);
            EXPECT_EQ(again.paused_left, first.paused_left);
            EXPECT_EQ(again.stat, first.stat);
            EXPECT_EQ(again.nodes, first.nodes);
            EXPECT_EQ(again.ticks, first.ticks);
        }
    }
}

void count_text(void* handle, const char*) { ++*static_cast<int*>(handle); }

// The texts a worker writes while its job's search runs on two threads are
// stamped with the clock the search's threads count on: what the master
// hands on up to the count a job paused at is what the worker wrote by
// then. The stamps read the environment's own counter, which stands still
// from the threads' start to the search's end, so every line of the tree's
// log came before any count the tree reached, and a record stopped at such
// a count let through lines written long after it.
TEST(RemoteJobOnTwoThreads, TextsWrittenAfterAPauseAreStampedAfterIt) {
    const char* name = "p0201";
    if (access(remote_test::miplib_path(name).c_str(), R_OK) != 0) GTEST_SKIP() << "needs " << name;
    model_image img;
    ASSERT_TRUE(load_image(&img, name));
    in_process_worker w;
    int st = -1;
    ZLMENVptr e = open_in_process(&w, &st);
    ASSERT_NE(e, nullptr) << st;
    ASSERT_EQ(ZLMLsetintparam(e, ZLM_PARAM_THREADS, 2), 0);
    // A node line for every node.
    ASSERT_EQ(ZLMLsetintparam(e, ZLM_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_EQ(ZLMLsetlongparam(e, ZLM_PARAM_MIPINTERVAL, 1), 0);
    ZLMLPptr lp = ZLMLcreateprob(e, &st, name);
    ASSERT_NE(lp, nullptr) << st;
    remote_group* group = nullptr;
    ASSERT_EQ(remote_group_create(&group, 1, &e), 0);
    ASSERT_EQ(remote_group_readcopyprob(group, "model.sav", img.sav.data(),
                                        static_cast<std::int64_t>(img.sav.size()), "SAV"),
              0);
    remote_group_free(&group);
    ZLMCHANNELptr results = nullptr;
    ASSERT_EQ(ZLMLgetchannels(e, &results, nullptr, nullptr, nullptr), 0);
    int delivered = 0;
    ASSERT_EQ(ZLMLaddfuncdest(e, results, &delivered, count_text), 0);
    ASSERT_EQ(remote_hold_messages(e, 1), 0);
    ASSERT_EQ(remote_set_job_budget(e, 0.05, 0.0), 0);
    remote_job* job = nullptr;
    ASSERT_EQ(remote_mipopt_start(e, lp, &job), 0);
    // Resumed until a pause past the tree's first nodes: the clock read
    // there first is the one the job paused at.
    int state = 1;
    double paused_at = -1.0;
    std::int64_t held_then = -1;
    for (int pauses = 0; pauses < 100000; ++pauses) {
        state = 1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (state == 1 && std::chrono::steady_clock::now() < until) ASSERT_EQ(remote_job_poll(job, &state), 0);
        ASSERT_EQ(state, 2) << "the job ended before its tree's first nodes";
        mip_async_progress p{};
        ASSERT_EQ(ZLMLgetdettime(e, &paused_at), 0);
        ASSERT_EQ(remote_job_progress(e, job, &p), 0);
        if (p.nodes >= 10) {
            held_then = remote_held_messages(e);
            break;
        }
        ASSERT_EQ(remote_job_resume(e, job, 0.05, 0.0), 0);
    }
    ASSERT_GT(held_then, 0);
    ASSERT_EQ(remote_job_resume(e, job, 0.0, 0.0), 0);
    while (state != 0) ASSERT_EQ(remote_job_poll(job, &state), 0);
    ASSERT_EQ(remote_job_finish(&job), 0);
    EXPECT_EQ(ZLMLgetstat(e, lp), ZLMMIP_OPTIMAL);
    // The tree went on after the pause and wrote more.
    const std::int64_t held_at_end = remote_held_messages(e);
    ASSERT_GT(held_at_end, held_then + 10);
    remote_release_messages(e, clk_count_from_ticks(paused_at), 1);
    EXPECT_GT(delivered, 0);
    EXPECT_LE(delivered, held_then) << "texts written after the pause at " << paused_at << " ticks came before it";
    EXPECT_EQ(remote_held_messages(e), held_at_end - delivered);
    EXPECT_EQ(remote_hold_messages(e, 0), 0);
    EXPECT_EQ(delivered, held_at_end);
    EXPECT_EQ(ZLMLdelfuncdest(e, results, &delivered, count_text), 0);
    EXPECT_EQ(ZLMLfreeprob(e, &lp), 0);
    EXPECT_EQ(ZLMcloseZELMO(&e), 0);
    if (w.server.joinable()) w.server.join();
}

INSTANTIATE_TEST_SUITE_P(Carriers, RemoteScenario,
                         testing::Values(carrier::kInProcess, carrier::kProcess, carrier::kTcp),
                         [](const testing::TestParamInfo<carrier>& i) {
                             return i.param == carrier::kInProcess ? std::string("InProcess")
                                    : i.param == carrier::kProcess ? std::string("Process")
                                                                   : std::string("TcpIp");
                         });

// ---------------------------------------------------------------- faults

// Bad requests end the worker's connection with 1812; it never waits on.
TEST(RemoteServe, MalformedRequestsEndTheConnection) {
    struct row {
        const char* what;
        std::uint32_t call;
        std::vector<unsigned char> payload;
    };
    const row rows[] = {
        {"unknown call", 9999, {}},
        {"truncated int parameter", kCallSetInt, {0, 0, 4}},
        {"trailing bytes", kCallGetStat, {1}},
        {"string longer than the payload", kCallSetStr, {0, 0, 4, 0x1b, 0, 0, 0, 0, 0, 0, 0, 99, 'a'}},
        {"negative byte run", kCallReadCopyProb, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                  0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                  0xff, 0xff, 0xff, 0xfe}},
        {"bound count past the payload", kCallChgBds, {0, 0, 0, 0, 0x10, 0, 0, 0}},
        {"row array past the payload", kCallAddRows,
         {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}},
        {"names of rows that are not there", kCallAddUserCuts,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"grab with a negative room", kCallGrabNodes,
         {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"channel watch with trailing bytes", kCallWatchChannel, {0, 0, 0, 0, 0, 0, 0, 1, 9}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        transport* worker = nullptr;
        ASSERT_EQ(remote_fd_carrier(fds[1], fds[1], 1, &worker), 0);
        int served = 0;
        std::thread server([&] { served = remote_serve(worker); });
        ASSERT_EQ(frame_send_fd(fds[0], r.call, r.payload.data(), r.payload.size()), 0);
        server.join();
        EXPECT_EQ(served, ZLMERR_PROTOCOL);
        // Its last word says so, for a master on a carrier without an end.
        frame_buffer said{};
        std::uint32_t kind = 0;
        EXPECT_EQ(frame_recv_fd(fds[0], kFrameMaxDefault, 1000, &kind, &said), 0);
        EXPECT_EQ(kind, kRemoteRefused);
        frame_buffer_free(&said);
        transport_close(&worker);
        close(fds[0]);
    }
}

TEST(RemoteServe, ADeadPeerGives1813AndNoHang) {
    in_process_worker w;
    int st = -1;
    ZLMENVptr e = open_in_process(&w, &st);
    ASSERT_NE(e, nullptr);
    ZLMLPptr lp = ZLMLcreateprob(e, &st, "x");
    ASSERT_NE(lp, nullptr);
    // The worker's side goes away: shut the socket under both.
    shutdown(w.master_fd, SHUT_RDWR);
    w.server.join();
    EXPECT_EQ(w.served, ZLMERR_SYSCALL);
    double v = 0.0;
    EXPECT_EQ(ZLMLgetobjval(e, lp, &v), ZLMERR_SYSCALL);
    EXPECT_EQ(ZLMLgetdettime(e, &v), ZLMERR_SYSCALL);
    EXPECT_EQ(ZLMcloseZELMO(&e), 0);
    EXPECT_EQ(e, nullptr);
}

TEST(RemoteTcp, WrongTokenIsRefusedAndTheWorkerServesTheNextMaster) {
    std::vector<pid_t> pids;
    const std::string good = make_token("the-right-token-0123456789abcdef\n", 0600);
    const std::string bad = make_token("a-wrong-token-0123456789abcdefgh\n", 0600);
    const int port = start_listener(good, false, &pids);
    ASSERT_GT(port, 0);
    std::string addr = "-address=127.0.0.1:" + std::to_string(port);
    for (const std::string* tok : {&bad, &good}) {
        std::string item = "-tokenfile=" + *tok;
        char* argv[] = {addr.data(), item.data()};
        int st = 0;
        ZLMENVptr e = ZLMopenZELMOremote("tcpiptransport", 2, argv, &st);
        if (tok == &bad) {
            // Refused, which is not a connection that failed (1813).
            EXPECT_EQ(e, nullptr);
            EXPECT_EQ(st, ZLMERR_PROTOCOL);
        } else {
            ASSERT_NE(e, nullptr) << st;
            int v = -1;
            EXPECT_EQ(ZLMLgetintparam(e, ZLM_PARAM_THREADS, &v), 0);
            EXPECT_EQ(ZLMcloseZELMO(&e), 0);
        }
    }
    for (pid_t pid : pids) {
        kill(pid, SIGTERM);
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::remove(good.c_str());
    std::remove(bad.c_str());
}

TEST(RemoteTcp, WorkerWithoutAPrivateTokenFileExitsWithAnError) {
    const std::string open_token = make_token("a-token-others-may-read-0123456\n", 0644);
    const std::string exe = worker_path();
    const std::string with_open = "-tokenfile=" + open_token;
    const std::vector<std::vector<std::string>> runs = {
        {exe, "-listen=127.0.0.1:0"},
        {exe, "-listen=127.0.0.1:0", with_open},
        {exe, "-listen=127.0.0.1:0", "-tokenfile=/nonexistent/zelmo-token"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.back());
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (const auto& a : run) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 0);
        EXPECT_NE(WEXITSTATUS(status), 127);
    }
    std::remove(open_token.c_str());
}

// An MPI worker serves only from a rank other than 0, and needs a library:
// run alone (a singleton, rank 0) or without MPI it exits with an error.
TEST(RemoteMpiWorker, RankZeroAndAMissingLibraryEndWithAnError) {
    const std::string exe = worker_path();
    struct row {
        const char* what;
        std::vector<std::string> args;
        bool needs_mpi;
    };
    const row rows[] = {
        {"a singleton is rank 0", {exe, "-mpi"}, true},
        {"no such library", {exe, "-mpi", "-mpilib=/nonexistent/libnompi.so"}, false},
        {"a bad stop tag", {exe, "-mpi", "-tag=x"}, false},
    };
    const bool have_mpi = access("/usr/lib/x86_64-linux-gnu/libmpi.so.40", R_OK) == 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.needs_mpi && !have_mpi) continue;
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (const auto& a : r.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
            setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
            // Open MPI's own allocations outlive it; under AddressSanitizer
            // their leak report would replace the exit status.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

TEST(RemoteOpen, UnknownProgramAndBadTransportFailAtOpen) {
    int st = 0;
    char* argv[] = {const_cast<char*>("/nonexistent/zelmo-worker"), const_cast<char*>("-stdio")};
    // Each with the code of its cause: a program that cannot be started,
    // a transport that does not exist.
    EXPECT_EQ(ZLMopenZELMOremote("processtransport", 2, argv, &st), nullptr);
    EXPECT_EQ(st, ZLMERR_FAIL_OPEN_READ);
    EXPECT_EQ(ZLMopenZELMOremote("carrierpigeon", 2, argv, &st), nullptr);
    EXPECT_EQ(st, ZLMERR_UNSUPPORTED_OPERATION);
}

}  // namespace
