// Populate on a MIPLIB 3 model: the pool never holds more solutions than
// the populate limit asks for, whatever the intensity and thread count,
// and every solution it holds passes an independent check against the
// model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

TEST(PopulateMiplib, KeepsNoMoreThanTheLimitAtEveryIntensityAndThreadCount) {
    if (miplib_models({"bell5"}).empty()) GTEST_SKIP() << "no test data";
    const std::string path = miplib_dir() + "bell5.mps.gz";
    constexpr int kLimit = 20;
    struct populate_case {
        int intensity, threads;
    };
    // Intensity 1 keeps phase I's solutions into phase II; 3 and 4 with
    // several workers let each worker run up to the limit between two
    // synchronizations.
    const std::vector<populate_case> cases = {{0, 1}, {1, 1}, {1, 4}, {3, 1}, {3, 4}, {4, 4}};
    for (const populate_case& c : cases) {
        SCOPED_TRACE("intensity " + std::to_string(c.intensity) + ", threads " + std::to_string(c.threads));
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "bell5");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, c.threads);
        ZLMsetintparam(env, ZLM_PARAM_SOLNPOOLINTENSITY, c.intensity);
        ZLMsetintparam(env, ZLM_PARAM_POPULATELIM, kLimit);
        ASSERT_EQ(ZLMpopulate(env, lp), 0);
        const int n = ZLMgetsolnpoolnumsolns(env, lp), replaced = ZLMgetsolnpoolnumreplaced(env, lp);
        EXPECT_LE(n + replaced, kLimit);
        if (ZLMgetstat(env, lp) == ZLMMIP_POPULATESOL_LIM) { EXPECT_EQ(n + replaced, kLimit); }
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
