// LP symmetry aggregation: a transportation problem with identical sources
// solved on its aggregated problem and expanded back gives a feasible point
// with the optimum of the plain solve; settings that forbid aggregation
// leave the problem alone; the orbit walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lpopt/lp_symmetry.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"
#include "common/lp_test_util.hpp"

namespace {

// s identical sources of supply 30 and d destinations with demands 10, 20,
// ...; shipping from any source to destination k costs 1 + k, and the
// sources' capacity is larger than the total demand.
void load_transport_into(ZLMENVptr env, ZLMLPptr lp, int s, int d) {
    std::vector<double> obj, lb, ub, rhs, val;
    std::vector<char> sense;
    std::vector<int> beg, cnt, ind;
    for (int i = 0; i < s; ++i) {
        rhs.push_back(30.0 * d / s + 5.0);
        sense.push_back('L');
    }
    for (int k = 0; k < d; ++k) {
        rhs.push_back(10.0 * (k + 1));
        sense.push_back('G');
    }
    for (int i = 0; i < s; ++i)
        for (int k = 0; k < d; ++k) {
            beg.push_back(static_cast<int>(ind.size()));
            cnt.push_back(2);
            ind.push_back(i);
            val.push_back(1.0);
            ind.push_back(s + k);
            val.push_back(1.0);
            obj.push_back(1.0 + k);
            lb.push_back(0.0);
            ub.push_back(ZLM_INFBOUND);
        }
    ASSERT_EQ(ZLMcopylp(env, lp, s * d, s + d, ZLM_MIN, obj.data(), rhs.data(), sense.data(), beg.data(),
                        cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
}

class LpSymmetry : public lptest::env_lp_test {
protected:
    void load_transport(int s, int d) { load_transport_into(env_, lp_, s, d); }
    zelmo::zlmenv* env() { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* lp() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
};

TEST_F(LpSymmetry, AggregatedSolveExpandsToTheOptimum) {
    load_transport(3, 4);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    double want = 0.0;
    ZLMgetobjval(env_, lp_, &want);
    ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);  // drops the basis of the first solve
    zelmo::lp_drop_basis(env(), lp());

    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, 2), 0);
    ASSERT_EQ(zelmo::lpopt_solve_symmetry_aggregated(env(), lp(), ZLM_ALG_DUAL, nullptr), 0);
    int symmetry = 0;
    ZLMgetintparam(env_, ZLM_PARAM_SYMMETRY, &symmetry);
    EXPECT_EQ(symmetry, 2);
    const zelmo::lp_basis* b = lp()->basis;
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->xstart, nullptr);
    // Every source ships the same, and the expanded point is feasible with
    // the optimal cost.
    double cost = 0.0;
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(b->xstart[k], b->xstart[4 + k], 1e-9);
        EXPECT_NEAR(b->xstart[k], b->xstart[8 + k], 1e-9);
        const double shipped = b->xstart[k] + b->xstart[4 + k] + b->xstart[8 + k];
        EXPECT_GE(shipped, 10.0 * (k + 1) - 1e-7);
    }
    for (int j = 0; j < 12; ++j) cost += (1.0 + j % 4) * b->xstart[j];
    EXPECT_NEAR(cost, want, 1e-7 * std::fabs(want));

    // The simplex from the basis built at the expanded point ends at the
    // optimum.
    ASSERT_TRUE(zelmo::lp_has_basis(lp()));
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, 0), 0);
    ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
    double from_start = 0.0;
    ZLMgetobjval(env_, lp_, &from_start);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(from_start, want, 1e-7 * std::fabs(want));

    // As the barrier's result the expansion is the solution itself.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, 2), 0);
    zelmo::lp_drop_basis(env(), lp());
    ASSERT_EQ(zelmo::lpopt_solve_symmetry_aggregated(env(), lp(), ZLM_ALG_BARRIER, nullptr), 0);
    EXPECT_EQ(lp()->status, ZLM_STAT_OPTIMAL);
    ASSERT_NE(lp()->solution, nullptr);
    EXPECT_NEAR(lp()->solution->sol_values[0], want, 1e-7 * std::fabs(want));

    // The full problem solved again ends at the same optimum.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    double again = 0.0;
    ZLMgetobjval(env_, lp_, &again);
    EXPECT_NEAR(again, want, 1e-7 * std::fabs(want));
}

// The LP optimizer on a transportation problem with identical sources:
// with aggregation on it solves the aggregated problem first (its log line
// says so) and ends at the optimum of the plain run, with a basis of the
// original problem; the primal and the dual simplex alike.
TEST_F(LpSymmetry, OptimizerAggregatesAndEndsWithABasis) {
    std::string log;
    ZLMCHANNELptr results = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMaddfuncdest(env_, results, &log,
                             [](void* h, const char* text) { *static_cast<std::string*>(h) += text; }),
              0);
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
    ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 3);
    ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0);
    load_transport(4, 5);
    const int m = 4 + 5;
    const std::string said = "Symmetry aggregator did";
    for (const int method : {ZLM_ALG_DUAL, ZLM_ALG_PRIMAL}) {
        ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, method);
        double optimum[2] = {0.0, 0.0};
        for (const int symmetry : {0, 2}) {
            SCOPED_TRACE("method " + std::to_string(method) + ", symmetry " + std::to_string(symmetry));
            log.clear();
            ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, symmetry);
            ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &optimum[symmetry != 0]), 0);
            EXPECT_EQ(log.find(said) != std::string::npos, symmetry != 0);
            std::vector<int> cstat(20), rstat(m);
            ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
            int basic = 0;
            for (int st : cstat) basic += st == ZLM_BASIC;
            for (int st : rstat) basic += st == ZLM_BASIC;
            EXPECT_EQ(basic, m);
            // The solution is feasible: every demand met, no source over.
            std::vector<double> x(20);
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, 19), 0);
            for (int k = 0; k < 5; ++k) {
                double shipped = 0.0;
                for (int i = 0; i < 4; ++i) shipped += x[5 * i + k];
                EXPECT_GE(shipped, 10.0 * (k + 1) - 1e-7);
            }
            for (int i = 0; i < 4; ++i) {
                double sent = 0.0;
                for (int k = 0; k < 5; ++k) sent += x[5 * i + k];
                EXPECT_LE(sent, 30.0 * 5 / 4 + 5.0 + 1e-7);
            }
        }
        EXPECT_NEAR(optimum[1], optimum[0], 1e-9 * std::fabs(optimum[0]));
        int symmetry = 0;
        ZLMgetintparam(env_, ZLM_PARAM_SYMMETRY, &symmetry);
        EXPECT_EQ(symmetry, 2);
    }
}

TEST_F(LpSymmetry, SettingsThatForbidAggregationChangeNothing) {
    load_transport(3, 4);
    struct setting {
        int symmetry, preind, reduce;
    };
    for (const setting& s : {setting{-1, 1, 3}, setting{2, 0, 3}, setting{2, 1, 1}, setting{0, 1, 3}}) {
        ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, s.symmetry);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, s.preind);
        ZLMsetintparam(env_, ZLM_PARAM_REDUCE, s.reduce);
        ASSERT_EQ(zelmo::lpopt_solve_symmetry_aggregated(env(), lp(), ZLM_ALG_DUAL, nullptr), 0);
        EXPECT_FALSE(zelmo::lp_has_basis_values(lp()));
    }
}

TEST_F(LpSymmetry, OrbitsOfIdenticalSources) {
    load_transport(3, 2);
    int status = 0;
    zelmo::orbit_map* map = zelmo::lpopt_symmetry_orbits(env(), lp(), 0, &status, 0.0);
    ASSERT_EQ(status, 0);
    ASSERT_NE(map, nullptr);
    // Columns: one per destination; rows: one for the sources, one per
    // destination.
    EXPECT_EQ(map->agg_cols, 2);
    EXPECT_EQ(map->agg_rows, 3);
    const std::vector<int> cols(map->col_map, map->col_map + 6), rows(map->row_map, map->row_map + 5);
    EXPECT_EQ(cols, (std::vector<int>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(rows, (std::vector<int>{0, 0, 0, 1, 2}));
    zelmo::lpopt_orbit_map_free(env(), &map);
}

// The detection's tick budget follows what presolve spent on the problem
// whose reduced problem it is: (T + 10^7) raw units times the symmetry
// level (1.5 for the automatic one). A positive hidden budget, symmetry
// off, or a problem that is no presolved copy keep the hidden value.
TEST_F(LpSymmetry, BudgetFollowsThePresolveWork) {
    const auto opt = lptest::known_optima();
    if (opt.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("scagr25").c_str(), nullptr), 0);
    ASSERT_EQ(zelmo::pre_run_presolve(env(), lp(), 2), 0);
    ASSERT_NE(lp()->presolve, nullptr);
    zelmo::zlmlp* red = lp()->presolve->reduced_lp;
    ASSERT_NE(red, nullptr);
    const double raw = static_cast<double>(zelmo::pre_presolve_ticks(env(), red));
    ASSERT_GT(raw, 0.0);
    const double unit = (raw + 1e7) / 1048576.0;
    struct row {
        int symmetry;
        double hidden;
        bool reduced;
        double want;
    };
    for (const row& r : {row{-1, 0.0, true, 1.5 * unit}, row{3, 0.0, true, 3.0 * unit}, row{3, 7.0, true, 7.0},
                         row{0, 0.0, true, 0.0}, row{-1, 0.0, false, 0.0}}) {
        SCOPED_TRACE(r.symmetry);
        ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, r.symmetry);
        ZLMsetdblparam(env_, 2191, r.hidden);
        EXPECT_NEAR(zelmo::lpopt_symmetry_budget(env(), r.reduced ? red : lp()), r.want, 1e-9 * r.want);
    }
    ZLMsetdblparam(env_, 2191, 0.0);
    ZLMsetintparam(env_, ZLM_PARAM_SYMMETRY, -1);
}

}  // namespace

namespace {

// Three identical sources and four destinations whose demand rows are
// ranged, [10 (k+1), 10 (k+1) + 5], so that at the optimum each sits at its
// lower end and its slack (activity minus right-hand side) is -5.
void load_ranged_transport(ZLMENVptr env, ZLMLPptr lp) {
    const int s = 3, d = 4;
    std::vector<double> obj, lb, ub, rhs, val, rng;
    std::vector<char> sense;
    std::vector<int> beg, cnt, ind;
    for (int i = 0; i < s; ++i) rhs.push_back(45.0), sense.push_back('L'), rng.push_back(0.0);
    for (int k = 0; k < d; ++k) rhs.push_back(10.0 * (k + 1) + 5.0), sense.push_back('R'), rng.push_back(-5.0);
    for (int i = 0; i < s; ++i)
        for (int k = 0; k < d; ++k) {
            beg.push_back(static_cast<int>(ind.size()));
            cnt.push_back(2);
            ind.push_back(i), val.push_back(1.0);
            ind.push_back(s + k), val.push_back(1.0);
            obj.push_back(1.0 + k), lb.push_back(0.0), ub.push_back(ZLM_INFBOUND);
        }
    ASSERT_EQ(ZLMcopylp(env, lp, s * d, s + d, ZLM_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), rng.data()),
              0);
}

struct barrier_answer {
    int rc = -1, status = 0, iterations = 0;
    double objective = 0.0;
    std::vector<double> x, slack, pi, dj;
};

// The barrier alone (no crossover) with symmetry aggregation asked for.
barrier_answer barrier_alone(ZLMENVptr env, ZLMLPptr lp) {
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMsetintparam(env, ZLM_PARAM_SYMMETRY, 2);
    barrier_answer a;
    a.rc = ZLMbaropt(env, lp);
    a.status = ZLMgetstat(env, lp);
    a.iterations = ZLMgetbaritcnt(env, lp);
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    a.x.assign(n, 0.0), a.dj.assign(n, 0.0), a.slack.assign(m, 0.0), a.pi.assign(m, 0.0);
    ZLMsolution(env, lp, nullptr, &a.objective, a.x.data(), a.pi.data(), a.slack.data(), a.dj.data());
    return a;
}

// Bit-for-bit equality, so that two answers that differ only in the last
// place still count as different.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

}  // namespace

// The barrier's answer expanded from the aggregate reports the slacks of
// ranged rows from the expanded point: each matches the row's activity
// minus its right-hand side. The same model solved in an environment that
// solved another model first, twice over, gives the fresh environment's
// answer to the bit.
TEST_F(LpSymmetry, BarrierExpansionSlacksOfRangedRowsAndRepeatedSolves) {
    load_ranged_transport(env_, lp_);
    const barrier_answer fresh = barrier_alone(env_, lp_);
    ASSERT_EQ(fresh.rc, 0);
    ASSERT_EQ(fresh.status, ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(fresh.objective, 10.0 * 1 + 20.0 * 2 + 30.0 * 3 + 40.0 * 4, 1e-6);
    for (int k = 0; k < 4; ++k) {
        double activity = 0.0;
        for (int i = 0; i < 3; ++i) activity += fresh.x[4 * i + k];
        SCOPED_TRACE("demand row " + std::to_string(k));
        EXPECT_NEAR(activity, 10.0 * (k + 1), 1e-6);
        EXPECT_NEAR(fresh.slack[3 + k], activity - (10.0 * (k + 1) + 5.0), 1e-6);
    }

    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMLPptr other = ZLMcreateprob(env, &st, "other");
    load_transport_into(env, other, 4, 5);
    ASSERT_EQ(barrier_alone(env, other).status, ZLM_STAT_OPTIMAL);
    ZLMfreeprob(env, &other);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ZLMLPptr lp = ZLMcreateprob(env, &st, "again");
        load_ranged_transport(env, lp);
        const barrier_answer again = barrier_alone(env, lp);
        ZLMfreeprob(env, &lp);
        EXPECT_EQ(again.rc, fresh.rc);
        EXPECT_EQ(again.status, fresh.status);
        EXPECT_EQ(again.iterations, fresh.iterations);
        EXPECT_EQ(std::memcmp(&again.objective, &fresh.objective, sizeof(double)), 0);
        EXPECT_TRUE(same_bits(again.x, fresh.x));
        EXPECT_TRUE(same_bits(again.slack, fresh.slack));
        EXPECT_TRUE(same_bits(again.pi, fresh.pi));
        EXPECT_TRUE(same_bits(again.dj, fresh.dj));
    }
    ZLMcloseZELMO(&env);
}
