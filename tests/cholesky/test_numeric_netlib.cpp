// The numeric factorization of [A S]·Θ·[A S]' on every shared netlib model
// (no presolve, Θ fixed at 1 + (j mod 7)): ordered, analysed and factored
// at 1, 2, 4 and 8 threads in both scheduling modes, L·D·L' checked
// against the matrix the test assembles from the public API, each thread
// count repeating its values, statistics and ticks, and the pivots equal to
// the squared diagonal of LAPACK's dense factor where that one exists.
#include <algorithm>
#include <cctype>
#include <string>
#include <cmath>
#include <vector>

#include "barrier/barrier_fixture.hpp"
#include "cholesky/blas_calls.hpp"
#include "cholesky/cholesky.hpp"
#include "cholesky/numeric.hpp"
#include "common/lp_test_util.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/task_group.hpp"

namespace zelmo::test {
namespace {

constexpr int kScheduling = 3036;
// Dense references only below this order.
constexpr int kDenseLimit = 2500;

struct run_record {
    int status = -1;
    std::vector<double> values, diag;
    std::uint64_t ticks = 0;
    int neg = 0, dropped = 0;
    double min_pivot = 0, ratio = 0;
    bool same_factor(const run_record& o) const {
        return status == o.status && values == o.values && diag == o.diag && neg == o.neg &&
               dropped == o.dropped && min_pivot == o.min_pivot && ratio == o.ratio;
    }
};

class CholNumericNetlib : public BarrierTest {
protected:
    // The lower triangle of the permuted matrix, column by column, from the
    // columns the public API gives, with the working columns' range
    // entries and the slack scaling of 'L' and 'G' rows.
    struct model {
        int m = 0, cols = 0;
        std::vector<std::vector<std::pair<int, double>>> col;  // working columns
        std::vector<std::vector<std::pair<int, double>>> row;  // (column, value) per row
        std::vector<double> theta;                             // cols + m, rows by original index
    };

    model read_model() {
        model d;
        const int n = ZLMgetnumcols(env_, lp_);
        d.m = ZLMgetnumrows(env_, lp_);
        const int nz = ZLMgetnumnz(env_, lp_);
        std::vector<int> beg(n + 1), ind(nz);
        std::vector<double> val(nz);
        std::vector<char> sense(d.m);
        int got = 0, surplus = 0;
        EXPECT_EQ(ZLMgetcols(env_, lp_, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, n - 1), 0);
        beg[n] = got;
        EXPECT_EQ(ZLMgetsense(env_, lp_, sense.data(), 0, d.m - 1), 0);
        d.col.resize(n);
        for (int j = 0; j < n; ++j)
            for (int p = beg[j]; p < beg[j + 1]; ++p) d.col[j].emplace_back(ind[p], val[p]);
        for (int i = 0; i < d.m; ++i)
            if (sense[i] == 'R') d.col.push_back({{i, -1.0}});
        d.cols = static_cast<int>(d.col.size());
        d.theta.resize(d.cols + d.m);
        for (int j = 0; j < d.cols + d.m; ++j) d.theta[j] = 1.0 + (j % 7);
        for (int i = 0; i < d.m; ++i)
            if (sense[i] == 'E' || sense[i] == 'R') d.theta[d.cols + i] = 0.0;
        d.row.resize(d.m);
        for (int j = 0; j < d.cols; ++j)
            for (auto [i, v] : d.col[j]) d.row[i].emplace_back(j, v);
        return d;
    }

    // Column q (factor order) of the permuted lower triangle added into
    // dense v; positions met are marked and listed in touched.
    static void matrix_column(const model& d, const cholesky_factor* f, int q, std::vector<double>& v,
                              std::vector<char>& seen, std::vector<int>& touched) {
        const int r = f->perm[q];
        auto add = [&](int p, double x) {
            if (!seen[p]) {
                seen[p] = 1;
                touched.push_back(p);
            }
            v[p] += x;
        };
        add(q, d.theta[d.cols + r]);
        for (auto [c, a] : d.row[r])
            for (auto [i, b] : d.col[c]) {
                const int p = f->iperm[i];
                if (p >= q) add(p, d.theta[c] * a * b);
            }
    }

    // Largest error of L·D·L' over the kept columns, each entry measured
    // against the larger of its column's largest matrix entry and the sum
    // |L|·|D|·|L'| the entry is formed from.
    static double residual(const model& d, const cholesky_factor* f) {
        const int n = f->n;
        const chol_thread_rec* rec = f->numeric;
        // Row structure of L: for each row the columns holding it.
        std::vector<std::vector<std::pair<int, double>>> lrow(n);
        std::vector<std::vector<std::pair<int, double>>> lcol(n);
        std::vector<std::int32_t> rows(n);
        std::vector<double> vals(n);
        for (int k = 0; k < n; ++k) {
            int cnt = 0;
            chol_get_column(rec, k, &cnt, rows.data(), vals.data(), clk_dummy_counter());
            lcol[k].emplace_back(k, 1.0);
            for (int x = 1; x < cnt; ++x) {
                lcol[k].emplace_back(rows[x], vals[x]);
                lrow[rows[x]].emplace_back(k, vals[x]);
            }
        }
        std::vector<double> v(n, 0.0), acc(n, 0.0), mag(n, 0.0);
        std::vector<char> seen(n, 0);
        std::vector<int> touched;
        double worst = 0.0;
        for (int q = 0; q < n; ++q) {
            if (f->diag[q] == 0.0) continue;
            touched.clear();
            matrix_column(d, f, q, v, seen, touched);
            lrow[q].emplace_back(q, 1.0);
            for (auto [k, lqk] : lrow[q]) {
                const double dk = f->diag[k];
                for (auto [i, lik] : lcol[k]) {
                    if (i < q) continue;
                    acc[i] += lik * dk * lqk;
                    mag[i] += std::fabs(lik * dk * lqk);
                    if (!seen[i]) {
                        seen[i] = 1;
                        touched.push_back(i);
                    }
                }
            }
            lrow[q].pop_back();
            double colmax = 0.0;
            for (int i : touched) colmax = std::max(colmax, std::fabs(v[i]));
            for (int i : touched) {
                const double scale = std::max({colmax, mag[i], 1e-300});
                worst = std::max(worst, std::fabs(acc[i] - v[i]) / scale);
                v[i] = acc[i] = mag[i] = 0.0;
                seen[i] = 0;
            }
        }
        return worst;
    }

    static run_record factor_run(zlmenv* env, barrier_work* w) {
        cholesky_factor* f = w->factor;
        chol_factor_ctx ctx{w, f, nullptr, 1.0, nullptr, nullptr};
        f->pivot_ratio = 1.0;
        f->min_pivot = 1e75;
        f->neg_pivots = 0;
        f->dropped_pivots = 0;
        struct call {
            chol_factor_ctx* ctx;
            int status;
            std::uint64_t ticks;
        } c{&ctx, -1, 0};
        auto body = [](zlmenv* e, void* p) {
            auto* a = static_cast<call*>(p);
            detclock* counter = clk_current(e);
            const std::uint64_t before = clk_count(counter);
            a->status = chol_factorize(a->ctx, counter);
            a->ticks = clk_count(counter) - before;
            return 0;
        };
        const int threads = f->numeric[0].threads;
        if (threads == 1) {
            body(env, &c);
        } else {
            int result = -1;
            EXPECT_EQ(thr_env_run_own_team(env, body, &c, threads, 1, &result), 0);
        }
        run_record r;
        r.status = c.status;
        r.values.assign(f->values, f->values + f->nnz);
        r.diag.assign(f->diag, f->diag + f->n);
        r.ticks = c.ticks;
        r.neg = f->neg_pivots;
        r.dropped = f->dropped_pivots;
        r.min_pivot = f->min_pivot;
        r.ratio = f->pivot_ratio;
        return r;
    }

    void check_model() {
        const model d = read_model();
        barrier_work* w = make_work();
        ASSERT_NE(w, nullptr);
        barrier_state* st = w->state;
        ASSERT_EQ(st->cols, d.cols);
        const int m = d.m;
        ASSERT_EQ(bar_row_copy_alloc(env(), w), 0);
        bar_row_copy_fill(st, clk_current(env()));
        chol_free_factor(env(), &w->factor);
        // Room for every thread count tried, and for the one the work record
        // chose, which the analysis sets the factor up for.
        const int room = st->threads != kBarThreadsUnset && st->threads > 8 ? st->threads : 8;
        ASSERT_EQ(chol_create_factor(env(), &w->factor, m, m, 0, room), 0);
        ASSERT_EQ(ord_order_normal(env(), st, w->factor, nullptr), 0);
        ASSERT_EQ(chol_symbolic_normal(env(), w, 0), 0);
        cholesky_factor* f = w->factor;
        ASSERT_NE(f->numeric, nullptr);
        // The matrix data into the factor's order, and Θ with it.
        std::vector<std::int32_t> scratch(m);
        chol_permute_normal_data(env(), st, f->perm, scratch.data());
        bar_row_copy_fill(st, clk_current(env()));
        ASSERT_EQ(bar_iter_data_create(env(), w, 0), 0);
        double* theta = w->iter_data->theta;
        for (int j = 0; j < d.cols; ++j) theta[j] = d.theta[j];
        for (int k = 0; k < m; ++k) theta[d.cols + k] = d.theta[d.cols + f->perm[k]];

        bool dense_checked = false;
        for (int threads : {1, 2, 4, 8}) {
            chol_free_numeric(env(), f);
            ASSERT_EQ(chol_factor_numeric(env(), st, f, nullptr, threads), 0);
            run_record first;
            for (int mode : {1, 2}) {
                if (threads == 1 && mode == 2) continue;
                SCOPED_TRACE(::testing::Message() << "T " << threads << " mode " << mode);
                ZLMsetintparam(env_, kScheduling, mode);
                const run_record a = factor_run(env(), w);
                ASSERT_EQ(a.status, 0);
                const run_record b = factor_run(env(), w);
                EXPECT_TRUE(a.same_factor(b));
                EXPECT_EQ(a.ticks, b.ticks);
                if (mode == 1) {
                    first = a;
                    // The check costs a factorization of its own: on the one
                    // model whose factor is dense (fit2p keeps its long
                    // columns) it runs at one and at eight threads only.
                    if (f->flops < 5e9 || threads == 1 || threads == 8) {
                        EXPECT_LT(residual(d, f), 1e-10);
                    }
                    EXPECT_EQ(a.dropped, std::count(a.diag.begin(), a.diag.end(), 0.0));
                } else {
                    // The schedule changes who computes a panel, never how.
                    EXPECT_TRUE(a.same_factor(first));
                }
                if (HasFailure()) return;
            }
            if (!dense_checked && first.dropped == 0 && m <= kDenseLimit) {
                dense_checked = true;
                std::vector<double> a(static_cast<std::size_t>(m) * m, 0.0), v(m, 0.0);
                std::vector<char> seen(m, 0);
                std::vector<int> touched;
                for (int q = 0; q < m; ++q) {
                    touched.clear();
                    matrix_column(d, f, q, v, seen, touched);
                    for (int i : touched) {
                        a[static_cast<std::size_t>(q) * m + i] = v[i];
                        v[i] = 0.0;
                        seen[i] = 0;
                    }
                }
                if (chol_blas_potrf_lower(m, a.data(), m) == 0) {
                    // A pivot that comes out of cancellation (a small pivot of
                    // a large diagonal: boeing1 has 20 from 3.8e8) carries
                    // the rounding of that diagonal in both factors, a few
                    // units in its last place; beyond it, 1e-8 relative.
                    for (int k = 0; k < m; ++k) {
                        const double l = a[static_cast<std::size_t>(k) * m + k];
                        EXPECT_NEAR(f->diag[k], l * l, 1e-8 * l * l + 1e-14 * std::fabs(f->diag_ref[k]))
                            << "pivot " << k;
                    }
                }
            }
        }
    }

    void check_set(const char* set) {
        const auto models = lptest::known_optima(set);
        if (models.empty()) GTEST_SKIP() << "needs ../shared/data/" << set;
        for (const auto& [name, value] : models) {
            SCOPED_TRACE(name);
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name.c_str(), set).c_str(), nullptr), 0);
            check_model();
            if (HasFatalFailure() || HasFailure()) return;
        }
    }
};

TEST_F(CholNumericNetlib, EveryModel) { check_set("netlib"); }

// One test per large model, so that the slow ones (fit2p keeps its long
// columns: a dense factor of order 3000) run beside the others.
class CholNumericNetlibLarge : public CholNumericNetlib, public ::testing::WithParamInterface<std::string> {};

TEST_P(CholNumericNetlibLarge, Model) {
    const std::string& name = GetParam();
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name.c_str(), "netlib-large").c_str(), nullptr), 0);
    check_model();
}

std::vector<std::string> large_models() {
    std::vector<std::string> names;
    for (const auto& [name, value] : lptest::known_optima("netlib-large")) names.push_back(name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Netlib, CholNumericNetlibLarge, ::testing::ValuesIn(large_models()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string s = info.param;
                             for (char& c : s)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return s;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CholNumericNetlibLarge);

}  // namespace
}  // namespace zelmo::test
