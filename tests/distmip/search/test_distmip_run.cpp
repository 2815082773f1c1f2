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
    if (models.empty()) GTEST_SKIP() << "miplib3 data absent";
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
    }
}

TEST_F(DistributedRun, DebugLog) {
    if (!load("lseu")) GTEST_SKIP();
    if (getenv("DM_MODE")) ZLMsetintparam(env_, ZLM_PARAM_RAMPUPDURATION, atoi(getenv("DM_MODE")));
    if (getenv("DM_TIL")) ZLMsetdblparam(env_, ZLM_PARAM_RAMPUPDETTILIM, atof(getenv("DM_TIL")));
    if (getenv("DM_DISP")) ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, atoi(getenv("DM_DISP")));
    const dist_run r = run(2);
    printf("rc %d stat %d obj %g bound %g nodes %lld\n%s\n", r.rc, r.stat, r.objective, r.bound, r.nodes, r.log.c_str());
}

}  // namespace
