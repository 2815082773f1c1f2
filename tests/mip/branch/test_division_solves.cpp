// Whole solves through ZLMmipopt (once the tree search is switched on) of
// small models that need the special divisions: SOS1 and SOS2 sets, an
// indicator constraint and a long set-partitioning row in chain order,
// each against brute-force enumeration of status and optimum, with the
// incumbent checked for bounds, rows and the set conditions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "division_fixture.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::divtest {
namespace {

// One instance feeds both the solver and the enumeration. Rows are dense, with one coefficient per
// column, and rows, sense and rhs are parallel, as are sets and set_types. The bounds also span
// the enumerated box, so they must be finite and small.
struct model {
    const char* what;
    Vec obj, lb, ub;
    std::string types;
    std::vector<Vec> rows;
    std::string sense;
    Vec rhs;
    std::vector<std::vector<int>> sets;  // members in weight order
    std::string set_types;
    // Indicator: column z, value 1 forces a.x <= b.
    int ind_col = -1;
    // Dense like the rows, and read only when ind_col is not negative.
    Vec ind_row;
    double ind_rhs = 0;
};

// nz collects positions within the set, not column numbers, because SOS2 adjacency follows the
// member order. Nonzeros at positions 1 and 2 pass type '2'; positions 1 and 3 fail. The 1e-6 zero
// threshold is fixed and does not follow the caller's tol.
bool sets_hold(const model& m, const Vec& x) {
    for (std::size_t k = 0; k < m.sets.size(); ++k) {
        std::vector<int> nz;
        for (std::size_t p = 0; p < m.sets[k].size(); ++p)
            if (std::fabs(x[static_cast<std::size_t>(m.sets[k][p])]) > 1e-6) nz.push_back(static_cast<int>(p));
        if (m.set_types[k] == '1' && nz.size() > 1) return false;
        if (m.set_types[k] == '2' && (nz.size() > 2 || (nz.size() == 2 && nz[1] != nz[0] + 1))) return false;
    }
    return true;
}

// Shared by the enumeration (tol 1e-9) and the check of the solver's point (tol 1e-6), so both
// sides apply the same definition of the model.
bool feasible(const model& m, const Vec& x, double tol) {
    for (std::size_t j = 0; j < x.size(); ++j) {
        if (x[j] < m.lb[j] - tol || x[j] > m.ub[j] + tol) return false;
        if (m.types[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > tol) return false;
    }
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        double a = 0;
        for (std::size_t j = 0; j < x.size(); ++j) a += m.rows[i][j] * x[j];
        if ((m.sense[i] == 'L' && a > m.rhs[i] + tol) || (m.sense[i] == 'G' && a < m.rhs[i] - tol) ||
            (m.sense[i] == 'E' && std::fabs(a - m.rhs[i]) > tol))
            return false;
    }
    // Comparing with 0.5 lets a solver value such as 0.9999999 count as one. At zero the
    // indicator's row does not apply.
    if (m.ind_col >= 0 && x[static_cast<std::size_t>(m.ind_col)] > 0.5) {
        double a = 0;
        for (std::size_t j = 0; j < x.size(); ++j) a += m.ind_row[j] * x[j];
        if (a > m.ind_rhs + tol) return false;
    }
    return sets_hold(m, x);
}

// Minimum over the integer points of the box (all columns integral here).
bool enumerate(const model& m, double* best) {
    // Without a feasible point *best stays 1e300, so the caller has to look at the returned flag
    // first. Ties need no care, since the optimum's value is compared and not the point.
    bool any = false;
    *best = 1e300;
    for (const Vec& x : box_points(m.lb, m.ub, [&](const Vec& p) { return feasible(m, p, 1e-9); })) {
        double v = 0;
        for (std::size_t j = 0; j < x.size(); ++j) v += m.obj[j] * x[j];
        if (v < *best) *best = v;
        any = true;
    }
    return any;
}

class DivisionSolves : public ::testing::Test {
protected:
    // Runs once the tree search is switched on for ZLMmipopt.
    void SetUp() override {
    }

    // Builds the model through the public calls, columns first because rows, sets and the
    // indicator refer to them by index. A failed ASSERT leaves just this function, so the caller's
    // loop goes on to the next model.
    void solve_and_check(const model& m) {
        SCOPED_TRACE(m.what);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "m");
        const int n = static_cast<int>(m.obj.size());
        ASSERT_EQ(ZLMnewcols(env, lp, n, m.obj.data(), m.lb.data(), m.ub.data(), m.types.c_str(), nullptr), 0);
        for (std::size_t i = 0; i < m.rows.size(); ++i) {
            std::vector<int> ind;
            Vec val;
            for (int j = 0; j < n; ++j)
                if (m.rows[i][j] != 0) ind.push_back(j), val.push_back(m.rows[i][j]);
            // Rows are added one at a time, so the single start offset is 0.
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &m.rhs[i], &m.sense[i], &beg,
                                 ind.data(), val.data(), nullptr, nullptr),
                      0);
        }
        for (std::size_t k = 0; k < m.sets.size(); ++k) {
            const int beg = 0;
            Vec w;
            // Weights 1, 2, 3 and so on make the solver's weight order equal the list order that
            // sets_hold uses for adjacency.
            for (std::size_t p = 0; p < m.sets[k].size(); ++p) w.push_back(static_cast<double>(p + 1));
            ASSERT_EQ(ZLMaddsos(env, lp, 1, static_cast<int>(m.sets[k].size()), &m.set_types[k], &beg,
                                m.sets[k].data(), w.data(), nullptr),
                      0);
        }
        if (m.ind_col >= 0) {
            std::vector<int> ind;
            Vec val;
            for (int j = 0; j < n; ++j)
                if (m.ind_row[j] != 0) ind.push_back(j), val.push_back(m.ind_row[j]);
            // The 0 after the column means not complemented: the row is enforced when the column
            // is 1, matching the test in feasible.
            ASSERT_EQ(ZLMaddindconstr(env, lp, m.ind_col, 0, static_cast<int>(ind.size()), m.ind_rhs, 'L',
                                      ind.data(), val.data(), nullptr),
                      0);
        }
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        double best = 0;
        const bool any = enumerate(m, &best);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        if (!any) {
            EXPECT_EQ(stat, ZLMMIP_INFEASIBLE);
        } else {
            // Both statuses are accepted because a solve may stop within the gap tolerance; the
            // objective must still agree to 1e-6.
            EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
            double v = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &v), 0);
            EXPECT_NEAR(v, best, 1e-6);
            Vec x(static_cast<std::size_t>(n));
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
            // Checked apart from the objective, so a right value reported with an infeasible point
            // still fails.
            EXPECT_TRUE(feasible(m, x, 1e-6));
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
};

TEST_F(DivisionSolves, SetsIndicatorsAndPartitionRowsAgainstEnumeration) {
    // The sets change the optimum in the first two models. SOS1: x0 = 2 gives -6, while x0 = 2
    // with x1 = 1 would satisfy the rows at -8. SOS2: members 3 and 4 give -6, while 1, 3 and 4
    // together would give -9.
    std::vector<model> models;
    // SOS1 over four integers that the rows want to spread.
    models.push_back({"SOS1", {-3, -2, -4, -1}, {0, 0, 0, 0}, {2, 2, 2, 2}, "IIII",
                      {{1, 1, 1, 1}, {2, 1, 3, 1}}, "LL", {3, 5}, {{0, 1, 2, 3}}, "1", -1, {}, 0});
    // SOS2: at most two adjacent members nonzero.
    models.push_back({"SOS2", {-2, -3, -1, -4, -2}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, "IIIII",
                      {{1, 1, 1, 1, 1}}, "L", {3}, {{0, 1, 2, 3, 4}}, "2", -1, {}, 0});
    // Indicator: z = 1 forces x0 + x1 <= 1; z pays -3.
    {
        // With z = 1 the best is -2 - 3 = -5; with z = 0 the row allows x0 + x1 = 3 and -6, which
        // is the optimum. Ignoring the indicator would give -9.
        model m{"indicator", {-2, -2, -3}, {0, 0, 0}, {2, 2, 1}, "IIB", {{1, 1, 0}}, "L", {3}, {}, "", -1, {}, 0};
        m.ind_col = 2;
        m.ind_row = {1, 1, 0};
        m.ind_rhs = 1;
        models.push_back(m);
    }
    // A chain-ordered partition row of ten binaries with an integer side.
    {
        const int n = 11;
        model m{"partition row", Vec(n, 0.0), Vec(n, 0.0), Vec(n, 1.0), std::string(10, 'B') + "I", {}, "", {},
                {}, "", -1, {}, 0};
        // Multiplying by 7 modulo 10 permutes 0 to 9, so the costs are distinct and jump along the
        // chain: -4.5, 2.5, -0.5, -3.5 and so on.
        for (int j = 0; j < 10; ++j) m.obj[j] = (j * 7) % 10 - 4.5;
        m.obj[10] = 1.0;
        m.ub[10] = 5;
        Vec row(n, 0.0);
        for (int j = 0; j < 10; ++j) row[j] = 1.0;
        // The three containers grow together, so index i keeps describing one row.
        m.rows.push_back(row), m.sense += 'E', m.rhs.push_back(1.0);
        // Nine rows link neighbours: x[j] + x[j+1] - 0.5 * x[10] <= 1. As the partition row
        // permits a single one, they hold with x[10] = 0, and the optimum is x[0] = 1 at -4.5.
        for (int j = 0; j + 1 < 10; ++j) {
            Vec r(n, 0.0);
            r[j] = r[j + 1] = 1.0;
            r[10] = -0.5;
            m.rows.push_back(r), m.sense += 'L', m.rhs.push_back(1.0);
        }
        models.push_back(m);
    }
    for (const model& m : models) solve_and_check(m);
}

}  // namespace
}  // namespace zelmo::divtest
