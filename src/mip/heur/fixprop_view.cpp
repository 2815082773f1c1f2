// The propagation view of a problem read straight from its data: the
// row-wise matrix grouped binaries, general integers, rest (each of the
// first two by decreasing |a|), the objective row, the per-column set and
// implication lists, the activities, cursors, queue and undo logs.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/heur/fixprop.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "mip/heur/grouped_rows.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::heur_fixprop {

namespace {

template <class T>
bool alloc(zlmenv* env, T** p, std::int64_t n) {
    *p = mem_env_alloc_array<T>(env, n > 0 ? n : 1);
    return *p != nullptr;
}

// Per-column lists from (column, item) pairs given by a callback.
template <class Each>
bool column_lists(zlmenv* env, std::int32_t n, std::int64_t total, std::int64_t** begin, std::int32_t** list,
                  Each each) {
    if (!alloc(env, begin, n + 1) || !alloc(env, list, total)) return false;
    std::int64_t* b = *begin;
    std::memset(b, 0, static_cast<std::size_t>(n + 1) * sizeof(std::int64_t));
    each([&](std::int32_t j, std::int32_t) { ++b[j + 1]; });
    for (std::int32_t j = 0; j < n; ++j) b[j + 1] += b[j];
    each([&](std::int32_t j, std::int32_t item) { (*list)[b[j]++] = item; });
    for (std::int32_t j = n; j > 0; --j) b[j] = b[j - 1];
    b[0] = 0;
    return true;
}

}  // namespace

void prop_store_free(zlmenv* env, prop_view* v, prop_store* s) {
    mem_free_env(env, &s->row_begin);
    mem_free_env(env, &s->row_col);
    mem_free_env(env, &s->row_val);
    mem_free_env(env, &s->int_start);
    mem_free_env(env, &s->rest_start);
    mem_free_env(env, &s->col_sos_begin);
    mem_free_env(env, &s->col_sos);
    mem_free_env(env, &s->imp_sign);
    mem_free_env(env, &s->col_imp_begin);
    mem_free_env(env, &s->col_imp);
    mem_free_env(env, &s->minact);
    mem_free_env(env, &s->maxact);
    mem_free_env(env, &s->bcur);
    mem_free_env(env, &s->icur);
    mem_free_env(env, &s->swing);
    mem_free_env(env, &s->ring);
    mem_free_env(env, &s->marks);
    if (v != nullptr) {
        probe_undo_free(env, &v->lb_log);
        probe_undo_free(env, &v->ub_log);
    }
}

int prop_view_build(zlmenv* env, zlmlp* lp, double* lb, double* ub, prop_view* v, prop_store* s) {
    std::memset(static_cast<void*>(v), 0, sizeof *v);
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    probe_undo_init(&v->lb_log);
    probe_undo_init(&v->ub_log);
    detclock* ticks = clk_current(env);
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    v->m = m;
    v->n = n;
    v->col_begin = d->matbeg;
    v->col_count = d->matcnt;
    v->col_row = d->matind;
    v->col_val = d->matval;
    v->sense = d->sense;
    v->rhs = d->rhs;
    v->obj = d->obj;
    v->obj_sense = d->objsense < 0 ? -1.0 : 1.0;
    v->obj_const = v->obj_sense * d->objoffset;
    v->ctype = d->ctype;
    v->lb = lb;
    v->ub = ub;
    v->eprhs = param_dbl(env, ZLM_PARAM_EPRHS);

    // Row-wise matrix, objective row last, its entries grouped.
    grouped_rows rows{};
    const int rc = heur_grouped_rows_build(env, d, v->obj_sense, &rows);
    s->row_begin = rows.row_begin;
    s->row_col = rows.row_col;
    s->row_val = rows.row_val;
    s->int_start = rows.int_start;
    s->rest_start = rows.rest_start;
    if (rc != 0) return rc;
    v->row_begin = s->row_begin;
    v->row_col = s->row_col;
    v->row_val = s->row_val;
    v->int_start = s->int_start;
    v->rest_start = s->rest_start;

    // Sets and the sets of each column.
    const sos_data* sos = d->sos;
    if (sos != nullptr && sos->count > 0) {
        v->sos_count = sos->count;
        v->sos_begin = sos->begin;
        v->sos_index = sos->index;
        v->sos_type = sos->type;
        const bool ok = column_lists(env, n, sos->begin[sos->count], &s->col_sos_begin, &s->col_sos, [&](auto add) {
            for (std::int32_t k = 0; k < sos->count; ++k)
                for (std::int64_t p = sos->begin[k]; p < sos->begin[k + 1]; ++p) add(sos->index[p], k);
        });
        if (!ok) return ZLMERR_NO_MEMORY;
        v->col_sos_begin = s->col_sos_begin;
        v->col_sos = s->col_sos;
    }

    // Implications of the compact indicator table; decided or disabled
    // entries are never listed, so they never fire.
    const ind_table* t = d->indicators;
    if (t != nullptr && t->count > 0) {
        if (!alloc(env, &s->imp_sign, t->count)) return ZLMERR_NO_MEMORY;
        auto live = [t](std::int32_t e) {
            return (t->disabled == nullptr || t->disabled[e] == 0) && (t->state[e] == 1 || t->state[e] == -1);
        };
        for (std::int32_t e = 0; e < t->count; ++e) s->imp_sign[e] = t->state[e] == -1 ? -1 : 1;
        const bool ok = column_lists(env, n, t->count, &s->col_imp_begin, &s->col_imp, [&](auto add) {
            for (std::int32_t e = 0; e < t->count; ++e)
                if (live(e)) add(t->ind_col[e], e);
        });
        if (!ok) return ZLMERR_NO_MEMORY;
        v->imp_count = t->count;
        v->imp_col = t->target;
        v->imp_sense = t->sense;
        v->imp_value = t->rhs;
        v->imp_sign = s->imp_sign;
        v->col_imp_begin = s->col_imp_begin;
        v->col_imp = s->col_imp;
    }

    if (!alloc(env, &s->minact, m + 1) || !alloc(env, &s->maxact, m + 1) || !alloc(env, &s->bcur, m + 1) ||
        !alloc(env, &s->icur, m + 1) || !alloc(env, &s->swing, m + 1))
        return ZLMERR_NO_MEMORY;
    for (std::int32_t r = 0; r <= m; ++r) {
        s->bcur[r] = s->icur[r] = -2;
        s->swing[r] = -1.0;
    }
    v->minact = s->minact;
    v->maxact = s->maxact;
    const std::int32_t events = prop_event_count(v);
    if (!alloc(env, &s->ring, events) || !alloc(env, &s->marks, events)) return ZLMERR_NO_MEMORY;
    probe_queue_init(&s->queue, events, s->ring, s->marks, ticks);
    if (probe_undo_create(env, &v->lb_log, n, &v->lb) != 0 || probe_undo_create(env, &v->ub_log, n, &v->ub) != 0)
        return ZLMERR_NO_MEMORY;
    heur_prop_activities(v, ticks);
    return 0;
}

}  // namespace zelmo::heur_fixprop
