// Pricing weights of caller rows against the current basis, in the two
// dual steepest-edge forms: the weight of the basis part alone (1 + |y|^2
// with y = B^-T w_B), and the full weight that adds the nonbasic part of
// the row after the basis has been taken out of it.
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Form 2: the weight of the basis part alone, one dense BTRAN per vector.
int weights_basis_part(zlmenv* env, zlmlp* lp, std::int32_t rcnt, const std::int64_t* begin,
                       const std::int32_t* ind, const double* val, double* weight) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows;
    const std::int32_t nr = d->ncols_rng;
    const bool scaled = lp_is_scaled(lp) != 0;
    std::int32_t* pos = mem_env_alloc_array<std::int32_t>(env, nr);
    double* w = mem_env_alloc_array<double>(env, m);
    if (pos == nullptr || w == nullptr) {
        mem_free_env(env, &pos);
        mem_free_env(env, &w);
        return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t j = 0; j < nr; ++j) pos[j] = -1;
    for (std::int32_t k = 0; k < m; ++k)
        if (s->head[k] < nr) pos[s->head[k]] = k;
    std::memset(w, 0, sizeof(double) * static_cast<std::size_t>(m));
    detclock* clk = clk_current(env);
    std::uint64_t work = static_cast<std::uint64_t>(nr) + 2 * static_cast<std::uint64_t>(m);
    int rc = 0;
    for (std::int32_t r = 0; r < rcnt && rc == 0; ++r) {
        for (std::int64_t k = begin[r]; k < begin[r + 1]; ++k) {
            const std::int32_t c = ind[k];
            if (c < 0 || c >= nr || pos[c] < 0) continue;
            w[pos[c]] = scaled ? val[k] / d->colscale[c] : val[k];
        }
        work += 3 * static_cast<std::uint64_t>(begin[r + 1] - begin[r]) + 3 + static_cast<std::uint64_t>(m);
        if ((rc = spx_solve_btran_inplace(lp, w, clk)) != 0) break;
        double t = 1.0;
        for (std::int32_t i = 0; i < m; ++i) {
            if (w[i] == 0.0) continue;
            t += w[i] * w[i];
            w[i] = 0.0;
        }
        weight[r] = t;
    }
    clk_charge(clk, work);
    mem_free_env(env, &pos);
    mem_free_env(env, &w);
    return rc;
}

bool fixed_column(const lp_data* d, std::int32_t j) {
    double l, u;
    spx_adv_bounds(d, j, &l, &u);
    return u - l < 1e-10;
}

// The problem's row-wise copy of the nonbasic, non-fixed part of the
// matrix and slack columns, built for one weights call.
int build_nonbasic_rows(zlmenv* env, zlmlp* lp, std::uint64_t* work) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows;
    const std::int32_t nr = d->ncols_rng;
    const std::int32_t nb = d->ncols_slk;
    std::int64_t capacity = nb - nr;
    for (std::int32_t j = 0; j < nr; ++j) capacity += d->colend[j] - d->matbeg[j];
    if (int rc = spx_rowmat_create(env, lp, capacity > 0 ? capacity : 1); rc != 0) {
        spx_rowmat_free(env, lp);
        return rc;
    }
    rowwise_matrix* r = lp->rowwise;
    std::int64_t* start = r->row_start;
    std::int64_t* end = r->row_end;
    for (std::int32_t i = 0; i <= m; ++i) start[i] = 0;
    // Counts per row (shifted by one), then starts; the fill advances the
    // ends from the starts.
    for (std::int32_t j = 0; j < nb; ++j) {
        spx_svec col;
        spx_get_column(lp, j, &col);
        if (j < nr && fixed_column(d, j)) continue;
        for (std::int32_t k = 0; k < col.count; ++k) ++start[col.ind[k] + 1];
        *work += 2 * static_cast<std::uint64_t>(col.count);
    }
    for (std::int32_t i = 0; i < m; ++i) {
        start[i + 1] += start[i];
        end[i] = start[i];
    }
    for (std::int32_t j = 0; j < nb; ++j) {
        if (s->vstat[j] == kBasic || fixed_column(d, j)) continue;
        spx_svec col;
        spx_get_column(lp, j, &col);
        for (std::int32_t k = 0; k < col.count; ++k) {
            const std::int64_t at = end[col.ind[k]]++;
            r->col_index[at] = j;
            r->value[at] = col.val[k];
        }
        *work += 4 * static_cast<std::uint64_t>(col.count);
    }
    r->valid = 0;
    return 0;
}

// Form 3: the basis part and the nonbasic part of the row after the basis
// has been taken out of it, through a row-wise copy of the nonbasic matrix
// so that each vector costs one BTRAN and one sparse row combination.
int weights_full(zlmenv* env, zlmlp* lp, std::int32_t rcnt, const std::int64_t* begin,
                 const std::int32_t* ind, const double* val, double* weight) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows;
    const std::int32_t nr = d->ncols_rng;
    const std::int32_t nb = d->ncols_slk;
    const bool scaled = lp_is_scaled(lp) != 0;
    detclock* clk = clk_current(env);
    std::uint64_t work = 0;
    if (int rc = build_nonbasic_rows(env, lp, &work); rc != 0) {
        clk_charge(clk, work);
        return rc;
    }
    double* dense = mem_env_alloc_array<double>(env, nb);
    double* out = mem_env_alloc_array<double>(env, nb);
    spx_svec y{0, mem_env_alloc_array<std::int32_t>(env, m), mem_env_alloc_array<double>(env, m)};
    int rc = dense == nullptr || out == nullptr || y.ind == nullptr || y.val == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (rc == 0) std::memset(dense, 0, sizeof(double) * static_cast<std::size_t>(nb));
    const rowwise_matrix* rw = lp->rowwise;
    for (std::int32_t r = 0; r < rcnt && rc == 0; ++r) {
        double t = 2.0;
        for (std::int64_t k = begin[r]; k < begin[r + 1]; ++k) {
            const std::int32_t c = ind[k];
            if (c < 0) continue;
            if (c < nr) dense[c] = scaled ? val[k] / d->colscale[c] : val[k];
            else t += val[k] * val[k];
        }
        work += 4 * static_cast<std::uint64_t>(begin[r + 1] - begin[r]);
        // The basic part moves to the position vector; dense keeps the
        // vector's entries at nonbasic columns only.
        double* vec = y.val;
        for (std::int32_t i = 0; i < m; ++i) {
            const std::int32_t h = s->head[i];
            if (h < nr) {
                vec[i] = dense[h];
                dense[h] = 0.0;
            } else {
                vec[i] = 0.0;
            }
        }
        work += 3 * static_cast<std::uint64_t>(m);
        if ((rc = spx_solve_btran_inplace(lp, vec, clk)) != 0) break;
        y.count = 0;
        for (std::int32_t i = 0; i < m; ++i) {
            if (vec[i] == 0.0) continue;
            t += vec[i] * vec[i];
            y.ind[y.count] = i;
            y.val[y.count++] = vec[i];
        }
        work += static_cast<std::uint64_t>(m);
        spx_rowprod_sparse(rw->row_start, rw->row_end, rw->col_index, rw->value, &y, out, dense, nb, clk);
        for (std::int32_t j = 0; j < nb; ++j)
            if (out[j] != 0.0) t += out[j] * out[j];
        work += 2 * static_cast<std::uint64_t>(nb);
        weight[r] = t;
        for (std::int64_t k = begin[r]; k < begin[r + 1]; ++k)
            if (ind[k] >= 0 && ind[k] < nr) dense[ind[k]] = 0.0;
    }
    clk_charge(clk, work);
    mem_free_env(env, &dense);
    mem_free_env(env, &out);
    mem_free_env(env, &y.ind);
    mem_free_env(env, &y.val);
    // The copy leaves nothing behind: the next simplex run builds its own.
    spx_rowmat_free(env, lp);
    return rc;
}

}  // namespace

int spx_getweight(zlmenv* env, zlmlp* lp, std::int32_t rcnt, const std::int64_t* begin,
                  const std::int32_t* ind, const double* val, double* weight,
                  std::int32_t dpriind) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (rcnt == 0) {
        chan_print(env, env->channel[kChanWarning], "Warning:  No weights computed.\n");
        return 0;
    }
    if (dpriind != ZLM_DPRIIND_STEEP && dpriind != ZLM_DPRIIND_FULLSTEEP) return ZLMERR_PRIIND;
    if (int rc = spx_adv_install(env, lp, kAdvQuery); rc != 0) return rc;
    if (dpriind == ZLM_DPRIIND_STEEP) return weights_basis_part(env, lp, rcnt, begin, ind, val, weight);
    return weights_full(env, lp, rcnt, begin, ind, val, weight);
}

}  // namespace zelmo
