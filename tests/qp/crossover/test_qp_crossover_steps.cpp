// The crossover's ratio test on a factored starting basis: a column with
// one entry at a position whose basic variable has a lower bound, against
// the entering variable's own longest step. Small pivots are refused with
// the blocking position kept (the forced step takes it), a far own bound
// loses to a near blocker and wins against a far one, and a direction that
// nothing limits is unbounded.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qp/crossover/qp_crossover.hpp"
#include "qp/simplex/qpspx_fixture.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "simplex/spx_vectors.hpp"

namespace zelmo::qpspxtest {
namespace {

class qp_crossover_steps_test : public qpspx_test {
protected:
    // min 1/2 x1^2 + 1/2 x2^2 - x1 + x2, 0 <= x <= 10, x1 + x2 <= 5, and
    // its crossover basis from x* = (1, 0).
    void SetUp() override {
        qpspx_test::SetUp();
        const double obj[] = {-1.0, 1.0}, rhs[] = {5.0}, lb[] = {0, 0}, ub[] = {10, 10}, val[] = {1, 1};
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        const char sense[] = {'L'};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        const double sep[] = {1.0, 1.0};
        ASSERT_EQ(ZLMcopyqpsep(env_, lp_, sep), 0);
        prepare_kkt(1);
        const double x[] = {1.0, 0.0}, dj[] = {0.0, 2.0}, pi[] = {0.0};
        const qp_interior_point point{x, dj, pi};
        ASSERT_EQ(qp_xo_build_start_basis(e(), qp(), kkt(), &point), 0);
    }
};

TEST_F(qp_crossover_steps_test, RatioTestRefusesSmallPivotsAndWeighsTheOwnBound) {
    zlmlp* k = kkt();
    qp_view v(k);
    qpspx_state* s = v.s;
    // The position of x1, basic at the point.
    const std::int32_t p = s->basis_pos[0];
    ASSERT_GE(p, 0);
    struct step_case {
        const char* what;
        double entry, c;
        int result;
        bool blocks;
        double step;
    };
    const step_case cases[] = {
        {"a blocker at distance 2", 0.5, kQpNoLimit, 0, true, 2.0},
        {"a pivot below 1e-8 is refused", 5e-9, kQpNoLimit, kQpRetry, true, 1.0 / 5e-9},
        {"the own bound comes first", 0.5, 1.0, 0, false, 1.0},
        {"the blocker comes before the own bound", 0.5, 3.0, 0, true, 2.0},
        {"no bound that way: unbounded", -0.5, kQpNoLimit, kQpUnbounded, false, kQpNoLimit},
        {"no bound that way, own bound at 4", -0.5, 4.0, 0, false, 4.0},
    };
    std::vector<double> dense(v.rows, 0.0);
    std::vector<std::int32_t> ind(1, p);
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.what);
        s->open_pair = -1;
        s->partner_row = -1;
        v.lb_basic[p] = 0.0;
        v.ub_basic[p] = kInfBound;
        v.xbasic[p] = 1.0;
        dense.assign(v.rows, 0.0);
        dense[p] = c.entry;
        spx_hvec col{v.rows, 0, 1, ind.data(), dense.data()};
        s->ratio_rec->relax_tol = 1e-9;
        s->ratio_rec->pivot_tol = 1e-8;
        const int rc = qp_xo_ratio_test(e(), k, 1, &col, 1, 0.0, c.c);
        EXPECT_EQ(rc, c.result);
        if (rc == kQpUnbounded) continue;
        EXPECT_EQ(s->ratio_rec->chosen, c.blocks ? p : -1);
        EXPECT_NEAR(s->ratio_rec->step, c.step, 1e-9 * c.step);
        if (c.blocks) {
            // Moving x1 down to its lower bound.
            EXPECT_EQ(s->ratio_rec->leaving_status, kAtLower);
        } else {
            EXPECT_EQ(s->ratio_rec->leaving_status, kAtUpper);
        }
    }
}

// The bounds of the positions: a basic reduced cost whose partner sits at
// its lower bound must stay nonnegative, the worst violation is measured.
TEST_F(qp_crossover_steps_test, PositionBoundsFollowThePartnersStatus) {
    zlmlp* k = kkt();
    qp_view v(k);
    qp_xo_set_row_bounds(k, 0, v.rows - 1, clk_current(e()));
    int signed_positions = 0;
    for (std::int32_t i = 0; i < v.rows; ++i) {
        const std::int32_t c = v.head[i];
        if (c < v.dcf) continue;
        const std::int32_t j = c - v.dcf;
        if (v.status[j] == kAtLower) {
            EXPECT_EQ(v.lb_basic[i], 0.0);
            EXPECT_GE(v.ub_basic[i], kInfBound);
            ++signed_positions;
            v.xbasic[i] = -0.25;
        }
    }
    // x2 sits at its lower bound with d2 basic.
    EXPECT_EQ(signed_positions, 1);
    double primal = 0.0, dual = 0.0;
    qp_xo_max_infeas(k, &primal, &dual, 0.0);
    EXPECT_EQ(primal, 0.0);
    EXPECT_EQ(dual, 0.25);
}

// A listed variable that is basic by the time its turn comes is skipped
// without a step and not counted; the superbasic listed before it is
// still pushed, and the list ends empty.
TEST_F(qp_crossover_steps_test, ListedBasicEntriesAreSkippedUncounted) {
    struct listed_case {
        const char* what;
        double x2;
        long long pushes;
    };
    const listed_case cases[] = {
        {"the basic entry alone", 0.0, 0},
        {"the basic entry after a superbasic", 1e-3, 1},
    };
    for (const listed_case& c : cases) {
        SCOPED_TRACE(c.what);
        const double x[] = {1.0, c.x2}, dj[] = {0.0, 2.0}, pi[] = {0.0};
        const qp_interior_point point{x, dj, pi};
        zlmlp* k = kkt();
        ASSERT_EQ(qp_xo_build_start_basis(e(), qp(), k, &point), 0);
        qp_view v(k);
        ASSERT_EQ(v.status[0], kBasic);
        candidate_list* list = &k->solution->psuper;
        ASSERT_EQ(list->count, c.x2 > 0.0 ? 1 : 0);
        ASSERT_EQ(spx_cand_insert(e(), list, 0, 1.0), 0);
        std::int64_t* n = k->solution->counters;
        const std::int64_t before[] = {n[kCntCrossPPush], n[kCntCrossPExch], n[kCntCrossDPush], n[kCntCrossDExch]};
        int stop = -1;
        ASSERT_EQ(qp_crossover(e(), qp(), k, &point, &stop), 0);
        EXPECT_EQ(stop, 0);
        EXPECT_EQ(list->count, 0);
        EXPECT_EQ(v.status[0], kBasic);
        EXPECT_EQ(n[kCntCrossPPush] - before[0], c.pushes);
        EXPECT_EQ(n[kCntCrossPExch] - before[1], 0);
        EXPECT_EQ(n[kCntCrossDPush] - before[2], 0);
        EXPECT_EQ(n[kCntCrossDExch] - before[3], 0);
    }
}

}  // namespace
}  // namespace zelmo::qpspxtest
