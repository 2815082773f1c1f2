// The basis of the network simplex: a spanning tree rooted at one of the
// network's nodes, kept in the node records (parent, first child, siblings,
// descendant count, predecessor arc, flow on it, potential). Every node has
// an artificial arc to the root (cost 0, bounds 0..0); nonzero flow on one
// makes the tree infeasible.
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
// A step longer than this means the cycle has no bound: unbounded.
constexpr double kUnboundedStep = 5e19;
// Steps below this move no flow.
constexpr double kTinyStep = 1e-13;
constexpr double kTieMargin = 1e-10;
// Marks nodes the tree build has not reached yet.
constexpr std::int32_t kUnvisited = INT_MIN;

inline void unlink_child(net_node* v) {
    if (v->prev != nullptr)
        v->prev->next = v->next;
    else if (v->parent != nullptr)
        v->parent->child = v->next;
    if (v->next != nullptr) v->next->prev = v->prev;
    v->next = v->prev = nullptr;
}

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

// Takes v's preorder run (v .. last[v]) out of the ring, v still hanging
// from its old parent; ancestors whose run ended with v's now end just
// before v. Returns the ancestors touched.
std::uint64_t thread_cut(zlmnet* net, net_node* v, std::int32_t vi) {
    std::int32_t* thread = net->thread;
    std::int32_t* rthread = net->rthread;
    std::int32_t* last = net->last;
    const std::int32_t end = last[vi], before = rthread[vi], after = thread[end];
    thread[before] = after;
    rthread[after] = before;
    std::uint64_t touched = 0;
    for (net_node* a = v->parent; a != nullptr; a = a->parent, ++touched) {
        std::int32_t& a_last = last[net_node_index(net, a)];
        if (a_last != end) break;
        a_last = before;
    }
    return touched;
}

// Puts v's run right after p: v has just become p's first child. A leaf p
// and the ancestors ending with it now end with v's run.
std::uint64_t thread_insert_first(zlmnet* net, net_node* p, std::int32_t pi, std::int32_t vi) {
    std::int32_t* thread = net->thread;
    std::int32_t* rthread = net->rthread;
    std::int32_t* last = net->last;
    const std::int32_t end = last[vi], after = thread[pi];
    thread[pi] = vi;
    rthread[vi] = pi;
    thread[end] = after;
    rthread[after] = end;
    std::uint64_t touched = 0;
    for (net_node* a = p; a != nullptr; a = a->parent, ++touched) {
        std::int32_t& a_last = last[net_node_index(net, a)];
        if (a_last != pi) break;
        a_last = end;
    }
    return touched;
}

// Calls f on the size + 1 nodes of top's subtree, in preorder.
template <class F>
void walk_subtree(zlmnet* net, net_node* top, F&& f) {
    net_node* nodes = net->nodes;
    const std::int32_t* thread = net->thread;
    std::int32_t i = net_node_index(net, top);
    for (std::int32_t k = top->size; k >= 0; --k) {
        f(nodes + i);
        i = thread[i];
    }
}

// Flow of a tree arc in its own direction, seen from the node it links to
// its parent.
inline double arc_flow(const net_arc& a, const net_node* node) {
    return a.tail == node ? node->flow : -node->flow;
}

// Penalty potential and mark of a node from its parent's potential.
inline void penalty_potential(zlmnet* net, net_node* v) {
    const double parent_pi = v->parent != nullptr ? v->parent->pi : 0.0;
    if (v->pred < 0) {
        v->infeas = v->flow != 0.0 ? 1 : 0;
        v->pi = parent_pi + (v->flow > 0.0 ? 1.0 : v->flow < 0.0 ? -1.0 : 0.0);
        return;
    }
    const net_arc& a = net->arcs[v->pred];
    const bool tail = a.tail == v;
    const double x = tail ? v->flow : -v->flow;
    double pi = tail ? parent_pi + a.cost : parent_pi - a.cost;
    v->infeas = 0;
    if (x > a.ub + net->eprhs) {
        pi += tail ? 1.0 : -1.0;
        v->infeas = 1;
    } else if (x < a.lb - net->eprhs) {
        pi += tail ? -1.0 : 1.0;
        v->infeas = 1;
    }
    v->pi = pi;
}

}  // namespace

void net_artificial_basis(zlmnet* net, detclock* counter) {
    for (std::int32_t i = 0; i < net->nnodes; ++i) net->nodes[i].status = kArcBasic;
    for (std::int32_t j = 0; j < net->narcs; ++j) {
        net_arc& a = net->arcs[j];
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

int net_check_basis(zlmnet* net, detclock* counter) {
    std::int32_t root = net->solstat != kNetNoBasis ? net->root : -1;
    if (root >= net->nnodes) root = -1;
    std::int64_t basic = 0;
    for (std::int32_t i = 0; i < net->nnodes; ++i) {
        net_node& v = net->nodes[i];
        if (i == root) {
            ++basic;
            continue;
        }
        if (v.status != kArcBasic) {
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
        const bool lb_fin = a.lb > -kNetInfBound, ub_fin = a.ub < kNetInfBound;
        if (a.lb == a.ub) {
            a.status = kArcFixed;
        } else if (a.status == kArcFree) {
            if (ub_fin)
                a.status = lb_fin && a.cost >= 0.0 ? kArcAtLower : kArcAtUpper;
            else if (lb_fin)
                a.status = kArcAtLower;
        } else if (a.status == kArcAtUpper) {
            if (!ub_fin) a.status = lb_fin ? kArcAtLower : kArcFree;
        } else if (a.status == kArcAtLower) {
            if (!lb_fin) a.status = ub_fin ? kArcAtUpper : kArcFree;
        } else if (ub_fin) {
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

int net_build_tree(zlmenv* env, zlmnet* net) {
    const std::int32_t n = net->nnodes;
    if (n == 0) return 0;
    detclock* counter = clk_current(env);
    env_array<std::int64_t> start(env, static_cast<std::int64_t>(n) + 1);
    env_array<std::int32_t> adj(env, 2 * (static_cast<std::int64_t>(net->narcs) + n));
    if (start.p == nullptr || adj.p == nullptr) return ZLMERR_NO_MEMORY;
    for (;;) {
        net_node* nodes = net->nodes;
        const std::int32_t root = net->root;
        for (std::int32_t i = 0; i <= n; ++i) start[i] = 0;
        for (std::int32_t i = 0; i < n; ++i)
            if (i != root && nodes[i].status == kArcBasic) {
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
                adj[start[i]++] = ~i;
                adj[start[root]++] = ~i;
            }
        for (std::int32_t j = 0; j < net->narcs; ++j)
            if (net->arcs[j].status == kArcBasic) {
                adj[start[net_node_index(net, net->arcs[j].tail)]++] = j;
                adj[start[net_node_index(net, net->arcs[j].head)]++] = j;
            }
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
                    if (~code != ci) other = nodes + ~code;
                } else if (net->arcs[code].head->pred == kUnvisited) {
                    other = net->arcs[code].head;
                } else {
                    other = net->arcs[code].tail;
                }
                if (other == nullptr || other->pred != kUnvisited) continue;
                other->pred = code;
                other->size = 0;
                other->child = nullptr;
                link_first_child(cur, other);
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
            v->parent->flow += v->flow;
            if (v->next != nullptr) {
                v = v->next;
                break;
            }
            v = v->parent;
        }
    }
}

void net_check_feasible(zlmnet* net, detclock* counter) {
    net->solstat = kNetFeasibleRunning;
    std::uint64_t touched = 0;
    for (std::int32_t i = 0; i < net->nnodes; ++i) {
        ++touched;
        if (i == net->root) continue;
        const net_node& v = net->nodes[i];
        bool bad;
        if (v.pred < 0) {
            bad = std::fabs(v.flow) >= net->eprhs;
        } else {
            const net_arc& a = net->arcs[v.pred];
            const double x = arc_flow(a, &v);
            bad = x < a.lb - net->eprhs || x > a.ub + net->eprhs;
        }
        if (bad) {
            net->solstat = kNetInfeasibleRunning;
            break;
        }
    }
    clk_charge(counter, touched);
}

void net_phase1_potentials(zlmnet* net, net_node* start, detclock* counter) {
    if (net->nnodes == 0) return;
    net_node* top = start != nullptr ? start : net->nodes + net->root;
    // A subtree adjusts the count by its own marks; the whole tree counts
    // afresh.
    std::int64_t marks = start != nullptr ? net->ninfeas : 0;
    const bool partial = start != nullptr;
    std::uint64_t visited = 0;
    walk_subtree(net, top, [&](net_node* v) {
        if (partial) marks -= v->infeas;
        if (v->parent == nullptr) {
            v->pi = 0.0;
            v->infeas = 0;
        } else {
            penalty_potential(net, v);
        }
        marks += v->infeas;
        ++visited;
    });
    net->ninfeas = static_cast<std::int32_t>(marks < 0 ? 0 : marks);
    clk_charge(counter, 2 * visited);
}

void net_tree_potentials(zlmnet* net, detclock* counter) {
    if (net->nnodes == 0) return;
    std::uint64_t visited = 0;
    walk_subtree(net, net->nodes + net->root, [&](net_node* v) {
        ++visited;
        if (v->parent == nullptr) {
            v->pi = 0.0;
        } else if (v->pred < 0) {
            v->pi = v->parent->pi;
        } else {
            const net_arc& a = net->arcs[v->pred];
            v->pi = a.tail == v ? v->parent->pi + a.cost : v->parent->pi - a.cost;
        }
    });
    clk_charge(counter, visited);
}

void net_ratio_test(zlmnet* net, std::int32_t entering, net_cycle* c, detclock* counter) {
    const net_arc& e = net->arcs[entering];
    const double tol = net->solstat == kNetFeasibleRunning ? net->eprhs : kTieMargin;
    const double d = e.cost - e.tail->pi + e.head->pi;
    const bool rising = e.status == kArcAtLower || (e.status == kArcFree && d < 0.0);
    c->a = rising ? e.head : e.tail;
    c->b = rising ? e.tail : e.head;
    c->step = e.ub - e.lb;
    c->leaving = nullptr;
    c->direction = 1;
    c->a_break = c->b_break = nullptr;
    net_node* a = c->a;
    net_node* b = c->b;
    std::uint64_t steps = 0;
    while (a != b) {
        ++steps;
        const bool a_side = a->size < b->size;
        net_node* v = a_side ? a : b;
        double u;
        if (v->pred < 0) {
            u = a_side ? -v->flow : v->flow;
        } else {
            const net_arc& arc = net->arcs[v->pred];
            const bool tail = arc.tail == v;
            const double x = tail ? v->flow : -v->flow;
            const bool up = a_side == tail;  // the arc's own flow rises
            if (v->infeas == 0)
                u = up ? arc.ub - x : x - arc.lb;
            else
                u = up ? arc.lb - x : x - arc.ub;
        }
        if (v->infeas != 0 && u >= -2 * kTieMargin && c->step > u - 2 * kTieMargin)
            (a_side ? c->a_break : c->b_break) = v;
        const bool room = a_side ? u >= -tol : u > -tol;
        if (room && c->step > u + kTieMargin) {
            c->step = u;
            c->leaving = v;
            c->direction = a_side ? -1 : 1;
            c->a_break = c->b_break = nullptr;
        }
        if (a_side)
            a = a->parent;
        else
            b = b->parent;
    }
    c->join = a;
    clk_charge(counter, steps);
}

void net_pivot(zlmnet* net, std::int32_t entering, const net_cycle& c, double value,
               detclock* counter) {
    net_arc& e = net->arcs[entering];
    if (e.ub <= e.lb + net->eprhs) {
        e.status = kArcFixed;
        return;
    }
    const double theta = c.step;
    std::uint64_t units = 0;
    if (std::fabs(theta) >= kTinyStep) {
        if (theta > kUnboundedStep) {
            net->solstat = kNetUnbounded;
            return;
        }
        for (net_node* v = c.b; v != c.join; v = v->parent, ++units) v->flow -= theta;
        for (net_node* v = c.a; v != c.join; v = v->parent, ++units) v->flow += theta;
    }
    const double d = e.cost - e.tail->pi + e.head->pi;
    if (c.leaving == nullptr) {
        e.status = e.status == kArcAtLower ? kArcAtUpper : kArcAtLower;
        clk_charge(counter, units + 1);
        return;
    }
    net_node* leave = c.leaving;
    if (net->solstat == kNetFeasibleRunning) {
        const double shift = value * c.direction;
        net_node* nodes = net->nodes;
        const std::int32_t* thread = net->thread;
        std::int32_t i = net_node_index(net, leave);
        for (std::int32_t k = leave->size; k >= 0; --k) {
            nodes[i].pi += shift;
            i = thread[i];
        }
        units += static_cast<std::uint64_t>(leave->size) + 1;
    }
    if (leave->pred < 0) {
        leave->status = kArcFixed;
    } else {
        net_arc& out = net->arcs[leave->pred];
        const double x = arc_flow(out, leave);
        if (std::fabs(x - out.ub) <= net->eprhs)
            out.status = std::fabs(out.ub - out.lb) <= net->eprhs ? kArcFixed : kArcAtUpper;
        else
            out.status = kArcAtLower;
    }
    net->ninfeas -= leave->infeas;
    double xe;
    if (e.status == kArcAtUpper)
        xe = e.ub - theta;
    else if (e.status == kArcAtLower)
        xe = e.lb + theta;
    else
        xe = d < 0.0 ? theta : -theta;
    e.status = kArcBasic;

    // Re-hang the leaving subtree under the other end of the entering arc,
    // reversing the stem from q up to the leaving node.
    net_node* q = c.direction > 0 ? c.b : c.a;
    net_node* t = c.direction > 0 ? c.a : c.b;
    const std::int32_t m = leave->size;
    for (net_node* v = leave->parent; v != c.join; v = v->parent, ++units) v->size -= m + 1;
    for (net_node* v = t; v != c.join; v = v->parent, ++units) v->size += m + 1;
    net_node* prev = t;
    std::int32_t pred = entering;
    double flow = q == e.head ? -xe : xe;
    std::int32_t mark = 0;
    std::int32_t size = m;
    for (net_node* v = q;; ++units) {
        net_node* old_parent = v->parent;
        const std::int32_t old_pred = v->pred, old_mark = v->infeas, old_size = v->size;
        const double old_flow = v->flow;
        const std::int32_t vi = net_node_index(net, v);
        units += thread_cut(net, v, vi);
        unlink_child(v);
        link_first_child(prev, v);
        units += thread_insert_first(net, prev, net_node_index(net, prev), vi);
        v->pred = pred;
        v->flow = flow;
        v->infeas = mark;
        v->size = size;
        if (v == leave) break;
        pred = old_pred;
        flow = -old_flow;
        mark = old_mark;
        size = m - old_size - 1;
        prev = v;
        v = old_parent;
    }
    if (net->solstat != kNetFeasibleRunning) {
        const double old_pi = q->pi;
        const std::int32_t old_mark = q->infeas;
        penalty_potential(net, q);
        net->ninfeas += q->infeas - old_mark;
        const double shift = q->pi - old_pi;
        if (shift != 0.0) {
            // The subtree below q, q itself done.
            net_node* nodes = net->nodes;
            const std::int32_t* thread = net->thread;
            std::int32_t i = net_node_index(net, q);
            for (std::int32_t k = q->size; k > 0; --k) {
                i = thread[i];
                nodes[i].pi += shift;
            }
            units += static_cast<std::uint64_t>(q->size);
        }
    }
    clk_charge(counter, units);
}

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
    if (tree_arcs != basic_arcs) return "basic arcs off the tree";
    // Sizes from the child lists, and every node reached once.
    std::vector<std::int64_t> size(static_cast<std::size_t>(n), 0);
    std::int64_t reached = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int64_t depth = 0;
        for (const net_node* v = net->nodes + i; v->parent != nullptr; v = v->parent) {
            ++size[static_cast<std::size_t>(net_node_index(net, v->parent))];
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
        if (i == net->root) continue;
        const double s = net->nodes[i].supply;
        total += s;
        if (std::fabs(balance[static_cast<std::size_t>(i)] - s) > tolerance * (1.0 + std::fabs(s)))
            return "flow conservation";
    }
    (void)total;
    if (net->solstat == kNetFeasibleRunning || net->solstat == kNetOptimal) {
        for (std::int32_t i = 0; i < n; ++i) {
            const net_node& v = net->nodes[i];
            if (i == net->root || v.pred < 0) {
                if (i != net->root && std::fabs(v.pi - v.parent->pi) > tolerance) return "potential";
                continue;
            }
            const net_arc& a = net->arcs[v.pred];
            const double d = a.cost - a.tail->pi + a.head->pi;
            if (std::fabs(d) > tolerance * (1.0 + std::fabs(a.cost))) return "potential";
        }
    }
    return nullptr;
}

}  // namespace zelmo
