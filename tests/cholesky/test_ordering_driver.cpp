// The ordering driver: its lines, the choice by (flops, seed), the ratio
// test that starts extra trials, sequential and parallel passes that
// repeat, and stops.
#include <gtest/gtest.h>

#include <string>

#include "cholesky/ordering_fixture.hpp"
#include "barrier/barrier_records.hpp"
#include "runtime/task_group.hpp"

namespace zelmo::test {
namespace {

constexpr int kParamTrialThreads = 3022;
constexpr int kParamTrialRatio = 3039;

// Q with the pattern's structure, numbered alike everywhere.
struct q_columns {
    std::vector<std::int32_t> ident, cnt, rows;
    std::vector<std::int64_t> beg;
    explicit q_columns(const pattern& p) {
        for (std::size_t v = 0; v < p.size(); ++v) {
            ident.push_back(static_cast<std::int32_t>(v));
            beg.push_back(static_cast<std::int64_t>(rows.size()));
            rows.push_back(static_cast<std::int32_t>(v));
            rows.insert(rows.end(), p[v].begin(), p[v].end());
            cnt.push_back(static_cast<std::int32_t>(p[v].size() + 1));
        }
        ident.push_back(0);
    }
};

class OrderingDriver : public OrderingTest {
protected:
    int order(const pattern& p, std::vector<std::int32_t>* perm) {
        q_columns q(p);
        perm->assign(p.size() + 1, -1);
        const int st = ord_order_q(env(), static_cast<std::int32_t>(p.size()), q.ident.data(), q.beg.data(),
                                   q.cnt.data(), q.rows.data(), q.ident.data(), perm->data());
        perm->resize(p.size());
        return st;
    }
    static std::int64_t lower_count(const pattern& p) {
        std::int64_t s = 0;
        for (const auto& nb : p) s += static_cast<std::int64_t>(nb.size());
        return s / 2 + static_cast<std::int64_t>(p.size());
    }
};

TEST(OrderingChoice, FlopsThenSeedThenFirst) {
    struct row {
        std::int64_t best_flops;
        std::uint32_t best_seed;
        std::int64_t flops;
        std::uint32_t seed;
        bool wins;
    };
    for (const row& r : std::vector<row>{{100, 0, 99, 7, true},
                                         {100, 0, 101, 0, false},
                                         {100, 5, 100, 4, true},
                                         {100, 5, 100, 6, false},
                                         {100, 0, 100, 0, false},
                                         {100, 3, 100, 3, false},
                                         {INT64_MAX, 2100000000u, INT64_MAX - 1, 2100000000u, true},
                                         {100, 0x80000000u, 100, 0x7fffffffu, true}}) {
        const ord_best best{r.best_flops, r.best_seed, 1};
        EXPECT_EQ(ord_trial_beats(best, r.flops, r.seed), r.wins) << r.flops << " " << r.seed;
    }
}

TEST(OrderingChoice, SeedsOfTheParallelPasses) {
    // Two workers: even seeds on the first (seed 0, the sequential passes'
    // first, among them), odd on the second.
    EXPECT_EQ(ord_parallel_seed(2, 0, 0), 0u);
    EXPECT_EQ(ord_parallel_seed(2, 0, 1), 2u);
    EXPECT_EQ(ord_parallel_seed(2, 0, 2), 4u);
    EXPECT_EQ(ord_parallel_seed(2, 1, 0), 1u);
    EXPECT_EQ(ord_parallel_seed(2, 1, 2), 5u);
    // Four workers: 0 to 3 in the first pass, 4 to 7 in the second.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ord_parallel_seed(4, k, 0), static_cast<std::uint32_t>(k));
        EXPECT_EQ(ord_parallel_seed(4, k, 1), static_cast<std::uint32_t>(4 + k));
    }
}

TEST_F(OrderingDriver, LinesOfEachSetting) {
    const pattern p = grid_pattern(20, 20);
    struct row {
        int setting;
        const char* total;
        bool using_line;
    };
    std::string out;
    capture_results(env_, &out);
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 1);
    for (const row& r : std::vector<row>{{0, "Total time for automatic ordering = ", true},
                                         {1, "Total time for approximate-min-degree ordering = ", false},
                                         {2, "Total time for approximate-min-fill ordering = ", false},
                                         {3, "Total time for nested dissection ordering = ", false}}) {
        SCOPED_TRACE(r.setting);
        out.clear();
        ZLMsetintparam(env_, ZLM_PARAM_BARORDER, r.setting);
        std::vector<std::int32_t> perm;
        ASSERT_EQ(order(p, &perm), 0);
        EXPECT_TRUE(is_permutation_of(perm, 400));
        EXPECT_EQ(out.find("Number of nonzeros in lower triangle of Q = 760\n"), 0u) << out;
        EXPECT_NE(out.find(r.total), std::string::npos) << out;
        EXPECT_NE(out.find(" sec. ("), std::string::npos);
        EXPECT_EQ(out.find("Using ") != std::string::npos, r.using_line) << out;
        if (r.setting >= 1) {
            // One trial of the method with seed 0.
            const ordering_result direct = order_pattern(env(), p, r.setting, 0);
            EXPECT_EQ(perm, direct.perm);
        }
    }
}

// Extra trials start only when the predicted work is more than |p| times
// the nonzeros; with p negative and the ratio below |p|, one minimum-fill
// and one nested-dissection trial run.
TEST_F(OrderingDriver, RatioTestStartsExtraTrials) {
    const pattern p = grid_pattern(40, 40);
    const ordering_result amd = order_pattern(env(), p, 1);
    const ordering_result amf = order_pattern(env(), p, 2);
    const ordering_result nd = order_pattern(env(), p, 3, 0);
    const std::int64_t ratio = amd.flops / lower_count(p);
    std::string out;
    capture_results(env_, &out);
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 1);
    ZLMsetintparam(env_, ZLM_PARAM_BARORDER, 0);
    std::vector<std::int32_t> perm;

    ZLMsetlongparam(env_, kParamTrialRatio, ratio);
    ASSERT_EQ(order(p, &perm), 0);
    EXPECT_EQ(perm, amd.perm);
    EXPECT_NE(out.find("Using Approximate Minimum Degree ordering\n"), std::string::npos);

    out.clear();
    ZLMsetlongparam(env_, kParamTrialRatio, -ratio);
    ASSERT_EQ(order(p, &perm), 0);
    ord_best best{amd.flops, 0, 1};
    const std::vector<std::int32_t>* want = &amd.perm;
    const char* line = "Using Approximate Minimum Degree ordering\n";
    if (ord_trial_beats(best, amf.flops, 0)) {
        best = {amf.flops, 0, 2};
        want = &amf.perm;
        line = "Using Approximate Minimum Fill ordering\n";
    }
    if (ord_trial_beats(best, nd.flops, 0)) {
        want = &nd.perm;
        line = "Using Nested Dissection ordering\n";
    }
    EXPECT_EQ(perm, *want);
    EXPECT_NE(out.find(line), std::string::npos) << out;

    // Just above: sequential nested-dissection passes, never worse.
    ZLMsetlongparam(env_, kParamTrialRatio, ratio - 1);
    ZLMsetintparam(env_, kParamTrialThreads, 1);
    ASSERT_EQ(order(p, &perm), 0);
    ASSERT_TRUE(is_permutation_of(perm, static_cast<int>(p.size())));
    EXPECT_LE(plain_elimination(p, perm).flops, amd.flops);
    // Off a team, four trial threads run the same passes in sequence.
    std::vector<std::int32_t> again;
    ZLMsetintparam(env_, kParamTrialThreads, 4);
    ASSERT_EQ(order(p, &again), 0);
    EXPECT_EQ(again, perm);
}

// Below 20000 flops per nonzero a single nested-dissection pass decides,
// and it is the one an explicit nested-dissection setting runs (seed 0):
// the automatic order is the better of minimum degree and that order, so
// the automatic setting never factors with more work than the explicit
// one. The passes used to start at seed 1 and run up to six of them, and
// the automatic choice came out worse than seed 0 alone (dfl001: 489
// against 457 Mflops after 0.3 s of trials).
TEST_F(OrderingDriver, OnePassOfSeedZeroBelowTheStallRatio) {
    ZLMsetintparam(env_, ZLM_PARAM_BARORDER, 0);
    ZLMsetlongparam(env_, kParamTrialRatio, 0);
    ZLMsetintparam(env_, kParamTrialThreads, 1);
    const std::vector<pattern> cases{grid_pattern(40, 40), grid_pattern(25, 60), random_pattern(1500, 3.0, 5),
                                     random_pattern(2000, 2.5, 11)};
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const pattern& p = cases[k];
        const ordering_result amd = order_pattern(env(), p, 1);
        const ordering_result nd = order_pattern(env(), p, 3, 0);
        ASSERT_LT(nd.flops / lower_count(p), 20000);
        std::vector<std::int32_t> perm;
        ASSERT_EQ(order(p, &perm), 0);
        const ord_best best{amd.flops, 0, 1};
        EXPECT_EQ(perm, ord_trial_beats(best, nd.flops, 0) ? nd.perm : amd.perm);
        EXPECT_LE(plain_elimination(p, perm).flops, std::min(amd.flops, nd.flops));
    }
}

struct team_call {
    OrderingDriver* test;
    const pattern* p;
    std::vector<std::int32_t> perm;
    double ticks;
    int status;
};

class OrderingDriverTeam : public OrderingDriver {
protected:
    team_call run_on_team(const pattern& p, int threads) {
        team_call c{this, &p, {}, 0.0, -1};
        int result = -1;
        const int st = thr_env_run_own_team(
            env(),
            [](zlmenv* e, void* arg) {
                auto* c = static_cast<team_call*>(arg);
                double t0 = 0, t1 = 0;
                ZLMgetdettime(reinterpret_cast<ZLMENVptr>(e), &t0);
                q_columns q(*c->p);
                c->perm.assign(c->p->size(), -1);
                c->status = ord_order_q(e, static_cast<std::int32_t>(c->p->size()), q.ident.data(), q.beg.data(),
                                        q.cnt.data(), q.rows.data(), q.ident.data(), c->perm.data());
                ZLMgetdettime(reinterpret_cast<ZLMENVptr>(e), &t1);
                c->ticks = t1 - t0;
                return 0;
            },
            &c, threads, 1, &result);
        EXPECT_EQ(st, 0);
        return c;
    }
};

TEST_F(OrderingDriverTeam, ParallelPassesRepeatForAThreadCount) {
    const pattern p = random_pattern(4000, 3.0, 77);
    const ordering_result amd = order_pattern(env(), p, 1);
    ZLMsetintparam(env_, ZLM_PARAM_BARORDER, 0);
    ZLMsetlongparam(env_, kParamTrialRatio, 0);
    for (int T : {2, 4}) {
        SCOPED_TRACE(T);
        ZLMsetintparam(env_, kParamTrialThreads, T);
        const team_call a = run_on_team(p, T);
        const team_call b = run_on_team(p, T);
        ASSERT_EQ(a.status, 0);
        ASSERT_EQ(b.status, 0);
        ASSERT_TRUE(is_permutation_of(a.perm, static_cast<int>(p.size())));
        EXPECT_EQ(a.perm, b.perm);
        EXPECT_EQ(a.ticks, b.ticks);
        EXPECT_GT(a.ticks, 0.0);
        EXPECT_LE(plain_elimination(p, a.perm).flops, amd.flops);
    }
}

TEST_F(OrderingDriver, StopsAndEmptyInput) {
    const pattern p = grid_pattern(30, 30);
    volatile int stop = 1;
    ASSERT_EQ(ZLMsetterminate(env_, &stop), 0);
    std::vector<std::int32_t> perm;
    for (int setting : {1, 2, 3}) {
        ZLMsetintparam(env_, ZLM_PARAM_BARORDER, setting);
        EXPECT_EQ(order(p, &perm), ZLM_STAT_ABORT_USER) << setting;
    }
    ASSERT_EQ(ZLMsetterminate(env_, nullptr), 0);
    EXPECT_EQ(ord_order_q(env(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    barrier_state none{};
    EXPECT_EQ(ord_order_normal(env(), &none, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace zelmo::test
