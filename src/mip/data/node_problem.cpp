// The node LP of a MIP: the continuous copy on which the search solves its
// node relaxations. Binary bounds stay as given (the search owns them);
// integer bounds are rounded once here so that every node starts from
// integral bounds.
#include <algorithm>

#include "env/attached.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_records.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "qp/qp.hpp"


namespace zelmo {

int qp_clone_qobj(zlmenv* env, const zlmlp* src, zlmlp* dst);
int qcp_copy_qconstrs(zlmenv* env, zlmlp* lp, const qconstr_set* src, int flag);
int miqp_node_setup(zlmenv* env, zlmlp* p);

namespace {

// The "indefqp" of a linearised nonconvex QP: the problem's own columns
// (the product columns left out) with their rows, whose Q the set-up
// fills in with all of the problem's quadratic objective.
int make_indefqp(zlmenv* env, const zlmlp* lp, zlmlp* node) {
    const miqp_side_record* side = lp->miqp_side;
    if (side == nullptr || (side->squares <= 0 && side->aux_columns <= 0)) return 0;
    int rc = 0;
    node->indefqp = lp_create(env, &rc, "indefqp");
    if (node->indefqp == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    const lp_data* s = lp->data;
    const std::int32_t n = std::min(side->count_a, s->ncols);
    zlmlp view = *lp;
    lp_data d = *s;
    d.ncols = n;
    view.data = &d;
    return lp_copy_linear_once(env, &view, node->indefqp);
}

}  // namespace

// The node LP's link to its search, which makes it a node relaxation for
// the LP optimizers (method choice, network and pricing rules). The link
// names no solve state: the node LP outlives the states of the searches it
// serves (a resumed or restarted search keeps it while its state is made
// anew), and a pointer held here would outlive the state it names. The
// row-wise matrix then fills as for any LP, as it does for the workers'
// clones of the node LP, whose links name no state either.
int mip_node_lp_link(zlmenv* env, zlmlp* lp) {
    zlmlp* node = lp_is_valid(lp) ? lp->copy2 : nullptr;
    const lp_data* s = node != nullptr ? lp->data : nullptr;
    if (s == nullptr || node->node_link != nullptr || s->ctype == nullptr || lp->mip == nullptr ||
        lp->mip->solve_state == nullptr || lp->mip->controls == nullptr)
        return 0;
    return mip_set_coltype_link(env, node, s->ctype);
}

int mip_node_lp_create(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    lp_unscale(env, lp);
    lp_drop_copy_b(env, lp);
    int rc = 0;
    zlmlp* node = lp_create(env, &rc, "");
    if (node == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    lp->copy2 = node;
    node->node_indicators = lp->data->indicators;
    const lp_data* s = lp->data;
    rc = lp_copy_linear_once(env, lp, node);
    if (rc == 0) rc = make_indefqp(env, lp, node);
    node->copy_mark = lp->copy_mark;
    if (rc == 0) rc = mip_node_lp_link(env, lp);
    if (rc == 0 && lp->q_obj != nullptr && node->indefqp == nullptr)
        rc = qp_clone_qobj(env, lp, node);
    if (rc == 0 && node->indefqp != nullptr)
        rc = miqp_node_setup(env, lp);
    // An even MIQCP strategy searches over linear relaxations: the
    // quadratic constraints go to the "nodeqcp" sub-problem instead.
    int split_qcp = 0;
    if (rc == 0) rc = miqcp_node_qcp_create(env, lp, node, &split_qcp);
    if (rc == 0 && split_qcp == 0 && lp->qconstrs != nullptr && lp_has_qconstr_type(lp))
        rc = qcp_copy_qconstrs(env, node, lp->qconstrs, 0);
    if (rc == 0 && lp_is_scaled(node)) lp_unscale(env, node);
    if (rc == 0 && s->ctype != nullptr && s->nint > 0)
        mip_round_int_bounds(env, node->data->lb, node->data->ub, s->ctype, node->data->ncols);
    if (rc == 0 && lp->basis != nullptr) rc = lp_copy_basis_from(env, lp, node);
    if (rc == 0 && node->indefqp != nullptr) {
        node->indefqp->data->objoffset = s->objoffset;
        node->indefqp->probtype = kProbNodeQp;
    }
    if (rc == 0) {
        node->data->objoffset = s->objoffset;
        const std::int32_t t = lp->probtype;
        // A linearised nonconvex QP keeps in the node LP only the convex
        // remainder of its diagonal, which may be none.
        const bool quad_obj = node->indefqp != nullptr
                                  ? node->q_obj != nullptr
                                  : t == kProbQp || t == kProbMiqp || t == kProbFixedMiqp || t == kProbNodeQp;
        node->probtype = lp_has_qconstr_type(lp) && split_qcp == 0 ? kProbNodeQcp
                         : quad_obj                                  ? kProbNodeQp
                                                                     : kProbNodeLp;
    }

    if (rc != 0) {
        zlmlp* old = lp->copy2;
        lp_destroy(env, &lp->copy2, 1);
        env_detach(env, kAttachProblem, old);
    }
    return rc;
}

}  // namespace zelmo
