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
        const rmip_answer a = rmip_solve(m, s, 1, &ref);
        EXPECT_EQ(rmip_judge(m, ref, a), "") << s.name;
        if (c.feasible) {
            EXPECT_TRUE(a.stat == ZLMMIP_OPTIMAL || a.stat == ZLMMIP_OPTIMAL_TOL) << s.name << ": status " << a.stat;
        } else {
            EXPECT_EQ(a.stat, ZLMMIP_INFEASIBLE) << s.name;
        }
    }
    EXPECT_EQ(settings, 3);
}

INSTANTIATE_TEST_SUITE_P(Models, PresolveDriverLazyCallback,
                         ::testing::Values(driver_case{"semicontinuous", semicontinuous_model, true, 8.0},
                                           driver_case{"indicators", indicators_model, false, 0.0}),
                         [](const ::testing::TestParamInfo<driver_case>& i) { return std::string(i.param.name); });

}  // namespace
