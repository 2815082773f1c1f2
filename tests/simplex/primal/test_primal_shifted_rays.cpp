// An unbounded answer needs a ray and a feasible point it starts from. The
// primal's phase 2 shifts bounds to keep its ratio test stable, and the
// basis it finds a ray from is feasible for the shifted bounds only: with
// the true bounds put back the nonbasic columns move, and through a badly
// scaled basis the basic values with them. Unscaled, a model made
// infeasible by a changed bound (a drawn model with a planted ray, its
// infeasibility proved by a Farkas certificate of margin 31) was answered
// unbounded with a basic column 0.99 past its upper bound of 6. The run
// now goes on from the true bounds, back to phase 1, and proves the model
// infeasible.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr const char* kShiftedRayModel = R"(Minimize
 obj: 36.0000009 x1 - 13 x2 - 3099.9999999968 x3 + 3200.0000012 x4 + 1800 x6
      - 18 x7 + 0.000053 x8 + 3003.9999985 x9 - 0.000009 x10 - 14.000000024 x11
      + 132 x12 - 0.00199986 x13 - 4 x14 - 1400 x15 - 353596.000000036 x16
      + 24 x17 - 8.9997 x18 + 0.399975988 x19 + 2.4000000000000003e-8 x20
      + 4 x21 - 3.000000018 x22 + 3 x23 - 4015 x24 - 3.000000258 x25
      + 4.000148500045 x26 - x27
Subject To
 c1:  7 x7 + 3 x18 - x23 - 0.00005 x26 <= 37.99985
 c2:  3 x2 - 8e-10 x3 - 0.000008 x8 + 7 x12 + 0.4 x19 <= -4.5999760008
 c3:  - 0.02 x5 - 2 x14 <= 11.06
 c4:  - 4 x11 - 800 x15 >= 3192
 c5:  - 3e-10 x7 - 8e-10 x15 - 8e-10 x18 - 6e-10 x26 - x28  = 2e-9
 c6:  900 x4 - 8e-9 x11 + 8 x17 + 0.0001 x18 - 5 x24 - x25 >= 5230.25970598432
 c7:  0.04 x8 - 0.005 x10 + 3 x15 + 6 x16 - 0.000004 x25 <= 2.8600039999999995
 c8:  4.9999999999999995e-11 x1 + 4e-11 x8 + 6.999999999999999e-11 x9
      - 3e-11 x16 + 2e-11 x22 + 8e-11 x23 <= 1.699999999999999e-10
 c9:  - 4 x2 - 4e-7 x10 + 3 x17 + 6 x25 <= -26.000001599999997
 c10: 10 x1 + 100 x3 + 40 x12 - 4e-8 x13 - x14 - 900 x16 - 1000 x24
      >= -10341.360000212
 c11: - 0.7000000000000001 x4 + 0.4 x8 - 0.5 x15 - 0.4 x16
      + 0.7000000000000001 x23 >= -10.2
 c12: 0.0004 x13 + 70000 x16 - x19 - 9e-12 x26 <= 144198.97205999997
 c13: - 2 x3 + 6 x7 >= 33
 c14: 600 x6  = -3600
 c15: - 0.000007 x8 + 0.000003 x10 + 0.000008 x19 <= 0.000041
 c16: - 700 x3 + 100 x4 + 600 x9 + 200 x15 >= 1974
 c17: - 30 x12  = 60
 c18: - 3e-7 x1 - 4e-7 x4 + 5e-7 x9 - 1e-7 x13 + 1e-7 x25 + 5e-7 x26 <= 4e-7
 c19: - 10 x13 + 70 x14 - 30 x17 + 30 x24 <= 6
 c20: - 6.000000000000001e-9 x16 - 2e-9 x19 + 4e-9 x20
      - 3.0000000000000004e-9 x22 + 7.000000000000001e-9 x25  = -1.8e-8
 c21: 6.000000000000001e-8 x5 - 4e-8 x15 + 6.000000000000001e-8 x16
      - 3.0000000000000004e-8 x26 - x29  = 1.00000001
 c22: - 5 x11 + 7 x12 - 2 x13 - 4 x24 >= -66
 c23: - 5 x13 - x16 + 6 x24 - x30  = 22
 c24: - 30 x5 - 50 x13 + 10 x24 <= -74
 c25: - 0.002 x2 - 6 x8 - 400 x22 >= 1896.91436
 c26: 9000 x10 + 4 x11 - 8 x12 - 0.01 x14 - 7 x18 + x23  = 36045.04
 c27: 0.4 x2 - 5e-12 x7 + 200 x18 + x20 - x31  = -601.80000000003
 c28: 2 x15 - x32  = -8
 c29: 0.006 x2 + 18 x8 + 1200 x22 - x33  = -6053.982
 c30: <= 1
Bounds
 -Inf <= x1 <= 2
 1 <= x2 <= 6
      x3 = 2
 4 <= x4 <= 6
      x5 >= -3
 -Inf <= x6 <= -4
 4 <= x7 <= 9
-3 <= x8 <= 1
      x9 >= 3
      x10 = 4
 2 <= x11 <= 4
      x12 >= -4
      x13 >= 5
-4 <= x14 <= 0
      x15 Free
 0 <= x16 <= 7
 -Inf <= x17 <= -3
-3 <= x18 <= -1
 -Inf <= x19 <= 1
 -Inf <= x20 <= 0
      x21 >= -2
 -Inf <= x22 <= -2
 5 <= x24 <= 10
      x25 = -1
      x26 >= 3
 0 <= x28 <= 2
-1 <= x29 <= 0
-6 <= x30 <= 0
      x31 = 0
 0 <= x32 <= 3
 0 <= x33 <= 2
End
)";

TEST(PrimalShiftedRays, ARayFromAPointFeasibleOnlyForShiftedBoundsIsNoProof) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1), 0);
    const std::string path = "/tmp/zelmo_shifted_ray_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kShiftedRayModel, f);
    std::fclose(f);
    for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
        SCOPED_TRACE(method == ZLM_ALG_PRIMAL ? "primal" : "dual");
        ZLMLPptr lp = ZLMcreateprob(env, &status, "shifted_ray");
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(method == ZLM_ALG_PRIMAL ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
        const lptest::lp_model_data data(env, lp);
        const int stat = ZLMgetstat(env, lp);
        // Without the mend the primal answers 2 from x4 = 6.99 (bound 6).
        ASSERT_EQ(stat, ZLM_STAT_INFEASIBLE);
        std::vector<double> y(data.m);
        double proof = 0.0;
        ASSERT_EQ(ZLMdualfarkas(env, lp, y.data(), &proof), 0);
        std::string why;
        EXPECT_TRUE(data.proves_infeasible(y, &why)) << why;
        ZLMfreeprob(env, &lp);
    }
    std::remove(path.c_str());
    ZLMcloseZELMO(&env);
}

// A drawn model with a planted ray (lp_random_roads 211986), maximised,
// given exactly: the LP and MPS files of the draw order its columns and
// rows otherwise and do not show the fault. Unscaled, the primal run that
// finishes the network road shifts bounds on its way, finds the ray, takes
// the shifts back and finds the basis feasible for the true bounds. Going
// on from there to confirm the ray, it made and took back shifts again
// until its restores ran out and ended without a verdict (status 6). A
// basis feasible for the true bounds keeps the ray: a shifted bound is
// finite where the true one is, so nothing blocks the column that did not
// block it before.
struct col_data {
    double obj, lb, ub;
    std::vector<std::pair<int, double>> entries;
};
constexpr double kInf = ZLM_INFBOUND;
const col_data kRayCols[] = {
    {302.00002999999998, -5, -2, {{3, -50}, {5, 0.0001}, {6, -0.00030000000000000003}, {8, -6.0000000000000002e-06}}},
    {-3, 0, kInf, {{5, 9}, {10, -9.0000000000000002e-06}}},
    {24.100000000000001, 2, 2, {{0, -9}, {4, 0.10000000000000001}, {8, 6}}},
    {4.9999999999999998e-08, -5, -5, {{2, -1e-08}, {10, 9.0000000000000002e-06}, {12, 1}}},
    {-0, -kInf, kInf, {{5, -5}, {10, -1.9999999999999999e-06}, {12, -2}}},
    {-1.9940004, -4, kInf, {{2, 8.0000000000000002e-08}, {9, 0.001}}},
    {-6.0000012500000004, -kInf, kInf, {{1, -1.9999999999999999e-07}, {2, 1e-08}, {3, 1}, {6, 0.00050000000000000001}}},
    {0.60000014999999995, -1, 6, {{2, -3.0000000000000004e-08}, {4, -0.40000000000000002}, {10, -7.9999999999999996e-06}, {13, 1}}},
    {-0.42400934999999995, -3, 3, {{0, 1.9999999999999999e-06}, {1, 3.9999999999999998e-07}, {2, -4.9999999999999998e-08}, {4, 0.60000000000000009}, {9, -0.0040000000000000001}}},
    {-0, 3, kInf, {{10, 1.9999999999999999e-06}}},
    {-57.945999999999998, -5, kInf, {{3, 9}, {9, 0.0090000000000000011}, {10, -9.9999999999999995e-07}}},
    {41.587999999955002, 3, 3, {{3, -7}, {4, -0.40000000000000002}, {8, 8.9999999999999996e-12}, {9, -0.002}}},
    {-0.95199999999999996, 2, kInf, {{9, 0.0080000000000000002}}},
    {5.3999998500000004, 1, 8, {{0, -1}, {2, 3.0000000000000004e-08}, {4, -0.60000000000000009}, {7, 7}}},
    {-449997, -kInf, 5, {{8, 90000}}},
    {1.4400000000000001e-05, -4, kInf, {{0, -3.0000000000000001e-06}, {1, -5.9999999999999997e-07}}},
    {-5.0000032399999998, 2, 2, {{0, -6.0000000000000008e-08}, {1, -5.9999999999999997e-07}, {5, 4}}},
    {48, -kInf, kInf, {{0, -8}, {7, 8}}},
    {0.0120003, -1, -1, {{2, -6.0000000000000008e-08}, {5, -0.0001}, {7, -9}, {9, 0.002}, {13, -2}}},
    {15.98200025, 1, 5, {{2, -4.9999999999999998e-08}, {9, -0.0030000000000000001}, {14, -4}}},
    {-9.9999999999999995e-08, 3, 4, {{2, 2e-08}, {6, -0.00040000000000000002}, {10, 7.9999999999999996e-06}, {11, -2}}},
    {-1.7999999999999999e-06, 3, 3, {{1, -2.9999999999999999e-07}}},
    {3.0000000000000001e-06, 5, 5, {{1, 4.9999999999999998e-07}, {7, -6.9999999999999991e-11}}},
    {-0.20000000000000001, 5, 10, {{4, -0.20000000000000001}, {6, 0.0001}}},
    {1, 0, kInf, {{0, -2}, {2, 4}, {4, -4}, {10, 4}, {12, 2}}},
    {1, 0, kInf, {{0, 2}, {4, 4}, {10, -4}, {12, -2}}},
};
const char kRaySense[] = "ERGRREGEGLEREER";
const double kRayRhs[] = {-41.999986120000003, -0.99999760000000004, 1.000000000000001e-08, 87, -3.8000000000000007, 16.9998, 0.0027000000000000001, 80.999999999650001, 450012.00001800002, -0.051000000000000004, -5.0000000000000063e-06, -6, -5, 1, -6};
const double kRayRng[] = {0, 1, 0, 1, -4, 0, 0, 0, 0, 0, 0, -3, 0, 0, -3};

TEST(PrimalShiftedRays, ARayFromABasisFeasibleForTheTrueBoundsIsKept) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1), 0);
    const int n = static_cast<int>(std::size(kRayCols)), m = static_cast<int>(std::strlen(kRaySense));
    std::vector<double> obj, lb, ub, val;
    std::vector<int> beg, cnt, ind;
    for (const col_data& c : kRayCols) {
        obj.push_back(c.obj), lb.push_back(c.lb), ub.push_back(c.ub);
        beg.push_back(static_cast<int>(ind.size()));
        cnt.push_back(static_cast<int>(c.entries.size()));
        for (auto [i, v] : c.entries) ind.push_back(i), val.push_back(v);
    }
    for (int presolve : {0, 1}) {
        SCOPED_TRACE(presolve != 0 ? "presolve on" : "presolve off");
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, presolve), 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "kept_ray");
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(ZLMcopylp(env, lp, n, m, ZLM_MAX, obj.data(), kRayRhs, kRaySense, beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), kRayRng),
                  0);
        ASSERT_EQ(ZLMchgobjoffset(env, lp, -1.0), 0);
        ASSERT_EQ(ZLMhybnetopt(env, lp, 'p'), 0);
        // Without the mend: status 6 on both settings.
        ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_UNBOUNDED);
        const lptest::lp_model_data data(env, lp);
        std::vector<double> ray(n);
        ASSERT_EQ(ZLMgetray(env, lp, ray.data()), 0);
        std::string why;
        EXPECT_TRUE(data.recedes(ray, obj, ZLM_MAX, 1e-9, &why)) << why;
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
