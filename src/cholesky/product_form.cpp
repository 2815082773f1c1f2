// Product-form rank-one updates of the factor: a column kept out of the
// sparse factorization is folded in afterwards as x·v·v'. With L̂ the factor
// so far (L and the updates already stored), L̂⁻¹v = w and
//   L̂ D L̂' + x·v·v' = L̂ (D + x·w·w') L̂',
// and the rank-one term on a diagonal matrix factors again as
// L̃ D̃ L̃' with L̃ = I + (w β' strictly below the diagonal). Only the
// nonzeros of w are kept, so an update costs what the fill of L̂⁻¹v costs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// The tiny-pivot test of the numeric factorization.
constexpr double kTinyRelative = 1.84e-15;
constexpr double kTinyOffset = 1e-10;

// Makes room for p entries in slot k; on failure the slot is left empty.
bool reserve_slot(zlmenv* env, cholesky_factor* f, std::int64_t k, std::int32_t p) {
    if (f->pf_alloc[k] >= p && f->pf_index[k] != nullptr) return true;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &f->pf_index[k]);
    mem_free_and_null(a, &f->pf_value[k]);
    mem_free_and_null(a, &f->pf_mult[k]);
    f->pf_alloc[k] = 0;
    const u64 c = static_cast<u64>(p > 0 ? p : 1);
    f->pf_index[k] = static_cast<std::int32_t*>(mem_alloc(a, sizeof(std::int32_t) * c));
    f->pf_value[k] = static_cast<double*>(mem_alloc(a, sizeof(double) * c));
    f->pf_mult[k] = static_cast<double*>(mem_alloc(a, sizeof(double) * c));
    if (f->pf_index[k] == nullptr || f->pf_value[k] == nullptr || f->pf_mult[k] == nullptr) {
        mem_free_and_null(a, &f->pf_index[k]);
        mem_free_and_null(a, &f->pf_value[k]);
        mem_free_and_null(a, &f->pf_mult[k]);
        return false;
    }
    f->pf_alloc[k] = p;
    return true;
}

}  // namespace

void chol_pf_forward(std::int32_t p, const std::int32_t* pos, const double* w, const double* beta, double* y,
                     detclock* counter) {
    double s = 0.0;
    for (std::int32_t a = 0; a < p; ++a) {
        const std::int32_t t = pos[a];
        y[t] -= w[a] * s;
        s += beta[a] * y[t];
    }
    clk_charge(counter, 4 * static_cast<u64>(p));
}

void chol_pf_backward(std::int32_t p, const std::int32_t* pos, const double* w, const double* beta, double* y,
                      detclock* counter) {
    double s = 0.0;
    for (std::int32_t a = p - 1; a >= 0; --a) {
        const std::int32_t t = pos[a];
        y[t] -= beta[a] * s;
        s += w[a] * y[t];
    }
    clk_charge(counter, 4 * static_cast<u64>(p));
}

int chol_forward_with_updates(zlmenv* env, cholesky_factor* f, double* x) {
    if (f->n > 0)
        if (int st = chol_forward_solve(env, f, x); st != 0) return st;
    detclock* counter = clk_current(env);
    for (std::int64_t k = 0; k < f->pf_count; ++k)
        chol_pf_forward(f->pf_len[k], f->pf_index[k], f->pf_value[k], f->pf_mult[k], x, counter);
    return 0;
}

int chol_pf_update(zlmenv* env, barrier_work* work, double* v, double x) {
    cholesky_factor* f = work->factor;
    const std::int64_t k = f->pf_count;
    if (k >= f->pf_capacity) return ZLMERR_NO_MEMORY;
    if (int st = chol_forward_with_updates(env, f, v); st != 0) return st;
    const int n = f->n;
    std::int32_t p = 0;
    // NaN != 0 holds, so a NaN entry is kept and shows in the pivots.
    for (int t = 0; t < n; ++t) p += v[t] != 0.0;
    if (!reserve_slot(env, f, k, p)) return ZLMERR_NO_MEMORY;
    std::int32_t* pos = f->pf_index[k];
    double* w = f->pf_value[k];
    double* beta = f->pf_mult[k];
    f->pf_len[k] = p;
    std::int32_t a = 0;
    for (int t = 0; t < n; ++t)
        if (v[t] != 0.0) {
            pos[a++] = t;
            f->diag_ref[t] += x * v[t] * v[t];
        }
    for (std::int32_t b = 0; b < p; ++b) w[b] = v[pos[b]];
    double alpha = x;
    for (std::int32_t b = 0; b < p; ++b) {
        const std::int32_t t = pos[b];
        const double h = w[b];
        const double d = f->diag[t];
        const double dbar = h * (alpha * h) + d;
        if (std::fabs(f->diag_ref[t] + kTinyOffset) * kTinyRelative > std::fabs(dbar)) {
            // A pivot lost to cancellation is dropped, as the factorization
            // drops one; the scale carries on to the next position.
            f->diag[t] = 0.0;
            beta[b] = 0.0;
            continue;
        }
        f->diag[t] = dbar;
        if (d != 0.0) {  // true for a NaN as well
            beta[b] = alpha * h / dbar;
            alpha = alpha * d / dbar;
        } else {
            // A zero pivot takes the whole term: nothing is left to pass on.
            beta[b] = 1.0 / h;
            alpha = 0.0;
        }
    }
    f->pf_count = k + 1;
    clk_charge_env(env, static_cast<u64>(n) + 6 * static_cast<u64>(p));
    return 0;
}

namespace {

// Scatters a sparse vector (rows numbered as A is) into the zeroed work
// vector: a split of kind 2 leaves the data in the problem's order, so its
// rows go through iperm; otherwise the data is already in factor order.
void scatter_into(const barrier_work* work, std::int64_t count, const std::int32_t* rows, const double* vals,
                  double* work_vec) {
    const cholesky_factor* f = work->factor;
    const bool mapped = work->dense != nullptr && work->dense->kind == 2;
    std::memset(work_vec, 0, sizeof(double) * static_cast<std::size_t>(f->n));
    for (std::int64_t q = 0; q < count; ++q) work_vec[mapped ? f->iperm[rows[q]] : rows[q]] = vals[q];
}

}  // namespace

int chol_pf_update_column(zlmenv* env, barrier_work* work, std::int32_t j, double* work_vec, double x) {
    const barrier_state* st = work->state;
    const int n = work->factor->n;
    const std::int64_t b = st->matbeg[j];
    const std::int64_t e = st->matend != nullptr ? st->matend[j] : b + st->matcnt[j];
    scatter_into(work, e - b, st->matind + b, st->matval + b, work_vec);
    clk_charge_env(env, static_cast<u64>(n) + static_cast<u64>(e - b));
    return chol_pf_update(env, work, work_vec, x);
}

int chol_pf_update_pair(zlmenv* env, barrier_work* work, std::int32_t j) {
    // The cone barrier's vector of column j goes in, then the column's own
    // term that its cone weight put into the matrix comes out again.
    barrier_iter_data* it = work->iter_data;
    const bar_pair_vectors* pv = it != nullptr ? it->pair_vectors : nullptr;
    if (pv == nullptr || it->gvec == nullptr || it->cone8 == nullptr || j < 0 || j >= pv->cols)
        return ZLMERR_BAD_ARGUMENT;
    const int n = work->factor->n;
    double* g = it->gvec;
    scatter_into(work, pv->count[j], pv->rows[j], pv->vals[j], g);
    clk_charge_env(env, static_cast<u64>(n) + static_cast<u64>(pv->count[j]));
    if (int st = chol_pf_update(env, work, g, 1.0); st != 0) return st;
    return chol_pf_update_column(env, work, j, g, -it->cone8[j]);
}

int chol_cone_apart_updates(zlmenv* env, barrier_work* work) {
    const barrier_state* st = work->state;
    barrier_iter_data* it = work->iter_data;
    const bar_dense_split* dense = work->dense;
    const bar_rank_one* r1 = it->rank_one;
    double* g = it->gvec;
    // The vector goes in before the downdate, so the factored matrix stays
    // positive definite at every step: v v' - eta^2 a_h a_h' is what the
    // cone's W^2 puts on its head, and the head's coefficient there,
    // wbar_0^2 - eta^2, is at least eta^2.
    u64 units = static_cast<u64>(st->qccount);
    const std::int32_t cones = r1 != nullptr ? std::min(st->qccount, r1->count) : 0;
    for (std::int32_t k = 0; k < cones; ++k) {
        const std::int32_t h = st->qcind[st->qcbeg[k]];
        if (dense->mark[h] == 0) continue;
        const std::int64_t b = r1->vec_beg[k];
        scatter_into(work, r1->vec_beg[k + 1] - b, r1->vec_row + b, r1->vec_val + b, g);
        units += static_cast<u64>(work->factor->n) + static_cast<u64>(r1->vec_beg[k + 1] - b);
        if (int rc = chol_pf_update(env, work, g, 1.0); rc != 0) return rc;
        if (int rc = chol_pf_update_column(env, work, h, g, -it->col_weight[h]); rc != 0) return rc;
    }
    for (std::int32_t a = 0; a < dense->apart_count; ++a) {
        const std::int32_t j = dense->apart_list[a];
        const std::int32_t c = it->col_map[j];
        if (c == ~j) continue;  // a head: done with its cone above
        const double weight = c >= 0 ? it->theta[j] : it->col_weight[~c];
        if (int rc = chol_pf_update_column(env, work, j, g, weight); rc != 0) return rc;
    }
    clk_charge_env(env, units + static_cast<u64>(dense->apart_count));
    return 0;
}

}  // namespace zelmo
