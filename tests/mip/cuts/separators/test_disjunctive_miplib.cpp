// Disjunctive and objective disjunction cuts in the whole search on MIPLIB 3
// models: every cut holds at the model's published optimal solution (the
// cut pools' validity probe, presolve off so that the search works on the
// model's own columns), the summary lines print the counts the API reports,
// and the models reach their optima with answers that pass an independent
// check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/probed_search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

struct split_model {
    const char* name;
    double tolerance;  // of the validity probe, relative
};

struct split_run : probed_run {
    int disjunctive = -1, objdisj = -1;
};

class SplitCutsMiplib : public ::testing::TestWithParam<split_model> {};

TEST_P(SplitCutsMiplib, CutsHoldAtKnownSolutionsCountsAgreeAndOptimaAreReached) {
    const split_model sm = GetParam();
    const std::vector<miplib_model> known = miplib_models({sm.name});
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    split_run r;
    static_cast<probed_run&>(r) = probed_search(
        known[0], sm.tolerance,
        [&](ZLMENVptr env, ZLMLPptr) {
            ZLMsetintparam(env, ZLM_PARAM_DISJCUTS, 2);
            ZLMsetintparam(env, 2081, 0);
        },
        [&](ZLMENVptr env, ZLMLPptr lp) {
            ZLMgetnumcuts(env, lp, ZLM_CUT_DISJ, &r.disjunctive);
            ZLMgetnumcuts(env, lp, ZLM_CUT_OBJDISJ, &r.objdisj);
        });
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.violations, 0) << r.checked << " cuts checked";
    EXPECT_TRUE(r.ok) << r.fault << " objective " << r.objective;
    EXPECT_GE(r.disjunctive, 0);
    EXPECT_GE(r.objdisj, 0);
    EXPECT_NE(r.log.find("Disjunctive cuts applied:  " + std::to_string(r.disjunctive) + "\n"), std::string::npos)
        << r.log;
    if (r.objdisj > 0) {
        EXPECT_NE(r.log.find("Objective disjunction cuts applied:  " + std::to_string(r.objdisj) + "\n"),
                  std::string::npos)
            << r.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, SplitCutsMiplib,
                         ::testing::Values(split_model{"p0033", 1e-6}, split_model{"lseu", 1e-6},
                                           split_model{"flugpl", 1e-6}, split_model{"egout", 1e-6},
                                           split_model{"misc03", 1e-6}, split_model{"mod008", 1e-6},
                                           split_model{"p0282", 1e-6}, split_model{"khb05250", 1e-6},
                                           split_model{"dcmulti", 1e-6}, split_model{"rgn", 1e-6},
                                           split_model{"stein27", 1e-6}, split_model{"vpm1", 1e-6}),
                         [](const ::testing::TestParamInfo<split_model>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmo::miptest
