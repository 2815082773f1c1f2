// The outside ties of the presolve copy's columns: its own copies of the
// special ordered sets and of the indicator table, and the flag bits that
// keep reductions from moving a column in a direction those ties forbid.
#include <algorithm>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/indicators.hpp"
#include "mip/core_presolve.hpp"
#include "mip/mip.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

int pre_load_ties(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t s, detclock* counter) {
    if (ps->col_aux == nullptr) return 0;
    const lp_data* d = lp->data;
    // Copies of an earlier load give way to the new ones.
    sos_data_free_copy(env, &ps->sos_copy);
    ps->sos_count = 0;
    ind_table_free(env, &ps->ind_info);
    if (const sos_data* src = d->sos; src != nullptr && src->count > 0) {
        if (int rc = sos_data_clone(env, src, &ps->sos_copy); rc != 0) return rc;
        mpre_sos_mark_columns(ps, ps->col_aux, counter);
        const std::int32_t count = ps->sos_copy->count;
        if (ps->sos_info == nullptr) {
            ps->sos_info = blk_alloc<std::int32_t>(env_allocator(env), std::max(count, 1));
            if (ps->sos_info == nullptr) return ZLMERR_NO_MEMORY;
        }
        for (std::int32_t k = 0; k < count; ++k) ps->sos_info[k] = k;
        ps->sos_count = count;
    }
    if (const ind_table* src = d->indicators; src != nullptr && src->count > 0) {
        int rc = ind_table_copy(env, &ps->ind_info, src, 0, 0);
        if (rc != 0) return rc;
        // Entries the problem's table marks removed keep their word 5 and
        // stay removed for the rest of presolve.
        ind_table* t = ps->ind_info;
        if ((rc = ind_table_index_by_ind(env, t, ps->col_cap, 1)) != 0) return rc;
        // Indicator columns are binaries whatever the problem says.
        for (std::int32_t e = 0; e < t->count; ++e) {
            const std::int32_t j = t->ind_col[e];
            if (t->state[e] == 5 || j < 0 || j >= s) continue;
            if (ps->ctype != nullptr) ps->ctype[j] = 'B';
            ps->lb[j] = std::max(ps->lb[j], 0.0);
            ps->ub[j] = std::min(ps->ub[j], 1.0);
        }
        if ((rc = ind_table_index_by_target(env, t, ps->col_cap, 1)) != 0) return rc;
        ind_table_mark_locks(t, ps->col_aux, counter);
    }
    return 0;
}

}  // namespace zelmo
