// An LP run that starts with its tick limit already behind it: a node LP of
// a search whose limit fell just before it. The run stops before its start
// work (the method choice's feasibility test, the simplex's factorization),
// says which limit stopped it and claims no values.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_drivers.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace {

class lp_limits_test : public lptest::env_lp_test {
protected:
    zelmo::zlmlp* lp() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
    zelmo::zlmenv* env() { return reinterpret_cast<zelmo::zlmenv*>(env_); }
};

// degen2's optimal basis handed back to the problem: the automatic choice
// tests it for primal feasibility (a factorization) and takes the primal,
// which factors again and finds it optimal at once; the dual factors it and
// solves for its start norms. Each of these runs, started inside a frame
// whose tick limit has passed, must cost a small fraction of that start.
TEST_F(lp_limits_test, RunsStartedPastTheirTickLimitDoNoStartWork) {
    const std::string path = lptest::netlib("degen2");
    if (std::FILE* f = std::fopen(path.c_str(), "rb"); f != nullptr) std::fclose(f);
    else GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
    std::vector<int> cstat(static_cast<std::size_t>(n)), rstat(static_cast<std::size_t>(m));
    ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);

    struct entry {
        const char* name;
        int (*run)(zelmo::zlmenv*, zelmo::zlmlp*, zelmo::clk_timer*);
    };
    const entry entries[] = {{"automatic", zelmo::lpopt_solve_lp},
                             {"primal", zelmo::lpopt_solve_primal},
                             {"dual", zelmo::lpopt_solve_dual}};
    for (const entry& e : entries) {
        SCOPED_TRACE(e.name);
        // The run's ticks from the stored basis, with the frame's limit
        // passed or not.
        auto start = [&](bool past) {
            EXPECT_EQ(ZLMcopybase(env_, lp_, cstat.data(), rstat.data()), 0);
            EXPECT_EQ(zelmo::lim_push_frame_limits(env(), 1e75, past ? 1e-3 : 1e75), 0);
            if (past) {
                zelmo::clk_charge_env(env(), 1000000);
                EXPECT_EQ(zelmo::lim_limit_reached(env()), ZLM_STAT_ABORT_DETTIME_LIM);
            }
            double before = 0.0, after = 0.0;
            ZLMgetdettime(env_, &before);
            EXPECT_EQ(e.run(env(), lp(), nullptr), 0);
            ZLMgetdettime(env_, &after);
            zelmo::lim_pop_frame(env());
            return after - before;
        };
        const double full = start(false);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        const double stopped = start(true);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_DETTIME_LIM);
        double z = 0.0;
        EXPECT_NE(ZLMgetobjval(env_, lp_, &z), 0) << "no values claimed";
        int method = 0, pfeas = 1, dfeas = 1;
        ASSERT_EQ(ZLMsolninfo(env_, lp_, &method, nullptr, &pfeas, &dfeas), 0);
        EXPECT_EQ(pfeas, 0);
        EXPECT_EQ(dfeas, 0);
        EXPECT_LT(stopped, 0.05 * full) << "start in full " << full;
        // The basis stays for the next run, which finds it optimal.
        EXPECT_EQ(ZLMlpopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
    }
}

}  // namespace
