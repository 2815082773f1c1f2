// The integer bound steps of the presolve rounds: bounds derived from rows,
// rounding onto the value lattice, and the closing step that fixes columns
// whose bounds have met or reports bounds crossed beyond the tolerance.
#include <cmath>

#include "mip/presolve/mip_presolve.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve_fixture.hpp"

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
        {"width 1e-14", 1e6, 3.0, 3.0 + 1e-14, 0, true},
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

}  // namespace
}  // namespace zelmo::test
