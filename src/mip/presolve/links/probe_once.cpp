// One probe of a binary column j: j is fixed tentatively at a value, the
// bounds that follow in one step through its rows and its indicators are
// written through two undo logs, its coefficients in inequality rows are
// strengthened for good, and a value that cannot hold fixes j at the other
// one. The working bounds are restored before the return; the tentative
// ones stay in the logs for the combination of both probes.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "gencons/indicators.hpp"
#include "mip/presolve/links/probe_links.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "mip/probing/probing.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Temporary row marks of a probe (in row_len).
constexpr std::int32_t kLongRow = -30;
constexpr std::int32_t kForcedRow = -20;
constexpr std::int32_t kTightenedRow = -10;
constexpr double kHugeCoef = 1e6;
constexpr double kBigBound = 1e10;
constexpr double kIntLimit = 2.1e9;

double contribution(const presolve_state* ps, std::int32_t k, double a) {
    return std::fabs((ps->ub[k] - ps->lb[k]) * a);
}

// The stored activities of row r with j at v (j's own term taken out at
// its bound and put back at v).
void adjusted(const presolve_state* ps, std::int32_t r, double a, int v, double* max_out, double* min_out) {
    double mx = ps->act_max[r], mn = ps->act_min[r];
    if (v == 0) {
        if (a > 0) mx -= a;
        else mn -= a;
    } else {
        if (a > 0) mn += a;
        else mx += a;
    }
    *max_out = ps->act_max_inf[r] > 0 ? kPreInf : mx;
    *min_out = ps->act_min_inf[r] > 0 ? -kPreInf : mn;
}

// True when some row of j can imply anything once j is fixed.
bool may_imply(const presolve_state* ps, std::int32_t j, int v, double* work) {
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        if (ps->row_len[r] <= 0) continue;
        *work += 1;
        double mx = 0, mn = 0;
        adjusted(ps, r, ps->mat_val[p], v, &mx, &mn);
        const std::int32_t k = ps->rw_col_ind[ps->row_beg[r]];
        const double C = contribution(ps, k, ps->rw_val[ps->row_beg[r]]);
        const char s = ps->sense[r];
        if ((s != 'G' && C > ps->rhs[r] + ps->feas_tol - mn) || (s != 'L' && C > ps->feas_tol - ps->rhs[r] + mx))
            return true;
    }
    return false;
}

// Writes coefficient value a of (row r, column j) into the row-wise copy;
// false when the row holds no entry of j.
bool write_row_entry(presolve_state* ps, std::int32_t r, std::int32_t j, double a) {
    for (std::int64_t q = ps->row_beg[r]; q < ps->row_end[r]; ++q)
        if (ps->rw_col_ind[q] == j) {
            ps->rw_val[q] = a;
            return true;
        }
    return false;
}

// The bounds one row implies for its other columns under the tentative
// value, written through the logs. True when the row cannot hold: a forced
// row is left out of the later tests, so its own verdict is given here.
bool imply_from_row(presolve_state* ps, std::int32_t j, std::int32_t r, double a, int v, probe_undo_log* lb_log,
                    probe_undo_log* ub_log, double* work, detclock* ticks) {
    double D = 0, E = 0;
    adjusted(ps, r, a, v, &D, &E);
    bool exact = false;
    if (std::fabs(a) > kHugeCoef && (std::fabs(E / a) < 1e-10 || std::fabs(D / a) < 1e-10)) {
        mpre_row_activity_exact(ps, r, &D, &E, ticks);
        exact = true;
        *work += ps->row_len[r];
    }
    const double tol = ps->feas_tol, itol = std::max(ps->int_tol, 1e-5);
    const char sense = ps->sense[r];
    for (int side = 0; side < 2; ++side) {
        if (ps->row_len[r] < 0) break;
        double t = 0, slack = 0;
        if (side == 0) {
            if (sense == 'G' || !(E > -kPreInf)) continue;
            t = 1;
            slack = ps->rhs[r] - E;
        } else {
            if (sense == 'L' || !(D < kPreInf)) continue;
            t = -1;
            slack = D - ps->rhs[r];
        }
        const std::int64_t b = ps->row_beg[r], e = ps->row_end[r];
        if (slack < 1e-10) {
            if (slack < -100 * tol) return true;
            // Every column that can move its term is pushed to the bound
            // that leaves the row its least activity.
            ps->row_len[r] = kForcedRow;
            for (std::int64_t q = b; q < e; ++q) {
                const std::int32_t k = ps->rw_col_ind[q];
                const double tb = t * ps->rw_val[q];
                if (ps->col_len[k] <= 0 || !(ps->ub[k] > ps->lb[k]) || std::fabs(tb) <= tol ||
                    std::fabs((ps->ub[k] - ps->lb[k]) * tb) <= tol)
                    continue;
                if (tb > 0) probe_undo_set(ub_log, k, ps->lb[k]);
                else probe_undo_set(lb_log, k, ps->ub[k]);
            }
            *work += static_cast<double>(e - b);
            continue;
        }
        std::int64_t walked = 0;
        for (std::int64_t q = b; q < e; ++q, ++walked) {
            const std::int32_t k = ps->rw_col_ind[q];
            if (k == j || ps->col_len[k] <= 0) continue;
            const double B = t * ps->rw_val[q];
            const double I = probe_undo_first_value(lb_log, k), J = probe_undo_first_value(ub_log, k);
            if (std::fabs(B) < tol || (tol + slack > std::fabs((J - I) * B) && I != J)) break;
            const double K = slack / B;
            const bool continuous = ps->ctype == nullptr || ps->ctype[k] == 'C';
            if (B > 0) {
                double u = (exact ? ps->lb[k] : I) + K;
                const double cur = ps->ub[k];
                if (continuous) {
                    if ((K + 1) * 1e-10 > cur - u || u > kBigBound) continue;
                } else {
                    if (!(cur - u > itol)) continue;
                    u = std::floor(u + itol);
                    if (u > kIntLimit) continue;
                }
                if (u < cur) probe_undo_set(ub_log, k, u);
            } else {
                double l = (exact ? ps->ub[k] : J) + K;
                const double cur = ps->lb[k];
                if (continuous) {
                    if ((1 - K) * 1e-10 > l - cur || l < -kBigBound) continue;
                } else {
                    if (!(l - cur > itol)) continue;
                    l = std::ceil(l - itol);
                    if (l < -kIntLimit) continue;
                }
                if (l > cur) probe_undo_set(lb_log, k, l);
            }
        }
        *work += static_cast<double>(walked);
    }
    return false;
}

// The strengthened coefficient of j in an inequality row under value v, or
// a verdict of infeasibility. Returns true when the value cannot hold.
bool tighten_row(presolve_state* ps, std::int32_t j, std::int32_t r, std::int64_t p, int v, bool allow_change,
                 double* work, detclock* ticks) {
    double MAX = 0, MIN = 0;
    mpre_row_activity_exact(ps, r, &MAX, &MIN, ticks);
    *work += ps->row_len[r];
    // The smallest, second smallest and largest steps the other columns
    // can make: a continuous column makes any step.
    double Dm = 0, Cm = kPreInf, Em = kPreInf;
    bool continuous = false;
    for (std::int64_t q = ps->row_beg[r]; q < ps->row_end[r]; ++q) {
        const std::int32_t k = ps->rw_col_ind[q];
        if (ps->col_len[k] <= 0 || ps->ub[k] - ps->lb[k] < 1e-10) continue;
        if (ps->ctype == nullptr || ps->ctype[k] == 'C') {
            continuous = true;
            break;
        }
        const double m = std::fabs(ps->rw_val[q]);
        Dm = std::max(Dm, m);
        if (m < Cm) {
            // A general integer can make the smallest step twice.
            Em = ps->ctype[k] == 'I' ? m : Cm;
            Cm = m;
        } else if (m < Em) {
            Em = m;
        }
    }
    const double m1 = continuous ? 0.0 : std::min(Dm, Cm), m2 = continuous ? 0.0 : std::min(Dm, Em);
    if (continuous) Dm = 0.0;
    const double w = 100 * ps->feas_tol, rhs = ps->rhs[r];
    const char s = ps->sense[r];
    if ((s != 'G' && MIN > rhs + w) || (s != 'L' && MAX < rhs - w)) return true;
    if (!allow_change || s == 'E') return false;
    double d = 0;
    if (s == 'L') {
        if (rhs - w > MAX) d = rhs - MAX;
        else if (MAX > rhs + w && rhs - w > MAX - m1) d = m1 + rhs - MAX;
        else if (!continuous && rhs - w > Dm + MIN && rhs + w < m1 + m2 + MIN) d = rhs - Dm - MIN;
    } else {
        if (MIN > rhs + w) d = MIN - rhs;
        else if (rhs - w > MIN && MIN + m1 > rhs + w) d = MIN + m1 - rhs;
        else if (!continuous && rhs + w < MAX - Dm && rhs - w > MAX - m1 - m2) d = MAX - rhs - Dm;
    }
    if (!(d > 0)) return false;
    double a = ps->mat_val[p];
    const double sign = s == 'L' ? 1.0 : -1.0;
    if (v == 1) {
        a += sign * d;
    } else {
        a -= sign * d;
        ps->rhs[r] -= sign * d;
    }
    if (std::fabs(a / d) < 1e-10 || std::fabs(a) < kPreZero) a = 0.0;
    if (!write_row_entry(ps, r, j, a)) return false;
    ps->mat_val[p] = a;
    ++ps->coefs_changed;
    ps->row_len[r] = kTightenedRow;
    mpre_queue_pair(ps, r, j);
    return false;
}

void fix_other_value(zlmenv* env, presolve_state* ps, std::int32_t j, int v, int* rc) {
    const double x = v == 1 ? 0.0 : 1.0;
    *rc = pre_fix_column(env, ps, j, x);
    if (*rc == 0) *rc = pre_fix_column_at_bound(env, ps, j, v == 1 ? 0 : 1);
    // The removed column shows its value in both bounds.
    ps->lb[j] = ps->ub[j] = x;
}

}  // namespace

void mpre_row_activity_exact(const presolve_state* ps, std::int32_t r, double* max_out, double* min_out,
                             detclock* ticks) {
    double mx = 0, mn = 0;
    bool mx_inf = false, mn_inf = false;
    const std::int64_t b = ps->row_beg[r], e = ps->row_end[r];
    for (std::int64_t q = b; q < e; ++q) {
        const std::int32_t k = ps->rw_col_ind[q];
        if (ps->col_len[k] <= 0) continue;
        const double a = ps->rw_val[q], l = ps->lb[k], u = ps->ub[k];
        const double hi = a > 0 ? u : l, lo = a > 0 ? l : u;
        if (hi >= kPreInf || hi <= -kPreInf) mx_inf = true;
        else mx += a * hi;
        if (lo >= kPreInf || lo <= -kPreInf) mn_inf = true;
        else mn += a * lo;
    }
    *max_out = mx_inf ? kPreInf : mx;
    *min_out = mn_inf ? -kPreInf : mn;
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(e - b));
}

void mpre_refresh_probe_row(presolve_state* ps, std::int32_t r, detclock* ticks) {
    const std::int64_t b = ps->row_beg[r], e = ps->row_end[r];
    std::int64_t q = b;
    std::int32_t ints = 0;
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        const double a = ps->rw_val[p];
        if (ps->col_len[k] <= 0 || a == 0.0) continue;
        // Insertion by decreasing |(ub - lb) a|, stable: an entry passes
        // its predecessor only when that one is strictly smaller.
        const double key = contribution(ps, k, a);
        std::int64_t at = q;
        while (at > b && contribution(ps, ps->rw_col_ind[at - 1], ps->rw_val[at - 1]) < key) {
            ps->rw_col_ind[at] = ps->rw_col_ind[at - 1];
            ps->rw_val[at] = ps->rw_val[at - 1];
            --at;
        }
        ps->rw_col_ind[at] = k;
        ps->rw_val[at] = a;
        ++q;
        if (ps->ctype != nullptr && ps->ctype[k] != 'C') ++ints;
    }
    ps->row_end[r] = q;
    ps->row_len[r] = static_cast<std::int32_t>(q - b);
    if (ps->row_int_cnt != nullptr) ps->row_int_cnt[r] = ints;
    clk_charge(ticks, 6 * static_cast<std::uint64_t>(e - b) + 1);
}

void mpre_probe_indicators(presolve_state* ps, std::int32_t j, int v, probe_undo_log* lb_log, probe_undo_log* ub_log,
                           int* infeasible, detclock* ticks) {
    *infeasible = 0;
    const ind_table* t = ps->ind_info;
    if (t == nullptr || t->ind_begin == nullptr || t->ind_list == nullptr) return;
    const double tol = std::max(ps->feas_tol, 1e-6), itol = std::max(ps->int_tol, 1e-5);
    const std::int32_t want = v == 1 ? 1 : -1;
    std::uint64_t units = 0;
    for (std::int32_t q = t->ind_begin[j]; q < t->ind_begin[j + 1]; ++q) {
        const std::int32_t i = t->ind_list[q];
        if (t->ind_col[i] != j || t->state[i] != want) continue;
        const std::int32_t h = t->target[i];
        const char s = t->sense[i];
        const double rhs = t->rhs[i];
        if (h < 0 || h >= ps->orig_cols || ps->col_len[h] < 0) continue;
        const double old_lb = ps->lb[h], old_ub = ps->ub[h];
        // An integer target takes the bound rounded inwards. The coefficient
        // tightening of the probe reads a row's largest and smallest activity
        // as points the integer columns reach in whole steps: a fractional
        // bound there gives an extreme no point attains, and the slack
        // measured from it cuts off points that hold.
        const bool integer = ps->ctype != nullptr && ps->ctype[h] != 'C' && ps->ctype[h] != 'c';
        const double upper = integer ? std::floor(rhs + itol) : rhs, lower = integer ? std::ceil(rhs - itol) : rhs;
        if (s != 'G' && upper < ps->ub[h] - tol) probe_undo_set(ub_log, h, upper);
        if (s != 'L' && lower > ps->lb[h] + tol) probe_undo_set(lb_log, h, lower);
        const bool raised = ps->lb[h] > old_lb, lowered = ps->ub[h] < old_ub;
        if (!raised && !lowered) continue;
        for (std::int64_t p = ps->col_beg[h]; p < ps->col_end[h]; ++p) {
            const std::int32_t r = ps->row_ind[p];
            const double b = ps->mat_val[p];
            units += 2;
            if (ps->row_len[r] <= 0 || std::fabs(b) < 1e-4 || std::fabs(b) > 1e6) continue;
            const char rs = ps->sense[r];
            for (int side = 0; side < 2; ++side) {
                if ((side == 0 && rs == 'G') || (side == 1 && rs == 'L')) continue;
                // The smallest activity moves with a raised lower bound for
                // b > 0 and a lowered upper bound for b < 0; the largest the
                // other way round.
                const bool affected = side == 0 ? ((raised && b > 0) || (lowered && b < 0))
                                                : ((raised && b < 0) || (lowered && b > 0));
                if (!affected) continue;
                const double R = side == 0 ? 1.0 : -1.0;
                std::int32_t P = side == 0 ? ps->act_min_inf[r] : ps->act_max_inf[r];
                double Q = side == 0 ? ps->act_min[r] : -ps->act_max[r];
                const double M = R * b;
                const double before = M > 0 ? old_lb : old_ub, after = M > 0 ? ps->lb[h] : ps->ub[h];
                if (std::fabs(before) >= kPreInf) --P;
                else Q -= M * before;
                if (std::fabs(after) >= kPreInf) ++P;
                else Q += M * after;
                if (P > 1) continue;
                const double V = R * ps->rhs[r] - Q;
                if (P == 0 && V < -1000 * tol) {
                    *infeasible = 1;
                    clk_charge(ticks, units);
                    return;
                }
                const double Vp = P == 0 && V < 1e-10 ? 0.0 : V;
                for (std::int64_t e = ps->row_beg[r]; e < ps->row_end[r]; ++e) {
                    const std::int32_t k = ps->rw_col_ind[e];
                    if (k == h || ps->col_len[k] <= 0) continue;
                    const double Z = R * ps->rw_val[e];
                    const bool integer = ps->ctype != nullptr && ps->ctype[k] != 'C';
                    ++units;
                    if (P == 1) {
                        // Only the column with the infinite term can be bounded.
                        if (Z > tol && ps->lb[k] <= -kPreInf) {
                            const double u = integer ? std::floor(V / Z + itol) : V / Z;
                            if (u < ps->ub[k] - tol) probe_undo_set(ub_log, k, u);
                        } else if (Z < -tol && ps->ub[k] >= kPreInf) {
                            const double l = integer ? std::ceil(V / Z - itol) : V / Z;
                            if (l > ps->lb[k] + tol) probe_undo_set(lb_log, k, l);
                        }
                    } else if (Z > tol && ps->lb[k] > -kPreInf) {
                        const double u = integer ? std::floor(Vp / Z + ps->lb[k] + itol) : Vp / Z + ps->lb[k];
                        if (u < ps->ub[k] - tol) probe_undo_set(ub_log, k, u);
                    } else if (Z < -tol && ps->ub[k] < kPreInf) {
                        const double l = integer ? std::ceil(Vp / Z + ps->ub[k] - itol) : Vp / Z + ps->ub[k];
                        if (l > ps->lb[k] + tol) probe_undo_set(lb_log, k, l);
                    }
                }
            }
        }
    }
    clk_charge(ticks, units);
}

int mpre_probe_once(zlmenv* env, presolve_state* ps, std::int32_t j, int v, probe_undo_log* lb_log,
                    probe_undo_log* ub_log, const std::int32_t* row_marks, std::int32_t row_limit, double* work) {
    detclock* ticks = pre_counter(env);
    const std::int64_t cb = ps->col_beg[j], ce = ps->col_end[j];
    clk_charge(ticks, 5 * static_cast<std::uint64_t>(ce - cb));
    if (!may_imply(ps, j, v, work)) return 0;
    if (v == 1) probe_undo_set(lb_log, j, 1.0);
    else probe_undo_set(ub_log, j, 0.0);
    int infeasible = 0;
    if (ps->ind_info != nullptr) mpre_probe_indicators(ps, j, v, lb_log, ub_log, &infeasible, ticks);
    const double before = *work;
    if (infeasible == 0) {
        for (std::int64_t p = cb; p < ce; ++p)
            if (ps->row_len[ps->row_ind[p]] > row_limit) ps->row_len[ps->row_ind[p]] = kLongRow;
        for (std::int64_t p = cb; p < ce && infeasible == 0; ++p) {
            const std::int32_t r = ps->row_ind[p];
            if (ps->row_len[r] > 0 && imply_from_row(ps, j, r, ps->mat_val[p], v, lb_log, ub_log, work, ticks))
                infeasible = 1;
        }
        for (std::int64_t p = cb; p < ce; ++p) {
            const std::int32_t r = ps->row_ind[p];
            if (ps->row_len[r] <= 0) continue;
            if (tighten_row(ps, j, r, p, v, infeasible == 0, work, ticks)) infeasible = 1;
        }
        const double w = 100 * ps->feas_tol;
        for (std::int32_t q = 0; q < lb_log->count && infeasible == 0; ++q) {
            const std::int32_t k = lb_log->index[q];
            if (ps->ub[k] + w < ps->lb[k]) infeasible = 1;
        }
        for (std::int32_t q = 0; q < ub_log->count && infeasible == 0; ++q) {
            const std::int32_t k = ub_log->index[q];
            if (ps->ub[k] + w < ps->lb[k]) infeasible = 1;
        }
    }
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(*work - before));
    probe_undo_restore(lb_log, ticks);
    probe_undo_restore(ub_log, ticks);
    for (std::int64_t p = cb; p < ce; ++p) {
        const std::int32_t r = ps->row_ind[p];
        const std::int32_t mark = ps->row_len[r];
        if (mark == kLongRow || mark == kForcedRow) {
            ps->row_len[r] = static_cast<std::int32_t>(ps->row_end[r] - ps->row_beg[r]);
        } else if (mark == kTightenedRow) {
            mpre_refresh_probe_row(ps, r, ticks);
            mpre_recompute_row_activity(ps, r, ticks);
            *work += 2.0 * ps->row_len[r];
        }
    }
    if (infeasible != 0) {
        int rc = 0;
        fix_other_value(env, ps, j, v, &rc);
        if (rc != 0) return rc;
        for (std::int64_t p = cb; p < ce; ++p) {
            const std::int32_t r = ps->row_ind[p];
            if (row_marks[r] == 0 || ps->row_len[r] < 0) continue;
            mpre_refresh_probe_row(ps, r, ticks);
            *work += 2.0 * ps->row_len[r];
        }
    }
    if (ps->col_len[j] > 0) {
        std::int64_t q = cb;
        for (std::int64_t p = cb; p < ce; ++p) {
            if (ps->row_len[ps->row_ind[p]] <= 0 || ps->mat_val[p] == 0.0) continue;
            ps->row_ind[q] = ps->row_ind[p];
            ps->mat_val[q] = ps->mat_val[p];
            ++q;
        }
        ps->col_end[j] = q;
        ps->col_len[j] = static_cast<std::int32_t>(q - cb);
        if (ps->col_len[j] == 0) pre_queue_col(ps, j);
    }
    return 0;
}

}  // namespace zelmo
