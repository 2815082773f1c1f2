// An infeasible answer that no certificate stands behind is no proof. On
// the model below (unscaled: entries from 9e-12 to 4e4; c8 is twice the
// equality c3, so the model has points, the exact check finds one) the
// dual road handed back the primal simplex's "infeasible", the end of its
// first phase, with no Farkas certificate to show. Such a claim is now
// answered afresh by the other simplex road and, still without a
// certificate, falls to the run's best point, a weaker claim. A claim
// with a certificate keeps status 3 (the same model with c7 asking
// 0 <= -1).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#if ZELMO_TEST_EXACT
#include "lpopt/lp_exact_check.hpp"
#endif
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr const char* kModel = R"(Minimize
 obj: 0 x1 - 27.006 x2 - 0.999596 x3 - 84 x4 + 25000 x6 - 4 x7 - 200000 x8
      - 4998 x9 + 2 x10 + 96.02 x11 + 5 x12 + 2 x13 + 5.4e-9 x14 - 4988.18 x15
      + 2 x16 + 0 x17 + 50 x18 + 29996.9996 x19 + 20 x20 + 4.00025 x21 - 18 x22
      - 4915 x24 - x25 - x26 + 54040 x27 + 0 x28 - 3 x29 - 6.0108 x30 - 51 x31
      - 4962 x32 + 31 x33 + 2 x34 + 0 x35 + 0 x36 - 2.000000000108 x37
      + 44999 x38 - 0.00000354 x39 - 4 x40
Subject To
 c1: - 9e-10 x14 + 0.03 x15 - 8 x18 - 5 x24 - 9000 x27 + x30 + 8 x31 - 6 x32
     + 6e-7 x39 <= -17975.0000006018
 c2: 6 x2 - 0.0001 x3 + 40000 x8 - 0.004 x11 + 0.00008 x19 - 4 x20
     - 0.00005 x21 + 4 x22 + 1000 x24 - 9 x27 + x31 + 8 x34 <= 161924.99231
 c3: - 0.0005 x2 - 0.000008 x3 - 7 x4 + 8 x11 + x15 + 5 x24
     - 0.0009000000000000001 x30 + 3 x33 - 9e-12 x37 + 5e-9 x39
      = 24.999099995008997
 c4: - 7 x3 + 2e-11 x5 + 800 x7 - 9e-11 x11 + 0.00006000000000000001 x12
     + 4 x13 - x14 + 6 x19 + x20 + 3 x25 + 5 x29 - 7 x32 + 0.00001 x37
     >= 4863.00028999982
 c5: - 6 x14 + 8e-10 x19 - x22 - 2 x23 + 5e-7 x29 - 3 x38 + 20000 x39 + 2 x40
      = -19990.9999984984
 c6: - 5000 x6 + 1000 x9 + 1000 x15 - 6000 x19 + 6 x24 + 1000 x32 - 9000 x38
     <= -84600
 c7: <= 1
 c8: - 0.001 x2 - 0.000016 x3 - 14 x4 + 16 x11 + 2 x15 + 10 x24
     - 0.0018000000000000002 x30 + 6 x33 - 1.8e-11 x37 + 1e-8 x39
     >= 49.998199990017994
 c9: - x41  = 1
Bounds
 -Inf <= x1 <= -2
      x2 = 0
-2 <= x3 <= 3
 3 <= x4 <= 9
-4 <= x5 <= 0
      x6 >= 5
 4 <= x7 <= 9
      x8 Free
      x9 = -2
 5 <= x10 <= 9
 0 <= x12 <= 8
 4 <= x13 <= 5
 2 <= x14 <= 6
      x15 >= -2
      x16 = 3
      x17 >= 4
      x18 >= 1
 -Inf <= x19 <= 2
 4 <= x20 <= 6
      x21 >= -3
      x22 = -5
 -Inf <= x23 <= -5
 -Inf <= x24 <= 4
 -Inf <= x25 <= -1
 -Inf <= x26 <= -4
-1 <= x27 <= 4
 3 <= x28 <= 4
 3 <= x29 <= 6
      x30 >= 1
 3 <= x31 <= 8
      x32 >= -3
 5 <= x33 <= 10
      x34 = -3
      x35 Free
 3 <= x36 <= 9
-3 <= x37 <= -1
 2 <= x38 <= 10
      x39 Free
 5 <= x40 <= 12
-3 <= x41 <= 0
End
)";

struct uncertified_case {
    const char* name;
    bool primal;
    bool contradiction;  // c7 made 0 <= -1: the model has no point
};

class UncertifiedInfeasible : public ::testing::TestWithParam<uncertified_case> {};

TEST_P(UncertifiedInfeasible, AClaimWithoutACertificateIsNoProof) {
    const uncertified_case& c = GetParam();
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    const std::string path = "/tmp/zelmo_uncertified_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kModel, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "uncertified");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    if (c.contradiction) {
        const int row = 6;
        const double rhs = -1.0;
        ASSERT_EQ(ZLMchgrhs(env, lp, 1, &row, &rhs), 0);
    }
    const lptest::lp_model_data data(env, lp);
#if ZELMO_TEST_EXACT
    // The verdicts below rest on the data's own, decided in rationals.
    ASSERT_EQ(lptest::exact_feasibility(data),
              c.contradiction ? lptest::exact_verdict::infeasible : lptest::exact_verdict::feasible);
#endif
    ASSERT_EQ(c.primal ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    if (c.contradiction) {
        EXPECT_EQ(stat, ZLM_STAT_INFEASIBLE);
    } else {
        // Without the mend: status 3 on the dual road, from the primal
        // simplex, with no certificate.
        EXPECT_NE(stat, ZLM_STAT_INFEASIBLE);
        EXPECT_NE(stat, ZLM_STAT_INForUNBD);
    }
    if (stat == ZLM_STAT_INFEASIBLE && ZLMgetmethod(env, lp) == ZLM_ALG_DUAL) {
        std::vector<double> y(data.m);
        double proof = 0.0;
        ASSERT_EQ(ZLMdualfarkas(env, lp, y.data(), &proof), 0);
        EXPECT_GT(proof, 0.0);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Models, UncertifiedInfeasible,
                         ::testing::Values(uncertified_case{"FeasibleDual", false, false},
                                           uncertified_case{"FeasiblePrimal", true, false},
                                           uncertified_case{"ContradictionDual", false, true},
                                           uncertified_case{"ContradictionPrimal", true, true}),
                         [](const ::testing::TestParamInfo<uncertified_case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zelmo::test
