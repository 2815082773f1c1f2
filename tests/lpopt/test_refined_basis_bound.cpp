// A simplex optimum on an ill-conditioned basis whose values, refined with
// extended-precision residuals, leave a basic column's bounds: the basis
// is primal infeasible in exact arithmetic, and the point the double solves
// gave, inside the tolerance, is worth more than any point of the model.
#include <string>

#include <gtest/gtest.h>

#include "common/lp_test_util.hpp"
#include "lpopt/drawn_lp.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr double kInf = ZLM_INFBOUND;

// A warm step of lp_random_roads 347792 (unscaled, minimised, a right-hand
// side changed; entries from 1e-12 to 800, given exactly, without the
// objective constant of 15). From the start its warm dual run had, the
// dual simplex ended optimal at -1526.409 on a basis holding x25 near
// 4.4e8, whose solves left row 15 (entries near 1e-9) 3.5e-9 short under a
// dual of 5.6e8: that point lay 2 past its own duals' bound of -1524.44.
// Refined, the basis's values meet the rows and put the basic x42 at
// 4.985, below its bound of 5. The exact optimum is -1521.418; the cold
// runs' optima within the tolerance lie at -1524.399.
const lptest::drawn_col kShifted347792Cols[] = {
    {1.0009999997000001, 3, kInf, {{5, -6e-11}, {19, -0.001}}},
    {25, -kInf, kInf, {{7, 5}, {15, 5.0000000000000001e-09}}},
    {3, 0, kInf, {}},
    {2.0000000039999999, 3, 8, {{6, 1}, {8, -4.0000000000000002e-09}}},
    {-17.000000024999999, 2, kInf, {{7, -5.0000000000000001e-09}, {12, 5}, {15, -6.0000000000000008e-09}, {18, 4}}},
    {441.00002398599599, 1, kInf, {{2, 7.0000000000000006e-09}, {7, 8}, {8, 3.9999999999999999e-12}, {12, -100}, {15, 1.0000000000000001e-09}, {17, -6.0000000000000002e-06}}},
    {536.99998400000004, 1, 7, {{9, 90}, {17, 3.9999999999999998e-06}, {21, 1}, {22, 3}}},
    {8.016, 4, kInf, {{0, -1}, {14, -0.0040000000000000001}, {20, 2}}},
    {-0.97000000800000041, -2, -2, {{2, 4.0000000000000002e-09}, {8, -4}, {12, -0.0060000000000000001}, {19, -0.0060000000000000001}}},
    {544, -5, -3, {{9, 90}, {15, -9.0000000000000012e-09}}},
    {0.0049997599999999998, -kInf, kInf, {{4, -4.0000000000000001e-08}, {19, -0.0050000000000000001}}},
    {1.0000322421000001, -2, kInf, {{3, -7.0000000000000006e-10}, {4, 4.0000000000000001e-08}, {15, -6.0000000000000008e-09}, {17, -7.9999999999999996e-06}, {18, -6}}},
    {0, -4, -2, {}},
    {1.0000000000160001, 5, 9, {{16, 3.9999999999999999e-12}}},
    {-13, 0, kInf, {{1, -400}, {8, 10}, {12, 2}}},
    {8.0008000000000011e-05, -4, -4, {{2, -4.0000000000000002e-09}, {11, -8.0000000000000007e-05}, {18, -1}}},
    {1, 2, kInf, {}},
    {4, 0, kInf, {{6, -1}}},
    {-1.8000000000000002e-07, -kInf, 1, {{4, -3.0000000000000004e-08}}},
    {1.0000004202499999, 0, kInf, {{4, 7.0000000000000005e-08}, {5, 4.9999999999999995e-11}}},
    {-0.028000004000000002, -2, kInf, {{2, 2.0000000000000001e-09}, {14, 0.0070000000000000001}}},
    {-1.8000000024000002, -kInf, kInf, {{3, 8.0000000000000003e-10}, {13, -0.60000000000000009}}},
    {5.9990000000000006, 4, 10, {{19, 0.001}, {22, -1}}},
    {-3.1999999999999999e-05, 5, 10, {{17, 7.9999999999999996e-06}}},
    {2.4000000000000003e-07, -4, 2, {{4, 4.0000000000000001e-08}}},
    {0.031999999975999997, 2, kInf, {{14, -0.0080000000000000002}, {16, -6.0000000000000003e-12}, {18, -8.0000000000000005e-09}}},
    {-1.0090039999960001, -5, -2, {{10, -2.0000000000000002e-05}, {16, 9.9999999999999998e-13}, {17, 9.9999999999999995e-07}, {19, 0.0090000000000000011}}},
    {-2.8999960000000002, -5, -2, {{6, 6}, {13, -0.30000000000000004}, {17, -9.9999999999999995e-07}}},
    {4.0003520000000004, 0, 0, {{12, -8.0000000000000007e-05}, {17, -7.9999999999999996e-06}}},
    {244, -1, -1, {{9, 40}}},
    {-0.028012000000000002, -5, 0, {{6, 4.9999999999999995e-11}, {14, 0.0070000000000000001}, {17, 3.0000000000000001e-06}}},
    {0, -1, kInf, {}},
    {4.0000100000499996, -2, kInf, {{5, 9.9999999999999994e-12}, {11, 1.0000000000000001e-05}, {17, -4.9999999999999996e-06}}},
    {66.00000001555, 3, 8, {{2, -8.0000000000000005e-09}, {5, -8.9999999999999999e-11}, {8, -6}, {9, 10}, {15, 9.0000000000000012e-09}}},
    {-1.5e-10, 2, 10, {{5, -3e-11}, {15, 7.0000000000000006e-09}, {18, -7}}},
    {2.8e-05, -kInf, kInf, {{6, 2}, {15, 4.0000000000000002e-09}, {17, -6.9999999999999999e-06}}},
    {2.9999999999879998, 1, 6, {{1, 2}, {6, -4.9999999999999995e-11}, {10, -3}, {15, -2.0000000000000001e-09}, {16, -3.0000000000000001e-12}}},
    {4, 1, 1, {{18, -9}}},
    {0, -kInf, kInf, {}},
    {-2.3410000000000002, -kInf, 3, {{7, 0.0070000000000000001}, {13, -0.80000000000000004}, {14, -0.0060000000000000001}, {15, -2.0000000000000001e-09}}},
    {-1.0016, -3, kInf, {{0, 0.00020000000000000001}, {6, 4}, {8, 1}, {20, -0.00040000000000000002}}},
    {-2.8017999999999998e-05, 4, kInf, {{2, 9.0000000000000012e-09}, {10, -20}, {17, 6.9999999999999999e-06}}},
    {-6, 5, kInf, {{6, 6}, {8, 6}, {15, -8.0000000000000005e-09}}},
    {-3.0000005399999998, 0, 6, {{4, -8.9999999999999999e-08}}},
    {-1.5e-10, 0, kInf, {{5, -3e-11}, {15, 7.0000000000000006e-09}, {18, -7}}},
    {1, 2, kInf, {}},
    {4, -3, kInf, {}},
};
const char kShifted347792Sense[] = "GRLLEGLGLEERLELGGRGREGE";
const double kShifted347792Rhs[] = {-8.0001999999999995, -798, 0.99999998700000003, 3.8000000000000001e-09, 1.6e-07, -1.07e-09, 16.999999999949999, 7.02099999, 14.999999980003999, -320, -82.999960000000002, -0.99970000000000003, -83.988, -3.3000000000000007, 4.9420000000000002, 1.4800000000000005e-07, -5.9999999999969997, 3.0001189999999998, -60.000000016000001, -1.9850000000000001, 12.000400000000001, -5, -1};
const double kShifted347792Rng[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, -3, 0, 2, 0, 0, 0};
const int kShifted347792Cstat[] = {0, 1, 0, 0, 1, 0, 0, 1, 2, 1, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 1, 1, 2, 0, 1, 2, 1, 0, 0, 2, 0, 0, 1, 0, 1, 0, 0, 3, 1, 0, 1, 0, 2, 1, 0, 0};
const int kShifted347792Rstat[] = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 2, 0, 1, 0};

struct refined_case {
    bool primal;
    int preind;
    bool from_start;
};

class RefinedBasisBreaksABound : public lptest::env_lp_test, public ::testing::WithParamInterface<refined_case> {};

TEST_P(RefinedBasisBreaksABound, IsNoOptimum) {
    const refined_case& c = GetParam();
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, c.preind);
    ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kShifted347792Cols, kShifted347792Sense, kShifted347792Rhs,
                                    kShifted347792Rng),
              0);
    if (c.from_start) {
        ASSERT_EQ(ZLMcopybase(env_, lp_, kShifted347792Cstat, kShifted347792Rstat), 0);
    }
    ASSERT_EQ(c.primal ? ZLMprimopt(env_, lp_) : ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    double objval = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &objval), 0);
    // Without the mend: -1526.409 on each case.
    EXPECT_GT(objval, -1524.5);
    EXPECT_LT(objval, -1521.418 + 1e-6);
    lptest::expect_point_priced(env_, lp_, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Roads, RefinedBasisBreaksABound,
                         ::testing::Values(refined_case{false, 0, true}, refined_case{false, 1, true},
                                           refined_case{true, 1, false}),
                         [](const auto& info) {
                             const refined_case& c = info.param;
                             return std::string(c.primal ? "Primal" : "Dual") + (c.preind ? "Presolved" : "") +
                                    (c.from_start ? "FromStart" : "Cold");
                         });

}  // namespace
}  // namespace zelmo::test
