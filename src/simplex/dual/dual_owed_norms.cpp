// Exact start norms a dual run left owed to its problem. A run told to
// defer its start norms solves for them only when it first prices a row; a
// run that prices none (the finishing run on a basis mapped back from
// presolve, which is usually optimal as it stands) ends with them owed. The
// problem then settles them when they are first read, while its head and
// the factor of that head are still the run's, so whoever reads them sees
// the values the run would have solved for at its start.
#include "env/env.hpp"
#include "lu/lu.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/dual/dual.hpp"

namespace zelmo {

namespace {

// Whether the problem still holds the head the norms are owed for, with its
// factor and without norms of another head in their place.
bool owed_head_in_place(const zlmlp* lp) {
    const dual_simplex_state* ds = lp->dspx;
    const lp_solution* s = lp->solution;
    const lp_basis* b = lp->basis;
    const std::int32_t m = lp->data->nrows;
    if (s == nullptr || s->exists == 0 || s->method != kAlgDual || s->head == nullptr || ds->owed_head == nullptr ||
        ds->owed_rows != m || ds->owed_cols != lp->data->ncols || ds->weights == nullptr || ds->nweights != 0 || b == nullptr || b->ndnorm != 0 || !lp_has_factor(lp) || lp->factor->rows != m)
        return false;
    for (std::int32_t p = 0; p < m; ++p)
        if (s->head[p] != ds->owed_head[p]) return false;
    return true;
}

}  // namespace

int dspx_owe_norms(zlmenv* env, zlmlp* lp) {
    dual_simplex_state* ds = lp->dspx;
    const std::int32_t m = lp->data->nrows;
    mem_allocator* a = env_alloc_of(env);
    mem_free_and_null(a, &ds->owed_head);
    ds->owed_head = blk_alloc<std::int32_t>(a, m + 1);
    if (ds->owed_head == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t p = 0; p < m; ++p) ds->owed_head[p] = lp->solution->head[p];
    clk_charge_env(env, static_cast<std::uint64_t>(m));
    ds->owed_rows = m;
    ds->owed_cols = lp->data->ncols;
    ds->norms_owed = 1;
    return 0;
}

int dspx_settle_owed_norms(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->dspx == nullptr || lp->dspx->norms_owed == 0) return 0;
    dual_simplex_state* ds = lp->dspx;
    ds->norms_owed = 0;
    const std::int32_t m = lp->data->nrows;
    clk_charge_env(env, static_cast<std::uint64_t>(m));
    // A head changed since, or its factor gone: what the norms were owed for
    // is no longer there, and they go as any norms of an old head would.
    if (!owed_head_in_place(lp)) return 0;
    env_array<std::int32_t> ints(env, 2 * static_cast<std::int64_t>(m) + 1);
    env_array<double> coef(env, m + 1);
    env_array<std::int32_t> rho_ind(env, m + 1);
    env_array<double> rho_val(env, m + 1);
    if (ints.p == nullptr || coef.p == nullptr || rho_ind.p == nullptr || rho_val.p == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < m; ++i) coef.p[i] = 0.0;
    spx_svec rho{0, rho_ind.p, rho_val.p};
    if (dspx_exact_norms(env, lp, ints.p, ints.p + m, coef.p, &rho, ds->weights) != 0) return 0;
    ds->nweights = m;
    return spx_save_dual_norms(env, lp, ds->weights);
}

}  // namespace zelmo
