// The final check's repair on a MIQCP whose quadratic constraints keep
// products over continuous columns once its integers are fixed: the
// constraints stay quadratic on the repair's problem, which the barrier
// solves.
//
// Presolve fixes x1 = 2 from c1, which leaves q5 linear and q2 a bound on
// x2, and aggregates x2 away: the reduced problem bounds x7 instead. The
// search's point left x7 4.2e-7 below that bound, within the LP's
// tolerance; carried back through c3 and c5 (x7 moves by 0.21875 per unit
// of x2) it put x2 1.9e-6 past its bound and q2 8.7e-6 over its side of
// 8.554, where 8.55e-6 is allowed. The run ended "optimal with unscaled
// infeasibilities" at 12.28298884 with nothing left to decide: the
// continuous problem of x1 = 2 has its optimum at 12.28299133, on the cones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

using namespace zelmo::miptest;

namespace {

constexpr const char* kModel = R"(Minimize
 obj: - 0.375 x1 + 1.125 x2 + 1.75 x5 + 1.125 x6 + x8
Subject To
 c1: 0.125 x1  = 0.25
 c2: - 0.125 x1 + 1.5 x2 >= -5.977614477060786
 c3: 1.375 x1 + 0.125 x2 - x3  = -0.75
 c4: - 0.125 x1 - x4  = 0.875
 c5: 0.625 x1 + 1.75 x3 - x7  = 0.25
 q1: - 1.875 x2 + [ 0.875 x1 ^2 ] <= 10.09490859312053
 q2: [ 0.625 x1 ^2 + 0.875 x2 ^2 ] <= 8.55402271969863
 q3: [ x3 ^2 + x4 ^2 - x6 * x5 ] <= 0
 q4: [ x7 ^2 - x8 ^2 ] <= 0
 q5: [ x2 * x1 ] <= -4.165584190304486
Bounds
 1 <= x1 <= 4
 -Inf <= x2 <= -0.625
      x3 Free
      x4 Free
      x7 Free
Generals
 x1
End
)";
// By active-set enumeration of the continuous problem at x1 = 2, the only
// integer c1 admits.
constexpr double kOptimum = 12.28299133;

// A side's room: the feasibility tolerance times its size or its largest
// term, whichever is larger.
bool within(double activity, double side, char sense, double size) {
    const double t = 1e-6 * std::max({1.0, std::fabs(side), size});
    return sense == 'L' ? activity <= side + t : sense == 'G' ? activity >= side - t : std::fabs(activity - side) <= t;
}

// Whether x (indexed x1 .. x8 as v[1] .. v[8]) holds every row, quadratic
// constraint, bound and the integrality of x1 as the model states them.
bool holds(const std::vector<double>& v) {
    auto x = [&](int j) { return v[static_cast<std::size_t>(j)]; };
    auto big = [](std::initializer_list<double> terms) {
        double m = 0;
        for (double t : terms) m = std::max(m, std::fabs(t));
        return m;
    };
    if (!(x(1) >= 1 - 1e-6 && x(1) <= 4 + 1e-6 && std::fabs(x(1) - std::round(x(1))) <= 1e-5)) return false;
    if (!(x(2) <= -0.625 + 1e-6 && x(5) >= -1e-6 && x(6) >= -1e-6 && x(8) >= -1e-6)) return false;
    const double q1a = -1.875 * x(2), q1b = 0.875 * x(1) * x(1);
    const double q2a = 0.625 * x(1) * x(1), q2b = 0.875 * x(2) * x(2);
    const double q3a = x(3) * x(3), q3b = x(4) * x(4), q3c = -x(6) * x(5);
    const double q4a = x(7) * x(7), q4b = -x(8) * x(8);
    return within(0.125 * x(1), 0.25, 'E', 0) && within(-0.125 * x(1) + 1.5 * x(2), -5.977614477060786, 'G', 0) &&
           within(1.375 * x(1) + 0.125 * x(2) - x(3), -0.75, 'E', 0) && within(-0.125 * x(1) - x(4), 0.875, 'E', 0) &&
           within(0.625 * x(1) + 1.75 * x(3) - x(7), 0.25, 'E', 0) &&
           within(q1a + q1b, 10.09490859312053, 'L', big({q1a, q1b})) &&
           within(q2a + q2b, 8.55402271969863, 'L', big({q2a, q2b})) &&
           within(q3a + q3b + q3c, 0, 'L', big({q3a, q3b, q3c})) && within(q4a + q4b, 0, 'L', big({q4a, q4b})) &&
           within(x(2) * x(1), -4.165584190304486, 'L', 0);
}

TEST(FinalCheckCones, AnEllipsoidMissedThroughAnAggregatedBoundIsRepairedOnTheCones) {
    const std::string file = write_model_text("final_check_cones.lp", kModel);
    for (int threads : {1, 2}) {
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMLPptr lp = read_case_file(env, file, "LP");
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << threads << " threads, status " << stat;
        std::vector<double> v(9, 0.0);
        for (int j = 1; j <= 8; ++j) {
            const std::string name = "x" + std::to_string(j);
            int k = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, name.c_str(), &k), 0);
            ASSERT_EQ(ZLMgetx(env, lp, &v[static_cast<std::size_t>(j)], k, k), 0);
        }
        EXPECT_TRUE(holds(v)) << threads << " threads, x2 = " << v[2];
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, kOptimum, 1e-6 * (1 + kOptimum)) << threads << " threads";
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
