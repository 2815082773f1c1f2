// What a search keeps of its root and its random stream: the row store
// records the root's column, row and nonzero counts, which the choices of
// the auxiliary root threads, the pool separation and the restart rules
// weigh; a traditional search draws its tree's stream one step on from its
// root's, seed included, and gives the user's seed back at its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/search.hpp"
#include "mip/search/search_body.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/random.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// max sum v x, 5 x0 + 7 x1 + ... <= 26 and x0 + x1 + x2 <= 2 over 12
// binaries: a tree's worth of nodes with the cuts that close it off. 12 +
// 3 = 15 nonzeros.
void build_knapsack(ZLMENVptr env, ZLMLPptr lp) {
    const std::vector<double> v = {12, 17, 9, 11, 7, 15, 8, 13, 6, 10, 14, 5.001};
    const std::vector<double> w = {5, 7, 4, 5, 3, 7, 4, 6, 3, 5, 6, 2};
    const int n = static_cast<int>(v.size());
    const std::vector<double> lb(n, 0), ub(n, 1);
    ASSERT_EQ(ZLMnewcols(env, lp, n, v.data(), lb.data(), ub.data(), std::string(n, 'B').c_str(), nullptr), 0);
    std::vector<int> ind(n);
    for (int j = 0; j < n; ++j) ind[j] = j;
    std::vector<double> val = w;
    val.insert(val.end(), {1, 1, 1});
    ind.insert(ind.end(), {0, 1, 2});
    const double rhs[] = {26, 2};
    const int beg[] = {0, n};
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 2, n + 3, rhs, "LL", beg, ind.data(), val.data(), nullptr, nullptr), 0);
    ASSERT_EQ(ZLMchgobjsen(env, lp, ZLM_MAX), 0);
}

void quiet_tree(ZLMENVptr env) {
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
    for (int id : {ZLM_PARAM_COVERS, ZLM_PARAM_GUBCOVERS, ZLM_PARAM_FRACCUTS, ZLM_PARAM_LANDPCUTS,
                   ZLM_PARAM_FLOWCOVERS, ZLM_PARAM_MIRCUTS, ZLM_PARAM_ZEROHALFCUTS})
        ZLMsetintparam(env, id, -1);
}

class RootSizes : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        lp_ = ZLMcreateprob(env_, &status, "knapsack");
        ASSERT_EQ(status, 0);
        build_knapsack(env_, lp_);
        quiet_tree(env_);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    zlmenv* raw_env() const { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

// The counts the row store records stay when its rows go, and the restart
// rules read them. Left at -1, every root read as a small one: its
// auxiliary threads ran as many tree searches as for a hundred nonzeros,
// and the pool separation's room for cut nonzeros was a fifth of the
// columns (2 here) instead of the root's mean row length times 100.
TEST_F(RootSizes, TheRowStoreRecordsTheRootsCounts) {
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
    ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 1, nullptr), 0);
    mip_solve_state* s = raw()->mip->solve_state;
    EXPECT_EQ(s->root_nonzeros, -1);
    ASSERT_EQ(mpre_rowview_build(raw_env(), raw(), s), 0);
    mpre_rowview_release(raw_env(), s);
    EXPECT_EQ(s->root_cols, 12);
    EXPECT_EQ(s->root_rows, 2);
    EXPECT_EQ(s->root_nonzeros, 15);
    restart_figures f{};
    bc_restart_figures(raw_env(), raw(), s, &f);
    EXPECT_EQ(f.root_nonzeros, 15);
}

// The whole search: with presolve off the searched problem is the model
// itself, and its state ends with the model's counts.
TEST_F(RootSizes, ASearchEndsWithItsRootsCounts) {
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    ASSERT_TRUE(mip_has_solve_state(raw()));
    const mip_solve_state* s = raw()->mip->solve_state;
    EXPECT_EQ(s->root_cols, 12);
    EXPECT_EQ(s->root_rows, 2);
    EXPECT_EQ(s->root_nonzeros, 15);
}

struct seen_seed {
    std::int64_t first = -1;  // the seed at the first tree call
    int calls = 0;
};

int seed_cb(ZLMCENVptr env, void*, int wherefrom, void* handle) {
    auto* h = static_cast<seen_seed*>(handle);
    if (wherefrom != ZLM_CALLBACK_MIP) return 0;
    if (h->calls++ == 0) h->first = reinterpret_cast<const zlmenv*>(env)->random_seed;
    return 0;
}

// A traditional search (ZLM_PARAM_MIPSEARCH 1) whose root ran in the call
// moves the seed one step of the generator on from where the root's stream
// stood; a dynamic search (2) keeps it. After either call the seed and the
// stream are the user's again.
TEST_F(RootSizes, ATraditionalSearchMovesItsSeedOnForTheTree) {
    constexpr std::int64_t kSeed = 7;
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        ZLMsetintparam(env_, ZLM_PARAM_MIPSEARCH, mode);
        ZLMsetintparam(env_, ZLM_PARAM_RANDOMSEED, static_cast<int>(kSeed));
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        seen_seed h;
        ZLMsetinfocallbackfunc(env_, seed_cb, &h);
        if (mip_has_solve_state(raw())) bc_state_free(raw_env(), raw());
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
        ASSERT_GT(h.calls, 0);
        if (mode == 1) EXPECT_NE(h.first, kSeed);
        else EXPECT_EQ(h.first, kSeed);
        EXPECT_EQ(raw_env()->random_seed, kSeed);
        EXPECT_EQ(raw_env()->random_state, kSeed);
        ZLMsetinfocallbackfunc(env_, nullptr, nullptr);
    }
}

}  // namespace
}  // namespace zelmo
