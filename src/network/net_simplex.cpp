// The network simplex: a primal simplex on a spanning tree with one
// artificial arc per node, a composite phase 1 (costs plus a penalty of
// one per unit of bound violation, the costs scaled down by a power of two
// when that alone does not reach feasibility) and an ordinary phase 2.
// The entering arc comes from the pricing rule, the tree operations from
// net_tree.cpp; here are the solve, its limits, its log and its callback.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "network/net_simplex.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/det_order.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/thread_team.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kTightestEprhs = 1e-10;

std::atomic<int> g_tree_checks{0};
thread_local net_pivot_figures* t_figures = nullptr;
std::atomic<const char*> g_tree_fault{nullptr};

// Limit states: the first of each pair while infeasible, the second once
// feasible.
int limit_state(int state, int infeasible_code, int feasible_code) {
    return state == kNetFeasibleRunning ? feasible_code : infeasible_code;
}

struct solve_ctx {
    zlmenv* env;
    zlmnet* net;
    detclock* counter;
    std::int64_t itlim;
    cb_lp_fn callback;
    void* cb_handle;
    net_work* w;
    bool loaded;  // the workspace holds the solve
    std::int64_t renumbered_at;  // iteration count of the last renumbering
    std::int64_t moved;          // nodes of the subtrees moved since then
};

// Stop flag, iteration limit, termination test. Returns 1 when the pass
// must end (the state tells why), and a failure code through *status.
int limits_hit(solve_ctx& s, int* status) {
    zlmnet* net = s.net;
    if (net->stop != 0) {
        net->solstat = limit_state(net->solstat, 5, 9);
        return 1;
    }
    if (net->itcount >= s.itlim) {
        net->solstat = limit_state(net->solstat, 3, 7);
        net->stop = 1;
        return 1;
    }
    const int code = lim_check_termination(s.env);
    if (code == 0) return 0;
    net->stop = 1;
    switch (code) {
        case ZLM_STAT_ABORT_TIME_LIM: net->solstat = limit_state(net->solstat, 4, 8); break;
        case ZLM_STAT_ABORT_DETTIME_LIM: net->solstat = limit_state(net->solstat, 14, 15); break;
        case ZLM_STAT_ABORT_USER: net->solstat = limit_state(net->solstat, 5, 9); break;
        default: *status = code; break;
    }
    return 1;
}

void update_objectives(zlmnet* net) {
    net_objective_sums(net, &net->obj_true, &net->obj_penalized, &net->infeas_sum);
    if (net->infeas_sum <= 0.0) net->ninfeas = 0;
}

// The log line of an iteration (every log_interval iterations) and the
// network callback; charges no ticks.
void log_iteration(solve_ctx& s) {
    zlmnet* net = s.net;
    if (net->itcount % net->log_interval != 0) return;
    if (net->display == 0 && s.callback == nullptr) return;
    // The records answer the objective sums and whatever the callback asks.
    net_work_store(s.w, net);
    zlmenv* env = s.env;
    clk_suspend_guard quiet(env);
    zlmchannel* results = env->channel[kChanResults];
    if (net->display != 0) {
        if (++net->log_lines == 10) {
            clk_print_elapsed(env, results, "Elapsed time = ", &net->timer, -1, nullptr);
            net->log_lines = 0;
        }
        update_objectives(net);
        if (net->solstat == kNetFeasibleRunning)
            chan_print(env, results, "Iteration:%6lld   Objective         = %20.6f\n",
                       static_cast<long long>(net->itcount), net->objsen * net->obj_true);
        else
            chan_print(env, results, "Iteration:%6lld   Infeasibility     = %20.6f (%g)\n",
                       static_cast<long long>(net->itcount), net->infeas_sum,
                       net->objsen * (net->display == 2 ? net->obj_penalized : net->obj_true));
        chan_flush(results);
    }
    if (s.callback != nullptr) {
        if (net->display == 0) update_objectives(net);
        env_lock_guard guard{};
        thr_env_lock_enter(&guard, env);
        net->stop = s.callback(reinterpret_cast<ZLMCENVptr>(env), net, ZLM_CALLBACK_NETWORK, s.cb_handle);
        thr_env_lock_leave(&guard);
    }
}

// Answers the network callback's information requests from the object it
// was handed: the log's running sums (stored just before the call), the
// iteration count and whether the flows are feasible yet.
int network_info(zlmenv* env, void* cbdata, int, int which, void* result) {
    if (!net_is_live(env, cbdata)) return ZLMERR_CALLBACK;
    const auto* net = static_cast<const zlmnet*>(cbdata);
    if (!net_has_solution(net)) return ZLMERR_CALLBACK;
    switch (which) {
        case ZLM_CALLBACK_INFO_PRIMAL_OBJ: {
            const bool penalized = param_int(env, ZLM_PARAM_NETDISPLAY) == ZLMNET_PENALIZED_OBJECTIVE;
            *static_cast<double*>(result) = net->objsen * (penalized ? net->obj_penalized : net->obj_true);
            return 0;
        }
        case ZLM_CALLBACK_INFO_PRIMAL_INFMEAS: *static_cast<double*>(result) = net->infeas_sum; return 0;
        case ZLM_CALLBACK_INFO_PRIMAL_FEAS: {
            const int st = net->solstat;
            *static_cast<int*>(result) = (st >= 6 && st <= 10) || st == 15 ? 1 : 0;
            return 0;
        }
        case ZLM_CALLBACK_INFO_ITCOUNT:
            *static_cast<int*>(result) = net->itcount > 2147483647 ? 2147483647 : static_cast<int>(net->itcount);
            return 0;
        case ZLM_CALLBACK_INFO_ITCOUNT_LONG: *static_cast<long long*>(result) = net->itcount; return 0;
        default: return ZLMERR_BAD_ARGUMENT;
    }
}

struct register_network_info {
    register_network_info() { cb_register_info_provider(ZLM_CALLBACK_NETWORK, network_info); }
} const g_register_network_info;

void check_tree(solve_ctx& s) {
    if (g_tree_checks.load(std::memory_order_relaxed) == 0) return;
    zlmnet* net = s.net;
    const net_work* w = s.w;
    net_work_store(w, net);
    // The check reads the preorder links by the records' node indices.
    const std::int32_t n = w->nnodes;
    std::vector<std::int32_t> links(3 * static_cast<std::size_t>(n));
    for (std::int32_t wi = 0; wi < n; ++wi) {
        const std::int32_t i = w->node_of[wi];
        links[i] = w->node_of[w->thread[wi]];
        links[n + i] = w->node_of[w->rthread[wi]];
        links[2 * n + i] = w->node_of[w->last[wi]];
    }
    net->thread = links.data();
    net->rthread = links.data() + n;
    net->last = links.data() + 2 * n;
    if (const char* fault = net_tree_fault(net, 1e-6); fault != nullptr) {
        const char* none = nullptr;
        g_tree_fault.compare_exchange_strong(none, fault);
    }
    net->thread = w->thread;
    net->rthread = w->rthread;
    net->last = w->last;
}

// Every so many pivots the preorder has drifted through memory: the
// renumbering puts it back in order. What scrambles the order is the nodes
// that pivots move, and what the renumbering costs is a pass over nodes and
// arcs. Every eighth of the node count of pivots at the latest; sooner,
// from kRenumberAfter pivots on, once the moved subtrees add up to
// kRenumberMoved times the node count. On the families of bench/gen_network
// the eighth alone measures fastest at 10^5 arcs (20,000 nodes; renumbering
// more often cost more than it gained there, and the early rule cannot act
// on trees of up to 32,768 nodes), while at 10^6 arcs (200,000 nodes) the
// random networks, which move about 2,500 nodes a pivot, solved 7% faster
// renumbered every 4,096 pivots than every 25,000, and the assignment
// networks, which move under 100, did not gain from it.
constexpr std::int64_t kRenumberAfter = 4096;
constexpr std::int64_t kRenumberMoved = 8;

void renumber_now_and_then(solve_ctx& s) {
    const std::int64_t n = s.w->nnodes;
    const std::int64_t since = s.net->itcount - s.renumbered_at;
    const bool due = since >= std::max<std::int64_t>(n / 8, 64) ||
                     (since >= kRenumberAfter && s.moved >= kRenumberMoved * n);
    if (!due) return;
    net_work_renumber(s.w, s.counter);
    s.renumbered_at = s.net->itcount;
    s.moved = 0;
}

// One entering arc through ratio test and pivot.
void count_pivot(const solve_ctx& s, const net_cycle& c) {
    const int phase = s.net->solstat == kNetFeasibleRunning ? 1 : 0;
    net_pivot_figures* f = t_figures;
    ++f->pivots[phase];
    if (std::fabs(c.step) < 1e-13) ++f->degenerate[phase];
    if (c.leaving < 0) ++f->bound_flips[phase];
    f->cycle_nodes[phase] += c.a_len + c.b_len;
    if (c.leaving >= 0) f->subtree_nodes[phase] += s.w->up[c.leaving].size + 1;
}

void iterate(solve_ctx& s, std::int32_t entering, double value, net_cycle* c) {
    net_ratio_test(s.net, s.w, entering, c, s.counter);
    if (c->leaving >= 0) s.moved += s.w->up[c->leaving].size + 1;
    if (t_figures != nullptr) [[unlikely]]
        count_pivot(s, *c);
    net_pivot(s.net, s.w, entering, *c, value, s.counter);
    check_tree(s);
}

int phase2(solve_ctx& s) {
    zlmnet* net = s.net;
    net->epopt = param_dbl(s.env, ZLM_PARAM_NETEPOPT);
    net->pricer->set_tolerance(net->pricer, net->epopt);
    int status = 0;
    if (limits_hit(s, &status)) return status;
    net_tree_potentials(net, s.w, s.counter);
    net_cycle c{};
    for (;;) {
        double value = 0.0;
        const std::int32_t entering = net->pricer->select(net->pricer, s.w, &value, s.counter);
        if (entering < 0) {
            net_check_feasible(net, s.w, s.counter);
            if (net->solstat != kNetInfeasibleRunning) net->solstat = kNetOptimal;
            return 0;
        }
        iterate(s, entering, value, &c);
        if (net->solstat == kNetUnbounded) return 0;
        ++net->itcount;
        renumber_now_and_then(s);
        log_iteration(s);
        if (limits_hit(s, &status)) return status;
    }
}

// The records keep the scaled costs too: the objective sums read them.
void scale_costs(solve_ctx& s, double factor) {
    for (std::int32_t j = 0; j < s.net->narcs; ++j) s.net->arcs[j].cost *= factor;
    net_work_scale_costs(s.w, factor);
}

int phase1(solve_ctx& s) {
    zlmnet* net = s.net;
    int status = 0;
    net_cycle c{};
    for (;;) {
        const std::int64_t sweep_start = net->itcount;
        bool stopped = limits_hit(s, &status) != 0;
        bool entering_in_hand = false;
        if (!stopped) {
            net_phase1_potentials(net, s.w, -1, s.counter);
            for (;;) {
                double value = 0.0;
                const std::int32_t entering = net->pricer->select(net->pricer, s.w, &value, s.counter);
                if (entering < 0) {
                    entering_in_hand = false;
                    break;
                }
                entering_in_hand = true;
                iterate(s, entering, value, &c);
                if (net->solstat == kNetUnbounded) {
                    net->solstat = kNetInfOrUnbd;
                    break;
                }
                if (c.a_break >= 0) net_phase1_potentials(net, s.w, c.a_break, s.counter);
                if (c.b_break >= 0) net_phase1_potentials(net, s.w, c.b_break, s.counter);
                ++net->itcount;
                renumber_now_and_then(s);
                log_iteration(s);
                if (net->ninfeas == 0) break;
                if (limits_hit(s, &status)) {
                    stopped = true;
                    break;
                }
            }
        }
        if (status != 0 || stopped) break;
        // Unbounded while the costs are scaled and infeasibilities remain:
        // the state stays as it is. Unscaled, the ray may owe itself to
        // costs outweighing the unit penalties: the feasibility check and
        // the scaled sweep that follows decide.
        if (entering_in_hand && net->cost_scale != 1.0 && net->ninfeas != 0) break;
        net_check_feasible(net, s.w, s.counter);
        if (net->solstat == kNetFeasibleRunning) {
            if (net->ninfeas > 0) {
                for (std::int32_t i = 0; i < net->nnodes; ++i) s.w->nodes[i].infeas = 0;
                net->ninfeas = 0;
            }
            break;
        }
        if (net->cost_scale == 1.0) {
            // Costs small against the unit penalties: phase 1 then seeks
            // feasibility first. A power of two keeps the scaling exact.
            double u = 1.1;
            for (std::int32_t j = 0; j < net->narcs; ++j) u += std::fabs(net->arcs[j].cost);
            double scale = 2.0;
            while (scale < u) scale *= 2.0;
            net->cost_scale = scale;
            scale_costs(s, 1.0 / scale);
            clk_charge(s.counter, static_cast<std::uint64_t>(net->narcs));
            continue;
        }
        if (net->itcount != sweep_start) continue;
        net->solstat = kNetInfeasible;
        break;
    }
    net->phase1_count = net->itcount;
    if (net->cost_scale != 1.0) {
        scale_costs(s, net->cost_scale);
        clk_charge(s.counter, static_cast<std::uint64_t>(net->narcs));
    }
    net->cost_scale = 1.0;
    return status;
}

// The tree from the statuses (state 1): 0, or the failure of the build.
// Contradictory bounds and unbalanced supplies end the solve in state 11.
int start_tree(solve_ctx& s, bool* settled) {
    zlmnet* net = s.net;
    std::int32_t contradictory = -1;
    for (std::int32_t j = 0; j < net->narcs; ++j)
        if (net->arcs[j].ub < net->arcs[j].lb - net->eprhs) contradictory = j;
    clk_charge(s.counter, static_cast<std::uint64_t>(net->narcs));
    if (net_check_basis(net, s.counter) != 0) net_artificial_basis(net, s.counter);
    if (int rc = net_build_tree(s.env, net); rc != 0) return rc;
    net_tree_flows(net, s.counter);
    net->solstat = kNetInfeasibleRunning;
    if (net->nnodes > 0 && std::fabs(net->nodes[net->root].flow) > net->eprhs) net->solstat = kNetInfeasible;
    if (contradictory >= 0) {
        net->solstat = kNetInfeasible;
        if (net->quiet == 0) {
            char scratch[24];
            chan_print(s.env, s.env->channel[kChanWarning], "Warning:  Bounds on '%s' contradictory.\n",
                       net_arc_name(net, contradictory, scratch));
        }
    }
    *settled = net->solstat == kNetInfeasible;
    return 0;
}

// The passes of a solve; *ran tells whether they started (a solved network
// returns at once).
int run_passes(solve_ctx& s, bool* ran) {
    zlmnet* net = s.net;
    bool settled = false;
    if (net->solstat >= kNetOptimal && net->solstat <= kNetInfOrUnbd) return 0;
    if (net->solstat == kNetNoBasis) net_artificial_basis(net, s.counter);
    if (net->solstat == kNetBasisOnly) {
        if (int rc = start_tree(s, &settled); rc != 0) return rc;
    } else {
        net_thread_tree(net, s.counter);
    }
    net_work_load(s.w, net);
    s.loaded = true;
    if (settled) {
        net_phase1_potentials(net, s.w, -1, s.counter);
        return 0;
    }
    net_check_feasible(net, s.w, s.counter);
    if (int rc = net->pricer->init(s.env, net->pricer, net, net->epopt); rc != 0) return rc;
    net->log_lines = 0;
    const std::int32_t n = net->narcs;
    net->log_interval = n < 100 ? 10 : n < 1000 ? 100 : n < 10000 ? 1000 : n < 25000 ? 5000 : 10000;
    if (net->display != 0) {
        chan_print(s.env, s.env->channel[kChanResults], "Iteration log . . .\n");
        log_iteration(s);
    }
    *ran = true;
    for (;;) {
        const bool phase_two = net->solstat == kNetFeasibleRunning;
        int rc = 0;
        if (phase_two) {
            rc = phase2(s);
        } else {
            net->cost_scale = 1.0;
            rc = phase1(s);
        }
        if (rc != 0) return rc;
        // A pass that ends infeasible (or phase 2 at all) tightens the
        // feasibility tolerance before the next pass.
        if ((phase_two || net->solstat != kNetFeasibleRunning) && net->eprhs > kTightestEprhs)
            net->eprhs *= 0.1;
        if (net->solstat != kNetInfeasibleRunning && net->solstat != kNetFeasibleRunning) return 0;
    }
}

}  // namespace

void net_set_pivot_figures(net_pivot_figures* figures) { t_figures = figures; }

void net_set_tree_checks(int on) {
    g_tree_checks.store(on);
    if (on != 0) g_tree_fault.store(nullptr);
}

const char* net_tree_check_fault() { return g_tree_fault.load(); }

int net_primopt(zlmenv* env, zlmnet* net, clk_timer* timer) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    if (!net_is_valid(net)) return ZLMERR_NO_PROBLEM;
    net->eprhs = param_dbl(env, ZLM_PARAM_NETEPRHS);
    net->epopt = param_dbl(env, ZLM_PARAM_NETEPOPT);
    net->display = param_int(env, ZLM_PARAM_NETDISPLAY);
    if (param_int(env, ZLM_PARAM_ADVIND) == 0) net->solstat = kNetNoBasis;
    int status = 0;
    const int rule = param_int(env, ZLM_PARAM_NETPPRIIND);
    net_pricer* pricer = rule == ZLMNET_PRICE_PARTIAL     ? net_pricer_partial(env, &status)
                         : rule == ZLMNET_PRICE_MULT_PART ? net_pricer_multi(env, &status)
                                                          : net_pricer_sorted(env, &status);
    if (pricer == nullptr) return status != 0 ? status : ZLMERR_NULL_POINTER;
    net->pricer = pricer;

    net_work work{};
    solve_ctx s{env, net, clk_current(env), param_long(env, ZLM_PARAM_NETITLIM), nullptr, nullptr,
                &work, false, 0, 0};
    lim_get_net_callback(env, &s.callback, &s.cb_handle);
    net->stop = 0;
    net->phase1_count = 0;
    net->itcount = 0;
    (void)timer;
    clk_timer_start(env, &net->timer);
    bool ran = false;
    if (net_work_alloc(env, &work, net) != 0) {
        clk_timer_stop(env, &net->timer);
        net_pricer_free(env, &net->pricer);
        return ZLMERR_NO_MEMORY;
    }
    // The start threads the records' tree into the workspace's links.
    net->thread = work.thread;
    net->rthread = work.rthread;
    net->last = work.last;
    status = run_passes(s, &ran);
    if (s.loaded) net_work_store(&work, net);
    net->thread = net->rthread = net->last = nullptr;
    net_work_free(env, &work);
    if (status == 0 && ran && net->display != 0) chan_print(env, env->channel[kChanResults], "\n");
    if (status == 0 && thr_team_stop_requested(env)) status = kErrStopped;
    clk_timer_stop(env, &net->timer);
    net_pricer_free(env, &net->pricer);
    return status;
}

}  // namespace zelmo
