// Whole solves through ZLMmipopt of small integer models with general
// constraints (indicators of each sense, min, max and abs), with presolve
// on and off: the optimum must match brute-force enumeration, and the
// answer must come back on the caller's columns and satisfy the general
// constraints themselves, not only the rows they were rewritten into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

using Vec = std::vector<double>;

// One general constraint: how to add it and when a point satisfies it.
struct general {
    std::function<int(ZLMENVptr, ZLMLPptr)> add;
    std::function<bool(const Vec&, double)> holds;
};

struct model {
    const char* what;
    Vec obj, lb, ub;  // every column integral, boxes small enough to enumerate
    std::vector<Vec> rows;
    std::string sense;
    Vec rhs;
    std::vector<general> gens;
    // Solved as the maximisation of -obj: the answer must come back with
    // the caller's sense.
    bool maximise = false;
};

double dot(const Vec& a, const Vec& x) {
    double s = 0;
    for (std::size_t j = 0; j < x.size(); ++j) s += a[j] * x[j];
    return s;
}

bool row_holds(double a, char sense, double rhs, double tol) {
    return (sense == 'L' && a <= rhs + tol) || (sense == 'G' && a >= rhs - tol) ||
           (sense == 'E' && std::fabs(a - rhs) <= tol);
}

bool feasible(const model& m, const Vec& x, double tol) {
    for (std::size_t j = 0; j < x.size(); ++j) {
        if (x[j] < m.lb[j] - tol || x[j] > m.ub[j] + tol) return false;
        if (std::fabs(x[j] - std::round(x[j])) > tol) return false;
    }
    for (std::size_t i = 0; i < m.rows.size(); ++i)
        if (!row_holds(dot(m.rows[i], x), m.sense[i], m.rhs[i], tol)) return false;
    return std::all_of(m.gens.begin(), m.gens.end(), [&](const general& g) { return g.holds(x, tol); });
}

bool enumerate(const model& m, double* best) {
    bool any = false;
    *best = 1e300;
    Vec x = m.lb;
    for (;;) {
        if (feasible(m, x, 1e-9)) {
            *best = std::min(*best, dot(m.obj, x));
            any = true;
        }
        std::size_t j = 0;
        while (j < x.size() && x[j] + 1 > m.ub[j] + 1e-9) x[j] = m.lb[j], ++j;
        if (j == x.size()) return any;
        x[j] += 1;
    }
}

// z (binary column, or its complement) forces a.x sense rhs.
general indicator(int z, bool complemented, const Vec& a, char sense, double rhs) {
    general g;
    g.add = [=](ZLMENVptr env, ZLMLPptr lp) {
        std::vector<int> ind;
        Vec val;
        for (std::size_t j = 0; j < a.size(); ++j)
            if (a[j] != 0) ind.push_back(static_cast<int>(j)), val.push_back(a[j]);
        return ZLMaddindconstr(env, lp, z, complemented ? 1 : 0, static_cast<int>(ind.size()), rhs, sense,
                               ind.data(), val.data(), nullptr);
    };
    g.holds = [=](const Vec& x, double tol) {
        const bool on = complemented ? x[static_cast<std::size_t>(z)] < 0.5 : x[static_cast<std::size_t>(z)] > 0.5;
        return !on || row_holds(dot(a, x), sense, rhs, tol);
    };
    return g;
}

// y = min (or max) of single columns and a constant.
general extremum(bool is_min, int y, std::vector<int> cols, double constant) {
    general g;
    g.add = [=](ZLMENVptr env, ZLMLPptr lp) {
        std::vector<int> beg;
        Vec val(cols.size(), 1.0);
        for (std::size_t k = 0; k < cols.size(); ++k) beg.push_back(static_cast<int>(k));
        const int n = static_cast<int>(cols.size());
        return is_min ? ZLMEaddminexpr(env, lp, y, n, n, beg.data(), constant, cols.data(), val.data(), nullptr)
                      : ZLMEaddmaxexpr(env, lp, y, n, n, beg.data(), constant, cols.data(), val.data(), nullptr);
    };
    g.holds = [=](const Vec& x, double tol) {
        double v = constant;
        for (int c : cols) v = is_min ? std::min(v, x[static_cast<std::size_t>(c)]) : std::max(v, x[static_cast<std::size_t>(c)]);
        return std::fabs(x[static_cast<std::size_t>(y)] - v) <= tol;
    };
    return g;
}

general absolute(int y, int x0) {
    general g;
    g.add = [=](ZLMENVptr env, ZLMLPptr lp) { return ZLMEaddabs(env, lp, y, x0, nullptr); };
    g.holds = [=](const Vec& x, double tol) {
        return std::fabs(x[static_cast<std::size_t>(y)] - std::fabs(x[static_cast<std::size_t>(x0)])) <= tol;
    };
    return g;
}

// y = f(x), f through the points (bx, by), slope 0 outside them.
general piecewise(int y, int x0, Vec bx, Vec by) {
    general g;
    g.add = [=](ZLMENVptr env, ZLMLPptr lp) {
        return ZLMaddpwl(env, lp, y, x0, 0, 0, static_cast<int>(bx.size()), bx.data(), by.data(), nullptr);
    };
    g.holds = [=](const Vec& x, double tol) {
        const double v = x[static_cast<std::size_t>(x0)];
        double f = v <= bx.front() ? by.front() : by.back();
        for (std::size_t k = 0; k + 1 < bx.size(); ++k)
            if (v >= bx[k] && v <= bx[k + 1]) f = by[k] + (by[k + 1] - by[k]) * (v - bx[k]) / (bx[k + 1] - bx[k]);
        return std::fabs(x[static_cast<std::size_t>(y)] - f) <= tol;
    };
    return g;
}

std::vector<model> cases() {
    std::vector<model> ms;
    // z = 1 forces x0 + x1 <= 1; z pays -3, the row alone lets x0 + x1 reach 3.
    ms.push_back({"indicator L", {-2, -2, -3}, {0, 0, 0}, {2, 2, 1}, {{1, 1, 0}}, "L", {3},
                  {indicator(2, false, {1, 1, 0}, 'L', 1)}});
    ms.push_back(ms.back());
    ms.back().what = "indicator L, maximised";
    ms.back().maximise = true;
    // z is fixed at 1 and its indicator contradicts the row: no solution.
    ms.push_back({"indicator against a row", {-1, -1, 0}, {0, 0, 1}, {2, 2, 1}, {{1, 1, 0}}, "G", {3},
                  {indicator(2, false, {1, 1, 0}, 'L', 1)}});
    // z = 1 forces x0 + x1 >= 3 at a cost; the reward -4 makes it worth it.
    ms.push_back({"indicator G", {1, 1, -4}, {0, 0, 0}, {3, 3, 1}, {}, "", {},
                  {indicator(2, false, {1, 1, 0}, 'G', 3)}});
    // z = 1 forces x0 - x1 = 2 while the objective pulls x1 up and x0 down.
    ms.push_back({"indicator E", {1, -2, -3}, {0, 0, 0}, {3, 3, 1}, {{1, 1, 0}}, "L", {4},
                  {indicator(2, false, {1, -1, 0}, 'E', 2)}});
    // The complement: z = 0 forces x0 + x1 <= 1, and z costs 2.
    ms.push_back({"complemented indicator", {-2, -2, 2}, {0, 0, 0}, {2, 2, 1}, {}, "", {},
                  {indicator(2, true, {1, 1, 0}, 'L', 1)}});
    // y = min(x0, x1, 2) maximised while x0 and x1 cost a little.
    ms.push_back({"min", {0.5, 0.25, -1}, {0, 0, 0}, {3, 3, 3}, {}, "", {}, {extremum(true, 2, {0, 1}, 2)}});
    // y = max(x0, x1) minimised while x0 + x1 >= 3.
    ms.push_back({"max", {0, 0, 1}, {0, 0, 0}, {3, 3, 3}, {{1, 1, 0}}, "G", {3}, {extremum(false, 2, {0, 1}, -1e20)}});
    // y = |x0| minimised while x1 - x0 >= 2 and x1 is pushed down: x0 goes negative.
    ms.push_back({"abs", {0, 2, 1}, {-3, 0, 0}, {3, 3, 3}, {{-1, 1, 0}}, "G", {2}, {absolute(2, 0)}});
    // y = f(x) with a peak at x = 2 (values 0 2 4 3 2), y wanted, x cheap.
    ms.push_back({"piecewise", {0.5, -1}, {0, 0}, {4, 4}, {}, "", {}, {piecewise(1, 0, {0, 2, 4}, {0, 4, 2})}});
    return ms;
}

class GeneralConstraintSolves : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
    }
};

TEST_P(GeneralConstraintSolves, OptimumMatchesEnumerationOnTheCallersColumns) {
    const int preind = GetParam();
    for (const model& m : cases()) {
        SCOPED_TRACE(std::string(m.what) + (preind != 0 ? ", presolve on" : ", presolve off"));
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "g");
        const int n = static_cast<int>(m.obj.size());
        const std::string types(static_cast<std::size_t>(n), 'I');
        Vec obj = m.obj;
        if (m.maximise) {
            for (double& c : obj) c = -c;
            ASSERT_EQ(ZLMchgobjsen(env, lp, -1), 0);
        }
        ASSERT_EQ(ZLMnewcols(env, lp, n, obj.data(), m.lb.data(), m.ub.data(), types.c_str(), nullptr), 0);
        for (std::size_t i = 0; i < m.rows.size(); ++i) {
            std::vector<int> ind;
            Vec val;
            for (int j = 0; j < n; ++j)
                if (m.rows[i][static_cast<std::size_t>(j)] != 0)
                    ind.push_back(j), val.push_back(m.rows[i][static_cast<std::size_t>(j)]);
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &m.rhs[i], &m.sense[i], &beg,
                                 ind.data(), val.data(), nullptr, nullptr),
                      0);
        }
        for (const general& g : m.gens) ASSERT_EQ(g.add(env, lp), 0);
        const int rows = ZLMgetnumrows(env, lp);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
        double best = 0;
        const bool any = enumerate(m, &best);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        // The rewriting happened on a copy: the caller's problem keeps its shape.
        EXPECT_EQ(ZLMgetnumcols(env, lp), n);
        EXPECT_EQ(ZLMgetnumrows(env, lp), rows);
        if (!any) {
            EXPECT_EQ(stat, ZLMMIP_INFEASIBLE);
        } else {
            EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
            double v = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &v), 0);
            EXPECT_NEAR(m.maximise ? -v : v, best, 1e-6);
            Vec x(static_cast<std::size_t>(n));
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
            EXPECT_TRUE(feasible(m, x, 1e-6));
            EXPECT_NEAR(dot(m.obj, x), best, 1e-6);
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// An indicator whose linear part lies far from its right-hand side (a
// million, with x unbounded above) has no safe big-M row: the search keeps
// it as an implication and enforces it, and the caller's problem is left as
// it was.
TEST(GeneralConstraintWideIndicator, IndicatorWithoutASafeRowIsEnforcedBySearch) {
    for (const int preind : {1, 0}) {
        SCOPED_TRACE(preind != 0 ? "presolve on" : "presolve off");
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "u");
        // b = 1 forces x >= 1e6 and pays 2e6 for it.
        const double obj[] = {1, -2e6}, lb[] = {0, 0}, ub[] = {ZLM_INFBOUND, 1};
        ASSERT_EQ(ZLMnewcols(env, lp, 2, obj, lb, ub, "IB", nullptr), 0);
        const int ind = 0;
        const double val = 1;
        ASSERT_EQ(ZLMaddindconstr(env, lp, 1, 0, 1, 1e6, 'G', &ind, &val, nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
        double v = 0, x[2] = {0, 0};
        ASSERT_EQ(ZLMgetobjval(env, lp, &v), 0);
        EXPECT_NEAR(v, -1e6, 1e-6);
        ASSERT_EQ(ZLMgetx(env, lp, x, 0, 1), 0);
        EXPECT_NEAR(x[0], 1e6, 1e-6);
        EXPECT_NEAR(x[1], 1.0, 1e-9);
        EXPECT_EQ(ZLMgetnumcols(env, lp), 2);
        EXPECT_EQ(ZLMgetnumrows(env, lp), 0);
        EXPECT_EQ(ZLMgetnumindconstrs(env, lp), 1);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

INSTANTIATE_TEST_SUITE_P(Presolve, GeneralConstraintSolves, ::testing::Values(1, 0));

}  // namespace
