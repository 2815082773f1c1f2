// The objective grid: the lattice the objective of an optimal solution of
// every subtree lies on, and its use for the incumbent cutoff; the
// searches it prunes keep the optimum found by enumeration.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"

namespace zelmo::miptest {
namespace {

class ObjectiveGrid : public MipTest {
protected:
    struct row {
        std::vector<double> coef;
        char sense;
        double rhs;
    };
    // Columns of the given types and costs, in [lb, ub] (binaries [0, 1]),
    // and the rows.
    mip_solve_state* build(const std::string& types, const std::vector<double>& cost, const std::vector<row>& rows,
                           double lb = 0, double ub = 10, int fixed_column = -1, double fixed_value = 0) {
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "g");
        const int n = static_cast<int>(types.size());
        std::vector<double> l(n, lb), u(n, ub);
        for (int j = 0; j < n; ++j)
            if (types[j] == 'B') l[j] = 0, u[j] = 1;
        if (fixed_column >= 0) l[fixed_column] = u[fixed_column] = fixed_value;
        EXPECT_EQ(ZLMnewcols(env_, lp_, n, cost.data(), l.data(), u.data(), types.c_str(), nullptr), 0);
        for (const row& r : rows) add_row(r);
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        if (raw()->mip == nullptr) { EXPECT_EQ(mip_ext_create(raw_env(), raw()), 0); }
        EXPECT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        return raw()->mip->solve_state;
    }
    void add_row(const row& r) {
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < static_cast<int>(r.coef.size()); ++j)
            if (r.coef[j] != 0) ind.push_back(j), val.push_back(r.coef[j]);
        const int beg = 0;
        EXPECT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &r.rhs, &r.sense, &beg, ind.data(),
                             val.data(), nullptr, nullptr),
                  0);
    }
};

TEST_F(ObjectiveGrid, StepFromTheColumnsThatMoveTheObjective) {
    struct tcase {
        const char* name;
        std::string types;
        std::vector<double> cost;
        std::vector<row> rows;
        double step;
    };
    const tcase cases[] = {
        {"integer costs share their divisor", "IIB", {4, 6, 10}, {{{1, 1, 1}, 'L', 9}}, 2},
        {"halves", "II", {0.5, 1.5}, {{{1, 1}, 'L', 9}}, 0.5},
        {"an irrational cost gives none", "II", {1, M_PI}, {{{1, 1}, 'L', 9}}, 0},
        {"a free continuous cost column gives none", "IC", {1, 1}, {{{1, 2}, 'G', 3.5}}, 0},
        // y = 7 - 2 x1 - 3 x2 in every solution.
        {"a continuous column an equality row forces", "IIC", {0, 0, 3}, {{{2, 3, 1}, 'E', 7}}, 3},
        // The equality row's ratio 1/2 leaves y fractional.
        {"a fractional ratio forces nothing", "IIC", {0, 0, 3}, {{{1, 3, 2}, 'E', 7}}, 0},
        // d >= x1 + 2 x2 - 1 and d >= 3 - x1: d stops at integers.
        {"a column pushed onto integral stops", "IIC", {1, 1, 1}, {{{-1, -2, 1}, 'G', -1}, {{1, 0, 1}, 'G', 3}}, 1},
        // The same column with a stop at 0.5.
        {"a fractional stop", "IIC", {1, 1, 1}, {{{-1, -2, 1}, 'G', -0.5}}, 0},
        // d >= s, d >= t, s - t = 5 - 3 x1 - 4 x2: the continuous part is
        // totally unimodular, d = |5 - 3 x1 - 4 x2| is integral.
        {"an absolute deviation", "IICCC",
         {0, 0, 1, 0, 0},
         {{{3, 4, 0, 1, -1}, 'E', 5}, {{0, 0, 1, -1, 0}, 'G', 0}, {{0, 0, 1, 0, -1}, 'G', 0}},
         1},
        // Three continuous columns in one row break the two-set test.
        {"three continuous columns in a row", "ICCC",
         {0, 1, 0, 0},
         {{{3, 0, 1, -1}, 'E', 5}, {{0, 1, -1, -1}, 'G', 0}},
         0},
        // y2 forced by the equality row lets y1 stop at 2 y2.
        {"a stop on a forced column", "ICC", {0, 1, 0}, {{{3, 0, 1}, 'E', 5}, {{0, 1, -2}, 'G', 0}}, 1},
        // Coefficients 1 and -2 on a free continuous pair: neither rule holds.
        {"unequal continuous coefficients", "ICC", {0, 1, 0}, {{{0, 1, -2}, 'G', 0}, {{1, 0, 1}, 'L', 5}}, 0},
    };
    for (const tcase& t : cases) {
        SCOPED_TRACE(t.name);
        mip_solve_state* s = build(t.types, t.cost, t.rows);
        double step = -1, base = -1;
        ASSERT_EQ(bc_objective_grid(raw_env(), raw(), s, &step, &base), 0);
        EXPECT_DOUBLE_EQ(step, t.step);
        if (t.step > 0) {
            EXPECT_DOUBLE_EQ(base, 0);
        }
    }
}

TEST_F(ObjectiveGrid, FixedContinuousCostMovesTheOriginAndTheCutoffFollows) {
    // 2 x1 + 2 x2 + 0.5 y with y fixed at 3: objective values 1.5 + 2k.
    mip_solve_state* s = build("IIC", {2, 2, 0.5}, {{{1, 1, 0}, 'L', 9}}, 0, 10, 2, 3);
    double step = 0, base = 0;
    ASSERT_EQ(bc_objective_grid(raw_env(), raw(), s, &step, &base), 0);
    EXPECT_DOUBLE_EQ(step, 2);
    EXPECT_DOUBLE_EQ(base, 1.5);

    // An incumbent of 9.5 stored before the grid: the cutoff moves down to
    // the next lattice point, 7.5, plus the integrality allowance.
    incumbent_store* store = s->incumbents;
    inc_store_word(store->current->objective, 9.5);
    inc_store_word(store->current->incumbent_cutoff, inc_cutoff_rule(store, 9.5));
    EXPECT_GT(inc_get_incumbent_cutoff(store), 9.4);
    ASSERT_EQ(bc_apply_objective_grid(raw_env(), raw(), s), 0);
    EXPECT_NEAR(inc_get_incumbent_cutoff(store), 7.5 + std::max(1e-6, store->int_tol), 1e-12);
}

// Small models of the shapes the grid admits, solved to optimality, against
// the optimum of an enumeration of the integer columns (the continuous
// columns then take their cheapest values, found by the same enumeration
// over their integral range).
TEST_F(ObjectiveGrid, SearchesWithTheGridKeepTheEnumeratedOptimum) {
    std::mt19937 rng(107);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Binaries x0..x5; per pair of deviation rows r: s_r - t_r =
        // b_r - a_r x; d >= s_r, d >= t_r; minimise d + cost x (integral).
        const int nx = 6, nr = 3;
        std::uniform_int_distribution<int> coef(1, 9), small(0, 3);
        std::vector<std::vector<int>> a(nr, std::vector<int>(nx));
        std::vector<int> b(nr), cx(nx);
        for (int r = 0; r < nr; ++r) {
            for (int j = 0; j < nx; ++j) a[r][j] = coef(rng);
            b[r] = 5 * nx / 2 + small(rng);
        }
        for (int j = 0; j < nx; ++j) cx[j] = small(rng);
        // Columns: x (nx), d, then s_r, t_r.
        std::string types(nx, 'B');
        types += std::string(1 + 2 * nr, 'C');
        std::vector<double> cost(types.size(), 0);
        for (int j = 0; j < nx; ++j) cost[j] = cx[j];
        cost[nx] = 1;
        std::vector<row> rows;
        const int n = static_cast<int>(types.size());
        for (int r = 0; r < nr; ++r) {
            row e{std::vector<double>(n, 0), 'E', static_cast<double>(b[r])};
            for (int j = 0; j < nx; ++j) e.coef[j] = a[r][j];
            e.coef[nx + 1 + 2 * r] = 1;
            e.coef[nx + 2 + 2 * r] = -1;
            rows.push_back(e);
            for (int k = 1; k <= 2; ++k) {
                row g{std::vector<double>(n, 0), 'G', 0};
                g.coef[nx] = 1;
                g.coef[nx + k + 2 * r] = -1;
                rows.push_back(g);
            }
        }
        build(types, cost, rows, 0, 1e20);
        double step = 0, base = 0;
        ASSERT_EQ(bc_objective_grid(raw_env(), raw(), raw()->mip->solve_state, &step, &base), 0);
        EXPECT_DOUBLE_EQ(step, 1);

        double best = 1e30;
        for (int mask = 0; mask < (1 << nx); ++mask) {
            double dev = 0, lin = 0;
            for (int r = 0; r < nr; ++r) {
                int v = b[r];
                for (int j = 0; j < nx; ++j) v -= ((mask >> j) & 1) * a[r][j];
                dev = std::max(dev, static_cast<double>(std::abs(v)));
            }
            for (int j = 0; j < nx; ++j) lin += ((mask >> j) & 1) * cx[j];
            best = std::min(best, dev + lin);
        }
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        const int stat = ZLMgetstat(env_, lp_);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double obj = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, best, 1e-6);
        // The point itself satisfies the rows and gives the objective.
        std::vector<double> x(n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        double recomputed = 0;
        for (int j = 0; j < n; ++j) recomputed += cost[j] * x[j];
        EXPECT_NEAR(recomputed, obj, 1e-6);
        for (const row& r : rows) {
            double act = 0;
            for (int j = 0; j < n; ++j) act += r.coef[j] * x[j];
            if (r.sense == 'E') {
                EXPECT_NEAR(act, r.rhs, 1e-6);
            } else {
                EXPECT_GE(act, r.rhs - 1e-6);
            }
        }
        for (int j = 0; j < nx; ++j) EXPECT_NEAR(x[j], std::round(x[j]), 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
