// Cone linearization cuts over the cone list: every cut they derive is
// valid for the cone (checked on random points of random cones), and the
// acceptance rules of the modes decide which violated cones get one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/env.hpp"
#include "mip/cuts/cone/cone_cuts.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/presolve/propagation/cone_record.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

class ConeCuts : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        handle_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        env_ = reinterpret_cast<zlmenv*>(handle_);
        ASSERT_EQ(ZLMsetdblparam(handle_, ZLM_PARAM_EPRHS, 1e-6), 0);
        ASSERT_EQ(cpool_create(env_, 16, 64, kCutDupExact, 0, nullptr, &pool_), 0);
    }
    void TearDown() override {
        cpool_free(env_, &pool_);
        mpre_cone_free(env_, &cones_);
        if (handle_ != nullptr) ZLMcloseZELMO(&handle_);
    }
    // Cones given as column lists, the head first.
    void make(std::int32_t ncols, const std::vector<std::vector<int>>& list) {
        mpre_cone_free(env_, &cones_);
        std::int64_t terms = 0;
        for (const auto& c : list) terms += static_cast<std::int64_t>(c.size());
        ASSERT_EQ(mpre_cone_create(env_, &cones_, ncols, static_cast<std::int32_t>(list.size()), terms), 0);
        cones_->feastol = 1e-6;
        cones_->zerotol = 1e-10;
        std::int64_t at = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            cones_->orig_begin[i] = at;
            for (int j : list[i]) cones_->orig_col[at++] = j;
        }
        cones_->orig_begin[list.size()] = at;
    }
    cone_cut_counts derive(const std::vector<double>& x, int mode, double* viol = nullptr) {
        cone_cut_counts c;
        EXPECT_EQ(miqp_cone_cuts_on(env_, cones_, pool_, x.data(), 1e10, mode, viol, &c), 0);
        return c;
    }
    ZLMENVptr handle_ = nullptr;
    zlmenv* env_ = nullptr;
    cut_pool* pool_ = nullptr;
    cone_record* cones_ = nullptr;
};

double activity(const cut_record* r, const std::vector<double>& x) {
    double a = 0.0;
    for (int k = 0; k < r->nnz; ++k) a += r->val[k] * x[r->ind[k]];
    return a;
}

TEST_F(ConeCuts, EveryCutHoldsOnSampledConePoints) {
    std::mt19937_64 rng(158);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    const int n = 12;
    make(n, {{0, 1, 2}, {3, 4, 5, 6, 7}, {8, 9}, {10, 11, 1, 4}});
    for (int round = 0; round < 40; ++round) {
        std::vector<double> x(n);
        for (double& v : x) v = u(rng);
        (void)derive(x, kConeModeAlways);
    }
    ASSERT_GT(pool_->count, 20);
    for (int s = 0; s < 2000; ++s) {
        std::vector<double> x(n);
        for (double& v : x) v = u(rng);
        // Lift each head to at least its members' norm (shared members
        // make one point serve every cone).
        for (std::int32_t i = 0; i < cones_->ncons; ++i) {
            double sum = 0.0;
            for (std::int64_t p = cones_->orig_begin[i] + 1; p < cones_->orig_begin[i + 1]; ++p)
                sum += x[cones_->orig_col[p]] * x[cones_->orig_col[p]];
            x[cones_->orig_col[cones_->orig_begin[i]]] = std::sqrt(sum) + (s % 2 == 0 ? 0.0 : std::fabs(u(rng)));
        }
        for (int k = 0; k < pool_->count; ++k) {
            const cut_record* r = pool_->items[k];
            EXPECT_LE(activity(r, x), r->rhs + 1e-9) << "cut " << k << " sample " << s;
        }
    }
}

TEST_F(ConeCuts, ModesDecideWhichViolatedConesGetACut) {
    make(3, {{0, 1, 2}});
    struct mode_case {
        const char* what;
        int mode;
        double member_norm, violation, previous;
        int cuts, unresolved;
    };
    // The relative test divides by the members' scale; mode 0 also wants
    // the violation at least halved since the previous call.
    const mode_case cases[] = {
        {"norm 2, 5e-7 violated, mode 1", kConeModeRoot, 2.0, 5e-7, kConeNoViolation, 0, 0},
        {"norm 0.1, 5e-7 violated, mode 1", kConeModeRoot, 0.1, 5e-7, kConeNoViolation, 1, 0},
        {"1.0 to 0.6, mode 0", kConeModeChecked, 1.0, 0.6, 1.0, 0, 1},
        {"1.0 to 0.4, mode 0", kConeModeChecked, 1.0, 0.4, 1.0, 1, 0},
        {"first call, mode 0", kConeModeChecked, 1.0, 0.6, kConeNoViolation, 1, 0},
        {"satisfied, mode 2", kConeModeRelaxed, 1.0, -0.5, kConeNoViolation, 1, 0},
        {"satisfied, mode 1", kConeModeRoot, 1.0, -0.5, kConeNoViolation, 0, 0},
    };
    for (const mode_case& c : cases) {
        cpool_clear(env_, pool_);
        const double a = c.member_norm * 0.6, b = c.member_norm * 0.8;
        std::vector<double> x = {c.member_norm - c.violation, a, b};
        double viol = c.previous;
        const cone_cut_counts got = derive(x, c.mode, &viol);
        EXPECT_EQ(got.added, c.cuts) << c.what;
        EXPECT_EQ(got.unresolved, c.unresolved) << c.what;
        EXPECT_NEAR(viol, c.violation, 1e-12) << c.what;
    }
}

TEST_F(ConeCuts, SmallMembersAndZeroPoints) {
    make(3, {{0, 1, 2}});
    // All members at 0: no cut, violation 0.
    double viol = kConeNoViolation;
    cone_cut_counts got = derive({-1.0, 0.0, 0.0}, kConeModeAlways, &viol);
    EXPECT_EQ(got.added, 0);
    EXPECT_EQ(viol, 0.0);
    // One member above the floor: the two-entry cut x̄_m x_m - |x̄_m| x_h <= 0,
    // normalised to -x_1 - x_h <= 0 for x̄_1 = -2.
    got = derive({0.5, -2.0, 1e-12}, kConeModeAlways);
    ASSERT_EQ(got.added, 1);
    const cut_record* r = pool_->items[0];
    ASSERT_EQ(r->nnz, 2);
    EXPECT_EQ(r->rhs, 0.0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(r->val[k], -1.0, 1e-12);
    }
    // The same point again is a duplicate: no new cut, and the cone stays
    // unresolved.
    got = derive({0.5, -2.0, 1e-12}, kConeModeAlways);
    EXPECT_EQ(got.added, 0);
    EXPECT_EQ(got.unresolved, 1);
}

TEST_F(ConeCuts, BoundCutsTwoPerMemberOnce) {
    make(5, {{0, 1, 2}, {3, 4}});
    std::int32_t added = 0;
    ASSERT_EQ(miqp_cone_bound_cuts(env_, cones_, pool_, &added), 0);
    EXPECT_EQ(added, 6);
    ASSERT_EQ(miqp_cone_bound_cuts(env_, cones_, pool_, &added), 0);
    EXPECT_EQ(added, 0);
}

TEST_F(ConeCuts, PointCheckReadsTheConeRows) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(handle_, &status, "cones");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMnewcols(handle_, lp, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // x1^2 + x2^2 - x0^2 <= 0 and its 'G' twin.
    const int q[3] = {0, 1, 2};
    const double le[3] = {-1.0, 1.0, 1.0}, ge[3] = {1.0, -1.0, -1.0};
    ASSERT_EQ(ZLMaddqconstr(handle_, lp, 0, 3, 0.0, 'L', nullptr, nullptr, q, q, le, "le"), 0);
    ASSERT_EQ(ZLMaddqconstr(handle_, lp, 0, 3, 0.0, 'G', nullptr, nullptr, q, q, ge, "ge"), 0);
    auto* p = reinterpret_cast<zlmlp*>(lp);
    const double inside[3] = {5.0, 3.0, 4.0}, outside[3] = {5.0, 3.0, 4.001};
    EXPECT_EQ(miqp_cone_rows_ok(env_, p, inside, 1e-8), 1);
    EXPECT_EQ(miqp_cone_rows_ok(env_, p, outside, 1e-8), 0);
    EXPECT_EQ(miqp_cone_rows_ok(env_, p, outside, 1e-2), 1);
    // A problem without a QCP sub-problem has nothing to violate.
    EXPECT_EQ(miqp_cone_point_ok(env_, p, outside), 1);
    ZLMfreeprob(handle_, &lp);
}

}  // namespace
}  // namespace zelmo
