// Nonbasic variables placed at values a caller gives: each becomes
// superbasic with its value kept in the solution's superbasic list, and the
// basic values follow. A row is named by its logical column, a unit column
// being appended for a row that has none.
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int spx_set_superbasics(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
                        const double* values) {
    lp_solution* s = lp->solution;
    lp_data* d = lp->data;
    detclock* clk = clk_current(env);
    auto make_super = [&](std::int32_t j, double v) {
        if (int rc = spx_cand_insert(env, &s->psuper, j, v); rc != 0) return rc;
        // The row-wise matrix keeps columns at their upper bound negated.
        if (s->vstat[j] == kAtUpper) spx_rowmat_negate_column(lp, j, clk);
        s->vstat[j] = kFreeSuper;
        return 0;
    };
    std::int32_t rows = 0;
    for (std::int32_t k = 0; k < cnt; ++k) {
        if (indices[k] < 0) {
            ++rows;
            continue;
        }
        if (int rc = make_super(indices[k], values[k]); rc != 0) return rc;
    }
    clk_charge(clk, 2 * static_cast<std::uint64_t>(cnt));
    if (rows > 0) {
        // Row to its logical column: range columns first, then slack and
        // unit columns, a later column taking the row over.
        const std::int32_t m = d->nrows;
        std::int32_t* map = mem_env_alloc_array<std::int32_t>(env, m > 0 ? m : 1);
        if (map == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t i = 0; i < m; ++i) map[i] = -1;
        for (std::int32_t j = d->ncols; j < d->ncols_rng; ++j) map[spx_column_row(lp, j)] = j;
        for (std::int32_t j = d->ncols_rng; j < d->ncols_cur; ++j) map[spx_column_row(lp, j)] = j;
        clk_charge(clk, static_cast<std::uint64_t>(m) + 3 * static_cast<std::uint64_t>(d->ncols_rng - d->ncols) +
                            2 * static_cast<std::uint64_t>(d->ncols_cur - d->ncols_rng));
        int rc = 0;
        for (std::int32_t k = 0; k < cnt && rc == 0; ++k) {
            if (indices[k] >= 0) continue;
            const std::int32_t i = -1 - indices[k];
            if (map[i] < 0) map[i] = spx_add_unit_column(lp, i);
            rc = map[i] < 0 ? ZLMERR_NO_MEMORY : make_super(map[i], values[k]);
        }
        clk_charge(clk, 2 * static_cast<std::uint64_t>(cnt));
        mem_free_env(env, &map);
        if (rc != 0) return rc;
    }
    lp->status = 0;
    if (lp_has_simplex_solution(lp) && lp_has_factor(lp))
        if (int rc = spx_adv_basic_values(env, lp); rc != 0) return rc;
    if (lp->dspx != nullptr) lp->dspx->phase = 0;
    return 0;
}

}  // namespace zelmo
