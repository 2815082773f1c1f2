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
#include "mip/heur/prop_copies.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::fixprop_engine {

namespace {

// Fills a view whose pointers are partly borrowed and partly owned: the problem's columns,
// right-hand sides and types and the caller's bound arrays are referenced in place, while arrays
// derived here belong to a store. The build clears both structs first, then adds rows, sets,
// implications and cones before the work arrays, because the event count and the activities are
// computed from the view. An error return releases nothing, so whatever was already allocated
// stays in the store until prop_store_free is called.
template <class T>
bool alloc(zlmenv* env, T** p, std::int64_t n) {
    *p = mem_env_alloc_array<T>(env, n > 0 ? n : 1);
    // At least one element is requested even for a count of zero, so null here means that the
    // allocation failed.
    return *p != nullptr;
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
    mem_free_env(env, &s->cone_begin);
    mem_free_env(env, &s->cone_col);
    mem_free_env(env, &s->cone_coef);
    mem_free_env(env, &s->minact);
    mem_free_env(env, &s->maxact);
    mem_free_env(env, &s->bcur);
    mem_free_env(env, &s->icur);
    mem_free_env(env, &s->swing);
    mem_free_env(env, &s->ring);
    mem_free_env(env, &s->marks);
    // The undo logs live in the view, not in the store; passing a null view frees the arrays
    // alone.
    if (v != nullptr) {
        probe_undo_free(env, &v->lb_log);
        probe_undo_free(env, &v->ub_log);
    }
}

int prop_view_build(zlmenv* env, zlmlp* lp, double* lb, double* ub, prop_view* v, prop_store* s) {
    std::memset(static_cast<void*>(v), 0, sizeof *v);
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    // Both logs are initialised before the first step that can fail, so prop_store_free can be
    // given this view after any early return.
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
    // A negative sense gives -1 and anything else +1; the constant is scaled alike, so sense -1
    // with offset 5 stores -5.
    v->obj_sense = d->objsense < 0 ? -1.0 : 1.0;
    v->obj_const = v->obj_sense * d->objoffset;
    v->ctype = d->ctype;
    v->lb = lb;
    v->ub = ub;
    v->eprhs = param_dbl(env, ZLM_PARAM_EPRHS);

    // Row-wise matrix, objective row last, its entries grouped.
    grouped_rows rows{};
    const int rc = heur_grouped_rows_build(env, d, v->obj_sense, &rows);
    // The pointers move into the store before rc is tested, so rows left by a failed build still
    // have an owner.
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
    // Without sets this block is skipped and the zeroed fields stand: a count of 0 and null lists.
    if (sos != nullptr && sos->count > 0) {
        v->sos_count = sos->count;
        v->sos_begin = sos->begin;
        v->sos_index = sos->index;
        v->sos_type = sos->type;
        if (int lrc = heur_sos_column_lists(env, n, sos, &s->col_sos_begin, &s->col_sos); lrc != 0) return lrc;
        v->col_sos_begin = s->col_sos_begin;
        v->col_sos = s->col_sos;
    }

    // Implications of the compact indicator table.
    const ind_table* t = d->indicators;
    if (t != nullptr && t->count > 0) {
        if (int lrc = heur_implication_lists(env, n, t, &s->imp_sign, &s->col_imp_begin, &s->col_imp); lrc != 0)
            return lrc;
        v->imp_count = t->count;
        v->imp_col = t->target;
        v->imp_sense = t->sense;
        v->imp_value = t->rhs;
        v->imp_sign = s->imp_sign;
        v->col_imp_begin = s->col_imp_begin;
        v->col_imp = s->col_imp;
    }

    // Cones of a MIQCP: the quadratic constraints stay out of the rows.
    if (int lrc = heur_cone_lists(env, lp, &v->cone_count, &s->cone_begin, &s->cone_col, &s->cone_coef); lrc != 0)
        return lrc;
    v->cone_begin = s->cone_begin;
    v->cone_col = s->cone_col;
    v->cone_coef = s->cone_coef;

    // One slot more than the row count, because index m is the objective row.
    if (!alloc(env, &s->minact, m + 1) || !alloc(env, &s->maxact, m + 1) || !alloc(env, &s->bcur, m + 1) ||
        !alloc(env, &s->icur, m + 1) || !alloc(env, &s->swing, m + 1))
        return ZLMERR_NO_MEMORY;
    for (std::int32_t r = 0; r <= m; ++r) {
        s->bcur[r] = s->icur[r] = -2;
        s->swing[r] = -1.0;
    }
    v->minact = s->minact;
    v->maxact = s->maxact;
    // The count is taken from the view alone, so the rows, sets, implications and cones must be in
    // place by now; it sizes both ring and marks.
    const std::int32_t events = prop_event_count(v);
    if (!alloc(env, &s->ring, events) || !alloc(env, &s->marks, events)) return ZLMERR_NO_MEMORY;
    probe_queue_init(&s->queue, events, s->ring, s->marks, ticks);
    if (probe_undo_create(env, &v->lb_log, n, &v->lb) != 0 || probe_undo_create(env, &v->ub_log, n, &v->ub) != 0)
        return ZLMERR_NO_MEMORY;
    // Runs last, once the view has its matrix, bounds and the two activity arrays to fill.
    heur_prop_activities(v, ticks);
    return 0;
}

}  // namespace zelmo::fixprop_engine
