// The KKT-form problem of a QP: its shape and pairing, its rows holding at
// a known optimum before and after its own scaling, and its bounds going
// stale when the QP's bounds change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "mip/failing_allocator.hpp"
#include "presolve/scaling.hpp"
#include "qp/qp_fixture.hpp"

namespace zelmo {
namespace {

using qptest::known_qp;
using qptest::qp_test;

TEST_F(qp_test, KktOfTwoColumnsAndOneLessEqualRow) {
    const double obj[] = {1, -1}, rhs[] = {4}, lb[] = {0, 0}, ub[] = {3, 3}, val[] = {1, 2};
    const char sense[] = {'L'};
    const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(copy_dense({{2, 1}, {1, 2}}), 0);
    ASSERT_EQ(qp_build_kkt(e(), p(), 0), 0);
    const zlmlp* kkt = p()->q_obj->kkt;
    ASSERT_NE(kkt, nullptr);
    EXPECT_STREQ(kkt->data->name, "qpkkt");
    EXPECT_EQ(kkt->data->ncols, 7);
    EXPECT_EQ(kkt->data->nrows, 4);
    const qp_kkt_info* info = kkt->kkt_info;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->qp_ncols, 2);
    EXPECT_EQ(info->qr_row_first, 1);
    EXPECT_EQ(info->npairs, 3);
    EXPECT_EQ(info->dual_col_first, 4);
    EXPECT_EQ(info->bounds_current, 1);
    EXPECT_EQ(info->qcolpos_ref, p()->q_obj->q->col_pos);
    EXPECT_EQ(info->obj_scale, 1.0);
    EXPECT_EQ(info->kkt_scale, 1.0);
    // 2 (nnz(A) + m) + nnz(Q) + n + m entries, every row an equality.
    std::int64_t nz = 0;
    for (int j = 0; j < 7; ++j) nz += kkt->data->matcnt[j];
    EXPECT_EQ(nz, 2 * (2 + 1) + 4 + 2 + 1);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(kkt->data->sense[r], 'E');
    // The 'L' row's slack lies in [0, inf), the duals are free.
    EXPECT_EQ(kkt->data->lb[2], 0.0);
    EXPECT_GE(kkt->data->ub[2], 1e20);
    EXPECT_LE(kkt->data->lb[3], -1e20);
    // A bound change of the QP leaves the KKT problem with stale bounds.
    const int j0[] = {0};
    const char lu[] = {'U'};
    const double two[] = {2};
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, j0, lu, two), 0);
    ASSERT_NE(p()->q_obj->kkt, nullptr);
    EXPECT_EQ(p()->q_obj->kkt->kkt_info->bounds_current, 0);
}

TEST_F(qp_test, KktOfMaximisationNegatesItsDualRows) {
    const double obj[] = {3, 5}, lb[] = {0, 0}, ub[] = {1, 1};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 0, -1, obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lb, ub,
                        nullptr),
              0);
    ASSERT_EQ(copy_dense({{-2, 0}, {0, -4}}), 0);
    ASSERT_EQ(qp_build_kkt(e(), p(), 0), 0);
    const lp_data* d = p()->q_obj->kkt->data;
    EXPECT_EQ(d->objsense, -1);
    EXPECT_EQ(d->rhs[0], -3.0);
    EXPECT_EQ(d->rhs[1], -5.0);
    // -s Q_kj = +Q_kj in the dual rows.
    EXPECT_EQ(d->matval[d->matbeg[0]], -2.0);
    EXPECT_EQ(d->matval[d->matbeg[1]], -4.0);
}

// The KKT point of a known optimum in the KKT problem's columns.
std::vector<double> kkt_point(const known_qp& k) {
    std::vector<double> z(2 * k.n + 3 * k.m, 0.0);
    for (int j = 0; j < k.n; ++j) {
        z[j] = k.x[j];
        z[k.n + 2 * k.m + j] = k.d[j];
    }
    for (int i = 0; i < k.m; ++i) {
        double ax = 0;
        for (int j = 0; j < k.n; ++j) ax += k.a[i][j] * k.x[j];
        const double sigma = k.rsense[i] == 'G' || k.rsense[i] == 'R' ? -1.0 : 1.0;
        z[k.n + i] = (k.b[i] - ax) / sigma;
        z[k.n + k.m + i] = k.pi[i];
        z[2 * k.n + 2 * k.m + i] = -sigma * k.pi[i];
    }
    return z;
}

// Largest relative violation of the rows and bounds of a (possibly
// scaled) KKT problem at the point z given in unscaled columns.
double kkt_violation(const zlmlp* kkt, const std::vector<double>& z) {
    const lp_data* d = kkt->data;
    std::vector<double> act(d->nrows, 0.0);
    double worst = 0;
    for (int j = 0; j < d->ncols; ++j) {
        const double v = d->colscale != nullptr ? z[j] * d->colscale[j] : z[j];
        if (d->lb[j] > -1e20) worst = std::max(worst, (d->lb[j] - v) / (1 + std::fabs(v)));
        if (d->ub[j] < 1e20) worst = std::max(worst, (v - d->ub[j]) / (1 + std::fabs(v)));
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) act[d->matind[p]] += d->matval[p] * v;
    }
    for (int r = 0; r < d->nrows; ++r) worst = std::max(worst, std::fabs(act[r] - d->rhs[r]) / (1 + std::fabs(d->rhs[r])));
    return worst;
}

TEST_F(qp_test, KktRowsHoldAtKnownOptimaScaledAndUnscaled) {
    for (int sense : {1, -1})
        for (unsigned seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " sense " << sense);
            const known_qp k(seed, sense);
            ASSERT_EQ(k.load(env_, lp_), 0);
            ASSERT_EQ(copy_dense(k.q), 0);
            // The point is feasible for the QP itself and its multipliers
            // have the signs of an optimum.
            for (int j = 0; j < k.n; ++j) {
                EXPECT_GE(k.x[j], k.lb[j]);
                EXPECT_LE(k.x[j], k.ub[j]);
                if (k.d[j] > 0) { EXPECT_EQ(k.x[j], k.lb[j]); }
                if (k.d[j] < 0) { EXPECT_EQ(k.x[j], k.ub[j]); }
            }
            ASSERT_EQ(qp_build_kkt(e(), p(), 0), 0);
            zlmlp* kkt = p()->q_obj->kkt;
            const std::vector<double> z = kkt_point(k);
            EXPECT_LT(kkt_violation(kkt, z), 1e-9);
            scale_problem(e(), kkt, kScaleEquilibrate);
            ASSERT_TRUE(lp_is_scaled(kkt));
            EXPECT_LT(kkt_violation(kkt, z), 1e-9);
            // Partners keep unit coefficients and marked x columns a unit
            // diagonal in their dual rows.
            const lp_data* d = kkt->data;
            const qp_kkt_info* info = kkt->kkt_info;
            for (int c = info->dual_col_first; c < d->ncols; ++c)
                EXPECT_NEAR(std::fabs(d->matval[d->matbeg[c]]), 1.0, 1e-12);
            for (int j = 0; j < k.n; ++j)
                for (std::int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
                    if (d->matind[q] == k.m + j) { EXPECT_NEAR(std::fabs(d->matval[q]), 1.0, 1e-12); }
        }
}

TEST_F(qp_test, KktScalingConstantFollowsTheDiagonalsAndDualRightHandSides) {
    // Marked diagonals 1 and dual right-hand sides from 0.5 to 1e5:
    // L = min(1e6, 1e5) exceeds 1e4 J, so L = 100 J = 100.
    const double obj[] = {0.5, 1e5}, lb[] = {-1, -1}, ub[] = {1, 1};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 0, 1, obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lb, ub, nullptr),
              0);
    ASSERT_EQ(copy_dense({{1, 0}, {0, 1}}), 0);
    ASSERT_EQ(qp_build_kkt(e(), p(), 0), 0);
    zlmlp* kkt = p()->q_obj->kkt;
    ASSERT_EQ(qp_scale_kkt(e(), kkt), 0);
    EXPECT_EQ(kkt->kkt_info->kkt_scale, 100.0);
    // A diagonal of 0.001 makes J <= 0.01 and L = 1.
    ASSERT_EQ(copy_dense({{1e-3, 0}, {0, 1}}), 0);
    ASSERT_EQ(qp_build_kkt(e(), p(), 0), 0);
    ASSERT_EQ(qp_scale_kkt(e(), p()->q_obj->kkt), 0);
    EXPECT_EQ(p()->q_obj->kkt->kkt_info->kkt_scale, 1.0);
}

TEST_F(qp_test, KktOfScaledQpUnscalesItAndCanBeWritten) {
    const known_qp k(7, 1);
    ASSERT_EQ(k.load(env_, lp_), 0);
    ASSERT_EQ(copy_dense(k.q), 0);
    const std::string file = testing::TempDir() + "qpkkt_out.lp";
    std::remove(file.c_str());
    ASSERT_EQ(param_set_str(e(), 4011, file.c_str()), 0);
    ASSERT_EQ(qp_build_kkt(e(), p(), 0), 0);
    ASSERT_EQ(param_set_str(e(), 4011, ""), 0);
    EXPECT_FALSE(lp_is_scaled(p()));
    std::FILE* f = std::fopen(file.c_str(), "r");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) std::fclose(f);
    std::remove(file.c_str());
}

TEST_F(qp_test, KktBuildOutOfMemoryLeavesNoKktProblem) {
    const known_qp k(3, 1);
    ASSERT_EQ(k.load(env_, lp_), 0);
    ASSERT_EQ(copy_dense(k.q), 0);
    mem_allocator* saved = e()->allocator;
    int rc = 1001;
    for (int left = 0; rc == 1001 && left < 200; ++left) {
        miptest::failing_allocator fail(saved, left);
        e()->allocator = &fail.ops;
        rc = qp_build_kkt(e(), p(), 0);
        e()->allocator = saved;
        if (rc != 0) {
            EXPECT_EQ(rc, 1001);
            EXPECT_EQ(p()->q_obj->kkt, nullptr);
        }
    }
    EXPECT_EQ(rc, 0);
    // Out of memory in the KKT scaling leaves the KKT problem unscaled.
    zlmlp* kkt = p()->q_obj->kkt;
    for (int left = 0; left < 3; ++left) {
        miptest::failing_allocator fail(saved, left);
        e()->allocator = &fail.ops;
        rc = qp_scale_kkt(e(), kkt);
        e()->allocator = saved;
        EXPECT_EQ(rc, 1001);
        EXPECT_EQ(kkt->data->rowscale_store, nullptr);
        EXPECT_EQ(kkt->data->colscale_store, nullptr);
    }
    EXPECT_EQ(qp_scale_kkt(e(), kkt), 0);
}

}  // namespace
}  // namespace zelmo
