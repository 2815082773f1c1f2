// The cost of one factorization on each barrier road of a QP whose Q is
// not separable, as presolve set-up weighs them: a Q with scattered
// entries fills its factor, and the separable form's normal equations then
// cost far more than the augmented system; a banded Q of the same size
// does not fill, and the normal equations stay cheap. Every allocation the
// estimate makes may fail: 1001, nothing left behind.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cholesky/ldl/ldl_fixture.hpp"
#include "common/failing_allocator.hpp"
#include "presolve/driver.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"

namespace zelmo::ldltest {
namespace {

// n columns and n/2 'E' rows, three entries per column of A; Q diagonally
// dominant with two off-diagonal entries per column, at random rows or at
// the next two columns (cyclically).
void load_qp(ZLMENVptr env, ZLMLPptr lp, int n, bool banded) {
    const int m = n / 2;
    std::mt19937 gen(17);
    std::vector<int> beg, cnt, ind;
    std::vector<double> val, obj(n, 1.0), lb(n, 0.0), ub(n, 10.0), rhs(m, 1.0);
    std::vector<char> sense(m, 'E');
    for (int j = 0; j < n; ++j) {
        beg.push_back(static_cast<int>(ind.size()));
        std::vector<int> rows;
        while (rows.size() < 3) {
            const int i = static_cast<int>(gen() % m);
            bool seen = false;
            for (int r : rows) seen = seen || r == i;
            if (!seen) rows.push_back(i);
        }
        for (int i : rows) ind.push_back(i), val.push_back(1.0 + (i % 3));
        cnt.push_back(3);
    }
    ASSERT_EQ(ZLMcopylp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                        val.data(), lb.data(), ub.data(), nullptr),
              0);
    std::vector<std::vector<double>> q(n, std::vector<double>());
    std::vector<std::vector<int>> qi(n);
    auto put = [&](int i, int j, double v) {
        for (std::size_t t = 0; t < qi[j].size(); ++t)
            if (qi[j][t] == i) {
                q[j][t] += v;
                return;
            }
        qi[j].push_back(i);
        q[j].push_back(v);
    };
    for (int j = 0; j < n; ++j)
        for (int t = 0; t < 2; ++t) {
            const int i = banded ? (j + 1 + t) % n : static_cast<int>(gen() % n);
            if (i == j) continue;
            put(i, j, -0.5);
            put(j, i, -0.5);
        }
    for (int j = 0; j < n; ++j) put(j, j, 2.0 + static_cast<double>(qi[j].size()));
    std::vector<int> qbeg, qcnt, qind;
    std::vector<double> qval;
    for (int j = 0; j < n; ++j) {
        qbeg.push_back(static_cast<int>(qind.size()));
        qind.insert(qind.end(), qi[j].begin(), qi[j].end());
        qval.insert(qval.end(), q[j].begin(), q[j].end());
        qcnt.push_back(static_cast<int>(qi[j].size()));
    }
    ASSERT_EQ(ZLMcopyquad(env, lp, qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
}

TEST_F(ldl_test, RoadCostsFollowTheFillOfQsFactor) {
    struct road_case {
        int n;
        bool banded;
        bool augmented_cheaper;
    };
    for (const road_case c : {road_case{1000, false, true}, road_case{1000, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.n << (c.banded ? " banded" : " scattered"));
        load_qp(env_, lp_, c.n, c.banded);
        ASSERT_EQ(qp_factor_q(e(), p()->q_obj, 1.0), 0);
        const qp_q_factor* f = qp_current_factor(p());
        ASSERT_NE(f, nullptr);
        double aug = 0, ne = 0;
        ASSERT_EQ(pre_qp_road_costs(e(), p(), f, &aug, &ne), 0);
        // Every pivot costs at least one unit on either road.
        EXPECT_GE(aug, 1.5 * c.n);
        EXPECT_GE(ne, c.n / 2 + f->dim);
        // The weighing presolve set-up makes.
        EXPECT_EQ(ne >= 1e8 && 2 * aug < ne, c.augmented_cheaper) << aug << " against " << ne;
    }
}

TEST_F(ldl_test, RoadCostsSurviveAllocationFailureAnywhere) {
    load_qp(env_, lp_, 60, false);
    ASSERT_EQ(qp_factor_q(e(), p()->q_obj, 1.0), 0);
    const qp_q_factor* f = qp_current_factor(p());
    ASSERT_NE(f, nullptr);
    double want_aug = 0, want_ne = 0;
    ASSERT_EQ(pre_qp_road_costs(e(), p(), f, &want_aug, &want_ne), 0);
    mem_allocator* saved = e()->allocator;
    int rc = ZLMERR_NO_MEMORY;
    for (int k = 0; rc != 0 && k < 10000; ++k) {
        test::failing_allocator fail(saved, k);
        e()->allocator = &fail.ops;
        double aug = 0, ne = 0;
        rc = pre_qp_road_costs(e(), p(), f, &aug, &ne);
        e()->allocator = saved;
        ASSERT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        if (rc == 0) {
            EXPECT_EQ(aug, want_aug);
            EXPECT_EQ(ne, want_ne);
        }
    }
    EXPECT_EQ(rc, 0);
}

// Q of a grid (CVXQP*): minimum degree overstates the separable form's
// normal equations (CVXQP1_M 3.4e8, CVXQP3_M 5.7e8), whose own ordering
// dissects them (they then factor 2.2e8 and 3.9e8): the estimate tries
// nested dissection too and comes within a fifth of that. Both stay on
// the augmented system, a quarter and under half as costly. The
// dissection's allocations, the last the estimate makes, may fail too.
TEST_F(ldl_test, RoadCostsDissectTheNormalEquationsOfAGrid) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/";
    struct grid_case {
        const char* name;
        double normal_most;  // the dissected estimate stays below
    };
    for (const grid_case c : {grid_case{"CVXQP1_M", 2.6e8}, grid_case{"CVXQP3_M", 4.7e8}}) {
        SCOPED_TRACE(c.name);
        if (ZLMreadcopyprob(env_, lp_, (dir + c.name + ".mps.gz").c_str(), nullptr) != 0)
            GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
        ASSERT_EQ(qp_factor_q(e(), p()->q_obj, 1.0), 0);
        const qp_q_factor* f = qp_current_factor(p());
        ASSERT_NE(f, nullptr);
        double aug = 0, ne = 0;
        ASSERT_EQ(pre_qp_road_costs(e(), p(), f, &aug, &ne), 0);
        EXPECT_LT(ne, c.normal_most);
        EXPECT_TRUE(ne >= 1e8 && 2 * aug < ne) << aug << " against " << ne;
        mem_allocator* saved = e()->allocator;
        test::one_failure count(saved, -1);
        e()->allocator = &count.ops;
        double a2 = 0, n2 = 0;
        const int rc = pre_qp_road_costs(e(), p(), f, &a2, &n2);
        e()->allocator = saved;
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(n2, ne);
        // The last 40 requests one by one, the rest at a stride.
        const long total = count.seen;
        for (long k = 0; k < total; k += k + 40 < total ? std::max(1L, total / 40) : 1) {
            test::failing_allocator fail(saved, static_cast<int>(k));
            e()->allocator = &fail.ops;
            const int r = pre_qp_road_costs(e(), p(), f, &a2, &n2);
            e()->allocator = saved;
            ASSERT_EQ(r, ZLMERR_NO_MEMORY) << "request " << k << " of " << total;
        }
    }
}

}  // namespace
}  // namespace zelmo::ldltest
