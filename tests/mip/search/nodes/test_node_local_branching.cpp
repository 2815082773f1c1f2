// Local branching in the tree: with the heuristic on, a node whose work
// gave the search its incumbent hands that incumbent to local branching,
// whatever found it. Most incumbents of a tree are integral node
// relaxations; they too are searched around.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/heur/heur_run.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/nodes/node_knapsack.hpp"

namespace zelmo::miptest {
namespace {

constexpr int kLocalBranching = 29;

int g_calls = 0;

int stand_in(zlmenv*, int code, int* found, double* objective) {
    if (code == kLocalBranching) ++g_calls;
    *found = 0;
    *objective = 1e75;
    return 0;
}

struct override_guard {
    override_guard() { heur_routine_override = stand_in; }
    ~override_guard() { heur_routine_override = nullptr; }
};

int tree_incumbents(const std::string& log) {
    // Node lines of an incumbent the tree found: "*" then a node number
    // above 0, the relaxation integral.
    int count = 0;
    std::size_t at = 0;
    while ((at = log.find('*', at)) != std::string::npos) {
        const std::size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::size_t digit = line.find_first_not_of(" *");
        if (line.find("integral") != std::string::npos && digit != std::string::npos && line[digit] != '0') ++count;
        at = end == std::string::npos ? log.size() : end;
    }
    return count;
}

TEST(NodeLocalBranching, RunsAfterEveryIncumbentTheTreeFinds) {
    override_guard guard;
    struct run_case {
        int lbheur;
    };
    double optimum[2] = {0, 0};
    int calls[2] = {0, 0};
    int found_in_tree = 0;
    for (const run_case c : {run_case{0}, run_case{1}}) {
        g_calls = 0;
        const search_run r = solve_search(build_node_knapsack, [&](ZLMENVptr env, ZLMLPptr) {
            ZLMsetintparam(env, ZLM_PARAM_LBHEUR, c.lbheur);
            ZLMsetintparam(env, ZLM_PARAM_REPEATPRESOLVE, 0);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        });
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.stat, ZLMMIP_OPTIMAL);
        optimum[c.lbheur] = r.objective;
        calls[c.lbheur] = g_calls;
        if (c.lbheur == 1) found_in_tree = tree_incumbents(r.log);
    }
    // The stand-in finds nothing: the search and its answer are those of
    // the run without local branching.
    EXPECT_EQ(optimum[0], optimum[1]);
    EXPECT_EQ(calls[0], 0);
    ASSERT_GE(found_in_tree, 2);
    // Once at the root around the trivial point, then after each find of
    // the tree (a run whose budget the dispatcher refused would not reach
    // the stand-in, and the stand-in spends nothing).
    EXPECT_EQ(calls[1], 1 + found_in_tree);
}

}  // namespace
}  // namespace zelmo::miptest
