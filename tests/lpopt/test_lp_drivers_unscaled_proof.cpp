// A scaled simplex run that ends on a row it calls infeasible must still
// hand the caller a certificate that proves it on the caller's model. On
// the model below (x2 has range 1e-6 under an entry of 1e6, x4 an entry of
// 1e-7 in the same row) c2 cannot be met: c3 and c7 fix x3 - 2 x1 near 1,
// so c2's left side stays near 2 against a right side of 23.5. Scaled, the
// dual stopped at c2 with the free x3 out of the basis and its entry in the
// pivot row at 5e-14 of the row's largest, beneath the pivot tolerance,
// while on the model that entry is 5e-8: the certificate proved nothing and
// every simplex road answered with its best point (status 6). Without
// scaling the same roads prove the model infeasible in a few iterations.
// With c1 >= 7 and c2 >= 11.5000001 the dual stops, scaled or not, at c2
// with c1's slack entering at 1.7e-8 of the wrong sign: its certificate,
// cut to the signs the rows allow, leaves the free x3 open; the primal road
// (whose first phase hands the dual another basis) proves it. With c1 >= 8,
// c2 >= 6.5000001, c3 = -1 and c4 >= -1 both roads stop so unscaled as
// well; the geometric scaling proves it.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

std::string model_text(const char* c1_rhs, const char* c2_rhs, const char* c3_rhs, const char* c4_rhs) {
    return std::string(R"(Minimize
 obj: 3 x1 - 4000000 x2 + 3 x3 + 4 x4
Subject To
 c1: 2 x3 + 2 x4 >= )") + c1_rhs + R"(
 c2: - 2 x1 + 1000000 x2 + x3 + 1e-7 x4 >= )" + c2_rhs + R"(
 c3: - 2 x1 - 4 x2 + x3  = )" + c3_rhs + R"(
 c4: - x2 + x3 >= )" + c4_rhs + R"(
 c5: x3 >= 3
 c6: x1 >= 0
 c7: - x1 + x4  = 0
Bounds
-1 <= x1 <= 2
 0 <= x2 <= 0.000001
      x3 Free
-100 <= x4 <= 100
End
)";
}

struct road_case {
    const char* name;
    int method;  // ZLM_PARAM_LPMETHOD
    int preind;
    const char* c1_rhs;
    const char* c2_rhs;
    const char* c3_rhs = "1";
    const char* c4_rhs = "-2";
};

class ScaledInfeasibleProof : public ::testing::TestWithParam<road_case> {};

TEST_P(ScaledInfeasibleProof, AScaledRunProvesTheModelInfeasibleOnTheCallersData) {
    const road_case& c = GetParam();
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, c.preind), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, c.method), 0);
    // The tight tolerances of an enumeration that wants its optima to hold
    // without the tolerances' help; scaling stays at its default.
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPRHS, 1e-9), 0);
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPOPT, 1e-9), 0);
    const std::string path = "/tmp/zelmo_unscaled_proof_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(model_text(c.c1_rhs, c.c2_rhs, c.c3_rhs, c.c4_rhs).c_str(), f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "unscaled_proof");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMlpopt(env, lp), 0);
    // Without the mend: status 6 on every road here.
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_INFEASIBLE);
    ASSERT_EQ(ZLMgetmethod(env, lp), ZLM_ALG_DUAL);
    lptest::expect_dual_farkas_proves(env, lp);
    // The iterations of the scaled run and of the run without scaling.
    EXPECT_GT(ZLMgetitcnt(env, lp), 0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Roads, ScaledInfeasibleProof,
                         ::testing::Values(road_case{"Auto", ZLM_ALG_AUTOMATIC, 1, "3", "23.5000001"},
                                           road_case{"Primal", ZLM_ALG_PRIMAL, 1, "3", "23.5000001"},
                                           road_case{"Dual", ZLM_ALG_DUAL, 1, "3", "23.5000001"},
                                           road_case{"PrimalNoPresolve", ZLM_ALG_PRIMAL, 0, "3", "23.5000001"},
                                           road_case{"DualNoPresolve", ZLM_ALG_DUAL, 0, "3", "23.5000001"},
                                           road_case{"WrongSignAuto", ZLM_ALG_AUTOMATIC, 1, "7", "11.500000100000001"},
                                           road_case{"WrongSignDual", ZLM_ALG_DUAL, 0, "7", "11.500000100000001"},
                                           road_case{"GeometricDual", ZLM_ALG_DUAL, 1, "8", "6.500000100000001", "-1", "-1"},
                                           road_case{"GeometricPrimal", ZLM_ALG_PRIMAL, 0, "8", "6.500000100000001", "-1", "-1"}),
                         [](const ::testing::TestParamInfo<road_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zelmo::test
