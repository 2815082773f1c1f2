// The search of a presolved problem with quadratic constraints takes the
// caller's MIP start as a point of its own, not as a value alone. Presolve
// rewrites such rows into cones with columns and heads the caller's point
// does not name; the carried start once gave the reduced search only its
// objective as a cutoff, so the search ran without an incumbent (no point
// for its heuristics, "no solution" at every callback, the start's point
// kept only by the caller's store) until it found the same point again by
// itself. The carried point is now completed on the reduced problem (each
// added column from its defining equation, the objective's epigraph from
// the start's value) and held there once it meets every row and cone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

struct carried_case {
    const char* name;
    const char* model;
    std::vector<double> start;  // x1, x2, ... in order
    double optimum;             // by enumeration
};

// A pure MIQCP: a convex quadratic objective and a convex quadratic row.
const char kPlain[] =
    "Minimize\n"
    " obj: - 4 x1 - 5 x2 + 4 x3 - 5 x4 - 5 x5 - 4 x6 - x7 + [ 4 x3 ^2 ] / 2\n"
    "Subject To\n"
    " c1: - x1 + x2 + 4 x4 + x5 + 2 x7 <= 3\n"
    " c2: 200 x1 - 400 x3 + 100 x4 - 200 x5 + 200 x6 - 300 x7 <= 1800\n"
    " q1: x3 + 4 x4 - x5 - 2 x7 + [ x1 ^2 + 3 x5 ^2 ] <= 1\n"
    "Bounds\n"
    " -2 <= x1 <= 2\n -2 <= x2 <= 2\n -2 <= x3 <= 1\n 0 <= x4 <= 2\n 0 <= x5 <= 1\n 2 <= x6 <= 6\n 1 <= x7 <= 3\n"
    "Binaries\n x5\n"
    "Generals\n x1 x2 x3 x7\n"
    "End\n";

// The same shape with an indicator and semi-continuous columns: the search
// runs on a rewritten copy, whose presolved problem receives the start.
const char kRewritten[] =
    "Minimize\n"
    " obj: - 4 x1 - 5 x2 + 4 x3 - 5 x4 + 1000000 x5 - 5 x6 - 4 x7 - x8 + [ 4 x3 ^2 ] / 2\n"
    "Subject To\n"
    " c3: - x1 + x2 + 4 x4 - 2000000 x5 + x6 + 2 x8 <= -1\n"
    " c4: 200 x1 - 400 x3 + 100 x4 - 300000000 x5 - 200 x6 + 200 x7 - 300 x8 <= 1800\n"
    " q1: x3 + 4 x4 + 3 x5 - x6 - 2 x8 + [ x1 ^2 + 3 x6 ^2 ] <= 1\n"
    " i1: x6 = 0 -> 3 x1 + 2 x2 - 3 x5 = -1\n"
    "Bounds\n"
    " -2 <= x1 <= 2\n -2 <= x2 <= 2\n -2 <= x3 <= 1\n 0 <= x4 <= 2\n 0 <= x5 <= 0.000002\n 0 <= x6 <= 1\n"
    " 2 <= x7 <= 6\n 1 <= x8 <= 3\n"
    "Binaries\n x6\n"
    "Generals\n x1 x2 x3 x8\n"
    "Semi-Continuous\n x7 x8\n"
    "End\n";

const carried_case kCases[] = {
    {"plain", kPlain, {2, 2, -1, 0, 0, 6, 1}, -45.0},
    {"rewritten", kRewritten, {1, 1, -1, 0, 2e-6, 1, 6, 1}, -39.0},
};

// What the search's informational callback saw: whether it held a
// solution, and its value, at each call.
struct seen {
    int calls = 0, without = 0;
    double worst = -1e100;
};

int watch(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    auto* s = static_cast<seen*>(handle);
    if (wherefrom != ZLM_CALLBACK_MIP) return 0;
    int feasible = 0;
    double best = 1e100;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_MIP_FEAS, &feasible) != 0) feasible = -1;
    if (feasible == 1 && ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_BEST_INTEGER, &best) != 0)
        best = 1e100;
    ++s->calls;
    if (feasible != 1) ++s->without;
    else s->worst = std::max(s->worst, best);
    return 0;
}

class CarriedQuadraticStart : public ::testing::TestWithParam<carried_case> {};

TEST_P(CarriedQuadraticStart, TheReducedSearchHoldsTheStartFromItsRoot) {
    const carried_case& c = GetParam();
    const int n = static_cast<int>(c.start.size());
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    // No heuristic finds the start's point again: only the start can be
    // the search's incumbent at its root.
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1), 0);
    seen calls;
    ASSERT_EQ(ZLMsetinfocallbackfunc(env, watch, &calls), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, c.name);
    ASSERT_EQ(ZLMEreadcopyprob(env, lp, "draw.lp", c.model, static_cast<ZLMLONG>(std::strlen(c.model)), "LP"), 0);
    std::vector<int> ind;
    for (int j = 0; j < n; ++j) {
        const std::string name = "x" + std::to_string(j + 1);
        int at = -1;
        ASSERT_EQ(ZLMgetcolindex(env, lp, name.c_str(), &at), 0);
        ind.push_back(at);
    }
    const int beg = 0, effort = ZLM_MIPSTART_AUTO;
    ASSERT_EQ(ZLMaddmipstarts(env, lp, 1, n, &beg, ind.data(), c.start.data(), &effort, nullptr), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    // Every call of the search saw a solution, the start's value or better.
    EXPECT_GT(calls.calls, 0);
    EXPECT_EQ(calls.without, 0) << "of " << calls.calls << " calls";
    EXPECT_LE(calls.worst, c.optimum + 1e-6 * std::fabs(c.optimum));
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, c.optimum, 1e-5 * std::fabs(c.optimum));
    std::vector<double> all(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
    ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, static_cast<int>(all.size()) - 1), 0);
    // The optimum is the start's point here (no other point reaches it).
    for (int j = 0; j < n; ++j) EXPECT_NEAR(all[ind[j]], c.start[j], 1e-6) << "x" << j + 1;
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Models, CarriedQuadraticStart, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<carried_case>& i) { return std::string(i.param.name); });

}  // namespace
