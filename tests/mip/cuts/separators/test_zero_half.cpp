// Zero-half cuts: the rounding of the scaled right-hand side, the side an
// equality row is read on, the shrinking nonzero limit; the separator on
// the LP relaxation of stein27 with every combination of caller pool and
// pool set (cuts land where they should, nothing leaks); and the whole
// search on MIPLIB 3 models, where every zero-half cut holds at the
// published optimal solution and the optima are reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/failing_allocator.hpp"
#include "mip/known_solution.hpp"
#include "mip/mip_answer_check.hpp"
#include "env/env.hpp"
#include "mip/miplib_search.hpp"
#include "mip/probed_search.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/separators/zero_half.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"

namespace zelmo::miptest {
namespace {

TEST(ZeroHalfRows, ScaledRightHandSideRoundsDownUnlessWithinAThousandth) {
    struct Case {
        double bound, f, expected;
    } cases[] = {{4.9995, 1.0, 5.0}, {4.998, 1.0, 4.0}, {2.49975, 2.0, 5.0}, {-1.5, -2.0, 3.0}, {-4.9995, 1.0, -5.0}};
    for (const Case& c : cases) EXPECT_EQ(zh_scaled_rhs(c.bound, c.f), c.expected) << c.bound << " x " << c.f;
}

TEST(ZeroHalfRows, EqualityRowSideFollowsTheDualSign) {
    struct Case {
        const char* what;
        double lower, upper, activity;
        bool have_dual;
        double dual;
        int sense;
        bool lower_side;
    } cases[] = {
        {"positive dual, minimising", 3, 3, 1, true, 0.5, 1, true},
        {"negative dual, minimising", 3, 3, 9, true, -0.5, 1, false},
        {"positive dual, maximising", 3, 3, 1, true, 0.5, -1, false},
        {"zero dual", 3, 3, 1, true, 0.0, 1, false},
        {"no duals, activity below the middle", 3, 3, 2.9, false, 0.0, 1, true},
        {"no duals, activity above the middle", 3, 3, 3.1, false, 0.0, 1, false},
        {"a range row ignores the dual", 0, 10, 8, true, 1.0, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zh_takes_lower_side(c.lower, c.upper, c.activity, 1e-6, c.have_dual, c.dual, c.sense),
                  c.lower_side)
            << c.what;
}

TEST(ZeroHalfRows, NonzeroLimitShrinksWithEachCutButNotBelowItsFloor) {
    struct Case {
        std::int64_t limit, floor_limit, c, expected;
    } cases[] = {{1000, 150, 20, 150}, {1000, 120, 20, 130}, {1000, 120, 3, 120},
                 {200, 120, 500, 200}, {5000, 120, 1431655700, 5000}};
    for (const Case& c : cases) EXPECT_EQ(zh_shrink_limit(c.limit, c.floor_limit, c.c), c.expected) << c.c;
}

// The separator on the root LP of a model without a search around it.
class ZeroHalfPools : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        api_ = ZLMopenZELMO(&status);
        ASSERT_NE(api_, nullptr);
        model_ = ZLMcreateprob(api_, &status, "model");
        relax_ = ZLMcreateprob(api_, &status, "relaxation");
        const std::string path = miplib_dir() + "stein27.mps.gz";
        if (ZLMreadcopyprob(api_, model_, path.c_str(), nullptr) != 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
        ASSERT_TRUE(read_known_solution(api_, model_, miplib_dir() + "solutions/stein27.sol", &opt_, nullptr));
        ASSERT_EQ(ZLMreadcopyprob(api_, relax_, path.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMchgprobtype(api_, relax_, 0), 0);
        ASSERT_EQ(ZLMlpopt(api_, relax_), 0);
        env_ = reinterpret_cast<zlmenv*>(api_);
    }
    void TearDown() override {
        ZLMfreeprob(api_, &model_);
        ZLMfreeprob(api_, &relax_);
        ZLMcloseZELMO(&api_);
    }
    int run(cut_pool_set* set, cut_pool* pool, int* cuts, std::int64_t* nz) {
        return sep_zerohalf(env_, reinterpret_cast<zlmlp*>(model_), reinterpret_cast<zlmlp*>(relax_), nullptr,
                            nullptr, nullptr, 100, 100000, set, pool, 0, cuts, nz);
    }
    // Every live cut of the pool holds at the known optimum and cuts off
    // the LP point.
    void check_pool(const cut_pool* pool, int expect_live) {
        ASSERT_EQ(cpool_live_count(pool), expect_live);
        int live = 0;
        for (int p = 0; p < pool->count; ++p) {
            const cut_record* c = pool->items[p];
            if (c == nullptr || c->status < 0) continue;
            ++live;
            double act = 0;
            for (int k = 0; k < c->nnz; ++k) act += c->val[k] * opt_[static_cast<std::size_t>(c->ind[k])];
            EXPECT_LE(act, c->rhs + 1e-6) << "cut " << p;
        }
        EXPECT_EQ(live, expect_live);
    }
    ZLMENVptr api_ = nullptr;
    ZLMLPptr model_ = nullptr, relax_ = nullptr;
    zlmenv* env_ = nullptr;
    std::vector<double> opt_;
};

TEST_F(ZeroHalfPools, CutsLandInTheCallersPoolOrTheSetAndNothingLeaks) {
    // Neither a set nor a pool: nothing to fill, nothing done.
    int cuts = -1;
    std::int64_t nz = -1;
    ASSERT_EQ(run(nullptr, nullptr, &cuts, &nz), 0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(nz, 0);
    // A budget of zero returns at once.
    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 10, 100, kCutDupNone, 0, nullptr, &pool), 0);
    ASSERT_EQ(sep_zerohalf(env_, reinterpret_cast<zlmlp*>(model_), reinterpret_cast<zlmlp*>(relax_), nullptr,
                           nullptr, nullptr, 0, 1000, nullptr, pool, 0, &cuts, &nz),
              0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(cpool_live_count(pool), 0);

    // A caller's pool without a set: the outputs count the pool's live
    // cuts, the one there before the call included.
    std::vector<int> ind = {0, 1};
    std::vector<double> val = {1.0, 1.0};
    int dup = 0, position = -1, rejected = 0;
    ASSERT_EQ(cpool_add_cut_to_pool(env_, pool, kCutCover, 0, 2, 'L', 2.0, kCutNoRatioLimit, ind.data(), val.data(),
                                    &dup, &position, &rejected),
              0);
    ASSERT_EQ(run(nullptr, pool, &cuts, &nz), 0);
    EXPECT_GT(cuts, 1) << "stein27's root LP has zero-half cuts";
    EXPECT_EQ(cuts, cpool_live_count(pool));
    EXPECT_EQ(nz, cpool_live_nnz(pool));
    check_pool(pool, cuts);
    const int in_pool = cuts;

    // A set without a pool: the cuts reach the thread pool; the call's own
    // pool is freed (the sanitizer build sees a leak otherwise).
    cut_pool_set* set = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 0, -1, &set), 0);
    ASSERT_EQ(run(set, nullptr, &cuts, &nz), 0);
    EXPECT_GT(cuts, 0);
    check_pool(cpool_thread_pool(set, 0), cuts);

    // A set and a pool: the caller's pool stays the caller's and holds the
    // cuts, which the set's pool receives too.
    cut_pool_set* set2 = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 0, -1, &set2), 0);
    cut_pool* pool2 = nullptr;
    ASSERT_EQ(cpool_create(env_, 10, 100, kCutDupNone, 0, nullptr, &pool2), 0);
    ASSERT_EQ(run(set2, pool2, &cuts, &nz), 0);
    EXPECT_GT(cuts, 0);
    EXPECT_EQ(cpool_live_count(pool2), cuts);
    check_pool(cpool_thread_pool(set2, 0), cuts);
    EXPECT_GE(in_pool, 1);

    cpool_free(env_, &pool);
    cpool_free(env_, &pool2);
    cpool_set_free(env_, &set);
    cpool_set_free(env_, &set2);
}

TEST_F(ZeroHalfPools, AllocationFailuresReturn1001AndFreeEverything) {
    mem_allocator* saved = env_->allocator;
    int first_success = -1;
    for (int n = 0; n < 5000 && first_success < 0; n += n < 200 ? 1 : 7) {
        cut_pool_set* set = nullptr;
        ASSERT_EQ(cpool_set_create(env_, 0, -1, &set), 0);
        int cuts = 0;
        std::int64_t nz = 0;
        miptest::failing_allocator fail(saved, n);
        env_->allocator = &fail.ops;
        const int rc = run(set, nullptr, &cuts, &nz);
        env_->allocator = saved;
        cpool_set_free(env_, &set);
        if (rc == 0) first_success = n;
        else EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << n;
    }
    EXPECT_GT(first_success, 0);
}

struct zh_model {
    const char* name;
    int setting;      // ZLM_PARAM_ZEROHALFCUTS
    long node_limit;  // 0: solve to optimality
    bool cuts_expected;
};

// The other models of the default run solve with the family at its
// default (automatic) setting in the search tests.
TEST(ZeroHalfMiplib, CutsHoldAtKnownSolutionsAndOptimaAreReached) {
    const zh_model models[] = {{"stein27", 0, 0, false}, {"stein27", 2, 0, true}, {"stein45", 0, 200, true},
                               {"stein45", 2, 200, true}, {"p0033", 2, 0, true},  {"lseu", 2, 0, true},
                               {"mod008", 2, 0, true}};
    std::vector<std::string> names;
    for (const zh_model& m : models) names.push_back(m.name);
    const std::vector<miplib_model> known = miplib_models(names);
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const zh_model& zm : models) {
        SCOPED_TRACE(zm.name);
        SCOPED_TRACE(zm.setting);
        const miplib_model* km = nullptr;
        for (const miplib_model& k : known)
            if (k.name == zm.name) km = &k;
        if (km == nullptr) continue;
        const int setting = zm.setting;
        int count = -1;
        auto setup = [&](ZLMENVptr env, ZLMLPptr) {
            ZLMsetintparam(env, ZLM_PARAM_ZEROHALFCUTS, setting);
            if (zm.node_limit > 0) ZLMsetlongparam(env, ZLM_PARAM_NODELIM, zm.node_limit);
        };
        auto after = [&](ZLMENVptr env, ZLMLPptr lp) { ZLMgetnumcuts(env, lp, ZLM_CUT_ZEROHALF, &count); };
        const probed_run r = probed_search(*km, 1e-6, setup, after);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.violations, 0) << r.checked << " cuts checked";
        ASSERT_GE(count, 0);
        if (zm.cuts_expected) {
            EXPECT_GT(count, 0);
        }
        // The line is printed when the family is asked for or has cuts.
        if (setting > 0 || count > 0) {
            EXPECT_NE(r.log.find("Zero-half cuts applied:  " + std::to_string(count) + "\n"), std::string::npos)
                << r.log;
        }
        if (zm.node_limit == 0) {
            EXPECT_TRUE(r.ok) << r.fault;
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
