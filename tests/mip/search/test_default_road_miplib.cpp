// The MIPLIB 3 quick list at the default settings, on one thread and on
// four (parallel workers and auxiliary root threads): every answer is the
// known optimum and passes an independent check against the model. Many
// tests switch covers, heuristics, presolve, lift-and-project cuts,
// reduced-cost tightening or auxiliary threads off to look at one thing;
// this one leaves them all as the defaults have them, and checks that the
// features it can see in the results took part somewhere in the list.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

TEST(DefaultRoadMiplib, QuickModelsCloseToTheirOptimaWithEveryFeatureOn) {
    const std::vector<miplib_model> models = miplib_models(miplib_quick_models());
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    std::array<long long, ZLM_CUT_NUM_TYPES> cuts{};
    int heuristic_finds = 0, presolved = 0;
    for (const miplib_model& m : models) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(m.name + ", threads " + std::to_string(threads));
            const std::string path = miplib_dir() + m.name + ".mps.gz";
            std::array<int, ZLM_CUT_NUM_TYPES> here{};
            const search_run r = solve_search(
                [&](ZLMENVptr env, ZLMLPptr lp) {
                    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                    // The only change: a zero gap, so the optimum is proved.
                    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                },
                nullptr,
                [&](ZLMENVptr env, ZLMLPptr lp) {
                    for (int k = 0; k < ZLM_CUT_NUM_TYPES; ++k) ZLMgetnumcuts(env, lp, k, &here[k]);
                    // 1: the search ran on a reduced problem.
                    int prestat = 0;
                    if (ZLMgetprestat(env, lp, &prestat, nullptr, nullptr, nullptr, nullptr) == 0 && prestat == 1)
                        ++presolved;
                });
            ASSERT_EQ(r.rc, 0);
            EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            EXPECT_NEAR(r.objective, m.optimum,
                        1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
            const mip_answer a = mip_check_answer_file(path, r.x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
            for (int k = 0; k < ZLM_CUT_NUM_TYPES; ++k) cuts[k] += here[k];
            // A heuristic's incumbent line carries a '+' after its node.
            for (std::size_t at = r.log.find("+ "); at != std::string::npos; at = r.log.find("+ ", at + 1))
                if (at > 0 && std::isdigit(static_cast<unsigned char>(r.log[at - 1]))) ++heuristic_finds;
        }
    }
    EXPECT_GT(cuts[ZLM_CUT_COVER], 0) << "no cover cut at the defaults";
    EXPECT_GT(cuts[ZLM_CUT_LANDP], 0) << "no lift-and-project cut at the defaults";
    EXPECT_GT(heuristic_finds, 0) << "no heuristic solution at the defaults";
    EXPECT_GT(presolved, 0) << "presolve reduced none of the models at the defaults";
}

}  // namespace
}  // namespace zelmo::miptest
