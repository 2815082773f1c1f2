// Whole runs over worker processes in which one worker stops (SIGSTOP,
// its pipes left open), or is killed (its pipes closing), at a chosen
// request of the master's: while the model is shipped, while the race's
// winner hands its tree over, while a worker is set up for the tree
// search, at its own open. The master drops the stopped worker once its
// reply bound passes, and a killed one at once, the others finish the
// search, and the answer is checked against the model.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


#include <cerrno>
#include <cstring>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <algorithm>
#include <vector>

#include "api/dispatch.hpp"
#include "distmip/distmip_test_paths.hpp"
#include "distmip/run_limits.hpp"
#include "distmip/remote/call_codec.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/vmconfig.hpp"
#include "env/env.hpp"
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

std::string item(const std::string& v) { return "<item value='" + v + "'/>"; }

// Each machine carries a setting of its own: the list's settings go to
// every worker not dropped, at the open, the race and the hand-over.
std::string machine(const std::string& items) {
    return "<machine><transport type='process'><cmdline>" + items +
           "</cmdline></transport><param name='threads' value='1'/></machine>";
}

// A worker process that stops (or is killed, its connection closing) when
// the count-th request of the call's kind reaches it.
std::string stopping_at(std::uint32_t call, int count, bool kill = false) {
    return machine(item(distmip_test::helper_path("zelmo_stop_at_call")) + (kill ? item("-kill") : std::string()) +
                   item(std::to_string(call)) + item(std::to_string(count)) + item(worker_path()) + item("-stdio"));
}

std::string live() { return machine(item(worker_path()) + item("-stdio")); }

bool no_child_left() {
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

struct silent_row {
    const char* what;
    int stopped;  // the index of the stopped worker
    std::uint32_t call;
    int count;
    int rampup;
    bool killed = false;  // killed there, not stopped
};

struct last_row {
    const char* what;
    std::vector<std::pair<std::uint32_t, int>> stops;  // per machine; call 0: a live one
    int rampup;
    bool start;  // the run gets the optimum as a MIP start
    int status;
    bool killed = false;  // the last machine is killed, not stopped
};

void capture(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

class DistMipSilentPhases : public testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_NE(env_, nullptr);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 1);
        ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
        ZLMgetchannels(env_, &res, &warn, &err, &log);
        results_ = res;
        warnings_ = warn;
        ZLMaddfuncdest(env_, results_, &log_, capture);
        ZLMaddfuncdest(env_, warnings_, &log_, capture);
    }
    void TearDown() override {
        ZLMdelfuncdest(env_, results_, &log_, capture);
        ZLMdelfuncdest(env_, warnings_, &log_, capture);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    bool load(const std::string& name) {
        const std::string path = zelmo::miptest::miplib_dir() + name + ".mps.gz";
        if (access(path.c_str(), R_OK) != 0) return false;
        int st = 0;
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        lp_ = ZLMcreateprob(env_, &st, name.c_str());
        return lp_ != nullptr && ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr) == 0;
    }
    // A time limit (or a bound on the wall time) at this build's speed and
    // the machine's load: limit before the run, within after it.
    double limit(double seconds) { return limits_.limit(seconds); }
    double within(double seconds) { return limits_.within(seconds); }
    void run_with_one_stopped(const silent_row& r, double time_limit, double at_most);
    void run_with_the_last_stopped(const last_row& r, double time_limit, double at_most);
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    ZLMCHANNELptr results_ = nullptr, warnings_ = nullptr;
    std::string log_;
    distmip_test::run_limits limits_;
};

// One worker of three stopped at a request of the master's before the tree
// search runs; the model and the worker are chosen so that the request
// comes (rgn's race is won by worker 2: it was worker 0 until the flow
// cover and MIR aggregation's first choice moved the race's trees, and
// the hand-over's stops follow the winner). Under a 10 s limit the reply bound
// is 1 s: the stopped worker held the master to the limit and its grace
// (11 s) and the run ended with the limit's status, without the solutions
// the others had found; stopped while the race was set up it ended the
// race at once and the run said the time limit was reached.

const silent_row kBeforeTheRace[] = {
    {"while the model is shipped", 0, zelmo::kCallReadCopyProb, 1, ZLM_RAMPUP_DYNAMIC},
    {"while the race is set up", 1, zelmo::kCallSetDefaults, 1, ZLM_RAMPUP_DYNAMIC},
};

const silent_row kInTheHandOver[] = {
    {"while the winner's race run is stopped", 2, zelmo::kCallJobStop, 1, ZLM_RAMPUP_DYNAMIC},
    {"while the winner hands its tree over", 2, zelmo::kCallGrabGlobalInfo, 1, ZLM_RAMPUP_DYNAMIC},
    {"while another is set up for the tree search", 1, zelmo::kCallGetNumRows, 1, ZLM_RAMPUP_DYNAMIC},
    {"while the winner's settings go out", 2, zelmo::kCallSetDefaults, 2, ZLM_RAMPUP_DYNAMIC},
    {"while the tree search is set up without a race", 1, zelmo::kCallSetDefaults, 1, ZLM_RAMPUP_DISABLED},
};

void DistMipSilentPhases::run_with_one_stopped(const silent_row& r, double time_limit, double at_most) {
    const auto known = zelmo::miptest::miplib_models({"rgn"});
    ASSERT_EQ(known.size(), 1u);
    ASSERT_TRUE(load("rgn"));
    log_.clear();
    std::string text = "<vmc>";
    for (int i = 0; i < 3; ++i) text += i == r.stopped ? stopping_at(r.call, r.count, r.killed) : live();
    ASSERT_EQ(ZLMScopyvmconfig(env_, (text + "</vmc>").c_str()), 0);
    ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, r.rampup);
    // The race hands over after a short lap: rgn's tree is searched by the
    // others then.
    ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, 100.0);
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, limit(time_limit));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Without a race the first job may stop within the gap tolerance.
    const int stat = ZLMgetstat(env_, lp_);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat << "\n" << log_;
    // Before the limit (a run under a sanitizer is slow): a master that
    // waited for the stopped worker ran to the limit and its grace.
    EXPECT_LT(seconds, within(at_most)) << log_;
    const std::string dropped = "distributed solver " + std::to_string(r.stopped) +
                                (r.killed ? " lost its connection" : " stopped answering");
    EXPECT_NE(log_.find(dropped), std::string::npos) << log_;
    std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x, known[0].optimum, known[0].digits);
    EXPECT_TRUE(answer.ok) << answer.fault;
    EXPECT_TRUE(no_child_left());
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e75);
}

TEST_F(DistMipSilentPhases, AWorkerStoppedBeforeTheRaceIsDroppedAndTheOthersProve) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (zelmo::miptest::miplib_models({"rgn"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const silent_row& r : kBeforeTheRace) {
        SCOPED_TRACE(r.what);
        run_with_one_stopped(r, 10.0, 10.0);
    }
}

TEST_F(DistMipSilentPhases, AWorkerStoppedInTheHandOverIsDroppedAndTheOthersProve) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (zelmo::miptest::miplib_models({"rgn"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const silent_row& r : kInTheHandOver) {
        SCOPED_TRACE(r.what);
        run_with_one_stopped(r, 10.0, 10.0);
    }
}

// Without a time limit the reply bound is 10 s (a stop's confirmation may
// take it twice), and nothing else ended the wait: the master waited for
// the stopped worker for ever.
TEST_F(DistMipSilentPhases, WithoutATimeLimitAStoppedWorkerIsDroppedAfterTheBound) {
    if (std::getenv("ZELMO_SLOW_TESTS") == nullptr) GTEST_SKIP() << "slow: set ZELMO_SLOW_TESTS to run";
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (zelmo::miptest::miplib_models({"rgn"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const silent_row* rows : {kBeforeTheRace, kInTheHandOver}) {
        const std::size_t n = rows == kBeforeTheRace ? std::size(kBeforeTheRace) : std::size(kInTheHandOver);
        for (std::size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(rows[i].what);
            run_with_one_stopped(rows[i], 1e75, 25.0);
        }
    }
}

// The last live worker stopped (SIGSTOP, pipes open): a lone worker, or
// the one left once the other was dropped. It cannot be dropped, and the
// master waited for it to the time limit and its grace (11 s), ending with
// the limit's status, the limit not reached; without a limit it waited for
// ever. Now its reply bound ends the run, as a failed run: with the MIP
// start's incumbent the feasible failure status (the race's own failure
// status in the race), never optimal although the start is the optimum,
// and without an incumbent the infeasible one.

const std::vector<last_row>& last_rows() {
    static const std::vector<last_row> rows = {
        {"a lone worker stopped while the model is shipped", {{zelmo::kCallReadCopyProb, 1}}, ZLM_RAMPUP_DYNAMIC,
         true, ZLMMIP_FAIL_FEAS},
        {"a lone worker stopped while the model is shipped, no start", {{zelmo::kCallReadCopyProb, 1}},
         ZLM_RAMPUP_DYNAMIC, false, ZLMMIP_FAIL_INFEAS},
        {"a lone worker stopped as its race run starts", {{zelmo::kCallMipoptStart, 1}}, ZLM_RAMPUP_DYNAMIC, true,
         ZLMMIP_FAIL_FEAS},
        {"a lone worker stopped in the race", {{zelmo::kCallJobPoll, 2}}, ZLM_RAMPUP_DYNAMIC, true,
         ZLMMIP_FAIL_FEAS_NO_TREE},
        {"a lone worker stopped as the tree search starts", {{zelmo::kCallMipoptStart, 1}}, ZLM_RAMPUP_DISABLED, true,
         ZLMMIP_FAIL_FEAS},
        {"the last of two stopped in the tree search, the other dropped at the shipping",
         {{zelmo::kCallReadCopyProb, 1}, {zelmo::kCallMipoptStart, 1}}, ZLM_RAMPUP_DISABLED, true, ZLMMIP_FAIL_FEAS},
        {"the last of two stopped in the hand-over, the other dropped in the race's set-up",
         {{zelmo::kCallSetDefaults, 1}, {zelmo::kCallGrabGlobalInfo, 1}}, ZLM_RAMPUP_DYNAMIC, true, ZLMMIP_FAIL_FEAS},
        // Silent at the run's first call, before the run's deadline is set
        // on every worker: that deadline cleared the link's mark of its
        // silence, and the close waited 10 s for each such worker to exit.
        {"a lone worker stopped at the run's first call", {{zelmo::kCallSetLong, 1}}, ZLM_RAMPUP_DYNAMIC, true,
         ZLMMIP_FAIL_FEAS},
        {"both of two stopped at the run's first call", {{zelmo::kCallSetLong, 1}, {zelmo::kCallSetLong, 1}},
         ZLM_RAMPUP_DYNAMIC, true, ZLMMIP_FAIL_FEAS},
    };
    return rows;
}

void DistMipSilentPhases::run_with_the_last_stopped(const last_row& r, double time_limit, double at_most) {
    const auto known = zelmo::miptest::miplib_models({"rgn"});
    ASSERT_EQ(known.size(), 1u);
    ASSERT_TRUE(load("rgn"));
    const int n = ZLMgetnumcols(env_, lp_);
    std::vector<double> x(static_cast<std::size_t>(n));
    if (r.start) {
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        ASSERT_TRUE(load("rgn"));
        std::vector<int> ind(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) ind[static_cast<std::size_t>(j)] = j;
        const int beg[] = {0}, effort[] = {ZLM_MIPSTART_CHECKFEAS};
        ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 1, n, beg, ind.data(), x.data(), effort, nullptr), 0);
    }
    log_.clear();
    std::string text = "<vmc>";
    for (std::size_t i = 0; i < r.stops.size(); ++i) {
        const auto& [call, count] = r.stops[i];
        text += call == 0 ? live() : stopping_at(call, count, r.killed && i + 1 == r.stops.size());
    }
    ASSERT_EQ(ZLMScopyvmconfig(env_, (text + "</vmc>").c_str()), 0);
    ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, r.rampup);
    ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, 100.0);
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, limit(time_limit));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e75);
    EXPECT_EQ(ZLMgetstat(env_, lp_), r.status) << log_;
    EXPECT_LT(seconds, within(at_most)) << log_;
    EXPECT_TRUE(no_child_left());
    const int last = static_cast<int>(r.stops.size()) - 1;
    EXPECT_NE(log_.find("distributed solver " + std::to_string(last) +
                        (r.killed ? " lost its connection" : " stopped answering") + " and no other is left"),
              std::string::npos)
        << log_;
    if (r.status == ZLMMIP_FAIL_INFEAS) {
        EXPECT_NE(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        return;
    }
    // What the run reports is the incumbent it had, checked against the
    // model, and the bound is no proof of it.
    std::fill(x.begin(), x.end(), NAN);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
    const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x, known[0].optimum, known[0].digits);
    EXPECT_TRUE(answer.ok) << answer.fault;
    double bound = 0.0, objective = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &objective), 0);
    if (ZLMgetbestobjval(env_, lp_, &bound) == 0) {
        EXPECT_LT(bound, objective - 1e-6);
    }
}

TEST_F(DistMipSilentPhases, TheLastLiveWorkerStoppedEndsTheRunWithWhatItHas) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (zelmo::miptest::miplib_models({"rgn"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const last_row& r : last_rows()) {
        SCOPED_TRACE(r.what);
        run_with_the_last_stopped(r, 10.0, 9.0);
    }
}

// Without a time limit the bound is 10 s: the master waited for the last
// worker for ever.
TEST_F(DistMipSilentPhases, WithoutATimeLimitTheLastLiveWorkerStoppedEndsTheRun) {
    if (std::getenv("ZELMO_SLOW_TESTS") == nullptr) GTEST_SKIP() << "slow: set ZELMO_SLOW_TESTS to run";
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (zelmo::miptest::miplib_models({"rgn"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const last_row& r : last_rows()) {
        SCOPED_TRACE(r.what);
        run_with_the_last_stopped(r, 1e75, 35.0);
    }
}

// A worker whose connection closes (its process killed at a request of the
// master's): the run failed with 1813 and reported no solution, whatever
// the other workers had found. Now the worker is dropped at once, as one
// that stopped answering is once its bound passes, and the others prove.
const silent_row kKilled[] = {
    {"killed while the model is shipped", 0, zelmo::kCallReadCopyProb, 1, ZLM_RAMPUP_DYNAMIC, true},
    {"killed while the race is set up", 1, zelmo::kCallSetDefaults, 1, ZLM_RAMPUP_DYNAMIC, true},
    {"killed in the race", 1, zelmo::kCallJobPoll, 2, ZLM_RAMPUP_DYNAMIC, true},
    {"the winner killed as it hands its tree over", 2, zelmo::kCallGrabGlobalInfo, 1, ZLM_RAMPUP_DYNAMIC, true},
    {"killed while set up for the tree search", 1, zelmo::kCallGetNumRows, 1, ZLM_RAMPUP_DYNAMIC, true},
    {"killed in the tree search", 1, zelmo::kCallJobPoll, 3, ZLM_RAMPUP_DISABLED, true},
};

TEST_F(DistMipSilentPhases, AWorkerWhoseConnectionClosesIsDroppedAndTheOthersProve) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (zelmo::miptest::miplib_models({"rgn"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const silent_row& r : kKilled) {
        SCOPED_TRACE(r.what);
        // No limit: a closed connection is seen at once, not after a bound.
        run_with_one_stopped(r, 1e75, 8.0);
    }
}

// A worker killed as the master closes it, the run's answer written: the
// close's 1813 became the run's result, the optimum in the problem.
TEST_F(DistMipSilentPhases, AWorkerKilledAtTheCloseLeavesTheAnswer) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    const auto known = zelmo::miptest::miplib_models({"rgn"});
    if (known.empty() || !load("rgn")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string text = "<vmc>" + live() + stopping_at(zelmo::kCallClose, 1, true) + "</vmc>";
    ASSERT_EQ(ZLMScopyvmconfig(env_, text.c_str()), 0);
    EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL) << log_;
    std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x, known[0].optimum, known[0].digits);
    EXPECT_TRUE(answer.ok) << answer.fault;
    EXPECT_TRUE(no_child_left());
}

// Small models read from LP text, for the runs below whose worker is lost
// as its close comes, or while the master reads what a finished search
// found: their search takes moments in any build.
ZLMLPptr read_text(ZLMENVptr env, const char* text) {
    char path[] = "/tmp/zelmo-distmip-XXXXXX.lp";
    const int fd = mkstemps(path, 3);
    if (fd < 0) return nullptr;
    const std::size_t n = std::strlen(text);
    const bool written = write(fd, text, n) == static_cast<ssize_t>(n);
    close(fd);
    int st = 0;
    ZLMLPptr lp = written ? ZLMcreateprob(env, &st, "text") : nullptr;
    if (lp != nullptr && ZLMreadcopyprob(env, lp, path, nullptr) != 0) ZLMfreeprob(env, &lp);
    unlink(path);
    return lp;
}

// Optimum -51 at x1 = 0, x2 = -1, x3 = 5, x6 = 5, x7 = 3 (found by
// enumeration); the search closes it in one job, at the root.
constexpr const char* kSetsModel = R"(Minimize
 obj: x1 + x2 - 3 x3 + x4 - 2 x5 - 4 x6 - 5 x7 + 3 x8 + 4 x9 - 3 x10
Subject To
 c1: - 5 x2 + 4 x4 + x5 + 2 x6 + 4 x7 - 3 x8 + 4 x9 <= 23
 c2: x1 + x2 - x3 - 2 x4 + 4 x5 - 4 x6 + 4 x8 + 2 x9 <= -8
Bounds
 0 <= x1 <= 1
-1 <= x2 <= 2
-1 <= x3 <= 5
 0 <= x4 <= 3
 0 <= x5 <= 2
 0 <= x6 <= 5
 0 <= x7 <= 3
 0 <= x8 <= 2
 0 <= x9 <= 2
 0 <= x10 <= 5
Binaries
 x1
Generals
 x2
SOS
 s1: S1 ::  x4 : 1  x5 : 2  x6 : 3
 s2: S2 ::  x7 : 1  x8 : 2  x9 : 3  x10 : 4
End
)";

// Optimum -127/36 (by enumeration); in the race worker 0 proves it first
// and worker 1 is stopped at its count.
constexpr const char* kIndicatorModel = R"(Minimize
 obj: 3 x1 - x2 + 3 x3 - 2 x4 + x5 - x6 - x7 + 2 x8
Subject To
 c1: x2 - 5 x3 - 2 x4 + 2 x5 + x6 + 5 x7 - 5 x8 <= 8.75
 c2: 5 x1 + 3 x2 - 5 x4 + x5 - 2 x6 - x7 + 3 x8 >= 1
 c3: 4 x1 - 5 x2 + 5 x4 + 3 x6 - x7 - 5 x8 <= 6.25
 i1: x7 = 0 -> 5 x4 - x5 <= 2.5
 i2: x8 = 1 -> x1 - 3 x2 + x3 + 2 x4 + 5 x6 >= 6.75
Bounds
-1 <= x1 <= 2
 0 <= x2 <= 1
 0 <= x3 <= 1
-2 <= x4 <= 2
 0 <= x5 <= 3
 0 <= x6 <= 3
 0 <= x7 <= 1
 0 <= x8 <= 1
Binaries
 x2 x3 x7 x8
Generals
 x1
End
)";

// A worker stopped as its close reaches it, the run's answer written: the
// close waited for it to the run's deadline and its grace (11 s at a 10 s
// limit), and without a limit for ever. Now it waits 2 s, then ends the
// worker.
TEST_F(DistMipSilentPhases, AWorkerStoppedAtTheCloseLeavesTheAnswerAtOnce) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    for (const double limit : {10.0, 1e75}) {
        SCOPED_TRACE(limit);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        lp_ = read_text(env_, kSetsModel);
        ASSERT_NE(lp_, nullptr);
        const std::string text = "<vmc>" + live() + stopping_at(zelmo::kCallClose, 1) + "</vmc>";
        ASSERT_EQ(ZLMScopyvmconfig(env_, text.c_str()), 0);
        ZLMsetdblparam(env_, ZLM_PARAM_TILIM, this->limit(limit));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e75);
        // The search takes moments; the close of the stopped worker waited
        // to the limit and its grace, or for ever.
        EXPECT_LT(seconds, within(8.0)) << log_;
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL) << log_;
        double objective = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &objective), 0);
        EXPECT_NEAR(objective, -51, 1e-6);
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x, -51, 9);
        EXPECT_TRUE(answer.ok) << answer.fault;
        EXPECT_TRUE(no_child_left());
    }
}

// Workers stopped as their close reaches them, the run's answer written:
// the closes went one after another, each waiting its 2 s for a reply that
// never came, so that four such workers held the caller 8 s past the
// answer (and past the time limit with its grace). Now every close request
// goes out before any reply is awaited, and the waits run side by side.
TEST_F(DistMipSilentPhases, WorkersStoppedAtTheCloseAreGivenUpTogether) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    constexpr int kWorkers = 4;
    std::string text = "<vmc>";
    for (int i = 0; i < kWorkers; ++i) text += stopping_at(zelmo::kCallClose, 1);
    ASSERT_EQ(ZLMScopyvmconfig(env_, (text + "</vmc>").c_str()), 0);
    zelmo::zlmenv* e = zelmo::api_resolve(env_);
    zelmo::remote_runtime* runtime = nullptr;
    ASSERT_EQ(zelmo::remote_runtime_load(&runtime), 0);
    zelmo::vmc_remote* remotes = nullptr;
    int count = 0;
    ASSERT_EQ(zelmo::vmc_open_remotes(e, static_cast<const zelmo::vmconfig*>(e->vm_config), runtime, &remotes,
                                      &count),
              0);
    ASSERT_EQ(count, kWorkers);
    const auto started = std::chrono::steady_clock::now();
    // No worker answered its close: each link is lost (1813).
    EXPECT_EQ(zelmo::vmc_close_remotes(e, &remotes, count), ZLMERR_SYSCALL);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    zelmo::remote_runtime_unload(&runtime);
    // The close's while once, whatever the build and the load: the master
    // sleeps through it.
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 5.0);
    EXPECT_TRUE(no_child_left());
}

// The last live worker's connection closes: the run ended with 1813 and the
// incumbent it had (here the MIP start, the optimum) was lost. Now the run
// ends as a failed one with what it has, never optimal.
TEST_F(DistMipSilentPhases, TheLastLiveWorkerKilledEndsTheRunWithWhatItHas) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (zelmo::miptest::miplib_models({"rgn"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::vector<last_row> rows = {
        {"a lone worker killed while the model is shipped", {{zelmo::kCallReadCopyProb, 1}}, ZLM_RAMPUP_DYNAMIC,
         true, ZLMMIP_FAIL_FEAS, true},
        {"a lone worker killed while the model is shipped, no start", {{zelmo::kCallReadCopyProb, 1}},
         ZLM_RAMPUP_DYNAMIC, false, ZLMMIP_FAIL_INFEAS, true},
        {"a lone worker killed in the race", {{zelmo::kCallJobPoll, 2}}, ZLM_RAMPUP_DYNAMIC, true,
         ZLMMIP_FAIL_FEAS_NO_TREE, true},
        {"a lone worker killed in the tree search", {{zelmo::kCallJobPoll, 2}}, ZLM_RAMPUP_DISABLED, true,
         ZLMMIP_FAIL_FEAS, true},
        {"the last of two killed in the hand-over, the other stopped in the race's set-up",
         {{zelmo::kCallSetDefaults, 1}, {zelmo::kCallGrabGlobalInfo, 1}}, ZLM_RAMPUP_DYNAMIC, true, ZLMMIP_FAIL_FEAS,
         true},
    };
    for (const last_row& r : rows) {
        SCOPED_TRACE(r.what);
        run_with_the_last_stopped(r, 10.0, 9.0);
    }
}

// A machine silent at its own open (its greeting, or the machine list's
// settings) held the open to the time limit and its grace, and the run
// ended there with the limit's status and no solution (without a limit
// the greeting waited 60 s, then the run failed). Now the open waits for
// it no longer than the run's reply bound (a second at a 10 s limit), the
// machine is left out and the others prove the optimum.
TEST_F(DistMipSilentPhases, AMachineSilentAtItsOpenIsLeftOutAndTheOthersProve) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (zelmo::miptest::miplib_models({"rgn"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const auto known = zelmo::miptest::miplib_models({"rgn"});
    struct row {
        const char* what;
        std::uint32_t call;
        int silent;  // the machine's place in the list
    } rows[] = {
        {"silent at its greeting", zelmo::kCallGetIntParam, 0},
        {"silent at its settings", zelmo::kCallSetInt, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(load("rgn"));
        log_.clear();
        std::string text = "<vmc>";
        for (int i = 0; i < 3; ++i) text += i == r.silent ? stopping_at(r.call, 1) : live();
        ASSERT_EQ(ZLMScopyvmconfig(env_, (text + "</vmc>").c_str()), 0);
        ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DYNAMIC);
        ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, 100.0);
        ZLMsetdblparam(env_, ZLM_PARAM_TILIM, limit(10.0));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e75);
        const int stat = ZLMgetstat(env_, lp_);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat << "\n" << log_;
        EXPECT_LT(seconds, within(9.0)) << log_;
        EXPECT_NE(log_.find("machine " + std::to_string(r.silent) + " of the distributed solvers did not answer"),
                  std::string::npos)
            << log_;
        EXPECT_NE(log_.find("distributed MIP on 2 solvers"), std::string::npos) << log_;
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x, known[0].optimum, known[0].digits);
        EXPECT_TRUE(answer.ok) << answer.fault;
        EXPECT_TRUE(no_child_left());
    }
}

// A worker killed after its greeting, while the machine list's settings go
// to it, failed the whole run with 1813 where one silent there is left
// out: now it is left out too and the others prove the optimum, with or
// without a time limit.
TEST_F(DistMipSilentPhases, AMachineKilledDuringItsOpenIsLeftOutAndTheOthersProve) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    const auto known = zelmo::miptest::miplib_models({"rgn"});
    if (known.empty() || !load("rgn")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const double limit : {10.0, 1e75}) {
        SCOPED_TRACE(limit);
        ASSERT_TRUE(load("rgn"));
        log_.clear();
        const std::string text = "<vmc>" + live() + stopping_at(zelmo::kCallSetInt, 1, true) + live() + "</vmc>";
        ASSERT_EQ(ZLMScopyvmconfig(env_, text.c_str()), 0);
        ZLMsetdblparam(env_, ZLM_PARAM_TILIM, this->limit(limit));
        EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
        ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e75);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL) << log_;
        EXPECT_NE(log_.find("machine 1 of the distributed solvers lost its connection during its open"),
                  std::string::npos)
            << log_;
        EXPECT_NE(log_.find("distributed MIP on 2 solvers"), std::string::npos) << log_;
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x, known[0].optimum, known[0].digits);
        EXPECT_TRUE(answer.ok) << answer.fault;
        EXPECT_TRUE(no_child_left());
    }
}

// A worker lost (killed, or stopped) under the questions the master asks a
// finished search (its solution's status, value and point). Three faults:
// - tree search, no race: the finished job's node was freed before its
//   solution was read, so its subtree counted as searched without its best
//   point and the run proved -50 optimal;
// - the race: a lost solution status or value read as "no solution", so
//   the winner's proof ended the run optimal without any solution;
// - the race, its point lost: the winner was out and the other stopped at
//   its count, a lap that decided nothing was evaluated again and again,
//   and the master spun to the time limit (without one, for ever).
TEST_F(DistMipSilentPhases, AWorkerLostAsItsFinishedSearchIsReadLeavesNoHoleInTheProof) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    struct row {
        const char* what;
        const char* model;
        double optimum;
        int workers, rampup;
        std::uint32_t call;
        bool kill;
        double limit;
    } rows[] = {
        {"tree search, killed at the point", kSetsModel, -51, 3, ZLM_RAMPUP_DISABLED, zelmo::kCallGetX, true, 10},
        {"tree search, stopped at the point", kSetsModel, -51, 3, ZLM_RAMPUP_DISABLED, zelmo::kCallGetX, false, 10},
        {"tree search, killed at the value", kSetsModel, -51, 3, ZLM_RAMPUP_DISABLED, zelmo::kCallGetObjVal, true,
         10},
        {"race, killed at the status", kIndicatorModel, -127.0 / 36, 2, ZLM_RAMPUP_DYNAMIC, zelmo::kCallSolnInfo,
         true, 10},
        {"race, killed at the value", kIndicatorModel, -127.0 / 36, 2, ZLM_RAMPUP_DYNAMIC, zelmo::kCallGetObjVal,
         true, 10},
        {"race, killed at the point", kIndicatorModel, -127.0 / 36, 2, ZLM_RAMPUP_DYNAMIC, zelmo::kCallGetX, true,
         10},
        {"race, killed at the point, no limit", kIndicatorModel, -127.0 / 36, 2, ZLM_RAMPUP_DYNAMIC,
         zelmo::kCallGetX, true, 1e75},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        lp_ = read_text(env_, r.model);
        ASSERT_NE(lp_, nullptr);
        log_.clear();
        std::string text = "<vmc>" + stopping_at(r.call, 1, r.kill);
        for (int i = 1; i < r.workers; ++i) text += live();
        ASSERT_EQ(ZLMScopyvmconfig(env_, (text + "</vmc>").c_str()), 0);
        ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, r.rampup);
        ZLMsetdblparam(env_, ZLM_PARAM_TILIM, limit(r.limit));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e75);
        // The spinning race held the master to the limit (or for ever).
        EXPECT_LT(seconds, within(r.limit < 1e75 ? 9.0 : 20.0)) << log_;
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL) << log_;
        double objective = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &objective), 0) << log_;
        EXPECT_NEAR(objective, r.optimum, 1e-6) << log_;
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const auto answer = zelmo::miptest::mip_check_answer(env_, lp_, x, r.optimum, 9);
        EXPECT_TRUE(answer.ok) << answer.fault;
        EXPECT_TRUE(no_child_left());
    }
}

// Optimum -351/16 at x1 = 2, x2 = 3, x5 = 31/16, x8 = 15/16, x9 = 2,
// x10 = -1 (by enumeration of the integers and the sets' supports). In a
// short race worker 1 proves it first and the others are stopped at its
// count, after worker 0 found the optimum. The workers' searches must part
// early: on a model every worker closes at the same count (an easier one
// did, once the neighbourhood heuristics ran at the root) all three prove
// the optimum in the race and no tree is handed over.
constexpr const char* kShortRaceModel = R"(Minimize
 obj: - 3 x1 - 2 x2 + 4 x3 + 5 x4 + 0 x5 + 2 x6 - 2 x7 - x8 - 2 x9 + 5 x10
Subject To
 c1: 5 x2 - 5 x4 - x5 + 4 x6 + x8 + 5 x9 + 2 x10 <= 22
 c2: - 3 x1 - 2 x3 + 5 x4 - 3 x5 - x6 + 2 x8 >= -10.5
 c3: - 3 x1 - 5 x2 + x3 - 3 x6 - 4 x8 + 4 x9 = -16.75
 c4: - x1 - 4 x2 + 4 x3 + x8 - x9 - 4 x10 >= -23.25
Bounds
 0 <= x1 <= 2
 0 <= x2 <= 4
 0 <= x3 <= 3
 0 <= x4 <= 1
 0 <= x5 <= 3
 0 <= x6 <= 3
 0 <= x7 <= 3
 0 <= x8 <= 3
 0 <= x9 <= 2
-1 <= x10 <= 5
Generals
 x1 x2
SOS
 s1: S1 ::  x3 : 1 x4 : 2 x5 : 3
 s2: S2 ::  x6 : 1 x7 : 2 x8 : 3 x9 : 4
End
)";

// What a run that lost workers may say of a feasible model with a known
// optimum: a proof only with the optimum, never infeasibility, and any
// point it reports (one it must report when its status says it has one)
// holds on the model and is no better than the optimum.
void expect_sound_on_feasible(ZLMENVptr env, ZLMLPptr lp, double optimum, const std::string& log) {
    const int stat = ZLMgetstat(env, lp);
    EXPECT_NE(stat, ZLMMIP_INFEASIBLE) << log;
    EXPECT_NE(stat, ZLMMIP_INForUNBD) << log;
    std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
    const bool has_x = ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1) == 0;
    const bool claims_x = stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL || stat == ZLMMIP_SOL_LIM ||
                          stat == ZLMMIP_NODE_LIM_FEAS || stat == ZLMMIP_TIME_LIM_FEAS || stat == ZLMMIP_FAIL_FEAS ||
                          stat == ZLMMIP_MEM_LIM_FEAS || stat == ZLMMIP_ABORT_FEAS ||
                          stat == ZLMMIP_FAIL_FEAS_NO_TREE || stat == ZLMMIP_DETTIME_LIM_FEAS;
    EXPECT_EQ(has_x, claims_x) << "status " << stat << "\n" << log;
    if (!has_x) return;
    const auto answer = zelmo::miptest::mip_check_answer(env, lp, x);
    EXPECT_TRUE(answer.ok) << answer.fault;
    if (stat == ZLMMIP_OPTIMAL) {
        EXPECT_NEAR(answer.objective, optimum, 1e-6) << log;
    } else {
        EXPECT_GE(answer.objective, optimum - 1e-6) << log;
    }
}

// In a short race on the model above worker 1 proves the optimum first and
// the others are stopped at its count, their solutions not read; worker 2
// wins. Worker 1 is killed as its proof is read, the winner as its settings
// go out after its tree was taken over. The winner's bounds, fixed under an
// incumbent that never reached the master, went into the root's, and the
// run ended infeasible (worker 0 left) on a feasible model. Now the race's
// incumbents reach the master before its tree is taken over: with a
// worker left the optimum is proved, with none the run fails.
TEST_F(DistMipSilentPhases, WorkersLostAfterTheRaceNeverClaimWhatTheRunDidNotProve) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    struct row {
        const char* what;
        bool first_lost;  // worker 0 killed too, as its settings go out
    } rows[] = {
        {"worker 0 left", false},
        {"every worker lost", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        lp_ = read_text(env_, kShortRaceModel);
        ASSERT_NE(lp_, nullptr);
        log_.clear();
        const std::string text = "<vmc>" + (r.first_lost ? stopping_at(zelmo::kCallSetDefaults, 2, true) : live()) +
                                 stopping_at(zelmo::kCallSolnInfo, 1, true) +
                                 stopping_at(zelmo::kCallSetDefaults, 2, true) + "</vmc>";
        ASSERT_EQ(ZLMScopyvmconfig(env_, text.c_str()), 0);
        ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DYNAMIC);
        ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, 0.05);
        ZLMsetdblparam(env_, ZLM_PARAM_TILIM, limit(10.0));
        EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
        ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e75);
        ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, 1e75);
        EXPECT_NE(log_.find("distributed solver 2 lost its connection"), std::string::npos) << log_;
        expect_sound_on_feasible(env_, lp_, -351.0 / 16, log_);
        if (!r.first_lost) EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL) << log_;
        else EXPECT_NE(log_.find("no other is left"), std::string::npos) << log_;
        EXPECT_TRUE(no_child_left());
    }
}

// Optimum -33 (by enumeration); the MIP start below is worth -27.
constexpr const char* kStartedRaceModel = R"(Minimize
 obj: - 2 x1 + 3 x2 - x3 + 2 x4 - 4 x5 - 5 x6 + x7 - 5 x8 + 3 x9 + 4 x10 - 2 x11
Subject To
 c1: 5 x3 + 2 x4 - 2 x5 - 2 x6 <= -3.5
 c2: 2 x1 - 4 x3 + 4 x5 + 4 x6 >= -7
 c3: - 5 x1 - 4 x2 + 3 x4 + 3 x5 <= -25.75
 c4: x1 + 3 x2 + 3 x3 - 3 x4 + 2 x5 >= -1.25
 c5: 3 x8 - 4 x9 + 2 x11  = 10
 c6: - 4 x7 - 5 x8 - 4 x9 + 2 x10 >= -16.5
 c7: 5 x7 + 2 x8 <= 9
Bounds
-1 <= x1 <= 2
 0 <= x2 <= 3
-1 <= x3 <= 2
 0 <= x4 <= 3
-2 <= x5 <= 2
-1 <= x6 <= 4
-1 <= x7 <= 2
-1 <= x8 <= 2
 0 <= x9 <= 1
-2 <= x10 <= 3
-1 <= x11 <= 3
Binaries
 x9
Generals
 x1 x2 x3 x7 x8
End
)";

// A short race from a MIP start (-27): the workers report the optimum, -33,
// with a bound that proves it, and the race ends optimal; every worker is
// killed as its paused run is stopped, before that solution is read. The
// run said optimal with the start's -27. Now an optimum whose solution did
// not reach the master is searched again by the workers left, and without
// one the run fails with the start.
TEST_F(DistMipSilentPhases, AProofWhoseSolutionIsLostNeverMakesTheStartOptimal) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    struct row {
        const char* what;
        const char* killed;  // per worker: 'k' killed at the stop
    } rows[] = {
        {"every worker lost", "kkk"},
        // Worker 2 found the optimum too: its proof stands with its point.
        {"worker 2 left", "kk-"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        lp_ = read_text(env_, kStartedRaceModel);
        ASSERT_NE(lp_, nullptr);
        const double start[] = {2, 3, -1, 0.75, -2, -1, 1, 2, 0, -0.75, 2};
        const int ind[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, beg[] = {0}, effort[] = {ZLM_MIPSTART_AUTO};
        ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 1, 11, beg, ind, start, effort, nullptr), 0);
        log_.clear();
        std::string text = "<vmc>";
        for (int i = 0; i < 3; ++i) text += r.killed[i] == 'k' ? stopping_at(zelmo::kCallJobStop, 1, true) : live();
        ASSERT_EQ(ZLMScopyvmconfig(env_, (text + "</vmc>").c_str()), 0);
        ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DYNAMIC);
        ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, 0.05);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_CUTPASS, -1);
        ZLMsetintparam(env_, ZLM_PARAM_HEURFREQ, -1);
        ZLMsetdblparam(env_, ZLM_PARAM_TILIM, limit(10.0));
        EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0) << log_;
        ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e75);
        ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, 1e75);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
        ZLMsetintparam(env_, ZLM_PARAM_CUTPASS, 0);
        ZLMsetintparam(env_, ZLM_PARAM_HEURFREQ, 0);
        expect_sound_on_feasible(env_, lp_, -33, log_);
        if (std::strchr(r.killed, '-') != nullptr) EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL) << log_;
        else EXPECT_NE(log_.find("lost its connection and no other is left"), std::string::npos) << log_;
        EXPECT_TRUE(no_child_left());
    }
}

// Every machine silent at its open: no worker is left to run on, and the
// run fails with 1813 and says why, within the bound of each open, where it
// waited to the time limit and its grace and reported the limit's status.
TEST_F(DistMipSilentPhases, EveryMachineSilentAtItsOpenFailsTheRunClearly) {
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (!load("rgn")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &res, &warn, &err, &log), 0);
    std::string errors;
    ZLMaddfuncdest(env_, err, &errors, capture);
    const std::string text = "<vmc>" + stopping_at(zelmo::kCallGetIntParam, 1) +
                             stopping_at(zelmo::kCallSetInt, 1) + "</vmc>";
    ASSERT_EQ(ZLMScopyvmconfig(env_, text.c_str()), 0);
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, limit(10.0));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ZLMSdistmipopt(env_, lp_), ZLMERR_SYSCALL);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e75);
    ZLMdelfuncdest(env_, err, &errors, capture);
    EXPECT_LT(seconds, within(6.0));
    EXPECT_NE(errors.find("No machine of the distributed solvers answered its open"), std::string::npos) << errors;
    EXPECT_TRUE(no_child_left());
}

// Without a time limit a machine silent at its greeting held the open for
// 60 s and failed the run, one silent at the machine list's settings for
// 10 s and failed it too: now either is left out after the 10 s bound and
// the other machine proves the optimum.
TEST_F(DistMipSilentPhases, WithoutATimeLimitAMachineSilentAtItsOpenIsLeftOut) {
    if (std::getenv("ZELMO_SLOW_TESTS") == nullptr) GTEST_SKIP() << "slow: set ZELMO_SLOW_TESTS to run";
    if (access(worker_path().c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo-worker not built";
    if (!load("rgn")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const std::uint32_t call : {zelmo::kCallGetIntParam, zelmo::kCallSetInt}) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(load("rgn"));
        ASSERT_EQ(ZLMScopyvmconfig(env_, ("<vmc>" + stopping_at(call, 1) + live() + "</vmc>").c_str()), 0);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(ZLMSdistmipopt(env_, lp_), 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
        EXPECT_LT(seconds, within(20.0));
        EXPECT_TRUE(no_child_left());
    }
}

// A relay's state letter as the kernel shows it ('T' stopped, 'Z' ended and
// not yet reaped), or 0 once it is gone.
char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return 0;
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// A relay stopped at its request, whose master dies (a test killed at
// ctest's time limit): the relay stayed behind, stopped for good, with the
// program it holds. Now it ends with its master. The master here is a
// shell that starts the relay on a request that stops it at once.
TEST(DistMipRelay, AStoppedRelayEndsWithItsMaster) {
    const std::string relay = distmip_test::helper_path("zelmo_stop_at_call");
    if (access(relay.c_str(), X_OK) != 0) GTEST_SKIP() << "zelmo_stop_at_call not built";
    const std::string script = "printf '\\000\\000\\000\\007\\000\\000\\000\\000\\000\\000\\000\\000' | exec '" +
                               relay + "' 7 1 /bin/cat >/dev/null & echo $!; wait";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t master = -1;
    const int spawned = posix_spawn(&master, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ASSERT_EQ(spawned, 0);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const pid_t pid = static_cast<pid_t>(std::atol(line.c_str()));
    ASSERT_GT(pid, 0) << line;
    const auto wait_for = [pid](auto done) {
        for (int k = 0; k < 200 && !done(process_state(pid)); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done(process_state(pid));
    };
    EXPECT_TRUE(wait_for([](char s) { return s == 'T' || s == 't'; })) << process_state(pid);
    kill(master, SIGKILL);
    waitpid(master, nullptr, 0);
    EXPECT_TRUE(wait_for([](char s) { return s == 0 || s == 'Z' || s == 'X'; })) << process_state(pid);
    // What a failure left behind goes now.
    if (const char s = process_state(pid); s != 0 && s != 'Z' && s != 'X') kill(pid, SIGKILL);
}

}  // namespace
