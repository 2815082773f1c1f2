// Filling propagation's view from a problem and its solve state.
#include <cstring>

#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/cone_record.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/search/search.hpp"
#include "mip/value_lattice.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"

namespace zelmo {

// Points the view at arrays owned by the problem and its solve state, copying only counts and
// scalars, so the view is usable only while those arrays stay in place. Optional groups (SOS sets,
// indicators, the second objective bound, a quadratic objective) are filled in only when their
// guards hold. Otherwise they keep the zeros written at the start, which readers take as absent.
void mpre_prop_view_fill(prop_view* v, const zlmlp* lp, mip_solve_state* s, double* lb, double* ub) {
    // Must come first: the fields not assigned below, such as clique_fix_scratch and impl_heads,
    // stay NULL until a caller sets them.
    std::memset(v, 0, sizeof(prop_view));
    const lp_data* d = lp->data;
    // A row view built for another row count is not used: with rv_nrows 10 and nrows 12, v->nrows
    // becomes 0. The row pointers are still copied below, so nrows is what tells whether rows may
    // be visited.
    const bool row_view = s->row_begin.current != nullptr && s->rv_nrows == d->nrows;
    v->nrows = row_view ? d->nrows : 0;
    v->ncols = d->ncols;
    v->col_begin = d->matbeg;
    v->col_count = d->matcnt;
    v->col_row = d->matind;
    v->col_val = d->matval;
    v->row_begin = static_cast<const std::int64_t*>(s->row_begin.current);
    v->row_end = static_cast<const std::int64_t*>(s->row_end.current);
    v->row_col = static_cast<const std::int32_t*>(s->row_col.current);
    v->row_val = static_cast<const double*>(s->row_val.current);
    v->row_sense = d->sense;
    v->row_rhs = d->rhs;
    v->row_range = mpre_row_ranges(s);
    v->row_class = static_cast<const std::int32_t*>(s->parts[kPartRowClasses].current);
    v->clique_rows = static_cast<const clique_row_set*>(s->clique_rows.current);
    if (const sos_data* sos = d->sos; sos != nullptr && sos->count > 0 && s->col_sos_begin.current != nullptr) {
        v->nsos = sos->count;
        v->sos_begin = sos->begin;
        v->sos_col = sos->index;
        v->sos_type = sos->type;
        v->col_sos_begin = static_cast<const std::int64_t*>(s->col_sos_begin.current);
        v->col_sos = static_cast<const std::int32_t*>(s->col_sos.current);
    }
    // Both maps are required, since propagation reaches an indicator from its binary as well as
    // from its bounded column.
    if (const ind_table* ind = d->indicators; ind != nullptr && ind->count > 0 && ind->ind_begin != nullptr &&
                                              ind->tgt_begin != nullptr) {
        v->nind = ind->count;
        // The names cross here: the table's target is the view's bounded column, and the table's
        // ind_col is the view's binary.
        v->ind_col = ind->target;
        v->ind_bin = ind->ind_col;
        v->ind_sense = ind->sense;
        v->ind_rhs = ind->rhs;
        v->ind_compl = ind->state;
        v->ind_off = ind->disabled;
        v->bin_ind_begin = ind->ind_begin;
        v->bin_ind = ind->ind_list;
        v->col_ind_begin = ind->tgt_begin;
        v->col_ind = ind->tgt_list;
    }
    v->col_types = d->ctype;
    v->ext_types = mpre_state_types(s);
    if (const auto* lattice = static_cast<const value_lattice*>(s->parts[kPartValueLattice].current); lattice != nullptr)
        v->lattice = lattice->entries;
    // Each side falls back on its own. With NULL the view aliases the state's global arrays, so
    // tightening writes the global bounds themselves and no difference to them remains to seed
    // from.
    v->lb = lb != nullptr ? lb : s->global_lb;
    v->ub = ub != nullptr ? ub : s->global_ub;
    v->global_lb = s->global_lb;
    v->global_ub = s->global_ub;
    v->impl = static_cast<const implication_table*>(s->parts[kPartImplTable].current);
    v->obj_count = s->obj_col.current != nullptr ? s->obj_count : 0;
    v->obj_col = static_cast<const std::int32_t*>(s->obj_col.current);
    v->obj_val = static_cast<const double*>(s->obj_val.current);
    v->obj_const = s->obj_const;
    v->obj_max_range = s->obj_max_range;
    if (const objective_bound_row* r = s->obj_bound_row; r != nullptr && r->ncols == d->ncols) {
        v->obj2_count = r->count;
        v->obj2_col = r->cols;
        v->obj2_val = r->vals;
        v->obj2_const = r->constant;
    }
    v->incumbents = s->incumbents;
    // Means no cutoff, and is read only when incumbents is NULL.
    v->cutoff = 1e75;
    v->qcons = static_cast<const cone_record*>(s->cone_record_slot.current);
    if (const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr; q != nullptr && q->nnz_cols > 0) {
        v->obj_q_separable = q->diagonal;
        v->obj_q_count = q->nnz_cols;
        v->obj_q_cols = q->col_list;
        v->obj_q_diag = q->diag;
        v->obj_dense = d->obj;
        // Any objsense other than -1, 0 included, counts as minimise. obj_dense keeps the
        // problem's own signs, so readers need this factor.
        v->obj_sense = d->objsense == -1 ? -1.0 : 1.0;
        v->obj_q_nonconvex = lp->miqp_side != nullptr ? 1 : 0;
    }
}

}  // namespace zelmo
