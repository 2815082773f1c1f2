// The two probes of a binary j together: a bound that both values imply
// holds for good (the weaker of the two), and a column that one value
// drives to its upper bound and the other to its lower bound is an affine
// function of j, recorded as a link.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/core_presolve.hpp"
#include "mip/presolve/links/probe_links.hpp"
#include "mip/probing/probing.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr double kSame = 1e-10;

// Whether the value v a probe drove column c to is its bound b: within
// kSame, and so near that no row of the column moves by more than the
// feasibility tolerance between the two, nor asks any other column of the
// row to move by more than that tolerance to make up the difference.
// Through entries of 2e6 and 2e9 (kinds 2089/237) a probe's 2.0000001e-6
// was read as the lower bound 1.999968e-6, 3.2e-11 away: the link it made
// held the column there at the binary's 0, c3 and c5 moved by 0.064 and
// 6.4e-5, and the draw's optimum -6.00003 was cut off (presolved searches
// at the tight tolerance called it infeasible, and at the caller's ended at
// -5.000032). Through an entry of 2e6 beside one of 1e-7 (kinds 3055/263)
// the probe's range [1.4999999875e-6, 1.5000002e-6] of x4 was read as its
// lower bound: its row moved by only 4.25e-7, but that was the whole range
// of x3's share of the row (1e-7 over [2, 6]); the link held x3 at 1.75,
// below what another row allows, and the draw was called infeasible. The
// column's entries are read only for a value within kSame.
bool at_bound(const presolve_state* ps, std::int32_t c, double v, double b) {
    const double d = std::fabs(v - b);
    if (!(d <= kSame)) return false;
    if (d == 0.0) return true;
    for (std::int64_t p = ps->col_beg[c]; p < ps->col_end[c]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        if (ps->row_len[r] < 0) continue;
        double room = ps->feas_tol;
        for (std::int64_t q = ps->row_beg[r]; q < ps->row_end[r]; ++q) {
            const std::int32_t k = ps->rw_col_ind[q];
            if (k != c && ps->col_len[k] >= 0 && ps->rw_val[q] != 0.0)
                room = std::min(room, ps->feas_tol * std::fabs(ps->rw_val[q]));
        }
        if (d * std::fabs(ps->mat_val[p]) > room) return false;
    }
    return true;
}

// Positions of the columns of log z in map; -1 for the columns of log a.
void map_logs(const probe_undo_log* a, const probe_undo_log* z, std::int32_t* map) {
    for (std::int32_t q = 0; q < a->restored; ++q) map[a->index[q]] = -1;
    for (std::int32_t q = 0; q < z->restored; ++q) map[z->index[q]] = q;
}

void unmap_logs(const probe_undo_log* a, const probe_undo_log* z, std::int32_t* map) {
    for (std::int32_t q = 0; q < a->restored; ++q) map[a->index[q]] = -1;
    for (std::int32_t q = 0; q < z->restored; ++q) map[z->index[q]] = -1;
}

void refresh_marked_rows(presolve_state* ps, std::int32_t c, const std::int32_t* row_marks, double* work,
                         detclock* ticks) {
    for (std::int64_t p = ps->col_beg[c]; p < ps->col_end[c]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        if (row_marks[r] == 0 || ps->row_len[r] < 0) continue;
        mpre_refresh_probe_row(ps, r, ticks);
        *work += ps->row_len[r];
    }
}

int fix_at(zlmenv* env, presolve_state* ps, std::int32_t c, int upper) {
    const double x = upper ? ps->ub[c] : ps->lb[c];
    if (int rc = pre_fix_column(env, ps, c, x); rc != 0) return rc;
    const int rc = pre_fix_column_at_bound(env, ps, c, upper ? 1 : 0);
    // The removed column shows its value in both bounds.
    ps->lb[c] = ps->ub[c] = x;
    return rc;
}

// Bounds of one kind that both probes reached become lasting.
int agree(zlmenv* env, presolve_state* ps, std::int32_t j, const probe_undo_log* a, const probe_undo_log* z,
          bool lower, const std::int32_t* row_marks, std::int32_t* map, double* work, detclock* ticks) {
    map_logs(a, z, map);
    int rc = 0;
    for (std::int32_t q = 0; q < a->restored && rc == 0; ++q) {
        const std::int32_t c = a->index[q];
        if (c == j || map[c] < 0 || ps->col_len[c] <= 0) continue;
        const double va = a->saved[q], vz = z->saved[map[c]];
        const bool binary = ps->ctype != nullptr && ps->ctype[c] == 'B';
        if (lower) {
            const double l = std::min(va, vz);
            if (binary || at_bound(ps, c, l, ps->ub[c])) rc = fix_at(env, ps, c, 1);
            else if (l > ps->lb[c]) rc = pre_tighten_column_bounds(env, ps, c, -1, 0, &ps->bound_changes, l, kPreInf);
        } else {
            const double u = std::max(va, vz);
            if (binary || at_bound(ps, c, u, ps->lb[c])) rc = fix_at(env, ps, c, 0);
            else if (u < ps->ub[c]) rc = pre_tighten_column_bounds(env, ps, c, -1, 0, &ps->bound_changes, -kPreInf, u);
        }
        if (rc == 0) refresh_marked_rows(ps, c, row_marks, work, ticks);
        *work += 1;
    }
    unmap_logs(a, z, map);
    return rc;
}

// Columns at ub under one value and at lb under the other: c = hi + (lo -
// hi) x_j, where hi is the bound reached at j = 0.
void link_opposite(zlmenv* env, presolve_state* ps, std::int32_t j, const probe_undo_log* at_one,
                   const probe_undo_log* at_zero, bool lower_at_zero, std::int32_t* map) {
    map_logs(at_one, at_zero, map);
    for (std::int32_t q = 0; q < at_one->restored; ++q) {
        const std::int32_t c = at_one->index[q];
        if (c == j || map[c] < 0 || ps->col_len[c] <= 0) continue;
        const double lb = ps->lb[c], ub = ps->ub[c];
        if (!(ub - lb > kSame)) continue;
        const double one = at_one->saved[q], zero = at_zero->saved[map[c]];
        if (lower_at_zero) {
            // Zero-probe raised lb to ub, one-probe lowered ub to lb.
            if (at_bound(ps, c, zero, ub) && at_bound(ps, c, one, lb))
                impl_merge_link(env, ps->link_forest, ps->ctype, c, j, ps->lb, lb - ub, ub, ps->ub, nullptr, nullptr);
        } else if (at_bound(ps, c, one, ub) && at_bound(ps, c, zero, lb)) {
            impl_merge_link(env, ps->link_forest, ps->ctype, c, j, ps->lb, ub - lb, lb, ps->ub, nullptr, nullptr);
        }
    }
    unmap_logs(at_one, at_zero, map);
}

}  // namespace

int mpre_probe_combine(zlmenv* env, presolve_state* ps, std::int32_t j, probe_undo_log* lb_logs,
                       probe_undo_log* ub_logs, const std::int32_t* row_marks, std::int32_t* map, double* work) {
    detclock* ticks = pre_counter(env);
    const bool root = ps->link_forest != nullptr && j < ps->link_forest->ncols && ps->link_forest->parent[j] < 0;
    if (int rc = agree(env, ps, j, &lb_logs[1], &lb_logs[0], true, row_marks, map, work, ticks); rc != 0) return rc;
    if (root) link_opposite(env, ps, j, &ub_logs[1], &lb_logs[0], true, map);
    if (int rc = agree(env, ps, j, &ub_logs[1], &ub_logs[0], false, row_marks, map, work, ticks); rc != 0) return rc;
    if (root && ps->link_forest->parent[j] < 0) link_opposite(env, ps, j, &lb_logs[1], &ub_logs[0], false, map);
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(lb_logs[0].restored + lb_logs[1].restored +
                                                      ub_logs[0].restored + ub_logs[1].restored));
    return 0;
}

}  // namespace zelmo
