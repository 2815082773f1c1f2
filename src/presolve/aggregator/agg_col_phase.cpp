// The aggregator's column phase: short columns (at most three slots) whose
// own bounds are implied by their rows are substituted out through one of
// those rows without carrying any bound over; with mode 1 a column of at most
// two slots may go through an inequality row and become its scaled slack.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/aggregator/agg_aggregator.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

// Rows that prove a bound, with the bound they give.
struct witness_list {
    // A list never needs more than three entries: a candidate column has at most three slots, and
    // one row offers at most one bound to each list, since an equality row feeds one through its
    // 'L' side and the other through its 'G' side.
    std::int32_t count = 0;
    // Has no default; the caller sets it to minus or plus kPreInf before the first offer, so that
    // a finite bound replaces it.
    double best;
    std::int32_t rows[3];
    double bound[3];
};

// A new implied bound: within 1e-8 of the best it joins the witnesses, a
// strictly better one replaces them, a worse one is dropped.
void offer(witness_list* wl, std::int32_t row, double bound, bool lower) {
    // Positive when the new bound is tighter, whichever side is meant: a lower bound of 3 against
    // a best of 2 gives 1, and so does an upper bound of 2 against 3.
    const double gain = lower ? bound - wl->best : wl->best - bound;
    if (gain > 1e-8) {
        wl->count = 0;
        wl->best = bound;
    } else if (gain < -1e-8) {
        return;
    }
    // A witness that ties joins without moving best, which stays at the value that opened the
    // list.
    if (wl->count < 3) {
        wl->rows[wl->count] = row;
        wl->bound[wl->count] = bound;
        ++wl->count;
    }
}

bool is_continuous(const presolve_state* ps, std::int32_t j) {
    return !ps->is_mip || ps->ctype == nullptr || ps->ctype[j] == 'C' || ps->ctype[j] == 'c';
}

// Growth test of a witness row: the weight of k through it stays below G.
bool witness_growth_ok(const presolve_state* ps, std::int32_t i, std::int32_t k, double G) {
    double coef = 0.0;
    const std::int64_t rb = ps->row_beg[i];
    for (std::int64_t p = rb; p < rb + ps->row_len[i]; ++p)
        if (ps->rw_col_ind[p] == k) coef = ps->rw_val[p];
    // A row without k leaves omega at zero, so the loop below then tests only the present weights
    // against G.
    const double omega = coef != 0.0 ? ps->growth_weight[k] / coef : 0.0;
    // The negated comparison also rejects a NaN, here and in the loop.
    if (!(std::fabs(omega) <= G)) return false;
    for (std::int64_t p = rb; p < rb + ps->row_len[i]; ++p) {
        const std::int32_t c = ps->rw_col_ind[p];
        if (c == k || ps->col_len[c] <= 0) continue;
        if (!(std::fabs(omega * ps->rw_val[p]) + ps->growth_weight[c] <= G)) return false;
    }
    return true;
}

// Candidate columns of one pass in bucket order, into w->buckets; returns
// their count.
std::int32_t candidate_cols(presolve_state* ps, agg_work* w, const agg_settings& st, std::int32_t mode,
                            detclock* counter) {
    const std::int32_t m_use = st.m_use;
    std::uint64_t units = static_cast<std::uint64_t>(ps->orig_cols);
    // Stale rows are brought up to date before the pass; those that go stale during it are
    // refreshed where the phase reads them.
    for (std::int32_t r = 0; r < m_use; ++r)
        if (w->row_stale[r] && ps->row_len[r] > 0) {
            agg_refresh_row(ps, w, r, counter);
            w->row_stale[r] = 0;
        }
    std::fill(w->cand, w->cand + m_use + 1, 0);
    for (std::int32_t k = 0; k < st.n_use; ++k) {
        // merge_ind serves here as the bucket number of each column. This start value lies beyond
        // the buckets, so a column skipped below is not listed.
        w->merge_ind[k] = ps->orig_rows + 1;
        const std::int32_t len = ps->col_len[k];
        if (len < 1 || len > 3) continue;
        // One more than any row can hold: if no usable row lowers it, the test below drops the
        // column.
        std::int64_t mu = static_cast<std::int64_t>(ps->orig_cols) + 1;
        for (std::int64_t p = ps->col_beg[k]; p < ps->col_beg[k] + len; ++p) {
            const std::int32_t i = ps->row_ind[p];
            if (i < 0 || ps->row_len[i] <= 0) continue;
            if (ps->sense[i] == 'E') mu = std::min<std::int64_t>(mu, ps->row_len[i]);
            else if (mode == 1 && len <= 2) mu = std::min<std::int64_t>(mu, ps->row_len[i] + 1);
        }
        units += 4 * static_cast<std::uint64_t>(len);
        // The net growth in entries, estimated from the shortest usable row: a column of 3 and a
        // row of 6 give 1 * 4 - 2 = 2. It equals the formula applied later to the chosen row.
        if (mu > ps->orig_cols || static_cast<double>((len - 2) * (mu - 2) - 2) >= st.fill_max) continue;
        std::int64_t bucket = 0;
        if (mu == 1 || len == 1) bucket = 0;
        else if (mu == 2 || len == 2) bucket = 1;
        else bucket = mu > m_use ? m_use - 1 : mu - 1;
        bucket = std::min<std::int64_t>(bucket, m_use - 1);
        w->merge_ind[k] = static_cast<std::int32_t>(bucket);
        // Counted one place up, so that the running sums turn cand[b] into the start of bucket b.
        ++w->cand[bucket + 1];
    }
    for (std::int32_t b = 1; b <= m_use; ++b) w->cand[b] += w->cand[b - 1];
    // Filling moves cand[b] from the start to the end of bucket b, which is why the last bucket's
    // entry is the total. With bucket sizes 2, 0, 1 the starts 0, 2, 2 become 2, 2, 3. Within a
    // bucket, columns keep ascending index.
    for (std::int32_t k = 0; k < st.n_use; ++k)
        if (w->merge_ind[k] < m_use) w->buckets[w->cand[w->merge_ind[k]]++] = k;
    clk_charge(counter, units);
    return m_use > 0 ? w->cand[m_use - 1] : 0;
}

}  // namespace

// Repeats passes over freshly bucketed candidates until one makes no substitution. A nonzero
// status from the progress report or from a substitution ends the phase at once and is returned.
int agg_column_phase(zlmenv* env, zlmlp* lp, agg_work* w, void* progress, std::int32_t mode) {
    presolve_state* ps = lp->presolve;
    const agg_settings st = agg_read_settings(ps);
    if (st.m_use <= 0 || ps->q_beg != nullptr || ps->q_diag != nullptr) return 0;
    detclock* counter = pre_counter(env);
    const double t = st.pivot_tol;
    const double G = st.growth_max;
    for (;;) {
        const std::int32_t ncand = candidate_cols(ps, w, st, mode, counter);
        std::int64_t made = 0;
        for (std::int32_t at = 0; at < ncand; ++at) {
            if (at % 200 == 0) {
                if (int rc = agg_report_progress(env, lp, progress); rc != 0) return rc;
            }
            const std::int32_t k = w->buckets[at];
            // Read again because earlier substitutions of this pass may have changed the column
            // since it was bucketed.
            const std::int32_t len = ps->col_len[k];
            if (len < 1 || len > 3) continue;
            if (ps->col_aux != nullptr && (ps->col_aux[k] & 0x49249) != 0) continue;
            if (!(ps->ub[k] - ps->lb[k] > 1e-10)) continue;
            const double lk = ps->lb[k], uk = ps->ub[k];
            // Bounds implied by the rows of k.
            witness_list lower, upper;
            lower.best = -kPreInf;
            upper.best = kPreInf;
            double M = 0.0;
            bool busy = false;
            const std::int64_t cb = ps->col_beg[k];
            for (std::int64_t p = cb; p < cb + len; ++p) {
                const std::int32_t i = ps->row_ind[p];
                if (i < 0 || ps->row_len[i] <= 0) continue;
                if (w->merge_count[i] >= 1000) {
                    busy = true;
                    break;
                }
                const double v = ps->mat_val[p];
                // The largest magnitude in the column, against which the pivot is measured; it
                // includes coefficients too small to give a bound below.
                M = std::max(M, std::fabs(v));
                if (w->row_stale[i]) {
                    agg_refresh_row(ps, w, i, counter);
                    w->row_stale[i] = 0;
                }
                if (std::fabs(v) <= 1e-6) continue;
                const char s = ps->sense[i];
                // With one infinite contribution a bound follows only if that contribution is k's
                // own; with two or more, none does.
                if ((s == 'L' || s == 'E') && ps->act_min_inf[i] <= 1) {
                    const double R = ps->rhs[i] - ps->act_min[i];
                    const std::int32_t ninf = ps->act_min_inf[i];
                    if (v > 0) {
                        // The minimum activity includes v * lk, so adding lk takes k's own share
                        // out again. For 2x + y <= 10 with x >= 1 and y >= 0, the activity is 2, R
                        // is 8, and 8 / 2 + 1 = 5 bounds x.
                        if (ninf == 0) offer(&upper, i, R / v + lk, false);
                        else if (lk <= -kPreInf) offer(&upper, i, R / v, false);
                    } else {
                        // A negative coefficient reaches its minimum at uk, and the division turns
                        // the inequality round. For -x + y <= -3 with x <= 10 and y >= 0, R is 7
                        // and 7 / -1 + 10 = 3 is a lower bound.
                        if (ninf == 0) offer(&lower, i, R / v + uk, true);
                        else if (uk >= kPreInf) offer(&lower, i, R / v, true);
                    }
                }
                // The mirror case: the row must reach its right side from below, so the maximum
                // activity decides, and the coefficient signs swap roles.
                if ((s == 'G' || s == 'E') && ps->act_max_inf[i] <= 1) {
                    const double R = ps->rhs[i] - ps->act_max[i];
                    const std::int32_t ninf = ps->act_max_inf[i];
                    if (v < 0) {
                        if (ninf == 0) offer(&upper, i, R / v + lk, false);
                        else if (lk <= -kPreInf) offer(&upper, i, R / v, false);
                    } else {
                        if (ninf == 0) offer(&lower, i, R / v + uk, true);
                        else if (uk >= kPreInf) offer(&lower, i, R / v, true);
                    }
                }
            }
            clk_charge(counter, 4 * static_cast<std::uint64_t>(len));
            if (busy) continue;
            // Implied bounds rounded onto the column's value lattice (the
            // integers for an integer column, a coarser grid where the MIP
            // presolve found one; nothing for a continuous column).
            mpre_lattice_round_bounds(ps->col_lattice, k, &lower.best, &upper.best, std::max(1e-5, ps->int_tol));
            // Each finite bound of k must be implied by a row, to within 1e-8, because the
            // substitution drops it; an infinite bound needs no proof.
            if (!((lk <= -kPreInf || lk < lower.best + 1e-8) && (uk >= kPreInf || upper.best - 1e-8 < uk))) continue;
            // The row to substitute through.
            std::int32_t r = -1, rk = 0;
            std::int64_t lambda = 0;
            double a = 0.0;
            for (std::int64_t p = cb; p < cb + len; ++p) {
                const std::int32_t i = ps->row_ind[p];
                if (i < 0 || ps->row_len[i] <= 0) continue;
                if (w->row_block != nullptr && w->row_block[i] < 0) continue;
                // Counted before the m_use test, since a row that may not be chosen still receives
                // fill-in.
                ++rk;
                if (i >= st.m_use) continue;
                std::int64_t l = 0;
                if (ps->sense[i] == 'E') l = ps->row_len[i];
                else if (mode == 1 && len <= 2 && is_continuous(ps, k)) l = static_cast<std::int64_t>(ps->row_len[i]) + 1;
                else continue;
                const double v = ps->mat_val[p];
                if (!(std::fabs(v) > t * M - 1e-10)) continue;
                // The shortest row wins, and on equal length the larger pivot.
                if (r < 0 || l < lambda || (l == lambda && std::fabs(v) > std::fabs(a))) {
                    r = i;
                    lambda = l;
                    a = v;
                }
            }
            if (r < 0) continue;
            // At most (rk - 1) * (lambda - 1) entries are created, while the column and row give
            // up rk + lambda - 1. For rk = 3 and lambda = 4 that is 6 - 6 = 0.
            if (static_cast<double>((rk - 1) * (lambda - 1) - rk - lambda + 1) > st.fill_max) continue;
            if (ps->is_mip && !is_continuous(ps, k) && !agg_row_integral_for_column(ps, r, k, a, ps->rhs[r])) continue;
            if (ps->growth_weight != nullptr) {
                const double wk = ps->growth_weight[k] / a;
                bool ok = std::fabs(wk) <= G;
                const std::int64_t rb = ps->row_beg[r];
                for (std::int64_t p = rb; ok && p < rb + ps->row_len[r]; ++p)
                    ok = std::fabs(ps->rw_val[p] * wk) + ps->growth_weight[ps->rw_col_ind[p]] <= G;
                // The rows that prove k's bounds must pass the growth test too, not just the pivot
                // row.
                for (std::int32_t x = 0; ok && x < lower.count; ++x)
                    if (std::fabs(lower.bound[x] - lower.best) <= 1e-8) ok = witness_growth_ok(ps, lower.rows[x], k, G);
                for (std::int32_t x = 0; ok && x < upper.count; ++x)
                    if (std::fabs(upper.bound[x] - upper.best) <= 1e-8) ok = witness_growth_ok(ps, upper.rows[x], k, G);
                clk_charge(counter, 3 * static_cast<std::uint64_t>(ps->row_len[r]));
                if (!ok) continue;
            }
            if (!agg_substitution_precise(ps, r, k, a, -1, 0.0, 0.0)) continue;
            // Column k loses its bounds: the summaries of its rows no longer
            // hold until recomputed.
            for (std::int64_t p = ps->col_beg[k]; p < ps->col_beg[k] + len; ++p) {
                const std::int32_t i = ps->row_ind[p];
                if (i < 0) continue;
                // Adding 2 lifts both counts past the limit of 1 used above, so no bound can be
                // drawn from the old sums. This comes before agg_carry_out, which changes the
                // column's entries and may move the arrays.
                ps->act_min_inf[i] += 2;
                ps->act_max_inf[i] += 2;
                w->row_stale[i] += 1;
            }
            if (int rc = agg_carry_out(env, ps, w, r, k, a); rc != 0) return rc;
            ++made;
        }
        if (int rc = agg_report_progress(env, lp, progress); rc != 0) return rc;
        clk_charge(counter, 8 * static_cast<std::uint64_t>(ncand));
        if (made == 0) break;
    }
    return 0;
}

}  // namespace zelmo
