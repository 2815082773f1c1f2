// The proof value of a dual Farkas certificate is y'b less the most y'Ax
// reaches over the bounds; a column without a bound on the side its entry
// of y'A asks for leaves nothing proven, unless that entry is the rounding
// of its own terms. Both models below are infeasible (the least sum of row
// violations is 3 and 17.56), and the dual's certificate proves it on the
// model as read. In the first, unscaled, the free column x29 gets
// y'A = 2.7e-9 from terms of 1000 that cancel (c14 against c27) beside
// multipliers near 1; in the second, scaled, x23 gets 3.2 from terms of
// 9.5e9 beside multipliers of 1.3e9. A share of the largest multiplier
// took either entry for more than rounding, and the proof value handed
// back said -1e75 where the certificate proves infeasibility by 3 and by
// 7.4e8 (random LPs after warm modifications, 598721 and 384525).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

const char* const kCancellingUnscaled = R"(Maximize
 obj: 2.9963999976 x3 - 179999.45788 x29 - x46
Subject To
 c11: 60000 x29 + 3 x46  = -59974.0150002784
 c12: - 4e-9 x29 + 3 x46  = -5.5e-8
 c14: 4 x3 - 1000 x29  = 970.940120060024
 c27: 4 x3 - 1000 x29 + 2 x46 >= 973.940120060024
Bounds
 -Inf <= x3 <= -5
      x29 Free
      x46 Free
End
)";

const char* const kCancellingScaled = R"(Maximize
 obj: - 41.000000006 x1 + 99999.000000001 x3 - 5e-9 x4 - 55.00004800000001 x5
      - 26.999999997499998 x6 - 54.999999999 x7 - 225049 x8 + 56.99999 x9
      - 41 x10 - 14.99999990976 x11 - 34944.002702399994 x12 - 29.000001201 x13
      + 53.993 x14 + 47.99999999600001 x15 - 17.027 x16 + 3624.999999994 x17
      + 60054.00003 x18 + 8.9999772 x20 + 14855.999997632001 x21
      + 0.000003599992 x22 - 22.000000008 x23 - 11.996400000000001 x24 + 3 x25
      - 3 x26 + 3 x27 + 5 x28 - 3 x29 + 17
Subject To
 c1:  - 3 x6 + 7 x7 - 6 x9 - 3 x10 - 5 x14 + x16 - 4 x26 + 4 x27 + 3 x28 >= 27
 c2:  7 x16 + 0.00001 x20 + 2 x26 - 2 x27  = -0.00001997
 c3:  6e-7 x12 + 3e-7 x13 + 7e-7 x20 + 6e-7 x21 - 9e-7 x22 - 3 x25 + 3 x27
       = 0.000006
 c4:  3000 x21 - 4 x29  = 30004.999960026
 c5:  - 9e-11 x5 - 8 x6 + 80000 x9 + 9 x14 - 8 x16 + 3 x20 + 5e-7 x22
      + 6e-10 x24 - x30  = -320111.9989981998
 c6:  30000 x3 - 50000 x11 - 5 x17 - 0.006 x21 - 4e-12 x22 + 3 x24 + 3 x26
      + x29 >= 215593.34579995606
 c7:  90 x3 - 70 x5 - 30 x7 - 50 x11 + 30 x12 - 4 x25 <= 420
 c8:  - 7000 x12 + 9 x14 + 4 x15 + 9 x18 + 3 x25 - 3 x27 - x31  = -21030
 c9:  20000 x4 + 8 x7 + 8 x8 + x9 + 8 x11 - x16 + 2e-11 x18 - 20 x21 - 4 x24
      + 4 x25 - 4 x27 + x29 <= -171160.55000095
 c10: 7 x4 - 2e-12 x5 - 5 x13 - 4 x14 + 0.004 x18 + 8 x22 - 9 x23 - 2 x25
      + 2 x27 >= -2.9999999880080015
 c11: - 20000 x3 - 3 x5 + 3e-10 x6 + 5000 x8 + 6 x10 + 2 x11 - 2 x28
       = -55017.99999996881
 c12: 9 x3 - 0.007 x14 - 1e-9 x15 - 4 x16 - 9 x21 - 8e-12 x22 - 4 x27
      <= -55.78539999502
 c13: 4e-10 x7 - 8e-10 x8 - 1e-10 x10 + 4e-10 x11 - 1e-10 x15
      + 7.000000000000001e-10 x16 + 4e-10 x20 >= -3.0000000043
 c14: 0.000001 x1 + 0.000009 x6 + 0.000008 x7 + 0.000007 x10 + 0.000001 x12
      + 0.000007 x13 + 0.000007 x16 - 0.000003 x17 + 0.000006 x20
      - 0.000006 x22 - 0.000009 x23 + 0.000006 x24 - 4 x25 + x26 + 3 x27
      + 4 x28 - x32  = 0.000012999999999999994
 c15: - 9 x1 + 9 x3 - 7 x6 - 50000 x8 + x10 + 7 x12 + 900 x17 - 4 x23 + x26
      - x27 + 2 x28 + 2 x29 <= -251852
 c16: - 6.000000000000001e-9 x1 + 1e-9 x3 - 5e-9 x4 + 4e-9 x6 + 1e-9 x7
      - 1e-9 x13 - 3.0000000000000004e-9 x15 - 6.000000000000001e-9 x17
      + 2e-9 x21 - 8e-9 x23 + 3 x25 - 3 x27 + 5 x29  = 1.0200000000000003e-7
 c17: - 3 x1 - 8 x3 - 8e-11 x11 + 8 x13 + 0.009000000000000001 x16 - 20000 x18
      - 7 x20 - 2 x24 + x27 >= -26.99999999984
 c18: - 6.999999999999999e-11 x4 - 9e-11 x5 - 2e-11 x6 - 4e-11 x9 + 8e-11 x11
      + 6.999999999999999e-11 x13 - 2e-11 x14 - 9e-11 x17 + 6e-11 x20
      + 3e-11 x23 + x26 - x27  = -3.8e-10
 c19: - 3 x23 - 3 x28 <= -6
 c20: - 9 x1 + 9 x3 - 7 x6 - 50000 x8 + x10 + 7 x12 + 900 x17 - 4 x23 + x26
      - x27 - 4 x29 <= -251852
 c21: - 9 x1 + 9 x3 - 7 x6 - 50000 x8 + x10 + 7 x12 + 900 x17 - 4 x23 + x26
      - x27 + 5 x29 >= -251851
Bounds
-4 <= x1 <= -2
 4 <= x3 <= 12
      x4 Free
      x5 Free
      x6 >= 3
      x7 Free
 -Inf <= x8 <= 5
-4 <= x9 <= -3
-2 <= x10 <= 5
 -Inf <= x11 <= -2
-5 <= x12 <= 3
-4 <= x13 <= 0
      x14 >= -2
-5 <= x15 <= -3
-1 <= x16 <= 0
      x17 >= -1
 0 <= x18 <= 1
-2 <= x20 <= 3
 5 <= x21 <= 13
      x22 = 3
      x23 >= 2
      x28 Free
 -Inf <= x29 <= 4
 0 <= x30 <= 6
-5 <= x31 <= 0
 0 <= x32 <= 1
End
)";

struct cancelling_case {
    const char* name;
    const char* text;
    int scaling;
    double least_violation;  // of the elastic model: the rows' misses summed
};

// y'b less the most y'Ax reaches over the bounds, on the model as read; a
// column's entry of y'A within 1e-9 of its own terms is rounding where it
// meets an infinite bound. -inf when a larger one does, or a multiplier
// meets an infinite side.
double certificate_margin(const lptest::lp_model_data& d, const std::vector<double>& y) {
    double need = 0.0;
    for (int i = 0; i < d.m; ++i) {
        if (y[i] == 0.0) continue;
        const double side = y[i] > 0.0 ? d.rlo[i] : d.rhi[i];
        if (std::fabs(side) >= ZLM_INFBOUND) return -HUGE_VAL;
        need += y[i] * side;
    }
    double reach = 0.0;
    for (int j = 0; j < d.n; ++j) {
        double a = 0.0, size = 0.0;
        for (int k = d.beg[j]; k < d.beg[j + 1]; ++k) a += y[d.ind[k]] * d.val[k], size += std::fabs(y[d.ind[k]] * d.val[k]);
        const double bound = a > 0.0 ? d.ub[j] : d.lb[j];
        if (std::fabs(bound) < ZLM_INFBOUND) reach += a * bound;
        else if (std::fabs(a) > 1e-9 * size) return -HUGE_VAL;
    }
    return need - reach;
}

// The least sum of row violations: every row gets a column of each sign at
// cost 1 and the objective is dropped.
double least_violation(ZLMENVptr env, ZLMLPptr lp) {
    int status = 0;
    ZLMLPptr e = ZLMcloneprob(env, lp, &status);
    const int n = ZLMgetnumcols(env, e), m = ZLMgetnumrows(env, e);
    std::vector<int> cols(n);
    for (int j = 0; j < n; ++j) cols[j] = j;
    const std::vector<double> zero(n, 0.0);
    ZLMchgobj(env, e, n, cols.data(), zero.data());
    ZLMchgobjsen(env, e, ZLM_MIN);
    for (int i = 0; i < m; ++i) {
        const double obj[2] = {1.0, 1.0}, lb[2] = {0.0, 0.0}, ub[2] = {ZLM_INFBOUND, ZLM_INFBOUND}, val[2] = {1.0, -1.0};
        const int beg[2] = {0, 1}, ind[2] = {i, i};
        ZLMaddcols(env, e, 2, 2, obj, beg, ind, val, lb, ub, nullptr);
    }
    double least = -1.0;
    if (ZLMprimopt(env, e) == 0 && ZLMgetstat(env, e) == ZLM_STAT_OPTIMAL) ZLMgetobjval(env, e, &least);
    ZLMfreeprob(env, &e);
    return least;
}

class DualFarkasCancelling : public ::testing::TestWithParam<cancelling_case> {};

TEST_P(DualFarkasCancelling, TheProofValueIsTheCertificatesOwn) {
    const cancelling_case& c = GetParam();
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, c.scaling);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMLPptr lp = lptest::read_model_text(env, c.text, "farkas_cancelling");
    ASSERT_NE(lp, nullptr);
    EXPECT_NEAR(least_violation(env, lp), c.least_violation, 0.01);
    ASSERT_EQ(ZLMdualopt(env, lp), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_INFEASIBLE);
    const lptest::lp_model_data data(env, lp);
    std::vector<double> y(static_cast<std::size_t>(data.m));
    double proof = 0.0;
    ASSERT_EQ(ZLMdualfarkas(env, lp, y.data(), &proof), 0);
    const double margin = certificate_margin(data, y);
    ASSERT_GT(margin, 0.0);
    // Without the mend: -1e75.
    EXPECT_NEAR(proof, margin, 1e-6 * (1.0 + margin));
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Models, DualFarkasCancelling,
                         ::testing::Values(cancelling_case{"Unscaled", kCancellingUnscaled, -1, 3.0},
                                           cancelling_case{"Scaled", kCancellingScaled, 0, 17.5555522}),
                         [](const ::testing::TestParamInfo<cancelling_case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zelmo::test
