// Implication covers on a small facility model: demand y1 + y2 >= 8 met by
// two continuous supplies, each forced to 0 when its binary opening z is 0
// (the implications z = 0 => y <= 0 in the table). The LP opens the two
// facilities fractionally; the cut says that one of them opens. Also the
// cases that give no cut.
#include <gtest/gtest.h>

#include <vector>

#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/cuts/root_state.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

class ImplCover : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        lp_ = ZLMcreateprob(env_, &status, "facility");
        const double obj[4] = {0, 0, 1, 1}, lb[4] = {0, 0, 0, 0}, ub[4] = {10, 10, 1, 1};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 4, obj, lb, ub, "CCBB", nullptr), 0);
        const double rhs[3] = {8, 0, 0};
        const char sense[3] = {'G', 'L', 'L'};
        const int beg[3] = {0, 2, 4}, ind[6] = {0, 1, 0, 2, 1, 3};
        const double val[6] = {1, 1, 1, -10, 1, -10};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        zlmenv* e = raw_env();
        ASSERT_NO_FATAL_FAILURE(make_root_state(e, lp_, &state_));
        if (state_->parts[kPartRowClasses].current == nullptr) {
            ASSERT_EQ(bc_row_classes_build(e, raw(), state_), 0);
        }
        ASSERT_EQ(cpool_set_resize(e, state_->cut_set_shared, 1), 0);
        ASSERT_EQ(mip_node_lp_create(e, raw()), 0);
        node_lp_ = raw()->copy2;
        ASSERT_EQ(lpopt_solve_primal(e, node_lp_, nullptr), 0);
        ASSERT_EQ(cover_root_setup(e, raw(), state_), 0);
        ASSERT_NE(state_->row_cut_flags, nullptr);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    void add_implications() {
        zlmenv* e = raw_env();
        ASSERT_EQ(impl_create_for_state(e, state_, 3, 4), 0);
        auto* t = static_cast<implication_table*>(state_->parts[kPartImplTable].current);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(impl_add(e, t, state_->global_lb, state_->global_ub, 2, 0, 0.0, 'C', 'U', 0, -1), 0);
        ASSERT_EQ(impl_add(e, t, state_->global_lb, state_->global_ub, 3, 1, 0.0, 'C', 'U', 0, -1), 0);
    }
    int separate(int* cuts, std::int64_t* nnz) {
        return sep_impl_cover(raw_env(), raw(), node_lp_, state_, 10, 1000, state_->cut_set_shared, 0, cuts, nnz);
    }
    double* x() { return node_lp_->solution->x; }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    mip_solve_state* state_ = nullptr;
    zlmlp* node_lp_ = nullptr;
};

TEST_F(ImplCover, OneFacilityOpens) {
    const auto* classes = static_cast<const std::int32_t*>(state_->parts[kPartRowClasses].current);
    ASSERT_NE(classes, nullptr);
    ASSERT_EQ(classes[0], 15);  // the demand row is the mixed row
    add_implications();
    ASSERT_NEAR(x()[2] + x()[3], 0.8, 1e-9);
    int cuts = -1;
    std::int64_t nnz = -1;
    ASSERT_EQ(separate(&cuts, &nnz), 0);
    ASSERT_EQ(cuts, 1);
    EXPECT_EQ(nnz, 2);
    cut_pool* pool = cpool_thread_pool(state_->cut_set_shared, 0);
    int found = 0;
    for (int p = 0; p < pool->count; ++p) {
        cut_record* c = nullptr;
        if (cpool_cut_at(pool, p, &c) != 0 || c == nullptr || c->status < 0) continue;
        ++found;
        EXPECT_EQ(c->kind, kCutCover);
        // -z1 - z2 <= -1, holding at every opening that can meet the demand.
        ASSERT_EQ(c->nnz, 2);
        for (int m = 1; m < 4; ++m) {
            double a = 0;
            for (int k = 0; k < c->nnz; ++k) a += c->val[k] * ((m >> (c->ind[k] - 2)) & 1);
            EXPECT_LE(a, c->rhs + 1e-9) << m;
        }
        double a = 0;
        for (int k = 0; k < c->nnz; ++k) a += c->val[k] * x()[c->ind[k]];
        EXPECT_GT(a - c->rhs, 0.01);
    }
    EXPECT_EQ(found, 1);
}

TEST_F(ImplCover, CasesWithoutACut) {
    int cuts = -1;
    std::int64_t nnz = -1;
    // No implication table: no work.
    ASSERT_EQ(separate(&cuts, &nnz), 0);
    EXPECT_EQ(cuts, 0);
    add_implications();
    // Literal values adding up beyond 0.99.
    const double z1 = x()[2], z2 = x()[3];
    x()[2] = 0.995;
    x()[3] = 0.0;
    ASSERT_EQ(separate(&cuts, &nnz), 0);
    EXPECT_EQ(cuts, 0);
    // A direction already turned into a knapsack row is skipped.
    x()[2] = z1;
    x()[3] = z2;
    state_->row_cut_flags[0] |= kRowKnapsackGe;
    ASSERT_EQ(separate(&cuts, &nnz), 0);
    EXPECT_EQ(cuts, 0);
    // With the mark cleared the direction is separated again.
    state_->row_cut_flags[0] &= ~kRowKnapsackGe;
    ASSERT_EQ(separate(&cuts, &nnz), 0);
    EXPECT_EQ(cuts, 1);
}

}  // namespace
}  // namespace zelmo
