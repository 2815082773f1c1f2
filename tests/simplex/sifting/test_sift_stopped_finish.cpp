// Sifting with presolve on a badly scaled LP (lp_random_roads 200164:
// entries from 1e-12 to 9e4, scaling off, given exactly). The reduced
// problem's second work LP cycled in the primal simplex between its two
// phases (a blocking entry of 8e-4 beside one of 1.8e11 in the entering
// column lay below the Harris test's threshold, and each step left its
// basic column 3e-3 past a bound) until the run stalled; the loop stopped
// without a verdict, the primal simplex from the basis carried back, and
// the dual from where that ended, both claimed a ray the model's rows
// refuse, and the answer was the best point (status 6) where every simplex
// road finds the optimum 8666.111073. The finishing runs from a work LP
// that failed are now held as the simplex roads hold their own, and the
// problem is solved afresh when they end without a verdict.
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

struct col_data {
    double obj, lb, ub;
    std::vector<std::pair<int, double>> entries;
};
constexpr double kInf = ZLM_INFBOUND;
const col_data kCols[] = {
    {0.45000040000000002, 5, 7, {{4, 9.9999999999999995e-08}, {5, 0.20000000000000001}, {6, 0.050000000000000003}, {11, 6.0000000000000002e-06}}},
    {-300.00027, 0, kInf, {{1, 100}, {10, -9.0000000000000006e-05}}},
    {-1800, 5, kInf, {{1, 600}, {12, -4}}},
    {-6.9999999999999991e-11, 3, 7, {{2, -90}, {6, -6.9999999999999991e-11}, {7, -3}}},
    {2.9999759999759998, 4, 9, {{3, 7.9999999999999996e-06}, {7, 6}, {9, -7.9999999999999998e-12}, {11, -7.9999999999999996e-06}}},
    {0, -kInf, kInf, {}},
    {1200.0000004000001, -3, kInf, {{1, -400}, {4, 9.9999999999999995e-08}}},
    {-1191.9999898000001, 1, kInf, {{2, -80}, {3, -3.0000000000000001e-06}, {4, 2.9999999999999999e-07}, {7, 0.5}, {8, -400}, {9, 2}}},
    {2650.0001503999997, 1, kInf, {{2, -90}, {4, 9.9999999999999995e-08}, {6, -50}, {7, -0.040000000000000001}, {8, 900}, {10, 5.0000000000000002e-05}, {11, 6.9999999999999999e-06}, {12, 9}}},
    {-5.0000119999999999, 2, 10, {{3, 3.9999999999999998e-06}, {12, 20000}}},
    {-2.9999975999999999, -kInf, 4, {{2, 80}, {4, 5.9999999999999997e-07}, {9, -1}}},
    {-12.00018, 2, 2, {{7, 400}, {9, -3}, {10, -6.0000000000000008e-05}, {12, -2}}},
    {8.6000000000000003e-05, -kInf, kInf, {{3, -4.9999999999999996e-06}, {4, 4.9999999999999998e-07}, {6, 9.0000000000000002e-06}, {10, 2.0000000000000002e-05}, {11, -6.9999999999999999e-06}}},
    {-8.9999999999999996e-07, -2, 2, {{7, 6.0000000000000002e-06}, {9, -2.9999999999999999e-07}, {12, 200}}},
    {-593, -kInf, kInf, {{1, 200}, {2, 70}, {6, 7}}},
    {-2421.00027, -kInf, 4, {{0, -2}, {6, -4}, {8, -800}, {9, -9.0000000000000006e-05}}},
    {1.2e-05, 0, kInf, {{3, -3.9999999999999998e-06}, {12, 3}}},
    {2400.000027, -3, 0, {{1, -200}, {3, 9.9999999999999995e-07}, {8, 600}, {10, 1.0000000000000001e-05}, {11, 6.9999999999999999e-06}, {12, 8}}},
    {39.200006800000004, 1, 6, {{0, 6}, {3, -1.9999999999999999e-06}, {4, 1.9999999999999999e-07}, {5, -0.90000000000000002}, {6, 1}, {12, -4}}},
    {-1.3982000000000001, -kInf, kInf, {{2, -60}, {5, -0.70000000000000007}, {9, 0.00060000000000000006}}},
    {-53.999997090000001, -kInf, kInf, {{0, -9}, {2, 10}, {3, -9.9999999999999995e-07}, {6, -8.9999999999999999e-08}}},
    {2399.9999999984998, -2, 6, {{1, -800}, {2, -40}, {7, -90000}, {9, -5.0000000000000003e-10}}},
    {4.0099999999999998, 4, 4, {{2, 80}, {6, 0.01}, {11, 9.9999999999999995e-07}}},
    {-5, -3, -3, {}},
    {-1.5998350000000001, 5, kInf, {{3, 4.9999999999999996e-06}, {5, -0.80000000000000004}, {7, -9000}, {10, 6.0000000000000008e-05}, {12, -8}}},
    {-6.0002639999999996, -2, 2, {{3, 7.9999999999999996e-06}, {7, -3}, {10, -8.0000000000000007e-05}, {11, -6.9999999999999999e-06}, {15, 2}}},
    {-1807.9999984000001, -4, kInf, {{4, 3.9999999999999998e-07}, {6, -8}, {7, 80000}, {8, -600}, {11, -3.9999999999999998e-06}, {12, -3}}},
    {1200.24, 5, 9, {{1, -400}, {9, 0.080000000000000002}, {11, 6.0000000000000002e-06}}},
    {600, -1, 0, {{1, -200}, {7, -2}}},
    {0, -kInf, kInf, {}},
    {1801.9997270000208, -2, kInf, {{3, 9.9999999999999995e-07}, {6, 2}, {7, 1}, {8, 600}, {9, 7.0000000000000001e-12}, {10, -9.0000000000000006e-05}, {12, 4}}},
    {5.0099970000000003, 2, 5, {{3, 9.9999999999999995e-07}, {6, 0.01}, {11, -3.0000000000000001e-06}, {15, -1}}},
    {-2400, -kInf, kInf, {{8, -800}, {12, -6e-10}}},
    {-60, -2, -2, {{6, -60}, {7, 7}, {12, -0.059999999999999998}}},
    {4982, 3, kInf, {{2, -10}, {6, 5000}, {9, -6}, {12, -1e-10}}},
    {600, -4, -3, {{1, -400}, {2, -30}, {8, -200}, {11, 6.9999999999999999e-06}}},
    {-610, -1, 7, {{7, -0.00020000000000000001}, {8, -200}, {9, -3}}},
    {287.79999340000001, -kInf, kInf, {{1, -100}, {3, 9.9999999999999995e-07}, {4, -8.9999999999999996e-07}, {5, -0.10000000000000001}, {12, -9.9999999999999995e-08}, {14, 3}}},
    {0.00024000000000000003, -2, 3, {{10, 8.0000000000000007e-05}}},
    {1800, -kInf, -5, {{8, 600}}},
    {3.6000000000000001, -3, kInf, {{5, 0.80000000000000004}, {7, 3}}},
    {-1827, 0, kInf, {{7, -0.00060000000000000006}, {8, -600}, {9, -9}}},
};
const char kSense[] = "RLGRGGGGEGRLRLEE";
const double kRhs[] = {40, 1700, -1300, 5.5000000000000002e-05, -2.9999918000000001, -9.0999999999999996, 28710.105626265129, -724211.16079400002, -5000, -50.598560302046003, -3.9995799999999999, 3.0000200000000001, 200136.12000039939, 1, -12, -4};
const double kRng[] = {-1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 5, 0, 2, 0, 0, 0};
constexpr double kOffset = -5;
constexpr double kOptimum = 8666.111073;

TEST(SiftStoppedFinish, AWorkLpThatStalledLeavesTheOptimumToTheFinish) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 1);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "sift_stopped_finish");
    ASSERT_NE(lp, nullptr);
    const int n = static_cast<int>(std::size(kCols)), m = static_cast<int>(std::strlen(kSense));
    std::vector<double> obj, lb, ub, val;
    std::vector<int> beg, cnt, ind;
    for (const col_data& c : kCols) {
        obj.push_back(c.obj), lb.push_back(c.lb), ub.push_back(c.ub);
        beg.push_back(static_cast<int>(ind.size()));
        cnt.push_back(static_cast<int>(c.entries.size()));
        for (auto [i, v] : c.entries) ind.push_back(i), val.push_back(v);
    }
    ASSERT_EQ(ZLMcopylp(env, lp, n, m, ZLM_MIN, obj.data(), kRhs, kSense, beg.data(), cnt.data(), ind.data(),
                        val.data(), lb.data(), ub.data(), kRng),
              0);
    ASSERT_EQ(ZLMchgobjoffset(env, lp, kOffset), 0);
    ASSERT_EQ(ZLMsiftopt(env, lp), 0);
    // Without the mend: status 6 at 8680.23.
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, kOptimum, 1e-6 * kOptimum);
    const lptest::lp_model_data data(env, lp);
    std::vector<double> x(data.n);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
