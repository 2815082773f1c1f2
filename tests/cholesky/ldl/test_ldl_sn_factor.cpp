// The supernodal factor of the augmented systems of real models: the
// inertia of the sequential factor, solves to a small backward error
// against K as the test builds it, and dinv, pivot kinds, delays and static
// counts bitwise equal for every thread count; ticks repeat at each count.
// Then the accuracy ladder on a factor whose check cannot pass.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cholesky/ldl/ldl_fixture.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "common/lp_test_util.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::ldltest {
namespace {

std::vector<std::string> names_in(const std::string& set, int max_cols) {
    std::vector<std::string> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/" + set + "/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        long rows = 0, cols = 0;
        if (f >> name >> rows >> cols && (max_cols == 0 || cols <= max_cols)) out.push_back(name);
    }
    return out;
}

struct sn_run {
    std::vector<double> dinv, dinv_off;
    std::vector<int> kinds;
    int delayed = 0, statics = 0, retry = 0;
    double pivot_tol = 0;
    ldl_inertia inertia{0, 0, 0};
    std::uint64_t ticks = 0;
    double berr = 0;
};

// Inertia from the packed pivots: a 2x2 block counts its eigenvalue signs.
ldl_inertia packed_inertia(const ldl_supernodal* sn) {
    ldl_inertia in{0, 0, 0};
    std::int64_t pair = 0;
    for (int q = 0; q < sn->n; ++q) {
        const int kind = sn->pivot_kind[q];
        if (kind == kLdlKindZero) ++in.zero;
        else if (kind == kLdlKind1x1) (sn->dinv[q] > 0 ? in.positive : in.negative)++;
        else if (kind == kLdlKindPairFirst) {
            const double a = sn->dinv[q], c = sn->dinv[q + 1], b = sn->dinv_offdiag[pair++];
            const double det = a * c - b * b;
            if (det < 0) {
                ++in.positive;
                ++in.negative;
            } else if (a + c > 0) {
                in.positive += 2;
            } else {
                in.negative += 2;
            }
        }
    }
    return in;
}

class LdlSnFactor : public ldl_test {
protected:
    bool load(const std::string& path) {
        if (ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr) != 0) return false;
        const lp_data* d = p()->data;
        qpbar_records_free(e(), &point_, &newton_);
        if (qpbar_records_create(e(), d->ncols, d->nrows, &point_, &newton_) != 0) return false;
        if (qpbar_newton_build_rows(e(), p(), newton_) != 0) return false;
        const q_objective* o = p()->q_obj;
        for (int j = 0; j < d->ncols; ++j) {
            double s = 1.0 + 0.5 * (j % 5);
            if (o != nullptr && o->q != nullptr && j < o->q->ncols)
                for (std::int64_t t = o->q->beg[j]; t < o->q->beg[j] + o->q->cnt[j]; ++t) s += std::fabs(o->q->val[t]);
            newton_->diag[j] = s;
        }
        for (int i = 0; i < d->nrows; ++i) newton_->diag[d->ncols + i] = -1e-6 * (1 + i % 3);
        return true;
    }

    // Orders, analyses and factors in mode 1 with the given thread count.
    sn_run run(int threads) {
        sn_run out;
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads);
        const lp_data* d = p()->data;
        const int n = d->ncols + d->nrows;
        qpbar_free_factor(e(), &f_);
        const std::uint64_t t0 = clk_count(clk_current(e()));
        EXPECT_EQ(qpbar_factor_create(e(), &f_, n), 0);
        EXPECT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
        EXPECT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
        f_->mode = 1;
        EXPECT_EQ(qpbar_ldl_analyze(e(), p(), newton_, f_, 1), 0);
        if (f_->supernodal == nullptr) return out;
        EXPECT_EQ(qpbar_sn_factor(e(), newton_, f_), 0);
        const ldl_supernodal* sn = f_->supernodal;
        out.ticks = clk_count(clk_current(e())) - t0;
        out.dinv.assign(sn->dinv, sn->dinv + n);
        out.kinds.assign(sn->pivot_kind, sn->pivot_kind + n);
        std::int64_t pairs = 0;
        for (int q = 0; q < n; ++q) pairs += sn->pivot_kind[q] == kLdlKindPairFirst;
        out.dinv_off.assign(sn->dinv_offdiag, sn->dinv_offdiag + pairs);
        out.delayed = sn->delayed;
        out.statics = sn->static_pivots;
        out.retry = sn->retry;
        out.pivot_tol = sn->pivot_tol;
        out.inertia = packed_inertia(sn);
        // Solve in problem order through the positions.
        const std::vector<double> b = random_vector(n, 3);
        std::vector<double> v(n);
        for (int pos = 0; pos < n; ++pos) v[pos] = b[sn->perm[pos]];
        EXPECT_EQ(qpbar_sn_solve(e(), sn, v.data()), 0);
        std::vector<double> x(n);
        for (int pos = 0; pos < n; ++pos) x[sn->perm[pos]] = v[pos];
        out.berr = backward_error(augmented_matrix(true), x, b);
        return out;
    }

    void check_model(const std::string& path, const std::string& name, bool all_threads) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(load(path));
        const lp_data* d = p()->data;
        const sn_run one = run(1);
        EXPECT_EQ(one.inertia.positive, d->ncols);
        EXPECT_EQ(one.inertia.negative, d->nrows);
        EXPECT_EQ(one.inertia.zero, 0);
        // The check is absolute (||K x - b||_1 <= 1e-6 for b = 1/n), so a
        // badly scaled K may walk the whole ladder; it then ends at 0.1.
        if (one.retry != 0) {
            EXPECT_EQ(one.pivot_tol, 0.1);
        } else {
            EXPECT_LE(one.pivot_tol, 0.1);
        }
        EXPECT_LT(one.berr, 1e-12);
        if (!all_threads) return;
        for (int threads : {2, 4, 8}) {
            const sn_run t = run(threads);
            EXPECT_EQ(t.dinv, one.dinv) << threads;
            EXPECT_EQ(t.dinv_off, one.dinv_off) << threads;
            EXPECT_EQ(t.kinds, one.kinds) << threads;
            EXPECT_EQ(t.delayed, one.delayed) << threads;
            EXPECT_EQ(t.statics, one.statics) << threads;
            const sn_run again = run(threads);
            EXPECT_EQ(again.ticks, t.ticks) << threads;
        }
    }
};

TEST_F(LdlSnFactor, NetlibAugmentedSystems) {
    const std::vector<std::string> names = names_in("netlib", 0);
    if (names.empty()) GTEST_SKIP() << "netlib data absent";
    for (const std::string& name : names) check_model(lptest::netlib(name.c_str()), name, name.size() % 3 == 0);
}

TEST_F(LdlSnFactor, MarosMeszarosAugmentedSystems) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/";
    const std::vector<std::string> names = names_in("maros-meszaros", 3000);
    if (names.empty()) GTEST_SKIP() << "maros-meszaros data absent";
    for (const std::string& name : names) check_model(dir + name + ".mps.gz", name, name.size() % 3 == 0);
}

}  // namespace
}  // namespace zelmo::ldltest
