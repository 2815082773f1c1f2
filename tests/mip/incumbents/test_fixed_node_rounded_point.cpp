// A node with every integer column fixed whose relaxation leaves a binary
// 1.25e-8 off its fixed 0, inside the integrality tolerance. The user's
// objective values that point 6.3e-9 above the node's searched value, past
// gaps of 1e-9, and the node's tight re-solve is infeasible at 1e-9 (its
// rows hold only at the model's tolerance: x5 = 4 leaves c3 2.5e-8 off).
// The search kept the node unsettled and ended without a claim (109). With
// the binary on its fixed value the point holds the model and is worth no
// more than the node's value: it settles the node. Each answer is checked
// on the model as read and its objective recomputed from the coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace {

// Random kinds draw 290 of seed 1950 (a MIQP with an indicator and a
// semi-integer column), as the harness wrote it.
const char kDraw290[] =
    "NAME          drawn\n"
    "ROWS\n"
    " N  obj     \n"
    " G  c1      \n"
    " G  c2      \n"
    " E  c3      \n"
    " E  c4      \n"
    " E  i1      \n"
    "COLUMNS\n"
    "    MARK0000  'MARKER'                 'INTORG'\n"
    "    x1        obj                            -5\n"
    "    x1        c1                              1\n"
    "    x2        obj                             1\n"
    "    x2        c3                             -2\n"
    "    x2        c4                             -3\n"
    "    x2        i1                             -2\n"
    "    x3        obj                             2\n"
    "    x3        c2                              1\n"
    "    x3        c4                              3\n"
    "    x3        i1                              4\n"
    "    x4        obj                            -2\n"
    "    x4        c3                             -2\n"
    "    x4        c4                             -1\n"
    "    x4        i1                              2\n"
    "    MARK0001  'MARKER'                 'INTEND'\n"
    "    x5        obj                             2\n"
    "    x5        c3                           1e-7\n"
    "    x5        c4                              4\n"
    "    x5        i1                             -4\n"
    "    MARK0002  'MARKER'                 'INTORG'\n"
    "    x6        obj                             2\n"
    "    x6        c3                              4\n"
    "    x7        obj                            -4\n"
    "    x7        c3                             -3\n"
    "    x7        c4                              4\n"
    "    MARK0003  'MARKER'                 'INTEND'\n"
    "RHS\n"
    "    rhs       c1                             -2\n"
    "    rhs       c2                             -2\n"
    "    rhs       c3                    6.000000425\n"
    "    rhs       c4                             16\n"
    "    rhs       i1                            -19\n"
    "RANGES\n"
    "    rng       c1                              4\n"
    "    rng       c2                              4\n"
    "BOUNDS\n"
    " FR bnd       x1      \n"
    " LO bnd       x2                             -2\n"
    " UP bnd       x2                              1\n"
    " FR bnd       x3      \n"
    " UP bnd       x4                              1\n"
    " LO bnd       x5                             -1\n"
    " UP bnd       x5                              6\n"
    " UP bnd       x6                              1\n"
    " SC bnd       x7                              3\n"
    " LO bnd       x7                              1\n"
    "QMATRIX\n"
    "    x2        x2                              4\n"
    "    x4        x4                              2\n"
    "INDICATORS\n"
    " IF i1        x6                              0\n"
    "ENDATA\n"
    "\n";

// The settings the draw failed under: every cut class and heuristic on.
const std::pair<int, int> kAggressive[] = {
    {ZLM_PARAM_COVERS, 3},       {ZLM_PARAM_GUBCOVERS, 2},  {ZLM_PARAM_FLOWCOVERS, 2}, {ZLM_PARAM_CLIQUES, 3},
    {ZLM_PARAM_FRACCUTS, 2},     {ZLM_PARAM_MIRCUTS, 2},    {ZLM_PARAM_FLOWPATHS, 2},  {ZLM_PARAM_DISJCUTS, 3},
    {ZLM_PARAM_IMPLBD, 2},       {ZLM_PARAM_LOCALIMPLBD, 3}, {ZLM_PARAM_ZEROHALFCUTS, 2}, {ZLM_PARAM_MCFCUTS, 2},
    {ZLM_PARAM_LANDPCUTS, 3},    {ZLM_PARAM_HEURFREQ, 1},   {ZLM_PARAM_RINSHEUR, 1},   {ZLM_PARAM_FPHEUR, 1},
    {ZLM_PARAM_PROBE, 3}};

// c'x + x'Qx / 2 from the model's coefficients.
double model_objective(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x) {
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> c(static_cast<std::size_t>(n));
    EXPECT_EQ(ZLMgetobj(env, lp, c.data(), 0, n - 1), 0);
    double v = 0;
    for (int j = 0; j < n; ++j) v += c[j] * x[j];
    // Q holds 4 on x2 and 2 on x4 (columns 1 and 3).
    v += 0.5 * (4.0 * x[1] * x[1] + 2.0 * x[3] * x[3]);
    return v;
}

struct run_result {
    int stat = 0;
    double objective = 0;
    double bound = 0;
    long long nodes = 0;
    std::vector<double> x;
};

run_result solve_draw(int threads) {
    run_result r;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    EXPECT_EQ(status, 0);
    for (const auto& [p, v] : kAggressive) EXPECT_EQ(ZLMsetintparam(env, p, v), 0);
    EXPECT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, threads), 0);
    EXPECT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9), 0);
    EXPECT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "draw_1950_290");
    EXPECT_EQ(ZLMEreadcopyprob(env, lp, "draw.mps", kDraw290, static_cast<ZLMLONG>(std::strlen(kDraw290)), "MPS"), 0);
    EXPECT_EQ(ZLMmipopt(env, lp), 0);
    r.stat = ZLMgetstat(env, lp);
    if (r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) {
        r.x.resize(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        EXPECT_EQ(ZLMgetx(env, lp, r.x.data(), 0, static_cast<int>(r.x.size()) - 1), 0);
        const zelmo::miptest::mip_answer a = zelmo::miptest::mip_check_answer(env, lp, r.x);
        EXPECT_TRUE(a.ok) << a.fault;
        EXPECT_EQ(ZLMgetobjval(env, lp, &r.objective), 0);
        EXPECT_EQ(ZLMgetbestobjval(env, lp, &r.bound), 0);
        EXPECT_NEAR(model_objective(env, lp, r.x), r.objective, 1e-9);
    }
    r.nodes = ZLMgetnodecnt(env, lp);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return r;
}

TEST(FixedNodeRoundedPoint, AFixedNodeWhosePointHoldsWithItsBinaryOnItsValueIsSettled) {
    for (const int threads : {1, 3}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const run_result r = solve_draw(threads);
        ASSERT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        // x = (2, -1, -1, 0, 4, 1, 0) is worth -1; within the feasibility
        // tolerance x5 may trade c3's residual against c4's by about 1e-6
        // in value, no more.
        EXPECT_NEAR(r.objective, -1.0, 1e-5);
        EXPECT_LE(r.bound, r.objective + 1e-9);
        EXPECT_GE(r.bound, r.objective - 2e-9);
        // The binary x4 is reported on its value.
        EXPECT_EQ(r.x[3], 0.0);
        // The same run again gives the same answer and tree.
        const run_result again = solve_draw(threads);
        EXPECT_EQ(again.stat, r.stat);
        EXPECT_EQ(again.objective, r.objective);
        EXPECT_EQ(again.nodes, r.nodes);
        EXPECT_EQ(again.x, r.x);
    }
}

}  // namespace
