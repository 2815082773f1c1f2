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
#include "simplex/adv_basis.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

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
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows;
    const std::int32_t nr = d->ncols_rng;
    const std::int32_t nb = d->ncols_slk;
    const bool scaled = lp_is_scaled(lp) != 0;
    // Basis position of each matrix column (-1 nonbasic), a vector over the
    // positions and a dense copy of the caller row over the built columns.
    std::int32_t* pos = mem_env_alloc_array<std::int32_t>(env, nr);
    double* w = mem_env_alloc_array<double>(env, m);
    double* dense = mem_env_alloc_array<double>(env, nb);
    if (pos == nullptr || w == nullptr || dense == nullptr) {
        mem_free_env(env, &pos);
        mem_free_env(env, &w);
        mem_free_env(env, &dense);
        return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t j = 0; j < nr; ++j) pos[j] = -1;
    for (std::int32_t k = 0; k < m; ++k)
        if (s->head[k] < nr) pos[s->head[k]] = k;
    std::memset(dense, 0, sizeof(double) * static_cast<std::size_t>(nb));
    std::uint64_t work = static_cast<std::uint64_t>(nr) + 2 * static_cast<std::uint64_t>(m);
    int rc = 0;
    for (std::int32_t r = 0; r < rcnt && rc == 0; ++r) {
        std::memset(w, 0, sizeof(double) * static_cast<std::size_t>(m));
        double t = dpriind == ZLM_DPRIIND_STEEP ? 1.0 : 2.0;
        for (std::int64_t k = begin[r]; k < begin[r + 1]; ++k) {
            const std::int32_t c = ind[k];
            if (c < 0) continue;
            if (c >= nr) {
                if (dpriind == ZLM_DPRIIND_FULLSTEEP) t += val[k] * val[k];
                continue;
            }
            const double a = scaled ? val[k] / d->colscale[c] : val[k];
            if (pos[c] >= 0) w[pos[c]] = a;
            else if (dpriind == ZLM_DPRIIND_FULLSTEEP) dense[c] = a;
        }
        work += 3 * static_cast<std::uint64_t>(begin[r + 1] - begin[r]) + 3;
        if ((rc = spx_solve_btran_inplace(lp, w, clk_current(env))) != 0) break;
        for (std::int32_t i = 0; i < m; ++i) t += w[i] * w[i];
        work += static_cast<std::uint64_t>(m);
        if (dpriind == ZLM_DPRIIND_FULLSTEEP) {
            // The nonbasic part: the row less y^T N over the nonbasic
            // columns that can move.
            for (std::int32_t j = 0; j < nb; ++j) {
                if (s->vstat[j] == kBasic) continue;
                double l, u;
                spx_adv_bounds(d, j, &l, &u);
                double out = dense[j];
                if (u - l >= 1e-10) {
                    spx_svec col;
                    spx_get_column(lp, j, &col);
                    for (std::int32_t k = 0; k < col.count; ++k) out -= w[col.ind[k]] * col.val[k];
                    work += 3 * static_cast<std::uint64_t>(col.count);
                }
                if (out != 0.0) t += out * out;
                work += 2;
            }
            for (std::int64_t k = begin[r]; k < begin[r + 1]; ++k)
                if (ind[k] >= 0 && ind[k] < nr) dense[ind[k]] = 0.0;
        }
        weight[r] = t;
    }
    clk_charge_env(env, work);
    mem_free_env(env, &pos);
    mem_free_env(env, &w);
    mem_free_env(env, &dense);
    return rc;
}

}  // namespace zelmo
