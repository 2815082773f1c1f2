// A search that ends with an error (here a refused allocation anywhere in
// the run) leaves a status that claims a solution only when the getters
// give that solution, and the solution holds on the model: on a continuous
// nonconvex QP solved to global optimality, whose search runs on a
// presolved copy with product columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/failing_allocator.hpp"
#include "env/env.hpp"
#include "mip/quadratic/qp_models.hpp"
#include "zelmo/zelmo.h"

namespace {

using zelmo::qp_test::qp_model;
using zelmo::qp_test::Vec;

bool claims_solution(int s) {
    switch (s) {
        case ZLMMIP_OPTIMAL: case ZLMMIP_OPTIMAL_TOL: case ZLMMIP_SOL_LIM: case ZLMMIP_NODE_LIM_FEAS:
        case ZLMMIP_TIME_LIM_FEAS: case ZLMMIP_FAIL_FEAS: case ZLMMIP_MEM_LIM_FEAS: case ZLMMIP_ABORT_FEAS:
        case ZLMMIP_FAIL_FEAS_NO_TREE: case ZLMMIP_FEASIBLE: case ZLMMIP_DETTIME_LIM_FEAS:
            return true;
        default:
            return false;
    }
}

// A concave objective over [0, 1]^6 cut by sum x <= 3.
qp_model concave(int n) {
    qp_model m;
    m.n = n;
    m.cap = n / 2;
    m.c.resize(static_cast<std::size_t>(n));
    m.q.assign(static_cast<std::size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i) m.c[static_cast<std::size_t>(i)] = (i * 7) % 5 - 2;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            m.q[static_cast<std::size_t>(i * n + j)] = m.q[static_cast<std::size_t>(j * n + i)] = (i + j) % 2 ? 1 : -1;
    for (int i = 0; i < n; ++i) m.q[static_cast<std::size_t>(i * n + i)] = -(n + 2);
    return m;
}

struct outcome {
    int rc = -1, status = 0, objrc = -1, xrc = -1;
    double obj = 0;
    Vec x;
    long requests = 0;
};

outcome run(const qp_model& m, long fail_at) {
    outcome o;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_OPTIMALITYTARGET, ZLM_OPTIMALITYTARGET_OPTIMALGLOBAL);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "qp");
    const int n = m.n;
    const Vec lb(static_cast<std::size_t>(n), 0.0), ub(static_cast<std::size_t>(n), 1.0), ones(ub);
    ZLMnewcols(env, lp, n, m.c.data(), lb.data(), ub.data(), nullptr, nullptr);
    zelmo::qp_test::add_dense_rows(env, lp, 1, n, ones, Vec{m.cap}, "L");
    zelmo::qp_test::copy_dense_quad(env, lp, n, m.q);
    auto* e = reinterpret_cast<zelmo::zlmenv*>(env);
    zelmo::mem_allocator* saved = e->allocator;
    zelmo::test::one_failure fail(saved, fail_at);
    e->allocator = &fail.ops;
    o.rc = ZLMqpopt(env, lp);
    e->allocator = saved;
    o.requests = fail.seen;
    o.status = ZLMgetstat(env, lp);
    o.objrc = ZLMgetobjval(env, lp, &o.obj);
    o.x.assign(static_cast<std::size_t>(n), NAN);
    o.xrc = ZLMgetx(env, lp, o.x.data(), 0, n - 1);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return o;
}

TEST(SearchErrorStatus, AClaimedSolutionCanBeReadAfterAFailure) {
    const qp_model m = concave(6);
    const double best = m.enumerate();
    const outcome clean = run(m, -1);
    ASSERT_EQ(clean.rc, 0);
    ASSERT_EQ(clean.status, ZLMMIP_OPTIMAL);
    ASSERT_NEAR(clean.obj, best, 1e-6);
    const long step = std::max(1L, clean.requests / 300);
    int failed_with_claim = 0;
    for (long at = 0; at < clean.requests; at += step) {
        SCOPED_TRACE(testing::Message() << "request " << at << " refused");
        const outcome o = run(m, at);
        if (!claims_solution(o.status)) continue;
        if (o.rc != 0) ++failed_with_claim;
        ASSERT_EQ(o.objrc, 0) << "status " << o.status << ", rc " << o.rc;
        ASSERT_EQ(o.xrc, 0) << "status " << o.status << ", rc " << o.rc;
        double sum = 0;
        for (double v : o.x) {
            EXPECT_GE(v, -1e-6);
            EXPECT_LE(v, 1 + 1e-6);
            sum += v;
        }
        EXPECT_LE(sum, m.cap + 1e-6);
        EXPECT_NEAR(o.obj, m.value(o.x), 1e-6 * (1 + std::fabs(o.obj)));
        if (o.rc == 0 && (o.status == ZLMMIP_OPTIMAL || o.status == ZLMMIP_OPTIMAL_TOL)) {
            EXPECT_NEAR(o.obj, best, 1e-6 * (1 + std::fabs(best)));
        }
    }
    // Many of the refusals come after the first incumbent: those runs end
    // with 1001 and a solution, the case this test is for.
    EXPECT_GT(failed_with_claim, 0);
}

}  // namespace
