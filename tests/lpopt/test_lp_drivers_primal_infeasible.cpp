// The primal simplex's "infeasible" is where its first phase stopped, with
// no certificate: unscaled, the model below (entries from 1e-12 to 7e4) has
// an optimum, yet the first phase stalled at a sum of infeasibilities of
// 2e-6 and the run answered 3. The answer now goes on with the dual simplex
// from that basis and comes back optimal, its point on the model's rows;
// a model infeasible by a clear margin still ends 3, the dual's claim
// proved by its certificate. Both the primal simplex and the network road
// that finishes with it are held so.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr const char* kStalledPhaseOne = R"(Minimize
 obj: - 38.999999018 x1 - 25.9999996 x2 + 14.3500000006 x3 + 35 x4 + 24662.8 x5
      + 13.9999995 x8 - 0.1997626600000002 x9 + 18.8012 x10 - 39.6500045 x11
      + 30 x12 - 12 x13 - 8.019999999873999 x14 + 35 x15 - 39 x17
      - 0.9990000000000001 x18 - 816.8 x23 + 2.80005999982 x24 + 3 x25
Subject To
 c3:  - 8 x3 + 2 x8 + 4 x11 - 6 x12 + 0.0001 x24  = 36.9996
 c4:  - 8 x2 + 4 x8 - 3 x17 - 8 x23  = -5
 c5:  900 x9 - 100 x10 - 100 x11 + 200 x24 >= 6435
 c7:  4e-11 x14 - 6e-11 x24 >= 6.1e-10
 c8:  9e-7 x1 + 4e-7 x2  = 0.000007
 c14: 3 x3 - 7 x5 - 7 x9 - 0.0006000000000000001 x10 + 6 x13  = 12.0024
 c15: - 4 x3 - 7 x4 + 70 x5 - 0.0002 x18 <= -133.9994
 c19: 0.02 x14  = 0.06
 c25: - 5e-12 x4 + x9 - 9 x12 + x15 - 3 x23 - 2 x25  = 58.99991000001
 c27: 3.0000000000000004e-9 x1 - 6.999999999999999e-11 x3 + 0.2 x5 - 4 x10
      - 1e-12 x14  = 15.600000017787
 c29: - 20000 x1 - 20000 x10 + 50000 x11 + 70000 x14 - 40000 x18 <= 619500
Bounds
 2 <= x1 <= 6
 4 <= x2 <= 5
-4 <= x3 <= 3
 -Inf <= x4 <= -2
      x5 >= -4
      x8 = 5
 4 <= x9 <= 7
-4 <= x10 <= 2
 4 <= x11 <= 6
      x12 Free
      x13 = 4
      x14 Free
 4 <= x15 <= 9
      x17 = 3
-3 <= x18 <= 4
      x23 >= -2
      x24 Free
      x25 >= -2
End
)";

// The same model with c8 asking 9 x1 + 4 x2 = 100, which x1 <= 6 and
// x2 <= 5 keep at 74 at most: infeasible by a clear margin.
std::string infeasible_text() {
    std::string t = kStalledPhaseOne;
    const std::string from = " c8:  9e-7 x1 + 4e-7 x2  = 0.000007";
    const std::size_t at = t.find(from);
    if (at != std::string::npos) t.replace(at, from.size(), " c8:  9 x1 + 4 x2  = 100");
    return t;
}

struct road_case {
    const char* name;
    bool network;
    bool infeasible;
};

class PrimalInfeasibleClaim : public ::testing::TestWithParam<road_case> {};

struct answer {
    int status = 0;
    double value = 0.0;
};

answer solve(const std::string& text, int road, bool check_point) {
    answer out;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    EXPECT_NE(env, nullptr);
    if (env == nullptr) return out;
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    const std::string path = "/tmp/zelmo_primal_claim_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return out;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "primal_claim");
    EXPECT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    // 0: dual simplex, 1: primal simplex, 2: network road finished by the primal.
    const int rc = road == 0 ? ZLMdualopt(env, lp) : road == 1 ? ZLMprimopt(env, lp) : ZLMhybnetopt(env, lp, 'p');
    EXPECT_EQ(rc, 0);
    out.status = ZLMgetstat(env, lp);
    if (out.status == ZLM_STAT_OPTIMAL) {
        ZLMgetobjval(env, lp, &out.value);
        if (check_point) {
            const lptest::lp_model_data data(env, lp);
            std::vector<double> x(data.n);
            EXPECT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
            EXPECT_LE(data.row_violation(x), 1e-6);
            EXPECT_LE(data.bound_violation(x), 1e-6);
        }
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return out;
}

TEST_P(PrimalInfeasibleClaim, StandsOnlyWhereTheModelHasNoPoint) {
    const road_case& c = GetParam();
    const std::string text = c.infeasible ? infeasible_text() : std::string(kStalledPhaseOne);
    const answer dual = solve(text, 0, true);
    const answer primal = solve(text, c.network ? 2 : 1, true);
    if (c.infeasible) {
        EXPECT_EQ(dual.status, ZLM_STAT_INFEASIBLE);
        EXPECT_EQ(primal.status, ZLM_STAT_INFEASIBLE);
        return;
    }
    ASSERT_EQ(dual.status, ZLM_STAT_OPTIMAL);
    // Without the mend: 3.
    ASSERT_EQ(primal.status, ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(primal.value, dual.value, 1e-6 * (1.0 + std::fabs(dual.value)));
}

INSTANTIATE_TEST_SUITE_P(Roads, PrimalInfeasibleClaim,
                         ::testing::Values(road_case{"Primal", false, false}, road_case{"Network", true, false},
                                           road_case{"PrimalInfeasible", false, true},
                                           road_case{"NetworkInfeasible", true, true}),
                         [](const ::testing::TestParamInfo<road_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmo::test
