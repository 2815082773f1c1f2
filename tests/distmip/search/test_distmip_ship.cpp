// The caller's lazy rows and user cuts carried into the presolved problem
// the workers receive: every crushed row measures a point of the reduced
// problem as the caller's row measures the same point uncrushed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/dispatch.hpp"
#include "distmip/search/distmip.hpp"
#include "distmip/search/in_process_workers.hpp"
#include "env/env.hpp"
#include "mip/cut_sets.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

using namespace zelmo;

namespace {

double activity(const mip_rows* set, int i, const double* x) {
    double a = 0.0;
    for (std::int64_t k = set->begin[i]; k < set->begin[i + 1]; ++k) a += set->value[k] * x[set->index[k]];
    return a;
}

TEST(DistributedShipping, LazyRowsAndUserCutsFollowThePresolve) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/p0201.mps.gz";
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "p0201");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> x(static_cast<std::size_t>(n));
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
    // Rows over many columns, so that presolve's removals and
    // substitutions meet them.
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; j += 3) {
        ind.push_back(j);
        val.push_back(1.0 + j % 5);
    }
    const int beg[] = {0};
    const double big[] = {1e4};
    const char le[] = {'L'};
    ASSERT_EQ(ZLMaddlazyconstraints(env, lp, 1, static_cast<int>(ind.size()), big, le, beg, ind.data(), val.data(),
                                    nullptr),
              0);
    ASSERT_EQ(ZLMaddusercuts(env, lp, 1, static_cast<int>(ind.size()), big, le, beg, ind.data(), val.data(), nullptr),
              0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 1), 0);
    ASSERT_EQ(ZLMpresolve(env, lp, ZLM_ALG_AUTOMATIC), 0);
    zelmo::zlmenv* e = api_resolve(env);
    zelmo::zlmlp* caller = reinterpret_cast<zelmo::zlmlp*>(lp);
    zelmo::zlmlp* reduced = post_get_reduced_lp(e, caller);
    ASSERT_NE(reduced, nullptr);
    distmip_test::in_process_workers w(1);
    ASSERT_TRUE(w.ok(1));
    distmip_state* s = nullptr;
    ASSERT_EQ(distmip_state_create(env, lp, w.set(), &s), 0);
    mip_rows* lazy = nullptr;
    mip_rows* cuts = nullptr;
    ASSERT_EQ(distmip_crush_extras(s, reduced, &lazy, &cuts), 0);
    ASSERT_NE(lazy, nullptr);
    ASSERT_NE(cuts, nullptr);
    ASSERT_EQ(lazy->count, 1);
    ASSERT_EQ(cuts->count, 1);
    std::vector<double> xr(static_cast<std::size_t>(reduced->data->ncols));
    ASSERT_EQ(post_crush_x(e, caller, x.data(), xr.data()), 0);
    double orig = 0.0;
    for (std::size_t k = 0; k < ind.size(); ++k) orig += val[k] * x[static_cast<std::size_t>(ind[k])];
    for (const mip_rows* set : {lazy, cuts}) {
        EXPECT_EQ(set->sense[0], 'L');
        for (std::int64_t k = set->begin[0]; k < set->begin[1]; ++k) {
            EXPECT_GE(set->index[k], 0);
            EXPECT_LT(set->index[k], reduced->data->ncols);
        }
        // Slack in the caller's columns equals slack in the reduced ones.
        EXPECT_NEAR(activity(set, 0, xr.data()) - set->rhs[0], orig - big[0], 1e-7);
    }
    cutset_free(env_alloc_of(e), &lazy);
    cutset_free(env_alloc_of(e), &cuts);
    distmip_state_free(&s);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// Hidden 2160 at 1 puts the user cuts on the root node as one block every
// node shares; at its default the root carries none.
TEST(DistributedShipping, RootUserCutsOnlyWithCutMode1) {
    for (int mode : {-1, 1}) {
        SCOPED_TRACE(mode);
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, kDmParamCutMode, mode);
        ZLMLPptr lp = ZLMcreateprob(env, &st, "cuts");
        const double obj[] = {1, 2, 3}, lb[] = {0, 0, 0}, ub[] = {1, 1, 1};
        const char types[] = {'B', 'B', 'B'};
        ASSERT_EQ(ZLMnewcols(env, lp, 3, obj, lb, ub, types, nullptr), 0);
        const int beg[] = {0, 2}, ind[] = {0, 1, 1, 2};
        const double val[] = {1, 1, 2, 1}, rhs[] = {1.5, 2.5};
        const char sense[] = {'L', 'L'};
        ASSERT_EQ(ZLMaddusercuts(env, lp, 2, 4, rhs, sense, beg, ind, val, nullptr), 0);
        distmip_test::in_process_workers w(2);
        ASSERT_TRUE(w.ok(2));
        distmip_state* s = nullptr;
        ASSERT_EQ(distmip_state_create(env, lp, w.set(), &s), 0);
        zelmo::zlmenv* e = api_resolve(env);
        distmip_node* root = nullptr;
        ASSERT_EQ(distmip_node_create(e, 0, 0, 0, &root), 0);
        root->borrowed = 1;
        ASSERT_EQ(distmip_ship_model(s, root, 0.0), 0);
        if (mode == 1) {
            ASSERT_NE(root->shared_cuts, nullptr);
            const distmip_cut_block* b = root->shared_cuts;
            EXPECT_EQ(b->rows, 2);
            EXPECT_EQ(b->nonzeros, 4);
            EXPECT_EQ(b->rmatbeg[1], 2);
            EXPECT_EQ(b->rmatbeg[2], 4);
            EXPECT_EQ(b->rhs[1], 2.5);
            EXPECT_EQ(b->rmatind[3], 2);
            EXPECT_EQ(b->rmatval[2], 2.0);
        } else {
            EXPECT_EQ(root->shared_cuts, nullptr);
        }
        for (int i = 0; i < s->nworkers; ++i) s->workers[i].node = nullptr;
        distmip_node_free(e, &root);
        distmip_state_free(&s);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
