// The propagation engine of the fixing heuristics: incremental activities,
// the event queue, row propagation with cursors over the grouped rows and a
// cached swing, and the set, implication and cone events.
#include <cmath>

#include "mip/quadratic/miqcp_counts.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/heur/fixprop.hpp"
#include "mip/heur/prop_copies.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::fixprop_engine {

namespace {

constexpr double kInf = 1e20;
// Activity changes smaller than this queue no event.
constexpr double kEventDelta = 1e-10;
// A set member counts as nonzero from here on.
constexpr double kSosTrigger = 1e-5;
constexpr double kBoundTol = 1e-6;
// Slack kept when a bound moves to an integer.
constexpr double kIntSlack = 1e-5;
// A tightening moves a bound by more than kMinMove and less than kMaxMove
// times the column's domain width: tiny moves are noise, and a move of
// almost the whole domain is left to the fixing phase and the next event.
constexpr double kMinMove = 1e-10;
constexpr double kMaxMove = 0.99;
// Integer bounds stay within the range an int holds.
constexpr double kIntBoundLimit = 2.1e9;
// Cones may queue new events; a chain of them ends here at the latest.
constexpr int kMaxConeRounds = 100;

bool continuous(const prop_view* v, std::int32_t j) {
    const char t = v->ctype != nullptr ? v->ctype[j] : 'C';
    return t == 'C' || t == 'S';
}

// Both activities of row r (m: objective row) from scratch.
void recompute_row(prop_view* v, std::int32_t r) {
    double lo = r == v->m ? v->obj_const : 0.0, hi = lo;
    bool lo_inf = false, hi_inf = false;
    for (std::int64_t p = v->row_begin[r]; p < v->row_begin[r + 1]; ++p) {
        const std::int32_t j = v->row_col[p];
        const double a = v->row_val[p];
        const double at_lo = a > 0 ? v->lb[j] : v->ub[j];
        const double at_hi = a > 0 ? v->ub[j] : v->lb[j];
        if (std::fabs(at_lo) >= kInf) lo_inf = true; else lo += a * at_lo;
        if (std::fabs(at_hi) >= kInf) hi_inf = true; else hi += a * at_hi;
    }
    v->minact[r] = lo_inf ? -kInf : lo;
    v->maxact[r] = hi_inf ? kInf : hi;
}

void reset_cursors(std::int32_t r, std::int32_t* bcur, std::int32_t* icur, double* swing) {
    bcur[r] = -2;
    icur[r] = -2;
    swing[r] = -1.0;
}

void queue_event(index_queue* q, std::int32_t e) {
    if (q->mark[e] == 0) probe_queue_push(q, e);
}

// A bound that is or was infinite cannot move an activity by a delta: the
// rows of the column (and the objective) are summed again instead.
bool infinite_change(double before, double after) { return std::fabs(before) >= kInf || std::fabs(after) >= kInf; }

void recompute_column(prop_view* v, std::int32_t j, detclock* ticks) {
    std::uint64_t visited = 0;
    for (std::int64_t p = v->col_begin[j]; p < v->col_begin[j] + v->col_count[j]; ++p) {
        const std::int32_t r = v->col_row[p];
        recompute_row(v, r);
        visited += static_cast<std::uint64_t>(v->row_begin[r + 1] - v->row_begin[r]);
    }
    if (v->obj[j] != 0.0) {
        recompute_row(v, v->m);
        visited += static_cast<std::uint64_t>(v->row_begin[v->m + 1] - v->row_begin[v->m]);
    }
    clk_charge(ticks, visited);
}

double swing_start_and_compute(const prop_view* v, std::int32_t r, const std::int32_t* icur, detclock* ticks) {
    const std::int64_t rb = v->row_begin[r];
    const std::int64_t start = rb + (icur[r] >= 0 ? icur[r] : v->rest_start[r]);
    double s = 0.0;
    for (std::int64_t p = start; p < v->row_begin[r + 1]; ++p) {
        const std::int32_t j = v->row_col[p];
        const double w = std::fabs((v->ub[j] - v->lb[j]) * v->row_val[p]);
        if (w > s) s = w;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(v->row_begin[r + 1] - start));
    return s;
}

// Walks one group from its cursor: every entry whose coefficient exceeds
// the slack must stay at the bound that keeps the activity extreme.
void fix_group(prop_view* v, index_queue* q, std::int32_t r, std::int32_t* cur, std::int32_t end, double sgn,
               double x, detclock* ticks, std::uint64_t* visited) {
    const std::int64_t rb = v->row_begin[r];
    while (*cur >= 0) {
        const std::int64_t p = rb + *cur;
        const double a = v->row_val[p];
        ++*visited;
        if (std::fabs(a) <= x) break;
        *cur = *cur + 1 < end ? *cur + 1 : -1;
        const std::int32_t j = v->row_col[p];
        if (v->ub[j] <= v->lb[j]) continue;
        if (a * sgn > 0)
            heur_prop_set_bound(v, q, j, 'U', v->lb[j], ticks);
        else
            heur_prop_set_bound(v, q, j, 'L', v->ub[j], ticks);
    }
}

int sos_event(prop_view* v, index_queue* q, std::int32_t s, double epint, detclock* ticks) {
    const std::int64_t b = v->sos_begin[s], e = v->sos_begin[s + 1];
    std::int64_t f = -1, g = -1, count = 0;
    for (std::int64_t k = b; k < e; ++k) {
        if (v->lb[v->sos_index[k]] <= epint) continue;
        if (count == 0) f = k;
        else if (count == 1) g = k;
        ++count;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(e - b));
    if (count == 0) return 0;
    std::int64_t lo = f, hi = f;
    if (v->sos_type[s] == '1') {
        if (count >= 2) return 1;
    } else {
        if (count >= 3 || (count == 2 && g != f + 1)) return 1;
        if (count == 2) hi = f + 1;
        else lo = f - 1, hi = f + 1;
    }
    for (std::int64_t k = b; k < e; ++k) {
        if (k >= lo && k <= hi) continue;
        const std::int32_t j = v->sos_index[k];
        if (v->ub[j] >= kMinMove) heur_prop_set_bound(v, q, j, 'U', 0.0, ticks);
    }
    return 0;
}

int implication_event(prop_view* v, index_queue* q, std::int32_t i, detclock* ticks) {
    const std::int32_t j = v->imp_col[i];
    const char s = v->imp_sense[i];
    const double w = v->imp_value[i];
    if (s != 'G' && w < v->ub[j] - kBoundTol) {
        if (w < v->lb[j] - kBoundTol) return 1;
        heur_prop_set_bound(v, q, j, 'U', w, ticks);
    }
    if (s != 'L' && w > v->lb[j] + kBoundTol) {
        if (w > v->ub[j] + kBoundTol) return 1;
        heur_prop_set_bound(v, q, j, 'L', w, ticks);
    }
    return 0;
}

double min_square(const prop_view* v, std::int32_t j) {
    if (v->lb[j] > kMinMove) return v->lb[j] * v->lb[j];
    if (v->ub[j] < -kMinMove) return v->ub[j] * v->ub[j];
    return 0.0;
}

// sum w_k x_k^2 <= x_h^2 (w relative to the head's weight): the members'
// smallest weighted norm bounds the head away from 0, and the head's reach
// bounds each member. A rotated cone sum w_k x_k^2 <= x_y x_z (y, z >= 0)
// bounds each factor from below by that norm over the other's upper bound,
// and each member by the largest product.
int cone_pass(prop_view* v, index_queue* q, std::int32_t c, detclock* ticks) {
    const std::int64_t b = v->cone_begin[c], e = v->cone_begin[c + 1];
    if (e - b < 2) return 0;
    // The head is the one entry with a negative weight; a rotated cone's
    // two factors come last.
    const bool rotated = v->cone_coef[e - 1] == kConeRotatedMark;
    const std::int64_t mend = rotated ? e - 2 : e;
    std::int32_t h = -1;
    double t = 0.0;
    for (std::int64_t k = b; k < mend; ++k) {
        if (v->cone_coef[k] < 0) h = v->cone_col[k];
        else t += v->cone_coef[k] * min_square(v, v->cone_col[k]);
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(e - b));
    double u = kInf;
    if (!rotated) {
        if (h < 0) return 0;
        u = std::fmin(kInf, std::fmax(v->lb[h] * v->lb[h], v->ub[h] * v->ub[h]));
        if (t > v->eprhs + u) return 1;
        const double norm = std::sqrt(t);
        const bool cont_h = continuous(v, h);
        if (v->lb[h] > -kMinMove - norm && v->lb[h] < norm - kMinMove) {
            const double cand = cont_h ? norm : std::ceil(norm - kIntSlack);
            if (cand > v->lb[h] + kIntSlack) heur_prop_set_bound(v, q, h, 'L', cand, ticks);
        }
        if (v->ub[h] < norm + kMinMove && v->ub[h] > -(norm - kMinMove)) {
            const double cand = cont_h ? -norm : std::floor(kIntSlack - norm);
            if (cand < v->ub[h] - kIntSlack) heur_prop_set_bound(v, q, h, 'U', cand, ticks);
        }
    } else {
        const std::int32_t y = v->cone_col[e - 2], z = v->cone_col[e - 1];
        if (v->ub[y] < kInf && v->ub[z] < kInf) u = std::fmax(v->ub[y], 0.0) * std::fmax(v->ub[z], 0.0);
        if (t > v->eprhs + u) return 1;
        for (int side = 0; side < 2 && t > v->eprhs; ++side) {
            const std::int32_t f = side == 0 ? y : z, o = side == 0 ? z : y;
            if (v->ub[o] >= kInf || v->ub[o] <= kMinMove) continue;
            const double need = t / v->ub[o];
            const double cand = continuous(v, f) ? need : std::ceil(need - kIntSlack);
            if (cand > v->lb[f] + kIntSlack) heur_prop_set_bound(v, q, f, 'L', cand, ticks);
        }
        if (u >= kInf) return 0;
    }
    for (std::int64_t k = b; k < mend; ++k) {
        if (v->cone_coef[k] < 0) continue;
        const std::int32_t j = v->cone_col[k];
        const double w = v->cone_coef[k];
        const double reach = std::sqrt(std::fmax(0.0, w * min_square(v, j) + u - t) / w);
        const bool cont = continuous(v, j);
        if (v->ub[j] - kMinMove > reach) {
            const double cand = cont ? reach : std::floor(reach + kIntSlack);
            if (cand < v->ub[j] - kIntSlack) heur_prop_set_bound(v, q, j, 'U', cand, ticks);
        }
        if (-reach > v->lb[j] + kMinMove) {
            const double cand = cont ? -reach : std::ceil(-reach - kIntSlack);
            if (cand > v->lb[j] + kIntSlack) heur_prop_set_bound(v, q, j, 'L', cand, ticks);
        }
    }
    return 0;
}

void restore_bound(prop_view* v, std::int32_t j, double* bound, std::int32_t* bcur, std::int32_t* icur,
                   double* swing, double value, detclock* ticks) {
    const double before = *bound;
    const double delta = value - before;
    *bound = value;
    const bool summed = infinite_change(before, value);
    for (std::int64_t p = v->col_begin[j]; p < v->col_begin[j] + v->col_count[j]; ++p) {
        const std::int32_t r = v->col_row[p];
        if (!summed) {
            const double d = v->col_val[p] * delta;
            if (d > 0) v->maxact[r] += d; else v->minact[r] += d;
        }
        reset_cursors(r, bcur, icur, swing);
    }
    const double o = v->obj[j];
    if (o != 0.0) {
        if (!summed) {
            const double d = v->obj_sense * delta * o;
            if (d > 0) v->maxact[v->m] += d; else v->minact[v->m] += d;
        }
        reset_cursors(v->m, bcur, icur, swing);
    }
    clk_charge(ticks, static_cast<std::uint64_t>(v->col_count[j]) + 1);
    if (summed) recompute_column(v, j, ticks);
}

}  // namespace

void heur_prop_activities(prop_view* v, detclock* ticks) {
    for (std::int32_t r = 0; r <= v->m; ++r) recompute_row(v, r);
    clk_charge(ticks, static_cast<std::uint64_t>(v->row_begin[v->m + 1]) + static_cast<std::uint64_t>(v->m));
}

void heur_prop_tighten(prop_view* v, index_queue* q, std::int32_t j, char kind, detclock* ticks, double b,
                       double c) {
    const std::int32_t m = v->m;
    const bool summed = infinite_change(b, b - c);
    for (std::int64_t p = v->col_begin[j]; p < v->col_begin[j] + v->col_count[j]; ++p) {
        const std::int32_t r = v->col_row[p];
        const double d = v->col_val[p] * c;
        const char s = v->sense[r];
        // Every delta moves the activity; only a real one queues an event.
        if (d > 0) {
            if (!summed) v->minact[r] += d;
            if (d > kEventDelta && (s == 'L' || s == 'E')) queue_event(q, r);
        } else if (d < 0) {
            if (!summed) v->maxact[r] += d;
            if (d < -kEventDelta && (s == 'G' || s == 'E')) queue_event(q, m + r);
        }
    }
    // A set member that becomes nonzero forces the set.
    if (kind == 'L' && b > kSosTrigger && b - c < kSosTrigger && v->col_sos_begin != nullptr)
        for (std::int64_t k = v->col_sos_begin[j]; k < v->col_sos_begin[j + 1]; ++k)
            queue_event(q, 2 * m + v->col_sos[k]);
    // An indicator fixed at its active value switches its implications on.
    if (v->col_imp_begin != nullptr)
        for (std::int64_t k = v->col_imp_begin[j]; k < v->col_imp_begin[j + 1]; ++k) {
            const std::int32_t i = v->col_imp[k];
            const bool on = v->imp_sign[i] >= 0 ? kind == 'L' && b > 0.5 : kind == 'U' && b < 0.5;
            if (on) queue_event(q, 2 * m + v->sos_count + i);
        }
    // The objective row queues nothing: the dive propagates it on request
    // and the cutoff tests read its minimum.
    const double o = v->obj[j];
    if (o != 0.0 && !summed) {
        const double d = v->obj_sense * c * o;
        if (d > 0) v->minact[m] += d; else v->maxact[m] += d;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(v->col_count[j]) + 1);
    if (summed) recompute_column(v, j, ticks);
}

void heur_prop_set_bound(prop_view* v, index_queue* q, std::int32_t j, char kind, double value, detclock* ticks) {
    const double old = kind == 'L' ? v->lb[j] : v->ub[j];
    probe_undo_set(kind == 'L' ? &v->lb_log : &v->ub_log, j, value);
    heur_prop_tighten(v, q, j, kind, ticks, value, value - old);
}

void heur_prop_row(prop_view* v, index_queue* q, std::int32_t r, int side, std::int32_t* bcur, std::int32_t* icur,
                   double x, double* swing, detclock* ticks) {
    // Slack of an unbounded activity: nothing can be concluded.
    if (x >= 1e19) return;
    const std::int32_t is = v->int_start[r], rs = v->rest_start[r];
    if (bcur[r] == -2 || icur[r] == -2) {
        bcur[r] = is > 0 ? 0 : -1;
        icur[r] = rs > is ? is : -1;
    }
    const double sgn = side == 0 ? 1.0 : -1.0;
    std::uint64_t visited = 0;
    fix_group(v, q, r, &bcur[r], is, sgn, x, ticks, &visited);
    fix_group(v, q, r, &icur[r], rs, sgn, x, ticks, &visited);
    clk_charge(ticks, visited);
    if (swing[r] < 0) swing[r] = swing_start_and_compute(v, r, icur, ticks);
    if (swing[r] <= x) return;
    const std::int64_t rb = v->row_begin[r];
    const std::int64_t start = rb + (icur[r] >= 0 ? icur[r] : rs);
    for (std::int64_t p = start; p < v->row_begin[r + 1]; ++p) {
        const std::int32_t j = v->row_col[p];
        const double lb = v->lb[j], ub = v->ub[j];
        const double width = ub - lb;
        if (width <= kMinMove) continue;
        const double t = x / (v->row_val[p] * sgn);
        const bool cont = continuous(v, j);
        if (kMinMove * width < t && t < kMaxMove * width && lb > -kInf) {
            double nu = lb + t;
            if (!cont) nu = nu > kIntBoundLimit ? ub : std::floor(nu + kIntSlack);
            if (nu < ub) heur_prop_set_bound(v, q, j, 'U', nu, ticks);
        } else if (kMinMove * width < -t && -t < kMaxMove * width && ub < kInf) {
            double nl = ub + t;
            if (!cont) nl = nl < -kIntBoundLimit ? lb : std::ceil(nl - kIntSlack);
            if (nl > lb) heur_prop_set_bound(v, q, j, 'L', nl, ticks);
        }
    }
    clk_charge(ticks, static_cast<std::uint64_t>(v->row_begin[r + 1] - start));
    swing[r] = swing_start_and_compute(v, r, icur, ticks);
}

int heur_prop_run(zlmenv* env, prop_view* v, index_queue* q, std::int32_t* bcur, std::int32_t* icur,
                  double* swing, double cutoff, double epint, double* objmin) {
    detclock* ticks = clk_current(env);
    const std::int32_t m = v->m;
    const double eprhs = v->eprhs;
    std::uint64_t popped = 0;
    int result = 0;
    for (int round = 0;; ++round) {
        while (q->queued > 0 && result == 0) {
            const std::int32_t e = probe_queue_pop(q);
            ++popped;
            if (e < 2 * m) {
                const int side = e < m ? 0 : 1;
                const std::int32_t r = side == 0 ? e : e - m;
                const double slack = side == 0 ? v->rhs[r] - v->minact[r] : v->maxact[r] - v->rhs[r];
                if (slack + eprhs < 0) result = 1;
                else if (cutoff <= v->minact[m]) result = 2;
                else heur_prop_row(v, q, r, side, bcur, icur, slack + eprhs, swing, ticks);
            } else if (e < 2 * m + v->sos_count) {
                result = sos_event(v, q, e - 2 * m, epint, ticks);
            } else {
                result = implication_event(v, q, e - 2 * m - v->sos_count, ticks);
            }
        }
        if (result != 0 || v->cone_count == 0 || round >= kMaxConeRounds) break;
        miqcp_count(miqcp_test_branches.fixprop_cone_passes);
        for (std::int32_t c = 0; c < v->cone_count && result == 0; ++c) result = cone_pass(v, q, c, ticks);
        if (q->queued == 0) break;
    }
    probe_queue_clear(q, ticks);
    clk_charge(ticks, popped);
    if (objmin != nullptr) *objmin = v->minact[m];
    return v->minact[m] > cutoff + eprhs ? 2 : result;
}

void heur_prop_restore_lb(prop_view* v, std::int32_t j, char kind, std::int32_t* bcur, std::int32_t* icur,
                          double* swing, double value, detclock* ticks) {
    (void)kind;
    restore_bound(v, j, &v->lb[j], bcur, icur, swing, value, ticks);
}

void heur_prop_restore_ub(prop_view* v, std::int32_t j, char kind, std::int32_t* bcur, std::int32_t* icur,
                          double* swing, double value, detclock* ticks) {
    (void)kind;
    restore_bound(v, j, &v->ub[j], bcur, icur, swing, value, ticks);
}

void heur_prop_undo(prop_view* v, std::int32_t* bcur, std::int32_t* icur, double* swing, detclock* ticks) {
    for (std::int32_t k = 0; k < v->lb_log.count; ++k)
        heur_prop_restore_lb(v, v->lb_log.index[k], 'L', bcur, icur, swing, v->lb_log.saved[k], ticks);
    for (std::int32_t k = 0; k < v->ub_log.count; ++k)
        heur_prop_restore_ub(v, v->ub_log.index[k], 'U', bcur, icur, swing, v->ub_log.saved[k], ticks);
    probe_undo_reset(&v->lb_log);
    probe_undo_reset(&v->ub_log);
}

}  // namespace zelmo::fixprop_engine
