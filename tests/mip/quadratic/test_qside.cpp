// The quadratic side record of a linearised nonconvex QP (its queries and
// the copy a clone makes), the KKT problem of an indefinite QP checked
// against the optimal primal and dual values of small convex QPs, and the
// node LP set-up that gives every node its linearised objective.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip.hpp"
#include "mip/quadratic/miqp_kkt.hpp"
#include "mip/quadratic/qlin.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/memory.hpp"
#include "mip/quadratic/qp_models.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using qp_test::column_form;
using qp_test::copy_dense_quad;
using qp_test::dense_columns;
using Vec = std::vector<double>;

class QsideTest : public qp_test::quiet_env_test {
protected:
    void TearDown() override {
        for (ZLMLPptr& lp : made_) ZLMfreeprob(env_, &lp);
        quiet_env_test::TearDown();
    }
    zlmenv* env() const { return reinterpret_cast<zlmenv*>(env_); }

    // A problem with dense column-wise A (rows x cols, row-major) and a
    // dense symmetric Q (cols x cols, may be empty).
    zlmlp* make(int sense, const Vec& obj, const Vec& a, const Vec& rhs, const char* senses, const Vec& rng,
                const Vec& lb, const Vec& ub, const Vec& q) {
        const int n = static_cast<int>(obj.size()), m = static_cast<int>(rhs.size());
        const column_form f = dense_columns(a, m, n);
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "t");
        EXPECT_EQ(status, 0);
        made_.push_back(lp);
        EXPECT_EQ(ZLMcopylp(env_, lp, n, m, sense, obj.data(), rhs.data(), senses, f.beg.data(), f.cnt.data(),
                            f.ind.data(), f.val.data(), lb.data(), ub.data(), rng.empty() ? nullptr : rng.data()),
                  0);
        if (!q.empty()) {
            EXPECT_EQ(copy_dense_quad(env_, lp, n, q), 0);
        }
        return reinterpret_cast<zlmlp*>(lp);
    }

    std::vector<ZLMLPptr> made_;
};

// Row r of a problem's column-wise matrix times v.
double row_times(const zlmlp* lp, int r, const Vec& v) {
    const lp_data* d = lp->data;
    double s = 0.0;
    for (int j = 0; j < d->ncols; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            if (d->matind[p] == r) s += d->matval[p] * v[static_cast<std::size_t>(j)];
    return s;
}

// The optimal (x, s, y, d, w) of small convex QPs satisfy every row of
// their KKT problem and its column bounds (the signs of the multipliers);
// the counts follow 2n + 3m, n + 2m and n + 3m + nnz(Q) + 2 nnz(A).
TEST_F(QsideTest, OptimalPrimalAndDualValuesSatisfyTheKktProblem) {
    struct Case {
        const char* what;
        int sense;
        Vec obj, a, rhs;
        const char* senses;
        Vec rng, lb, ub, q;
    } const cases[] = {
        {"L row, min", 1, {-2, -3}, {1, 1}, {1}, "L", {}, {0, 0}, {1e20, 1e20}, {2, 0, 0, 2}},
        {"G row, free column", 1, {1, 1}, {1, 2}, {2}, "G", {}, {-1e20, 0}, {1e20, 4}, {2, 1, 1, 2}},
        {"E row, both bounds", 1, {1, -1, 0}, {1, 1, 1}, {1.5}, "E", {}, {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"ranged row", 1, {-4, -1}, {1, 1}, {0.5}, "R", {0.5}, {0, 0}, {3, 3}, {1, 0, 0, 1}},
        {"maximisation", -1, {3, 1}, {1, 1, 1, -1}, {2, 0.5}, "LG", {}, {0, 0}, {1e20, 1e20}, {-2, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* lp = make(c.sense, c.obj, c.a, c.rhs, c.senses, c.rng, c.lb, c.ub, c.q);
        ZLMLPptr h = reinterpret_cast<ZLMLPptr>(lp);
        ASSERT_EQ(ZLMqpopt(env_, h), 0);
        const int n = static_cast<int>(c.obj.size()), m = static_cast<int>(c.rhs.size());
        int stat = 0;
        double objval = 0;
        Vec x(static_cast<std::size_t>(n)), pi(static_cast<std::size_t>(m)), slack(static_cast<std::size_t>(m)),
            dj(static_cast<std::size_t>(n));
        ASSERT_EQ(ZLMsolution(env_, h, &stat, &objval, x.data(), pi.data(), slack.data(), dj.data()), 0);
        ASSERT_EQ(stat, ZLM_STAT_OPTIMAL);
        int rc = -1;
        zlmlp* kkt = miqp_build_kkt(env(), lp, &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_NE(kkt, nullptr);
        const lp_data* k = kkt->data;
        std::int64_t nnz_q = 0, nnz_a = 0;
        for (double v : c.q) nnz_q += v != 0.0;
        for (double v : c.a) nnz_a += v != 0.0;
        EXPECT_EQ(k->ncols, 2 * n + 3 * m);
        EXPECT_EQ(k->nrows, n + 2 * m);
        EXPECT_EQ(k->matbeg[k->ncols], n + 3 * m + nnz_q + 2 * nnz_a);
        EXPECT_STREQ(k->name, "kkt");
        EXPECT_EQ(kkt->probtype, kProbLp);
        // The point: s from the rows, y and d the duals in the sense of the
        // objective, w the sign copy of y.
        const double sigma = c.sense;
        Vec v;
        for (double xj : x) v.push_back(xj);
        for (int l = 0; l < m; ++l) {
            const double ax = row_times(lp, l, x);
            const char s = c.senses[l];
            v.push_back(s == 'L' ? c.rhs[l] - ax : s == 'E' ? 0.0 : ax - c.rhs[l]);
        }
        for (int l = 0; l < m; ++l) v.push_back(sigma * pi[static_cast<std::size_t>(l)]);
        for (int j = 0; j < n; ++j) v.push_back(sigma * dj[static_cast<std::size_t>(j)]);
        for (int l = 0; l < m; ++l) {
            const double tau = c.senses[l] == 'L' || c.senses[l] == 'E' ? 1.0 : -1.0;
            v.push_back(-tau * sigma * pi[static_cast<std::size_t>(l)]);
        }
        for (int r = 0; r < k->nrows; ++r) {
            EXPECT_EQ(k->sense[r], 'E');
            EXPECT_NEAR(row_times(kkt, r, v), k->rhs[r], 1e-6) << "row " << r;
        }
        for (int j = 0; j < k->ncols; ++j) {
            EXPECT_EQ(k->obj[j], 0.0);
            EXPECT_GE(v[static_cast<std::size_t>(j)], k->lb[j] - 1e-6) << "column " << j;
            EXPECT_LE(v[static_cast<std::size_t>(j)], k->ub[j] + 1e-6) << "column " << j;
        }
        lp_free(env(), &kkt);
    }
}

// The sign cases of the multiplier bounds, and a QP without rows (2n
// columns, n stationarity rows); a separable Q with a zero diagonal value
// adds nothing to that column's row.
TEST_F(QsideTest, KktBoundsByColumnAndRowKind) {
    zlmlp* lp = make(1, {1, 2, 3}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3}, "ELG", {}, {-1e20, 0, 0},
                     {1e20, 1e20, 5}, {});
    int rc = -1;
    zlmlp* kkt = miqp_build_kkt(env(), lp, &rc);
    ASSERT_NE(kkt, nullptr);
    const lp_data* k = kkt->data;
    const int n = 3, m = 3;
    // d: free column fixed at 0; lower only d >= 0; both bounds free.
    EXPECT_EQ(k->lb[n + 2 * m + 0], 0.0);
    EXPECT_EQ(k->ub[n + 2 * m + 0], 0.0);
    EXPECT_EQ(k->lb[n + 2 * m + 1], 0.0);
    EXPECT_EQ(k->ub[n + 2 * m + 1], 1e20);
    EXPECT_EQ(k->lb[n + 2 * m + 2], -1e20);
    EXPECT_EQ(k->ub[n + 2 * m + 2], 1e20);
    // s: 'E' fixed at 0, 'L' and 'G' nonnegative; w: 'E' free, else >= 0.
    const double s_lb[] = {0, 0, 0}, s_ub[] = {0, 1e20, 1e20}, w_lb[] = {-1e20, 0, 0};
    for (int l = 0; l < m; ++l) {
        EXPECT_EQ(k->lb[n + l], s_lb[l]);
        EXPECT_EQ(k->ub[n + l], s_ub[l]);
        EXPECT_EQ(k->lb[2 * n + 2 * m + l], w_lb[l]);
        EXPECT_EQ(k->ub[2 * n + 2 * m + l], 1e20);
    }
    // 'G' gives tau = -1 on the slack and in the sign row.
    EXPECT_EQ(k->matval[k->matbeg[n + 2]], -1.0);
    lp_free(env(), &kkt);

    zlmlp* free_rows = make(-1, {1, 2}, {}, {}, "", {}, {0, 0}, {1, 1}, {});
    Vec diag = {-1, 0};
    ASSERT_EQ(ZLMcopyqpsep(env_, reinterpret_cast<ZLMLPptr>(free_rows), diag.data()), 0);
    kkt = miqp_build_kkt(env(), free_rows, &rc);
    ASSERT_NE(kkt, nullptr);
    EXPECT_EQ(kkt->data->ncols, 4);
    EXPECT_EQ(kkt->data->nrows, 2);
    // Maximising: stationarity carries +Q and the rhs -c; x1 has no Q entry.
    EXPECT_EQ(kkt->data->rhs[0], -1.0);
    EXPECT_EQ(kkt->data->rhs[1], -2.0);
    EXPECT_EQ(kkt->data->matcnt[0], 1);
    EXPECT_EQ(kkt->data->matval[kkt->data->matbeg[0]], -1.0);
    EXPECT_EQ(kkt->data->matcnt[1], 0);
    lp_free(env(), &kkt);
}

// A record filled by hand on a problem with node LP and "indefqp": the
// queries, the clone cases and the node LP set-up.
class QsideRecord : public QsideTest {
protected:
    // min x0 x1 - x0^2 over [-1, 2]^2 with x0 + x1 <= 3, linearised: column
    // 2 stands for x0 x1, column 3 for x0^2.
    zlmlp* linearised() {
        zlmlp* lp = make(1, {1, 0, 0, 0}, {1, 1, 0, 0}, {3}, "L", {}, {-1, -1, -2, 0}, {2, 2, 4, 4},
                         {-2, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(ZLMchgprobtype(env_, reinterpret_cast<ZLMLPptr>(lp), ZLMPROB_MIQP), 0);
        EXPECT_EQ(miqp_side_create(env(), lp), 0);
        miqp_side_record* s = lp->miqp_side;
        mem_allocator* a = env_allocator(env());
        s->count_a = 2;
        s->aux_columns = 2;
        s->values = blk_alloc<double>(a, 2);
        s->values[0] = -2;
        s->values[1] = 0;
        s->squares = 1;
        s->square_factor = blk_alloc<std::int32_t>(a, 1);
        s->square_column = blk_alloc<std::int32_t>(a, 1);
        s->square_factor[0] = 0;
        s->square_column[0] = 3;
        s->entry_count = 3;
        s->term_begin = blk_alloc<std::int64_t>(a, 3);
        s->term_count = blk_alloc<std::int32_t>(a, 2);
        s->term_partner = blk_alloc<std::int32_t>(a, 3);
        s->term_product = blk_alloc<std::int32_t>(a, 3);
        s->entry_value = blk_alloc<double>(a, 3);
        const std::int64_t beg[] = {0, 2, 3};
        const std::int32_t cnt[] = {2, 1}, row[] = {0, 1, 0}, prod[] = {3, 2, -1};
        const double val[] = {-2, 1, 1};
        std::memcpy(s->term_begin, beg, sizeof beg);
        std::memcpy(s->term_count, cnt, sizeof cnt);
        std::memcpy(s->term_partner, row, sizeof row);
        std::memcpy(s->term_product, prod, sizeof prod);
        std::memcpy(s->entry_value, val, sizeof val);
        return lp;
    }
};

// The node LP keeps the convex remainder of the diagonal as its own Q, and
// without one it is an LP: an empty Q made the node relaxations of binary
// programs QPs, whose QP simplex warm starts after cut rounds ended
// "non-optimal" and stopped the search's bound.
TEST_F(QsideRecord, NodeLpKeepsOnlyTheConvexRemainderOfTheDiagonal) {
    struct Case {
        double q11;  // x1's diagonal, which no square column replaces
        int type;
    } const cases[] = {{0.0, kProbNodeLp}, {3.0, kProbNodeQp}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q11);
        zlmlp* lp = linearised();
        lp->miqp_side->values[1] = c.q11;
        ASSERT_EQ(mip_node_lp_create(env(), lp), 0);
        zlmlp* node = lp->copy2;
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->probtype, c.type);
        EXPECT_EQ(lp_has_qobj_type(node) != 0, c.q11 != 0.0);
        if (c.q11 == 0.0) {
            EXPECT_EQ(node->q_obj, nullptr);
        } else {
            ASSERT_NE(node->q_obj, nullptr);
            ASSERT_NE(node->q_obj->q, nullptr);
            // x0's square moved out to its column; x1's stays.
            double q00 = -1.0, q11 = -1.0;
            ASSERT_EQ(ZLMgetqpcoef(env_, reinterpret_cast<ZLMCLPptr>(node), 0, 0, &q00), 0);
            ASSERT_EQ(ZLMgetqpcoef(env_, reinterpret_cast<ZLMCLPptr>(node), 1, 1, &q11), 0);
            EXPECT_EQ(q00, 0.0);
            EXPECT_EQ(q11, c.q11);
        }
        EXPECT_EQ(node->data->obj[3], -1.0);
        ASSERT_NE(miqp_qside_kkt(node), nullptr);
    }
}

TEST_F(QsideRecord, NodeSetupLinearisesTheObjectiveAndBuildsTheKktProblem) {
    zlmlp* lp = linearised();
    ASSERT_EQ(mip_node_lp_create(env(), lp), 0);
    zlmlp* node = lp->copy2;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->probtype, kProbNodeLp);
    ASSERT_NE(node->indefqp, nullptr);
    EXPECT_STREQ(node->indefqp->data->name, "indefqp");
    EXPECT_EQ(node->indefqp->probtype, kProbNodeQp);
    EXPECT_EQ(node->indefqp->data->ncols, 2);
    // The cross term's column takes q01 = 1, the square 0.5 q00 = -1; the
    // node keeps no Q (x0's diagonal moved out, x1 has none).
    EXPECT_EQ(node->data->obj[2], 1.0);
    EXPECT_EQ(node->data->obj[3], -1.0);
    EXPECT_EQ(node->q_obj, nullptr);
    ASSERT_NE(node->indefqp->q_obj, nullptr);
    EXPECT_EQ(node->indefqp->q_obj->q->nnz, 3);
    zlmlp* kkt = miqp_qside_kkt(node);
    ASSERT_NE(kkt, nullptr);
    EXPECT_EQ(kkt->data->ncols, 2 * 2 + 3 * 1);
    EXPECT_EQ(kkt->data->nrows, 2 + 2 * 1);
    EXPECT_EQ(kkt->probtype, kProbLp);
    EXPECT_EQ(miqp_has_qside(node), 1);

    // A full clone of the node LP copies the record, its KKT problem
    // reporting type 4.
    int rc = -1;
    zlmlp* c = lp_clone_full(env(), node, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->miqp_side, nullptr);
    EXPECT_EQ(c->miqp_side->entry_count, 3);
    EXPECT_EQ(c->miqp_side->squares, 1);
    EXPECT_EQ(c->miqp_side->term_product[1], 2);
    EXPECT_NE(c->miqp_side->term_begin, node->miqp_side->term_begin);
    ASSERT_NE(miqp_qside_kkt(c), nullptr);
    EXPECT_EQ(miqp_qside_kkt(c)->probtype, kProbNodeLp);
    EXPECT_EQ(miqp_qside_kkt(c)->data->ncols, 7);
    std::int64_t copied = 0;
    for (int j = 0; j < 7; ++j) copied += miqp_qside_kkt(c)->data->matcnt[j];
    EXPECT_EQ(copied, kkt->data->matbeg[7]);
    lp_free(env(), &c);
}

// The incumbent polish on the linearised problem with x0 integer: at
// (1, 0.5) the products are set (w 0.5, s 1, objective 0.5), and with x0
// fixed the QP min x1 over [-1, 2] moves x1 to -1 (objective -1). A point
// whose products hold stays; a lazy-constraint callback, or a spent
// budget, leaves the repair alone.
TEST_F(QsideRecord, IncumbentPolishRepairsThenSolvesTheContinuousPart) {
    zlmlp* lp = linearised();
    ASSERT_EQ(ZLMcopyctype(env_, reinterpret_cast<ZLMLPptr>(lp), "ICCC"), 0);
    ASSERT_EQ(mip_node_lp_create(env(), lp), 0);
    auto* controls = static_cast<search_controls*>(std::calloc(1, sizeof(search_controls)));
    ASSERT_NE(controls, nullptr);
    struct tcase {
        const char* what;
        Vec x;
        bool lazy;
        std::uint64_t spent;
        qlin_polish_result want;
        Vec after;
        double objective;
    };
    const tcase cases[] = {
        {"repaired and polished", {1, 0.5, 0, 0}, false, 0, {0, 1, 1, 1}, {1, -1, -1, 1}, -1},
        {"products hold", {1, 0.5, 0.5, 1}, false, 0, {1, 0, 0, 0}, {1, 0.5, 0.5, 1}, 0.5},
        {"lazy callback: repair only", {1, 0.5, 0, 0}, true, 0, {0, 1, 0, 0}, {1, 0.5, 0.5, 1}, 0.5},
        {"budget spent: repair only", {1, 0.5, 0, 0}, false, ~std::uint64_t{0} / 2, {0, 1, 0, 0}, {1, 0.5, 0.5, 1},
         0.5},
    };
    static void (*const some_callback)() = [] {};
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        controls->cb.lazy = c.lazy ? some_callback : nullptr;
        qlin_polish_budget budget{c.spent, 0, 0};
        Vec x = c.x;
        double objective = 0;
        qlin_polish_result r{};
        ASSERT_EQ(qlin_polish_incumbent(env(), &budget, controls, lp, lp->copy2, x.data(), &objective, &r), 0);
        EXPECT_EQ(r.held, c.want.held);
        EXPECT_EQ(r.repaired, c.want.repaired);
        EXPECT_EQ(r.solved, c.want.solved);
        EXPECT_EQ(r.improved, c.want.improved);
        EXPECT_EQ(budget.solves, c.want.solved);
        EXPECT_EQ(budget.improved, c.want.improved);
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[static_cast<std::size_t>(j)], c.after[static_cast<std::size_t>(j)], 1e-6) << j;
        // The objective of the point on the problem itself.
        EXPECT_NEAR(objective, c.objective, 1e-6);
        EXPECT_NEAR(x[0] + x[0] * x[1] - x[0] * x[0], c.objective, 1e-6);
        if (c.want.solved) {
            EXPECT_GT(budget.spent, c.spent);
        }
    }
    std::free(controls);
}

// Without "indefqp" the clone holds no record; a record without products
// gives no node set-up; has/without-map never both 1.
TEST_F(QsideRecord, CloneCasesAndQueries) {
    zlmlp* lp = linearised();
    EXPECT_EQ(miqp_has_qside(lp), 1);
    EXPECT_EQ(miqp_qside_without_map(lp), 0);
    int rc = -1;
    zlmlp* c = lp_clone_full(env(), lp, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(c->miqp_side, nullptr);
    lp_free(env(), &c);

    // R = 0 and no entries: the copy has no arrays and no diagonal.
    ASSERT_EQ(mip_node_lp_create(env(), lp), 0);
    zlmlp* node = lp->copy2;
    miqp_side_record* s = node->miqp_side;
    mem_allocator* a = env_allocator(env());
    mem_free_and_null(a, &s->term_begin);
    mem_free_and_null(a, &s->square_factor);
    mem_free_and_null(a, &s->square_column);
    s->squares = 0;
    s->entry_count = 0;
    EXPECT_EQ(miqp_has_qside(node), 0);
    EXPECT_EQ(miqp_qside_without_map(node), 1);
    c = lp_clone_full(env(), node, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(c->miqp_side, nullptr);
    EXPECT_EQ(c->miqp_side->values, nullptr);
    EXPECT_EQ(c->miqp_side->term_partner, nullptr);
    EXPECT_EQ(c->miqp_side->square_factor, nullptr);
    EXPECT_EQ(c->miqp_side->aux_columns, 2);
    EXPECT_NE(miqp_qside_kkt(c), nullptr);
    lp_free(env(), &c);

    // Clear empties but keeps the record; free drops it; without a record
    // both queries say 0.
    miqp_qside_clear(env(), node);
    ASSERT_NE(node->miqp_side, nullptr);
    EXPECT_EQ(node->miqp_side->count_a, 0);
    EXPECT_EQ(miqp_qside_kkt(node), nullptr);
    miqp_side_free(env(), node);
    EXPECT_EQ(node->miqp_side, nullptr);
    EXPECT_EQ(miqp_has_qside(node), 0);
    EXPECT_EQ(miqp_qside_without_map(node), 0);
    EXPECT_EQ(miqp_qside_kkt(node), nullptr);
}

}  // namespace
}  // namespace zelmo
