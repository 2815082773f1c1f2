// Variable aggregation of problems with quadratic constraints: quadratic
// equality rows are solved for a linear column first (a bounded singleton
// before any free column), the substitution reaches linear rows, which may
// become quadratic constraints (a ranged one as a 'G' and an 'L' pair), and
// the objective; a quadratic equality that no column can eliminate is
// reported once as not convex; a failure at any step leaves the problem,
// its quadratic constraints included, as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/channel.hpp"
#include "gencons/gencons.hpp"
#include "presolve/aggregator/aggregate.hpp"
#include "qp/qcp/qc_fixture.hpp"
#include "presolve/presolve_fixture.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

class AggregateQconstrs : public PresolveTest {
protected:
    void SetUp() override {
        PresolveTest::SetUp();
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &errors_, capture), 0);
    }
    ZLMENVptr handle() { return reinterpret_cast<ZLMENVptr>(env_); }
    ZLMLPptr h(zlmlp* lp) { return reinterpret_cast<ZLMLPptr>(lp); }
    void add(zlmlp* lp, const qc_terms& q) {
        ASSERT_EQ(qc_add(env_, lp, q, q.name.empty() ? nullptr : q.name.c_str()), 0);
    }
    qc_terms get(zlmlp* lp, int which) {
        qc_terms t = qc_get(env_, lp, which);
        t.name = qcp_get_qconstr_name(env_, lp, which);
        return t;
    }
    static double q_at(const zlmlp* lp, int i, int j) {
        const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
        if (q == nullptr || j >= q->ncols) return 0.0;
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p)
            if (q->ind[p] == i) return q->val[p];
        return 0.0;
    }
    std::string errors_;
};

// x - y^2 = 0 ('E', x free) is solved for x; the ranged row x + z in [1, 3]
// gains y^2 and becomes z + y^2 >= 1 (named) and z + y^2 <= 3; the
// objective 2x + z becomes 2y^2 + z.
TEST_F(AggregateQconstrs, QuadraticEqualitiesAreSolvedAndRangedRowsSplit) {
    small_lp s{1, 3, {{0, 0, 1}, {0, 2, 1}}, {2, 0, 1}, {-1e20, -4, 0}, {1e20, 4, 10}, {1}, {2}, "R"};
    zlmlp* lp = build(s);
    char* band = const_cast<char*>("band");
    const int zero = 0;
    ASSERT_EQ(ZLMchgrowname(handle(), h(lp), 1, &zero, &band), 0);
    add(lp, {{0}, {1}, {1}, {1}, {-1}, 'E', 0, "def"});
    ASSERT_TRUE(aggr_needed(env_, lp));
    ASSERT_EQ(ZLMEaggregatevars(handle(), h(lp), 0, 0, nullptr), 0);
    EXPECT_EQ(errors_, "");
    EXPECT_EQ(ZLMgetnumrows(handle(), h(lp)), 0);
    ASSERT_EQ(qcp_get_num_qconstrs(env_, lp), 2);
    const qc_terms g = get(lp, 0), l = get(lp, 1);
    EXPECT_EQ(g.sense, 'G');
    EXPECT_EQ(g.rhs, 1);
    EXPECT_EQ(g.name, "band");
    EXPECT_EQ(l.sense, 'L');
    EXPECT_EQ(l.rhs, 3);
    EXPECT_NE(l.name, "band");
    for (const qc_terms& t : {g, l}) {
        EXPECT_EQ(t.li, (std::vector<int>{2}));
        EXPECT_EQ(t.lv, (std::vector<double>{1}));
        EXPECT_EQ(t.qr, (std::vector<int>{1}));
        EXPECT_EQ(t.qc, (std::vector<int>{1}));
        EXPECT_EQ(t.qv, (std::vector<double>{1}));
    }
    // Objective 2 y^2 + z: Q(y, y) = 4 in the 1/2 x'Qx form; x rests at 0.
    double c[3], lb = 1, ub = 1;
    ZLMgetobj(handle(), h(lp), c, 0, 2);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[2], 1);
    EXPECT_DOUBLE_EQ(q_at(lp, 1, 1), 4);
    ZLMgetlb(handle(), h(lp), &lb, 0, 0);
    ZLMgetub(handle(), h(lp), &ub, 0, 0);
    EXPECT_EQ(lb, 0);
    EXPECT_EQ(ub, 0);
    EXPECT_EQ(lp->reform_head, nullptr);
    EXPECT_EQ(lp->copy_mark, 0);
    EXPECT_EQ(lp->probtype, 10);
}

// A bounded singleton s >= 2 in s + x + y^2 = 5 is taken before the free x:
// the row becomes x + y^2 <= 3. An objective constant from a substitution
// becomes a column fixed at 1.
TEST_F(AggregateQconstrs, BoundedSingletonsFirstAndConstantsAsAColumn) {
    {
        small_lp s{0, 3, {}, {0, 1, 0}, {2, -1e20, -3}, {1e20, 1e20, 3}, {}, {}, ""};
        zlmlp* lp = build(s);
        add(lp, {{0, 1}, {1, 1}, {2}, {2}, {1}, 'E', 5, ""});
        ASSERT_EQ(ZLMEaggregatevars(handle(), h(lp), 0, 3, nullptr), 0);
        ASSERT_EQ(qcp_get_num_qconstrs(env_, lp), 1);
        const qc_terms t = get(lp, 0);
        EXPECT_EQ(t.sense, 'L');
        EXPECT_DOUBLE_EQ(t.rhs, 3);
        EXPECT_EQ(t.li, (std::vector<int>{1}));
        EXPECT_EQ(t.qv, (std::vector<double>{1}));
        EXPECT_EQ(ZLMgetnumcols(handle(), h(lp)), 3);
    }
    {
        // 2x + y^2 = 4 solved for x: the objective 3x becomes 6 - 1.5 y^2.
        small_lp s{0, 2, {}, {3, 0}, {-1e20, -1}, {1e20, 1}, {}, {}, ""};
        zlmlp* lp = build(s);
        add(lp, {{0}, {2}, {1}, {1}, {1}, 'E', 4, ""});
        ASSERT_EQ(ZLMEaggregatevars(handle(), h(lp), 0, 2, nullptr), 0);
        EXPECT_EQ(qcp_get_num_qconstrs(env_, lp), 0);
        EXPECT_EQ(lp->qconstrs, nullptr);
        ASSERT_EQ(ZLMgetnumcols(handle(), h(lp)), 3);
        double c[3], lb = 0, ub = 0;
        ZLMgetobj(handle(), h(lp), c, 0, 2);
        EXPECT_EQ(c[0], 0);
        EXPECT_DOUBLE_EQ(c[2], 6);
        EXPECT_DOUBLE_EQ(q_at(lp, 1, 1), -3);
        ZLMgetlb(handle(), h(lp), &lb, 2, 2);
        ZLMgetub(handle(), h(lp), &ub, 2, 2);
        EXPECT_EQ(lb, 1);
        EXPECT_EQ(ub, 1);
        EXPECT_EQ(lp->probtype, 5);
    }
}

// x^2 + y^2 = 1 has no linear column to solve for: "'circle' is not
// convex" once, 5002, and the problem is left as it was.
TEST_F(AggregateQconstrs, UneliminableQuadraticEqualityIsNotConvex) {
    small_lp s{0, 2, {}, {1, 1}, {-1e20, -1e20}, {1e20, 1e20}, {}, {}, ""};
    zlmlp* lp = build(s);
    add(lp, {{}, {}, {0, 1}, {0, 1}, {1, 1}, 'E', 1, "circle"});
    EXPECT_EQ(ZLMEaggregatevars(handle(), h(lp), 0, 2, nullptr), ZLMERR_Q_NOT_POS_DEF);
    EXPECT_EQ(errors_, "ZELMO Error  5002: 'circle' is not convex.\n");
    ASSERT_EQ(qcp_get_num_qconstrs(env_, lp), 1);
    EXPECT_EQ(get(lp, 0).sense, 'E');
    EXPECT_EQ(lp->copy_mark, 0);
}

// Presolve set-up's form keeps the records, marks the problem aggregated,
// and is not needed again.
TEST_F(AggregateQconstrs, PresolveEliminationKeepsItsRecords) {
    small_lp s{0, 2, {}, {1, 0}, {-1e20, -2}, {1e20, 2}, {}, {}, ""};
    zlmlp* lp = build(s);
    add(lp, {{0, 1}, {1, 1}, {1}, {1}, {1}, 'E', 2, ""});
    ASSERT_EQ(aggr_needed(env_, lp), 1);
    ASSERT_EQ(aggr_presolve_eliminate(env_, lp, 0), 0);
    EXPECT_EQ(qcp_get_num_qconstrs(env_, lp), 0);
    EXPECT_NE(lp->reform_head, nullptr);
    EXPECT_EQ(aggr_needed(env_, lp), 0);
    // The record gives x = 2 - y - y^2 back.
    double x[2] = {0, 1.5};
    ASSERT_EQ(gc_reform_restore(env_, lp, x), 0);
    EXPECT_DOUBLE_EQ(x[0], 2 - 1.5 - 2.25);

    // The epigraph form: min t with x^2 + y^2 - t <= 0 becomes
    // min x^2 + y^2 (Q = 2I), the constraint gone, t recovered from x, y.
    small_lp e{0, 3, {}, {0, 0, 1}, {-3, -3, -1e20}, {3, 3, 1e20}, {}, {}, ""};
    zlmlp* epi = build(e);
    add(epi, {{2}, {-1}, {0, 1}, {0, 1}, {1, 1}, 'L', 0, ""});
    ASSERT_EQ(aggr_presolve_eliminate(env_, epi, 1), 0);
    EXPECT_EQ(qcp_get_num_qconstrs(env_, epi), 0);
    EXPECT_DOUBLE_EQ(q_at(epi, 0, 0), 2);
    EXPECT_DOUBLE_EQ(q_at(epi, 1, 1), 2);
    double c[3];
    ZLMgetobj(handle(), h(epi), c, 0, 2);
    EXPECT_EQ(c[2], 0);
    double v[3] = {1, 2, 0};
    ASSERT_EQ(gc_reform_restore(env_, epi, v), 0);
    EXPECT_DOUBLE_EQ(v[2], 5);
}

// Random problems around a known point x whose quadratic equalities each
// hold a free column of their own: after the presolve form of aggregation
// every row and constraint still holds at x (eliminated columns are gone
// from them), and the objective keeps its value there.
TEST_F(AggregateQconstrs, KnownPointStaysFeasibleAndKeepsItsObjective) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 60; ++trial) {
        const int nfree = 1 + static_cast<int>(rng() % 3), nbox = 2 + static_cast<int>(rng() % 3);
        const int n = nfree + nbox, m = 1 + static_cast<int>(rng() % 3);
        std::vector<double> x(n), lb(n, -3), ub(n, 3), obj(n);
        for (int j = 0; j < n; ++j) x[j] = 2 * unit(rng), obj[j] = unit(rng);
        for (int j = 0; j < nfree; ++j) lb[j] = -1e20, ub[j] = 1e20;
        small_lp s{m, n, {}, obj, lb, ub, std::vector<double>(m), std::vector<double>(m, 0.0), std::string(m, 'E')};
        for (int i = 0; i < m; ++i) {
            double act = 0;
            s.sense[i] = "LGER"[rng() % 4];
            // An equality row holding a free column would turn into a
            // quadratic equality that nothing can eliminate.
            for (int j = s.sense[i] == 'E' ? nfree : 0; j < n; ++j)
                if (rng() % 2) {
                    const double a = std::round(4 * unit(rng) * 4) / 4;
                    s.entries.push_back({i, j, a});
                    act += a * x[j];
                }
            s.rhs[i] = s.sense[i] == 'L' ? act + 1 : s.sense[i] == 'G' ? act - 1 : s.sense[i] == 'R' ? act - 1 : act;
            if (s.sense[i] == 'R') s.rng[i] = 2;
        }
        zlmlp* lp = build(s);
        // Objective products on the boxed columns (convex diagonal).
        std::vector<std::int32_t> qi, qj;
        std::vector<double> qv;
        double fq = 0;
        for (int j = nfree; j < n; ++j) {
            const double d = 1 + unit(rng);
            qi.push_back(j), qj.push_back(j), qv.push_back(d), fq += 0.5 * d * x[j] * x[j];
        }
        ASSERT_EQ(q_apply_pending(env_, lp, static_cast<std::int64_t>(qv.size()), qi.data(), qj.data(), qv.data()), 0);
        lp_set_type(lp);
        double f0 = fq;
        for (int j = 0; j < n; ++j) f0 += obj[j] * x[j];
        // One quadratic equality per free column, products on boxed columns
        // only; and one convex inequality.
        for (int k = 0; k <= nfree; ++k) {
            qc_terms t;
            double act = 0;
            if (k < nfree) t.li.push_back(k), t.lv.push_back(1 + std::fabs(unit(rng))), act += t.lv.back() * x[k];
            for (int j = nfree; j < n; ++j) {
                if (rng() % 2) t.li.push_back(j), t.lv.push_back(unit(rng)), act += t.lv.back() * x[j];
                const int j2 = nfree + static_cast<int>(rng() % nbox);
                t.qr.push_back(j), t.qc.push_back(j2), t.qv.push_back(k < nfree ? unit(rng) : 0.0);
                if (k == nfree && j == j2) t.qv.back() = 1;
                act += t.qv.back() * x[j] * x[j2];
            }
            t.sense = k < nfree ? 'E' : 'L';
            t.rhs = k < nfree ? act : act + 0.5;
            add(lp, t);
        }
        ASSERT_EQ(aggr_presolve_eliminate(env_, lp, 0), 0) << "trial " << trial;
        SCOPED_TRACE("trial " + std::to_string(trial));
        EXPECT_EQ(qcp_has_equality(lp), 0);
        const lp_data* d = lp->data;
        std::vector<double> xr(d->ncols, 1.0);  // an added constant column rests at 1
        for (int j = 0; j < n; ++j) xr[j] = d->lb[j] == 0 && d->ub[j] == 0 ? 0.0 : x[j];
        std::vector<double> act(d->nrows, 0.0);
        double f = 0;
        for (int j = 0; j < d->ncols; ++j) {
            f += d->obj[j] * xr[j];
            for (int i = 0; i < d->ncols; ++i) f += 0.5 * q_at(lp, i, j) * xr[i] * xr[j];
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                act[d->matind[p]] += d->matval[p] * xr[j];
        }
        EXPECT_NEAR(f, f0, 1e-9 * std::max(1.0, std::fabs(f0)));
        for (int i = 0; i < d->nrows; ++i) {
            const double r = d->rhs[i], tol = 1e-9 * std::max(1.0, std::fabs(r));
            switch (d->sense[i]) {
                case 'L': EXPECT_LE(act[i], r + tol); break;
                case 'G': EXPECT_GE(act[i], r - tol); break;
                case 'E': EXPECT_NEAR(act[i], r, tol); break;
                default:
                    EXPECT_GE(act[i], std::min(r, r + d->rngval[i]) - tol);
                    EXPECT_LE(act[i], std::max(r, r + d->rngval[i]) + tol);
            }
        }
        for (int q = 0; q < qcp_get_num_qconstrs(env_, lp); ++q) {
            const qc_terms t = get(lp, q);
            double a = 0;
            for (std::size_t k = 0; k < t.li.size(); ++k) a += t.lv[k] * xr[t.li[k]];
            for (std::size_t k = 0; k < t.qv.size(); ++k) a += t.qv[k] * xr[t.qr[k]] * xr[t.qc[k]];
            const double tol = 1e-9 * std::max(1.0, std::fabs(t.rhs));
            if (t.sense == 'L') EXPECT_LE(a, t.rhs + tol);
            else EXPECT_GE(a, t.rhs - tol);
        }
    }
}

// An allocation failing at any step leaves rows, objective, bounds and the
// quadratic constraints (terms and names) as they were.
TEST_F(AggregateQconstrs, AllocationFailureLeavesTheProblemUnchanged) {
    small_lp s{2, 4, {{0, 0, 1}, {0, 2, 1}, {1, 2, 1}, {1, 3, 1}}, {2, 0, 1, 1}, {-1e20, -4, 0, -1e20},
               {1e20, 4, 10, 1e20}, {1, 5}, {2, 0}, "RE"};
    zlmlp* lp = build(s);
    add(lp, {{0}, {1}, {1}, {1}, {-1}, 'E', 0, "def"});
    add(lp, {{2}, {1}, {1, 2}, {1, 2}, {1, 1}, 'L', 9, ""});
    auto snapshot = [&] {
        const int n = ZLMgetnumcols(handle(), h(lp)), m = ZLMgetnumrows(handle(), h(lp));
        std::vector<double> v(n * 3 + m * 2);
        ZLMgetobj(handle(), h(lp), v.data(), 0, n - 1);
        ZLMgetlb(handle(), h(lp), v.data() + n, 0, n - 1);
        ZLMgetub(handle(), h(lp), v.data() + 2 * n, 0, n - 1);
        ZLMgetrhs(handle(), h(lp), v.data() + 3 * n, 0, m - 1);
        ZLMgetrngval(handle(), h(lp), v.data() + 3 * n + m, 0, m - 1);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) {
                double a = 0;
                ZLMgetcoef(handle(), h(lp), i, j, &a);
                v.push_back(a);
            }
        std::string text;
        for (int q = 0; q < qcp_get_num_qconstrs(env_, lp); ++q) {
            const qc_terms t = get(lp, q);
            text += t.name + t.sense + std::to_string(t.rhs);
            for (std::size_t k = 0; k < t.li.size(); ++k) text += ' ' + std::to_string(t.li[k]) + ':' + std::to_string(t.lv[k]);
            for (std::size_t k = 0; k < t.qv.size(); ++k)
                text += ' ' + std::to_string(t.qr[k]) + '.' + std::to_string(t.qc[k]) + ':' + std::to_string(t.qv[k]);
            text += ';';
        }
        return std::make_pair(v, text);
    };
    const auto before = snapshot();
    int failures = 0;
    for (long k = 1; k < 600; ++k) {
        mem_fault_inject_after(k);
        const int rc = ZLMEaggregatevars(handle(), h(lp), 0, 4, nullptr);
        mem_fault_inject_after(0);
        if (rc == 0) break;
        ++failures;
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << "after " << k;
        ASSERT_EQ(snapshot(), before) << "after " << k;
    }
    EXPECT_GT(failures, 5);
    EXPECT_NE(snapshot(), before);
    EXPECT_EQ(lp->reform_head, nullptr);
}

}  // namespace
}  // namespace zelmo::test
