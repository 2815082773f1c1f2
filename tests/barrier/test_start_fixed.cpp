// The fixed start: the start values on every kind of column and row, the
// hidden settings taking their place exactly, and kappa from the gap.
#include "barrier/kernel_fixture.hpp"
#include "barrier/kernel_util.hpp"

namespace zelmo::test {
namespace {

class StartFixed : public KernelTest {};

// Every bound shape the start must tell apart: with zero_lower all columns are [0, inf), otherwise
// column 0 is [0, inf), column 1 [-1, 4], column 2 free and column 3 has only the upper bound 7.
bar_lp_data every_kind(bool zero_lower) {
    bar_lp_data p;
    p.sense = {'E', 'L', 'G'};
    p.rhs = {4, 9, 1};
    p.cols = {{{0, 1}, {1, 2}}, {{0, 1}, {2, -1}}, {{1, 3}}, {{2, 1}}};
    if (zero_lower) {
        p.lb = {0, 0, 0, 0};
        p.ub = {1e30, 1e30, 1e30, 1e30};
    } else {
        p.lb = {0, -1, -1e30, -1e30};
        p.ub = {1e30, 4, 1e30, 7};
    }
    return p;
}

TEST_F(StartFixed, ValuesSettingsAndKappa) {
    struct {
        bool zero_lower;
        // A setting of 0 stands for "not set": the expected start value is then 1.0, so the last
        // case pairs a primal start of 3 with a dual start of 1.
        double ps, ds;
    } const cases[] = {{true, 0, 0}, {false, 0, 0}, {false, 2.5, 0.125}, {true, 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.zero_lower << " " << c.ps << " " << c.ds);
        // Each case builds its own problem, so w, st and pt must be fetched again after load and
        // never kept across the loop.
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "start");
        load(every_kind(c.zero_lower));
        ZLMsetdblparam(env_, 3001, c.ps);
        ZLMsetdblparam(env_, 3005, c.ds);
        barrier_work* w = ready();
        const barrier_state* st = w->state;
        barrier_point* pt = w->point;
        bar_start_point_fixed(env(), w);
        const double p = c.ps > 0 ? c.ps : 1.0, d = c.ds > 0 ? c.ds : 1.0;
        const int n = st->cols;
        if (c.zero_lower) {
            for (int j = 0; j < n; ++j) {
                EXPECT_EQ(pt->x[j], p);
                EXPECT_EQ(pt->z[j], d);
            }
            // Without a finite upper bound in the problem there is no upper slack array, so s and
            // w may be read only in the other branch.
            EXPECT_EQ(pt->s, nullptr);
        } else {
            EXPECT_EQ(pt->x[0], p);
            EXPECT_EQ(pt->x[1], -1 + p);
            EXPECT_EQ(pt->x[2], 0.0);  // free: no distance to keep
            EXPECT_EQ(pt->z[2], 0.0);
            // With only an upper bound the distance is taken downwards from it: at p = 2.5, x is
            // 4.5.
            EXPECT_EQ(pt->x[3], 7 - p);
            EXPECT_EQ(pt->z[3], 0.0);
            // The slack is p itself and not u - x: at p = 1, x is 0 and u - x is 4, yet s is 1.
            EXPECT_EQ(pt->s[1], p);
            EXPECT_EQ(pt->w[1], d);
            EXPECT_EQ(pt->s[0], 0.0);
        }
        // Row entries follow the n columns, in the order 'E', 'L', 'G'.
        EXPECT_EQ(pt->x[n], 0.0);  // the 'E' row
        EXPECT_EQ(pt->z[n], 0.0);
        EXPECT_EQ(pt->x[n + 1], p);
        EXPECT_EQ(pt->z[n + 2], d);
        EXPECT_EQ(w->iter_data->start_primal, p);
        EXPECT_EQ(w->iter_data->start_dual, d);
        // Objective 1 on every column and y = 0: the gap is the sum of
        // x (less l z, plus u w), positive here, so kappa stays 1.
        EXPECT_EQ(pt->tau, 1.0);
        EXPECT_EQ(pt->kappa, 1.0);
        for (double r : w->iter_data->ratio_hist) EXPECT_EQ(r, 1.0);
    }
}

TEST_F(StartFixed, KappaFromANegativeGapAndNeverZero) {
    load(every_kind(true));
    barrier_work* w = ready();
    barrier_point* pt = w->point;
    bar_start_point_fixed(env(), w);
    const barrier_state* st = w->state;
    // With x at 0, zero lower bounds and no upper ones, only the row term is left in the gap.
    for (int j = 0; j < st->cols; ++j) pt->x[j] = 0.0;
    pt->y[1] = 0.5;  // gap -b_1 y_1 = -4.5
    // A value unlike the expected 4.5 shows that kappa is replaced, not kept.
    pt->kappa = 3.0;
    EXPECT_DOUBLE_EQ(bar_start_kappa(st, pt, w->iter_data, clk_current(env())), 1.0 / 4.5);
    EXPECT_EQ(pt->kappa, 4.5);
    pt->y[1] = 0.0;
    // Gap and kappa both 0: kappa must come back as 1, which keeps the returned ratio finite.
    pt->kappa = 0.0;
    EXPECT_EQ(bar_start_kappa(st, pt, w->iter_data, clk_current(env())), 1.0);
    EXPECT_EQ(pt->kappa, 1.0);
}

TEST_F(StartFixed, ConstantStartTakesTheSettingsExactly) {
    load(every_kind(false));
    // Both settings are exact in binary, as are -1 + 0.375 and 7 - 0.375, so the checks can ask
    // for equality.
    ZLMsetdblparam(env_, 3001, 0.375);
    ZLMsetdblparam(env_, 3005, 7.0);
    barrier_work* w = ready();
    barrier_point* pt = w->point;
    const int n = w->state->cols;
    bar_start_point_const(env(), w);
    EXPECT_EQ(pt->x[0], 0.375);
    EXPECT_EQ(pt->x[1], -1 + 0.375);
    EXPECT_EQ(pt->x[2], 0.0);
    EXPECT_EQ(pt->z[2], 0.0);
    EXPECT_EQ(pt->x[3], 7 - 0.375);
    EXPECT_EQ(pt->z[0], 7.0);
    EXPECT_EQ(pt->w[1], 7.0);
    EXPECT_EQ(pt->x[n], 0.0);
    EXPECT_EQ(pt->z[n + 1], 7.0);
    EXPECT_EQ(w->iter_data->start_primal, 0.375);
    EXPECT_EQ(w->iter_data->start_dual, 7.0);
    // One more than the largest entry of x, column 3's 6.625: 7.625.
    EXPECT_EQ(w->iter_data->start_xmax, 1.0 + 7 - 0.375);
}

}  // namespace
}  // namespace zelmo::test
