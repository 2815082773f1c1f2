// The integer bound steps of the presolve rounds: bounds derived from rows,
// rounding onto the value lattice, and the closing step that fixes columns
// whose bounds have met or reports bounds crossed beyond the tolerance.
#include <cmath>
#include <vector>

#include "mip/presolve/mip_presolve.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve_fixture.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

using BoundStrengthen = PresolveTest;

small_lp two_columns(double a0, double a1, char sense, double rhs, double l0, double u0, double l1, double u1) {
    small_lp s;
    s.rows = 1;
    s.cols = 2;
    s.entries = {{0, 0, a0}, {0, 1, a1}};
    s.lb = {l0, l1};
    s.ub = {u0, u1};
    s.rhs = {rhs};
    s.sense = std::string(1, sense);
    s.ctype = "CC";
    return s;
}

TEST_F(BoundStrengthen, BoundsFromRows) {
    struct strengthen_case {
        const char* what;
        small_lp lp;
        double lb0, ub0, lb1, ub1;
    } cases[] = {
        {"x + y <= 10 over [0, 100]", two_columns(1, 1, 'L', 10, 0, 100, 0, 100), 0, 10, 0, 10},
        {"x + y >= 4, y unbounded: only y", two_columns(1, 1, 'G', 4, 0, 1, 0, 1e20), 0, 1, 3, 1e20},
        {"x - y = 1 over [0, 5] and [0, 3]", two_columns(1, -1, 'E', 1, 0, 5, 0, 3), 1, 4, 0, 3},
        {"a coefficient of 5e-10 derives nothing", two_columns(5e-10, 1, 'L', 1, 0, 100, 0, 100), 0, 100, 0, 1},
        {"two infinite terms: nothing", two_columns(1, 1, 'G', 4, 0, 1e20, 0, 1e20), 0, 1e20, 0, 1e20},
    };
    for (const strengthen_case& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* lp = build(c.lp);
        presolve_state* ps = load(lp);
        ASSERT_NE(ps, nullptr);
        pre_compute_activity_bounds(ps, pre_counter(env_));
        clk_timer timer;
        clk_timer_start(env_, &timer);
        ASSERT_EQ(mpre_bound_strengthen(env_, lp, &timer), 0);
        EXPECT_NEAR(ps->lb[0], c.lb0, 1e-9);
        EXPECT_NEAR(ps->ub[0], c.ub0, 1e-9);
        EXPECT_NEAR(ps->lb[1], c.lb1, 1e-9);
        EXPECT_NEAR(ps->ub[1], c.ub1, 1e-9);
        EXPECT_EQ(ps->bound_changes, (std::fabs(ps->lb[0] - c.lp.lb[0]) > 0) + (std::fabs(ps->ub[0] - c.lp.ub[0]) > 0) +
                                         (std::fabs(ps->lb[1] - c.lp.lb[1]) > 0) + (std::fabs(ps->ub[1] - c.lp.ub[1]) > 0));
    }
}

TEST_F(BoundStrengthen, ChainsOverRoundsUntilNothingChanges) {
    // x0 <= x1 - 1, x1 <= x2 - 1, x2 <= 5: the bound of x2 walks down the
    // chain one row per round.
    small_lp s;
    s.rows = 3;
    s.cols = 3;
    s.entries = {{0, 0, 1}, {0, 1, -1}, {1, 1, 1}, {1, 2, -1}, {2, 2, 1}};
    s.lb = {0, 0, 0};
    s.ub = {100, 100, 100};
    s.rhs = {-1, -1, 5};
    s.sense = "LLL";
    s.ctype = "III";
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    pre_compute_activity_bounds(ps, pre_counter(env_));
    clk_timer timer;
    clk_timer_start(env_, &timer);
    ASSERT_EQ(mpre_bound_strengthen(env_, lp, &timer), 0);
    EXPECT_EQ(ps->ub[2], 5);
    EXPECT_EQ(ps->ub[1], 4);
    EXPECT_EQ(ps->ub[0], 3);
    EXPECT_EQ(ps->lb[1], 1);
    EXPECT_EQ(ps->lb[2], 2);
}

TEST_F(BoundStrengthen, LatticeRoundingAndIntegerRounding) {
    small_lp s = two_columns(1, 1, 'L', 1000, 0, 6.5, 0.2, 7.7);
    s.ctype = "CI";
    zlmlp* lp = build(s);
    presolve_state* ps = load(lp);
    ASSERT_NE(ps->col_lattice, nullptr);
    double* e = mpre_lattice_data(ps->col_lattice);
    e[0] = 2.0;  // step
    e[1] = 1.0;  // offset
    ps->lb[1] = 0.2;  // the copy already rounds the bounds it loads
    ps->ub[1] = 7.7;
    pre_compute_activity_bounds(ps, pre_counter(env_));
    clk_timer timer;
    clk_timer_start(env_, &timer);
    ASSERT_EQ(mpre_round_bounds_to_lattice(env_, lp, &timer), 0);
    EXPECT_EQ(ps->lb[0], 1.0);
    EXPECT_EQ(ps->ub[0], 5.0);
    EXPECT_EQ(ps->lb[1], 1.0);
    EXPECT_EQ(ps->ub[1], 7.0);
    EXPECT_EQ(ps->bound_changes, 4);
}

TEST_F(BoundStrengthen, ClosedColumnsAreFixedAndCrossedOnesReported) {
    struct fix_case {
        const char* what;
        double coef, lb, ub;
        int status;
        bool fixed;
    } cases[] = {
        {"width 5e-11, coefficient 1", 1.0, 3.0, 3.0 + 5e-11, 0, true},
        {"width 5e-11, coefficient 10", 10.0, 3.0, 3.0 + 5e-11, 0, false},
        {"width 1e-14, coefficient 1", 1.0, 3.0, 3.0 + 1e-14, 0, true},
        // Narrower than 1e-13, but a move of 1e-8 in the row.
        {"width 1e-14, coefficient 1e6", 1e6, 3.0, 3.0 + 1e-14, 0, false},
        {"crossed within tolerance", 1.0, 3.0 + 5e-7, 3.0, 0, true},
        {"crossed beyond tolerance", 1.0, 3.0 + 2e-6, 3.0, ZLMERR_PRESLV_INF, false},
        {"open column", 1.0, 3.0, 4.0, 0, false},
    };
    for (const fix_case& c : cases) {
        SCOPED_TRACE(c.what);
        results_.clear();
        small_lp s = two_columns(c.coef, 1, 'L', 1000, 0, 10, 0, 10);
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        pre_compute_activity_bounds(ps, pre_counter(env_));
        ps->lb[0] = c.lb;
        ps->ub[0] = c.ub;
        EXPECT_EQ(mpre_fix_closed_columns(env_, ps, pre_counter(env_)), c.status);
        EXPECT_EQ(ps->col_len[0] < 0, c.fixed);
        EXPECT_EQ(results_.find("Bound infeasibility column 'x1'.") != std::string::npos,
                  c.status == ZLMERR_PRESLV_INF)
            << results_;
        if (c.fixed) {
            EXPECT_EQ(ps->rhs[0], 1000 - c.coef * c.lb);
        }
    }
}

// An infeasible row set whose derived bounds climb without end: with x3
// in [-3, 2] and x2 in [0, 2], -2 x0 - 4 x1 - 2 x3 >= 18 and 2 x0 + 5 x1 +
// 2 x2 - 2 x3 >= 2 push x1 down and the integer x0 up by about a quarter a
// round (5 and 4 times the rows leave -2 x0 + 8 x2 - 18 x3 >= 98, and the
// left side reaches at most 70). This is the sub-problem that completed a
// MIP start on a piecewise-linear model (x3 = f(x2) rewritten as rows).
small_lp climbing_rows() {
    small_lp s;
    s.rows = 2;
    s.cols = 4;
    s.entries = {{0, 0, -2}, {1, 0, 2}, {0, 1, -4}, {1, 1, 5}, {1, 2, 2}, {0, 3, -2}, {1, 3, -2}};
    s.lb = {0, -1e20, 0, -3};
    s.ub = {1e20, 1e20, 2, 2};
    s.rhs = {18, 2};
    s.sense = "GG";
    s.ctype = "ICCC";
    return s;
}

TEST_F(BoundStrengthen, AClimbOnAnInfeasibleRowSetStopsAtTheIntegerLimit) {
    zlmlp* lp = build(climbing_rows());
    presolve_state* ps = load(lp);
    ASSERT_NE(ps, nullptr);
    pre_compute_activity_bounds(ps, pre_counter(env_));
    clk_timer timer;
    clk_timer_start(env_, &timer);
    // Far more calls than the climb needs to pass 2.1e9 from 0 at a quarter
    // a round; the last ones change nothing.
    std::int64_t before = -1;
    for (int call = 0; call < 200 && ps->bound_changes != before; ++call) {
        before = ps->bound_changes;
        ASSERT_EQ(mpre_bound_strengthen(env_, lp, &timer), 0);
    }
    EXPECT_EQ(ps->bound_changes, before);
    EXPECT_GT(ps->lb[0], 1e9);
    EXPECT_LE(ps->lb[0], 2.1e9);
}

// The whole solver on the sub-problem as the start's completion met it
// (x3 = f(x2) still as its rows: x2 = x4 in [0, 2], x3 = 2 - 2.5 x4) proves
// it infeasible, where the climb once ended with x0 >= 9.4e9 and the
// search refused it (3018).
TEST(BoundStrengthenSolve, AClimbingInfeasibleMipIsProvedInfeasible) {
    small_lp s;
    s.rows = 4;
    s.cols = 5;
    s.entries = {{0, 0, -2}, {1, 0, 2}, {0, 1, -4}, {1, 1, 5}, {1, 2, 2}, {2, 2, 1},
                 {0, 3, -2}, {1, 3, -2}, {3, 3, 1}, {2, 4, -1}, {3, 4, 2.5}};
    s.lb = {0, -1e20, -1, -1e20, 0};
    s.ub = {1e20, 1e20, 2, 1e20, 2};
    s.rhs = {18, 2, 0, 2};
    s.sense = "GGEE";
    s.ctype = "ICCCC";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "climb");
    ASSERT_EQ(ZLMnewcols(env, lp, s.cols, nullptr, s.lb.data(), s.ub.data(), s.ctype.data(), nullptr), 0);
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (int i = 0; i < s.rows; ++i) {
        beg.push_back(static_cast<int>(ind.size()));
        for (const triplet& t : s.entries)
            if (t.row == i) ind.push_back(t.col), val.push_back(t.val);
    }
    ASSERT_EQ(ZLMaddrows(env, lp, 0, s.rows, static_cast<int>(ind.size()), s.rhs.data(), s.sense.data(), beg.data(),
                         ind.data(), val.data(), nullptr, nullptr),
              0);
    EXPECT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_INFEASIBLE);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
