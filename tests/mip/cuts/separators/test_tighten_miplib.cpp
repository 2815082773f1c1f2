// Tightening cuts in the whole search on MIPLIB 3 models: with the family
// switched on every tightening cut holds at the model's published optimal
// solution (the cut pools' validity probe, presolve off so that the search
// works on the model's own columns), the summary prints the count the API
// reports, and the models reach their optima with answers that pass an
// independent check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/probed_search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

struct tighten_model {
    const char* name;
    int setting;       // hidden parameter 2080
    double tolerance;  // of the validity probe, relative
    bool expected;     // tightening cuts are applied on this model
};

struct tighten_run : probed_run {
    int tightening = -1;
};

tighten_run solve(const tighten_model& tm, const miplib_model& km) {
    tighten_run out;
    static_cast<probed_run&>(out) = probed_search(
        km, tm.tolerance, [&](ZLMENVptr env, ZLMLPptr) { ZLMsetintparam(env, 2080, tm.setting); },
        [&](ZLMENVptr env, ZLMLPptr lp) { ZLMgetnumcuts(env, lp, ZLM_CUT_TIGHTEN, &out.tightening); });
    return out;
}

class TightenMiplib : public ::testing::TestWithParam<tighten_model> {};

TEST_P(TightenMiplib, CutsHoldAtKnownSolutionsCountsAgreeAndOptimaAreReached) {
    const tighten_model tm = GetParam();
    const std::vector<miplib_model> known = miplib_models({tm.name});
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const tighten_run r = solve(tm, known[0]);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.violations, 0) << r.checked << " cuts checked";
    EXPECT_TRUE(r.ok) << r.fault;
    EXPECT_GE(r.tightening, 0);
    if (tm.expected) {
        EXPECT_GT(r.tightening, 0);
    }
    // The line is printed when cuts were applied or the family is asked for.
    if (r.tightening > 0 || tm.setting > 0) {
        EXPECT_NE(r.log.find("Tightening cuts applied:  " + std::to_string(r.tightening) + "\n"), std::string::npos)
            << r.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, TightenMiplib,
                         ::testing::Values(tighten_model{"p0033", 0, 1e-6, false}, tighten_model{"lseu", 2, 1e-6, false},
                                           tighten_model{"flugpl", 2, 1e-6, false}, tighten_model{"gt2", 2, 1e-6, false},
                                           tighten_model{"rgn", 2, 1e-6, false}, tighten_model{"egout", 2, 1e-6, false},
                                           tighten_model{"bell5", 2, 1e-6, false}, tighten_model{"misc03", 2, 1e-6, false},
                                           tighten_model{"mod008", 2, 1e-6, false}, tighten_model{"p0201", 2, 1e-6, false},
                                           tighten_model{"p0282", 2, 1e-6, false},
                                           tighten_model{"khb05250", 2, 1e-6, false},
                                           tighten_model{"misc06", 2, 1e-4, false}, tighten_model{"qnet1", 2, 1e-4, true},
                                           tighten_model{"dcmulti", 2, 1e-6, false}),
                         [](const ::testing::TestParamInfo<tighten_model>& info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.param.setting);
                         });

}  // namespace
}  // namespace zelmo::miptest
