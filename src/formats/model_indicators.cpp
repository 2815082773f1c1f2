// The indicator constraints of a problem as the text writers' model view
// holds them: one row collector built from the general-constraint store
// through the writers' indicator lists.
#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/mps.hpp"
#include "gencons/gencons.hpp"
#include "presolve/reform_lists.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

int mps_model_gencons_writable(const zlmlp* lp) {
    const gc_store* g = lp->data->gencons;
    if (g == nullptr) return 1;
    for (std::int32_t k = 0; k < g->nlists; ++k)
        if (k != kGcIndicator && g->lists[k].count > 0) return 0;
    return 1;
}

int mps_model_add_indicators(zlmenv* env, zlmlp* lp, mps_model* m, row_collector* rc) {
    *rc = row_collector{};
    gc_store* g = gc_store_synced(env, lp);
    const int n = reform_count_indicators(g);
    if (n == 0) return 0;
    int st = reform_indicator_rows(env, g, &rc->count, &rc->begin, &rc->index, &rc->value);
    rc->count = n;
    rc->sense = mem_env_alloc_array<char>(env, n);
    rc->rhs = mem_env_alloc_array<double>(env, n);
    rc->ind_column = mem_env_alloc_array<int>(env, n);
    rc->ind_type = mem_env_alloc_array<int>(env, n);
    if (st == 0 && (rc->sense == nullptr || rc->rhs == nullptr || rc->ind_column == nullptr ||
                    rc->ind_type == nullptr))
        st = ZLMERR_NO_MEMORY;
    if (st != 0) {
        mps_model_free_indicators(env, rc);
        return st;
    }
    for (int i = 0; i < n; ++i) {
        rc->sense[i] = reform_indicator_sense(g, i);
        rc->rhs[i] = reform_indicator_rhs(g, i);
        rc->ind_column[i] = reform_indicator_column(g, i);
        const int t = reform_indicator_type(g, i);
        rc->ind_type[i] = reform_indicator_complemented(g, i) ? -t : t;
    }
    // The names stay the store's; the collector only borrows them.
    rc->names = gc_kind_name_array(g, kGcIndicator);
    m->indicators = rc;
    m->has_gencons = 1;
    return 0;
}

void mps_model_free_indicators(zlmenv* env, row_collector* rc) {
    mem_free_env(env, &rc->begin);
    mem_free_env(env, &rc->index);
    mem_free_env(env, &rc->value);
    mem_free_env(env, &rc->sense);
    mem_free_env(env, &rc->rhs);
    mem_free_env(env, &rc->ind_column);
    mem_free_env(env, &rc->ind_type);
    rc->names = nullptr;
    rc->count = 0;
}

}  // namespace zelmo
