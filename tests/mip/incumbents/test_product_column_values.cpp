// A MIQP whose presolve writes products of binaries with bounded columns as
// columns of their own, held by envelope rows that meet the product only
// where the binary is exactly 0 or 1. A relaxation point with its binaries
// inside the integrality tolerance (1.7e-6 short of 1) sits on the
// envelopes below its products and looks better in the searched problem
// than on the model: taken at that value it replaced the optimum found
// before it, and the search ended optimal above the optimum with its best
// bound there, a bound no solution holds. Each draw's answer is checked on
// the model as read, its objective recomputed from the coefficients, and
// its bound against the optimum the enumeration of the integer assignments
// gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace {

struct product_case {
    const char* name;
    const char* model;
    double optimum;  // by enumeration of the integer assignments, each a QP solved by its active sets
};

// Random draw 268 of MIQP seed 10428: presolve linearises x1 x4 and x1 x5
// once probing has bounded x5.
const char kDraw268[] =
    "Minimize\n"
    " obj: - 1.375 x1 - 0.5 x2 + 2.25 x3 + 2.5 x4 + 1.125 x5 + [ 6.640625 x1 ^2\n"
    "      - 4.5 x1 * x2 + 8.90625 x1 * x4 + 3.28125 x1 * x5 + 5.953125 x2 ^2\n"
    "      - 1.21875 x2 * x3 + 0.1875 x2 * x4 - 0.9375 x2 * x5 + 4.546875 x3 ^2\n"
    "      - 0.28125 x3 * x4 + 0.9375 x3 * x5 + 4.96875 x4 ^2 + 2.40625 x4 * x5\n"
    "      + 2.578125 x5 ^2 ] / 2\n"
    "Subject To\n"
    " c1: - 1.625 x1 - 0.5 x2 - 2.25 x3 - 2.625 x4 <= -2.1332369424115365\n"
    " c2: 0.375 x1 - 2.625 x2 + 2 x3 + 0.25 x5 <= -1.5285619734943872\n"
    " c3: 2.125 x3 + 2 x4 - 2.875 x5 <= -2.45926708315035\n"
    "Bounds\n"
    " 0 <= x1 <= 1\n 0 <= x2 <= 1\n -1.875 <= x3 <= 1.375\n 0 <= x4 <= 2\n x5 Free\n"
    "Binaries\n x1 x2\n"
    "End\n";

// Random draw 397 of MIQP seed 9958, maximised, with general integers: its
// answer, and its bound with it, lay 2.2e-6 below the optimum by the same
// road.
const char kDraw397[] =
    "Maximize\n"
    " obj: 2 x1 - 1.125 x2 + 2.375 x3 - 0.75 x4 + 2.5 x5 + [ - 2.640625 x1 ^2\n"
    "      - 6.09375 x1 * x2 - 4.875 x1 * x3 + 4.46875 x1 * x4 - 6.546875 x2 ^2\n"
    "      - 5.21875 x2 * x3 + 6.25 x2 * x4 + 1.375 x2 * x5 - 3.90625 x3 ^2\n"
    "      + 2.375 x3 * x4 - 0.03125 x3 * x5 - 3.65625 x4 ^2 + 2.875 x4 * x5\n"
    "      - 4.015625 x5 ^2 ] / 2\n"
    "Subject To\n"
    " c1: - 1.375 x2 + 1.125 x3 + 2 x4 <= 0.057587656563035106\n"
    " c2: 0.375 x1 - 0.375 x2 + 1.75 x4 + 0.875 x5 - x6  = -4.502171122052562\n"
    " c3: 1.875 x1 - 2.625 x3 - 2.375 x5 <= -3.38737611979595\n"
    " c4: - 0.375 x3 + 1.625 x5 <= -1.777306909614716\n"
    "Bounds\n"
    " 0 <= x1 <= 2\n -2 <= x2 <= 1\n 0.5 <= x3 <= 2.875\n -2.75 <= x4 <= -1.375\n -2.75 <= x5 <= 0.375\n"
    " 0 <= x6 <= 1.9131381320679557\n"
    "Generals\n x1 x2\n"
    "End\n";

const product_case kCases[] = {
    {"draw_10428_268", kDraw268, 5.099529149},
    {"draw_9958_397", kDraw397, -1.917078139},
};

// c'x + offset + x'Qx / 2 from the model's coefficients.
double model_objective(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x) {
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> c(n);
    double offset = 0;
    EXPECT_EQ(ZLMgetobj(env, lp, c.data(), 0, n - 1), 0);
    EXPECT_EQ(ZLMgetobjoffset(env, lp, &offset), 0);
    int nz = 0, surplus = 0;
    std::vector<int> beg(n);
    ZLMgetquad(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
    std::vector<int> ind(static_cast<std::size_t>(std::max(-surplus, 1)));
    std::vector<double> val(ind.size());
    EXPECT_EQ(ZLMgetquad(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1), 0);
    double v = offset;
    for (int j = 0; j < n; ++j) {
        v += c[j] * x[j];
        const int end = j + 1 < n ? beg[j + 1] : nz;
        for (int p = beg[j]; p < end; ++p) v += 0.5 * x[j] * val[p] * x[ind[p]];
    }
    return v;
}

class ProductColumnValues : public ::testing::TestWithParam<product_case> {};

TEST_P(ProductColumnValues, PresolvedSearchEndsAtTheOptimumWithItsBoundShortOfIt) {
    const product_case& c = GetParam();
    for (const int threads : {1, 2}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, threads), 0);
        // Gaps closed all but fully: the search must prove the optimum, not
        // a point within 1e-4 of it.
        ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9), 0);
        ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9), 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, c.name);
        ASSERT_EQ(ZLMEreadcopyprob(env, lp, "draw.lp", c.model, static_cast<ZLMLONG>(std::strlen(c.model)), "LP"),
                  0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        const double sense = ZLMgetobjsen(env, lp);
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const zelmo::miptest::mip_answer a = zelmo::miptest::mip_check_answer(env, lp, x);
        EXPECT_TRUE(a.ok) << a.fault;
        double z = 0, bound = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetbestobjval(env, lp, &bound), 0);
        EXPECT_NEAR(model_objective(env, lp, x), z, 1e-9 * (1.0 + std::fabs(z)));
        // The optimum is printed to ten digits; the faults were 1e-5 and
        // 2e-6 away from it.
        const double slack = 1e-8 * (1.0 + std::fabs(c.optimum));
        EXPECT_GE(sense * z, sense * c.optimum - slack) << "a point past the optimum";
        EXPECT_LE(sense * bound, sense * c.optimum + slack) << "a bound past the optimum";
        EXPECT_NEAR(z, c.optimum, slack);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// A node's point with a binary inside the tolerance is worth more on the
// model than its node's bound: closing the node on it closed off the
// points between the two, the optimum among them. Draw 268, heuristics
// off so that nodes alone find points: under a cutoff of 5.09953, between
// the optimum and such a point's value, the search called the model
// infeasible; under 5.09954 on two threads it stored a point at 5.0995336
// (searched at 5.0995282) and reported it optimal with its bound there.
TEST(ProductColumnNodes, ANodeWorthLessThanItsBoundIsNotClosedOnItsPoint) {
    const double optimum = kCases[0].optimum;
    const double slack = 1e-8 * (1.0 + std::fabs(optimum));
    for (const double cutoff : {5.09953, 5.09954}) {
        for (const int threads : {1, 2, 3}) {
            SCOPED_TRACE("cutoff " + std::to_string(cutoff) + ", threads " + std::to_string(threads));
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_EQ(status, 0);
            ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, threads), 0);
            ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9), 0);
            ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9), 0);
            ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_CUTUP, cutoff), 0);
            ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1), 0);
            ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_RINSHEUR, -1), 0);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "draw_10428_268");
            ASSERT_EQ(ZLMEreadcopyprob(env, lp, "draw.lp", kDraw268, static_cast<ZLMLONG>(std::strlen(kDraw268)),
                                       "LP"),
                      0);
            ASSERT_EQ(ZLMmipopt(env, lp), 0);
            const int stat = ZLMgetstat(env, lp);
            ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
            std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
            const zelmo::miptest::mip_answer a = zelmo::miptest::mip_check_answer(env, lp, x);
            EXPECT_TRUE(a.ok) << a.fault;
            double z = 0, bound = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
            ASSERT_EQ(ZLMgetbestobjval(env, lp, &bound), 0);
            EXPECT_NEAR(model_objective(env, lp, x), z, 1e-9 * (1.0 + std::fabs(z)));
            EXPECT_NEAR(z, optimum, slack);
            EXPECT_LE(bound, optimum + slack) << "a bound past the optimum";
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Draws, ProductColumnValues, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<product_case>& i) { return std::string(i.param.name); });

}  // namespace
