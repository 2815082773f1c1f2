// What the LDL' tests share: an environment with a quiet problem, a
// symmetric matrix kept by the test in its own sparse form (independent of
// the factor's assembly), a dense eigenvalue count by Jacobi rotations, and
// the backward error of a solve.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "barrier/augmented/augmented.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::ldltest {

// An allocator whose first `left` requests pass, safe on several threads.
struct counted_failures {
    mem_allocator ops{};
    mem_allocator* base;
    std::atomic<long> left;
    static counted_failures* of(mem_allocator* a) { return reinterpret_cast<counted_failures*>(a); }
    static bool take(mem_allocator* a) { return of(a)->left.fetch_sub(1, std::memory_order_relaxed) > 0; }
    counted_failures(mem_allocator* b, long n) : base(b), left(n) {
        ops.self = &ops;
        ops.malloc = [](mem_allocator* a, std::uint64_t s) { return take(a) ? of(a)->base->malloc(of(a)->base, s) : nullptr; };
        ops.calloc = [](mem_allocator* a, std::uint64_t n, std::uint64_t s) {
            return take(a) ? of(a)->base->calloc(of(a)->base, n, s) : nullptr;
        };
        ops.memalign = [](mem_allocator* a, std::uint64_t al, std::uint64_t s) {
            return take(a) ? of(a)->base->memalign(of(a)->base, al, s) : nullptr;
        };
        ops.realloc = [](mem_allocator* a, void* p, std::uint64_t s) {
            return take(a) ? of(a)->base->realloc(of(a)->base, p, s) : nullptr;
        };
        ops.free = [](mem_allocator* a, void* p) { of(a)->base->free(of(a)->base, p); };
    }
};

// A symmetric matrix by rows: row i -> (column, value), both triangles.
struct sym_matrix {
    int n = 0;
    std::vector<std::map<int, double>> rows;
    explicit sym_matrix(int order = 0) : n(order), rows(static_cast<std::size_t>(order)) {}
    void add(int i, int j, double v) {
        rows[i][j] += v;
        if (i != j) rows[j][i] += v;
    }
    std::vector<double> times(const std::vector<double>& x) const {
        std::vector<double> y(static_cast<std::size_t>(n), 0.0);
        for (int i = 0; i < n; ++i)
            for (auto [j, v] : rows[i]) y[i] += v * x[j];
        return y;
    }
    double norm_inf() const {
        double m = 0;
        for (const auto& r : rows) {
            double s = 0;
            for (auto [j, v] : r) s += std::fabs(v);
            m = std::max(m, s);
        }
        return m;
    }
    std::vector<std::vector<double>> dense() const {
        std::vector<std::vector<double>> d(n, std::vector<double>(n, 0.0));
        for (int i = 0; i < n; ++i)
            for (auto [j, v] : rows[i]) d[i][j] = v;
        return d;
    }
};

inline double max_abs(const std::vector<double>& v) {
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// ||Kx - b|| / (||K|| ||x|| + ||b||), infinity norms.
inline double backward_error(const sym_matrix& k, const std::vector<double>& x, const std::vector<double>& b) {
    std::vector<double> r = k.times(x);
    for (int i = 0; i < k.n; ++i) r[i] -= b[i];
    return max_abs(r) / (k.norm_inf() * max_abs(x) + max_abs(b));
}

// Counts of positive, negative and zero eigenvalues of a dense symmetric
// matrix by cyclic Jacobi rotations; |lambda| <= tol * ||A|| counts as 0.
inline ldl_inertia dense_inertia(std::vector<std::vector<double>> a, double tol = 1e-10) {
    const int n = static_cast<int>(a.size());
    double scale = 0;
    for (const auto& r : a)
        for (double v : r) scale = std::max(scale, std::fabs(v));
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) off += a[i][j] * a[i][j];
        if (off <= 1e-30 * scale * scale) break;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                if (std::fabs(a[p][q]) < 1e-300) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < n; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
            }
    }
    ldl_inertia in{0, 0, 0};
    for (int i = 0; i < n; ++i) {
        if (std::fabs(a[i][i]) <= tol * scale) ++in.zero;
        else if (a[i][i] > 0) ++in.positive;
        else ++in.negative;
    }
    return in;
}

inline std::vector<double> random_vector(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = u(gen);
    return v;
}

// An environment with the displays off and an empty problem.
class ldl_test : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
        lp_ = ZLMcreateprob(env_, &st, "ldl");
        ASSERT_EQ(st, 0);
    }
    void TearDown() override {
        qpbar_free_factor(e(), &f_);
        qpbar_records_free(e(), &point_, &newton_);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    zlmenv* e() const { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* p() const { return reinterpret_cast<zlmlp*>(lp_); }

    // Runs body() with the calling thread as member 0 of a deterministic
    // team of `members` threads (on the calling thread alone for one), as
    // the barrier runs on its team.
    template <class Body>
    void on_team(int members, Body&& body) {
        if (members <= 1) {
            body();
            return;
        }
        using body_t = std::remove_reference_t<Body>;
        struct call_rec {
            body_t* body;
        } call{&body};
        auto run = [](zlmenv*, void* arg) -> int {
            (*static_cast<call_rec*>(arg)->body)();
            return 0;
        };
        int result = -1;
        ASSERT_EQ(thr_env_run_own_team(e(), run, &call, members, 1, &result), 0);
        EXPECT_EQ(result, 0);
    }

    // Reads a model and builds its Newton records with a quasi-definite
    // diagonal: columns 1 + a spread + their absolute Q column sum, rows
    // -1e-6 times a spread.
    bool load_quasidefinite(const std::string& path) {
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

    // Q of n columns (no rows) from a dense symmetric matrix.
    void load_q(const std::vector<std::vector<double>>& q) {
        const int n = static_cast<int>(q.size());
        std::vector<double> lb(n, -10), ub(n, 10);
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, nullptr, lb.data(), ub.data(), nullptr, nullptr), 0);
        std::vector<std::int64_t> beg(n);
        std::vector<int> cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<std::int64_t>(ind.size());
            for (int i = 0; i < n; ++i)
                if (q[i][j] != 0) {
                    ind.push_back(i);
                    val.push_back(q[i][j]);
                }
            cnt[j] = static_cast<int>(ind.size() - beg[j]);
        }
        ASSERT_EQ(qp_copy_quad(e(), p(), beg.data(), cnt.data(), ind.data(), val.data()), 0);
    }

    // The records of an augmented system of the loaded problem with the
    // row-wise copy of A and the Newton diagonal: col_diag for columns,
    // row_diag for rows.
    void make_newton(double (*col_diag)(int), double (*row_diag)(int)) {
        const lp_data* d = p()->data;
        ASSERT_EQ(qpbar_records_create(e(), d->ncols, d->nrows, &point_, &newton_), 0);
        ASSERT_EQ(qpbar_newton_build_rows(e(), p(), newton_), 0);
        for (int j = 0; j < d->ncols; ++j) newton_->diag[j] = col_diag(j);
        for (int i = 0; i < d->nrows; ++i) newton_->diag[d->ncols + i] = row_diag(i);
    }

    // K = [D - s*Q, A'; A, D] as the test reads it from the records.
    sym_matrix augmented_matrix(bool include_q) const {
        const lp_data* d = p()->data;
        const int n = d->ncols, m = d->nrows;
        sym_matrix k(n + m);
        for (int j = 0; j < n + m; ++j) k.rows[j][j] += newton_->diag[j];
        for (int j = 0; j < n; ++j)
            for (std::int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
                k.add(n + d->matind[q], j, d->matval[q]);
        const q_objective* o = p()->q_obj;
        if (include_q && o != nullptr && o->q != nullptr) {
            const q_matrix* q = o->q;
            for (int j = 0; j < std::min(q->ncols, n); ++j)
                for (std::int64_t t = q->beg[j]; t < q->beg[j] + q->cnt[j]; ++t)
                    k.rows[q->ind[t]][j] -= d->objsense * q->val[t];
        }
        return k;
    }

    // The results channel writes into *out only.
    void capture_results(std::string* out) {
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
        ZLMdisconnectchannel(env_, results);
        ASSERT_EQ(ZLMaddfuncdest(env_, results, out,
                                 [](void* h, const char* text) { *static_cast<std::string*>(h) += text; }),
                  0);
    }

    // Factors s*Q of the loaded problem in the given elimination order
    // (the ordering left out, so a case can force the structure it needs).
    void factor_q_in_order(const std::vector<int>& perm) {
        const q_matrix* q = p()->q_obj->q;
        ASSERT_EQ(q->nnz_cols, static_cast<int>(perm.size()));
        for (int t = 0; t < q->nnz_cols; ++t) ASSERT_EQ(q->col_list[t], t);
        ASSERT_EQ(qpbar_factor_create(e(), &f_, q->nnz_cols), 0);
        for (int k = 0; k < q->nnz_cols; ++k) f_->perm[k] = perm[k];
        ASSERT_EQ(qpbar_symbolic(e(), p(), nullptr, f_, 0, 0, kLdlKindQ), 0);
        ASSERT_EQ(qpbar_ldl_factor(e(), p(), nullptr, f_, 0, kLdlKindQ), 0);
    }

    qpbar_point* point_ = nullptr;
    qpbar_newton* newton_ = nullptr;
    ldl_factor* f_ = nullptr;
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

}  // namespace zelmo::ldltest
