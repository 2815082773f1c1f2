// A barrier run without crossover on an unbounded model ends on a
// checked primal ray: the homogeneous point whose tau has just fallen
// still carries b tau in A x, and its x failed the ray check by a little
// on a row of tiny entries; the run goes on until x passes the same check,
// and answers infeasible or unbounded (the ray shows the dual infeasible;
// the barrier's iterates hold no point of the rows to show more).
#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = ZLM_INFBOUND;

// A small badly scaled maximization (entries of a column from 1e-12 to
// 1e4) with a ray of improving columns.
constexpr double kObj[] = {
    2.0000005999999999, -195030, -11.99999994, 3.9999995217939999, 15, -11.900000688, -100.00000009999999, 15,
    2115.0000002820002, -3, -2, 4.00000000003, -100.00000002999199, 17.000447600000001, 1500, 1, 0, 0, 0, 0
};
constexpr double kLb[] = {
    -4, 5, 5, -1, -kInf, 1, -kInf, 3, 0, -kInf, 5, 4, -5, -5, -5, 0, 1, 0, 0, 0
};
constexpr double kUb[] = {
    2, 8, kInf, 4, kInf, 7, kInf, kInf, 7, 4, 5, kInf, kInf, 3, kInf, kInf, 1, 4, 2, 3
};
constexpr char kSense[] = "EGLGGGLEGEEGLEGGLLGLGLLGLLGEE";
constexpr double kRhs[] = {
    -0.00048000000000000007, -9, 20.68, 30, -3.1000000000000001e-05, -3.0000000002, -61.99999999816,
    2455.3000000000002, 0.00045000000000000004, -49991.000540000001, -24, -5.0000000020000002, 2.9999999599999998,
    -0.054999999999999993, 21, 1.5999999999999999e-06, 45, -719767, 22509.23999812, 38, -2.00000008, 1802,
    -35.999999969999998, -19, 16.999999510000002, -56.000000032450004, 68.000000000040004, -3.000067, 8
};
const std::vector<std::vector<std::pair<int, double>>> kRows = {
    {{2, -3.0000000000000004e-05}, {4, 9.0000000000000006e-05}, {7, -9.0000000000000006e-05},
     {8, 9.0000000000000006e-05}, {16, -9.0000000000000006e-05}},
    {{8, -9}, {11, -1}, {15, 3}},
    {{4, -0.080000000000000002}, {11, 2}, {16, 7}},
    {{8, 1}, {10, 6}},
    {{0, -1.9999999999999999e-06}, {6, 6.0000000000000002e-06}, {12, 9.9999999999999995e-07},
     {16, -7.9999999999999996e-06}},
    {{12, 3.9999999999999998e-11}},
    {{1, -7}, {2, -4}, {3, 6e-10}, {4, 5}, {8, 6}, {11, 9.9999999999999994e-12}, {15, -1}},
    {{5, -0.70000000000000007}, {6, 10}, {8, -700}, {14, -500}, {17, -1}},
    {{13, -9.0000000000000006e-05}},
    {{3, 3}, {7, -9.0000000000000006e-05}, {13, 10000}},
    {{6, 6}, {18, -1}},
    {{5, -2.0000000000000001e-09}, {8, 3.0000000000000004e-09}},
    {{5, -8.9999999999999999e-08}, {8, 8.9999999999999999e-08}, {12, 3.0000000000000004e-08}, {13, 2e-08},
     {14, -6.0000000000000008e-08}},
    {{0, 0.0050000000000000001}, {3, -0.0050000000000000001}, {12, -0.001}, {14, 0.0060000000000000001}},
    {{4, 5}, {9, 1}},
    {{0, -5.9999999999999997e-07}, {5, 6.9999999999999997e-07}, {6, 9.9999999999999995e-08},
     {8, -2.9999999999999999e-07}, {13, 9.9999999999999995e-08}},
    {{6, -9}, {10, 1}, {15, -2}},
    {{1, -90000}, {3, -3.0000000000000001e-12}, {5, -7}, {6, -2}, {7, 2}, {8, -6}, {12, -50}, {13, 6}},
    {{1, 3000}, {7, -9}, {8, 6}, {13, 3.9999999999999998e-07}},
    {{0, 1}, {2, -1}, {3, 9}, {9, 8}, {16, 4}},
    {{2, -1e-08}, {3, 8.0000000000000002e-08}, {13, 4.9999999999999998e-08}},
    {{0, 200}, {3, 600}, {6, 100}, {8, -900}, {9, 200}, {12, -200}, {13, 700}, {14, -600}},
    {{7, -6}, {8, 1}, {12, -6.0000000000000008e-09}, {15, -1}},
    {{3, 1}, {10, -4}},
    {{2, -7.0000000000000005e-08}, {5, 8}, {8, 8.0000000000000003e-10}, {16, 9}},
    {{2, -5}, {4, -5}, {11, -8.0000000000000005e-09}, {13, 8.9999999999999999e-11}, {16, -4}},
    {{1, 9}, {12, -7.9999999999999998e-12}, {16, -4}},
    {{0, 9.9999999999999995e-07}, {1, -7.9999999999999996e-06}, {19, -1}},
    {{9, 4}},
};

ZLMLPptr build(ZLMENVptr env) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "ray_after_tau");
    const int n = static_cast<int>(std::size(kObj)), m = static_cast<int>(kRows.size());
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (const auto& r : kRows) {
        beg.push_back(static_cast<int>(ind.size()));
        for (const auto& [j, v] : r) ind.push_back(j), val.push_back(v);
    }
    EXPECT_EQ(ZLMnewcols(env, lp, n, kObj, kLb, kUb, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMaddrows(env, lp, 0, m, static_cast<int>(ind.size()), kRhs, kSense, beg.data(), ind.data(),
                         val.data(), nullptr, nullptr),
              0);
    EXPECT_EQ(ZLMchgobjsen(env, lp, ZLM_MAX), 0);
    return lp;
}

TEST(BarrierRayAfterTau, UnboundedModelWithoutCrossoverEndsOnACheckedRay) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    struct road {
        const char* name;
        int status;  // the answer of the road
    };
    // The simplex confirms the class; the barrier alone answers from its ray.
    const road roads[] = {{"primal", ZLM_STAT_UNBOUNDED}, {"barrier alone", ZLM_STAT_INForUNBD}};
    for (const road& r : roads) {
        SCOPED_TRACE(r.name);
        ZLMLPptr lp = build(env);
        const int rc = r.status == ZLM_STAT_INForUNBD ? ZLMbaropt(env, lp) : ZLMprimopt(env, lp);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(ZLMgetstat(env, lp), r.status);
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

}  // namespace
