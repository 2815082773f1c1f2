// Refinement of a direction against the factor in hand. The factor is made
// for Θ and the direction then formed for f·Θ, so the factor solves the
// system of the direction only loosely: f = 1.3 contracts the residual by
// 0.3 a pass (ten productive passes), f = 3 doubles it (no progress).
#include <cmath>
#include <cstdio>

#include "barrier/direction_fixture.hpp"
#include "common/lp_test_util.hpp"

namespace zelmo::test {
namespace {

// Every bound kind but no free column; ranged, 'E', 'L' and 'G' rows.
bar_lp_data bounded_model() {
    bar_lp_data p;
    p.sense = {'E', 'L', 'G', 'R', 'E'};
    p.rhs = {4, 9, 1, 2, 3};
    p.rng = {0, 0, 0, 5, 0};
    p.cols = {{{0, 1}, {1, 2}, {2, 1}, {3, 1}, {4, 2}},
              {{0, 1}, {2, -1}},
              {{1, 3}, {3, 2}},
              {{0, 2}, {1, 1}, {2, 1}, {3, -1}, {4, 1}},
              {{4, 1}},
              {{2, 2}, {4, -1}}};
    p.lb = {0, -1, 0, 2, 0, -3};
    p.ub = {1e30, 4, 1e30, 9, 6, 1e30};
    return p;
}

class DirectionRefine : public DirectionTest {
protected:
    // The direction of the first correction for f·Θ on a factor of Θ.
    void direction_for(double f) {
        barrier_iter_data* it = work_->iter_data;
        const std::int64_t nm = static_cast<std::int64_t>(work_->state->cols) + work_->state->rows;
        for (std::int64_t k = 0; k < nm; ++k) it->theta[k] *= f;
        bar_scaled_dual_residual(env(), work_, it->fvec);
        bar_corrector_rhs(env(), work_->state, work_->point, it, 0.05);
        ASSERT_EQ(bar_solve_direction(env(), work_, 1, 0.05), 0);
        it->kept_number = 1;
    }

    // |[A S] dx - rp - dtau b|_1 (dtau only in the self-dual form).
    double primal_residual() const {
        const barrier_state* st = work_->state;
        const barrier_iter_data* it = work_->iter_data;
        std::vector<double> r(it->rp, it->rp + st->rows);
        const double dtau = it->selfdual != 0 ? it->dtau : 0.0;
        for (int i = 0; i < st->rows; ++i) r[i] = -r[i] - dtau * st->rhs[i];
        for (int j = 0; j < st->cols; ++j)
            for (auto [i, a] : cols_[j]) r[i] += a * it->dx[j];
        double sum = 0.0;
        for (int i = 0; i < st->rows; ++i) sum += std::fabs(r[i] + bar_slack_sign(st->sense[i]) * it->dx[st->cols + i]);
        return sum;
    }

    std::string out_;
};

struct refine_case {
    const char* what;
    double ratio, pinf, f;
    int code, passes;  // passes -1: any number above 0
    bool line;
};

TEST_F(DirectionRefine, PrimalTable) {
    const refine_case cases[] = {
        {"well conditioned", 1e9, 0.0, 1.0, kBarRefineDone, 0, false},
        {"ratio below the pinf rule", 1e12, 1e-3, 1.0, kBarRefineDone, 0, false},
        {"already below target", 1e20, 0.0, 1.0, kBarRefineDone, 0, true},
        {"no progress", 1e20, 0.0, 3.0, kBarRefineStalled, 1, true},
        {"ten productive passes", 1e20, 0.0, 1.3, kBarRefineDone, 10, true},
    };
    capture_results(&out_);
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 2);
    for (const refine_case& c : cases) {
        SCOPED_TRACE(c.what);
        release();
        load(bounded_model());
        ASSERT_TRUE(prepare(0, 0));
        ASSERT_EQ(work_->state->freecols, 0);
        direction_for(c.f);
        const double before = primal_residual();
        out_.clear();
        int passes = -1, status = -1;
        const int code = bar_refine_primal(env(), work_, &passes, &status, c.pinf, c.ratio, 0.05);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(out_.find("Refinement - orig") != std::string::npos, c.line) << out_;
        if (c.line) {
            char tail[64];
            std::snprintf(tail, sizeof tail, ", %d iter\n", c.passes);
            EXPECT_NE(out_.find(tail), std::string::npos) << out_;
        }
        const double after = primal_residual();
        if (c.passes == 10) {
            // 0.3 a pass: ten passes take off about five digits.
            EXPECT_LT(after, 1e-4 * before);
        } else if (c.code == kBarRefineStalled) {
            // The kept direction is the best one met: the first.
            EXPECT_LE(after, before * (1.0 + 1e-12));
        }
        if (c.passes == 0 && c.line) {
            double orig = 0.0, refined = 0.0;
            ASSERT_EQ(std::sscanf(out_.c_str(), "Refinement - orig %lf, refined %lf", &orig, &refined), 2);
            EXPECT_EQ(orig, refined);
        }
    }
}

// With split dense columns the full form corrects dx and dy together; its
// residual falls, and in the self-dual form the combination is put back.
TEST_F(DirectionRefine, FullFormWithSplitColumns) {
    ZLMsetintparam(env_, ZLM_PARAM_BARCOLNZ, 3);
    for (int selfdual : {0, 1}) {
        SCOPED_TRACE(selfdual);
        release();
        load(bounded_model());
        ASSERT_TRUE(prepare(1, 0));
        ASSERT_NE(work_->dense, nullptr);
        if (selfdual != 0) {
            second_direction();
            work_->iter_data->selfdual = 1;
        }
        direction_for(1.3);
        // Targets from the point's own residuals would be met at once.
        work_->point->pinf_sum = work_->point->dinf_sum = 0.0;
        const double before = primal_residual();
        int passes = -1, status = -1;
        const int code = bar_refine_full(env(), work_, &passes, &status, 0.05);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(code == kBarRefineDone || code == kBarRefineStalled) << code;
        EXPECT_GT(passes, 0);
        EXPECT_LT(primal_residual(), 1e-3 * before);
        if (selfdual != 0) {
            // The refined direction is still a combined one: its dtau is
            // the one its uncombined part gives.
            const double dtau = work_->iter_data->dtau;
            ASSERT_EQ(bar_selfdual_combine(env(), work_, -dtau), 0);
            ASSERT_EQ(bar_selfdual_dtau(env(), work_, 1, 0.05), 0);
            EXPECT_DOUBLE_EQ(work_->iter_data->dtau, dtau);
        }
    }
}

// On a netlib model with a dense-column record the primal form always
// runs and never makes an exact direction worse.
TEST_F(DirectionRefine, NetlibDenseModel) {
    const auto models = lptest::known_optima("netlib");
    if (models.count("israel") == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("israel").c_str(), nullptr), 0);
    ASSERT_TRUE(prepare(1, 0));
    ASSERT_NE(work_->dense, nullptr);
    direction_for(1.0);
    const double before = primal_residual();
    int passes = -1, status = -1;
    const int code = bar_refine_primal(env(), work_, &passes, &status, 0.0, 1.0, 0.05);
    EXPECT_EQ(status, 0);
    EXPECT_NE(code, kBarRefineDiverged);
    EXPECT_LE(passes, 10);
    EXPECT_LE(primal_residual(), before * (1.0 + 1e-9) + 1e-12);
    const blocks b = newton(0.05, true);
    EXPECT_LT(b.primal, 1e-10);
    EXPECT_LT(b.dual, 1e-10);
}

}  // namespace
}  // namespace zelmo::test
