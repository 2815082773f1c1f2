// MIR and flow cover cuts on small random pure-integer MIPs with general
// integer columns, at the explicit levels that keep them on such models:
// the search ends at the optimum found by enumeration (or proves the model
// infeasible) with an integral point that satisfies bounds and rows, and
// at the explicit MIR levels every cut the pools file holds at every
// enumerated point better than the incumbent of its time. The fault it
// guards: an integral row's slack whose implied bound, already rounded down
// to an integer, lost a further safety margin, so the rounding cuts built
// over it were too strong by a whole unit. Once the incumbent is optimal,
// cutoff reductions (a Gomory candidate's up branch that cannot beat it)
// rightly fix bounds that cut the other optima off, and the cuts over those
// bounds with them: the probe leaves points no better than the incumbent.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/cuts/random_int_mip.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

struct mir_setting {
    const char* name;
    int param;
    int value;
    bool probe_cuts;  // best-bound emphasis also files zero-half cuts from node rows
    int node_presolve;  // ZLM_PARAM_PRESLVND
};

TEST(MirGeneralInt, RandomMipsReachEnumeratedOptimum) {
    // Node presolve 3 propagates every node without a work limit, and its
    // row view hands the cut generators the slack bounds of the search.
    const mir_setting settings[] = {{"mir 1", ZLM_PARAM_MIRCUTS, 1, true, 0},
                                    {"mir 2", ZLM_PARAM_MIRCUTS, 2, true, 0},
                                    {"emphasis 3", ZLM_PARAM_MIPEMPHASIS, 3, true, 0},
                                    {"emphasis 3 node presolve 3", ZLM_PARAM_MIPEMPHASIS, 3, true, 3},
                                    {"mir 2 node presolve 3", ZLM_PARAM_MIRCUTS, 2, true, 3}};
    for (unsigned seed : {98u, 7u}) {
        for (const mir_setting& s : settings) {
            std::mt19937 rng(seed);
            for (int trial = 0; trial < 120; ++trial) {
                SCOPED_TRACE(std::string(s.name) + " seed " + std::to_string(seed) + " trial " +
                             std::to_string(trial));
                const random_mip p = make_mip(rng);
                const auto pts = p.points();
                std::vector<double> best, all, values;
                for (const auto& x : pts) {
                    if (best.empty() || p.value(x) < p.value(best)) best = x;
                    all.insert(all.end(), x.begin(), x.end());
                    values.push_back(p.value(x));
                }
                int status = 0;
                ZLMENVptr env = ZLMopenZELMO(&status);
                ASSERT_EQ(status, 0);
                ZLMLPptr lp = ZLMcreateprob(env, &status, "mir");
                p.build(env, lp);
                ZLMsetintparam(env, s.param, s.value);
                ZLMsetintparam(env, ZLM_PARAM_PRESLVND, s.node_presolve);
                ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                int active = best.empty() || !s.probe_cuts ? 0 : 1;
                cut_validity_probe probe{all.data(), p.n, 1e-6, [](void* u) { return *static_cast<int*>(u); },
                                         &active, 0, 0, static_cast<int>(pts.size()), values.data()};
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

// A model whose root heuristics find the optimum -3 (the only point of
// that value has x3 = 3): the root Gomory pass then fixes x3 <= 2 and x2 =
// 1 by the cutoff, and the zero-half and MIR cuts over those bounds cut
// (0 1 1 3 2) and (0 0 0 1 2) off. The search must still end at -3, and no
// cut may remove the only better point while none is known.
TEST(MirGeneralInt, CutoffReductionsAfterAnOptimalRootIncumbent) {
    random_mip p;
    p.n = 5;
    p.m = 3;
    p.c = {8, 5, 2, -4, 1};
    p.u = {3, 1, 1, 3, 2};
    p.a = {-4, -3, 7, -2, 4, -4, -5, 2, 5, 5, -2, 5, -5, 3, -2};
    p.sense = {'E', 'G', 'L'};
    p.b = {6, 6, 8};
    const auto pts = p.points();
    ASSERT_EQ(pts.size(), 4u);
    std::vector<double> all, values;
    for (const auto& x : pts) {
        all.insert(all.end(), x.begin(), x.end());
        values.push_back(p.value(x));
    }
    for (const int node_presolve : {-1, 0, 3}) {
        SCOPED_TRACE("node presolve " + std::to_string(node_presolve));
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "cutoff");
        p.build(env, lp);
        ZLMsetintparam(env, ZLM_PARAM_MIPEMPHASIS, 3);
        ZLMsetintparam(env, ZLM_PARAM_PRESLVND, node_presolve);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        cut_validity_probe probe{all.data(), p.n, 1e-6, nullptr, nullptr, 0, 0, static_cast<int>(pts.size()),
                                 values.data()};
        cpool_set_validity_probe(&probe);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        cpool_set_validity_probe(nullptr);
        EXPECT_EQ(probe.violations, 0) << probe.checked << " cuts checked";
        EXPECT_EQ(probe.incumbent, -3);
        double obj = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, -3, 1e-9);
        std::vector<double> x(5);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 4), 0);
        for (double& v : x) v = std::round(v);
        EXPECT_TRUE(p.feasible(x));
        EXPECT_EQ(x, pts[3]);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::miptest
