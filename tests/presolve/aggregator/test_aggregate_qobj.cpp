// Variable aggregation of problems with a quadratic objective: a column
// solved out of an equality row is substituted into the products of the
// objective as well, which then carries new linear terms, new products and
// possibly a constant; a failure leaves Q as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "presolve/aggregator/aggregate.hpp"
#include "presolve/presolve_fixture.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

class AggregateQobj : public PresolveTest {
protected:
    ZLMENVptr handle() { return reinterpret_cast<ZLMENVptr>(env_); }
    ZLMLPptr h(zlmlp* lp) { return reinterpret_cast<ZLMLPptr>(lp); }
    // Entries (i, j, v) with both halves of every pair given.
    void set_q(zlmlp* lp, const std::vector<std::int32_t>& i, const std::vector<std::int32_t>& j,
               const std::vector<double>& v) {
        ASSERT_EQ(q_apply_pending(env_, lp, static_cast<std::int64_t>(v.size()), i.data(), j.data(), v.data()), 0);
        lp_set_type(lp);
    }
    static double q_at(const zlmlp* lp, int i, int j) {
        const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
        if (q == nullptr || j >= q->ncols) return 0.0;
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p)
            if (q->ind[p] == i) return q->val[p];
        return 0.0;
    }
    // c'x + 1/2 x'Qx as the problem stores it.
    double objective(zlmlp* lp, const std::vector<double>& x) {
        const int n = ZLMgetnumcols(handle(), h(lp));
        std::vector<double> c(n);
        ZLMgetobj(handle(), h(lp), c.data(), 0, n - 1);
        double v = 0.0;
        for (int j = 0; j < n; ++j) {
            v += c[j] * x[j];
            for (int i = 0; i < n; ++i) v += 0.5 * q_at(lp, i, j) * x[i] * x[j];
        }
        return v;
    }
};

TEST_F(AggregateQobj, SubstitutionReachesTheProducts) {
    // 2 x z with x = 1 - y: 2 z - 2 y z. x free, y and z boxed.
    small_lp a{1, 3, {{0, 0, 1}, {0, 1, 1}}, {0, 0, 0}, {-1e20, -5, -5}, {1e20, 5, 5}, {1}, {}, "E", ""};
    zlmlp* lp = build(a);
    set_q(lp, {0, 2}, {2, 0}, {2, 2});
    ASSERT_EQ(ZLMEaggregatevars(handle(), h(lp), 0, 3, nullptr), 0);
    EXPECT_EQ(ZLMgetnumrows(handle(), h(lp)), 0);
    ASSERT_EQ(ZLMgetnumcols(handle(), h(lp)), 3);
    double c[3], lb[1], ub[1];
    ZLMgetobj(handle(), h(lp), c, 0, 2);
    EXPECT_EQ(c[2], 2);
    EXPECT_EQ(q_at(lp, 1, 2), -2);
    EXPECT_EQ(q_at(lp, 2, 1), -2);
    EXPECT_EQ(q_at(lp, 0, 2), 0);
    ZLMgetlb(handle(), h(lp), lb, 0, 0);
    ZLMgetub(handle(), h(lp), ub, 0, 0);
    EXPECT_EQ(lb[0], 0);
    EXPECT_EQ(ub[0], 0);

    // x^2 with x = 2 - 0.5 y: 4 - 2 y + 0.25 y^2; the 4 goes to a column at 1.
    small_lp b{1, 2, {{0, 0, 2}, {0, 1, 1}}, {0, 0}, {-1e20, 0}, {1e20, 10}, {4}, {}, "E", ""};
    lp = build(b);
    set_q(lp, {0}, {0}, {2});
    ASSERT_EQ(ZLMEaggregatevars(handle(), h(lp), 0, 2, nullptr), 0);
    ASSERT_EQ(ZLMgetnumcols(handle(), h(lp)), 3);
    double d[3];
    ZLMgetobj(handle(), h(lp), d, 0, 2);
    EXPECT_EQ(d[1], -2);
    EXPECT_EQ(d[2], 4);
    EXPECT_EQ(q_at(lp, 1, 1), 0.5);
    EXPECT_EQ(q_at(lp, 0, 0), 0);

    // Products between columns that both go: their rows meet in one term.
    // x0 x1 with x0 = 1 - y, x1 = 2 + y: (1 - y)(2 + y) = 2 - y - y^2.
    small_lp e{2, 3, {{0, 0, 1}, {0, 2, 1}, {1, 1, 1}, {1, 2, -1}}, {0, 0, 0}, {-1e20, -1e20, -3},
               {1e20, 1e20, 3}, {1, 2}, {}, "EE", ""};
    lp = build(e);
    set_q(lp, {0, 1}, {1, 0}, {1, 1});
    ASSERT_EQ(ZLMEaggregatevars(handle(), h(lp), 0, 2, nullptr), 0);
    EXPECT_EQ(ZLMgetnumrows(handle(), h(lp)), 0);
    double f[4];
    ASSERT_EQ(ZLMgetnumcols(handle(), h(lp)), 4);
    ZLMgetobj(handle(), h(lp), f, 0, 3);
    EXPECT_EQ(f[2], -1);
    EXPECT_EQ(f[3], 2);
    EXPECT_EQ(q_at(lp, 2, 2), -2);
}

// Random equality rows x(i) + sum a(i,k) y(k) = b(i) with free x and boxed
// y, and a random symmetric Q over all columns: after aggregating the x
// away, the objective at any y (the eliminated columns at 0, the constant
// column at 1) equals the original objective at the point the rows give.
TEST_F(AggregateQobj, ObjectiveValueSurvivesAtEveryFeasiblePoint) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 60; ++trial) {
        const int m = 1 + static_cast<int>(rng() % 3), k = 1 + static_cast<int>(rng() % 3), n = m + k;
        small_lp s{m, n, {}, {}, {}, {}, {}, {}, std::string(m, 'E'), ""};
        for (int j = 0; j < n; ++j) {
            s.obj.push_back(rng() % 2 ? unit(rng) : 0.0);
            s.lb.push_back(j < m ? -1e20 : -4.0);
            s.ub.push_back(j < m ? 1e20 : 4.0);
        }
        for (int i = 0; i < m; ++i) {
            s.entries.push_back({i, i, 1.0 + static_cast<double>(rng() % 2)});
            for (int y = m; y < n; ++y)
                if (rng() % 2) s.entries.push_back({i, y, unit(rng)});
            s.rhs.push_back(unit(rng) * 3);
        }
        zlmlp* lp = build(s);
        std::vector<std::int32_t> qi, qj;
        std::vector<double> qv;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i <= j; ++i) {
                if (rng() % 3 != 0) continue;
                const double v = unit(rng);
                qi.push_back(i), qj.push_back(j), qv.push_back(v);
                if (i != j) qi.push_back(j), qj.push_back(i), qv.push_back(v);
            }
        if (qv.empty()) qi = {0}, qj = {0}, qv = {1.0};
        set_q(lp, qi, qj, qv);
        // Points from y, with x solved from its row.
        std::vector<std::vector<double>> points;
        for (int t = 0; t < 4; ++t) {
            std::vector<double> x(n, 0.0);
            for (int y = m; y < n; ++y) x[y] = 4 * unit(rng);
            for (int i = 0; i < m; ++i) {
                double rest = s.rhs[i], own = 0.0;
                for (const triplet& e : s.entries) {
                    if (e.row != i) continue;
                    if (e.col == i) own = e.val;
                    else rest -= e.val * x[e.col];
                }
                x[i] = rest / own;
            }
            points.push_back(x);
        }
        std::vector<double> before;
        for (const auto& x : points) before.push_back(objective(lp, x));
        ASSERT_EQ(ZLMEaggregatevars(handle(), h(lp), 0, m, nullptr), 0) << "trial " << trial;
        ASSERT_EQ(ZLMgetnumrows(handle(), h(lp)), 0) << "trial " << trial;
        const int n2 = ZLMgetnumcols(handle(), h(lp));
        for (std::size_t t = 0; t < points.size(); ++t) {
            std::vector<double> x = points[t];
            for (int i = 0; i < m; ++i) x[i] = 0.0;
            x.resize(n2, 1.0);
            EXPECT_NEAR(objective(lp, x), before[t], 1e-9 * std::max(1.0, std::fabs(before[t])))
                << "trial " << trial << " point " << t;
        }
    }
}

// An allocation failing at any point leaves the rows, the objective and Q
// as they were.
TEST_F(AggregateQobj, AllocationFailureKeepsQ) {
    small_lp s{2, 4, {{0, 0, 2}, {0, 2, 1}, {1, 1, 1}, {1, 3, 1}}, {1, 1, 1, 1}, {-1e20, -1e20, 0, 0},
               {1e20, 1e20, 10, 10}, {4, 5}, {}, "EE", ""};
    zlmlp* lp = build(s);
    set_q(lp, {0, 0, 1, 2, 3, 0}, {0, 1, 0, 2, 0, 3}, {2, 1, 1, 1, 0.5, 0.5});
    auto snapshot = [&] {
        const int n = ZLMgetnumcols(handle(), h(lp)), m = ZLMgetnumrows(handle(), h(lp));
        std::vector<double> v(n + m);
        ZLMgetobj(handle(), h(lp), v.data(), 0, n - 1);
        ZLMgetrhs(handle(), h(lp), v.data() + n, 0, m - 1);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) v.push_back(q_at(lp, i, j));
        return v;
    };
    const std::vector<double> before = snapshot();
    int failures = 0;
    for (long k = 1; k < 400; ++k) {
        mem_fault_inject_after(k);
        const int rc = ZLMEaggregatevars(handle(), h(lp), 0, 2, nullptr);
        mem_fault_inject_after(0);
        if (rc == 0) break;
        ++failures;
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << "after " << k;
        ASSERT_EQ(snapshot(), before) << "after " << k;
    }
    EXPECT_GT(failures, 3);
    EXPECT_EQ(ZLMgetnumrows(handle(), h(lp)), 0);
    EXPECT_NE(lp->q_obj, nullptr);
}

}  // namespace
}  // namespace zelmo::test
