// The stored MIP starts turned into incumbents before the search begins.
// Each start is handled by its effort level: a complete start is tested
// against the model (or taken untested) and offered to the incumbent
// store; a partial or infeasible one has its integer columns fixed at the
// start's values and the rest of the problem solved as a small sub-MIP in
// a child environment, whose answer is tested on the model again before it
// is offered. What a start yields is reported on the results channel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/cut_sets.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

struct clk_timer;

// The MIP presolve: its mode 2 makes the reduced working
// problem of a problem with structure the search reformulates.
int mpre_presolve(zlmenv* env, zlmlp* lp, int mode);

namespace {

// Values at or beyond this magnitude are "no value" in a start.
constexpr double kHuge = 1e19;
// The objective of "no solution" in the minimisation sense.
constexpr double kNoSolution = 1e75;
// An integer value given in a start counts as integral within this.
constexpr double kIntegral = 1e-10;
// Hidden: nonzero delays the starts of a problem with lazy rows as a
// lazy-constraint callback does.
constexpr int kDelayForLazyRows = 2199;

bool has_lazy_constraints(const zlmlp* lp) {
    const mip_rows* lazy = lp->data->lazycons;
    return lazy != nullptr && lazy->count > 0;
}

// The level a start is handled at: automatic (or rebuilt) starts are
// repaired when they come first and only checked later.
int effective_effort(const mipstart_set* set, int i) {
    const int level = set->effort_level[i];
    if (level == kMipStartNoLevel || level == ZLM_MIPSTART_AUTO)
        return i == 0 ? ZLM_MIPSTART_REPAIR : ZLM_MIPSTART_CHECKFEAS;
    return level;
}

void print_objective(zlmenv* env, zlmchannel* ch, const char* lead, const char* name, double value) {
    chan_print(env, ch, lead, name);
    // Large values read better in exponent form.
    chan_print(env, ch, std::fabs(value) >= 1e7 ? "%.4e.\n" : "%.4f.\n", value);
}

// The work of one processing run.
struct start_run {
    zlmenv* env;
    zlmlp* lp;
    double* x = nullptr;     // dense candidate, one value per column
    double* lb = nullptr;    // fixed bounds of the sub-solve
    double* ub = nullptr;
    double* xs = nullptr;    // the sub-problem's values
    std::int32_t* colmap = nullptr;
    std::int32_t* seen = nullptr;
    // The entries of the start being handled, completed where propagation
    // fixes more columns.
    std::int32_t count = 0;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    start_run(zlmenv* e, zlmlp* p) : env(e), lp(p) {}
    ~start_run() {
        mem_free_env(env, &x);
        mem_free_env(env, &lb);
        mem_free_env(env, &ub);
        mem_free_env(env, &xs);
        mem_free_env(env, &colmap);
        mem_free_env(env, &seen);
        mem_free_env(env, &ind);
        mem_free_env(env, &val);
    }
    int allocate() {
        const std::int32_t n = std::max(lp->data->ncols, 1);
        x = mem_env_alloc_array<double>(env, n);
        lb = mem_env_alloc_array<double>(env, n);
        ub = mem_env_alloc_array<double>(env, n);
        xs = mem_env_alloc_array<double>(env, n);
        colmap = mem_env_alloc_array<std::int32_t>(env, n);
        seen = mem_env_alloc_array<std::int32_t>(env, n);
        ind = mem_env_alloc_array<std::int32_t>(env, n);
        val = mem_env_alloc_array<double>(env, n);
        return x && lb && ub && xs && colmap && seen && ind && val ? 0 : ZLMERR_NO_MEMORY;
    }
};

// Tests x on the model; *objective becomes its minimisation-sense value
// when it passes, else stays kNoSolution.
int check_point(start_run& w, const double* x, double* objective) {
    const lp_data* d = w.lp->data;
    int feasible = 0;
    if (int rc = inc_check_solution(w.env, w.lp, d->ctype, d->sos, d->indicators, d->gencons, x, &feasible); rc != 0)
        return rc == ZLMERR_NO_MEMORY ? rc : 0;
    if (feasible == 0) return 0;
    // A start completed by a sub-solve over the linear rows alone (its
    // integers fixed) may miss a quadratic constraint.
    if (!inc_qconstrs_hold(w.lp, x, param_dbl(w.env, ZLM_PARAM_EPRHS))) return 0;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    *objective = qual_objective_value(w.lp, x, nullptr) * sense;
    return 0;
}

// The entries of start i into the buffers; when they leave columns
// without a value, the bound propagation of presolve runs with the given
// columns fixed, and every column it fixes joins the entries at its value.
// A propagation that fails or proves the fixing infeasible leaves the
// start as given.
int load_entries(start_run& w, const mipstart_set* set, int i) {
    lp_data* d = w.lp->data;
    const std::int32_t n = d->ncols;
    w.count = std::min(set->entry_count[i], n);
    std::copy(set->col_index[i], set->col_index[i] + w.count, w.ind);
    std::copy(set->col_value[i], set->col_value[i] + w.count, w.val);
    if (set->entry_count[i] == n) return 0;
    std::copy(d->lb, d->lb + n, w.lb);
    std::copy(d->ub, d->ub + n, w.ub);
    for (std::int32_t k = 0; k < w.count; ++k) {
        const std::int32_t j = w.ind[k];
        if (j >= 0 && j < n && std::fabs(w.val[k]) < kHuge) w.lb[j] = w.ub[j] = w.val[k];
    }
    // The propagation reads the problem's own bounds: the fixed ones stand
    // in for them during the call.
    std::swap(d->lb, w.lb);
    std::swap(d->ub, w.ub);
    const int rc = pre_basic_presolve(w.env, w.lp, w.xs, w.x, nullptr);
    std::swap(d->lb, w.lb);
    std::swap(d->ub, w.ub);
    if (rc == ZLMERR_NO_MEMORY) return rc;
    if (rc != 0) return 0;
    // The given values stay as given: propagation may leave a column it
    // was handed fixed with a wider range (a semi-continuous column keeps
    // its 0), which must not drop the value from the start.
    std::fill(w.seen, w.seen + n, 0);
    for (std::int32_t k = 0; k < w.count; ++k) {
        const std::int32_t j = w.ind[k];
        if (j >= 0 && j < n && std::fabs(w.val[k]) < kHuge) {
            w.seen[j] = 1;
            w.lb[j] = w.val[k];
        }
    }
    w.count = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (w.seen[j] == 0 && w.x[j] - w.xs[j] > kIntegral) continue;
        w.ind[w.count] = j;
        w.val[w.count++] = w.seen[j] != 0 ? w.lb[j] : w.xs[j];
    }
    clk_charge_env(w.env, 3 * static_cast<std::uint64_t>(n));
    return 0;
}

// The dense point of a complete start; false when a column has no value.
bool dense_point(start_run& w) {
    const std::int32_t n = w.lp->data->ncols;
    if (w.count < n) return false;
    std::fill(w.seen, w.seen + n, 0);
    std::int32_t distinct = 0;
    for (std::int32_t k = 0; k < w.count; ++k) {
        const std::int32_t j = w.ind[k];
        const double v = w.val[k];
        if (j < 0 || j >= n || std::fabs(v) >= kHuge) continue;
        w.x[j] = v;
        if (w.seen[j] == 0) ++distinct;
        w.seen[j] = 1;
    }
    return distinct == n;
}

bool discrete(char t) { return t == 'B' || t == 'I'; }

// The node problem, search controls and callback context that the
// neighbourhood solve of a start works through, made when a start first
// needs them and dropped when processing ends: the root builds its own,
// and the node problem's bounds are the last start's fixing by then.
struct sub_solve_frame {
    zlmenv* env;
    zlmlp* lp;
    zlmlp* user;  // the problem whose starts these are: callbacks see its columns
    bool ready = false;
    callback_context ctx{};
    char* types = nullptr;  // column types, continuous set members as 'c'
    sub_solve_frame(zlmenv* e, zlmlp* p, zlmlp* u) : env(e), lp(p), user(u) {}
    ~sub_solve_frame() {
        mem_free_env(env, &types);
        if (!ready) return;
        bc_cbcontext_release(env, &ctx);
        if (lp->mip != nullptr) mip_controls_free(env, &lp->mip->controls);
        lp_drop_copy_b(env, lp);
    }
    int prepare(mip_solve_state* state, clk_timer* timer, double int_tol) {
        if (ready) return 0;
        const lp_data* d = lp->data;
        const std::int32_t n = d->ncols;
        types = mem_env_alloc_array<char>(env, std::max(n, 1));
        if (types == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; j < n; ++j) types[j] = d->ctype != nullptr ? d->ctype[j] : 'C';
        if (d->sos != nullptr)
            for (std::int64_t q = 0; q < d->sos->begin[d->sos->count]; ++q)
                if (types[d->sos->index[q]] == 'C') types[d->sos->index[q]] = 'c';
        if (int rc = mip_node_lp_create(env, lp); rc != 0) return rc;
        ready = true;
        if (int rc = mip_controls_create(env, lp); rc != 0) return rc;
        search_controls* c = lp->mip->controls;
        c->s.int_tol = c->s.int_tol_cur = int_tol;
        if (timer != nullptr) clk_timer_copy(&c->run_timer, timer);
        bc_cbcontext_init(&ctx, user, lp, state, env, lp->copy2, lp->mip, d->ctype, d->sos, 0, 0);
        // The incumbent callback sees what a start's sub-solve finds as a
        // solution from a MIP start.
        ctx.cached_index = ZLM_CALLBACK_MIP_INCUMBENT_MIPSTART;
        return 0;
    }
};

// The implications of an indicator table whose indicator column the
// fixing holds at its active value bound their targets, as the search does
// when it fixes that column. The sub-MIP reads the table itself, but the
// point it finds comes back through the node problem's relaxation, which
// knows the implications only through bounds: without them a start at the
// optimum of an indicator model came back with the target past its bound,
// failed the model's check and "defined no solution".
void bound_implied_targets(const ind_table* t, std::int32_t n, double* lb, double* ub) {
    if (t == nullptr) return;
    for (std::int32_t k = 0; k < t->count; ++k) {
        const std::int32_t c = t->ind_col[k], target = t->target[k], state = t->state[k];
        if (target < 0 || target >= n || state == 5) continue;
        // In force at every point in the fixed box: the indicator column
        // fixed at the value that makes the implication active.
        if (state != 4 && (c < 0 || c >= n || lb[c] != ub[c] || !ind_table_in_force(t, k, lb))) continue;
        const char s = t->sense[k];
        if (s == 'L' || s == 'E') ub[target] = std::min(ub[target], t->rhs[k]);
        if (s == 'G' || s == 'E') lb[target] = std::max(lb[target], t->rhs[k]);
    }
}

// Fixes the discrete columns the start gives integral values inside their
// bounds (continuous set members at zero) and solves the rest as the
// neighbourhood sub-MIP of a start; what it finds is brought back through
// the node problem, whose relaxation with those integers fixed is solved
// and offered to the incumbent store, so only a point of the whole model
// enters. A strict fixing that leads nowhere while the node problem is not
// solved to optimality is tried once more relaxed: values beyond a bound
// are moved onto it, and values within the integrality tolerance of an
// integer are fixed as given. At level 2 a start that leaves a discrete
// column free yields nothing.
int fix_and_solve(start_run& w, sub_solve_frame& f, mip_solve_state* state, clk_timer* timer, int effort,
                  double* objective, int* accepted) {
    zlmenv* env = w.env;
    zlmlp* lp = w.lp;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    const double eps = param_dbl(env, ZLM_PARAM_EPRHS);
    const double int_tol = param_dbl(env, ZLM_PARAM_EPINT);
    const double tol = std::max(0x1p-51, int_tol);
    if (int rc = f.prepare(state, timer, int_tol); rc != 0) return rc;
    zlmlp* node_lp = lp->copy2;
    std::int32_t discretes = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (discrete(f.types[j]) || f.types[j] == 'c') ++discretes;
    for (int relaxed = 0; relaxed < 2; ++relaxed) {
        std::copy(node_lp->data->lb, node_lp->data->lb + n, w.lb);
        std::copy(node_lp->data->ub, node_lp->data->ub + n, w.ub);
        std::int32_t fixed = 0;
        for (std::int32_t k = 0; k < w.count; ++k) {
            const std::int32_t j = w.ind[k];
            double v = w.val[k];
            if (j < 0 || j >= n || std::fabs(v) >= kHuge) continue;
            if (v < w.lb[j] - eps || v > w.ub[j] + eps) {
                if (relaxed == 0) continue;
                v = std::min(w.ub[j], std::max(w.lb[j], v));
            }
            const char t = f.types[j];
            bool fix = false;
            if (discrete(t)) {
                const double r = std::floor(v + kIntegral);
                if (v - r < kIntegral) v = r, fix = true;
                else if (relaxed != 0)
                    fix = v - std::floor(tol + v) <= tol || v - std::floor(tol + v) <= (std::fabs(v) + 1) * 0x1p-51;
            } else if (t == 'c') {
                if (std::fabs(v) < kIntegral) v = 0.0, fix = true;
                else fix = relaxed != 0 && std::fabs(v) < tol;
            }
            if (!fix) continue;
            w.lb[j] = w.ub[j] = v;
            ++fixed;
        }
        bound_implied_targets(d->indicators, n, w.lb, w.ub);
        if (effort == ZLM_MIPSTART_SOLVEFIXED && fixed < discretes) {
            // Columns fixed by their own bounds count as fixed too.
            std::int32_t open = 0;
            for (std::int32_t j = 0; j < n; ++j)
                if ((discrete(f.types[j]) || f.types[j] == 'c') && w.lb[j] != w.ub[j]) ++open;
            if (open > 0) return 0;
        }
        int found = 0, sub_status = -1, outcome = 0;
        double z = kNoSolution;
        const int rc = heur_submip_solve(env, state, lp, node_lp, lp->mip, &f.ctx, nullptr, kNbhdStart, kNbhdNoLimit,
                                         w.lb, w.ub, nullptr, &found, &z, nullptr, &sub_status, nullptr, &outcome);
        if (found != 0) {
            *accepted = 1;
            *objective = z;
        }
        // A sub-solve that fails on its own neighbourhood says nothing about
        // the problem: the start's fixings may leave an infeasible remainder
        // whose presolve pushes a bound past the integer limit (3018 on a
        // piecewise-linear model whose start held a column below its lower
        // bound). The strict fixing is then tried relaxed, and a relaxed one
        // that fails too leaves the start without a point; the search goes
        // on. A search status (a limit or an optimum its point proves) and
        // the failures the heuristics' sub-MIPs pass up too (a lack of
        // memory, a callback's error, an abort, a stopped team) still end
        // the processing.
        if (rc != 0) {
            if ((rc < 0 ? -rc : rc) < 1000 || heur_submip_failure(rc) != 0) return rc;
            continue;
        }
        // The sub-solve's own failure, already made quiet (outcome 0), is
        // taken the same way; the node LP then holds no status of this pass.
        if (outcome == 0) continue;
        const bool sub_optimal = sub_status == ZLMMIP_OPTIMAL || sub_status == ZLMMIP_OPTIMAL_INFEAS;
        if (sub_optimal) break;
        const int node_status = node_lp->status;
        if (node_status == ZLM_STAT_OPTIMAL || node_status == ZLM_STAT_OPTIMAL_INFEAS) break;
    }
    return 0;
}

// The problem the sub-solves of the starts work on. A problem with general
// constraints, range columns, or semi-continuous or semi-integer columns is
// searched only through its reformulation: the sub-MIPs of its starts run
// on the reduced problem of a presolve in mode 2 (no reductions, only the
// reformulation), made here with the problem's own presolve set aside and
// freed again when processing ends. Checks stay on the problem itself.
struct working_problem {
    zlmenv* env;
    zlmlp* lp;
    zlmlp* p;  // lp, or the reduced problem
    presolve_state* set_aside = nullptr;
    bool made = false;
    int preind = 0, reduce = 0;
    working_problem(zlmenv* e, zlmlp* l) : env(e), lp(l), p(l) {}
    ~working_problem() {
        if (!made) return;
        pre_free_state(env, lp);
        lp->presolve = set_aside;
        (void)param_set_int(env, ZLM_PARAM_PREIND, preind);
        (void)param_set_int(env, ZLM_PARAM_REDUCE, reduce);
    }
    // A rewritten copy's store of general constraints is settled: its rows,
    // columns and implications are the reformulation already.
    static bool needs_reduced(zlmenv* env, zlmlp* lp) {
        const lp_data* d = lp->data;
        return (d->gencons != nullptr && d->gencons->linearised == 0) || d->ncols_rng > d->ncols ||
               mip_num_semicont(env, lp) > 0 || mip_num_semiint(env, lp) > 0;
    }
    // 0, or 1001; any other failure leaves the problem itself at work.
    // Lazy constraints stay with the problem: a point found on the reduced
    // problem could not be checked against them on its way back.
    int make(bool lazy) {
        if (lazy || !needs_reduced(env, lp) || lp_has_qconstr_type(lp) != 0) return 0;
        preind = param_int(env, ZLM_PARAM_PREIND);
        reduce = param_int(env, ZLM_PARAM_REDUCE);
        set_aside = lp->presolve;
        lp->presolve = nullptr;
        made = true;
        // The reformulation is no presolve the caller asked for: it prints
        // nothing.
        constexpr int kParamMessages = 1043;
        const int messages = param_int(env, kParamMessages);
        (void)param_set_int(env, kParamMessages, 0);
        int rc = mpre_presolve(env, lp, 2);
        (void)param_set_int(env, kParamMessages, messages);
        zlmlp* red = rc == 0 && lp->presolve != nullptr ? lp->presolve->reduced_lp : nullptr;
        if (rc == 0 && red != nullptr && red->data->ncols > 0) {
            lp_unscale(env, red);
            if (red->mip == nullptr) rc = mip_ext_create(env, red);
            if (rc == 0) rc = bc_state_create(env, red, 0, 1, nullptr);
            if (rc == 0 && red->mip->solve_state->incumbents == nullptr) rc = ZLMERR_NO_MEMORY;
            if (rc == 0) {
                p = red;
                return 0;
            }
        }
        p = lp;
        return rc == ZLMERR_NO_MEMORY || rc == -ZLMERR_NO_MEMORY ? ZLMERR_NO_MEMORY : 0;
    }
    bool reduced() const { return p != lp; }
};

// The entries of w (a start of the problem) mapped into the reduced
// problem's columns, into r. A reduced column takes a value only when it
// does not depend on a column the start leaves open: the start is crushed
// with open columns at NaN and, for a partial start, again with them at 0,
// and a column keeps its value where both crushes agree. *ok is false when
// the map cannot carry the start.
int crush_entries(start_run& w, start_run& r, bool* ok) {
    zlmenv* env = w.env;
    const std::int32_t n = w.lp->data->ncols, nr = r.lp->data->ncols;
    *ok = false;
    std::fill(w.x, w.x + n, std::numeric_limits<double>::quiet_NaN());
    std::fill(w.lb, w.lb + n, 0.0);
    bool complete = true;
    std::fill(w.seen, w.seen + n, 0);
    for (std::int32_t k = 0; k < w.count; ++k) {
        const std::int32_t j = w.ind[k];
        if (j < 0 || j >= n || std::fabs(w.val[k]) >= kHuge) continue;
        w.x[j] = w.lb[j] = w.val[k];
        w.seen[j] = 1;
    }
    for (std::int32_t j = 0; j < n && complete; ++j) complete = w.seen[j] != 0;
    std::fill(r.x, r.x + nr, std::numeric_limits<double>::quiet_NaN());
    int rc = post_crush_x(env, w.lp, w.x, r.x);
    if (rc == 0 && !complete) {
        std::fill(r.lb, r.lb + nr, std::numeric_limits<double>::quiet_NaN());
        rc = post_crush_x(env, w.lp, w.lb, r.lb);
    }
    if (rc == ZLMERR_NO_MEMORY) return rc;
    if (rc != 0) return 0;
    r.count = 0;
    for (std::int32_t j = 0; j < nr; ++j) {
        const double v = r.x[j];
        if (!std::isfinite(v) || std::fabs(v) >= kHuge || (!complete && !(v == r.lb[j]))) continue;
        r.ind[r.count] = j;
        r.val[r.count++] = v;
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n) + 3 * static_cast<std::uint64_t>(nr));
    *ok = true;
    return 0;
}

// The incumbent a sub-solve left in the reduced problem's store, carried
// back to the problem's columns, tested on the problem's own model and
// offered to its store. *objective becomes its value there, or kNoSolution
// when it does not pass.
int carry_back(start_run& w, zlmlp* red, mip_solve_state* state, double* objective, int* accepted) {
    zlmenv* env = w.env;
    zlmlp* lp = w.lp;
    *accepted = 0;
    *objective = kNoSolution;
    incumbent_store* from = red->mip->solve_state->incumbents;
    if (!inc_has_incumbent(from) || !inc_has_x(from)) return 0;
    const std::int32_t nr = std::max(red->data->ncols_rng, red->data->ncols);
    env_array<double> y(env, std::max(nr, 1));
    if (y.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = inc_copy_x(env, from, y.p); rc != 0) return rc == ZLMERR_NO_MEMORY ? rc : 0;
    if (int rc = post_uncrush_x(env, lp, w.x, y.p, lp->data->ncols); rc != 0) return rc == ZLMERR_NO_MEMORY ? rc : 0;
    double z = kNoSolution;
    if (int rc = check_point(w, w.x, &z); rc != 0) return rc;
    if (!(z < kNoSolution)) return 0;
    *objective = z;
    if (int rc = inc_submit(state->incumbents, env, lp, lp, state->pool, -1, z, 0, 0, 0, 0, 0, w.x, 0, 0, nullptr, 0,
                            nullptr, nullptr, 1, 0, accepted);
        rc != 0)
        return rc;
    if (*accepted != 0) inc_promote_slot(env, state->incumbents, -1);
    return 0;
}

// The start being handled, dense with NaN where it gives no value, kept
// in the solve state for the repair heuristics of the search.
int keep_for_repair(start_run& w, mip_solve_state* state) {
    const std::int32_t n = w.lp->data->ncols;
    std::fill(w.xs, w.xs + n, std::numeric_limits<double>::quiet_NaN());
    for (std::int32_t k = 0; k < w.count; ++k) {
        const std::int32_t j = w.ind[k];
        if (j >= 0 && j < n && std::fabs(w.val[k]) < kHuge) w.xs[j] = w.val[k];
    }
    return heur_delayed_keep(w.env, state, w.xs, n);
}

}  // namespace

int mst_is_stop_status(int status) {
    switch (status) {
        case ZLMMIP_OPTIMAL:
        case ZLMMIP_OPTIMAL_TOL:
        case ZLMMIP_SOL_LIM:
        case ZLMMIP_TIME_LIM_FEAS:
        case ZLMMIP_TIME_LIM_INFEAS:
        case ZLMMIP_MEM_LIM_FEAS:
        case ZLMMIP_MEM_LIM_INFEAS:
        case ZLMMIP_ABORT_FEAS:
        case ZLMMIP_ABORT_INFEAS:
        case ZLMMIP_POPULATESOL_LIM:
        case ZLMMIP_OPTIMAL_POPULATED:
        case ZLMMIP_OPTIMAL_POPULATED_TOL:
        case ZLMMIP_DETTIME_LIM_FEAS:
        case ZLMMIP_DETTIME_LIM_INFEAS: return 1;
        default: return 0;
    }
}

int mipstart_process_all(zlmenv* env, zlmlp* lp, clk_timer* t_total, int had_state, int* added) {
    if (added != nullptr) *added = 0;
    mipstart_set* set = mst_of(lp);
    if (lp->mip == nullptr || set == nullptr || set->count == 0) return 0;
    // Starts that are all rebuilt from the last run's solutions add nothing
    // to a run that still holds those solutions.
    if (had_state != 0 && set->check_only == 0) {
        bool all_rebuilt = true;
        for (int i = 0; i < set->count && all_rebuilt; ++i) all_rebuilt = set->effort_level[i] == kMipStartNoLevel;
        if (all_rebuilt) return 0;
    }
    mip_solve_state* state = lp->mip->solve_state;
    if (state == nullptr || state->incumbents == nullptr) return 0;
    start_run w(env, lp);
    if (int rc = w.allocate(); rc != 0) return rc;
    // The working problem outlives the sub-solve frame, which drops its
    // node problem first.
    working_problem work(env, lp);
    const bool any_lazy = has_lazy_constraints(lp) || (env->callbacks != nullptr &&
                                                        env->callbacks->mip_control[kCbLazyConstraint].fn != nullptr);
    if (int rc = work.make(any_lazy); rc != 0) return rc;
    zlmlp* sub_lp = work.p;
    mip_solve_state* sub_state = work.reduced() ? sub_lp->mip->solve_state : state;
    start_run wr(env, sub_lp);
    if (work.reduced())
        if (int rc = wr.allocate(); rc != 0) return rc;
    sub_solve_frame sub(env, sub_lp, lp);

    zlmchannel* results = env->channel[kChanResults];
    const bool display = param_int(env, ZLM_PARAM_MIPDISPLAY) >= 3;
    const bool summary = param_int(env, ZLM_PARAM_MIPDISPLAY) >= 1;
    const bool lazy = has_lazy_constraints(lp);
    const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
    // A lazy-constraint callback sees only the search's candidates: starts
    // wait for the search, which repairs them at its root, unless they are
    // to be taken untested anyway.
    env_array<char> delayed(env, set->count);
    if (delayed.p == nullptr) return ZLMERR_NO_MEMORY;
    const bool lazy_callback = env->callbacks != nullptr && env->callbacks->mip_control[kCbLazyConstraint].fn != nullptr;
    const bool delay = lazy_callback || (lazy && param_int(env, kDelayForLazyRows) != 0);
    int delayed_count = 0;
    for (int i = 0; i < set->count; ++i) {
        delayed.p[i] = delay && set->effort_level[i] != ZLM_MIPSTART_NOCHECK ? 1 : 0;
        delayed_count += delayed.p[i];
    }
    if (delayed_count > 0 && display)
        chan_print(env, results, "Processing of %d MIP starts delayed due to lazy constraint callback.\n",
                   delayed_count);
    if (delayed_count < set->count && display)
        chan_print(env, results, "Processing %d MIP starts.\n", set->count - delayed_count);

    int status = 0, deferred = 0;
    int processed = 0, solved = 0, retained = 0, best = -1;
    double best_objective = kNoSolution;
    bool warned = false;
    heur_delayed_free(env, state);
    for (int i = 0; i < set->count && deferred == 0; ++i) {
        if (had_state != 0 && set->effort_level[i] == kMipStartNoLevel) continue;
        if (delayed.p[i] != 0) {
            if (status = load_entries(w, set, i); status == 0) status = keep_for_repair(w, state);
            if (status != 0) break;
            continue;
        }
        ++processed;
        int effort = effective_effort(set, i);
        if (lazy && effort == ZLM_MIPSTART_CHECKFEAS) {
            // A check cannot see lazy constraints: the start is completed
            // by a sub-solve, which honours them, instead.
            effort = ZLM_MIPSTART_SOLVEFIXED;
            if (!warned)
                chan_print(env, env->channel[kChanWarning],
                           "Warning: Effort level 'CheckFeas' is incompatible with lazy constraints.\n"
                           "         Effort level increased to 'SolveFixed'.\n");
            warned = true;
        }
        double z = kNoSolution;
        int accepted = 0;
        if (status = load_entries(w, set, i); status != 0) break;
        const bool check_path = effort == ZLM_MIPSTART_CHECKFEAS || effort == ZLM_MIPSTART_NOCHECK;
        if (check_path) {
            if (dense_point(w)) {
                if (effort == ZLM_MIPSTART_NOCHECK) z = qual_objective_value(lp, w.x, nullptr) * sense;
                else status = check_point(w, w.x, &z);
            }
        } else {
            // The completion was offered to the store on its way back; one
            // found on the reduced problem comes back through the problem's
            // own model.
            bool mapped = true;
            if (work.reduced()) status = crush_entries(w, wr, &mapped);
            if (status == 0 && mapped)
                status = fix_and_solve(work.reduced() ? wr : w, sub, sub_state, t_total, effort, &z, &accepted);
            if (mst_is_stop_status(status)) {
                deferred = status;
                status = 0;
            }
            if (status == 0 && work.reduced() && z < kNoSolution) status = carry_back(w, sub_lp, state, &z, &accepted);
        }
        if (status != 0) break;
        if (z < kNoSolution) {
            if (check_path) {
                // The user's cutoff holds for starts as for any other
                // source: a start no better than it is no incumbent. A
                // check-only run judges feasibility alone.
                status = inc_submit(state->incumbents, env, lp, lp, state->pool, -1, z, 0, 0, 0, 0, 0, w.x, 0, 0,
                                    nullptr, 0, nullptr, nullptr, set->check_only != 0 ? 1 : 0, 0, &accepted);
                if (status != 0) break;
                if (accepted != 0) inc_promote_slot(env, state->incumbents, -1);
            }
            if (i == 0 && added != nullptr) *added = accepted;
            if (inc_get_update_count(state->incumbents) >= param_long(env, ZLM_PARAM_INTSOLLIM))
                deferred = ZLMMIP_SOL_LIM;
            if (display) print_objective(env, results, "MIP start '%s' defined solution with objective ",
                                         mst_display_name(env, lp, i), z * sense);
            if (best < 0 || z < best_objective) {
                best = i;
                best_objective = z;
            }
            ++solved;
        } else {
            if (display) chan_print(env, results, "MIP start '%s' defined no solution.\n", mst_display_name(env, lp, i));
            if (effort == ZLM_MIPSTART_REPAIR) {
                // The search's repair heuristics take it up from the root.
                ++retained;
                if (status = keep_for_repair(w, state); status != 0) break;
            }
        }
    }
    if (status != 0) return status;
    if (summary) {
        if (solved == 0) {
            if (processed > 0)
                chan_print(env, env->channel[kChanWarning], "Warning:  No solution found from %d MIP starts.\n",
                           set->count);
        } else {
            chan_print(env, results, "%d of %d MIP starts provided solutions.\n", solved, set->count);
            print_objective(env, results, "MIP start '%s' defined initial solution with objective ",
                            mst_display_name(env, lp, best), best_objective * sense);
        }
        if (retained == 1) chan_print(env, results, "Retaining values of one MIP start for possible repair.\n");
        else if (retained > 1)
            chan_print(env, results, "Retaining values of %d MIP starts for possible repair.\n", retained);
    }
    if (deferred != 0) {
        // A limit reached with a solution in store is its "solution found"
        // member.
        if (inc_problem_has_incumbent(lp)) {
            if (deferred == ZLMMIP_ABORT_INFEAS) deferred = ZLMMIP_ABORT_FEAS;
            if (deferred == ZLMMIP_TIME_LIM_INFEAS) deferred = ZLMMIP_TIME_LIM_FEAS;
            if (deferred == ZLMMIP_DETTIME_LIM_INFEAS) deferred = ZLMMIP_DETTIME_LIM_FEAS;
        }
        return deferred;
    }
    if (set->check_only != 0) return solved == 0 ? ZLMMIP_INFEASIBLE : ZLMMIP_SOL_LIM;
    return 0;
}

}  // namespace zelmo

namespace zelmo {

// After a run the starts are what the run found: the incumbent first, then
// the pool's other solutions, all complete and marked as rebuilt, so that a
// later run of the unchanged problem skips them and a changed problem
// starts from them. The caller's own starts are gone either way.
int mst_rebuild_from_solutions(zlmenv* env, zlmlp* lp) {
    if (lp->mip == nullptr) return 0;
    mst_free_set(env, &lp->mip->mipstarts);
    const std::int32_t n = lp->data->ncols;
    int err = 0;
    solution_pool* pool = pool_get_of_problem(lp, &err);
    const int pooled = pool != nullptr ? pool_count(pool) : 0;
    env_array<double> x(env, n);
    env_array<int> ind(env, n);
    if (x.p == nullptr || ind.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) ind.p[j] = j;
    bool incumbent = false;
    if (n > 0 && inc_problem_has_incumbent(lp)) {
        double objective = 0.0;
        incumbent = inc_get_solution(env, lp, &objective, x.p, nullptr, 0, -1, 0, n - 1) == 0;
    }
    const std::int64_t beg = 0;
    int count = 0;
    auto add = [&]() {
        const int rc = mst_add(env, lp, 1, n, &beg, ind.p, x.p, nullptr, nullptr);
        if (rc == 0) mst_set_effort(lp->mip->mipstarts, count++, kMipStartNoLevel);
        return rc;
    };
    int rc = incumbent ? add() : 0;
    for (int k = incumbent ? 1 : 0; k < pooled && rc == 0; ++k) {
        rc = pool_get_x_at(env, pool, k, x.p, 0, n - 1);
        if (rc == 0) rc = add();
    }
    if (rc != 0) mst_free_set(env, &lp->mip->mipstarts);
    return rc;
}

}  // namespace zelmo
