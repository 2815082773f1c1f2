// The integer bound steps of the inner presolve rounds: column bounds
// derived from rows whose activity has at most one infinite term (repeated
// on the rows that produced a change), the rounding of bounds onto each
// column's value lattice, and the closing step that reports crossed bounds
// and fixes columns whose bounds have met.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/driver.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

// At most this many rounds; later rounds visit only the rows that changed a
// bound in the round before.
constexpr int kStrengthenRounds = 10;
// A coefficient this small derives nothing: its bound would be noise.
constexpr double kMinCoef = 1e-9;

// The rows or columns of the current work list when queue mode is on and it
// holds fewer than all; otherwise false (visit everything).
bool queued(const presolve_state* ps, bool rows, const std::int32_t** list, std::int32_t* count) {
    if (ps->queue_mode == 0) return false;
    const bool round = ps->queue_mode == 1;
    if (rows) {
        *list = round ? ps->row_round_list : ps->row_pend_list;
        *count = round ? ps->row_round_start : ps->row_pend_start;
        return *count < ps->orig_rows;
    }
    *list = round ? ps->col_round_list : ps->col_pend_list;
    *count = round ? ps->col_round_start : ps->col_pend_start;
    return *count < ps->orig_cols;
}

void print_bound_infeasibility(zlmenv* env, const presolve_state* ps, std::int32_t j) {
    if (!pre_messages_on(env, ps) || j >= ps->user_cols) return;
    char buf[kNameScratchSize];
    chan_print(env, env->channel[kChanResults], "Bound infeasibility column '%.255s'.\n",
               str_col_name(ps->col_names, ps->orig_cols, j, buf));
}

// One side of row r: tightens the columns that side bounds. o is +1 for the
// 'L' side, -1 for the 'G' side.
int strengthen_side(zlmenv* env, presolve_state* ps, std::int32_t r, int o, std::int64_t* changes, bool* changed,
                    std::uint64_t* units) {
    const std::int32_t n = o > 0 ? ps->act_min_inf[r] : ps->act_max_inf[r];
    const double slack = o > 0 ? ps->rhs[r] - ps->act_min[r] : ps->act_max[r] - ps->rhs[r];
    const bool single = n == 1;
    if (n > 1) return 0;
    if (single && (o > 0 ? ps->rhs[r] >= kPreInf : ps->rhs[r] <= -kPreInf)) return 0;
    if (!single && slack <= 1e-10) return 0;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t c = ps->rw_col_ind[p];
        if (ps->col_len[c] <= 0) continue;
        *units += 2;
        const double m = o * ps->rw_val[p];
        const double l = ps->lb[c], u = ps->ub[c];
        // With one infinite term only the column carrying it can be bounded:
        // every other column's bound would need the infinite one.
        if (single && ((m > 0 && l > -kPreInf) || (m < 0 && u < kPreInf))) continue;
        const std::int64_t before = *changes;
        // Two rows of an infeasible set can push each other's columns a
        // quarter further every round: past the integer limit the bound is
        // left, so the relaxation keeps the proof (a feasible problem whose
        // integer must lie there is refused at its branching all the same).
        const bool integer = ps->ctype != nullptr && ps->ctype[c] != 'C';
        int rc = 0;
        if (m > kMinCoef) {
            const double nu = l <= -kPreInf ? slack / m : l + slack / m;
            if (!(integer && nu < -kMipIntegerLimit)) rc = pre_tighten_column_bounds(env, ps, c, r, 0, changes, l, nu);
        } else if (m < -kMinCoef) {
            const double nl = u >= kPreInf ? slack / m : u + slack / m;
            if (!(integer && nl > kMipIntegerLimit)) rc = pre_tighten_column_bounds(env, ps, c, r, 0, changes, nl, u);
        }
        if (rc != 0) return rc;
        if (*changes > before) *changed = true;
        if (single) break;
    }
    return 0;
}

}  // namespace

int mpre_fix_closed_columns(zlmenv* env, presolve_state* ps, detclock* ticks) {
    const std::int32_t* list = nullptr;
    std::int32_t count = ps->orig_cols;
    const bool listed = queued(ps, false, &list, &count);
    if (!listed) count = ps->orig_cols;
    int rc = 0;
    std::int32_t k = 0;
    for (; k < count && rc == 0; ++k) {
        const std::int32_t j = listed ? list[k] : k;
        if (ps->col_len[j] <= 0) continue;
        const double l = ps->lb[j], u = ps->ub[j];
        if (l - u > ps->feas_tol) {
            print_bound_infeasibility(env, ps, j);
            rc = ZLMERR_PRESLV_INF;
            break;
        }
        const double w = u - l;
        if (w >= 1e-10) continue;
        // A width that a large coefficient turns into a move of 1e-10 or
        // more in a row is no fixing, however narrow: fixed at its lower
        // bound, the column leaves that move in the row's right-hand side,
        // and a bound the row later gives a column with a tiny entry carries
        // it times 1/entry (a width of 6e-14 under 3e6, then an entry of
        // 1e-7, moved a bound by 1.2 and cut off the optimum). Narrower
        // moves, and crossings within the tolerance, fix the column at its
        // lower bound.
        if (w * pre_column_max_coef(ps, j, ticks) >= 1e-10) continue;
        rc = pre_fix_column(env, ps, j, l);
        if (rc == 0) rc = pre_fix_column_at_bound(env, ps, j, 0);
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(k));
    return rc;
}

int mpre_bound_strengthen(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    presolve_state* ps = lp->presolve;
    detclock* ticks = pre_counter(env);
    const std::int32_t m = ps->orig_rows;
    // The rows of the next round are written over the list being read, never
    // ahead of the read position.
    env_array<std::int32_t> scratch(env, m);
    if (scratch.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t* rec = scratch.p;
    const std::int32_t* list = nullptr;
    std::int32_t count = 0;
    const bool listed = queued(ps, true, &list, &count);
    if (listed) std::copy(list, list + count, rec);
    else {
        count = m;
        for (std::int32_t i = 0; i < m; ++i) rec[i] = i;
    }
    std::int64_t changes = 0;
    std::uint64_t units = 0;
    int rc = 0;
    for (int round = 0; round < kStrengthenRounds && count > 0 && rc == 0; ++round) {
        std::int32_t next = 0;
        units += 4;
        for (std::int32_t k = 0; k < count && rc == 0; ++k) {
            const std::int32_t r = rec[k];
            units += 4;
            if (ps->row_len[r] <= 0) continue;
            const char s = ps->sense[r];
            if (!((ps->act_max_inf[r] <= 1 && s != 'L') || (ps->act_min_inf[r] <= 1 && s != 'G'))) continue;
            double lo = 0.0, hi = 0.0;
            for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
                const std::int32_t j = ps->rw_col_ind[p];
                if (ps->col_len[j] <= 0) continue;
                const double a = ps->rw_val[p], l = ps->lb[j], u = ps->ub[j];
                const double wl = l > -kPreInf ? mpre_widen_lower(l) : 0.0;
                const double wu = u < kPreInf ? mpre_widen_upper(u) : 0.0;
                if (a > 0) hi += a * wu, lo += a * wl;
                else hi += a * wl, lo += a * wu;
                units += 3;
            }
            ps->act_max[r] = hi;
            ps->act_min[r] = lo;
            bool changed = false;
            if (s != 'G') rc = strengthen_side(env, ps, r, +1, &changes, &changed, &units);
            if (rc == 0 && s != 'L') rc = strengthen_side(env, ps, r, -1, &changes, &changed, &units);
            if (changed && (next == 0 || rec[next - 1] != r)) rec[next++] = r;
        }
        count = next;
    }
    clk_charge(ticks, units);
    if (rc != 0) return rc;
    ps->bound_changes += changes;
    if (int p = pre_report_progress(env, lp, timer); p != 0) return p;
    return changes > 0 ? mpre_fix_closed_columns(env, ps, ticks) : 0;
}

int mpre_round_bounds_to_lattice(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    presolve_state* ps = lp->presolve;
    detclock* ticks = pre_counter(env);
    const double tol = std::max(1e-5, ps->int_tol);
    const std::int32_t* list = nullptr;
    std::int32_t count = 0;
    const bool listed = queued(ps, false, &list, &count);
    if (!listed) count = ps->orig_cols;
    std::int64_t changes = 0;
    int rc = 0;
    std::int32_t k = 0;
    for (; k < count && rc == 0; ++k) {
        const std::int32_t j = listed ? list[k] : k;
        if (ps->col_len[j] <= 0) continue;
        double lo = ps->lb[j], up = ps->ub[j];
        const double step = ps->col_lattice != nullptr ? mpre_lattice_step(ps->col_lattice, j) : 0.0;
        if (step > 0) {
            const double off = mpre_lattice_offset(ps->col_lattice, j);
            if (std::fabs(lo) < kPreInf) lo = std::ceil((lo - off) / step - tol) * step + off;
            if (std::fabs(up) < kPreInf) up = std::floor((up - off) / step + tol) * step + off;
        }
        // Also with no lattice: the tightening applies its own integer rounding.
        rc = pre_tighten_column_bounds(env, ps, j, -1, 0, &changes, lo, up);
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(k));
    if (rc != 0) return rc;
    ps->bound_changes += changes;
    if (int p = pre_report_progress(env, lp, timer); p != 0) return p;
    return changes > 0 ? mpre_fix_closed_columns(env, ps, ticks) : 0;
}

}  // namespace zelmo
