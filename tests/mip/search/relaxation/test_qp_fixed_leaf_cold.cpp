// A quadratic objective's node relaxation that the QP simplex, warm from its
// parent's basis, ends without a verdict, with every integer column fixed
// and a linear part that holds a point: nothing divides such a leaf. On this
// random draw the leaves x1 = 0, x5 = 1, x6 = 0 (and their like) ended so,
// where solved from no basis they are optimal at -79.2, far above the
// incumbent; kept open under their parent's bound -207.8, they ended the
// search unsolved (109) on the optimum, with aggressive cuts and heuristics
// on one thread and with cuts and heuristics off on three.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Seed 2630 draw 266: two piecewise-linear columns, indicators on rows and
// an entry of 1e-7 on an equation; the quadratic objective is over the
// integer x2 and the binary x5.
constexpr const char* kKinds2630Draw266 = R"(\Problem name: drawn

Minimize
 obj: - 2 x1 - 5 x3 - 4 x4 - 5 x5 - 2 x6 + 4 x7 + 5 x8 - 5 x9 + [ x2 ^2 + x5 ^2
      ] / 2
Subject To
 c1: 2 x1 - x2 + 3 x3 - 2 x4 - 3 x5 - 3 x7 + x8 - 3 x9 >= -84
 c2: - x1 - 2 x2 - x3 - 3 x4 - 2 x5 + 2 x7 - x8 + x9 + 1e-7 x10  = 19.5000001
 c3: x9 >= 0
 c4: x2 + 4 x4 - 2 x5 + x7 - x9 <= 0
 c5: 4 x1 + 2 x5 - x7 + x8 - x9 <= 0
 c6: x11 + x12 + x13 >= 1
 i1: x5 = 0 -> x1 - 3 x2 + 3 x4 >= 13.5
 i2: x6 = 1 -> 2 x2 - x4 <= -3.5
 i3: x11 = 1 -> x2 + 4 x4 - 2 x5 + x7 - x9 >= 0
 i4: x12 = 1 -> 4 x1 + 2 x5 - x7 + x8 - x9 >= 0
 i5: x13 = 1 -> x9 <= 0
Bounds
 0 <= x1 <= 1
-2 <= x2 <= 1
-2 <= x3 <= 5
 0 <= x4 <= 6
 0 <= x5 <= 1
 0 <= x6 <= 1
 0 <= x7 <= 8
-20 <= x8 <= 20
      x9 Free
-100 <= x10 <= 100
 0 <= x11 <= 1
 0 <= x12 <= 1
 0 <= x13 <= 1
Binaries
 x1 x5 x6 x11 x12 x13
Generals
 x2
Pwl
 #0: x8 = x7 0 (3, -3) (6, -1) 3.5
 #1: x10 = x2 -1 (0, 0) 1
End
)";

using param_list = std::vector<std::pair<int, int>>;

const param_list kOff = {
    {ZLM_PARAM_HEURFREQ, -1}, {ZLM_PARAM_RINSHEUR, -1}, {ZLM_PARAM_FPHEUR, -1}};
const param_list kAggressive = {
    {ZLM_PARAM_COVERS, 3},   {ZLM_PARAM_GUBCOVERS, 2},   {ZLM_PARAM_FLOWCOVERS, 2}, {ZLM_PARAM_CLIQUES, 3},
    {ZLM_PARAM_FRACCUTS, 2}, {ZLM_PARAM_MIRCUTS, 2},     {ZLM_PARAM_FLOWPATHS, 2},  {ZLM_PARAM_DISJCUTS, 3},
    {ZLM_PARAM_IMPLBD, 2},   {ZLM_PARAM_LOCALIMPLBD, 3}, {ZLM_PARAM_ZEROHALFCUTS, 2}, {ZLM_PARAM_MCFCUTS, 2},
    {ZLM_PARAM_LANDPCUTS, 3}, {ZLM_PARAM_HEURFREQ, 1},   {ZLM_PARAM_RINSHEUR, 1},   {ZLM_PARAM_FPHEUR, 1},
    {ZLM_PARAM_PROBE, 3}};

TEST(QpFixedLeafCold, ALeafTheWarmQpLeavesWithoutAVerdictIsSolvedCold) {
    const std::string path = write_model_text("kinds_2630_266.lp", kKinds2630Draw266);
    struct setting {
        const char* name;
        const param_list* params;
        bool cuts_off;
    };
    const setting settings[] = {{"cuts and heuristics off", &kOff, true}, {"aggressive", &kAggressive, false}};
    for (const setting& s : settings) {
        for (const search_case& c : kDrawRoads) {
            SCOPED_TRACE(std::string(s.name) + ", " + c.name + ", " + std::to_string(c.threads) + " threads");
            const case_search run(c, [&](ZLMENVptr env) {
                for (const auto& [which, value] : *s.params) ZLMsetintparam(env, which, value);
                if (s.cuts_off) ZLMsetlongparam(env, ZLM_PARAM_CUTPASS, -1);
                return read_case_file(env, path, "LP");
            });
            // Without the mend: 109 aggressive on one thread (presolve off
            // and on), and with cuts and heuristics off on three threads
            // with presolve on.
            expect_draw_optimum(run, -155.2073177, 1e-5);
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
