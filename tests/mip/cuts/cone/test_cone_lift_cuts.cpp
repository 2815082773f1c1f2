// Cuts of the lifted cone rows: derived at random points of the reduced
// problem of a generated portfolio (quotient columns) and of a cone paired
// with a member (square columns, switched members), every tangent,
// perspective and gradient cut holds at points that satisfy the cones and
// the lifted columns' definitions (y = x^2 / x_h, s = x^2); a term whose
// base value is tiny gets no tangent.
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
        // The rows' gradient cuts at the same points.
        const int before = pool_->count;
        ASSERT_EQ(miqp_cone_cuts_lift(env_, red_, pool_, x.data(), 1e10, kConeModeAlways, 1e-6, &c, false), 0);
        EXPECT_EQ(pool_->count - before, c.added);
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

// The reduced problem of a cone paired with a member: its row is over
// square columns, the members switched by binaries (x_k <= 2 z_k, x_k >=
// 0). Sampled points: binaries at 0 or 1, each x_k in [0, 2 z_k], the
// head on or above what the cone asks given t +- m = 2, squares at x^2.
class PairedConeCuts : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        handle_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        env_ = reinterpret_cast<zlmenv*>(handle_);
        ASSERT_EQ(cpool_create(env_, 16, 64, kCutDupExact, 0, nullptr, &pool_), 0);
        ASSERT_EQ(ZLMsetintparam(handle_, ZLM_PARAM_MIQCPSTRAT, 0), 0);
    }
    void TearDown() override {
        cpool_free(env_, &pool_);
        if (lp_ != nullptr) ZLMfreeprob(handle_, &lp_);
        if (handle_ != nullptr) ZLMcloseZELMO(&handle_);
    }
    void reduce(bool same) {
        same_ = same;
        lp_ = load(handle_, paired_cone(same, true, 17u));
        auto* lp = reinterpret_cast<zlmlp*>(lp_);
        ASSERT_EQ(pre_run_presolve(env_, lp, ZLM_ALG_DUAL), 0);
        ASSERT_NE(lp->presolve, nullptr);
        red_ = lp->presolve->reduced_lp;
        ASSERT_NE(red_, nullptr);
        rec_ = const_cast<qconstr_lift*>(miqp_lift_of(red_));
        ASSERT_NE(rec_, nullptr);
        ASSERT_EQ(lift_kind(rec_)[0], kLiftNoHead);
        head_ = lift_first_col(rec_)[0];
        extra_ = lift_extra_col(rec_)[0];
        ASSERT_GE(head_, 0);
        ASSERT_GE(extra_, 0);
        // The switches from the rows x - 2 z <= 0 of the reduced problem.
        const lp_data* d = red_->data;
        const std::int32_t n = d->ncols;
        binary_.assign(static_cast<std::size_t>(n), -1);
        lower_.assign(d->lb, d->lb + n);
        std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(d->nrows));
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                rows[static_cast<std::size_t>(d->matind[p])].push_back({j, d->matval[p]});
        for (const auto& r : rows)
            if (r.size() == 2 && r[0].second > 0.0 && r[1].second < 0.0 && d->ctype != nullptr && d->ctype[r[1].first] == 'B')
                binary_[static_cast<std::size_t>(r[0].first)] = r[1].first;
        sw_.binary = binary_.data();
        sw_.lower = lower_.data();
        sw_.count = n;
    }
    // A point of the mixed-integer set: binaries 0/1, x_k in [0, 2 z_k],
    // t at or above 1 + sum x^2 / 4, which is what sum x^2 + m^2 <= t^2
    // asks with m = 2 - t or m = t - 2.
    std::vector<double> feasible(std::mt19937_64& rng) const {
        std::uniform_real_distribution<double> u01(0.0, 1.0);
        std::vector<double> x(static_cast<std::size_t>(red_->data->ncols), 0.0);
        double sq = 0.0;
        for (std::int32_t j = 0; j < red_->data->ncols; ++j) {
            const std::int32_t z = binary_[static_cast<std::size_t>(j)];
            if (z < 0) continue;
            const double on = u01(rng) < 0.6 ? 1.0 : 0.0;
            x[static_cast<std::size_t>(z)] = on;
            x[static_cast<std::size_t>(j)] = on * 2.0 * u01(rng);
            sq += x[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
        }
        const double need = 1.0 + sq / 4.0;
        const double t = need + (u01(rng) < 0.5 ? 0.0 : 2.0 * u01(rng));
        x[static_cast<std::size_t>(head_)] = t;
        x[static_cast<std::size_t>(extra_)] = same_ ? 2.0 - t : t - 2.0;
        miqp_lift_fill_point(red_, x.data());
        return x;
    }
    ZLMENVptr handle_ = nullptr;
    zlmenv* env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    zlmlp* red_ = nullptr;
    qconstr_lift* rec_ = nullptr;
    cut_pool* pool_ = nullptr;
    std::int32_t head_ = -1, extra_ = -1;
    bool same_ = true;
    std::vector<std::int32_t> binary_;
    std::vector<double> lower_;
    cone_lift_switches sw_;
};

TEST_F(PairedConeCuts, PerspectiveTangentAndGradientCutsHoldOnTheMixedIntegerSet) {
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "t + m = 2" : "t - m = 2");
        if (lp_ != nullptr) ZLMfreeprob(handle_, &lp_);
        cpool_free(env_, &pool_);
        ASSERT_EQ(cpool_create(env_, 16, 64, kCutDupExact, 0, nullptr, &pool_), 0);
        reduce(same);
        const std::int32_t n = red_->data->ncols;
        std::mt19937_64 rng(same ? 3u : 4u);
        std::uniform_real_distribution<double> u(-1.0, 3.0);
        int perspective = 0, gradient = 0;
        for (int round = 0; round < 40; ++round) {
            std::vector<double> x(static_cast<std::size_t>(n));
            for (double& v : x) v = u(rng);
            cone_cut_counts c;
            ASSERT_EQ(miqp_cone_cuts_lift(env_, red_, pool_, x.data(), 1e10, kConeModeAlways, 1e-6, &c, true, &sw_), 0);
            perspective += c.perspective;
            ASSERT_EQ(miqp_cone_cuts_lift(env_, red_, pool_, x.data(), 1e10, kConeModeAlways, 1e-6, &c, false), 0);
            gradient += c.added;
        }
        EXPECT_GT(perspective, 20);
        EXPECT_GT(gradient, 20);
        for (int s = 0; s < 400; ++s) {
            const std::vector<double> x = feasible(rng);
            for (int k = 0; k < pool_->count; ++k) {
                const cut_record* r = pool_->items[k];
                double a = 0.0;
                for (int t = 0; t < r->nnz; ++t) a += r->val[t] * x[static_cast<std::size_t>(r->ind[t])];
                EXPECT_LE(a, r->rhs + 1e-8 * (1.0 + std::fabs(r->rhs))) << "cut " << k << " sample " << s;
            }
        }
        // At a point where a switched-off member's square is below its
        // tangent, the perspective form cuts deeper than the tangent: at
        // z = 0.5, x = 1, s = 0.6 the tangent at u = 1 (2x - s <= 1) holds
        // while 2x - s - z <= 0 does not.
        std::int32_t xb = -1;
        for (std::int32_t j = 0; j < n && xb < 0; ++j)
            if (binary_[static_cast<std::size_t>(j)] >= 0) xb = j;
        ASSERT_GE(xb, 0);
        std::vector<double> x = feasible(rng);
        x[static_cast<std::size_t>(binary_[static_cast<std::size_t>(xb)])] = 0.5;
        x[static_cast<std::size_t>(xb)] = 1.0;
        std::int32_t sq = -1;
        for (std::int32_t k = 0; k < lift_cols(rec_); ++k)
            if (lift_member_map(rec_)[k] == xb) sq = lift_base_cols(rec_) + k;
        ASSERT_GE(sq, 0);
        x[static_cast<std::size_t>(sq)] = 0.6;
        const int before = pool_->count;
        cone_cut_counts c;
        ASSERT_EQ(miqp_cone_cuts_lift(env_, red_, pool_, x.data(), 1e10, kConeModeAlways, 1e-6, &c, true, &sw_), 0);
        EXPECT_GE(c.perspective, 1);
        bool deep = false;
        for (int k = before; k < pool_->count; ++k) {
            const cut_record* r = pool_->items[k];
            double a = 0.0;
            for (int t = 0; t < r->nnz; ++t) a += r->val[t] * x[static_cast<std::size_t>(r->ind[t])];
            deep = deep || (r->nnz == 3 && a > r->rhs + 0.1);
        }
        EXPECT_TRUE(deep);
    }
}

}  // namespace
}  // namespace zelmo::miqcptest
