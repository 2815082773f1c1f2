// The whole distributed optimization over the in-process carrier: real
// workers on threads of the test process race in the ramp-up and search
// the tree; the caller's problem ends with the status, bound, counts and
// solution a local MIP solve would leave, checked against the model.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/dispatch.hpp"
#include "distmip/search/distmip.hpp"
#include "distmip/search/in_process_workers.hpp"
#include "env/env.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "zelmo/zelmo.h"

using namespace zelmo;

namespace {

struct dist_run {
    int rc = -1;
    int stat = 0;
    double objective = NAN;
    double bound = NAN;
    long long nodes = -1;
    std::vector<double> x;
    std::string log;
};

void capture(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

class DistributedRun : public testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_NE(env_, nullptr);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        // Workers take the master's changed settings: one thread each.
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
        e_ = api_resolve(env_);
        chan_add_func_dest(e_, e_->channel[kChanResults], &log_, &capture);
    }
    void TearDown() override {
        chan_del_func_dest(e_, e_->channel[kChanResults], &log_, &capture);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    bool load(const std::string& name) {
        const std::string path = miptest::miplib_dir() + name + ".mps.gz";
        if (access(path.c_str(), R_OK) != 0) return false;
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, name.c_str());
        return lp_ != nullptr && ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr) == 0;
    }
    dist_run run(int workers) {
        dist_run r;
        log_.clear();
        distmip_test::in_process_workers w(workers);
        if (!w.ok(workers)) return r;
        r.rc = distmip_optimize_on(e_, reinterpret_cast<zelmo::zlmlp*>(lp_), nullptr, w.set(), nullptr);
        r.stat = ZLMgetstat(env_, lp_);
        const int n = ZLMgetnumcols(env_, lp_);
        r.x.assign(static_cast<std::size_t>(n), 0.0);
        if (ZLMgetobjval(env_, lp_, &r.objective) != 0) r.objective = NAN;
        if (n > 0 && ZLMgetx(env_, lp_, r.x.data(), 0, n - 1) != 0) r.x.clear();
        ZLMgetbestobjval(env_, lp_, &r.bound);
        r.nodes = ZLMgetnodecnt(env_, lp_);
        r.log = log_;
        return r;
    }
    ZLMENVptr env_ = nullptr;
    zelmo::zlmenv* e_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    std::string log_;
};

TEST_F(DistributedRun, QuickListEndsAtTheOptimum) {
    const auto models = miptest::miplib_models(miptest::miplib_quick_models());
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const auto& m : models) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(load(m.name));
        const dist_run r = run(2);
        ASSERT_EQ(r.rc, 0) << r.log;
        EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat << "\n" << r.log;
        const auto answer = miptest::mip_check_answer(env_, lp_, r.x, m.optimum, m.digits);
        EXPECT_TRUE(answer.ok) << answer.fault << "\n" << r.log;
        EXPECT_NE(r.log.find("Running distributed MIP on 2 solvers."), std::string::npos) << r.log;
        EXPECT_NE(r.log.find("Starting ramp-up.\n"), std::string::npos);
        // The automatic ramp-up prints no closing summary.
        EXPECT_EQ(r.log.find("Total (ramp-up+b&c)"), std::string::npos);
        EXPECT_GE(r.nodes, 0);
        EXPECT_GE(ZLMgetsolnpoolnumsolns(env_, lp_), 1);
    }
}

// A dynamic race short enough that the winner's tree is carried on by the
// distributed search; in deterministic mode two runs agree.
TEST_F(DistributedRun, TreeSearchAfterARaceRepeatsExactly) {
    if (!load("lseu")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DYNAMIC);
    ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, 3.0);
    const dist_run a = run(2);
    ASSERT_TRUE(load("lseu"));
    const dist_run b = run(2);
    ASSERT_EQ(a.rc, 0) << a.log;
    EXPECT_EQ(a.stat, ZLMMIP_OPTIMAL) << a.log;
    EXPECT_NEAR(a.objective, 1120.0, 1e-6);
    EXPECT_NEAR(a.bound, 1120.0, 1e-6);
    const auto answer = miptest::mip_check_answer(env_, lp_, b.x, 1120.0, 0);
    EXPECT_TRUE(answer.ok) << answer.fault;
    EXPECT_NE(a.log.find("Ramp-up finished (winner: "), std::string::npos) << a.log;
    EXPECT_NE(a.log.find("Starting distributed tree search on 2 solvers."), std::string::npos) << a.log;
    EXPECT_EQ(a.stat, b.stat);
    EXPECT_EQ(a.objective, b.objective);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(miptest::without_times(a.log), miptest::without_times(b.log));
}

// A skipped ramp-up: worker 0 starts the search at the root.
TEST_F(DistributedRun, SkippedRampupStartsAtTheRoot) {
    if (!load("p0033")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DISABLED);
    const dist_run r = run(2);
    ASSERT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(r.stat, ZLMMIP_OPTIMAL);
    EXPECT_NEAR(r.objective, 3089.0, 1e-6);
    EXPECT_NE(r.log.find("Skipped ramp-up.\n"), std::string::npos) << r.log;
    // Duration -1 prints the summary.
    EXPECT_NE(r.log.find("Total (ramp-up+b&c)"), std::string::npos) << r.log;
    const auto answer = miptest::mip_check_answer(env_, lp_, r.x, 3089.0, 0);
    EXPECT_TRUE(answer.ok) << answer.fault;
}

// A run already past its time limit hands the workers a tiny limit, not a
// negative one (refused with 1014): the call ends with a time-limit status.
TEST_F(DistributedRun, TimeLimitAlreadyPassedEndsWithALimitStatus) {
    if (!load("lseu")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e-9);
    const dist_run r = run(2);
    ASSERT_EQ(r.rc, 0) << r.log;
    EXPECT_TRUE(r.stat == ZLMMIP_TIME_LIM_FEAS || r.stat == ZLMMIP_TIME_LIM_INFEAS) << r.stat << "\n" << r.log;
}

// A solution limit of 1 reaches the workers only while no solution is
// known; with 2 the workers keep their own setting and prove optimality.
TEST_F(DistributedRun, SolutionLimitOfOneIsPushed) {
    if (!load("lseu")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ZLMsetintparam(env_, ZLM_PARAM_INTSOLLIM, 1);
    const dist_run one = run(2);
    ASSERT_EQ(one.rc, 0) << one.log;
    EXPECT_EQ(one.stat, ZLMMIP_SOL_LIM) << one.log;
    const auto answer = miptest::mip_check_answer(env_, lp_, one.x);
    EXPECT_TRUE(answer.ok) << answer.fault;
    ASSERT_TRUE(load("lseu"));
    ZLMsetintparam(env_, ZLM_PARAM_INTSOLLIM, 2);
    const dist_run two = run(2);
    ASSERT_EQ(two.rc, 0) << two.log;
    EXPECT_EQ(two.stat, ZLMMIP_OPTIMAL) << two.log;
}

// A terminate request before the first sweep: every job is aborted and
// collected, and the call returns 0 with the abort status.
TEST_F(DistributedRun, TerminationEndsWithAbort) {
    if (!load("lseu")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    volatile int flag = 1;
    ASSERT_EQ(ZLMsetterminate(env_, &flag), 0);
    const dist_run r = run(2);
    ZLMsetterminate(env_, nullptr);
    ASSERT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(r.stat, ZLMMIP_ABORT_INFEAS) << r.log;
}

// A MIP start processed on the master is the run's first incumbent: a
// terminate request then ends the run with the feasible abort status.
TEST_F(DistributedRun, MipStartOnTheMasterThenTerminationGives113) {
    if (!load("p0033")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    const int n = ZLMgetnumcols(env_, lp_);
    std::vector<double> x(static_cast<std::size_t>(n));
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
    ASSERT_TRUE(load("p0033"));
    std::vector<int> ind(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) ind[static_cast<std::size_t>(j)] = j;
    const int beg[] = {0}, effort[] = {ZLM_MIPSTART_CHECKFEAS};
    ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 1, n, beg, ind.data(), x.data(), effort, nullptr), 0);
    volatile int flag = 1;
    ASSERT_EQ(ZLMsetterminate(env_, &flag), 0);
    const dist_run r = run(2);
    ZLMsetterminate(env_, nullptr);
    ASSERT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(r.stat, ZLMMIP_ABORT_FEAS) << r.log;
    EXPECT_NEAR(r.objective, 3089.0, 1e-6);
    const auto answer = miptest::mip_check_answer(env_, lp_, r.x, 3089.0, 0);
    EXPECT_TRUE(answer.ok) << answer.fault;
}

// The second call on an unchanged problem returns the remembered status
// without a run.
TEST_F(DistributedRun, RepeatedCallReturnsTheRememberedStatus) {
    if (!load("p0033")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const dist_run first = run(2);
    ASSERT_EQ(first.rc, 0) << first.log;
    ASSERT_EQ(first.stat, ZLMMIP_OPTIMAL);
    const dist_run again = run(2);
    EXPECT_EQ(again.rc, 0);
    EXPECT_EQ(again.stat, ZLMMIP_OPTIMAL);
    EXPECT_EQ(again.objective, first.objective);
    EXPECT_EQ(again.log.find("Running distributed MIP"), std::string::npos) << again.log;
}

// Presolve proves the model infeasible: the master solves it and says so.
TEST_F(DistributedRun, InfeasibleByPresolveIsSolvedOnTheMaster) {
    int st = 0;
    lp_ = ZLMcreateprob(env_, &st, "infeasible");
    const double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {1, 1};
    const char types[] = {'B', 'B'};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, types, nullptr), 0);
    const double rhs[] = {3};
    const char sense[] = {'G'};
    const int beg[] = {0}, ind[] = {0, 1};
    const double val[] = {1, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    const dist_run r = run(2);
    ASSERT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(r.stat, ZLMMIP_INFEASIBLE);
    EXPECT_EQ(r.log.find("Running distributed MIP"), std::string::npos) << r.log;
}

int calls_then_stop(ZLMCENVptr, void*, int wherefrom, void* handle) {
    auto* calls = static_cast<int*>(handle);
    if (wherefrom == ZLM_CALLBACK_MIP) ++*calls;
    return *calls >= 2 ? 1 : 0;
}

// The informational callback sees the run after every lap and cycle; its
// stop ends the run with an abort status and the call returns 0.
TEST_F(DistributedRun, InformationalCallbackStopsTheRun) {
    if (!load("lseu")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DYNAMIC);
    ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, 1.0);
    int calls = 0;
    ASSERT_EQ(ZLMsetinfocallbackfunc(env_, &calls_then_stop, &calls), 0);
    const dist_run r = run(2);
    ZLMsetinfocallbackfunc(env_, nullptr, nullptr);
    ASSERT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(r.stat == ZLMMIP_ABORT_FEAS || r.stat == ZLMMIP_ABORT_INFEAS) << r.stat << "\n" << r.log;
}

}  // namespace
