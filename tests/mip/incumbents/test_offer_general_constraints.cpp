// A problem with a piecewise-linear constraint is searched through its
// rewritten copy, where the constraint is rows and a binary of big
// coefficients. A node's point with that binary a hair off 1, inside the
// integrality tolerance, carried back to the caller's columns, leaves the
// result off its function; after a populate, a point of that kind, dropped
// from the caller's pool as it should be, turned the answer into
// "feasible" though the pool held the same assignment on the function;
// the incumbent callback was offered such a point (worth -0.87518, better
// than the optimum -0.875).
//
// min -x2 + 5 x4 over c1..c3, x1 binary, x2 integer in [-1, 2],
// x5 = f(x4) with slope -1.5 left of (0, -1) and 5/3 right of it; the
// optimum -0.875 at x1 = 1, x2 = -1, x3 = 1.9375, x4 = -0.375,
// x5 = -0.4375, where c1 and c3 are both tight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

double f(double t) { return t <= 0 ? -1 - 1.5 * t : -1 + 5.0 / 3.0 * t; }

// The first way x (x1..x5) fails the model, empty when it holds: rows and
// bounds to 1e-6 of their size, integrality to 1e-5, the piecewise-linear
// constraint to 1e-5.
std::string violation(const double* x) {
    const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4];
    auto tol = [](double size) { return 1e-6 * std::max(1.0, size); };
    if (5 * x1 + 3 * x2 - 5 * x3 + 4 * x4 + 3 * x5 < -10.5 - tol(10.5 + 5 * std::fabs(x3))) return "c1";
    if (x1 + 5 * x2 - 3 * x4 - 3 * x5 > -1 + tol(5 + 3 * std::fabs(x4) + 3 * std::fabs(x5))) return "c2";
    if (-3 * x3 - 5 * x4 - x5 > -3.5 + tol(3.5 + 3 * std::fabs(x3))) return "c3";
    if (std::fabs(x1 - std::round(x1)) > 1e-5 || std::fabs(x2 - std::round(x2)) > 1e-5) return "integrality";
    if (x1 < -1e-6 || x1 > 1 + 1e-6 || x2 < -1 - 1e-6 || x2 > 2 + 1e-6 || x3 < -1e-6 || x3 > 3 + 1e-6 ||
        x4 < -2 - 1e-6 || x4 > 3 + 1e-6)
        return "bounds";
    if (std::fabs(x5 - f(x4)) > 1e-5 * std::max(1.0, std::fabs(f(x4)))) return "piecewise-linear constraint";
    return "";
}

struct offers {
    int calls = 0;
    std::string fault;
};

int incumbent(ZLMCENVptr, void*, int, void* handle, double objval, double* x, int* isfeas, int* action) {
    auto* o = static_cast<offers*>(handle);
    ++o->calls;
    const std::string v = violation(x);
    if (o->fault.empty() && !v.empty())
        o->fault = "offered " + std::to_string(objval) + " at a point that violates " + v;
    if (o->fault.empty() && objval < -0.875 - 1e-5)
        o->fault = "offered " + std::to_string(objval) + ", better than the optimum";
    *isfeas = 1;
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

int build(ZLMENVptr env, ZLMLPptr lp) {
    const double obj[] = {0, -1, 0, 5, 0};
    const double lb[] = {0, -1, 0, -2, -20}, ub[] = {1, 2, 3, 3, 20};
    const char types[] = {'B', 'I', 'C', 'C', 'C'};
    if (int rc = ZLMnewcols(env, lp, 5, obj, lb, ub, types, nullptr); rc != 0) return rc;
    const double rhs[] = {-10.5, -1, -3.5};
    const char sense[] = {'G', 'L', 'L'};
    const int beg[] = {0, 5, 9};
    const int ind[] = {0, 1, 2, 3, 4, 0, 1, 3, 4, 2, 3, 4};
    const double val[] = {5, 3, -5, 4, 3, 1, 5, -3, -3, -3, -5, -1};
    if (int rc = ZLMaddrows(env, lp, 0, 3, 12, rhs, sense, beg, ind, val, nullptr, nullptr); rc != 0) return rc;
    const double bx[] = {-2, 0, 3}, by[] = {2, -1, 4};
    return ZLMaddpwl(env, lp, 4, 3, -1.5, 5.0 / 3.0, 3, bx, by, nullptr);
}

// The node's point, its binary a hair off 1, is settled before the
// callback sees it: the result put on f of its argument, the rewriting's
// columns filled in again, and the point shown only once it holds.
TEST(OfferGeneralConstraints, TheIncumbentCallbackSeesOnlyPointsOfTheModel) {
    for (const int presolve : {1, 0}) {
        for (const int reduced : {0, 1}) {
            SCOPED_TRACE(std::string(presolve != 0 ? "presolve on" : "presolve off") +
                         (reduced != 0 ? ", reduced space" : ", caller's space"));
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_EQ(status, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            ZLMsetintparam(env, ZLM_PARAM_PREIND, presolve);
            ZLMsetintparam(env, ZLM_PARAM_MIPCBREDLP, reduced);
            offers seen;
            ASSERT_EQ(ZLMsetincumbentcallbackfunc(env, incumbent, &seen), 0);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "pwl");
            ASSERT_EQ(build(env, lp), 0);
            ASSERT_EQ(ZLMmipopt(env, lp), 0);
            EXPECT_GE(seen.calls, 1);
            // In the reduced space the callback sees the searched problem's
            // own columns, which hold its rows: only the caller's space
            // reads the constraint as y = f(x).
            if (reduced == 0 || presolve == 0) {
                EXPECT_EQ(seen.fault, "");
            }
            EXPECT_TRUE(ZLMgetstat(env, lp) == ZLMMIP_OPTIMAL || ZLMgetstat(env, lp) == ZLMMIP_OPTIMAL_TOL)
                << ZLMgetstat(env, lp);
            double z = 0;
            std::vector<double> x(5);
            ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 4), 0);
            EXPECT_NEAR(z, -0.875, 1e-5);
            EXPECT_EQ(violation(x.data()), "");
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
}

TEST(OfferGeneralConstraints, PopulateKeepsItsClaimWhenADroppedPointsAssignmentIsHeld) {
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetintparam(env, ZLM_PARAM_SOLNPOOLINTENSITY, 4);
        ZLMsetintparam(env, ZLM_PARAM_POPULATELIM, 1000);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "pwl");
        ASSERT_EQ(build(env, lp), 0);
        ASSERT_EQ(ZLMpopulate(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL_POPULATED || stat == ZLMMIP_OPTIMAL_POPULATED_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, -0.875, 1e-5);
        const int count = ZLMgetsolnpoolnumsolns(env, lp);
        EXPECT_GE(count, 1);
        for (int k = 0; k < count; ++k) {
            std::vector<double> x(5);
            ASSERT_EQ(ZLMgetsolnpoolx(env, lp, k, x.data(), 0, 4), 0);
            EXPECT_EQ(violation(x.data()), "") << "pool solution " << k;
            double v = 0;
            ASSERT_EQ(ZLMgetsolnpoolobjval(env, lp, k, &v), 0);
            // Held to the model within its tolerances (above), a pool
            // point may gain what they allow: x4 a few 1e-6 along its
            // piece is worth 5 times that.
            EXPECT_GE(v, -0.875 - 1e-4) << "pool solution " << k;
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace

// A node's point the settling cannot make one of the model, every integer
// column on its value, is what the node's rows give: a result 2.1e-6 off
// f where 2e-6 is allowed beside an equation through it, and no repair
// for the quadratic objective. Dividing such a node (nothing is left to
// divide) ended the search unsolved short of the optimum -30.104167; it
// goes to the store, the callback is shown it as it stands, and the search
// ends optimal.
//
// min 3 x1 - x2 + x3 + 2 x4 - 5 x5 + x6 - 4 x7 - 4 x8 + (3 x2^2 + 2 x3^2) / 2
// over x1, x3, x4 integer, x2 binary, x8 = f(x7) with slope -1 left of
// (-1, 0) and 2 right of it.
namespace fixed_leaf {

double f(double t) { return t <= -1 ? -1 - t : 2 * (t + 1); }

std::string violation(const double* x) {
    auto tol = [](double size) { return 1e-6 * std::max(1.0, size); };
    const double a = 2 * x[2] + 3 * x[3] + 2 * x[4] + x[6] + 4 * x[7];
    const double b = 3 * x[0] - 2 * x[1] + 3 * x[4] - 3 * x[6];
    const double c = 4 * x[0] - 3 * x[1] + x[3] + 3 * x[6];
    const double e = -2 * x[0] + 4 * x[1] - 3 * x[2] + 1e-7 * x[4] - x[5] + 4 * x[6] - 4 * x[7];
    if (x[3] < -2 - tol(2) || x[3] > 2 + tol(2)) return "c1";
    if (a < 3 - tol(3)) return "c2";
    if (b > 0.5 + tol(0.5)) return "c3";
    if (c < -18 - tol(18)) return "c4";
    if (std::fabs(e - 6.25000025) > tol(6.25)) return "c5";
    for (const int j : {0, 1, 2, 3})
        if (std::fabs(x[j] - std::round(x[j])) > 1e-5) return "integrality";
    const double lb[] = {-3, 0, 0, -1e30, 0, -2, -2, -20}, ub[] = {-1, 1, 3, 1e30, 5, 5, 0, 20};
    for (int j = 0; j < 8; ++j)
        if (x[j] < lb[j] - tol(lb[j]) || x[j] > ub[j] + tol(ub[j])) return "bounds";
    if (std::fabs(x[7] - f(x[6])) > 1e-5 * std::max(1.0, std::fabs(f(x[6])))) return "piecewise-linear constraint";
    return "";
}

struct offers {
    int calls = 0;
    std::string fault;
};

int incumbent(ZLMCENVptr, void*, int, void* handle, double objval, double* x, int* isfeas, int* action) {
    auto* o = static_cast<offers*>(handle);
    ++o->calls;
    if (const std::string v = violation(x); o->fault.empty() && !v.empty())
        o->fault = "offered " + std::to_string(objval) + " at a point that violates " + v;
    *isfeas = 1;
    *action = ZLM_CALLBACK_DEFAULT;
    return 0;
}

int build(ZLMENVptr env, ZLMLPptr lp) {
    const double obj[] = {3, -1, 1, 2, -5, 1, -4, -4};
    const double lb[] = {-3, 0, 0, -ZLM_INFBOUND, 0, -2, -2, -20};
    const double ub[] = {-1, 1, 3, ZLM_INFBOUND, 5, 5, 0, 20};
    const char types[] = {'I', 'B', 'I', 'I', 'C', 'C', 'C', 'C'};
    if (int rc = ZLMnewcols(env, lp, 8, obj, lb, ub, types, nullptr); rc != 0) return rc;
    const double rhs[] = {-2, 3, 0.5, -18, 6.25000025};
    const char sense[] = {'R', 'G', 'L', 'G', 'E'};
    const int beg[] = {0, 1, 6, 10, 14};
    const int ind[] = {3, 2, 3, 4, 6, 7, 0, 1, 4, 6, 0, 1, 3, 6, 0, 1, 2, 4, 5, 6, 7};
    const double val[] = {1, 2, 3, 2, 1, 4, 3, -2, 3, -3, 4, -3, 1, 3, -2, 4, -3, 1e-7, -1, 4, -4};
    if (int rc = ZLMaddrows(env, lp, 0, 5, 21, rhs, sense, beg, ind, val, nullptr, nullptr); rc != 0) return rc;
    const int row = 0;
    const double range = 4;
    if (int rc = ZLMchgrngval(env, lp, 1, &row, &range); rc != 0) return rc;
    if (int rc = ZLMchgqpcoef(env, lp, 1, 1, 3); rc != 0) return rc;
    if (int rc = ZLMchgqpcoef(env, lp, 2, 2, 2); rc != 0) return rc;
    const double bx[] = {-1}, by[] = {0};
    return ZLMaddpwl(env, lp, 7, 6, -1, 2, 1, bx, by, nullptr);
}

}  // namespace fixed_leaf

TEST(OfferGeneralConstraints, ALeafWhosePointNoSettlingHoldsEndsTheSearchOptimal) {
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "incumbent callback" : "no callback");
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        ZLMsetintparam(env, ZLM_PARAM_MIPCBREDLP, 0);
        fixed_leaf::offers seen;
        if (watched) {
            ASSERT_EQ(ZLMsetincumbentcallbackfunc(env, fixed_leaf::incumbent, &seen), 0);
        }
        ZLMLPptr lp = ZLMcreateprob(env, &status, "leaf");
        ASSERT_EQ(fixed_leaf::build(env, lp), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_TRUE(ZLMgetstat(env, lp) == ZLMMIP_OPTIMAL || ZLMgetstat(env, lp) == ZLMMIP_OPTIMAL_TOL)
            << ZLMgetstat(env, lp);
        double z = 0;
        std::vector<double> x(8);
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 7), 0);
        EXPECT_NEAR(z, -30.104167, 1e-5);
        EXPECT_EQ(fixed_leaf::violation(x.data()), "");
        EXPECT_EQ(seen.fault, "");
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}
