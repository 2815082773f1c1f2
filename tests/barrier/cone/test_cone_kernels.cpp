// The cone barrier's kernels on a problem already in cone form (cones of
// one, three and five members beside linear columns and rows of each
// sense): the scaling against its defining properties at random interior
// points, the Jordan division against the product, the boundary step
// against the determinant, and the factored normal matrix against
// A W W A' formed in the test by applying W twice. Then the form check
// that keeps anything else away from the iteration, and the NaN guard.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "barrier/barrier.hpp"
#include "barrier/barrier_records.hpp"
#include "barrier/cone/cone.hpp"
#include "barrier/cone/cone_model.hpp"
#include "cholesky/cholesky.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

cone_model cone_form() {
    cone_model m;
    std::vector<int> sizes = {1, 3, 5};
    std::vector<int> cols;
    for (int size : sizes) {
        qc_row q;
        for (int i = 0; i < size; ++i) {
            const int j = m.add_col(0.1 * (i + 1), i == 0 ? 0.0 : -kInf, kInf);
            cols.push_back(j);
            q.qr.push_back(j);
            q.qc.push_back(j);
            q.qv.push_back(i == 0 ? -1.0 : 1.0);
        }
        m.qcs.push_back(q);
    }
    for (int i = 0; i < 4; ++i) cols.push_back(m.add_col(1.0, 0.0, kInf));
    const char senses[] = {'L', 'G', 'E', 'E', 'L', 'G'};
    for (int r = 0; r < 6; ++r) {
        std::vector<std::pair<int, double>> row;
        for (std::size_t k = 0; k < cols.size(); ++k)
            if ((k + static_cast<std::size_t>(r)) % 3 == 0 || k == static_cast<std::size_t>(r)) row.emplace_back(cols[k], 1.0 + 0.25 * static_cast<double>((k * 7 + r) % 5) - 0.5);
        m.add_row(row, senses[r], 1.0 + r);
    }
    return m;
}

// Two cones of three columns, each column in a row of its own, and one
// column outside the cones in every row: at BARCOLNZ 4 only that column is
// dense (a cone's head counts the union of its cone's rows, three here).
cone_model dense_outside_the_cones() {
    cone_model m;
    std::vector<int> cols;
    for (int k = 0; k < 2; ++k) {
        qc_row q;
        for (int i = 0; i < 3; ++i) {
            const int j = m.add_col(0.2 * (i + 1), i == 0 ? 0.0 : -kInf, kInf);
            cols.push_back(j);
            q.qr.push_back(j);
            q.qc.push_back(j);
            q.qv.push_back(i == 0 ? -1.0 : 1.0);
        }
        m.qcs.push_back(q);
    }
    const int wide = m.add_col(1.0, 0.0, kInf);
    const char senses[] = {'L', 'G', 'L', 'G', 'L', 'G'};
    for (int r = 0; r < 6; ++r) m.add_row({{cols[r], 1.0 + 0.5 * r}, {wide, 1.0 - 0.1 * r}}, senses[r], 1.0 + r);
    return m;
}

class ConeKernels : public ::testing::Test {
protected:
    void SetUp() override {
        e_.load(cone_form());
        env_ = reinterpret_cast<zlmenv*>(e_.env);
        lp_ = reinterpret_cast<zlmlp*>(e_.lp);
        make_work(false);
    }
    // The driver's set-up of the work; with dense, the columns at or above
    // BARCOLNZ are kept apart: border rows outside the cones, updates in
    // them.
    void make_work(bool dense) {
        int st = -1;
        work_ = bar_work_create(env_, lp_, &st);
        ASSERT_EQ(st, 0);
        barrier_state* s = work_->state;
        s->kind = 2;
        const int m = s->rows;
        ASSERT_EQ(bar_row_copy_alloc(env_, work_), 0);
        bar_row_copy_fill(s, clk_current(env_));
        if (dense) {
            ASSERT_EQ(socp_dense_columns(env_, work_), 0);
        }
        const bar_dense_split* d = work_->dense;
        const std::int64_t updates = d != nullptr ? 2 * d->apart_count : 0;
        const int order = d != nullptr && d->handling == 1 ? m + d->split_count : m;
        ASSERT_EQ(chol_create_factor(env_, &work_->factor, m, order, updates, 1), 0);
        ASSERT_EQ(ord_order_normal(env_, s, work_->factor, work_->dense), 0);
        ASSERT_EQ(chol_symbolic_normal(env_, work_, 0), 0);
        ASSERT_EQ(bar_point_create(env_, work_), 0);
        ASSERT_EQ(bar_iter_data_create(env_, work_, 1), 0);
        scratch_.assign(static_cast<std::size_t>(m) + 1, 0);
        chol_permute_normal_data(env_, s, work_->factor->perm, scratch_.data());
        bar_row_copy_fill(s, clk_current(env_));
        if (work_->dense != nullptr && work_->dense->handling == 1) {
            std::vector<std::int32_t> same(static_cast<std::size_t>(work_->factor->n) + 1);
            for (int k = 0; k < work_->factor->n; ++k) same[k] = k;
            chol_dense_rows(env_, s, work_->dense, same.data());
        }
        ASSERT_EQ(socp_cone_rows(env_, work_), 0);
        st_ = s;
        v_ = socp_vectors_of(work_->iter_data);
        nm_ = st_->cols + st_->rows;
    }
    void TearDown() override { free_work(); }
    void free_work() {
        if (work_ != nullptr) {
            chol_permute_normal_data(env_, work_->state, work_->factor->iperm, scratch_.data());
            bar_work_free(env_, &work_);
        }
    }
    // A random point inside every cone (and positive on linear entries, 0
    // at 'E' slacks) into out.
    void interior(std::vector<double>& out) {
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        out.assign(static_cast<std::size_t>(nm_), 0.0);
        for (int j = 0; j < nm_; ++j) out[j] = 0.5 + std::fabs(u(rng_));
        for (int i = 0; i < st_->rows; ++i)
            if (st_->sense[i] == 'E') out[st_->cols + i] = 0.0;
        for (int k = 0; k < st_->qccount; ++k) {
            double s = 0.0;
            for (std::int64_t q = st_->qcbeg[k] + 1; q < st_->qcbeg[k + 1]; ++q) {
                out[st_->qcind[q]] = 2.0 * u(rng_);
                s += out[st_->qcind[q]] * out[st_->qcind[q]];
            }
            out[st_->qcind[st_->qcbeg[k]]] = std::sqrt(s) + 0.1 + std::fabs(u(rng_));
        }
    }
    void random_vector(std::vector<double>& out) {
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        out.assign(static_cast<std::size_t>(nm_), 0.0);
        for (int j = 0; j < nm_; ++j) out[j] = u(rng_);
        for (int i = 0; i < st_->rows; ++i)
            if (st_->sense[i] == 'E') out[st_->cols + i] = 0.0;
    }
    // The scaling of two random interior points, composed twice.
    void random_scaling() {
        ASSERT_EQ(socp_reset_scaling(env_, work_, 0), 0);
        for (int round = 0; round < 2; ++round) {
            std::vector<double> a, b;
            interior(a);
            interior(b);
            std::copy(a.begin(), a.end(), v_.xt);
            std::copy(b.begin(), b.end(), v_.zt);
            ASSERT_EQ(socp_update_scaling(env_, work_), 0);
        }
    }
    // The factor solves M y = b with M = A W W A' formed in the test.
    void factored_matrix_matches();
    double dist(const std::vector<double>& a, const double* b) const {
        double w = 0.0;
        for (int j = 0; j < nm_; ++j) w = std::max(w, std::fabs(a[j] - b[j]));
        return w;
    }

    ConeEnv e_;
    zlmenv* env_ = nullptr;
    zlmlp* lp_ = nullptr;
    barrier_work* work_ = nullptr;
    barrier_state* st_ = nullptr;
    socp_vectors v_{};
    int nm_ = 0;
    std::vector<std::int32_t> scratch_;
    std::mt19937 rng_{20261230u};
};

TEST_F(ConeKernels, ScalingMapsTheStepToLambdaAndInvertsItself) {
    detclock* c = clk_current(env_);
    for (int trial = 0; trial < 20; ++trial) {
        ASSERT_EQ(socp_reset_scaling(env_, work_, 0), 0);
        std::vector<double> x, z, a, wa, back, wz(static_cast<std::size_t>(nm_)), wx(static_cast<std::size_t>(nm_));
        interior(x);
        interior(z);
        std::copy(x.begin(), x.end(), v_.xt);
        std::copy(z.begin(), z.end(), v_.zt);
        // From the identity the new W is the Nesterov-Todd scaling of
        // (x, z): W^-1 x = W z = lambda.
        ASSERT_EQ(socp_update_scaling(env_, work_), 0);
        socp_scale_div(st_, v_, x.data(), wx.data(), c);
        socp_scale_mul(st_, v_, z.data(), wz.data(), c);
        EXPECT_LT(dist(wx, v_.lambda), 1e-10);
        EXPECT_LT(dist(wz, v_.lambda), 1e-10);
        random_vector(a);
        wa.resize(static_cast<std::size_t>(nm_));
        back.resize(static_cast<std::size_t>(nm_));
        socp_scale_mul(st_, v_, a.data(), wa.data(), c);
        socp_scale_div(st_, v_, wa.data(), back.data(), c);
        EXPECT_LT(dist(a, back.data()), 1e-10);
    }
}

TEST_F(ConeKernels, JordanDivisionUndoesTheProduct) {
    detclock* c = clk_current(env_);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> lambda, r, u(static_cast<std::size_t>(nm_)), back(static_cast<std::size_t>(nm_));
        interior(lambda);
        random_vector(r);
        socp_jordan_div(st_, lambda.data(), r.data(), u.data(), c);
        socp_jordan_mul(st_, lambda.data(), u.data(), back.data(), c);
        EXPECT_LT(dist(r, back.data()), 1e-10);
    }
}

TEST_F(ConeKernels, BoundaryStepKeepsEveryConeAndIsTight) {
    detclock* c = clk_current(env_);
    const barrier_point* pt = work_->point;
    socp_scalars s;
    s.dtau = s.dkappa = 0.0;
    work_->point->tau = work_->point->kappa = 1.0;
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> lambda, dx, dz;
        interior(lambda);
        random_vector(dx);
        random_vector(dz);
        for (double& d : dx) d *= 4.0;
        std::copy(lambda.begin(), lambda.end(), v_.lambda);
        std::copy(dx.begin(), dx.end(), v_.dxt);
        std::copy(dz.begin(), dz.end(), v_.dzt);
        const double step = socp_max_step(st_, pt, v_, s, c);
        ASSERT_GT(step, 0.0);
        ASSERT_LE(step, 1.2);
        bool tight = step >= 1.2;
        for (const std::vector<double>* d : {&dx, &dz}) {
            for (int k = 0; k < st_->qccount; ++k) {
                const std::int32_t* mem = st_->qcind + st_->qcbeg[k];
                const std::int64_t len = st_->qcbeg[k + 1] - st_->qcbeg[k];
                auto det = [&](double t) {
                    double h = lambda[mem[0]] + t * (*d)[mem[0]], b = 0.0;
                    for (std::int64_t q = 1; q < len; ++q) b += std::pow(lambda[mem[q]] + t * (*d)[mem[q]], 2);
                    return std::make_pair(h, h * h - b);
                };
                const auto at = det(step);
                EXPECT_GE(at.first, 0.0);
                EXPECT_GE(at.second, -1e-9);
                if (det(step * 1.001).second < 0.0 || det(step * 1.001).first < 0.0) tight = true;
            }
            for (int j = 0; j < nm_; ++j) {
                const bool linear = j >= st_->cols ? st_->sense[j - st_->cols] != 'E' : v_.code[j] >= 0;
                if (!linear) continue;
                EXPECT_GE(lambda[j] + step * (*d)[j], -1e-12);
                if (lambda[j] + step * 1.001 * (*d)[j] < 0.0) tight = true;
            }
        }
        EXPECT_TRUE(tight) << step << " trial " << trial;
    }
}

// Also with dense columns kept apart: BARCOLNZ 5 takes the five-member
// cone (its head carries the cone's union of rows) and the columns over
// five rows or more, so the head's pair of updates, a member's own weight
// and an ordinary column's theta all fold in after the sparse factor.
TEST_F(ConeKernels, FactoredMatrixIsAWWATransposed) {
    // Per case: the model, BARCOLNZ (0: nothing kept apart), and whether
    // the cones' dense columns fold in by updates and the dense columns
    // outside the cones become the factor's border rows. With a cone
    // column kept apart every dense column folds in by updates.
    struct dense_case {
        const char* what;
        bool outside_only;
        int colnz;
        bool updates, border;
    } cases[] = {{"nothing apart", false, 0, false, false},
                 {"cone heads apart", false, 5, true, false},
                 {"cone members apart", false, 3, true, false},
                 {"both kinds apart", false, 2, true, false},
                 {"a column outside the cones in the border", true, 4, false, true}};
    for (const dense_case& c : cases) {
        SCOPED_TRACE(c.what);
        free_work();
        if (c.outside_only) {
            e_.load(dense_outside_the_cones());
            lp_ = reinterpret_cast<zlmlp*>(e_.lp);
        }
        ZLMsetintparam(e_.env, ZLM_PARAM_BARCOLNZ, c.colnz);
        make_work(c.colnz > 0);
        if (c.colnz > 0) {
            ASSERT_NE(work_->dense, nullptr);
            EXPECT_EQ(work_->dense->apart_count > 0, c.updates);
            EXPECT_EQ(work_->dense->split_count > 0, c.border);
            EXPECT_EQ(work_->factor->n, st_->rows + work_->dense->split_count);
            int heads = 0;
            for (int k = 0; k < st_->qccount; ++k) heads += work_->dense->mark[st_->qcind[st_->qcbeg[k]]] == 2;
            EXPECT_EQ(heads > 0, c.updates);
            // A border row stands for a column outside every cone.
            for (int t = 0; t < work_->dense->split_count; ++t)
                EXPECT_GE(work_->iter_data->col_map[work_->dense->split_list[t]], 0);
        }
        factored_matrix_matches();
    }
}

void ConeKernels::factored_matrix_matches() {
    detclock* c = clk_current(env_);
    random_scaling();
    ASSERT_EQ(socp_factor_weights(env_, work_), 0);
    ASSERT_EQ(bar_factor_normal(env_, work_), 0);
    if (work_->dense != nullptr) {
        EXPECT_EQ(work_->factor->pf_count > 0, work_->dense->apart_count > 0);
    }
    const int m = st_->rows;
    std::vector<double> b(static_cast<std::size_t>(m)), y(static_cast<std::size_t>(m)), t1(static_cast<std::size_t>(nm_)),
        t2(static_cast<std::size_t>(nm_)), my(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) b[i] = 1.0 + 0.5 * i - (i % 2);
    ASSERT_EQ(socp_factor_solve(env_, work_, y.data(), b.data()), 0);
    // M y with M = A W W A': W applied twice by the scaling kernel.
    ASSERT_EQ(bar_mat_trans_times(env_, work_, t1.data(), y.data()), 0);
    socp_scale_mul(st_, v_, t1.data(), t2.data(), c);
    socp_scale_mul(st_, v_, t2.data(), t1.data(), c);
    ASSERT_EQ(bar_mat_times(env_, work_, my.data(), t1.data()), 0);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(my[i], b[i], 1e-9 * (1.0 + std::fabs(b[i]))) << i;
}

// The normal matrix the factor's weights stand for, applied from its terms,
// equals A W W A' applied by the scaling kernel; and with a factor made for
// another scaling (a preconditioner only) marked poor, the conjugate-
// gradient refinement still returns the solution of the current matrix,
// with dxt = W A' dy - r1 so that A W dxt = r2.
TEST_F(ConeKernels, RefinementSolvesTheCurrentMatrixOnAStaleFactor) {
    detclock* c = clk_current(env_);
    const int m = st_->rows;
    auto apply = [&](const std::vector<double>& y) {
        std::vector<double> t1(static_cast<std::size_t>(nm_)), t2(static_cast<std::size_t>(nm_)), my(static_cast<std::size_t>(m));
        EXPECT_EQ(bar_mat_trans_times(env_, work_, t1.data(), y.data()), 0);
        socp_scale_mul(st_, v_, t1.data(), t2.data(), c);
        socp_scale_mul(st_, v_, t2.data(), t1.data(), c);
        EXPECT_EQ(bar_mat_times(env_, work_, my.data(), t1.data()), 0);
        return my;
    };
    random_scaling();
    ASSERT_EQ(socp_factor_weights(env_, work_), 0);
    ASSERT_EQ(bar_factor_normal(env_, work_), 0);
    // A new scaling, with the old factor kept.
    random_scaling();
    ASSERT_EQ(socp_factor_weights(env_, work_), 0);
    std::vector<double> u(static_cast<std::size_t>(m)), mu(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) u[i] = 0.3 * i - 1.0;
    socp_normal_product(work_, u.data(), mu.data(), c);
    const std::vector<double> want = apply(u);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(mu[i], want[i], 1e-12 * (1.0 + std::fabs(want[i]))) << i;

    work_->factor->pivot_ratio = 1e9;  // above the default growth bound
    std::vector<double> r1, r2(static_cast<std::size_t>(m)), dxt(static_cast<std::size_t>(nm_)), dy(static_cast<std::size_t>(m));
    random_vector(r1);
    for (int i = 0; i < m; ++i) r2[i] = 0.5 - 0.25 * i;
    ASSERT_EQ(socp_normal_solve(env_, work_, dxt.data(), dy.data(), r1.data(), r2.data()), 0);
    // The right-hand side A W r1 + r2, and M dy against it.
    std::vector<double> wr1(static_cast<std::size_t>(nm_)), rhs(static_cast<std::size_t>(m));
    socp_scale_mul(st_, v_, r1.data(), wr1.data(), c);
    ASSERT_EQ(bar_mat_times(env_, work_, rhs.data(), wr1.data()), 0);
    double scale = 0.0;
    for (int i = 0; i < m; ++i) {
        rhs[i] += r2[i];
        scale += std::fabs(rhs[i]);
    }
    const std::vector<double> got = apply(dy);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(got[i], rhs[i], 1e-10 * scale) << i;
    std::vector<double> wdx(static_cast<std::size_t>(nm_)), awdx(static_cast<std::size_t>(m));
    socp_scale_mul(st_, v_, dxt.data(), wdx.data(), c);
    ASSERT_EQ(bar_mat_times(env_, work_, awdx.data(), wdx.data()), 0);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(awdx[i], r2[i], 1e-10 * scale) << i;
}

TEST(ConeForm, AnythingButTheConeFormIsRefused) {
    struct form_case {
        const char* what;
        int change;
    } cases[] = {{"linear part", 0}, {"nonzero right-hand side", 1}, {"two heads", 2},
                 {"column in two cones", 3}, {"body member with a lower bound", 4},
                 {"linear column with an upper bound", 5}, {"the cone form itself", -1}};
    for (const form_case& fc : cases) {
        SCOPED_TRACE(fc.what);
        cone_model m = cone_form();
        switch (fc.change) {
            case 0: m.qcs[1].li = {9}; m.qcs[1].lv = {1.0}; break;
            case 1: m.qcs[1].rhs = 1.0; break;
            case 2: m.qcs[2].qv[1] = -1.0; break;
            case 3: m.qcs[2].qr[2] = m.qcs[2].qc[2] = m.qcs[1].qr[1]; break;
            case 4: m.lb[2] = 0.0; break;
            case 5: m.ub[10] = 4.0; break;
            default: break;
        }
        ConeEnv e;
        e.load(m);
        const int rc = socp_optimize(reinterpret_cast<zlmenv*>(e.env), reinterpret_cast<zlmlp*>(e.lp));
        if (fc.change < 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        } else {
            EXPECT_EQ(rc, ZLMERR_NOT_FOR_QCP);
        }
    }
}

TEST(ConeForm, NanObjectiveEndsAsNumericalTrouble) {
    ConeEnv e;
    e.load(cone_form());
    zlmlp* lp = reinterpret_cast<zlmlp*>(e.lp);
    lp->data->obj[10] = std::numeric_limits<double>::quiet_NaN();
    ASSERT_EQ(socp_optimize(reinterpret_cast<zlmenv*>(e.env), lp), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_NUM_BEST);
    EXPECT_LT(ZLMgetbaritcnt(e.env, e.lp), 5);
}

}  // namespace
}  // namespace zelmo::test
