// The propagation engine of the rounding and fixing heuristics: set-up
// from the node LP, incremental activities, the row rule with its cached
// positions and largest range, the set, implication and cone rules, the
// change list and the fixing dive with one-level backtracking.
#include <algorithm>
#include <cmath>

#include "mip/quadratic/miqcp_counts.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/heur/fixing.hpp"
#include "mip/heur/prop_copies.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::heur_fixing {

namespace {

// Tightens column bounds until nothing more follows, a contradiction shows or the objective
// reaches the cutoff. heur_prop_set logs the old bound, writes the new one and lets
// heur_prop_change update the activities and queue the affected items; heur_prop_run pops them and
// calls the row, set and implication rules, which set further bounds. Cones are looked at when the
// queue is empty. A run clears the log's marks but keeps the log, so its caller can still undo or
// commit. The dive repeats this per candidate. Set-up has to come first, because the activities
// are only adjusted afterwards, not recomputed.
constexpr double kTiny = 1e-10;
constexpr double kIntRound = 1e-5;
constexpr double kImpTol = 1e-6;
constexpr double kActInf = 1e20;
constexpr double kMaxShare = 0.9;
constexpr double kNarrow = 1.0000000001;
constexpr int kMaxRetries = 10;

// Without a type array each column counts as continuous. Types other than 'C' and 'S' are treated
// as integral, and their derived bounds are rounded.
bool continuous(const prop_state* s, std::int32_t j) {
    const char t = s->ctype != nullptr ? s->ctype[j] : 'C';
    return t == 'C' || t == 'S';
}

void queue(prop_state* s, std::int32_t e) {
    // An item whose mark is set is not pushed again, which suits a ring with one slot per item.
    if (s->queue.mark[e] == 0) probe_queue_push(&s->queue, e);
}

// Needed whenever a bound of the row gets looser: the cursors have moved past entries that were
// fixed and may now be free, and the cached largest range may be too small. The values -2 and -1
// make heur_prop_row compute them afresh.
void invalidate(prop_state* s, std::int32_t r) {
    s->first_bin[r] = -2;
    s->first_int[r] = -2;
    s->largest[r] = -1.0;
}

// Has to run before the bound is overwritten, since it reads the old value from the arrays. While
// the mark is set, later changes of the same bound are not logged, so an undo goes back to the
// value before the first one.
void record(prop_state* s, std::int32_t j, char kind) {
    const std::int32_t idx = kind == 'L' ? j : s->n + j;
    if (s->marks[idx] != -1) return;
    s->marks[idx] = 1;
    const std::int32_t k = s->ch_count++;
    s->ch_col[k] = j;
    s->ch_kind[k] = kind;
    s->ch_value[k] = kind == 'L' ? s->lb[j] : s->ub[j];
}

// Walks the log instead of all 2n marks, so it must come before the count is set to zero. The
// entries themselves stay and can still be undone.
void reset_marks(prop_state* s) {
    for (std::int32_t k = 0; k < s->ch_count; ++k)
        s->marks[s->ch_kind[k] == 'L' ? s->ch_col[k] : s->n + s->ch_col[k]] = -1;
}

// Marks the logged changes again after a run has cleared their marks, so
// that further changes in the same step are not logged twice: the log has
// room for one entry per bound.
void mark_logged(prop_state* s) {
    for (std::int32_t k = 0; k < s->ch_count; ++k)
        s->marks[s->ch_kind[k] == 'L' ? s->ch_col[k] : s->n + s->ch_col[k]] = 1;
}

// Largest |a| * (ub - lb) from the general integer cursor on, or over the rest group once that
// cursor is used up; a = -3 on [0, 4] gives 12. Binaries are left to fix_group. The cursor must
// already be computed, as -2 would skip the integers.
double largest_range(prop_state* s, std::int32_t r) {
    const std::int64_t rb = s->row_begin[r];
    const std::int64_t start = rb + (s->first_int[r] >= 0 ? s->first_int[r] : s->rest_start[r]);
    double w = 0;
    for (std::int64_t p = start; p < s->row_begin[r + 1]; ++p) {
        const std::int32_t j = s->row_col[p];
        w = std::max(w, std::fabs(s->row_val[p] * (s->ub[j] - s->lb[j])));
    }
    clk_charge(s->ticks, 6 * static_cast<std::uint64_t>(s->row_begin[r + 1] - start));
    return w;
}

// Walks one group of row r from its cached position: every entry whose
// coefficient exceeds the slack is held at the bound its side needs.
void fix_group(prop_state* s, std::int32_t r, std::int32_t* cur, std::int32_t end, double sigma, double x) {
    const std::int64_t rb = s->row_begin[r];
    std::uint64_t visited = 0;
    // Coefficients fall in size along the group, so the first one within the slack ends the walk:
    // with slack 4 and coefficients 7, 5, 3 the first two columns are fixed and the cursor rests
    // on the third. Passed entries are all fixed, which lets both sides of the row share one
    // cursor; -1 means the group is used up.
    while (*cur >= 0) {
        const std::int64_t p = rb + *cur;
        const double a = s->row_val[p];
        ++visited;
        if (std::fabs(a) <= x) break;
        *cur = *cur + 1 < end ? *cur + 1 : -1;
        const std::int32_t j = s->row_col[p];
        if (s->ub[j] == s->lb[j]) continue;
        // The column is held at the bound that the side's activity already uses, so that activity,
        // and with it the slack x, stays the same during the walk. On a less side a = 2 lowers the
        // upper bound, a = -2 raises the lower one; sigma swaps this for a greater side.
        if (a * sigma > 0) heur_prop_set(s, j, 'U', s->lb[j]);
        else heur_prop_set(s, j, 'L', s->ub[j]);
    }
    clk_charge(s->ticks, 5 * visited);
}

// Members whose lower bound is above the integrality tolerance are the ones forced to be nonzero.
// Their number and positions decide which window of the set may stay nonzero; the upper bounds
// outside it go to zero.
int sos_rule(prop_state* s, std::int32_t k) {
    const std::int64_t b = s->sos_begin[k], e = s->sos_begin[k + 1];
    std::int64_t p = -1, q = -1, count = 0;
    for (std::int64_t t = b; t < e; ++t) {
        if (s->lb[s->sos_index[t]] <= s->epint) continue;
        if (count == 0) p = t;
        else if (count == 1) q = t;
        ++count;
    }
    clk_charge(s->ticks, static_cast<std::uint64_t>(e - b));
    if (count == 0) return kPropFeasible;
    std::int64_t lo = p, hi = p;
    if (s->sos_type[k] == '1') {
        if (count > 1) return kPropInfeasible;
    } else {
        // For types other than '1' two nonzeros must be neighbours. A single one at position 2
        // leaves 1 to 3 open, as its partner may be on either side; nonzeros at 2 and 3 leave just
        // those two. A window reaching past an end of the set does no harm, since the loop below
        // stays inside the set.
        if (count > 2 || (count == 2 && q != p + 1)) return kPropInfeasible;
        if (count == 2) hi = p + 1;
        else lo = p - 1, hi = p + 1;
    }
    for (std::int64_t t = b; t < e; ++t) {
        if (t >= lo && t <= hi) continue;
        const std::int32_t j = s->sos_index[t];
        if (s->ub[j] >= kTiny) heur_prop_set(s, j, 'U', 0.0);
    }
    return kPropFeasible;
}

int implication_rule(prop_state* s, std::int32_t t) {
    const std::int32_t u = s->imp_col[t];
    const char sense = s->imp_sense[t];
    const double v = s->imp_value[t];
    // Sense 'L' gives an upper bound, 'G' a lower bound, and other senses pass through both tests.
    // With the implied column in [2, 8] and sense 'L', a value of 5 sets the upper bound to 5,
    // while 1 is infeasible. Values within 1e-6 of the present bound change nothing.
    if (sense != 'G' && v < s->ub[u] - kImpTol) {
        if (v < s->lb[u] - kImpTol) return kPropInfeasible;
        heur_prop_set(s, u, 'U', v);
    }
    if (sense == 'L') return kPropFeasible;
    if (v > s->lb[u] + kImpTol) {
        if (v > s->ub[u] + kImpTol) return kPropInfeasible;
        heur_prop_set(s, u, 'L', v);
    }
    return kPropFeasible;
}

// Cone changes are applied but not recorded: undoing the list keeps them.
void cone_bound(prop_state* s, std::int32_t j, char kind, double value) {
    double& b = kind == 'L' ? s->lb[j] : s->ub[j];
    const double old = b;
    b = value;
    heur_prop_change(s, j, kind, value, value - old);
}

int cone_pass(prop_state* s, bool* queued) {
    // heur_prop_run calls the pass with an empty queue, so a higher count at the end means that
    // cone bounds reached rows, sets or implications and another round is due. An infeasible
    // return leaves *queued untouched.
    const std::int32_t before = s->queue.queued;
    if (s->cone_count > 0) miqcp_count(miqcp_test_branches.fixing_cone_passes);
    // Smallest square the column can take: [2, 5] gives 4, [-5, -3] gives 9, and an interval
    // around zero gives 0.
    auto own = [s](std::int32_t j) {
        if (s->lb[j] > kTiny) return s->lb[j] * s->lb[j];
        if (s->ub[j] < -kTiny) return s->ub[j] * s->ub[j];
        return 0.0;
    };
    for (std::int32_t k = 0; k < s->cone_count; ++k) {
        const std::int64_t b = s->cone_begin[k], e = s->cone_begin[k + 1];
        clk_charge(s->ticks, 2 * static_cast<std::uint64_t>(e - b));
        if (e - b < 2) continue;
        // Members first, then the head (-1) or the two factors of a
        // rotated cone; member weights are relative to the head's or the
        // product's.
        const bool rotated = s->cone_coef[e - 1] == kConeRotatedMark;
        const std::int64_t mend = rotated ? e - 2 : e;
        std::int64_t head = -1;
        double total = 0;
        for (std::int64_t p = b; p < mend; ++p) {
            if (s->cone_coef[p] == -1.0) head = p;
            else total += s->cone_coef[p] * own(s->cone_col[p]);
        }
        double V = 1e20;
        if (!rotated) {
            if (head < 0) continue;
            const std::int32_t h = s->cone_col[head];
            // V is the most the head's square can reach and total the least the weighted members
            // need, so the cone cannot hold when total exceeds V by more than the tolerance.
            V = std::min(1e20, std::max(s->ub[h] * s->ub[h], s->lb[h] * s->lb[h]));
            if (total > s->eprhs + V) return kPropInfeasible;
            const double w = std::sqrt(total);
            const bool integral = !continuous(s, h);
            // The head's size must be at least w. If its lower bound lies above -w, the negative
            // branch is out of reach and the head must be at least w: with total 9 and a head in
            // [-2, 10] the lower bound becomes 3.
            if (-kTiny - w < s->lb[h] && s->lb[h] < w - kTiny) {
                // The subtraction before rounding up keeps numerical noise from costing a whole
                // unit: 3.000001 becomes 3, not 4.
                const double nl = integral ? std::ceil(w - kIntRound) : w;
                // Gains of 1e-5 or less are dropped, so that the rounds of cone pass and queue do
                // not go on over ever smaller steps.
                if (nl > s->lb[h] + kIntRound) cone_bound(s, h, 'L', nl);
            }
            if (-(w - kTiny) < s->ub[h] && s->ub[h] < kTiny + w) {
                const double nu = integral ? std::floor(kIntRound - w) : -w;
                if (nu < s->ub[h] - kIntRound) cone_bound(s, h, 'U', nu);
            }
        } else {
            const std::int32_t y = s->cone_col[e - 2], z = s->cone_col[e - 1];
            // The product is bounded only when both upper bounds are finite; otherwise V keeps
            // 1e20 and the members get no bounds from this cone.
            if (s->ub[y] < 1e20 && s->ub[z] < 1e20) V = std::max(s->ub[y], 0.0) * std::max(s->ub[z], 0.0);
            if (total > s->eprhs + V) return kPropInfeasible;
            for (int side = 0; side < 2 && total > s->eprhs; ++side) {
                const std::int32_t f = side == 0 ? y : z, o = side == 0 ? z : y;
                if (s->ub[o] >= 1e20 || s->ub[o] <= kTiny) continue;
                // Each factor must make up for the largest value of the other: a total of 12 with
                // the other factor at most 4 needs at least 3 here. An infinite or zero upper
                // bound of the other gives no usable quotient.
                const double need = total / s->ub[o];
                const double nl = continuous(s, f) ? need : std::ceil(need - kIntRound);
                if (nl > s->lb[f] + kIntRound) cone_bound(s, f, 'L', nl);
            }
            if (V >= 1e20) continue;
        }
        const double R = V - total;
        for (std::int64_t p = b; p < mend; ++p) {
            if (p == head) continue;
            const std::int32_t j = s->cone_col[p];
            const double wj = s->cone_coef[p];
            // R is what remains when all members take their smallest squares, and one member may
            // use all of it beyond its own share. With V = 25, unit weights and members in [3, 9]
            // and [0, 10], total is 9 and R is 16, so the first is limited to 5 and the second to
            // 4.
            const double G = std::sqrt(std::max(0.0, wj * own(j) + R) / wj);
            const bool ij = !continuous(s, j);
            if (s->ub[j] > G + kTiny) {
                const double nu = ij ? std::floor(G + kIntRound) : G;
                if (nu < s->ub[j] - kIntRound) cone_bound(s, j, 'U', nu);
            }
            if (s->lb[j] < -G - kTiny) {
                const double nl = ij ? std::ceil(-G - kIntRound) : -G;
                if (nl > s->lb[j] + kIntRound) cone_bound(s, j, 'L', nl);
            }
        }
    }
    *queued = s->queue.queued > before;
    return kPropFeasible;
}

}  // namespace

void heur_prop_activities(prop_state* s) {
    for (std::int32_t r = 0; r <= s->m; ++r) {
        double lo = r == s->m ? s->obj_offset : 0.0, hi = lo;
        for (std::int64_t p = s->row_begin[r]; p < s->row_begin[r + 1]; ++p) {
            const std::int32_t j = s->row_col[p];
            const double a = s->row_val[p];
            // Each entry adds its cheapest value to the minimum and its dearest to the maximum: 2x
            // - 3y with x in [0, 4] and y in [1, 2] gives -6 and 5.
            lo += a * (a > 0 ? s->lb[j] : s->ub[j]);
            hi += a * (a > 0 ? s->ub[j] : s->lb[j]);
        }
        s->minact[r] = std::max(lo, -kActInf);
        s->maxact[r] = std::min(hi, kActInf);
    }
    clk_charge(s->ticks, 2 * static_cast<std::uint64_t>(s->row_begin[s->m + 1]));
}

// A failed read returns before activities, caches and change list are renewed, while bounds may
// already have been replaced, so the state must not be propagated then.
int heur_prop_setup(zlmenv* env, zlmlp* node_lp, prop_state* s, double* x, double tol, int mode) {
    const std::int32_t n = s->n;
    if (x != nullptr && n > 0)
        if (int rc = lp_get_x(env, node_lp, x, 0, n - 1); rc != 0) return rc;
    if (n > 0) {
        if (int rc = lp_get_lb(env, node_lp, s->lb, 0, n - 1); rc != 0) return rc;
        if (int rc = lp_get_ub(env, node_lp, s->ub, 0, n - 1); rc != 0) return rc;
    }
    heur_prop_setup_box(s, x, tol, mode);
    return 0;
}

void heur_prop_setup_box(prop_state* s, const double* x, double tol, int mode) {
    const std::int32_t n = s->n;
    for (std::int32_t j = 0; j < n; ++j) {
        double& l = s->lb[j];
        double& u = s->ub[j];
        if (!continuous(s, j)) {
            // The tolerance is applied outwards before rounding, so that a lower bound of 1.000001
            // with tol 1e-5 stays 1 instead of becoming 2.
            l = std::ceil(l - tol);
            u = std::floor(u + tol);
        }
        // A column lying wholly beyond the limit keeps its bounds, because clamping one of them
        // would make them cross.
        if (l <= -kPropBoundLimit && u > -kPropBoundLimit) l = -kPropBoundLimit;
        if (u >= kPropBoundLimit && l < kPropBoundLimit) u = kPropBoundLimit;
        if ((mode == 0 || mode == 2) && x != nullptr && s->ctype != nullptr && s->ctype[j] == 'I' && u >= l + 1) {
            const double v = x[j];
            double t;
            if (v > kPropBoundLimit) t = 2100000000.0;
            else if (v > u) t = u;
            else if (v < -kPropBoundLimit) t = -2100000000.0;
            else if (v < l) t = l;
            else t = std::floor(v + tol);
            // The window starts at the rounded-down value, or ends there when that is the upper
            // bound: on [0, 9] an x of 3.4 gives [3, 4] and an x of 9 gives [8, 9].
            if (t != u) l = t, u = t + 1;
            else l = t - 1, u = t;
        }
    }
    clk_charge(s->ticks, 4 * static_cast<std::uint64_t>(n));
    heur_prop_activities(s);
    for (std::int32_t r = 0; r <= s->m; ++r) invalidate(s, r);
    // Only the count is reset, not the marks. An earlier step must have ended with a run, an undo
    // or a commit, or its marks would keep bounds from being logged.
    s->ch_count = 0;
}

void heur_prop_commit(prop_state* s) {
    reset_marks(s);
    s->ch_count = 0;
}

// Valid for tightening only, where the sign of a * c tells which activity moves: a = -3 with an
// upper bound going from 5 to 2 has c = -3 and raises the minimum by 9. Loosening moves the
// opposite activity and belongs to heur_prop_restore. The bound array must already hold b.
void heur_prop_change(prop_state* s, std::int32_t j, char kind, double b, double c) {
    if (std::fabs(c) <= kTiny) return;
    const std::int32_t m = s->m;
    const std::int64_t e = s->col_begin[j] + s->col_count[j];
    for (std::int64_t p = s->col_begin[j]; p < e; ++p) {
        const std::int32_t i = s->col_row[p];
        const double d = s->col_val[p] * c;
        const char sense = s->sense[i];
        if (d > kTiny) {
            // A higher minimum can only hurt the less side of the row, a lower maximum only the
            // greater side, so just that side is queued, and only if the sense has it.
            s->minact[i] += d;
            if (sense == 'L' || sense == 'E') queue(s, i);
        } else if (d < -kTiny) {
            s->maxact[i] += d;
            if (sense == 'E' || sense == 'G') queue(s, m + i);
        }
    }
    std::uint64_t work = static_cast<std::uint64_t>(s->col_count[j]);
    // b - c is the old bound, so sets are queued once, when the lower bound leaves zero: 0 to 1
    // queues them, 1 to 2 does not.
    if (kind == 'L' && b > kIntRound && b - c < kIntRound && s->col_sos_begin != nullptr) {
        for (std::int64_t p = s->col_sos_begin[j]; p < s->col_sos_begin[j + 1]; ++p) queue(s, 2 * m + s->col_sos[p]);
        work += static_cast<std::uint64_t>(s->col_sos_begin[j + 1] - s->col_sos_begin[j]);
    }
    if (s->col_imp_begin != nullptr) {
        for (std::int64_t p = s->col_imp_begin[j]; p < s->col_imp_begin[j + 1]; ++p) {
            const std::int32_t t = s->col_imp[p];
            // For a binary trigger, a lower bound raised to 1 fires the items of polarity >= 0,
            // and an upper bound lowered to 0 fires those below zero.
            if ((b > 0.5 && s->imp_polarity[t] >= 0) || (b < 0.5 && s->imp_polarity[t] < 0))
                queue(s, 2 * m + s->sos_count + t);
        }
        work += static_cast<std::uint64_t>(s->col_imp_begin[j + 1] - s->col_imp_begin[j]);
    }
    // The objective row changes without queueing anything; heur_prop_run compares its minimum with
    // the cutoff, and the dive propagates it by a direct call.
    if (s->obj[j] != 0.0) {
        const double d = s->obj_factor * c * s->obj[j];
        if (d > 0) s->minact[m] += d;
        else s->maxact[m] += d;
    }
    clk_charge(s->ticks, 2 * work);
}

// Does not check that the value tightens the bound or that the bounds stay uncrossed; the rules
// test this before they call.
void heur_prop_set(prop_state* s, std::int32_t j, char kind, double value) {
    record(s, j, kind);
    double& b = kind == 'L' ? s->lb[j] : s->ub[j];
    const double old = b;
    b = value;
    heur_prop_change(s, j, kind, value, value - old);
}

void heur_prop_restore(prop_state* s, std::int32_t j, char kind, double value) {
    double& b = kind == 'L' ? s->lb[j] : s->ub[j];
    const double delta = value - b;
    b = value;
    s->marks[kind == 'L' ? j : s->n + j] = -1;
    const std::int64_t e = s->col_begin[j] + s->col_count[j];
    for (std::int64_t p = s->col_begin[j]; p < e; ++p) {
        const std::int32_t i = s->col_row[p];
        const double d = s->col_val[p] * delta;
        // The bound moves outwards, so the activity branches are swapped against heur_prop_change:
        // a = -3 with an upper bound going back from 2 to 5 gives -9, which lowers the minimum
        // again.
        if (d > 0) s->maxact[i] += d;
        else s->minact[i] += d;
        invalidate(s, i);
    }
    if (s->obj[j] != 0.0) {
        const double d = s->obj_factor * delta * s->obj[j];
        if (d > 0) s->maxact[s->m] += d;
        else s->minact[s->m] += d;
        invalidate(s, s->m);
    }
    clk_charge(s->ticks, 2 * static_cast<std::uint64_t>(s->col_count[j]) + 1);
}

void heur_prop_undo(prop_state* s) {
    // Going backwards matters if a bound was logged twice: its oldest value is then written last
    // and remains.
    for (std::int32_t k = s->ch_count - 1; k >= 0; --k) heur_prop_restore(s, s->ch_col[k], s->ch_kind[k], s->ch_value[k]);
    clk_charge(s->ticks, 3 * static_cast<std::uint64_t>(s->ch_count));
    s->ch_count = 0;
}

void heur_prop_mark_logged(prop_state* s) { mark_logged(s); }

// Starts a full propagation, since a run by itself only follows queued items. Equalities queue
// both sides; senses other than 'L', 'E' and 'G' queue nothing.
void heur_prop_queue_rows(prop_state* s) {
    for (std::int32_t i = 0; i < s->m; ++i) {
        const char sense = s->sense[i];
        if (sense == 'L' || sense == 'E') queue(s, i);
        if (sense == 'E' || sense == 'G') queue(s, s->m + i);
    }
}

// x is how far the row's activity may still move from its extreme on this side. Binaries and
// general integers with |a| above x cannot move even one unit and are fixed through the cursors;
// what is left is tightened by range. These changes leave the activity behind x as it is, so one x
// serves the whole call.
void heur_prop_row(prop_state* s, std::int32_t r, int side, double x) {
    const double sigma = side == kSideLess ? 1.0 : -1.0;
    const std::int64_t rb = s->row_begin[r];
    const std::int32_t len = static_cast<std::int32_t>(s->row_begin[r + 1] - rb);
    if (s->first_bin[r] == -2 || s->first_int[r] == -2) {
        s->first_bin[r] = s->int_start[r] > 0 ? 0 : -1;
        s->first_int[r] = s->rest_start[r] > s->int_start[r] ? s->int_start[r] : -1;
    }
    fix_group(s, r, &s->first_bin[r], s->int_start[r], sigma, x);
    fix_group(s, r, &s->first_int[r], s->rest_start[r], sigma, x);
    if (s->largest[r] < 0) s->largest[r] = largest_range(s, r);
    // Ranges only shrink until the row is invalidated, so the cached value may be too large but
    // not too small, and a slack that covers it ends the call without a scan.
    if (!(x < s->largest[r])) return;
    const std::int64_t start = rb + (s->first_int[r] >= 0 ? s->first_int[r] : s->rest_start[r]);
    for (std::int64_t p = start; p < rb + len; ++p) {
        const std::int32_t j = s->row_col[p];
        const double a = s->row_val[p];
        const double range = s->ub[j] - s->lb[j];
        if (!(std::fabs(a * range) > x + kTiny)) continue;
        // The sign of q gives the direction: with x = 5 and a column in [0, 10] on a less side, a
        // = 2 gives q = 2.5 and an upper bound of 2.5 (2 if integral), a = -2 gives q = -2.5 and a
        // lower bound of 7.5 (8 if integral).
        const double q = x / (a * sigma);
        const bool integral = !continuous(s, j);
        // Only cuts that leave less than 90% of the range are made, which keeps rows from passing
        // tiny gains back and forth: on a range of 10, q = 9.5 is ignored.
        if (kTiny * range < q && q < kMaxShare * range && std::fabs(q - range) > kTiny * std::fabs(s->ub[j])) {
            double nu = s->lb[j] + q;
            if (integral) nu = std::floor(nu + kIntRound);
            if (nu <= kPropBoundLimit && nu < s->ub[j]) heur_prop_set(s, j, 'U', nu);
        } else if (kTiny * range < -q && -q < kMaxShare * range &&
                   std::fabs(q + range) > kTiny * std::fabs(s->lb[j])) {
            double nl = s->ub[j] + q;
            if (integral) nl = std::ceil(nl - kIntRound);
            if (nl >= -kPropBoundLimit && nl > s->lb[j]) heur_prop_set(s, j, 'L', nl);
        }
    }
    clk_charge(s->ticks, 7 * static_cast<std::uint64_t>(rb + len - start));
    s->largest[r] = largest_range(s, r);
}

int heur_prop_run(zlmenv* env, prop_state* s, double z, double* objmin) {
    (void)env;
    const std::int32_t m = s->m;
    const double eps = s->eprhs;
    int status = kPropFeasible;
    std::uint64_t taken = 0;
    for (;;) {
        // Row, set and implication items are worked off before the costlier cone pass, and the
        // outer loop repeats as long as that pass queues something.
        while (status == kPropFeasible && s->queue.queued > 0) {
            const std::int32_t e = probe_queue_pop(&s->queue);
            ++taken;
            if (e < 2 * m) {
                const std::int32_t i = e < m ? e : e - m;
                // Computed when the item is popped, not when it was queued, so it includes the
                // changes made in between.
                const double slack = e < m ? s->rhs[i] - s->minact[i] : s->maxact[i] - s->rhs[i];
                if (slack + eps < 0) status = kPropInfeasible;
                else if (z <= s->minact[m]) status = kPropCutoff;
                else heur_prop_row(s, i, e < m ? kSideLess : kSideGreater, slack + eps);
            } else if (e < 2 * m + s->sos_count) {
                status = sos_rule(s, e - 2 * m);
            } else {
                status = implication_rule(s, e - 2 * m - s->sos_count);
            }
        }
        if (status != kPropFeasible || s->cone_count == 0) break;
        bool more = false;
        status = cone_pass(s, &more);
        if (!more) break;
    }
    // After a failure items may still be waiting; they must not leak into the next run, whose
    // bounds may have been undone.
    probe_queue_clear(&s->queue, s->ticks);
    reset_marks(s);
    clk_charge(s->ticks, taken + 3 * static_cast<std::uint64_t>(s->ch_count));
    if (objmin != nullptr) *objmin = s->minact[m];
    // Catches objective changes that no later row item tested, and takes precedence over an
    // infeasible status.
    if (s->minact[m] > z + eps) return kPropCutoff;
    return status;
}

int heur_prop_dive(zlmenv* env, prop_state* s, const double* ref, double z, std::int32_t ncand,
                   const std::int32_t* cand, std::int64_t limit, std::int64_t* count, int* status, int counting) {
    const std::int32_t n = s->n;
    int retries = 0;
    std::uint64_t work = 0;
    for (std::int32_t k = 0; k < ncand; ++k) {
        if (*status != 0 || *count >= limit) break;
        if (k % 100 == 0) {
            if (const int stop = lim_check_termination(env); stop != 0) {
                clk_charge(s->ticks, work);
                return lim_limit_status_for_mip(stop);
            }
        }
        work += 6;
        const std::int32_t c = cand[k];
        // With n = 10, candidates 3, 13 and 23 all mean column 3: towards ref, down and up.
        const std::int32_t j = c < n ? c : c < 2 * n ? c - n : c - 2 * n;
        const int dir = c < n ? 0 : c < 2 * n ? -1 : 1;
        if (s->lb[j] == s->ub[j]) continue;
        const double r = ref != nullptr ? ref[j] : s->lb[j];
        const bool narrow = s->ub[j] - s->lb[j] <= kNarrow;
        bool up = false;
        double v = 0;
        // Drops the log of the previous candidate, whose changes thereby become permanent; an undo
        // reaches back one candidate only.
        s->ch_count = 0;
        auto fix_both = [s, j](double value) {
            heur_prop_set(s, j, 'L', value);
            heur_prop_set(s, j, 'U', value);
        };
        if (narrow) {
            up = dir > 0 || (dir == 0 && r - s->lb[j] > 0.5);
            if (up) heur_prop_set(s, j, 'L', s->ub[j]);
            else heur_prop_set(s, j, 'U', s->lb[j]);
        } else {
            // Picks t so that t and t + 1 are the two values to choose from: on [0, 9] a reference
            // of 3.7 gives t = 3 and the value 4, and 12 gives t = 8 and the value 9.
            const double t = s->lb[j] >= r ? s->lb[j] : s->ub[j] <= r ? s->ub[j] - 1 : std::floor(r);
            up = dir > 0 || (dir == 0 && std::fabs(r - t) > 0.5);
            v = up ? t + 1 : t;
            fix_both(v);
        }
        double objmin = 0;
        *status = heur_prop_run(env, s, z, &objmin);
        // The allowance of ten retries is for the whole dive, not per candidate. A failure without
        // a successful retry ends the loop, and its bounds stay in place.
        if (*status != 0 && retries < kMaxRetries) {
            ++retries;
            const int first = *status;
            work += 3 * static_cast<std::uint64_t>(s->ch_count);
            heur_prop_undo(s);
            if (narrow) {
                if (up) heur_prop_set(s, j, 'U', s->lb[j]);
                else heur_prop_set(s, j, 'L', s->ub[j]);
            } else {
                // Takes the neighbour on the other side of v, turned inwards at a bound: after 4
                // was tried upwards comes 3, after 3 downwards comes 4.
                const double w = up ? (v == s->lb[j] ? s->lb[j] + 1 : v - 1) : (v == s->ub[j] ? s->ub[j] - 1 : v + 1);
                fix_both(w);
            }
            *status = heur_prop_run(env, s, z, &objmin);
            if (*status == 0 && first == kPropCutoff) {
                // The first direction failed on the cutoff, so the objective is tight and its own
                // row is worth propagating: with a cutoff of 100 and a minimum of 97 about 3 is
                // left, and integer columns costing more per unit are held at their cheaper bound.
                const double slack = z - objmin + s->eprhs;
                if (slack < 0) {
                    *status = kPropCutoff;
                } else {
                    mark_logged(s);
                    heur_prop_row(s, s->m, kSideLess, slack);
                    *status = heur_prop_run(env, s, z, &objmin);
                }
                reset_marks(s);
            }
        }
        // Counting goes by log entry, so a column with both bounds logged is looked at twice.
        for (std::int32_t e = 0; e < s->ch_count; ++e) {
            const std::int32_t col = s->ch_col[e];
            if (continuous(s, col)) continue;
            work += 4;
            if (counting == kDiveFixedCount) {
                if (std::fabs(s->ub[col] - s->lb[col]) <= kTiny) ++*count;
            } else if (ref != nullptr && std::fabs(s->lb[col] - ref[col]) > s->epint) {
                ++*count;
            }
        }
    }
    clk_charge(s->ticks, work);
    return 0;
}

}  // namespace zelmo::heur_fixing
