// The deterministic time an informational callback reads during a parallel
// search. The workers count on counters of their own, carried back to the
// environment only when the search ends; a callback that read the
// environment's own counter saw the time stand still over the whole tree,
// and a distributed worker's job, which pauses on such a reading, never
// paused at two threads or more.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

struct readings {
    std::vector<long long> nodes;
    std::vector<double> ticks;
    // The search's start and end on the same clock, as the callback's
    // information tells them.
    std::vector<double> start, end;
};

int info_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    if (wherefrom != ZLM_CALLBACK_MIP) return 0;
    auto* r = static_cast<readings*>(handle);
    long long nodes = -1;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_NODE_COUNT_LONG, &nodes) != 0) nodes = -1;
    double t = -1.0;
    if (ZLMgetdettime(env, &t) != 0) t = -1.0;
    double start = -1.0, end = -1.0;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_STARTDETTIME, &start) != 0) start = -1.0;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_ENDDETTIME, &end) != 0) end = -1.0;
    r->nodes.push_back(nodes);
    r->ticks.push_back(t);
    r->start.push_back(start);
    r->end.push_back(end);
    return 0;
}

// max v x over 36 binaries under three knapsack rows, cuts off: a tree of
// some hundreds of nodes, worked on by both threads.
void build_knapsacks(ZLMENVptr env, ZLMLPptr lp) {
    const int n = 36;
    std::uint32_t s = 12345;
    auto next = [&s](int lo, int hi) {
        s = s * 1103515245u + 12345u;
        return lo + static_cast<int>((s >> 16) % static_cast<std::uint32_t>(hi - lo + 1));
    };
    std::vector<double> v(n), lb(n, 0.0), ub(n, 1.0);
    for (int j = 0; j < n; ++j) v[j] = next(10, 40) + 0.001 * j;
    ZLMnewcols(env, lp, n, v.data(), lb.data(), ub.data(), std::string(n, 'B').c_str(), nullptr);
    for (int i = 0; i < 3; ++i) {
        std::vector<int> ind(n);
        std::vector<double> w(n);
        double total = 0.0;
        for (int j = 0; j < n; ++j) {
            ind[j] = j;
            w[j] = next(5, 30);
            total += w[j];
        }
        const double rhs = static_cast<int>(total / 3);
        const char sense = 'L';
        const int beg = 0;
        ZLMaddrows(env, lp, 0, 1, n, &rhs, &sense, &beg, ind.data(), w.data(), nullptr, nullptr);
    }
    ZLMchgobjsen(env, lp, ZLM_MAX);
}

struct run_result {
    int rc = -1, stat = 0;
    long long nodes = -1;
    double start_ticks = -1.0, end_ticks = -1.0;
    readings heard;
};

// limit: the run's tick limit; below 0 none. A first solve of the knapsacks
// without callback comes before with `first`, so that the search starts
// at a time other than 0.
run_result run(int threads, double limit = -1.0, bool first = false) {
    run_result r;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return r;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "knapsacks");
    build_knapsacks(env, lp);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
    for (int p : {ZLM_PARAM_COVERS, ZLM_PARAM_GUBCOVERS, ZLM_PARAM_FRACCUTS, ZLM_PARAM_LANDPCUTS,
                  ZLM_PARAM_FLOWCOVERS, ZLM_PARAM_MIRCUTS, ZLM_PARAM_ZEROHALFCUTS})
        ZLMsetintparam(env, p, -1);
    if (first) {
        ZLMmipopt(env, lp);
        ZLMchgobjsen(env, lp, ZLM_MIN);
        ZLMchgobjsen(env, lp, ZLM_MAX);
    }
    if (limit >= 0.0) ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, limit);
    ZLMgetdettime(env, &r.start_ticks);
    ZLMsetinfocallbackfunc(env, info_cb, &r.heard);
    r.rc = ZLMmipopt(env, lp);
    r.stat = ZLMgetstat(env, lp);
    r.nodes = ZLMgetnodecnt(env, lp);
    ZLMgetdettime(env, &r.end_ticks);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return r;
}

// Each thread count: the time the callback reads never falls, rises while
// the tree grows (between the first report after a node and the last one),
// ends no later than the environment's time after the search, and is the
// same on a second run.
TEST(CallbackDetTime, RisesWithTheTreeAndRepeatsAtEveryThreadCount) {
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const run_result a = run(threads);
        ASSERT_EQ(a.rc, 0);
        ASSERT_EQ(a.stat, ZLMMIP_OPTIMAL);
        ASSERT_GT(a.nodes, 50);
        const readings& h = a.heard;
        ASSERT_GE(h.ticks.size(), 3u);
        std::size_t first = h.ticks.size();
        for (std::size_t k = 0; k < h.ticks.size(); ++k) {
            EXPECT_GE(h.ticks[k], 0.0);
            if (k > 0) {
                EXPECT_GE(h.ticks[k], h.ticks[k - 1]) << "call " << k;
            }
            if (first == h.ticks.size() && h.nodes[k] > 0) first = k;
        }
        ASSERT_LT(first + 1, h.ticks.size());
        EXPECT_GT(h.ticks.back(), h.ticks[first]) << "the time stood still over " << h.nodes.back() - h.nodes[first]
                                                  << " nodes";
        EXPECT_LE(h.ticks.back(), a.end_ticks);
        const run_result b = run(threads);
        EXPECT_EQ(b.nodes, a.nodes);
        EXPECT_EQ(b.heard.ticks, h.ticks);
        EXPECT_EQ(b.heard.nodes, h.nodes);
    }
}

// The search's start and end that the callback's information gives are on
// the clock the callback reads: the start at or after the time before the
// run and at or before every reading, the end the start plus the tick
// limit, both the same at every call, on every thread count, also for a
// search that starts late.
TEST(CallbackDetTime, TheSearchsStartAndEndHoldEveryReading) {
    constexpr double kLimit = 1e5;
    for (int threads : {1, 2, 3}) {
        for (bool first : {false, true}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + (first ? ", after a first solve" : ""));
            const run_result a = run(threads, kLimit, first);
            ASSERT_EQ(a.rc, 0);
            ASSERT_EQ(a.stat, ZLMMIP_OPTIMAL);
            const readings& h = a.heard;
            ASSERT_GE(h.ticks.size(), 3u);
            if (first) {
                EXPECT_GT(a.start_ticks, 0.0);
            }
            const double start = h.start.front(), end = h.end.front();
            EXPECT_GE(start, a.start_ticks);
            EXPECT_NEAR(end - start, kLimit, 1e-6 * kLimit);
            for (std::size_t k = 0; k < h.ticks.size(); ++k) {
                EXPECT_EQ(h.start[k], start) << "call " << k;
                EXPECT_EQ(h.end[k], end) << "call " << k;
                EXPECT_LE(start, h.ticks[k]) << "call " << k;
                EXPECT_LE(h.ticks[k], end) << "call " << k;
            }
            EXPECT_LE(h.ticks.back(), a.end_ticks);
        }
    }
}

}  // namespace
}  // namespace zelmo
