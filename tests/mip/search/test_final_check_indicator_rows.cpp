// The caller's indicators are held by the final check as rows are: to the
// feasibility tolerance times the row's right-hand side or largest term.
// With presolve off the search runs on a rewritten copy that meets the
// equation of i2 through a column of its own and that column's defining
// row, each to its own tolerance; the point it gave back (every cut family
// aggressive) had x3 = 0.249999558, 2.2e-6 off 5 x3 = 1.25 with x7 = 0,
// and was reported optimal at -3.7500025, below the optimum -3.75 its
// discrete values admit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

using namespace zelmo::miptest;

namespace {

constexpr const char* kModel = R"(Minimize
 obj: - x1 + 5 x2 + x3 - 3 x4 - x5 + 2 x6 + 5 x7 + 5 x8
Subject To
 c1: - 3 x1 + x2 - 3 x3 + 3 x4 + x5 - 5 x7 >= 0.25
 c2: 2 x2 - 4 x3 + x4 + 2 x5 - 4 x6 + 4 x7 + 5 x8 <= 10
 c3: x2 - x4 + x5 - 4 x6 - x7 >= 4
 c4: 4 x1 + 5 x3 + x4 - 3 x5 + x6 + 5 x7 + x8 <= -7.75
 i1: x6 = 0 -> - 4 x1 - 3 x2 + 2 x4 - 5 x5 >= -20
 i2: x7 = 0 -> 3 x1 + 5 x3  = 1.25
 i3: x8 = 0 -> - 5 x2 - 5 x3 - 4 x5 >= -18.25
Bounds
 0 <= x1 <= 3
 0 <= x2 <= 1
-1 <= x3 <= 4
 0 <= x4 <= 3
 0 <= x5 <= 8
 0 <= x6 <= 1
 0 <= x7 <= 1
 0 <= x8 <= 1
Binaries
 x2 x6 x7 x8
Generals
 x1
End
)";

// The indicators' rows, each in force with its binary at 0: (binary, row
// coefficients over x1 .. x8, sense, right-hand side).
struct implication {
    int z;
    std::array<double, 8> a;
    char sense;
    double rhs;
};
const std::array<implication, 3> kIndicators = {{{5, {-4, -3, 0, 2, -5, 0, 0, 0}, 'G', -20},
                                                  {6, {3, 0, 5, 0, 0, 0, 0, 0}, 'E', 1.25},
                                                  {7, {0, -5, -5, 0, -4, 0, 0, 0}, 'G', -18.25}}};

// Whether x meets the row of r within 1e-6 of its right-hand side or terms.
bool holds(const implication& r, const std::vector<double>& x) {
    double s = 0, size = std::max(1.0, std::fabs(r.rhs));
    for (std::size_t j = 0; j < r.a.size(); ++j) s += r.a[j] * x[j], size = std::max(size, std::fabs(r.a[j] * x[j]));
    const double t = 1e-6 * size;
    return r.sense == 'G' ? s >= r.rhs - t : std::fabs(s - r.rhs) <= t;
}

TEST(FinalCheckIndicatorRows, AnEquationMissedThroughTheRewrittenColumnIsRepaired) {
    const std::string file = write_model_text("final_check_indicator_rows.lp", kModel);
    const std::vector<std::pair<int, int>> all_cuts = {
        {ZLM_PARAM_COVERS, 3},   {ZLM_PARAM_GUBCOVERS, 2},   {ZLM_PARAM_FLOWCOVERS, 2},   {ZLM_PARAM_CLIQUES, 3},
        {ZLM_PARAM_FRACCUTS, 2}, {ZLM_PARAM_MIRCUTS, 2},     {ZLM_PARAM_FLOWPATHS, 2},    {ZLM_PARAM_DISJCUTS, 3},
        {ZLM_PARAM_IMPLBD, 2},   {ZLM_PARAM_LOCALIMPLBD, 3}, {ZLM_PARAM_ZEROHALFCUTS, 2}, {ZLM_PARAM_MCFCUTS, 2},
        {ZLM_PARAM_LANDPCUTS, 3}};
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        case_search run({"cuts aggressive, presolve off", 0, threads}, [&](ZLMENVptr env) {
            for (const auto& [p, v] : all_cuts) ZLMsetintparam(env, p, v);
            return read_case_file(env, file, "LP");
        });
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run.stat, ZLMMIP_OPTIMAL);
        // The optimum, at x3 = 0.25 and x5 = 4 with every binary at 0; no
        // point the tolerances admit gains 2.5e-6 on it.
        const mip_answer a = mip_check_answer(run.env, run.lp, run.x, -3.75);
        EXPECT_TRUE(a.ok) << a.fault;
        EXPECT_NEAR(run.objective, -3.75, 1e-6);
        for (const implication& r : kIndicators) {
            if (run.x[static_cast<std::size_t>(r.z)] < 0.5) {
                EXPECT_TRUE(holds(r, run.x)) << "indicator on x" << r.z + 1;
            }
        }
    }
    std::remove(file.c_str());
}

}  // namespace
