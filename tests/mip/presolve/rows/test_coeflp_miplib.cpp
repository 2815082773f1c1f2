// The whole MIP optimizer with the coefficient LP step on (the top level of
// coefficient reduction): the quick MIPLIB 3 models close to their known
// optima, and each answer passes the check against the model that uses
// none of the library's own feasibility code.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

TEST(CoefficientLpMiplib, QuickModelsCloseToTheirOptima) {
    const std::vector<miplib_model> models = miplib_models({"p0033", "lseu", "p0201", "p0282", "p0548"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_COEREDIND, 3), 0);
        });
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_NEAR(r.objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
        const std::vector<double> x = r.x;
        solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            const mip_answer a = mip_check_answer(env, lp, x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
        });
    }
}

}  // namespace
}  // namespace zelmo::miptest
