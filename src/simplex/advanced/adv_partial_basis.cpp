// A starting basis given for some rows and columns only: the rest is
// completed by a fixed rule (rows basic, columns at a finite bound or free)
// and stored as a full basis copy would be.
#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int spx_copypartialbase(zlmenv* env, zlmlp* lp, std::int32_t rcnt, const std::int32_t* rind,
                        const std::int32_t* rstat, std::int32_t ccnt, const std::int32_t* cind,
                        const std::int32_t* cstat) {
    if (rcnt < 0 || ccnt < 0) return ZLMERR_BAD_ARGUMENT;
    if ((ccnt > 0 && (cind == nullptr || cstat == nullptr)) || (rcnt > 0 && (rind == nullptr || rstat == nullptr)))
        return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    const std::int32_t m = d->nrows;
    // Statuses are checked whatever the data check says (one outside 0 to 3
    // would reach the simplex as a basis it cannot read); indices and their
    // repeats only with it, indices outside the problem being skipped below.
    int rc = 0;
    if (param_int(env, ZLM_PARAM_DATACHECK) != 0) {
        rc = api_check_index_list(env, 'c', n, ccnt, cind);
        if (rc == 0) rc = api_check_index_list(env, 'r', m, rcnt, rind);
    }
    if (rc == 0) rc = api_check_basis_status(env, ccnt, cstat);
    if (rc == 0) rc = api_check_basis_status(env, rcnt, rstat);
    if (rc != 0) return rc < 0 ? -rc : rc;
    std::int32_t* cs = mem_env_alloc_array<std::int32_t>(env, n);
    std::int32_t* rs = mem_env_alloc_array<std::int32_t>(env, m);
    if (cs == nullptr || rs == nullptr) {
        mem_free_env(env, &cs);
        mem_free_env(env, &rs);
        return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t j = 0; j < n; ++j) cs[j] = -1;
    // Indices outside the problem are skipped: without data checking they
    // are the caller's mistake, and must not address the arrays.
    for (std::int32_t k = 0; k < ccnt; ++k)
        if (cind[k] >= 0 && cind[k] < n) cs[cind[k]] = cstat[k];
    for (std::int32_t j = 0; j < n; ++j) {
        if (cs[j] >= kAtLower && cs[j] <= kFreeSuper) continue;
        cs[j] = d->lb[j] > -1e17 ? kAtLower : (d->ub[j] < 1e17 ? kAtUpper : kFreeSuper);
    }
    for (std::int32_t i = 0; i < m; ++i) rs[i] = kBasic;
    for (std::int32_t k = 0; k < rcnt; ++k)
        if (rind[k] >= 0 && rind[k] < m) rs[rind[k]] = rstat[k];
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m) +
                            3 * static_cast<std::uint64_t>(ccnt) + 3 * static_cast<std::uint64_t>(rcnt));
    rc = lp_copy_basis_values(env, lp, cs, rs, nullptr, nullptr, nullptr, nullptr, 0);
    mem_free_env(env, &cs);
    mem_free_env(env, &rs);
    return rc;
}

}  // namespace zelmo
