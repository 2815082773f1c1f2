// A dual simplex run's "infeasible" is a claim on the caller's model, so it
// stands only with a Farkas certificate that proves it there. Unscaled, the
// row c9 below asks -8e-10 x1 for a rest of 8e-13 while x1 <= -1 gives at
// least 8e-10: a miss of 8e-10, far inside the feasibility tolerance, so the
// model has points within it (the run without presolve finds its optimum).
// With presolve the dual stopped at that row and answered infeasible with a
// certificate whose two sides agreed to 12 digits; the answer now falls to
// the run's best point, a weaker claim, and a certificate that does prove
// infeasibility (the model with a miss of 1) still gives status 3.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

std::string model_text(const char* c9_rhs) {
    return std::string(R"(Minimize
 obj: 64.0000000008 x1 + 300 x2 + 12.9999994 x3 - 175 x4 - 15 x5 + 1.999998 x6
      + 180 x7 - 4 x8 + 0 x9
Subject To
 c2:  10 x1 - 50 x2 - 30 x4 + 30 x7 >= -45
 c3:  - 9 x5 >= -47
 c9:  - 8e-10 x1 - 600 x2 + 6e-7 x3 - x13  = )") +
           c9_rhs + R"(
Bounds
 -Inf <= x1 <= -1
      x2 = -3
      x3 = 3
      x4 >= 5
      x5 >= 3
 0 <= x7 <= 3
 2 <= x8 <= 4
 0 <= x9 <= 1
      x13 = 0
End
)";
}

struct infeasible_case {
    const char* name;
    const char* c9_rhs;
    int preind;
    bool proven;  // whether the model is infeasible beyond the tolerance
};

class DualInfeasibleProof : public ::testing::TestWithParam<infeasible_case> {};

TEST_P(DualInfeasibleProof, AnInfeasibleAnswerComesWithACertificateThatProvesIt) {
    const infeasible_case& c = GetParam();
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, c.preind), 0);
    const std::string path = "/tmp/zelmo_infeasible_proof_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(model_text(c.c9_rhs).c_str(), f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "infeasible_proof");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMdualopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    if (c.proven) {
        EXPECT_TRUE(stat == ZLM_STAT_INFEASIBLE || stat == ZLM_STAT_INForUNBD) << stat;
    } else {
        // Without the mend: status 3 with presolve on.
        EXPECT_NE(stat, ZLM_STAT_INFEASIBLE);
        EXPECT_NE(stat, ZLM_STAT_INForUNBD);
    }
    if (stat == ZLM_STAT_INFEASIBLE && ZLMgetmethod(env, lp) == ZLM_ALG_DUAL) {
        const lptest::lp_model_data data(env, lp);
        std::vector<double> y(data.m);
        double proof = 0.0;
        ASSERT_EQ(ZLMdualfarkas(env, lp, y.data(), &proof), 0);
        EXPECT_GT(proof, 0.0);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// The barrier's dual crossover ends with a dual simplex run, which on this
// model (entries from 5e-12 to 800, scaling off, an optimum the simplex
// roads find) stopped at a row it called infeasible, with a certificate
// that proves nothing; the barrier road handed that on as status 3. The
// barrier road and the concurrent race hold it to its proof as the dual
// road does.
constexpr const char* kCrossoverModel = R"(Minimize
 obj: 3969.00030000002 x3 + 2.30000000005 x4 + 4 x13 + 10 x19 + 16.9991 x22
      - 5 x32 - 102.9973 x34 - 192.99980000005 x37
Subject To
 c8:  100 x34 + 200 x37 <= 2500
 c11: 3 x13 + 2 x19 + 7 x22 + 0.0001 x37  = 32.0004
 c12: - 800 x3  = 3100
 c16: 4 x4 - 3 x13 + 0.000008 x32 - 5e-12 x35 <= 5.000040000002
 c21: 10 x34 + 4 x35 + 4 x37 <= 30.000002000200002
 c23: - 3e-7 x4  = -0.0000015
Bounds
      x3 Free
      x4 >= 3
 3 <= x13 <= 8
 5 <= x19 <= 10
 1 <= x22 <= 9
 5 <= x32 <= 9
      x34 >= -1
      x35 Free
 4 <= x37 <= 10
End
)";

TEST(DualInfeasibleProof, TheCrossoverRoadsHoldAnInfeasibleAnswerToItsProof) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    const std::string path = "/tmp/zelmo_crossover_proof_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kCrossoverModel, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "crossover_proof");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMprimopt(env, lp), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    for (int road : {0, 1}) {
        SCOPED_TRACE(road == 0 ? "barrier, dual crossover" : "concurrent");
        ZLMsetintparam(env, ZLM_PARAM_ADVIND, 0);
        if (road == 0) {
            ASSERT_EQ(ZLMhybbaropt(env, lp, 'd'), 0);
        } else {
            ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, ZLM_ALG_CONCURRENT);
            ASSERT_EQ(ZLMlpopt(env, lp), 0);
        }
        const int stat = ZLMgetstat(env, lp);
        // Without the mend: status 3 on the barrier road.
        EXPECT_NE(stat, ZLM_STAT_INFEASIBLE);
        EXPECT_NE(stat, ZLM_STAT_INForUNBD);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Models, DualInfeasibleProof,
                         ::testing::Values(infeasible_case{"MissInsideTolerancePresolved", "1800.0000018008", 1, false},
                                           infeasible_case{"MissInsideToleranceUnreduced", "1800.0000018008", 0, false},
                                           infeasible_case{"MissOfOnePresolved", "1799.0000018", 1, true},
                                           infeasible_case{"MissOfOneUnreduced", "1799.0000018", 0, true}),
                         [](const ::testing::TestParamInfo<infeasible_case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zelmo::test
