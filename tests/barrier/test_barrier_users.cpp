// The optimizers that hand work to the barrier: the concurrent race with
// the barrier among its clones, the symmetry-aggregated barrier run,
// sifting with barrier work LPs and the MIP relaxations with method 4.
// Each reaches the optimum the dual simplex (or the known MIP optimum)
// gives.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cholesky/cholesky.hpp"
#include "common/lp_test_util.hpp"
#include "zelmo/zelmo.h"

namespace {

struct user_env {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    explicit user_env(int threads) {
        int st = 0;
        env = ZLMopenZELMO(&st);
        lp = ZLMcreateprob(env, &st, "user");
        ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        // The barrier's kernels run in parallel even on small factors.
        zelmo::chol_test_parallel_small = threads > 1 ? 1 : 0;
    }
    ~user_env() {
        zelmo::chol_test_parallel_small = 0;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    double obj() {
        double v = 0.0;
        EXPECT_EQ(ZLMgetobjval(env, lp, &v), 0);
        return v;
    }
};

double rel(double a, double b) { return std::fabs(a - b) / (1.0 + std::fabs(b)); }

// The LP settings of each run, on models the dual simplex solves to their
// known optimum.
struct lp_case {
    const char* what;
    int threads;
    int param[3];
    int value[3];
};

TEST(BarrierUsers, LpRunsThroughTheBarrierReachTheOptimum) {
    const auto set = lptest::known_optima("netlib");
    if (set.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const lp_case cases[] = {
        {"concurrent race with the barrier on four threads", 4,
         {ZLM_PARAM_LPMETHOD, ZLM_PARAM_LPMETHOD, ZLM_PARAM_LPMETHOD},
         {ZLM_ALG_CONCURRENT, ZLM_ALG_CONCURRENT, ZLM_ALG_CONCURRENT}},
        {"symmetry-aggregated barrier", 1,
         {ZLM_PARAM_LPMETHOD, ZLM_PARAM_SYMMETRY, ZLM_PARAM_PREIND},
         {ZLM_ALG_BARRIER, 1, 1}},
        {"sifting with barrier work LPs", 1,
         {ZLM_PARAM_LPMETHOD, ZLM_PARAM_SIFTALG, ZLM_PARAM_LPMETHOD},
         {ZLM_ALG_SIFTING, ZLM_ALG_BARRIER, ZLM_ALG_SIFTING}},
    };
    for (const lp_case& c : cases) {
        for (const char* name : {"afiro", "sc105", "scsd1", "bandm"}) {
            if (set.count(name) == 0) continue;
            SCOPED_TRACE(std::string(c.what) + " on " + name);
            user_env e(c.threads);
            for (int k = 0; k < 3; ++k) ZLMsetintparam(e.env, c.param[k], c.value[k]);
            ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, lptest::netlib(name).c_str(), nullptr), 0);
            ASSERT_EQ(ZLMlpopt(e.env, e.lp), 0);
            EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
            EXPECT_LT(rel(e.obj(), set.at(name)), 1e-8);
        }
    }
}

// The last column of the MIP set's models.tsv is the optimum.
std::map<std::string, double> mip_optima() {
    std::map<std::string, double> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/miplib3/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name, last, field;
        f >> name;
        while (f >> field) last = field;
        if (!last.empty()) out[name] = std::stod(last);
    }
    return out;
}

TEST(BarrierUsers, MipRelaxationsByTheBarrier) {
    const auto set = mip_optima();
    for (const char* name : {"p0033", "misc03"}) {
        if (set.count(name) == 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
        SCOPED_TRACE(name);
        user_env e(1);
        ZLMsetintparam(e.env, ZLM_PARAM_STARTALG, ZLM_ALG_BARRIER);
        ZLMsetintparam(e.env, ZLM_PARAM_SUBALG, ZLM_ALG_BARRIER);
        ASSERT_EQ(ZLMreadcopyprob(e.env, e.lp, lptest::netlib(name, "miplib3").c_str(), nullptr), 0);
        ASSERT_EQ(ZLMmipopt(e.env, e.lp), 0);
        const int stat = ZLMgetstat(e.env, e.lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        EXPECT_LT(rel(e.obj(), set.at(name)), 1e-6);
    }
}

}  // namespace
