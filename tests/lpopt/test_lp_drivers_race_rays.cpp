// An "unbounded" from the concurrent race or the network road stands only
// with a ray the caller's own ray query finds after the call: both roads
// confirmed the claim inside their runs (with the race's presolve in place,
// or under the network road's factor settings), and on a badly scaled
// unbounded LP the caller's query afterwards found no ray (1254). Such a
// claim must come back as a weaker status instead.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// Unbounded as drawn; entries of a column spread over 1e-12 .. 1e4.
constexpr const char* kRaceUnbounded = R"(Maximize
 obj: - 150076.99981999997 x1 - 0.00013227 x2 - 149958.00000000003 x3
      - 449999.999997 x4 - 399900.00035979 x5 - 300982 x6
      - 90001.99999459999 x7 - 119985.00000009008 x8 + 91.00000000003 x9
      + 120 x10 + 119994.99999999999 x11 + 299997.029961 x12
      - 99979.90400000001 x13 - 189.00000000003 x14 + 180018.00000009 x15
      - 539871.999991 x16 + 22.99995008 x17 - 154.009985 x18
      + 420003.00324000604 x19 - 35.999973 x20 - 450041.99499096 x21
      - 319990.991997 x22 + 6.00500000001 x23 + 0 x24 - 2 x25 + x26 + 2 x27
Subject To
 c1:  0.000030000000000000004 x1 - 0.00002 x2 - 0.00006000000000000001 x5
      - 0.00001 x12 - 0.00001 x17 + 0.00004 x19  = -0.00003999999999999999
 c2:  - 0.000004 x2 + 0.000001 x4 + 0.000007 x12 + 0.000003 x16 + 0.000002 x17
      + 0.0000049999999999999996 x18 + 0.000009 x20 + 0.000003 x21
      + 0.000001 x22 - x25 - 3 x26 + 4 x27  = 0.000106
 c3:  - 50000 x1 - 70000 x3 - 6 x12 + 5 x19 + 3 x26 - 3 x27 <= 179970
 c4:  3 x1 - 1000 x6 - 6.999999999999999e-11 x8 - 9 x9 + 2 x12 + 0.09 x13
      + 5 x19 + 4e-8 x21 + 30000 x22 + 3 x25 - 3 x27 - x28  = 60993.62999984014
 c5:  6e-12 x1 + 9 x3 - 4 x14 + 6 x15 + 2e-9 x19 - 9 x22 + 4 x25 - 4 x27
      <= -63.999999999988
 c6:  9e-8 x2 - 7e-8 x5 + 3.0000000000000004e-8 x8 - 3.0000000000000004e-8 x15
      + 4e-8 x17 >= -5.00000007
 c7:  7 x4 + 4 x5 + 0.006 x7 - x15 + 9 x17 + 700 x19 - 5 x21 + x26 - x27
      <= 6.006
 c8:  0.006 x12 - 0.002 x18 + 0.001 x21 + 0.001 x23 + 3 x25 - 3 x27  = 0.008
 c9:  - 50000 x3 - 30000 x7 - 40000 x8 + 40000 x11 + 60000 x15 - 30000 x16
      + 40000 x19 - x29  = -60001
 c10: - 4e-12 x3 - 3 x4 + 9e-7 x7 + 50000 x12 + 8 x16 + 7e-7 x17 + x18 - 9 x20
      - 7 x21 + 6 x22 - x30  = 250047.99999880002
 c11: 1e-12 x4 + x6 - 9 x7 + 0.09 x8 + 90 x10 - x18 - 5 x19 + x22 - x25
      <= 916.0528
 c12: - 7e-8 x4 - 1e-8 x5 - 8e-8 x7 + 3.0000000000000004e-8 x8 + 7e-8 x10
      - 3.0000000000000004e-8 x11 + 7e-8 x13 + 1e-8 x15 - 5e-8 x16 - 8e-8 x17
      - 6.000000000000001e-8 x18 + 8e-8 x21 + 9e-8 x22 + 1e-8 x23 + 4 x26
      - 4 x27  = 3.700000000000001e-7
 c13: - 30000 x1 - 90000 x4 - 80000 x5 - 60000 x6 - 20000 x13 - 90000 x16
      + 60000 x19 - 90000 x21 - 70000 x22 + x25 - x27  = -270000
 c14: 6 x4 + x6 - x7 + 6 x8 + 9 x17 + 0.001 x19 + 2 x23 + 3 x26 - 3 x27 <= -27
 c15: - 0.003 x13 - 0.004 x22 >= -4.029
 c16: 1e-12 x3 - 2e-12 x4 + 1e-12 x6 - 3e-12 x7 - 6e-12 x9 + 4e-12 x11
      + 6e-12 x14 + 1e-12 x22 - 2e-12 x23 >= -1.000000000042
 c17: - 10 x3 + 10 x4 + 30 x6 - 20 x16 - 3 x25 <= -50
 c18: - 40 x1 + 10 x3 + 50 x5 + 10 x6 + 50 x9 + 60 x10 + 10 x13 - 90 x14
      + 40 x16 - 80 x18 + 10 x20 - x31  = 140
 c19: <= 3
Bounds
-4 <= x1 <= 4
      x2 >= -2
      x3 >= -4
 0 <= x4 <= 2
      x5 = 1
      x6 >= -4
 -Inf <= x7 <= 4
      x8 >= -4
 -Inf <= x9 <= 5
 5 <= x10 <= 10
-1 <= x11 <= 4
      x12 = 5
      x13 >= 5
-2 <= x14 <= 2
      x15 = -3
 -Inf <= x16 <= 5
-3 <= x17 <= 2
 5 <= x18 <= 11
-5 <= x19 <= 3
      x20 >= 3
      x21 >= -4
      x22 = 2
      x23 Free
      x24 >= -3
 0 <= x28 <= 5
 0 <= x29 <= 1
      x30 = 0
      x31 = 0
End
)";

struct race_case {
    const char* name;
    int preind;
    bool network;
};

class RaceRayClaims : public ::testing::TestWithParam<race_case> {};

TEST_P(RaceRayClaims, AnUnboundedAnswerComesWithARayTheCallerCanQuery) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, GetParam().preind);
    ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, 6);
    const std::string path = "/tmp/zelmo_race_rays_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kRaceUnbounded, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "race_rays");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(GetParam().network ? ZLMhybnetopt(env, lp, 'd') : ZLMlpopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    // Never optimal or infeasible on an unbounded model.
    EXPECT_NE(stat, ZLM_STAT_OPTIMAL);
    EXPECT_NE(stat, ZLM_STAT_INFEASIBLE);
    if (stat == ZLM_STAT_UNBOUNDED) {
        std::vector<double> ray(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        // Without the mend the query answered 1254 on every case here.
        EXPECT_EQ(ZLMgetray(env, lp, ray.data()), 0);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Roads, RaceRayClaims,
                         ::testing::Values(race_case{"Concurrent", 1, false}, race_case{"ConcurrentNoPresolve", 0, false},
                                           race_case{"NetworkDual", 1, true}, race_case{"NetworkDualNoPresolve", 0, true}),
                         [](const ::testing::TestParamInfo<race_case>& info) { return std::string(info.param.name); });

// The race's primal winner claimed unbounded on a ray that breaks a row of
// the caller's model (rows of 1e-12 entries) and the race left its best
// point (status 6); the primal and dual roads, which answer such a claim
// afresh at tight tolerances, end unbounded with a ray that holds, and so
// must the race.
// z is a ray of the model: inside the recession cone of the bounds and of
// every row (to the feasibility tolerance of a unit step, relative to the
// row's terms) and improving the objective.
void expect_ray(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& z) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    std::vector<double> lb(n), ub(n), c(n), rhs(m), rng(m);
    std::vector<char> sense(m);
    ASSERT_EQ(ZLMgetlb(env, lp, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetub(env, lp, ub.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetsense(env, lp, sense.data(), 0, m - 1), 0);
    double zmax = 0, cz = 0, czabs = 0;
    for (int j = 0; j < n; ++j) zmax = std::max(zmax, std::fabs(z[j]));
    ASSERT_GT(zmax, 0);
    for (int j = 0; j < n; ++j) {
        if (lb[j] > -1e20) {
            EXPECT_GE(z[j], -1e-9 * zmax) << "column " << j;
        }
        if (ub[j] < 1e20) {
            EXPECT_LE(z[j], 1e-9 * zmax) << "column " << j;
        }
        cz += c[j] * z[j], czabs += std::fabs(c[j] * z[j]);
    }
    std::vector<int> ind(n);
    std::vector<double> val(n);
    for (int i = 0; i < m; ++i) {
        int nz = 0, beg = 0, surplus = 0;
        ASSERT_EQ(ZLMgetrows(env, lp, &nz, &beg, ind.data(), val.data(), n, &surplus, i, i), 0);
        double az = 0, terms = 0;
        for (int k = 0; k < nz; ++k) az += val[k] * z[ind[k]], terms += std::fabs(val[k] * z[ind[k]]);
        const double t = 1e-6 * (zmax + terms);
        if (sense[i] == 'L' || sense[i] == 'E') {
            EXPECT_LE(az, t) << "row " << i;
        }
        if (sense[i] == 'G' || sense[i] == 'E') {
            EXPECT_GE(az, -t) << "row " << i;
        }
    }
    const double improve = ZLMgetobjsen(env, lp) == ZLM_MIN ? -cz : cz;
    EXPECT_GT(improve, 1e-9 * (1 + czabs));
}

class RaceLostRay : public ::testing::TestWithParam<int> {};

TEST_P(RaceLostRay, TheRaceAnswersUnboundedWithARayThatHolds) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, GetParam());
    ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, 6);
    const std::string path = "/tmp/zelmo_race_lost_ray_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kRaceUnbounded, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "race_lost_ray");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMlpopt(env, lp), 0);
    // Without the mend the race ended at its best point (6).
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_UNBOUNDED);
    std::vector<double> ray(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
    ASSERT_EQ(ZLMgetray(env, lp, ray.data()), 0);
    expect_ray(env, lp, ray);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Presolve, RaceLostRay, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param ? "On" : "Off"; });

// Unbounded as drawn (lp_random_roads 216133), solved unscaled. The race's
// primal cleanup, started where its dual had stopped, ended its first
// phase at a sum of infeasibilities of 1e-4 and the race answered
// "infeasible" with no certificate behind it, at one thread and two,
// presolve on and off; the dual road afresh ends the same way, the primal
// road finds the ray. The race now answers such a claim afresh as the
// simplex roads do.
constexpr const char* kRaceUncertified = R"(Minimize
 obj: 41979.99991 x1 - 1603.0150499994 x2 - 5.014999999994 x3 - 1.9999999973 x4
      + 0 x6 + 2005.99999999997 x7 + 3.0000000027 x8 - 5.000000616 x10
      - 5.5000000000000004e-9 x11 + 27180.002 x12 + 2.9899699999 x14
      - 0.04499003010000001 x15 + 4e-7 x16 - 18.100397164 x17
      - 2798.9900749748 x18 - 11.0000032 x19 - 4.01009998 x20 - 8.98500898 x21
      + 5.0000000006 x22 + x23 - 4 x24 + 45
Subject To
 c1:  - 1e-7 x1 + 3e-7 x4 - 9e-7 x5 >= 0.0000023
 c2:  - 6e-10 x2 + 1e-10 x14 - 6e-10 x22 - 3 x23 <= 3.9999999951
 c3:  8e-8 x1 - 0.0002 x4 - 2 x9 - 5 x15 + 7 x22 <= 29.99940032
 c4:  - 4 x4 - 500 x7 + 0.0001 x17 + x18 - x23 - 2 x25 <= -4.9990000000000006
 c5:  x19 - x23 <= 2
 c6:  - 0.003 x2 - 0.003 x3 - 0.002 x14 + 0.002 x18 - 0.002 x20 + 0.003 x21
      - x26  = 0.019999999999999997
 c7:  4 x4 - 2 x14 <= 18
 c8:  - 5 x1 - 0.008 x22 + x24 >= -20.04
 c9:  4e-9 x10 + 1e-9 x11 + 7.000000000000001e-9 x15 - 9.000000000000001e-9 x17
      - 5e-9 x20 - 5e-9 x21 - x27  = -1.0800000000000001e-7
 c10: 4000 x5 - 4.9999999999999995e-11 x10 + 6 x12 - 0.8 x15 + 2 x16 + 5 x18
      <= -7828.044000000098
 c11: 2 x9 >= -1
 c12: 6e-7 x3 + 400 x14 - 7 x15 <= -407
 c13: x4 + x7 + 30 x12 - 2 x23 + 2 x25  = -87
 c14: - 0.009000000000000001 x12 - 0.006 x16 - 0.009000000000000001 x20 - 3 x24
      + 3 x25 >= -5.97
 c15: - 3.0000000000000004e-9 x1 + 5 x12 + 9 x22 + x25 >= 23.999999988
 c16: 0.00030000000000000003 x3 - 2e-12 x13 - 7 x17 + 0.7000000000000001 x19
      + 80000 x20 + 1e-11 x22  = 79930.70000000006
 c17: - 8 x1 - 1e-11 x7 - 2e-7 x10 + 9000 x12 - 3 x14 - 7 x17 + 8e-9 x18
      - 4 x19 - 3 x21  = -27118.000000344
 c18: - 20000 x11 + 3 x23 - 3 x25 <= 60000
 c19: - x1 + 4e-7 x4 + 9 x17 <= 86.0000012
 c20: 4e-7 x4 - 8e-7 x10 - 2 x24 + 2 x25  = -4e-7
 c21: - 1e-7 x16 - 7e-7 x17 + 8e-7 x19 - 4 x23 <= -0.000006
 c22: 5 x10 - 0.002 x12 + 0.000009 x21 - 5 x22 - 3 x24 <= -14.993955
 c23: 0.00009 x12 <= 4.99973
 c24: - 0.00009 x1 - 0.00005 x2 - 0.000030000000000000004 x14 + 0.00001 x15
      - 0.00004 x18 >= -0.00075
 c25: - 600 x1 - 0.009000000000000001 x15 - 0.02 x17 - 0.00002 x20
       = -2400.20902
 c26: - 6e-12 x3 + 3 x24 - 3 x25 <= 3
 c27: 6e-12 x1 - 0.00006000000000000001 x3 + 0.000003 x7 + 9 x10 + 3 x15 - x28
       = 21.000000000024
 c28: 9000 x1 - 0.000007 x18 - x29  = 35994.999951
 c29: - 400 x2 - 700 x18  = -6100
 c30: - 9e-10 x4 - 9e-10 x8 + 5e-10 x11 + 7.000000000000001e-10 x15 - 4e-10 x18
      <= 3.9999999901
 c31: 1000 x12 + 2000 x16 + 4000 x17 + 3000 x20 + 4 x25 >= 34560
 c32: - 20000 x11 + x24 >= 59400
Bounds
 4 <= x1 <= 10
 3 <= x2 <= 4
 0 <= x3 <= 1
      x4 Free
-3 <= x5 <= 0
 2 <= x6 <= 7
 -Inf <= x7 <= 0
 3 <= x8 <= 9
      x9 Free
      x10 = 2
-3 <= x11 <= 4
      x12 Free
      x13 = -5
      x14 Free
      x15 >= 1
      x16 = -2
 5 <= x17 <= 12
 0 <= x18 <= 8
      x19 >= 1
      x20 = 1
      x21 = 5
 5 <= x22 <= 10
-2 <= x26 <= 0
      x27 = 0
 0 <= x28 <= 2
 0 <= x29 <= 5
End
)";

struct race_setting {
    const char* name;
    int preind, threads;
};

class RaceUncertifiedClaim : public ::testing::TestWithParam<race_setting> {};

TEST_P(RaceUncertifiedClaim, AnUnboundedModelIsNotAnsweredInfeasible) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, GetParam().threads);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, GetParam().preind);
    ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, 6);
    const std::string path = "/tmp/zelmo_race_uncertified_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kRaceUncertified, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "race_uncertified");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMlpopt(env, lp), 0);
    // Without the mend: 3 in every setting.
    const int stat = ZLMgetstat(env, lp);
    ASSERT_NE(stat, ZLM_STAT_INFEASIBLE);
    ASSERT_NE(stat, ZLM_STAT_OPTIMAL);
    if (stat == ZLM_STAT_UNBOUNDED) {
        std::vector<double> ray(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetray(env, lp, ray.data()), 0);
        expect_ray(env, lp, ray);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Settings, RaceUncertifiedClaim,
                         ::testing::Values(race_setting{"OneThread", 1, 1}, race_setting{"OneThreadNoPresolve", 0, 1},
                                           race_setting{"TwoThreads", 1, 2},
                                           race_setting{"TwoThreadsNoPresolve", 0, 2}),
                         [](const ::testing::TestParamInfo<race_setting>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmo::test
