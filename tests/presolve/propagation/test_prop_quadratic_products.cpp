// Bound propagation through a convex quadratic constraint whose product
// term x2 x3 falls without limit on its own (x3 unbounded below, x2 able to
// be positive) while the other products' coefficient ranges summed over x3
// hide it. Its minimum once entered the residuals as a number near -2e19,
// which cancelled out of them to no precision at all, and the MIP set-up
// declared a feasible MIQCP infeasible (103).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

struct product_case {
    const char* name;
    std::vector<double> obj;
    double x1_lin;  // linear coefficient of x1 in the constraint
    // x1^2, x1 x2, x1 x3, x2^2, x2 x3, x3^2
    std::vector<double> quad;
    double rhs;
    double x2_lo, x3_up;
    double optimum;  // by the two assignments of x1, each a continuous solve
};

class PropQuadraticProducts : public ::testing::TestWithParam<product_case> {};

TEST_P(PropQuadraticProducts, AnUnboundedProductLeavesTheRowUntightened) {
    const product_case& c = GetParam();
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "products");
    const double lb[] = {-2, c.x2_lo, -ZLM_INFBOUND}, ub[] = {-1, 0.25, c.x3_up};
    const char ctype[] = {'I', 'C', 'C'};
    ASSERT_EQ(ZLMnewcols(env, lp, 3, c.obj.data(), lb, ub, ctype, nullptr), 0);
    const int qr[] = {0, 0, 0, 1, 1, 2}, qc[] = {0, 1, 2, 1, 2, 2}, li[] = {0};
    const double lv[] = {c.x1_lin};
    ASSERT_EQ(ZLMaddqconstr(env, lp, 1, 6, c.rhs, 'L', li, lv, qr, qc, c.quad.data(), nullptr), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    std::vector<double> x(3);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 2), 0);
    // The point on the model: x1 = -1 is the only assignment that fits.
    EXPECT_NEAR(x[0], -1.0, 1e-9);
    const double g = c.x1_lin * x[0] + c.quad[0] * x[0] * x[0] + c.quad[1] * x[0] * x[1] +
                     c.quad[2] * x[0] * x[2] + c.quad[3] * x[1] * x[1] + c.quad[4] * x[1] * x[2] +
                     c.quad[5] * x[2] * x[2];
    EXPECT_LE(g, c.rhs + 1e-6);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, c.obj[0] * x[0] + c.obj[1] * x[1] + c.obj[2] * x[2], 1e-6);
    EXPECT_NEAR(z, c.optimum, 1e-5 * (1 + std::abs(c.optimum)));
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PropQuadraticProducts,
    ::testing::Values(product_case{"round", {1, 1, 1}, 0.0, {1, 1, 0.25, 1, 1, 1}, 3.0, -1.5, 1.0, -2.323384397},
                      product_case{"drawn",
                                   {2.5, -0.875, -2.125},
                                   -0.125,
                                   {1.15625, 1.65625, 0.21875, 1.640625, 0.875, 1.265625},
                                   2.706517214789459,
                                   -1.625,
                                   0.875,
                                   -4.57812499}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
