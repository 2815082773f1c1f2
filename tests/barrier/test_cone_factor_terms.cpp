// The cone barrier's side of the factor layer on hand-made cone data: the
// pair of product-form terms of a cone's head and the shared weight of its
// member under weight mode 2, against the matrix they stand for; and the
// cone variant of the dense-column search, where a cone's head carries the
// union of its cone's rows.
#include <random>

#include "barrier/normal_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr int kRows = 6;
constexpr int kHead = kRows;        // the cone's head column
constexpr int kMember = kRows + 1;  // its other column

// Six singleton columns and two columns over every row, kept apart by
// BARCOLNZ = 6 in dense mode 3.
bar_lp_data two_dense_columns() {
    bar_lp_data p;
    for (int i = 0; i < kRows; ++i) p.cols.push_back({{i, 2.0 + 0.1 * i}});
    for (int c = 0; c < 2; ++c) {
        std::vector<std::pair<int, double>> dense;
        for (int i = 0; i < kRows; ++i) dense.emplace_back(i, 1.0 + i + 0.5 * c * (i % 2));
        p.cols.push_back(dense);
    }
    p.lb.assign(p.cols.size(), 0.0);
    p.ub.assign(p.cols.size(), 1e20);
    p.sense.assign(kRows, 'L');
    p.rhs.assign(kRows, 1.0);
    return p;
}

class ConeFactorTerms : public NormalFactorTest {};

TEST_F(ConeFactorTerms, PairAndSharedWeightMatchTheirMatrix) {
    load(two_dense_columns());
    ZLMsetintparam(env_, ZLM_PARAM_BARCOLNZ, kRows);
    build(3, 1, 1);
    ASSERT_NE(work_->dense, nullptr);
    ASSERT_EQ(work_->dense->apart_count, 2);
    barrier_state* st = work_->state;
    barrier_iter_data* it = work_->iter_data;
    cholesky_factor* f = work_->factor;
    const int cols = st->cols;
    st->kind = 2;
    // Column map: ordinary singletons, the head ~head, the member -1-head.
    it->col_map = mem_env_alloc_array<std::int32_t>(env(), cols);
    it->col_weight = mem_env_alloc_array<double>(env(), cols);
    it->shared_weight = mem_env_alloc_array<double>(env(), cols);
    it->cone8 = mem_env_alloc_array<double>(env(), cols);
    ASSERT_TRUE(it->col_map && it->col_weight && it->shared_weight && it->cone8);
    for (int j = 0; j < cols; ++j) {
        it->col_map[j] = j < kRows ? 0 : -1 - kHead;
        it->col_weight[j] = 7.0;  // must not enter: the singletons take theta
        it->shared_weight[j] = 0.0;
        it->cone8[j] = 0.0;
    }
    const double shared = 0.75, head_scale = 0.3;
    it->shared_weight[kHead] = shared;
    it->cone8[kHead] = head_scale;
    // The head's own vector: 1.5 a_h plus a term on the third row (rows in
    // the data's order, which is the factor's here).
    std::vector<double> u(kRows, 0.0);
    for (std::int64_t q = st->matbeg[kHead]; q < st->matend[kHead]; ++q) u[st->matind[q]] = 1.5 * st->matval[q];
    u[f->iperm[2]] += 0.5;
    auto* pv = static_cast<bar_pair_vectors*>(mem_env_calloc(env(), 1, sizeof(bar_pair_vectors)));
    ASSERT_NE(pv, nullptr);
    it->pair_vectors = pv;
    pv->cols = cols;
    pv->count = static_cast<std::int32_t*>(mem_env_calloc(env(), static_cast<std::uint64_t>(cols), sizeof(std::int32_t)));
    pv->rows = static_cast<std::int32_t**>(mem_env_calloc(env(), static_cast<std::uint64_t>(cols), sizeof(std::int32_t*)));
    pv->vals = static_cast<double**>(mem_env_calloc(env(), static_cast<std::uint64_t>(cols), sizeof(double*)));
    ASSERT_TRUE(pv->count && pv->rows && pv->vals);
    pv->count[kHead] = kRows;
    pv->rows[kHead] = mem_env_alloc_array<std::int32_t>(env(), kRows);
    pv->vals[kHead] = mem_env_alloc_array<double>(env(), kRows);
    for (int i = 0; i < kRows; ++i) {
        pv->rows[kHead][i] = i;
        pv->vals[kHead][i] = u[i];
    }

    ASSERT_EQ(bar_factor_normal(env(), work_), 0);
    EXPECT_EQ(f->pf_count, 3);  // the head's pair, then the member
    const std::vector<double> b{1.0, -2.0, 0.5, 3.0, -1.0, 2.5};
    std::vector<double> y(kRows);
    ASSERT_EQ(bar_factor_solve(env(), work_, y.data(), b.data()), 0);

    // The matrix the terms stand for, applied to y: singletons by theta,
    // rows by theta, u u' - cone8 a_h a_h' + shared a_m a_m'.
    const double* theta = it->theta;
    std::vector<double> my(kRows, 0.0);
    auto add_column = [&](int j, double w) {
        double dot = 0.0;
        for (std::int64_t q = st->matbeg[j]; q < st->matend[j]; ++q) dot += st->matval[q] * y[st->matind[q]];
        for (std::int64_t q = st->matbeg[j]; q < st->matend[j]; ++q) my[st->matind[q]] += w * st->matval[q] * dot;
    };
    for (int i = 0; i < kRows; ++i) my[i] = theta[cols + i] * y[i];
    for (int j = 0; j < kRows; ++j) add_column(j, theta[j]);
    add_column(kHead, -head_scale);
    add_column(kMember, shared);
    double uy = 0.0;
    for (int i = 0; i < kRows; ++i) uy += u[i] * y[i];
    for (int i = 0; i < kRows; ++i) my[i] += u[i] * uy;
    for (int i = 0; i < kRows; ++i) EXPECT_NEAR(my[i], b[i], 1e-12 * 10.0) << i;
}

TEST_F(ConeFactorTerms, PairWithoutItsVectorsIsRefused) {
    load(two_dense_columns());
    ZLMsetintparam(env_, ZLM_PARAM_BARCOLNZ, kRows);
    build(3, 1, 1);
    EXPECT_EQ(chol_pf_update_pair(env(), work_, kHead), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(work_->factor->pf_count, 0);
}

// A cone of three columns of two rows each over six rows, and one ordinary
// column over four: with BARCOLNZ 4 the head's union of six rows makes it
// dense while its members (two rows) are not; the ordinary column is
// appended in mode 1 and folds in by an update in mode 3.
TEST_F(ConeFactorTerms, ConeSearchCountsTheHeadsUnion) {
    bar_lp_data p;
    p.cols = {{{0, 1.0}, {1, 1.0}}, {{2, 1.0}, {3, 1.0}}, {{4, 1.0}, {5, 1.0}},
              {{0, 1.0}, {2, 1.0}, {4, 1.0}, {5, 1.0}}, {{1, 1.0}}};
    p.lb.assign(p.cols.size(), 0.0);
    p.ub.assign(p.cols.size(), 1e20);
    p.sense.assign(6, 'L');
    p.rhs.assign(6, 1.0);
    load(p);
    ZLMsetintparam(env_, ZLM_PARAM_BARCOLNZ, 4);
    ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 1);
    std::string out;
    capture_results(&out);
    struct mode_case {
        int mode;
        std::vector<int> mark;
        int appended, updates;
    } cases[] = {
        {1, {2, 0, 0, 1, 0}, 1, 1},
        {3, {2, 0, 0, 2, 0}, 0, 2},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.mode);
        release();
        work_ = make_work();
        ASSERT_NE(work_, nullptr);
        barrier_state* st = work_->state;
        st->qccount = 1;
        st->qcbeg = mem_env_alloc_array<std::int64_t>(env(), 2);
        st->qcind = mem_env_alloc_array<std::int32_t>(env(), 3);
        ASSERT_TRUE(st->qcbeg && st->qcind);
        st->qcbeg[0] = 0;
        st->qcbeg[1] = 3;
        for (int k = 0; k < 3; ++k) st->qcind[k] = k;
        ZLMsetintparam(env_, kDenseModeParam, c.mode);
        out.clear();
        ASSERT_EQ(bar_find_dense_columns_cone(env(), work_), 0);
        const bar_dense_split* d = work_->dense;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(std::vector<int>(d->mark, d->mark + 5), c.mark);
        EXPECT_EQ(d->split_count, c.appended);
        EXPECT_EQ(d->apart_count, c.updates);
        EXPECT_NE(out.find("***NOTE: Found 2 dense columns."), std::string::npos) << out;
        if (c.updates > 0) {
            EXPECT_EQ(d->apart_list[0], 0);
        }
    }
}

}  // namespace
}  // namespace zelmo::test
