// Clauses learned at infeasible and cut-off nodes: on small random MIPs
// every learned clause and global bound holds at every feasible point that
// beats the cutoff the search ran with (by enumeration); on MIPLIB 3 the
// published optimal solution satisfies them while it beats the cutoff; the
// reduction of one proof to its clause, case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mip/known_solution.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/cuts/random_int_mip.hpp"
#include "env/env.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

constexpr int kLearnParam = 2140;

zlmlp* raw(ZLMLPptr lp) { return reinterpret_cast<zlmlp*>(lp); }

// The first learned clause that x violates (-1 none), and whether x lies
// within the global bounds.
int violated_clause(const bound_row_store* s, const std::vector<double>& x) {
    for (int r = 0; r < s->nrows; ++r) {
        bool holds = false;
        for (std::int64_t p = s->row_begin[r]; p < s->row_end[r] && !holds; ++p) {
            const double v = x[s->columns[p]];
            holds = brow_literal_state(s->senses[p], brow_store_value(s, p), v, v) == 1;
        }
        if (!holds) return r;
    }
    return -1;
}

bool within_global_bounds(const mip_solve_state* st, const std::vector<double>& x, int* column) {
    for (int j = 0; j < static_cast<int>(x.size()); ++j) {
        if (x[j] < st->global_lb[j] - 1e-6 || x[j] > st->global_ub[j] + 1e-6) {
            *column = j;
            return false;
        }
    }
    return true;
}

// The checks read the global bounds, which reduced-cost fixing at the
// nodes (hidden 2091) rightly narrows to the points better than the
// incumbent: off here, so that only what learning proves moves them.
void quiet_search(ZLMENVptr env) {
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, 2091, 0);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, -1);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
}

// Setting 1 learns only from infeasible nodes, whose proofs hold at every
// feasible point; setting 2 also from cut-off nodes, whose proofs hold at
// the points better than the cutoff: a cutoff above the optimum with a
// solution limit of one keeps every optimal point better than every
// cutoff the search learned with.
TEST(BoundRowLearning, LearnedClausesHoldAtEveryPointBetterThanTheCutoff) {
    std::mt19937 rng(99);
    int learned[3] = {0, 0, 0}, checked = 0;
    for (int trial = 0; trial < 160; ++trial) {
        SCOPED_TRACE(trial);
        const random_mip p = make_mip(rng);
        const auto pts = p.points();
        double best = 1e75;
        for (const auto& x : pts) best = std::min(best, p.value(x));
        for (int setting : {1, 2}) {
            if (setting == 2 && pts.empty()) continue;
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_EQ(status, 0);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "learn");
            p.build(env, lp);
            quiet_search(env);
            ZLMsetintparam(env, kLearnParam, setting);
            const double cutup = best + 1.5;
            if (setting == 2) {
                ZLMsetdblparam(env, ZLM_PARAM_CUTUP, cutup);
                ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 1);
            }
            ASSERT_EQ(ZLMmipopt(env, lp), 0);
            const mip_solve_state* st = raw(lp)->mip != nullptr ? raw(lp)->mip->solve_state : nullptr;
            if (st != nullptr && st->global_lb != nullptr) {
                const bound_row_store* s = st->learned_rows;
                if (s != nullptr) learned[setting] += s->nrows;
                for (const auto& x : pts) {
                    if (setting == 2 && p.value(x) > best + 0.5) continue;
                    ++checked;
                    int column = -1;
                    EXPECT_TRUE(within_global_bounds(st, x, &column)) << "setting " << setting << " column " << column;
                    if (s != nullptr) {
                        EXPECT_EQ(violated_clause(s, x), -1) << "setting " << setting;
                    }
                }
            }
            if (pts.empty()) {
                EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_INFEASIBLE);
            }
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
    EXPECT_GT(learned[1], 0);
    EXPECT_GT(learned[2], 0);
    EXPECT_GT(checked, 0);
}

// The published optimal solution of a MIPLIB 3 model satisfies every
// clause and global bound learned while it beats the cutoff (presolve off,
// so that the search's columns are the model's). With four workers the
// clauses each learns reach the master's store at the workers' turns.
TEST(BoundRowLearning, KnownOptimaSatisfyTheLearnedClauses) {
    const std::vector<miplib_model> models = miplib_models({"p0033", "enigma", "lseu", "stein27", "bell5"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (int threads : {1, 4}) {
        int learned = 0;
        for (const miplib_model& m : models) {
            SCOPED_TRACE(m.name + " threads " + std::to_string(threads));
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "m");
            ASSERT_EQ(ZLMreadcopyprob(env, lp, (miplib_dir() + m.name + ".mps.gz").c_str(), nullptr), 0);
            std::vector<double> x;
            double z = 0;
            ASSERT_TRUE(read_known_solution(env, lp, miplib_dir() + "solutions/" + m.name + ".sol", &x, &z));
            quiet_search(env);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            // Primal reductions only: a block of the model solved on its own
            // is fixed at one of its optima (bell5 has several, the settled
            // zero-cost binaries pick another), which the published one
            // need not be.
            ZLMsetintparam(env, ZLM_PARAM_REDUCE, 1);
            ZLMsetintparam(env, kLearnParam, 0);
            ZLMsetdblparam(env, ZLM_PARAM_CUTUP, m.optimum + std::max(1.0, 1e-4 * std::fabs(m.optimum)));
            ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 1);
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 3000);
            ASSERT_EQ(ZLMmipopt(env, lp), 0);
            const mip_solve_state* st = raw(lp)->mip != nullptr ? raw(lp)->mip->solve_state : nullptr;
            ASSERT_NE(st, nullptr);
            ASSERT_NE(st->global_lb, nullptr);
            int column = -1;
            EXPECT_TRUE(within_global_bounds(st, x, &column)) << column;
            if (st->learned_rows != nullptr) {
                learned += st->learned_rows->nrows;
                EXPECT_EQ(violated_clause(st->learned_rows, x), -1);
            }
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
        EXPECT_GT(learned, 0) << "threads " << threads;
    }
}

// One proof reduced to its clause, case by case (no solve state: the view
// carries the bounds).
TEST(BoundRowLearning, ProofReductionCases) {
    int status = 0;
    ZLMENVptr handle = ZLMopenZELMO(&status);
    zlmenv* env = reinterpret_cast<zlmenv*>(handle);
    struct proof_case {
        const char* name;
        std::vector<double> local_lb, local_ub, global_lb, global_ub;
        std::string ctype;
        std::vector<double> coefs;
        double rhs;
        // Expected: -1 crossed bounds on column 0, 0 nothing, 1 one global
        // bound (column, lower or upper, value), 2 a stored row.
        int outcome;
        int column;
        char side;
        double value;
    };
    const proof_case cases[] = {
        // x0 + x1 >= 3 with both at most 1 everywhere: infeasible.
        {"no heap entry", {0, 0}, {1, 1}, {0, 0}, {1, 1}, "BB", {1, 1}, 3, -1, 0, 'L', 1},
        // x0 + x1 >= 4 with the node's x1 <= 2 of global [0, 5] (integer).
        {"integer upper bound", {0, 0}, {1, 2}, {0, 0}, {1, 5}, "BI", {1, 1}, 4, 1, 1, 'L', 3},
        // -x0 + x1 >= -0.5 at the node's x0 >= 1 (binary): x0 <= 0.
        {"binary lower bound", {1, 0}, {1, 0}, {0, 0}, {1, 0}, "BB", {-1, 1}, -0.5, 1, 0, 'U', 0},
        // The same with x0 globally at most 0: the literal already holds.
        {"literal already true", {1, 0}, {1, 0}, {0, 0}, {0, 0}, "BB", {-1, 1}, -0.5, 0, 0, 'U', 0},
        // A weak proof: the margin is below 0.001.
        {"weak proof", {0, 0}, {1, 1}, {0, 0}, {1, 1}, "BB", {1, 1}, 2.0005, 0, 0, 'U', 0},
        // x0 + x1 + x2 >= 2 at the node's x0 = x1 = 0: a clause of two.
        {"clause", {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {1, 1, 1}, "BBB", {1, 1, 1}, 2, 2, 0, 'U', 0},
        // A continuous column keeps its own bound: x0 >= 2.5 needed.
        {"continuous", {0, 0}, {2.5, 1}, {0, 0}, {10, 1}, "CB", {1, 1}, 4, 1, 0, 'L', 2.5},
    };
    for (const proof_case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.coefs.size());
        bound_row_store* store = nullptr;
        bound_row_set* set = nullptr;
        ASSERT_EQ(brow_store_create(env, &store, n), 0);
        ASSERT_EQ(brow_set_create(env, &set, n, 1, 0), 0);
        std::vector<double> glb = c.global_lb, gub = c.global_ub;
        std::vector<int> cols(n);
        for (int j = 0; j < n; ++j) cols[j] = j;
        brow_learn_view view{n,       c.local_lb.data(), c.local_ub.data(), glb.data(), gub.data(), c.ctype.c_str(),
                             nullptr, store,             set,               1e-6,       -1};
        brow_proof proof{n, cols.data(), c.coefs.data(), nullptr, c.rhs};
        ASSERT_EQ(brow_learn_from_proof(env, &view, &proof), 0);
        switch (c.outcome) {
            case -1:
                EXPECT_GT(glb[0], gub[0]);
                break;
            case 0:
                EXPECT_EQ(glb, c.global_lb);
                EXPECT_EQ(gub, c.global_ub);
                EXPECT_EQ(store->nrows, 0);
                break;
            case 1:
                EXPECT_EQ(store->nrows, 0);
                EXPECT_EQ(c.side == 'L' ? glb[c.column] : gub[c.column], c.value);
                break;
            default:
                ASSERT_EQ(store->nrows, 1);
                EXPECT_EQ(brow_store_entry_count(store), 2);
                EXPECT_EQ(std::string(store->senses, 2), "11");
                EXPECT_EQ(glb, c.global_lb);
                EXPECT_EQ(gub, c.global_ub);
        }
        cut_free_bound_row_set(env, &set);
        brow_store_free(env, &store);
    }
    ZLMcloseZELMO(&handle);
}

// Four threads learn into one shared store and tighten the shared global
// bounds under the solve state's lock, propagate over the shared store and
// their own stores, and merge their own stores into a global one under a
// mutex; afterwards two rounds of merges leave every store equal.
TEST(BoundRowLearning, ConcurrentLearningMergingAndPropagation) {
    constexpr int kThreads = 4, kSteps = 150, n = 24;
    int status = 0;
    ZLMENVptr main_handle = ZLMopenZELMO(&status);
    zlmenv* main_env = reinterpret_cast<zlmenv*>(main_handle);
    auto* st = new mip_solve_state{};
    ASSERT_EQ(pthread_rwlock_init(&st->lock, nullptr), 0);
    st->lock_ready = 1;
    std::vector<double> glb(n, 0.0), gub(n, 1.0);
    const std::string ctype(n, 'B');
    bound_row_store* shared = nullptr;
    bound_row_store* global = nullptr;
    ASSERT_EQ(brow_store_create(main_env, &shared, n), 0);
    ASSERT_EQ(brow_store_create(main_env, &global, n), 0);
    std::vector<bound_row_store*> local(kThreads, nullptr);
    std::vector<bound_row_set*> local_set(kThreads, nullptr);
    std::vector<ZLMENVptr> handles(kThreads, nullptr);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(brow_store_clone(main_env, &local[t], global), 0);
        ASSERT_EQ(brow_set_create(main_env, &local_set[t], n, 1, 0), 0);
        handles[t] = ZLMopenZELMO(&status);
    }
    pthread_mutex_t merge_lock = PTHREAD_MUTEX_INITIALIZER;
    std::vector<int> errors(kThreads, 0);
    auto work = [&](int t) {
        zlmenv* env = reinterpret_cast<zlmenv*>(handles[t]);
        std::mt19937 rng(static_cast<unsigned>(t + 1));
        bound_row_set* shared_set = nullptr;
        if (brow_set_create(env, &shared_set, n, 1, 0) != 0) {
            ++errors[t];
            return;
        }
        std::vector<int> ring(2 * n), marks(2 * n);
        index_queue cols{};
        probe_queue_init(&cols, 2 * n, ring.data(), marks.data(), nullptr);
        for (int step = 0; step < kSteps; ++step) {
            // A proof that three columns at 0 cannot all stay there (or, now
            // and then, one column): a clause, or a global bound.
            const int width = step % 40 == 39 ? 1 : 3;
            std::vector<int> pc;
            while (static_cast<int>(pc.size()) < width) {
                const int j = static_cast<int>(rng() % n);
                if (std::find(pc.begin(), pc.end(), j) == pc.end()) pc.push_back(j);
            }
            std::vector<double> llb(n, 0.0), lub(n, 1.0), coef(width, 1.0);
            for (int j : pc) lub[j] = 0;
            brow_learn_view view{n, llb.data(), lub.data(), glb.data(), gub.data(), ctype.c_str(), st,
                                 shared, shared_set, 1e-6, -1};
            brow_proof proof{width, pc.data(), coef.data(), nullptr, 1.0};
            if (brow_learn_from_proof(env, &view, &proof) != 0) ++errors[t];
            // Propagation over the shared store and over the thread's own.
            std::vector<double> lb(n, 0.0), ub(n, 1.0);
            for (int k = 0; k < 3; ++k) ub[rng() % n] = 0;
            int inf = 0, changes = 0;
            brow_set_note_bounds(env, shared_set, nullptr, lb.data(), ub.data());
            brow_propagate(env, shared, shared_set, &cols, lb.data(), ub.data(), &inf, &changes);
            brow_set_save_bounds(shared_set, lb.data(), ub.data(), nullptr);
            probe_queue_clear(&cols, nullptr);
            const int a = static_cast<int>(rng() % n), b = static_cast<int>(rng() % n);
            const std::int32_t rc[2] = {a, b};
            const char senses[2] = {'1', '0'};
            if (brow_store_add_row(env, local[t], 2, rc, nullptr, senses, nullptr) != 0) ++errors[t];
            std::vector<double> llb2(n, 0.0), lub2(n, 1.0);
            brow_propagate(env, local[t], local_set[t], nullptr, llb2.data(), lub2.data(), &inf, &changes);
            if (step % 20 == 19) {
                pthread_mutex_lock(&merge_lock);
                if (brow_store_merge(env, global, local[t], local_set[t], nullptr) != 0) ++errors[t];
                pthread_mutex_unlock(&merge_lock);
            }
        }
        cut_free_bound_row_set(env, &shared_set);
    };
    std::vector<std::thread> team;
    for (int t = 0; t < kThreads; ++t) team.emplace_back(work, t);
    for (std::thread& th : team) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(errors[t], 0) << t;
    EXPECT_GT(shared->nrows, 0);
    for (int round = 0; round < 2; ++round)
        for (int t = 0; t < kThreads; ++t) ASSERT_EQ(brow_store_merge(main_env, global, local[t], local_set[t], nullptr), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(local[t]->nrows, global->nrows);
        for (int r = 0; r < global->nrows; ++r) {
            ASSERT_EQ(local[t]->row_end[r] - local[t]->row_begin[r], global->row_end[r] - global->row_begin[r]);
            for (std::int64_t p = global->row_begin[r]; p < global->row_end[r]; ++p) {
                const std::int64_t q = local[t]->row_begin[r] + (p - global->row_begin[r]);
                EXPECT_EQ(local[t]->columns[q], global->columns[p]);
                EXPECT_EQ(local[t]->senses[q], global->senses[p]);
            }
        }
    }
    EXPECT_EQ(global->nrows, kThreads * kSteps);
    for (int t = 0; t < kThreads; ++t) {
        cut_free_bound_row_set(main_env, &local_set[t]);
        brow_store_free(main_env, &local[t]);
        ZLMcloseZELMO(&handles[t]);
    }
    brow_store_free(main_env, &shared);
    brow_store_free(main_env, &global);
    pthread_rwlock_destroy(&st->lock);
    delete st;
    ZLMcloseZELMO(&main_handle);
}

// With learning off, on at infeasible nodes only and on at every node the
// search reaches the known optima of infeasibility-heavy quick models, each
// answer checked against the model, and repeats its node count and ticks.
TEST(BoundRowLearning, OptimaWithLearningOnAndOff) {
    const std::vector<miplib_model> models = miplib_models({"p0033", "enigma", "lseu", "flugpl"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        for (int setting : {-1, 1, 0}) {
            SCOPED_TRACE(m.name + " setting " + std::to_string(setting));
            auto build = [&](ZLMENVptr env, ZLMLPptr lp) {
                ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
                ZLMsetintparam(env, kLearnParam, setting);
            };
            const search_run r = solve_search(build);
            ASSERT_EQ(r.rc, 0);
            EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            EXPECT_NEAR(r.objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
            std::vector<double> x = r.x;
            solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                const mip_answer a = mip_check_answer(env, lp, x, m.optimum, m.digits);
                EXPECT_TRUE(a.ok) << a.fault;
                ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
            });
            if (setting == 0) {
                const search_run again = solve_search(build);
                EXPECT_EQ(again.nodes, r.nodes);
                EXPECT_EQ(again.ticks, r.ticks);
                EXPECT_EQ(again.x, r.x);
            }
        }
    }
}

// A store past 1,000,000 literals loses its longest rows until about
// 500,000 remain.
// A learned row holds everywhere, so what each of its literals implies
// through the root cliques holds too: (x0 = 1) or (x1 = 1) with the cliques
// {x0, x2} and {x1, x2} fixes x2 to 0 before the row is stored. Without
// probing (setting -1) the bound stays.
TEST(BoundRowLearning, LearnedRowsAreProbedAsDisjunctions) {
    int status = 0;
    ZLMENVptr handle = ZLMopenZELMO(&status);
    zlmenv* env = reinterpret_cast<zlmenv*>(handle);
    const int n = 3;
    for (const int probe : {0, -1}) {
        SCOPED_TRACE(probe);
        mip_solve_state state{};
        ASSERT_EQ(clq_create(env, &state.root_cliques, n, 1, nullptr), 0);
        const std::int32_t c1[] = {1, 3}, c2[] = {2, 3};
        ASSERT_EQ(clq_add_clique(env, state.root_cliques, 2, c1, kCliqueFromRow, nullptr, nullptr), 0);
        ASSERT_EQ(clq_add_clique(env, state.root_cliques, 2, c2, kCliqueFromRow, nullptr, nullptr), 0);
        ASSERT_EQ(clq_reduce_by_bounds(env, state.root_cliques, nullptr, nullptr), 0);
        bound_row_store* store = nullptr;
        bound_row_set* set = nullptr;
        ASSERT_EQ(brow_store_create(env, &store, n), 0);
        ASSERT_EQ(brow_set_create(env, &set, n, 1, 0), 0);
        // x0 + x1 >= 1 at the node's x0 = x1 = 0 over x2 free: the clause
        // (x0 = 1) or (x1 = 1).
        std::vector<double> llb{0, 0, 0}, lub{0, 0, 1}, glb{0, 0, 0}, gub{1, 1, 1}, coef{1, 1, 0};
        std::vector<int> cols{0, 1, 2};
        brow_learn_view view{n, llb.data(), lub.data(), glb.data(), gub.data(), "BBB", &state, store, set, 1e-6, probe};
        brow_proof proof{n, cols.data(), coef.data(), nullptr, 1.0};
        ASSERT_EQ(brow_learn_from_proof(env, &view, &proof), 0);
        ASSERT_EQ(store->nrows, 1);
        EXPECT_EQ(gub[2], probe >= 0 ? 0.0 : 1.0);
        EXPECT_EQ(gub[0], 1.0);
        EXPECT_EQ(gub[1], 1.0);
        cut_free_bound_row_set(env, &set);
        brow_store_free(env, &store);
        clq_free(env, &state.root_cliques);
    }
    ZLMcloseZELMO(&handle);
}

TEST(BoundRowLearning, StoreSizeIsControlled) {
    int status = 0;
    ZLMENVptr handle = ZLMopenZELMO(&status);
    zlmenv* env = reinterpret_cast<zlmenv*>(handle);
    const int n = 2000;
    bound_row_store* store = nullptr;
    bound_row_set* set = nullptr;
    ASSERT_EQ(brow_store_create(env, &store, n), 0);
    ASSERT_EQ(brow_set_create(env, &set, n, 1, 0), 0);
    std::vector<int> cols(n);
    for (int j = 0; j < n; ++j) cols[j] = j;
    const std::string ones(n, '1');
    // 550 rows of 1000 literals and 550 of 900: 1,045,000 literals.
    for (int r = 0; r < 1100; ++r)
        ASSERT_EQ(brow_store_add_row(env, store, r % 2 == 0 ? 1000 : 900, cols.data() + r % 7, nullptr, ones.c_str(),
                                     nullptr),
                  0);
    std::vector<double> llb(n, 0.0), lub(n, 1.0), glb(n, 0.0), gub(n, 1.0), coef(2, 1.0);
    lub[0] = lub[1] = 0;
    const std::string ctype(n, 'B');
    brow_learn_view view{n, llb.data(), lub.data(), glb.data(), gub.data(), ctype.c_str(), nullptr, store, set, 1e-6, -1};
    brow_proof proof{2, cols.data(), coef.data(), nullptr, 1.0};
    ASSERT_EQ(brow_learn_from_proof(env, &view, &proof), 0);
    // 546 rows of 1000 go (546,000 >= 1,045,002 - 500,000); the learned row
    // of two survives, last.
    EXPECT_EQ(brow_store_entry_count(store), 499002);
    ASSERT_EQ(store->nrows, 555);
    EXPECT_EQ(store->row_end[store->nrows - 1] - store->row_begin[store->nrows - 1], 2);
    int long_rows = 0;
    for (int r = 0; r + 1 < store->nrows; ++r) long_rows += store->row_end[r] - store->row_begin[r] == 1000 ? 1 : 0;
    EXPECT_EQ(long_rows, 4);
    EXPECT_EQ(set->watched_rows, 0);
    EXPECT_EQ(set->generation, store->generation);
    cut_free_bound_row_set(env, &set);
    brow_store_free(env, &store);
    ZLMcloseZELMO(&handle);
}

}  // namespace
}  // namespace zelmo::miptest
