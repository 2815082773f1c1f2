// The layer between the barrier iteration and its factor: the numeric
// factorization of the normal matrix with the product-form updates of the
// kept-apart dense columns, and the solves M·x = b that apply, in order,
// L⁻¹, the update factors, D⁻¹ with the rule for dropped pivots, the
// transposed update factors in reverse and L⁻ᵀ.
//
// A dropped pivot (D = 0) stands for a direction the factorization could
// not resolve. A value left there that is small against the right-hand
// side and the diagonal is noise and becomes 0; a larger one is divided by
// a tiny stand-in pivot, so the result stays finite but large and the
// iteration sees the trouble.
#include <cmath>
#include <cstring>

#include "barrier/barrier.hpp"
#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr double kDroppedKeep = 0.001;       // above this share of |rhs| + |diag0|: kept
constexpr double kDroppedRelative = 1.84e-13;
constexpr double kDroppedOffset = 1e-8;
constexpr double kCheckShare = 0.001;

// A temporary vector taken only when needed; it frees itself.
struct scratch_vec {
    zlmenv* env = nullptr;
    double* p = nullptr;
    bool take(std::int64_t n) {
        p = mem_env_alloc_array<double>(env, n);
        return p != nullptr;
    }
    ~scratch_vec() { mem_free_env(env, &p); }
};

inline bool reordered(const barrier_work* work) { return work->dense != nullptr && work->dense->kind == 2; }

// One solve for V right-hand sides.
template <int V>
int solve(zlmenv* env, barrier_work* work, double* const* sol, const double* const* rhs, int* flag) {
    cholesky_factor* f = work->factor;
    const int n = f->n;
    const int rows = work->state->rows;
    detclock* counter = clk_current(env);
    // The caller's right-hand side is read again at the pivots: keep a copy
    // when it is the solution's own storage.
    scratch_vec keep[V];
    for (int u = 0; u < V; ++u) keep[u].env = env;
    const double* b[V];
    for (int u = 0; u < V; ++u) {
        b[u] = rhs[u];
        if (sol[u] == rhs[u] && n > 0) {
            if (!keep[u].take(n)) return ZLMERR_NO_MEMORY;
            std::memcpy(keep[u].p, rhs[u], sizeof(double) * static_cast<std::size_t>(n));
            b[u] = keep[u].p;
        }
    }
    scratch_vec tmp;
    tmp.env = env;
    const bool perm = reordered(work) && n > 0;
    if (perm && !tmp.take(n)) return ZLMERR_NO_MEMORY;
    for (int u = 0; u < V; ++u) {
        if (perm) {
            for (int j = 0; j < n; ++j) tmp.p[f->iperm[j]] = b[u][j];
            std::memcpy(sol[u], tmp.p, sizeof(double) * static_cast<std::size_t>(n));
        } else if (sol[u] != b[u] && n > 0) {
            std::memmove(sol[u], b[u], sizeof(double) * static_cast<std::size_t>(n));
        }
    }
    if (n > 0) {
        int st = V == 2 ? chol_forward_solve_pair(env, f, sol[0], sol[1]) : chol_forward_solve(env, f, sol[0]);
        if (st != 0) return st;
        for (std::int64_t k = 0; k < f->pf_count; ++k)
            for (int u = 0; u < V; ++u)
                chol_pf_forward(f->pf_len[k], f->pf_index[k], f->pf_value[k], f->pf_mult[k], sol[u], counter);
        double big = 0.0;
        if (flag != nullptr && *flag == 1)
            for (int j = 0; j < n; ++j) big = std::fmax(big, std::fabs(b[0][j]));
        const double* d = f->diag;
        const double* d0 = f->diag_ref;
        for (int u = 0; u < V; ++u) {
            double* x = sol[u];
            for (int j = 0; j < n; ++j) {
                if (d[j] != 0.0) {
                    x[j] /= d[j];
                    continue;
                }
                if (flag != nullptr && *flag == 1 && std::fabs(x[j]) > kCheckShare * big + kCheckShare) *flag = 2;
                if (std::fabs(x[j]) > kDroppedKeep * (std::fabs(b[u][j]) + std::fabs(d0[j])))
                    x[j] /= kDroppedRelative * std::fabs(d0[j]) + kDroppedOffset;
                else
                    x[j] = 0.0;
            }
        }
        clk_charge(counter, 2 * V * static_cast<u64>(n));
        for (std::int64_t k = f->pf_count - 1; k >= 0; --k)
            for (int u = 0; u < V; ++u)
                chol_pf_backward(f->pf_len[k], f->pf_index[k], f->pf_value[k], f->pf_mult[k], sol[u], counter);
        st = V == 2 ? chol_backward_solve_pair(env, f, sol[0], sol[1]) : chol_backward_solve(env, f, sol[0]);
        if (st != 0) return st;
    }
    for (int u = 0; u < V; ++u) {
        if (perm) {
            for (int j = 0; j < n; ++j) tmp.p[f->perm[j]] = sol[u][j];
            std::memcpy(sol[u], tmp.p, sizeof(double) * static_cast<std::size_t>(n));
        }
        for (int j = n; j < rows; ++j) sol[u][j] = 0.0;
    }
    clk_charge(counter, (perm ? 4 : 1) * V * static_cast<u64>(n > rows ? n : rows));
    return 0;
}

}  // namespace

int bar_factor_normal(zlmenv* env, barrier_work* work) {
    cholesky_factor* f = work->factor;
    f->pf_count = 0;
    f->pivot_ratio = 1.0;
    f->min_pivot = 1e75;
    f->neg_pivots = 0;
    f->dropped_pivots = 0;
    detclock* counter = clk_current(env);
    if (f->n > 0) {
        chol_factor_ctx ctx{work, f, nullptr, 1.0, nullptr, nullptr};
        if (int st = chol_refactor(&ctx, counter); st != 0) return st;
    }
    const bar_dense_split* dense = work->dense;
    if (dense == nullptr || dense->apart_count == 0) return 0;
    const barrier_iter_data* it = work->iter_data;
    for (std::int32_t k = 0; k < dense->apart_count; ++k) {
        const std::int32_t j = dense->apart_list[k];
        if (int st = chol_pf_update_column(env, work, j, it->gvec, it->theta[j]); st != 0) return st;
    }
    clk_charge(counter, 3 * static_cast<u64>(dense->apart_count));
    return 0;
}

int bar_factor_solve(zlmenv* env, barrier_work* work, double* sol, const double* rhs) {
    double* s[1] = {sol};
    const double* b[1] = {rhs};
    return solve<1>(env, work, s, b, nullptr);
}

int bar_factor_solve_check(zlmenv* env, barrier_work* work, double* sol, const double* rhs, int* flag) {
    double* s[1] = {sol};
    const double* b[1] = {rhs};
    return solve<1>(env, work, s, b, flag);
}

int bar_factor_solve2(zlmenv* env, barrier_work* work, double* sol1, const double* rhs1, double* sol2,
                      const double* rhs2) {
    double* s[2] = {sol1, sol2};
    const double* b[2] = {rhs1, rhs2};
    return solve<2>(env, work, s, b, nullptr);
}

int bar_factor_fwd(zlmenv* env, barrier_work* work, double* v) {
    return chol_forward_with_updates(env, work->factor, v);
}

}  // namespace zelmo
