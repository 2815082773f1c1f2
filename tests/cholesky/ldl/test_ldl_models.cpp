// The LDL' factor of the augmented systems of real models: every netlib LP
// and the maros-meszaros QPs up to a few thousand columns. With positive
// column entries that dominate Q and small negative row entries K is
// quasi-definite, so its inertia is (columns, rows, 0) whatever the rank of
// A; the small ones are also compared with a dense eigenvalue count, and
// every solve must reach a backward error below 1e-12.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cholesky/ldl/ldl_fixture.hpp"
#include "common/lp_test_util.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::ldltest {
namespace {

// Orders below this get the dense eigenvalue count.
constexpr int kDenseOrder = 400;

struct run_result {
    std::vector<int> perm;
    std::vector<double> x;
    ldl_inertia inertia{};
    double nnz = 0, flops = 0;
    std::int32_t nsuper = 0;
    std::uint64_t ticks = 0;
};

class LdlModels : public ldl_test {
protected:
    // Newton diagonal: columns 1 + (the absolute sum of their Q column) +
    // a spread, rows -1e-6 times a spread.
    void set_diagonal() {
        const lp_data* d = p()->data;
        const q_objective* o = p()->q_obj;
        for (int j = 0; j < d->ncols; ++j) {
            double s = 1.0 + 0.5 * (j % 5);
            if (o != nullptr && o->q != nullptr && j < o->q->ncols)
                for (std::int64_t t = o->q->beg[j]; t < o->q->beg[j] + o->q->cnt[j]; ++t) s += std::fabs(o->q->val[t]);
            newton_->diag[j] = s;
        }
        for (int i = 0; i < d->nrows; ++i) newton_->diag[d->ncols + i] = -1e-6 * (1 + i % 3);
    }

    run_result factor_and_solve() {
        run_result r;
        const lp_data* d = p()->data;
        const int n = d->ncols, m = d->nrows;
        qpbar_free_factor(e(), &f_);
        const std::uint64_t t0 = clk_count(clk_current(e()));
        EXPECT_EQ(qpbar_factor_create(e(), &f_, n + m), 0);
        EXPECT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
        EXPECT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
        EXPECT_EQ(qpbar_ldl_factor(e(), p(), newton_, f_, 1, kLdlKindAugmented), 0);
        r.perm.assign(f_->perm, f_->perm + n + m);
        r.nsuper = f_->nsuper;
        r.nnz = f_->factor_nonzeros;
        r.flops = f_->factor_flops;
        r.inertia = qpbar_ldl_inertia(f_);
        r.x = random_vector(n + m, 11);
        EXPECT_EQ(qpbar_ldl_solve(e(), f_, r.x.data()), 0);
        r.ticks = clk_count(clk_current(e())) - t0;
        return r;
    }

    // Reads, factors and checks one model.
    void check_model(const std::string& path, const std::string& name) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        const lp_data* d = p()->data;
        const int n = d->ncols, m = d->nrows;
        qpbar_records_free(e(), &point_, &newton_);
        ASSERT_EQ(qpbar_records_create(e(), n, m, &point_, &newton_), 0);
        ASSERT_EQ(qpbar_newton_build_rows(e(), p(), newton_), 0);
        set_diagonal();
        const run_result r = factor_and_solve();
        EXPECT_EQ(r.inertia.positive, n);
        EXPECT_EQ(r.inertia.negative, m);
        EXPECT_EQ(r.inertia.zero, 0);
        const sym_matrix k = augmented_matrix(true);
        EXPECT_LT(backward_error(k, r.x, random_vector(n + m, 11)), 1e-12);
        if (n + m <= kDenseOrder) {
            const ldl_inertia want = dense_inertia(k.dense(), 1e-13);
            EXPECT_EQ(r.inertia.positive, want.positive);
            EXPECT_EQ(r.inertia.negative, want.negative);
            EXPECT_EQ(r.inertia.zero, want.zero);
        }
    }
};

TEST_F(LdlModels, NetlibAugmentedSystems) {
    const std::vector<std::string> names = lptest::model_names("netlib", 0);
    if (names.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const std::string& name : names) check_model(lptest::netlib(name.c_str()), name);
}

TEST_F(LdlModels, MarosMeszarosAugmentedSystems) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/";
    std::vector<std::string> names = lptest::model_names("maros-meszaros", 3000);
    if (names.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    names.insert(names.begin(), "share2qp");
    for (const std::string& name : names) check_model(dir + name + ".mps.gz", name);
}

// An LP's augmented system with its columns eliminated first leaves the
// normal equations, which minimum degree orders poorly on dfl001 (as read,
// 1.39e9 flops; dissected 6.8e8; after presolve 1.14e9 against the 4.9e8
// of the normal equations' own ordering): the rows are dissected instead,
// and the factor of the reordered system is as sound as before. The
// columns still come first.
TEST_F(LdlModels, CostlyLpDissectsItsRows) {
    const std::string path = lptest::netlib("dfl001", "netlib-large");
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/netlib-large";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    const lp_data* d = p()->data;
    const int n = d->ncols, m = d->nrows;
    ASSERT_EQ(qpbar_records_create(e(), n, m, &point_, &newton_), 0);
    ASSERT_EQ(qpbar_newton_build_rows(e(), p(), newton_), 0);
    set_diagonal();
    const run_result r = factor_and_solve();
    EXPECT_LT(r.flops, 8e8);
    std::vector<int> seen(n + m, 0);
    for (int k = 0; k < n + m; ++k) {
        ASSERT_GE(r.perm[k], 0);
        ASSERT_LT(r.perm[k], n + m);
        ++seen[r.perm[k]];
        if (k < n) {
            EXPECT_LT(r.perm[k], n) << "position " << k;
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n + m);
    EXPECT_EQ(r.inertia.positive, n);
    EXPECT_EQ(r.inertia.negative, m);
    EXPECT_LT(backward_error(augmented_matrix(true), r.x, random_vector(n + m, 11)), 1e-12);
}

// Ordering, structure, factor and ticks repeat exactly, and do not depend
// on the thread count.
TEST_F(LdlModels, RepeatsForAnyThreadCount) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/share2qp.mps.gz";
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    const lp_data* d = p()->data;
    ASSERT_EQ(qpbar_records_create(e(), d->ncols, d->nrows, &point_, &newton_), 0);
    ASSERT_EQ(qpbar_newton_build_rows(e(), p(), newton_), 0);
    set_diagonal();
    std::vector<run_result> runs;
    for (int threads : {1, 8, 1, 8}) {
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads);
        runs.push_back(factor_and_solve());
    }
    for (std::size_t k = 1; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].perm, runs[0].perm);
        EXPECT_EQ(runs[k].nsuper, runs[0].nsuper);
        EXPECT_EQ(runs[k].nnz, runs[0].nnz);
        EXPECT_EQ(runs[k].flops, runs[0].flops);
        EXPECT_EQ(runs[k].x, runs[0].x);
        EXPECT_EQ(runs[k].ticks, runs[0].ticks);
    }
}

}  // namespace
}  // namespace zelmo::ldltest
