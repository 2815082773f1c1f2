// The barrier's answer on netlib models with ranged rows, stored without a
// crossover: every row's slack (for a ranged row its activity minus the
// right-hand side) agrees with the model's Ax - b, the maximum primal
// residual is small and the optimum is the known one, on both the normal
// equations and the augmented system, with presolve (also handing over the
// dual) and without, minimising and maximising the same problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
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
            const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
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
            std::vector<double> x(n), slack(m);
            std::vector<char> sense(m);
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
            ASSERT_EQ(ZLMgetslack(env_, lp_, slack.data(), 0, m - 1), 0);
            ASSERT_EQ(ZLMgetsense(env_, lp_, sense.data(), 0, m - 1), 0);
            std::vector<double> ax(m, 0.0);
            for (int j = 0; j < n; ++j)
                for (int k = model.beg[j]; k < model.beg[j + 1]; ++k) ax[model.ind[k]] += model.val[k] * x[j];
            int ranged = 0;
            for (int i = 0; i < m; ++i) {
                const double want = sense[i] == 'R' ? ax[i] - model.rhs[i] : model.rhs[i] - ax[i];
                ranged += sense[i] == 'R';
                const double scale = 1.0 + std::max(std::fabs(ax[i]), std::fabs(model.rhs[i]));
                if (std::fabs(slack[i] - want) > 1e-6 * scale) {
                    ADD_FAILURE() << "row " << i << " (" << sense[i] << ") slack " << slack[i] << ", Ax - b "
                                  << want;
                    break;
                }
            }
            EXPECT_GT(ranged, 0);
            EXPECT_LE(model.row_violation(x), 1e-5);
            EXPECT_LE(model.bound_violation(x), 1e-5);
            double residual = -1;
            ASSERT_EQ(ZLMgetdblquality(env_, lp_, &residual, ZLM_MAX_PRIMAL_RESIDUAL), 0);
            EXPECT_LE(residual, 1e-6 * (1 + std::fabs(known)));
        }
    }
}

}  // namespace
