// The tree operations inside a solve, on the workspace: the feasibility
// test, the potentials of both phases, the ratio test and the pivot with
// its re-hanging of a subtree. A pivot touches only the cycle, the stem it
// reverses and the subtree that moves.
#include <cmath>

#include "network/net_simplex.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// A step longer than this means the cycle has no bound: unbounded.
constexpr double kUnboundedStep = 5e19;
// Steps below this move no flow.
constexpr double kTinyStep = 1e-13;
constexpr double kTieMargin = 1e-10;

// Flow of a tree arc in its own direction, seen from the node vi it links
// to its parent.
inline double arc_flow(const net_wnode& v) { return v.tail != 0 ? v.flow : -v.flow; }

// Penalty potential and mark of node vi from its parent's potential.
inline void penalty_potential(const zlmnet* net, net_work* w, std::int32_t vi) {
    net_wnode& v = w->nodes[vi];
    const std::int32_t parent = w->up[vi].parent;
    const double parent_pi = parent >= 0 ? w->pi[parent] : 0.0;
    if (v.pred < 0) {
        v.infeas = v.flow != 0.0 ? 1 : 0;
        w->pi[vi] = parent_pi + (v.flow > 0.0 ? 1.0 : v.flow < 0.0 ? -1.0 : 0.0);
        return;
    }
    const net_warc& a = w->arcs[v.pred];
    const net_wbound& b = v.bound;
    const bool tail = v.tail != 0;
    const double x = tail ? v.flow : -v.flow;
    double pi = tail ? parent_pi + a.cost : parent_pi - a.cost;
    v.infeas = 0;
    if (x > b.ub + net->eprhs) {
        pi += tail ? 1.0 : -1.0;
        v.infeas = 1;
    } else if (x < b.lb - net->eprhs) {
        pi += tail ? -1.0 : 1.0;
        v.infeas = 1;
    }
    w->pi[vi] = pi;
}

// Adds shift to the potentials of the count nodes of a preorder run from
// first to last. The run is walked from both ends at once: each walk is a
// chain of dependent loads, and two chains overlap their waits.
inline void shift_run(net_work* w, std::int32_t first, std::int32_t last, std::int32_t count,
                      double shift) {
    double* pi = w->pi;
    const std::int32_t* thread = w->thread;
    const std::int32_t* rthread = w->rthread;
    for (; count >= 2; count -= 2) {
        pi[first] += shift;
        pi[last] += shift;
        first = thread[first];
        last = rthread[last];
    }
    if (count == 1) pi[first] += shift;
}

// Takes v's preorder run (v .. last[v]) out of the ring, v still hanging
// from its old parent; ancestors whose run ended with v's now end just
// before v. Returns the ancestors touched.
std::uint64_t thread_cut(net_work* w, std::int32_t vi) {
    std::int32_t* thread = w->thread;
    std::int32_t* rthread = w->rthread;
    std::int32_t* last = w->last;
    const std::int32_t end = last[vi], before = rthread[vi], after = thread[end];
    thread[before] = after;
    rthread[after] = before;
    std::uint64_t touched = 0;
    for (std::int32_t a = w->up[vi].parent; a >= 0; a = w->up[a].parent, ++touched) {
        if (last[a] != end) break;
        last[a] = before;
    }
    return touched;
}

// Puts v's run right after p: v has just become p's first child. A leaf p
// and the ancestors ending with it now end with v's run.
std::uint64_t thread_insert_first(net_work* w, std::int32_t p, std::int32_t vi) {
    std::int32_t* thread = w->thread;
    std::int32_t* rthread = w->rthread;
    std::int32_t* last = w->last;
    const std::int32_t end = last[vi], after = thread[p];
    thread[p] = vi;
    rthread[vi] = p;
    thread[end] = after;
    rthread[after] = end;
    std::uint64_t touched = 0;
    for (std::int32_t a = p; a >= 0; a = w->up[a].parent, ++touched) {
        if (last[a] != p) break;
        last[a] = end;
    }
    return touched;
}

// Raises the potentials of top's subtree by shift against the rest of the
// tree, walking whichever side of the cut is smaller: only differences of
// potentials carry meaning, so lowering the rest (the root included) by
// shift is the same move. top's own potential is left alone when
// include_top is false (the caller has set it). Returns the nodes touched.
std::uint64_t shift_subtree(net_work* w, std::int32_t top, double shift, bool include_top) {
    const std::int32_t inside = w->up[top].size + 1;
    const std::int32_t outside = w->nnodes - inside;
    if (inside <= outside) {
        if (include_top) w->pi[top] += shift;
        shift_run(w, w->thread[top], w->last[top], inside - 1, shift);
        return static_cast<std::uint64_t>(include_top ? inside : inside - 1);
    }
    if (!include_top) w->pi[top] -= shift;
    shift_run(w, w->thread[w->last[top]], w->rthread[top], outside, -shift);
    return static_cast<std::uint64_t>(outside) + (include_top ? 0 : 1);
}

}  // namespace

void net_check_feasible(zlmnet* net, const net_work* w, detclock* counter) {
    net->solstat = kNetFeasibleRunning;
    std::uint64_t touched = 0;
    for (std::int32_t i = 0; i < w->nnodes; ++i) {
        ++touched;
        if (i == w->root) continue;
        const net_wnode& v = w->nodes[i];
        bool bad;
        if (v.pred < 0) {
            bad = std::fabs(v.flow) >= net->eprhs;
        } else {
            const net_wbound& b = v.bound;
            const double x = arc_flow(v);
            bad = x < b.lb - net->eprhs || x > b.ub + net->eprhs;
        }
        if (bad) {
            net->solstat = kNetInfeasibleRunning;
            break;
        }
    }
    clk_charge(counter, touched);
}

void net_phase1_potentials(zlmnet* net, net_work* w, std::int32_t start, detclock* counter) {
    if (w->nnodes == 0) return;
    const bool partial = start >= 0;
    const std::int32_t top = partial ? start : w->root;
    // A subtree adjusts the count by its own marks; the whole tree counts
    // afresh.
    std::int64_t marks = partial ? net->ninfeas : 0;
    std::int32_t i = top;
    const std::int32_t visited = w->up[top].size + 1;
    for (std::int32_t k = visited; k > 0; --k) {
        net_wnode& v = w->nodes[i];
        if (partial) marks -= v.infeas;
        if (w->up[i].parent < 0) {
            w->pi[i] = 0.0;
            v.infeas = 0;
        } else {
            penalty_potential(net, w, i);
        }
        marks += v.infeas;
        i = w->thread[i];
    }
    net->ninfeas = static_cast<std::int32_t>(marks < 0 ? 0 : marks);
    clk_charge(counter, 2 * static_cast<std::uint64_t>(visited));
}

void net_tree_potentials(zlmnet* net, net_work* w, detclock* counter) {
    if (w->nnodes == 0) return;
    const net_wnode* nodes = w->nodes;
    const net_wlink* up = w->up;
    double* pi = w->pi;
    std::int32_t i = w->root;
    for (std::int32_t k = w->nnodes; k > 0; --k) {
        const net_wnode& v = nodes[i];
        const std::int32_t parent = up[i].parent;
        if (parent < 0) {
            pi[i] = 0.0;
        } else if (v.pred < 0) {
            pi[i] = pi[parent];
        } else {
            const double cost = w->arcs[v.pred].cost;
            pi[i] = v.tail != 0 ? pi[parent] + cost : pi[parent] - cost;
        }
        i = w->thread[i];
    }
    clk_charge(counter, static_cast<std::uint64_t>(w->nnodes));
}

void net_ratio_test(const zlmnet* net, const net_work* w, std::int32_t entering, net_cycle* c,
                    detclock* counter) {
    const net_warc& e = w->arcs[entering];
    const net_wbound& eb = w->bounds[entering];
    const std::int8_t st = w->status[entering];
    const net_wnode* nodes = w->nodes;
    const double tol = net->solstat == kNetFeasibleRunning ? net->eprhs : kTieMargin;
    const double d = e.cost - w->pi[e.tail] + w->pi[e.head];
    const bool rising = st == kArcAtLower || (st == kArcFree && d < 0.0);
    c->a = rising ? e.head : e.tail;
    c->b = rising ? e.tail : e.head;
    c->step = eb.ub - eb.lb;
    c->leaving = -1;
    c->direction = 1;
    c->a_break = c->b_break = -1;
    std::int32_t a = c->a;
    std::int32_t b = c->b;
    std::int32_t* a_path = w->path;
    std::int32_t* b_path = w->path + w->nnodes - 1;
    std::int32_t a_len = 0, b_len = 0;
    std::uint64_t steps = 0;
    const net_wlink* up = w->up;
    while (a != b) {
        ++steps;
        const bool a_side = up[a].size < up[b].size;
        const std::int32_t vi = a_side ? a : b;
        if (a_side)
            a_path[a_len++] = vi;
        else
            b_path[-b_len++] = vi;
        const net_wnode& v = nodes[vi];
        double u;
        if (v.pred < 0) {
            u = a_side ? -v.flow : v.flow;
        } else {
            const net_wbound& bd = v.bound;
            const bool tail = v.tail != 0;
            const double x = tail ? v.flow : -v.flow;
            const bool up = a_side == tail;  // the arc's own flow rises
            if (v.infeas == 0)
                u = up ? bd.ub - x : x - bd.lb;
            else
                u = up ? bd.lb - x : x - bd.ub;
        }
        if (v.infeas != 0 && u >= -2 * kTieMargin && c->step > u - 2 * kTieMargin)
            (a_side ? c->a_break : c->b_break) = vi;
        const bool room = a_side ? u >= -tol : u > -tol;
        if (room && c->step > u + kTieMargin) {
            c->step = u;
            c->leaving = vi;
            c->direction = a_side ? -1 : 1;
            c->a_break = c->b_break = -1;
        }
        if (a_side)
            a = up[vi].parent;
        else
            b = up[vi].parent;
    }
    c->join = a;
    c->a_len = a_len;
    c->b_len = b_len;
    clk_charge(counter, steps);
}

void net_pivot(zlmnet* net, net_work* w, std::int32_t entering, const net_cycle& c, double value,
               detclock* counter) {
    const net_warc& e = w->arcs[entering];
    const net_wbound& eb = w->bounds[entering];
    std::int8_t& e_status = w->status[entering];
    net_wnode* nodes = w->nodes;
    net_wlink* up = w->up;
    if (eb.ub <= eb.lb + net->eprhs) {
        e_status = kArcFixed;
        return;
    }
    const double theta = c.step;
    std::uint64_t units = 0;
    const bool moves = std::fabs(theta) >= kTinyStep;
    if (moves && theta > kUnboundedStep) {
        net->solstat = kNetUnbounded;
        return;
    }
    const double d = e.cost - w->pi[e.tail] + w->pi[e.head];
    const std::int32_t leave = c.leaving;
    const std::int32_t* a_path = w->path;
    const std::int32_t* b_path = w->path + w->nnodes - 1;
    if (leave < 0) {
        if (moves) {
            for (std::int32_t k = 0; k < c.b_len; ++k) nodes[b_path[-k]].flow -= theta;
            for (std::int32_t k = 0; k < c.a_len; ++k) nodes[a_path[k]].flow += theta;
            units += static_cast<std::uint64_t>(c.a_len) + static_cast<std::uint64_t>(c.b_len);
        }
        e_status = e_status == kArcAtLower ? kArcAtUpper : kArcAtLower;
        clk_charge(counter, units + 1);
        return;
    }
    // One pass per side of the cycle moves the flow and the descendant
    // counts together: the leaving subtree (m + 1 nodes) leaves the
    // ancestors above the leaving node and joins those from t up. Each
    // side lies in the path array from the cycle's end up to the join.
    const std::int32_t m = up[leave].size;
    const bool q_is_b = c.direction > 0;
    const std::int32_t q = q_is_b ? c.b : c.a;
    const std::int32_t t = q_is_b ? c.a : c.b;
    const std::int32_t* q_path = q_is_b ? b_path : a_path;
    const std::int32_t* t_path = q_is_b ? a_path : b_path;
    const std::int32_t q_len = q_is_b ? c.b_len : c.a_len;
    const std::int32_t t_len = q_is_b ? c.a_len : c.b_len;
    const std::int32_t q_stride = q_is_b ? -1 : 1;
    const std::int32_t t_stride = -q_stride;
    const double q_step = moves ? (q_is_b ? -theta : theta) : 0.0;
    std::int32_t k = 0;
    for (bool above = false; k < q_len && !above; ++k) {
        const std::int32_t v = q_path[k * q_stride];
        if (moves) nodes[v].flow += q_step;
        above = v == leave;
    }
    const std::int32_t below = k;  // q up to the leaving node
    for (; k < q_len; ++k) {
        const std::int32_t v = q_path[k * q_stride];
        if (moves) nodes[v].flow += q_step;
        up[v].size -= m + 1;
    }
    for (k = 0; k < t_len; ++k) {
        const std::int32_t v = t_path[k * t_stride];
        if (moves) nodes[v].flow -= q_step;
        up[v].size += m + 1;
    }
    // Ticks as for a climb: each flow moved, each count changed above the
    // leaving node, each node from t up.
    units += (moves ? static_cast<std::uint64_t>(q_len + t_len) : 0) +
             static_cast<std::uint64_t>(q_len - below) + static_cast<std::uint64_t>(t_len);
    if (net->solstat == kNetFeasibleRunning) units += shift_subtree(w, leave, value * c.direction, true);
    if (const std::int32_t out = nodes[leave].pred; out < 0) {
        w->art[leave] = kArcFixed;
    } else {
        const net_wbound& ob = nodes[leave].bound;
        const double x = arc_flow(nodes[leave]);
        if (std::fabs(x - ob.ub) <= net->eprhs)
            w->status[out] = std::fabs(ob.ub - ob.lb) <= net->eprhs ? kArcFixed : kArcAtUpper;
        else
            w->status[out] = kArcAtLower;
    }
    net->ninfeas -= nodes[leave].infeas;
    double xe;
    if (e_status == kArcAtUpper)
        xe = eb.ub - theta;
    else if (e_status == kArcAtLower)
        xe = eb.lb + theta;
    else
        xe = d < 0.0 ? theta : -theta;
    e_status = kArcBasic;

    // Re-hang the leaving subtree under the other end of the entering arc,
    // reversing the stem from q up to the leaving node.
    std::int32_t prev = t;
    std::int32_t pred = entering;
    net_wbound bound = eb;
    double flow = q == e.head ? -xe : xe;
    std::int32_t mark = 0;
    // The arc that joined a stem node to its old parent now joins that
    // parent to it: the parent is the arc's tail when the node was not.
    std::int16_t tail = e.tail == q ? 1 : 0;
    std::int32_t size = m;
    for (std::int32_t v = q;; ++units) {
        net_wnode& node = nodes[v];
        const net_wnode old = node;
        const net_wlink old_up = up[v];
        units += thread_cut(w, v);
        up[v].parent = prev;
        units += thread_insert_first(w, prev, v);
        node.pred = pred;
        node.bound = bound;
        node.tail = tail;
        node.flow = flow;
        node.infeas = static_cast<std::int16_t>(mark);
        up[v].size = size;
        if (v == leave) break;
        pred = old.pred;
        bound = old.bound;
        flow = -old.flow;
        mark = old.infeas;
        tail = old.pred >= 0 && old.tail == 0 ? 1 : 0;
        size = m - old_up.size - 1;
        prev = v;
        v = old_up.parent;
    }
    if (net->solstat != kNetFeasibleRunning) {
        const double old_pi = w->pi[q];
        const std::int32_t old_mark = nodes[q].infeas;
        penalty_potential(net, w, q);
        net->ninfeas += nodes[q].infeas - old_mark;
        const double shift = w->pi[q] - old_pi;
        if (shift != 0.0) units += shift_subtree(w, q, shift, false);
    }
    clk_charge(counter, units);
}

}  // namespace zelmo
