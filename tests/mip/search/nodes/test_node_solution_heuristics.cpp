// The heuristics that work from known solutions run at every node of the
// tree once an incumbent has values, whatever the node's class: a node
// that is pruned (integral, infeasible, cut off) serves them as well as one
// that is divided.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "mip/heur/heur_run.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/nodes/node_knapsack.hpp"

namespace zelmo::miptest {
namespace {

constexpr int kRandomFixing = 23;
constexpr int kHiddenCode23Frequency = 2090;

int g_calls = 0;

int stand_in(zlmenv*, int code, int* found, double* objective) {
    if (code == kRandomFixing) ++g_calls;
    *found = 0;
    *objective = 1e75;
    return 0;
}

struct override_guard {
    override_guard() { heur_routine_override = stand_in; }
    ~override_guard() { heur_routine_override = nullptr; }
};

TEST(NodeSolutionHeuristics, RunAtEveryNumberedNodeWhateverItsClass) {
    override_guard guard;
    double optimum[2] = {0, 0};
    int calls[2] = {0, 0};
    int nodes = 0;
    for (const int frequency : {0, 1}) {
        g_calls = 0;
        const search_run r = solve_search(build_node_knapsack, [&](ZLMENVptr env, ZLMLPptr) {
            ZLMsetlongparam(env, kHiddenCode23Frequency, frequency);
            ZLMsetintparam(env, ZLM_PARAM_REPEATPRESOLVE, 0);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        });
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.stat, ZLMMIP_OPTIMAL);
        optimum[frequency] = r.objective;
        calls[frequency] = g_calls;
        if (frequency == 1) nodes = r.nodes;
    }
    // The stand-in finds nothing: the search and its answer are those of
    // the run without the heuristic.
    EXPECT_EQ(optimum[0], optimum[1]);
    EXPECT_EQ(calls[0], 0);
    // Every node but the first (number 0) asks for the heuristic, pruned
    // or divided; only the divided ones did (63 of the 87 nodes here).
    ASSERT_GE(nodes, 20);
    EXPECT_EQ(calls[1], nodes - 1) << nodes << " nodes";
}

// The search's request for one-node sub-MIPs (bit 0x8 of the solve state's
// request flags, which the checkpoint sends with the requests that make
// RINS and the random fixing run at every node) holds for the random
// fixing as for every other sub-MIP: that heuristic reads the limit in
// force, the second copy, which the request left at 500.
struct limits_seen {
    std::int64_t setting, in_force;
};
std::vector<limits_seen> g_limits;
// The two threads' calls record into one list.
std::mutex g_limits_lock;

int request_and_record(zlmenv* env, heur_stats* stats, int code, mip_solve_state* state, zlmlp* problem, void* aux,
                       zlmlp* node_lp, mip_ext* ext, callback_context* cbctx, mip_node* node, void* extra,
                       int thread, int pass, int batch, std::int64_t iter_offset, int* found, double* objective,
                       int start_index) {
    if (code != kRandomFixing)
        return heur_dispatch(env, stats, code, state, problem, aux, node_lp, ext, cbctx, node, extra, thread, pass,
                             batch, iter_offset, found, objective, start_index);
    // The first call comes from the root, before the tree's workers start:
    // the request goes into the search's state there, with the random
    // fixing at every node as the checkpoint asks for it, and the workers
    // take it over at their batches' starts.
    std::lock_guard<std::mutex> hold(g_limits_lock);
    if (g_limits.empty()) {
        state->request_flags |= 0x4 | 0x8;
        state->request_length = 1000000;
    }
    g_limits.push_back({ext->controls->s.submip_node_limit, ext->controls->s.submip_node_limit_cur});
    *found = 0;
    *objective = 1e75;
    return 0;
}

TEST(NodeSolutionHeuristics, OneNodeSubMipRequestHoldsForTheRandomFixing) {
    g_limits.clear();
    heur_schedule_dispatch = request_and_record;
    // Two threads: their batches are single nodes while the request
    // holds, where one thread takes the whole tree in one batch and never
    // meets the request at a batch's start.
    const search_run r = solve_search(build_node_knapsack, [&](ZLMENVptr env, ZLMLPptr) {
        ZLMsetlongparam(env, kHiddenCode23Frequency, 1);
        ZLMsetintparam(env, ZLM_PARAM_REPEATPRESOLVE, 0);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 2);
    });
    heur_schedule_dispatch = heur_dispatch;
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.stat, ZLMMIP_OPTIMAL);
    int requested = 0;
    for (const limits_seen& l : g_limits) {
        EXPECT_EQ(l.setting, l.in_force);
        requested += l.setting == 1 ? 1 : 0;
    }
    // The first calls come before the request is applied, the rest after.
    EXPECT_EQ(g_limits.front().setting, 500);
    EXPECT_GE(requested, 10) << g_limits.size() << " calls";
}


// Every heuristic a node starts runs as the thread that processes the node:
// the schedules once handed the dispatcher thread number 0 from every
// worker, whose candidates then looked for their lazy-constraint rows in
// thread 0's cut pool and offered themselves as thread 0. The node RINS
// (every node) and the random fixing (every node) are recorded with the
// thread the dispatcher is given and the one the callback context names.
std::atomic<int> g_worker_calls{0};
std::atomic<int> g_wrong_thread{0};

int record_threads(zlmenv*, heur_stats*, int, mip_solve_state*, zlmlp*, void*, zlmlp*, mip_ext*,
                   callback_context* cbctx, mip_node*, void*, int thread, int, int, std::int64_t, int* found,
                   double* objective, int) {
    if (cbctx != nullptr) {
        if (cbctx->thread != 0) ++g_worker_calls;
        if (cbctx->thread != thread) ++g_wrong_thread;
    }
    *found = 0;
    *objective = 1e75;
    return 0;
}

TEST(NodeSolutionHeuristics, AWorkersHeuristicsRunAsItsThread) {
    for (const int threads : {2, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        g_worker_calls = 0;
        g_wrong_thread = 0;
        heur_schedule_dispatch = record_threads;
        const search_run r = solve_search(build_node_knapsack, [&](ZLMENVptr env, ZLMLPptr) {
            ZLMsetlongparam(env, kHiddenCode23Frequency, 1);
            ZLMsetlongparam(env, ZLM_PARAM_RINSHEUR, 1);
            ZLMsetintparam(env, ZLM_PARAM_REPEATPRESOLVE, 0);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        });
        heur_schedule_dispatch = heur_dispatch;
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.stat, ZLMMIP_OPTIMAL);
        EXPECT_GT(g_worker_calls.load(), 0) << "no worker met the node heuristics";
        EXPECT_EQ(g_wrong_thread.load(), 0) << "of " << g_worker_calls.load() << " calls from workers";
    }
}

}  // namespace
}  // namespace zelmo::miptest
