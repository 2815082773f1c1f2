// Clique cuts and implied-bound cuts: the cuts of small models hold at
// every feasible point and cut the LP point off; the worked implied-bound
// examples; and on MIPLIB 3 models, with both families on, no cut cuts off
// the published solution, the counts the log prints are the counts the API
// reports, and the closed models reach their optima with answers that pass
// an independent check.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../probed_search.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/root_cliques.hpp"
#include "mip/probing/clique_ops.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "root_state.hpp"
#include "runtime/random.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

std::vector<cut_record*> pool_cuts(mip_solve_state* s) {
    std::vector<cut_record*> out;
    cut_pool* pool = cpool_thread_pool(s->cut_set_shared, 0);
    for (int p = 0; p < pool->count; ++p) {
        cut_record* c = nullptr;
        if (cpool_cut_at(pool, p, &c) == 0 && c != nullptr && c->status >= 0) out.push_back(c);
    }
    return out;
}

double activity(const cut_record* c, const double* x) {
    double a = 0;
    for (int k = 0; k < c->nnz; ++k) a += c->val[k] * x[c->ind[k]];
    return a;
}

class SmallModel : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        lp_ = ZLMcreateprob(env_, &status, "small");
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    void prepare() {
        ASSERT_NO_FATAL_FAILURE(make_root_state(e(), lp_, &state_));
        ASSERT_EQ(cpool_set_resize(e(), state_->cut_set_shared, 1), 0);
        ASSERT_EQ(mip_node_lp_create(e(), raw()), 0);
        node_lp_ = raw()->copy2;
        ASSERT_EQ(lpopt_solve_primal(e(), node_lp_, nullptr), 0);
    }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    zlmenv* e() const { return reinterpret_cast<zlmenv*>(env_); }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    mip_solve_state* state_ = nullptr;
    zlmlp* node_lp_ = nullptr;
};

// Six binaries in an odd cycle of pair conflicts plus a triangle: the LP
// sets everything to 1/2, and the triangle x0 + x1 + x2 <= 1 is the cut.
TEST_F(SmallModel, CliqueCutsHoldEverywhereAndCutTheLpPointOff) {
    const int n = 6;
    std::vector<double> obj(n, -1.0), lb(n, 0.0), ub(n, 1.0);
    ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), lb.data(), ub.data(), "BBBBBB", nullptr), 0);
    // Pair rows x_a + x_b <= 1: the triangle 0-1-2 and 3-4-5, and 2-3.
    const int pairs[7][2] = {{0, 1}, {1, 2}, {0, 2}, {3, 4}, {4, 5}, {3, 5}, {2, 3}};
    for (const auto& p : pairs) {
        const double rhs = 1, val[2] = {1, 1};
        const char sense = 'L';
        const int beg = 0, ind[2] = {p[0], p[1]};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    }
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_EQ(mpre_root_clique_reductions(e(), raw(), state_, nullptr, nullptr), 0);
    ASSERT_GT(clq_get_count(state_->root_cliques), 0);
    const double* x = node_lp_->solution->x;
    std::uint64_t before = 0, after = 0;
    rand_get_state(e(), &before);
    int cuts = -1;
    std::int64_t nnz = -1;
    ASSERT_EQ(sep_clique(e(), raw(), node_lp_, state_, x, 10, 1000, state_->cut_set_shared, 0, &cuts, &nnz), 0);
    rand_get_state(e(), &after);
    EXPECT_EQ(before, after);
    ASSERT_GE(cuts, 2);
    const std::vector<cut_record*> found = pool_cuts(state_);
    ASSERT_EQ(static_cast<int>(found.size()), cuts);
    for (const cut_record* c : found) {
        EXPECT_EQ(c->kind, kCutClique);
        EXPECT_GT(activity(c, x) - c->rhs, 0.1);
        for (unsigned p = 0; p < (1u << n); ++p) {
            bool feasible = true;
            for (const auto& q : pairs) feasible &= !(((p >> q[0]) & 1u) && ((p >> q[1]) & 1u));
            if (!feasible) continue;
            double a = 0;
            for (int k = 0; k < c->nnz; ++k) a += c->val[k] * ((p >> c->ind[k]) & 1u);
            EXPECT_LE(a, c->rhs + 1e-9) << p;
        }
    }
    // Again: the same cuts are duplicates now, and no stored clique is
    // examined with max cuts 0.
    ASSERT_EQ(sep_clique(e(), raw(), node_lp_, state_, x, 10, 1000, state_->cut_set_shared, 0, &cuts, &nnz), 0);
    EXPECT_EQ(cuts, 0);
    ASSERT_EQ(sep_clique(e(), raw(), node_lp_, state_, x, 0, 1000, state_->cut_set_shared, 0, &cuts, &nnz), 0);
    EXPECT_EQ(cuts, 0);
}

TEST(ImpliedBoundPair, WorkedExampleScalesByTheLargerBound) {
    std::int32_t ind[2];
    double val[2], rhs = 0;
    // x_b = 1 implies x_t <= 2, x_t in [0, 10]: x_t + 8 x_b <= 10, scaled by 10.
    implbd_cut_pair(0, 1, 1, 'U', ind, val, 10.0, 2.0, &rhs);
    EXPECT_EQ(ind[0], 0);
    EXPECT_EQ(ind[1], 1);
    EXPECT_DOUBLE_EQ(val[0], 0.8);
    EXPECT_DOUBLE_EQ(val[1], 0.1);
    EXPECT_DOUBLE_EQ(rhs, 1.0);
    // The four kinds at their two truth values: the cut is tight at the
    // implied bound with the literal true and at G with it false.
    struct Case {
        int v;
        char kind;
    } cases[] = {{1, 'U'}, {0, 'U'}, {1, 'L'}, {0, 'L'}};
    for (const Case& c : cases) {
        const double g = c.kind == 'U' ? 10.0 : -4.0, beta = c.kind == 'U' ? 2.0 : 3.0;
        implbd_cut_pair(0, c.v, 1, c.kind, ind, val, g, beta, &rhs);
        for (int xb : {0, 1}) {
            const bool literal = xb == c.v;
            const double xt = literal ? beta : g;
            EXPECT_NEAR(val[0] * xb + val[1] * xt, rhs, 1e-12) << c.kind << c.v << xb;
        }
    }
}

// x_t in [0, 10] and a binary x_b with x_b = 1 implying x_t <= 2.
class ImpliedBoundCuts : public SmallModel {
protected:
    void SetUp() override {
        SmallModel::SetUp();
        const double obj[2] = {-1, 0}, lb[2] = {0, 0}, ub[2] = {10, 1};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, "CB", nullptr), 0);
        // x_t + 8 x_b <= 10 makes the implication true in the model.
        const double rhs = 10, val[2] = {1, 8};
        const char sense = 'L';
        const int beg = 0, ind[2] = {0, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
        ASSERT_NO_FATAL_FAILURE(prepare());
        ASSERT_EQ(impl_create_for_state(e(), state_, 1, 2), 0);
        auto* t = static_cast<implication_table*>(state_->parts[kPartImplTable].current);
        ASSERT_EQ(impl_add(e(), t, state_->global_lb, state_->global_ub, 1, 0, 2.0, 'C', 'U', 1, -1), 0);
    }
    int separate(double xb, double xt, int* cuts) {
        std::vector<double> x{xt, xb};
        std::int64_t nnz = 0;
        return sep_implbd(e(), raw(), node_lp_, state_, x.data(), nullptr, nullptr, 10, 1000, kImplBdGlobal,
                          state_->cut_set_shared, 0, cuts, &nnz);
    }
};

TEST_F(ImpliedBoundCuts, ViolatedPointGivesTheScaledCutOthersNone) {
    int cuts = -1;
    ASSERT_EQ(separate(0.3, 7.5, &cuts), 0);
    EXPECT_EQ(cuts, 0);
    ASSERT_EQ(separate(0.9, 8.0, &cuts), 0);
    ASSERT_EQ(cuts, 1);
    const std::vector<cut_record*> found = pool_cuts(state_);
    ASSERT_EQ(found.size(), 1u);
    const cut_record* c = found[0];
    EXPECT_EQ(c->kind, kCutImpliedBound);
    ASSERT_EQ(c->nnz, 2);
    // 0.1 x_t + 0.8 x_b <= 1, as the pool scales it.
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(c->val[k] / c->rhs, c->ind[k] == 0 ? 0.1 : 0.8, 1e-12);
    // Without the global bit nothing is separated.
    std::vector<double> x{8.0, 0.9};
    std::int64_t nnz = 0;
    ASSERT_EQ(sep_implbd(e(), raw(), node_lp_, state_, x.data(), nullptr, nullptr, 10, 1000, 0,
                         state_->cut_set_shared, 0, &cuts, &nnz),
              0);
    EXPECT_EQ(cuts, 0);
}

// ---------------------------------------------------------------- MIPLIB

struct cut_model {
    const char* name;
    long node_limit;  // 0: solve to optimality
    double tol;
};

TEST(CliqueImplBdMiplib, CutsHoldAtKnownSolutionsAndCountsAgree) {
    if (bc_search_available() == 0) GTEST_SKIP() << "node processing is not linked yet";
    const cut_model models[] = {{"p0033", 0, 1e-6}, {"p0201", 0, 1e-6},  {"p0282", 0, 1e-6},
                                {"lseu", 0, 1e-6},  {"misc03", 0, 1e-6}, {"mod008", 0, 1e-6},
                                {"qnet1", 100, 1e-4}, {"misc06", 100, 1e-4}, {"vpm2", 300, 1e-6}};
    std::vector<std::string> names;
    for (const cut_model& m : models) names.push_back(m.name);
    const std::vector<miptest::miplib_model> known = miptest::miplib_models(names);
    if (known.empty()) GTEST_SKIP() << "no test data";
    long long clique_cuts = 0, implbd_cuts = 0;
    for (const cut_model& cm : models) {
        SCOPED_TRACE(cm.name);
        const miptest::miplib_model* km = nullptr;
        for (const miptest::miplib_model& k : known)
            if (k.name == cm.name) km = &k;
        if (km == nullptr) continue;
        int cliques = -1, implbd = -1;
        const miptest::probed_run run = miptest::probed_search(
            *km, cm.tol,
            [&](ZLMENVptr env, ZLMLPptr) {
                ZLMsetintparam(env, ZLM_PARAM_CLIQUES, 2);
                ZLMsetintparam(env, ZLM_PARAM_IMPLBD, 2);
                if (cm.node_limit > 0) ZLMsetlongparam(env, ZLM_PARAM_NODELIM, cm.node_limit);
            },
            [&](ZLMENVptr env, ZLMLPptr lp) {
                ZLMgetnumcuts(env, lp, ZLM_CUT_CLIQUE, &cliques);
                ZLMgetnumcuts(env, lp, ZLM_CUT_IMPLBD, &implbd);
            });
        EXPECT_EQ(run.rc, 0);
        EXPECT_EQ(run.violations, 0) << run.checked << " cuts checked";
        ASSERT_GE(cliques, 0);
        ASSERT_GE(implbd, 0);
        clique_cuts += cliques;
        implbd_cuts += implbd;
        // The families are on, so their lines are printed even for no cuts.
        EXPECT_NE(run.log.find("Clique cuts applied:  " + std::to_string(cliques) + "\n"), std::string::npos)
            << run.log;
        EXPECT_NE(run.log.find("Implied bound cuts applied:  " + std::to_string(implbd) + "\n"), std::string::npos)
            << run.log;
        if (cm.node_limit == 0) {
            EXPECT_TRUE(run.ok) << run.fault;
        }
    }
    EXPECT_GT(clique_cuts, 0);
    EXPECT_GT(implbd_cuts, 0);
}

}  // namespace
}  // namespace zelmo
