// The proofs of pruned nodes kept as linear rows: what they make of a box,
// what the store keeps of them, and what they do for a search whose proofs
// run over general integers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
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
        // A continuous column keeps the value: x0 >= 2.5.
        {"continuous", "CB", {2, 3}, 8, {0, 0}, {5, 1}, 0, {2.5, 0}, {5, 1}},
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
        std::vector<double> lb = c.lb, ub = c.ub;
        EXPECT_EQ(brow_propagate_linear(store, c.ctype.c_str(), lb.data(), ub.data(), nullptr), c.infeasible);
        if (c.infeasible == 0) {
            for (int j = 0; j < n; ++j) {
                // The row's rounding allowance keeps a continuous bound
                // a hair inside the exact value.
                EXPECT_NEAR(lb[j], c.want_lb[j], 1e-7) << j;
                EXPECT_NEAR(ub[j], c.want_ub[j], 1e-7) << j;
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

// bell3a's proofs run over module counts: their clauses seldom decide
// anything (about 21,500 nodes with them alone), the rows prune most of the
// cut-off subtrees before their relaxations are solved (about 8,900).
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
        if (threads == 1) {
            EXPECT_LT(r.nodes, 15000);
        }
        std::vector<double> x = r.x;
        solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            const mip_answer a = mip_check_answer(env, lp, x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
        });
        const search_run again = solve_search(build);
        EXPECT_EQ(again.nodes, r.nodes);
        EXPECT_EQ(again.ticks, r.ticks);
        EXPECT_EQ(again.x, r.x);
    }
}

}  // namespace
}  // namespace zelmo::miptest
