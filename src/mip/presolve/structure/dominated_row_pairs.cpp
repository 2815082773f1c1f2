// Dominated row pairs: an inequality row P and a row S whose active support
// holds P's and whose coefficients there are a fixed multiple of P's. Both
// scaled to "<=" rows, S is P's left-hand side plus a part e(x) over S's
// extra columns, and the range of e(x) decides which row implies the other;
// with a single extra column y the pair bounds y (S an equality) or
// strengthens y's coefficient (S an inequality, y binary).
#include <algorithm>
#include <cmath>

#include "mip/presolve/rows/row_passes.hpp"
#include "mip/presolve/structure/structure_passes.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Rows through a column in more rows than this are not examined as P.
constexpr std::int32_t kDenseColumn = 1000;

struct pair_pass {
    zlmenv* env;
    presolve_state* ps;
    detclock* ticks;
    double limit;  // multiples of magnitude at or above it are not compared
    std::int32_t* match;
    double* mult;
    std::int32_t* touched;
    std::uint8_t* in_p;  // the columns of the row P being walked
    std::int32_t listed = 0;
    double work = 0.0;
    std::uint64_t units = 0;
};

bool is_integer(const presolve_state* ps, std::int32_t j) {
    return ps->ctype != nullptr && ps->ctype[j] != 'C' && ps->ctype[j] != 'c';
}

// [lo, hi] of f times row i's activity, infinite sides at -+1e20.
void scaled_range(const presolve_state* ps, std::int32_t i, double f, double* lo, double* hi) {
    const bool min_fin = ps->act_min_inf[i] == 0, max_fin = ps->act_max_inf[i] == 0;
    const double a = ps->act_min[i], b = ps->act_max[i];
    if (f > 0) {
        *lo = min_fin ? f * a : -kPreInf;
        *hi = max_fin ? f * b : kPreInf;
    } else {
        *lo = max_fin ? f * b : -kPreInf;
        *hi = min_fin ? f * a : kPreInf;
    }
}

int remove_row(pair_pass& w, std::int32_t i) {
    presolve_state* ps = w.ps;
    return pre_remove_row(w.env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len, ps->col_len, i, 1, 1);
}

// S's active column outside P, with its position in S.
std::int64_t extra_column(pair_pass& w, std::int32_t S) {
    presolve_state* ps = w.ps;
    for (std::int64_t p = ps->row_beg[S]; p < ps->row_end[S]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        w.units += 3;
        if (ps->col_len[j] >= 0 && w.in_p[j] == 0) return p;
    }
    return -1;
}

// The pair (P, S) with S = r * P on P's columns. *p_gone is set when P was
// removed.
int examine(pair_pass& w, std::int32_t P, std::int32_t S, double r, bool* p_gone) {
    presolve_state* ps = w.ps;
    const char sp = ps->sense[P], ss = ps->sense[S];
    if (!(ss == 'E' || (r > 0 && ss == sp) || (r < 0 && ss != sp && (ss == 'L' || ss == 'G')))) return 0;
    const bool up = (r > 0 && sp == 'L') || (r < 0 && sp == 'G');
    const double W = up ? r : -r, o = up ? 1.0 : -1.0;
    double D, wmax, vS, uS;
    scaled_range(ps, P, W, &D, &wmax);
    scaled_range(ps, S, o, &vS, &uS);
    const double v = vS <= -kPreInf || D <= -kPreInf ? -kPreInf : vS - D;
    const double u = uS >= kPreInf || wmax >= kPreInf ? kPreInf : uS - wmax;
    const double g = o * ps->rhs[S] - W * ps->rhs[P];
    const double tiny = 0.1 * ps->feas_tol;
    if (tiny >= g - v) {
        *p_gone = true;
        return remove_row(w, P);
    }
    if (ss != 'E' && tiny >= u - g) return remove_row(w, S);
    if (ps->row_len[S] != ps->row_len[P] + 1) return 0;
    const std::int64_t at = extra_column(w, S);
    if (at < 0) return 0;
    const std::int32_t y = ps->rw_col_ind[at];
    const double ay = ps->rw_val[at], b = o * ay, lo = ps->lb[y], hi = ps->ub[y];
    if (ss == 'E') {
        // b y >= g on the pair.
        double nl = lo, nu = hi;
        if (b > 0) {
            const double t = is_integer(ps, y) ? std::ceil(g / b - ps->int_tol) : g / b;
            nl = std::max(lo, t);
        } else {
            const double t = is_integer(ps, y) ? std::floor(g / b + ps->int_tol) : g / b;
            nu = std::min(hi, t);
        }
        if (nl > hi + ps->feas_tol || nu < lo - ps->feas_tol) return ZLMERR_PRESLV_INF;
        // Within the tolerance past the other bound: the bound itself.
        nl = std::min(nl, hi);
        nu = std::max(nu, lo);
        if (nu < nl + 1e-10) {
            // Both bounds at the value, so that the copy tells the fixed
            // column's value by its bounds as well.
            pre_set_column_bound(ps, y, 'L', w.ticks, nl);
            if (hi != nl) pre_set_column_bound(ps, y, 'U', w.ticks, nl);
            int rc = pre_fix_column(w.env, ps, y, nl);
            if (rc == 0) rc = pre_fix_column_at_bound(w.env, ps, y, 0);
            if (rc != 0) return rc;
        } else if (nl > lo + 1e-10) {
            pre_set_column_bound(ps, y, 'L', w.ticks, nl);
        } else if (nu < hi - 1e-10) {
            pre_set_column_bound(ps, y, 'U', w.ticks, nu);
        }
        *p_gone = true;
        return remove_row(w, P);
    }
    const double cmin = std::min(b * lo, b * hi), cmax = std::max(b * lo, b * hi);
    if (tiny >= g - cmin) {
        *p_gone = true;
        return remove_row(w, P);
    }
    if (tiny >= cmax - g) return remove_row(w, S);
    const double t = g - cmin;
    if (ps->ctype == nullptr || ps->ctype[y] != 'B' || !(t > 10.0 * ps->feas_tol)) return 0;
    // A long column's copy would be left stale by the change while later
    // pairs still read it: such a column keeps its coefficient.
    if (ps->col_end[y] - ps->col_beg[y] > kMprePatchLimit) return 0;
    const double na = b > 0 ? o * (b - t) : o * (b + t);
    if (b > 0) ps->rhs[S] -= o * t;
    mpre_set_coef(ps, S, y, w.ticks, ay, na);
    ps->rw_val[at] = na;
    return 0;
}

// Row P against every row holding a multiple of it.
int walk_row(pair_pass& w, std::int32_t P) {
    presolve_state* ps = w.ps;
    const std::int32_t len = ps->row_len[P];
    w.match[P] = -1;
    w.touched[w.listed++] = P;
    for (std::int64_t e = ps->row_beg[P]; e < ps->row_end[P]; ++e) w.in_p[ps->rw_col_ind[e]] = 1;
    std::int32_t i = 0;
    int rc = 0;
    bool p_gone = false;
    for (std::int64_t e = ps->row_beg[P]; e < ps->row_end[P] && rc == 0 && !p_gone; ++e) {
        const std::int32_t c = ps->rw_col_ind[e];
        if (ps->col_len[c] <= 0) continue;
        const double ap = ps->rw_val[e];
        bool advanced = false;
        for (std::int64_t q = ps->col_beg[c]; q < ps->col_end[c] && rc == 0 && !p_gone; ++q) {
            const std::int32_t S = ps->row_ind[q];
            if (w.match[S] != i || ps->row_len[S] < len) continue;
            const double as = ps->mat_val[q];
            if (i == 0) {
                const double r = as / ap;
                if (!(std::fabs(r) < w.limit)) continue;
                w.mult[S] = r;
                w.touched[w.listed++] = S;
            } else if (std::fabs(as - w.mult[S] * ap) > 1e-10 * std::fabs(ap)) {
                continue;
            }
            advanced = true;
            if (++w.match[S] == len) {
                rc = examine(w, P, S, w.mult[S], &p_gone);
                w.match[S] = -1;
            }
        }
        w.work += ps->col_len[c] > 0 ? ps->col_len[c] : 0;
        ++i;
        if (!advanced) break;
    }
    for (std::int32_t k = 0; k < w.listed; ++k) w.match[w.touched[k]] = 0;
    for (std::int64_t e = ps->row_beg[P]; e < ps->row_end[P]; ++e) w.in_p[ps->rw_col_ind[e]] = 0;
    w.units += 2 * static_cast<std::uint64_t>(w.listed);
    w.listed = 0;
    w.work += len;
    return rc;
}

bool qualifies(pair_pass& w, std::int32_t P) {
    const presolve_state* ps = w.ps;
    if (ps->row_len[P] < 2 || ps->sense[P] == 'E' || (ps->sense[P] != 'L' && ps->sense[P] != 'G')) return false;
    w.units += 2 * static_cast<std::uint64_t>(ps->row_end[P] - ps->row_beg[P]);
    for (std::int64_t p = ps->row_beg[P]; p < ps->row_end[P]; ++p)
        if (ps->col_len[ps->rw_col_ind[p]] > kDenseColumn) return false;
    return true;
}

}  // namespace

int mpre_dominated_row_pairs(zlmenv* env, zlmlp*, presolve_state* ps, double* effort) {
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    env_array<std::int32_t> match(env, m), touched(env, m);
    env_array<double> mult(env, m);
    env_array<std::uint8_t> in_p(env, n);
    if (match.p == nullptr || touched.p == nullptr || mult.p == nullptr || in_p.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(match.p, match.p + std::max(m, 1), 0);
    std::fill(in_p.p, in_p.p + std::max(n, 1), 0);
    pair_pass w{env,     ps,        pre_counter(env), ps->tol_1055 > 0 ? 1.0 / ps->tol_1055 : 20.0,
                match.p, mult.p, touched.p,        in_p.p};
    double active = 0;
    for (std::int32_t j = 0; j < n; ++j) active += ps->col_len[j] > 0 ? ps->col_len[j] : 0;
    const double base = 50.0 * active + 100000.0;
    double multiplier = 1.0;
    std::int64_t examined = 0;
    const std::int32_t rows0 = ps->rows_removed, cols0 = ps->cols_removed;
    const std::int64_t bounds0 = ps->bound_changes, coefs0 = ps->coefs_changed;
    const std::int32_t* list = nullptr;
    std::int32_t count = m;
    if (!mpre_queued_rows(ps, &list, &count)) list = nullptr, count = m;
    int rc = 0;
    std::int32_t walked = 0;
    for (std::int32_t k = 0; k < count && rc == 0 && w.work < base * multiplier; ++k, ++walked) {
        const std::int32_t P = list != nullptr ? list[k] : k;
        if (!qualifies(w, P)) continue;
        ++examined;
        rc = walk_row(w, P);
        const double gain = 20.0 * (ps->rows_removed - rows0) + 40.0 * (ps->cols_removed - cols0) +
                            10.0 * static_cast<double>(ps->bound_changes - bounds0) +
                            static_cast<double>(ps->coefs_changed - coefs0);
        multiplier = std::min(10.0, gain / static_cast<double>(examined) + 0.1);
    }
    mpre_finish_coef_changes(ps, w.ticks);
    clk_charge(w.ticks, 8 * static_cast<std::uint64_t>(w.work) + 5 * static_cast<std::uint64_t>(walked) + w.units);
    *effort += std::min(1.0, w.work / base);
    return rc;
}

}  // namespace zelmo
