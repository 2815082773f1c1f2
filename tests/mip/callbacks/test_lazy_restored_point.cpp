// A lazy-constraint callback on a model with indicator constraints: the
// search runs on a reformulation whose point is restored to the caller's
// columns before the callback sees it, and the restored point can break the
// callback's row while the relaxation, which holds that row already,
// satisfies it. Such a point is no solution: the search must not take it as
// its incumbent, whatever road (heuristic or node) offers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// min -3 x2 + 2 x3 + 5 x4 + 2 x5 + 5 x6 - 4 x8 - 2 x9 over two rows and
// three indicators; the row c3 reaches the search only through the
// callback. Its optimum, by enumeration, is 4.
const char* const kModel = R"(Minimize
 obj: 0 x1 - 3 x2 + 2 x3 + 5 x4 + 2 x5 + 5 x6 + 0 x7 - 4 x8 - 2 x9
Subject To
 c1: - x1 + 4 x5 - 2 x6 - 4 x9 <= -10.5
 c2: - 4 x2 - 3 x5 + 3 x7 + 3 x8 - 4 x9 >= -11.25
 i1: x7 = 0 -> - 2 x2 + 5 x3 + 3 x5 - 5 x6  = -31
 i2: x8 = 0 -> - x1 + 3 x2 + 2 x3 + 3 x4 + 5 x5 >= 10.25
 i3: x9 = 1 -> 4 x2 - 5 x3 - 4 x5 + 4 x6 <= 29
Bounds
-1 <= x1 <= 2
 0 <= x2 <= 3
-1 <= x3 <= 2
 0 <= x4 <= 5
 0 <= x5 <= 3
 0 <= x6 <= 7
 0 <= x7 <= 1
 0 <= x8 <= 1
 0 <= x9 <= 1
Binaries
 x7 x8 x9
Generals
 x1 x2 x3
End
)";

// c3: - 3 x1 + 5 x2 - 5 x4 + 5 x5 + 2 x7 + 2 x8 <= -2.75
const std::vector<int> kLazyInd = {0, 1, 3, 4, 6, 7};
const std::vector<double> kLazyVal = {-3, 5, -5, 5, 2, 2};
constexpr double kLazyRhs = -2.75;
constexpr double kOptimum = 4.0;

double lazy_activity(const std::vector<double>& x) {
    double s = 0;
    for (std::size_t k = 0; k < kLazyInd.size(); ++k) s += kLazyVal[k] * x[static_cast<std::size_t>(kLazyInd[k])];
    return s;
}

int add_lazy_row(ZLMCENVptr env, void* cbdata, int wherefrom, void*, int* action) {
    *action = ZLM_CALLBACK_DEFAULT;
    std::vector<double> x(9);
    if (ZLMgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, 8) != 0) return 1;
    if (lazy_activity(x) <= kLazyRhs + 1e-6) return 0;
    return ZLMcutcallbackadd(env, cbdata, wherefrom, static_cast<int>(kLazyInd.size()), kLazyRhs, 'L',
                             kLazyInd.data(), kLazyVal.data(), ZLM_USECUT_FORCE);
}

struct lazy_case {
    const char* name;
    int presolve;
    int parallel_mode;
};

class LazyRestoredPoint : public ::testing::TestWithParam<lazy_case> {};

TEST_P(LazyRestoredPoint, IncumbentHoldsTheCallbacksRow) {
    const lazy_case& c = GetParam();
    const std::string path = ::testing::TempDir() + "lazy_restored_" + c.name + ".lp";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kModel, f);
    std::fclose(f);
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "lazy");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    // The columns stand in the order x1 .. x9, as the callback's row reads them.
    ASSERT_EQ(ZLMgetnumcols(env, lp), 9);
    char name[8];
    char* names[1] = {nullptr};
    int surplus = 0;
    ASSERT_EQ(ZLMgetcolname(env, lp, names, name, sizeof name, &surplus, 6, 6), 0);
    ASSERT_STREQ(names[0], "x7");
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_MIPCBREDLP, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, c.presolve), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PARALLELMODE, c.parallel_mode), 0);
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_TILIM, 20.0), 0);
    ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env, add_lazy_row, nullptr), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    std::vector<double> x(9);
    double z = 0;
    if (ZLMgetx(env, lp, x.data(), 0, 8) == 0 && ZLMgetobjval(env, lp, &z) == 0) {
        // Whatever the status, a point the search hands back holds the row.
        EXPECT_LE(lazy_activity(x), kLazyRhs + 1e-6) << "status " << stat << ", objective " << z;
        EXPECT_GE(z, kOptimum - 1e-6) << "status " << stat;
        if (stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) {
            EXPECT_NEAR(z, kOptimum, 1e-6);
        }
    } else {
        EXPECT_NE(stat, ZLMMIP_OPTIMAL);
        EXPECT_NE(stat, ZLMMIP_OPTIMAL_TOL);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Settings, LazyRestoredPoint,
                         ::testing::Values(lazy_case{"defaults", 1, 0}, lazy_case{"presolve_off", 0, 0},
                                           lazy_case{"opportunistic", 1, -1}),
                         [](const ::testing::TestParamInfo<lazy_case>& i) { return std::string(i.param.name); });

}  // namespace
