// A draw built unbounded (lp_random_roads 236546) answered "unbounded" by
// sifting and the network road on rays that are none: each broke a row by
// the whole of its terms on the direction, all of them tiny (the equality
// c13, whose only entry there is 3e-11, by 4.3e-11 per unit step; c18 by
// 4e-18), inside the unit step's tolerance. On the network road such a
// claim also came from the dual run that follows a primal best point,
// after the primal's own claim had been refused, and nothing held it. An
// unbounded answer must stand on a ray that keeps every row to its own
// terms and every bound, and improves the objective; otherwise the answer
// is a weaker one. Never optimal or infeasible.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr const char* kTinyRowUnbounded = R"(Minimize
 obj: 41.9977607 x1 + 10003 x2 + x3 + 100091.879997152 x4 - 6004.9999991 x5
      - 229953.981 x6 + 0.0012018012 x7 + 3935.9999970179997 x8
      + 80057.000898824 x9 + 24 x10 + 209999.99999945197 x11 + 160004.016 x13
      + 0.0059952 x14 - 3.8 x15 - 30003.999999694002 x16 + 39.1 x17 - 1e-7 x18
      - 2.0000006 x19 + 29985.001999299988 x20 - 26.994 x21
      - 11.995999999999999 x22 - 59995 x23 + 4.001000036 x24
      - 20039.995909999998 x25 - 159850.0000005 x26 - 12099.999999799975 x27
      + 59.001002126 x28 - 4.9999971 x29 - 110005.98100120001 x30
      - 49984.996 x31 - 8.9920006 x32 - 60 x33 + 141 x34 - 70017.8679994 x35
      - 5.06 x36 + 39976.0000004 x37 + 5.879999552000001 x38 - 85 x39
      + 159999.99999759998 x40 - 179998.004999946 x41 - x42
Subject To
 c1:  - 0.002 x1 - 0.001 x6 - 0.004 x13 + 0.006 x14 + 0.002 x20 + 0.006 x21
      + 0.004 x22 + 0.001 x24 + 0.001 x28 - 0.001 x30 + 0.004 x31 + 0.008 x32
      - 0.008 x35 - 0.005 x41 >= -1.014
 c2:  10000 x2 + 70000 x6 - 80000 x9 - 70000 x11 - 70000 x16 + 90000 x20
      + 80000 x23 + 20000 x25 + 10000 x27 - 50000 x30 + 50000 x31 + 70000 x35
      - 60000 x40 <= -1118700
 c3:  20 x1 + 50 x4 - 30 x8 + 30 x9 + 10 x17 + 10 x22 + 30 x28 - 30 x33
      + 70 x34 - 20 x39 >= 130
 c4:  - 5 x2 + 90 x11 + 0.7000000000000001 x12 + 0.007 x16 - 8 x17 + 6 x23
      - 8 x25 - 0.7000000000000001 x31 + 1000 x34 - 9e-12 x41 + x42
      >= 4027.2489999999457
 c5:  - 7e-7 x1 - 2e-7 x4 - 9e-7 x5 + 5e-7 x11 + 1e-7 x18 + 7e-7 x20 + 5e-7 x26
      - 2e-7 x27 + 1e-7 x29 - 6e-7 x35 - 4e-7 x37 + 4e-7 x38 - 6e-7 x40 - 4 x42
      <= -0.000008
 c6:  100 x3 - 800 x5 - 300 x8 + 800 x9 + 300 x14 + 300 x22 + 900 x24 - 900 x31
      + 500 x39 - x43  = -6100
 c7:  - 6e-12 x13 + x22 + x24 - 40 x25 + 8e-8 x28 - 8 x30 + 5 x32
      >= -185.63999967358777
 c8:  - 0.06 x4 + 0.01 x6 + 0.01 x13 + 0.05 x17 + 0.01 x30 + 0.07 x35
      - 0.03 x36 - 0.06 x38 >= 0.030000000000000027
 c9:  - 300 x2 + 100 x3 - 200 x4 - 800 x5 - 400 x6 - 900 x8 - 200 x23 - 500 x31
      - 400 x36 - 700 x40 - x44  = -7399
 c10: - 8e-9 x4 + 3.0000000000000004e-9 x8 + 4e-9 x9 - 8e-9 x11 + 1e-9 x16
      + 6.000000000000001e-9 x24 - 9.000000000000001e-9 x28 - 8e-9 x38
      + 9.000000000000001e-9 x41  = 2.6000000000000008e-8
 c11: - 6 x6 - 800 x8 - 0.04 x15 - 0.0008 x25 - 5e-12 x27 + x29 + x31 + 9 x39
      <= -719.12239999999
 c12: 0.00008 x1 - 0.0004 x7 + x9 - 7 x10 + 5 x20 + 9 x21
      - 0.000030000000000000004 x25 - 50 x26 + 700 x27 - 5 x31 + 5 x32 - 8 x38
      + 0.000001 x40  = -1418.9983269999998
 c13: 2e-8 x4 - 9e-12 x5 - 7 x6 - 0.4 x7 - 0.000001 x10 - 3e-11 x12 - 2000 x14
      + 6 x15 + 600 x16 + 7 x18 - 6 x24 - 8e-12 x25 + 5 x29 - 0.02 x31 + x33
      + 7 x36 + 7 x37  = -3711.5000030801257
 c14: x2 - 8 x4 + 3 x8 - 0.02 x16 + 3 x22 + x23 + 7 x26 + 7 x31 - x45  = 48.86
 c15: 6 x1 - 7 x2 + 9.000000000000001e-9 x4 - 8 x5 + 2 x24 + 7 x25 + 30000 x26
      + 9 x27 - 30000 x32 + 6 x40 - x42 <= 29960.999999964
 c16: 0.000001 x4 + 2000 x5 + 2 x8 - 0.00030000000000000003 x9 - 7 x17 + 4 x22
      + 8 x37 + 5 x38  = 16068.000296
 c17: 1e-7 x1 + 4e-12 x2 + 2 x3 + 9 x10 - 8 x11 + 40 x17 - 2 x19 + 6 x24
      - 9 x25 - 3 x26 - 5e-9 x29 - 5 x30 - 0.006 x37 + x39 - 60000 x40
      >= -190775.6645197933
 c18: 3e-7 x7 - 5e-7 x8 - 2e-7 x9 - 8e-7 x14 - 1e-7 x19 + 5e-7 x29 - 2e-7 x30
      - 1e-7 x32 >= -3.0000056
 c19: 4e-10 x7 + 1e-7 x16 - 7 x22 + 7e-7 x28 - 6 x35  = 20.000003498399998
 c20: 10000 x2 + 50000 x4 - 80000 x6 + 70000 x11 + 80000 x13 - 50000 x16
      + 60000 x20 + 10000 x23 - 80000 x26 - 80000 x30 + 20000 x37 + 50000 x40
      - 90000 x41 >= -742000
 c21: 2 x3 - x42 <= 2
 c22: 2 x13 - x38  = -9
 c23: x4  = -4
 c24: - 4 x6  = 20
Bounds
 1 <= x1 <= 2
-2 <= x2 <= 2
      x3 >= 1
 -Inf <= x4 <= -4
 4 <= x5 <= 8
      x6 = -5
-5 <= x7 <= -3
      x8 >= 1
-5 <= x9 <= 3
 2 <= x10 <= 3
      x11 = 1
      x12 Free
-3 <= x13 <= 0
      x14 Free
      x15 = 3
 5 <= x16 <= 9
 0 <= x17 <= 5
 4 <= x18 <= 8
      x19 = 5
 2 <= x20 <= 5
 -Inf <= x21 <= -2
      x22 >= -2
-3 <= x23 <= -2
 3 <= x24 <= 7
 2 <= x25 <= 10
      x26 >= -2
      x27 = -2
 4 <= x28 <= 12
 -Inf <= x29 <= 2
 4 <= x30 <= 12
 1 <= x31 <= 8
      x32 >= -3
      x33 = -2
      x34 >= 2
      x35 = -1
      x36 = -4
 1 <= x37 <= 7
      x38 >= 4
 5 <= x39 <= 13
-1 <= x40 <= 3
      x41 >= 5
      x43 = 0
-1 <= x44 <= 0
 0 <= x45 <= 1
End
)";

// z keeps each bound's recession cone, each row's to 1e-6 of the row's own
// terms on z (beyond the rounding of z's entries through the row's), and
// improves the objective beyond its rounding.
void expect_ray_holds_row_by_row(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& z) {
    const lptest::lp_model_data model(env, lp);
    std::vector<double> c(model.n);
    ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, model.n - 1), 0);
    double zmax = 0, cz = 0, czabs = 0;
    for (double v : z) zmax = std::max(zmax, std::fabs(v));
    ASSERT_GT(zmax, 0);
    std::vector<double> act(model.m, 0.0), terms(model.m, 0.0), entries(model.m, 0.0);
    for (int j = 0; j < model.n; ++j) {
        if (model.lb[j] > -ZLM_INFBOUND) {
            EXPECT_GE(z[j], -1e-9 * zmax) << "column " << j;
        }
        if (model.ub[j] < ZLM_INFBOUND) {
            EXPECT_LE(z[j], 1e-9 * zmax) << "column " << j;
        }
        cz += c[j] * z[j], czabs += std::fabs(c[j] * z[j]);
        if (z[j] == 0) continue;
        for (int k = model.beg[j]; k < model.beg[j + 1]; ++k) {
            const int i = model.ind[k];
            act[i] += model.val[k] * z[j];
            terms[i] += std::fabs(model.val[k] * z[j]);
            entries[i] += std::fabs(model.val[k]);
        }
    }
    for (int i = 0; i < model.m; ++i) {
        const double t = 1e-6 * terms[i] + 1e-13 * zmax * entries[i];
        if (model.rhi[i] < ZLM_INFBOUND) {
            EXPECT_LE(act[i], t) << "row " << i;
        }
        if (model.rlo[i] > -ZLM_INFBOUND) {
            EXPECT_GE(act[i], -t) << "row " << i;
        }
    }
    const double improve = ZLMgetobjsen(env, lp) == ZLM_MIN ? -cz : cz;
    EXPECT_GT(improve, 1e-9 * (1 + czabs));
}

enum class road { sifting, network_primal, network_dual, primal, dual };
const char* const kRoadName[] = {"Sifting", "NetworkPrimal", "NetworkDual", "Primal", "Dual"};

// The road, presolve off or on; unscaled, as the harness runs this seed.
using tiny_row_case = std::tuple<road, int>;

class TinyRowRay : public ::testing::TestWithParam<tiny_row_case> {};

int run(ZLMENVptr env, ZLMLPptr lp, road how) {
    switch (how) {
        case road::sifting: return ZLMsiftopt(env, lp);
        case road::network_primal: return ZLMhybnetopt(env, lp, 'p');
        case road::network_dual: return ZLMhybnetopt(env, lp, 'd');
        case road::primal: return ZLMprimopt(env, lp);
        case road::dual: return ZLMdualopt(env, lp);
    }
    return -1;
}

TEST_P(TinyRowRay, AnUnboundedAnswerStandsOnARayThatKeepsEveryRow) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    const auto [how, preind] = GetParam();
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_ADVIND, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREDUAL, 0);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
    const std::string path = "/tmp/zelmo_tiny_row_ray_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kTinyRowUnbounded, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "tiny_row_ray");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(run(env, lp, how), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_NE(stat, ZLM_STAT_OPTIMAL);
    EXPECT_NE(stat, ZLM_STAT_INFEASIBLE);
    if (stat == ZLM_STAT_UNBOUNDED) {
        std::vector<double> ray(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetray(env, lp, ray.data()), 0);
        // Without the mend the rays of sifting and of the network road
        // (either finish), presolve on and off, broke c13 or c18.
        expect_ray_holds_row_by_row(env, lp, ray);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Roads, TinyRowRay,
                         ::testing::Combine(::testing::Values(road::sifting, road::network_primal, road::network_dual,
                                                              road::primal, road::dual),
                                            ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<tiny_row_case>& info) {
                             return std::string(kRoadName[static_cast<int>(std::get<0>(info.param))]) +
                                    (std::get<1>(info.param) != 0 ? "" : "NoPresolve");
                         });

}  // namespace
}  // namespace zelmo::test
