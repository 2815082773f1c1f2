// A re-solve from the caller's basis answers as a cold solve of the same
// model would: its "infeasible" or "unbounded" stands only when its proof
// holds beyond what the tolerances allow, else the road runs again without
// the basis. Both models are unscaled (scaling off), with entries near
// 1e-10 beside entries of thousands, the kind on which a start basis steers
// a run to a claim the cold runs do not make.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/drawn_tiny_row_bound.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr double kInf = ZLM_INFBOUND;

struct warm_env {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    explicit warm_env(int preind) {
        int status = 0;
        env = ZLMopenZELMO(&status);
        if (env == nullptr) return;
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_ADVIND, 1);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
        lp = ZLMcreateprob(env, &status, "warm_claims");
    }
    ~warm_env() {
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        if (env != nullptr) ZLMcloseZELMO(&env);
    }
    warm_env(const warm_env&) = delete;
    warm_env& operator=(const warm_env&) = delete;
};

// The point the run reports meets the model within the tolerance.
void expect_point_meets_model(ZLMENVptr env, ZLMLPptr lp) {
    const lptest::lp_model_data data(env, lp);
    std::vector<double> x(data.n);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
}

// One row, 1e-10 x0 - 3e-10 x1 = rhs, with x0 >= -4 and x1 <= -3: the row's
// least activity is 5e-10. With rhs = -1.3e-9 it misses by 1.8e-9, far
// inside the tolerance, and cold runs stop at once at x = (-4, -3). The
// basis with x1 basic and the row at its bound puts x1 at 3, six units past
// its bound with no column to repair it: the dual's certificate proves the
// exact row infeasible (by 6 on multipliers of 3.3e9), and that answer was
// status 3. With rhs = -1.3 no point comes within the tolerance, and the
// warm run's infeasible stands.
struct infeasible_case {
    double rhs;
    int preind;
    bool primal;
    bool infeasible;  // beyond the tolerance
};

void PrintTo(const infeasible_case& c, std::ostream* os) {
    *os << "rhs " << c.rhs << (c.primal ? ", primal" : ", dual") << ", presolve " << c.preind;
}

class WarmInfeasibleClaim : public ::testing::TestWithParam<infeasible_case> {};

TEST_P(WarmInfeasibleClaim, StandsOnlyWhenNoPointMeetsTheModelWithinTheTolerance) {
    const infeasible_case& c = GetParam();
    warm_env w(c.preind);
    ASSERT_NE(w.lp, nullptr);
    const double obj[2] = {1, 0}, lb[2] = {-4, -kInf}, ub[2] = {kInf, -3}, val[2] = {1e-10, -3e-10};
    const char sense[1] = {'E'};
    const int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
    ASSERT_EQ(ZLMcopylp(w.env, w.lp, 2, 1, ZLM_MIN, obj, &c.rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    const int cstat[2] = {ZLM_AT_LOWER, ZLM_BASIC}, rstat[1] = {ZLM_AT_LOWER};
    ASSERT_EQ(ZLMcopybase(w.env, w.lp, cstat, rstat), 0);
    ASSERT_EQ(c.primal ? ZLMprimopt(w.env, w.lp) : ZLMdualopt(w.env, w.lp), 0);
    const int stat = ZLMgetstat(w.env, w.lp);
    if (c.infeasible) {
        EXPECT_EQ(stat, ZLM_STAT_INFEASIBLE);
        return;
    }
    // Without the mend: status 3 on every road.
    ASSERT_EQ(stat, ZLM_STAT_OPTIMAL);
    double objval = 0;
    ASSERT_EQ(ZLMgetobjval(w.env, w.lp, &objval), 0);
    EXPECT_NEAR(objval, -4.0, 1e-9);
    expect_point_meets_model(w.env, w.lp);
}

INSTANTIATE_TEST_SUITE_P(Cases, WarmInfeasibleClaim,
                         ::testing::Values(infeasible_case{-1.3e-9, 0, true, false},
                                           infeasible_case{-1.3e-9, 1, true, false},
                                           infeasible_case{-1.3e-9, 0, false, false},
                                           infeasible_case{-1.3e-9, 1, false, false},
                                           infeasible_case{-1.3, 0, true, true},
                                           infeasible_case{-1.3, 1, false, true}));

// A bounded model (x12 <= (6000 x5 - 24060.8) / 10 and x5 <= 12.08 make
// 48421.28 the most of 10 x12):
//   c1: -9e-10 x8 - 3 x12 - x13 = 10        x8 free, 0 <= x13 <= 4
//   c3: 2 x1 - 6000 x5 + 10 x12 <= -24053
//   c5: 800 x1 = 3128
//   c7: 9e-7 x2 + x5 - 7 x10 - x11 = -38.9196545
// From the basis {x8, x13, x1, x5}, x12 entering moves x8 by 3.3e9 per
// unit through c1 and x11 by 0.0017 through c3 and c7; beside the first
// the second passed as rounding, and the ray (x8 -3.3e9, x5 0.0017, x12 1)
// broke c7 by the whole of its only term. Scaled to a largest entry of 1
// that is 5e-13, within a unit step's tolerance: the primal's status 2
// stood. From the caller's basis the ray must meet each row to its own
// terms' share.
TEST(WarmUnboundedClaim, ABoundedModelIsNotAnsweredUnboundedFromABasis) {
    for (int preind : {0, 1}) {
        warm_env w(preind);
        ASSERT_NE(w.lp, nullptr);
        // Columns x8 x12 x13 x1 x5 x2 x10 x11.
        const double obj[8] = {0, 10, 0, 0, 0, 0, 0, 0};
        const double lb[8] = {-kInf, -4, 0, -kInf, 2, -5, -1, 2}, ub[8] = {kInf, kInf, 4, kInf, kInf, 0, 6, 9};
        const double rhs[4] = {10, -24053, 3128, -38.9196545};
        const char sense[4] = {'E', 'L', 'E', 'E'};
        const int beg[8] = {0, 1, 3, 4, 6, 8, 9, 10}, cnt[8] = {1, 2, 1, 2, 2, 1, 1, 1};
        const int ind[11] = {0, 0, 1, 0, 1, 2, 1, 3, 3, 3, 3};
        const double val[11] = {-9e-10, -3, 10, -1, 2, 800, -6000, 1, 9e-7, -7, -1};
        ASSERT_EQ(ZLMcopylp(w.env, w.lp, 8, 4, ZLM_MAX, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        const int cstat[8] = {ZLM_BASIC, ZLM_AT_LOWER, ZLM_BASIC,    ZLM_BASIC,
                              ZLM_BASIC, ZLM_AT_LOWER, ZLM_AT_LOWER, ZLM_AT_LOWER};
        const int rstat[4] = {ZLM_AT_LOWER, ZLM_AT_LOWER, ZLM_AT_LOWER, ZLM_AT_LOWER};
        ASSERT_EQ(ZLMcopybase(w.env, w.lp, cstat, rstat), 0);
        ASSERT_EQ(ZLMprimopt(w.env, w.lp), 0);
        const int stat = ZLMgetstat(w.env, w.lp);
        // Without the mend: status 2 with presolve on and off.
        EXPECT_NE(stat, ZLM_STAT_UNBOUNDED) << "presolve " << preind;
        EXPECT_NE(stat, ZLM_STAT_INForUNBD) << "presolve " << preind;
        if (stat != ZLM_STAT_OPTIMAL) continue;
        double objval = 0;
        ASSERT_EQ(ZLMgetobjval(w.env, w.lp, &objval), 0);
        // The optimum, or a point whose duals meet the model within the
        // tolerance (x8's reduced cost of 3e-9 passes), below it.
        EXPECT_LE(objval, 48421.28 + 1e-6) << "presolve " << preind;
        expect_point_meets_model(w.env, w.lp);
    }
}

// A warm step of lp_random_roads 557385 (unscaled, minimised, entries from
// 1e-12 to 9000, given exactly, without the objective constant of -44).
// The model is bounded: row 25 fixes x8 at 4, row 16 (0.07 x5 + 0.03 x8 =
// 0.12) then x5 at 0, row 22 x7 at 8, and row 19 holds the free x12 (cost
// -36, entry 4e-11) below -4. From the start its warm primal run had, the
// run called it unbounded on the direction x5 1, x7 2, x12 4.5e14, which
// breaks row 16 by the whole of its terms (1.6e-16 of the largest entry,
// beneath the rounding floor of a direction whose largest entry is 1) and
// without its entries of 1 and 2 breaks row 19. The cold runs' optimum is
// 209170.850201.
const lptest::drawn_col kTied557385Cols[] = {
    {12.00000008, 1, kInf, {{5, -4.0000000000000001e-08}, {8, -1e-08}, {10, -6.0000000000000008e-09}, {11, 1e-08}, {14, -0.30000000000000004}, {24, -1}}},
    {7.0001399759999998, 4, 10, {{1, -7}, {2, 6.0000000000000008e-09}, {3, 1.0000000000000001e-05}, {5, 3}, {7, -1.0000000000000001e-09}, {19, -4.0000000000000003e-05}}},
    {0.35999999999999999, -kInf, kInf, {{6, -0.0050000000000000001}, {7, 0.001}, {11, 0.059999999999999998}, {23, -3}}},
    {-27.163201000000001, 3, 11, {{1, 9.9999999999999995e-07}, {2, 0.00080000000000000004}, {5, 3.0000000000000001e-06}, {9, -9}, {10, 3.0000000000000004e-09}, {15, -0.040000000000000001}, {17, 9.9999999999999998e-13}, {21, -0.12}}},
    {-0.00023994000000000004, -kInf, 3, {{8, -3.0000000000000004e-08}, {11, -4.0000000000000003e-05}, {17, 3.0000000000000001e-12}}},
    {58.720000000029998, 0, kInf, {{2, -7}, {12, 4}, {16, -0.070000000000000007}, {17, -7.9999999999999998e-12}, {19, -9.9999999999999994e-12}, {22, 2}}},
    {4232, -2, kInf, {{5, 3.0000000000000004e-08}, {9, 9}, {10, -7.0000000000000006e-09}, {13, 0.001}}},
    {26968.68, 5, kInf, {{1, -3}, {2, 5}, {14, -0.80000000000000004}, {15, -0.080000000000000002}, {19, -9000}, {21, -0.23999999999999999}, {22, -1}}},
    {1, 3, kInf, {{1, -4}, {3, 1.0000000000000001e-05}, {8, -3.0000000000000004e-08}, {9, 7}, {10, -9.0000000000000012e-09}, {13, -0.0060000000000000001}, {14, 0.5}, {15, -0.070000000000000007}, {16, -0.029999999999999999}, {17, 6.0000000000000003e-12}, {21, -0.21000000000000002}, {25, -2}}},
    {1.6e-07, -1, -1, {{4, 7.0000000000000001e-12}, {6, 0.001}, {8, -8.0000000000000002e-08}, {13, 0.002}, {17, 7.0000000000000001e-12}, {20, -1}}},
    {102.9600321642, -kInf, -2, {{2, -7.9999999999999996e-06}, {5, -3}, {8, -8.0000000000000002e-08}, {11, -7}, {12, -7}, {15, -0.01}, {17, -8.9999999999999996e-12}, {18, 60}, {21, -0.029999999999999999}}},
    {255, 4, 9, {{4, 7.9999999999999998e-12}, {6, -0.002}, {9, 100}, {10, -6.0000000000000008e-09}, {12, -9}, {13, -0.0040000000000000001}, {14, -0.60000000000000009}, {17, 3.9999999999999999e-12}}},
    {-36.000000000119996, -kInf, kInf, {{19, 3.9999999999999998e-11}}},
    {-16.79899958, -kInf, kInf, {{0, -4}, {1, -5.9999999999999997e-07}, {8, 8.9999999999999999e-08}, {9, -3}, {10, -7.0000000000000006e-09}, {12, 0.00020000000000000001}, {15, 0.050000000000000003}, {21, 0.15000000000000002}}},
};
const char kTied557385Sense[] = "GLLGLLGGEGGRGRGGEGGLELELLR";
const double kTied557385Rhs[] = {-2, -108.89999208, 41.006432059999995, -5.99986, 6.0000000000649996, 48.000023859999999, -0.014000000000000002, -0.00100001, 1.9999999999999999e-07, 804.48000000000002, -3.000000064, 28.939920019999999, -53, -0.064000000000000001, -13.4, -1.2, -0.12, 1.0300000000000001e-10, -249.59999999999999, -72000.000400000165, 1, 2.4000000000000004, -8, 3, -2, -8};
const double kTied557385Rng[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const int kTied557385Cstat[] = {1, 1, 1, 1, 2, 0, 0, 1, 1, 0, 1, 1, 1, 1};
const int kTied557385Rstat[] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 2, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 2};

TEST(WarmUnboundedClaim, ADirectionThatBreaksARowByItsWholeTermsIsNoRay) {
    for (int preind : {0, 1}) {
        warm_env w(preind);
        ASSERT_NE(w.lp, nullptr);
        ASSERT_EQ(lptest::copy_drawn_lp(w.env, w.lp, ZLM_MIN, kTied557385Cols, kTied557385Sense, kTied557385Rhs,
                                        kTied557385Rng),
                  0);
        ASSERT_EQ(ZLMcopybase(w.env, w.lp, kTied557385Cstat, kTied557385Rstat), 0);
        ASSERT_EQ(ZLMprimopt(w.env, w.lp), 0);
        // Without the mend: status 2 with presolve off and on.
        ASSERT_EQ(ZLMgetstat(w.env, w.lp), ZLM_STAT_OPTIMAL) << "presolve " << preind;
        double objval = 0;
        ASSERT_EQ(ZLMgetobjval(w.env, w.lp, &objval), 0);
        EXPECT_NEAR(objval, 209170.850201, 1e-6) << "presolve " << preind;
        expect_point_meets_model(w.env, w.lp);
    }
}

// The drawn maximisation of drawn_tiny_row_bound.hpp from the start its
// warm dual run had: both simplex methods, presolve off, ended optimal at
// 25714282634.3 on a basis that left the equality row 5 (entries near
// 5e-11) 7.3e-11 off its right-hand side of 4.9e-10, inside the
// feasibility tolerance but some 5% of the row's terms, where the maximum
// is 2137756066.7537. The answer must be the maximum, on a point that
// meets each row as it would scaled to a largest entry of 1.
class WarmTinyRowOptimum : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(WarmTinyRowOptimum, IsTheModelsMaximum) {
    namespace draw = lptest::tiny_row_bound;
    const auto [preind, primal] = GetParam();
    warm_env w(preind);
    ASSERT_NE(w.lp, nullptr);
    ASSERT_EQ(lptest::copy_drawn_lp(w.env, w.lp, draw::kObjSense, draw::kCols, draw::kSense, draw::kRhs, draw::kRng), 0);
    ASSERT_EQ(ZLMcopybase(w.env, w.lp, draw::kStartCols, draw::kStartRows), 0);
    ASSERT_EQ(primal ? ZLMprimopt(w.env, w.lp) : ZLMdualopt(w.env, w.lp), 0);
    ASSERT_EQ(ZLMgetstat(w.env, w.lp), ZLM_STAT_OPTIMAL);
    double objval = 0;
    ASSERT_EQ(ZLMgetobjval(w.env, w.lp, &objval), 0);
    EXPECT_NEAR(objval, draw::kOptimum, 1e-9 * draw::kOptimum);
    expect_point_meets_model(w.env, w.lp);
    const lptest::lp_model_data data(w.env, w.lp);
    std::vector<double> x(data.n), act(data.m, 0.0), amax(data.m, 0.0);
    ASSERT_EQ(ZLMgetx(w.env, w.lp, x.data(), 0, data.n - 1), 0);
    for (int j = 0; j < data.n; ++j)
        for (int k = data.beg[j]; k < data.beg[j + 1]; ++k) {
            act[data.ind[k]] += data.val[k] * x[j];
            amax[data.ind[k]] = std::max(amax[data.ind[k]], std::fabs(data.val[k]));
        }
    for (int i = 0; i < data.m; ++i) {
        if (amax[i] == 0.0) continue;
        const double miss = std::max({0.0, data.rlo[i] - act[i], act[i] - data.rhi[i]});
        const double side = act[i] < data.rlo[i] ? data.rlo[i] : data.rhi[i];
        EXPECT_LE(miss, 1e-6 * (amax[i] + std::fabs(side))) << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, WarmTinyRowOptimum, ::testing::Combine(::testing::Values(0, 1), ::testing::Bool()));

}  // namespace
}  // namespace zelmo::test
