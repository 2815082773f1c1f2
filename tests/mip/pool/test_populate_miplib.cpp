// Populate on a MIPLIB 3 model: the pool never holds more solutions than
// the populate limit asks for, whatever the intensity and thread count,
// and every solution it holds passes an independent check against the
// model. The final incumbent heads the pool even when the limit filled it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

TEST(PopulateMiplib, KeepsNoMoreThanTheLimitAtEveryIntensityAndThreadCount) {
    if (miplib_models({"bell5"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "bell5.mps.gz";
    struct populate_case {
        int intensity, threads;
        int limit = 20, capacity = 2100000000, replace = 0;
    };
    // Intensity 1 keeps phase I's solutions into phase II; 3 and 4 with
    // several workers let each worker run up to the limit between two
    // synchronizations. A pool smaller than the limit counts what it
    // replaced against it, by each replacement rule.
    const std::vector<populate_case> cases = {
        {0, 1}, {1, 1}, {1, 4}, {3, 1}, {3, 4}, {4, 4},
        {1, 1, 5, 3, 0}, {1, 4, 5, 3, 2}, {1, 8, 20, 3, 0}, {4, 4, 20, 3, 1}};
    for (const populate_case& c : cases) {
        SCOPED_TRACE("intensity " + std::to_string(c.intensity) + ", threads " + std::to_string(c.threads) +
                     ", limit " + std::to_string(c.limit) + ", capacity " + std::to_string(c.capacity) +
                     ", replacement " + std::to_string(c.replace));
        const int limit = c.limit;
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "bell5");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, c.threads);
        ZLMsetintparam(env, ZLM_PARAM_SOLNPOOLINTENSITY, c.intensity);
        ZLMsetintparam(env, ZLM_PARAM_POPULATELIM, limit);
        ZLMsetintparam(env, ZLM_PARAM_SOLNPOOLCAPACITY, c.capacity);
        ZLMsetintparam(env, ZLM_PARAM_SOLNPOOLREPLACE, c.replace);
        ASSERT_EQ(ZLMpopulate(env, lp), 0);
        const int n = ZLMgetsolnpoolnumsolns(env, lp), replaced = ZLMgetsolnpoolnumreplaced(env, lp);
        EXPECT_LE(n + replaced, limit);
        if (ZLMgetstat(env, lp) == ZLMMIP_POPULATESOL_LIM) {
            EXPECT_EQ(n + replaced, limit);
        }
        // The final incumbent heads the pool, full or not.
        double z = 0, head = 0;
        ASSERT_GT(n, 0);
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetsolnpoolobjval(env, lp, 0, &head), 0);
        EXPECT_NEAR(head, z, 1e-9 * (1.0 + std::fabs(z)));
        const int cols = ZLMgetnumcols(env, lp);
        for (int k = 0; k < n; ++k) {
            std::vector<double> x(static_cast<std::size_t>(cols));
            ASSERT_EQ(ZLMgetsolnpoolx(env, lp, k, x.data(), 0, cols - 1), 0);
            const mip_answer a = mip_check_answer(env, lp, x);
            EXPECT_TRUE(a.ok) << "solution " << k << ": " << a.fault;
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::miptest
