// The basis of the network simplex: a spanning tree rooted at one of the
// network's nodes, kept in the node records (parent, first child, siblings,
// descendant count, predecessor arc, flow on it, potential). Every node has
// an artificial arc to the root (cost 0, bounds 0..0); nonzero flow on one
// makes the tree infeasible. Here are the start (the basis, the tree and
// its flows) and the tree check; the pivots run on the solve's workspace
// (net_pivot.cpp).
#include <climits>
#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "network/net_simplex.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Bounds count as infinite from this magnitude for the all-artificial
// basis; the basis check takes the stored infinity.
constexpr double kArtificialInf = 1e17;
// Marks nodes the tree build has not reached yet.
constexpr std::int32_t kUnvisited = INT_MIN;

// The last node linked becomes the first child, so a child list runs in reverse order of the
// calls. The old sibling links of v are overwritten without being followed, so v must not still
// sit in another list.
inline void link_first_child(net_node* parent, net_node* v) {
    v->parent = parent;
    v->prev = nullptr;
    v->next = parent->child;
    if (parent->child != nullptr) parent->child->prev = v;
    parent->child = v;
}

// Preorder links of top's subtree from the child lists. The ring closes
// at top (the root when the whole tree is done).
void thread_subtree(zlmnet* net, net_node* top) {
    std::int32_t* thread = net->thread;
    std::int32_t* rthread = net->rthread;
    std::int32_t* last = net->last;
    const std::int32_t ti = net_node_index(net, top);
    // Starting at top makes the first pass link top to itself. The second node visited overwrites
    // that, and for a single node it is already the closed ring.
    std::int32_t before = ti;
    net_node* v = top;
    for (;;) {
        const std::int32_t vi = net_node_index(net, v);
        thread[before] = vi;
        rthread[vi] = before;
        before = vi;
        if (v->child != nullptr) {
            v = v->child;
            continue;
        }
        // A leaf ends its own subtree and that of every ancestor it is the
        // last descendant of.
        last[vi] = vi;
        // The test against top keeps the climb from running on into top's own siblings. Example: 0
        // has children 1 and 2, and 1 has child 3. At 3 the climb sets last[1] = 3 and stops at 1,
        // whose sibling 2 comes next; at 2 it sets last[0] = 2 and ends. The thread is then 0, 1,
        // 3, 2 and back to 0.
        net_node* w = v;
        while (w != top && w->next == nullptr) {
            w = w->parent;
            last[net_node_index(net, w)] = vi;
        }
        if (w == top) break;
        v = w->next;
    }
    thread[before] = ti;
    rthread[ti] = before;
}

}  // namespace

// Makes the star basis: every artificial arc is basic and every network arc nonbasic, with node 0
// as the root. Only statuses, root and solution state are set; the links come from net_build_tree
// and the flows from net_tree_flows.
void net_artificial_basis(zlmnet* net, detclock* counter) {
    for (std::int32_t i = 0; i < net->nnodes; ++i) net->nodes[i].status = kArcBasic;
    for (std::int32_t j = 0; j < net->narcs; ++j) {
        net_arc& a = net->arcs[j];
        // The fixed test comes first, so nearly equal bounds win over any cost. Otherwise the cost
        // picks the cheaper finite bound: with bounds 0..10, cost 3 gives the lower and cost -2
        // the upper. With lower bound 0, an infinite upper bound and cost -2 the arc still goes to
        // the lower, the one bound it can sit at.
        if (std::fabs(a.lb - a.ub) < net->eprhs)
            a.status = kArcFixed;
        else if (a.lb > -kArtificialInf && (a.cost >= 0.0 || a.ub > kArtificialInf))
            a.status = kArcAtLower;
        else if (a.ub < kArtificialInf && (a.cost <= 0.0 || a.lb < -kArtificialInf))
            a.status = kArcAtUpper;
        else
            a.status = kArcFree;
    }
    net->root = net->nnodes > 0 ? 0 : -1;
    net->solstat = kNetBasisOnly;
    clk_charge(counter, static_cast<std::uint64_t>(net->nnodes) + net->narcs);
}

// Checks a basis by counting and moves nonbasic arcs off bounds they cannot sit at. The count
// alone does not prove a tree, since basic arcs may form a cycle; net_build_tree finds that out.
// Statuses may have been changed even when the result is ZLMERR_NO_BASIS.
int net_check_basis(zlmnet* net, detclock* counter) {
    // The stored root counts only while a basis is on record; otherwise the loop below takes the
    // first node whose artificial arc is basic.
    std::int32_t root = net->solstat != kNetNoBasis ? net->root : -1;
    if (root >= net->nnodes) root = -1;
    std::int64_t basic = 0;
    for (std::int32_t i = 0; i < net->nnodes; ++i) {
        net_node& v = net->nodes[i];
        // The root takes one place in the count whatever its status says, which is why the total
        // is compared with nnodes and not nnodes - 1.
        if (i == root) {
            ++basic;
            continue;
        }
        if (v.status != kArcBasic) {
            // An artificial arc has bounds 0..0, so fixed is the one nonbasic status that fits it.
            v.status = kArcFixed;
            continue;
        }
        ++basic;
        if (root < 0) {
            root = i;
            v.status = kArcFixed;
        }
    }
    clk_charge(counter, static_cast<std::uint64_t>(net->nnodes) + net->narcs);
    // No stored root and no basic artificial arc to supply one. An empty network ends here too.
    if (root < 0) {
        net->solstat = kNetNoBasis;
        return ZLMERR_NO_BASIS;
    }
    net->root = root;
    for (std::int32_t j = 0; j < net->narcs; ++j) {
        net_arc& a = net->arcs[j];
        if (a.status == kArcBasic) {
            ++basic;
            continue;
        }
        // A nonbasic arc's flow is read straight from the bound its status names (net_tree_flows),
        // so a status naming an infinite bound would spoil the flows. The branches below move such
        // arcs to a finite bound, or to free when there is none.
        const bool lb_fin = a.lb > -kNetInfBound, ub_fin = a.ub < kNetInfBound;
        if (a.lb == a.ub) {
            a.status = kArcFixed;
        } else if (a.status == kArcFree) {
            // Free is kept only when both bounds are infinite. With bounds 0..10, cost 3 goes to
            // the lower and cost -3 to the upper; without a finite lower bound the upper is taken
            // at any cost.
            if (ub_fin)
                a.status = lb_fin && a.cost >= 0.0 ? kArcAtLower : kArcAtUpper;
            else if (lb_fin)
                a.status = kArcAtLower;
        } else if (a.status == kArcAtUpper) {
            if (!ub_fin) a.status = lb_fin ? kArcAtLower : kArcFree;
        } else if (a.status == kArcAtLower) {
            if (!lb_fin) a.status = ub_fin ? kArcAtUpper : kArcFree;
        } else if (ub_fin) {
            // What is left is a status that no longer fits, such as fixed on an arc whose bounds
            // now differ, so the cost chooses the side afresh.
            a.status = !lb_fin || a.cost < 0.0 ? kArcAtUpper : kArcAtLower;
        } else {
            a.status = lb_fin ? kArcAtLower : kArcFree;
        }
    }
    if (basic == net->nnodes) {
        if (net->solstat == kNetNoBasis) net->solstat = kNetBasisOnly;
        return 0;
    }
    net->solstat = kNetNoBasis;
    return ZLMERR_NO_BASIS;
}

// Turns the basic statuses into parent, child, sibling, size and predecessor links by a search
// from net->root, which must be a valid index. If the statuses do not reach every node, they are
// replaced by the artificial basis, so the caller's basis can be lost although 0 is returned.
int net_build_tree(zlmenv* env, zlmnet* net) {
    const std::int32_t n = net->nnodes;
    if (n == 0) return 0;
    detclock* counter = clk_current(env);
    env_array<std::int64_t> start(env, static_cast<std::int64_t>(n) + 1);
    // Each basic link appears in the lists of both its ends, and there are at most narcs + n
    // links.
    env_array<std::int32_t> adj(env, 2 * (static_cast<std::int64_t>(net->narcs) + n));
    if (start.p == nullptr || adj.p == nullptr) return ZLMERR_NO_MEMORY;
    // At most two rounds: after net_artificial_basis every node hangs directly on the root, so the
    // second search reaches them all.
    for (;;) {
        net_node* nodes = net->nodes;
        const std::int32_t root = net->root;
        for (std::int32_t i = 0; i <= n; ++i) start[i] = 0;
        for (std::int32_t i = 0; i < n; ++i)
            if (i != root && nodes[i].status == kArcBasic) {
                // Degrees are counted one place up, so that the running sums turn them into list
                // starts. A root 0 with two artificial leaves has degrees 2, 1, 1 and gives starts
                // 0, 2, 3, 4.
                ++start[i + 1];
                ++start[root + 1];
            }
        for (std::int32_t j = 0; j < net->narcs; ++j)
            if (net->arcs[j].status == kArcBasic) {
                ++start[net_node_index(net, net->arcs[j].tail) + 1];
                ++start[net_node_index(net, net->arcs[j].head) + 1];
            }
        for (std::int32_t i = 0; i < n; ++i) start[i + 1] += start[i];
        // Filled by node index, then arc index; start[i] walks to the end of
        // list i and is put back below.
        for (std::int32_t i = 0; i < n; ++i)
            if (i != root && nodes[i].status == kArcBasic) {
                // The complement keeps artificial links negative, so node 0 (code -1) cannot be
                // confused with arc 0.
                adj[start[i]++] = ~i;
                adj[start[root]++] = ~i;
            }
        for (std::int32_t j = 0; j < net->narcs; ++j)
            if (net->arcs[j].status == kArcBasic) {
                adj[start[net_node_index(net, net->arcs[j].tail)]++] = j;
                adj[start[net_node_index(net, net->arcs[j].head)]++] = j;
            }
        // Filling moved each start to the next list's start, so a shift by one restores them: 2,
        // 3, 4, 4 becomes 0, 2, 3, 4. It runs downwards so that no value is overwritten before it
        // is copied.
        for (std::int32_t i = n; i > 0; --i) start[i] = start[i - 1];
        start[0] = 0;
        for (std::int32_t i = 0; i < n; ++i) nodes[i].pred = kUnvisited;
        net_node* r = nodes + root;
        r->pred = ~root;
        r->parent = r->child = r->next = r->prev = nullptr;
        r->size = 0;
        std::int32_t reached = 1;
        net_node* cur = r;
        for (;;) {
            const std::int32_t ci = net_node_index(net, cur);
            for (std::int64_t k = start[ci]; k < start[ci + 1]; ++k) {
                const std::int32_t code = adj[k];
                net_node* other = nullptr;
                if (code < 0) {
                    // In the root's list the code names the node to reach. In the node's own list
                    // it leads back to the root, which was reached first, so there is nothing to
                    // follow.
                    if (~code != ci) other = nodes + ~code;
                } else if (net->arcs[code].head->pred == kUnvisited) {
                    other = net->arcs[code].head;
                } else {
                    other = net->arcs[code].tail;
                }
                // This drops the arc back to the parent and any arc that would close a cycle. A
                // dropped cycle arc stays basic, and with exactly n basics counted it leaves some
                // node unreached.
                if (other == nullptr || other->pred != kUnvisited) continue;
                other->pred = code;
                other->size = 0;
                other->child = nullptr;
                link_first_child(cur, other);
                // The size first counts direct children; each child's own descendants are added
                // when that child is finished. In a chain r, a, b the root gets 1 here and 1 more
                // from a, giving 2.
                ++cur->size;
                ++reached;
            }
            if (cur->child != nullptr) {
                cur = cur->child;
                continue;
            }
            // cur is finished: hand its size up and go on with the next
            // sibling, climbing past finished parents.
            while (cur != r) {
                net_node* p = cur->parent;
                p->size += cur->size;
                // The break leaves cur on the finished node, whose sibling is taken below;
                // reaching r instead means the whole search is done.
                if (cur->next != nullptr) break;
                cur = p;
            }
            if (cur == r) break;
            cur = cur->next;
        }
        clk_charge(counter, 2 * (static_cast<std::uint64_t>(net->narcs) + n));
        if (reached == n) {
            net_thread_tree(net, counter);
            return 0;
        }
        // The statuses do not form a spanning tree.
        net_artificial_basis(net, counter);
    }
}

void net_thread_tree(zlmnet* net, detclock* counter) {
    if (net->nnodes == 0) return;
    thread_subtree(net, net->nodes + net->root);
    clk_charge(counter, static_cast<std::uint64_t>(net->nnodes));
}

// Uses each node's flow field as an accumulator: supply plus nonbasic inflow minus outflow, then
// the balances of its children. What remains must leave over the link to the parent, so a positive
// flow runs from child to parent whichever way the arc points. A leaf with supply 5 and a nonbasic
// arc carrying 2 away gets 3. The child lists must be built first.
void net_tree_flows(zlmnet* net, detclock* counter) {
    if (net->nnodes == 0) return;
    for (std::int32_t i = 0; i < net->nnodes; ++i) {
        net->nodes[i].flow = net->nodes[i].supply;
        net->nodes[i].infeas = 0;
    }
    net->ninfeas = 0;
    for (std::int32_t j = 0; j < net->narcs; ++j) {
        const net_arc& a = net->arcs[j];
        double f;
        if (a.status == kArcAtLower)
            f = a.lb;
        else if (a.status == kArcAtUpper || a.status == kArcFixed)
            f = a.ub;
        else
            continue;
        a.head->flow += f;
        a.tail->flow -= f;
    }
    // Postorder: each finished subtree hands its balance to the parent.
    net_node* r = net->nodes + net->root;
    net_node* v = r;
    for (;;) {
        while (v->child != nullptr) v = v->child;
        for (;;) {
            if (v == r) {
                clk_charge(counter, 2 * (static_cast<std::uint64_t>(net->nnodes) + net->narcs));
                return;
            }
            // All children of v have already added their share, so its flow is final here. The
            // root's own flow ends as the sum of all supplies, because each arc adds and subtracts
            // the same amount.
            v->parent->flow += v->flow;
            if (v->next != nullptr) {
                v = v->next;
                break;
            }
            v = v->parent;
        }
    }
}

// The checks run from links to counts to numbers, since later walks follow links that earlier ones
// have tested. Nothing in the network is changed.
const char* net_tree_fault(const zlmnet* net, double tolerance) {
    const std::int32_t n = net->nnodes;
    if (n == 0) return nullptr;
    if (net->root < 0 || net->root >= n) return "no root";
    const net_node* r = net->nodes + net->root;
    if (r->parent != nullptr || r->pred != ~net->root) return "root links";
    std::int64_t basic_arcs = 0;
    for (std::int32_t j = 0; j < net->narcs; ++j) basic_arcs += net->arcs[j].status == kArcBasic;
    std::int64_t tree_arcs = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const net_node& v = net->nodes[i];
        if (i == net->root) continue;
        if (v.parent == nullptr) return "node without parent";
        if (v.pred < 0) {
            // An artificial arc belongs to one node and ends at the root, so the code must name
            // the node itself and the parent must be the root.
            if (~v.pred != i || v.parent != r) return "artificial link";
            if (v.status != kArcBasic) return "artificial status";
        } else {
            if (v.pred >= net->narcs) return "predecessor index";
            const net_arc& a = net->arcs[v.pred];
            if (a.status != kArcBasic) return "tree arc not basic";
            if (!((a.tail == &v && a.head == v.parent) || (a.head == &v && a.tail == v.parent)))
                return "tree arc ends";
            ++tree_arcs;
        }
        // v in its parent's child list, prev/next consistent.
        if (v.prev != nullptr ? v.prev->next != &v : v.parent->child != &v) return "sibling links";
        if (v.next != nullptr && v.next->prev != &v) return "sibling links";
    }
    // Each tree arc was found basic above, so a differing total reveals a basic arc that no node
    // uses as its predecessor.
    if (tree_arcs != basic_arcs) return "basic arcs off the tree";
    // Sizes from the child lists, and every node reached once.
    std::vector<std::int64_t> size(static_cast<std::size_t>(n), 0);
    std::int64_t reached = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int64_t depth = 0;
        for (const net_node* v = net->nodes + i; v->parent != nullptr; v = v->parent) {
            ++size[static_cast<std::size_t>(net_node_index(net, v->parent))];
            // A sound climb takes at most n - 1 steps; the limit makes the walk end when the
            // parents form a loop.
            if (++depth > n) return "cycle of parents";
        }
        ++reached;
    }
    for (std::int32_t i = 0; i < n; ++i)
        if (size[static_cast<std::size_t>(i)] != net->nodes[i].size) return "descendant count";
    // The preorder links (during a solve): the child lists' preorder from
    // the root, the ring closed, every subtree one run ending at its last
    // node.
    if (net->thread != nullptr) {
        std::vector<std::int32_t> order;
        std::vector<std::int64_t> pos(static_cast<std::size_t>(n), -1);
        order.reserve(static_cast<std::size_t>(n));
        const net_node* v = r;
        for (;;) {
            const std::int32_t vi = net_node_index(net, v);
            // Meeting a node twice would otherwise keep this walk going round forever.
            if (pos[static_cast<std::size_t>(vi)] >= 0) return "cycle of children";
            pos[static_cast<std::size_t>(vi)] = static_cast<std::int64_t>(order.size());
            order.push_back(vi);
            if (v->child != nullptr) {
                v = v->child;
                continue;
            }
            while (v != r && v->next == nullptr) v = v->parent;
            if (v == r) break;
            v = v->next;
        }
        if (static_cast<std::int64_t>(order.size()) != n) return "children miss nodes";
        for (std::int32_t k = 0; k < n; ++k) {
            const std::int32_t wi = order[static_cast<std::size_t>(k)];
            const std::int32_t next = order[static_cast<std::size_t>(k + 1 == n ? 0 : k + 1)];
            if (net->thread[wi] != next || net->rthread[next] != wi) return "preorder links";
            // In preorder a subtree fills size + 1 places in a row: a node at place 1 with 2
            // descendants ends at place 3. This relies on the counts compared above.
            if (net->last[wi] != order[static_cast<std::size_t>(k + net->nodes[wi].size)])
                return "last of subtree";
        }
    }
    (void)reached;
    // Flows: conservation at every node with the nonbasic arcs at their
    // implied flows and the tree arcs at theirs.
    std::vector<double> balance(static_cast<std::size_t>(n), 0.0);
    for (std::int32_t j = 0; j < net->narcs; ++j) {
        const net_arc& a = net->arcs[j];
        double f = 0.0;
        if (a.status == kArcBasic) continue;
        if (a.status == kArcAtLower) f = a.lb;
        if (a.status == kArcAtUpper || a.status == kArcFixed) f = a.ub;
        // Balance is outflow minus inflow, which must equal the node's supply.
        balance[static_cast<std::size_t>(net_node_index(net, a.tail))] += f;
        balance[static_cast<std::size_t>(net_node_index(net, a.head))] -= f;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const net_node& v = net->nodes[i];
        if (i == net->root) continue;
        // v's link carries v.flow from v to its parent.
        balance[static_cast<std::size_t>(i)] += v.flow;
        balance[static_cast<std::size_t>(net_node_index(net, v.parent))] -= v.flow;
    }
    double total = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        // The root is left out because all flows cancel over the network: its balance is minus the
        // sum of the others, and matches its supply only when the supplies total zero.
        if (i == net->root) continue;
        const double s = net->nodes[i].supply;
        total += s;
        if (std::fabs(balance[static_cast<std::size_t>(i)] - s) > tolerance * (1.0 + std::fabs(s)))
            return "flow conservation";
    }
    (void)total;
    // Only in these states must the tree arcs have reduced cost 0; phase 1 works with penalty
    // potentials instead.
    if (net->solstat == kNetFeasibleRunning || net->solstat == kNetOptimal) {
        for (std::int32_t i = 0; i < n; ++i) {
            const net_node& v = net->nodes[i];
            if (i == net->root || v.pred < 0) {
                // An artificial arc costs 0, so its node must share the root's potential.
                if (i != net->root && std::fabs(v.pi - v.parent->pi) > tolerance) return "potential";
                continue;
            }
            const net_arc& a = net->arcs[v.pred];
            // Example: cost 4, tail potential 10 and head potential 6 give 4 - 10 + 6 = 0. The
            // allowance grows with the cost, so large costs are not failed for rounding.
            const double d = a.cost - a.tail->pi + a.head->pi;
            if (std::fabs(d) > tolerance * (1.0 + std::fabs(a.cost))) return "potential";
        }
    }
    return nullptr;
}

}  // namespace zelmo
