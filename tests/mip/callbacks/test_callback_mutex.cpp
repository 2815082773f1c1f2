// The caller's callbacks of a run on several threads never overlap: every
// thread the run starts calls them under one mutex the run's environments
// share, so a callback that is not thread-safe sees one call at a time.
// Each case is a place that works on threads of its own: the tree search's
// workers, the opportunistic search, populate, the root's auxiliary tasks,
// parallel heuristics and strong branching, the concurrent optimizer's
// clones, strong branching on an LP and the barrier.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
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
    int incumbents = 0, nodes = 0, deleted = 0, infos = 0, lps = 0;
    std::set<std::thread::id> threads;
};

// Marks the watch busy for the call, widening the window in which a second
// thread would find it busy: a spin of 20 microseconds, which, unlike
// yielding, costs the run no time slices when the run's other threads are
// busy (the LP callback is called on every iteration).
void enter(overlap_watch* w) {
    if (w->inside.exchange(1, std::memory_order_acq_rel) != 0) w->overlaps.fetch_add(1);
    w->threads.insert(std::this_thread::get_id());
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < until) {
    }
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
int watch_info(ZLMCENVptr, void*, int, void* h) {
    auto* w = static_cast<overlap_watch*>(h);
    enter(w);
    ++w->infos;
    leave(w);
    return 0;
}
int watch_lp(ZLMCENVptr, void*, int, void* h) {
    auto* w = static_cast<overlap_watch*>(h);
    enter(w);
    ++w->lps;
    leave(w);
    return 0;
}

enum class run_kind { mip, lp, populate, strongbranch };

struct overlap_case {
    const char* name;
    const char* folder;  // under the shared data
    const char* model;
    run_kind kind;
    bool several;  // the calls come from several threads
    std::function<void(ZLMENVptr, overlap_watch*)> setup;
};

void set_control_callbacks(ZLMENVptr env, overlap_watch* w) {
    ASSERT_EQ(ZLMsetincumbentcallbackfunc(env, watch_incumbent, w), 0);
    ASSERT_EQ(ZLMsetnodecallbackfunc(env, watch_node, w), 0);
    ASSERT_EQ(ZLMsetdeletenodecallbackfunc(env, watch_deleted, w), 0);
}
void set_info_callbacks(ZLMENVptr env, overlap_watch* w) {
    ASSERT_EQ(ZLMsetinfocallbackfunc(env, watch_info, w), 0);
    ASSERT_EQ(ZLMsetlpcallbackfunc(env, watch_lp, w), 0);
}
// The root alone: the search stops before its first branch, so every call
// comes from the root's work (its auxiliary tasks, its parallel
// heuristics and strong branching, its concurrent LP).
void root_only(ZLMENVptr env) { ZLMsetintparam(env, ZLM_PARAM_NODELIM, 0); }

const std::vector<overlap_case>& overlap_cases() {
    static const std::vector<overlap_case> cases = {
        {"tree search", "miplib3", "lseu", run_kind::mip, true,
         [](ZLMENVptr env, overlap_watch* w) { set_control_callbacks(env, w); }},
        {"tree search", "miplib3", "p0201", run_kind::mip, true,
         [](ZLMENVptr env, overlap_watch* w) { set_control_callbacks(env, w); }},
        {"opportunistic search", "miplib3", "p0201", run_kind::mip, true,
         [](ZLMENVptr env, overlap_watch* w) {
             ZLMsetintparam(env, ZLM_PARAM_PARALLELMODE, -1);
             set_control_callbacks(env, w);
             ASSERT_EQ(ZLMsetinfocallbackfunc(env, watch_info, w), 0);
         }},
        {"populate", "miplib3", "lseu", run_kind::populate, true,
         [](ZLMENVptr env, overlap_watch* w) { set_control_callbacks(env, w); }},
        {"root with auxiliary tasks", "miplib3", "p0201", run_kind::mip, false,
         [](ZLMENVptr env, overlap_watch* w) {
             root_only(env);
             ZLMsetintparam(env, ZLM_PARAM_AUXROOTTHREADS, 3);
             set_info_callbacks(env, w);
         }},
        {"root with strong branching and a concurrent start", "miplib3", "p0201", run_kind::mip, false,
         [](ZLMENVptr env, overlap_watch* w) {
             root_only(env);
             ZLMsetintparam(env, ZLM_PARAM_VARSEL, 3);
             ZLMsetintparam(env, ZLM_PARAM_STARTALG, ZLM_ALG_CONCURRENT);
             set_info_callbacks(env, w);
             ASSERT_EQ(ZLMsetincumbentcallbackfunc(env, watch_incumbent, w), 0);
         }},
        {"concurrent LP", "netlib", "bandm", run_kind::lp, false,
         [](ZLMENVptr env, overlap_watch* w) {
             ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, ZLM_ALG_CONCURRENT);
             set_info_callbacks(env, w);
         }},
        {"strong branching on an LP", "netlib", "bandm", run_kind::strongbranch, true,
         [](ZLMENVptr env, overlap_watch* w) { set_info_callbacks(env, w); }},
        {"barrier", "netlib", "bandm", run_kind::lp, false,
         [](ZLMENVptr env, overlap_watch* w) {
             ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, ZLM_ALG_BARRIER);
             set_info_callbacks(env, w);
         }},
    };
    return cases;
}

TEST(CallbackMutex, CallbacksOfARunOnSeveralThreadsNeverOverlap) {
    for (const overlap_case& c : overlap_cases()) {
        SCOPED_TRACE(std::string(c.name) + " " + c.model);
        const std::string path = std::string(ZELMO_TEST_DATA) + "/" + c.folder + "/" + c.model + ".mps.gz";
        if (!std::ifstream(path)) GTEST_SKIP() << "needs " << path;
        overlap_watch w;
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, c.model);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 4);
        c.setup(env, &w);
        const int rc = c.kind == run_kind::mip        ? ZLMmipopt(env, lp)
                       : c.kind == run_kind::populate ? ZLMpopulate(env, lp)
                                                      : ZLMlpopt(env, lp);
        EXPECT_EQ(rc, 0);
        if (c.kind == run_kind::strongbranch) {
            // Every column's trials, shared among the team's idle threads.
            const int n = ZLMgetnumcols(env, lp);
            std::vector<int> cols(static_cast<std::size_t>(n));
            for (int j = 0; j < n; ++j) cols[static_cast<std::size_t>(j)] = j;
            std::vector<double> down(cols.size()), up(cols.size());
            EXPECT_EQ(ZLMstrongbranch(env, lp, cols.data(), n, down.data(), up.data(), 20), 0);
        }
        double objective = 0;
        EXPECT_EQ(ZLMgetobjval(env, lp, &objective), 0);
        // The searches run to their proof: the known optimum.
        if (c.several && c.kind != run_kind::strongbranch) {
            const std::vector<miplib_model> known = miplib_models({c.model});
            ASSERT_EQ(known.size(), 1U);
            EXPECT_NEAR(objective, known[0].optimum,
                        1e-6 * std::max(1.0, std::fabs(known[0].optimum)) + std::pow(10.0, -known[0].digits));
            EXPECT_GT(w.incumbents, 0);
            EXPECT_GT(w.nodes, 0);
        }
        EXPECT_EQ(w.overlaps.load(), 0);
        EXPECT_GT(w.incumbents + w.nodes + w.infos + w.lps, 0);
        // The searches' calls, and those of the trials of strong branching
        // on an LP (whose clones keep the caller's functions), came from
        // several threads, or the check shows nothing; the root's and the
        // LP optimizers' all came from the calling thread (the tasks and
        // clones there have none of the caller's functions).
        if (c.several) {
            EXPECT_GT(w.threads.size(), 1U);
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::miptest
