// MIQCP leaves with every integer fixed, solved by the cone barrier (the
// node relaxation that keeps the quadratic rows, or the settle of a leaf of
// the outer approximation), meet the objective's cone only to the
// barrier's convergence tolerance: the point's value on the model can lie
// well above the value the leaf was searched at. Closed on such a point,
// the leaf took with it the points between the two, the assignment's own
// optimum among them: the search ended optimal above the optimum (or, for
// a maximisation, below it) with its bound there, and under a cutoff in
// between it called the model infeasible. Such a leaf is solved again at
// a tight convergence tolerance and is closed only where its point and its
// value agree within the gap. A barrier node's value is likewise no bound
// beyond the barrier's tolerance: one that reaches the cutoff only by that
// much is solved again tighter before it is pruned. Each answer is checked on the model as read,
// its objective recomputed from the coefficients, and held to the optimum
// that the enumeration of the integer assignments gives, each assignment's
// continuous problem solved by the cone barrier at 1e-12.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIQCP seed 10428 draw 215, maximised: the optimum is x1 = 2,
// x2 = 1.1261813218284886 / 1.5, x3 = 2.8 (x3's own optimum, q1 slack).
constexpr const char* kDraw215 = R"(Maximize
 obj: 1.375 x1 - 0.125 x2 + 2.5 x3 + [ - 2.890625 x1 ^2 + 2.75 x1 * x3
      - 0.5 x2 ^2 - 1.875 x3 ^2 ] / 2
Subject To
 c1: - 1.5 x2  = -1.1261813218284886
 q1: - 1.5 x1 - 0.5 x2 + 2 x3 + [ 2.015625 x1 ^2 - 4.125 x2 * x1 + 2.25 x2 ^2 ]
     <= 5.979801509133312
 q2: 0.125 x1 + [ 0.140625 x1 ^2 ] <= 1.597989431728143
Bounds
 0 <= x1 <= 2
 -Inf <= x2 <= 0.875
      x3 >= 0.5
Generals
 x1
End
)";
constexpr double kOptimum215 = 4.083981071;

// Random MIQCP seed 10504 draw 45, minimised, with a rotated cone q3.
constexpr const char* kDraw45 = R"(Minimize
 obj: - 2 x1 - 0.75 x2 + 1.125 x3 + 2 x4 + 1.125 x7 + 0.875 x8
      + [ 5.015625 x1 ^2 + 5.53125 x1 * x2 + 3.5 x1 * x3 + 1.25 x1 * x4
      + 4.078125 x2 ^2 - 2.625 x2 * x3 - 0.9375 x2 * x4 + 3.8125 x3 ^2
      + 2.1875 x3 * x4 + 1.640625 x4 ^2 ] / 2
Subject To
 c1: 0.25 x1 - 1.875 x3 + 2 x4 <= 0.5988622091741711
 c2: 1.625 x1 - 3 x2 >= 4.658108691915084
 c3: - 1.375 x4 - x5  = -0.875
 c4: - 0.625 x2 - 0.875 x3 + 1.625 x4 - x6  = 0.875
 q1: 1.25 x1 + 1.5 x2 + 0.125 x3 + [ 1.203125 x1 ^2 + 1.15625 x3 * x1
     - 0.59375 x4 * x1 + 3.40625 x3 ^2 - 1.71875 x4 * x3 + 0.265625 x4 ^2 ]
     <= 6.669554062634351
 q2: 1.875 x3 + [ 3.53125 x1 ^2 + 3.09375 x2 * x1 - 0.40625 x3 * x1
     + 1.265625 x2 ^2 + 0.5625 x3 * x2 + 1.328125 x3 ^2 ] <= 10.058592920740617
 q3: [ x5 ^2 + x6 ^2 - x8 * x7 ] <= 0
Bounds
 0 <= x1 <= 2
-2 <= x2 <= -1
      x3 >= -1
      x4 >= -1.625
      x5 Free
      x6 Free
Generals
 x1 x2
End
)";
constexpr double kOptimum45 = 1.3576632174;

// Random MIQCP seed 10502 draw 281, minimised, no linear rows. The optimum
// is the value both the barrier nodes and the outer approximation reach at
// a convergence tolerance of 1e-11.
constexpr const char* kDraw281 = R"(Minimize
 obj: - 2.75 x1 - 0.625 x2 - x3 + 1.875 x4 + [ x1 ^2 + 4.015625 x3 ^2
      + 0.625 x4 ^2 ] / 2
Subject To
 q1: 1.75 x1 + [ 0.078125 x2 ^2 - 0.4375 x4 * x2 + 0.765625 x4 ^2 ]
     <= 10.046599141092164
 q2: - 1.25 x2 - 0.75 x3 + 1.875 x4 + [ 0.765625 x1 ^2 - 1.0625 x3 * x1
     - 1.21875 x4 * x1 + 1.6875 x3 ^2 - 1.6875 x4 * x3 + 3.15625 x4 ^2 ]
     <= 20.206400986784388
Bounds
-1 <= x1 <= 1
 1 <= x2 <= 4
      x3 >= -2.5
-2.875 <= x4 <= -0.75
Generals
 x1 x2
End
)";
constexpr double kOptimum281 = -7.433343701;

struct leaf_case {
    const char* name;
    const char* file;  // each test writes its own copy: ctest runs them at once
    const char* text;
    double optimum;
    int strategy;  // ZLM_PARAM_MIQCPSTRAT
    double cutoff;  // a cutoff between the optimum and the leaf's point's value, or 0 for none
};

// Without the mend: draw 215 ended optimal at 4.083981047 (strategies 0
// and 2, the outer approximation's settle) or 4.083980977 (strategy 1,
// the barrier nodes), 2.4e-8 and 9.4e-8 below the optimum with the bound
// there, and infeasible under the cutoff; draw 45 ended optimal at
// 1.357665023, 1.8e-6 above the optimum, on every strategy.
const leaf_case kCases[] = {
    {"draw 215, outer approximation", "miqcp_fixed_leaf215.lp", kDraw215, kOptimum215, 0, 0},
    {"draw 215, barrier nodes", "miqcp_fixed_leaf215.lp", kDraw215, kOptimum215, 1, 0},
    {"draw 215, linear nodes", "miqcp_fixed_leaf215.lp", kDraw215, kOptimum215, 2, 0},
    {"draw 215, outer approximation, cutoff", "miqcp_fixed_leaf215.lp", kDraw215, kOptimum215, 0, 4.08398105},
    {"draw 215, barrier nodes, cutoff", "miqcp_fixed_leaf215.lp", kDraw215, kOptimum215, 1, 4.08398105},
    {"draw 45, outer approximation", "miqcp_fixed_leaf45.lp", kDraw45, kOptimum45, 0, 0},
    {"draw 45, barrier nodes", "miqcp_fixed_leaf45.lp", kDraw45, kOptimum45, 1, 0},
    // The leaf holding the optimum ended "optimal" at 1.3576648 (its rows
    // missed by 8.7e-6), over the cutoff, and was pruned on that value: the
    // search called the model infeasible. A value that reaches the cutoff
    // by less than the barrier's tolerance allows is shown again tighter.
    {"draw 45, barrier nodes, cutoff", "miqcp_fixed_leaf45.lp", kDraw45, kOptimum45, 1, 1.357664},
    // A node with x2 still free in [1, 4] came out integral at -7.4333433
    // and was closed on that point, 4.3e-7 above the optimum: the search
    // ended optimal there, and under the cutoff in between infeasible or
    // unbounded (119). An integral node is shown to the gap before it is
    // closed.
    {"draw 281, barrier nodes", "miqcp_fixed_leaf281.lp", kDraw281, kOptimum281, 1, 0},
    {"draw 281, barrier nodes, cutoff", "miqcp_fixed_leaf281.lp", kDraw281, kOptimum281, 1, -7.4333435},
};

// The case's model under its strategy; under a cutoff, heuristics off, so
// that the leaves alone find the points.
ZLMLPptr read_leaf_case(ZLMENVptr env, const leaf_case& k, const std::string& path) {
    ZLMsetintparam(env, ZLM_PARAM_MIQCPSTRAT, k.strategy);
    if (k.cutoff != 0) {
        ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
        ZLMsetintparam(env, ZLM_PARAM_RINSHEUR, -1);
        // Only the side of the model's sense is read: the lower cutoff of a
        // maximisation, the upper one of a minimisation.
        ZLMsetdblparam(env, ZLM_PARAM_CUTLO, k.cutoff);
        ZLMsetdblparam(env, ZLM_PARAM_CUTUP, k.cutoff);
    }
    return read_case_file(env, path, "LP");
}

// c'x + x'Qx / 2 from the model's coefficients.
double model_objective(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x) {
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> c(static_cast<std::size_t>(n));
    EXPECT_EQ(ZLMgetobj(env, lp, c.data(), 0, n - 1), 0);
    int nz = 0, surplus = 0;
    std::vector<int> beg(static_cast<std::size_t>(n));
    ZLMgetquad(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
    std::vector<int> ind(static_cast<std::size_t>(std::max(-surplus, 1)));
    std::vector<double> val(ind.size());
    EXPECT_EQ(ZLMgetquad(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1), 0);
    double v = 0;
    for (int j = 0; j < n; ++j) {
        v += c[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
        const int end = j + 1 < n ? beg[static_cast<std::size_t>(j) + 1] : nz;
        for (int p = beg[static_cast<std::size_t>(j)]; p < end; ++p)
            v += 0.5 * x[static_cast<std::size_t>(j)] * val[static_cast<std::size_t>(p)] *
                 x[static_cast<std::size_t>(ind[static_cast<std::size_t>(p)])];
    }
    return v;
}

// One case's search on the given threads, its answer checked.
void check_leaf_case(const leaf_case& k, const std::string& path, int threads) {
    const case_search run({k.name, 1, threads}, [&](ZLMENVptr e) { return read_leaf_case(e, k, path); });
    ASSERT_TRUE(run.ok()) << run.stat;
    ASSERT_TRUE(run.optimal()) << run.stat;
    const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
    EXPECT_TRUE(a.ok) << a.fault;
    EXPECT_NEAR(model_objective(run.env, run.lp, run.x), run.objective, 1e-9 * (1 + std::fabs(run.objective)));
    double bound = 0;
    ASSERT_EQ(ZLMgetbestobjval(run.env, run.lp, &bound), 0);
    // The gap is 1e-9; the faults were 2.4e-8 to 1.8e-6 away.
    const double slack = 2e-9 * (1 + std::fabs(k.optimum));
    const double sense = ZLMgetobjsen(run.env, run.lp);
    EXPECT_NEAR(run.objective, k.optimum, slack);
    EXPECT_GE(sense * bound, sense * k.optimum - slack) << "a bound past the optimum";
}

TEST(MiqcpFixedLeafValues, ALeafIsClosedOnlyWhereItsPointIsWorthItsValue) {
    for (const leaf_case& k : kCases) {
        const std::string path = write_model_text(k.file, k.text);
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(std::string(k.name) + ", threads " + std::to_string(threads));
            check_leaf_case(k, path, threads);
        }
    }
}

// The leaves' second solves are counted on the deterministic clock: two
// runs give the same answer, nodes and ticks.
TEST(MiqcpFixedLeafValues, TwoRunsAgree) {
    for (const leaf_case& k : kCases) {
        const std::string path = write_model_text((std::string("twice_") + k.file).c_str(), k.text);
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(std::string(k.name) + ", threads " + std::to_string(threads));
            double objective[2] = {0, 0}, ticks[2] = {0, 0};
            int nodes[2] = {0, 0};
            for (int r = 0; r < 2; ++r) {
                const case_search run({k.name, 1, threads},
                                      [&](ZLMENVptr e) { return read_leaf_case(e, k, path); });
                EXPECT_TRUE(run.ok()) << run.stat;
                objective[r] = run.objective;
                nodes[r] = ZLMgetnodecnt(run.env, run.lp);
                EXPECT_EQ(ZLMgetdettime(run.env, &ticks[r]), 0);
            }
            EXPECT_EQ(objective[0], objective[1]);
            EXPECT_EQ(nodes[0], nodes[1]);
            EXPECT_EQ(ticks[0], ticks[1]);
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
