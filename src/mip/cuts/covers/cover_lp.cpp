// Maximal packings of a short knapsack row as bit masks, and the covering
// LP "clp" over them: a point is in the row's knapsack polytope exactly when
// a combination of packings of total weight at most 1 covers it, so an LP
// value above 1 means the duals give a valid inequality pi y <= 1 that the
// point violates; the optimal basis's determinant makes it integral.
#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kHiddenDualMode = 1017;

// A parameter written for one solve and put back on every path out.
template <typename T>
struct param_guard {
    zlmenv* env;
    int id;
    T saved;
    param_guard(zlmenv* e, int i, T value) : env(e), id(i), saved(get(e, i)) { put(value); }
    ~param_guard() { put(saved); }
    static T get(zlmenv* e, int i) {
        if constexpr (std::is_same_v<T, int>) return param_int(e, i);
        else return param_dbl(e, i);
    }
    void put(T value) {
        if constexpr (std::is_same_v<T, int>) (void)param_set_int(env, id, value);
        else param_set_dbl(env, id, value);
    }
};
// The LP object, freed on every path out.
struct lp_guard {
    zlmenv* env;
    zlmlp* lp = nullptr;
    explicit lp_guard(zlmenv* e) : env(e) {}
    ~lp_guard() { lp_free(env, &lp); }
};
template <typename T>
struct env_buffer {
    zlmenv* env;
    T* p = nullptr;
    env_buffer(zlmenv* e, std::int64_t n) : env(e), p(mem_env_alloc_array<T>(e, std::max<std::int64_t>(n, 1))) {}
    ~env_buffer() { mem_free_env(env, &p); }
    T& operator[](std::int64_t i) { return p[i]; }
};

// |det| of the dense n x n basis by elimination with partial pivoting
// within the row (column swaps); 0 for a singular matrix.
double basis_determinant(double* a, std::int32_t n) {
    double det = 1.0;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t best = i;
        for (std::int32_t j = i + 1; j < n; ++j)
            if (std::fabs(a[i * n + j]) > std::fabs(a[i * n + best])) best = j;
        if (a[i * n + best] == 0.0) return 0.0;
        if (best != i)
            for (std::int32_t r = 0; r < n; ++r) std::swap(a[r * n + i], a[r * n + best]);
        const double p = a[i * n + i];
        det *= std::fabs(p);
        for (std::int32_t r = i + 1; r < n; ++r) {
            const double f = a[r * n + i] / p;
            if (f == 0.0) continue;
            for (std::int32_t j = i; j < n; ++j) a[r * n + j] -= f * a[i * n + j];
        }
    }
    return det;
}

std::int64_t gcd64(std::int64_t a, std::int64_t b) {
    while (b != 0) {
        const std::int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace

int kpack_enumerate_from(std::int64_t* count, std::int64_t capacity, std::uint32_t mask, std::uint32_t* masks,
                         std::int32_t m, std::int32_t d, double r, double s, const double* w, detclock* ticks) {
    // The recursion runs along the items; skipping an item that fits is the
    // one branch point, so the depth is at most m.
    for (; d < m; ++d) {
        if (ticks != nullptr) clk_charge(ticks, 1);
        if (w[d] > r) continue;
        const double skipped = s == 0.0 ? w[d] : std::min(s, w[d]);
        if (kpack_enumerate_from(count, capacity, mask, masks, m, d + 1, r, skipped, w, ticks) != 0) return 1;
        mask |= 1u << d;
        r -= w[d];
    }
    std::uint32_t out;
    if (w[m] > r) {
        if (!(s == 0.0 || s > r)) return 0;
        out = mask;
    } else {
        if (!(s == 0.0 || s + w[m] > r)) return 0;
        out = mask | (1u << m);
    }
    if (*count >= capacity) return 1;
    masks[(*count)++] = out;
    return 0;
}

int kpack_enumerate(std::int32_t m, const double* w, std::int64_t capacity, std::uint32_t* masks, std::int64_t* count,
                    detclock* ticks, double b) {
    *count = 0;
    if (m <= 0) return 2;
    if (w[m] >= 1e75) return 3;
    return kpack_enumerate_from(count, capacity, 0u, masks, m, 0, b + 1e-14 * w[m], 0.0, w, ticks);
}

int kcover_lp(zlmenv* env, std::int32_t n, const double* w, const double* y, double* pi, double* rhs, double b,
              double threshold, int* found) {
    *found = 0;
    param_guard<int> presolve(env, ZLM_PARAM_PREIND, 0);
    if (n - 1 < 0 || n - 1 > 31) return -1;
    const std::int64_t cap = kpack_capacity(n);
    env_buffer<std::uint32_t> masks(env, cap);
    if (masks.p == nullptr) return ZLMERR_NO_MEMORY;
    if (n < 2 || w[n - 1] >= 1e75) return -2;
    std::int64_t m = 0;
    detclock* ticks = clk_current(env);
    if (kpack_enumerate_from(&m, cap, 0u, masks.p, n - 1, 0, b + 1e-14 * w[n - 1], 0.0, w, ticks) != 0) return -2;
    std::int64_t nnz = 0;
    for (std::int64_t k = 0; k < m; ++k) nnz += std::popcount(masks[k]);
    env_buffer<double> obj(env, m), lb(env, m), ub(env, m), val(env, nnz), rh(env, n);
    env_buffer<std::int64_t> beg(env, m + 1);
    env_buffer<int> cnt(env, m), ind(env, nnz), cstat(env, m), rstat(env, n);
    env_buffer<char> sense(env, n);
    if (obj.p == nullptr || lb.p == nullptr || ub.p == nullptr || val.p == nullptr || rh.p == nullptr ||
        beg.p == nullptr || cnt.p == nullptr || ind.p == nullptr || sense.p == nullptr || cstat.p == nullptr ||
        rstat.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::int64_t at = 0;
    for (std::int64_t k = 0; k < m; ++k) {
        obj[k] = 1.0;
        lb[k] = 0.0;
        ub[k] = 1e20;
        beg[k] = at;
        for (std::int32_t i = 0; i < n; ++i)
            if (masks[k] & (1u << i)) {
                ind[at] = i;
                val[at++] = 1.0;
            }
        cnt[k] = static_cast<int>(at - beg[k]);
    }
    beg[m] = at;
    for (std::int32_t i = 0; i < n; ++i) {
        rh[i] = y[i];
        sense[i] = 'G';
    }
    clk_charge(ticks, static_cast<std::uint64_t>(m + nnz + n));
    lp_guard clp(env);
    int status = 0;
    clp.lp = lp_create(env, &status, "clp");
    if (status != 0 || clp.lp == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
    clp.lp->probtype = kProbNodeLp;
    status = lp_copy_lp(env, clp.lp, static_cast<int>(m), n, 1, obj.p, rh.p, sense.p, beg.p, cnt.p, ind.p, val.p,
                        lb.p, ub.p, nullptr, nullptr, nullptr);
    if (status != 0) return status;
    {
        param_guard<double> eprhs(env, ZLM_PARAM_EPRHS, 1e-9);
        param_guard<double> epopt(env, ZLM_PARAM_EPOPT, 1e-9);
        param_guard<double> epmrk(env, ZLM_PARAM_EPMRK, 0.99);
        param_guard<int> duals(env, kHiddenDualMode, 0);
        status = lpopt_solve_primal(env, clp.lp, nullptr);
    }
    if (status != 0) return status;
    // An item that fits in no packing leaves the LP infeasible; its duals
    // then describe no inequality of the packings.
    if (!lp_solution_dual_feasible(clp.lp) || !lp_solution_primal_feasible(clp.lp)) return 0;
    double z = 0.0;
    if (int st = lp_get_objval(env, clp.lp, &z); st != 0) return st;
    if (z <= 1 + threshold / n) return 0;
    *found = 1;
    if (int st = lp_get_pi(env, clp.lp, pi, 0, n - 1); st != 0) return st;
    for (std::int32_t i = 0; i < n; ++i)
        if (std::fabs(pi[i]) > 1.00000001) return -3;
    if (int st = lp_get_base(env, clp.lp, cstat.p, rstat.p); st != 0) return st;
    env_buffer<double> B(env, static_cast<std::int64_t>(n) * n);
    env_buffer<std::int64_t> C(env, n);
    if (B.p == nullptr || C.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(B.p, B.p + static_cast<std::int64_t>(n) * n, 0.0);
    std::int32_t col = 0;
    for (std::int64_t k = 0; k < m && col < n; ++k) {
        if (cstat[k] != ZLM_BASIC) continue;
        for (std::int32_t i = 0; i < n; ++i)
            if (masks[k] & (1u << i)) B[static_cast<std::int64_t>(i) * n + col] = 1.0;
        ++col;
    }
    for (std::int32_t i = 0; i < n && col < n; ++i)
        if (rstat[i] == ZLM_BASIC) B[static_cast<std::int64_t>(i) * n + col++] = 1.0;
    const double det = col == n ? basis_determinant(B.p, n) : 0.0;
    clk_charge(ticks, static_cast<std::uint64_t>(n) * n * n / 3 + 1);
    if (det > 2.1e9 || det == 0.0) return -4;
    const double D = std::floor(det + 1e-5);
    if (det > D + 1e-5) return -5;
    std::int64_t g = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const double c = pi[i] * D;
        const double f = std::floor(c + 1e-5);
        if (c > f + 1e-5) return -5;
        C[i] = static_cast<std::int64_t>(f);
        if (C[i] > 0) g = g == 0 ? C[i] : gcd64(g, C[i]);
    }
    if (g == 0) g = 1;
    const double r = D / static_cast<double>(g);
    if (std::fabs(r - std::floor(r)) > 1e-10) return -6;
    for (std::int32_t i = 0; i < n; ++i) pi[i] = static_cast<double>(C[i]) / static_cast<double>(g);
    // The inequality must hold at every packing (and so, with nonnegative
    // coefficients, at every 0/1 point): an LP answer that is not optimal
    // to the last digit gives no cut.
    for (std::int32_t i = 0; i < n; ++i)
        if (C[i] < 0) return -3;
    for (std::int64_t k = 0; k < m; ++k) {
        double s = 0.0;
        for (std::int32_t i = 0; i < n; ++i)
            if (masks[k] & (1u << i)) s += pi[i];
        if (s > r + 1e-9) return -3;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(m) * n);
    *rhs = r;
    return 0;
}

}  // namespace zelmo
