// The direction choice after a predictor: the candidate count, and on
// netlib models the kept direction put back intact (its step lengths are
// the kept record's, and it still solves the Newton system of the kept
// target and terms).
#include <cmath>

#include "barrier/direction_fixture.hpp"
#include "common/lp_test_util.hpp"

namespace zelmo::test {
namespace {

class DirectionChoice : public DirectionTest {
protected:
    // A predictor on the prepared model; returns the point's
    // complementarity.
    double predictor() {
        barrier_iter_data* it = work_->iter_data;
        barrier_point* pt = work_->point;
        work_->state->pairs = bar_count_pairs(work_->state, clk_current(env()));
        pt->pinf_rel = 1e-3;
        pt->dinf_rel = 1e-4;
        bar_scaled_dual_residual(env(), work_, it->fvec);
        EXPECT_EQ(bar_solve_direction(env(), work_, 0, 0.0), 0);
        return bar_step_complementarity(work_, clk_current(env()), 0.0, 0.0);
    }
    std::string out_;
};

TEST_F(DirectionChoice, CandidateCount) {
    const auto models = lptest::known_optima("netlib");
    if (models.count("afiro") == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("afiro").c_str(), nullptr), 0);
    ASSERT_TRUE(prepare(0, 0));
    capture_results(&out_);
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 2);
    cholesky_factor* f = work_->factor;
    struct {
        long long setting;
        double flops;
        int ooc;
        std::int64_t w;
    } const cases[] = {
        {-1, f->flops, 0, 1},  // a small factor: the corrections cost more than they save
        {-1, 1e18, 0, 21},     {-1, 1e18, 1, 21}, {0, 1e18, 0, 1}, {5, 0.0, 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ZLMsetlongparam(env_, ZLM_PARAM_BARMAXCOR, c.setting);
        f->flops = c.flops;
        f->out_of_core = c.ooc;
        out_.clear();
        EXPECT_EQ(bar_direction_candidates(env(), work_), c.w);
        char line[80];
        std::snprintf(line, sizeof line, "Max number of central corrections is %lld\n", static_cast<long long>(c.w - 1));
        EXPECT_EQ(out_, line);
    }
    f->out_of_core = 0;
    // Between T and 2T: one division step above the floor of 3, and the
    // out-of-core divisor of 500 in place of T.
    const barrier_state* st = work_->state;
    const double unit = 2.0 * (static_cast<double>(f->nnz) + st->nnz) + 30.0 * (st->rows + st->cols);
    const double t = 50.0;
    ZLMsetlongparam(env_, ZLM_PARAM_BARMAXCOR, -1);
    barrier_state* team = work_->state;
    const std::int32_t threads = team->threads;
    // The count is the same at every thread count: fewer corrections on
    // more threads cost more iterations than the threads gain.
    for (std::int32_t T : {1, 2, 4, 8}) {
        SCOPED_TRACE(T);
        team->threads = T;
        f->flops = 1.5 * t * unit;
        EXPECT_EQ(bar_direction_candidates(env(), work_), 4);
        f->flops = 0.9 * t * unit;
        EXPECT_EQ(bar_direction_candidates(env(), work_), 1);
        f->flops = 1.5 * t * unit;
        f->out_of_core = 1;
        EXPECT_EQ(bar_direction_candidates(env(), work_), static_cast<std::int64_t>(1.5 * t / 500.0) + 3);
        f->out_of_core = 0;
    }
    team->threads = threads;
}

TEST_F(DirectionChoice, KeptDirectionIsIntact) {
    const auto models = lptest::known_optima("netlib");
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    capture_results(&out_);
    for (const char* name : {"afiro", "adlittle", "israel", "sc205", "scfxm1"}) {
        for (long long setting : {0LL, 6LL}) {
            SCOPED_TRACE(::testing::Message() << name << " BARMAXCOR " << setting);
            release();
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
            if (!prepare(1, 0)) continue;
            ZLMsetlongparam(env_, ZLM_PARAM_BARMAXCOR, setting);
            const std::int64_t w = bar_direction_candidates(env(), work_);
            const double c = predictor();
            ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 2);
            out_.clear();
            double mu = -1.0;
            ASSERT_EQ(bar_choose_direction(env(), work_, w, 3, c, &mu), 0);
            ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
            barrier_iter_data* it = work_->iter_data;
            EXPECT_GE(it->kept_number, 0);
            EXPECT_LE(it->kept_number, w);
            EXPECT_EQ(out_.find("Iteration 3 did") != std::string::npos, w > 1) << out_;
            double ap = 0.0, ad = 0.0;
            ASSERT_EQ(bar_step_lengths(env(), work_, work_->state, work_->point, it, &ap, &ad), 0);
            EXPECT_EQ(ap, it->kept_ap);
            EXPECT_EQ(ad, it->kept_ad);
            EXPECT_EQ(bar_step_merit(work_->state, work_->point, ap, ad), it->kept_merit);
            if (it->kept_number > 0) {
                const blocks b = newton(mu, true);
                EXPECT_LT(b.primal, 1e-10);
                EXPECT_LT(b.dual, 1e-10);
                EXPECT_LT(b.compl_, 1e-10);
            }
        }
    }
}

TEST_F(DirectionChoice, MeritWeighsTheWorseSide) {
    barrier_state st{};
    barrier_point pt{};
    pt.pinf_rel = 1.0;
    pt.dinf_rel = 0.5;
    EXPECT_DOUBLE_EQ(bar_step_merit(&st, &pt, 0.5, 2.0), 2 * 0.5 + 1.000050002500125);
    pt.pinf_rel = 0.25;
    EXPECT_DOUBLE_EQ(bar_step_merit(&st, &pt, 0.5, 0.25), 0.5 + 2 * 0.25);
    double q = 1.0;
    st.qdiag = &q;
    EXPECT_DOUBLE_EQ(bar_step_merit(&st, &pt, 3.0, 3.0), 3 * 1.0050251256281406);
}

}  // namespace
}  // namespace zelmo::test
