// The barrier's answer on netlib models with ranged rows, stored without a
// crossover: every row's slack (for a ranged row its activity minus the
// right-hand side) agrees with the model's Ax - b, the maximum primal
// residual is small and the optimum is the known one, on both the normal
// equations and the augmented system, with presolve (also handing over the
// dual) and without, minimising and maximising the same problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr int kParamAugmentedOff = 3027;

struct road {
    bool augmented, presolve, maximise;
    bool dual = false;  // presolve hands the barrier the dual problem
};

std::string road_text(const road& r) {
    return std::string(r.augmented ? "augmented" : "normal") + (r.presolve ? ", presolved" : ", unpresolved") +
           (r.maximise ? ", maximised" : "") +
           (r.dual ? ", dual formed" : "");
}

class BarrierRangedRows : public lptest::env_lp_test {};

// Every row's slack as the getter reports it against the row of the model
// at the reported x (a ranged row's activity minus its right-hand side);
// the first that disagrees fails. Returns the count of ranged rows.
int expect_slacks_of_x(ZLMENVptr env, ZLMLPptr lp, const lptest::lp_model_data& model) {
    const int n = model.n, m = model.m;
    std::vector<double> x(n), slack(m);
    std::vector<char> sense(m);
    EXPECT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
    EXPECT_EQ(ZLMgetslack(env, lp, slack.data(), 0, m - 1), 0);
    EXPECT_EQ(ZLMgetsense(env, lp, sense.data(), 0, m - 1), 0);
    std::vector<double> ax(m, 0.0);
    for (int j = 0; j < n; ++j)
        for (int k = model.beg[j]; k < model.beg[j + 1]; ++k) ax[model.ind[k]] += model.val[k] * x[j];
    int ranged = 0;
    bool reported = false;
    for (int i = 0; i < m; ++i) {
        const double want = sense[i] == 'R' ? ax[i] - model.rhs[i] : model.rhs[i] - ax[i];
        ranged += sense[i] == 'R';
        const double scale = 1.0 + std::max(std::fabs(ax[i]), std::fabs(model.rhs[i]));
        if (!reported && std::fabs(slack[i] - want) > 1e-6 * scale) {
            ADD_FAILURE() << "row " << i << " (" << sense[i] << ") slack " << slack[i] << ", Ax - b " << want;
            reported = true;
        }
    }
    return ranged;
}

TEST_F(BarrierRangedRows, SlacksAndResidualsMatchTheModel) {
    const auto optima = lptest::known_optima("netlib");
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const road roads[] = {{false, true, false}, {false, false, false}, {true, true, false},
                          {true, false, false}, {false, true, true},   {true, false, true},
                          {false, true, false, true}};
    for (const char* name : {"seba", "forplan", "boeing1", "boeing2"}) {
        if (!optima.count(name)) continue;
        for (const road& r : roads) {
            SCOPED_TRACE(std::string(name) + " by " + road_text(r));
            ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
            ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, -1);
            ZLMsetintparam(env_, ZLM_PARAM_PREIND, r.presolve ? 1 : 0);
            ZLMsetintparam(env_, kParamAugmentedOff, r.augmented ? 0 : 1);
            ZLMsetintparam(env_, ZLM_PARAM_PREDUAL, r.dual ? 1 : 0);
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
            const int n = ZLMgetnumcols(env_, lp_);
            if (r.maximise) {
                // max -c'x is the same problem with the optimum's sign turned.
                std::vector<double> c(n);
                std::vector<int> idx(n);
                ASSERT_EQ(ZLMgetobj(env_, lp_, c.data(), 0, n - 1), 0);
                for (int j = 0; j < n; ++j) {
                    c[j] = -c[j];
                    idx[j] = j;
                }
                ASSERT_EQ(ZLMchgobj(env_, lp_, n, idx.data(), c.data()), 0);
                ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
            }
            ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
            // The augmented system answers with its first-order status.
            ASSERT_EQ(ZLMgetstat(env_, lp_), r.augmented ? ZLM_STAT_FIRSTORDER : ZLM_STAT_OPTIMAL);
            double obj = 0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            const double known = optima.at(name) * (r.maximise ? -1.0 : 1.0);
            EXPECT_NEAR(obj, known, 1e-6 * (1 + std::fabs(known)));

            const lptest::lp_model_data model(env_, lp_);
            std::vector<double> x(n);
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
            const int ranged = expect_slacks_of_x(env_, lp_, model);
            EXPECT_GT(ranged, 0);
            EXPECT_LE(model.row_violation(x), 1e-5);
            EXPECT_LE(model.bound_violation(x), 1e-5);
            double residual = -1;
            ASSERT_EQ(ZLMgetdblquality(env_, lp_, &residual, ZLM_MAX_PRIMAL_RESIDUAL), 0);
            EXPECT_LE(residual, 1e-6 * (1 + std::fabs(known)));
        }
    }
}

// A drawn LP with entries spread over 1e-10 .. 6e4, unscaled (lp_random_roads
// 214099), given exactly. Its ranged row 5 holds a free column by 3e-8 and
// another by 7e-5 beside entries of 1 to 5; presolve keeps the row's range
// column while the reduced row no longer holds those terms, and the barrier
// alone puts the free columns at 1.5e5 and 422, so the range column's
// value from the reduced problem (5) is not the row's activity less its
// right-hand side (4.995) at the point carried back.
struct draw_col {
    double obj, lb, ub;
    std::vector<std::pair<int, double>> entries;
};
constexpr double kInf = ZLM_INFBOUND;
const draw_col kDrawCols[] = {
    {0, -kInf, -5, {}},
    {-7999, 1, kInf, {{2, -8}, {4, -2000}, {5, -1}, {10, 2}, {11, 1}}},
    {5, 2, kInf, {{3, 80}, {6, -60000}}},
    {-1, 2, 2, {{2, 1}}},
    {28053, -3, -3, {{4, 7000}, {8, -8}, {10, -1}}},
    {3.9998529999999999, -kInf, 1, {{0, -5.0000000000000002e-05}, {5, -4}, {7, 0.70000000000000007}, {8, -4.9999999999999998e-07}}},
    {-3999, -5, kInf, {{1, -1000}, {3, -10}}},
    {12005, -3, 5, {{2, -2}, {4, 3000}}},
    {54.000000030000002, -kInf, kInf, {{5, -3.0000000000000004e-08}, {7, 0.20000000000000001}, {8, -9}}},
    {20000, -4, 0, {{4, 5000}}},
    {-8000, 0, kInf, {{1, -2000}, {6, 8}}},
    {-1.8e-09, 4, kInf, {{8, 3e-10}}},
    {-29.99991, -kInf, kInf, {{0, 3.0000000000000004e-05}, {3, -30}, {6, -7}, {8, 5}}},
    {-0.00021000000000004349, -kInf, -4, {{0, -7.0000000000000007e-05}, {5, -1}, {7, 0.40000000000000002}}},
    {16000.000070120001, -1, kInf, {{1, 4000}, {5, -7.0000000000000007e-05}, {8, -2e-08}}},
    {0.00057000000000000009, -kInf, 3, {{0, 7.0000000000000007e-05}, {3, 10}, {7, 0.60000000000000009}, {8, -6.0000000000000008e-05}}},
    {-4.0000600000000004, -kInf, 0, {{0, -2.0000000000000002e-05}}},
    {-19995, -1, -1, {{1, -1000}, {4, -4000}, {6, 7}}},
    {4024, -4, -1, {{3, 10}, {4, 1000}, {8, -4}, {11, -3}}},
    {4.9995000000000003, 2, 3, {{5, 0.00050000000000000001}, {6, -60}}},
    {16005, 0, 8, {{4, 4000}, {5, -5}, {9, 1}}},
    {-11957.99973, 1, 4, {{0, 9.0000000000000006e-05}, {1, -3000}, {2, 6}, {3, 90}, {7, -0.30000000000000004}, {8, -8}}},
    {-5, 4, 5, {{2, -7}, {7, -0.90000000000000002}, {8, 2}}},
    {0, 1, kInf, {}},
    {-12000.00015, -4, -3, {{0, -5.0000000000000002e-05}, {1, -3000}, {7, 0.70000000000000007}}},
    {-8001, 5, 5, {{1, -2000}, {2, -2}, {3, -30}, {5, 3}, {6, -5}}},
    {0, 0, 2, {{6, 8.0000000000000002e-08}, {7, 0.60000000000000009}}},
    {-29, -3, kInf, {{2, -1}, {8, 5}}},
    {-2.0000000000000001e-10, 4, kInf, {{2, 2.0000000000000001e-10}, {7, -0.20000000000000001}}},
    {-1.6000000000000001, -kInf, 5, {{3, -20}, {8, 0.10000000000000001}}},
    {-48001.000210359998, 0, 2, {{1, -12000}, {5, 0.00021000000000000001}, {8, 6.0000000000000008e-08}}},
};
const char kDrawSense[] = "GGLGGRGGLREE";
const double kDrawRhs[] = {-3.9990399999999999, -3180, -25.9999999992, 20, -42000, 12.001499970000001, -127399.2799998304, -12.4, 21.499819501200001, 0, 5, 13};
const double kDrawRng[] = {0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0};

TEST_F(BarrierRangedRows, PresolvedPointOfAKeptRangeColumnReportsItsRow) {
    const int n = static_cast<int>(std::size(kDrawCols)), m = static_cast<int>(std::strlen(kDrawSense));
    std::vector<double> obj, lb, ub, val;
    std::vector<int> beg, cnt, ind;
    for (const draw_col& c : kDrawCols) {
        obj.push_back(c.obj), lb.push_back(c.lb), ub.push_back(c.ub);
        beg.push_back(static_cast<int>(ind.size()));
        cnt.push_back(static_cast<int>(c.entries.size()));
        for (auto [i, v] : c.entries) ind.push_back(i), val.push_back(v);
    }
    for (const int crossover : {-1, 0}) {
        SCOPED_TRACE(crossover < 0 ? "barrier alone" : "barrier with crossover");
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MIN, obj.data(), kDrawRhs, kDrawSense, beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), kDrawRng),
                  0);
        ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, crossover);
        ASSERT_EQ(crossover < 0 ? ZLMbaropt(env_, lp_) : ZLMhybbaropt(env_, lp_, 'p'), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        const lptest::lp_model_data model(env_, lp_);
        EXPECT_EQ(expect_slacks_of_x(env_, lp_, model), 2);
        std::vector<double> x(n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        EXPECT_LE(model.row_violation(x), 1e-5);
        EXPECT_LE(model.bound_violation(x), 1e-6);
    }
}

}  // namespace
