// Coefficient strengthening of single inequality rows. Every rule works on
// the row written as sum l_j x_j <= b (the 'G' rows negated) and uses only
// its activity bounds and its columns' bounds:
// - snap: a coefficient within the feasibility tolerance of a slack is put
//   onto that slack;
// - raise: in an all-integer row, a coefficient that cannot move together
//   with any other one inside the slack may use the whole slack;
// - lower: in an all-integer row, a coefficient that only fits beside the
//   smallest other one is brought down towards the excess;
// - drop: entries whose whole range stays well below the excess are moved
//   into the right-hand side at their largest contribution;
// - reduce big: coefficients that alone use up the slack give up what the
//   small entries cannot reach, together with the right-hand side;
// - the integral rounding of all-integer rows by a few multipliers.
#include <algorithm>
#include <cmath>

#include "mip/presolve/rows/row_passes.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// A slack or excess beyond this is treated as unbounded by the rules.
constexpr double kFar = 1e10;
constexpr double kNone = 1e75;

inline bool is_int(const presolve_state* ps, std::int32_t j) { return ps->ctype[j] != 'C' && ps->ctype[j] != 'c'; }

// The row in its <= form: sign s, the slack D of the smallest activity and
// the excess X of the largest, each with whether it is known (no infinite
// contribution on that side).
struct le_form {
    int s;
    double d;
    double x;
    bool d_known;
    bool x_known;
};

le_form read_form(const presolve_state* ps, std::int32_t r) {
    le_form f;
    if (ps->sense[r] == 'G') {
        f.s = -1;
        f.d = ps->act_max[r] - ps->rhs[r];
        f.x = ps->rhs[r] - ps->act_min[r];
        f.d_known = ps->act_max_inf[r] == 0;
        f.x_known = ps->act_min_inf[r] == 0;
    } else {
        f.s = 1;
        f.d = ps->rhs[r] - ps->act_min[r];
        f.x = ps->act_max[r] - ps->rhs[r];
        f.d_known = ps->act_min_inf[r] == 0;
        f.x_known = ps->act_max_inf[r] == 0;
    }
    return f;
}

// Entry p of row r gets the <=-form coefficient l_new; the <=-form
// right-hand side moves by change.
void apply(presolve_state* ps, std::int32_t r, std::int64_t p, int s, double l_new, double change, detclock* ticks) {
    const double a = ps->rw_val[p], b = s * l_new;
    mpre_set_coef(ps, r, ps->rw_col_ind[p], ticks, a, b);
    ps->rw_val[p] = b;
    ps->rhs[r] += s * change;
}

// Raise to the slack (all-integer rows with a known slack).
void raise_to_slack(presolve_state* ps, std::int32_t r, int* changed, detclock* ticks) {
    const le_form f = read_form(ps, r);
    const double e = f.d;
    if (e <= 1e-10) return;
    const double o = std::max(ps->feas_tol, 1e-6);
    // K the smallest magnitude; L the next one, where a column that can
    // move by two units counts twice.
    double k = kNone, l = kNone;
    const std::int64_t b = ps->row_beg[r], end = ps->row_end[r];
    for (std::int64_t p = b; p < end; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double m = std::fabs(ps->rw_val[p]);
        if (m < k) {
            l = ps->ub[j] - ps->lb[j] > 2 - o ? m : k;
            k = m;
        } else {
            l = std::min(l, m);
        }
    }
    const double o2 = o * (1 + e), e2 = e * 0.9999999999999997;
    for (std::int64_t p = b; p < end; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double lv = f.s * ps->rw_val[p], sv = std::fabs(lv);
        if (!(sv < e - o2 && (sv + k > e + o2 || (std::fabs(sv - k) < 1e-10 && sv + l > e + o2)))) continue;
        const double change = lv > 0 ? (e2 - lv) * ps->lb[j] : (-e2 - lv) * ps->ub[j];
        apply(ps, r, p, f.s, lv > 0 ? e2 : -e2, change, ticks);
        *changed = 1;
    }
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(end - b));
}

// Lower towards the excess (all-integer rows with a known excess).
void lower_to_excess(presolve_state* ps, std::int32_t r, int* changed, detclock* ticks) {
    const le_form f = read_form(ps, r);
    const double v = f.x;
    if (v <= 1e-10) return;
    const std::int64_t b = ps->row_beg[r], end = ps->row_end[r];
    double u = kNone;
    for (std::int64_t p = b; p < end; ++p)
        if (ps->col_len[ps->rw_col_ind[p]] > 0) u = std::min(u, std::fabs(ps->rw_val[p]));
    const double mx = std::max(0.5 * v, v - u), pm = std::max(ps->feas_tol, 1e-6) * (1 + v);
    for (std::int64_t p = b; p < end; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double lv = f.s * ps->rw_val[p], m = std::fabs(lv);
        if (!(v - pm > m && m + u > v + pm)) continue;
        const double change = lv > 0 ? (mx - lv) * ps->ub[j] : (-mx - lv) * ps->lb[j];
        apply(ps, r, p, f.s, lv > 0 ? mx : -mx, change, ticks);
        *changed = 1;
    }
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(end - b));
}

// The total range of the entries that are continuous or at most limit in
// magnitude.
double small_sum(const presolve_state* ps, std::int32_t r, double limit) {
    double sum = 0;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double m = std::fabs(ps->rw_val[p]);
        if (!is_int(ps, j) || m <= limit) sum += (ps->ub[j] - ps->lb[j]) * m;
    }
    return sum;
}

// Drop small entries (known excess).
void drop_small(presolve_state* ps, std::int32_t r, int* changed, detclock* ticks) {
    const le_form f = read_form(ps, r);
    const double o = f.x, t = ps->feas_tol;
    if (o <= 1e-10) return;
    const double sum = small_sum(ps, r, o - t);
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(ps->row_end[r] - ps->row_beg[r]));
    // A NaN sum (infinite ranges) fails the test and drops nothing.
    if (!(sum > 0 && o - 100 * t > sum)) return;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double lv = f.s * ps->rw_val[p];
        if (is_int(ps, j) && std::fabs(lv) > o - t) continue;
        apply(ps, r, p, f.s, 0.0, lv > 0 ? -lv * ps->ub[j] : -lv * ps->lb[j], ticks);
    }
    mpre_compact_row(ps, r, ticks);
    *changed = 1;
}

}  // namespace

void mpre_snap_coefs(presolve_state* ps, std::int32_t r, int* changed, detclock* ticks) {
    le_form f = read_form(ps, r);
    auto sides = [&](double* dmin, double* dmax) {
        f = read_form(ps, r);
        *dmin = f.d_known ? f.d : kNone;
        *dmax = f.x_known ? f.x : kNone;
    };
    double dmin = 0, dmax = 0;
    sides(&dmin, &dmax);
    if (dmax <= 1e-10) return;
    const double t = ps->feas_tol;
    const std::int64_t b = ps->row_beg[r], end = ps->row_end[r];
    for (std::int64_t p = b; p < end; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0 || !is_int(ps, j)) continue;
        const double lv = f.s * ps->rw_val[p], m = std::fabs(lv), o = 1e-13 * m;
        double ln = lv, change = 0;
        if (m > dmin + o && m > dmin + 1e-10 && m < dmin + t && m > t) {
            ln = lv > 0 ? dmin : -dmin;
            change = lv > 0 ? (dmin - lv) * ps->lb[j] : (-dmin - lv) * ps->ub[j];
        } else if (m < dmax - o && m < dmax - 1e-10 && m > dmax - t && m > t) {
            ln = lv > 0 ? dmax : -dmax;
            change = lv > 0 ? (dmax - lv) * ps->ub[j] : (-dmax - lv) * ps->lb[j];
        }
        if (ln == lv) continue;
        apply(ps, r, p, f.s, ln, change, ticks);
        sides(&dmin, &dmax);
        *changed = 1;
    }
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(end - b));
}

void mpre_reduce_big_coefs(presolve_state* ps, std::int32_t r, int* changed, detclock* ticks) {
    const le_form f = read_form(ps, r);
    const double d = f.d, t = ps->feas_tol;
    if (d <= 1e-10) return;
    const double sum = small_sum(ps, r, d - t);
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(ps->row_end[r] - ps->row_beg[r]));
    const double fr = sum != 0 ? d - std::max(sum, 0.1) : 0.0;
    if (!(fr > 100 * t)) return;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0 || !is_int(ps, j)) continue;
        const double lv = f.s * ps->rw_val[p];
        if (!(std::fabs(lv) > d - t)) continue;
        if (lv > 0) apply(ps, r, p, f.s, lv - fr, -fr * ps->lb[j], ticks);
        else apply(ps, r, p, f.s, lv + fr, fr * ps->ub[j], ticks);
    }
    ps->rhs[r] -= f.s * fr;
    *changed = 1;
}

void mpre_coef_strengthen(presolve_state* ps, detclock* ticks) {
    if (ps->ctype == nullptr || ps->row_int_cnt == nullptr) return;
    const std::int32_t* list = nullptr;
    std::int32_t count = ps->orig_rows;
    const bool listed = mpre_queued_rows(ps, &list, &count);
    static constexpr double kMultipliers[] = {1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5};
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t r = listed ? list[k] : k;
        clk_charge(ticks, 4);
        if (ps->row_len[r] <= 1 || ps->row_int_cnt[r] <= 0 || (ps->sense[r] != 'L' && ps->sense[r] != 'G')) continue;
        const le_form f = read_form(ps, r);
        const bool min_side = f.d_known && f.d < kFar, max_side = f.x_known && f.x < kFar;
        int changed = 0;
        if (min_side || max_side) mpre_snap_coefs(ps, r, &changed, ticks);
        if (ps->row_int_cnt[r] == ps->row_len[r]) {
            if (min_side) raise_to_slack(ps, r, &changed, ticks);
            if (max_side) {
                lower_to_excess(ps, r, &changed, ticks);
                drop_small(ps, r, &changed, ticks);
            }
        } else if (max_side) {
            drop_small(ps, r, &changed, ticks);
        }
        if (min_side) mpre_reduce_big_coefs(ps, r, &changed, ticks);
        if (ps->row_int_cnt[r] == ps->row_len[r] && min_side) {
            for (double x : kMultipliers) mpre_round_row_integral(ps, r, &changed, ticks, x);
            // One more multiplier from a coefficient characteristic of the
            // row: the smallest on a general integer, else the largest.
            double m_int = kNone, m_all = 0;
            for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
                const std::int32_t j = ps->rw_col_ind[p];
                if (ps->col_len[j] <= 0) continue;
                const double m = std::fabs(ps->rw_val[p]);
                if (ps->ctype[j] == 'I' || ps->ctype[j] == 'i') m_int = std::min(m_int, m);
                m_all = std::max(m_all, m);
            }
            const double m = m_int < kNone ? m_int : m_all;
            if ((std::fabs(m - std::floor(m + 1e-10)) > 1e-10 || m > 5.0000000001) && m > 0.01 && m < 100)
                mpre_round_row_integral(ps, r, &changed, ticks, 1 / m);
        }
        if (changed) pre_queue_neighbors(ps, r, 0, 0, ticks);
    }
    mpre_finish_coef_changes(ps, ticks);
}

}  // namespace zelmo
