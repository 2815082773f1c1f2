// Solution and basis queries of a network, read from the spanning tree the
// network simplex leaves in the node records; and the basis copied in.
#include <cmath>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "network/network.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Flow of a nonbasic arc, as its status implies.
double nonbasic_flow(const net_arc& arc) {
    // A fixed arc has no case of its own and takes its lower bound, like an arc at lower.
    switch (arc.status) {
        case kArcAtUpper: return arc.ub;
        case kArcFree: return 0.0;
        default: return arc.lb;
    }
}

}  // namespace

// Several internal codes share one public status: 3 and 7 are both the iteration limit, and
// net_solninfo tells them apart, reporting 7 as primal feasible and 3 as not. A code without a
// case gives 0.
int net_get_stat(const zlmnet* net) {
    switch (net->solstat) {
        case 3:
        case 7: return ZLM_STAT_ABORT_IT_LIM;
        case 4:
        case 8: return ZLM_STAT_ABORT_TIME_LIM;
        case 5:
        case 9: return ZLM_STAT_ABORT_USER;
        case kNetOptimal: return ZLM_STAT_OPTIMAL;
        case kNetInfeasible: return ZLM_STAT_INFEASIBLE;
        case kNetUnbounded: return ZLM_STAT_UNBOUNDED;
        case kNetInfOrUnbd: return ZLM_STAT_INForUNBD;
        case 14:
        case 15: return ZLM_STAT_ABORT_DETTIME_LIM;
        default: return 0;
    }
}

// Every arc is counted once: tree arcs through the node whose pred names them, the others in the
// second loop through their status. The caller must have made sure that a tree exists, as
// net_get_objval does with net_has_solution.
void net_objective_sums(const zlmnet* net, double* true_sum, double* penalized_sum,
                        double* infeas_sum) {
    const double tol = net->eprhs;
    const double s = net->cost_scale;
    double t = 0.0, p = 0.0, inf = 0.0;
    for (std::int32_t i = 0; i < net->nnodes; ++i) {
        if (i == net->root) continue;
        const net_node& node = net->nodes[i];
        // A negative pred means that no arc of the network joins this node to the tree. Flow left
        // there is infeasibility, and an amount within eprhs counts as zero.
        if (node.pred < 0) {
            const double f = std::fabs(node.flow) > tol ? std::fabs(node.flow) : 0.0;
            inf += f;
            p += f;
            continue;
        }
        const net_arc& arc = net->arcs[node.pred];
        // node.flow is counted as leaving the node. A stored 4 is an arc flow of 4 when the node
        // is the arc's tail and -4 when it is the head. The test compares addresses, so arc
        // endpoints must point into the current node array.
        const double x = arc.tail == &node ? node.flow : -node.flow;
        const double c = arc.cost * s * x;
        t += c;
        p += c;
        // With bounds 0 and 5, cost 2, scale 1 and flow 7, the true sum gains 14, the
        // infeasibility 2 and the penalized sum 16. Violations within the tolerance add nothing.
        if (x - arc.ub > tol) {
            inf += x - arc.ub;
            p += x - arc.ub;
        } else if (arc.lb - x > tol) {
            inf += arc.lb - x;
            p += arc.lb - x;
        }
    }
    for (std::int32_t j = 0; j < net->narcs; ++j) {
        const net_arc& arc = net->arcs[j];
        // Basic arcs were counted through their nodes above, and a nonbasic free arc carries no
        // flow. The rest sit on a bound, so they add cost but no infeasibility.
        if (arc.status == kArcBasic || arc.status == kArcFree) continue;
        const double c = arc.cost * s * nonbasic_flow(arc);
        t += c;
        p += c;
    }
    *true_sum = t + net->objoffset;
    *penalized_sum = p + net->objoffset;
    *infeas_sum = inf;
}

// *objval is written only on success. The display parameter of the environment decides whether the
// penalized or the true sum is reported.
int net_get_objval(zlmenv* env, const zlmnet* net, double* objval) {
    if (!net_has_solution(net)) return ZLMERR_NO_BASIS;
    double t = 0.0, p = 0.0, inf = 0.0;
    net_objective_sums(net, &t, &p, &inf);
    clk_charge_env(env, 2 * (static_cast<std::uint64_t>(net->narcs) + net->nnodes));
    const bool penalized = param_int(env, ZLM_PARAM_NETDISPLAY) == ZLMNET_PENALIZED_OBJECTIVE;
    *objval = (penalized ? p : t) * net->objsen;
    return 0;
}

// The range includes both ends and out[0] belongs to first, so out needs last - first + 1 places.
// The indices are arcs for 'x' and 'd' and nodes otherwise; they are not checked against the
// network's size.
int net_get_solution_values(zlmenv* env, const zlmnet* net, char which, double* out,
                            std::int32_t first, std::int32_t last) {
    if (!net_has_solution(net)) return ZLMERR_NO_BASIS;
    if (last < first) return 0;
    switch (which) {
        case 'x': {
            // Nonbasic arcs first, then the tree arcs from their nodes.
            for (std::int32_t j = first; j <= last; ++j)
                out[j - first] = net->arcs[j].status == kArcBasic ? 0.0 : nonbasic_flow(net->arcs[j]);
            // All nodes are walked even for a short range, because an arc does not record which
            // node holds its flow. With first at 0 or more, the range test also drops nodes with a
            // negative pred.
            for (std::int32_t i = 0; i < net->nnodes; ++i) {
                const net_node& node = net->nodes[i];
                if (i == net->root || node.pred < first || node.pred > last) continue;
                const net_arc& arc = net->arcs[node.pred];
                out[node.pred - first] = arc.tail == &node ? node.flow : -node.flow;
            }
            clk_charge_env(env, static_cast<std::uint64_t>(net->nnodes));
            break;
        }
        case 'd':
            if (int rc = api_check_env(env, nullptr); rc != 0) return rc;
            for (std::int32_t j = first; j <= last; ++j) {
                const net_arc& arc = net->arcs[j];
                // The reduced cost: cost 5 with potentials 3 at the tail and 1 at the head gives 5
                // - 3 + 1 = 3. Basic arcs get an exact zero instead of a rounding remainder.
                out[j - first] = arc.status == kArcBasic ? 0.0 : arc.cost - arc.tail->pi + arc.head->pi;
            }
            break;
        case 'p':
            for (std::int32_t i = first; i <= last; ++i) out[i - first] = net->nodes[i].pi;
            break;
        default:
            // Any other letter ends up here, including the 's' of net_solution. A node has slack
            // only where no arc ties it to the tree.
            for (std::int32_t i = first; i <= last; ++i) {
                const net_node& node = net->nodes[i];
                out[i - first] = node.pred < 0 ? node.flow : 0.0;
            }
            break;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(last - first + 1));
    return 0;
}

// Each output may be null and is then skipped. The first error ends the work, so arrays filled
// before it keep their new values, while *stat is written last and only if all went well.
int net_solution(zlmenv* env, const zlmnet* net, int* stat, double* objval, double* x, double* pi,
                 double* slack, double* dj) {
    if (!net_has_solution(net)) return ZLMERR_NO_BASIS;
    int rc = 0;
    if (objval != nullptr) rc = net_get_objval(env, net, objval);
    // Without arcs the range is 0 to -1, which net_get_solution_values accepts as empty and
    // answers with 0.
    if (rc == 0 && x != nullptr) rc = net_get_solution_values(env, net, 'x', x, 0, net->narcs - 1);
    if (rc == 0 && dj != nullptr) rc = net_get_solution_values(env, net, 'd', dj, 0, net->narcs - 1);
    if (rc == 0 && pi != nullptr) rc = net_get_solution_values(env, net, 'p', pi, 0, net->nnodes - 1);
    if (rc == 0 && slack != nullptr)
        rc = net_get_solution_values(env, net, 's', slack, 0, net->nnodes - 1);
    if (rc == 0 && stat != nullptr) *stat = net_get_stat(net);
    return rc;
}

int net_solninfo(const zlmnet* net, int* pfeas, int* dfeas) {
    if (!net_has_solution(net)) return ZLMERR_NO_BASIS;
    const int s = net->solstat;
    // Codes 7, 8, 9 and 15 are stops at a limit or by the user that still hold a primal feasible
    // flow; their partners 3, 4, 5 and 14 do not.
    if (pfeas != nullptr) *pfeas = s == 7 || s == 8 || s == 9 || s == 10 || s == 12 || s == 15;
    if (dfeas != nullptr) *dfeas = s == kNetOptimal;
    return 0;
}

// An unsolved network gives 0 iterations, which a solved one may also have; only *status separates
// the two cases.
std::int64_t net_get_itcnt(const zlmnet* net, int* status) {
    const bool solved = net->solstat >= 2;
    if (status != nullptr) *status = solved ? 0 : ZLMERR_NO_SOLN;
    return solved ? net->itcount : 0;
}

std::int64_t net_get_phase1cnt(const zlmnet* net, int* status) {
    const bool solved = net->solstat >= 2;
    if (status != nullptr) *status = solved ? 0 : ZLMERR_NO_SOLN;
    return solved ? net->phase1_count : 0;
}

int net_get_base(zlmenv* env, const zlmnet* net, std::int32_t* arc_stat,
                 std::int32_t* node_stat) {
    if (!net_has_solution(net)) return ZLMERR_NO_BASIS;
    if (arc_stat != nullptr)
        for (std::int32_t j = 0; j < net->narcs; ++j) {
            const int s = net->arcs[j].status;
            // A fixed arc is reported as at its lower bound. The other internal codes pass through
            // unchanged, so they have to agree with the public ones.
            arc_stat[j] = s == kArcFixed ? ZLM_AT_LOWER : s;
        }
    if (node_stat != nullptr) {
        for (std::int32_t i = 0; i < net->nnodes; ++i)
            node_stat[i] = net->nodes[i].status == kArcBasic ? ZLM_BASIC : ZLM_AT_LOWER;
        // The root is reported basic whatever its own status says. The range test covers a root of
        // -1.
        if (net->root >= 0 && net->root < net->nnodes) node_stat[net->root] = ZLM_BASIC;
    }
    clk_charge_env(env, 2 * (static_cast<std::uint64_t>(net->narcs) + net->nnodes));
    return 0;
}

// Both arrays are read without a null test and must cover all nodes and all arcs.
int net_copy_base(zlmenv* env, zlmnet* net, const std::int32_t* arc_stat,
                  const std::int32_t* node_stat) {
    // Taken as given: the next solve checks the statuses and falls back to
    // the all-artificial basis when they do not form a tree.
    for (std::int32_t i = 0; i < net->nnodes; ++i) net->nodes[i].status = node_stat[i];
    for (std::int32_t j = 0; j < net->narcs; ++j) net->arcs[j].status = arc_stat[j];
    // The copied statuses say nothing about a root or tree links, so the old root is dropped. The
    // state set next also makes net_reserve leave the links alone when it moves the nodes.
    net->root = -1;
    net->solstat = kNetBasisOnly;
    clk_charge_env(env, 2 * (static_cast<std::uint64_t>(net->narcs) + net->nnodes));
    return 0;
}

}  // namespace zelmo
