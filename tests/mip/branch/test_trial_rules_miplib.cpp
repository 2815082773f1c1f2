// The two rules that solve trial children, reliability trials under the
// pseudo-cost rule and strong branching, end to end on MIPLIB 3 models:
// the trials fix columns and prune children at the incumbent's cutoff, so
// an answer is checked against the model itself and its known optimum, and
// a repeated run must give the same tree at one thread and at four.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

search_run solve_with_rule(const std::string& path, int rule, int threads) {
    return solve_search(
        [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); },
        [&](ZLMENVptr env, ZLMLPptr) {
            ZLMsetintparam(env, ZLM_PARAM_VARSEL, rule);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-6);
        });
}

TEST(TrialRulesMiplib, OptimaHoldUnderReliabilityAndStrongBranching) {
    const std::vector<miplib_model> models = miplib_models({"p0033", "stein27", "lseu", "mod008", "p0201", "misc03"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        for (const int rule : {ZLM_VARSEL_PSEUDO, ZLM_VARSEL_STRONG}) {
            SCOPED_TRACE(m.name + " rule " + std::to_string(rule));
            const std::string path = miplib_dir() + m.name + ".mps.gz";
            const search_run r = solve_with_rule(path, rule, 1);
            ASSERT_EQ(r.rc, 0);
            ASSERT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            const mip_answer a = mip_check_answer_file(path, r.x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
        }
    }
}

TEST(TrialRulesMiplib, SameThreadCountSameTree) {
    const std::vector<miplib_model> models = miplib_models({"p0201", "stein27"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        for (const int rule : {ZLM_VARSEL_PSEUDO, ZLM_VARSEL_STRONG}) {
            for (const int threads : {1, 4}) {
                SCOPED_TRACE(m.name + " rule " + std::to_string(rule) + " threads " + std::to_string(threads));
                const std::string path = miplib_dir() + m.name + ".mps.gz";
                const search_run a = solve_with_rule(path, rule, threads);
                const search_run b = solve_with_rule(path, rule, threads);
                ASSERT_EQ(a.rc, 0);
                EXPECT_EQ(a.stat, b.stat);
                EXPECT_EQ(a.objective, b.objective);
                EXPECT_EQ(a.nodes, b.nodes);
                EXPECT_EQ(a.ticks, b.ticks);
            }
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
