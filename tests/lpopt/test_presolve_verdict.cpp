// Presolve's "infeasible or unbounded" is no proof unless the caller's
// model shows it by itself. On the drawn LP below (lp_random_roads 212710,
// a warm step's model after a column was added: unscaled, entries from
// 1e-11 to 800, given exactly) presolve ended with status 4, "dual
// infeasible due to empty column", on every road that presolves, where the
// model has the optimum -176.162 (the roads without presolve find it, a
// point of moderate size); the column lost its entries to reductions of a
// row of 1e-11 entries. Such a finding is now solved again without
// presolve. A column that is empty in the caller's model and improves the
// objective without limit still proves it: the same model with one more
// such column keeps status 4 from presolve.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/draw_215249_lp.hpp"
#include "lpopt/drawn_lp.hpp"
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
    {0, -4, -1, {}},
    {0.02, 0, 6, {{1, 0.0050000000000000001}, {3, -90}}},
    {12, -2, -2, {{4, -9.9999999999999994e-12}, {5, 3}}},
    {5, 0, kInf, {{0, 7}}},
    {-3.0179999999999998, -1, kInf, {{2, 0.0090000000000000011}, {3, -30}, {6, -1}}},
    {-4.0179999999999998, -5, -1, {{2, 0.0090000000000000011}, {4, 8.9999999999999999e-11}}},
    {5, -1, kInf, {}},
    {0, 5, 5, {{0, 1}}},
    {-0.016, 4, kInf, {{2, 0.0080000000000000002}}},
    {2, 1, kInf, {}},
    {2, 0, kInf, {{3, -40}}},
    {0, -kInf, 3, {{0, 9}}},
    {0, 3, kInf, {}},
    {1.992, 3, 10, {{2, 0.0040000000000000001}, {4, -4.9999999999999995e-11}}},
    {0.0060000000000000001, -kInf, kInf, {{2, -0.0030000000000000001}, {4, -7.9999999999999995e-11}}},
    {-1, 0, 0, {}},
    {3, -2, kInf, {}},
    {-6, 0, 7, {{5, -1}}},
    {4.0140000000000002, -1, kInf, {{2, -0.0070000000000000001}}},
    {-4, -5, -2, {}},
    {0, 2, 3, {{4, 3e-11}}},
    {0, -kInf, 2, {}},
    {6, -2, 2, {{7, 1}}},
    {0, 1, 5, {{4, -9.9999999999999994e-12}}},
    {-3, -2, -2, {}},
    {0, 3, 3, {{0, -9.0000000000000006e-05}, {3, -80}, {8, 3}}},
    {0, 1, 3, {}},
    {2.028, -3, -3, {{1, 0.0090000000000000011}, {2, 0.0040000000000000001}, {4, 1.9999999999999999e-11}}},
    {-0.012, -4, 4, {{0, 9}, {1, -0.0030000000000000001}, {4, -4.9999999999999995e-11}}},
    {0, -3, kInf, {{0, -800}}},
    {-3, -2, 1, {}},
    {0, 1, kInf, {}},
    {-16, 4, kInf, {{7, -3}}},
    {0, -kInf, kInf, {{8, -1}}},
    {-2, 0, kInf, {{2, -1}, {4, 2}, {8, 4}}},
};
const char kSense[] = "GGLGLEREE";
const double kRhs[] = {1667.99973, -1.034, 5.0030000000000001, -300, -6.7999999999999993e-10, -11, 3, -20, 12};
const double kRng[] = {0, 0, 0, 0, 0, 0, -5, 0, 0};
constexpr double kOptimum = -176.162;

struct road_case {
    const char* name;
    int (*run)(ZLMENVptr, ZLMLPptr);
};

const road_case kRoads[] = {
    {"primal", [](ZLMENVptr e, ZLMLPptr l) { return ZLMprimopt(e, l); }},
    {"dual", [](ZLMENVptr e, ZLMLPptr l) { return ZLMdualopt(e, l); }},
    {"lpopt", [](ZLMENVptr e, ZLMLPptr l) { return ZLMlpopt(e, l); }},
    {"barrier", [](ZLMENVptr e, ZLMLPptr l) { return ZLMbaropt(e, l); }},
    {"sifting", [](ZLMENVptr e, ZLMLPptr l) { return ZLMsiftopt(e, l); }},
};

class UnprovenDualClaim : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_NE(env_, nullptr);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    void load() {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "unproven_dual_claim");
        ASSERT_NE(lp_, nullptr);
        const int n = static_cast<int>(std::size(kCols)), m = static_cast<int>(std::strlen(kSense));
        std::vector<double> obj, lb, ub, val;
        std::vector<int> beg, cnt, ind;
        for (const col_data& c : kCols) {
            obj.push_back(c.obj), lb.push_back(c.lb), ub.push_back(c.ub);
            beg.push_back(static_cast<int>(ind.size()));
            cnt.push_back(static_cast<int>(c.entries.size()));
            for (auto [i, v] : c.entries) ind.push_back(i), val.push_back(v);
        }
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MIN, obj.data(), kRhs, kSense, beg.data(), cnt.data(), ind.data(),
                            val.data(), lb.data(), ub.data(), kRng),
                  0);
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(UnprovenDualClaim, PresolvedRoadsFindTheOptimum) {
    for (const road_case& r : kRoads) {
        SCOPED_TRACE(r.name);
        load();
        ASSERT_EQ(r.run(env_, lp_), 0);
        const int stat = ZLMgetstat(env_, lp_);
        // Without the mend: status 4 from presolve on every road.
        EXPECT_NE(stat, ZLM_STAT_INForUNBD);
        EXPECT_NE(stat, ZLM_STAT_INFEASIBLE);
        EXPECT_NE(stat, ZLM_STAT_UNBOUNDED);
        if (stat != ZLM_STAT_OPTIMAL) continue;
        double obj = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, kOptimum, 1e-5);
        const lptest::lp_model_data model(env_, lp_);
        std::vector<double> x(model.n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, model.n - 1), 0);
        EXPECT_LE(model.row_violation(x), 1e-6);
        EXPECT_LE(model.bound_violation(x), 1e-6);
    }
}

TEST_F(UnprovenDualClaim, AnEmptyColumnOfTheModelStillProvesIt) {
    load();
    // x35 >= 0 with cost -1 and no entry: the objective falls without limit.
    const double obj = -1.0, lb = 0.0, ub = kInf;
    ASSERT_EQ(ZLMnewcols(env_, lp_, 1, &obj, &lb, &ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INForUNBD);
}

// An optimum carried back from the presolved model is no proof either when
// its duals do not price its point. On the drawn LP below (lp_random_roads
// 216049, maximised, entries from 1e-12 to 80000, given exactly) presolve
// removes every row: x5 = 2 comes from row 6 (0.0007 x5) with 1e-11 of
// rounding, and row 20 (2 x5 + 3e-9 x8 = 4.000000012) then fixes x8 by
// dividing that rounding by 3e-9, at 3.99515 where the optimum has x8 at
// its bound of 4 (columns counted from 1 here, from 0 in the table). The
// postsolved duals reach 2e13 and leave reduced costs of 0.0078; every
// presolving road reported 2645.87528 as optimal, where the optimum is
// 2645.895 (the roads without presolve find it). Such an optimum is now
// solved again without presolve, from no basis.
const lptest::drawn_col kUnpricedCols[] = {
    {-1, 4, kInf, {{0, -6}, {4, -4.9999999999999996e-06}, {9, 1}, {25, -5.0000000000000003e-10}}},
    {-2803.5899999459998,
     -kInf,
     kInf,
     {{3, -0.90000000000000002}, {4, 4.9999999999999996e-06}, {7, 700}, {8, 9.0000000000000006e-05}, {16, 0.002},
      {18, -3.0000000000000004e-08}, {21, -9.0000000000000012e-09}, {23, 7.0000000000000007e-05}, {24, 6}, {26, 2}}},
    {-4.0000003,
     -1,
     1,
     {{0, -7.9999999999999998e-12}, {1, 4.9999999999999998e-08}, {6, 9}, {8, -5.0000000000000002e-05}, {17, -1},
      {27, 3}}},
    {3.0449999997599999, -3, 1, {{7, 6e-11}, {16, 0.0090000000000000011}}},
    {-41.000000040000003,
     -1,
     3,
     {{4, 9.9999999999999995e-07}, {5, -0.050000000000000003}, {6, 0.00069999999999999999},
      {8, -3.0000000000000004e-05}, {9, 5}, {14, 1e-08}, {15, -0.029999999999999999}, {19, 1}, {20, 2}, {21, 6}}},
    {-3,
     1,
     kInf,
     {{0, -3.0000000000000004e-09}, {8, 2.0000000000000002e-05}, {15, -0.00090000000000000008}, {17, 8},
      {18, 6.9999999999999999e-06}}},
    {-16,
     4,
     kInf,
     {{6, 10}, {7, -2}, {8, -6.0000000000000008e-05}, {10, 6e-10}, {15, 9}, {21, 4}, {23, 4.0000000000000003e-05},
      {26, -2}, {28, 6e-10}}},
    {4.0650000000000004,
     -kInf,
     4,
     {{0, -0.002}, {4, 1.9999999999999999e-06}, {7, -0.01}, {12, -4.9999999999999997e-12}, {16, 0.0050000000000000001},
      {20, 3.0000000000000004e-09}}},
    {-4.0000000399999998,
     1,
     4,
     {{0, -2}, {12, -3.0000000000000001e-12}, {18, 5}, {19, -6.0000000000000008e-05}, {22, -8.0000000000000005e-09},
      {27, -1}}},
    {0, -kInf, kInf, {{2, -0.050000000000000003}, {23, -8.0000000000000007e-05}}},
    {2.0000000920000001,
     2,
     9,
     {{0, 7.0000000000000007e-05}, {7, -3.0000000000000004e-09}, {14, -2e-08}, {17, -1}, {23, 7.0000000000000007e-05}}},
    {-4.0000000350000002,
     2,
     kInf,
     {{0, -1}, {4, 6.9999999999999999e-06}, {5, 0.01}, {8, 9.0000000000000006e-05}, {10, 1e-10},
      {12, -9.9999999999999998e-13}, {19, 80000}, {22, -7.0000000000000006e-09}, {23, -7.0000000000000007e-05},
      {28, 1e-10}}},
};
const char kUnpricedSense[] = "RGGLEREGRGLRLLGGLRLGEGLRLGEEL";
const double kUnpricedRhs[] = {-34.007860003007998, 4.9999999999999998e-08, 0.15000000000000002, 2.8999999999999999,
                               -9.999999999999972e-07, 1.9199999999999999, 49.001400000000004, -743.44200000648902,
                               1.99976, 9, 2.6000000000000001e-09, -3, -3.3999999999999999e-11, 0, -6.0000000199999999,
                               35.939100000000003, 3.9910000000000001, 5, 20.000007029999999, 155201.93976720001,
                               4.0000000120000001, 26.000000009000001, 5.9999999539999997, 0.00033, -6,
                               -2.0000000000000001e-09, -10, -1, 2.0000000026000002};
const double kUnpricedRng[] = {2, 0, 0, 0, 0, -4, 0, 0, -4, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, -2, 0, 0, 0, 0, 0};
constexpr double kUnpricedOptimum = 2645.895;

TEST_F(UnprovenDualClaim, UnpricedPostsolvedOptimumIsSolvedAgain) {
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, 0);
    for (const road_case& r : kRoads) {
        SCOPED_TRACE(r.name);
        // The barrier's own point, presolve on or off, has x8 at 3.9963 and
        // misses the optimum by less than its violations allow: another
        // matter than the simplex roads' postsolved basis.
        if (std::strcmp(r.name, "barrier") == 0) continue;
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "unpriced_optimum");
        ASSERT_NE(lp_, nullptr);
        ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MAX, kUnpricedCols, kUnpricedSense, kUnpricedRhs, kUnpricedRng),
                  0);
        ASSERT_EQ(r.run(env_, lp_), 0);
        const int stat = ZLMgetstat(env_, lp_);
        EXPECT_TRUE(stat == ZLM_STAT_OPTIMAL || stat == ZLM_STAT_OPTIMAL_INFEAS || stat == ZLM_STAT_NUM_BEST) << stat;
        if (stat != ZLM_STAT_OPTIMAL) continue;
        double obj = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        // Without the mend: 2645.87528 on every road, x8 at 3.99515.
        EXPECT_NEAR(obj, kUnpricedOptimum, 1e-4);
        const lptest::lp_model_data model(env_, lp_);
        std::vector<double> x(model.n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, model.n - 1), 0);
        EXPECT_NEAR(x[7], 4.0, 1e-6);
        EXPECT_LE(model.row_violation(x), 1e-6);
        EXPECT_LE(model.bound_violation(x), 1e-6);
    }
}

// An interior point carried back from presolve is held to its duals: each
// reduced cost must be c - A'pi in the caller's units. On the drawn LP
// below (lp_random_roads 217808, unscaled, given exactly) the substitution
// of the free column x11 through its equation c20 dropped products of
// 4.2e-15 and 6e-18 from the row c7, whose only entry is 6e-11; postsolved,
// c7 took the dual 7.7e12, and the barrier without crossover reported
// dj = 4.0000024 for x2 where its duals give 3.9675537.
const lptest::drawn_col kInteriorCols[] = {
    {5.0000000003159997, -4, kInf, {{5, -2e-12}, {17, 7.9999999999999995e-11}}},
    {4.0003500000000001, -2, 0, {{1, 0.070000000000000007}, {11, 9}, {19, -7.0000000000000007e-05}}},
    {-19.960000000000001, -kInf, kInf, {{1, -0.089999999999999997}, {4, -20000}, {15, -4}, {18, -0.02}}},
    {-41.999999999994003, -4, -4, {{4, 10000}, {5, 3.0000000000000001e-12}, {11, 8}, {15, -9}}},
    {15.999999500018003, 1, 7, {{5, 8.9999999999999996e-12}, {13, -6}, {19, 9.9999999999999995e-08}}},
    {-15, 2, 4, {{4, -90000}, {13, 9}, {21, 2}}},
    {-9.0000000000119993, 4, 5, {{0, -8}, {1, -0.050000000000000003}, {5, -6.0000000000000003e-12}, {16, -70}}},
    {-18.9999999998, -2, kInf, {{0, 2.0000000000000001e-10}, {13, 7}}},
    {-297.00000000059998, -5, kInf, {{3, -300}, {7, -4}, {9, -6e-10}, {11, -3.9999999999999998e-11}, {19, 0.20000000000000001}}},
    {18.000000000214001, -2, kInf, {{1, -0.040000000000000001}, {2, -3}, {5, 7.0000000000000001e-12}, {12, 0.0060000000000000001}, {13, -4}, {16, 10}, {17, 4.9999999999999995e-11}, {18, 1}}},
    {-5.0000000007000001, -kInf, kInf, {{6, 6e-11}, {9, 4.0000000000000001e-10}, {10, -7.0000000000000006e-10}, {19, 1}}},
    {-11.006, -4, 4, {{1, -0.080000000000000002}, {7, 9}, {14, -2}, {18, 0.0030000000000000001}, {21, -2}, {22, -4}}},
    {-49.999999999994003, 1, kInf, {{2, 6}, {5, 3.0000000000000001e-12}, {7, -9}, {8, -2}, {11, -1.9999999999999999e-06}, {13, 3}, {16, 60}, {18, -1}, {19, 8}}},
    {1002.000000007, -4, kInf, {{1, 0.059999999999999998}, {4, 20000}, {7, -1000}, {10, 5.0000000000000003e-10}, {18, -3.0000000000000004e-09}}},
    {-104.999, 2, kInf, {{0, 0.001}, {1, 0.01}, {3, -100}, {7, 5}, {12, -5.0000000000000003e-10}, {16, -10}}},
    {188.04499999971998, 2, kInf, {{2, 6}, {3, 200}, {4, 50000}, {11, -6}, {15, 0.0090000000000000011}, {17, -6.9999999999999991e-11}}},
    {-7.9999999999999998e-12, 3, 8, {{1, -0.02}, {5, -3.9999999999999999e-12}, {16, 10}}},
    {5, 0, kInf, {}},
    {0, -3, -1, {}},
    {0, -3, 0, {}},
};
const char kInteriorSense[] = "ERLGRERLGGGLLLRGGELELEE";
const double kInteriorRhs[] = {-31.995000000400001, -1.0600000000000001, 26, 1330, -400002, -3.7000000000000001e-11, -1.2e-10, 4072, -2, -1.9999999978, -6e-10, -62.000001999800006, -0.0060000025000000005, 15, -10, 31.018000000000001, -208, -5.0999999999999989e-10, 1.9920000120000001, 5.0001403, 0, 0, -16};
const double kInteriorRng[] = {0, -2, 0, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0};

TEST_F(UnprovenDualClaim, InteriorPointReducedCostsAreWhatItsDualsGive) {
    const road_case roads[] = {
        {"baropt", [](ZLMENVptr e, ZLMLPptr l) { return ZLMbaropt(e, l); }},
        {"lpopt barrier", [](ZLMENVptr e, ZLMLPptr l) {
             ZLMsetintparam(e, ZLM_PARAM_LPMETHOD, ZLM_ALG_BARRIER);
             ZLMsetintparam(e, ZLM_PARAM_BARCROSSALG, -1);
             return ZLMlpopt(e, l);
         }},
    };
    for (const road_case& r : roads) {
        SCOPED_TRACE(r.name);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "interior_duals");
        ASSERT_NE(lp_, nullptr);
        ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kInteriorCols, kInteriorSense, kInteriorRhs,
                                        kInteriorRng),
                  0);
        ASSERT_EQ(r.run(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        const lptest::lp_model_data model(env_, lp_);
        std::vector<double> x(model.n), dj(model.n), pi(model.m), obj(model.n);
        ASSERT_EQ(ZLMsolution(env_, lp_, nullptr, nullptr, x.data(), pi.data(), nullptr, dj.data()), 0);
        ASSERT_EQ(ZLMgetobj(env_, lp_, obj.data(), 0, model.n - 1), 0);
        EXPECT_LE(model.row_violation(x), 1e-6);
        EXPECT_LE(model.bound_violation(x), 1e-6);
        for (int j = 0; j < model.n; ++j) {
            double d = obj[j], size = 1 + std::fabs(obj[j]);
            for (int k = model.beg[j]; k < model.beg[j + 1]; ++k)
                d -= model.val[k] * pi[model.ind[k]], size += std::fabs(model.val[k] * pi[model.ind[k]]);
            // Without the mend: x2 (j = 1) 3.3e-2 off, x5 (j = 4) 4.6e-5.
            EXPECT_LE(std::fabs(d - dj[j]), 1e-5 * size) << "column " << j << ": dj " << dj[j] << ", c - A'pi " << d;
        }
    }
    ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, 0);
    ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, 0);
}

// A run from no start that presolves and ends on a basis without a verdict
// (status 6) is made again without presolve, from no basis.
//
// lp_random_roads 215249 (unscaled, maximised, entries from 1e-12 to 90000,
// given exactly): the reduced model (18 rows, 13 columns) is solved to
// optimality, but from its basis carried back the dual simplex on the
// caller's model stops at a row it calls infeasible whose certificate holds
// nothing ("possible scaling problem"), the primal simplex after it ends
// its first phase at a sum of 6.5e5, and the dual from there refuses its
// own claim again: every presolving simplex road ended 6. Without presolve
// both simplex roads find -619538.199.
constexpr double kStalledOptimum = -619538.199006;

// A two-column enumeration LP of random MIPs of every kind (1576/124), at
// tolerances of 1e-9: row 2 asks x0 + 1e-7 x1 >= 6.0000000000001 with x0 <= 6
// and x1 <= 1e-6, which the rounding of the right-hand side misses by
// 3.6e-16. Presolve fixes x0 at 6 and, through that row, x1 at its bound
// 1e-6; carried back, the row's record makes x1 basic with the row at its
// bound, where x1 = 1.0036e-6 passes its bound by 3.6e-9 and row 4
// (1e6 x1 <= 1) by 3.6e-3. The dual simplex from there calls the model
// infeasible by a margin of 3.6e-16 that proves nothing, and ZLMlpopt ended
// 6; without presolve the optimum is 30 (x1 = 0).
const lptest::drawn_col kTinyCols[] = {
    {5, 0, 6, {{2, 1}, {3, 1}, {5, -1}, {7, -1}}},
    {4000000, 0, 9.9999999999999995e-07, {{2, 9.9999999999999995e-08}, {3, 9.9999999999999995e-08}, {4, 1000000}, {7, -4}}},
};
const char kTinySense[] = "GLGLLLLL";
const double kTinyRhs[] = {-4, 0, 6.0000000000001004, 7.0000000000001004, 1, -6, 20000, -5.0000040000000006};
const double kTinyRng[] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr double kTinyOptimum = 30.0;

struct unsettled_case {
    const char* name;
    int objsense;
    std::span<const lptest::drawn_col> cols;
    const char* sense;
    const double* rhs;
    const double* rng;
    int scaling;
    double tol;  // feasibility and optimality tolerance
    double optimum;
};

namespace d249 = lptest::draw215249;
const unsettled_case kUnsettled[] = {
    {"roads 215249", ZLM_MAX, d249::kCols, d249::kSense, d249::kRhs, d249::kRng, -1, 1e-6, kStalledOptimum},
    {"kinds 1576/124", ZLM_MIN, kTinyCols, kTinySense, kTinyRhs, kTinyRng, 0, 1e-9, kTinyOptimum},
};

TEST_F(UnprovenDualClaim, UnsettledPresolvedRunIsSolvedAgain) {
    for (const unsettled_case& u : kUnsettled) {
        for (const road_case& r : kRoads) {
            SCOPED_TRACE(std::string(u.name) + " " + r.name);
            // The barrier alone and sifting have their own ends on these.
            if (std::strcmp(r.name, "barrier") == 0 || std::strcmp(r.name, "sifting") == 0) continue;
            ZLMsetintparam(env_, ZLM_PARAM_SCAIND, u.scaling);
            ZLMsetdblparam(env_, ZLM_PARAM_EPRHS, u.tol);
            ZLMsetdblparam(env_, ZLM_PARAM_EPOPT, u.tol);
            if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
            int status = 0;
            lp_ = ZLMcreateprob(env_, &status, "unsettled");
            ASSERT_NE(lp_, nullptr);
            ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, u.objsense, u.cols, u.sense, u.rhs, u.rng), 0);
            ASSERT_EQ(r.run(env_, lp_), 0);
            // Without the mend: status 6 on the simplex roads and ZLMlpopt.
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            double obj = 0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            EXPECT_NEAR(obj, u.optimum, 1e-6 * (1.0 + std::fabs(u.optimum)));
            lptest::expect_point_priced(env_, lp_, 1e-6);
        }
    }
    ZLMsetdblparam(env_, ZLM_PARAM_EPRHS, 1e-6);
    ZLMsetdblparam(env_, ZLM_PARAM_EPOPT, 1e-6);
}

// Duals too large to price the objective prove no optimum. On the drawn LP
// below (lp_random_roads 233001, unscaled, given exactly) presolve removes
// every row; its fixings through rows of 7e-8 and 1e-10 entries leave x1
// and x2 3.2e-10 and 5.3e-10 off -3 and 2, and row 27, whose entry on x8 is
// 8e-9, then holds x8 at -1.8266 where -1 meets every row exactly. The
// postsolved duals reach 1e19 on row 2, the reduced cost of x9 2e19, and
// every test that reads them against terms of their own size passed:
// 14559.9957 was reported optimal where x8 = -1 costs 14154.94 (the
// tolerances allow 14142.69, x8 at -0.975). Such an optimum is now solved
// again without presolve. The barrier alone reaches the same point with the
// same duals without presolve too, through its own reductions (below).
const lptest::drawn_col kOutweighedCols[] = {
    {600.00019996426602, -4, kInf, {{3, 9}, {4, 100}, {9, 5.0000000000000002e-05}, {10, -3.9999999999999999e-12}, {11, -9.0000000000000012e-09}, {15, -8.9999999999999999e-11}, {18, 5}, {21, 0.00050000000000000001}, {22, -800}, {26, 9}, {27, -4}}},
    {-41.000144001999999, 2, kInf, {{0, 3.0000000000000004e-09}, {1, 7.0000000000000005e-08}, {8, 3.9999999999999998e-06}, {9, -3.0000000000000004e-05}, {11, 4.0000000000000002e-09}, {18, -3}, {20, -7.9999999999999998e-12}, {22, -200}, {26, 7}, {27, 90}}},
    {-2418.0000665959979, -3, -3, {{3, -3}, {4, -400}, {9, -2.0000000000000002e-05}, {10, 2e-12}, {11, 1.0000000000000001e-09}, {16, -6.9999999999999997e-07}, {22, 900}, {28, 3.9999999999999998e-06}}},
    {5.999999892001, -1, -1, {{0, 8.0000000000000005e-09}, {6, 1e-08}, {7, 3000}, {10, 9.9999999999999998e-13}, {20, -9.9999999999999998e-13}, {25, -5}, {30, 3}}},
    {203.99200000001201, -2, 0, {{5, 2e-12}, {13, -4}, {16, 0.0040000000000000001}, {17, -2.0000000000000001e-10}, {18, 4}, {19, -100}}},
    {49.008159999999997, -4, kInf, {{3, 0.001}, {9, 9.0000000000000006e-05}, {24, -0.00030000000000000003}, {26, -8}, {27, -5.9999999999999997e-07}, {32, -2}}},
    {-399.98800000004911, -5, kInf, {{5, -3.9999999999999999e-12}, {7, -1000}, {12, -7.0000000000000001e-12}, {15, 1.9999999999999999e-11}, {16, 900}, {19, -700}, {20, 9.9999999999999998e-13}, {21, 9}, {23, -0.0030000000000000001}, {24, -0.00050000000000000001}}},
    {-490.00060004800002, -4, 2, {{3, -80}, {12, 1}, {18, 9.9999999999999995e-08}, {20, 3.9999999999999999e-12}, {24, 0.0001}, {26, 8.0000000000000005e-09}}},
    {2297.0049199460004, 3, 7, {{0, 9.0000000000000012e-09}, {1, -2}, {4, 400}, {9, 3.0000000000000004e-05}, {12, 100}, {17, -6e-10}, {19, -200}, {24, -0.00080000000000000004}, {31, 8}}},
    {-18.999999676003, 0, 2, {{0, -2.4000000000000003e-08}, {6, -3.0000000000000004e-08}, {7, -9000}, {10, -3.0000000000000001e-12}, {20, 3.0000000000000001e-12}, {25, 15}, {30, -9}}},
    {4, 3, kInf, {}},
};
const char kOutweighedSense[] = "LEGGGGLELERGLLLRLELLLELLLLLEGEEEE";
const double kOutweighedRhs[] = {4.0000000250000003, -5.99999986, -2, 59.995999999999995, 2058, 1.6e-11,
                                 5.9999999900000001, 2000, 3.0000079999999998, -0.00042000000000000002,
                                 -2.999999999995, -2.999999968, 304.98000000003572, 8, 6, -2.99999999983,
                                 -4500.0079979000002, -1.3999999999999999e-09, -26.000000100000001, 3193,
                                 3.9999999999760001, -45.0015, -700, 6.0149999999999997, 1.0012000000000001, 5,
                                 18.999999991999999, 192.0000024, -4.0000119999999999, 0, -3, 24, 8};
const double kOutweighedRng[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 5, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The least value within the tolerances, and the least at x8 = -1.
constexpr double kOutweighedLeast = 14142.688, kOutweighedExact = 14154.939;

TEST_F(UnprovenDualClaim, DualsTooLargeToPriceTheObjectiveProveNoOptimum) {
    for (const road_case& r : kRoads) {
        if (std::strcmp(r.name, "barrier") == 0) continue;
        for (int preind : {1, 0}) {
            SCOPED_TRACE(std::string(r.name) + (preind ? "" : " presolve off"));
            ZLMsetintparam(env_, ZLM_PARAM_PREIND, preind);
            if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
            int status = 0;
            lp_ = ZLMcreateprob(env_, &status, "outweighed");
            ASSERT_NE(lp_, nullptr);
            ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kOutweighedCols, kOutweighedSense, kOutweighedRhs,
                                            kOutweighedRng),
                      0);
            ASSERT_EQ(r.run(env_, lp_), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            double obj = 0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            // Without the mend: 14559.9957 on every road with presolve.
            EXPECT_GE(obj, kOutweighedLeast - 1e-3);
            EXPECT_LE(obj, kOutweighedExact + 1e-3);
            const lptest::lp_model_data model(env_, lp_);
            std::vector<double> x(model.n);
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, model.n - 1), 0);
            EXPECT_LE(model.row_violation(x), 1e-6);
            EXPECT_LE(model.bound_violation(x), 1e-6);
        }
    }
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
}

// The barrier's own reductions, which it makes with presolve off too, hand
// back the same kind of point: on the draw above (lp_random_roads 233001)
// and on 248933 below (unscaled, given exactly) they fix columns through
// rows of 1e-8 .. 1e-12 entries, and the point comes back with duals whose
// terms cancel to the digits rounding leaves, reported optimal at 14559.9963
// and 6025.9905 where the simplex roads answer 14142.688 and 5786.080
// (5821.080 scaled). Such a barrier point is now solved again without
// reductions, presolve on or off, alone or through the automatic choice
// set to the barrier without crossover.
const lptest::drawn_col kReducedBarrierCols[] = {
    {-1, 4, 4, {{16, -70000}, {31, -9}}},
    {-400, 1, 8, {{4, 100}, {11, 9.9999999999999994e-12}, {14, 5.0000000000000001e-09}, {21, -0.10000000000000001}, {29, 1e-10}}},
    {-6, 1, 9, {{12, -90}, {16, -9}, {31, 5}, {34, 2}}},
    {9993.0000000000091, -kInf, 2, {{8, -10000}, {17, 1e-10}, {23, 1}, {30, -2e-12}, {31, 5}}},
    {35.000000000039996, 0, 4, {{0, 7}, {6, -7.9999999999999998e-12}, {21, 3}, {25, 0.059999999999999998}, {32, -6000}}},
    {50003, 0, 8, {{8, -50000}, {11, -3.9999999999999998e-11}, {14, 3.0000000000000004e-09}, {34, -1}}},
    {-5998, -1, kInf, {{2, 4}, {18, 8.0000000000000002e-08}, {20, 1000}}},
    {-3e-11, 0, 0, {{30, 6.0000000000000003e-12}, {33, 3}}},
    {5.00000000001, 4, 11, {{6, -2e-12}}},
    {-1.4000000000000001e-07, 1, 9, {{1, 1e-08}, {15, -2e-08}, {18, -2000}, {26, 300}, {27, 7}, {29, 1}}},
    {0, -2, 0, {}},
    {0, 2, kInf, {}},
    {-3, 3, 3, {}},
};
const char kReducedBarrierSense[] = "ELLLLGLEERGGRLEGLRLELEELELGEGELGRRE";
const double kReducedBarrierRhs[] = {7, 4.0000000000000001e-08, 14, 0, 500, 0, -3e-11, 0, -20000, -1, -3,
                                    4.9999999999999995e-11, -90, 0, 2.4999999999999999e-08, -8.0000000000000002e-08,
                                    -274408.82000000001, 2.0000000000000001e-10, -7999.9999998399999, 0, 2040, 2.5, 0,
                                    6, 0, 0.059999999999999998, 1200, 28, 0, 4.0000000005, -3.9999999999999999e-12,
                                    -21, -6000, 1, 2};
const double kReducedBarrierRng[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, -4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0, 0, 0, 0, -2, 0};

struct reduced_barrier_case {
    const char* name;
    std::span<const lptest::drawn_col> cols;
    const char* sense;
    const double* rhs;
    const double* rng;
    double least, most;  // the values the simplex roads answer
};

const reduced_barrier_case kReducedBarrier[] = {
    {"233001", kOutweighedCols, kOutweighedSense, kOutweighedRhs, kOutweighedRng, kOutweighedLeast, kOutweighedExact},
    {"248933", kReducedBarrierCols, kReducedBarrierSense, kReducedBarrierRhs, kReducedBarrierRng, 5786.0799,
     5821.0801},
};

const road_case kBarrierRoads[] = {
    {"barrier", [](ZLMENVptr e, ZLMLPptr l) { return ZLMbaropt(e, l); }},
    {"lpopt barrier without crossover",
     [](ZLMENVptr e, ZLMLPptr l) {
         ZLMsetintparam(e, ZLM_PARAM_LPMETHOD, 4);
         ZLMsetintparam(e, ZLM_PARAM_BARCROSSALG, -1);
         const int rc = ZLMlpopt(e, l);
         ZLMsetintparam(e, ZLM_PARAM_LPMETHOD, 0);
         ZLMsetintparam(e, ZLM_PARAM_BARCROSSALG, 0);
         return rc;
     }},
};

TEST_F(UnprovenDualClaim, BarrierPointFromItsOwnReductionsIsSolvedAgainWithout) {
    for (const reduced_barrier_case& c : kReducedBarrier) {
        for (const road_case& r : kBarrierRoads) {
            for (int preind : {1, 0}) {
                SCOPED_TRACE(std::string(c.name) + " " + r.name + (preind ? "" : " presolve off"));
                ZLMsetintparam(env_, ZLM_PARAM_PREIND, preind);
                if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
                int status = 0;
                lp_ = ZLMcreateprob(env_, &status, "reduced_barrier");
                ASSERT_NE(lp_, nullptr);
                ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, c.cols, c.sense, c.rhs, c.rng), 0);
                ASSERT_EQ(r.run(env_, lp_), 0);
                ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
                double obj = 0;
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
                // Without the mend: 14559.9963 and 6025.9905 on each road.
                EXPECT_GE(obj, c.least - 1e-3);
                EXPECT_LE(obj, c.most + 1e-3);
                const lptest::lp_model_data model(env_, lp_);
                std::vector<double> x(model.n);
                ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, model.n - 1), 0);
                EXPECT_LE(model.row_violation(x), 1e-6);
                EXPECT_LE(model.bound_violation(x), 1e-6);
                // The reductions switch is the caller's again.
                int reduce = 0;
                ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_REDUCE, &reduce), 0);
                EXPECT_EQ(reduce, 3);
            }
        }
    }
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
}

// The reductions' records can also hand a removed column a reduced cost its
// duals do not give: on the draw below (lp_random_roads 264358, unscaled,
// given exactly) the barrier's own reductions take out x35, a column
// singleton of cost 0.12 with its one entry of -0.02 on row 6, and the point
// carries it back at its lower bound -5 with a reduced cost of -0, where the
// row's dual of -5.6667 gives 0.12 - 0.02 * 5.6667 = 6.7e-3. Without
// reductions the barrier gives the column its reduced cost.
const lptest::drawn_col kUnpricedColumnCols[] = {
    {3.9100000000090001, 0, 6, {{0, 3.0000000000000001e-12}, {1, -4.9999999999999997e-12}, {3, 0.089999999999999997}, {7, -0.00090000000000000008}}},
    {-0.029999999999999999, -kInf, kInf, {{1, -2}, {3, 0.029999999999999999}, {7, -0.0001}}},
    {4.0199999999999996, 5, 8, {{3, -0.02}}},
    {-41, -4, -3, {{1, -20}, {5, 7}}},
    {0, -3, -2, {{6, -0.20000000000000001}}},
    {-6e-10, 0, kInf, {{4, -3}, {5, 1e-10}}},
    {2.0999999999999999e-11, -kInf, kInf, {{0, 7.0000000000000001e-12}, {7, -0.00069999999999999999}}},
    {0, -4, -1, {{4, 1}, {6, -3}}},
    {5, -4, 4, {{4, 6}, {7, 0.00090000000000000008}}},
    {0, 3, 10, {}},
    {-17, -3, 4, {{5, 3}, {7, -0.00030000000000000003}}},
    {35.999999999979003, 4, kInf, {{0, -7.0000000000000001e-12}, {1, -9.0000000000000006e-05}, {5, -6}}},
    {-2.0999999999999999e-11, -4, kInf, {{0, -7.0000000000000001e-12}, {1, -10}, {4, 5}}},
    {0, -kInf, kInf, {}},
    {-4, -kInf, 2, {{1, -2}, {6, -2.9999999999999999e-07}}},
    {-5.0400000000030003, 1, 1, {{0, -9.9999999999999998e-13}, {3, 0.040000000000000001}}},
    {0.080000000000000002, -3, -2, {{1, -5.9999999999999997e-07}, {3, -0.080000000000000002}}},
    {57.060000000000002, 2, kInf, {{2, 0.029999999999999999}, {3, -0.059999999999999998}, {4, 5}, {5, -9}}},
    {-4, -3, -3, {{6, -0.0090000000000000011}, {7, -0.00020000000000000001}}},
    {-4.9299999999999997, -4, 3, {{1, 9}, {3, -0.070000000000000007}}},
    {0, 3, 6, {{2, -8}}},
    {0.070000000000000007, 3, 3, {{1, 7}, {3, -0.070000000000000007}, {4, -7}, {6, 0.029999999999999999}, {7, 0.00020000000000000001}}},
    {-0.01, 5, 9, {{3, 0.01}, {6, 90}, {7, -0.00090000000000000008}}},
    {0.99000000000300004, -2, kInf, {{0, 9.9999999999999998e-13}, {2, 6}, {3, 0.01}}},
    {-5, 5, 9, {{4, 6}}},
    {5, 0, kInf, {{2, 0.30000000000000004}, {4, -5}}},
    {0, -kInf, kInf, {{1, -7}}},
    {-9.0000000000000012e-12, 0, 0, {{0, -3.0000000000000001e-12}, {1, 9}, {7, 0.00069999999999999999}}},
    {0, 5, 8, {{1, -6}, {6, 1}}},
    {0, -4, kInf, {{2, 3.9999999999999998e-06}, {4, -9}, {6, 1}}},
    {0.090000000014999998, -1, kInf, {{0, 4.9999999999999997e-12}, {1, -3}, {3, -0.089999999999999997}}},
    {3, 5, 5, {{7, -0.00050000000000000001}}},
    {2.999999999985, -2, kInf, {{0, -4.9999999999999997e-12}, {4, -5}, {7, 0.00060000000000000006}}},
    {0, -2, kInf, {{4, -7}}},
    {0.12, -5, kInf, {{5, -0.02}}},
    {0, 1, kInf, {{2, 3}, {6, 6e-11}}},
    {-0.01, -kInf, kInf, {{2, -5}, {3, 0.01}}},
    {0, -4, -4, {{7, 0.00060000000000000006}}},
};
const char kUnpricedColumnSense[] = "GLLLLLER";
const double kUnpricedColumnRhs[] = {-3.9999999999629998, 45.99964119997999, -32.010007999999999,
                                     -0.010000000000000037, 9, -62.939999999999998, 459.71699970011997,
                                     1.9813000000000001};
const double kUnpricedColumnRng[] = {0, 0, 0, 0, 0, 0, 0, -3};
constexpr double kUnpricedColumnOptimum = 326.636666667;

TEST_F(UnprovenDualClaim, BarrierReducedCostsFromItsOwnReductionsAreWhatItsDualsGive) {
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    for (const road_case& r : kBarrierRoads) {
        SCOPED_TRACE(r.name);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "unpriced_column");
        ASSERT_NE(lp_, nullptr);
        ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kUnpricedColumnCols, kUnpricedColumnSense,
                                        kUnpricedColumnRhs, kUnpricedColumnRng),
                  0);
        ASSERT_EQ(r.run(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double obj = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, kUnpricedColumnOptimum, 1e-5);
        const lptest::lp_model_data model(env_, lp_);
        std::vector<double> c(model.n), dj(model.n), pi(model.m);
        ASSERT_EQ(ZLMgetobj(env_, lp_, c.data(), 0, model.n - 1), 0);
        ASSERT_EQ(ZLMgetdj(env_, lp_, dj.data(), 0, model.n - 1), 0);
        ASSERT_EQ(ZLMgetpi(env_, lp_, pi.data(), 0, model.m - 1), 0);
        for (int j = 0; j < model.n; ++j) {
            double d = c[j], terms = 1.0 + std::fabs(c[j]);
            for (int k = model.beg[j]; k < model.beg[j + 1]; ++k) {
                d -= pi[model.ind[k]] * model.val[k];
                terms += std::fabs(pi[model.ind[k]] * model.val[k]);
            }
            // Without the mend: x35 (j = 34) reads -0 against 6.7e-3.
            EXPECT_NEAR(dj[j], d, 1e-6 * terms) << "column " << j;
        }
        // An interior point: x35 lies 1.6e-7 inside its bound, so only the
        // rows and bounds are held here.
        std::vector<double> x(model.n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, model.n - 1), 0);
        EXPECT_LE(model.row_violation(x), 1e-6);
        EXPECT_LE(model.bound_violation(x), 1e-6);
    }
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
}

}  // namespace
}  // namespace zelmo::test
