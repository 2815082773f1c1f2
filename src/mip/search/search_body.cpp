// The optimizer body: the settings the search may change saved and put
// back on every path, what the search refuses of the problem it is given
// (quadratic constraints that are not second-order cones in canonical form,
// integer columns beyond the integer range), the passes with the restart
// road between them, the summary of applied cuts, the final MIP status and
// the timing report.
#include "mip/search/search_body.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/polish_start.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "mip/cut_sets.hpp"
#include "mip/search/restart/post_mip_state.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "runtime/callbacks.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "runtime/text.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// The incumbent store's answer.
int inc_problem_has_incumbent(const zlmlp* lp);

bc_pass_seam bc_test_pass = nullptr;

namespace {

constexpr double kIntegerLimit = 2.1e9;
constexpr int kIntegerLimitShown = 2100000000;
constexpr double kNoPolish = 1e75;
constexpr int kRestart = 201;

constexpr int kPresolveOutcomes = 1043, kCutsWide = 2135, kCutRounds2157 = 2157;
constexpr int kRootTask = 2149, kBigMRatio = 2096, kPrioritySwitch = 2141, kLocalSearch2144 = 2144;

// Every setting the body may change, put back at its exit.
constexpr int kBodySaved[] = {
    ZLM_PARAM_SIMDISPLAY, ZLM_PARAM_NETDISPLAY, ZLM_PARAM_BARDISPLAY, ZLM_PARAM_SIFTDISPLAY, ZLM_PARAM_OBJULIM,
    ZLM_PARAM_OBJLLIM, ZLM_PARAM_ADVIND, ZLM_PARAM_PPRIIND, ZLM_PARAM_DPRIIND, ZLM_PARAM_PREIND, ZLM_PARAM_AGGIND,
    kPresolveOutcomes, 2038, 1017, 1004, 1041, ZLM_PARAM_CUTPASS, kCutsWide, kCutRounds2157, ZLM_PARAM_AGGCUTLIM,
    ZLM_PARAM_HEURFREQ, ZLM_PARAM_RINSHEUR, 2089, ZLM_PARAM_MIPDISPLAY, ZLM_PARAM_PROBE, ZLM_PARAM_MIPSEARCH,
    ZLM_PARAM_PRESLVND, ZLM_PARAM_CUTSFACTOR, 2131, 1120, 2132, 2180, 2100, 2092, ZLM_PARAM_STARTALG,
    kPrioritySwitch, ZLM_PARAM_COEREDIND, kLocalSearch2144, 2147, kRestartNodeLimit, ZLM_PARAM_CLIQUES,
    ZLM_PARAM_COVERS, ZLM_PARAM_BQPCUTS, ZLM_PARAM_RLTCUTS, ZLM_PARAM_IMPLBD, ZLM_PARAM_LOCALIMPLBD,
    ZLM_PARAM_FLOWCOVERS, ZLM_PARAM_MIRCUTS, ZLM_PARAM_FLOWPATHS, ZLM_PARAM_GUBCOVERS, ZLM_PARAM_FRACCUTS,
    ZLM_PARAM_ZEROHALFCUTS, ZLM_PARAM_MCFCUTS, ZLM_PARAM_LANDPCUTS, ZLM_PARAM_SOLUTIONTYPE, ZLM_PARAM_BARCROSSALG,
    ZLM_PARAM_MIPKAPPASTATS, kRootTask};
constexpr int kBodySavedCount = sizeof(kBodySaved) / sizeof(kBodySaved[0]);

// A parameter value of any numeric type.
struct saved_value {
    int type;
    std::int64_t l;
    double d;
};

saved_value read_param(const zlmenv* env, int id) {
    saved_value v{0, 0, 0};
    param_type_by_id(env, id, &v.type);
    if (v.type == ZLM_PARAMTYPE_DOUBLE) v.d = param_dbl(env, id);
    else if (v.type == ZLM_PARAMTYPE_LONG) v.l = param_long(env, id);
    else v.l = param_int(env, id);
    return v;
}

void write_param(zlmenv* env, int id, const saved_value& v) {
    if (v.type == ZLM_PARAMTYPE_DOUBLE) param_set_dbl(env, id, v.d);
    else if (v.type == ZLM_PARAMTYPE_LONG) param_set_long(env, id, v.l);
    else param_set_int(env, id, static_cast<int>(v.l));
}

// The body's settings and random state at entry, put back by the
// destructor on every path while the environment is valid.
struct body_frame {
    zlmenv* env;
    saved_value saved[kBodySavedCount];
    std::uint64_t random_state;
    std::int64_t random_seed;

    explicit body_frame(zlmenv* e) : env(e), random_seed(e->random_seed) {
        rand_get_state(env, &random_state);
        rand_reset(env);
        for (int i = 0; i < kBodySavedCount; ++i) saved[i] = read_param(env, kBodySaved[i]);
    }
    ~body_frame() {
        if (!env_is_valid(env)) return;
        for (int i = 0; i < kBodySavedCount; ++i) write_param(env, kBodySaved[i], saved[i]);
        env->random_seed = random_seed;
        rand_set_state(env, random_state);
    }
    // The entry value of a setting of the list.
    const saved_value& entry(int id) const {
        int i = 0;
        while (i + 1 < kBodySavedCount && kBodySaved[i] != id) ++i;
        return saved[i];
    }
};

// x1^2 + ... - t^2 <= 0: no linear terms, sense 'L', right-hand side 0 and
// only diagonal terms of +1 and exactly one -1.
bool canonical_cone(const qconstr* q, std::uint64_t* work) {
    *work += 1 + 3 * static_cast<std::uint64_t>(q->quad_count + q->lin_count);
    if (q->lin_count != 0 || q->sense != 'L' || q->rhs != 0) return false;
    int negative = 0;
    for (std::int64_t k = 0; k < q->quad_count; ++k) {
        if (q->quad_row[k] != q->quad_col[k]) return false;
        if (q->quad_val[k] == -1) ++negative;
        else if (q->quad_val[k] != 1) return false;
    }
    return negative == 1;
}

int check_cones(zlmenv* env, const zlmlp* lp) {
    if (!lp_has_qconstr_type(lp) || lp->qconstrs == nullptr) return 0;
    std::uint64_t work = 0;
    bool ok = true;
    for (std::int32_t i = 0; i < lp->qconstrs->count && ok; ++i) ok = canonical_cone(lp->qconstrs->items[i], &work);
    clk_charge_env(env, work);
    if (ok) return 0;
    chan_print(env, env->channel[kChanResults], "MIQCP constraint not in canonical form.\n");
    return ZLMERR_NOT_FOR_QCP;
}

int check_integer_magnitude(zlmenv* env, const zlmlp* lp) {
    const lp_data* d = lp->data;
    if (d->ctype == nullptr) return 0;
    const bool scaled = d->colscale != nullptr && lp_is_scaled(lp);
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        if (d->ctype[j] != 'I') continue;
        const double s = scaled ? d->colscale[j] : 1.0;
        const double lb = d->lb[j] / s, ub = d->ub[j] / s;
        if (lb <= kIntegerLimit && ub >= -kIntegerLimit) continue;
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(j + 1));
        char buf[kNameScratchSize];
        return err_print(env, ZLMERR_INT_TOO_BIG, str_col_name(d->colname, d->ncols, j, buf),
                         lb > kIntegerLimit ? lb : ub, kIntegerLimitShown);
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->ncols));
    return 0;
}

// The run's own values of the settings the search reads (entry steps 3 and 5).
void settings_for_run(zlmenv* env, const zlmlp* lp) {
    if (param_long(env, kRestartNodeLimit) == 0) {
        // A node count for the first restart that grows with the threads and
        // differs a little between problems, so runs do not restart in step.
        const int t = thr_threads_for_task(env, 3, nullptr);
        const double grow = std::floor(500.0 * std::log(t + 1.0) / std::log(2.0));
        param_set_long(env, kRestartNodeLimit,
                       static_cast<std::int64_t>(grow) - 50 + lp->data->nrows % 40 + lp->data->ncols % 55);
    }
    if (param_int(env, 1120) == 0) param_set_int(env, 1120, -1);
    if (lp_has_qobj_type(lp) || lp_has_qconstr_type(lp) || param_int(env, ZLM_PARAM_PREIND) == 0)
        param_set_int(env, 2038, 0);
    param_set_long(env, 1004, 0);
    param_set_int(env, 1041, 0);
    if (param_int(env, ZLM_PARAM_SOLUTIONTYPE) == 2) {
        param_set_int(env, ZLM_PARAM_SOLUTIONTYPE, 0);
        param_set_int(env, ZLM_PARAM_BARCROSSALG, -1);
    }
    param_set_int(env, 1017, param_int(env, ZLM_PARAM_NUMERICALEMPHASIS) != 0 ? 0
                                 : param_int(env, 2140) == -1                  ? 3
                                                                               : 2);
}

// The nineteen settings a pass stores in the state and a later pass takes
// over (while the user left them at their defaults).
constexpr int kPassSettings[19] = {ZLM_PARAM_PROBE,    ZLM_PARAM_HEURFREQ, ZLM_PARAM_RINSHEUR, ZLM_PARAM_CUTPASS,
                                   kCutsWide,          kCutRounds2157,     ZLM_PARAM_AGGCUTLIM, ZLM_PARAM_CUTSFACTOR,
                                   2131,               ZLM_PARAM_PRESLVND, 2132,               2180,
                                   2100,               2092,               ZLM_PARAM_STARTALG, kPrioritySwitch,
                                   ZLM_PARAM_COEREDIND, kLocalSearch2144,  2147};

void set_if_default(zlmenv* env, int id, const saved_value& v) {
    if (v.type == ZLM_PARAMTYPE_DOUBLE) param_set_dbl_if_default(env, id, nullptr, v.d, nullptr);
    else if (v.type == ZLM_PARAMTYPE_LONG) param_set_long_if_default(env, id, nullptr, v.l, nullptr);
    else param_set_int_if_default(env, id, nullptr, static_cast<int>(v.l), nullptr);
}

void carry_settings(zlmenv* env, const mip_solve_state* s, int restarts, bool processed) {
    if (restarts > 0) {
        for (int k = 0; k < 19; ++k) {
            const int id = kPassSettings[k];
            if (id == ZLM_PARAM_RINSHEUR && param_long(env, ZLM_PARAM_HEURFREQ) == -1) continue;
            saved_value v = read_param(env, id);
            const std::int64_t word = s->summary.pass_settings[k];
            if (v.type == ZLM_PARAMTYPE_DOUBLE) std::memcpy(&v.d, &word, sizeof(double));
            else v.l = word;
            set_if_default(env, id, v);
        }
    }
    if (restarts <= 0 && !processed) return;
    const bc_cut_settings& c = s->cuts;
    const std::pair<int, int> families[] = {
        {ZLM_PARAM_CLIQUES, c.cliques},       {ZLM_PARAM_COVERS, c.covers},       {ZLM_PARAM_BQPCUTS, c.bqp_cuts},
        {ZLM_PARAM_RLTCUTS, c.rlt_cuts},      {ZLM_PARAM_IMPLBD, c.implied_bounds}, {ZLM_PARAM_LOCALIMPLBD, c.local_implied},
        {ZLM_PARAM_FLOWCOVERS, c.flow_covers}, {ZLM_PARAM_MIRCUTS, c.mir},         {ZLM_PARAM_FLOWPATHS, c.flow_paths},
        {ZLM_PARAM_GUBCOVERS, c.gub_covers},  {ZLM_PARAM_FRACCUTS, c.gomory},     {ZLM_PARAM_ZEROHALFCUTS, c.zero_half},
        {ZLM_PARAM_MCFCUTS, c.mcf},           {ZLM_PARAM_LANDPCUTS, c.lift_project}};
    for (const auto& [id, value] : families) param_set_int_if_default(env, id, nullptr, value, nullptr);
}

// A repeated presolve takes only a reduced problem of the user's problem
// that presolve can reduce once more and fold into the user's presolve.
bool restart_can_represolve(zlmenv* env, const zlmlp* orig_lp, const zlmlp* lp) {
    if (orig_lp == nullptr || !post_nested_presolve_supported(orig_lp, lp) || mip_num_lazy(orig_lp) > 0) return false;
    return bc_represolve_allowed(env, lp) != 0;
}

// How a repeated presolve ended.
constexpr int kRepresolveOff = 0;     // not run: the pass ends on the user's problem
constexpr int kRepresolveNext = 1;    // the next pass searches the newer reduced problem
constexpr int kRepresolveSolved = 2;  // presolve solved what was left
constexpr int kRepresolveClosed = 3;  // nothing better than the cutoff is left
constexpr int kRepresolveResume = 4;  // the search goes on with the problem it had

// 1 while a node the search dropped unsettled may still hold a point that
// beats the incumbent beyond the gap (always without an incumbent).
bool unsettled_open(zlmenv* env, mip_solve_state* s) {
    const double b = s->unsettled_bound;
    if (!(b < 1e75)) return false;
    incumbent_store* store = s->incumbents;
    if (store == nullptr) return true;
    if (inc_outside_gap_closed(env, store, b) != 0) return false;
    if (inc_has_incumbent(store) == 0) return true;
    return !(b >= inc_get_cutoff(env, store)) && inc_gap_open(env, store, b) != 0;
}

// Takes the bound the state *s proved into the road's: the largest of the
// figures the state keeps, never past its incumbent (a tree the incumbent
// closed leaves an infinite figure). Every reduced problem keeps what its
// presolve took out of the objective as its offset, so the bound of one
// holds for the user's problem and for every later one as it stands.
void keep_proved_bound(restart_road* road, const mip_solve_state* s) {
    double b = std::max(s->best_bound, s->summary.best_bound);
    if (s->bounds != nullptr) b = std::max(b, mipprog_best_bound(s->bounds));
    // The tree's figures leave out the nodes dropped unsettled.
    b = std::min(b, s->unsettled_bound);
    if (s->incumbents != nullptr && inc_has_incumbent(s->incumbents)) b = std::min(b, inc_get_objective(s->incumbents));
    if (b > -1e75 && b < 1e75) road->proved_bound = std::max(road->proved_bound, b);
}

// The repeated presolve of the searched problem *lp: the presolve rounds
// carry the solutions found back to the user's problem, whose store then
// sets the next pass's cutoff, make the bounds the root proved the
// problem's, and presolve it again, round after round while that keeps
// shrinking it, each presolve joining the user's. Returns a status;
// *outcome says how the pass loop goes on.
int repeat_presolve(zlmenv* env, zlmlp* orig_lp, zlmlp** lpp, restart_road* road, clk_timer* t_aux, int* outcome) {
    zlmlp* lp = *lpp;
    mip_solve_state* s = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    *outcome = kRepresolveOff;
    if (s == nullptr) return 0;
    road->earlier_nodes += s->progress.nodes;
    road->earlier_iterations += s->progress.node_iterations;
    keep_proved_bound(road, s);
    lp_unscale(env, lp);
    if (road->just_restarted != 0) bc_bound_objective_from_below(env, lp, s, road->restart_bound);
    lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    env_array<double> lb(env, n), ub(env, n);
    if (lb.p == nullptr || ub.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(lb.p, d->lb, sizeof(double) * static_cast<std::size_t>(n));
    std::memcpy(ub.p, d->ub, sizeof(double) * static_cast<std::size_t>(n));
    int folds = 0;
    const int rc = post_mip_presolve_rounds(env, orig_lp, std::min(param_int(env, ZLM_PARAM_PROBE), 1), t_aux, 0.01,
                                            0.01, &folds);
    if (rc == kNestedWrongShape && folds == 0) {
        // The nested presolve reformulated the problem in a way the user's
        // maps cannot take: the search goes on where it stopped, with the
        // problem as it was and no further restarts.
        std::memcpy(d->lb, lb.p, sizeof(double) * static_cast<std::size_t>(n));
        std::memcpy(d->ub, ub.p, sizeof(double) * static_cast<std::size_t>(n));
        road->earlier_nodes -= s->progress.nodes;
        road->earlier_iterations -= s->progress.node_iterations;
        *outcome = kRepresolveResume;
        return 0;
    }
    // After a fold the searched problem and its state are gone: the newest
    // reduced problem stands for them.
    zlmlp* newer = orig_lp->presolve != nullptr ? orig_lp->presolve->reduced_lp : nullptr;
    if (folds > 0) {
        *lpp = newer != nullptr ? newer : orig_lp;
        s = mip_has_solve_state(*lpp) ? (*lpp)->mip->solve_state : nullptr;
    }
    const bool closed = rc == ZLMERR_PRESLV_INForUNBD || rc == ZLMERR_PRESLV_INF || rc == ZLMERR_PRESLV_UNBD ||
                        rc == ZLMMIP_INFEASIBLE || rc == ZLMMIP_OPTIMAL;
    if (closed) {
        // The problem under the proven bounds holds nothing better than
        // the cutoff: the search is over.
        if (s != nullptr) s->progress.open_nodes = 0;
        *outcome = kRepresolveClosed;
        return 0;
    }
    if (rc != 0) {
        *outcome = kRepresolveClosed;
        return rc;
    }
    if (newer == nullptr || newer->data->ncols == 0) {
        *outcome = kRepresolveSolved;
        return 0;
    }
    lp_unscale(env, newer);
    *lpp = newer;
    *outcome = kRepresolveNext;
    return 0;
}

void print_line(zlmenv* env, bool* first, const char* format, long long count) {
    if (*first) chan_print(env, env->channel[kChanResults], "\n");
    *first = false;
    chan_print(env, env->channel[kChanResults], format, count);
}

}  // namespace

void bc_bound_objective_from_below(zlmenv* env, const zlmlp* lp, mip_solve_state* s, double bound) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    if (s->incumbents == nullptr || s->global_lb == nullptr || s->global_ub == nullptr || s->global_count < n ||
        !(bound > -1e75 && bound < 1e75) || lp_has_qobj_type(lp))
        return;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    const double proven = inc_grid_bound(s->incumbents, bound);
    const double rhs = proven - sense * d->objoffset - 1e-6 * std::max(1.0, std::fabs(proven));
    double* lb = s->global_lb;
    double* ub = s->global_ub;
    double most = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double a = sense * d->obj[j];
        if (a == 0) continue;
        const bool semi = d->ctype != nullptr && (d->ctype[j] == 'S' || d->ctype[j] == 'N');
        const double end = a > 0 ? (semi ? std::max(ub[j], 0.0) : ub[j]) : (semi ? std::min(lb[j], 0.0) : lb[j]);
        if (!(std::fabs(end) < 1e20)) {
            clk_charge_env(env, static_cast<std::uint64_t>(j + 1));
            return;
        }
        most += a * end;
    }
    const double room = most - rhs;
    if (room < 0) {
        clk_charge_env(env, static_cast<std::uint64_t>(n));
        return;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        const double a = sense * d->obj[j];
        if (a == 0) continue;
        // A semi-continuous column's bounds say nothing of its zero.
        const char type = d->ctype != nullptr ? d->ctype[j] : 'C';
        if (type == 'S' || type == 'N') continue;
        const bool integral = type != 'C';
        if (a > 0) {
            double t = ub[j] - room / a;
            if (integral) t = std::ceil(t - 1e-9);
            if (t > lb[j]) lb[j] = std::min(t, ub[j]);
        } else {
            double t = lb[j] + room / -a;
            if (integral) t = std::floor(t + 1e-9);
            if (t < ub[j]) ub[j] = std::max(t, lb[j]);
        }
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
}

int bc_represolve_allowed(zlmenv* env, const zlmlp* lp) {
    // Rows the search does not hold (lazy constraints, control callbacks)
    // decide what is feasible: presolve must not see the problem again.
    if (mip_num_lazy(lp) > 0 || (lp->origin != nullptr && mip_num_lazy(lp->origin) > 0)) return 0;
    if (const cb_registry* r = env->callbacks; r != nullptr)
        for (const cb_slot& c : r->mip_control)
            if (c.fn != nullptr) return 0;
    // Binary SOS1 sets leave the newer problem as rows; other sets have no
    // form a nested presolve could fold.
    return post_sets_all_binary_sos1(lp);
}

void bc_store_pass_settings(zlmenv* env, mip_solve_state* s) {
    for (int k = 0; k < 19; ++k) {
        const saved_value v = read_param(env, kPassSettings[k]);
        std::int64_t word = v.l;
        if (v.type == ZLM_PARAMTYPE_DOUBLE) std::memcpy(&word, &v.d, sizeof(double));
        s->summary.pass_settings[k] = word;
    }
}

int bc_any_incumbent(const zlmlp* orig_lp, const zlmlp* lp) {
    return (orig_lp != nullptr && inc_problem_has_incumbent(orig_lp)) || (lp != nullptr && inc_problem_has_incumbent(lp))
               ? 1
               : 0;
}

int bc_limit_status_final(const zlmlp* orig_lp, const zlmlp* lp, const mip_solve_state* s, int status) {
    if (!bc_any_incumbent(orig_lp, lp)) return status;
    switch (status) {
        case ZLMMIP_OPTIMAL_TOL:
            return s != nullptr && (s->progress.open_nodes > 0 || s->root_flag != 0) ? status : ZLMMIP_OPTIMAL;
        case 106: return 105;
        case 108: return 107;
        case 114: return 113;
        case 132: return 131;
        case 204: return 203;
        default: return status;
    }
}

void bc_timing_report(zlmenv* env, const zlmlp* lp, const clk_timer* t_total, const clk_timer* t_bc,
                      int distributed) {
    zlmchannel* out = env->channel[kChanResults];
    const bool state = mip_has_solve_state(lp) != 0;
    double t = clk_timer_seconds(env, t_total), k = clk_timer_ticks(env, t_total);
    const double b = state ? clk_timer_seconds(env, t_bc) : 0, l = state ? clk_timer_ticks(env, t_bc) : 0;
    t -= b;
    k -= l;
    const mip_solve_state* s = state ? lp->mip->solve_state : nullptr;
    // The workers' figures are in the state of the problem searched, a
    // presolved copy's when there is one.
    if (const zlmlp* searched = state ? bc_searched_problem(const_cast<zlmlp*>(lp)) : nullptr;
        searched != nullptr && searched != lp && searched->mip != nullptr && searched->mip->solve_state != nullptr)
        s = searched->mip->solve_state;
    int w = s != nullptr ? s->summary.threads : 0;
    if (w == 0) w = thr_threads_for_task(env, 3, nullptr);
    chan_print(env, out, distributed ? "\nRamp-up (before distributed parallel b&c):\n"
                                     : "\nRoot node processing (before b&c):\n");
    chan_print(env, out, "  Real time             = %7.2f sec. (%.2f ticks)\n", t, k);
    if (distributed) chan_print(env, out, "Distributed parallel b&c, %d workers:\n", w);
    else if (w < 2) chan_print(env, out, "Sequential b&c:\n");
    else chan_print(env, out, "Parallel b&c, %d threads:\n", w);
    chan_print(env, out, "  Real time             = %7.2f sec. (%.2f ticks)\n", b, l);
    if (w > 1) {
        chan_print(env, out, "  Sync time (average)   = %7.2f sec.\n", s != nullptr ? s->summary.average_sync : 0.0);
        chan_print(env, out, "  Wait time (average)   = %7.2f sec.\n", s != nullptr ? s->summary.average_wait : 0.0);
        // The turns follow the tick counts: a worker whose batch ends before
        // the slowest worker's clock reaches its key waits for that clock.
        // Told apart from the rest of the wait, this shows what the workers'
        // differing speeds cost, which ticks cannot show.
        if (s != nullptr && !distributed) {
            chan_print(env, out, "  Clock wait (average)  = %7.2f sec.\n", s->summary.average_clock_wait);
            chan_print(env, out, "  Idle (average)        = %7.2f sec. (%.2f ticks, %lld waits in all)\n",
                       s->summary.average_idle, s->summary.average_idle_ticks,
                       static_cast<long long>(s->summary.idle_waits));
        }
    }
    chan_print(env, out, "                          ------------\n");
    chan_print(env, out,
               distributed ? "Total (ramp-up+b&c)     = %7.2f sec. (%.2f ticks)\n"
                           : "Total (root+branch&cut) = %7.2f sec. (%.2f ticks)\n",
               t + b, k + l);
}

void bc_print_applied_cuts(zlmenv* env, const mip_solve_state* s, const cut_summary_settings* entry) {
    const std::int32_t* n = s->progress.applied_cuts;
    struct line {
        const char* text;
        long long count;
        bool shown;
    };
    const auto on = [env](int id) { return param_int(env, id) > 0; };
    const line lines[] = {
        {"Benders cuts applied:  %lld\n", n[21], false},
        {"GUB cover cuts applied:  %lld\n", n[1], on(ZLM_PARAM_GUBCOVERS)},
        {"Clique cuts applied:  %lld\n", n[3], on(ZLM_PARAM_CLIQUES)},
        {"Cover cuts applied:  %lld\n", static_cast<long long>(n[0]) + n[25], on(ZLM_PARAM_COVERS)},
        {"Implied bound cuts applied:  %lld\n", n[8], on(ZLM_PARAM_IMPLBD)},
        {"Flow cuts applied:  %lld\n", n[2], entry->flow_covers > 0},
        {"Mixed integer rounding cuts applied:  %lld\n", n[5], entry->mir > 0},
        {"Flow path cuts applied:  %lld\n", n[6], on(ZLM_PARAM_FLOWPATHS)},
        {"Zero-half cuts applied:  %lld\n", n[9], on(ZLM_PARAM_ZEROHALFCUTS)},
        {"Multi commodity flow cuts applied:  %lld\n", n[10], on(ZLM_PARAM_MCFCUTS)},
        {"Lift and project cuts applied:  %lld\n", n[14], entry->lift_project > 0},
        {"Gomory fractional cuts applied:  %lld\n", n[4], entry->gomory > 0},
        {"Disjunctive cuts applied:  %lld\n", n[7], on(ZLM_PARAM_DISJCUTS)},
        {"Cone linearizations applied:  %lld\n", n[28], on(ZLM_PARAM_DISJCUTS)},
        {"Tightening cuts applied:  %lld\n", n[12], on(kTightening)},
        {"Objective disjunction cuts applied:  %lld\n", n[13], on(kObjDisjunction)},
        {"Solution pool cuts applied:  %lld\n", n[17], false},
        {"User cuts applied:  %lld\n", static_cast<long long>(n[15]) + n[26] + n[27], false},
        {"Lazy constraints applied:  %lld\n", n[16], false},
    };
    bool first = true;
    for (const line& l : lines)
        if (l.count != 0 || l.shown) print_line(env, &first, l.text, l.count);
}

namespace {

// The settings the restart plan sets for the next pass.
constexpr int kPlanSettings[] = {ZLM_PARAM_PROBE,     ZLM_PARAM_FRACCUTS, ZLM_PARAM_FLOWCOVERS, ZLM_PARAM_MIRCUTS,
                                 ZLM_PARAM_AGGCUTLIM, kCutsWide,          2132,                 2092,
                                 ZLM_PARAM_STARTALG,  kPrioritySwitch,    ZLM_PARAM_COEREDIND,  2147,
                                 ZLM_PARAM_PRESLVND,  ZLM_PARAM_CUTPASS};
static_assert(sizeof(kPlanSettings) / sizeof(kPlanSettings[0]) == kRestartPlanSettings);

// Sets one of the plan's settings to value when the user's value at the
// body's entry is its default; 1 when it was set.
int plan_set(zlmenv* env, const restart_road* road, int id, double value) {
    int k = 0;
    while (k + 1 < kRestartPlanSettings && kPlanSettings[k] != id) ++k;
    const std::int64_t word = road->entry_plan[k];
    int type = 0, changed = 0;
    param_type_by_id(env, id, &type);
    if (type == ZLM_PARAMTYPE_DOUBLE) {
        double expected = 0;
        std::memcpy(&expected, &word, sizeof(double));
        param_set_dbl_if_default(env, id, &expected, value, &changed);
    } else if (type == ZLM_PARAMTYPE_LONG) {
        param_set_long_if_default(env, id, &word, static_cast<std::int64_t>(value), &changed);
    } else {
        const int expected = static_cast<int>(word);
        param_set_int_if_default(env, id, &expected, static_cast<int>(value), &changed);
    }
    return changed;
}

}  // namespace

void bc_restart_road_entry(zlmenv* env, restart_road* road) {
    for (int k = 0; k < kRestartPlanSettings; ++k) {
        const saved_value v = read_param(env, kPlanSettings[k]);
        std::int64_t word = v.l;
        if (v.type == ZLM_PARAMTYPE_DOUBLE) std::memcpy(&word, &v.d, sizeof(double));
        road->entry_plan[k] = word;
    }
    road->entry_2116 = param_long(env, kRestartNodeLimit);
    road->entry_rins = param_long(env, ZLM_PARAM_RINSHEUR);
    road->entry_cutpass = param_long(env, ZLM_PARAM_CUTPASS);
    road->entry_landp = param_int(env, ZLM_PARAM_LANDPCUTS);
    road->entry_2144 = param_dbl(env, kLocalSearch2144);
}

void bc_restart_plan(zlmenv* env, restart_road* road, const restart_figures* f) {
    road->restarts += 1;
    road->represolve_mode = 3;
    road->do_tree = 0;
    road->just_restarted = 1;
    road->restart_bound = f->best_bound;
    const bool incumbent = f->has_incumbent != 0;
    double limit = static_cast<double>(param_long(env, kRestartNodeLimit));
    for (int k = 0; k < road->restarts; ++k) limit *= incumbent ? 20.0 : 2.0;
    std::int64_t node_limit = limit >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(limit);
    if (road->restarts == 1) {
        road->first_limit = node_limit;
        const auto lowered = static_cast<std::int64_t>(std::floor(1.2 * static_cast<double>(f->nodes)));
        if (lowered < node_limit) node_limit = lowered;
    } else if (road->restarts == 2) {
        road->first_restart_limit = road->first_limit > 0 ? 1 : 0;
    }
    if (road->entry_2116 != 0 || road->restarts > 1) node_limit = -1;
    road->restart_node_limit = node_limit;

    const auto if_default = [env, road](int id, double value) { return plan_set(env, road, id, value); };
    const bool second = road->restarts >= 2;
    if_default(ZLM_PARAM_PROBE, second ? 3 : 2);
    if (param_int(env, ZLM_PARAM_FRACCUTS) != -1) if_default(ZLM_PARAM_FRACCUTS, 2);
    if (param_int(env, ZLM_PARAM_FLOWCOVERS) != -1) if_default(ZLM_PARAM_FLOWCOVERS, 1);
    if (param_int(env, ZLM_PARAM_MIRCUTS) != -1) if_default(ZLM_PARAM_MIRCUTS, 1);
    if_default(ZLM_PARAM_AGGCUTLIM, 10);
    for (int id : {kCutsWide, 2132, 2092}) if_default(id, 2);
    if (!f->has_quadratic_objective) if_default(ZLM_PARAM_STARTALG, 2);
    if_default(kPrioritySwitch, 2);
    if_default(ZLM_PARAM_COEREDIND, 3);
    if_default(2147, 5.0);
    if (second && !road->first_restart_limit) if_default(ZLM_PARAM_PRESLVND, 2);
    if (second && !incumbent && if_default(ZLM_PARAM_CUTPASS, -1) != 0) road->represolve_mode = 1;
    param_set_dbl(env, kLocalSearch2144, road->entry_2144);

    const double n = static_cast<double>(f->nodes), r = f->root_bound, b = f->best_bound, z = f->incumbent;
    const double tol = 1e-6 * std::fmax(std::fabs(z), std::fmax(std::fabs(r), 1.0));
    const double g = std::fabs(z - r) > 0 ? (b - r) / (z - r) : 0;
    if (std::fabs(z - b) < tol && road->entry_rins == 0 && f->heur_freq != -1)
        param_set_long(env, ZLM_PARAM_RINSHEUR, -2);
    if (std::fabs(b - r) < tol) param_set_int(env, 2100, 3);
    if (road->represolve_mode == 3 && std::fabs(z - r) > tol) {
        const std::int32_t p = f->integers, c = f->columns, gi = f->general;
        if ((10 * p < c && p < 50) || (7 * p < c && p < 65 && gi == 0)) {
            if (g < 0.15 * std::sqrt(n + 1)) {
                road->represolve_mode = 1;
                if (road->entry_cutpass == 0) param_set_long(env, ZLM_PARAM_CUTPASS, -1);
            } else if (n > 1 && g < 0.3) {
                road->represolve_mode = 2;
            }
        } else if (c < 5 * gi && f->binaries < 2 * gi && c <= 1000 && g < 0.3 &&
                   10 * static_cast<std::int64_t>(f->equality_rows) >= 9 * static_cast<std::int64_t>(f->rows)) {
            road->represolve_mode = 1;
            if_default(kPrioritySwitch, 3);
        }
    }
    if (road->restarts == 1 && param_long(env, ZLM_PARAM_CUTPASS) != -1 && param_int(env, kPrioritySwitch) < 3 &&
        incumbent && f->root_nonzeros < 400000 && z - r >= tol && (b - r) / (z - r) >= 0.001)
        param_set_int(env, kCutRounds2157, 3);
    if (road->restarts == 2 && param_int(env, kCutRounds2157) > 2 &&
        (f->restart_reason == 1 || f->restart_reason == 2 || f->restart_reason == 4))
        param_set_int(env, kCutRounds2157, 2);
    if (road->restarts == 1 && road->entry_landp == 0 && param_int(env, ZLM_PARAM_LANDPCUTS) != -1) {
        const double gp = (b - r) / std::fmax(z - r, 1e-10);
        if (n < 2) param_set_int(env, ZLM_PARAM_LANDPCUTS, 1);
        else if (z - r <= 5e-7 * (std::fabs(r) + 1 + std::fabs(z)) || gp <= 0.3) param_set_int(env, ZLM_PARAM_LANDPCUTS, -1);
        else if (gp <= 0.5) param_set_int(env, ZLM_PARAM_LANDPCUTS, 1);
    }
}

int bc_optimal_status(zlmenv* env, zlmlp* lp) {
    if (pool_get_filter_set(lp, nullptr) == nullptr || pool_populate_phase(lp) != 2) return ZLMMIP_OPTIMAL;
    // A tree that ends after its last nodes found more solutions than the
    // limit let in has stopped at the limit, not populated the pool: a
    // semi-continuous draw reported 735 of its 736 integer assignments as
    // all of them.
    const mip_solve_state* s = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    if (s != nullptr && s->pool != nullptr && s->pool->turned_away > 0) return ZLMMIP_POPULATESOL_LIM;
    return param_dbl(env, ZLM_PARAM_SOLNPOOLGAP) < 1e75 || param_dbl(env, ZLM_PARAM_SOLNPOOLAGAP) < 1e75
               ? ZLMMIP_OPTIMAL_POPULATED_TOL
               : ZLMMIP_OPTIMAL_POPULATED;
}

namespace {

// A search's restart state as it begins: no restarts, nothing counted by
// earlier passes and no bound reached by a stopped tree. The body's entry
// and a search that starts from scratch both begin here.
void road_start_over(restart_road* road) {
    road->restarts = 0;
    road->earlier_nodes = road->earlier_iterations = 0;
    road->restart_bound = -1e75;
}

}  // namespace

int bc_mip_optimize(zlmenv* env, zlmlp* orig_lp, zlmlp** lpp, clk_timer* t_total, clk_timer* t_bc, clk_timer* t_aux,
                    int status_in, double polish_after_time, double polish_after_dettime, double epint) {
    zlmlp* lp = *lpp;
    // The Benders road searches the master of the problem presolve left.
    if (bend_on_road(lp) != 0 && bend_keep_road_after_presolve(env, lp) != 0) return bend_solve_reduced_mip(env, lp);
    body_frame frame(env);
    restart_road road{};
    road.represolve_mode = param_int(env, ZLM_PARAM_PREIND) != 0 ? param_int(env, ZLM_PARAM_REPEATPRESOLVE) : 0;
    bc_restart_road_entry(env, &road);
    road.first_limit = -1;
    road.proved_bound = -1e75;
    road_start_over(&road);
    const cut_summary_settings entry_cuts{param_int(env, ZLM_PARAM_FLOWCOVERS), param_int(env, ZLM_PARAM_MIRCUTS),
                                          param_int(env, ZLM_PARAM_LANDPCUTS), param_int(env, ZLM_PARAM_FRACCUTS)};
    if (param_int(env, ZLM_PARAM_DATACHECK) == 2) param_set_int(env, ZLM_PARAM_MIPKAPPASTATS, 2);
    settings_for_run(env, lp);
    // A restart presolves the searched problem again and searches the newer
    // reduced problem: only a reduced problem of the user's problem can go
    // that way, and only one whose presolve folds into the user's.
    road.restart_enabled = param_dbl(env, kBigMRatio) > 5e74 && !lp_has_qconstr_type(lp) &&
                                   !(lp_has_qobj_type(lp) && lp->q_obj != nullptr && lp->q_obj->kkt != nullptr) &&
                                   lp != orig_lp && (param_int(env, ZLM_PARAM_REDUCE) & 1) != 0 &&
                                   restart_can_represolve(env, orig_lp, lp)
                               ? 1
                               : 0;
    const int search_mode = param_int(env, ZLM_PARAM_MIPSEARCH);
    bool processed = false;
    bool loaded = false;
    mip_solve_state* s = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    if (s != nullptr) {
        if (s->summary.search_mode == 0) s->summary.search_mode = search_mode;
        if (s->summary.search_mode == search_mode) {
            road.restarts = s->summary.restarts;
            if (s->summary.restart_node_limit != 0) {
                road.restart_node_limit = s->summary.restart_node_limit;
                loaded = true;
            }
        } else {
            bc_state_free(env, lp);
            s = nullptr;
        }
    }
    if (s != nullptr) {
        s->summary.search_mode = search_mode;
        s->summary.threads = 0;
        s->summary.average_wait = s->summary.average_clock_wait = s->summary.average_sync = 0;
        s->summary.average_idle = s->summary.average_idle_ticks = 0;
        s->summary.idle_waits = 0;
        processed = s->root_fractional >= 0;
    }
    if (!loaded) {
        road.restart_node_limit = param_long(env, kRestartNodeLimit);
        if (s != nullptr) s->summary.gap_fraction = kStartGapFraction;
    }
    if (s != nullptr) carry_settings(env, s, road.restarts, processed);
    road.restart_allowed = param_long(env, kRestartNodeLimit) >= 0 && road.restart_enabled && search_mode == 2 ? 1 : 0;
    if (!road.restart_allowed) road.restart_node_limit = -1;
    if (road.restart_enabled && road.represolve_mode != 0) {
        if (param_int(env, ZLM_PARAM_ADVIND) == 2 && processed) {
            road.represolve_mode = 4;
        } else if (road.represolve_mode == -1) {
            const int emphasis = param_int(env, ZLM_PARAM_MIPEMPHASIS);
            if (emphasis == 3) road.represolve_mode = 3;
            else if (emphasis == 2) road.represolve_mode = 2;
        }
    }
    if (int rc = check_cones(env, lp); rc != 0) return rc;
    if (int rc = check_integer_magnitude(env, lp); rc != 0) return rc;
    // A search asked to start from scratch (mode 4) ends its resumed pass
    // in a repeated presolve of the user's problem instead of going on
    // with the tree the earlier call left.
    if (road.represolve_mode == 4) road.do_tree = 0;
    else road.do_tree = s != nullptr ? s->tree_search : 1;
    param_set_int(env, ZLM_PARAM_ADVIND, 1);

    int status = 0;
    const bool polish_armed = polish_after_time < kNoPolish || polish_after_dettime < kNoPolish;
    for (int pass = 0; status == 0; ++pass) {
        write_param(env, ZLM_PARAM_PPRIIND, frame.entry(ZLM_PARAM_PPRIIND));
        write_param(env, ZLM_PARAM_DPRIIND, frame.entry(ZLM_PARAM_DPRIIND));
        if (polish_after_time < kNoPolish) param_set_dbl(env, ZLM_PARAM_POLISHAFTERTIME, kNoPolish);
        if (polish_after_dettime < kNoPolish) param_set_dbl(env, ZLM_PARAM_POLISHAFTERDETTIME, kNoPolish);
        if (lp->mip == nullptr) {
            if (int rc = mip_ext_create(env, lp); rc != 0) return rc;
        }
        lp->status = 0;
        // Root processing, root branch and cut and the tree search of the pass.
        restart_figures figures{};
        figures.incumbent = 1e75;
        figures.heur_freq = param_long(env, ZLM_PARAM_HEURFREQ);
        if (bc_test_pass != nullptr) {
            status = bc_test_pass(env, lp, pass, &figures);
        } else {
            const pass_inputs in{t_total, t_bc, t_aux, pass == 0 ? status_in : 0, polish_after_time,
                                 polish_after_dettime, epint, pass == 0 ? 1 : 0};
            status = bc_run_pass(env, orig_lp, lp, &road, &in, &figures);
        }
        // The pass goes on to the tree unless a repeated presolve may pay.
        if (!(road.do_tree == 0 && road.represolve_mode >= 1 && road.restart_enabled)) road.do_tree = 1;
        if (figures.repeat_presolve) {
            road.do_tree = 0;
            if (road.represolve_mode == -1) road.represolve_mode = 3;
        }
        // A restart plans its next pass as mode 3; a search that is to
        // start from scratch still does so after it.
        const bool from_scratch = road.represolve_mode == 4;
        if (status == kRestart) {
            status = 0;
            bc_restart_plan(env, &road, &figures);
        } else if (status != 0 || road.do_tree) {
            break;
        }
        // Repeated presolve of the user's problem.
        if (polish_armed) {
            param_set_dbl(env, ZLM_PARAM_POLISHAFTERTIME, kNoPolish);
            param_set_dbl(env, ZLM_PARAM_POLISHAFTERDETTIME, kNoPolish);
        }
        write_param(env, ZLM_PARAM_PREIND, frame.entry(ZLM_PARAM_PREIND));
        write_param(env, ZLM_PARAM_AGGIND, frame.entry(ZLM_PARAM_AGGIND));
        if (from_scratch) {
            road_start_over(&road);
            if (mip_has_solve_state(lp)) lp->mip->solve_state->summary.gap_fraction = kStartGapFraction;
            road.represolve_mode = 3;
            road.restart_node_limit = road.restart_allowed ? param_long(env, kRestartNodeLimit) : -1;
        } else if (road.restarts > 0) {
            clk_suspend_guard parked(env);
            param_set_int(env, ZLM_PARAM_MIPDISPLAY, 0);
        }
        clk_timer represolve;
        clk_timer_init(&represolve);
        const bool say = env->mip_display_save[0] != 0 && param_int(env, ZLM_PARAM_MIPDISPLAY) >= 1;
        if (say) {
            chan_print(env, env->channel[kChanResults], "\n");
            chan_print(env, env->channel[kChanResults], "Repeating presolve.\n");
            clk_timer_start(env, &represolve);
        }
        if (int rc = pool_merge_search(env, lp, 0); rc != 0) status = rc;
        if (s != nullptr) {
            s->summary.repeat = 1;
            s->summary.restarts = road.restarts;
            s->summary.restart_node_limit = road.restart_node_limit;
        }
        int outcome = kRepresolveOff;
        if (status == 0 && road.restart_enabled) status = repeat_presolve(env, orig_lp, &lp, &road, t_aux, &outcome);
        write_param(env, ZLM_PARAM_MIPDISPLAY, frame.entry(ZLM_PARAM_MIPDISPLAY));
        road.do_tree = 1;
        if (say) clk_print_elapsed(env, env->channel[kChanResults], "Represolve time = ", &represolve, -1, nullptr);
        if (outcome == kRepresolveNext && status == 0) {
            // The older reduced problem and its state are gone; the records
            // of the passes before stay with the user's problem, and the
            // next pass's root adds its own record.
            *lpp = lp;
            s = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
            if (s != nullptr) s->summary.restarts = road.restarts;
            continue;
        }
        if (outcome == kRepresolveResume && status == 0) {
            road.restart_enabled = 0;
            road.restart_allowed = 0;
            road.restart_node_limit = -1;
            continue;
        }
        if (outcome == kRepresolveSolved) {
            // Presolve finished the search by itself: its point comes back
            // through the user's presolve.
            s = nullptr;
            lp = orig_lp;
            *lpp = nullptr;
            break;
        }
        if (outcome == kRepresolveClosed) break;
        // Without a repeated presolve the pass ends on the user's problem.
        if (status == 0) status = ZLMERR_UNSUPPORTED_OPERATION;
        lp = orig_lp;
        *lpp = nullptr;
    }
    // The bound the earlier passes proved, which a limit in the last pass's
    // root (or in the repeated presolve, before the newer problem has a
    // state) may not have reached again: the state the result is read from
    // keeps it, the user's own when the last problem has none.
    if (mip_solve_state* last = mip_has_solve_state(lp)        ? lp->mip->solve_state
                                : mip_has_solve_state(orig_lp) ? orig_lp->mip->solve_state
                                                               : nullptr;
        last != nullptr)
        last->summary.best_bound = std::max(last->summary.best_bound, road.proved_bound);
    // The nodes and iterations of the passes before the last restart.
    if (mip_solve_state* last = mip_has_solve_state(lp) ? lp->mip->solve_state : nullptr; last != nullptr) {
        // Under the write lock: an asynchronous look reads the count and
        // its base together.
        bc_state_lock(env, last, 1);
        last->progress.nodes += road.earlier_nodes;
        last->progress.node_iterations += road.earlier_iterations;
        // The count now holds them: a later call must not add them twice.
        last->node_offset = 0;
        last->node_base = 0;
        last->iteration_base = 0;
        bc_state_unlock(last);
    }
    if (s != nullptr && status != 0 && mip_has_solve_state(lp)) lp->mip->solve_state->summary.repeat = 0;
    if (polish_armed) {
        param_set_dbl(env, ZLM_PARAM_POLISHAFTERTIME, polish_after_time);
        param_set_dbl(env, ZLM_PARAM_POLISHAFTERDETTIME, polish_after_dettime);
    }
    if (mip_solve_state* ps = mip_has_solve_state(lp) ? lp->mip->solve_state : nullptr;
        ps != nullptr && ps->tree != nullptr && lp->mip->controls != nullptr &&
        (param_dbl(env, ZLM_PARAM_POLISHTIME) > 0 || bc_polish_requested(env).requested != 0))
        status = bc_polish_start(env, orig_lp, lp, ps, status);
    if (clk_timer_is_running(t_bc)) clk_timer_stop(env, t_bc);
    mip_solve_state* end_state = mip_has_solve_state(lp) ? lp->mip->solve_state : nullptr;
    if (end_state != nullptr) cut_counts_snapshot(end_state);
    // Cuts applied: the cut rows the node relaxation holds at the end. The
    // count is taken whether or not the summary is printed, since the
    // result queries read it too.
    if (end_state != nullptr && lp->copy2 != nullptr && lp->copy2->data != nullptr)
        bc_count_applied_cuts(lp->copy2, end_state, clk_current(env));
    // The search's solutions join the problem's pool, where the pool
    // queries read them.
    const int pool_status = status != ZLMERR_UNSUPPORTED_OPERATION ? pool_merge_search(env, lp, 0) : 0;
    // The solution limit counts the solutions of one call: the searched
    // problem's store, which a later call keeps with its presolved problem,
    // starts the next call at 0 also where that call's root does not resume
    // this one (a root stopped before its relaxation was classified).
    if (end_state != nullptr && end_state->incumbents != nullptr) inc_reset_update_count(end_state->incumbents);
    const search_controls* controls = lp->mip != nullptr ? lp->mip->controls : nullptr;
    if (controls != nullptr && end_state != nullptr && param_int(env, ZLM_PARAM_MIPDISPLAY) != 0 &&
        lp->copy2 != nullptr)
        bc_print_applied_cuts(env, end_state, &entry_cuts);
    (void)t_total;
    // Without a search there is no outcome to report.
    if (status == ZLMERR_UNSUPPORTED_OPERATION) return status;
    const bool incumbent = bc_any_incumbent(orig_lp, lp) != 0;
    // A tree that closed with a node dropped unsettled proves nothing while
    // that node may still beat the incumbent: the search ends unsolved, as
    // it did when it met the node, now with all the rest searched. A
    // closed tree ends with 0 or with the claim it makes.
    const bool claim = status == 0 || status == ZLMMIP_INFEASIBLE || status == ZLMMIP_INForUNBD ||
                       status == ZLMMIP_OPTIMAL || status == ZLMMIP_OPTIMAL_TOL ||
                       status == ZLMMIP_OPTIMAL_POPULATED || status == ZLMMIP_OPTIMAL_POPULATED_TOL;
    // The log says why: a node nothing divided nor settled is space the
    // search has not seen, and the weaker status alone gave no reason.
    if (claim && end_state != nullptr && unsettled_open(env, end_state)) {
        status = incumbent ? ZLMMIP_FAIL_FEAS : ZLMMIP_FAIL_INFEAS;
        if (env->submip_depth == 0)
            chan_print(env, env->channel[kChanWarning],
                       "Warning: a node could not be resolved (bound %.10g): no %s is claimed.\n",
                       lp->data->objsense * end_state->unsettled_bound, incumbent ? "optimality" : "infeasibility");
    }
    if (pool_status != 0) {
        lp->status = incumbent ? ZLMMIP_FAIL_FEAS : ZLMMIP_FAIL_INFEAS;
        return status != 0 && status >= 1000 ? status : pool_status;
    }
    if (status == 0) {
        lp->status = incumbent ? bc_optimal_status(env, lp) : ZLMMIP_INFEASIBLE;
    } else if (status == ZLMMIP_INFEASIBLE && road.do_tree && incumbent) {
        lp->status = ZLMMIP_OPTIMAL;
        status = 0;
    } else if (status > 0 && status < 1000) {
        lp->status = bc_limit_status_final(orig_lp, lp, end_state, status);
        status = 0;
    } else {
        lp->status = incumbent ? ZLMMIP_FAIL_FEAS : ZLMMIP_FAIL_INFEAS;
    }
    return status;
}

}  // namespace zelmo
