// The QP simplex ratio test. Along the entering column's direction the
// objective is quadratic: the pair that the step moves (the entering
// column's partner or the open pair) changes its value linearly, so the
// objective change to a blocking step t is -(a1·d·t)(b - ½·a2·d·t). The
// test chooses in two passes (a relaxed bound from the tolerance first,
// then the largest pivot within it), shifts a blocker whose step would
// raise the objective, and refuses (9003) what it cannot make safe.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "problem/problem.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr double kEntryTiny = 1e-13;
constexpr double kRecordPivotTol = 1e-8;
constexpr double kTestPivotTol = 1e-9;
// Pricing attempts refused in a row after which the refusals are taken to
// repeat rather than to pass with the next candidate or factor.
constexpr std::int64_t kRepeatedRefusals = 50;

constexpr std::uint64_t round16(std::uint64_t b) { return (b + 15) & ~std::uint64_t{15}; }

// The column's entry at position p, 0 when the column does not touch p.
double entry_at(const spx_hvec* col, std::int32_t p) { return p >= 0 ? col->val[p] : 0.0; }

double column_max_abs(const spx_hvec* col) {
    double m = 0.0;
    for (std::int32_t e = 0; e < col->count; ++e) m = std::max(m, std::fabs(col->val[col->ind[e]]));
    return m;
}

// The ratio of a candidate at position p with entry a from the position
// bounds, for direction d (the same rule as the candidate pass).
double ratio_of(const qp_view& v, std::int32_t d, std::int32_t p, double a) {
    if (d > 0) return a > 0 ? (v.xbasic[p] - v.lb_basic[p]) / a : (v.xbasic[p] - v.ub_basic[p]) / a;
    return a > 0 ? (v.ub_basic[p] - v.xbasic[p]) / a : (v.lb_basic[p] - v.xbasic[p]) / a;
}

// Moves the position bound of a blocking pair column that lies outside it
// out past its value, on the working bounds too; 1 when a shift was made.
// The shift is at least ten times the feasibility tolerance, so the
// blocker does not block again at once.
int shift_position_bound(qp_view& v, std::int32_t p, std::int32_t d, double a) {
    qpspx_state* s = v.s;
    const std::int32_t c = v.head[p];
    const double y = v.xbasic[p];
    const double e = s->feas_tol_c;
    const bool toward_lower = (d > 0) == (a > 0);
    if (toward_lower) {
        if (!(v.lb_basic[p] > -kInfBound) || y >= v.lb_basic[p]) return 0;
        const double shift = std::max(10.0 * e, v.lb_basic[p] - y);
        v.lb_basic[p] = y - shift;
        if (c < v.npairs) s->saved_lb[c] = v.lb_basic[p];
    } else {
        if (!(v.ub_basic[p] < kInfBound) || y <= v.ub_basic[p]) return 0;
        const double shift = std::max(10.0 * e, y - v.ub_basic[p]);
        v.ub_basic[p] = y + shift;
        if (c < v.npairs) s->saved_ub[c] = v.ub_basic[p];
    }
    if (v.flags != nullptr && c < v.npairs) v.flags[c] = 0;
    ++s->perturb.shift_count;
    return 1;
}

}  // namespace

qp_ratio_record* qp_ratio_record_new(zlmenv* env, const std::int32_t* col_len, std::int32_t n, int* status) {
    std::uint64_t total = 0;
    const std::int64_t cap = std::max<std::int32_t>(n, 1);
    if (!mem_size_add(&total, 4, std::uint64_t{1}, std::uint64_t{round16(sizeof(qp_ratio_record))},
                      std::uint64_t{4}, static_cast<std::uint64_t>(cap), std::uint64_t{8},
                      static_cast<std::uint64_t>(cap), std::uint64_t{8}, static_cast<std::uint64_t>(cap))) {
        if (status != nullptr) *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    auto* block = static_cast<char*>(mem_env_calloc(env, 1, total));
    if (block == nullptr) {
        if (status != nullptr) *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    auto* r = reinterpret_cast<qp_ratio_record*>(block);
    char* at = block + round16(sizeof(qp_ratio_record));
    r->positions = reinterpret_cast<std::int32_t*>(at);
    at += round16(4 * static_cast<std::uint64_t>(cap));
    r->ratios = reinterpret_cast<double*>(at);
    at += round16(8 * static_cast<std::uint64_t>(cap));
    r->pivots = reinterpret_cast<double*>(at);
    r->col_len = col_len;
    r->pivot_tol = kRecordPivotTol;
    r->capacity = static_cast<std::int32_t>(cap);
    r->chosen = -1;
    r->leaving_status = 1;
    r->step = kQpNoLimit;
    r->relaxed_bound = kQpNoLimit;
    if (status != nullptr) *status = 0;
    return r;
}

void qp_ratio_record_free(zlmenv* env, qp_ratio_record** rec) {
    if (rec != nullptr) mem_free_env(env, rec);
}

std::int32_t qp_ratio_candidates(std::int32_t d, const spx_hvec* col, const zlmlp* lp, std::int32_t* positions,
                                 double* ratios, double* pivots, double* largest, detclock* clock) {
    const qp_view v(lp);
    std::int32_t n = 0;
    double big = 0.0;
    for (std::int32_t e = 0; e < col->count; ++e) {
        const std::int32_t p = col->ind[e];
        const double a = col->val[p];
        double r;
        if (a > kEntryTiny) {
            if (d > 0 ? !(v.lb_basic[p] > -kInfBound) : !(v.ub_basic[p] < kInfBound)) continue;
        } else if (a < -kEntryTiny) {
            if (d > 0 ? !(v.ub_basic[p] < kInfBound) : !(v.lb_basic[p] > -kInfBound)) continue;
        } else {
            continue;
        }
        r = ratio_of(v, d, p, a);
        positions[n] = p;
        ratios[n] = r;
        pivots[n] = std::fabs(a);
        big = std::max(big, pivots[n]);
        ++n;
    }
    clk_charge(clock, 2 * static_cast<std::uint64_t>(col->count) + 6 * static_cast<std::uint64_t>(n));
    *largest = big;
    return n;
}

std::int32_t qp_ratio_choose(double c, qp_ratio_record* rec, const zlmlp* lp, double* relaxed,
                             std::int32_t preferred, detclock* clock) {
    const std::int32_t n = rec->count;
    const double e = rec->relax_tol;
    const double pi = rec->pivot_tol;
    double h = kQpNoLimit;
    double big = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        h = std::min(h, rec->ratios[i] + e / rec->pivots[i]);
        big = std::max(big, rec->pivots[i]);
    }
    h = std::max(h, 0.0);
    *relaxed = h;
    const double limit = std::min(h, c + e);
    const std::int32_t* head = lp->solution->head;
    std::int32_t best = -1;
    double best_score = -1.0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (rec->ratios[i] > limit) continue;
        const std::int32_t p = rec->positions[i];
        if (p == preferred && rec->pivots[i] >= pi && rec->pivots[i] >= pi * big) {
            best = i;
            break;
        }
        // The larger pivot on the longer basic column: its row is the one
        // the factor update can least afford to keep.
        const double len = rec->col_len != nullptr ? static_cast<double>(rec->col_len[head[p]]) : 1.0;
        const double score = rec->pivots[i] * len;
        if (score > best_score) {
            best_score = score;
            best = i;
        }
    }
    clk_charge(clock, 4 * static_cast<std::uint64_t>(n));
    return best;
}

int qp_ratio_test(zlmenv* env, qp_ratio_record* rec, zlmlp* lp, std::int32_t d, const spx_hvec* col,
                  std::int32_t q, double b, double c) {
    qp_view v(lp);
    qpspx_state* s = v.s;
    detclock* clock = clk_current(env);
    const bool primal = qp_primal_mode(lp);
    const double eprhs = param_dbl(env, kQpParamEpRhs);
    const double widen = s->feas_tol > eprhs && eprhs > 0.0 ? s->feas_tol / eprhs : 1.0;
    const double pivot_tol = kTestPivotTol * widen;
    const double small = kEntryTiny * widen;
    rec->relax_tol = s->feas_tol_c;
    const double e = rec->relax_tol;
    qp_ratio_record_reset(rec);

    // The positions of the pair the step moves and their entries.
    std::int32_t p1 = -1, p2 = -1, preferred = -1;
    double a1 = 0.0, a2 = 0.0;
    if (s->open_pair < 0) {
        const std::int32_t pr = s->partner_row;
        if (s->shift_pick == (primal ? 1 : 0)) {
            p1 = pr;
            a1 = entry_at(col, pr);
            a2 = -1.0;
            preferred = p1;
        } else {
            p2 = pr;
            a2 = entry_at(col, pr);
            a1 = -1.0;
            preferred = p2;
        }
    } else {
        p1 = s->basis_pos[s->open_pair];
        p2 = s->basis_pos[v.partner(s->open_pair)];
        a1 = entry_at(col, p1);
        a2 = entry_at(col, p2);
        if (primal) {
            preferred = (p2 >= 0 && a2 != 0.0) ? p2 : p1;
        } else {
            preferred = p1;
            if (p1 >= 0 && a1 != 0.0 && d == 0)
                d = ((a1 > 0 && v.lb_basic[p1] > -kInfBound) || (a1 < 0 && v.ub_basic[p1] < kInfBound)) ? 1 : -1;
        }
    }
    if (preferred >= 0 && entry_at(col, preferred) == 0.0) preferred = -1;

    // Without an open pair the moving partner is driven to its bound of
    // complementarity (zero, or the pair column's violated bound) for this
    // test only.
    std::int32_t replaced = -1;
    double saved_lo = 0.0, saved_up = 0.0;
    if (s->open_pair < 0 && preferred >= 0 && s->shift_pick == 0) {
        replaced = preferred;
        saved_lo = v.lb_basic[preferred];
        saved_up = v.ub_basic[preferred];
        if (q < v.dcf) {
            if (v.xbasic[preferred] >= 0.0) v.lb_basic[preferred] = 0.0;
            else v.ub_basic[preferred] = 0.0;
        } else {
            const std::int32_t cp = v.head[preferred];
            if (s->saved_lb[cp] <= v.xbasic[preferred]) v.lb_basic[preferred] = s->saved_ub[cp];
            else v.ub_basic[preferred] = s->saved_lb[cp];
        }
    }
    auto finish = [&](int result) {
        if (replaced >= 0) {
            v.lb_basic[replaced] = saved_lo;
            v.ub_basic[replaced] = saved_up;
        }
        return result;
    };

    rec->direction = d;
    if (d == 0) {
        if (lp->factor != nullptr && lp->factor->update_count > 0) return finish(kQpRetry);
        d = 1;
        rec->direction = 1;
        rec->obj_change = 0.0;
    } else {
        double largest = 0.0;
        rec->count = qp_ratio_candidates(d, col, lp, rec->positions, rec->ratios, rec->pivots, &largest, clock);
        rec->largest_pivot = largest;
        // The objective along the ray, a quadratic in the step: a step that
        // ends on the entering column's own bound changes it as much as a
        // blocked step of that length. Left at 0, the objective the loop
        // carries drifts away from the point's, and the objective limit
        // and the log read the drifted value.
        auto model_change = [&](double t) {
            return t < kQpNoLimit ? -(a1 * d * t) * (b - 0.5 * a2 * d * t) * lp->kkt_info->obj_scale : 0.0;
        };
        if (largest < pivot_tol) {
            if (c >= kQpNoLimit) return finish(kQpUnbounded);
            rec->step = c;
            rec->obj_change = model_change(c);
        } else {
            const double half_a2 = 0.5 * a2;
            // A step of t moves the open pair's column by a1·d·t, and the
            // objective by that times b: a partner value b within the
            // tolerance (a pair complementary to tolerance) changes it by
            // up to 10e·|a1·t| without the step being uphill. Judged by an
            // absolute bound alone, such noise refuses every long step that
            // closes the pair, and the complement of a pair opened by a
            // degenerate pivot is refused again and again.
            auto uphill = [&](double rise, double step) {
                const double noise = 10.0 * e * std::fabs(a1 * step);
                return rise > 1e-6 + noise || rise > 10.0 * e + noise;
            };
            double step_before = kQpNoLimit;
            std::int32_t idx = -1;
            double t = 0.0, delta = 0.0, delta_test = 0.0;
            // Each shift pushes one blocker out of the way; a candidate
            // shifted once never blocks again before this step, so the
            // loop ends within the candidate count.
            for (std::int32_t round = 0; round <= rec->count; ++round) {
                step_before = rec->step;
                rec->chosen = -1;
                rec->leaving_status = 1;
                rec->step = kQpNoLimit;
                rec->relaxed_bound = kQpNoLimit;
                rec->obj_change = 0.0;
                double h = kQpNoLimit;
                idx = qp_ratio_choose(c, rec, lp, &h, preferred, clock);
                rec->relaxed_bound = h;
                if (idx < 0) {
                    rec->step = h > c ? c : step_before;
                    rec->obj_change = model_change(rec->step);
                    break;
                }
                const std::int32_t p = rec->positions[idx];
                if (p != p1 && p != p2 && h > c) {
                    idx = -1;
                    rec->step = c;
                    rec->obj_change = model_change(c);
                    break;
                }
                t = rec->ratios[idx];
                delta = -(a1 * d * t) * (b - half_a2 * d * t);
                delta_test = primal ? delta : -delta;
                const bool can_shift = s->perturb.enabled != 0 && s->perturb.shift_count < s->perturb.shift_limit;
                // A fixed column is not shifted, except one behind the start
                // by no more than the feasibility tolerance once pivots are
                // refused again and again on fresh factors: the phase takes
                // it as at its bound, a small pivot alone makes its ratio a
                // long step backwards, and every new factor gives the same
                // value. Refused, the same pair comes back until the pass
                // stalls (cvxqp3 from 6,000 columns: 5,000 refusals of one
                // pair); a shift past its value, taken back with the others,
                // lets it leave.
                const bool stuck = s->refusals_in_a_row >= kRepeatedRefusals && lp->factor != nullptr &&
                                   lp->factor->update_count == 0;
                const bool fixed = v.flag(v.head[p]) == kColFixedOut &&
                                   !(stuck && t < -10.0 * e && -t * rec->pivots[idx] <= s->feas_tol);
                if (!can_shift || fixed || (t >= -10.0 * e && !uphill(delta_test, t))) break;
                const double a = col->val[p];
                if (!(primal && v.head[p] < v.npairs && shift_position_bound(v, p, d, a))) break;
                rec->ratios[idx] = ratio_of(v, d, p, a);
            }
            if (idx >= 0) {
                const std::int32_t p = rec->positions[idx];
                const double g = rec->pivots[idx];
                const double big = rec->largest_pivot;
                double m_abs = -1.0;
                if (delta_test > 100.0 || g < 0.1 || big < 0.1) {
                    m_abs = column_max_abs(col);
                    clk_charge(clock, static_cast<std::uint64_t>(col->count));
                    if (m_abs > 0.0 && big / m_abs < small) return finish(kQpUnbounded);
                }
                const double rel = m_abs > 0.0 ? g / m_abs : (big > 0.0 ? g / big : 0.0);
                // A blocker behind its bound by no more than the feasibility
                // tolerance, whose ratio is a step backwards, is taken at its
                // bound once a pivot has been refused: a degenerate step lets
                // it leave. Refused, the same blocker came back until both
                // methods stalled: a long step (a node of a squared-slack
                // relaxation with every binary fixed: a pivot of 2e-6, a
                // ratio of -0.4, ended "best basis" without a point, and the
                // search failed), and a short one as well, when the open
                // pair moves fast against a large partner value (gran's
                // squared relaxation: a ratio of -1e-6 with 2,764 times the
                // step on the pair and a partner value of 2.2 read as a rise
                // of 6e-3, refused until the dual method stalled).
                if (s->refusals_in_a_row > 0 && t < 0.0 && -t * g <= s->feas_tol) {
                    t = 0.0;
                    delta = 0.0;
                    delta_test = 0.0;
                }
                rec->chosen = p;
                rec->step = t;
                rec->obj_change = delta * lp->kkt_info->obj_scale;
                if (g < rec->pivot_tol || rel < rec->pivot_tol || uphill(delta_test, t) || t < -10.0 * e)
                    return finish(kQpRetry);
            }
        }
    }

    // Where the leaving variable goes.
    if (rec->chosen < 0) {
        const lp_data* dt = lp->data;
        if (!(dt->lb[q] > -kInfBound) && !(dt->ub[q] < kInfBound))
            rec->leaving_status = 3;
        else if (d > 0)
            rec->leaving_status = s->shift_pick == 1 ? kAtLower : kAtUpper;
        else
            rec->leaving_status = s->shift_pick == 1 ? kAtUpper : kAtLower;
    } else {
        const std::int32_t cb = v.head[rec->chosen];
        const double da = d * col->val[rec->chosen];
        if (cb >= v.dcf)
            rec->leaving_status = 3;
        else if (da <= 0.0)
            rec->leaving_status = primal ? kAtUpper : kAtLower;
        else
            rec->leaving_status = primal ? kAtLower : kAtUpper;
    }
    return finish(0);
}

void qp_ratio_estimate(zlmenv* env, double bound, qp_ratio_record* rec, zlmlp* lp, std::int32_t d,
                       const spx_hvec* col, std::int32_t pair, double* estimate) {
    qp_view v(lp);
    detclock* clock = clk_current(env);
    const double eprhs = param_dbl(env, kQpParamEpRhs);
    const double widen = v.s->feas_tol > eprhs && eprhs > 0.0 ? v.s->feas_tol / eprhs : 1.0;
    const double pivot_tol = kTestPivotTol * widen;
    *estimate = kQpNoLimit;
    const std::int32_t p = v.s->basis_pos[pair];
    const bool in_column = p >= 0 && col->val[p] != 0.0;
    double* side = nullptr;
    double kept = 0.0;
    if (in_column) {
        side = d < 0 ? &v.lb_basic[p] : &v.ub_basic[p];
        kept = *side;
        *side = bound;
    }
    double largest = 0.0;
    rec->count = qp_ratio_candidates(d, col, lp, rec->positions, rec->ratios, rec->pivots, &largest, clock);
    if (largest >= pivot_tol) {
        double h = 0.0;
        const std::int32_t idx = qp_ratio_choose(kQpNoLimit, rec, lp, &h, in_column ? p : -1, clock);
        if (idx >= 0) {
            const double r = rec->ratios[idx];
            const double xp = p >= 0 ? v.xbasic[p] : 0.0;
            const double ap = p >= 0 ? col->val[p] : 0.0;
            *estimate = r >= 0.0 ? d * r * ((bound - xp) + 0.5 * ap * d * r) : 0.0;
        }
    }
    if (side != nullptr) *side = kept;
}

}  // namespace zelmo
