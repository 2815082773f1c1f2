// A barrier point's rows held by their duals as its columns are: the dual
// of a row times its activity's distance from the side it prices counts
// in the gap the point may leave, for an equation (its residual) and for a
// ranged row priced at its far end as much as for an inequality. The
// point is set by hand, so that only the check is under test: a barrier
// run on models this small meets its rows to rounding.

#include <gtest/gtest.h>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

using BarrierPointRows = lptest::env_lp_test;

// min -1e6 x1 + 1e6 x2 over free columns, row 0 on x1 alone (its sense and
// range below, its interval ending at 1000 or 1010 above), row 1 the
// equation x2 = that end. At the optimum x1 sits at the end, the duals are
// -1e6 and 1e6, the reduced costs 0 and the objective 0. A case's point
// moves x1 from that end by 1e-4 (into the row's interval, or past an
// equation's right-hand side by 1e-7 of it, inside the feasibility
// tolerance), which costs 100.
struct row_case {
    const char* name;
    char sense;
    double rng;
    double c1;     // the cost of x1, its row's dual
    double end;    // the upper end of row 0, which that dual prices
    double x1;     // the point's x1
    int status;    // what the checks leave
};
const row_case kRows[] = {
    // Without the equation's residual in the gap: status 1, where the dual
    // objective 0 lies 100 from the point's, below its tolerance of 2e4.
    {"equation missed", 'E', 0, -1e6, 1000, 1000 - 1e-4, ZLM_STAT_OPTIMAL_INFEAS},
    {"equation met", 'E', 0, -1e6, 1000, 1000, ZLM_STAT_OPTIMAL},
    // Without the ranged rows' distances: status 1 at either end (their
    // slacks were left out, the one read from the right-hand side being
    // 10 - 1e-4 at the far end).
    {"ranged row off its far end", 'R', 10, -1e6, 1010, 1010 - 1e-4, ZLM_STAT_OPTIMAL_INFEAS},
    {"ranged row at its far end", 'R', 10, -1e6, 1010, 1010, ZLM_STAT_OPTIMAL},
    {"ranged row off its near end", 'R', -10, -1e6, 1010, 1010 - 1e-4, ZLM_STAT_OPTIMAL_INFEAS},
    {"ranged row at its near end", 'R', -10, -1e6, 1010, 1010, ZLM_STAT_OPTIMAL},
    {"inequality off its side", 'L', 0, -1e6, 1000, 1000 - 1e-4, ZLM_STAT_OPTIMAL_INFEAS},
};

TEST_F(BarrierPointRows, DualTimesDistanceFromThePricedSideCounts) {
    for (const row_case& c : kRows) {
        SCOPED_TRACE(c.name);
        // The range of row 0 runs from 1000 (rng >= 0) or down to 1000.
        const double rhs0 = c.rng < 0 ? 1010 : 1000;
        const double obj[] = {c.c1, 1e6}, rhs[] = {rhs0, c.end}, lb[] = {-ZLM_INFBOUND, -ZLM_INFBOUND},
                     ub[] = {ZLM_INFBOUND, ZLM_INFBOUND}, val[] = {1, 1}, rng[] = {c.rng, 0};
        const char sense[] = {c.sense, 'E', '\0'};
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 1};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 2, ZLM_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 0);
        zlmenv* env = reinterpret_cast<zlmenv*>(env_);
        zlmlp* lp = reinterpret_cast<zlmlp*>(lp_);
        ASSERT_EQ(chg_flush(env, lp), 0);
        ASSERT_EQ(lp_solution_prepare(env, lp, kAlgBarrier), 0);
        lp_solution* s = lp->solution;
        ASSERT_NE(s->x, nullptr);
        ASSERT_NE(s->slack, nullptr);
        ASSERT_NE(s->pi, nullptr);
        ASSERT_NE(s->dj, nullptr);
        s->x[0] = c.x1, s->x[1] = c.end;
        // Slacks as the caller reads them: rhs - activity, a ranged row's
        // activity - rhs.
        s->slack[0] = c.sense == 'R' ? c.x1 - rhs0 : rhs0 - c.x1;
        s->slack[1] = 0;
        // A ranged row's slack is read from its range column.
        if (c.sense == 'R') {
            ASSERT_EQ(lp->data->ncols_rng, 3);
            s->x[2] = s->slack[0];
        }
        s->pi[0] = c.c1, s->pi[1] = 1e6;
        s->dj[0] = s->dj[1] = 0;
        s->sol_values[0] = c.c1 * c.x1 + 1e6 * c.end;
        s->exists = 1, s->pfeas = 1, s->dfeas = 1;
        lp->status = ZLM_STAT_OPTIMAL;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        double slack0 = 0;
        ASSERT_EQ(ZLMgetslack(env_, lp_, &slack0, 0, 0), 0);
        EXPECT_EQ(slack0, s->slack[0]);
        lpopt_check_barrier_duals(env, lp);
        EXPECT_EQ(lp->status, c.status) << "objective " << z;
    }
}

}  // namespace
}  // namespace zelmo::test
