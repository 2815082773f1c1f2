// A lazy-constraint callback without stored lazy rows: a problem presolve
// solves by itself is searched as it is, so that the callback sees the
// point, but in the form the search reads, the form presolve off gives it
// too (range columns, the switch binaries of semi-continuous and
// semi-integer columns). Searched without its switches, a semi-continuous
// column kept its lower bound, the root relaxation was infeasible and a
// model whose optimum is 8 was called infeasible. A reduced problem left
// without columns is a point presolve made by itself as well: its search
// offered that point without a call to the callback, and a model the
// callback's row makes infeasible was called optimal at -10.
#include <gtest/gtest.h>

#include <cmath>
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

// Five columns, x4 semi-continuous in [2, 6] and x5 semi-integer in
// [1, 3]; the last row reaches the search only through the callback. Every
// point with x4 on breaks the third row: the optimum, 8, has x4 off.
rmip semicontinuous_model() {
    rmip m;
    m.kind = rmip_kind::semicontinuous;
    m.obj = {1, 3, 3, 5, 1};
    m.lb = {-1, 0, -2, 2, 1};
    m.ub = {2, 1, 2, 6, 3};
    m.type = "IBCSN";
    m.rows = {row({2, -4, 2, 0, 2}, 'G', 8), row({-2, -2, 0, 0, -2}, 'E', -4), row({0, -3, -1, 3, -5}, 'L', -14),
              row({-3, 5, 4, 0, -1}, 'G', 8)};
    return m;
}

// Eight columns, three rows (the last through the callback) and two
// indicators: with the last row the model is infeasible, without it presolve
// fixes every column at a point worth -10 that breaks the row by 12.
rmip indicators_model() {
    rmip m;
    m.kind = rmip_kind::indicators;
    m.obj = {-4, -2, 2, 2, -3, 3, -5, -1};
    m.lb = {0, 0, -1, -2, 0, 0, 0, 0};
    m.ub = {1, 3, 2, 3, 5, 3, 1, 1};
    m.type = "BIICCCBB";
    m.rows = {row({3, 1, 2, 0, 0, 1, -4, 3}, 'L', 1), row({3, 0, 1, -3, -4, 0, -3, -1}, 'E', 8),
              row({3, 0, -5, 5, 1, -4, 0, 0}, 'L', -14)};
    m.indicators = {{6, 0, row({-1, 0, -1, 3, 0, -4, 0, 0}, 'L', -16)},
                    {7, 1, row({0, 0, 0, 4, -5, -2, 0, 0}, 'G', -17)}};
    return m;
}

// The indicators draw 4 of seed 9538 (mip_random_validity, kind 2): six
// columns, four rows (the last through the callback) and one indicator.
// Presolve fixes every column, at the optimum 6.25 (0 1 1.75 0 0 1); the
// user's indicator is a general constraint, which the driver did not count
// as structure only the reformulated copy holds, so the search ran on the
// problem as it was, where no node relaxation held the indicator: the root
// stayed one infeasibility short, no branch removed it, and the search
// ended 110 (no solution) on 1 to 4 threads.
rmip single_indicator_model() {
    rmip m;
    m.kind = rmip_kind::indicators;
    m.obj = {-4, -3, 3, -5, 1, 4};
    m.lb = {0, 0, -2, 0, 0, 0};
    m.ub = {1, 1, 3, 6, 3, 1};
    m.type = "BBCCCB";
    m.rows = {row({3, -4, 1, -1, 0, -4}, 'E', -6.25), row({-2, 0, -2, 5, 0, 0}, 'L', -2.5),
              row({-2, 0, 0, -5, -2, -2}, 'G', -2), row({-5, -1, -2, -2, 0, 4}, 'L', 1.5)};
    m.indicators = {{5, 0, row({0, 5, 0, 2, -5, 0}, 'L', 8)}};
    return m;
}

struct driver_case {
    const char* name;
    rmip (*model)();
    bool feasible;
    double optimum;
};

class PresolveDriverLazyCallback : public ::testing::TestWithParam<driver_case> {};

TEST_P(PresolveDriverLazyCallback, PointSolvedByPresolveMeetsTheCallback) {
    const driver_case& c = GetParam();
    const rmip m = c.model();
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    const rmip_optimum ref = rmip_enumerate(env, m);
    ZLMcloseZELMO(&env);
    ASSERT_TRUE(ref.fault.empty()) << ref.fault;
    ASSERT_EQ(ref.feasible, c.feasible);
    if (c.feasible) {
        ASSERT_NEAR(ref.value, c.optimum, 1e-9);
    }
    int settings = 0;
    for (const rmip_setting& s : rmip_more_settings()) {
        if (s.callbacks != rmip_callbacks::lazy) continue;
        ++settings;
        for (const int threads : {1, 2, 4}) {
            SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(threads) + " threads");
            const rmip_answer a = rmip_solve(m, s, threads, &ref);
            EXPECT_EQ(rmip_judge(m, ref, a), "");
            if (c.feasible) {
                EXPECT_TRUE(a.stat == ZLMMIP_OPTIMAL || a.stat == ZLMMIP_OPTIMAL_TOL) << "status " << a.stat;
                EXPECT_NEAR(a.objective, c.optimum, 1e-6);
            } else {
                EXPECT_EQ(a.stat, ZLMMIP_INFEASIBLE);
            }
        }
    }
    EXPECT_EQ(settings, 3);
}

INSTANTIATE_TEST_SUITE_P(Models, PresolveDriverLazyCallback,
                         ::testing::Values(driver_case{"semicontinuous", semicontinuous_model, true, 8.0},
                                           driver_case{"indicators", indicators_model, false, 0.0},
                                           driver_case{"indicator", single_indicator_model, true, 6.25}),
                         [](const ::testing::TestParamInfo<driver_case>& i) { return std::string(i.param.name); });

}  // namespace
