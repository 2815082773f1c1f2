// The flat view of a problem and its solve state: plain copying of
// pointers and numbers, with defaults for what the problem lacks.
#include "mip/search/problem_view.hpp"

#include <cstring>

#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "mip/search/search.hpp"
#include "mip/value_lattice.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"

namespace zelmo {

// Gathers pointers and figures from the problem, the solve state, an optional worker and the
// caller into one record. lp->data and s are read unchecked, so both must exist, while worker may
// be null. Absent optional data becomes a null pointer, a zero count or a fixed default, so
// readers can test the view instead of its sources. caller_a and caller_b are not written and keep
// what they held. If a source replaces one of its arrays, the view has to be filled again.
void bc_state_problem_view(problem_view* v, const zlmlp* lp, const mip_solve_state* s, const view_worker* worker,
                           const double* lb, const double* ub, const char* sense, void* caller_value) {
    const lp_data* d = lp->data;
    auto part = [s](int slot) { return s->parts[slot].current; };
    v->rows = d->nrows;
    v->columns = d->ncols;
    v->col_begin = d->matbeg;
    v->col_count = d->matcnt;
    v->row_index = d->matind;
    v->col_value = d->matval;
    v->row_begin = part(kPartRowBegin);
    v->row_end = part(kPartRowEnd);
    v->row_col = part(kPartRowCol);
    v->row_value = part(kPartRowValue);
    v->long_begin = static_cast<const std::int64_t*>(part(kPartLongBegin));
    v->long_index = part(kPartLongIndex);
    v->long_value = part(kPartLongValue);
    // The entry count is the begin after the last column.
    v->long_empty = v->long_begin != nullptr && v->long_begin[d->ncols] == 0 ? 1 : 0;
    // The bound data of the long rows go together or not at all.
    const bool bound_data = v->long_begin != nullptr && part(kPartBoundRows) != nullptr && worker != nullptr &&
                            worker->long_row_bound_set != nullptr;
    // A bound set without its rows cannot appear: if either is missing, all three pointers are
    // null, even when the state still has the other parts.
    v->long_bound_set = bound_data ? worker->long_row_bound_set : nullptr;
    v->long_bound_rows = bound_data ? part(kPartBoundRows) : nullptr;
    v->long_entries = bound_data ? part(kPartLongRowsB) : nullptr;
    v->binary_rows = part(kPartBinaryRows);
    v->row_classes = static_cast<const std::int32_t*>(part(kPartRowClasses));
    v->row_class_counts = static_cast<const std::int32_t*>(part(kPartRowClassCounts));
    const sos_data* sos = d->sos;
    // An existing but empty set is shown like a missing one, with count 0 and null arrays.
    const bool has_sos = sos != nullptr && sos->count > 0;
    v->sos_count = has_sos ? sos->count : 0;
    v->sos_begin = has_sos ? sos->begin : nullptr;
    v->sos_index = has_sos ? sos->index : nullptr;
    v->sos_type = has_sos ? sos->type : nullptr;
    v->row_store_a = part(kPartRowStoreA);
    v->row_store_b = part(kPartRowStoreB);
    const ind_table* ind = d->indicators;
    v->ind_count = ind != nullptr ? ind->count : 0;
    if (ind != nullptr) {
        // Slots are known by position alone, with the target at 0, the sense at 2 and the scale at
        // 9, so inserting an array would shift the later ones for every reader.
        void* const arrays[10] = {ind->target,    ind->ind_col,  ind->sense,     ind->rhs,      ind->state,
                                  ind->ind_begin, ind->ind_list, ind->tgt_begin, ind->tgt_list, ind->scale};
        std::memcpy(v->ind_arrays, arrays, sizeof(arrays));
    } else {
        std::memset(v->ind_arrays, 0, sizeof(v->ind_arrays));
    }
    v->sense = sense;
    v->rhs = d->rhs;
    // A set with no constraints becomes null, so a non-null pointer means at least one.
    v->qconstrs = lp->qconstrs != nullptr && lp->qconstrs->count > 0 ? lp->qconstrs : nullptr;
    v->qc_pass = part(kPartQcData);
    v->obj = d->obj;
    // Any negative sense gives -1, and everything else, 0 included, gives 1.
    v->obj_sense = d->objsense < 0 ? -1.0 : 1.0;
    v->propagation_cutoff = s->propagation_cutoff;
    v->propagation = s->propagation;
    v->row_store_c = part(kPartRowStoreC);
    v->row_store_d = part(kPartRowStoreD);
    v->long_row_figure = s->long_row_figure;
    v->lower_limit = -1e75;
    v->upper_limit = 1e75;
    v->spare = 0;
    const q_matrix* q = lp_has_qobj_type(lp) && lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    v->q_begin = q != nullptr ? q->beg : nullptr;
    v->q_count = q != nullptr ? q->cnt : nullptr;
    v->q_index = q != nullptr ? q->ind : nullptr;
    v->q_value = q != nullptr ? q->val : nullptr;
    v->q_diag = q != nullptr ? q->diag : nullptr;
    v->q_cols = q != nullptr ? q->nnz_cols : 0;
    // Without a quadratic objective the view reports a diagonal matrix with no columns, q_cols
    // being 0.
    v->q_diagonal = q != nullptr ? q->diagonal : 1;
    v->q_col_list = q != nullptr ? q->col_list : nullptr;
    v->ctype = d->ctype;
    v->type_copy = static_cast<const char*>(part(kPartTypeCopy));
    v->ext_types = static_cast<const char*>(part(kPartExtTypeCopy));
    const auto* lattice = static_cast<const value_lattice*>(part(kPartValueLattice));
    v->lattice = lattice != nullptr ? lattice->entries : nullptr;
    v->long_row_work = part(kPartLongRowsA);
    // In the fallback row_work and long_row_work are the same memory, so a write through one shows
    // in the other.
    v->row_work = part(kPartRowWork) != nullptr ? part(kPartRowWork) : part(kPartLongRowsA);
    v->lb = lb;
    v->ub = ub;
    v->caller_value = caller_value;
    v->incumbents = s->incumbents;
    v->root_cliques = s->root_cliques;
    v->implications = static_cast<implication_table*>(part(kPartImplTable));
    std::memset(v->work, 0, sizeof(v->work));
}

}  // namespace zelmo
