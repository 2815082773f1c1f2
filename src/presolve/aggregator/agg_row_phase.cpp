// The aggregator's worker and its row phase: candidate equality rows by
// ascending length, and in each the column whose substitution is safe (a free
// column, either column of a two-entry row with its bounds carried over, or
// the one positive or negative column whose bounds the row implies), subject
// to the fill, pivot, integrality and growth checks.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "gencons/indicators.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/aggregator/agg_aggregator.hpp"
#include "presolve/driver.hpp"
#include "problem/problem.hpp"

namespace zelmo {

int agg_report_progress(zlmenv* env, zlmlp* lp, void* progress) {
    if (env == nullptr || lp->presolve == nullptr) return 0;
    clk_timer* timer = progress != nullptr ? static_cast<clk_timer*>(progress) : &lp->presolve->timer;
    return pre_report_progress(env, lp, timer);
}

bool agg_row_integral_for_column(const presolve_state* ps, std::int32_t r, std::int32_t j, double a,
                                 double b) {
    const double e = std::fabs(a) > 1 ? 1e-10 / std::fabs(a) : 1e-10;
    auto integral = [e](double x) { return x - std::floor(x + e) <= e; };
    if (!integral(b / a)) return false;
    const std::int64_t rb = ps->row_beg[r];
    for (std::int64_t p = rb; p < rb + ps->row_len[r]; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        if (k == j) continue;
        if (ps->ctype == nullptr || ps->ctype[k] == 'C' || ps->ctype[k] == 'c') return false;
        if (!integral(ps->rw_val[p] / a)) return false;
    }
    return true;
}

namespace {

bool is_continuous(const presolve_state* ps, std::int32_t j) {
    return !ps->is_mip || ps->ctype == nullptr || ps->ctype[j] == 'C' || ps->ctype[j] == 'c';
}

bool is_free(const presolve_state* ps, std::int32_t j) {
    return ps->lb[j] <= -kPreInf && ps->ub[j] >= kPreInf;
}

// Candidate rows of one pass, into w->cand; returns their count.
std::int32_t candidate_rows(const presolve_state* ps, agg_work* w, const agg_settings& st, detclock* counter) {
    std::int32_t n = 0;
    if (!st.by_length) {
        for (std::int32_t r = 0; r < st.m_use; ++r)
            if (ps->row_len[r] > 1 && ps->sense[r] == 'E') w->cand[n++] = r;
        clk_charge(counter, static_cast<std::uint64_t>(st.m_use));
        return n;
    }
    // Counting sort by length; ties stay in index order.
    const std::int32_t top = std::max(st.n_use, 0);
    std::fill(w->buckets, w->buckets + top + 2, 0);
    for (std::int32_t r = 0; r < st.m_use; ++r)
        if (ps->row_len[r] > 0 && ps->row_len[r] <= top) ++w->buckets[ps->row_len[r] + 1];
    for (std::int32_t l = 1; l <= top + 1; ++l) w->buckets[l] += w->buckets[l - 1];
    for (std::int32_t r = 0; r < st.m_use; ++r)
        if (ps->row_len[r] > 0 && ps->row_len[r] <= top) w->cand[w->buckets[ps->row_len[r]]++] = r;
    n = w->buckets[top];
    clk_charge(counter, 2 * static_cast<std::uint64_t>(st.m_use) + static_cast<std::uint64_t>(top));
    return n;
}

// Queue mode: the rows of column j (slots with a row of positive length
// below the rows the aggregator may choose) are flagged changed; an equality
// row not yet listed is appended to the list. Other rows are flagged seen.
void requeue_rows(const presolve_state* ps, agg_work* w, std::int32_t j, std::int32_t m_use,
                  std::int32_t* count, detclock* counter) {
    if (w->row_flag == nullptr) return;
    const std::int64_t b = ps->col_beg[j];
    const std::int64_t e = b + std::max(ps->col_len[j], 0);
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t i = ps->row_ind[p];
        if (i < 0 || i >= m_use || ps->row_len[i] <= 0) continue;
        if (ps->sense[i] == 'E') {
            if (w->row_flag[i] % 2 == 0) w->cand[(*count)++] = i;
            w->row_flag[i] = 5;
        } else {
            w->row_flag[i] = 2;
        }
    }
    clk_charge(counter, 3 * static_cast<std::uint64_t>(e - b));
}

// Queue mode, end of a pass: the rows flagged changed form the next list,
// by ascending length; every other row of the list leaves it. Returns the
// length of the new list.
std::int32_t next_queue_list(const presolve_state* ps, agg_work* w, std::int32_t count, detclock* counter) {
    std::int32_t kept = 0, top = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t r = w->cand[k];
        std::int32_t& f = w->row_flag[r];
        if (f == 5 && ps->row_len[r] >= 1) {
            f = 3;
            w->row_list[kept++] = r;
            top = std::max(top, ps->row_len[r]);
        } else {
            f = f == 5 ? 2 : f < 2 ? -2 : 2;
        }
    }
    // Counting sort by length; ties keep their order.
    std::fill(w->buckets, w->buckets + top + 2, 0);
    for (std::int32_t k = 0; k < kept; ++k) ++w->buckets[ps->row_len[w->row_list[k]] + 1];
    for (std::int32_t l = 1; l <= top + 1; ++l) w->buckets[l] += w->buckets[l - 1];
    for (std::int32_t k = 0; k < kept; ++k) {
        const std::int32_t r = w->row_list[k];
        w->cand[w->buckets[ps->row_len[r]]++] = r;
    }
    clk_charge(counter, 5 * static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(top));
    return kept;
}

// Whether column j, tied to indicators, may be substituted through a
// two-entry row by the kept column q: the table must exist; a binary j may
// only be an indicator column, and q must then be binary or bounded by
// exactly 0 and 1; any other j only a constrained column.
bool indicator_substitution_ok(const presolve_state* ps, std::int32_t j, std::int32_t q) {
    const ind_table* t = ps->ind_info;
    if (t == nullptr || q < 0) return false;
    const bool binary = ps->ctype != nullptr && ps->ctype[j] == 'B';
    if (binary && !(ps->ctype[q] == 'B' || (ps->lb[q] == 0.0 && ps->ub[q] == 1.0))) return false;
    for (std::int32_t e = 0; e < t->count; ++e) {
        if (t->state[e] == 5) continue;
        if (binary ? t->target[e] == j : t->ind_col[e] == j) return false;
    }
    return true;
}

// The entries of column j move to the kept column q, with x_q = rho x_j +
// beta: an indicator column j makes q binary, its entries complemented when
// rho is not positive; a constrained column j rewrites each entry's
// right-hand side, its sense turned when rho is negative. q takes the flag
// bits of the entries it receives.
void move_indicator_entries(presolve_state* ps, std::int32_t j, std::int32_t q, double rho, double beta,
                            detclock* counter) {
    ind_table* t = ps->ind_info;
    const bool binary = ps->ctype != nullptr && ps->ctype[j] == 'B';
    if (binary) {
        ps->ctype[q] = 'B';
        mpre_lattice_reset_entry(ps->col_lattice, q, 'B');
    }
    for (std::int32_t e = 0; e < t->count; ++e) {
        if (t->state[e] == 5) continue;
        if (binary && t->ind_col[e] == j) {
            t->ind_col[e] = q;
            if (rho <= 0 && (t->state[e] == 1 || t->state[e] == -1)) t->state[e] = -t->state[e];
            if (t->state[e] == 1) ps->col_aux[q] |= 0x3000;
            else if (t->state[e] == -1) ps->col_aux[q] |= 0x5000;
        } else if (!binary && t->target[e] == j) {
            t->target[e] = q;
            t->rhs[e] = t->rhs[e] * rho + beta;
            if (rho < 0 && t->sense[e] != 'E') t->sense[e] = t->sense[e] == 'L' ? 'G' : 'L';
            if (t->sense[e] == 'L' || t->sense[e] == 'E') ps->col_aux[q] |= 0x3000;
            if (t->sense[e] == 'G' || t->sense[e] == 'E') ps->col_aux[q] |= 0x5000;
        }
    }
    clk_charge(counter, 3 * static_cast<std::uint64_t>(t->count));
}

// The active entries of column j: count and largest magnitude.
void column_stats(const presolve_state* ps, std::int32_t j, std::int32_t* count, double* largest) {
    std::int32_t c = 0;
    double mx = 0.0;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_beg[j] + ps->col_len[j]; ++p) {
        const std::int32_t i = ps->row_ind[p];
        if (i < 0 || ps->row_len[i] <= 0) continue;
        ++c;
        mx = std::max(mx, std::fabs(ps->mat_val[p]));
    }
    *count = c;
    *largest = mx;
}

// Whether the row implies the bounds of its one positive (or negative)
// column j with coefficient a.
bool implied_free(const presolve_state* ps, std::int32_t r, std::int32_t j, double a, bool one_pos) {
    const double b = ps->rhs[r];
    const double lj = ps->lb[j];
    const double uj = ps->ub[j];
    const bool l_fin = lj > -kPreInf;
    const bool u_fin = uj < kPreInf;
    const double smax = ps->act_max[r];
    const double smin = ps->act_min[r];
    const std::int32_t xi = ps->act_max_inf[r];
    const std::int32_t ni = ps->act_min_inf[r];
    if (one_pos) {
        if (l_fin && !u_fin) return b - a * lj >= smax;
        if (l_fin && u_fin) {
            const double tau = std::max(-ps->feas_tol, -1e-13 * (std::fabs(b + a * (uj - lj)) + 1));
            return xi == 0 && ni == 0 && (b + a * (uj - lj)) - smax >= tau && smin >= b + a * (lj - uj);
        }
        return ni == 1 && smin >= b - a * uj;
    }
    if (l_fin && !u_fin) return smin >= b - a * lj;
    if (l_fin && u_fin) {
        const double tau = std::max(-ps->feas_tol, -1e-13 * (std::fabs(b + a * (uj - lj)) + 1));
        return ni == 0 && xi == 0 && smin - (b + a * (uj - lj)) >= tau && b + a * (lj - uj) >= smax;
    }
    return xi == 1 && b - a * uj >= smax;
}

// Carries the implied bounds [lo, hi] over to column q, with the summaries of
// its rows following (rounded outward).
void transfer_bounds(presolve_state* ps, agg_work* w, std::int32_t q, double lo, double hi, bool lo_ch,
                     bool hi_ch, detclock* counter) {
    const double old_l = ps->lb[q];
    const double old_u = ps->ub[q];
    const bool l_inf = old_l <= -kPreInf;
    const bool u_inf = old_u >= kPreInf;
    const bool was_free = l_inf && u_inf;
    const bool now_free = (lo_ch ? lo : old_l) <= -kPreInf && (hi_ch ? hi : old_u) >= kPreInf;
    for (std::int64_t p = ps->col_beg[q]; p < ps->col_beg[q] + ps->col_len[q]; ++p) {
        const std::int32_t i = ps->row_ind[p];
        if (i < 0 || ps->row_len[i] <= 0) continue;
        const double v = ps->mat_val[p];
        if (lo_ch) {
            const double d = l_inf ? lo : lo - old_l;
            const double f = d <= 0 ? kPreUp : kPreDown;
            if (v > 0) {
                if (l_inf) --ps->act_min_inf[i];
                ps->act_min[i] += v * d * f;
            } else {
                if (l_inf) --ps->act_max_inf[i];
                ps->act_max[i] += v * d * f;
            }
        }
        if (hi_ch) {
            const double e = u_inf ? -hi : old_u - hi;
            const double f = e <= 0 ? kPreUp : kPreDown;
            if (v > 0) {
                if (u_inf) --ps->act_max_inf[i];
                ps->act_max[i] -= v * e * f;
            } else {
                if (u_inf) --ps->act_min_inf[i];
                ps->act_min[i] -= v * e * f;
            }
        }
        if (was_free && !now_free) --w->free_count[i];
    }
    clk_charge(counter, 4 * static_cast<std::uint64_t>(ps->col_len[q]));
    if (lo_ch) ps->lb[q] = lo;
    if (hi_ch) ps->ub[q] = hi;
}

// Whether a bound handed to q through the row r: a x_j + a_q x_q = b keeps
// q's other rows within their tolerance: it carries the rounding of b and
// of a times j's bound over a_q, and under q's entries elsewhere that
// rounding must stay well inside the feasibility tolerance. Through
// x5 + 2e-7 x4 = -2.9999999999998 (kinds 2422/125, presolve on), x5 <= -3
// gave x4 >= 1.0036e-6 where the optimum has x4 = 1e-6 exactly; under x4's
// entry of 1e6 in c4 that was 3.6e-3, c4 fixed x4 below its new bound, and
// a draw whose optimum is -6.75 was called infeasible.
bool transfer_precise(const presolve_state* ps, std::int32_t r, std::int32_t j, double a, std::int32_t q,
                      double a_q, detclock* counter) {
    const double lj = ps->lb[j], uj = ps->ub[j];
    double own = 0.0;
    if (lj > -kPreInf) own = std::fabs(lj);
    if (uj < kPreInf) own = std::max(own, std::fabs(uj));
    constexpr double kEps = 2.220446049250313e-16;
    const double rounding = kEps * (std::fabs(ps->rhs[r]) + std::fabs(a) * own) / std::fabs(a_q);
    double largest = 0.0;
    for (std::int64_t p = ps->col_beg[q]; p < ps->col_beg[q] + ps->col_len[q]; ++p) {
        const std::int32_t i = ps->row_ind[p];
        if (i < 0 || i == r || ps->row_len[i] <= 0) continue;
        largest = std::max(largest, std::fabs(ps->mat_val[p]));
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(ps->col_len[q]));
    return !(rounding * largest > 0.1 * ps->feas_tol);
}

// Growth test of substituting j (weight gj) through row r with pivot a.
bool growth_ok(const presolve_state* ps, std::int32_t r, std::int32_t j, double a, double G, detclock* counter) {
    if (ps->growth_weight == nullptr) return true;
    const double wj = ps->growth_weight[j] / a;
    if (!(std::fabs(wj) <= G)) return false;
    const std::int64_t rb = ps->row_beg[r];
    for (std::int64_t p = rb; p < rb + ps->row_len[r]; ++p)
        if (!(std::fabs(ps->rw_val[p] * wj) + ps->growth_weight[ps->rw_col_ind[p]] <= G)) return false;
    clk_charge(counter, 3 * static_cast<std::uint64_t>(ps->row_len[r]));
    return true;
}

}  // namespace

// Shared by both phases: the growth weights, the record and the substitution
// of column j through row r with pivot a.
int agg_carry_out(zlmenv* env, presolve_state* ps, agg_work* w, std::int32_t r, std::int32_t j, double a) {
    if (ps->growth_weight != nullptr) {
        const double wj = ps->growth_weight[j];
        const std::int64_t rb = ps->row_beg[r];
        for (std::int64_t p = rb; p < rb + ps->row_len[r]; ++p)
            ps->growth_weight[ps->rw_col_ind[p]] += std::fabs(ps->rw_val[p] * wj / a);
    }
    const std::int64_t cb = ps->col_beg[j];
    const std::int64_t rb = ps->row_beg[r];
    if (int rc = agg_push_substitution(env, ps, j, ps->col_len[j], ps->row_ind + cb, ps->mat_val + cb, ps->obj[j], a,
                                       ps->rhs[r], r, ps->sense[r], ps->row_len[r], ps->rw_col_ind + rb,
                                       ps->rw_val + rb);
        rc != 0)
        return rc;
    if (int rc = agg_substitute_column(a, env, ps, w, r, j); rc != 0) return rc;
    ++ps->substitutions;
    return 0;
}

int agg_row_phase(zlmenv* env, zlmlp* lp, agg_work* w, void* progress) {
    presolve_state* ps = lp->presolve;
    detclock* counter = pre_counter(env);
    const agg_settings st = agg_read_settings(ps);
    const double t = st.pivot_tol;
    const double t2 = t * t;
    // In queue mode the first pass takes every candidate and later passes
    // only the rows that the substitutions and bound transfers changed.
    const bool queued = w->row_flag != nullptr && st.by_length;
    std::int32_t ncand = candidate_rows(ps, w, st, counter);
    if (queued) {
        std::fill(w->row_flag, w->row_flag + ps->orig_rows, 0);
        for (std::int32_t k = 0; k < ncand; ++k) w->row_flag[w->cand[k]] = 3;
    }
    for (;;) {
        std::int64_t made = 0;
        std::int32_t listed = ncand;  // rows appended during the pass wait for the next
        for (std::int32_t at = 0; at < ncand; ++at) {
            if (at % 100 == 0) {
                if (int rc = agg_report_progress(env, lp, progress); rc != 0) return rc;
            }
            const std::int32_t r = w->cand[at];
            if (ps->sense[r] != 'E' || ps->row_len[r] <= 1) continue;
            if (w->row_block != nullptr && w->row_block[r] < 0) continue;
            if (w->row_stale[r]) {
                agg_refresh_row(ps, w, r, counter);
                w->row_stale[r] = 0;
            }
            const std::int32_t L = ps->row_len[r];
            const std::int32_t P = w->pos_count[r];
            const std::int32_t N = w->neg_count[r];
            const std::int64_t rb = ps->row_beg[r];
            const double b = ps->rhs[r];
            std::int32_t j = -1, q = -1;
            double a = 0.0, a_q = 0.0, lo = 0.0, hi = 0.0;
            bool transfer = false;
            clk_charge(counter, 4 * static_cast<std::uint64_t>(L));
            if (w->free_count[r] > 0) {
                std::int32_t best_len = INT32_MAX;
                for (std::int64_t p = rb; p < rb + L; ++p) {
                    const std::int32_t k = ps->rw_col_ind[p];
                    if (!is_free(ps, k) || ps->col_len[k] > st.m_use || k >= st.n_use) continue;
                    const double v = ps->rw_val[p];
                    if (ps->col_len[k] < best_len || (ps->col_len[k] == best_len && std::fabs(v) > std::fabs(a))) {
                        best_len = ps->col_len[k];
                        j = k;
                        a = v;
                    }
                }
            } else if (L == 2) {
                const std::int32_t j1 = ps->rw_col_ind[rb], j2 = ps->rw_col_ind[rb + 1];
                const double a1 = ps->rw_val[rb], a2 = ps->rw_val[rb + 1];
                std::int32_t pick = 0;  // 1 eliminates j1, 2 eliminates j2
                // Tail columns (kept for the QP presolve) are never eliminated.
                const bool keep1 = j1 >= st.n_use || (ps->col_aux != nullptr && (ps->col_aux[j1] & 0x8249) != 0);
                const bool keep2 = j2 >= st.n_use || (ps->col_aux != nullptr && (ps->col_aux[j2] & 0x8249) != 0);
                if (keep1 && keep2) continue;
                if (keep1) pick = 2;
                else if (keep2) pick = 1;
                if (pick == 0 && ps->is_mip) {
                    const bool c1 = is_continuous(ps, j1), c2 = is_continuous(ps, j2);
                    if (c1 != c2) pick = c1 ? 1 : 2;
                    else if (!c1) {
                        if (std::fabs(a1) > std::fabs(a2) + 1e-10) pick = 2;
                        else if (std::fabs(a2) - 1e-10 > std::fabs(a1)) pick = 1;
                    }
                }
                if (pick == 0) {
                    if (ps->col_len[j1] != ps->col_len[j2]) pick = ps->col_len[j1] < ps->col_len[j2] ? 1 : 2;
                    else if (std::fabs(a1) != std::fabs(a2)) pick = std::fabs(a1) > std::fabs(a2) ? 1 : 2;
                    else pick = a1 > 0 ? 1 : 2;
                }
                j = pick == 1 ? j1 : j2;
                a = pick == 1 ? a1 : a2;
                q = pick == 1 ? j2 : j1;
                a_q = pick == 1 ? a2 : a1;
                // Bounds of q implied through the row by the bounds of j.
                const double lj = ps->lb[j], uj = ps->ub[j];
                if (a_q * a >= 0) {
                    lo = uj >= kPreInf ? -kPreInf : (b - uj * a) / a_q;
                    hi = lj <= -kPreInf ? kPreInf : (b - lj * a) / a_q;
                } else {
                    lo = lj <= -kPreInf ? -kPreInf : (b - lj * a) / a_q;
                    hi = uj >= kPreInf ? kPreInf : (b - uj * a) / a_q;
                }
                if (!is_continuous(ps, q)) {
                    // A bound of j computed from a column fixed a hair past
                    // its own bound lands a hair inside an integer: q's
                    // bound rounds to that integer when the rest is a move
                    // of j within the feasibility tolerance (2.99999999813
                    // floored to 2 cut off the optimum at 3). No more than
                    // that: j is computed back from q, and must hold.
                    const double t = std::max(1e-10, std::min(std::max(ps->int_tol, 1e-5),
                                                              ps->feas_tol * std::fabs(a) / std::fabs(a_q)));
                    if (lo > -kPreInf) lo = std::ceil(lo - t);
                    if (hi < kPreInf) hi = std::floor(hi + t);
                }
                if (!(ps->lb[q] < hi && lo < ps->ub[q] && lo < hi)) continue;
                // A bound handed over through the row reaches j back through
                // a_q / a: every tolerance q's bound is met to is that many
                // times wider on j. Through 1e-7 x3 - x5 = 1e-7 the bound
                // x3 <= 4 became x5 <= 3e-7; a point 1e-9 past it put x3 at
                // 4.01 and, its objective 0.02 better than the optimum, the
                // search's cutoff. Past the ratio a two-entry row is allowed
                // as a pivot (1 / t^2) the row stays, and j with its bounds.
                if ((lo > ps->lb[q] || hi < ps->ub[q]) &&
                    (std::fabs(a_q) * t2 > std::fabs(a) + 1e-10 || !transfer_precise(ps, r, j, a, q, a_q, counter))) {
                    if (queued) w->row_flag[r] = 5;
                    continue;
                }
                transfer = true;
            } else {
                const bool one_pos = P == 1 && N >= 1 && ps->act_max_inf[r] <= 1;
                const bool one_neg = N == 1 && P >= 1 && ps->act_min_inf[r] <= 1;
                if (!one_pos && !one_neg) continue;
                for (std::int64_t p = rb; p < rb + L; ++p) {
                    const double v = ps->rw_val[p];
                    if (one_pos ? v > 0 : v <= 0) {
                        j = ps->rw_col_ind[p];
                        a = v;
                        break;
                    }
                }
                if (j < 0 || j >= st.n_use || !implied_free(ps, r, j, a, one_pos)) continue;
            }
            if (j < 0) continue;
            // Checks on the chosen column.
            if (ps->col_aux != nullptr) {
                if ((ps->col_aux[j] & (L == 2 ? 0x8249 : 0x49249)) != 0) continue;
                // A column tied to indicators goes only through a two-entry
                // row whose other column takes its place in the table.
                if ((ps->col_aux[j] & kAuxIndicator) != 0 && !indicator_substitution_ok(ps, j, q)) continue;
            }
            std::int32_t C = 0;
            double M = 0.0;
            column_stats(ps, j, &C, &M);
            if (L > 2) {
                const double fill = static_cast<double>(1 - L) + static_cast<double>(L - 1) * (C - 1) - C;
                if (fill > st.fill_max) {
                    if (queued) w->row_flag[r] = 5;
                    continue;
                }
            }
            if (ps->is_mip && !is_continuous(ps, j) && !agg_row_integral_for_column(ps, r, j, a, b)) continue;
            if (M * t > std::fabs(a) + 1e-10) {
                bool small = L == 2;
                for (std::int64_t p = rb; p < rb + L && small; ++p)
                    if (std::fabs(ps->rw_val[p]) * t2 > std::fabs(a) + 1e-10) small = false;
                if (!small) {
                    if (queued) w->row_flag[r] = 5;
                    continue;
                }
            }
            if (!growth_ok(ps, r, j, a, st.growth_max, counter)) continue;
            if (!agg_substitution_precise(ps, r, j, a, transfer ? q : -1, lo, hi)) continue;
            // Effects.
            if (transfer && q >= 0) {
                const bool lo_ch = lo > ps->lb[q];
                const bool hi_ch = hi < ps->ub[q];
                if (lo_ch || hi_ch) {
                    transfer_bounds(ps, w, q, lo, hi, lo_ch, hi_ch, counter);
                    if (ps->queue_mode != 0) pre_queue_col(ps, q);
                    if (queued) requeue_rows(ps, w, q, st.m_use, &listed, counter);
                    if (int rc = agg_push_bound_transfer(env, ps, r, q, a_q, j, a, lo, hi, lo_ch, hi_ch); rc != 0)
                        return rc;
                }
            }
            if (queued) requeue_rows(ps, w, j, st.m_use, &listed, counter);
            if (ps->col_aux != nullptr && (ps->col_aux[j] & kAuxIndicator) != 0)
                move_indicator_entries(ps, j, q, -a / a_q, b / a_q, counter);
            if (int rc = agg_carry_out(env, ps, w, r, j, a); rc != 0) return rc;
            ++made;
        }
        if (int rc = agg_report_progress(env, lp, progress); rc != 0) return rc;
        clk_charge(counter, 5 * static_cast<std::uint64_t>(ncand));
        if (queued) {
            const std::int32_t next = next_queue_list(ps, w, listed, counter);
            if (made == 0) break;
            ncand = next;
            continue;
        }
        if (made == 0) break;
        ncand = candidate_rows(ps, w, st, counter);
    }
    return 0;
}

int agg_worker(zlmenv* env, zlmlp* lp, agg_work* w, void* progress, std::int32_t mode) {
    presolve_state* ps = lp->presolve;
    if (int rc = agg_row_phase(env, lp, w, progress); rc != 0) return rc;
    if (int rc = agg_column_phase(env, lp, w, progress, mode); rc != 0) return rc;
    detclock* counter = pre_counter(env);
    for (std::int32_t i = 0; i < ps->orig_rows; ++i)
        if (w->row_stale[i] && ps->row_len[i] >= 0) agg_refresh_row(ps, w, i, counter);
    return 0;
}

}  // namespace zelmo
