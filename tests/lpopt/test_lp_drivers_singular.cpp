// A simplex run that ends on a basis it cannot keep regular decides nothing
// about the problem: the LP driver finishes the solve another way, and the
// caller gets the problem's status, not the error of the basis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lp_model_check.hpp"
#include "lpopt/drawn_lp.hpp"

namespace {

bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

struct singular_case {
    const char* name;
    int pricing;  // ZLM_PARAM_DPRIIND
    int perturb;  // ZLM_PARAM_PERIND
    int presolve;
};

class LpDriverSingular : public lptest::env_lp_test, public ::testing::WithParamInterface<singular_case> {};

// etamacro with its objective held 1e-3 of its optimum below it: the dual
// simplex at these settings meets a singular basis after its pivots again
// and again until the singularity limit (on the reduced problem, or on the
// problem itself), and the call ended with error 1256 and no status. The
// problem is infeasible; when the dual simplex proves it, its certificate
// holds.
TEST_P(LpDriverSingular, CutBelowTheOptimumEndsInfeasible) {
    const singular_case& c = GetParam();
    const std::string path = lptest::netlib("etamacro");
    if (!readable(path)) GTEST_SKIP() << "needs ../shared/data/netlib";
    const double z = lptest::known_optima().at("etamacro");
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    lptest::add_objective_cut(env_, lp_, z - 1e-3 * std::fabs(z));
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, c.pricing), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PERIND, c.perturb), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, c.presolve), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
    if (ZLMgetmethod(env_, lp_) == ZLM_ALG_DUAL) {
        lptest::expect_dual_farkas_proves(env_, lp_);
    }
}

INSTANTIATE_TEST_SUITE_P(Etamacro, LpDriverSingular,
                         ::testing::Values(singular_case{"standard_presolved", ZLM_DPRIIND_FULL, 0, 1},
                                           singular_case{"perturbed", ZLM_DPRIIND_AUTO, 1, 0},
                                           singular_case{"perturbed_presolved", ZLM_DPRIIND_AUTO, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });


// An enumeration LP of random MIPs of every kind (1600/229), at tolerances
// of 1e-9 and the default scaling: row 1 holds -1e6 x1 beside 1e-7 x2 with
// x1 boxed in [0, 4e-6]. Scaled, the dual simplex met singular bases after
// its pivots again and again and handed over to the primal simplex, which
// met them too from the slack basis until the singularity limit: the call
// ended with error 1256, with presolve and without. Unscaled, both roads
// find the optimum 6 (x0 at 5, x1 at its bound, x2 at 0).
const lptest::drawn_col kBoxedCols[] = {
    {5, 0, 5, {{1, -2}, {2, -4}, {3, 1}}},
    {-4000000, 0, 3.9999999999999998e-06, {{1, -1000000}, {2, 4}}},
    {-5, 0, 2, {{0, -1}, {1, 9.9999999999999995e-08}, {2, 3}, {3, -1}}},
    {3, 1, 3, {{0, -1}, {2, -1}}},
    {2, -100, 100, {{0, 2}, {1, -4}, {2, 1}, {3, 1}, {4, 1}}},
};
const char kBoxedSense[] = "GLLLE";
const double kBoxedRhs[] = {-8, -2, 21, 6, -3};
const double kBoxedRng[] = {0, 0, 0, 0, 0};
constexpr double kBoxedOptimum = 6.0;

struct boxed_road {
    const char* name;
    int (*run)(ZLMENVptr, ZLMLPptr);
};
const boxed_road kBoxedRoads[] = {
    {"lpopt", [](ZLMENVptr e, ZLMLPptr l) { return ZLMlpopt(e, l); }},
    {"primal", [](ZLMENVptr e, ZLMLPptr l) { return ZLMprimopt(e, l); }},
    {"dual", [](ZLMENVptr e, ZLMLPptr l) { return ZLMdualopt(e, l); }},
};

using LpDriverSingularScaled = lptest::env_lp_test;

TEST_F(LpDriverSingularScaled, SingularScaledRunIsSolvedUnscaled) {
    ZLMsetdblparam(env_, ZLM_PARAM_EPRHS, 1e-9);
    ZLMsetdblparam(env_, ZLM_PARAM_EPOPT, 1e-9);
    for (int presolve = 0; presolve < 2; ++presolve) {
        for (const boxed_road& r : kBoxedRoads) {
            SCOPED_TRACE(std::string(r.name) + (presolve ? "" : " without presolve"));
            ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve);
            ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kBoxedCols, kBoxedSense, kBoxedRhs, kBoxedRng), 0);
            // Without the mend: error 1256 from ZLMlpopt and ZLMdualopt
            // (both presolve settings) and from ZLMprimopt without presolve.
            ASSERT_EQ(r.run(env_, lp_), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            double obj = 0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            EXPECT_NEAR(obj, kBoxedOptimum, 1e-6);
            const lptest::lp_model_data model(env_, lp_);
            std::vector<double> x(model.n);
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, model.n - 1), 0);
            EXPECT_LE(model.row_violation(x), 1e-9);
            EXPECT_LE(model.bound_violation(x), 1e-9);
            EXPECT_LE(lptest::reduced_cost_miss(env_, lp_, model, x), 1e-6);
        }
    }
}

}  // namespace
