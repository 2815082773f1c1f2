// The proofs of pruned nodes kept as linear rows: what they make of a box,
// what the store keeps of them, and what they do for a search whose proofs
// run over general integers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

struct linear_env {
    int status = 0;
    ZLMENVptr handle = ZLMopenZELMO(&status);
    zlmenv* env = reinterpret_cast<zlmenv*>(handle);
    ~linear_env() { ZLMcloseZELMO(&handle); }
};

TEST(BoundRowLinear, PropagationCases) {
    linear_env e;
    struct linear_case {
        const char* name;
        std::string ctype;
        std::vector<double> coefs;
        double rhs;
        std::vector<double> lb, ub;
        int infeasible;
        std::vector<double> want_lb, want_ub;
    };
    const linear_case cases[] = {
        // 2 x0 + 3 x1 >= 7, x1 <= 1: x0 >= 2 (2 rounded up from 2).
        {"integer rounded up", "II", {2, 3}, 7, {0, 0}, {5, 1}, 0, {2, 0}, {5, 1}},
        // 2 x0 + 3 x1 >= 8, x1 <= 1: x0 >= 2.5, so 3.
        {"integer rounded up past a fraction", "II", {2, 3}, 8, {0, 0}, {5, 1}, 0, {3, 0}, {5, 1}},
        // -x0 + x1 >= -1.5 with x1 <= 0: x0 <= 1.5, the integer 1.
        {"upper bound from a negative coefficient", "IB", {-1, 1}, -1.5, {0, 0}, {4, 0}, 0, {0, 0}, {1, 0}},
        // A fractional bound on an integer column still rounds: x0 + x1 +
        // 10 x2 >= 11.3 with x1 <= 1, x2 <= 1 leaves x0 >= 0.3 below its
        // bound 0.5, and the whole number past both is 1 (x2 makes the
        // row worth a visit, and goes to 1).
        {"fractional lower bound rounded", "IBB", {1, 1, 10}, 11.3, {0.5, 0, 0}, {5, 1, 1}, 0, {1, 0, 1}, {5, 1, 1}},
        // -x0 + x1 + 10 x2 >= 8.3 with x1 <= 0, x2 <= 1: x0 <= 1.7 above
        // its bound 1.5, and the whole number below both is 1.
        {"fractional upper bound rounded", "IBB", {-1, 1, 10}, 8.3, {0, 0, 0}, {1.5, 0, 1}, 0, {0, 0, 1}, {1, 0, 1}},
        // A continuous column's bound is left to the node LP.
        {"continuous", "CB", {2, 3}, 8, {0, 0}, {5, 1}, 0, {0, 0}, {5, 1}},
        // ... but its bound still counts: 2 x0 + 3 x1 >= 8 with x0 <= 1
        // continuous leaves nothing for the binary x1.
        {"continuous bound read", "CB", {2, 3}, 8, {0, 0}, {1, 1}, 1, {0, 0}, {1, 1}},
        // x0 + x1 >= 3 with both binary: no point.
        {"infeasible", "BB", {1, 1}, 3, {0, 0}, {1, 1}, 1, {0, 0}, {1, 1}},
        // An infinite bound on the side that counts: the row says nothing.
        {"infinite bound", "II", {1, 1}, 3, {0, 0}, {1, 1e20}, 0, {0, 0}, {1, 1e20}},
        // A semi-continuous column may sit at zero below its lower bound:
        // the row says nothing.
        {"semi-continuous", "SB", {-1, 1}, -1.5, {2, 0}, {4, 0}, 0, {2, 0}, {4, 0}},
        // Two rows feed each other: x0 + x1 <= 3 and x0 >= 2 make x1 <= 1.
        {"second pass", "II", {1, 0}, 2, {0, 0}, {5, 5}, 0, {2, 0}, {3, 1}},
    };
    for (const linear_case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.coefs.size());
        bound_row_store* store = nullptr;
        ASSERT_EQ(brow_store_create(e.env, &store, n), 0);
        std::vector<int> cols(n);
        for (int j = 0; j < n; ++j) cols[j] = j;
        brow_proof proof{n, cols.data(), c.coefs.data(), nullptr, c.rhs};
        // The last case's rows: -x0 - x1 >= -3 first, then x0 >= 2, so
        // that x1's bound needs the second pass.
        if (std::string(c.name) == "second pass") {
            const std::vector<int> both = {0, 1};
            const std::vector<double> minus = {-1, -1};
            brow_proof first{2, both.data(), minus.data(), nullptr, -3};
            ASSERT_EQ(brow_store_add_linear(e.env, store, &first), 0);
            const std::vector<int> one = {0};
            const std::vector<double> unit = {1};
            brow_proof second{1, one.data(), unit.data(), nullptr, 2};
            ASSERT_EQ(brow_store_add_linear(e.env, store, &second), 0);
        } else {
            ASSERT_EQ(brow_store_add_linear(e.env, store, &proof), 0);
        }
        EXPECT_EQ(brow_propagate_linear(e.env, store, c.ctype.c_str(), c.lb.data(), c.ub.data(), 0, nullptr),
                  c.infeasible);
        if (c.infeasible == 0) {
            for (int j = 0; j < n; ++j) {
                EXPECT_NEAR(store->lin_lb[j], c.want_lb[j], 1e-7) << j;
                EXPECT_NEAR(store->lin_ub[j], c.want_ub[j], 1e-7) << j;
            }
        }
        brow_store_free(e.env, &store);
    }
}

// Long proofs are left out; a full store drops its older half, and a copy
// of the store does not carry the rows.
TEST(BoundRowLinear, StoreKeepsShortRecentRows) {
    linear_env e;
    const int n = 400;
    bound_row_store* store = nullptr;
    ASSERT_EQ(brow_store_create(e.env, &store, n), 0);
    std::vector<int> cols(n);
    std::vector<double> ones(n, 1.0);
    for (int j = 0; j < n; ++j) cols[j] = j;
    brow_proof long_proof{301, cols.data(), ones.data(), nullptr, 1};
    ASSERT_EQ(brow_store_add_linear(e.env, store, &long_proof), 0);
    EXPECT_EQ(store->lin_rows, 0);
    for (int r = 0; r < 2001; ++r) {
        brow_proof p{1, cols.data() + (r % n), ones.data(), nullptr, static_cast<double>(r)};
        ASSERT_EQ(brow_store_add_linear(e.env, store, &p), 0);
    }
    ASSERT_EQ(store->lin_rows, 1001);
    EXPECT_EQ(store->lin_rhs[0], 1000.0);
    EXPECT_EQ(store->lin_rhs[1000], 2000.0);
    EXPECT_EQ(store->lin_cols[store->lin_begin[1000]], 2000 % n);
    bound_row_store* copy = nullptr;
    ASSERT_EQ(brow_store_clone(e.env, &copy, store), 0);
    EXPECT_EQ(copy->lin_rows, 0);
    brow_store_free(e.env, &copy);
    brow_store_free(e.env, &store);
}

// Rows over separate columns: a node that moves one column's bound visits
// only the rows holding it, and only when the move can make them tighten
// something.
TEST(BoundRowLinear, NodeVisitsOnlyRowsOfChangedColumns) {
    linear_env e;
    bound_row_store* store = nullptr;
    ASSERT_EQ(brow_store_create(e.env, &store, 6), 0);
    // x0 + x1 >= 7, x2 + x3 >= 7, x4 + x5 >= 7 over integers in [0, 5].
    for (int r = 0; r < 3; ++r) {
        const std::vector<int> cols = {2 * r, 2 * r + 1};
        const std::vector<double> ones = {1, 1};
        brow_proof p{2, cols.data(), ones.data(), nullptr, 7};
        ASSERT_EQ(brow_store_add_linear(e.env, store, &p), 0);
    }
    const std::string ctype = "IIIIII";
    std::vector<double> lb(6, 0), ub(6, 5);
    // Each node starts from the box its parent's propagation left.
    auto visit = [&](std::int64_t* visited) {
        const std::int64_t before = store->lin_visited;
        const int rc = brow_propagate_linear(e.env, store, ctype.c_str(), lb.data(), ub.data(), 0, nullptr);
        *visited = store->lin_visited - before;
        std::copy(store->lin_lb, store->lin_lb + 6, lb.begin());
        std::copy(store->lin_ub, store->lin_ub + 6, ub.begin());
        return rc;
    };
    std::int64_t visited = 0;
    // The first node sees every row once: each column at least 2.
    ASSERT_EQ(visit(&visited), 0);
    EXPECT_EQ(visited, 6);
    EXPECT_EQ(lb, std::vector<double>(6, 2));
    // The same box again: nothing to visit.
    ASSERT_EQ(visit(&visited), 0);
    EXPECT_EQ(visited, 0);
    // x4 <= 3: only the third row, which lifts x5 to 4.
    ub[4] = 3;
    ASSERT_EQ(visit(&visited), 0);
    EXPECT_EQ(visited, 2);
    EXPECT_EQ(lb[5], 4.0);
    // x0 >= 3 raises a bound the first row does not use for its max
    // activity: no visit.
    lb[0] = 3;
    ASSERT_EQ(visit(&visited), 0);
    EXPECT_EQ(visited, 0);
    // A jump back to the full box relaxes the bounds the rows lifted: every
    // row again.
    std::fill(lb.begin(), lb.end(), 0.0);
    std::fill(ub.begin(), ub.end(), 5.0);
    ASSERT_EQ(visit(&visited), 0);
    EXPECT_EQ(visited, 6);
    // x2 <= 2 and x3 <= 2: the second row alone, and it cannot hold.
    ub[2] = 2, ub[3] = 2;
    EXPECT_EQ(visit(&visited), 1);
    EXPECT_EQ(visited, 2);
    brow_store_free(e.env, &store);
}

// The incremental propagation over a walk of node boxes ends where a
// propagation of every row from the node's box to its fixed point does.
TEST(BoundRowLinear, IncrementalMatchesFullPropagation) {
    linear_env e;
    constexpr int n = 8, m = 7;
    const std::string ctype = "IIBBIICB";
    std::mt19937 rng(20270102);
    std::uniform_int_distribution<int> coef(-4, 4);
    struct row {
        std::vector<int> cols;
        std::vector<double> coefs;
        double rhs;
    };
    const std::vector<double> glb = {0, -2, 0, 0, 0, 1, 0, 0}, gub = {6, 4, 1, 1, 9, 5, 3.5, 1};
    // Rows that a point of the global box satisfies with little to spare,
    // so that they bite while the global box keeps a solution.
    std::vector<double> point(n);
    for (int j = 0; j < n; ++j)
        point[j] = glb[j] + static_cast<double>(rng() % static_cast<unsigned>(gub[j] - glb[j] + 1));
    std::vector<row> rows;
    for (int r = 0; r < m; ++r) {
        row w;
        double at = 0;
        for (int j = 0; j < n; ++j) {
            const int d = coef(rng);
            if (d == 0 || (rng() % 3) == 0) continue;
            w.cols.push_back(j);
            w.coefs.push_back(d);
            at += d * point[j];
        }
        if (w.cols.empty()) continue;
        w.rhs = at - static_cast<double>(rng() % 3);
        rows.push_back(w);
    }
    bound_row_store* store = nullptr;
    ASSERT_EQ(brow_store_create(e.env, &store, n), 0);
    for (const row& w : rows) {
        brow_proof p{static_cast<std::int32_t>(w.cols.size()), w.cols.data(), w.coefs.data(), nullptr, w.rhs};
        ASSERT_EQ(brow_store_add_linear(e.env, store, &p), 0);
    }
    // Every row until none tightens: the greatest box within the node's
    // that the rows leave, or empty.
    auto full = [&](std::vector<double>& lb, std::vector<double>& ub) {
        for (int pass = 0; pass < 1000; ++pass) {
            bool changed = false;
            for (const row& w : rows) {
                double top = 0, slack = 0;
                for (std::size_t i = 0; i < w.cols.size(); ++i) {
                    const int j = w.cols[i];
                    top += w.coefs[i] > 0 ? w.coefs[i] * ub[j] : w.coefs[i] * lb[j];
                    slack += 1e-10 * std::max(std::fabs(lb[j]), std::fabs(ub[j]));
                }
                const double need = w.rhs - slack - 1e-9 * (1 + std::fabs(w.rhs));
                if (top < need - 1e-6) return 1;
                for (std::size_t i = 0; i < w.cols.size(); ++i) {
                    const int j = w.cols[i];
                    const double d = w.coefs[i];
                    if (ctype[j] == 'C') continue;
                    if (d > 0) {
                        const double low = std::ceil((need - (top - d * ub[j])) / d - 1e-6);
                        if (low > lb[j] + 1e-6) {
                            if (low > ub[j] + 1e-6) return 1;
                            lb[j] = low, changed = true;
                        }
                    } else {
                        const double high = std::floor((need - (top - d * lb[j])) / d + 1e-6);
                        if (high < ub[j] - 1e-6) {
                            if (high < lb[j] - 1e-6) return 1;
                            ub[j] = high, changed = true;
                        }
                    }
                }
            }
            if (!changed) return 0;
        }
        return 0;
    };
    // A walk like a search's: mostly a child of the last box (one bound
    // moved), sometimes a jump to a fresh box within the global one.
    std::vector<double> lb = glb, ub = gub;
    int empty = 0, tightened = 0;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        if (rng() % 4 == 0) {
            for (int j = 0; j < n; ++j) {
                lb[j] = glb[j], ub[j] = gub[j];
                if (ctype[j] != 'C' && rng() % 2 == 0) {
                    const double v = glb[j] + static_cast<double>(rng() % static_cast<unsigned>(gub[j] - glb[j] + 1));
                    if (rng() % 2 == 0)
                        lb[j] = v;
                    else
                        ub[j] = v;
                }
            }
        } else {
            const int j = static_cast<int>(rng() % n);
            if (ctype[j] != 'C' && ub[j] > lb[j]) {
                const double mid = std::floor((lb[j] + ub[j]) / 2);
                if (rng() % 2 == 0)
                    ub[j] = mid;
                else
                    lb[j] = mid + 1;
            } else {
                lb[j] = glb[j], ub[j] = gub[j];
            }
        }
        std::vector<double> want_lb = lb, want_ub = ub;
        const int want = full(want_lb, want_ub);
        const int got = brow_propagate_linear(e.env, store, ctype.c_str(), lb.data(), ub.data(), 1000000, nullptr);
        ASSERT_EQ(got, want);
        if (want != 0) {
            ++empty;
            continue;
        }
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(store->lin_lb[j], want_lb[j]) << j;
            EXPECT_EQ(store->lin_ub[j], want_ub[j]) << j;
            if (want_lb[j] != lb[j] || want_ub[j] != ub[j]) ++tightened;
        }
        // The search goes on from the propagated box.
        lb = want_lb, ub = want_ub;
    }
    // The walk meets both outcomes.
    EXPECT_GT(empty, 10);
    EXPECT_GT(tightened, 10);
    brow_store_free(e.env, &store);
}

// Rows are judged over windows of a thousand nodes: rows that empty one
// node in a hundred stay, rows that empty none are dropped, and for a
// while no proof is kept.
TEST(BoundRowLinear, RowsThatEmptyNoNodeAreDropped) {
    linear_env e;
    const std::string ctype = "II";
    const std::vector<int> cols = {0, 1};
    const std::vector<double> ones = {1, 1};
    brow_proof p{2, cols.data(), ones.data(), nullptr, 7};
    for (int empties : {10, 0}) {
        SCOPED_TRACE(empties);
        bound_row_store* store = nullptr;
        ASSERT_EQ(brow_store_create(e.env, &store, 2), 0);
        ASSERT_EQ(brow_store_add_linear(e.env, store, &p), 0);
        const std::vector<double> lb = {0, 0}, full = {5, 5}, empty = {1, 5};
        for (int call = 0; call < 1000; ++call) {
            ASSERT_EQ(brow_linear_paused(store), 0);
            const bool prune = call % 100 < empties / 10;
            const std::vector<double>& ub = prune ? empty : full;
            EXPECT_EQ(brow_propagate_linear(e.env, store, ctype.c_str(), lb.data(), ub.data(), 0, nullptr),
                      prune ? 1 : 0);
        }
        if (empties > 0) {
            EXPECT_EQ(store->lin_rows, 1);
            EXPECT_EQ(brow_linear_paused(store), 0);
        } else {
            EXPECT_EQ(store->lin_rows, 0);
            EXPECT_EQ(brow_linear_paused(store), 1);
            ASSERT_EQ(brow_store_add_linear(e.env, store, &p), 0);
            EXPECT_EQ(store->lin_rows, 0);
        }
        brow_store_free(e.env, &store);
    }
}

// A side probed before a node divides is no node: the probe's calls leave
// the window's count of nodes alone, while a side it empties (a child never
// made) counts as a node the rows emptied.
TEST(BoundRowLinear, ProbedSidesCountTheirEmptiesNotTheirCalls) {
    linear_env e;
    const std::string ctype = "II";
    const std::vector<int> cols = {0, 1};
    const std::vector<double> ones = {1, 1};
    brow_proof p{2, cols.data(), ones.data(), nullptr, 7};
    bound_row_store* store = nullptr;
    ASSERT_EQ(brow_store_create(e.env, &store, 2), 0);
    ASSERT_EQ(brow_store_add_linear(e.env, store, &p), 0);
    const std::vector<double> lb = {0, 0}, full = {5, 5}, empty = {1, 5};
    // Probes alone, however many, close no window.
    for (int call = 0; call < 1500; ++call)
        ASSERT_EQ(brow_probe_linear(e.env, store, ctype.c_str(), lb.data(), full.data(), 0, nullptr), 0);
    EXPECT_EQ(store->lin_window_calls, 0);
    // A thousand nodes that empty nothing beside ten probed sides emptied:
    // one in a hundred, so the rows stay.
    for (int call = 0; call < 1000; ++call) {
        if (call % 100 == 0) {
            ASSERT_EQ(brow_probe_linear(e.env, store, ctype.c_str(), lb.data(), empty.data(), 0, nullptr), 1);
        }
        ASSERT_EQ(brow_propagate_linear(e.env, store, ctype.c_str(), lb.data(), full.data(), 0, nullptr), 0);
    }
    EXPECT_EQ(store->lin_rows, 1);
    EXPECT_EQ(brow_linear_paused(store), 0);
    brow_store_free(e.env, &store);
}

// A restart's presolve renames kept columns, moves fixed ones to the
// right-hand side at their value and leaves rows of substituted columns
// behind.
TEST(BoundRowLinear, RowsFollowTheReducedProblem) {
    linear_env e;
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(e.handle, &status, "red");
    ASSERT_NE(lp, nullptr);
    const std::vector<double> obj(4, 0), lb = {0, 2, 0, -1}, ub = {5, 7, 5, 3};
    ASSERT_EQ(ZLMnewcols(e.handle, lp, 4, obj.data(), lb.data(), ub.data(), "IIII", nullptr), 0);
    bound_row_store* source = nullptr;
    bound_row_store* dest = nullptr;
    ASSERT_EQ(brow_store_create(e.env, &source, 4), 0);
    ASSERT_EQ(brow_store_create(e.env, &dest, 2), 0);
    // Column 0 kept as 1, column 1 fixed at its lower bound 2, column 2
    // substituted, column 3 fixed at its upper bound 3.
    const std::vector<std::int32_t> map = {1, kColAtLower, kColSubstituted, kColAtUpper};
    const std::vector<int> c01 = {0, 1}, c02 = {0, 2}, c13 = {1, 3};
    const std::vector<double> d01 = {2, -3}, d02 = {1, 1}, d13 = {1, 1};
    brow_proof r0{2, c01.data(), d01.data(), nullptr, 1};
    brow_proof r1{2, c02.data(), d02.data(), nullptr, 2};
    brow_proof r2{2, c13.data(), d13.data(), nullptr, 4};
    for (const brow_proof* p : {&r0, &r1, &r2}) ASSERT_EQ(brow_store_add_linear(e.env, source, p), 0);
    zlmlp* red = reinterpret_cast<zlmlp*>(lp);
    ASSERT_EQ(chg_flush(e.env, red), 0);
    ASSERT_EQ(brow_translate_linear(e.env, source, dest, map.data(), red, 2), 0);
    // 2 x0 - 3 (2) >= 1 becomes 2 x1' >= 7; the substituted row is gone,
    // and the row of fixed columns only, holding nothing, goes too.
    ASSERT_EQ(dest->lin_rows, 1);
    EXPECT_EQ(dest->lin_begin[1], 1);
    EXPECT_EQ(dest->lin_cols[0], 1);
    EXPECT_EQ(dest->lin_coefs[0], 2.0);
    EXPECT_NEAR(dest->lin_rhs[0], 7.0, 1e-8);
    EXPECT_LE(dest->lin_rhs[0], 7.0);
    brow_store_free(e.env, &source);
    brow_store_free(e.env, &dest);
    ZLMfreeprob(e.handle, &lp);
}

// bell3a's proofs run over module counts: their clauses seldom decide
// anything (about 21,500 nodes with them alone), the rows prune most of the
// cut-off subtrees before their relaxations are solved (about 7,500), and
// put to both sides of each branching before the node divides, they keep
// the children they would empty on arrival from being made (about 4,200).
TEST(BoundRowLinear, ProofRowsShrinkTheTreeOverGeneralIntegers) {
    const std::vector<miplib_model> models = miplib_models({"bell3a"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const miplib_model& m = models[0];
    const std::string path = miplib_dir() + m.name + ".mps.gz";
    for (int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        auto build = [&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        };
        const search_run r = solve_search(build);
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_NEAR(r.objective, m.optimum, 1e-4 * std::fabs(m.optimum));
        // Without proof rows in the branching probe the tree takes about
        // 7,500 nodes; with them about 4,200, and 4,550 since the network
        // cuts find bell3a's tree network (one cut, a higher root bound and
        // another path).
        if (threads == 1) {
            EXPECT_LT(r.nodes, 5000);
        }
        const mip_answer a = mip_check_answer_file(path, r.x, m.optimum, m.digits);
        EXPECT_TRUE(a.ok) << a.fault;
        const search_run again = solve_search(build);
        EXPECT_EQ(again.nodes, r.nodes);
        EXPECT_EQ(again.ticks, r.ticks);
        EXPECT_EQ(again.x, r.x);
    }
}

}  // namespace
}  // namespace zelmo::miptest
