// An infeasibility certificate y proves nothing while y'A_j of a column
// without a bound on its side is more than the rounding of its own terms.
// The row below asks x1 + 3e-12 x2 >= 1 with x1 <= 0.5: y = 1 gives
// y'A = (1, 3e-12), and x2, free upwards, meets the row at 1.67e11, so
// the model has an optimum. A check that takes 3e-12 for rounding beside
// the size of y (1) took the certificate for a proof, and the cold dual
// and primal roads answered infeasible (a badly scaled random LP, cold
// infeasible against a warm optimum that meets the model exactly). With
// x2 bounded above the same certificate proves the model infeasible, and
// the roads keep saying so.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

std::string model_text(const char* x2_bounds) {
    return std::string(R"(Minimize
 obj: x1 + x2
Subject To
 c1: x1 + 3e-12 x2 >= 1
Bounds
 0 <= x1 <= 0.5
 )") + x2_bounds + "\nEnd\n";
}

struct own_terms_case {
    const char* name;
    const char* x2_bounds;
    bool primal;
    bool infeasible;  // whether the model has no point
};

class OwnTermsProof : public ::testing::TestWithParam<own_terms_case> {};

TEST_P(OwnTermsProof, AFreeColumnsTinyEntryIsNoRounding) {
    const own_terms_case& c = GetParam();
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    const std::string path = "/tmp/zelmo_own_terms_proof_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(model_text(c.x2_bounds).c_str(), f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "own_terms_proof");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(c.primal ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    if (c.infeasible) {
        EXPECT_EQ(stat, ZLM_STAT_INFEASIBLE);
    } else {
        // Without the mend: status 3 on both roads.
        EXPECT_NE(stat, ZLM_STAT_INFEASIBLE);
        EXPECT_NE(stat, ZLM_STAT_INForUNBD);
        if (stat == ZLM_STAT_OPTIMAL) {
            double x[2] = {0, 0};
            ASSERT_EQ(ZLMgetx(env, lp, x, 0, 1), 0);
            EXPECT_GE(x[0] + 3e-12 * x[1], 1 - 1e-6);
        }
    }
    if (stat == ZLM_STAT_INFEASIBLE && ZLMgetmethod(env, lp) == ZLM_ALG_DUAL) {
        std::vector<double> y(1);
        double proof = 0.0;
        ASSERT_EQ(ZLMdualfarkas(env, lp, y.data(), &proof), 0);
        EXPECT_GT(proof, 0.0);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Models, OwnTermsProof,
                         ::testing::Values(own_terms_case{"FreeColumnDual", "x2 >= 0", false, false},
                                           own_terms_case{"FreeColumnPrimal", "x2 >= 0", true, false},
                                           own_terms_case{"BoundedColumnDual", "0 <= x2 <= 1", false, true},
                                           own_terms_case{"BoundedColumnPrimal", "0 <= x2 <= 1", true, true}),
                         [](const ::testing::TestParamInfo<own_terms_case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zelmo::test
