// An optimum whose point misses a row inside the feasibility tolerance,
// where that row's dual is huge, is worth more than its basis: the primal
// and dual objectives part. lp_random_roads 268674 (maximised, badly
// scaled, left unscaled; a column added and the objective changed): row 5
// has entries of 1e-10 and a dual near 8e13, and the basic values left it
// short by 8e-11, so that both simplex methods answered 10415931.66 with
// duals worth 10409440.41. The final values, refined with the factor, hold
// the row and the objectives meet. lp_random_roads 253765 (maximised, a
// column deleted, a bound and the objective changed): a row of 1e-9
// entries under a dual of 2.9e10 put the primal's optimum at 1107222.43
// against duals worth 1107257.81, and the first round of refinement
// overshot on other rows before the second settled them.
// lp_random_roads 293751 (maximised, the objective and a right-hand side
// changed): row 5 has entries near 5e-11 and, at the optimum
// 2137756066.7537, a dual of 3.5e20; the exactly optimal basis read its
// basic x0, free to rise, at -5.7e-6 on terms of 1e11, rounding that no
// double can settle, and both simplex methods answered their best point
// for it.
// lp_random_roads 656212 (maximised; a column added, a bound changed, a
// column deleted), presolved: at the optimum -2133130.0277 the basic column 28
// sits at -2.45e14 under an upper bound of 0, and the reduced problem's
// duals left its reduced cost at 1.9e-13, rounding beside its terms, but
// 46 of the objective at that value: both simplex methods answered duals
// worth -2133084.0, their row duals up to 0.53 from the basis's own.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lp_model_check.hpp"
#include "lpopt/drawn_lp.hpp"
#include "lpopt/drawn_tiny_row_bound.hpp"

namespace {

using lptest::drawn_col;
inline constexpr double kInf = ZLM_INFBOUND;

namespace short_row {
inline constexpr int kObjSense = -1;
inline const drawn_col kCols[] = {
    {-210.02, -kInf, kInf, {{1, 9}, {4, 0.01}, {6, -1}, {7, -70}, {14, 4}}},
    {-0, -1, kInf, {}},
    {-8005.00000000012, 5, 8, {{0, -8000}, {2, 9}, {6, 3.0000000000000004e-08}, {8, -2e-11}}},
    {3.0000000000000004e-07, 0, kInf, {{9, -6.000000000000001e-08}, {11, -2}}},
    {-3, -kInf, kInf, {{1, -8e-08}, {8, 6e-12}, {9, 1}, {12, -8000}}},
    {2.00000024, 1, 5, {{2, 0.009000000000000001}, {8, 4e-08}, {13, -6.999999999999999e-11}}},
    {-30, -3, kInf, {{1, 6}, {11, -9}, {12, 10}}},
    {9.09, 2, 7, {{0, -7}, {1, -0.9}, {5, 6e-10}, {6, -3}, {10, -6}, {12, -0.03}, {14, -0.04}}},
    {-39, 1, kInf, {{3, 9}, {10, -3}, {12, 1}, {13, -2}}},
    {-35044, 4, 4, {{2, -4}, {3, 4}, {5, -2e-10}, {6, -30000}, {9, 7000}, {12, 8}, {16, 0.0008}}},
    {-1.8800000074, 1, kInf, {{2, -2}, {4, -0.06}, {9, 1e-09}, {10, 5e-10}, {12, 3e-10}, {15, -80000}}},
    {23.98, 2, kInf, {{1, 4e-12}, {4, 0.01}, {6, -6}, {10, -8}, {13, -9}}},
    {3.00009, -3, kInf, {{7, 1}, {10, -3.0000000000000004e-05}, {14, 7}, {15, -70000}, {16, -0.0001}}},
    {-0.3599999979, -3, -3, {{6, -6}, {8, -0.06}, {10, -7.000000000000001e-10}, {14, -6}}},
    {-66.03999999999999, 2, 2, {{1, 4}, {4, 0.02}, {8, -8}, {10, 5}}},
    {0.1, -5, 2, {{0, 0.2}, {4, 0.05}, {13, 90}, {16, -0.0008}}},
    {-44.94, 0, 6, {{0, 0.06}, {1, 8}, {2, -8}, {3, -3}, {8, -5}, {12, 10}, {16, -0.0006000000000000001}}},
    {-21.00002, -2, 5, {{0, -2e-05}, {3, 4}, {9, 2}, {10, -3}, {11, -1}, {16, 0.00030000000000000003}}},
    {-2.09999997582, -5, kInf, {{0, -3}, {2, 4e-10}, {4, 0.05}, {7, 8e-09}, {10, -1}, {12, -6e-11}}},
    {1.1400000000000006, -4, kInf, {{3, -2}, {4, -0.07}, {5, 4e-10}, {7, 2}, {9, 3}, {13, 0.9}, {15, 80000}}},
    {19.9999999994, 2, kInf, {{1, 2e-10}, {3, -4}, {7, -1e-11}, {8, -8e-11}, {12, 3e-11}}},
    {372.0000000021, 5, 12, {{2, -4e-10}, {7, 4}, {8, 60}, {11, -9}, {12, -7.000000000000001e-10}, {16, 0.0001}}},
    {-50, 4, kInf, {{0, 4}, {3, 8}, {5, -6e-10}, {7, 7}, {9, 7}, {14, -9}, {16, -0.0008}}},
    {24.50002, -5, kInf, {{0, 2e-05}, {3, -1}, {6, -1}, {9, 0.9}, {10, -8}}},
    {-0, -kInf, kInf, {{6, -8}, {13, 0.1}}},
    {16, -1, kInf, {{2, 5}, {5, -5e-10}, {8, 1}, {9, -2}, {11, 2}, {14, 4000}}},
    {-27.000018, -kInf, kInf, {{1, -4.9999999999999995e-11}, {2, -6e-11}, {5, -8e-10}, {7, -9}, {10, 6e-06}, {14, 0.008}, {15, -60000}}},
    {-39, -2, 3, {{6, 1e-09}, {9, 8}}},
    {-40.999999999260005, -1, 5, {{0, 7.000000000000001e-10}, {3, 8}, {9, -8e-12}}},
    {3, 3, 10, {{0, 3}, {13, -4}, {16, 0.0009000000000000001}}},
    {37.999999999998, -kInf, -1, {{0, -2e-12}, {1, -0.0005}, {3, -7}, {5, -6e-10}, {11, 3e-06}, {15, -90000}}},
    {-180082, -2, 5, {{0, -80}, {5, -4e-10}, {10, 60000}}},
    {-4, -kInf, 2, {{12, 4}}},
};
inline constexpr const char* kSense = "LLRGGGELLGGGERGRE";
inline const double kRhs[] = {-45082.02407520065, 27.200499840208, 32.04499999576, 75, -5.3, -4.500000000000001e-09, -120032.999999817, -203.00000004002, 283.180000199732, 28055.199999941007, -13.999885997400003, -42.000003, -15975.060000002839, -327.50000000035, -4147.85944, -100000, 0.011000000000000001};
inline const double kRng[] = {0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, -1, 0};
}  // namespace short_row

namespace overshoot {
inline constexpr int kObjSense = -1;
inline const drawn_col kCols[] = {
    {5395.8, 3, 4, {{1, 8e-12}, {3, 0.8}, {8, 4.9999999999999996e-06}, {12, 6e-11}, {14, 900}}},
    {-24.2, -kInf, kInf, {{2, 5e-10}, {8, 200}, {9, 8}, {12, -8e-11}, {13, -0.2}}},
    {-5.3, -kInf, kInf, {{0, -5}, {2, -9e-10}, {3, -0.30000000000000004}, {8, 9}, {15, -3e-06}, {18, 6e-12}}},
    {-5, -kInf, kInf, {{2, 6e-10}, {4, 9}, {8, -4}, {12, 8e-11}, {13, -5}, {15, -8e-06}, {18, 2e-12}}},
    {38, -2, 2, {{6, -1}, {11, -9}, {13, 9}, {16, -8}, {17, 5}}},
    {-6.027, 0, kInf, {{6, 2}, {7, -1}, {9, -2}, {10, -4}, {16, 0.009000000000000001}, {17, 6}}},
    {10.9, -kInf, -4, {{0, 1}, {3, -0.1}, {9, -3}, {17, 30000}}},
    {29.3, 2, 2, {{3, -0.7000000000000001}, {6, -6}, {11, 2e-09}, {15, 1e-06}, {17, -4}}},
    {2995.4007, -1, 2, {{0, 0.0007}, {4, 1}, {10, 5}, {13, -8}, {14, 500}, {16, -2}, {19, -0.6000000000000001}}},
    {-3539.60000000012, -kInf, kInf, {{0, 8}, {2, 8e-10}, {3, -0.6000000000000001}, {5, 7.000000000000001e-10}, {6, -9}, {7, -6e-11}, {11, 9e-06}, {12, 2e-11}, {14, -600}, {17, 2e-12}, {18, 7e-12}, {19, -2}}},
    {37, 2, 2, {{0, 1}, {2, -9e-10}, {11, 1}, {13, 9}, {17, 0.004}, {19, -8}}},
    {-1831.599999998994, -kInf, kInf, {{0, 1e-09}, {6, 6}, {11, 5}, {14, -300}, {16, -2e-12}, {18, 9e-12}, {19, 0.4}}},
    {-4210, 1, 7, {{1, 4e-12}, {5, -1e-10}, {8, 7e-08}, {9, 4}, {14, -700}, {15, -2e-06}}},
    {-0.39999973, 0, 3, {{3, -0.4}, {9, -9e-08}, {15, 1e-06}}},
    {21.460000060000002, -4, kInf, {{1, 4e-12}, {2, -6e-10}, {3, -0.7000000000000001}, {4, 1e-07}, {6, -5}, {7, 0.08}, {9, -2e-08}}},
    {-2, 1, 1, {{0, -2}, {5, -1e-10}, {12, 3e-11}, {15, 9e-06}}},
    {-1, 5, kInf, {{2, -5e-10}, {4, 1000}, {5, -5e-10}, {11, 1}, {17, 0.007}}},
    {5, -3, kInf, {{0, 3}, {2, 2e-10}, {3, 0.2}, {16, 3}}},
    {-6.00031, -kInf, kInf, {{5, 3e-10}, {9, -3.0000000000000004e-05}, {10, 0.0004}, {11, 900}, {12, -6.999999999999999e-11}, {13, -6}}},
    {-1801.7002400000001, -kInf, kInf, {{3, -0.7000000000000001}, {5, 8e-10}, {13, -1}, {14, -300}, {16, 8e-05}, {17, 9}, {18, 1e-12}}},
    {33, 3, 9, {{2, 9e-10}, {6, -8}, {8, 6}, {10, -2}, {13, -9}}},
    {-3, -3, -3, {{2, -6e-10}, {5, 4e-10}, {9, -3}, {12, -9e-11}, {13, -8}, {17, -0.009000000000000001}}},
    {83599.000000012, 5, 9, {{7, 6.000000000000001e-09}, {8, 5e-08}, {9, 1}, {10, -80000}, {14, 600}, {16, 1}}},
    {-1199.96002, -4, kInf, {{1, 7e-12}, {7, -1e-05}, {10, -0.04}, {12, -9e-11}, {14, -200}}},
    {-24, -kInf, kInf, {{4, -2}, {9, 8}, {12, 2e-11}}},
    {-19.99999999993, -kInf, kInf, {{6, 4}, {10, -6.999999999999999e-11}}},
    {-120599.99999984, 5, 9, {{1, -1e-12}, {9, 40000}, {14, -100}, {19, -4e-08}}},
    {31.080000000018, 0, kInf, {{0, 0.08}, {6, -3}, {7, 8}, {8, 400}, {9, -6e-12}, {11, -1}, {12, 3e-11}}},
    {23, -2, 0, {{5, 4e-10}, {11, -6}, {12, 6.999999999999999e-11}, {19, -5}}},
    {-30.00000000006, 2, 2, {{0, -6e-11}, {2, -1e-10}, {6, 6}, {11, 3}}},
    {9, -4, 0, {{0, 7}, {1, -6e-12}, {5, 9e-10}, {7, 1}, {15, -2e-06}, {16, 1}}},
    {4.5, -3, 0, {{0, 5}, {1, 5e-12}, {3, -0.5}, {15, -2e-06}}},
    {-17, -1, kInf, {{1, 3e-12}, {6, 3}, {7, 7}, {15, 9e-06}, {19, 4}}},
    {-0, -4, 3, {{2, 1e-10}, {11, -1}, {12, 1e-11}}},
    {4920, 3, kInf, {{8, 8}, {14, 800}, {16, -40}}},
    {-5, -5, -5, {{4, -8e-12}, {8, -5e-07}, {12, -3e-11}, {17, 1e-07}, {18, 9e-12}}},
    {59994.999999982, 4, kInf, {{0, 60000}, {2, -5e-10}, {6, 1}, {9, 6.000000000000001e-09}, {11, 5}, {17, 1e-08}, {18, -2e-12}}},
    {2138.0005, 3, 3, {{10, -0.0005}, {14, 300}, {16, 9}, {18, -6e-12}, {19, -90}}},
    {11, -2, kInf, {{2, -2e-10}, {5, -1e-10}, {7, 8}, {8, -9}, {13, -5}}},
    {12, 3, 3, {{0, -4}, {1, -8e-12}, {8, -0.2}, {9, -5}, {13, 1}, {17, 5e-10}, {18, 7e-12}}},
    {1103, -5, -5, {{0, 3}, {1, 2e-12}, {2, 3e-10}, {10, 100}, {11, 5}, {14, 200}, {18, 1e-12}}},
    {-10, 0, 8, {{1, 1e-12}, {6, 8}, {10, -30}, {17, -2}}},
    {-5.29949, 4, 7, {{2, -5e-10}, {3, -0.30000000000000004}, {6, 1}, {9, -0.0002}, {10, 9e-05}, {11, 1e-12}, {12, 9e-11}}},
    {-0, 1, 5, {}},
};
inline constexpr const char* kSense = "LRGELRRLLGELELLLGERE";
inline const double kRhs[] = {436735.7688719978, -0.99999999999, -3.1999999999999997e-09, 3, 5167.509999588041, 2.9999999907, 26, 17.680040035879998, 1933.7220239887001, 352854.879098255, -480720.8395399999, 3855.2200190842445, 8.9e-10, -2.6000000000000014, 4600, 2.00002, -84.000319999996, -120067.9300004285, 0.999999999943, -272.20000036};
inline const double kRng[] = {0, 1, 0, 0, 0, -5, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -6, 0};
}  // namespace overshoot

namespace weighed_residual {
inline constexpr int kObjSense = -1;
inline const drawn_col kCols[] = {
    {-5406, -3, kInf, {{2, 600}, {5, 1e-11}, {14, 3}, {18, 3000}, {22, 1800}}},
    {14002.999999997, 4, 4, {{4, 1}, {5, 0.007}, {8, -4e-11}, {10, 6e-10}, {16, -8}, {17, -1e-07}, {18, 7000}, {20, 2}}},
    {27032.999999599702, -5, kInf, {{5, -2e-10}, {6, -9000}, {7, -2e-07}, {11, 7}, {12, -6e-11}, {14, 9}, {19, -8e-11}}},
    {149743.9999999997, 4, 4, {{3, -50000}, {5, -9e-07}, {8, -6e-11}, {9, 50}, {12, -6e-11}, {13, -70000}, {14, 2}, {15, -6}, {16, -7}}},
    {-3.6000000000000005e-11, -kInf, kInf, {{4, -1}, {5, -8}, {11, -6e-12}, {15, -9.000000000000001e-09}, {17, -9e-07}}},
    {1, -kInf, 1, {{4, 3}, {5, 9}, {13, -60000}, {14, 1}, {15, -2}, {16, -7}, {17, -2e-07}}},
    {-6000, -kInf, kInf, {{6, 2000}, {16, 0.0004}, {19, 1e-11}}},
    {1781.0000006, 4, kInf, {{2, 1}, {4, 6}, {7, 3e-07}, {9, 40}, {13, 90000}, {16, 9}, {18, 1000}, {22, 3}}},
    {94.4, 0, kInf, {{3, -0.8}, {9, -20}, {14, 7}, {15, -3.0000000000000004e-09}}},
    {-9000.359999996701, 5, 8, {{5, -5}, {6, 3000}, {8, -3e-11}, {10, -7.000000000000001e-10}, {11, -0.06}, {12, -4e-11}, {15, 6}}},
    {0.9999999795, -1, 1, {{10, -7.000000000000001e-10}, {11, -4e-09}, {13, -80000}}},
    {10004.9981008, 0, 0, {{2, 0.0001}, {7, 4e-07}, {14, -5}, {16, -2}, {18, 5000}, {22, 0.00030000000000000003}}},
    {2.18e-05, -5, -5, {{0, -10}, {2, -2e-07}, {8, -2e-11}, {11, 3e-06}, {15, 1}, {16, -400}, {17, -4e-07}, {19, -8e-11}, {22, -6e-07}}},
    {-5e-10, -4, -3, {{1, 9e-11}, {5, 3e-07}, {10, 1e-10}, {16, -300}}},
    {-399.999999999, -kInf, kInf, {{0, -50}, {4, 2}, {9, 80}, {10, -2e-10}, {13, 30000}, {15, 3}}},
    {-0.30000039985000004, 2, 2, {{0, 10}, {1, 4.9999999999999995e-11}, {3, 0.1}, {4, 6}, {7, -2e-07}, {12, 3e-11}}},
    {-129, -2, kInf, {{0, -50}, {1, -1e-11}, {3, 9}, {5, 3e-10}, {8, -2e-11}, {9, 20}, {19, -6.999999999999999e-11}, {20, 6}}},
    {-2997.0300006, -3, 5, {{3, 0.01}, {6, 1000}, {7, -3e-07}, {14, -6}, {16, 10}, {19, -6.999999999999999e-11}}},
    {184.99999999985, 4, kInf, {{2, 6}, {5, -20}, {9, -60}, {12, -3e-11}, {15, -200}, {22, 18}}},
    {3999, 0, 4, {{0, -50}, {8, -6e-11}, {14, 1}, {15, -5}, {18, 2000}}},
    {-17863.00000000095, -1, kInf, {{2, -7}, {3, 2}, {5, 3000}, {8, -4e-11}, {10, 1e-10}, {11, 2}, {12, -9e-11}, {15, 2}, {18, -9000}, {22, -21}}},
    {-162.0000000005, 1, kInf, {{3, 4}, {9, 30}, {10, 1e-10}, {20, 0.001}}},
    {-22.000001799499998, -3, -3, {{0, 40}, {2, 1}, {7, -9e-07}, {10, -1e-10}, {13, 90000}, {14, 3}, {16, 6}, {22, 3}}},
    {-2151.9999999964, -4, kInf, {{0, 60}, {2, 8}, {11, 6e-10}, {18, -1000}, {22, 24}}},
    {-71, -kInf, -2, {{0, 70}, {2, 4}, {22, 12}}},
    {450, -kInf, 3, {{5, 1e-11}, {9, -90}}},
    {-27001, -1, 5, {{0, 10}, {1, -4e-11}, {4, -2}, {6, 9000}, {8, -4e-11}, {13, 10000}, {14, 1}, {17, 5e-07}, {19, 1e-11}}},
    {37996.000000002, -3, kInf, {{2, -4000}, {6, 8000}, {8, 9e-11}, {10, -4e-10}, {17, 5e-07}, {18, -7000}, {22, -12000}, {24, -1}}},
    {-1.1397e-05, -kInf, 0, {{2, 6e-07}, {3, -1e-09}, {8, 4.9999999999999995e-11}, {13, 40000}, {22, 1.8e-06}}},
    {-0, 3, 6, {}},
    {1, 0, 1, {{1, 4}, {5, 3}, {8, 4}, {10, 4}, {18, -2}, {21, -4}, {23, -3}, {24, 4}}},
};
inline constexpr const char* kSense = "GGGGGGGLLGGLLLGELLEGLLGEG";
inline const double kRhs[] = {-320, -1.4e-10, 11854.37000097, 99023.9283, 53, 2758.707160874261, 16000, 5.7e-06, 1.99999999965, -450, 2.999999999999998e-10, 47.69998499940001, 6.00000000004, 280000, -49, -1360, 2871.9984, 5.9999994, 37000, -1.99999999917, 15.003, 3, 36296.37000297, -3, 4};
inline const double kRng[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The exact value of the optimal basis, in rational arithmetic.
inline constexpr double kOptimum = -2133130.027699336;
}  // namespace weighed_residual


// The dual objective of the duals and reduced costs the run answered, on
// the model as drawn: each row's dual on the side its sign names, each
// reduced cost on the bound its sign names.
double dual_objective(ZLMENVptr env, ZLMLPptr lp) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    const double w = ZLMgetobjsen(env, lp);
    std::vector<double> pi(m), dj(n);
    EXPECT_EQ(ZLMgetpi(env, lp, pi.data(), 0, m - 1), 0);
    EXPECT_EQ(ZLMgetdj(env, lp, dj.data(), 0, n - 1), 0);
    const lptest::lp_model_data model(env, lp);
    double sum = 0.0;
    for (int i = 0; i < m; ++i) {
        const double y = w * pi[i], side = y > 0 ? model.rlo[i] : model.rhi[i];
        if (y != 0.0 && std::fabs(side) < kInf) sum += y * side;
    }
    for (int j = 0; j < n; ++j) {
        const double d = w * dj[j], bound = d > 0 ? model.lb[j] : model.ub[j];
        if (d != 0.0 && std::fabs(bound) < kInf) sum += d * bound;
    }
    return w * sum;
}

struct huge_dual_case {
    const char* name;
    int objsense;
    std::span<const drawn_col> cols;
    const char* sense;
    const double* rhs;
    const double* rng;
    double optimum;  // NaN where no exact value is recorded
    int preind;
};

const huge_dual_case kCases[] = {
    {"short_row", short_row::kObjSense, short_row::kCols, short_row::kSense, short_row::kRhs, short_row::kRng, NAN, 0},
    {"overshoot", overshoot::kObjSense, overshoot::kCols, overshoot::kSense, overshoot::kRhs, overshoot::kRng, NAN, 0},
    {"rounded_price", lptest::tiny_row_bound::kObjSense, lptest::tiny_row_bound::kCols, lptest::tiny_row_bound::kSense,
     lptest::tiny_row_bound::kRhs, lptest::tiny_row_bound::kRng, lptest::tiny_row_bound::kOptimum, 0},
    {"weighed_residual", weighed_residual::kObjSense, weighed_residual::kCols, weighed_residual::kSense,
     weighed_residual::kRhs, weighed_residual::kRng, weighed_residual::kOptimum, 1},
};

class HugeDualRow : public lptest::env_lp_test, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(HugeDualRow, ObjectivesMeet) {
    const huge_dual_case& c = kCases[std::get<0>(GetParam())];
    const bool primal = std::get<1>(GetParam()) == 1;
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, c.preind);
    ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, c.objsense, c.cols, c.sense, c.rhs, c.rng), 0);
    ASSERT_EQ(primal ? ZLMprimopt(env_, lp_) : ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL) << c.name;
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(dual_objective(env_, lp_), obj, 1e-6 * (1.0 + std::fabs(obj))) << c.name;
    if (!std::isnan(c.optimum)) {
        EXPECT_NEAR(obj, c.optimum, 1e-9 * std::fabs(c.optimum)) << c.name;
    }
    const lptest::lp_model_data model(env_, lp_);
    std::vector<double> x(model.n);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, model.n - 1), 0);
    EXPECT_LE(model.row_violation(x), 1e-6) << c.name;
    EXPECT_LE(model.bound_violation(x), 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Draws, HugeDualRow, ::testing::Combine(::testing::Range(0, 4), ::testing::Values(0, 1)));

}  // namespace
