// MIR and flow cover cuts on small random pure-integer MIPs with general
// integer columns, at the explicit levels that keep them on such models:
// the search ends at the optimum found by enumeration (or proves the model
// infeasible) with an integral point that satisfies bounds and rows, and
// at the explicit MIR levels every cut the pools file holds at that
// optimum. The fault it guards: an integral row's slack whose implied
// bound, already rounded down to an integer, lost a further safety margin,
// so the rounding cuts built over it were too strong by a whole unit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "random_int_mip.hpp"
#include "mip/cuts/cut_pool.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

struct mir_setting {
    const char* name;
    int param;
    int value;
    bool probe_cuts;  // best-bound emphasis also files zero-half cuts from node rows
};

TEST(MirGeneralInt, RandomMipsReachEnumeratedOptimum) {
    const mir_setting settings[] = {{"mir 1", ZLM_PARAM_MIRCUTS, 1, true},
                                    {"mir 2", ZLM_PARAM_MIRCUTS, 2, true},
                                    {"emphasis 3", ZLM_PARAM_MIPEMPHASIS, 3, true}};
    for (unsigned seed : {98u, 7u}) {
        for (const mir_setting& s : settings) {
            std::mt19937 rng(seed);
            for (int trial = 0; trial < 120; ++trial) {
                SCOPED_TRACE(std::string(s.name) + " seed " + std::to_string(seed) + " trial " +
                             std::to_string(trial));
                const random_mip p = make_mip(rng);
                const auto pts = p.points();
                std::vector<double> best;
                for (const auto& x : pts)
                    if (best.empty() || p.value(x) < p.value(best)) best = x;
                int status = 0;
                ZLMENVptr env = ZLMopenZELMO(&status);
                ASSERT_EQ(status, 0);
                ZLMLPptr lp = ZLMcreateprob(env, &status, "mir");
                p.build(env, lp);
                ZLMsetintparam(env, s.param, s.value);
                ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                int active = best.empty() || !s.probe_cuts ? 0 : 1;
                cut_validity_probe probe{best.data(), static_cast<int>(best.size()), 1e-6,
                                         [](void* u) { return *static_cast<int*>(u); }, &active, 0, 0};
                cpool_set_validity_probe(&probe);
                const int rc = ZLMmipopt(env, lp);
                cpool_set_validity_probe(nullptr);
                ASSERT_EQ(rc, 0);
                if (s.probe_cuts) {
                    EXPECT_EQ(probe.violations, 0) << probe.checked << " cuts checked";
                }
                const int stat = ZLMgetstat(env, lp);
                if (best.empty()) {
                    EXPECT_EQ(stat, ZLMMIP_INFEASIBLE);
                } else {
                    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
                    double obj = 0;
                    ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
                    EXPECT_NEAR(obj, p.value(best), 1e-6);
                    std::vector<double> x(static_cast<std::size_t>(p.n));
                    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, p.n - 1), 0);
                    std::vector<double> r(x.size());
                    for (int j = 0; j < p.n; ++j) {
                        r[j] = std::round(x[j]);
                        EXPECT_NEAR(x[j], r[j], 1e-6) << "column " << j;
                        EXPECT_GE(r[j], 0.0);
                        EXPECT_LE(r[j], p.u[j]);
                    }
                    EXPECT_TRUE(p.feasible(r));
                }
                ZLMfreeprob(env, &lp);
                ZLMcloseZELMO(&env);
            }
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
