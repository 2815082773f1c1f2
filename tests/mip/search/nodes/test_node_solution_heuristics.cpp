// The heuristics that work from known solutions run at every node of the
// tree once an incumbent has values, whatever the node's class: a node
// that is pruned (integral, infeasible, cut off) serves them as well as one
// that is divided.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/heur/heur_run.hpp"
#include "mip/miplib_search.hpp"

namespace zelmo::miptest {
namespace {

constexpr int kRandomFixing = 23;
constexpr int kHiddenCode23Frequency = 2090;

// Three knapsack rows over 30 binaries, maximised: the trivial point is
// feasible, so the tree has an incumbent with values from its first node,
// and many of its nodes are pruned rather than divided.
void build_knapsack(ZLMENVptr env, ZLMLPptr lp) {
    constexpr int n = 30, m = 3;
    std::vector<double> obj(n), lb(n, 0.0), ub(n, 1.0);
    std::vector<char> ctype(n, 'B');
    for (int j = 0; j < n; ++j) obj[j] = 20 + (j * 37) % 41;
    ASSERT_EQ(ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), ctype.data(), nullptr), 0);
    for (int i = 0; i < m; ++i) {
        std::vector<int> ind(n);
        std::vector<double> val(n);
        double total = 0;
        for (int j = 0; j < n; ++j) {
            ind[j] = j;
            val[j] = 10 + (j * (7 + 4 * i) + 3 * i) % 29;
            total += val[j];
        }
        const double rhs = std::floor(0.45 * total);
        const char sense = 'L';
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, n, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
    }
    ASSERT_EQ(ZLMchgobjsen(env, lp, ZLM_MAX), 0);
}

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
        const search_run r = solve_search(build_knapsack, [&](ZLMENVptr env, ZLMLPptr) {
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

}  // namespace
}  // namespace zelmo::miptest
