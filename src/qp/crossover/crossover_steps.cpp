// One move of QP crossover up to its basis change: the entering variable
// of a complementary sequence, the direction and longest step of a push or
// of a complementary step, and the ratio test over the basic variables
// with the bounds the move gives each position. Along the move the pair it
// concerns changes linearly, so the objective change to a step t is
// -U·(a·t)·(b - ½·V·(a·t)) with U and V the column's entries at the pair's
// positions. The per-position bounds and the infeasibility measure are
// shared with the starting basis.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "lu/lu_solve.hpp"
#include "problem/problem.hpp"
#include "qp/crossover/qp_crossover.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

// When the largest pivot among the candidates is below this, the ratio test treats the column as
// having no blocker at all.
constexpr double kNoBlock = 1e-9;
constexpr double kHugeEstimate = 100.0;
constexpr double kWeakPivot = 0.1;
constexpr double kColumnTiny = 1e-13;

// col->val is addressed by basis position, so a pair member that is not basic (p = -1) must be
// caught here; it counts as a zero entry.
double entry_at(const spx_hvec* col, std::int32_t p) { return p >= 0 ? col->val[p] : 0.0; }

double column_max_abs(const spx_hvec* col) {
    double m = 0.0;
    // col->ind lists the nonzero positions and col->val is read through it; an empty column gives
    // 0.
    for (std::int32_t e = 0; e < col->count; ++e) m = std::max(m, std::fabs(col->val[col->ind[e]]));
    return m;
}

// Ratio of a candidate at position p, entry a, direction d: the same rule
// the candidate pass applies.
double ratio_of(const qp_view& v, std::int32_t d, std::int32_t p, double a) {
    // A step t changes the basic value by -d·t·a, so with d > 0 and a > 0 it falls towards its
    // lower bound: value 3, bound 1 and a = 2 give ratio 1. A value already beyond the bound it
    // moves towards gives a negative ratio.
    if (d > 0) return a > 0 ? (v.xbasic[p] - v.lb_basic[p]) / a : (v.xbasic[p] - v.ub_basic[p]) / a;
    return a > 0 ? (v.ub_basic[p] - v.xbasic[p]) / a : (v.lb_basic[p] - v.xbasic[p]) / a;
}

bool outside_position(const qp_view& v, std::int32_t p) {
    return (v.lb_basic[p] > -kInfBound && v.xbasic[p] < v.lb_basic[p]) ||
           (v.ub_basic[p] < kInfBound && v.xbasic[p] > v.ub_basic[p]);
}

// True only when the factor has been updated since it was built, so that refactoring could still
// change the numbers; no factor counts as no updates.
bool has_updates(const zlmlp* kkt) { return kkt->factor != nullptr && kkt->factor->update_count > 0; }

void set_unbounded(zlmlp* kkt) {
    kkt->status = kQpUnbounded;
    const bool primal_word = kkt->solution->method == kAlgPrimal;
    kkt->solution->pfeas = primal_word ? 1 : 0;
    kkt->solution->dfeas = primal_word ? 0 : 1;
}

// The solved column lands in the work record's hvec, which sequence_step then reads as alpha.
// qp_xo_push does no such solve and relies on hvec being filled already.
int ftran_entering(zlmenv* env, zlmlp* kkt, std::int32_t e) {
    spx_svec col{};
    spx_get_column(kkt, e, &col);
    return lu_ftran_packed(kkt->factor, &kkt->spx_work->hvec, &col, e, clk_current(env));
}

// An unlisted column also gives 0, so the result cannot tell whether e is listed; sequence_step
// looks up the position separately for that.
double listed_value(const zlmlp* kkt, std::int32_t e) {
    const candidate_list& list = kkt->solution->psuper;
    const std::int32_t at = spx_cand_position(&list, e);
    return at >= 0 && list.value != nullptr ? list.value[at] : 0.0;
}

// The complementary step, checked (the factor may refuse the pivot) or
// forced (the ratio test's refusal is overruled).
int sequence_step(zlmenv* env, zlmlp* kkt, double* estimate, bool checked) {
    qp_view v(kkt);
    qpspx_state* s = v.s;
    spx_work* sw = kkt->spx_work;
    const std::int32_t e = sw->enter_col;
    *estimate = 0.0;
    // Zero means undecided. If it is still zero at the ratio test, the test takes the direction
    // from the open pair or falls back on its own rule.
    std::int32_t d = 0;
    (void)qp_candidate_measure(kkt, e, s->partner_row, &d);
    const bool listed = spx_cand_position(&kkt->solution->psuper, e) >= 0;
    const double lo = s->saved_lb[e], up = s->saved_ub[e];
    const double l = listed_value(kkt, e);
    if (v.status[e] == kFreeSuper && e < v.dcf) {
        // A superbasic primal variable heads for its nearer bound: with bounds 0 and 10 and value
        // 3, 7 > 3 gives d = -1 and a room of 3. With one finite bound it heads for that one, and
        // with none towards zero.
        if (lo > -kInfBound || up < kInfBound)
            d = (up - l > l - lo) ? -1 : 1;
        else
            d = l >= 0.0 ? -1 : 1;
    }
    if (int rc = ftran_entering(env, kkt, e); rc != 0) return rc;
    spx_hvec* alpha = &sw->hvec;
    double c = kQpNoLimit;
    if (e < v.dcf && v.status[e] == kFreeSuper) {
        const double room = d > 0 ? up - l : l - lo;
        // A value slightly beyond its bound would make the room negative; it becomes a zero step
        // instead. Infinite room leaves c at kQpNoLimit, which the ratio test needs in order to
        // report unboundedness.
        if (room < kInfBound) c = std::max(0.0, room);
    } else if (lo > -kInfBound && up < kInfBound) {
        // Any other variable with two finite bounds can at most cross from one to the other, so
        // bounds 2 and 5 give c = 3.
        c = up - lo;
    }
    // b feeds only the objective estimate. It stays 0 when the partner is not basic, and outside
    // an open pair also when the mode is not primal.
    double b = 0.0;
    if (s->open_pair >= 0) {
        const std::int32_t pd = s->basis_pos[v.partner(s->open_pair)];
        b = pd >= 0 ? v.xbasic[pd] : 0.0;
    } else if (s->partner_row >= 0 && qp_primal_mode(kkt)) {
        b = v.xbasic[s->partner_row];
    }
    qp_ratio_record* rec = s->ratio_rec;
    rec->relax_tol = s->feas_tol_c;
    const int rt = qp_xo_ratio_test(env, kkt, d, alpha, e, b, c);
    sw->leave_pos = rec->chosen;
    if (rt == kQpUnbounded) {
        set_unbounded(kkt);
        return kQpUnbounded;
    }
    // The forced form overrules a retry only when a position was chosen. The retry that asks for a
    // fresh factor returns before a position is set, so it still goes back to the caller.
    if (rt != 0 && !(rt == kQpRetry && !checked && rec->chosen >= 0)) return rt;
    const std::int32_t r = rec->chosen;
    const int kind = r < 0 || listed ? (d > 0 ? kXoIncrease : kXoDecrease) : kXoExchange;
    if (checked && r >= 0) {
        sw->leave_col = v.head[r];
        std::int32_t ustatus = 0;
        // The pivot is tried before mqpbaseupd changes statuses and head, so a refusal here leaves
        // the basis as it was.
        if (lu_update_pivot(kkt, 0, &ustatus, clk_current(env), alpha->val[r]) != 0) return kQpRetry;
    }
    *estimate = rec->obj_change;
    // Passing a change rather than null lets mqpbaseupd add it to the stored objective; it
    // recomputes the objective if the sign goes against the mode by more than its slack.
    double change = rec->obj_change;
    return mqpbaseupd(env, kkt, r, rec->leaving_status, e, &change, c, listed ? l : 0.0, alpha, kind);
}

}  // namespace

int qp_xo_refactor(zlmenv* env, zlmlp* kkt) {
    spx_work* sw = kkt->spx_work;
    qpspx_state* s = kkt->qpspx;
    double u = sw->markowitz;
    const double singtol = sw->sing_tol > 0.0 ? sw->sing_tol : 1e-10;
    int rc = lu_factor_basis(env, kkt, &u, 0, nullptr, singtol);
    // The threshold is stored even when the factorization failed, so the next attempt starts from
    // the value this one ended with.
    sw->markowitz = u;
    sw->error_estimate = 0.0;
    // A repaired singular basis is still an error here, and the basic values are not recomputed
    // for it.
    if (rc == kLuSingularRepaired) return ZLMERR_SINGULAR;
    if (rc != 0) return rc;
    if (kkt->factor != nullptr) lu_note_factor_state(kkt);
    if ((rc = qp_basic_values(env, kkt)) != 0) return rc;
    const qp_view v(kkt);
    // Once the solved columns average more than 15% nonzeros the flag goes up: 100 iterations over
    // 200 rows need a total above 3000. From then on this function and mqpbaseupd skip the pricing
    // refresh.
    if (s->dense_flag < 1.0 &&
        static_cast<double>(s->ftran_nz_total) > 0.15 * static_cast<double>(v.iterations()) * v.rows)
        s->dense_flag = 1.0;
    if (s->dense_flag < 1.0) qp_refresh_pricing(kkt, clk_current(env));
    return 0;
}

void qp_xo_set_row_bounds(zlmlp* kkt, std::int32_t first, std::int32_t last, detclock* clock) {
    const qp_view v(kkt);
    const qpspx_state* s = v.s;
    const candidate_list& list = kkt->solution->psuper;
    for (std::int32_t i = first; i <= last; ++i) {
        const std::int32_t k = v.head[i];
        double lo = s->saved_lb[k], up = s->saved_ub[k];
        // A basic variable whose partner is flagged kColDropped must never block, so its position
        // becomes free.
        if (k < v.npairs && v.flag(v.partner(k)) == kColDropped) {
            lo = -kInfBound;
            up = kInfBound;
        } else if (k >= v.dcf) {
            const std::int32_t j = k - v.dcf;
            const bool open_member = s->open_pair >= 0 && k == v.partner(s->open_pair);
            // A listed dual member keeps its saved bounds, as does one whose primal partner is
            // fixed, since a fixed variable asks for no sign. Membership of the open pair
            // overrides both exceptions.
            const bool listed = list.count > 0 && spx_cand_position(&list, k) >= 0;
            // A basic reduced cost keeps the sign its partner's bound asks
            // for: nonnegative at a lower bound, nonpositive at an upper one.
            if ((open_member || (s->saved_lb[j] != s->saved_ub[j] && !listed)) &&
                (v.status[j] == kAtLower || v.status[j] == kAtUpper)) {
                lo = v.status[j] == kAtLower ? 0.0 : -kInfBound;
                up = v.status[j] == kAtLower ? kInfBound : 0.0;
            }
        }
        v.lb_basic[i] = lo;
        v.ub_basic[i] = up;
    }
    // The guard keeps an empty range from wrapping to a huge unsigned charge.
    if (last >= first) clk_charge(clock, 4 * static_cast<std::uint64_t>(last - first + 1));
}

void qp_xo_max_infeas(zlmlp* kkt, double* primal, double* dual, double tol, detclock* clock) {
    const qp_view v(kkt);
    // Violations are measured against the saved bounds and not lb_basic and ub_basic, so bounds a
    // move put on a position for its own use do not count.
    const qpspx_state* s = v.s;
    double pmax = 0.0, dmax = 0.0;
    for (std::int32_t i = 0; i < v.rows; ++i) {
        const std::int32_t k = v.head[i];
        const double y = v.xbasic[i];
        if (k < v.npairs) {
            double viol = 0.0;
            if (s->saved_lb[k] > -kInfBound) viol = std::max(viol, s->saved_lb[k] - y);
            if (s->saved_ub[k] < kInfBound) viol = std::max(viol, y - s->saved_ub[k]);
            if (viol > tol) pmax = std::max(pmax, viol);
        } else if (k >= v.dcf) {
            const std::int32_t j = k - v.dcf;
            if (s->saved_lb[j] == s->saved_ub[j]) continue;
            // With the partner at its lower bound, y = -0.02 and tol = 1e-6 give a dual violation
            // of 0.02; y = 0.02 gives none.
            const bool wrong = (v.status[j] == kAtLower && y < 0.0) || (v.status[j] == kAtUpper && y > 0.0);
            if (wrong && std::fabs(y) > tol) dmax = std::max(dmax, std::fabs(y));
        }
    }
    clk_charge(clock, 3 * static_cast<std::uint64_t>(v.rows));
    *primal = pmax;
    *dual = dmax;
}

int qp_xo_next_entering(zlmlp* kkt, std::int32_t* entering, detclock* clock) {
    const qp_view v(kkt);
    qpspx_state* s = v.s;
    *entering = -1;
    // Cleared even when no pair is open, so a caller that wants a partner row must set it after
    // this call.
    s->partner_row = -1;
    if (s->open_pair < 0) return 0;
    // The partner of the variable that last left enters next, which keeps a pair from having both
    // members basic. With dcf = 5, h = 7 gives entering variable 2.
    const std::int32_t h = s->last_leaving;
    if (h < 0) {
        for (std::int32_t k = 0; k < v.npairs; ++k) {
            // Without a last leaving variable, the first pair with neither member basic supplies
            // the entering one: its dual member in primal mode, its primal member otherwise.
            if (v.status[k] != kBasic && v.status[v.partner(k)] != kBasic) {
                *entering = qp_primal_mode(kkt) ? v.partner(k) : k;
                break;
            }
        }
        clk_charge(clock, static_cast<std::uint64_t>(v.npairs));
    } else {
        *entering = h < v.dcf ? v.partner(h) : h - v.dcf;
    }
    return *entering >= 0 ? 1 : 0;
}

int qp_xo_ratio_test(zlmenv* env, zlmlp* kkt, std::int32_t d, const spx_hvec* col, std::int32_t e, double b,
                     double c) {
    qp_view v(kkt);
    qpspx_state* s = v.s;
    qp_ratio_record* rec = s->ratio_rec;
    detclock* clock = clk_current(env);
    const bool primal = qp_primal_mode(kkt);
    // Read before the reset, so the tolerance the caller put in the record holds whatever the
    // reset does to that field.
    const double delta = rec->relax_tol;
    qp_ratio_record_reset(rec);

    // The positions of the pair the move changes, their entries and the
    // row a tie goes to.
    std::int32_t p1 = -1, p2 = -1, preferred = -1;
    double U = 0.0, V = 0.0;
    // Outside an open pair one member of the pair is the entering variable itself. It has no row,
    // and its entry is -1 because it moves by +d·t while a basic value moves by -d·t·a.
    if (s->open_pair < 0) {
        const std::int32_t p = s->partner_row;
        if (primal) {
            V = entry_at(col, p);
            U = -1.0;
            p2 = p;
        } else {
            U = entry_at(col, p);
            V = -1.0;
            p1 = p;
        }
        preferred = p;
    } else {
        p1 = s->basis_pos[s->open_pair];
        p2 = s->basis_pos[v.partner(s->open_pair)];
        U = entry_at(col, p1);
        V = entry_at(col, p2);
        if (primal) {
            preferred = (p2 >= 0 && V != 0.0) ? p2 : p1;
        } else {
            preferred = p1;
            // The direction is picked to carry the open pair's primal member towards a finite
            // bound: U > 0 with a finite lower bound gives d = 1, which lowers it.
            if (p1 >= 0 && U != 0.0 && d == 0)
                d = ((U > 0 && v.lb_basic[p1] > -kInfBound) || (U < 0 && v.ub_basic[p1] < kInfBound)) ? 1 : -1;
        }
    }
    rec->direction = d;
    auto estimate = [&](double t) {
        // For U = -1, V = -0.5, b = -3 and a signed step of 2 this gives 2·(-3 + 0.5) = -5.
        const double at = d * t;
        return -U * at * (b - 0.5 * V * at);
    };
    auto own_bound = [&]() {
        const lp_data* dt = kkt->data;
        if (!(dt->lb[e] > -kInfBound) && !(dt->ub[e] < kInfBound)) rec->leaving_status = kFreeSuper;
        else rec->leaving_status = d > 0 ? kAtUpper : kAtLower;
    };
    if (d == 0) {
        // Nothing tells the direction: a fresh factor decides; without a
        // step bound there is no move to make.
        if (has_updates(kkt)) return kQpRetry;
        if (c >= kQpNoLimit) return kQpUnbounded;
        // d must be set before own_bound runs, because the lambda reads it by reference to choose
        // the bound reached.
        rec->direction = d = 1;
        rec->step = c;
        rec->obj_change = 0.0;
        own_bound();
        return 0;
    }
    double largest = 0.0;
    // Positions, ratios and pivots are parallel arrays: idx below selects the same candidate in
    // all three.
    rec->count = qp_ratio_candidates(d, col, kkt, rec->positions, rec->ratios, rec->pivots, &largest, clock);
    rec->largest_pivot = largest;
    if (largest < kNoBlock) {
        if (c >= kQpNoLimit) return kQpUnbounded;
        rec->step = c;
        rec->obj_change = estimate(c) * kkt->kkt_info->obj_scale;
        own_bound();
        return 0;
    }
    std::int32_t idx = -1;
    double t = 0.0, est = 0.0;
    // Each shift moves one blocker out of the way; a candidate shifted
    // once blocks no more in this test, so the loop ends within the count.
    for (std::int32_t round = 0; round <= rec->count; ++round) {
        double w = kQpNoLimit;
        idx = qp_ratio_choose(c, rec, kkt, &w, preferred, clock);
        rec->relaxed_bound = w;
        const double X = std::max(0.0, w);
        if (idx >= 0) {
            const std::int32_t p = rec->positions[idx];
            // If the entering variable reaches its own limit first, the blocker is dropped. The
            // pair's own positions are exempt and may be chosen even when the bound exceeds c.
            if (p != p1 && p != p2 && X > c) idx = -1;
        }
        if (idx < 0) break;
        const std::int32_t p = rec->positions[idx];
        t = rec->ratios[idx];
        est = estimate(t);
        const bool can_shift = s->perturb.enabled != 0 && s->perturb.shift_count < s->perturb.shift_limit;
        // A shift is considered only for a step clearly backwards or a worsening objective, and
        // only if the blocker really lies outside its bounds. Otherwise the candidate stands as
        // chosen.
        if (!can_shift || !(t < -10.0 * delta || est > 10.0 * delta || est > 1e-6) || !outside_position(v, p)) break;
        const int shifted = v.head[p] < v.dcf ? qp_shift_position_bounds(env, kkt, p, 2)
                                              : qp_shift_position_cost(env, kkt, p, 2);
        if (shifted == 0) break;
        // The shift moved the bounds or the value at p, so the old ratio is stale and must be
        // replaced before the next choice.
        rec->ratios[idx] = ratio_of(v, d, p, col->val[p]);
    }
    if (idx < 0) {
        if (c >= kQpNoLimit) return kQpUnbounded;
        rec->step = c;
        rec->obj_change = estimate(c) * kkt->kkt_info->obj_scale;
        own_bound();
        return 0;
    }
    const std::int32_t r = rec->positions[idx];
    const double ar = rec->pivots[idx];
    double K = largest;
    // Scanning the whole column costs time, so it is done only for a suspicious estimate or a
    // small pivot.
    if (est > kHugeEstimate || ar < kWeakPivot || K < kWeakPivot) {
        const double S = column_max_abs(col);
        clk_charge(clock, static_cast<std::uint64_t>(col->count));
        // Candidates this small against the column are taken as noise: K = 1e-9 with S = 1e5 gives
        // 1e-14, and the move counts as unbounded.
        if (S > 0.0 && K / S < kColumnTiny) return kQpUnbounded;
        K = std::max(K, S);
    }
    rec->largest_pivot = K;
    // The record is completed before the pivot is judged, because the forced step goes on to use
    // it after a refusal.
    rec->chosen = r;
    rec->step = t;
    rec->obj_change = est * kkt->kkt_info->obj_scale;
    const std::int32_t h = v.head[r];
    // A leaving dual member gets kFreeSuper, for which mqpbaseupd takes zero as the target value.
    // A primal one leaves at the bound it was moving towards.
    if (h >= v.dcf) rec->leaving_status = kFreeSuper;
    else rec->leaving_status = d * col->val[r] > 0.0 ? kAtLower : kAtUpper;
    // The pivot must pass both in absolute size and relative to K: with a tolerance of 1e-7, a
    // pivot of 0.05 against K = 1e6 gives 5e-8 and is refused.
    if (ar < rec->pivot_tol || (K > 0.0 && ar / K < rec->pivot_tol) || t < -10.0 * delta) return kQpRetry;
    return 0;
}

int qp_xo_push(zlmenv* env, zlmlp* kkt, int kind, double* step, double v) {
    qp_view w(kkt);
    qpspx_state* s = w.s;
    spx_work* sw = kkt->spx_work;
    const std::int32_t e = sw->enter_col;
    const bool down = kind == kXoDecrease;
    double c;
    if (e < w.npairs) {
        const double lo = s->saved_lb[e], up = s->saved_ub[e];
        // Zero limits the step only when the move heads for it: v = -4 going up gives c = 4, while
        // v = -4 going down has no limit.
        if (lo <= -kInfBound && up >= kInfBound) {
            // A free variable is moved to zero.
            c = (down && v > 0.0) || (!down && v < 0.0) ? std::fabs(v) : kQpNoLimit;
        } else {
            // With bounds 1 and 6 and v = 4, a decrease has room 3 and an increase room 2.
            c = down ? v - lo : up - v;
        }
        if (c >= kInfBound) c = kQpNoLimit;
        c = std::max(0.0, c);
    } else {
        // Columns from npairs on have zero as their goal, so the longest step is the size of the
        // value whatever the kind.
        c = std::fabs(v);
    }
    qp_ratio_record* rec = s->ratio_rec;
    rec->relax_tol = s->feas_tol_c;
    // b comes from the partner's own basis position here, but the ratio test reads partner_row
    // when no pair is open, so the caller must have set that as well.
    const std::int32_t pp = s->basis_pos[e < w.dcf ? w.partner(e) : e - w.dcf];
    const double b = pp >= 0 ? w.xbasic[pp] : 0.0;
    const int rt = qp_xo_ratio_test(env, kkt, down ? -1 : 1, &sw->hvec, e, b, c);
    sw->leave_pos = rec->chosen;
    *step = rec->step;
    if (rt == kQpUnbounded) {
        set_unbounded(kkt);
        return kQpUnbounded;
    }
    // On a refusal mqpbaseupd is not reached, though *step and leave_pos already hold the refused
    // move.
    if (rt != 0) return rt;
    double change = rec->obj_change;
    return mqpbaseupd(env, kkt, rec->chosen, rec->leaving_status, e, &change, c, v, &sw->hvec, kind);
}

int qp_xo_complementary_step(zlmenv* env, zlmlp* kkt, double* estimate) {
    return sequence_step(env, kkt, estimate, true);
}

int qp_xo_forced_step(zlmenv* env, zlmlp* kkt, double* estimate) {
    return sequence_step(env, kkt, estimate, false);
}

}  // namespace zelmo
