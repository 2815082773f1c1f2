// The propagation state of the rounding and fixing heuristics read from a
// problem: the row-wise matrix grouped binaries, general integers, rest
// (the first two by decreasing |a|), the objective row, the per-column
// lists of sets and implications, and the engine's working arrays.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/heur/fixing.hpp"
#include "mip/heur/prop_copies.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::heur_fixing {

// Sets up and releases the working memory of the propagation engine. prop_build zeroes state and
// store, points the state at the problem's own matrix, sense, right-hand side and objective
// arrays, and puts the arrays made for the engine into the store, with the state holding a second
// pointer to them. The state is therefore usable only while both the problem's arrays and the
// store live. An error return can leave the store partly filled; prop_store_free releases it then,
// as after success. Bounds, activities and row caches get their values later, from the set-up
// functions.
void prop_store_free(zlmenv* env, prop_store* st) {
    mem_free_env(env, &st->row_begin);
    mem_free_env(env, &st->row_col);
    mem_free_env(env, &st->row_val);
    mem_free_env(env, &st->int_start);
    mem_free_env(env, &st->rest_start);
    mem_free_env(env, &st->col_sos_begin);
    mem_free_env(env, &st->col_sos);
    mem_free_env(env, &st->imp_polarity);
    mem_free_env(env, &st->col_imp_begin);
    mem_free_env(env, &st->col_imp);
    mem_free_env(env, &st->cone_begin);
    mem_free_env(env, &st->cone_col);
    mem_free_env(env, &st->cone_coef);
    mem_free_env(env, &st->lb);
    mem_free_env(env, &st->ub);
    mem_free_env(env, &st->minact);
    mem_free_env(env, &st->maxact);
    mem_free_env(env, &st->first_bin);
    mem_free_env(env, &st->first_int);
    mem_free_env(env, &st->largest);
    mem_free_env(env, &st->ring);
    mem_free_env(env, &st->qmarks);
    mem_free_env(env, &st->ch_col);
    mem_free_env(env, &st->ch_value);
    mem_free_env(env, &st->ch_kind);
    mem_free_env(env, &st->marks);
}

int prop_build(zlmenv* env, const zlmlp* problem, prop_state* s, prop_store* st) {
    // Zeroing comes before the first step that can fail, so pointers not reached yet are null when
    // the store is released, and absent sets or implications read as a count of zero.
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    std::memset(static_cast<void*>(st), 0, sizeof *st);
    detclock* ticks = clk_current(env);
    const lp_data* d = problem->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    s->m = m;
    s->n = n;
    s->col_begin = d->matbeg;
    s->col_count = d->matcnt;
    s->col_row = d->matind;
    s->col_val = d->matval;
    s->sense = d->sense;
    s->rhs = d->rhs;
    s->obj = d->obj;
    s->obj_factor = d->objsense < 0 ? -1.0 : 1.0;
    // The factor turns maximisation into minimisation: an offset of 5 under maximise becomes -5.
    s->obj_offset = s->obj_factor * d->objoffset;
    s->ctype = d->ctype;
    s->eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
    s->epint = param_dbl(env, ZLM_PARAM_EPINT);
    s->ticks = ticks;

    grouped_rows rows{};
    const int rc = heur_grouped_rows_build(env, d, s->obj_factor, &rows);
    // The row arrays go to the store before the return code is looked at, so that whatever a
    // failed build left in them is released with the rest.
    st->row_begin = rows.row_begin;
    st->row_col = rows.row_col;
    st->row_val = rows.row_val;
    st->int_start = rows.int_start;
    st->rest_start = rows.rest_start;
    if (rc != 0) return rc;
    s->row_begin = st->row_begin;
    s->row_col = st->row_col;
    s->row_val = st->row_val;
    s->int_start = st->int_start;
    s->rest_start = st->rest_start;

    const sos_data* sos = d->sos;
    if (sos != nullptr && sos->count > 0) {
        s->sos_count = sos->count;
        s->sos_begin = sos->begin;
        s->sos_index = sos->index;
        s->sos_type = sos->type;
        if (int lrc = heur_sos_column_lists(env, n, sos, &st->col_sos_begin, &st->col_sos); lrc != 0) return lrc;
        // Without sets this pointer stays null, which heur_prop_change reads as no set events to
        // queue.
        s->col_sos_begin = st->col_sos_begin;
        s->col_sos = st->col_sos;
    }

    // Implications of the compact indicator table.
    const ind_table* t = d->indicators;
    if (t != nullptr && t->count > 0) {
        if (int lrc = heur_implication_lists(env, n, t, &st->imp_polarity, &st->col_imp_begin, &st->col_imp);
            lrc != 0)
            return lrc;
        s->imp_count = t->count;
        s->imp_col = t->target;
        s->imp_sense = t->sense;
        s->imp_value = t->rhs;
        s->imp_polarity = st->imp_polarity;
        s->col_imp_begin = st->col_imp_begin;
        s->col_imp = st->col_imp;
    }

    // Cones of a MIQCP: the quadratic constraints stay out of the rows.
    if (int lrc = heur_cone_lists(env, problem, &s->cone_count, &st->cone_begin, &st->cone_col, &st->cone_coef);
        lrc != 0)
        return lrc;
    s->cone_begin = st->cone_begin;
    s->cone_col = st->cone_col;
    s->cone_coef = st->cone_coef;

    if (!mem_env_take(env, &st->lb, n) || !mem_env_take(env, &st->ub, n) || !mem_env_take(env, &st->minact, m + 1) ||
        !mem_env_take(env, &st->maxact, m + 1) || !mem_env_take(env, &st->first_bin, m + 1) || !mem_env_take(env, &st->first_int, m + 1) ||
        !mem_env_take(env, &st->largest, m + 1) || !mem_env_take(env, &st->ch_col, 2 * n) || !mem_env_take(env, &st->ch_value, 2 * n) ||
        !mem_env_take(env, &st->ch_kind, 2 * n) || !mem_env_take(env, &st->marks, 2 * n))
        return ZLMERR_NO_MEMORY;
    // Item numbers run over less sides, greater sides, sets, then implications. With 3 rows, 2
    // sets and 4 implications there are 12: row 1 has items 1 and 4, set 0 is item 6, implication
    // 0 is item 8. heur_prop_change and heur_prop_run rely on this order.
    const std::int32_t events = 2 * m + s->sos_count + s->imp_count;
    if (!mem_env_take(env, &st->ring, events) || !mem_env_take(env, &st->qmarks, events)) return ZLMERR_NO_MEMORY;
    probe_queue_init(&s->queue, events, st->ring, st->qmarks, ticks);
    // -1 means not logged, the value record looks for; any other mark keeps the bound out of the
    // change list and so out of an undo.
    for (std::int32_t k = 0; k < 2 * n; ++k) st->marks[k] = -1;
    s->lb = st->lb;
    s->ub = st->ub;
    s->minact = st->minact;
    s->maxact = st->maxact;
    s->first_bin = st->first_bin;
    s->first_int = st->first_int;
    s->largest = st->largest;
    s->ch_col = st->ch_col;
    s->ch_value = st->ch_value;
    s->ch_kind = st->ch_kind;
    s->marks = st->marks;
    return 0;
}

}  // namespace zelmo::heur_fixing
