// The divisions node processing asks for beside the variable rules: the
// set and indicator treatment of a relaxation without a usable point, and
// spatial branching on the columns of product terms.
#include <atomic>

#include "env/env.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/problem.hpp"

namespace zelmo {

bool node_keep_unsettled(zlmenv* env, mip_solve_state* state, const mip_node* node) {
    if (state == nullptr || node == nullptr) return false;
    // Threads that share a state lower the bound together.
    std::atomic_ref<double> kept(state->unsettled_bound);
    double was = kept.load();
    while (node->bound < was && !kept.compare_exchange_weak(was, node->bound)) {
    }
    // A sub-MIP keeps the bound as well: dropped without it, the node left
    // the sub-MIP to end infeasible, and a caller that reads that as a
    // proof (a block of independent columns, the feasibility MIP of an
    // unbounded node) took the dropped space as empty. Its search is not
    // kept going past the node: it stops where it stopped before, and only
    // its end claims less.
    return env->submip_depth == 0;
}

int divide_without_point(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                         mip_node* node, const char* ctypes, search_controls* controls, branch_child** children,
                         int* count, int* node_class, callback_context* ctx, int thread) {
    if (children == nullptr) return 0;
    const sos_data* sets = problem->data->sos;
    const ind_table* indicators = problem->data->indicators;
    int* capacity = &controls->cb_child_capacity;
    // A rejected point keeps the treatment node processing gives it; a
    // relaxation without a usable point is divided here.
    int node_state = *node_class;
    const miqp_side_record* side = problem->miqp_side;
    const bool spatial = side != nullptr && (side->term_begin != nullptr || side->squares > 0);
    // A nonconvex QP node whose point failed the rows (a node settled at its
    // point among them) holds a sound relaxation: what it lacks is a
    // division where its products miss, which the spatial rule makes (on
    // the narrow factors for a settled node). The way for relaxations
    // without a point would re-solve it and, with no integer column left
    // to split, end the search unsolved.
    if (*count == 0 && *node_class == kClassBranchNoSolution && spatial) {
        if (int rc = branch_spatial(env, state, node_lp, controls, side, ctypes, &node_state, children, capacity, count);
            rc != 0)
            return rc;
        if (node_state == kClassInfeasible) *node_class = kClassInfeasible;
        if (*count > 0 || node_state == kClassInfeasible) return 0;
        node_state = *node_class;
    }
    if (*count == 0 && *node_class == kClassBranchNoSolution) {
        const sos_ind_args a{problem, node_lp, ext, node, ctypes, sets, indicators, 0};
        const int rc = branch_sos_indicator(env, state, controls, &a, &node_state, children, capacity, count);
        // A relaxation that keeps the quadratic constraints, nothing left
        // to divide and its point refused (a barrier stop short of its
        // tolerances, every integer fixed) would end the search unsolved,
        // its node's bound far from any proof: the node's own problem is
        // settled once more by the outer approximation, whose optimum is a
        // point of the model, a bound at the cutoff or a proof of no point.
        const bool unsolved = rc == ZLMMIP_FAIL_FEAS || rc == ZLMMIP_FAIL_INFEAS || rc == ZLMERR_SUBPROB_SOLVE;
        if (unsolved && *count == 0 && node_lp->qconstrs != nullptr) {
            int closed = 0;
            if (int src = miqcp_settle_fixed_relaxation(env, state, problem, node_lp, controls, ctypes, ctx, thread,
                                                        node, &closed);
                src != 0)
                return src;
            if (closed != 0) {
                *node_class = closed == 2 ? kClassInfeasible : kClassCutoff;
                return 0;
            }
        }
        // Nothing divides the node and nothing settles it. Ending the
        // search here gave up the rest of the tree, where the optimum may
        // lie: a leaf of a MIQCP, every integer fixed, whose relaxation
        // holds a point 2e-6 off a quadratic row, met by a depth-first or
        // a parallel search before the optimum 1e-6 below its bound was
        // found, ended the search unsolved (109) with a far worse
        // incumbent. The node leaves the tree with its bound kept
        // (unsettled_bound): the search goes on, and at its end the node
        // counts as open unless the incumbent closes it by its bound or
        // the gap. Sub-MIPs keep their quiet failure.
        if (unsolved && *count == 0 && node_keep_unsettled(env, state, node)) {
            *node_class = kClassInfeasible;
            return 0;
        }
        if (rc != 0) return rc;
    }
    if (node_state != kClassInfeasible && spatial &&
        (*node_class == kClassBranchNoSolution || *node_class == kClassBranch))
        if (int rc = branch_spatial(env, state, node_lp, controls, side, ctypes, &node_state, children, capacity, count);
            rc != 0)
            return rc;
    if (node_state == kClassInfeasible) *node_class = kClassInfeasible;
    return 0;
}

}  // namespace zelmo
