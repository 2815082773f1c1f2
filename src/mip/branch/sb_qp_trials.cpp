// Strong branching on a problem with a quadratic objective. The trials run
// the QP simplex on the problem's KKT form: the node's KKT solution record
// and factor are set aside, and before every trial the working copies are
// made the node's again, the column position array of the QP simplex state
// written back (the run keeps the basis it is handed only with it) and the
// child's bounds written on the KKT problem's x columns. The quadratic
// problem itself is only read; everything on the KKT problem comes back.
#include <atomic>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "lu/lu.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/sos_measures.hpp"
#include "mip/branch/sb_stop_rules.hpp"
#include "mip/branch/strong_branch.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Kept at 0 for the preliminary solve and raised to kTrialTrust once the workspace is about to
// open. The caller's setting is written back at the exit of sb_qp_trials.
constexpr int kParamDualTrust = 1017;
constexpr int kTrialTrust = 3;
constexpr std::int32_t kChgDropBasisRecords = 46;
constexpr std::int32_t kChgStatusOnly = 62;
// The QP simplex's own status codes the trials read.
constexpr int kQpOptimal = 1;
constexpr int kQpInfeasible = 3;
constexpr int kQpObjLim = 12;

// Counts calls of solve_side across all threads. A side whose bounds cross is not counted, and a
// crossed-limit repeat adds nothing. Relaxed order is enough because no other data is published
// through the counter.
std::atomic<std::int64_t> trial_solves{0};

// Read in sb_qp_trials before the first parameter is changed and written back at its last lines,
// so a parameter newly changed for the trials needs a field here as well.
struct saved_params {
    int advance;
    int trust;
    int reinv;
    int scaind;
    int dpriind;
    std::int64_t itlim;
    double obj_lower;
    double obj_upper;
};

// State of one call, zeroed at creation; the cleanup tells from null pointers and from open how
// far the set-up got. sb_evaluate_stop is a template that reaches req, sense, z, cutoff,
// look_best, look_pos and stop by name, so renaming one of them breaks it.
struct qp_core {
    zlmenv* env;
    zlmlp* qp;
    zlmlp* kkt;
    const sb_request* req;
    sb_workspace ws;  // bound-change scratch; ws.lp is the KKT problem
    saved_params params;
    // 1 for minimization, -1 for maximization. A difference from z times sense is a worsening in
    // both cases: maximizing with z = 10 and a child at 8 gives (8 - 10) * -1 = 2.
    double sense;
    double z;
    double cutoff;
    double markowitz;
    // These three pointers own the node's records only while open is true; close_workspace hands
    // them back to the KKT problem.
    lp_solution* node_solution;  // detached from the KKT problem
    lu_factor* node_factor;
    lp_basis* node_basis;
    std::int32_t* node_pos;  // the QP simplex state's column positions at the node
    double* trial_x;         // columns, the caller's units (set counts of marks)
    std::int32_t node_pfeas;
    std::int32_t node_dfeas;
    std::int32_t node_status;
    // Set once the node's records have moved into this struct. Without the test on it, a call that
    // failed earlier would overwrite the KKT problem's records with null pointers.
    bool open;
    double look_best;
    std::int64_t look_pos;
    std::int64_t iterations;
    bool stop;
    clk_timer timer;
};

double kkt_scale(const zlmlp* kkt, std::int32_t j) {
    return lp_is_scaled(kkt) && kkt->data->colscale != nullptr ? kkt->data->colscale[j] : 1.0;
}

// Infinite bounds pass through undivided, since a scaled infinity would no longer compare as one.
// With a column scale of 4, a stored 10 is 2.5 to the caller, and scaled_value turns 2.5 into 10
// again.
double true_value(const zlmlp* kkt, std::int32_t j, double v) {
    if (v <= -kInfBound || v >= kInfBound) return v;
    return v / kkt_scale(kkt, j);
}

double scaled_value(const zlmlp* kkt, std::int32_t j, double v) {
    if (v <= -kInfBound || v >= kInfBound) return v;
    return v * kkt_scale(kkt, j);
}

void set_limits(qp_core& c, double lower, double upper) {
    param_set_dbl(c.env, ZLM_PARAM_OBJLLIM, lower);
    param_set_dbl(c.env, ZLM_PARAM_OBJULIM, upper);
}

void put_limits_back(qp_core& c) { set_limits(c, c.params.obj_lower, c.params.obj_upper); }

// The column positions of the node basis into the QP simplex state.
void write_positions(qp_core& c) {
    qpspx_state* s = c.kkt->qpspx;
    if (s == nullptr || c.node_pos == nullptr) return;
    std::memcpy(s->basis_pos, c.node_pos, sizeof(std::int32_t) * static_cast<std::size_t>(c.kkt->data->ncols));
    clk_charge_env(c.env, static_cast<std::uint64_t>(c.kkt->data->ncols));
}

}  // namespace

std::int64_t sb_qp_trial_solves() { return trial_solves.load(std::memory_order_relaxed); }

// Copies the node's solution record and factor over the working ones, leaving the node's own
// untouched for the next trial. The QP simplex's column positions are not covered: the caller has
// to write them after this call and before the run.
int sb_qp_restore_node_basis(zlmenv* env, zlmlp* kkt, const lu_factor* factor, const lp_solution* solution) {
    chg_notify(env, kkt, kChgStatusOnly);
    const lp_data* d = kkt->data;
    if (kkt->solution == nullptr || kkt->solution->method != kAlgDual)
        if (int rc = lp_solution_prepare(env, kkt, kAlgDual); rc != 0) return rc;
    sb_copy_solution(d, kkt->solution, solution, true);
    clk_charge_env(env, 2 * (static_cast<std::uint64_t>(d->colcap) + 5 * static_cast<std::uint64_t>(d->nrows)));
    if (factor == nullptr) {
        // The working factor belongs to the basis the previous trial ended on and must not be
        // paired with the node's basis.
        if (kkt->factor != nullptr) lu_invalidate_owned(env, kkt);
        return 0;
    }
    // On failure the solution record is already the node's while the factor is not, so the basis
    // records are dropped rather than left mismatched.
    if (int rc = sb_factor_copy(env, kkt, factor); rc != 0) {
        chg_notify(env, kkt, kChgDropBasisRecords);
        return rc;
    }
    return 0;
}

// Looks at basic columns only and reads their values by row position from xbasic. The count and
// sum are zero, with return code 0, when there is no usable solution or no column types, so a zero
// count alone does not prove an integral point.
int sb_qp_fractional_summary(zlmenv* env, const zlmlp* kkt, const char* ctype, std::int32_t* count, double* sum,
                             double tol) {
    *count = 0;
    *sum = 0.0;
    const lp_solution* s = kkt->solution;
    if (s == nullptr || s->exists == 0 || s->head == nullptr || kkt->kkt_info == nullptr || ctype == nullptr)
        return 0;
    // KKT columns from n on are not columns of the quadratic problem and have no entry in ctype,
    // so the loop must skip them before indexing it.
    const std::int32_t n = kkt->kkt_info->qp_ncols, m = kkt->data->nrows;
    const bool scaled = lp_is_scaled(kkt) && kkt->data->colscale != nullptr;
    const double eps = param_dbl(env, ZLM_PARAM_EPRHS);
    for (std::int32_t p = 0; p < m; ++p) {
        const std::int32_t j = s->head[p];
        if (j < 0 || j >= n || (ctype[j] != 'B' && ctype[j] != 'I')) continue;
        // The scale also serves the second test below: with cs = 1e-4, f = 0.005 and eps = 1e-6,
        // the scaled distance is 5e-7, so the column is passed over although f exceeds the
        // tolerance.
        const double cs = scaled ? kkt->data->colscale[j] : 1.0;
        const double x = s->xbasic[p] / cs;
        // Adding tol before the floor makes a value just under an integer round up to it. With tol
        // = 1e-5, 2.999999 gives f = -1e-6 and is integral, while 2.7 gives f = 0.7 and adds 0.3
        // to the sum.
        const double f = x - std::floor(x + tol);
        if (f <= tol) continue;
        // A column whose scaled distance is within the feasibility
        // tolerance counts as integral where the run judged it.
        if (scaled && cs * f < eps && eps < f) continue;
        ++*count;
        *sum += std::fmin(f, 1.0 - f);
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(m));
    return 0;
}

namespace {

struct side_result {
    double value;
    std::int32_t mark;
};

int run_qp(qp_core& c, double lower, double upper, bool with_limits) {
    // Without with_limits the run works under the caller's own objective limits, which are in
    // place because each run puts them back.
    if (with_limits) set_limits(c, lower, upper);
    // The run gets the address of a local copy, so whatever it writes there does not carry over
    // into the next trial.
    double mk = c.markowitz;
    int rc = qp_simplex_optimize(c.env, nullptr, c.kkt, 0, 0, 0, &c.timer, &mk, 0, kAlgDual, 0, 0);
    if (c.kkt->solution != nullptr) c.iterations += c.kkt->solution->counters[kCntSimplex];
    // Done before the status is looked at, so a failed run leaves the caller's limits in place
    // too.
    put_limits_back(c);
    // A run that returned 0 but hit the time limit or a user abort becomes an error here. The
    // caller then returns before recording a value from the unfinished run.
    sb_check_stop_noflag(&rc, c.env, c.kkt);
    return rc;
}

// One trial on the bounds applied: the run from the node basis, the
// crossed-limit repeat, the value and the mark.
int solve_side(qp_core& c, bool want_mark, side_result* out) {
    zlmlp* kkt = c.kkt;
    out->mark = kSbMarkNone;
    clk_charge_env(c.env, 6);
    trial_solves.fetch_add(1, std::memory_order_relaxed);
    if (int rc = sb_qp_restore_node_basis(c.env, kkt, c.node_factor, c.node_solution); rc != 0) return rc;
    write_positions(c);
    const bool free_objective = c.req->unlimited_objective != 0;
    int rc = run_qp(c, -kNoLimit, kNoLimit, free_objective);
    if (rc != 0) return rc;
    bool repeated = false;
    // The repeat goes on from the basis the run ended on, and only a
    // complementary one (no open pair) can be taken further.
    const bool dual_feasible = kkt->solution != nullptr && kkt->solution->dfeas == 1;
    if (!dual_feasible && kkt->qpspx != nullptr && kkt->qpspx->open_pair == -1) {
        // No restore comes in between, as this run continues the first. The lower limit now lies
        // above the upper one, which makes the run go on whatever the objective.
        if ((rc = run_qp(c, kNoLimit, -kNoLimit, true)) != 0) return rc;
        repeated = true;
    }
    const int stat = kkt->status;
    // The run keeps its objective in the scaled KKT problem's units: the
    // trial's value is the user's, to stand beside the node's and the
    // cutoff (read as it was kept, a trial at -30 came back as -0.1 under a
    // scaling constant of 300, above an incumbent at -19.25, and the child
    // that held the optimum was pruned).
    const double objective = kkt->solution != nullptr ? qp_user_objective(kkt, kkt->solution->sol_values[0]) : c.z;
    switch (stat) {
        case kQpInfeasible: out->value = c.sense * kSbInfeasible; break;
        // A first run stopped by the objective limit is worth exactly the cutoff, which
        // sb_evaluate_stop counts as cut off because it compares with >=. After a repeat the
        // objective reached is used instead.
        case kQpObjLim: out->value = repeated ? objective : c.cutoff; break;
        case kQpOptimal: {
            out->value = objective;
            if (want_mark) {
                std::int32_t count = 0;
                double sum = 0.0;
                sb_qp_fractional_summary(c.env, kkt, c.req->ctype, &count, &sum, c.req->int_tol);
                // Sets are measured only when no integer column is fractional, so the mark is
                // either a count of fractional columns or a count of violated sets, never a mix.
                // The measure needs a full point in the caller's units, which is pieced together
                // here.
                if (count == 0 && c.req->sets != nullptr && c.trial_x != nullptr) {
                    const std::int32_t n = c.qp->data->ncols;
                    double* x = c.trial_x;
                    std::memset(x, 0, sizeof(double) * static_cast<std::size_t>(n));
                    const lp_solution* s = kkt->solution;
                    for (std::int32_t p = 0; p < kkt->data->nrows; ++p)
                        if (s->head[p] >= 0 && s->head[p] < n)
                            x[s->head[p]] = true_value(kkt, s->head[p], s->xbasic[p]);
                    for (std::int32_t j = 0; j < n; ++j)
                        if (kkt->qpspx != nullptr && kkt->qpspx->basis_pos[j] < 0) {
                            // A nonbasic column takes the bound its status names, or 0 when it
                            // sits at neither. The bounds read are the child's, since the caller
                            // undoes them only after solve_side returns.
                            const std::int32_t st = s->vstat[j];
                            const double b = st == kAtUpper ? kkt->data->ub[j] : st == kAtLower ? kkt->data->lb[j] : 0;
                            x[j] = true_value(kkt, j, b);
                        }
                    branch_sos_infeas(c.env, c.qp, c.req->sets, x, 0, &count, &sum, c.req->int_tol);
                    clk_charge_env(c.env, 2 * static_cast<std::uint64_t>(n));
                }
                out->mark = count;
            }
            break;
        }
        default: out->value = objective; break;
    }
    // Without a dual feasible basis the objective is no bound on the child, so the side reports
    // the node's value, meaning no change. A proven infeasible side keeps its value.
    if (!(kkt->solution != nullptr && kkt->solution->dfeas == 1) && stat != kQpInfeasible) out->value = c.z;
    return 0;
}

// Column candidate i, both sides. 1: no trial (nonbasic).
int column_trials(qp_core& c, std::int32_t i) {
    const sb_request* q = c.req;
    zlmlp* kkt = c.kkt;
    lp_data* d = kkt->data;
    const std::int32_t j = q->cols[i];
    // The negated code differs from 0 and from 1, so run_trials passes it up instead of taking it
    // for a skipped candidate.
    if (j < 0 || j >= c.qp->data->ncols) {
        const long long bad = j;
        err_print(c.env, ZLMERR_COL_INDEX_RANGE, bad);
        return -ZLMERR_COL_INDEX_RANGE;
    }
    const bool implied = sb_has_implications(q->indicators, j, c.qp->data->ncols);
    const double lb = true_value(kkt, j, d->lb[j]), ub = true_value(kkt, j, d->ub[j]);
    const std::int32_t pos = c.ws.basis_pos[j];
    // A nonbasic column is still tried if it carries implications and is not fixed, because fixing
    // it to 1 can move other columns. The others get the nonbasic value on both sides and are not
    // put to the stop rules.
    if (pos < 0 && !(implied && ub - lb >= 1e-10)) {
        q->down[i] = q->up[i] = -c.sense * kSbNonbasic;
        return 1;
    }
    // The fallback to lb is reached only for a nonbasic column with implications, whose child
    // bounds below are 0 and 1 and do not use x.
    const double x = q->values != nullptr ? q->values[i]
                     : pos >= 0           ? true_value(kkt, j, c.node_solution->xbasic[pos])
                                          : lb;
    for (int side = 0; side < 2; ++side) {
        double new_lb = lb, new_ub = ub;
        // For x = 2.7 in [0, 5] the down side gets the upper bound 2 and the up side the lower
        // bound 3. The clamps matter when the caller's value lies outside the bounds: x = -0.3
        // with lb = 0 gives 0, not -1. A column with implications branches on 0 and 1 instead.
        if (side == 0) new_ub = implied ? std::fmax(lb, 0.0) : std::fmax(lb, std::floor(x));
        else new_lb = implied ? std::fmin(ub, 1.0) : std::fmin(ub, std::floor(x) + 1.0);
        bool crossed = false;
        int rc = 0;
        // Implications arise only from the value 1: the down side is
        // solved without implied fixings.
        if (side == 1 && implied && c.ws.changes != nullptr) {
            crossed = sb_probe_implied_changes(&c.ws, q->indicators, j, 1, &rc) != 0;
            if (rc != 0) return rc;
        } else if (c.ws.changes != nullptr) {
            // The list is shared by all trials, so it is emptied here to keep earlier fixings out
            // of this side.
            node_bdlist_clear(c.ws.changes);
        }
        // The preset result is what a side with crossing bounds reports: infeasible, without a
        // run.
        side_result r{c.sense * kSbInfeasible, kSbMarkNone};
        if (!crossed) {
            sb_apply_trial_bounds(&c.ws, j, scaled_value(kkt, j, new_lb), scaled_value(kkt, j, new_ub), 1);
            rc = solve_side(c, q->down_mark != nullptr, &r);
            // Undone before the status is tested, so an error does not leave the child's bounds on
            // the KKT problem.
            sb_undo_trial_bounds(&c.ws);
            if (rc != 0) return rc;
        } else {
            node_bdlist_clear(c.ws.changes);
        }
        (side == 0 ? q->down : q->up)[i] = r.value;
        // Only down_mark is tested, so a request that supplies it must supply up_mark too. The
        // left and right marks of sets are paired in the same way.
        if (q->down_mark != nullptr) (side == 0 ? q->down_mark : q->up_mark)[i] = r.mark;
    }
    return 0;
}

// Tries both children of set candidate k. Each child is a list of fixings from
// branch_sos_child_fixings, first probed for crossing bounds and then applied and solved like a
// column side.
int set_trials(qp_core& c, std::int32_t k) {
    const sb_request* q = c.req;
    zlmlp* kkt = c.kkt;
    lp_data* d = kkt->data;
    const std::int32_t set = q->set_list[k];
    if (q->sets == nullptr || set < 0 || set >= q->sets->count || c.ws.changes == nullptr) return ZLMERR_BAD_ARGUMENT;
    for (int side = 0; side < 2; ++side) {
        node_bdlist_clear(c.ws.changes);
        int rc = branch_sos_child_fixings(c.env, c.qp, q->sets, set, q->split[k], side == 0 ? 'L' : 'R', c.ws.changes);
        if (rc != 0) return rc;
        const double* scale = lp_is_scaled(kkt) ? d->colscale : nullptr;
        const bool crossed = sb_probe_bound_changes(d->lb, d->ub, scale, c.ws.changes, c.ws.saved_lb, c.ws.saved_ub,
                                                    clk_current(c.env)) != 0;
        side_result r{c.sense * kSbInfeasible, kSbMarkNone};
        if (!crossed) {
            // Column -1 stands for no branching column: the child's bounds come from the change
            // list alone.
            sb_apply_trial_bounds(&c.ws, -1, 0.0, 0.0, 1);
            rc = solve_side(c, q->left_mark != nullptr, &r);
            sb_undo_trial_bounds(&c.ws);
            if (rc != 0) return rc;
        } else {
            node_bdlist_clear(c.ws.changes);
        }
        (side == 0 ? q->left : q->right)[k] = r.value;
        if (q->left_mark != nullptr) (side == 0 ? q->left_mark : q->right_mark)[k] = r.mark;
    }
    return 0;
}

// Columns first, then sets, until a stop rule fires. Candidates not reached keep the node
// objective that prepare wrote into their results.
int run_trials(qp_core& c) {
    const sb_request* q = c.req;
    for (std::int32_t i = 0; i < q->ncols && !c.stop; ++i) {
        const int rc = column_trials(c, i);
        if (rc == 1) continue;
        if (rc != 0) return rc;
        // Skipped candidates are not evaluated but still use up positions. With the best at
        // position 0 and a lookahead of 3, nonbasic candidates 1 and 2 and a candidate 3 that
        // brings no improvement end the trials, as 0 + 3 <= 3.
        sb_evaluate_stop(c, i, q->down[i], q->up[i]);
    }
    for (std::int32_t k = 0; k < q->nsets && !c.stop; ++k) {
        if (int rc = set_trials(c, k); rc != 0) return rc;
        // Set positions follow the column positions, so the lookahead runs on across both lists:
        // with 4 columns, set 1 has position 5.
        sb_evaluate_stop(c, static_cast<std::int64_t>(q->ncols) + k, q->left[k], q->right[k]);
    }
    return 0;
}

// The preliminary solve on the quadratic problem from its basis (normally
// no iteration), then the node's state read off both problems.
int prepare(qp_core& c) {
    zlmenv* env = c.env;
    zlmlp* qp = c.qp;
    if (qp->q_obj == nullptr || qp->q_obj->q == nullptr) return ZLMERR_NEED_OPT_SOLN;
    int rc = 0;
    // The KKT problem is built on first use and kept with the quadratic one. An existing one may
    // have stale bounds, which must be synchronized before the node is solved and its bounds
    // become the base of the trials.
    if (qp->q_obj->kkt == nullptr) {
        if ((rc = qp_build_kkt(env, qp, 0)) != 0) return rc;
    } else if (qp->q_obj->kkt->kkt_info->bounds_current == 0) {
        qp_kkt_sync_bounds(env, qp);
    }
    c.kkt = qp->q_obj->kkt;
    // The preliminary solve and the trials must find the KKT problem scaled
    // as the node left it: a new scaling would throw its basis away.
    if (const int mode = c.kkt->data->scale_mode; mode >= -1 && mode <= 1) param_set_int(env, ZLM_PARAM_SCAIND, mode);
    const double epmrk = param_dbl(env, ZLM_PARAM_EPMRK);
    // The stronger value 0.9 applies only when numerical emphasis is on and the tolerance is
    // exactly 0.01; another setting, such as 0.5, is kept.
    c.markowitz = param_int(env, ZLM_PARAM_NUMERICALEMPHASIS) != 0 && epmrk == 0.01 ? 0.9 : epmrk;
    double mk = c.markowitz;
    rc = qp_simplex_optimize(env, qp, c.kkt, 0, 0, 0, &c.timer, &mk, 0, kAlgDual, 0, 0);
    qp->status = c.kkt->status;
    if (c.kkt->solution != nullptr) c.iterations += c.kkt->solution->counters[kCntSimplex];
    sb_check_stop_noflag(&rc, env, c.kkt);
    if (rc != 0) return rc;
    int stat = 0;
    if (lp_get_solution(env, qp, &stat, &c.z, nullptr, nullptr, nullptr, nullptr) != 0) return ZLMERR_NEED_OPT_SOLN;
    if (stat != ZLM_STAT_OPTIMAL && stat != ZLM_STAT_OPTIMAL_INFEAS) return ZLMERR_NEED_OPT_SOLN;
    zlmlp* kkt = c.kkt;
    if (kkt->solution == nullptr || kkt->solution->head == nullptr || kkt->qpspx == nullptr ||
        kkt->qpspx->basis_pos == nullptr)
        return ZLMERR_NEED_OPT_SOLN;
    // Saved now because the trials overwrite the problem's status; close_workspace writes these
    // three back after a successful call.
    c.node_status = kkt->status;
    c.node_pfeas = kkt->solution->pfeas;
    c.node_dfeas = kkt->solution->dfeas;
    const sb_request* q = c.req;
    // Seeds the results with "no change", which is what a candidate left untried by an early stop
    // reports.
    for (std::int32_t k = 0; k < q->nsets; ++k) q->left[k] = q->right[k] = c.z;
    for (std::int32_t i = 0; i < q->ncols; ++i) q->down[i] = q->up[i] = c.z;
    if (q->sets != nullptr) {
        // The extra element keeps the request above zero length. sb_qp_trials frees the array,
        // also when a later step fails.
        c.trial_x = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(qp->data->ncols) + 1);
        if (c.trial_x == nullptr) return ZLMERR_NO_MEMORY;
    }
    c.cutoff = sb_trial_cutoff(c.z, c.sense, c.params.obj_lower, c.params.obj_upper);
    return 0;
}

// Detaches the node's KKT records; the KKT problem works on fresh ones.
int open_workspace(qp_core& c) {
    zlmenv* env = c.env;
    zlmlp* kkt = c.kkt;
    const std::int32_t n = kkt->data->ncols;
    c.node_pos = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(n) + 1);
    if (c.node_pos == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(c.node_pos, kkt->qpspx->basis_pos, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    // column_trials takes basic or nonbasic from this workspace copy, so it must hold the QP
    // simplex's positions at the node.
    for (std::int32_t j = 0; j < n; ++j) c.ws.basis_pos[j] = c.node_pos[j];
    // Must precede the reading of kkt->factor below, so that node_factor is what the problem holds
    // after the invalidation. If that is null, each trial starts without a factor.
    if (kkt->factor != nullptr && kkt->factor->update_count > 0) lu_invalidate_owned(env, kkt);
    c.node_solution = kkt->solution;
    c.node_factor = kkt->factor;
    c.node_basis = kkt->basis;
    // With the pointers cleared, the records prepared below are new ones and the trials cannot
    // write over the node's.
    kkt->solution = nullptr;
    kkt->factor = nullptr;
    kkt->basis = nullptr;
    // Set before the calls that can fail, so that a failure there still leads close_workspace to
    // give the node's records back.
    c.open = true;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
    if (int rc = lp_solution_prepare(env, kkt, kAlgDual); rc != 0) return rc;
    return lu_create_any(env, kkt);
}

// Also runs after a failure at any point past the creation of the KKT problem, so each part checks
// whether its set-up happened.
void close_workspace(qp_core& c, bool success) {
    zlmenv* env = c.env;
    zlmlp* kkt = c.kkt;
    if (c.ws.lp != nullptr) sb_undo_trial_bounds(&c.ws);
    if (c.open) {
        chg_notify(env, kkt, kChgDropBasisRecords);
        // The trial records are released while the problem still points to them. Putting the
        // node's pointers back first would free the node's records and leak these.
        lu_free_owned(env, kkt);
        lp_drop_solution(env, kkt);
        lp_drop_basis(env, kkt);
        kkt->solution = c.node_solution;
        kkt->factor = c.node_factor;
        kkt->basis = c.node_basis;
        write_positions(c);
        c.open = false;
        if (success) {
            kkt->status = c.node_status;
            kkt->solution->pfeas = c.node_pfeas;
            kkt->solution->dfeas = c.node_dfeas;
        } else {
            // After a failure the KKT problem no longer claims a solved status, though the node's
            // records are back in place.
            kkt->status = 0;
        }
        // The trials wrote the KKT problem's x bounds and put them back:
        // they are the quadratic problem's again.
        lp_clear_simplex_flag(kkt);
        lp_clear_simplex_flag2(kkt);
    }
    // Has to come after write_positions, which reads the array.
    mem_free_env(env, &c.node_pos);
}

}  // namespace

// Returns 0 or an error code, with the results in the request's arrays. Once the parameters are
// saved there is no early return: each step runs only if rc is still 0, and control falls through
// to the clean-up.
int sb_qp_trials(zlmenv* env, zlmlp* qp, const sb_request* req) {
    if (req->iterations != nullptr) *req->iterations = 0;
    if (req->down_mark != nullptr)
        for (std::int32_t i = 0; i < req->ncols; ++i) req->down_mark[i] = req->up_mark[i] = kSbMarkNone;
    if (req->left_mark != nullptr)
        for (std::int32_t k = 0; k < req->nsets; ++k) req->left_mark[k] = req->right_mark[k] = kSbMarkNone;
    if (qp->status != ZLM_STAT_OPTIMAL && qp->status != ZLM_STAT_OPTIMAL_INFEAS) return ZLMERR_NEED_OPT_SOLN;
    qp_core c{};
    c.env = env;
    c.qp = qp;
    c.req = req;
    c.sense = qp->data->objsense < 0 ? -1.0 : 1.0;
    c.z = -kNoLimit;
    // Lets the first evaluated score above this floor become the best and set look_pos.
    c.look_best = -kNoLimit;
    c.look_pos = -1;
    c.params = {param_int(env, ZLM_PARAM_ADVIND), param_int(env, kParamDualTrust), param_int(env, ZLM_PARAM_REINV),
                param_int(env, ZLM_PARAM_SCAIND), param_int(env, ZLM_PARAM_DPRIIND), param_long(env, ZLM_PARAM_ITLIM),
                param_dbl(env, ZLM_PARAM_OBJLLIM), param_dbl(env, ZLM_PARAM_OBJULIM)};
    clk_timer_start(env, &c.timer);
    param_set_int(env, ZLM_PARAM_ADVIND, 1);
    param_set_int(env, kParamDualTrust, 0);
    int rc = prepare(c);
    if (rc == 0) rc = sb_ws_alloc(env, c.kkt, sb_fixing_capacity(req), &c.ws);
    if (rc == 0) {
        // Keeps the refactorization interval longer than a short trial: with an interval of 100
        // and a limit of 150 iterations it becomes 151. Limits above 200 leave it alone, and a
        // setting of 0 or less counts as 100 in the comparison.
        const int reinv = c.params.reinv > 0 ? c.params.reinv : 100;
        if (reinv < req->itlim && req->itlim <= 200)
            param_set_int(env, ZLM_PARAM_REINV, static_cast<int>(req->itlim) + 1);
        // Set only after prepare, so the preliminary solve runs under the caller's own iteration
        // limit and not the short one of a trial.
        param_set_long(env, ZLM_PARAM_ITLIM, req->itlim);
        param_set_int(env, kParamDualTrust, kTrialTrust);
        rc = open_workspace(c);
    }
    if (rc == 0) rc = run_trials(c);
    // A null KKT pointer means prepare failed before it had the KKT problem, so there is nothing
    // to restore. close_workspace goes first because it still uses the workspace that sb_ws_close
    // ends.
    if (c.kkt != nullptr) {
        close_workspace(c, rc == 0);
        if (c.ws.lp != nullptr) (void)sb_ws_close(&c.ws, 0, 0);
    }
    param_set_int(env, ZLM_PARAM_ADVIND, c.params.advance);
    param_set_int(env, kParamDualTrust, c.params.trust);
    param_set_int(env, ZLM_PARAM_REINV, c.params.reinv);
    param_set_int(env, ZLM_PARAM_SCAIND, c.params.scaind);
    param_set_int(env, ZLM_PARAM_DPRIIND, c.params.dpriind);
    param_set_long(env, ZLM_PARAM_ITLIM, c.params.itlim);
    put_limits_back(c);
    mem_free_env(env, &c.trial_x);
    // Includes the iterations of the preliminary solve and is reported after a failure as well.
    if (req->iterations != nullptr) *req->iterations = c.iterations;
    return rc;
}

}  // namespace zelmo
