// The informational callback during the tree search: it hears the search
// once a worker cycle and once at its end, so its last call sees the final
// node count; an answer that asks to stop makes the search aborted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/search/tree_run.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

struct heard {
    int calls = 0;
    int mip_calls = 0;
    int last_nodes = -1;
    int stop_at = -1;  // the MIP call that asks to stop; -1 never
};

int info_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    auto* h = static_cast<heard*>(handle);
    ++h->calls;
    if (wherefrom != ZLM_CALLBACK_MIP) return 0;
    ++h->mip_calls;
    int nodes = -1;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_NODE_COUNT, &nodes) == 0) h->last_nodes = nodes;
    return h->mip_calls == h->stop_at ? 1 : 0;
}

// max sum v x, sum w x <= 26 over 12 binaries: enough nodes for a tree
// (one value off the integers, so that no objective grid closes it at the
// root).
void build_knapsack(ZLMENVptr env, ZLMLPptr lp) {
    const std::vector<double> v = {12, 17, 9, 11, 7, 15, 8, 13, 6, 10, 14, 5.001};
    const std::vector<double> w = {5, 7, 4, 5, 3, 7, 4, 6, 3, 5, 6, 2};
    const int n = static_cast<int>(v.size());
    const std::vector<double> lb(n, 0), ub(n, 1);
    ZLMnewcols(env, lp, n, v.data(), lb.data(), ub.data(), std::string(n, 'B').c_str(), nullptr);
    std::vector<int> ind(n);
    for (int j = 0; j < n; ++j) ind[j] = j;
    const double rhs = 26;
    const char sense = 'L';
    const int beg = 0;
    ZLMaddrows(env, lp, 0, 1, n, &rhs, &sense, &beg, ind.data(), w.data(), nullptr, nullptr);
    ZLMchgobjsen(env, lp, ZLM_MAX);
}

struct run_result {
    int rc = -1, stat = 0, nodes = -1;
};

run_result run(heard* h) {
    run_result r;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return r;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "knapsack");
    build_knapsack(env, lp);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
    // Cover, Gomory, aggregated-row and zero-half cuts would close the
    // knapsack at the root; the callback is to hear a tree.
    ZLMsetintparam(env, ZLM_PARAM_COVERS, -1);
    ZLMsetintparam(env, ZLM_PARAM_GUBCOVERS, -1);
    ZLMsetintparam(env, ZLM_PARAM_FRACCUTS, -1);
    ZLMsetintparam(env, ZLM_PARAM_LANDPCUTS, -1);
    ZLMsetintparam(env, ZLM_PARAM_FLOWCOVERS, -1);
    ZLMsetintparam(env, ZLM_PARAM_MIRCUTS, -1);
    ZLMsetintparam(env, ZLM_PARAM_ZEROHALFCUTS, -1);
    ZLMsetinfocallbackfunc(env, info_cb, h);
    r.rc = ZLMmipopt(env, lp);
    r.stat = ZLMgetstat(env, lp);
    r.nodes = ZLMgetnodecnt(env, lp);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return r;
}

TEST(SearchInfoCallback, HearsTheSearchToItsEnd) {
    heard h;
    const run_result r = run(&h);
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
    ASSERT_GT(r.nodes, 1);
    EXPECT_GT(h.mip_calls, 1);
    EXPECT_EQ(h.last_nodes, r.nodes);
}

TEST(SearchInfoCallback, AStopRequestAtTheLastReportAbortsTheSearch) {
    heard all;
    const run_result full = run(&all);
    ASSERT_EQ(full.rc, 0);
    ASSERT_GT(all.mip_calls, 1);
    // The same search, asked to stop when it reports its end: the answer
    // is kept as aborted, with the nodes it took.
    heard h;
    h.stop_at = all.mip_calls;
    const run_result r = run(&h);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.stat, ZLMMIP_ABORT_FEAS);  // the search had found its incumbent
    EXPECT_EQ(h.mip_calls, all.mip_calls);
    EXPECT_EQ(r.nodes, full.nodes);
}

}  // namespace
}  // namespace zelmo
