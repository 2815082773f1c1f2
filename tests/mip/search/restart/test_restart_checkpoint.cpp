// The restart checkpoint judged end to end on a bin packing whose bound
// sticks just below an integral step: the tree cannot close the step by its
// bound, while a restart's root, presolving and probing under the cutoff the
// tree has found since, closes it at once. And on one whose restart leaves
// a problem that cannot take the incumbent in: its value still cuts off.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/incumbents/incumbent_store.hpp"
#include "mip/miplib_search.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"

namespace zelmo::miptest {
namespace {

// Eighteen items (weights 20..100, total 1046) into at most fourteen bins of
// capacity 150, assignment form: x(b, i) puts item i in bin b, y_b opens bin
// b, bin b is opened before bin b + 1; minimise the bins opened. The
// relaxation's bound is 1046 / 150 = 6.97, the optimum 8: proving that no
// packing into 7 bins exists is all the tree has to do, and its bound says
// nothing about how far it has come.
struct packing {
    std::vector<int> weights;
    int bins;
};
const packing kEighteen = {{80, 35, 85, 73, 96, 41, 26, 83, 98, 46, 41, 50, 45, 95, 74, 35, 20, 23}, 14};
constexpr int kCapacity = 150;

void build_bin_packing(ZLMENVptr env, ZLMLPptr lp, const packing& p) {
    const std::vector<int>& w = p.weights;
    const int bins = p.bins;
    const int n = static_cast<int>(w.size());
    std::vector<double> rhs;
    std::string sense;
    for (int i = 0; i < n; ++i) rhs.push_back(1), sense += 'E';
    for (int b = 0; b < bins; ++b) rhs.push_back(0), sense += 'L';
    for (int b = 0; b + 1 < bins; ++b) rhs.push_back(0), sense += 'G';
    ASSERT_EQ(ZLMnewrows(env, lp, static_cast<int>(rhs.size()), rhs.data(), sense.data(), nullptr, nullptr), 0);
    std::vector<double> obj, lb, ub, val;
    std::vector<int> beg, ind;
    std::string ctype;
    const auto column = [&](double cost) {
        obj.push_back(cost), lb.push_back(0), ub.push_back(1), ctype += 'B';
        beg.push_back(static_cast<int>(ind.size()));
    };
    const auto entry = [&](int row, double value) { ind.push_back(row), val.push_back(value); };
    for (int b = 0; b < bins; ++b)
        for (int i = 0; i < n; ++i) {
            column(0);
            entry(i, 1);
            entry(n + b, w[static_cast<std::size_t>(i)]);
        }
    for (int b = 0; b < bins; ++b) {
        column(1);
        entry(n + b, -kCapacity);
        if (b > 0) entry(n + bins + b - 1, -1);
        if (b + 1 < bins) entry(n + bins + b, 1);
    }
    ASSERT_EQ(ZLMaddcols(env, lp, static_cast<int>(obj.size()), static_cast<int>(ind.size()), obj.data(), beg.data(),
                         ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    ASSERT_EQ(ZLMcopyctype(env, lp, ctype.data()), 0);
}

// The packing the point describes, checked against the model itself: every
// item in one bin, no bin over its capacity, items only in opened bins; the
// bins opened.
int checked_bins(const std::vector<double>& x, const packing& p = kEighteen) {
    const std::vector<int>& w = p.weights;
    const int bins = p.bins;
    const int n = static_cast<int>(w.size());
    if (x.size() != static_cast<std::size_t>(bins * (n + 1))) return -1;
    const auto at = [&](int k) { return std::lround(x[static_cast<std::size_t>(k)]); };
    std::vector<int> load(bins, 0), count(static_cast<std::size_t>(n), 0);
    for (int b = 0; b < bins; ++b)
        for (int i = 0; i < n; ++i)
            if (at(b * n + i) == 1) {
                load[static_cast<std::size_t>(b)] += w[static_cast<std::size_t>(i)];
                ++count[static_cast<std::size_t>(i)];
            }
    int opened = 0;
    for (int b = 0; b < bins; ++b) {
        const long y = at(bins * n + b);
        if (load[static_cast<std::size_t>(b)] > kCapacity * y) return -1;
        opened += static_cast<int>(y);
    }
    for (const int c : count)
        if (c != 1) return -1;
    return opened;
}

// At one thread the first checkpoint (about 500 nodes) finds most columns
// fixed and asks for a restart; the tree's bound has risen from 6.97 to 7,
// which closes no step, so nothing says the tree is nearly done and the
// restart goes ahead: the restarted search proves 7 out of reach within
// some 1,700 to 5,000 nodes as the relaxations' degenerate optima fall
// (at its root on some paths), 2,200 to 5,400 in all. Held back, the tree
// needs some 17,000 nodes; the node limit stops it well before.
TEST(RestartCheckpoint, ABoundStuckBelowTheNextStepDoesNotHoldARestartBack) {
    const auto run = [](int threads, int* restarts) {
        return solve_search(
            [](ZLMENVptr env, ZLMLPptr lp) { build_bin_packing(env, lp, kEighteen); },
            [threads](ZLMENVptr env, ZLMLPptr) {
                ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-6);
                ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 9000);
            },
            [restarts](ZLMENVptr, ZLMLPptr lp) {
                const auto* p = reinterpret_cast<zlmlp*>(lp);
                const zlmlp* searched =
                    p->presolve != nullptr && p->presolve->reduced_lp != nullptr ? p->presolve->reduced_lp : p;
                const mip_solve_state* s = searched->mip != nullptr ? searched->mip->solve_state : nullptr;
                *restarts = s != nullptr ? s->summary.restarts : -1;
            });
    };
    {
        int restarts = -1;
        const search_run r = run(1, &restarts);
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat << " after " << r.nodes;
        // A count summed over a node LP's values, which may miss 8 by the
        // last bits (7.9999999999999991 from a dual simplex's vertex).
        EXPECT_NEAR(r.objective, 8, 1e-9);
        EXPECT_EQ(checked_bins(r.x), 8);
        EXPECT_GE(restarts, 1);
        EXPECT_LT(r.nodes, 7000);
    }
    // Four threads reach their checkpoints at other node counts and may
    // stop at the node limit; either way two runs agree in every count, and
    // whatever packing they report is one.
    int restarts = -1, again_restarts = -1;
    const search_run r = run(4, &restarts);
    const search_run again = run(4, &again_restarts);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(again.rc, 0);
    ASSERT_TRUE(r.has_incumbent);
    EXPECT_GE(r.objective, 8 - 1e-9);
    EXPECT_EQ(checked_bins(r.x), static_cast<int>(std::lround(r.objective)));
    if (r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) {
        EXPECT_NEAR(r.objective, 8, 1e-9);
    } else {
        EXPECT_EQ(r.stat, ZLMMIP_NODE_LIM_FEAS);
    }
    EXPECT_EQ(again.stat, r.stat);
    EXPECT_EQ(again.nodes, r.nodes);
    EXPECT_EQ(again.ticks, r.ticks);
    EXPECT_EQ(again.objective, r.objective);
    EXPECT_EQ(again.x, r.x);
    EXPECT_EQ(again_restarts, restarts);
}


// Twenty-six items into at most twenty bins; the optimum 10. The first pass
// finds 11 and restarts; the presolve of the restart works under the cutoff
// of 11 and leaves a problem without any packing into 11 bins, so the next
// pass cannot take the incumbent in and knows only its value. That value
// cuts off as an incumbent: on the grid of the integral objective, just
// above 10, not just above 11.
const packing kTwentySix = {{30, 98, 50, 43, 37, 32, 52, 90, 99, 61, 45, 96, 60, 72, 26, 36, 81, 38, 77, 23, 36, 58,
                             25, 87, 47, 85},
                            20};

struct searched_store {
    int restarts = -1;
    double outside = 0, cutoff = 0, rule = 0, objective = 0;
    bool has_incumbent = false, point = false;
};

TEST(RestartCheckpoint, AnIncumbentTheRestartedProblemCannotTakeCutsOffOnTheGrid) {
    const auto run = [](int threads, long long nodes, searched_store* seen) {
        return solve_search(
            [](ZLMENVptr env, ZLMLPptr lp) { build_bin_packing(env, lp, kTwentySix); },
            [threads, nodes](ZLMENVptr env, ZLMLPptr) {
                ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-6);
                ZLMsetlongparam(env, ZLM_PARAM_NODELIM, nodes);
                // The path this test needs: the first pass meets a packing
                // into 11 bins before the proof of 10 and restarts on it. Node
                // heuristics every tenth node find 11 early; the root does
                // not presolve again before the first tree (which would let
                // it close at 10 by itself); and the restart comes at the
                // 100th node (hidden 2116), before the tree, branching on
                // what its own nodes teach, reaches 10 without a restart
                // (a restart at the 150th node left the next pass time to
                // find and prove 10 within the 300 nodes).
                // Nor does the population crossover (hidden 2089 -1), which
                // a checkpoint of the first pass asks for at every node and
                // which, run at the pruned nodes too, finds 10 before the
                // restart.
                ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, 10);
                ZLMsetintparam(env, ZLM_PARAM_REPEATPRESOLVE, 0);
                ZLMsetlongparam(env, 2116, 100);
                ZLMsetlongparam(env, 2089, -1);
            },
            [seen](ZLMENVptr, ZLMLPptr lp) {
                const auto* p = reinterpret_cast<zlmlp*>(lp);
                const zlmlp* searched =
                    p->presolve != nullptr && p->presolve->reduced_lp != nullptr ? p->presolve->reduced_lp : p;
                const mip_solve_state* s = searched->mip != nullptr ? searched->mip->solve_state : nullptr;
                if (s == nullptr || s->incumbents == nullptr) return;
                seen->restarts = s->summary.restarts;
                seen->outside = s->incumbents->outside_objective;
                seen->cutoff = inc_get_incumbent_cutoff(s->incumbents);
                seen->rule = inc_cutoff_rule(s->incumbents, seen->outside);
                seen->has_incumbent = inc_has_incumbent(s->incumbents) != 0;
                seen->objective = inc_get_objective(s->incumbents);
                seen->point = inc_has_x(s->incumbents) != 0 && inc_values_stale(s->incumbents) == 0;
            });
    };
    // Stopped in the pass after the restart, before it finds a packing of
    // its own: the store holds 11 as an incumbent without a point and cuts
    // off exactly as an incumbent of 11 would on this pass's grid (without
    // the grid: just below 11, not just above it, as a user's bound would);
    // the answer is the user's packing.
    {
        searched_store seen;
        const search_run r = run(1, 300, &seen);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.stat, ZLMMIP_NODE_LIM_FEAS);
        // A count summed over a node LP's values, which may miss 11 by the
        // last bits (10.999999999999998 from a dual simplex's vertex).
        EXPECT_NEAR(r.objective, 11, 1e-9);
        EXPECT_EQ(checked_bins(r.x, kTwentySix), 11);
        EXPECT_EQ(seen.restarts, 1);
        EXPECT_TRUE(seen.has_incumbent);
        EXPECT_NEAR(seen.objective, 11, 1e-9);
        EXPECT_FALSE(seen.point);
        EXPECT_NEAR(seen.outside, 11, 1e-9);
        EXPECT_EQ(seen.cutoff, seen.rule);
        EXPECT_LT(seen.cutoff, 11);
    }
    {
        searched_store seen;
        const search_run r = run(1, 20000, &seen);
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.stat, ZLMMIP_OPTIMAL) << " after " << r.nodes;
        EXPECT_NEAR(r.objective, 10, 1e-9);
        EXPECT_EQ(checked_bins(r.x, kTwentySix), 10);
        EXPECT_GE(seen.restarts, 1);
        EXPECT_NEAR(seen.outside, 11, 1e-9);
    }
    // Four threads: two runs agree in every count.
    searched_store seen, again_seen;
    const search_run r = run(4, 1500, &seen);
    const search_run again = run(4, 1500, &again_seen);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(again.rc, 0);
    ASSERT_TRUE(r.has_incumbent);
    EXPECT_EQ(checked_bins(r.x, kTwentySix), static_cast<int>(std::lround(r.objective)));
    EXPECT_EQ(again.stat, r.stat);
    EXPECT_EQ(again.nodes, r.nodes);
    EXPECT_EQ(again.ticks, r.ticks);
    EXPECT_EQ(again.objective, r.objective);
    EXPECT_EQ(again.x, r.x);
    EXPECT_EQ(again_seen.restarts, seen.restarts);
    EXPECT_EQ(again_seen.cutoff, seen.cutoff);
}

}  // namespace
}  // namespace zelmo::miptest
