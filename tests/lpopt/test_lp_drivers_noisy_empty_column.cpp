// An empty column's cost that presolve moved onto it through tiny entries
// is known only to within the error those moves carry. lp_random_roads
// 779418 (minimised, badly scaled, left unscaled; a coefficient and a
// right-hand side changed on a draw built infeasible): the optimum is
// -380102.032786. Presolved, x32 (cost 21, from -1 up, no upper bound)
// was left empty with a cost of -2.3e-4 after a substitution through an
// entry of -9e-9, whose error bound on that cost is 4.7e-3, and the dual
// simplex answered 4 (infeasible or unbounded) on the claim. Every road
// answers the optimum or, at worst, a weaker status; none claims that the
// model has no optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lp_model_check.hpp"
#include "lpopt/drawn_lp.hpp"

namespace {

using lptest::drawn_col;
// Used with both signs in kCols: -kInf as a lower bound or kInf as an upper one leaves that side
// open, and a column with both is free.
inline constexpr double kInf = ZLM_INFBOUND;
inline constexpr double kOptimum = -380102.032786;

inline constexpr int kObjSense = 1;
// A column is its cost, lower bound, upper bound and a list of {row, coefficient} pairs with rows
// counted from 0. The x32 of the header counts from 1, so it is the entry at index 31: cost 21,
// bounds -1 and kInf. It shares row 8 with the free column at index 17, whose entry there is
// -9e-9. Seventeen significant digits give back the same doubles, so don't round them: the case
// hangs on the tiny entries. The last two columns are empty from the start and, when minimised,
// add 0 to the objective.
inline const drawn_col kCols[] = {
    {20023.998500000562, -3, kInf, {{0, 0.00050000000000000001}, {3, -4}, {6, -0.80000000000000004}, {7, -5000}, {8, -7.9999999999999995e-11}, {11, 5.0000000000000002e-05}, {14, -1.5999999999999999e-10}}},
    {-24000.000000799999, -kInf, kInf, {{2, -1.9999999999999999e-07}, {7, 6000}, {9, -8.9999999999999999e-10}, {12, 3.9999999999999998e-06}}},
    {-0.0018000000000000002, 5, 7, {{0, 0.00060000000000000006}, {6, 1}, {9, 0.059999999999999998}}},
    {0, -kInf, kInf, {{4, -5000}, {12, 9.0000000000000002e-06}}},
    {-16000.0018, -2, 2, {{0, 0.00060000000000000006}, {5, -5.0000000000000003e-10}, {7, 4000}, {10, -3.9999999999999998e-11}}},
    {-19964, -kInf, -5, {{3, -6}, {5, -1e-10}, {6, 3}, {7, 5000}, {10, 3e-11}}},
    {-33, 3, 11, {{1, -0.20000000000000001}, {3, 7}, {5, -1e-10}, {6, 3}, {9, -0.0070000000000000001}, {12, 7.9999999999999996e-06}, {15, -4}, {16, -4}, {17, -4}}},
    {-19971.999998399999, -3, 4, {{1, 0.90000000000000002}, {2, 3.9999999999999998e-07}, {3, -5}, {7, 5000}}},
    {0, -2, kInf, {{5, -8.0000000000000003e-10}, {9, 60}, {10, 3e-11}, {11, 7.0000000000000007e-05}, {12, -6.9999999999999999e-06}}},
    {0, -4, kInf, {{6, -0.80000000000000004}, {10, 3.9999999999999998e-11}, {11, -4.0000000000000003e-05}}},
    {18, 0, kInf, {{5, 5.0000000000000003e-10}, {8, -2}, {12, 4.9999999999999996e-06}, {14, -4}}},
    {-15995.0003, 0, kInf, {{0, 0.0001}, {4, -5000}, {6, 5}, {7, 4000}, {10, 7.9999999999999995e-11}}},
    {-4, -5, -2, {{6, -1}, {9, 7}, {10, 7.9999999999999995e-11}, {11, -9.0000000000000006e-05}}},
    {5.6000000000000005e-09, 1, 1, {{4, 1000}, {5, 7.0000000000000006e-10}, {8, -8.0000000000000003e-10}, {9, 3e-10}, {14, -1.6000000000000001e-09}}},
    {0, -5, -2, {{9, 1}, {11, -3.0000000000000004e-05}, {12, 4.9999999999999996e-06}}},
    {2.0000024000000001, 2, kInf, {{1, 0.20000000000000001}, {2, 5.9999999999999997e-07}, {6, -8}, {9, -7.0000000000000006e-10}, {11, 3.0000000000000004e-05}}},
    {-27992, 3, kInf, {{1, 0.70000000000000007}, {7, 7000}, {8, -1}, {12, -9.0000000000000002e-06}, {14, -2}}},
    {16000.000000063001, -kInf, kInf, {{7, -4000}, {8, -9.0000000000000012e-09}, {12, 7.9999999999999996e-06}, {14, -1.8000000000000002e-08}}},
    {-11995, -2, 2, {{1, -0.20000000000000001}, {7, 3000}}},
    {23999.997599999999, -3, -3, {{0, 0.00080000000000000004}, {7, -6000}}},
    {1.0000000000560001, 2, kInf, {{6, 7}, {8, -7.9999999999999998e-12}, {10, 1.9999999999999999e-11}, {14, -1.6e-11}}},
    {-30.0000012, 3, kInf, {{2, -2.9999999999999999e-07}, {3, 5}, {10, 9.9999999999999994e-12}, {12, 6.9999999999999999e-06}}},
    {12.0006, -5, -3, {{0, -0.00020000000000000001}, {13, 2}}},
    {-23.0139964, 0, 2, {{1, 0.10000000000000001}, {2, 8.9999999999999996e-07}, {5, -6e-10}, {8, 0.002}, {9, -4}, {13, -3}, {14, 0.0040000000000000001}}},
    {4, 0, kInf, {{4, -5000}, {6, 1}}},
    {-22, -kInf, 5, {{1, -0.90000000000000002}, {3, 3}, {5, 3e-10}}},
    {0, -2, 2, {{1, 0.30000000000000004}, {5, -5.0000000000000003e-10}, {9, 4.0000000000000002e-09}, {12, 6.9999999999999999e-06}}},
    {-1, 0, 1, {{11, 4.0000000000000003e-05}}},
    {0.0020999999999999999, -kInf, kInf, {{0, -0.00069999999999999999}, {11, -1.0000000000000001e-05}}},
    {-19999.999999600001, 4, 4, {{2, 9.9999999999999995e-08}, {4, 6000}, {6, 1.0000000000000001e-05}, {7, 5000}}},
    {8000.0002984000002, -1, 2, {{0, -0.0001}, {2, -3.9999999999999998e-07}, {5, -5.0000000000000003e-10}, {7, -2000}}},
    {21, -1, kInf, {{1, -0.40000000000000002}, {4, 1000}, {5, 2.0000000000000001e-10}, {8, -3}, {9, -8}, {14, -6}}},
    {0, 2, kInf, {{5, 8.9999999999999999e-10}, {12, -1.9999999999999999e-06}}},
    {-16000, -kInf, kInf, {{5, 6e-10}, {7, 4000}, {11, 6.0000000000000008e-05}}},
    {-19998, -1, 4, {{7, 5000}}},
    {-36, -2, -2, {{3, 6}, {5, -3e-10}, {9, -0.02}, {10, 7.9999999999999995e-11}, {12, -4.9999999999999996e-06}}},
    {62, 5, 5, {{4, 2000}, {8, -9}, {10, -7.9999999999999995e-11}, {12, 7.9999999999999996e-06}, {14, -18}}},
    {0, 0, kInf, {}},
    {1, 0, 1, {}},
};
// One letter per row, 18 in all, in the order of kRhs and kRng; the three must stay the same
// length. Rows 15 to 17 hold column 6 alone, with coefficient -4: -4x <= -12 twice and -4x >= -13
// keep it in [3, 3.25], tighter than its own bounds 3 and 11.
inline constexpr const char* kSense = "RLGLGELERGGLLELLLG";
// Row 13 reads 2 x[22] - 3 x[23] = -16. With x[22] >= -5 and x[23] <= 2 the left side is at least
// -10 - 6 = -16, so the row pins both columns to those bounds.
inline const double kRhs[] = {1.0016, 2.7999999999999998, -0.99999660000000001, 62, 36260, 5.6999999999999998e-09, 12.600040000000002, 95000, -54.996000036576, -185.82824001320802, -5.0000000012100001, 0.00058000000000000011, 4.000076, -16, -109.992000073152, -12, -12, -13};
// Ranges belong to the R rows, 0 and 8. Row 0 has -2, while row 8 has width 0 and so acts as an
// equality.
inline const double kRng[] = {-2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The tuple is (simplex, presolve): first 0 for dual or 1 for primal, then the value given to
// ZLM_PARAM_PREIND.
class NoisyEmptyColumn : public lptest::env_lp_test, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(NoisyEmptyColumn, NoClaimAgainstTheOptimum) {
    const bool primal = std::get<0>(GetParam()) == 1;
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    // The runs with 0 skip presolve, so they solve the same model without the moved cost.
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, std::get<1>(GetParam()));
    ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, kObjSense, kCols, kSense, kRhs, kRng), 0);
    ASSERT_EQ(primal ? ZLMprimopt(env_, lp_) : ZLMdualopt(env_, lp_), 0);
    const int stat = ZLMgetstat(env_, lp_);
    // Infeasible, unbounded and "infeasible or unbounded" all fail here, and the status is
    // printed.
    ASSERT_TRUE(stat == ZLM_STAT_OPTIMAL || stat == ZLM_STAT_OPTIMAL_INFEAS || stat == ZLM_STAT_NUM_BEST) << stat;
    // A weaker status passes without a look at its objective or point, since it doesn't claim a
    // proven optimum.
    if (stat != ZLM_STAT_OPTIMAL) return;
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    // The tolerance is relative: 1e-6 of 380102 allows a gap of about 0.38.
    EXPECT_NEAR(obj, kOptimum, 1e-6 * std::fabs(kOptimum));
    // The model is read back from lp_, so the point is measured on the caller's rows and bounds,
    // not on presolved ones.
    const lptest::lp_model_data model(env_, lp_);
    std::vector<double> x(model.n);
    // The last index is inclusive, hence n - 1.
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, model.n - 1), 0);
    EXPECT_LE(model.row_violation(x), 1e-6);
    EXPECT_LE(model.bound_violation(x), 1e-6);
}

// Four runs, with presolve varying fastest: /0 dual without presolve, /1 dual with it, /2 primal
// without, /3 primal with.
INSTANTIATE_TEST_SUITE_P(Roads, NoisyEmptyColumn, ::testing::Combine(::testing::Values(0, 1), ::testing::Values(0, 1)));

}  // namespace
