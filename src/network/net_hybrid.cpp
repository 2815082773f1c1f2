// The hybrid network optimizer: the network inside an LP is extracted,
// solved by the network simplex, and its optimal basis carried back, from
// which the primal or dual simplex finishes the LP. The embedded network
// is also written to files this way.
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "network/net_extract.hpp"
#include "network/net_file.hpp"
#include "network/network.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "presolve/driver.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamPresolveMessages = 1043;
constexpr int kParamLuKernel = 1137;
// The pricing rule of the network simplex inside the optimizer when the
// setting leaves the choice open.
constexpr int kHybridNetPricing = 3;

// The settings the optimizer changes, put back on every exit.
struct saved_params {
    zlmenv* env;
    int advind;
    int perind;
    int presolve_messages;
    int lu_kernel;
    explicit saved_params(zlmenv* e)
        : env(e), advind(param_int(e, ZLM_PARAM_ADVIND)), perind(param_int(e, ZLM_PARAM_PERIND)),
          presolve_messages(param_int(e, kParamPresolveMessages)), lu_kernel(param_int(e, kParamLuKernel)) {}
    ~saved_params() {
        param_set_int(env, ZLM_PARAM_ADVIND, advind);
        param_set_int(env, ZLM_PARAM_PERIND, perind);
        param_set_int(env, kParamPresolveMessages, presolve_messages);
        param_set_int(env, kParamLuKernel, lu_kernel);
    }
    saved_params(const saved_params&) = delete;
    saved_params& operator=(const saved_params&) = delete;
};

const char* status_label(int stat) {
    switch (stat) {
        case ZLM_STAT_OPTIMAL: return "Network - Optimal:  ";
        case ZLM_STAT_UNBOUNDED: return "Network - Unbounded:  ";
        case ZLM_STAT_INFEASIBLE: return "Network - Infeasible:  ";
        case ZLM_STAT_INForUNBD: return "Network - Unbounded or Infeasible:  ";
        case ZLM_STAT_ABORT_IT_LIM: return "Network - Iteration limit exceeded:  ";
        case ZLM_STAT_ABORT_TIME_LIM: return "Network - Time limit exceeded:  ";
        case ZLM_STAT_ABORT_USER: return "Network - Aborted:  ";
        case ZLM_STAT_ABORT_DETTIME_LIM: return "Network - Deterministic time limit exceeded:  ";
        default: return nullptr;
    }
}

void print_outcome(zlmenv* env, zlmnet* net, int stat, const clk_timer* timer) {
    zlmchannel* out = env->channel[kChanResults];
    if (const char* label = status_label(stat); label != nullptr) chan_msgstr(env, out, label);
    double infeas = 0.0;
    if (net_get_infeas_sum(env, net, &infeas) == 0 && infeas > 0.0) {
        chan_print(env, out, "Infeasibility = %19.10e\n", infeas);
    } else {
        double obj = 0.0;
        if (net_get_objval(env, net, &obj) == 0) chan_print(env, out, "Objective = %19.10e\n", obj);
    }
    chan_print(env, out, "Network time = %.2f sec. (%.2f ticks)  Iterations = %lld (%lld)\n",
               clk_timer_seconds(env, timer), clk_timer_ticks(env, timer), static_cast<long long>(net->itcount),
               static_cast<long long>(net->phase1_count));
}

// The network of one problem and its index map, freed together.
struct hyb_network {
    zlmenv* env;
    net_extract_rec* map = nullptr;
    zlmnet* net = nullptr;
    clk_timer timer;
    // Whether the network is the whole problem.
    bool covers = false;
    explicit hyb_network(zlmenv* e) : env(e) { clk_timer_init(&timer); }
    ~hyb_network() {
        net_free(env, &net);
        net_extract_rec_free(env, &map);
    }
    hyb_network(const hyb_network&) = delete;
    hyb_network& operator=(const hyb_network&) = delete;
};

// The extraction into h; the timer runs from here when the display is on.
// A probe builds the network only when it is the whole problem, and leaves
// the "Extracted network" line to its caller.
int extract_network(zlmenv* env, zlmlp* lp, hyb_network& h, bool probe) {
    if (param_int(env, ZLM_PARAM_SIMDISPLAY) != 0) clk_timer_start(env, &h.timer);
    // A problem a simplex run left scaled holds scaled values: the network
    // is read from the caller's own numbers.
    lp_unscale(env, lp);
    int rc = 0;
    h.map = net_extract_rec_create(env, &rc);
    h.net = h.map != nullptr ? net_create(env, &rc, nullptr) : nullptr;
    if (rc == 0 && (h.map == nullptr || h.net == nullptr)) rc = ZLMERR_NO_MEMORY;
    if (rc == 0) rc = net_extract_from_lp(env, h.map, lp, h.net, 0, !probe, &h.covers, probe);
    return rc;
}

// Network solve of an extracted network and basis transfer to its problem;
// *netstat receives how the network solve ended (0 when it did not run).
// use_basis: whether a basis in the problem is the network's start.
int hybnetopt_core(zlmenv* env, zlmlp* lp, hyb_network& h, bool use_basis, int* netstat) {
    *netstat = 0;
    const bool display = param_int(env, ZLM_PARAM_SIMDISPLAY) != 0;
    zlmnet* net = h.net;
    int rc = 0;
    net->objoffset = lp->data->objoffset;
    if (use_basis && lp_has_basis(lp)) rc = net_lp_basis_to_net(env, h.map, lp, nullptr, nullptr, net, nullptr, nullptr);
    if (rc == 0 && display) {
        clk_print_elapsed(env, env->channel[kChanResults], "Extraction time = ", &h.timer, -1, nullptr);
        clk_timer_start(env, &h.timer);
    }
    if (rc == 0 && lp->node_link != nullptr) net_set_quiet(net);
    if (rc == 0) {
        const int pricing = param_int(env, ZLM_PARAM_NETPPRIIND);
        if (pricing <= 0) param_set_int(env, ZLM_PARAM_NETPPRIIND, kHybridNetPricing);
        rc = net_primopt(env, net, nullptr);
        param_set_int(env, ZLM_PARAM_NETPPRIIND, pricing);
    }
    if (rc == 0) {
        *netstat = net_get_stat(net);
        rc = net_net_to_lp(env, h.map, net, nullptr, nullptr, lp, nullptr, nullptr);
        if (rc != 0) *netstat = 0;
    }
    if (rc == 0 && display) print_outcome(env, net, *netstat, &h.timer);
    return rc;
}

// The method letter as the simplex it selects: 1 primal, 2 dual, 0 none.
int simplex_of(int method) {
    switch (method) {
        case 'p': case 'P': case 'o': case 'O': case 1: return ZLM_ALG_PRIMAL;
        case 'd': case 'D': case 't': case 'T': case 2: return ZLM_ALG_DUAL;
        default: return 0;
    }
}

}  // namespace

int net_get_infeas_sum(zlmenv* env, zlmnet* net, double* value) {
    int rc = 0;
    if (!env_is_valid(env)) rc = ZLMERR_NO_ENVIRONMENT;
    else if (!net_is_valid(net)) rc = ZLMERR_NO_PROBLEM;
    else if (value == nullptr) rc = ZLMERR_NULL_POINTER;
    else if (!net_has_solution(net)) rc = ZLMERR_NO_BASIS;
    if (rc != 0) {
        // Reported here: the caller only prints what the sums show.
        err_report(env, &rc);
        return rc;
    }
    net_objective_sums(net, &net->obj_true, &net->obj_penalized, &net->infeas_sum);
    *value = net->infeas_sum;
    return 0;
}

namespace {

// A simplex run from the basis in the problem, with nothing in front of it:
// presolve already ran (or was skipped) at the optimizer's level.
int finish_from_basis(zlmenv* env, zlmlp* lp, int simplex, clk_timer* timer) {
    const int preind = param_int(env, ZLM_PARAM_PREIND);
    param_set_int(env, ZLM_PARAM_PREIND, 0);
    param_set_int(env, ZLM_PARAM_ADVIND, 1);
    const int rc = lpopt_optimize_lp(env, lp, simplex, timer);
    param_set_int(env, ZLM_PARAM_PREIND, preind);
    return rc;
}

// A run from a basis expected to be optimal or nearly so, under pricing
// rules that start from unit weights: the dual's exact start weights would
// cost a solve with the basis per row before the first test of optimality.
int finish_near_optimal(zlmenv* env, zlmlp* lp, int simplex, clk_timer* timer) {
    const int pricing_param = simplex == ZLM_ALG_PRIMAL ? ZLM_PARAM_PPRIIND : ZLM_PARAM_DPRIIND;
    const int pricing = param_int(env, pricing_param);
    param_set_int(env, pricing_param, simplex == ZLM_ALG_PRIMAL ? ZLM_PPRIIND_DEVEX : ZLM_DPRIIND_STEEPQSTART);
    int rc = finish_from_basis(env, lp, simplex, timer);
    // Devex weights that do not fit go to partial pricing, which needs none.
    if (rc == ZLMERR_NO_MEMORY && simplex == ZLM_ALG_PRIMAL) {
        param_set_int(env, pricing_param, ZLM_PPRIIND_PARTIAL);
        rc = finish_from_basis(env, lp, simplex, timer);
    }
    param_set_int(env, pricing_param, pricing);
    return rc;
}

// Extraction (unless the caller made it: probed) and network solve on one
// problem, then its simplex.
int solve_in_place(zlmenv* env, zlmlp* lp, int simplex, clk_timer* timer, hyb_network* probed) {
    hyb_network own(env);
    hyb_network& h = probed != nullptr ? *probed : own;
    const int rc = probed != nullptr ? 0 : extract_network(env, lp, h, false);
    if (rc != 0 || h.net->nnodes == 0) {
        if (param_int(env, ZLM_PARAM_ADVIND) == 0) lp_drop_basis(env, lp);
        return rc != 0 ? rc : finish_from_basis(env, lp, simplex, timer);
    }
    int netstat = 0;
    // Presolve, which the probe stands in for, would not have used the
    // problem's basis either.
    const bool use_basis = probed == nullptr || param_int(env, ZLM_PARAM_ADVIND) != 0;
    if (int core = hybnetopt_core(env, lp, h, use_basis, &netstat); core != 0) return core;
    // The optimal basis of a network that is the whole problem is optimal
    // for the LP too: the simplex only confirms it.
    const bool settled = netstat == ZLM_STAT_OPTIMAL && h.covers;
    net_free(env, &h.net);
    net_extract_rec_free(env, &h.map);
    return settled ? finish_near_optimal(env, lp, simplex, timer) : finish_from_basis(env, lp, simplex, timer);
}

// Whether presolve runs first: never when it is off, and not when the
// caller's own start is to be used as it is.
bool presolve_wanted(const zlmenv* env, const zlmlp* lp) {
    if (param_int(env, ZLM_PARAM_PREIND) == 0) return false;
    return param_int(env, ZLM_PARAM_ADVIND) == 0 || (!lp_has_basis(lp) && lp_has_basis_duals(lp) == 0);
}

// The last run on the caller's problem from the basis the reduced problem's
// solution mapped back to.
int finish_uncrushed(zlmenv* env, zlmlp* lp, int simplex, clk_timer* timer) {
    param_set_int(env, ZLM_PARAM_PERIND, 0);
    return finish_near_optimal(env, lp, simplex, timer);
}

// The presolve road: the network of the reduced problem, its simplex, the
// mapping back and the finishing run. *done is false when the caller's
// problem is still to be solved in place.
int presolved_solve(zlmenv* env, zlmlp* lp, int simplex, clk_timer* timer, bool* done) {
    *done = false;
    lp_unscale(env, lp);
    // The dual of a network is no network: the reduced problem stays primal.
    const int predual = param_int(env, ZLM_PARAM_PREDUAL);
    param_set_int(env, ZLM_PARAM_PREDUAL, -1);
    int rc = pre_run_presolve(env, lp, kPreMethodAny);
    param_set_int(env, ZLM_PARAM_PREDUAL, predual);
    if (rc == ZLMERR_NO_MEMORY) {
        chan_print(env, env->channel[kChanWarning], "Insufficient memory for presolve.\n");
        pre_free_state(env, lp);
        return 0;
    }
    if (rc != 0 || lp->presolve == nullptr) return rc;
    // The reduced problem's iterations (all, phase 1, the further counter)
    // are the caller's too: the finishing run counts on from them, so that
    // the counts of the call tell the work the simplex did.
    constexpr int kTakenOver[] = {kCntSimplex, kCntPhase1, kCntOther};
    std::int64_t prior[3] = {};
    if (zlmlp* red = lp->presolve->reduced_lp; red != nullptr) {
        rc = solve_in_place(env, red, simplex, timer, nullptr);
        if (rc != 0) return rc;
        if (!lpopt_reduced_run_maps_back(red)) {
            pre_free_state(env, lp);
            return 0;
        }
        for (int k = 0; k < 3; ++k) prior[k] = lp_solution_counter(red, kTakenOver[k]);
    }
    // A solution that cannot be mapped back leaves the caller's problem to
    // be solved in place rather than unsolved.
    if (post_uncrush_solution(env, lp, kUncrushBasis) != 0) {
        pre_free_state(env, lp);
        return 0;
    }
    pre_free_state(env, lp);
    *done = true;
    // The iteration limit holds for the whole call: the finishing run has
    // what the reduced run left of it.
    const std::int64_t itlim = param_long(env, ZLM_PARAM_ITLIM);
    param_set_long(env, ZLM_PARAM_ITLIM, itlim > prior[0] ? itlim - prior[0] : 0);
    rc = finish_uncrushed(env, lp, simplex, timer);
    param_set_long(env, ZLM_PARAM_ITLIM, itlim);
    if (rc == 0 && lp->solution != nullptr)
        for (int k = 0; k < 3; ++k) lp->solution->counters[kTakenOver[k]] += prior[k];
    return rc;
}

int hybnetopt(zlmenv* env, zlmlp* lp, clk_timer* timer, int method) {
    saved_params saved(env);
    if (saved.lu_kernel == 0) param_set_int(env, kParamLuKernel, -1);
    zlmlp* base = lp;
    if (!lp_resolve_fixed_twin(lp, &base)) return ZLMERR_NO_PROBLEM;
    lp = base;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (lp_is_mip(lp)) return ZLMERR_NOT_FOR_MIP;
    if (lp_has_qobj_type(lp)) return ZLMERR_NOT_FOR_QP;
    if (lp_has_qconstr_type(lp)) return ZLMERR_NOT_FOR_QCP;
    const int simplex = simplex_of(method);
    if (simplex == 0) return ZLMERR_BAD_METHOD;
    if (param_int(env, ZLM_PARAM_NETDISPLAY) == 0) param_set_int(env, kParamPresolveMessages, 0);
    // A presolve kept from an earlier call may describe a problem changed
    // since: every call presolves afresh.
    pre_free_state(env, lp);
    chg_notify(env, lp, 51);
    int rc = 0;
    bool done = false;
    if (presolve_wanted(env, lp)) {
        // A problem that is a network as it stands goes to the network
        // simplex without presolve: the reductions would only renumber the
        // network, at the price of presolve, of a confirming run on the
        // caller's problem and, often, of more network pivots.
        hyb_network whole(env);
        const int probe = extract_network(env, lp, whole, true);
        if (probe == 0 && whole.covers) {
            if (param_int(env, ZLM_PARAM_SIMDISPLAY) != 0) net_print_extracted(env, whole.map);
            rc = solve_in_place(env, lp, simplex, timer, &whole);
            done = true;
        } else {
            // The probe's network goes before presolve needs the memory; a
            // probe that failed (a whole-problem network too large to
            // hold) leaves the presolve road, whose network may fit.
            net_free(env, &whole.net);
            net_extract_rec_free(env, &whole.map);
            rc = presolved_solve(env, lp, simplex, timer, &done);
        }
    }
    if (rc == 0 && !done) rc = solve_in_place(env, lp, simplex, timer, nullptr);
    pre_free_state(env, lp);
    if (rc != 0) rc = pre_status_from_outcome(env, lp, rc);
    return rc;
}

}  // namespace

int net_hybnetopt(zlmenv* env, zlmlp* lp, clk_timer* timer, int method) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    lim_call_prof_callback(env, 2);
    const int rc = hybnetopt(env, lp, timer, method);
    lim_call_prof_callback(env, 3);
    return rc;
}

int net_write_embedded(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (lp_is_mip(lp)) return ZLMERR_NOT_FOR_MIP;
    if (lp_has_qobj_type(lp)) return ZLMERR_NOT_FOR_QP;
    if (lp_has_qconstr_type(lp)) return ZLMERR_NOT_FOR_QCP;
    int rc = 0;
    zlmnet* net = net_create(env, &rc, lp->data->name);
    if (net == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    // The written network carries no names of its own: the writer makes
    // default ones.
    lp_data* d = lp->data;
    char** rownames = d->rowname;
    char** colnames = d->colname;
    d->rowname = nullptr;
    d->colname = nullptr;
    rc = net_extract(env, net, lp, nullptr, nullptr);
    d->rowname = rownames;
    d->colname = colnames;
    if (rc == 0) rc = dev != nullptr ? net_write_dev(env, net, filename, dev, "mps") : net_write(env, net, filename, "mps");
    net_free(env, &net);
    return rc;
}

}  // namespace zelmo
