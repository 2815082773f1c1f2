// A MIP search seen from another thread: the snapshot's fields and values,
// the inject, the refusals of bad handles, and a poller that keeps looking
// while the optimizing thread solves, changes and so frees the problem's
// solve state over and over (clean under ThreadSanitizer).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "mip/search/progress.hpp"
#include "mip/async_progress.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

class AsyncProgress : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_NE(env_, nullptr);
        lp_ = ZLMcreateprob(env_, &status, "async");
        // max 5 x0 + 4 x1 + 3 x2 + y, x0 x1 binary, x2 integer in [0,3],
        // y in [0,2.5]; 2 x0 + 3 x1 + x2 + y <= 5, x0 + x1 + x2 <= 3. The
        // optimum 12 is (1, 0, 2, 1); the search minimises -12.
        const double obj[] = {5, 4, 3, 1}, lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 3, 2.5};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 4, obj, lb, ub, "BBIC", nullptr), 0);
        const double rhs[] = {5, 3};
        const int beg[] = {0, 4}, ind[] = {0, 1, 2, 3, 0, 1, 2};
        const double val[] = {2, 3, 1, 1, 1, 1, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 7, rhs, "LL", beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(AsyncProgress, BadHandlesAndMissingStates) {
    mip_async_progress p{};
    ZLMLPptr none = nullptr;
    zlmlp dead{};
    auto* dead_lp = reinterpret_cast<ZLMLPptr>(&dead);
    struct test_case {
        const char* what;
        int snapshot, inject;
        int got_snapshot, got_inject;
    } cases[] = {
        {"no environment", ZLMERR_NO_ENVIRONMENT, ZLMERR_NO_ENVIRONMENT,
         ZLMEgetasyncmipprogress(nullptr, &lp_, 0, &p, 1e75), ZLMEasyncprogressinject(nullptr, &lp_, 1.0)},
        {"no problem pointer", ZLMERR_NULL_POINTER, ZLMERR_NULL_POINTER,
         ZLMEgetasyncmipprogress(env_, nullptr, 0, &p, 1e75), ZLMEasyncprogressinject(env_, nullptr, 1.0)},
        {"no progress record", ZLMERR_NULL_POINTER, ZLMERR_NAME_NOT_FOUND,
         ZLMEgetasyncmipprogress(env_, &lp_, 0, nullptr, 1e75), ZLMEasyncprogressinject(env_, &lp_, 1.0)},
        {"problem pointer NULL", 0, ZLMERR_NAME_NOT_FOUND, ZLMEgetasyncmipprogress(env_, &none, 0, &p, 1e75),
         ZLMEasyncprogressinject(env_, &none, 1.0)},
        {"dead problem", ZLMERR_NO_PROBLEM, ZLMERR_NO_PROBLEM, ZLMEgetasyncmipprogress(env_, &dead_lp, 0, &p, 1e75),
         ZLMEasyncprogressinject(env_, &dead_lp, 1.0)},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got_snapshot, c.snapshot);
        EXPECT_EQ(c.got_inject, c.inject);
    }
    // A problem never optimized: the defaults.
    std::vector<double> x(4, -1.0);
    p.x = x.data();
    p.nodes = 7;
    ASSERT_EQ(ZLMEgetasyncmipprogress(env_, &lp_, 4, &p, 1e75), 0);
    EXPECT_EQ(p.nodes, 0);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.incumbent_obj, 1e75);
    EXPECT_EQ(p.best_bound, -1e75);
    EXPECT_EQ(p.x_count, 0);
    EXPECT_EQ(p.x, x.data());
}

// After a solve the state stays: its end status, no open node, the
// incumbent in the minimisation sense, and its values only when the
// caller's known value is worse and the room suffices.
TEST_F(AsyncProgress, SnapshotOfASolvedProblem) {
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    std::vector<double> solved(4);
    ASSERT_EQ(ZLMgetx(env_, lp_, solved.data(), 0, 3), 0);
    struct test_case {
        const char* what;
        int xspace;
        double known;
        int status;
        ZLMLONG copied;
    } cases[] = {
        {"nothing known", 4, 1e75, 0, 4},
        {"known worse", 4, 0.0, 0, 4},
        {"known equal", 4, -12.0, 0, 0},
        {"room one short", 3, 1e75, ZLMERR_NEGATIVE_SURPLUS, 0},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> x(4, NAN);
        mip_async_progress p{};
        p.x = x.data();
        EXPECT_EQ(ZLMEgetasyncmipprogress(env_, &lp_, c.xspace, &p, c.known), c.status);
        EXPECT_EQ(p.status, ZLMMIP_OPTIMAL);
        EXPECT_EQ(p.nodes, ZLMgetnodecnt(env_, lp_));
        EXPECT_EQ(p.nodes_left, 0);
        EXPECT_DOUBLE_EQ(p.incumbent_obj, -12.0);
        EXPECT_LE(p.best_bound, -12.0 + 1e-9);
        EXPECT_EQ(p.x_count, c.copied);
        if (c.copied > 0) {
            EXPECT_EQ(x, solved);
        } else {
            EXPECT_TRUE(std::isnan(x[0]));
        }
    }
}

// The search picks up only the last value handed in before it looks.
// A search paused in its informational callback, as a distributed job is
// at its budget: the snapshot counts the same open nodes as the callback.
// It counted only the nodes in hand (1), so a distributed ramp-up never
// saw a tree big enough to hand over and raced every model to its end.
struct paused_view {
    ZLMLPptr lp = nullptr;
    int calls = 0;
    long long callback_left = -1;
    long long snapshot_left = -1;
    long long snapshot_nodes = -1;
};

int look_at_progress(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    if (wherefrom != ZLM_CALLBACK_MIP) return 0;
    auto* v = static_cast<paused_view*>(handle);
    long long nodes = 0, left = 0;
    ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_NODE_COUNT_LONG, &nodes);
    ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_NODES_LEFT_LONG, &left);
    if (v->calls > 0) return 1;  // the stop is on its way
    if (nodes < 200 || left < 20) return 0;
    mip_async_progress p{};
    // No incumbent values: none is better than -1e75.
    if (ZLMEgetasyncmipprogress(env, &v->lp, 0, &p, -1e75) != 0) return 1;
    v->callback_left = left;
    v->snapshot_left = p.nodes_left;
    v->snapshot_nodes = p.nodes;
    ++v->calls;
    return 1;  // stop, as a job stops at its budget
}

TEST(AsyncProgressSearch, PausedSearchReportsItsOpenNodes) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/stein27.mps.gz";
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    paused_view v;
    v.lp = ZLMcreateprob(env, &st, "stein27");
    ASSERT_EQ(ZLMreadcopyprob(env, v.lp, path.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetinfocallbackfunc(env, look_at_progress, &v), 0);
    ASSERT_EQ(ZLMmipopt(env, v.lp), 0);
    ZLMsetinfocallbackfunc(env, nullptr, nullptr);
    ASSERT_EQ(v.calls, 1) << "the search never had 200 nodes and 20 open";
    EXPECT_EQ(ZLMgetstat(env, v.lp), ZLMMIP_ABORT_FEAS);
    EXPECT_EQ(v.snapshot_left, v.callback_left);
    EXPECT_GE(v.snapshot_nodes, 200);
    ZLMfreeprob(env, &v.lp);
    ZLMcloseZELMO(&env);
}

// A poller looks at a search on two threads, as a distributed worker's
// progress reports do, from the search's first node on. The workers merge
// their counts and bounds into the master state while it looks, and the
// search's end sets the open nodes, the bound and the node count: all of it
// under the state's write lock, so every look sees merged figures (clean
// under ThreadSanitizer, which found the look racing with each of them).
std::atomic<bool> g_in_tree{false};

int note_first_node(ZLMCENVptr env, void* cbdata, int wherefrom, void*) {
    if (wherefrom != ZLM_CALLBACK_MIP) return 0;
    long long nodes = 0;
    ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_NODE_COUNT_LONG, &nodes);
    if (nodes > 0) g_in_tree.store(true);
    return 0;
}

TEST(AsyncProgressSearch, PollingWhileAParallelSearchRuns) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/stein27.mps.gz";
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 2);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "stein27");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::atomic<long long> most_nodes{0}, looks{0};
    ZLMLPptr target = lp;
    g_in_tree.store(false);
    ASSERT_EQ(ZLMsetinfocallbackfunc(env, note_first_node, nullptr), 0);
    std::thread poller([&] {
        while (!done.load() && !g_in_tree.load()) std::this_thread::yield();
        while (!done.load()) {
            mip_async_progress q{};
            if (ZLMEgetasyncmipprogress(env, &target, 0, &q, -1e75) != 0) ++faults;
            ++looks;
            // stein27's optimum is 18: no bound above it, no point below.
            if (q.nodes < 0 || q.nodes_left < 0 || q.best_bound > 18 + 1e-6 || q.incumbent_obj < 18 - 1e-6)
                ++faults;
            if (q.nodes > most_nodes.load()) most_nodes.store(q.nodes);
        }
    });
    const int rc = ZLMmipopt(env, lp);
    done.store(true);
    poller.join();
    ZLMsetinfocallbackfunc(env, nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(g_in_tree.load()) << "the search never reached a node";
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
    double obj = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, 18.0, 1e-6);
    EXPECT_EQ(faults.load(), 0);
    EXPECT_LE(most_nodes.load(), ZLMgetnodecnt(env, lp));
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// A poller that looks from the moment the optimize call starts: the
// search makes its state, presolves, solves the root and starts its
// workers while it looks. Each look sees a whole state or answers that
// there is none yet (clean under ThreadSanitizer).
TEST(AsyncProgressSearch, PollingFromTheStartOfTheOptimizeCall) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/stein27.mps.gz";
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ASSERT_NE(env, nullptr);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &st, "stein27");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        std::atomic<bool> started{false}, done{false};
        std::atomic<int> faults{0};
        std::atomic<long long> looks{0};
        ZLMLPptr target = lp;
        std::thread poller([&] {
            std::vector<double> x(27);
            started.store(true);
            while (!done.load()) {
                mip_async_progress q{};
                q.x = x.data();
                const int rc = ZLMEgetasyncmipprogress(env, &target, 27, &q, -1e75);
                if (rc != 0 && rc != ZLMERR_NAME_NOT_FOUND) ++faults;
                ++looks;
                if (rc == 0 && (q.nodes < 0 || q.nodes_left < 0 || q.best_bound > 18 + 1e-6 ||
                                q.incumbent_obj < 18 - 1e-6))
                    ++faults;
            }
        });
        while (!started.load()) std::this_thread::yield();
        const int rc = ZLMmipopt(env, lp);
        done.store(true);
        poller.join();
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
        double obj = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, 18.0, 1e-6);
        EXPECT_EQ(faults.load(), 0);
        EXPECT_GT(looks.load(), 0);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

TEST_F(AsyncProgress, InjectKeepsTheLastValue) {
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    ASSERT_EQ(ZLMEasyncprogressinject(env_, &lp_, -3.0), 0);
    ASSERT_EQ(ZLMEasyncprogressinject(env_, &lp_, -5.0), 0);
    zlmenv* e = reinterpret_cast<zlmenv*>(env_);
    // The value goes to the state the search runs on: the presolved copy's.
    mip_solve_state* s = bc_searched_problem(reinterpret_cast<zlmlp*>(lp_))->mip->solve_state;
    EXPECT_EQ(mip_state_take_injected(e, s), -5.0);
    EXPECT_EQ(mip_state_take_injected(e, s), 1e75);
    // A change to the problem frees the state: nothing to inject into.
    const int col[] = {3};
    const double cost[] = {2.0};
    ASSERT_EQ(ZLMchgobj(env_, lp_, 1, col, cost), 0);
    EXPECT_EQ(ZLMEasyncprogressinject(env_, &lp_, -5.0), ZLMERR_NAME_NOT_FOUND);
}

// The optimizing thread makes the solve state, stores an incumbent in it
// and frees it again, over and over, while another thread polls. Every
// snapshot sees a whole state or none: the incumbent it reports is the one
// stored, with its values. (The poll races with nothing but the making and
// the freeing; the counters a running search moves are its own.)
TEST_F(AsyncProgress, PollingWhileTheStateIsMadeAndFreed) {
    zlmenv* e = reinterpret_cast<zlmenv*>(env_);
    zlmlp* p = reinterpret_cast<zlmlp*>(lp_);
    ASSERT_EQ(mip_ext_create(e, p), 0);
    std::atomic<bool> done{false};
    std::atomic<int> seen{0}, faults{0};
    ZLMLPptr target = lp_;
    std::thread poller([&] {
        std::vector<double> x(4);
        while (!done.load()) {
            mip_async_progress q{};
            q.x = x.data();
            const int rc = ZLMEgetasyncmipprogress(env_, &target, 4, &q, 1e75);
            if (rc != 0) ++faults;
            if (q.incumbent_obj >= 1e75) continue;
            ++seen;
            if (q.incumbent_obj != -12.0 || q.x_count != 4 || x != std::vector<double>{1, 0, 2, 1}) ++faults;
        }
    });
    const double x[] = {1, 0, 2, 1};
    for (int round = 0; round < 2000; ++round) {
        ASSERT_EQ(bc_state_create(e, p, 0, 0, nullptr), 0);
        mip_solve_state* s = p->mip->solve_state;
        int accepted = 0;
        ASSERT_EQ(inc_submit(s->incumbents, e, p, p, s->pool, -1, -12.0, 0, 0, 0, 0, 0, x, 0, 0, nullptr, 0, nullptr,
                             nullptr, 1, 0, &accepted),
                  0);
        ASSERT_EQ(accepted, 1);
        ASSERT_EQ(bc_state_free(e, p), 0);
    }
    done.store(true);
    poller.join();
    EXPECT_EQ(faults.load(), 0);
}

}  // namespace
}  // namespace zelmo::miptest
