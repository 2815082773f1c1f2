// The root-task heuristics: covering greedy and Lagrangian covering
// against brute force, the clique search on small clique systems, the
// dual-fixing sub-MIP, the least-degree dive and the grouped-binary
// sub-MIP, and every task alone on the pure binary MIPLIB models.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mip/failing_allocator.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/root_tasks.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/cliques/root_cliques.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "root_task_runs.hpp"
#include "search_ready_fixture.hpp"

namespace zelmo::heurtest {
namespace {

constexpr double kNone = 1e75;

class RootTasks : public SearchReadyTest {
protected:
    // The state as the root leaves it for the tasks: counted binaries,
    // row classes and a prepared copy (the problem itself).
    mip_solve_state* ready(const small_mip& p) {
        mip_solve_state* s = prepare(p);
        mpre_count_int_bin(env_, raw(), s);
        EXPECT_EQ(bc_row_classes_build(env_, raw(), s), 0);
        EXPECT_EQ(heur_task_prepare(env_, raw(), s), 0);
        return s;
    }
    bool has_incumbent(mip_solve_state* s) { return inc_has_incumbent(s->incumbents) != 0; }
    // Runs the task on fresh states with 0, 1, 2 ... allocations allowed:
    // each run returns 0 or 1001; the result is the first allowance the
    // task completes with (-1 when none below the cap).
    template <class Setup, class Run>
    int allocations_until_success(Setup setup, Run run) {
        for (int left = 0; left < 4000; ++left) {
            mip_solve_state* s = setup();
            mem_allocator* saved = env_->allocator;
            miptest::failing_allocator fail(saved, left);
            env_->allocator = &fail.ops;
            const int rc = run(s);
            env_->allocator = saved;
            EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << left << " " << rc;
            if (rc != 0 && rc != ZLMERR_NO_MEMORY) return -1;
            if (rc == 0 && fail.left >= 0) return left;
        }
        return -1;
    }
};

// The least cost of a cover of the dense rows (each row i needs at least
// need[i] columns), by enumeration.
double brute_force_cover(const Vec& c, const std::vector<Vec>& rows, const Vec& need) {
    const std::size_t n = c.size();
    double best = kNone;
    for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
        bool ok = true;
        for (std::size_t i = 0; i < rows.size() && ok; ++i) {
            double a = 0;
            for (std::size_t j = 0; j < n; ++j) a += ((mask >> j) & 1u) != 0 ? rows[i][j] : 0;
            ok = a >= need[i] - 1e-9;
        }
        if (!ok) continue;
        double z = 0;
        for (std::size_t j = 0; j < n; ++j) z += ((mask >> j) & 1u) != 0 ? c[j] : 0;
        best = std::min(best, z);
    }
    return best;
}

small_mip random_cover(std::uint32_t seed, int n, int m) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> cost(1, 9), coin(0, 2);
    small_mip p{Vec(n), Vec(n, 0.0), Vec(n, 1.0), nullptr, {}, std::string(m, 'G'), Vec(m)};
    for (int j = 0; j < n; ++j) p.obj[j] = cost(gen);
    for (int i = 0; i < m; ++i) {
        Vec row(n, 0.0);
        int members = 0;
        for (int j = 0; j < n; ++j)
            if (coin(gen) == 0) row[j] = 1, ++members;
        if (members < 2) row[i % n] = row[(i + 1) % n] = 1, members = 2;
        p.rows.push_back(row);
        p.rhs[i] = i % 3 == 0 && members >= 3 ? 2 : 1;
    }
    return p;
}

TEST_F(RootTasks, CoversAgainstBruteForce) {
    const std::string types(12, 'B');
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        small_mip p = random_cover(seed, 12, 9);
        p.types = types.c_str();
        const double optimum = brute_force_cover(p.obj, p.rows, p.rhs);
        ASSERT_LT(optimum, kNone);
        mip_solve_state* s = ready(p);
        cover_work* w = nullptr;
        ASSERT_EQ(heur_cover_create(env_, &w, raw()->data->nrows, raw()->data->ncols), 0);
        int skip = -1;
        ASSERT_EQ(heur_cover_load(env_, w, raw(), s, &skip), 0);
        ASSERT_EQ(skip, 0);
        Vec u(p.rows.size()), x(p.obj.size());
        heur_cover_initial_multipliers(w, u.data(), clk_current(env_));
        double z = 0;
        int fail = -1;
        ASSERT_EQ(heur_cover_greedy(env_, w, u.data(), x.data(), &z, &fail, nullptr, nullptr), 0);
        ASSERT_EQ(fail, 0);
        EXPECT_TRUE(satisfies(p.rows, p.sense, p.rhs, x, 1e-9));
        double recomputed = 0;
        for (std::size_t j = 0; j < x.size(); ++j) recomputed += p.obj[j] * x[j];
        EXPECT_DOUBLE_EQ(z, recomputed);
        EXPECT_GE(z, optimum - 1e-9);
        // No chosen column is redundant after the removal step.
        for (std::size_t j = 0; j < x.size(); ++j) {
            if (x[j] < 0.5) continue;
            Vec y = x;
            y[j] = 0;
            EXPECT_FALSE(satisfies(p.rows, p.sense, p.rhs, y, 1e-9)) << "redundant column " << j;
        }
        // The Lagrangian bound never passes the optimum.
        std::string sign(p.rows.size(), 'P');
        double bound = -kNone, step = 0.1;
        ASSERT_EQ(heur_cover_subgradient(env_, heur_cover_oracle, w, static_cast<std::int32_t>(u.size()), u.data(),
                                         sign.c_str(), z, &bound, &step, 200),
                  0);
        EXPECT_LE(bound, optimum + 1e-6);
        heur_cover_free(env_, &w);
        // Both tasks offer covers that are feasible and never better than
        // the optimum.
        ASSERT_EQ(heur_cover_greedy_task(env_, s, raw(), node_lp(), raw()->mip, nullptr, nullptr, nullptr, nullptr, 0),
                  0);
        ASSERT_TRUE(has_incumbent(s));
        const double greedy = inc_get_objective(s->incumbents);
        EXPECT_GE(greedy, optimum - 1e-9);
        EXPECT_TRUE(satisfies(p.rows, p.sense, p.rhs, incumbent_x(), 1e-9));
        s = ready(p);
        int found = 0;
        double objective = kNone;
        ASSERT_EQ(heur_cover_lagrange_task(env_, s, raw(), node_lp(), raw()->mip, nullptr, nullptr, &found, &objective,
                                           0),
                  0);
        ASSERT_EQ(found, 1);
        EXPECT_GE(objective, optimum - 1e-9);
        EXPECT_TRUE(satisfies(p.rows, p.sense, p.rhs, incumbent_x(), 1e-9));
    }
}

TEST_F(RootTasks, CoveringQualification) {
    struct qualification_case {
        const char* what;
        const char* types;
        std::vector<Vec> rows;
        std::string sense;
        Vec rhs;
        int skip;
    } cases[] = {
        {"set cover", "BBB", {{1, 1, 0}, {0, 1, 1}}, "GG", {1, 1}, 0},
        {"at least two", "BBB", {{1, 1, 1}}, "G", {2}, 0},
        {"negated cover", "BBB", {{-1, -1, 0}, {0, -1, -1}}, "LL", {-1, -1}, 0},
        {"an equality row", "BBB", {{1, 1, 0}, {0, 1, 1}}, "GE", {1, 1}, 1},
        {"a packing row", "BBB", {{1, 1, 0}, {0, 1, 1}}, "GL", {1, 1}, 1},
        {"a general integer", "BIB", {{1, 1, 0}, {0, 1, 1}}, "GG", {1, 1}, 1},
        {"a continuous column", "BBC", {{1, 1, 0}, {0, 1, 1}}, "GG", {1, 1}, 1},
        {"a negative coefficient", "BBB", {{1, -1, 1}}, "G", {1}, 1},
    };
    for (const qualification_case& c : cases) {
        SCOPED_TRACE(c.what);
        mip_solve_state* s = ready({{1, 2, 3}, {0, 0, 0}, {1, 1, 1}, c.types, c.rows, c.sense, c.rhs});
        cover_work* w = nullptr;
        ASSERT_EQ(heur_cover_create(env_, &w, raw()->data->nrows, 3), 0);
        int skip = -1;
        EXPECT_EQ(heur_cover_load(env_, w, raw(), s, &skip), 0);
        EXPECT_EQ(skip, c.skip);
        heur_cover_free(env_, &w);
        if (c.skip != 0) {
            EXPECT_EQ(heur_cover_greedy_task(env_, s, raw(), node_lp(), raw()->mip, nullptr, nullptr, nullptr, nullptr,
                                             0),
                      0);
            EXPECT_FALSE(has_incumbent(s));
        }
    }
}

// Every allocation a task makes may fail: the task then returns 1001 with
// everything it took given back (the sanitizer build sees any leak), and a
// later run of the same task on a fresh state still succeeds.
TEST_F(RootTasks, AllocationFailuresReturn1001) {
    using task = int (*)(zlmenv*, mip_solve_state*, zlmlp*, zlmlp*, mip_ext*, callback_context*, mip_node*, int*,
                         double*, int);
    struct named {
        const char* name;
        task run;
    } tasks[] = {{"greedy", heur_cover_greedy_task}, {"lagrange", heur_cover_lagrange_task},
                 {"dive", heur_degree_dive_task}};
    const small_mip p{{1, 2, 1, 2, 3}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, "BBBBB",
                      {{1, 1, 0, 0, 1}, {0, 1, 1, 0, 0}, {0, 0, 1, 1, 1}}, "GGG", {1, 1, 1}};
    for (const named& t : tasks) {
        SCOPED_TRACE(t.name);
        const int enough = allocations_until_success([&] { return ready(p); }, [&](mip_solve_state* s) {
            int found = 0;
            double objective = kNone;
            return t.run(env_, s, raw(), node_lp(), raw()->mip, nullptr, nullptr, &found, &objective, 0);
        });
        EXPECT_GE(enough, 1);
    }
}

// A state whose clique table holds the given exactly-one cliques (literal
// j + 1 for x_j).
class CliqueSearch : public RootTasks {
protected:
    // sources (when given) tags each clique; equality rows otherwise.
    mip_solve_state* with_cliques(const small_mip& p, const std::vector<std::vector<std::int32_t>>& cliques,
                                  const std::vector<std::int32_t>& sources = {}) {
        mip_solve_state* s = ready(p);
        clq_free(env_, &s->root_cliques);
        EXPECT_EQ(clq_create(env_, &s->root_cliques, raw()->data->ncols, 1, nullptr), 0);
        for (std::size_t k = 0; k < cliques.size(); ++k)
            EXPECT_EQ(clq_add_clique(env_, s->root_cliques, static_cast<std::int32_t>(cliques[k].size()),
                                     cliques[k].data(), k < sources.size() ? sources[k] : kCliqueFromEquality,
                                     nullptr, nullptr),
                      0);
        EXPECT_EQ(clq_reduce_by_bounds(env_, s->root_cliques, nullptr, nullptr), 0);
        return s;
    }
    struct outcome {
        int status = -1, found = -1, exhausted = -1;
    };
    outcome run(mip_solve_state* s, int mode) {
        outcome o;
        double objective = 0;
        o.status = heur_clique_search_task(env_, s, raw(), node_lp(), raw()->mip, nullptr, nullptr, mode, &o.found,
                                           &objective, &o.exhausted, 0);
        return o;
    }
};

TEST_F(CliqueSearch, AllocationFailuresReturn1001) {
    const small_mip p{{1, 2, 3}, {0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 1}}, "E", {1}};
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const int enough = allocations_until_success([&] { return with_cliques(p, {{1, 2, 3}}); },
                                                     [&](mip_solve_state* s) { return run(s, mode).status; });
        EXPECT_GE(enough, 1);
    }
}

TEST_F(CliqueSearch, OddCycleOfExactlyOneRowsIsExhausted) {
    // x0 + x1 = x1 + x2 = x0 + x2 = 1 has no binary solution.
    const small_mip p{{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, "EEE", {1, 1, 1}};
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        mip_solve_state* s = with_cliques(p, {{1, 2}, {2, 3}, {1, 3}});
        const outcome o = run(s, mode);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.found, 0);
        EXPECT_EQ(o.exhausted, 1);
    }
}

TEST_F(CliqueSearch, SolutionOnTheLastAlternativeIsNoExhaustion) {
    // x0 + x1 = 1 (and <= 1) with x1 >= x0 + 1: the branch x0 = 1 fails,
    // x0 = 0 (the last entry of the stack) gives the solution (0, 1).
    const small_mip p{{1, 1}, {0, 0}, {1, 1}, "BB", {{1, 1}, {1, 1}, {1, -1}}, "ELL", {1, 1, -1}};
    mip_solve_state* s = with_cliques(p, {{1, 2}});
    const outcome o = run(s, 0);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.found, 1);
    EXPECT_EQ(o.exhausted, 0);
    EXPECT_EQ(incumbent_x(), (Vec{0, 1}));
}

TEST_F(CliqueSearch, UnbranchedColumnsNeverReportExhaustion) {
    // Every column sits in 21 exactly-one cliques of ten free literals: a
    // product of 1e21, above the branching bar, so the search checks the
    // all-zero leaf only. That leaf is infeasible, the stack runs empty,
    // yet the search is no proof: x0 = 1 is a solution.
    const int n = 10;
    std::vector<std::int32_t> all;
    for (int j = 0; j < n; ++j) all.push_back(j + 1);
    const small_mip p{Vec(n, 1.0), Vec(n, 0.0), Vec(n, 1.0), "BBBBBBBBBB", {Vec(n, 1.0)}, "E", {1}};
    mip_solve_state* s = with_cliques(p, std::vector<std::vector<std::int32_t>>(21, all));
    const outcome o = run(s, 0);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.found, 0);
    EXPECT_EQ(o.exhausted, 0);
}

TEST_F(CliqueSearch, KnapsackCliquesStayAtMostOne) {
    // Every packing row is an equality, so every packing row is tight; the
    // clique {x3, x4} of the knapsack 3x3 + 3x4 <= 4 carries the tag of an
    // inequality row all the same, and x3 + x4 <= 0 needs both at 0.
    // Taken as exactly-one, it would cut off every solution.
    const small_mip p{{1, 1, 1, 1, 1, 1},
                      {0, 0, 0, 0, 0, 0},
                      {1, 1, 1, 1, 1, 1},
                      "BBBBBB",
                      {{1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 1}, {0, 0, 0, 3, 3, 0}, {0, 0, 0, 1, 1, 0}},
                      "EEELL",
                      {1, 1, 1, 4, 0}};
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        mip_solve_state* s = with_cliques(p, {{1, 2}, {3, 6}, {4, 5}},
                                          {kCliqueFromEquality, kCliqueFromEquality, kCliqueFromRow});
        const outcome o = run(s, mode);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.found, 1);
        EXPECT_EQ(o.exhausted, 0);
    }
}

TEST_F(CliqueSearch, LookaheadKeepsTheFixingsOfFailedOnes) {
    // Two exactly-one cliques {x0, x1, x2} and {x2, x3}; the rows also need
    // x2 = 0 (x2 + x3 <= 1 with x3 >= x2 by a row the cliques do not see).
    // The worker mode's lookahead and the root mode reach the same point.
    const small_mip p{{1, 2, 3, 4},
                      {0, 0, 0, 0},
                      {1, 1, 1, 1},
                      "BBBB",
                      {{1, 1, 1, 0}, {0, 0, 1, 1}, {0, 0, 1, -1}},
                      "EEL",
                      {1, 1, -1}};
    Vec points[2];
    for (int mode : {0, 1}) {
        mip_solve_state* s = with_cliques(p, {{1, 2, 3}, {3, 4}});
        const outcome o = run(s, mode);
        EXPECT_EQ(o.status, 0);
        ASSERT_EQ(o.found, 1) << mode;
        points[mode] = incumbent_x();
        EXPECT_TRUE(satisfies(p.rows, p.sense, p.rhs, points[mode], 1e-9));
    }
    EXPECT_EQ(points[0], points[1]);
}

TEST_F(CliqueSearch, AppliesOnlyWhereItShould) {
    const small_mip packing{{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 1}}, "E", {1}};
    mip_solve_state* s = with_cliques(packing, {{1, 2, 3}});
    // A sub-solve environment does nothing.
    ++env_->submip_depth;
    outcome o = run(s, 0);
    --env_->submip_depth;
    EXPECT_EQ(o.found, 0);
    EXPECT_EQ(o.exhausted, 0);
    EXPECT_FALSE(has_incumbent(s));
    // Before the binaries are counted nothing happens either.
    s->binaries = -1;
    o = run(s, 0);
    EXPECT_EQ(o.found, 0);
    // A general integer column.
    const small_mip general{{1, 1, 1}, {0, 0, 0}, {1, 1, 2}, "BBI", {{1, 1, 1}}, "E", {1}};
    s = with_cliques(general, {{1, 2}});
    o = run(s, 0);
    EXPECT_EQ(o.found, 0);
    // Packing rows at most half of the rows.
    const small_mip covering{{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 1}, {1, 1, 0}}, "EG", {1, 1}};
    s = with_cliques(covering, {{1, 2, 3}});
    o = run(s, 0);
    EXPECT_EQ(o.found, 0);
    EXPECT_FALSE(has_incumbent(s));
    // And with all of it in place the point is found.
    s = with_cliques(packing, {{1, 2, 3}});
    o = run(s, 0);
    EXPECT_EQ(o.found, 1);
}

TEST_F(RootTasks, DualFixing) {
    int flag = -1;
    // Both columns are fixed by the dual argument: (1, 0) is offered as it
    // stands.
    mip_solve_state* s = ready({{0, 0}, {0, 0}, {1, 1}, "II", {{1, 1}, {1, 1}}, "GL", {1, 2}});
    ASSERT_EQ(root_task_reduced_submip(env_, raw(), raw(), s, 2, 1, &flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_TRUE(has_incumbent(s));
    EXPECT_EQ(incumbent_x(), (Vec{1, 0}));
    // A semi-continuous column: nothing.
    s = ready({{1, 1}, {0, 0}, {1, 1}, "SI", {{1, 1}, {1, 1}}, "GL", {1, 2}});
    ASSERT_EQ(root_task_reduced_submip(env_, raw(), raw(), s, 2, 1, &flag), 0);
    EXPECT_FALSE(has_incumbent(s));
}

TEST_F(RootTasks, DualFixingSolvesWhatIsLeft) {
    // A knapsack cover the dual argument cannot settle: what it offers is
    // feasible and no better than the optimum 7 (x0 and x1).
    const small_mip p{{3, 4, 5}, {0, 0, 0}, {1, 1, 1}, "BBB", {{2, 3, 4}, {1, 1, 1}}, "GL", {5, 3}};
    mip_solve_state* s = ready(p);
    int flag = -1;
    ASSERT_EQ(root_task_reduced_submip(env_, raw(), raw(), s, 2, kTaskNoNodeLimit, &flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_TRUE(has_incumbent(s));
    EXPECT_TRUE(satisfies(p.rows, p.sense, p.rhs, incumbent_x(), 1e-9));
    EXPECT_GE(inc_get_objective(s->incumbents), 7 - 1e-9);
}

TEST_F(RootTasks, LagrangianCoverMeetingItsBoundIsOffered) {
    // Two disjoint rows: the first bound already equals the optimum 2, and
    // the first greedy cover reaches it.
    mip_solve_state* s = ready({{1, 2, 1, 2}, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB", {{1, 1, 0, 0}, {0, 0, 1, 1}}, "GG",
                                {1, 1}});
    int found = 0;
    double objective = kNone;
    ASSERT_EQ(heur_cover_lagrange_task(env_, s, raw(), node_lp(), raw()->mip, nullptr, nullptr, &found, &objective, 0),
              0);
    EXPECT_EQ(found, 1);
    EXPECT_DOUBLE_EQ(objective, 2);
    EXPECT_EQ(incumbent_x(), (Vec{1, 0, 1, 0}));
}

TEST_F(RootTasks, LagrangianLoopEndsWhenAWalkFixesNothing) {
    // The first row cannot be covered (both columns at 0): every greedy
    // fails before it takes a column, so no walk fixes anything. The loop
    // ends there instead of repeating the same work until a limit stops
    // it; a tick limit turns a loop that does not end into a failure.
    mip_solve_state* s = ready({{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}, "BBBB", {{1, 1, 0, 0}, {0, 0, 1, 1}}, "GG",
                                {1, 1}});
    ASSERT_EQ(param_set_dbl(env_, ZLM_PARAM_DETTILIM, 5000), 0);
    int found = 0;
    double objective = kNone;
    EXPECT_EQ(heur_cover_lagrange_task(env_, s, raw(), node_lp(), raw()->mip, nullptr, nullptr, &found, &objective, 0),
              0);
    EXPECT_EQ(found, 0);
    EXPECT_FALSE(has_incumbent(s));
}

TEST_F(CliqueSearch, DispatcherJobOfTheSearchWorkers) {
    const small_mip p{{1, 2, 3}, {0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 1}}, "E", {1}};
    mip_solve_state* s = with_cliques(p, {{1, 2, 3}});
    int found = 0;
    ASSERT_EQ(heur_dispatch_clique_job(env_, s, raw(), node_lp(), raw()->mip, nullptr, nullptr, 0, &found), 0);
    EXPECT_EQ(found, 1);
    ASSERT_TRUE(has_incumbent(s));
    EXPECT_TRUE(satisfies(p.rows, p.sense, p.rhs, incumbent_x(), 1e-9));
    // With an incumbent the job does nothing.
    ASSERT_EQ(heur_dispatch_clique_job(env_, s, raw(), node_lp(), raw()->mip, nullptr, nullptr, 0, &found), 0);
    EXPECT_EQ(found, 0);
}

TEST_F(RootTasks, DegreeDiveOnOneRow) {
    // copies of one row of r binaries, at most three at 1, as many as
    // possible wanted: r(r - 1) pairs per copy against 8 nonzeros per
    // entry, and the graph holds 4 entries per nonzero. Repeated pairs make
    // one edge, so copies fit where their pairs would not. A side of 0
    // fixes every column in the first propagation: the dives start from
    // there and complete at once, where a dive from the raw bounds would
    // set a column to 1 and fail each time.
    struct row_case {
        int r, copies;
        double rhs;
        int found;
        double objective;
    } cases[] = {{5, 1, 3, 1, -3}, {5, 3, 3, 1, -3}, {9, 1, 3, 0, 0}, {10, 1, 3, 0, 0}, {5, 1, 0, 1, 0}};
    for (const row_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + " x " + std::to_string(c.copies));
        const std::string types(static_cast<std::size_t>(c.r), 'B');
        const std::vector<Vec> rows(static_cast<std::size_t>(c.copies), Vec(c.r, 1.0));
        mip_solve_state* s = ready({Vec(c.r, -1.0), Vec(c.r, 0.0), Vec(c.r, 1.0), types.c_str(), rows,
                                    std::string(static_cast<std::size_t>(c.copies), 'L'), Vec(c.copies, c.rhs)});
        int found = -1;
        double objective = 0;
        ASSERT_EQ(heur_degree_dive_task(env_, s, raw(), node_lp(), raw()->mip, nullptr, nullptr, &found, &objective,
                                        0),
                  0);
        EXPECT_EQ(found, c.found);
        // The dive fixes columns at 1 until the row stops it at its side.
        if (c.found != 0) {
            EXPECT_DOUBLE_EQ(objective, c.objective);
        }
    }
}

TEST_F(RootTasks, GroupSubmipFixesTheDensestGroupFirst) {
    // Group A (x0..x59: three rows each) and group B (x60..x119: two):
    // sum A <= 10, sum A + sum B >= 15, x_k + x_{60+k} <= 1. Fixing A
    // leaves 50 columns of B and one row, a fifth of the nonzeros at most,
    // solved at its root.
    const int half = 60, n = 2 * half;
    std::vector<Vec> rows(2, Vec(n, 0.0));
    for (int j = 0; j < half; ++j) rows[0][j] = 1;
    for (int j = 0; j < n; ++j) rows[1][j] = 1;
    for (int k = 0; k < half; ++k) {
        Vec r(n, 0.0);
        r[k] = r[half + k] = 1;
        rows.push_back(r);
    }
    const std::string types(n, 'B');
    const std::string sense = "LG" + std::string(half, 'L');
    Vec rhs = {10, 15};
    rhs.resize(2 + half, 1.0);
    const small_mip p{Vec(n, 1.0), Vec(n, 0.0), Vec(n, 1.0), types.c_str(), rows, sense, rhs};
    mip_solve_state* s = ready(p);
    ASSERT_EQ(heur_group_submip_task(env_, raw(), raw(), s), 0);
    ASSERT_TRUE(has_incumbent(s));
    const Vec x = incumbent_x();
    EXPECT_TRUE(satisfies(p.rows, p.sense, p.rhs, x, 1e-9));
    EXPECT_GE(inc_get_objective(s->incumbents), 15 - 1e-9);
    double in_a = 0;
    for (int j = 0; j < half; ++j) in_a += x[j];
    EXPECT_DOUBLE_EQ(in_a, 10);
    // With an incumbent the task does nothing.
    ASSERT_EQ(heur_group_submip_task(env_, raw(), raw(), s), 0);
}

TEST_F(RootTasks, DegreeDiveRepeatsWithTheSeed) {
    // Duplicate pairs over several rows; equal seeds choose equal columns.
    const small_mip p{{1, 1, 1, 1, 1},
                      {0, 0, 0, 0, 0},
                      {1, 1, 1, 1, 1},
                      "BBBBB",
                      {{1, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 1, 1, 0, 0}, {0, 0, 1, 1, 1}, {1, 0, 0, 0, 1}},
                      "LLLLL",
                      {1, 1, 1, 1, 1}};
    Vec first;
    for (int run = 0; run < 2; ++run) {
        mip_solve_state* s = ready(p);
        int found = 0;
        double objective = 0;
        ASSERT_EQ(heur_degree_dive_task(env_, s, raw(), node_lp(), raw()->mip, nullptr, nullptr, &found, &objective,
                                        0),
                  0);
        ASSERT_EQ(found, 1);
        const Vec x = incumbent_x();
        EXPECT_TRUE(satisfies(p.rows, p.sense, p.rhs, x, 1e-9));
        if (run == 0) first = x;
        else EXPECT_EQ(x, first);
    }
}

TEST(GroupKeys, CountAndClassesOrderTheGroups) {
    struct key_case {
        std::int32_t count;
        std::uint32_t bits;
        std::int32_t key;
    } cases[] = {
        {3, 0x1, (3 << 17) | 1},
        {3, 0x8001, (3 << 17) | 0x8001},
        {999, 0x2, (999 << 17) | 2},
        {1000, 0x2, 1000 << 17},
        {5000, 0x7fff, 1000 << 17},
    };
    for (const key_case& c : cases) EXPECT_EQ(heur_group_key(c.count, c.bits), c.key) << c.count;
    // Negated keys sort more nonzeros, then more and higher classes, first.
    EXPECT_LT(-heur_group_key(4, 0), -heur_group_key(3, 0x8001));
    EXPECT_LT(-heur_group_key(3, 0x8000), -heur_group_key(3, 0x7fff));
}

TEST_F(RootTasks, GroupSubmipNeedsEnoughColumns) {
    const int n = 60;
    std::string types(n, 'B');
    mip_solve_state* s = prepare({Vec(n, 1.0), Vec(n, 0.0), Vec(n, 1.0), types.c_str(), {Vec(n, 1.0)}, "G", {1}});
    ASSERT_EQ(heur_group_submip_task(env_, raw(), raw(), s), 0);
    EXPECT_FALSE(has_incumbent(s));
}

TEST_F(RootTasks, SharedHeuristicTasks) {
    // The zero-objective task skips an all-zero objective without
    // preparing the copy.
    mip_solve_state* s = prepare({{0, 0}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "G", {1}});
    zlmlp* before = raw()->copy2;
    ASSERT_EQ(root_task_zero_objective(env_, raw(), raw(), s), 0);
    EXPECT_EQ(raw()->copy2, before);
    EXPECT_FALSE(has_incumbent(s));
    // The target search puts hidden parameter 2185 back on every path.
    for (const int variant : {0, 1})
        for (const double value : {0.0, 0.5}) {
            s = ready({{1, 2}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "G", {1}});
            param_set_int(env_, 2185, 1);
            ASSERT_EQ(root_task_target_search(env_, raw(), raw(), s, 1, 1, value, variant), 0);
            EXPECT_EQ(param_int(env_, 2185), 1);
        }
}

}  // namespace
}  // namespace zelmo::heurtest

namespace zelmo::miptest {
namespace {

using roottask::run_task;
using roottask::task_run;

// Presolve keeps more than half of p0033's nonzeros: even without node
// limit nothing is solved, so nothing is offered.
TEST(RootTasksMiplib, DualFixingSolvesNothingLarge) {
    const std::string path = miplib_dir() + "p0033.mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const task_run a = run_task(path, roottask::reduced_submip(kTaskNoNodeLimit));
    ASSERT_EQ(a.setup, 0);
    EXPECT_EQ(a.status, 0);
    EXPECT_TRUE(a.x.empty());
}

// Each task alone on the pure binary models: what it offers passes the
// check against the model read from its file, is no better than the
// optimum, and repeats exactly, ticks included. No clique search reports
// exhaustion: every model here has solutions.
TEST(RootTasksMiplib, EveryTaskAloneIsCheckedAndRepeats) {
    const std::vector<miplib_model> models = miplib_models(
        {"p0033", "p0201", "p0282", "p0548", "lseu", "mod008", "stein27", "stein45", "enigma"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int exhausted = 0;
    const auto tasks = roottask::root_task_table(&exhausted);
    std::vector<int> found(tasks.size(), 0);
    for (const miplib_model& m : models) {
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            SCOPED_TRACE(m.name + ": " + tasks[t].first);
            exhausted = 0;
            const task_run a = run_task(path, tasks[t].second);
            EXPECT_EQ(exhausted, 0);
            const task_run b = run_task(path, tasks[t].second);
            ASSERT_EQ(a.setup, 0);
            EXPECT_EQ(a.status, 0);
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.ticks, b.ticks);
            if (a.x.empty()) continue;
            ++found[t];
            const mip_answer check = mip_check_answer_file(path, a.x);
            EXPECT_TRUE(check.ok) << check.fault;
            EXPECT_NEAR(check.objective, a.objective, 1e-6 * std::max(1.0, std::fabs(a.objective)));
            EXPECT_GE(a.objective, m.optimum - 1e-6 * std::max(1.0, std::fabs(m.optimum)));
        }
    }
    // The covering tasks find covers of both Steiner triple models.
    EXPECT_GE(found[1], 2);
    EXPECT_GE(found[2], 2);
}

// The search workers' clique search has one route: the node-count
// checkpoint's request (bit 0x20) makes a worker's next action the root
// task, which runs the job once; node processing does not start it. The
// request's task gives the point the worker-mode search gives when called
// directly: a checked point on p0282, none on stein27 (covering rows, no
// cliques to propagate).
std::atomic<int> g_job_calls{0};

int counted_clique_job(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int thread, int* found) {
    ++g_job_calls;
    return heur_dispatch_clique_job(env, state, problem, node_lp, ext, cbctx, node, thread, found);
}

TEST(RootTasksMiplib, TheCheckpointRequestRunsTheWorkersCliqueSearch) {
    const std::vector<miplib_model> models = miplib_models({"p0282", "stein27"});
    if (models.size() < 2) GTEST_SKIP() << "needs ../shared/data/miplib3";
    struct restore {
        ~restore() { heur_worker_clique_job = heur_dispatch_clique_job; }
    } guard;
    heur_worker_clique_job = counted_clique_job;
    const roottask::task_fn request = [](zlmenv* env, zlmlp* lp, mip_solve_state* s) {
        if (int rc = heur_task_prepare(env, lp, s); rc != 0) return rc;
        s->request_flags = 0x20;
        s->request_length = 1;
        const int action = bc_requests_advance(s, s);
        EXPECT_EQ(action, kActionRootTask);
        const int rc = bc_request_task(env, lp, lp, s, lp->copy2, lp->mip, nullptr, 0, action);
        bc_requests_retire(s, s);
        EXPECT_NE(s->issued_requests & 0x20, 0);
        return heur_task_reload(env, lp, s, rc);
    };
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        g_job_calls = 0;
        const task_run a = run_task(path, request);
        ASSERT_EQ(a.setup, 0);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(g_job_calls, 1);
        int exhausted = 0;
        const task_run direct = run_task(path, roottask::clique_search(1, &exhausted));
        EXPECT_EQ(direct.x, a.x);
        EXPECT_EQ(a.x.empty(), m.name == "stein27");
        if (a.x.empty()) continue;
        const mip_answer check = mip_check_answer_file(path, a.x);
        EXPECT_TRUE(check.ok) << check.fault;
        EXPECT_NEAR(check.objective, a.objective, 1e-6 * std::max(1.0, std::fabs(a.objective)));
        EXPECT_GE(a.objective, m.optimum - 1e-6 * std::max(1.0, std::fabs(m.optimum)));
    }
}

}  // namespace
}  // namespace zelmo::miptest
