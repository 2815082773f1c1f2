// The QP simplex ratio test, the position bounds of the two phase views,
// and the refactorization's repair of a singular KKT basis reached from the
// factor update.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_solve.hpp"
#include "qp/simplex/qpspx_fixture.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::qpspxtest {
namespace {

// min c'x + 1/2 x'Qx, x in [0, 4]^2, one row x0 + x1 <= 3. KKT columns: x0,
// x1, t (pairs 0..2), pi (3), d0, d1, w (4..6); rows: the primal row and
// the dual rows of x0 and x1 and of the row.
class qp_small : public qpspx_test {
protected:
    void load(double q01) {
        const double c[] = {-1, -1}, b[] = {3}, lb[] = {0, 0}, ub[] = {4, 4}, val[] = {1, 1};
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        const char sense[] = {'L'};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, c, b, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        ASSERT_EQ(copy_q(2, {{{0, 2.0}, {1, q01}}, {{0, q01}, {1, 2.0}}}), 0);
    }
    // Places column j at basis position p.
    void at(int p, int j) {
        kkt()->solution->head[p] = j;
        kkt()->qpspx->basis_pos[j] = p;
        kkt()->solution->vstat[j] = 1;
    }
};

struct ratio_case {
    const char* name;
    std::vector<std::pair<int, double>> column;  // (position, entry)
    double x[4], lb[4], ub[4];
    int partner_row;
    double b, c;
    int shifting;
    int blocker_mark;  // of the column at position 0 (2: fixed, taken out)
    int refusals;      // pricing attempts refused in a row before the test
    int expect_rc;
    double expect_step;
    int expect_chosen;
};

TEST_F(qp_small, RatioTestTable) {
    load(0.0);
    prepare_kkt(1);
    // x0 and x1 at their lower bound, t, pi, d0 and d1 basic, w free.
    ASSERT_TRUE(install({0, 0, 1, 1, 1, 1, 3}));
    // A fresh factor: refusals on it are the ones that repeat.
    ASSERT_EQ(qp_refactor(e(), kkt()), 0);
    qpspx_state* s = kkt()->qpspx;
    s->phase = 2;  // primal mode
    const double inf = 1e20;
    const ratio_case cases[] = {
        {"tiny pivots flip to the step bound", {{0, 1e-12}, {2, -1e-12}}, {1, 0, 1, 0}, {0, -inf, 0, -inf},
         {inf, inf, inf, inf}, 2, 0.0, 3.0, 0, 0, 0, 0, 3.0, -1},
        {"tiny pivots without a step bound", {{0, 1e-12}}, {1, 0, 1, 0}, {0, -inf, 0, -inf}, {inf, inf, inf, inf}, 2,
         0.0, 1e75, 0, 0, 0, kQpUnbounded, 0, -1},
        {"the preferred position wins a tie", {{0, 2.0}, {2, 1.0}}, {2, 0, 1, 0}, {0, -inf, -inf, -inf},
         {inf, inf, inf, inf}, 2, 0.5, 1e75, 0, 0, 0, 0, 1.0, 2},
        {"otherwise the larger pivot on the longer column", {{0, 2.0}, {3, 1.0}}, {2, 0, 1, 1}, {0, -inf, -inf, 0},
         {inf, inf, inf, inf}, -1, 0.0, 1e75, 0, 0, 0, 0, 1.0, 0},
        {"a blocker beyond the step bound leaves a flip", {{0, 1.0}}, {9, 0, 1, 0}, {0, -inf, -inf, -inf},
         {inf, inf, inf, inf}, -1, 0.0, 2.0, 0, 0, 0, 0, 2.0, -1},
        {"a rising objective is refused", {{2, 1.0}}, {0, 0, 1, 0}, {-inf, -inf, -inf, -inf}, {inf, inf, inf, inf},
         2, 5.0, 1e75, 1, 0, 0, kQpRetry, 1.0, 2},
        {"a negative step is refused without shifting", {{0, 1.0}}, {-0.5, 0, 1, 0}, {0, -inf, -inf, -inf},
         {inf, inf, inf, inf}, 2, -5.0, 1e75, 0, 0, 0, kQpRetry, -0.5, 0},
        {"a blocker outside its bound is shifted", {{0, 1.0}}, {-0.5, 0, 1, 0}, {0, -inf, -inf, -inf},
         {inf, inf, inf, inf}, 2, -5.0, 1e75, 1, 0, 0, 0, 0.5, 0},
        // A blocker behind its bound by less than the feasibility tolerance
        // with a short backward ratio (5e-7 behind, a pivot of 0.1: -5e-6)
        // that a large partner value reads as a rise (b = -5: 2.5e-5): the
        // first attempt is refused; once a pivot was refused it leaves at a
        // degenerate step. Refused again, it came back until the method
        // stalled.
        {"a short backward step read as a rise is refused at first", {{0, 0.1}}, {-5e-7, 0, 1, 0},
         {0, -inf, -inf, -inf}, {inf, inf, inf, inf}, 2, -5.0, 1e75, 0, 0, 0, kQpRetry, -5e-6, 0},
        {"and leaves at a degenerate step after a refusal", {{0, 0.1}}, {-5e-7, 0, 1, 0}, {0, -inf, -inf, -inf},
         {inf, inf, inf, inf}, 2, -5.0, 1e75, 0, 0, 1, 0, 0.0, 0},
        // A fixed column taken out of play past its bound by less than the
        // feasibility tolerance (1e-6): with a pivot of 0.01 its ratio is
        // a step of -5e-5 backwards. Once pivots have been refused again
        // and again on fresh factors it is shifted past its value and the
        // step goes forward; refused, the same pair came back on every new
        // factor. Before that, or past its bound by more, it is refused.
        {"a fixed blocker within the tolerance is refused at first", {{0, 0.01}}, {-5e-7, 0, 1, 0},
         {0, -inf, -inf, -inf}, {0, inf, inf, inf}, 2, 0.0, 1e75, 1, 2, 0, kQpRetry, -5e-5, 0},
        {"and shifted once refusals repeat", {{0, 0.01}}, {-5e-7, 0, 1, 0}, {0, -inf, -inf, -inf},
         {0, inf, inf, inf}, 2, 0.0, 1e75, 1, 2, 50, 0, 1e-3, 0},
        {"a fixed blocker beyond the tolerance stays refused", {{0, 0.01}}, {-5e-5, 0, 1, 0}, {0, -inf, -inf, -inf},
         {0, inf, inf, inf}, 2, 0.0, 1e75, 1, 2, 50, kQpRetry, -5e-3, 0},
    };
    std::vector<double> val(kkt()->data->nrows, 0.0);
    std::vector<int> ind;
    for (const ratio_case& rc : cases) {
        SCOPED_TRACE(rc.name);
        std::fill(val.begin(), val.end(), 0.0);
        ind.clear();
        for (auto [p, a] : rc.column) {
            ind.push_back(p);
            val[p] = a;
        }
        spx_hvec col{kkt()->data->nrows, -1, static_cast<std::int32_t>(ind.size()), ind.data(), val.data()};
        for (int p = 0; p < 4; ++p) {
            kkt()->solution->xbasic[p] = rc.x[p];
            kkt()->solution->row_work_b[p] = rc.lb[p];
            kkt()->solution->row_work_c[p] = rc.ub[p];
        }
        s->partner_row = rc.partner_row;
        s->shift_pick = 0;
        s->perturb.enabled = rc.shifting;
        s->perturb.shift_count = 0;
        kkt()->spx_work->col_work[kkt()->solution->head[0]] = rc.blocker_mark;
        s->refusals_in_a_row = rc.refusals;
        const int got = qp_ratio_test(e(), s->ratio_rec, kkt(), 1, &col, 0, rc.b, rc.c);
        EXPECT_EQ(got, rc.expect_rc);
        if (got != kQpUnbounded) {
            EXPECT_NEAR(s->ratio_rec->step, rc.expect_step, 1e-9);
            EXPECT_EQ(s->ratio_rec->chosen, rc.expect_chosen);
        }
        // The moving partner's bound is put back after the test.
        EXPECT_EQ(kkt()->solution->row_work_b[2], rc.lb[2]);
    }
    // The estimate strong branching takes: the partner of pair 0 moves to
    // the bound 1 along a column through position 2 only.
    std::fill(val.begin(), val.end(), 0.0);
    ind.assign({2});
    val[2] = -1.0;
    kkt()->solution->xbasic[2] = 3.0;
    kkt()->solution->row_work_b[2] = 0.0;
    spx_hvec col{kkt()->data->nrows, -1, 1, ind.data(), val.data()};
    s->basis_pos[0] = 2;
    double est = 0.0;
    qp_ratio_estimate(e(), 1.0, s->ratio_rec, kkt(), -1, &col, 0, &est);
    // d = -1: the position's lower bound becomes 1, reached at r = 2; the
    // estimate is d·r·((1 - 3) + 0.5·(-1)·d·r) = 2.
    EXPECT_NEAR(est, 2.0, 1e-12);
}

// The bounds each phase view gives a basis position.
TEST_F(qp_small, PositionBoundViews) {
    load(0.0);
    prepare_kkt(1);
    ASSERT_TRUE(install({0, 0, 1, 1, 1, 1, 3}));
    qpspx_state* s = kkt()->qpspx;
    double* lo = kkt()->solution->row_work_b;
    double* up = kkt()->solution->row_work_c;
    std::int32_t* flags = kkt()->spx_work->col_work;
    std::int32_t* st = kkt()->solution->vstat;
    detclock* clk = clk_dummy_counter();
    const double inf = 1e20;
    struct view_case {
        const char* name;
        bool dual;
        int pair_status;     // of x0
        int partner_basic;   // d0 basic at position 1
        int partner_flag;    // mark of d0
        int pair_flag;       // mark of x0
        int open_pair;
        double x0, d0;       // values at positions 0 and 1
        int position;        // the position read
        double lo, up;
    };
    const view_case cases[] = {
        {"primal: pair column within its bounds", false, 1, 0, 0, 0, -1, 1, 0, 0, 0, 4},
        {"primal: a marked partner frees its pair column", false, 1, 1, 32, 0, -1, 1, 0, 0, -inf, inf},
        {"primal: the open pair's partner keeps its sign", false, 1, 1, 0, 0, 0, 1, -2, 1, -inf, 0},
        {"primal: the open pair's partner, positive", false, 1, 1, 0, 0, 0, 1, 2, 1, 0, inf},
        {"dual: pair column with nonbasic partner is free", true, 1, 0, 0, 0, -1, 1, 0, 0, -inf, inf},
        {"dual: both basic, nearer the upper bound", true, 1, 1, 0, 0, -1, 3, 0, 0, 4, inf},
        {"dual: both basic, tie goes up", true, 1, 1, 0, 0, -1, 2, 0, 0, 4, inf},
        {"dual: both basic, nearer the lower bound", true, 1, 1, 0, 0, -1, 1, 0, 0, -inf, 0},
        {"dual: partner of a column at its lower bound", true, 0, 1, 0, 0, -1, 0, 0, 1, 0, inf},
        {"dual: partner of a column at its upper bound", true, 2, 1, 0, 0, -1, 0, 0, 1, -inf, 0},
        {"dual: partner of a free column is fixed at 0", true, 3, 1, 0, 0, -1, 0, 0, 1, 0, 0},
        {"dual: partner of a fixed pair column is free", true, 0, 1, 0, 2, -1, 0, 0, 1, -inf, inf},
        {"dual: partner of a relaxed pair column is free", true, 0, 1, 0, 32, -1, 0, 0, 1, -inf, inf},
        {"dual: partner of a basic column below the middle", true, 1, 1, 0, 0, -1, 1, 0, 1, 0, inf},
        {"dual: partner of a basic column above the middle", true, 1, 1, 0, 0, -1, 3, 0, 1, -inf, 0},
    };
    for (const view_case& vc : cases) {
        SCOPED_TRACE(vc.name);
        st[0] = vc.pair_status;
        s->basis_pos[0] = vc.pair_status == 1 ? 0 : -1;
        kkt()->solution->head[0] = vc.position == 0 || vc.pair_status == 1 ? 0 : 2;
        kkt()->solution->head[1] = 4;
        s->basis_pos[4] = vc.partner_basic ? 1 : -1;
        st[4] = vc.partner_basic ? 1 : 3;
        flags[4] = vc.partner_flag;
        flags[0] = vc.pair_flag;
        s->open_pair = vc.open_pair;
        kkt()->solution->xbasic[0] = vc.x0;
        kkt()->solution->xbasic[1] = vc.d0;
        if (vc.dual)
            qp_set_dual_row_bounds(kkt(), vc.position, vc.position, clk);
        else
            qp_set_primal_row_bounds(kkt(), vc.position, vc.position, clk);
        EXPECT_EQ(lo[vc.position], vc.lo);
        EXPECT_EQ(up[vc.position], vc.up);
    }
    // The row dual is free in the dual view.
    kkt()->solution->head[2] = 3;
    qp_set_dual_row_bounds(kkt(), 2, 2, clk);
    EXPECT_EQ(lo[2], -inf);
    EXPECT_EQ(up[2], inf);
}

// Two equal KKT columns (Q's two columns equal, A's too) make the basis
// holding both singular. The pivot that brings the second in is refused by
// the factor update (its eta file is full here), whose refactorization is
// the QP's: it goes back to the last save (regular here) or reports 1256
// when that is singular too, switching to extended precision first only
// under 1093 = 0.
TEST_F(qp_small, SingularBasisFromTheUpdateIsRepairedOrReported) {
    for (int extended : {-1, 0, 1}) {
        for (bool save_regular : {true, false}) {
            SCOPED_TRACE(extended * 10 + save_regular);
            ZLMsetintparam(env_, 1093, extended);
            load(2.0);
            prepare_kkt(1);
            // x0, t, pi, d1 basic: regular.
            ASSERT_TRUE(install({1, 0, 1, 1, 3, 1, 3}));
            ASSERT_EQ(qp_refactor(e(), kkt()), 0);
            const bool started_extended = kkt()->factor->is_extended != 0;
            EXPECT_EQ(started_extended, extended == 1);
            qpspx_state* s = kkt()->qpspx;
            if (!save_regular) {
                const int snap[] = {1, 1, 0};
                for (int k = 0; k < 3; ++k) s->pair_status_snapshot[k] = snap[k];
            }
            s->save_entering = 1;
            // x1 enters where t (position 1) leaves.
            std::int32_t* head = kkt()->solution->head;
            ASSERT_EQ(head[1], 2);
            head[1] = 1;
            kkt()->solution->vstat[1] = 1;
            kkt()->solution->vstat[2] = 0;
            // The entering column's FTRAN, as the simplex hands it to the
            // update: x1 equals x0, so its entry at t's position is 0.
            std::vector<double> a(4, 0.0), alpha(4, 0.0);
            const lp_data* d = kkt()->data;
            for (std::int64_t t = d->matbeg[1]; t < d->matbeg[1] + d->matcnt[1]; ++t) a[d->matind[t]] = d->matval[t];
            ASSERT_EQ(lu_ftran(kkt()->factor, alpha.data(), a.data(), clk_dummy_counter()), 0);
            EXPECT_NEAR(alpha[1], 0.0, 1e-12);
            spx_work* sw = kkt()->spx_work;
            sw->pivot_column = alpha.data();
            sw->enter_col = 1;
            sw->leave_pos = 1;
            sw->leave_col = 2;
            // The eta file is full: the update is refused and the factor
            // refactorizes through the QP's routine.
            with_factor(*kkt()->factor, [](auto& f) { f.eta.eta_capacity = f.update_count; });
            const int rc = lu_update_refactor_check(e(), kkt());
            sw->pivot_column = nullptr;
            if (save_regular) {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(s->repairs_since_save, 1);
                EXPECT_EQ(kkt()->spx_work->col_work[1], 32);
                EXPECT_EQ(s->save_entering, -1);
                expect_complementary(statuses());
                EXPECT_EQ(kkt()->solution->vstat[1], 0);
            } else {
                EXPECT_EQ(rc, 1256);
            }
            ASSERT_NE(kkt()->factor, nullptr);
            EXPECT_EQ(kkt()->factor->is_extended != 0, extended >= 0);
        }
    }
}

}  // namespace
}  // namespace zelmo::qpspxtest
