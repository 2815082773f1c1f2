// Perturbation, shifting and the progress monitor of the QP simplex. Every
// change here touches only the state's working copies (saved_lb, saved_ub,
// saved_rhs); the KKT problem's own bounds and right-hand side are the
// reference every removal goes back to. A cost change h on a pair whose
// column sits at bound v moves the work record's objective constant by
// ±0.5·v·h, so the KKT objective stays the perturbed problem's.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "runtime/random.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

// Working and reference values that differ by no more than this count as equal, so rounding does
// not create leftovers to be pivoted back.
constexpr double kRefGap = 1e-13;
constexpr double kFixedGap = 1e-10;
constexpr double kShiftMax = 1000.0;
// The size used by the uncounted form, which leaves the perturbation record and the tolerances
// alone.
constexpr double kPhase1Magnitude = 1e-6;
constexpr double kObjOffsetMark = 0.0;
constexpr std::int32_t kMaxBarrenPhaseChanges = 1000;

void say(zlmenv* env, const char* text) {
    if (param_int(env, kQpParamSimDisplay) == 0) return;
    clk_suspend(env);
    chan_print(env, env->channel[kChanResults], "%s", text);
    clk_resume(env);
}

// The magnitude of a new counted perturbation and its bookkeeping.
double start_magnitude(zlmenv* env, qpspx_state* s) {
    // The first perturbation takes the magnitude as it stands; each later one is ten times smaller
    // and at most 1e-6. Starting from 1e-5, the sequence is 1e-5, 1e-6, 1e-7.
    ++s->perturb.count;
    if (s->perturb.count > 1) s->perturb.magnitude = std::min(1e-6, s->perturb.magnitude / 10.0);
    const double h = s->perturb.magnitude;
    // Keeps the two working tolerances at least a hundred times below the perturbation, which
    // would otherwise be lost within them. With h = 1e-7 and feas_tol_c = 1e-6 both become 1e-9.
    // The pricing tolerance feas_tol is not touched.
    if (h < 100.0 * s->feas_tol_c) s->feas_tol_b = s->feas_tol_c = h / 100.0;
    s->perturb.active = 1;
    s->perturb.shift_limit = kQpShiftLimit;
    say(env, s->perturb.count == 1 ? "Perturbation started.\n" : "Reperturbation started.\n");
    return h;
}

// Widens the working bounds of every basic pair column by draws times h.
void widen_basic_bounds(zlmenv* env, const qp_view& v, double h) {
    // Each finite bound gets its own draw, so ties between columns are broken; infinite bounds
    // take no draw. The widening starts from the current working bounds, so repeated calls add up
    // until a removal. Only saved_lb and saved_ub change here, not the bounds held by basis
    // position.
    qpspx_state* s = v.s;
    for (std::int32_t k = 0; k < v.npairs; ++k) {
        if (v.status[k] != kBasic) continue;
        if (s->saved_lb[k] > -kInfBound) s->saved_lb[k] -= rand_next_double(env) * h;
        if (s->saved_ub[k] < kInfBound) s->saved_ub[k] += rand_next_double(env) * h;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(v.npairs));
}

// Moves pair k's cost by g (sign by the pair column's bound) together with
// the partner's basic value at p.
void move_pair_cost(const qp_view& v, std::int32_t k, std::int32_t p, double g) {
    // The cost and the partner's value move by the same amount, so the dual row still holds and no
    // solve is needed. A positive g moves the partner further to the side that is right for the
    // bound. At a lower bound of 2 with g = 1e-6, the right-hand side and the value rise by 1e-6
    // and the correction falls by 1e-6. Other statuses change nothing.
    qpspx_state* s = v.s;
    spx_work* sw = v.lp->spx_work;
    const std::int32_t row = v.qrf + k;
    if (v.status[k] == kAtUpper) {
        s->saved_rhs[row] -= g;
        v.xbasic[p] -= g;
        sw->obj_correction += 0.5 * s->saved_ub[k] * g;
    } else if (v.status[k] == kAtLower) {
        s->saved_rhs[row] += g;
        v.xbasic[p] += g;
        sw->obj_correction -= 0.5 * s->saved_lb[k] * g;
    }
}

void perturb_costs_by(zlmenv* env, const qp_view& v, double h) {
    for (std::int32_t k = 0; k < v.npairs; ++k) {
        const std::int32_t p = v.s->basis_pos[v.partner(k)];
        // Only a pair resting at a bound with its partner basic qualifies: without a position
        // there is no partner value to move along with the cost.
        if (p < 0 || (v.status[k] != kAtLower && v.status[k] != kAtUpper)) continue;
        move_pair_cost(v, k, p, rand_next_double(env) * h);
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(v.npairs));
}

// The shift for violation x: at least ten times the feasibility tolerance;
// the initial form spreads it by a draw, the counted form refuses a huge one.
bool shift_amount(zlmenv* env, const qpspx_state* s, double x, int form, double* out) {
    // With feas_tol_c = 1e-6, a violation of 3e-6 gives 1e-5 and one of 2 gives 2, so small
    // violations end up clearly inside instead of on the edge. The initial form then adds up to a
    // fifth per unit of the draw and has no upper limit; the other form returns false above
    // kShiftMax and leaves out unset.
    double a = std::max(10.0 * s->feas_tol_c, x);
    if (form == 1) {
        a *= 1.0 + 0.2 * rand_next_double(env);
    } else if (a > kShiftMax) {
        return false;
    }
    *out = a;
    return true;
}

bool counted_shifts_allowed(const qpspx_state* s) {
    return s->perturb.enabled == 1 && s->perturb.shift_count < s->perturb.shift_limit;
}

// Accepts the present value of a basic pair column by moving the violated working bound past it,
// instead of repairing the value. With a lower bound of 0, a tolerance of 1e-6 and a value of
// -3e-6, the bound becomes -1e-5. Returns 1 if a bound moved, and 0 for another kind of column, a
// value within tolerance or a refused amount.
int shift_position_bounds(zlmenv* env, const qp_view& v, std::int32_t p, int form) {
    qpspx_state* s = v.s;
    const std::int32_t c = v.head[p];
    if (c >= v.npairs) return 0;
    const double y = v.xbasic[p];
    const double t = s->feas_tol_c;
    double a = 0.0;
    if (v.lb_basic[p] > -kInfBound && v.lb_basic[p] - t > y) {
        if (!shift_amount(env, s, v.lb_basic[p] - y, form, &a)) return 0;
        // The bound is held twice, by position and by column, and both copies must move together:
        // one is tested by position here, the other is read by the pricing and by the removal.
        v.lb_basic[p] -= a;
        s->saved_lb[c] -= a;
    } else if (v.ub_basic[p] < kInfBound && y > v.ub_basic[p] + t) {
        if (!shift_amount(env, s, y - v.ub_basic[p], form, &a)) return 0;
        v.ub_basic[p] += a;
        s->saved_ub[c] += a;
    } else {
        return 0;
    }
    // The bounds have just moved apart, so a mark that the column is fixed no longer applies.
    if (v.flags != nullptr) v.flags[c] = 0;
    if (form == 2) ++s->perturb.shift_count;
    return 1;
}

// The same idea for a basic partner with the wrong sign: its pair's cost is changed so that the
// value becomes acceptable. At a lower bound the partner should not be negative, at an upper bound
// not positive, and for a free column it should be zero, each to within feas_tol_c.
int shift_position_cost(zlmenv* env, const qp_view& v, std::int32_t p, int form) {
    qpspx_state* s = v.s;
    const std::int32_t c = v.head[p];
    if (c < v.dcf) return 0;
    const std::int32_t k = c - v.dcf;
    const std::int32_t t = v.status[k];
    const double y = v.xbasic[p];
    const double tol = s->feas_tol_c;
    const bool wrong = (t == kAtLower && y < -tol) || (t == kAtUpper && y > tol) || (t == kFreeSuper && std::fabs(y) > tol);
    if (!wrong) return 0;
    const std::int32_t row = v.qrf + k;
    // Here the cost absorbs the whole value and the partner becomes exactly zero, with no draw,
    // minimum step or size limit.
    if (t == kFreeSuper || (y >= v.lb_basic[p] && y <= v.ub_basic[p])) {
        s->saved_rhs[row] -= y;
        v.xbasic[p] = 0.0;
    } else {
        double a = 0.0;
        if (!shift_amount(env, s, std::fabs(y), form, &a)) return 0;
        spx_work* sw = v.lp->spx_work;
        if (y > v.ub_basic[p]) {
            s->saved_rhs[row] -= a;
            v.xbasic[p] -= a;
            sw->obj_correction += 0.5 * s->saved_ub[k] * a;
        } else {
            // The step is at least the violation, so the value crosses to the right side: with a
            // tolerance of 1e-6, -3e-6 is raised by 1e-5 to 7e-6.
            s->saved_rhs[row] += a;
            v.xbasic[p] += a;
            sw->obj_correction -= 0.5 * s->saved_lb[k] * a;
        }
    }
    if (form == 2) ++s->perturb.shift_count;
    return 1;
}

// The message and tolerance rule both removals share.
void removal_prologue(zlmenv* env, zlmlp* lp, int form) {
    qpspx_state* s = lp->qpspx;
    if (form != 2) return;
    if (param_int(env, kQpParamSimDisplay) != 0) {
        clk_suspend(env);
        if (s->perturb.active != 0)
            chan_print(env, env->channel[kChanResults], "Removing perturbation.\n");
        else
            chan_print(env, env->channel[kChanResults], "Removing shift (%lld).\n",
                       static_cast<long long>(s->perturb.shift_count));
        clk_resume(env);
    }
    // If there were only shifts and no perturbation, the next attempt gets a tighter tolerance,
    // with feas_tol_c brought into line with feas_tol_b. At status 2, counted shifts are also
    // switched off, since counted_shifts_allowed tests enabled.
    if (s->perturb.active == 0) {
        spx_lower_tolerance_b(&s->feas_tol_b);
        s->feas_tol_c = s->feas_tol_b;
        if (lp->status == 2) s->perturb.enabled = 0;
    }
}

void removal_epilogue(zlmlp* lp, int form) {
    qpspx_state* s = lp->qpspx;
    // The corrections made by cost changes are dropped in one step by going back to the stored
    // offset, which holds the constant of the fixed columns. Setting zero instead would lose that
    // constant.
    lp->spx_work->obj_correction = s->perturb.obj_offset;
    s->perturb.shift_limit = kQpShiftLimit;
    s->tol_tightened_flag = 0;
    if (form == 2) {
        s->perturb.active = 0;
        s->perturb.shift_count = 0;
    }
}

// Restoring bounds can make a column fixed again, so its mark is set once the working bounds are
// less than kFixedGap apart. It must be called after both bounds have their new values.
void mark_if_fixed(const qp_view& v, std::int32_t k) {
    if (v.flags != nullptr && v.s->saved_ub[k] - v.s->saved_lb[k] < kFixedGap) v.flags[k] = kColFixedOut;
}

}  // namespace

// Form 2 starts a counted perturbation, with its own magnitude, tolerances and message; another
// form widens by the small phase 1 size without a record. The basic values are not recomputed
// here.
void qp_perturb_bounds(zlmenv* env, zlmlp* lp, int form) {
    const qp_view v(lp);
    const double h = form == 2 ? start_magnitude(env, v.s) : kPhase1Magnitude;
    widen_basic_bounds(env, v, h);
}

void qp_perturb_costs(zlmenv* env, zlmlp* lp, int form) {
    const qp_view v(lp);
    const double h = form == 2 ? start_magnitude(env, v.s) : kPhase1Magnitude;
    perturb_costs_by(env, v, h);
}

void qp_perturb_column_bounds(zlmenv* env, zlmlp* lp, std::int32_t k) {
    const qp_view v(lp);
    if (k < 0 || k >= v.npairs) return;
    qpspx_state* s = v.s;
    const lp_data* d = lp->data;
    // The exact comparison with the reference bound makes sure that a bound already perturbed or
    // shifted is not widened a second time. The current magnitude is used without starting a new
    // perturbation.
    if (s->saved_lb[k] > -kInfBound && s->saved_lb[k] == d->lb[k])
        s->saved_lb[k] -= rand_next_double(env) * s->perturb.magnitude;
    if (s->saved_ub[k] < kInfBound && s->saved_ub[k] == d->ub[k])
        s->saved_ub[k] += rand_next_double(env) * s->perturb.magnitude;
}

// Perturbs the cost of the one pair whose partner is basic at p, at the current magnitude.
// Positions holding another kind of column, and pairs not resting at a bound, are left alone.
void qp_perturb_position_cost(zlmenv* env, zlmlp* lp, std::int32_t p) {
    const qp_view v(lp);
    const std::int32_t c = v.head[p];
    if (c < v.dcf) return;
    const std::int32_t k = c - v.dcf;
    if (v.status[k] != kAtLower && v.status[k] != kAtUpper) return;
    move_pair_cost(v, k, p, rand_next_double(env) * v.s->perturb.magnitude);
}

void qp_shift_bounds(zlmenv* env, zlmlp* lp, int form) {
    const qp_view v(lp);
    // The shift limit is tested once before the pass and not per position, so a pass that has
    // started goes through all positions while each shift adds to the count.
    if (form == 2 && !counted_shifts_allowed(v.s)) return;
    for (std::int32_t p = 0; p < v.rows; ++p) (void)shift_position_bounds(env, v, p, form);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(v.rows));
}

void qp_shift_costs(zlmenv* env, zlmlp* lp, int form) {
    const qp_view v(lp);
    if (form == 2 && !counted_shifts_allowed(v.s)) return;
    for (std::int32_t p = 0; p < v.rows; ++p) (void)shift_position_cost(env, v, p, form);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(v.rows));
}

// The single-position form returns whether a shift was made. It neither tests the shift limit nor
// charges the clock, so both are left to the caller.
int qp_shift_position_bounds(zlmenv* env, zlmlp* lp, std::int32_t p, int form) {
    return shift_position_bounds(env, qp_view(lp), p, form);
}

int qp_shift_position_cost(zlmenv* env, zlmlp* lp, std::int32_t p, int form) {
    return shift_position_cost(env, qp_view(lp), p, form);
}

// Brings the working costs back to the reference. A basic partner can follow at once, because its
// value moves by the same gap as its cost. A change under a nonbasic partner would alter other
// basic values, so in primal mode these are flagged and left for qp_select_candidate to pivot
// back.
void qp_unshift_costs(zlmenv* env, zlmlp* lp, int form) {
    const qp_view v(lp);
    qpspx_state* s = v.s;
    const lp_data* d = lp->data;
    removal_prologue(env, lp, form);
    // Basic partners take the reference cost at once: their value follows.
    for (std::int32_t p = 0; p < v.rows; ++p) {
        const std::int32_t c = v.head[p];
        if (c < v.dcf) continue;
        const std::int32_t r = v.qrf + (c - v.dcf);
        const double gap = d->rhs[r] - s->saved_rhs[r];
        if (std::fabs(gap) > kRefGap) {
            s->saved_rhs[r] = d->rhs[r];
            v.xbasic[p] += gap;
        }
    }
    // Nonbasic partners: with an open pair the costs go back now; else
    // the pricing takes each leftover back by its own pivot. Only the
    // primal mode prices leftover costs: in the other one (the primal
    // method's phase 1) none would ever go, and a pass ending there at once
    // would be resumed for ever to take them back. They go now as well;
    // that mode does not hold the partners' signs, so no verdict of it
    // depends on them.
    const bool now = s->open_pair >= 0 || !qp_primal_mode(lp);
    std::int32_t first = -1;
    // This loop only looks for the first leftover, so the flags are cleared and the list is built
    // only if there is one. When the costs go back now, it restores them all and first stays -1.
    for (std::int32_t k = 0; k < v.npairs; ++k) {
        if (s->basis_pos[v.partner(k)] >= 0) continue;
        const std::int32_t r = v.qrf + k;
        if (now) {
            s->saved_rhs[r] = d->rhs[r];
        } else if (std::fabs(d->rhs[r] - s->saved_rhs[r]) > kRefGap) {
            first = k;
            break;
        }
    }
    if (first >= 0) {
        std::fill(s->cost_shift_flag, s->cost_shift_flag + v.npairs, std::uint8_t{0});
        std::int32_t flagged = 0;
        for (std::int32_t k = first; k < v.npairs; ++k) {
            if (s->basis_pos[v.partner(k)] >= 0) continue;
            const std::int32_t r = v.qrf + k;
            if (std::fabs(d->rhs[r] - s->saved_rhs[r]) > kRefGap) {
                s->cost_shift_flag[k] = 1;
                ++flagged;
            }
        }
        s->cost_shift_left = 0;
        // The list holds basis positions, because the selection needs the row as well as the
        // column. The bound removal fills the same shift_positions array; the two do not collide,
        // since costs are listed only in primal mode and bounds only in dual mode.
        for (std::int32_t p = 0; p < v.rows; ++p) {
            const std::int32_t c = v.head[p];
            if (c < v.npairs && s->cost_shift_flag[c] != 0) s->shift_positions[s->cost_shift_left++] = p;
        }
        (void)flagged;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(v.rows) + 2 * static_cast<std::uint64_t>(v.npairs));
    removal_epilogue(lp, form);
}

// Brings the working bounds back to the reference. In dual mode, the widened bound a nonbasic
// column rests on is kept, flagged and pivoted back later, because moving it would move the column
// and with it the basic values.
void qp_unshift_bounds(zlmenv* env, zlmlp* lp, int form) {
    const qp_view v(lp);
    qpspx_state* s = v.s;
    const lp_data* d = lp->data;
    removal_prologue(env, lp, form);
    std::int32_t first = -1;
    // Leftover bounds are priced back only in the dual mode; in the primal
    // one (the dual method's phase 1, which does not hold the pair
    // columns' bounds) they go back at once, as with an open pair.
    if (s->open_pair < 0 && !qp_primal_mode(lp)) {
        for (std::int32_t k = 0; k < v.npairs; ++k) {
            const std::int32_t st = v.status[k];
            // Only bounds the column does not rest on go back here. A column at a lower bound
            // widened from 0 to -1e-6 gets its upper bound back now and keeps -1e-6 until its own
            // pivot.
            if (st == kBasic || st == kAtUpper) s->saved_lb[k] = d->lb[k];
            if (st == kBasic || st == kAtLower) s->saved_ub[k] = d->ub[k];
            mark_if_fixed(v, k);
        }
        for (std::int32_t k = 0; k < v.npairs && first < 0; ++k) {
            if ((v.status[k] == kAtLower && s->saved_lb[k] < d->lb[k] - kRefGap) ||
                (v.status[k] == kAtUpper && s->saved_ub[k] > d->ub[k] + kRefGap))
                first = k;
        }
    } else {
        for (std::int32_t k = 0; k < v.npairs; ++k) {
            s->saved_lb[k] = d->lb[k];
            if (s->open_pair < 0) s->saved_ub[k] = d->ub[k];
            mark_if_fixed(v, k);
        }
    }
    if (first >= 0) {
        std::fill(s->bound_shift_flag, s->bound_shift_flag + v.npairs, std::uint8_t{0});
        for (std::int32_t k = first; k < v.npairs; ++k) {
            if (v.status[k] == kAtLower) {
                if (s->saved_lb[k] < d->lb[k] - kRefGap) s->bound_shift_flag[k] = 1;
                if (s->saved_ub[k] > d->ub[k] + kRefGap) {
                    s->saved_ub[k] = d->ub[k];
                    mark_if_fixed(v, k);
                }
            } else if (v.status[k] == kAtUpper) {
                if (s->saved_ub[k] > d->ub[k] + kRefGap) s->bound_shift_flag[k] = 1;
                if (s->saved_lb[k] < d->lb[k] - kRefGap) {
                    s->saved_lb[k] = d->lb[k];
                    mark_if_fixed(v, k);
                }
            }
        }
        s->bound_shift_left = 0;
        // A leftover is listed by the position of the basic partner of its column, since bringing
        // the column into the basis starts from that row.
        for (std::int32_t p = 0; p < v.rows; ++p) {
            const std::int32_t c = v.head[p];
            if (c >= v.dcf && s->bound_shift_flag[c - v.dcf] != 0) s->shift_positions[s->bound_shift_left++] = p;
        }
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(v.npairs) + static_cast<std::uint64_t>(v.rows));
    removal_epilogue(lp, form);
}

void qp_remove_perturbation(zlmenv* env, zlmlp* lp) {
    qpspx_state* s = lp->qpspx;
    spx_work* sw = lp->spx_work;
    const double sense = lp->data->objsense;
    // The data the method itself perturbs, costs for the dual and bounds for the primal, is
    // removed last and in form 2. The form 1 call before it leaves the active flag and the count
    // standing, so the message and the tolerance rule see them and run once.
    if (qp_view(lp).dual_method()) {
        qp_unshift_bounds(env, lp, 1);
        qp_unshift_costs(env, lp, 2);
        // The monitor may have relaxed the limit when it perturbed, so it is set again from the
        // parameter. It is kept in the run's scale and in minimisation sense: when maximising, the
        // user's lower limit turns into an upper limit with the opposite sign.
        sw->obj_limit = sense < 0 ? -qp_run_objective(lp, param_dbl(env, kQpParamObjLLim))
                                  : qp_run_objective(lp, param_dbl(env, kQpParamObjULim));
    } else {
        qp_unshift_costs(env, lp, 1);
        qp_unshift_bounds(env, lp, 2);
        sw->obj_limit = sense < 0 ? -qp_run_objective(lp, param_dbl(env, kQpParamObjULim))
                                  : qp_run_objective(lp, param_dbl(env, kQpParamObjLLim));
    }
    if (s->feas_tol_b < 1e-9) spx_raise_tolerance(&s->feas_tol);
    (void)kObjOffsetMark;
}

void qp_progress_reset(zlmlp* lp) {
    qpspx_state* s = lp->qpspx;
    qp_progress_record* r = &s->progress;
    const qp_view v(lp);
    const double z = lp->solution->sol_values[0];
    // Starts a new window from the present point. The count of barren phase changes and the drift
    // are left alone, so a restart caused by a phase change does not hide a cycle.
    r->phase = s->phase;
    r->last_iter = v.iterations();
    // The reference lies 1e-10 on the better side, in minimisation sense. From an objective of 5,
    // the primal mode has to get below 5 - 1e-10 and the dual mode above 5 + 1e-10, so standing
    // still is not taken for progress.
    r->ref_objective = lp->data->objsense * z + (qp_primal_mode(lp) ? -1e-10 : 1e-10);
}

void qp_progress_start_pass(zlmlp* lp) {
    qp_progress_record* r = &lp->qpspx->progress;
    r->barren_phase_changes = 0;
    // The worst value for the mode in force stands in until a phase 2 objective has been recorded.
    r->phase2_objective = qp_primal_mode(lp) ? kQpNoLimit : -kQpNoLimit;
    qp_progress_reset(lp);
}

// Tests cheaply first and exactly only if that fails. The updated objective must beat the
// reference by ten times the error expected since iter_base; if it does not, the objective is
// recomputed, stored and compared without an allowance. Progress restarts the window.
int qp_progress_made(zlmenv* env, zlmlp* lp) {
    qpspx_state* s = lp->qpspx;
    qp_progress_record* r = &s->progress;
    const qp_view v(lp);
    const double sense = lp->data->objsense;
    const bool primal = qp_primal_mode(lp);
    const std::int64_t span = v.iterations() - r->iter_base;
    auto passed = [&](double allowance) {
        const double z = sense * lp->solution->sol_values[0];
        return primal ? z < r->ref_objective - allowance : z > r->ref_objective + allowance;
    };
    // With 50 iterations and a drift of 1e-9 per iteration, the allowance is 5e-7.
    bool made = passed(10.0 * static_cast<double>(span) * r->drift);
    if (!made && span > 0) {
        const double old = lp->solution->sol_values[0];
        const double now = qp_objective_value(lp, clk_current(env));
        qp_store_objective(lp, now);
        // The difference between the updated and the recomputed objective, spread over the
        // iterations, is the error estimate for later tests.
        r->drift = std::fabs(now - old) / static_cast<double>(span);
        made = passed(0.0);
    }
    if (made) qp_progress_reset(lp);
    return made ? 1 : 0;
}

// Raises its answer to a stall in steps: nothing within the window, then a perturbation, then
// counted shifts if the perturbed problem stalls too. Returns 0 to go on, kQpStalled after too
// many barren phase changes, or the code of a failed basis recomputation.
int qp_progress_check(zlmenv* env, zlmlp* lp) {
    qpspx_state* s = lp->qpspx;
    qp_progress_record* r = &s->progress;
    const qp_view v(lp);
    const lp_data* d = lp->data;
    spx_work* sw = lp->spx_work;
    const double sense = d->objsense;
    const bool primal = qp_primal_mode(lp);
    const std::int64_t n = v.iterations();
    const std::int64_t span = n - r->iter_base;
    // Once per period the objective is recomputed: with a period of 100, at spans of 99, 199 and
    // so on. The period must not be zero.
    if (span > 0 && span % r->period == r->period - 1) {
        const double old = lp->solution->sol_values[0];
        const double now = qp_objective_value(lp, clk_current(env));
        qp_store_objective(lp, now);
        r->drift = std::fabs(now - old) / static_cast<double>(span);
        const double z = sense * now;
        if (primal ? z < r->ref_objective : z > r->ref_objective) {
            qp_progress_reset(lp);
            return 0;
        }
    }
    // Pivots that lose feasibility by a hair and phase-1 pivots that win it
    // back can go round for ever at a constant objective (a pump QP of ten
    // columns did, under either method, until the search's time limit);
    // each change of phase restarts the window, so the monitor never acts
    // on them. Changes of phase that bring phase 2 back no better than
    // before are counted, and too many of them stall the method.
    if (s->phase != r->phase) {
        if (s->phase == 2) {
            const double z = sense * lp->solution->sol_values[0];
            // The required gain is relative: at an objective of -999 it is 1e-6.
            const double gain = 1e-9 * (1.0 + std::fabs(z));
            if (primal ? z < r->phase2_objective - gain : z > r->phase2_objective + gain) r->barren_phase_changes = 0;
            r->phase2_objective = z;
        }
        // The count is raised after a possible reset, so a change with a gain leaves it at 1.
        // Changes into phase 1 count as well, so a round trip uses two of the allowed changes.
        if (++r->barren_phase_changes > kMaxBarrenPhaseChanges) return kQpStalled;
        qp_progress_reset(lp);
        return 0;
    }
    const std::int32_t q = sw->enter_col, p = sw->leave_col;
    if (q >= 0 && sw->leave_pos >= 0 && p >= 0) {
        // The reference bounds are compared, because a perturbation may have moved the working
        // bounds of a fixed column apart. A pivot in which such a column leaves, or in which it or
        // its partner enters, restarts the window.
        const auto fixed = [&](std::int32_t j) { return j >= 0 && j < v.npairs && d->ub[j] - d->lb[j] < kFixedGap; };
        if ((p < v.dcf && fixed(p)) || fixed(q >= v.dcf ? q - v.dcf : q)) {
            r->last_iter = n;
            return 0;
        }
    }
    if (s->open_pair >= 0 || n <= r->last_iter + r->window) return 0;
    if (s->phase == 1) {
        // The uncounted form is used in phase 1, so the record stays inactive. Each mode perturbs
        // what can block its steps: the bounds of basic pair columns in primal mode, the costs in
        // dual mode.
        if (primal)
            widen_basic_bounds(env, v, kPhase1Magnitude);
        else
            perturb_costs_by(env, v, kPhase1Magnitude);
        qp_progress_reset(lp);
        return 0;
    }
    const double z = lp->solution->sol_values[0];
    if (s->perturb.active == 0) {
        if (qp_progress_made(env, lp) != 0) return 0;
        const double a = 0.01 * std::fabs(z);
        if (v.dual_method()) {
            // The perturbed objective should not reach the limit merely because of the
            // perturbation. At an objective of 100 the margin is 1; a limit of 100.5 is closer
            // than that and becomes 101.5.
            if (sw->obj_limit - a < sense * z) sw->obj_limit += a;
            qp_perturb_costs(env, lp, 2);
        } else {
            if (sw->obj_limit + a < sense * z) sw->obj_limit -= a;
            qp_perturb_bounds(env, lp, 2);
        }
        // Repeated perturbations at small size wait twice as long each time before the monitor
        // acts again.
        if (s->perturb.count > 1 && s->perturb.magnitude <= 1e-6) r->window *= 2;
        // The perturbation has changed the working data, so the basis is recomputed before the
        // window restarts; otherwise the reference would come from the old objective. A failure is
        // returned at once.
        if (const int rc = qp_recompute_basis(env, lp); rc != 0) return rc;
        qp_progress_reset(lp);
        return 0;
    }
    if (n <= r->last_iter + r->period) return 0;
    if (qp_progress_made(env, lp) != 0) return 0;
    // This comes before the shifts because they read feas_tol_c both to decide what is violated
    // and to set the smallest step.
    spx_lower_tolerance(&s->feas_tol_c);
    if (v.dual_method())
        qp_shift_costs(env, lp, 2);
    else
        qp_shift_bounds(env, lp, 2);
    qp_progress_reset(lp);
    return 0;
}

}  // namespace zelmo
