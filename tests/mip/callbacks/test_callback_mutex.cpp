// The caller's MIP callbacks of a parallel search never overlap: every
// worker calls them under one mutex the search shares with its clones, so a
// callback that is not thread-safe sees one call at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mip/miplib_search.hpp"

namespace zelmo::miptest {
namespace {

// What the callbacks saw: calls made while another was still inside, and
// the threads that made calls (plain data, touched only inside a call, so
// it is only safe when the calls are serialised).
struct overlap_watch {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int incumbents = 0, nodes = 0, deleted = 0;
    std::set<std::thread::id> threads;
};

// Marks the watch busy for the call, widening the window in which a second
// worker would find it busy.
void enter(overlap_watch* w) {
    if (w->inside.exchange(1, std::memory_order_acq_rel) != 0) w->overlaps.fetch_add(1);
    w->threads.insert(std::this_thread::get_id());
    for (int k = 0; k < 50; ++k) std::this_thread::yield();
}
void leave(overlap_watch* w) { w->inside.store(0, std::memory_order_release); }

int watch_incumbent(ZLMCENVptr, void*, int, void* h, double, double*, int* isfeas, int* action) {
    auto* w = static_cast<overlap_watch*>(h);
    enter(w);
    ++w->incumbents;
    *isfeas = 1;
    *action = ZLM_CALLBACK_DEFAULT;
    leave(w);
    return 0;
}
int watch_node(ZLMCENVptr, void*, int, void* h, int*, int* action) {
    auto* w = static_cast<overlap_watch*>(h);
    enter(w);
    ++w->nodes;
    *action = ZLM_CALLBACK_DEFAULT;
    leave(w);
    return 0;
}
void watch_deleted(ZLMCENVptr, int, void* h, int, void*) {
    auto* w = static_cast<overlap_watch*>(h);
    enter(w);
    ++w->deleted;
    leave(w);
}

TEST(CallbackMutex, ParallelSearchCallbacksNeverOverlap) {
    for (const std::string name : {"lseu", "p0201"}) {
        SCOPED_TRACE(name);
        const std::vector<miplib_model> models = miplib_models({name});
        if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
        const miplib_model& m = models.front();
        const std::string path = miplib_dir() + name + ".mps.gz";
        overlap_watch w;
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 4);
            ASSERT_EQ(ZLMsetincumbentcallbackfunc(env, watch_incumbent, &w), 0);
            ASSERT_EQ(ZLMsetnodecallbackfunc(env, watch_node, &w), 0);
            ASSERT_EQ(ZLMsetdeletenodecallbackfunc(env, watch_deleted, &w), 0);
        });
        ASSERT_EQ(r.rc, 0);
        EXPECT_NEAR(r.objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
        EXPECT_EQ(w.overlaps.load(), 0);
        EXPECT_GT(w.incumbents, 0);
        EXPECT_GT(w.nodes, 0);
        // The calls came from several workers, or the check shows nothing.
        EXPECT_GT(w.threads.size(), 1U);
    }
}

}  // namespace
}  // namespace zelmo::miptest
