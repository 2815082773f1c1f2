// The quality dispatchers: one measure (a quality code from 1 to 57) of the
// stored solution, of a caller's x or of a pool solution, as a value or as
// the index of the element where a maximum is attained. They check in a
// fixed order (problem, out pointer, pending changes, availability, code),
// call one measure family and pick the output the code names.
#include <cmath>

#include "analysis/quality/quality.hpp"
#include "env/env.hpp"
#include "mip/pool/pool.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Turns a quality code into one number by running the measure family behind it and choosing its
// maximum, sum or index. Both getters pass through open_quality, which may swap the caller's lp
// for its base problem, and then through measure, which asks a family for the plain or the scaled
// figure by passing null for the one not wanted. Infeasibility codes join a column part and a row
// part in combined. The pool getters fetch the pool solution into a temporary x and hand it to the
// same two getters, so it is measured exactly like a caller's x.
bool is_mip_type(const zlmlp* lp) {
    return lp->probtype == kProbMilp || lp->probtype == kProbMiqp || lp->probtype == kProbMiqcp;
}

// A range test, so it holds only while the kappa statistics codes stay consecutive from the first
// to the last named here. Both open_quality and measure depend on it.
bool kappa_stats_code(int what) { return what >= ZLM_KAPPA_STABLE && what <= ZLM_KAPPA_ATTENTION; }

// The shared opening steps; *lp may move to the base of a fixed problem.
int open_quality(zlmenv* env, zlmlp** lp, const void* out, int what, const double* x) {
    // The caller's pointer is replaced only once the problem has resolved, so everything after
    // this call must use the updated lp.
    zlmlp* base = *lp;
    if (!lp_resolve_fixed(*lp, &base)) return ZLMERR_NO_PROBLEM;
    *lp = base;
    // Tested before the flush, so a call with a null output pointer returns without applying the
    // pending changes.
    if (out == nullptr) return ZLMERR_NULL_POINTER;
    // Pending changes are applied before availability is judged, so the tests below see the
    // problem as it stands after them.
    if (int rc = chg_flush(env, base); rc != 0) return rc;
    // A MIP is measured at x, at its incumbent, or by its sampled bases; any
    // other problem needs a stored solution even when an x is given.
    const bool available = is_mip_type(base) ? x != nullptr || q_mip_incumbent(base) || kappa_stats_code(what)
                                             : lp_has_any_solution(base) != 0;
    // The code itself has not been checked yet: an unknown code on a problem without a solution
    // gets ZLMERR_NO_SOLN, not ZLMERR_BAD_ARGUMENT.
    return available ? 0 : ZLMERR_NO_SOLN;
}

// The row index convention of the getters.
std::int32_t row_index(std::int32_t i) { return i >= 0 ? -i - 1 : -1; }

// Codes 1 to 4 and 5 to 8: a column part and a row part. The index is the
// column's unless the row maximum is strictly larger.
struct combined {
    // One index has to serve both parts, so a row i is reported as -i - 1. With a column maximum
    // of 2e-7 at column 3 and a row maximum of 3e-7 at row 4 the index is -5; with both at 2e-7
    // the tie goes to the column and the index is 3. max() breaks ties the same way, so value and
    // index describe the same element.
    qual_stat cols, rows;
    double max() const { return rows.max > cols.max ? rows.max : cols.max; }
    double sum() const { return cols.sum + rows.sum; }
    std::int32_t index() const { return rows.max > cols.max ? row_index(rows.index) : cols.index; }
};

// Fills both parts of c at x, in plain or scaled form. The row and column families each have four
// outputs, and the last two are the infeasibilities; the pair before them, the values themselves,
// is declined with null.
int primal_infeas(zlmenv* env, zlmlp* lp, const double* x, bool scaled, combined* c) {
    // A robust solution answers for its columns only.
    if (!lp_solution_is_robust(lp)) {
        // When this call is skipped, c->rows keeps its initial state and the combined result comes
        // from the columns.
        if (int rc = qual_row_measures(env, lp, x, nullptr, nullptr, scaled ? nullptr : &c->rows,
                                       scaled ? &c->rows : nullptr);
            rc != 0)
            return rc;
    }
    return qual_column_measures(env, lp, x, nullptr, nullptr, scaled ? nullptr : &c->cols,
                                scaled ? &c->cols : nullptr);
}

// The dual counterpart: the signs of the row duals give the row part and the reduced costs give
// the column part. It takes no x, so a point supplied by the caller has no influence on these
// codes.
int dual_infeas(zlmenv* env, zlmlp* lp, bool scaled, combined* c) {
    // A failure here returns before the reduced costs are measured, leaving c half filled; the
    // caller passes the error code on.
    if (int rc = qual_pi_measures(env, lp, nullptr, nullptr, scaled ? nullptr : &c->rows, scaled ? &c->rows : nullptr);
        rc != 0)
        return rc;
    return qual_redcost_measures(env, lp, nullptr, nullptr, scaled ? nullptr : &c->cols, scaled ? &c->cols : nullptr);
}

// One measure: its value and, where the code has one, its index (-2 for a
// code without an index).
int measure(zlmenv* env, zlmlp* lp, int what, const double* x, double* value, std::int32_t* index) {
    // Simple families write to s and the two-part infeasibilities to c. In many branches *value is
    // assigned before rc is returned, so it means something only when the return code is 0.
    qual_stat s;
    combined c;
    int rc = 0;
    *index = -2;
    // Each group of cases shares one family call, and what is then tested again to separate scaled
    // from plain and maximum from sum. A new code must therefore be added to its group's tests as
    // well as to the case labels, and to has_index if it has an index.
    switch (what) {
        case ZLM_MAX_PRIMAL_INFEAS:
        case ZLM_MAX_SCALED_PRIMAL_INFEAS:
        case ZLM_SUM_PRIMAL_INFEAS:
        case ZLM_SUM_SCALED_PRIMAL_INFEAS: {
            const bool scaled = what == ZLM_MAX_SCALED_PRIMAL_INFEAS || what == ZLM_SUM_SCALED_PRIMAL_INFEAS;
            rc = primal_infeas(env, lp, x, scaled, &c);
            const bool sum = what == ZLM_SUM_PRIMAL_INFEAS || what == ZLM_SUM_SCALED_PRIMAL_INFEAS;
            *value = sum ? c.sum() : c.max();
            // A sum belongs to no single element, so the index stays at -2 for the two sum codes.
            if (!sum) *index = c.index();
            return rc;
        }
        // Same pattern as the primal group, but x is not passed on.
        case ZLM_MAX_DUAL_INFEAS:
        case ZLM_MAX_SCALED_DUAL_INFEAS:
        case ZLM_SUM_DUAL_INFEAS:
        case ZLM_SUM_SCALED_DUAL_INFEAS: {
            const bool scaled = what == ZLM_MAX_SCALED_DUAL_INFEAS || what == ZLM_SUM_SCALED_DUAL_INFEAS;
            rc = dual_infeas(env, lp, scaled, &c);
            const bool sum = what == ZLM_SUM_DUAL_INFEAS || what == ZLM_SUM_SCALED_DUAL_INFEAS;
            *value = sum ? c.sum() : c.max();
            if (!sum) *index = c.index();
            return rc;
        }
        // The index is passed through without conversion, as integrality is a property of columns.
        case ZLM_MAX_INT_INFEAS:
        case ZLM_SUM_INT_INFEAS:
            rc = qual_int_measures(env, lp, x, &s);
            *value = what == ZLM_MAX_INT_INFEAS ? s.max : s.sum;
            *index = s.index;
            return rc;
        // A residual belongs to a row equation, so its index goes through row_index: row 0 is
        // answered as -1 and row 7 as -8.
        case ZLM_MAX_PRIMAL_RESIDUAL:
        case ZLM_SUM_PRIMAL_RESIDUAL:
        case ZLM_MAX_SCALED_PRIMAL_RESIDUAL:
        case ZLM_SUM_SCALED_PRIMAL_RESIDUAL: {
            const bool scaled = what == ZLM_MAX_SCALED_PRIMAL_RESIDUAL || what == ZLM_SUM_SCALED_PRIMAL_RESIDUAL;
            rc = qual_primal_residual_measures(env, lp, x, scaled ? nullptr : &s, scaled ? &s : nullptr);
            *value = what == ZLM_MAX_PRIMAL_RESIDUAL || what == ZLM_MAX_SCALED_PRIMAL_RESIDUAL ? s.max : s.sum;
            *index = row_index(s.index);
            return rc;
        }
        // There is one dual equation per column, so the index stays a plain column number, unlike
        // the primal residual above.
        case ZLM_MAX_DUAL_RESIDUAL:
        case ZLM_SUM_DUAL_RESIDUAL:
        case ZLM_MAX_SCALED_DUAL_RESIDUAL:
        case ZLM_SUM_SCALED_DUAL_RESIDUAL: {
            const bool scaled = what == ZLM_MAX_SCALED_DUAL_RESIDUAL || what == ZLM_SUM_SCALED_DUAL_RESIDUAL;
            rc = qual_dual_residual_measures(env, lp, scaled ? nullptr : &s, scaled ? &s : nullptr);
            *value = what == ZLM_MAX_DUAL_RESIDUAL || what == ZLM_MAX_SCALED_DUAL_RESIDUAL ? s.max : s.sum;
            *index = s.index;
            return rc;
        }
        // The index is handed on exactly as the family reports it, with no row conversion here.
        // The two declined outputs are the family's other results.
        case ZLM_MAX_COMP_SLACK:
        case ZLM_SUM_COMP_SLACK:
            rc = qual_compl_slack_measures(env, lp, &s, nullptr, nullptr);
            *value = what == ZLM_MAX_COMP_SLACK ? s.max : s.sum;
            *index = s.index;
            return rc;
        // Uses the first output pair of the column family, the values; primal_infeas uses the
        // second pair of the same function.
        case ZLM_MAX_X:
        case ZLM_SUM_X:
        case ZLM_MAX_SCALED_X:
        case ZLM_SUM_SCALED_X: {
            const bool scaled = what == ZLM_MAX_SCALED_X || what == ZLM_SUM_SCALED_X;
            rc = qual_column_measures(env, lp, x, scaled ? nullptr : &s, scaled ? &s : nullptr, nullptr, nullptr);
            *value = what == ZLM_MAX_X || what == ZLM_MAX_SCALED_X ? s.max : s.sum;
            *index = s.index;
            return rc;
        }
        // Uses the value pair of the function whose infeasibility pair serves dual_infeas. The
        // duals are numbered by row, hence the conversion.
        case ZLM_MAX_PI:
        case ZLM_SUM_PI:
        case ZLM_MAX_SCALED_PI:
        case ZLM_SUM_SCALED_PI: {
            const bool scaled = what == ZLM_MAX_SCALED_PI || what == ZLM_SUM_SCALED_PI;
            rc = qual_pi_measures(env, lp, scaled ? nullptr : &s, scaled ? &s : nullptr, nullptr, nullptr);
            *value = what == ZLM_MAX_PI || what == ZLM_MAX_SCALED_PI ? s.max : s.sum;
            *index = row_index(s.index);
            return rc;
        }
        // Reads the slack values themselves, not their violations, and again answers with a
        // converted row index.
        case ZLM_MAX_SLACK:
        case ZLM_SUM_SLACK:
        case ZLM_MAX_SCALED_SLACK:
        case ZLM_SUM_SCALED_SLACK: {
            const bool scaled = what == ZLM_MAX_SCALED_SLACK || what == ZLM_SUM_SCALED_SLACK;
            rc = qual_row_measures(env, lp, x, scaled ? nullptr : &s, scaled ? &s : nullptr, nullptr, nullptr);
            *value = what == ZLM_MAX_SLACK || what == ZLM_MAX_SCALED_SLACK ? s.max : s.sum;
            *index = row_index(s.index);
            return rc;
        }
        case ZLM_MAX_RED_COST:
        case ZLM_SUM_RED_COST:
        case ZLM_MAX_SCALED_RED_COST:
        case ZLM_SUM_SCALED_RED_COST: {
            const bool scaled = what == ZLM_MAX_SCALED_RED_COST || what == ZLM_SUM_SCALED_RED_COST;
            rc = qual_redcost_measures(env, lp, scaled ? nullptr : &s, scaled ? &s : nullptr, nullptr, nullptr);
            *value = what == ZLM_MAX_RED_COST || what == ZLM_MAX_SCALED_RED_COST ? s.max : s.sum;
            *index = s.index;
            return rc;
        }
        // The condition and objective codes write *value directly and leave *index at -2, since
        // they describe the whole solution.
        case ZLM_KAPPA: return qual_get_kappa(env, lp, value);
        case ZLM_EXACT_KAPPA: return qual_exact_kappa(env, lp, value);
        // One family yields the gap and both objectives; the position of the non-null pointer
        // decides which one is returned.
        case ZLM_OBJ_GAP: return qual_objective_measures(env, lp, value, nullptr, nullptr);
        case ZLM_PRIMAL_OBJ: return qual_objective_measures(env, lp, nullptr, value, nullptr);
        case ZLM_DUAL_OBJ: return qual_objective_measures(env, lp, nullptr, nullptr, value);
        // Indices of quadratic constraints are returned as they are and not turned into negative
        // row numbers, here and in the next two groups.
        case ZLM_MAX_QCPRIMAL_RESIDUAL:
        case ZLM_SUM_QCPRIMAL_RESIDUAL:
            rc = qual_qc_residual_measures(env, lp, x, &s);
            *value = what == ZLM_MAX_QCPRIMAL_RESIDUAL ? s.max : s.sum;
            *index = s.index;
            return rc;
        // The violation is the last output of this family, while the slack codes below take the
        // one before it. Swapping the two pointers would still compile and silently return the
        // other measure.
        case ZLM_MAX_QCSLACK_INFEAS:
        case ZLM_SUM_QCSLACK_INFEAS:
            rc = qual_qc_slack_measures(env, lp, x, nullptr, &s);
            *value = what == ZLM_MAX_QCSLACK_INFEAS ? s.max : s.sum;
            *index = s.index;
            return rc;
        case ZLM_MAX_QCSLACK:
        case ZLM_SUM_QCSLACK:
            rc = qual_qc_slack_measures(env, lp, x, &s, nullptr);
            *value = what == ZLM_MAX_QCSLACK ? s.max : s.sum;
            *index = s.index;
            return rc;
        case ZLM_MAX_INDSLACK_INFEAS:
        case ZLM_SUM_INDSLACK_INFEAS:
            rc = qual_indicator_measures(env, lp, x, &s);
            *value = what == ZLM_MAX_INDSLACK_INFEAS ? s.max : s.sum;
            *index = s.index;
            return rc;
        default: break;
    }
    // Tested after the switch because these codes form a range with a shared handler, which
    // receives the code to tell them apart. What falls through this line is unknown and rejected.
    if (kappa_stats_code(what)) return qual_mip_kappa(env, lp, what, value);
    return ZLMERR_BAD_ARGUMENT;
}

// The codes that have an index, as the index getter answers them.
bool has_index(int what) {
    // Lists the maximum codes only. measure also sets an index for some sum codes such as
    // ZLM_SUM_X, and this list is what keeps the index getter from returning it.
    switch (what) {
        case ZLM_MAX_PRIMAL_INFEAS:
        case ZLM_MAX_SCALED_PRIMAL_INFEAS:
        case ZLM_MAX_DUAL_INFEAS:
        case ZLM_MAX_SCALED_DUAL_INFEAS:
        case ZLM_MAX_INT_INFEAS:
        case ZLM_MAX_PRIMAL_RESIDUAL:
        case ZLM_MAX_SCALED_PRIMAL_RESIDUAL:
        case ZLM_MAX_DUAL_RESIDUAL:
        case ZLM_MAX_SCALED_DUAL_RESIDUAL:
        case ZLM_MAX_COMP_SLACK:
        case ZLM_MAX_X:
        case ZLM_MAX_SCALED_X:
        case ZLM_MAX_PI:
        case ZLM_MAX_SCALED_PI:
        case ZLM_MAX_SLACK:
        case ZLM_MAX_SCALED_SLACK:
        case ZLM_MAX_RED_COST:
        case ZLM_MAX_SCALED_RED_COST:
        case ZLM_MAX_QCPRIMAL_RESIDUAL:
        case ZLM_MAX_QCSLACK_INFEAS:
        case ZLM_MAX_QCSLACK:
        case ZLM_MAX_INDSLACK_INFEAS: return true;
        default: return false;
    }
}

// Pool solution soln as an x, freed on every path.
template <class Out, class Worker>
int pool_quality(zlmenv* env, zlmlp* lp, int soln, Out* value, int what, Worker worker) {
    // Here -1 stands for the stored solution. The lp goes on unresolved, since the worker resolves
    // and flushes it itself.
    if (soln == -1) return worker(env, lp, value, what, nullptr);
    zlmlp* base = lp;
    if (!lp_resolve_fixed(lp, &base)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, base); rc != 0) return rc;
    // Read after the flush, which may have changed the number of columns; x must match the problem
    // the pool is read from.
    const std::int32_t n = base->data->ncols;
    env_array<double> x(env, n);
    if (x.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = pool_get_x(env, base, soln, x.p, 0, n - 1); rc != 0) return rc;
    // The worker repeats the opening steps on the base problem and is the one to test value for
    // null, so a pool error is reported before a null output pointer. x must outlive this call.
    return worker(env, base, value, what, x.p);
}

}  // namespace

// When the opening steps fail, *value is left untouched; after them it is 0.0 until a measure
// succeeds in replacing it.
int qual_get_dbl_quality(zlmenv* env, zlmlp* lp, double* value, int what, const double* x) {
    if (int rc = open_quality(env, &lp, value, what, x); rc != 0) return rc;
    *value = 0.0;
    std::int32_t index = -2;
    return measure(env, lp, what, x, value, &index);
}

int qual_get_int_quality(zlmenv* env, zlmlp* lp, int* value, int what, const double* x) {
    if (int rc = open_quality(env, &lp, value, what, x); rc != 0) return rc;
    *value = -1;
    // Rejects codes without an index before any measuring is done, with -1 already stored as the
    // answer.
    if (what < 1 || what > ZLM_MAX_INDSLACK_INFEAS || !has_index(what)) return ZLMERR_BAD_ARGUMENT;
    double v = 0.0;
    std::int32_t index = -1;
    // The measure's value is computed as a by-product and dropped.
    const int rc = measure(env, lp, what, x, &v, &index);
    *value = index;
    return rc;
}

int qual_pool_get_dbl_quality(zlmenv* env, zlmlp* lp, int soln, double* value, int what) {
    return pool_quality(env, lp, soln, value, what, qual_get_dbl_quality);
}

int qual_pool_get_int_quality(zlmenv* env, zlmlp* lp, int soln, int* value, int what) {
    return pool_quality(env, lp, soln, value, what, qual_get_int_quality);
}

}  // namespace zelmo
