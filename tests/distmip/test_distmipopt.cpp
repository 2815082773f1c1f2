// ZLMSdistmipopt through its entry: the refusals before any worker opens,
// and whole runs over worker processes started from a machine list.
#include <gtest/gtest.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "api/dispatch.hpp"
#include "distmip/distmip_test_paths.hpp"
#include "distmip/run_limits.hpp"
#include "distmip/search/distmip.hpp"
#include "distmip/vmconfig.hpp"
#include "env/env.hpp"
#include "distmip/search/in_process_workers.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "zelmo/zelmo.h"

namespace {

std::string worker_path() {
    std::string p = distmip_test::helper_path("zelmo-worker");
    if (access(p.c_str(), X_OK) == 0) return p;
    const std::string dir = p.substr(0, p.rfind('/'));
    return dir.substr(0, dir.rfind('/') + 1) + "zelmo-worker";
}

std::string process_machines(int count) {
    std::string text = "<vmc>";
    for (int i = 0; i < count; ++i)
        text += "<machine><transport type='process'><cmdline><item value='" + worker_path() +
                "'/><item value='-stdio'/></cmdline></transport></machine>";
    return text + "</vmc>";
}

// A process machine whose worker is ended after the given seconds.
std::string dying_machine(const char* seconds) {
    return "<machine><transport type='process'><cmdline><item value='/usr/bin/timeout'/><item value='-s'/>"
           "<item value='KILL'/><item value='" + std::string(seconds) + "'/><item value='" + worker_path() +
           "'/><item value='-stdio'/></cmdline></transport></machine>";
}

std::string make_token() {
    char name[] = "/tmp/zelmo_distmipopt_token_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    const char text[] = "a-token-of-the-distributed-run-0123456789\n";
    const ssize_t n = write(fd, text, sizeof text - 1);
    (void)n;
    close(fd);
    chmod(name, 0600);
    return name;
}

// A worker listening on a free port for one master; the port is read back
// from its standard error.
int start_listener(const std::string& token, std::vector<pid_t>* pids) {
    int err[2];
    if (pipe(err) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        const std::string exe = worker_path();
        const std::string tok = "-tokenfile=" + token;
        execl(exe.c_str(), exe.c_str(), "-listen=127.0.0.1:0", tok.c_str(), "-once", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    pids->push_back(pid);
    std::string text;
    char c;
    while (read(err[0], &c, 1) == 1 && c != '\n') text += c;
    close(err[0]);
    const auto at = text.find("port ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 5);
}

bool no_child_left() {
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

void capture(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

class DistMipOpt : public testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_NE(env_, nullptr);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
        ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
        ZLMgetchannels(env_, &res, &warn, &err, &log);
        results_ = res;
        ZLMaddfuncdest(env_, results_, &log_, capture);
        lp_ = ZLMcreateprob(env_, &st, "small");
        // max x0 + 2 x1 + x2 with x0 + x1 + x2 <= 2.5, binaries and one integer.
        const double obj[] = {1, 2, 1}, lb[] = {0, 0, 0}, ub[] = {1, 1, 3};
        const char types[] = {'B', 'B', 'I'};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, lb, ub, types, nullptr), 0);
        const double rhs[] = {2.5};
        const char sense[] = {'L'};
        const int beg[] = {0}, ind[] = {0, 1, 2};
        const double val[] = {1, 1, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 3, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ZLMchgobjsen(env_, lp_, ZLM_MAX);
    }
    void TearDown() override {
        ZLMdelfuncdest(env_, results_, &log_, capture);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    bool load(const std::string& name) {
        const std::string path = zelmo::miptest::miplib_dir() + name + ".mps.gz";
        if (access(path.c_str(), R_OK) != 0) return false;
        return ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr) == 0;
    }
    // The distributed solve of the loaded model on in-process workers, its
    // log in log_.
    void solve_on_one_in_process_worker() { solve_on_in_process_workers(1); }
    void solve_on_in_process_workers(int count) {
        ASSERT_EQ(ZLMScopyvmconfig(env_, process_machines(count).c_str()), 0);
        log_.clear();
        int rc = -1;
        {
            distmip_test::in_process_workers w(count);
            ASSERT_TRUE(w.ok(count));
            zelmo::zlmenv* e = zelmo::api_resolve(env_);
            w.take_machines(static_cast<const zelmo::vmconfig*>(e->vm_config));
            rc = zelmo::distmip_optimize_on(e, reinterpret_cast<zelmo::zlmlp*>(lp_),
                                            static_cast<const zelmo::vmconfig*>(e->vm_config), w.set(), nullptr);
        }
        ASSERT_EQ(rc, 0) << log_;
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    ZLMCHANNELptr results_ = nullptr;
    std::string log_;
    // The time limits of the runs held to one, at this build's speed and
    // the machine's load.
    distmip_test::run_limits limits_;
};

// Every refusal comes before a remote opens: the machines here would fail
// to start if they were ever opened.
TEST_F(DistMipOpt, RefusalsBeforeAnyWorkerOpens) {
    EXPECT_EQ(ZLMSdistmipopt(nullptr, lp_), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(ZLMSdistmipopt(env_, lp_), ZLMERR_NULL_POINTER);  // no machine list
    ASSERT_EQ(ZLMScopyvmconfig(env_, "<vmc></vmc>"), 0);
    EXPECT_EQ(ZLMSdistmipopt(env_, lp_), ZLMERR_PARAM_TOO_SMALL);
    const std::string bad = "<vmc><machine><transport type='process'><cmdline><item value='/nonexistent/worker'/>"
                            "<item value='-stdio'/></cmdline></transport></machine></vmc>";
    ASSERT_EQ(ZLMScopyvmconfig(env_, bad.c_str()), 0);
    EXPECT_EQ(ZLMSdistmipopt(env_, nullptr), ZLMERR_NO_PROBLEM);
    struct row {
        int target;
        bool lp_only;
        int expected;
    };
    const row rows[] = {{2, false, ZLMERR_NOT_FOR_MIP}, {3, false, ZLMERR_BAD_ARGUMENT}, {0, true, ZLMERR_NOT_MIP}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.target);
        ZLMsetintparam(env_, ZLM_PARAM_OPTIMALITYTARGET, r.target);
        if (r.lp_only) {
            ASSERT_EQ(ZLMchgprobtype(env_, lp_, ZLMPROB_LP), 0);
        }
        EXPECT_EQ(ZLMSdistmipopt(env_, lp_), r.expected);
        EXPECT_TRUE(no_child_left());
    }
}

// Presolve solves the small model whole: the master solves it, and the
// workers it opened are closed after.
// A remote environment's tables have no distributed optimization.
TEST_F(DistMipOpt, RemoteEnvironmentHasNoSlot) {
    distmip_test::in_process_workers w(1);
    ASSERT_TRUE(w.ok(1));
    EXPECT_EQ(ZLMSdistmipopt(w.env(0), nullptr), ZLMERR_UNSUPPORTED_OPERATION);
}

// A machine's own settings reach its worker process when it opens: they
// went through the 32-bit entries, which a remote environment's tables do
// not fill, and every such machine failed the run with 1811.
TEST_F(DistMipOpt, AMachinesOwnSettingsReachItsWorkerProcess) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (!load("p0201")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string settled = "<machine><transport type='process'><cmdline><item value='" + worker_path() +
                                "'/><item value='-stdio'/></cmdline></transport><param name='threads' value='1'/></machine>";
    ASSERT_EQ(ZLMScopyvmconfig(env_, ("<vmc>" + settled + process_machines(1).substr(5)).c_str()), 0);
    ASSERT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x, 7615.0);
    EXPECT_TRUE(answer.ok) << answer.fault;
    EXPECT_TRUE(no_child_left());
}

TEST_F(DistMipOpt, WorkerProcessesSolveASmallModelAndP0033) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    ASSERT_EQ(ZLMScopyvmconfig(env_, process_machines(1).c_str()), 0);
    ASSERT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
    EXPECT_NEAR(z, 3.0, 1e-9);
    double bound = 0;
    ASSERT_EQ(ZLMgetbestobjval(env_, lp_, &bound), 0);
    EXPECT_NEAR(bound, 3.0, 1e-9);
    EXPECT_EQ(log_.find("Running distributed MIP"), std::string::npos) << log_;
    EXPECT_TRUE(no_child_left());
    if (!load("p0033")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (int machines : {1, 2}) {
        SCOPED_TRACE(machines);
        log_.clear();
        ASSERT_EQ(ZLMScopyvmconfig(env_, process_machines(machines).c_str()), 0);
        ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, machines == 1 ? ZLM_RAMPUP_AUTO : ZLM_RAMPUP_DYNAMIC);
        ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, machines == 1 ? 1e75 : 0.5);
        ASSERT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL) << log_;
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x, 3089.0, 0);
        EXPECT_TRUE(answer.ok) << answer.fault;
        const std::string line = machines == 1 ? "Running distributed MIP on 1 solver.\n"
                                               : "Running distributed MIP on 2 solvers.\n";
        EXPECT_NE(log_.find(line), std::string::npos) << log_;
        EXPECT_TRUE(no_child_left());
        // The problem is read again, so that the next call runs again.
        ASSERT_TRUE(load("p0033"));
    }
}

TEST_F(DistMipOpt, TcpWorkersSolveP0033) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (!load("p0033")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string token = make_token();
    std::vector<pid_t> pids;
    std::string text = "<vmc>";
    for (int i = 0; i < 2; ++i) {
        const int port = start_listener(token, &pids);
        ASSERT_GT(port, 0);
        text += "<machine><transport type='TCP/IP'><address host='127.0.0.1' port='" + std::to_string(port) +
                "'/><cmdline><item value='-tokenfile=" + token + "'/></cmdline></transport></machine>";
    }
    text += "</vmc>";
    ASSERT_EQ(ZLMScopyvmconfig(env_, text.c_str()), 0);
    EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL) << log_;
    std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x, 3089.0, 0);
    EXPECT_TRUE(answer.ok) << answer.fault;
    // Each listener served its one master and ended.
    for (pid_t pid : pids) {
        int st = 0;
        EXPECT_EQ(waitpid(pid, &st, 0), pid);
    }
    std::remove(token.c_str());
}

// Workers that die under a run: in the race the dead one is left out and
// the others answer; a lone worker dying in the tree search ends the run at
// its next poll as a failed one (109 with what it had found, 110 without),
// never hanging and never optimal; the run had failed with 1813 and
// reported nothing it had found.
TEST_F(DistMipOpt, AWorkerThatDiesIsNoticed) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (access("/usr/bin/timeout", X_OK) != 0) GTEST_SKIP() << "no timeout program";
    if (!load("misc07")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(ZLMScopyvmconfig(env_, ("<vmc>" + dying_machine("1") + "</vmc>").c_str()), 0);
    ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DISABLED);
    EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
    const int lone = ZLMgetstat(env_, lp_);
    EXPECT_TRUE(lone == ZLMMIP_FAIL_FEAS || lone == ZLMMIP_FAIL_INFEAS) << lone << "\n" << log_;
    if (lone == ZLMMIP_FAIL_FEAS) {
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x);
        EXPECT_TRUE(answer.ok) << answer.fault;
    }
    EXPECT_TRUE(no_child_left());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 30.0);
    // In the race: the other worker answers alone.
    ASSERT_TRUE(load("misc07"));
    log_.clear();
    ASSERT_EQ(ZLMScopyvmconfig(env_, ("<vmc>" + dying_machine("1") + process_machines(1).substr(5)).c_str()), 0);
    ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_AUTO);
    ASSERT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL) << log_;
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
    EXPECT_NEAR(z, 2810.0, 1e-6);
    EXPECT_TRUE(no_child_left());
}

// A process machine whose worker stops (SIGSTOP) after the given seconds
// without closing its pipes, or with signal "KILL" is killed then, its
// pipes closing: a script that arranges the signal and becomes the worker.
std::string stopping_machine(const char* seconds, std::string* script_path, const char* signal = "STOP") {
    char name[] = "/tmp/zelmo_distmipopt_stop_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    const std::string text = "#!/bin/sh\n( sleep " + std::string(seconds) +
                             "; kill -" + signal + " $$ ) </dev/null >/dev/null 2>&1 &\nexec " + worker_path() +
                             " -stdio\n";
    const ssize_t n = write(fd, text.data(), text.size());
    (void)n;
    close(fd);
    chmod(name, 0700);
    *script_path = name;
    return "<machine><transport type='process'><cmdline><item value='" + std::string(name) +
           "'/></cmdline></transport></machine>";
}

std::string tcp_machine(int port, const std::string& token) {
    return "<machine><transport type='TCP/IP'><address host='127.0.0.1' port='" + std::to_string(port) +
           "'/><cmdline><item value='-tokenfile=" + token + "'/></cmdline></transport></machine>";
}

// A port whose socket listens and is never read: the kernel takes the
// connection, nobody answers it.
int mute_listener(int* fd_out) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    *fd_out = fd;
    return ntohs(a.sin_port);
}

// A worker that stops answering without closing its connection, or a peer
// that takes the connection and never replies, cannot hold the master past
// its time limit: the master counts it as lost once the limit and a short
// grace have passed, and the run ends with the time limit's status and
// what the other workers found by then. pk1 runs far longer than the 3 s
// limit, and a live worker finds its first solutions within a second.
// In the tree search the master drops the stopped worker once it has let
// its reply bound pass (half a second at this limit), hands its work to
// the live one and the search goes on to the limit: pk1 ended at 18 (the
// optimum is 11) when the live worker sat at its first pause after the
// stop until the limit. The limit, the stop and the margin are those of an
// optimized build on an idle machine, stretched by this build's speed and
// the load: fixed, they failed under the thread checker with the
// distributed suite run six tests at a time on one processor. Each case
// is a test of its own: every run takes its whole limit, which the speed
// and the load stretch together (under the thread checker with six tests
// on one processor, from 3 s to 72 s and more), and four such runs in one
// test passed ctest's 300 s.
struct silent_worker_case {
    const char* what;
    int kind;  // 0 a stopped process worker, 1 a stopped TCP/IP worker, 2 a mute TCP/IP peer
    int rampup;
    double below;  // the incumbent the run must beat (0: none asked)
};

const silent_worker_case kSilentWorkerCases[] = {
    {"StoppedProcessWorkerInTheRace", 0, ZLM_RAMPUP_AUTO, 0.0},
    {"StoppedProcessWorkerInTheTreeSearch", 0, ZLM_RAMPUP_DISABLED, 18.0},
    {"StoppedTcpWorker", 1, ZLM_RAMPUP_DISABLED, 18.0},
    {"MuteTcpPeer", 2, ZLM_RAMPUP_AUTO, 0.0},
};

class DistMipOptSilentWorker : public DistMipOpt, public testing::WithParamInterface<silent_worker_case> {};

TEST_P(DistMipOptSilentWorker, CannotHoldTheTimeLimit) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (!load("pk1")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string token = make_token();
    const silent_worker_case& r = GetParam();
    std::vector<pid_t> pids;
    int mute = -1;
    std::string machine;
    std::string script;
    const double time_limit = limits_.limit(3.0);
    // The stop comes a third of the way to the limit.
    const double stop_after = time_limit / 3.0;
    if (r.kind == 0) machine = stopping_machine(std::to_string(stop_after).c_str(), &script);
    if (r.kind == 1) machine = tcp_machine(start_listener(token, &pids), token);
    if (r.kind == 2) machine = tcp_machine(mute_listener(&mute), token);
    const std::string text = "<vmc>" + machine + process_machines(1).substr(5);
    ASSERT_EQ(ZLMScopyvmconfig(env_, text.c_str()), 0);
    ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, r.rampup);
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, time_limit);
    std::thread stopper;
    if (r.kind == 1) {
        const pid_t pid = pids.at(0);
        stopper = std::thread([pid, stop_after] {
            std::this_thread::sleep_for(std::chrono::duration<double>(stop_after));
            kill(pid, SIGSTOP);
        });
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int stat = ZLMgetstat(env_, lp_);
    // A stopped worker's peer found pk1's solutions meanwhile: the run
    // reports the best of them. Behind a mute peer no worker ran.
    if (r.kind == 2) EXPECT_TRUE(stat == ZLMMIP_TIME_LIM_FEAS || stat == ZLMMIP_TIME_LIM_INFEAS) << stat;
    else EXPECT_EQ(stat, ZLMMIP_TIME_LIM_FEAS) << log_;
    // The limit held: the run ended within 4 s (at this build's speed
    // and load) of it, not waiting for the silent one.
    EXPECT_LT(seconds, time_limit + limits_.within(4.0)) << time_limit;
    if (stat == ZLMMIP_TIME_LIM_FEAS) {
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x);
        EXPECT_TRUE(answer.ok) << answer.fault;
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        if (r.below > 0.0) {
            EXPECT_LT(z, r.below - 0.5) << log_;
        }
    }
    if (stopper.joinable()) stopper.join();
    for (pid_t pid : pids) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (mute >= 0) close(mute);
    if (!script.empty()) std::remove(script.c_str());
    EXPECT_TRUE(no_child_left());
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e75);
    std::remove(token.c_str());
}

INSTANTIATE_TEST_SUITE_P(Each, DistMipOptSilentWorker, testing::ValuesIn(kSilentWorkerCases),
                         [](const testing::TestParamInfo<silent_worker_case>& info) { return info.param.what; });

// A worker whose connection closes in the tree search (its process killed,
// a TCP/IP worker's socket closed with it) failed the run with 1813, and
// the solutions the live worker had found were lost with it. Now it is
// dropped at once, its work goes to the live worker, and the search goes
// on to the time limit, whose status and solution the run reports.
TEST_F(DistMipOpt, AWorkerWhoseConnectionClosesLeavesTheSearchToTheOthers) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (!load("pk1")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string token = make_token();
    ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &res, &warn, &err, &log), 0);
    std::string warnings;
    ZLMaddfuncdest(env_, warn, &warnings, capture);
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "killed TCP/IP worker" : "killed process worker");
        ASSERT_TRUE(load("pk1"));
        log_.clear();
        warnings.clear();
        std::vector<pid_t> pids;
        std::string script;
        const std::string machine =
            tcp ? tcp_machine(start_listener(token, &pids), token) : stopping_machine("1", &script, "KILL");
        ASSERT_EQ(ZLMScopyvmconfig(env_, ("<vmc>" + machine + process_machines(1).substr(5)).c_str()), 0);
        ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DISABLED);
        ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 3.0);
        std::thread killer;
        if (tcp) {
            const pid_t pid = pids.at(0);
            killer = std::thread([pid] {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                kill(pid, SIGKILL);
            });
        }
        EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
        if (killer.joinable()) killer.join();
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_TIME_LIM_FEAS) << log_;
        EXPECT_NE(warnings.find("distributed solver 0 lost its connection"), std::string::npos) << warnings;
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x);
        EXPECT_TRUE(answer.ok) << answer.fault;
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
        if (!script.empty()) std::remove(script.c_str());
        EXPECT_TRUE(no_child_left());
    }
    ZLMdelfuncdest(env_, warn, &warnings, capture);
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e75);
    std::remove(token.c_str());
}

// A worker stopped while the race runs is dropped once its reply bound (a
// tenth of the time limit) passes, and the other proves the optimum: the
// race does not wait for it up to the time limit, nor, without one, for
// ever. The limit, the stop and the bound on the run's time are those of
// an optimized build on an idle machine, stretched by this build's speed
// and the load: fixed, they failed under the thread checker with the
// distributed suite run six tests at a time on one processor.
TEST_F(DistMipOpt, AWorkerSilentInTheRaceIsDroppedAndTheOtherFinishes) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (!load("vpm2")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const double time_limit = limits_.limit(30.0);
    const double scale = time_limit / 30.0;
    std::string script;
    const std::string text =
        "<vmc>" + stopping_machine(std::to_string(0.3 * scale).c_str(), &script) + process_machines(1).substr(5);
    ASSERT_EQ(ZLMScopyvmconfig(env_, text.c_str()), 0);
    // The race goes on to a proof: the stop falls inside it.
    ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_INFINITE);
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, time_limit);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL) << log_;
    // Well before the limit (a run that waited to it would end with the
    // limit's status): two thirds of it at this build's speed and load.
    EXPECT_LT(seconds, limits_.within(20.0)) << time_limit;
    std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x, 13.75, 2);
    EXPECT_TRUE(answer.ok) << answer.fault;
    std::remove(script.c_str());
    EXPECT_TRUE(no_child_left());
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e75);
}

// Why a TCP/IP worker could not be reached shows in the code and on the
// error channel: a wrong token, a refused connection and a token file
// others may read each have their own.
TEST_F(DistMipOpt, TcpOpenFailuresSayWhy) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    const std::string token = make_token();
    std::vector<pid_t> pids;
    const int port = start_listener(token, &pids);
    ASSERT_GT(port, 0);
    char wrong_name[] = "/tmp/zelmo_distmipopt_wrong_XXXXXX";
    const int wfd = mkstemp(wrong_name);
    ASSERT_GE(wfd, 0);
    ASSERT_EQ(write(wfd, "not-the-token-of-this-run-0123456789\n", 37), 37);
    close(wfd);
    const std::string wrong = wrong_name;
    const std::string open_token = wrong + "-open";
    {
        FILE* f = std::fopen(open_token.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("a-token-of-the-distributed-run-0123456789\n", f);
        std::fclose(f);
        chmod(open_token.c_str(), 0644);
    }
    int mute = -1;
    const int closed_port = mute_listener(&mute);
    close(mute);  // nobody listens there now
    std::string errors;
    ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
    ZLMgetchannels(env_, &res, &warn, &err, &lg);
    ZLMaddfuncdest(env_, err, &errors, capture);
    struct row {
        std::string machine;
        int code;
        const char* says;
    } rows[] = {
        {tcp_machine(port, wrong), ZLMERR_PROTOCOL, "refused the authentication token"},
        {tcp_machine(closed_port, token), ZLMERR_SYSCALL, "connection refused"},
        {tcp_machine(port, open_token), ZLMERR_BAD_ARGUMENT, "may be read by group or others"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.says);
        errors.clear();
        ASSERT_EQ(ZLMScopyvmconfig(env_, ("<vmc>" + r.machine + "</vmc>").c_str()), 0);
        EXPECT_EQ(ZLMSdistmipopt(env_, lp_), r.code);
        EXPECT_NE(errors.find(r.says), std::string::npos) << errors;
    }
    ZLMdelfuncdest(env_, err, &errors, capture);
    // The worker refused the wrong token and listens on: a good master is
    // still served.
    ASSERT_EQ(ZLMScopyvmconfig(env_, ("<vmc>" + tcp_machine(port, token) + "</vmc>").c_str()), 0);
    EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
    for (pid_t pid : pids) EXPECT_EQ(waitpid(pid, nullptr, 0), pid);
    std::remove(token.c_str());
    std::remove(wrong.c_str());
    std::remove(open_token.c_str());
}

// The run's log with the wall-clock figures left out: every line that
// reports seconds.
std::string ticks_only(const std::string& log) {
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line))
        if (line.find("sec.") == std::string::npos) out += line + "\n";
    return out;
}

// The carrier is no part of the run: worker processes and workers on
// threads of this program make the same race, cycles, nodes and ticks.
// Each cycle's node line and the ramp-up's lines are compared whole.
TEST_F(DistMipOpt, WorkerProcessesRunTheSameSearchAsInProcessWorkers) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    struct outcome {
        int rc = -1, stat = 0;
        double z = 0.0, ticks = 0.0;
        long long nodes = 0;
        std::string log;
    };
    for (const char* name : {"lseu", "p0201"}) {
        SCOPED_TRACE(name);
        if (!load(name)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 2);
        ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DYNAMIC);
        ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, 3.0);
        auto solve = [&](bool processes) {
            outcome o;
            log_.clear();
            double t0 = 0.0, t1 = 0.0;
            ZLMgetdettime(env_, &t0);
            // The same machine list for both: its machines' seeds go to
            // the workers in the race.
            if (ZLMScopyvmconfig(env_, process_machines(2).c_str()) != 0) return o;
            if (processes) {
                o.rc = ZLMSdistmipopt(env_, lp_);
            } else {
                distmip_test::in_process_workers w(2);
                if (!w.ok(2)) return o;
                zelmo::zlmenv* e = zelmo::api_resolve(env_);
                w.take_machines(static_cast<const zelmo::vmconfig*>(e->vm_config));
                o.rc = zelmo::distmip_optimize_on(e, reinterpret_cast<zelmo::zlmlp*>(lp_),
                                                  static_cast<const zelmo::vmconfig*>(e->vm_config), w.set(), nullptr);
            }
            ZLMgetdettime(env_, &t1);
            o.ticks = t1 - t0;
            o.stat = ZLMgetstat(env_, lp_);
            ZLMgetobjval(env_, lp_, &o.z);
            o.nodes = ZLMgetnodecnt(env_, lp_);
            o.log = ticks_only(log_);
            return o;
        };
        const outcome a = solve(false);
        ASSERT_TRUE(load(name));
        const outcome b = solve(true);
        ASSERT_EQ(a.rc, 0) << a.log;
        ASSERT_EQ(b.rc, 0) << b.log;
        EXPECT_EQ(a.stat, ZLMMIP_OPTIMAL) << a.log;
        EXPECT_NE(a.log.find("Starting distributed tree search on 2 solvers."), std::string::npos) << a.log;
        EXPECT_EQ(a.stat, b.stat);
        EXPECT_EQ(a.z, b.z);
        EXPECT_EQ(a.nodes, b.nodes);
        EXPECT_NEAR(a.ticks, b.ticks, 1e-6 * (1.0 + a.ticks));
        EXPECT_EQ(a.log, b.log);
        EXPECT_TRUE(no_child_left());
        ZLMsetdefaults(env_);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    }
}

// One worker racing alone searches the shipped model exactly as the local
// solve searches it at the worker's seed: the caller's seed plus 10000 (the
// race gives each machine the running seed after the strategies plus its
// position) and the race's depth heap (hidden 2159). Any part of the model
// or of the caller's settings lost on the way shows as other nodes or
// iterations. Models whose presolve is already final on its own output:
// the worker presolves the shipped model again.
TEST_F(DistMipOpt, OneWorkersRaceIsTheLocalSolveAtTheWorkersSeed) {
    struct row {
        const char* model;
        int param, value;  // a caller's setting both solves get; param 0: none
    };
    const row rows[] = {{"stein27", 0, 0}, {"enigma", 0, 0}, {"mod008", 0, 0},
                        {"rgn", ZLM_PARAM_MIRCUTS, -1}, {"flugpl", ZLM_PARAM_NODESEL, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.model);
        if (!load(r.model)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        int seed = 0;
        ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_RANDOMSEED, &seed), 0);
        if (r.param != 0) {
            ASSERT_EQ(ZLMsetintparam(env_, r.param, r.value), 0);
        }
        ASSERT_NO_FATAL_FAILURE(solve_on_one_in_process_worker());
        const int dist_stat = ZLMgetstat(env_, lp_);
        double dist_z = 0.0;
        ZLMgetobjval(env_, lp_, &dist_z);
        const long long dist_nodes = ZLMgetnodecnt(env_, lp_);
        const long long dist_iters = ZLMgetmipitcnt(env_, lp_);
        // The race ended inside the worker's own search: no tree search.
        EXPECT_EQ(log_.find("Starting distributed tree search"), std::string::npos) << log_;
        ASSERT_TRUE(load(r.model));
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_RANDOMSEED, seed + 10000), 0);
        ASSERT_EQ(ZLMsetintparam(env_, zelmo::kDmParamStrategyMark, 1), 0);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        double z = 0.0;
        ZLMgetobjval(env_, lp_, &z);
        EXPECT_EQ(dist_stat, ZLMgetstat(env_, lp_));
        EXPECT_EQ(dist_z, z);
        EXPECT_EQ(dist_nodes, ZLMgetnodecnt(env_, lp_));
        EXPECT_EQ(dist_iters, ZLMgetmipitcnt(env_, lp_));
        ZLMsetdefaults(env_);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    }
}

// Without a ramp-up, one worker's tree search keeps the root's search
// across its cycles and is the local solve under the settings a worker
// gets at tree-search set-up: the caller's seed, the worker-settings table
// (less the rows the caller set: mod008's MIR row), the race's presolve
// resets and the fixed worker settings. Pausing and resuming the job at
// every cycle must not move the search.
TEST_F(DistMipOpt, OneWorkersTreeSearchIsTheLocalSolveUnderTheWorkerSettings) {
    struct row {
        const char* model;
        int param, value;  // a caller's setting both solves get; param 0: none
    };
    const row rows[] = {{"stein27", 0, 0}, {"enigma", 0, 0}, {"mod008", ZLM_PARAM_MIRCUTS, -1}, {"bell5", 0, 0}};
    struct int_setting {
        int id, value;
    };
    const int_setting worker_ints[] = {{ZLM_PARAM_PROBE, 2},     {ZLM_PARAM_FRACCUTS, 2}, {ZLM_PARAM_FLOWCOVERS, 1},
                                       {ZLM_PARAM_MIRCUTS, 1},   {ZLM_PARAM_AGGCUTLIM, 10}, {2135, 2},
                                       {ZLM_PARAM_VARSEL, 2},    {2092, 2},               {2141, 2},
                                       {ZLM_PARAM_COEREDIND, 3}, {2132, 2},               {2159, 1},
                                       {1079, 0},                {2145, 0},               {ZLM_PARAM_PRELINEAR, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.model);
        if (!load(r.model)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        if (r.param != 0) {
            ASSERT_EQ(ZLMsetintparam(env_, r.param, r.value), 0);
        }
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DISABLED), 0);
        ASSERT_NO_FATAL_FAILURE(solve_on_one_in_process_worker());
        const int dist_stat = ZLMgetstat(env_, lp_);
        double dist_z = 0.0;
        ZLMgetobjval(env_, lp_, &dist_z);
        const long long dist_nodes = ZLMgetnodecnt(env_, lp_);
        double dist_bound = 0.0, bound = 0.0;
        ASSERT_EQ(ZLMgetbestobjval(env_, lp_, &dist_bound), 0);
        EXPECT_NE(log_.find("Starting distributed tree search on 1 solver."), std::string::npos) << log_;
        ASSERT_TRUE(load(r.model));
        for (const int_setting& k : worker_ints) {
            if (k.id != r.param) {
                ASSERT_EQ(ZLMsetintparam(env_, k.id, k.value), 0) << k.id;
            }
        }
        ASSERT_EQ(ZLMsetlongparam(env_, 2117, -2), 0);
        ASSERT_EQ(ZLMsetdblparam(env_, 2147, 5.0), 0);
        ASSERT_EQ(ZLMsetlongparam(env_, zelmo::kDmParamWorkerFlag, -1), 0);
        ASSERT_EQ(ZLMsetdblparam(env_, 2158, 1024.0), 0);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        double z = 0.0;
        ZLMgetobjval(env_, lp_, &z);
        EXPECT_EQ(dist_stat, ZLMgetstat(env_, lp_));
        // The run's objective is recomputed from the values mapped back
        // to the caller's columns, the local one summed over the reduced
        // problem: the same point within round-off.
        EXPECT_NEAR(dist_z, z, 1e-9 * (1.0 + std::fabs(z)));
        EXPECT_EQ(dist_nodes, ZLMgetnodecnt(env_, lp_));
        // bell5 stops within the gap tolerance: the bound it leaves is
        // the run's too, not the incumbent's value.
        ASSERT_EQ(ZLMgetbestobjval(env_, lp_, &bound), 0);
        EXPECT_NEAR(dist_bound, bound, 1e-9 * (1.0 + std::fabs(bound)));
        ZLMsetdefaults(env_);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    }
}

// A caller's cutoff holds for the whole run, not for the race alone: the
// workers are reset to the defaults before the tree search, which wipes
// the cutoff the race gave them. With lseu's optimum (1120) above the
// cutoff no solution may come back (the local solve says infeasible);
// just above it, the optimum. The race hands over after a few ticks, so
// the tree search does the work; two runs are the same run.
TEST_F(DistMipOpt, ACallersCutoffHoldsThroughTheTreeSearch) {
    struct row {
        double cutup;
        int status;
    };
    const row rows[] = {{1119.5, ZLMMIP_INFEASIBLE}, {1120.5, ZLMMIP_OPTIMAL}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.cutup);
        long long nodes[2] = {-1, -2};
        for (int run = 0; run < 2; ++run) {
            if (!load("lseu")) GTEST_SKIP() << "needs ../shared/data/miplib3";
            ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 2);
            ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DYNAMIC);
            ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, 1.0);
            ZLMsetdblparam(env_, ZLM_PARAM_CUTUP, r.cutup);
            ASSERT_NO_FATAL_FAILURE(solve_on_in_process_workers(2));
            EXPECT_NE(log_.find("Starting distributed tree search on 2 solvers."), std::string::npos) << log_;
            ASSERT_EQ(ZLMgetstat(env_, lp_), r.status) << log_;
            nodes[run] = ZLMgetnodecnt(env_, lp_);
            if (r.status == ZLMMIP_OPTIMAL) {
                double z = 0.0;
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
                EXPECT_NEAR(z, 1120.0, 1e-6);
            }
        }
        EXPECT_EQ(nodes[0], nodes[1]);
    }
}

// The ticks the ramp-up's log line reports, -1 without one.
double rampup_ticks(const std::string& log) {
    const auto at = log.find("Ramp-up time = ");
    double secs = 0.0, ticks = -1.0;
    if (at == std::string::npos || std::sscanf(log.c_str() + at, "Ramp-up time = %lf sec. (%lf ticks)", &secs, &ticks) != 2)
        return -1.0;
    return ticks;
}

// A race ends with the first worker to prove the optimum, counted in each
// worker's own ticks, not with the last one to reach the lap's budget:
// worker i races as the local solve at the caller's seed + 10000 + i, so
// the run is the fastest of those solves (nodes, status, objective) and
// takes its ticks. Two runs are the same run.
TEST_F(DistMipOpt, ARaceEndsWithTheFirstWorkerToProveTheOptimum) {
    constexpr int kWorkers = 3;
    // On both the last worker is not the fastest.
    for (const char* name : {"stein27", "enigma"}) {
        SCOPED_TRACE(name);
        if (!load(name)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        int seed = 0;
        ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_RANDOMSEED, &seed), 0);
        double best_ticks = 1e75;
        long long best_nodes = -1;
        int best_stat = 0;
        for (int i = 0; i < kWorkers; ++i) {
            ASSERT_TRUE(load(name));
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_RANDOMSEED, seed + 10000 + i), 0);
            ASSERT_EQ(ZLMsetintparam(env_, zelmo::kDmParamStrategyMark, 1), 0);
            double t0 = 0.0, t1 = 0.0;
            ZLMgetdettime(env_, &t0);
            ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
            ZLMgetdettime(env_, &t1);
            const int stat = ZLMgetstat(env_, lp_);
            // Equal ticks: the later worker is the winner.
            if ((stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) && t1 - t0 <= best_ticks) {
                best_ticks = t1 - t0;
                best_nodes = ZLMgetnodecnt(env_, lp_);
                best_stat = stat;
            }
        }
        ZLMsetdefaults(env_);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
        ASSERT_GT(best_nodes, -1);
        std::string logs[2];
        long long nodes[2] = {-1, -2};
        for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(load(name));
            ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 1);
            ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DYNAMIC);
            ASSERT_NO_FATAL_FAILURE(solve_on_in_process_workers(kWorkers));
            EXPECT_EQ(log_.find("Starting distributed tree search"), std::string::npos) << log_;
            EXPECT_EQ(ZLMgetstat(env_, lp_), best_stat) << log_;
            nodes[run] = ZLMgetnodecnt(env_, lp_);
            logs[run] = ticks_only(log_);
            // The worker's own count runs from its job's start, a little
            // before the local solve's clock is read.
            const double t = rampup_ticks(log_);
            EXPECT_NEAR(t, best_ticks, 0.02 * best_ticks + 0.05) << log_;
        }
        EXPECT_EQ(nodes[0], best_nodes);
        EXPECT_EQ(nodes[0], nodes[1]);
        EXPECT_EQ(logs[0], logs[1]);
        // Worker processes stop past the cut over their pipes: the same race.
        if (access(worker_path().c_str(), X_OK) == 0) {
            ASSERT_TRUE(load(name));
            ASSERT_EQ(ZLMScopyvmconfig(env_, process_machines(kWorkers).c_str()), 0);
            log_.clear();
            ASSERT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
            EXPECT_EQ(ZLMgetnodecnt(env_, lp_), nodes[0]);
            EXPECT_EQ(ticks_only(log_), logs[0]);
            EXPECT_TRUE(no_child_left());
        }
        ZLMsetdefaults(env_);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    }
}

// The race is decided in ticks, however late the master sees a run end:
// the losers stopped at the proof's cut go on searching until the stop
// reaches them, and none of that may show. A master that sleeps long
// between its sweeps sees the proof late, when the losers are far past
// the cut; the race and its log are those of a master that never sleeps.
// Worker 0, whose output the log carries, is made a loser: the run's seed
// is moved on until another worker wins. At two threads per worker too,
// and over worker processes.
TEST_F(DistMipOpt, ALateStopLeavesTheRaceAndItsLogAsTheyWere) {
    constexpr int kWorkers = 3;
    struct row {
        const char* name;
        int threads;
    };
    for (const row& c : {row{"stein27", 1}, row{"enigma", 1}, row{"enigma", 2}}) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.threads) + " threads");
        if (!load(c.name)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        int seed = 0;
        ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_RANDOMSEED, &seed), 0);
        auto race = [&](int s, int pause_ms) {
            EXPECT_TRUE(load(c.name));
            ZLMsetintparam(env_, ZLM_PARAM_THREADS, c.threads);
            ZLMsetintparam(env_, ZLM_PARAM_RANDOMSEED, s);
            ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 1);
            ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DYNAMIC);
            ZLMsetintparam(env_, zelmo::kDmParamRampupPause, pause_ms);
            solve_on_in_process_workers(kWorkers);
            return ticks_only(log_);
        };
        std::string logs[2];
        for (int k = 0; k < 8 && logs[0].empty(); ++k) {
            const std::string log = race(seed + k, 0);
            ASSERT_FALSE(HasFatalFailure());
            if (log.find("(winner: 0)") == std::string::npos) seed += k, logs[0] = log;
        }
        ASSERT_FALSE(logs[0].empty()) << "worker 0 won the race at every seed tried";
        const int stat = ZLMgetstat(env_, lp_);
        const long long nodes = ZLMgetnodecnt(env_, lp_);
        logs[1] = race(seed, 400);
        EXPECT_EQ(stat, ZLMMIP_OPTIMAL) << logs[0];
        EXPECT_EQ(ZLMgetstat(env_, lp_), stat);
        EXPECT_EQ(ZLMgetnodecnt(env_, lp_), nodes);
        // The loser's output is in the log, and the same.
        EXPECT_NE(logs[0].find("MIP search method"), std::string::npos) << logs[0];
        EXPECT_EQ(logs[0], logs[1]);
        // Worker processes, whose texts and stops cross pipes: the same.
        if (access(worker_path().c_str(), X_OK) == 0) {
            ASSERT_TRUE(load(c.name));
            ZLMsetintparam(env_, zelmo::kDmParamRampupPause, 400);
            ASSERT_EQ(ZLMScopyvmconfig(env_, process_machines(kWorkers).c_str()), 0);
            log_.clear();
            ASSERT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
            EXPECT_EQ(ZLMgetnodecnt(env_, lp_), nodes);
            EXPECT_EQ(ticks_only(log_), logs[0]);
            EXPECT_TRUE(no_child_left());
        }
        ZLMsetdefaults(env_);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    }
}

// A random draw with a semi-continuous column (x6, off or in [2, 4]) and
// a semi-integer one (x7), whose optimum -80 the search may approach
// within the tolerances. Its short race over three worker processes,
// on the master's presolved model, ends with a worker's point whose x6
// sits 1e-6 off 0 in the reduced model's units and came back through the
// master's uncrush 2e-6 off, neither off nor on: the run said optimal at
// -80.0000065 on a point that fails the model. The master now ends as a
// local solve does, with the point tested on the caller's problem (and
// repaired here, the status saying what the repair left).
constexpr const char* kSemiContinuousDraw = R"(Minimize
 obj: 5 x1 + x2 - 5 x3 - x4 + 4 x5 - 3 x6 + 2 x7 + 6 x8 + 4 x9 - 4 x10 - 4 x11
      - 3 x12 - 3 x13 - 4 x14 + 5 x15 - x16 + 8 x17 - 6 x18 + 3 x19 - 4 x20
      - 8 x21 + 2 x22 + 8 x23 - 8 x24 - 4 x25 + x26 + 5 x27
Subject To
 c1: x1 - 3 x2 + 3 x3 + 3 x4 + 4 x5 - 3 x6 + x7 >= -2
 c2: 2 x1 + 5 x4 - 2 x5 - 3 x7 >= -29
 c3: 5 x1 - x3 + 5 x4 - 4 x9 + 3 x10 + 2 x11 - 5 x12 + 2 x14 + 3 x16 - x17
     + 3 x18 + x19 - 4 x20 + 2 x21 + 2 x22 - x24 - x25 + 4 x26 + 4 x27 >= -2
 c4: 4 x1 - 4 x8 - 5 x10 - x11 - 3 x12 - 4 x16 + 3 x18 + 3 x20 - 4 x21 - 2 x22
     - 3 x23 - x24 - 5 x25 - x26 + 3 x27  = -24
 c5: - 3 x1 + 2 x2 + 4 x4 - x6 - 3 x8 + 3 x9 + 5 x11 + 2 x15 - 2 x17 - x18
     - 5 x20 - 2 x25 + 2 x27 <= -9
 c6: 2 x1 - 2 x2 - x3 + 5 x6 - 3 x9 + 5 x10 + 5 x11 + 2 x14 + 4 x15 + 5 x17
     + 5 x18 - 3 x19 - x20 + 5 x21 + 2 x22 - 5 x23 - 4 x24 + 3 x26 - 3 x27 <= 6
 c7: x2 + 4 x3 + 3 x4 + 2 x5 + 5 x6 - 4 x9 + x10 - 5 x11 + 3 x12 - 4 x13
     - 3 x14 - 5 x15 + 2 x17 + 2 x19 - 4 x20 + 4 x21 + x26 - x27 <= -2
Bounds
 0 <= x1 <= 3
 0 <= x2 <= 3
 0 <= x3 <= 1
-2 <= x4 <= 6
 3 <= x5 <= 5
 2 <= x6 <= 4
 2 <= x7 <= 3
 0 <= x8 <= 1
-1 <= x9 <= 2
 0 <= x10 <= 1
 0 <= x11 <= 3
 0 <= x12 <= 1
-1 <= x13 <= 2
 0 <= x14 <= 1
 0 <= x15 <= 1
 0 <= x16 <= 3
-1 <= x17 <= 2
-1 <= x18 <= 2
 0 <= x19 <= 1
 0 <= x20 <= 3
-1 <= x21 <= 2
-1 <= x22 <= 2
 0 <= x23 <= 3
 0 <= x24 <= 1
 0 <= x25 <= 1
-1 <= x26 <= 2
 0 <= x27 <= 3
Binaries
 x3 x8 x10 x12 x14 x15 x19 x24 x25
Generals
 x1 x2 x7 x9 x11 x13 x16 x17 x18 x20 x21 x22 x23 x26 x27
Semi-Continuous
 x5 x6 x7
End
)";

TEST_F(DistMipOpt, AWorkersPointCarriedBackPastTheModelIsNotReportedAsIs) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    char path[] = "/tmp/zelmo-distmip-semi-XXXXXX.lp";
    const int fd = mkstemps(path, 3);
    ASSERT_GE(fd, 0);
    const std::size_t length = std::strlen(kSemiContinuousDraw);
    const bool written = write(fd, kSemiContinuousDraw, length) == static_cast<ssize_t>(length);
    close(fd);
    ASSERT_TRUE(written);
    const int read = ZLMreadcopyprob(env_, lp_, path, nullptr);
    unlink(path);
    ASSERT_EQ(read, 0);
    ASSERT_EQ(ZLMScopyvmconfig(env_, process_machines(3).c_str()), 0);
    ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DYNAMIC);
    ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, 0.05);
    ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 0.0);
    log_.clear();
    ASSERT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
    const int stat = ZLMgetstat(env_, lp_);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_FEASIBLE || stat == ZLMMIP_OPTIMAL_INFEAS) << stat;
    std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x, -80.0, 5);
    // A point that fails the model may only be reported as one.
    if (stat != ZLMMIP_OPTIMAL_INFEAS) {
        EXPECT_TRUE(answer.ok) << answer.fault << "\n" << log_;
    }
    EXPECT_TRUE(no_child_left());
    ZLMsetdefaults(env_);
    ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
}

}  // namespace
