// Problem-type changes on request: a continuous problem becomes a MIP by
// owning an all-continuous column-type array, a MIP becomes continuous by
// dropping its integer data, and the quadratic parts come and go with the
// family asked for. The fixed types need a MIP solution to fix the columns
// at; without a search state there is none to be had.
#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"

// Creation of empty quadratic parts by their owners.

namespace zelmo {

int qp_create_empty(zlmenv* env, zlmlp* lp);
int qcp_create_empty(zlmenv* env, zlmlp* lp);
int inc_problem_has_incumbent(const zlmlp* lp);
int mip_build_fixed(zlmenv* env, zlmlp* lp, const double* values);

namespace {

constexpr std::int32_t kChgQuadDropped = 28;
constexpr std::int32_t kChgProbType = 61;
constexpr int kErrNotMiqcpClass = 9019;

// Counts fixed MIQP as quadratic too: the requests below treat it like MIQP, with column types and
// a quadratic objective. The quadratically constrained types are not in this test.
bool quadratic_objective_type(std::int32_t t) { return t == kProbQp || t == kProbMiqp || t == kProbFixedMiqp; }

// Without a column-type array there is no integer data, so a second call does nothing.
void drop_integer_data(zlmenv* env, zlmlp* lp) {
    if (lp->data->ctype == nullptr) return;
    pre_free_state(env, lp);
    lp_drop_copy_a(env, lp);
    lp_drop_copy_b(env, lp);
    mip_ext_free(env, lp);
    // The problem is both source and destination here. The reset reads the column types, so it
    // must run before mip_data_free drops the integer data.
    mip_semicont_lb_reset(lp, lp, clk_current(env));
    mip_data_free(env, lp);
}

// Allocates only when the array is missing, so a MIQP that becomes a MILP keeps the column types
// it has.
int ensure_ctype(zlmenv* env, zlmlp* lp) {
    return lp->data->ctype == nullptr ? mip_ctype_alloc(env, lp) : 0;
}

// Leaves an existing objective alone, so a MIQP that becomes a QP keeps its quadratic terms and
// only a problem without any gets an empty part.
int ensure_q(zlmenv* env, zlmlp* lp) {
    if (lp->q_obj != nullptr) return 0;
    return qp_create_empty(env, lp);
}

int ensure_qc(zlmenv* env, zlmlp* lp) {
    if (lp->qconstrs != nullptr) return 0;
    return qcp_create_empty(env, lp);
}

// A fixed problem from a MIP solution: the caller's values, or the
// incumbent of the last search.
int build_fixed(zlmenv* env, zlmlp* lp, const double* values) {
    // Values from the caller are enough by themselves. Without them the problem needs both an
    // incumbent and a nonzero status.
    if (values == nullptr && (!inc_problem_has_incumbent(lp) ||
                              lp->status == 0))
        return ZLMERR_NO_SOLN;
    return mip_build_fixed(env, lp, values);
}

}  // namespace

// Each case brings the problem's data into the shape of the requested type, and lp_set_type then
// sets the type from the problem alone, as it is not told which one was asked for. The fixed types
// return early through build_fixed.
int mip_chg_prob_type(zlmenv* env, zlmlp* lp, int type, const double* values) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    const std::int32_t before = lp->probtype;
    // The fixed types are left out of this shortcut because the same type can be asked for again
    // with other values to fix at.
    if (type == before && type != kProbFixedMilp && type != kProbFixedMiqp && type != kProbFixedMiqcp)
        return 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // Taken before the switch, since the cases free the quadratic data and the notifications still
    // have to tell what the problem was.
    const bool was_quadratic = quadratic_objective_type(before);
    int rc = 0;
    switch (type) {
        case kProbLp:
            drop_integer_data(env, lp);
            qp_free_qobj(env, lp);
            qcp_free_of_problem(env, lp);
            chg_notify(env, lp, kChgProbType);
            if (was_quadratic) chg_notify(env, lp, kChgQuadDropped);
            break;
        case kProbMilp:
            // Going back from the fixed problem needs no new arrays: the column types are still
            // there, so dropping one copy is enough.
            if (before == kProbMilp || before == kProbFixedMilp) {
                lp_drop_copy_a(env, lp);
                break;
            }
            if (was_quadratic) chg_notify(env, lp, kChgQuadDropped);
            qp_free_qobj(env, lp);
            qcp_free_of_problem(env, lp);
            chg_notify(env, lp, kChgProbType);
            rc = ensure_ctype(env, lp);
            break;
        case kProbFixedMilp:
            // A problem can only be fixed within its own family: MILP or fixed MILP here, so a QP
            // or MIQP is refused.
            if (before != kProbMilp && before != kProbFixedMilp) return ZLMERR_NOT_MILPCLASS;
            return build_fixed(env, lp, values);
        case kProbQp:
            drop_integer_data(env, lp);
            qcp_free_of_problem(env, lp);
            chg_notify(env, lp, kChgProbType);
            chg_notify(env, lp, kChgQuadDropped);
            rc = ensure_q(env, lp);
            break;
        case kProbMiqp:
            if (before == kProbMiqp || before == kProbFixedMiqp) {
                lp_drop_copy_a(env, lp);
                break;
            }
            if (was_quadratic) chg_notify(env, lp, kChgQuadDropped);
            qcp_free_of_problem(env, lp);
            chg_notify(env, lp, kChgProbType);
            rc = ensure_ctype(env, lp);
            if (rc == 0) rc = ensure_q(env, lp);
            break;
        case kProbFixedMiqp:
            if (before != kProbMiqp && before != kProbFixedMiqp) return ZLMERR_NOT_MIQPCLASS;
            return build_fixed(env, lp, values);
        case kProbQcp:
            drop_integer_data(env, lp);
            // The quadratic constraints are made first, so that the type is set and the change
            // announced only if that worked. The integer data is already gone by then and does not
            // come back on failure.
            rc = ensure_qc(env, lp);
            if (rc == 0) {
                lp_set_type(lp);
                chg_notify(env, lp, kChgProbType);
                chg_notify(env, lp, kChgQuadDropped);
            }
            break;
        case kProbMiqcp:
            if (before == kProbMiqcp || before == kProbFixedMiqcp) {
                lp_drop_copy_a(env, lp);
                break;
            }
            if (was_quadratic) chg_notify(env, lp, kChgQuadDropped);
            chg_notify(env, lp, kChgProbType);
            rc = ensure_ctype(env, lp);
            if (rc == 0) rc = ensure_qc(env, lp);
            break;
        case kProbFixedMiqcp:
            if (before != kProbMiqcp && before != kProbFixedMiqcp) return kErrNotMiqcpClass;
            return build_fixed(env, lp, values);
        default:
            return ZLMERR_BAD_PROB_TYPE;
    }
    // On failure the type is not recomputed, and what a case has freed or announced before the
    // error stays that way.
    if (rc != 0) return rc;
    lp_set_type(lp);
    return 0;
}

}  // namespace zelmo
