// Tangent cuts of the lifted cone rows: derived at random points of the
// reduced problem of a generated portfolio, every cut holds at points that
// satisfy the lifted columns' definitions (y = x^2 / x_h with x_h on or
// above the cone's norm); a term whose base value is tiny gets no tangent.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/env.hpp"
#include "mip/cuts/cone/cone_cuts.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/quadratic/miqcp_models.hpp"
#include "mip/quadratic/qconstr_lift.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miqcptest {
namespace {

class ConeLiftCuts : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        handle_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        env_ = reinterpret_cast<zlmenv*>(handle_);
        ASSERT_EQ(cpool_create(env_, 16, 64, kCutDupExact, 0, nullptr, &pool_), 0);
        ASSERT_EQ(ZLMsetintparam(handle_, ZLM_PARAM_MIQCPSTRAT, 0), 0);
        lp_ = load(handle_, portfolio(10, 3, 4, 31u));
        auto* lp = reinterpret_cast<zlmlp*>(lp_);
        ASSERT_EQ(pre_run_presolve(env_, lp, ZLM_ALG_DUAL), 0);
        ASSERT_NE(lp->presolve, nullptr);
        red_ = lp->presolve->reduced_lp;
        ASSERT_NE(red_, nullptr);
        rec_ = const_cast<qconstr_lift*>(miqp_lift_of(red_));
        ASSERT_NE(rec_, nullptr);
    }
    void TearDown() override {
        cpool_free(env_, &pool_);
        if (lp_ != nullptr) ZLMfreeprob(handle_, &lp_);
        if (handle_ != nullptr) ZLMcloseZELMO(&handle_);
    }
    // A point whose kind-1 heads lie at scale times the cone's norm.
    void set_heads(std::vector<double>* x, double scale) const {
        for (std::int32_t i = 0; i < lift_rows(rec_); ++i) {
            if (lift_kind(rec_)[i] != kLiftWithHead) continue;
            double s = 0.0;
            for (std::int64_t p = lift_row_begin(rec_)[i]; p < lift_row_begin(rec_)[i + 1]; ++p) {
                const double b = (*x)[static_cast<std::size_t>(
                    lift_member_map(rec_)[lift_entry_col(rec_)[p] - lift_base_cols(rec_)])];
                s += lift_entry_val(rec_)[p] * b * b;
            }
            (*x)[static_cast<std::size_t>(lift_first_col(rec_)[i])] = scale * std::sqrt(s / lift_head_coef(rec_)[i]);
        }
    }
    ZLMENVptr handle_ = nullptr;
    zlmenv* env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    zlmlp* red_ = nullptr;
    qconstr_lift* rec_ = nullptr;
    cut_pool* pool_ = nullptr;
};

TEST_F(ConeLiftCuts, EveryTangentHoldsWhereTheDefinitionsHold) {
    const std::int32_t n = red_->data->ncols;
    std::mt19937_64 rng(158);
    std::uniform_real_distribution<double> u(-2.0, 2.0), w(0.0, 3.0);
    for (int round = 0; round < 30; ++round) {
        std::vector<double> x(static_cast<std::size_t>(n));
        for (double& v : x) v = u(rng);
        for (std::int32_t k = lift_base_cols(rec_); k < n; ++k) x[static_cast<std::size_t>(k)] = w(rng);
        set_heads(&x, w(rng));
        cone_cut_counts c;
        ASSERT_EQ(miqp_cone_cuts_lift(env_, red_, pool_, x.data(), 1e10, kConeModeAlways, 1e-6, &c), 0);
    }
    ASSERT_GT(pool_->count, 30);
    for (int s = 0; s < 500; ++s) {
        std::vector<double> x(static_cast<std::size_t>(n));
        for (double& v : x) v = u(rng);
        set_heads(&x, 1.0 + (s % 2 == 0 ? 0.0 : w(rng)));
        miqp_lift_fill_point(red_, x.data());
        for (int k = 0; k < pool_->count; ++k) {
            const cut_record* r = pool_->items[k];
            double a = 0.0;
            for (int t = 0; t < r->nnz; ++t) a += r->val[t] * x[static_cast<std::size_t>(r->ind[t])];
            EXPECT_LE(a, r->rhs + 1e-8 * (1.0 + std::fabs(r->rhs))) << "cut " << k << " sample " << s;
        }
    }
}

TEST_F(ConeLiftCuts, TinyBasesAndSatisfiedRowsGetNoTangent) {
    const std::int32_t n = red_->data->ncols;
    // Every base at 0.0005: u^2 below 1e-6, no term can be cut even when
    // the lifted columns sit at 0 and every cut is asked for.
    std::vector<double> x(static_cast<std::size_t>(n), 0.0005);
    for (std::int32_t k = lift_base_cols(rec_); k < n; ++k) x[static_cast<std::size_t>(k)] = 0.0;
    set_heads(&x, 0.5);
    cone_cut_counts c;
    ASSERT_EQ(miqp_cone_cuts_lift(env_, red_, pool_, x.data(), 1e10, kConeModeAlways, 1e-6, &c), 0);
    EXPECT_EQ(c.added, 0);
    // A point on the cones, lifted columns at their definitions: the root
    // mode finds nothing violated.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (double& v : x) v = u(rng);
    set_heads(&x, 1.0 + 1e-9);
    miqp_lift_fill_point(red_, x.data());
    ASSERT_EQ(miqp_cone_cuts_lift(env_, red_, pool_, x.data(), 1e10, kConeModeRoot, 1e-6, &c), 0);
    EXPECT_EQ(c.added, 0);
    EXPECT_EQ(c.unresolved, 0);
    // With every lifted column at 0 each term is off its rotated cone, but
    // the root mode looks at the rows, which hold with their heads on the
    // norm: no cut. At a relaxation's point (mode 2) every term gets one.
    for (std::int32_t k = lift_base_cols(rec_); k < n; ++k) x[static_cast<std::size_t>(k)] = 0.0;
    ASSERT_EQ(miqp_cone_cuts_lift(env_, red_, pool_, x.data(), 1e10, kConeModeRoot, 1e-6, &c), 0);
    EXPECT_EQ(c.added, 0);
    ASSERT_EQ(miqp_cone_cuts_lift(env_, red_, pool_, x.data(), 1e10, kConeModeRelaxed, 1e-6, &c), 0);
    EXPECT_GT(c.added, 0);
}

}  // namespace
}  // namespace zelmo::miqcptest
