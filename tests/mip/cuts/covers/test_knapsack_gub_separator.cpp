// The knapsack and GUB cover separator on a small binary model: cover cuts
// go to the thread's new-cut pool, local covers only to the local cut pool,
// GUB covers appear where a row meets a clique, every cut holds at every
// 0/1 solution, and a zero budget does nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/root_state.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/cliques/root_cliques.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// max x0 + x1 + x2 + x3 subject to 5 x0 + 4 x1 + 3 x2 + 3 x3 <= 9, the
// clique row x2 + x3 <= 1 and the (redundant) row -x0 - x1 >= -2, all
// binary.
class KnapsackGubSeparator : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        lp_ = ZLMcreateprob(env_, &status, "knap");
        const double obj[4] = {-1, -1, -1, -1}, lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, 1, 1};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 4, obj, lb, ub, "BBBB", nullptr), 0);
        const double rhs[3] = {9, 1, -2};
        const char sense[3] = {'L', 'L', 'G'};
        const int beg[3] = {0, 4, 6}, ind[8] = {0, 1, 2, 3, 2, 3, 0, 1};
        const double val[8] = {5, 4, 3, 3, 1, 1, -1, -1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 8, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        zlmenv* e = raw_env();
        ASSERT_NO_FATAL_FAILURE(make_node_lp_state(e, lp_, &state_, &node_lp_));
        ASSERT_EQ(lpopt_solve_primal(e, node_lp_, nullptr), 0);
        // The root's clique work first, whose table the GUB marks read.
        ASSERT_EQ(mpre_root_clique_setup(e, raw(), state_, nullptr), 0);
        ASSERT_EQ(cover_root_setup(e, raw(), state_), 0);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }
    int separate(int gub, int covers, int local, int limit, int* cuts, std::int64_t* nnz) {
        return sep_knapsack_gub(raw_env(), raw(), node_lp_, state_, raw()->mip, nullptr, limit, 1000,
                                state_->cut_set_shared, 0, gub, covers, local, nullptr, cuts, nnz);
    }
    // Every live cut of the pool holds at every 0/1 point of the model.
    void all_valid(cut_pool* pool) {
        for (int p = 0; p < pool->count; ++p) {
            cut_record* c = nullptr;
            if (cpool_cut_at(pool, p, &c) != 0 || c == nullptr || c->status < 0) continue;
            for (int m = 0; m < 16; ++m) {
                double x[4];
                for (int j = 0; j < 4; ++j) x[j] = (m >> j) & 1;
                if (5 * x[0] + 4 * x[1] + 3 * x[2] + 3 * x[3] > 9 || x[2] + x[3] > 1) continue;
                double a = 0;
                for (int k = 0; k < c->nnz; ++k) a += c->val[k] * x[c->ind[k]];
                EXPECT_LE(a, c->rhs + 1e-9) << "cut " << p << " point " << m;
            }
        }
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    mip_solve_state* state_ = nullptr;
    zlmlp* node_lp_ = nullptr;
};

TEST_F(KnapsackGubSeparator, RootMarksAndCliques) {
    // Row 0 is a knapsack row in its <= direction; the clique of row 1 meets
    // it with two terms that fit together (3 + 3 <= 9): a GUB candidate.
    ASSERT_NE(state_->root_cliques, nullptr);
    EXPECT_EQ(state_->root_cliques->count, 1);
    EXPECT_NE(state_->row_cut_flags[0] & kRowKnapsackLe, 0u);
    EXPECT_NE(state_->row_cut_flags[0] & kRowGubLe, 0u);
    EXPECT_EQ(state_->row_cut_flags[0] & (kRowKnapsackGe | kRowShortLe), 0u);
    EXPECT_GE(state_->cuts.gub_covers, 0);
}

TEST_F(KnapsackGubSeparator, CoversAndGubCoversGoToTheThreadPool) {
    cut_pool* pool = cpool_thread_pool(state_->cut_set_shared, 0);
    const struct {
        int gub, covers;
        int kind;
    } cases[] = {{0, 1, kCutCover}, {1, 0, kCutGubCover}};
    for (const auto& c : cases) {
        cpool_clear(raw_env(), pool);
        int cuts = 0;
        std::int64_t nnz = 0;
        ASSERT_EQ(separate(c.gub, c.covers, 0, 10, &cuts, &nnz), 0);
        EXPECT_GT(cuts, 0) << "kind " << c.kind;
        EXPECT_GT(nnz, 0);
        EXPECT_EQ(pool->kind_counts[c.kind], cpool_live_count(pool)) << "kind " << c.kind;
        all_valid(pool);
    }
}

TEST_F(KnapsackGubSeparator, LocalCoversOnlyInTheLocalPool) {
    ASSERT_EQ(param_set_int(raw_env(), kParamLocalCovers, 0), 0);
    int cuts = 0;
    std::int64_t nnz = 0;
    ASSERT_EQ(separate(0, 0, 1, 10, &cuts, &nnz), 0);
    EXPECT_GT(cuts, 0);
    EXPECT_EQ(cpool_live_count(cpool_thread_pool(state_->cut_set_shared, 0)), 0);
    cut_pool* local = raw()->mip->controls->local_cut_pool;
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(cpool_live_count(local), cuts);
    EXPECT_EQ(local->kind_counts[kCutLocalCover], cuts);
    all_valid(local);
}

TEST_F(KnapsackGubSeparator, NoBudgetNoWork) {
    const std::uint64_t before = clk_count(clk_current(raw_env()));
    int cuts = 5;
    std::int64_t nnz = 5;
    ASSERT_EQ(separate(1, 1, 0, 0, &cuts, &nnz), 0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(nnz, 0);
    EXPECT_EQ(clk_count(clk_current(raw_env())), before);
}

TEST_F(KnapsackGubSeparator, PairsAreFiledAsCovers) {
    // Row 0 with three times row 2, a >= row: weights 1/3 and -1, giving
    // 8/3 x0 + 7/3 x1 + x2 + x3 <= 5 (with +1 on row 2 its slack would make
    // the sum useless and no cut could come). The entry with a negative
    // row is skipped.
    const std::int32_t first[2] = {0, -1}, second[2] = {2, 1};
    const double mult[2] = {3.0, 1.0};
    const cover_pairs pairs{2, first, second, mult};
    int cuts = 0;
    std::int64_t nnz = 0;
    cut_pool* pool = cpool_thread_pool(state_->cut_set_shared, 0);
    // No row pass: the marks are taken away first, so only the pair counts.
    std::fill(state_->row_cut_flags, state_->row_cut_flags + state_->row_cut_flags_count, 0u);
    ASSERT_EQ(sep_knapsack_gub(raw_env(), raw(), node_lp_, state_, raw()->mip, nullptr, 10, 1000,
                               state_->cut_set_shared, 0, 1, 1, 0, &pairs, &cuts, &nnz),
              0);
    EXPECT_GT(cuts, 0);
    EXPECT_EQ(pool->kind_counts[kCutCover], cpool_live_count(pool));
    all_valid(pool);
}

TEST_F(KnapsackGubSeparator, PackingsOfShortRowsOnlyWhenAsked) {
    // The default short-row limit 0 builds nothing.
    EXPECT_EQ(cover_enum_of(state_), nullptr);
    int cuts = 0;
    std::int64_t nnz = 0;
    ASSERT_EQ(sep_cover_lp(raw_env(), node_lp_, state_, 10, 1000, state_->cut_set_shared, 0, &cuts, &nnz), 0);
    EXPECT_EQ(cuts, 0);
    // Rows of up to four terms: row 0 and its six maximal packings.
    ASSERT_EQ(param_set_int(raw_env(), kParamCoverShortRows, 4), 0);
    ASSERT_EQ(cover_root_setup(raw_env(), raw(), state_), 0);
    const cover_enum_set* set = cover_enum_of(state_);
    ASSERT_NE(set, nullptr);
    ASSERT_GE(set->groups, 1);
    EXPECT_EQ(set->literal_begin[1] - set->literal_begin[0], 4);
    EXPECT_EQ(set->packing_begin[1] - set->packing_begin[0], 6);
    ASSERT_EQ(sep_cover_lp(raw_env(), node_lp_, state_, 10, 1000, state_->cut_set_shared, 0, &cuts, &nnz), 0);
    EXPECT_GT(cuts, 0);
    cut_pool* pool = cpool_thread_pool(state_->cut_set_shared, 0);
    EXPECT_EQ(pool->kind_counts[kCutEnumCover], cuts);
    all_valid(pool);
}

}  // namespace
}  // namespace zelmo
