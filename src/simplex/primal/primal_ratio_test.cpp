// The ratio-test workspace and the two primal ratio tests: the two-pass
// Harris test with bound shifting of phase 2, and the long-step test of
// phase 1 that passes breakpoints of basic variables turning feasible while
// the sum of infeasibilities keeps falling.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "simplex/pricing/ratio_test.hpp"
#include "simplex/spx_kernels.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The one block a ratio work lives in: its header, then its arrays.
struct ratio_layout {
    std::uint64_t header, index, ratio, mag, passed, second, marks, total;
    bool ok;
};

ratio_layout lay_out(std::int32_t n) {
    spxk::block_carver c;
    ratio_layout l{};
    l.header = c.add<ratio_work>(1);
    l.index = c.add<std::int32_t>(n);
    l.ratio = c.add<double>(n);
    l.mag = c.add<double>(n);
    l.passed = c.add<std::int32_t>(2 * static_cast<std::int64_t>(n));
    l.second = c.add<std::int32_t>(2 * static_cast<std::int64_t>(n));
    l.marks = c.add<std::int32_t>(n);
    l.total = c.total;
    l.ok = c.ok;
    return l;
}

// The header cleared and set, the passed list and the marks cleared, as a
// new work of n entries has them. The candidate arrays and the second list
// are not: every test writes the entries it reads first, up to its counts
// (the marks are the one array a test reads before it writes, all zero
// between tests; the passed list is handed on as a new work has it).
ratio_work* settle(char* block, const ratio_layout& l, std::int32_t n) {
    std::memset(block, 0, l.index);
    std::memset(block + l.passed, 0, l.second - l.passed);
    std::memset(block + l.marks, 0, l.total - l.marks);
    auto* rw = reinterpret_cast<ratio_work*>(block + l.header);
    rw->capacity = n;
    rw->long_step = 1;
    rw->structural_limit = -1;
    rw->index = reinterpret_cast<std::int32_t*>(block + l.index);
    rw->ratio = reinterpret_cast<double*>(block + l.ratio);
    rw->magnitude = reinterpret_cast<double*>(block + l.mag);
    rw->passed = reinterpret_cast<std::int32_t*>(block + l.passed);
    rw->second = reinterpret_cast<std::int32_t*>(block + l.second);
    rw->marks = reinterpret_cast<std::int32_t*>(block + l.marks);
    rw->result = -1;
    rw->leaving_status = 1;
    return rw;
}

}  // namespace

ratio_work* spx_ratio_work_create(zlmenv* env, std::int32_t n, int* status) {
    if (n < 0) n = 0;
    const ratio_layout l = lay_out(n);
    // settle clears the whole block: a zeroed allocation would clear it twice.
    char* block = l.ok ? static_cast<char*>(mem_env_alloc(env, l.total)) : nullptr;
    if (block == nullptr) {
        if (status != nullptr) *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    ratio_work* rw = settle(block, l, n);
    clk_charge_env(env, static_cast<std::uint64_t>(n) / 2);
    if (status != nullptr) *status = 0;
    return rw;
}

void spx_ratio_work_clear(zlmenv* env, ratio_work* rw) {
    const std::int32_t n = rw->capacity;
    const ratio_layout l = lay_out(n);
    (void)settle(reinterpret_cast<char*>(rw) - l.header, l, n);
    // The same work as a new one's clearing.
    clk_charge_env(env, static_cast<std::uint64_t>(n) / 2);
}

void spx_ratio_work_free(zlmenv* env, ratio_work** rw) {
    if (rw == nullptr || *rw == nullptr) return;
    mem_free_env(env, rw);
}

void spx_ratio_work_init(ratio_work* rw, std::int32_t structural_limit,
                         const std::int32_t* col_counts, double tol) {
    rw->result = -1;
    rw->structural_limit = col_counts != nullptr ? structural_limit : -1;
    rw->col_counts = col_counts;
    rw->min_pivot = 1e-8;
    rw->tol = tol;
}

namespace {

// The smallest pivot a step that pays (see ratio_work::far_gain) may take,
// absolute and relative to the column's largest entry.
constexpr double kFarPivot = 1e-12;
// Degenerate small pivots a run may take on the way to such a step.
constexpr std::int32_t kFarDegenerateLimit = 50;

// Whether a pivot of magnitude mag, too small for the usual test, is taken
// all the same: its step improves the objective by more than far_gain
// (change u), or, a few times per run, it is degenerate but the entering
// column's whole range would (change over the range: whole).
bool far_pivot_allowed(ratio_work* rw, double mag, double big, double u, double whole) {
    if (!(rw->far_gain > 0.0 && mag >= kFarPivot && mag / big >= kFarPivot)) return false;
    if (-u > rw->far_gain) return true;
    if (!(-whole > rw->far_gain) || rw->far_degenerate >= kFarDegenerateLimit) return false;
    ++rw->far_degenerate;
    return true;
}

void reset_outputs(ratio_work* rw) {
    rw->result = -1;
    rw->leaving_status = 1;
    rw->step = kRatioInf;
    rw->harris = kRatioInf;
    rw->objchange = 0.0;
    rw->passed_count = 0;
    rw->list_end = 0;
    rw->touched_end = 0;
}

// Candidates of the column: ratios toward the bounds each basic variable
// moves to. Returns the largest candidate magnitude.
double collect(ratio_work* rw, const primal_ratio_view* v, int dir, const spx_hvec* col) {
    std::int32_t n = 0;
    double f = 0.0;
    double other = 0.0;
    const bool increase = dir == kDirIncrease;
    const double* lb = v->lb;
    const double* ub = v->ub;
    const double* xb = v->xb;
    std::int32_t* index = rw->index;
    double* ratio = rw->ratio;
    double* magnitude = rw->magnitude;
    // Without a branch on the side or on a missing bound: the signs of a
    // column's entries follow no pattern, nor do the infinite bounds. Both
    // bounds are read and the side picked by index; every entry is written
    // at the next slot, which only a finite bound keeps.
    auto take = [&](std::int32_t p, double alpha) {
        const double mag = std::fabs(alpha);
        if (!(mag > 1e-13)) return;
        // Direction I: alpha > 0 drives the basic variable down.
        const int down = increase == (alpha > 0.0) ? 1 : 0;
        const double side[2] = {ub[p], lb[p]};
        const double bound = side[down];
        const bool finite = !(std::fabs(bound) >= kBoundInf);
        const double x = xb[p];
        const double gap[2] = {bound - x, x - bound};
        index[n] = p;
        ratio[n] = gap[down] / mag;
        magnitude[n] = mag;
        f = finite ? std::max(f, mag) : f;
        other = finite ? other : std::max(other, mag);
        n += finite ? 1 : 0;
    };
    std::uint64_t listed = 0;
    spxk::hv_for_each(col, v->m, [&](std::int32_t p, double alpha) {
        ++listed;
        take(p, alpha);
    });
    rw->count = n;
    rw->largest = std::max(f, other);
    spxk::charge(v->clock, 6 * listed);
    return f;
}

double harris_pass(const ratio_work* rw, const std::int32_t* marks, double threshold,
                   detclock* clock) {
    double h = kRatioInf;
    for (std::int32_t i = 0; i < rw->count; ++i) {
        if (marks != nullptr && marks[i] >= 2) continue;
        if (rw->magnitude[i] > threshold) h = std::min(h, rw->ratio[i] + rw->tol / rw->magnitude[i]);
    }
    spxk::charge(clock, static_cast<std::uint64_t>(rw->count));
    return h;
}

double column_weight(const ratio_work* rw, std::int32_t var) {
    if (rw->structural_limit >= 0 && var < rw->structural_limit && rw->col_counts != nullptr) {
        const std::int32_t c = rw->col_counts[var];
        return c >= 50 ? 50.0 : c - 0.5;
    }
    return 0.4999;
}

double pivot_floor(const primal_ratio_view* v) { return v->pivot_floor > 0.0 ? v->pivot_floor : 1e-8; }

// Below this the column's finite entries are passed over as rounding. On a
// problem left unscaled an entry under 1e-9 may be a real bound (a row whose
// entries are all near 1e-10); there only entries that are rounding beside
// the column's largest are passed over.
bool passes_over(const primal_ratio_view* v, double f, double s, double largest) {
    if (!(f < 1e-9 * s)) return false;
    return v->pivot_floor <= 0.0 || f < v->pivot_floor || f < 1e-10 * largest;
}

double scale_of(const primal_ratio_view* v) {
    return v->feas_tol > v->eprhs && v->eprhs > 0.0 ? v->feas_tol / v->eprhs : 1.0;
}

bool shift_allowed(const primal_ratio_view* v) {
    return v->shift_allowed != 0 && v->shift_count != nullptr && *v->shift_count < v->shift_limit;
}

double new_value(const primal_ratio_view* v, int dir, std::int32_t p, double alpha, double step) {
    return dir == kDirIncrease ? v->xb[p] - step * alpha : v->xb[p] + step * alpha;
}

double entry_at(const spx_hvec* col, std::int32_t p) { return col->val[p]; }

}  // namespace

int spx_shift_basic_bound(primal_ratio_view* v, std::int32_t p) {
    if (!shift_allowed(v)) return 0;
    const double x = v->xb[p];
    const std::int32_t var = v->head[p];
    double shift;
    if (x < v->lb[p]) {
        shift = v->lb[p] - x;
        if (shift > 1000.0) return 0;
        v->lb[p] = x;
        if (var >= 0 && var < v->n_all && v->wlb != nullptr) v->wlb[var] = x;
    } else if (x > v->ub[p]) {
        shift = x - v->ub[p];
        if (shift > 1000.0) return 0;
        v->ub[p] = x;
        if (var >= 0 && var < v->n_all && v->wub != nullptr) v->wub[var] = x;
    } else {
        return 0;
    }
    ++*v->shift_count;
    return 1;
}

int pspx_ratio_test(zlmenv* /*env*/, ratio_work* rw, primal_ratio_view* v, int dir,
                    const spx_hvec* column, std::int32_t q, double a, double b) {
    reset_outputs(rw);
    const double f = collect(rw, v, dir, column);
    const double s = scale_of(v);
    int result = kRatioAccepted;
    std::int32_t chosen = -1;
    auto finish_own_bound = [&]() {
        rw->result = -1;
        rw->step = b;
        rw->objchange = b >= kRatioInf ? kRatioInf : a * b;
        const bool free_col = q >= 0 && q < v->n_struct && v->wlb != nullptr &&
                              v->wlb[q] <= -kBoundInf && v->wub[q] >= kBoundInf;
        rw->leaving_status = free_col ? 3 : dir == kDirIncrease ? 2 : 0;
        return b >= kRatioInf ? kRatioUnbounded : kRatioAccepted;
    };
    if (f < 1e-9 * s) return finish_own_bound();
    const double big = rw->largest;
    const double thr_d = (big + 1.0) * 1e-13;
    const double thr_e = (1.0 + 0.001 * big) * 1e-13;
    for (int restarts = 0;; ++restarts) {
        rw->harris = harris_pass(rw, nullptr, thr_d, v->clock);
        if (rw->harris >= kRatioInf) rw->harris = harris_pass(rw, nullptr, thr_e, v->clock);
        const double h = std::max(rw->harris, 0.0);
        if (b < h) return finish_own_bound();
        chosen = -1;
        double best = -1.0;
        for (std::int32_t i = 0; i < rw->count; ++i) {
            if (rw->ratio[i] > h) continue;
            const double w = column_weight(rw, v->head[rw->index[i]]) * rw->magnitude[i];
            if (w > best) {
                best = w;
                chosen = i;
            }
        }
        spxk::charge(v->clock, 2 * static_cast<std::uint64_t>(rw->count));
        if (chosen < 0) return finish_own_bound();
        const double ratio = rw->ratio[chosen];
        const double u = a * ratio;
        const std::int32_t p = rw->index[chosen];
        const std::int32_t var = v->head[p];
        const bool fixed_out = v->fixed_out != nullptr && var >= 0 && var < v->n_all && v->fixed_out[var] != 0;
        if (restarts < 64 && shift_allowed(v) && !fixed_out &&
            (ratio < -10.0 * rw->tol || u > 10.0 * rw->tol || u > 1e-6)) {
            const bool below = v->xb[p] < v->lb[p];
            if (spx_shift_basic_bound(v, p) != 0) {
                const double mag = rw->magnitude[chosen];
                rw->ratio[chosen] = below ? (v->xb[p] - v->lb[p]) / mag : (v->ub[p] - v->xb[p]) / mag;
                // Only the shifted bound moved: the ratio toward it is now 0.
                rw->ratio[chosen] = std::max(rw->ratio[chosen], 0.0);
                spxk::charge(v->clock, static_cast<std::uint64_t>(rw->count));
                continue;
            }
        }
        rw->step = ratio;
        rw->result = p;
        rw->objchange = u;
        const double mag = rw->magnitude[chosen];
        const bool small = mag < 1e-8 || mag / big < 1e-8;
        if ((u > 100.0 || mag < 0.1 || f < 0.1) && f / big < 1e-13 * s) {
            result = kRatioUnbounded;
        } else if (small && !far_pivot_allowed(rw, mag, big, u, a * b)) {
            result = kRatioRejected;
        } else if (rw->accept != 0) {
            result = kRatioAccepted;
        } else if (u > 1e-6 || u > 10.0 * rw->tol || ratio < -10.0 * rw->tol) {
            result = kRatioRejected;
        }
        break;
    }
    const std::int32_t p = rw->result;
    const double nv = new_value(v, dir, p, entry_at(column, p), rw->step);
    rw->leaving_status = (nv - v->lb[p]) > (v->ub[p] - nv) ? 2 : 0;
    return result;
}

bool pspx_blocked_below_pivot_size(const ratio_work* rw) {
    double f = 0.0;
    for (std::int32_t i = 0; i < rw->count; ++i) f = std::max(f, rw->magnitude[i]);
    return f > 1e-12 && f >= 1e-10 * rw->largest;
}

int pspx_ratio_test_phase1(zlmenv* /*env*/, ratio_work* rw, primal_ratio_view* v, int dir,
                           const spx_hvec* column, double a, double b) {
    reset_outputs(rw);
    const double f = collect(rw, v, dir, column);
    const double s = scale_of(v);
    const std::int32_t n = rw->count;
    auto own_bound = [&](double slope, double prev) {
        rw->result = -1;
        rw->step = b;
        rw->objchange += b >= kRatioInf ? kRatioInf : slope * (b - prev);
        rw->leaving_status = dir == kDirIncrease ? 2 : 0;
        return b >= kRatioInf ? kRatioUnbounded : kRatioAccepted;
    };
    if (passes_over(v, f, s, rw->largest)) return own_bound(a, 0.0);
    const double thr = (1.0 + 0.001 * rw->largest) * 1e-13;
    double slope = a;
    double prev = 0.0;
    std::int32_t npassed = 0;     // entries of the passed list (candidate numbers)
    std::int32_t group_start = 0;  // first entry of the current group
    std::int32_t chosen = -1;
    double slope_before = a;
    auto choose_in = [&](std::int32_t from, std::int32_t to) {
        std::int32_t best_i = -1;
        double best = -1.0;
        for (std::int32_t k = from; k < to; ++k) {
            const std::int32_t i = rw->passed[k];
            const std::int32_t var = v->head[rw->index[i]];
            const double w = column_weight(rw, var);
            double score = w * rw->magnitude[i];
            if (w == 0.4999) score = rw->magnitude[i] * 0.4999;
            bool wins = score > best;
            if (!wins && best_i >= 0 && var * 0.4999 > v->n_all && best - rw->magnitude[i] < 1e-10) wins = true;
            if (wins) {
                best = w == 0.4999 ? rw->magnitude[i] : score;
                best_i = i;
            }
        }
        spxk::charge(v->clock, 2 * static_cast<std::uint64_t>(to - from));
        return best_i;
    };
    auto reset_marks = [&]() {
        for (std::int32_t i = 0; i < n; ++i) rw->marks[i] = 0;
    };
    for (std::int32_t stage = 0;; ++stage) {
        const double c = harris_pass(rw, rw->marks, thr, v->clock);
        if (c >= kRatioInf) {
            if (stage == 0) {
                reset_marks();
                return own_bound(slope, prev);
            }
            // Nothing blocks beyond the last group: it pivots after all.
            chosen = choose_in(group_start, npassed);
            slope = slope_before;
            break;
        }
        if (c > b) {
            // Rebuild the touched list from everything passed and the group
            // that would have come next.
            std::int32_t t = 0;
            if (npassed > 0) {
                for (std::int32_t i = 0; i < n; ++i)
                    if (rw->marks[i] > 0 || rw->ratio[i] <= c) rw->passed[t++] = rw->index[i];
            }
            rw->touched_end = t;
            rw->passed_count = 0;
            reset_marks();
            return own_bound(slope, prev);
        }
        group_start = npassed;
        double grow = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            if (rw->marks[i] >= 2 || rw->ratio[i] > c) continue;
            if (npassed < 2 * rw->capacity) rw->passed[npassed++] = i;
            const std::int32_t var = v->head[rw->index[i]];
            grow += var >= v->n_all ? 2.0 * rw->magnitude[i] : rw->magnitude[i];
        }
        const double new_slope = slope + grow;
        slope_before = slope;
        if (new_slope >= -1e-6 || rw->long_step == 0 || stage > 1000) {
            chosen = choose_in(group_start, npassed);
            break;
        }
        // Pass the whole group: each candidate turns around at its other bound.
        std::int32_t keep = group_start;
        for (std::int32_t k = group_start; k < npassed; ++k) {
            const std::int32_t i = rw->passed[k];
            if (rw->marks[i] == 1) {
                rw->marks[i] = 2;
                rw->passed[keep++] = i;
                continue;
            }
            const std::int32_t p = rw->index[i];
            const std::int32_t var = v->head[p];
            const bool unit = var >= v->n_mat;
            const bool inf = var < 0 || var >= v->n_all || v->wlb[var] <= -kBoundInf || v->wub[var] >= kBoundInf;
            if (unit || v->cb[p] == 0.0 || inf) {
                rw->marks[i] = 2;
            } else {
                rw->marks[i] = 1;
                rw->ratio[i] = v->lb[p] > -kBoundInf ? (v->xb[p] - v->wlb[var]) / rw->magnitude[i]
                                                     : (v->wub[var] - v->xb[p]) / rw->magnitude[i];
                // The direction decides which side: re-read against the move.
                rw->ratio[i] = std::fabs(rw->ratio[i]);
            }
            rw->passed[keep++] = i;
        }
        npassed = keep;
        rw->objchange += slope * (c - prev);
        prev = c;
        slope = new_slope;
    }
    if (chosen < 0) {
        reset_marks();
        return own_bound(slope, prev);
    }
    // Entries passed before the final group become basis positions; the
    // final group keeps only never-passed candidates.
    std::int32_t out = 0;
    for (std::int32_t k = 0; k < group_start; ++k) {
        const std::int32_t i = rw->passed[k];
        if (rw->marks[i] != 0) rw->second[out++] = rw->index[i];
    }
    const std::int32_t passed_count = out;
    for (std::int32_t k = group_start; k < npassed; ++k) {
        const std::int32_t i = rw->passed[k];
        if (rw->marks[i] == 0 && i != chosen) rw->second[out++] = rw->index[i];
    }
    for (std::int32_t k = 0; k < out; ++k) rw->passed[k] = rw->second[k];
    rw->passed_count = passed_count;
    rw->touched_end = out;
    reset_marks();
    // A negative step: shift the chosen variable's bounds while that helps.
    for (int guard = 0; rw->ratio[chosen] < -1e-10 && shift_allowed(v) && guard < 64; ++guard) {
        const std::int32_t p = rw->index[chosen];
        const bool within = v->xb[p] >= v->lb[p] - rw->tol && v->xb[p] <= v->ub[p] + rw->tol;
        if (!within || v->cb[p] != 0.0) break;
        const bool below = v->xb[p] < v->lb[p];
        if (spx_shift_basic_bound(v, p) == 0) break;
        const double mag = rw->magnitude[chosen];
        rw->ratio[chosen] = std::max(0.0, below ? (v->xb[p] - v->lb[p]) / mag : (v->ub[p] - v->xb[p]) / mag);
        const double c = harris_pass(rw, nullptr, thr, v->clock);
        if (c > b) {
            rw->passed_count = 0;
            rw->touched_end = 0;
            return own_bound(slope, prev);
        }
        double best = -1.0;
        for (std::int32_t i = 0; i < n; ++i)
            if (rw->ratio[i] <= c && rw->magnitude[i] > best) {
                best = rw->magnitude[i];
                chosen = i;
            }
    }
    const double ratio = rw->ratio[chosen];
    rw->objchange += slope * (ratio - prev);
    rw->step = ratio;
    rw->result = rw->index[chosen];
    const double mag = rw->magnitude[chosen];
    const double u = rw->objchange;
    int result = kRatioAccepted;
    if (mag < pivot_floor(v) || mag / rw->largest < 1e-8) {
        result = kRatioRejected;
    } else if (rw->accept == 0 && (u > 1e-6 || u > 10.0 * rw->tol || ratio < -10.0 * rw->tol)) {
        result = kRatioRejected;
    }
    const std::int32_t p = rw->result;
    const std::int32_t var = v->head[p];
    if (var >= v->n_mat || v->wub[var] >= kBoundInf) {
        rw->leaving_status = 0;
    } else if (v->wlb[var] <= -kBoundInf) {
        rw->leaving_status = 2;
    } else {
        const double nv = new_value(v, dir, p, entry_at(column, p), ratio);
        rw->leaving_status = (v->wub[var] - nv) > (nv - v->wlb[var]) ? 0 : 2;
    }
    return result;
}

std::int32_t spx_ratio_passed_list(const ratio_work* rw, std::int32_t* dest, detclock* clock) {
    if (rw->long_step == 0) return 0;
    for (std::int32_t k = 0; k < rw->passed_count; ++k) dest[k] = rw->passed[k];
    spxk::charge(clock, 2 * static_cast<std::uint64_t>(rw->passed_count));
    return rw->passed_count;
}

std::int32_t spx_ratio_touched_list(const ratio_work* rw, std::int32_t* dest, detclock* clock) {
    for (std::int32_t k = 0; k < rw->touched_end; ++k) dest[k] = rw->passed[k];
    spxk::charge(clock, 2 * static_cast<std::uint64_t>(rw->touched_end));
    return rw->touched_end;
}

}  // namespace zelmo
