// The feasibility pump on an MIQP solves its pump problems with the QP
// simplex. On this drawn model (a general integer column x1 with a squared
// term, semi-continuous x9 and x10, an SOS1 over x6..x8, entries from 1 to
// 4e6), aggressive cuts and heuristics at the root led the pump's
// 58th solve, in phase 2, into a degenerate cycle of the QP primal simplex
// (two pivots losing feasibility by a hair, two phase-1 pivots winning it
// back, at a constant objective): with no iteration limit on that solve the
// search stayed at the root until its time limit without a solution. The
// pump's QP solves now carry an iteration budget; the solve ends on it, the
// pump ends, and the search proves the optimum -49 within a few ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: 5 x1 + 4 x2 - 2 x3 - 5 x4 - 2000000 x5 - 3 x6 - 3 x7 - x8 + 2 x9 + 3 x10
      + [ 4 x1 ^2 + 4 x2 ^2 ] / 2
Subject To
 c1: - x2 - 3 x3 - x4 + 1000000 x5 + 3 x6 + x7 + 2 x8 - 3 x9  = -3.5
 c2: 2 x1 + 2 x2 - x3 - 3 x4 + 4000000 x5 + 4 x6 + 3 x9 + x10 <= -23.5
 c3: 2 x3 + 3 x4 + 1000000 x5 + 3 x7 + x9 >= 16
 c4: - 2 x2 + 2 x4 - x7 - 4 x8 + 3 x10  = 12
Bounds
-3 <= x1 <= -1
-3 <= x2 <= -1
-1 <= x3 <= 2
 0 <= x4 <= 6
 0 <= x5 <= 0.000003
 0 <= x6 <= 5
 0 <= x7 <= 5
 0 <= x8 <= 4
 3 <= x9 <= 7
 1 <= x10 <= 2
Generals
 x1 x2 x10
Semi-Continuous
 x9 x10
SOS
 s1: S1 ::  x6 : 1  x7 : 2  x8 : 3
End
)";
// By enumeration: x = (-2, -2, 1.5, 6, 1e-6, 0, 4, 0, 0, 0).
constexpr double kOptimum = -49.0;
constexpr double kTol = 1e-6;

struct model_point {
    double x[10];
};

// The objective and the largest violation of the model as the file states
// it: rows, bounds, semi-continuity, integrality and the set.
double violation(const model_point& p, double* objective) {
    const double* x = p.x;
    *objective = 5 * x[0] + 4 * x[1] - 2 * x[2] - 5 * x[3] - 2e6 * x[4] - 3 * x[5] - 3 * x[6] - x[7] + 2 * x[8] +
                 3 * x[9] + 2 * x[0] * x[0] + 2 * x[1] * x[1];
    double v = 0;
    const auto need = [&v](double amount) { v = std::max(v, amount); };
    need(std::fabs(-x[1] - 3 * x[2] - x[3] + 1e6 * x[4] + 3 * x[5] + x[6] + 2 * x[7] - 3 * x[8] + 3.5));
    need(2 * x[0] + 2 * x[1] - x[2] - 3 * x[3] + 4e6 * x[4] + 4 * x[5] + 3 * x[8] + x[9] + 23.5);
    need(16 - (2 * x[2] + 3 * x[3] + 1e6 * x[4] + 3 * x[6] + x[8]));
    need(std::fabs(-2 * x[1] + 2 * x[3] - x[6] - 4 * x[7] + 3 * x[9] - 12));
    const double lb[10] = {-3, -3, -1, 0, 0, 0, 0, 0, 3, 1};
    const double ub[10] = {-1, -1, 2, 6, 3e-6, 5, 5, 4, 7, 2};
    for (int j = 0; j < 10; ++j) {
        const bool semi = j == 8 || j == 9;
        if (semi && std::fabs(x[j]) <= kTol) continue;
        need(lb[j] - x[j]);
        need(x[j] - ub[j]);
    }
    for (int j : {0, 1, 9}) need(std::fabs(x[j] - std::round(x[j])));
    int nonzero = 0;
    for (int j : {5, 6, 7}) nonzero += std::fabs(x[j]) > kTol ? 1 : 0;
    if (nonzero > 1) need(1.0);
    return v;
}

TEST(FeasPumpQpBudget, AggressiveRootEndsThePumpAndProvesTheOptimum) {
    const std::string file = testing::TempDir() + "feaspump_qp_budget.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    // The harness's aggressive cuts and heuristics.
    const int aggressive[][2] = {
        {ZLM_PARAM_COVERS, 3},   {ZLM_PARAM_GUBCOVERS, 2},   {ZLM_PARAM_FLOWCOVERS, 2},   {ZLM_PARAM_CLIQUES, 3},
        {ZLM_PARAM_FRACCUTS, 2}, {ZLM_PARAM_MIRCUTS, 2},     {ZLM_PARAM_FLOWPATHS, 2},    {ZLM_PARAM_DISJCUTS, 3},
        {ZLM_PARAM_IMPLBD, 2},   {ZLM_PARAM_LOCALIMPLBD, 3}, {ZLM_PARAM_ZEROHALFCUTS, 2}, {ZLM_PARAM_MCFCUTS, 2},
        {ZLM_PARAM_LANDPCUTS, 3}, {ZLM_PARAM_HEURFREQ, 1},   {ZLM_PARAM_RINSHEUR, 1},     {ZLM_PARAM_FPHEUR, 1},
        {ZLM_PARAM_PROBE, 3}};
    for (const auto& p : aggressive) ASSERT_EQ(ZLMsetintparam(env, p[0], p[1]), 0) << p[0];
    // The search needs about 15 ticks; the cycle ran into any limit.
    ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 2000);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 60);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "pump_qp");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, kOptimum, 1e-6 * std::fabs(kOptimum));
    // The point against the model, by name.
    std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
    ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
    model_point p{};
    for (int k = 0; k < 10; ++k) {
        const std::string name = "x" + std::to_string(k + 1);
        int j = -1;
        ASSERT_EQ(ZLMgetcolindex(env, lp, name.c_str(), &j), 0) << name;
        p.x[k] = all[static_cast<std::size_t>(j)];
    }
    double objective = 0;
    EXPECT_LE(violation(p, &objective), kTol);
    EXPECT_NEAR(objective, z, 1e-6 * std::fabs(kOptimum));
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    std::remove(file.c_str());
}

}  // namespace
