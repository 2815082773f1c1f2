// The reduced-cost reductions of a solved node: what the node relaxation's
// reduced costs prove about the whole problem goes into the cutoff fixing
// table (and the table fixes what the cutoff already reaches), and what
// they prove about the node's subtree tightens the node's own bounds. The
// node's relaxation stays solved: these reductions never cut off its point.
#include "env/params.hpp"
#include "mip/branch/reduced_cost.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"

namespace zelmo {

namespace {

// Hidden: node tightening by reduced costs (on at 1 and above).
constexpr int kParamNodeTightening = 2091;
// Hidden: the incumbent cutoff prunes (0 in the populate modes, which
// keep solutions the cutoff would discard).
constexpr int kParamUseCutoff = 2112;
constexpr double kNoCutoff = 1e74;

}  // namespace

int node_redcost_reduce(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp,
                        search_controls* controls, const char* ctype, int* changed) {
    *changed = 0;
    if (state == nullptr || controls == nullptr || node_lp == nullptr || ctype == nullptr) return 0;
    if (param_int(env, kParamNodeTightening) < 1 || param_int(env, kParamUseCutoff) != 1) return 0;
    // Reduced costs prove bounds only at an optimal basis of the relaxation.
    if (!lp_solution_primal_feasible(node_lp) || !lp_solution_dual_feasible(node_lp)) return 0;
    // Rows the node took from its local pool hold only below it: the
    // objective they give is no bound of the whole problem.
    if (controls->lp_local_count == 0)
        if (int rc = branch_rc_node_thresholds(env, problem, node_lp, controls, nullptr, state); rc != 0) return rc;
    const double cutoff = state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : 1e75;
    if (!(cutoff < kNoCutoff)) return 0;
    // Reduced costs move only the far bound of a nonbasic column (or fix
    // it where it sits), so the relaxation's point and basis stay optimal:
    // the node keeps its solve and needs no other. An indicator fixed so
    // bounds its implications' columns too, which can leave the point
    // outside the node: the status stays cleared and the caller solves the
    // node again, or the branching would read a point, and the one-step
    // penalties a basis, of an LP the node no longer is.
    const int status = node_lp->status;
    int moved = 0;
    if (int rc = branch_rc_tighten_node(env, node_lp, state, nullptr, ctype, controls,
                                        cutoff - controls->node_objective, &moved);
        rc != 0)
        return rc;
    if (moved != 0) {
        *changed = 1;
        return 0;
    }
    node_lp->status = status;
    return 0;
}

}  // namespace zelmo
