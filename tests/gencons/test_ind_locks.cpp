// The rewrite of indicator constraints drops a direction of an implication
// whose indicator nothing else minds, and repairs a point afterwards by
// moving the indicator. A lazy-constraint callback's row is something else
// that minds: it is not in the matrix whose locks the rewrite counts. On
// these models the callback's row holds the indicator on the side the
// repair moves it to, so the repaired point broke the row at every node
// while the relaxation, which held the row already, kept offering the
// point; the search ended 109 at the optimum instead of proving it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/random_mip_validity.hpp"

namespace {

using namespace zelmo::miptest;

rmip_row row(std::vector<double> a, char sense, double rhs) {
    rmip_row r;
    r.a = std::move(a);
    r.sense = sense;
    r.rhs = rhs;
    return r;
}

// Nine columns, three rows (the last one reaches the search only through
// the callback) and three indicators; the optimum is 4.
rmip nine_columns() {
    rmip m;
    m.kind = rmip_kind::indicators;
    m.obj = {0, -3, 2, 5, 2, 5, 0, -4, -2};
    m.lb = {-1, 0, -1, 0, 0, 0, 0, 0, 0};
    m.ub = {2, 3, 2, 5, 3, 7, 1, 1, 1};
    m.type = "IIICCCBBB";
    m.rows = {row({-1, 0, 0, 0, 4, -2, 0, 0, -4}, 'L', -10.5), row({0, -4, 0, 0, -3, 0, 3, 3, -4}, 'G', -11.25),
              row({-3, 5, 0, -5, 5, 0, 2, 2, 0}, 'L', -2.75)};
    m.indicators = {{6, 1, row({0, -2, 5, 0, 3, -5, 0, 0, 0}, 'E', -31)},
                    {7, 1, row({-1, 3, 2, 3, 5, 0, 0, 0, 0}, 'G', 10.25)},
                    {8, 0, row({0, 4, -5, 0, -4, 4, 0, 0, 0}, 'L', 29)}};
    return m;
}

// Six columns, two rows (the last through the callback) and one
// indicator; the optimum is -40/3.
rmip six_columns() {
    rmip m;
    m.kind = rmip_kind::indicators;
    m.obj = {-1, -3, 5, -1, 4, 0};
    m.lb = {0, 0, 0, 0, 0, 0};
    m.ub = {3, 3, 5, 6, 7, 1};
    m.type = "IICCCB";
    m.rows = {row({0, -3, -5, -3, -5, 3}, 'G', -57.75), row({3, -4, -1, -2, -3, 5}, 'L', -20.25)};
    m.indicators = {{5, 1, row({0, 1, -5, 0, -4, 0}, 'L', -29)}};
    return m;
}

struct locks_case {
    const char* name;
    rmip (*model)();
    double optimum;
};

class IndicatorDropsUnderLazyCallback : public ::testing::TestWithParam<locks_case> {};

TEST_P(IndicatorDropsUnderLazyCallback, SearchProvesTheOptimum) {
    const locks_case& c = GetParam();
    const rmip m = c.model();
    int status = 0;
    ZLMENVptr lp_env = ZLMopenZELMO(&status);
    ASSERT_NE(lp_env, nullptr);
    const rmip_optimum ref = rmip_enumerate(lp_env, m);
    ZLMcloseZELMO(&lp_env);
    ASSERT_TRUE(ref.fault.empty()) << ref.fault;
    ASSERT_TRUE(ref.feasible);
    ASSERT_NEAR(ref.value, c.optimum, 1e-9);
    int settings = 0;
    for (const rmip_setting& s : rmip_more_settings()) {
        if (s.callbacks != rmip_callbacks::lazy) continue;
        ++settings;
        const rmip_answer a = rmip_solve(m, s, 1, &ref);
        // Optimal status, the enumerated value, a point that holds every
        // row (the callback's too) and every indicator.
        EXPECT_EQ(rmip_judge(m, ref, a), "") << s.name;
        EXPECT_TRUE(a.stat == ZLMMIP_OPTIMAL || a.stat == ZLMMIP_OPTIMAL_TOL) << s.name << ": status " << a.stat;
    }
    EXPECT_EQ(settings, 3);
}

INSTANTIATE_TEST_SUITE_P(Models, IndicatorDropsUnderLazyCallback,
                         ::testing::Values(locks_case{"nine_columns", nine_columns, 4.0},
                                           locks_case{"six_columns", six_columns, -40.0 / 3.0}),
                         [](const ::testing::TestParamInfo<locks_case>& i) { return std::string(i.param.name); });

}  // namespace
