// Bounds implied by packing rows. A row is a packing row when moving any
// one of its columns from one bound to the other uses up all of its slack:
// in every feasible point the fractions by which its columns have left
// their base bounds then add up to at most one. Another row sharing several
// columns with a packing row sees those columns change its activity by no
// more than the largest single move among them. With these tighter activity
// bounds the pass removes redundant rows, proves infeasibility, makes rows
// that are tight at a side equalities and holds the columns that cannot
// move, tightens bounds and reduces binary coefficients.
//
// The packing rows are found anew before every sweep: a bound narrowed by
// the sweep before can leave a row's slack larger than one column's range,
// and the row would no longer limit the fractions.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/presolve_rounds.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "presolve/driver.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/presolve.hpp"
#include "presolve/setup_hooks.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

constexpr int kMaxSweeps = 10;

struct group {
    std::int32_t q;      // packing row
    std::int32_t first;  // members in member_pos[first .. last)
    std::int32_t last;
    double base_sum;  // D
    double dmin;
    double dmax;
};

struct ib_pass {
    zlmenv* env;
    zlmlp* lp;
    presolve_state* ps;
    detclock* ticks;
    int first_call;
    std::int32_t m, n, rows_used;  // rows at or past rows_used are never used
    double t, g;
    // Per row.
    env_array<std::int8_t> side;
    env_array<std::int32_t> count;  // shared columns with the examined row
    env_array<std::uint8_t> next_mark;
    env_array<std::int32_t> next_rows, rows;
    // Per column.
    env_array<std::int64_t> pk_beg;
    env_array<std::int32_t> pk_rows;  // packing rows of each column
    env_array<double> wl, wu;         // working bounds
    env_array<std::uint8_t> touched;
    env_array<std::int32_t> touched_list;
    env_array<std::int32_t> in_p;  // position in the examined row, -1 none, -2 grouped
    // Per examined row.
    env_array<std::int32_t> found;  // packing rows in order of discovery
    env_array<group> groups;
    env_array<std::int64_t> member_pos;  // entry positions in the examined row
    env_array<double> member_move;
    env_array<std::uint8_t> member_base_upper;
    std::int32_t n_touched = 0;
    std::int64_t bound_pending = 0, coef_pending = 0;
    std::uint64_t units = 0;

    ib_pass(zlmenv* e, zlmlp* l, std::int32_t mm, std::int32_t nn, std::int64_t nnz)
        : env(e), lp(l), ps(l->presolve), ticks(pre_counter(e)), first_call(0), m(mm), n(nn), rows_used(mm), t(0),
          g(0), side(e, mm), count(e, mm), next_mark(e, mm), next_rows(e, mm), rows(e, mm), pk_beg(e, nn + 1),
          pk_rows(e, nnz), wl(e, nn), wu(e, nn), touched(e, nn), touched_list(e, nn), in_p(e, nn), found(e, mm),
          groups(e, nn), member_pos(e, nn), member_move(e, nn), member_base_upper(e, nn) {}
    bool ok() const {
        return side.p && count.p && next_mark.p && next_rows.p && rows.p && pk_beg.p && pk_rows.p && wl.p && wu.p &&
               touched.p && touched_list.p && in_p.p && found.p && groups.p && member_pos.p && member_move.p &&
               member_base_upper.p;
    }
};

inline bool active_row(const presolve_state* ps, std::int32_t i) { return ps->row_len[i] > 0; }

// Side of row i as a packing row: +1, -1 or 0.
int packing_side(const presolve_state* ps, std::int32_t i, std::uint64_t* units) {
    if (!active_row(ps, i) || ps->act_min_inf[i] != 0 || ps->act_max_inf[i] != 0) return 0;
    const char s = ps->sense[i];
    if (s != 'L' && s != 'G' && s != 'E') return 0;
    if (ps->row_len[i] < (s == 'E' ? 3 : 2)) return 0;
    const double rhs = ps->rhs[i], lo = ps->act_min[i], hi = ps->act_max[i];
    auto all = [&](auto test) {
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (ps->col_len[j] <= 0) continue;
            *units += 5;
            if (!test((ps->ub[j] - ps->lb[j]) * std::fabs(ps->rw_val[p]))) return false;
        }
        return true;
    };
    if ((s == 'L' || s == 'E') && rhs - lo >= 1e-6 && all([&](double range) { return range + lo > rhs - 1e-10; }))
        return 1;
    if ((s == 'G' || s == 'E') && hi - rhs >= 1e-6 && all([&](double range) { return hi - range < rhs + 1e-10; }))
        return -1;
    return 0;
}

// Whether row i lists an active column more than once. The linearised
// general constraints can leave such rows (a min or max whose result is
// also one of its operands); the group moves below take one entry as the
// column's whole coefficient, so those rows are left alone. Marks in
// in_p, which is -1 everywhere between rows and comes back so.
bool repeats_column(const presolve_state* ps, std::int32_t i, std::int32_t* in_p, std::uint64_t* units) {
    bool repeated = false;
    for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        if (in_p[j] != -1) repeated = true;
        in_p[j] = -3;
    }
    for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) in_p[ps->rw_col_ind[p]] = -1;
    *units += 2 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
    return repeated;
}

// Finds the packing rows and lists them per column. False when there is
// none.
bool find_packing_rows(ib_pass& w) {
    presolve_state* ps = w.ps;
    std::fill(w.pk_beg.p, w.pk_beg.p + w.n + 1, 0);
    bool any = false;
    for (std::int32_t i = 0; i < w.rows_used; ++i) {
        w.side[i] = static_cast<std::int8_t>(packing_side(ps, i, &w.units));
        if (w.side[i] != 0 && repeats_column(ps, i, w.in_p.p, &w.units)) w.side[i] = 0;
        if (w.side[i] == 0) continue;
        any = true;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
            if (ps->col_len[ps->rw_col_ind[p]] > 0) ++w.pk_beg[ps->rw_col_ind[p] + 1];
    }
    for (std::int32_t i = w.rows_used; i < w.m; ++i) w.side[i] = 0;
    if (!any) return false;
    for (std::int32_t j = 0; j < w.n; ++j) w.pk_beg[j + 1] += w.pk_beg[j];
    // Fill with a moving start per column, then shift the starts back.
    for (std::int32_t i = 0; i < w.rows_used; ++i) {
        if (w.side[i] == 0) continue;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (ps->col_len[j] > 0) w.pk_rows[w.pk_beg[j]++] = i;
            w.units += 2;
        }
    }
    for (std::int32_t j = w.n; j > 0; --j) w.pk_beg[j] = w.pk_beg[j - 1];
    w.pk_beg[0] = 0;
    return true;
}

void hold_at_base(ib_pass& w, std::int32_t j, bool base_upper) {
    if (base_upper) {
        if (w.wl[j] < w.ps->ub[j]) {
            w.wl[j] = w.ps->ub[j];
            ++w.bound_pending;
        }
    } else if (w.wu[j] > w.ps->lb[j]) {
        w.wu[j] = w.ps->lb[j];
        ++w.bound_pending;
    }
    if (!w.touched[j]) {
        w.touched[j] = 1;
        w.touched_list[w.n_touched++] = j;
    }
}

void narrow(ib_pass& w, std::int32_t j, double l, double u) {
    w.wl[j] = std::max(w.wl[j], l);
    w.wu[j] = std::min(w.wu[j], u);
    ++w.bound_pending;
    if (!w.touched[j]) {
        w.touched[j] = 1;
        w.touched_list[w.n_touched++] = j;
    }
}

void print_row_infeasible(ib_pass& w, std::int32_t r) {
    if (!pre_messages_on(w.env, w.ps) || !lp_is_valid(w.lp) || r >= w.lp->data->nrows) return;
    chan_print(w.env, w.env->channel[kChanResults], "Implied bounds make row '%.255s' infeasible.\n",
               str_row_name(w.env, w.ps->row_names, w.ps->orig_rows, r));
}

// Groups the columns of row r by packing rows; returns the number of
// groups, 0 for a row that lists a column twice. in_p marks r's columns by
// entry position (-2 once grouped). Each group takes at least one column,
// so there are never more groups than columns.
std::int32_t build_groups(ib_pass& w, std::int32_t r) {
    presolve_state* ps = w.ps;
    std::int32_t n_found = 0;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        if (w.in_p[j] >= 0) {
            // A repeated column counts its packing rows twice but joins a
            // group once: the counts would never fall and the groups run
            // past their array.
            for (std::int32_t k = 0; k < n_found; ++k) w.count[w.found[k]] = 0;
            return 0;
        }
        w.in_p[j] = static_cast<std::int32_t>(p - ps->row_beg[r]);
        for (std::int64_t k = w.pk_beg[j]; k < w.pk_beg[j + 1]; ++k) {
            const std::int32_t q = w.pk_rows[k];
            if (w.count[q]++ == 0) w.found[n_found++] = q;
        }
        w.units += 2 + 2 * static_cast<std::uint64_t>(w.pk_beg[j + 1] - w.pk_beg[j]);
    }
    std::int32_t n_groups = 0, n_members = 0;
    for (;;) {
        std::int32_t best = -1;
        for (std::int32_t k = 0; k < n_found; ++k)
            if (best < 0 || w.count[w.found[k]] > w.count[best]) best = w.found[k];
        w.units += static_cast<std::uint64_t>(n_found);
        if (best < 0 || w.count[best] < 2) break;
        group& gr = w.groups[n_groups++];
        gr = {best, n_members, n_members, 0.0, 0.0, 0.0};
        const double sd = w.side[best];
        for (std::int64_t p = ps->row_beg[best]; p < ps->row_end[best]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            w.units += 2;
            if (ps->col_len[j] <= 0 || w.in_p[j] < 0) continue;
            const std::int64_t at = ps->row_beg[r] + w.in_p[j];
            const double a = ps->rw_val[at];
            const bool base_upper = !(ps->rw_val[p] * sd > 0);
            const double base = base_upper ? ps->ub[j] : ps->lb[j];
            const double move = (base_upper ? ps->lb[j] - ps->ub[j] : ps->ub[j] - ps->lb[j]) * a;
            gr.base_sum += a * base;
            gr.dmin = std::min(gr.dmin, move);
            gr.dmax = std::max(gr.dmax, move);
            w.member_pos[n_members] = at;
            w.member_move[n_members] = move;
            w.member_base_upper[n_members] = base_upper ? 1 : 0;
            ++n_members;
            w.in_p[j] = -2;
            for (std::int64_t k = w.pk_beg[j]; k < w.pk_beg[j + 1]; ++k) --w.count[w.pk_rows[k]];
        }
        gr.last = n_members;
        if (gr.last == gr.first) {
            --n_groups;
            break;
        }
    }
    for (std::int32_t k = 0; k < n_found; ++k) w.count[w.found[k]] = 0;
    return n_groups;
}

void clear_marks(ib_pass& w, std::int32_t r) {
    for (std::int64_t p = w.ps->row_beg[r]; p < w.ps->row_end[r]; ++p) w.in_p[w.ps->rw_col_ind[p]] = -1;
}

// Tight row: every group takes its extreme move on the tight side.
void hold_tight(ib_pass& w, std::int32_t r, std::int32_t n_groups, bool lower) {
    presolve_state* ps = w.ps;
    for (std::int32_t k = 0; k < n_groups; ++k) {
        const group& gr = w.groups[k];
        const double extreme = lower ? gr.dmin : gr.dmax;
        for (std::int32_t m = gr.first; m < gr.last; ++m) {
            const std::int32_t j = ps->rw_col_ind[w.member_pos[m]];
            if (std::fabs(w.member_move[m] - extreme) > 1e-4) hold_at_base(w, j, w.member_base_upper[m] != 0);
        }
        if (std::fabs(extreme) <= 1e-4) continue;
        // The group uses the packing row's one move: the rest of it stays.
        const double sd = w.side[gr.q];
        for (std::int64_t p = ps->row_beg[gr.q]; p < ps->row_end[gr.q]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            const double c = ps->rw_val[p];
            if (ps->col_len[j] <= 0 || std::fabs(c) < 1e-4 || w.in_p[j] != -1) continue;
            hold_at_base(w, j, !(c * sd > 0));
        }
        w.units += 4 * static_cast<std::uint64_t>(ps->row_end[gr.q] - ps->row_beg[gr.q]);
    }
    if (ps->sense[r] != 'E') {
        ps->sense[r] = 'E';
        pre_queue_neighbors(ps, r, 0, 0, w.ticks);
    }
}

// Bound strengthening in one orientation o (+1 the row as <=, -1 as >=):
// w_o the smallest activity and b_o the right-hand side in that
// orientation. True when a working bound changed.
bool strengthen(ib_pass& w, std::int32_t r, std::int32_t n_groups, int o, double w_o, double b_o) {
    presolve_state* ps = w.ps;
    const double s = w.g + b_o - w_o;
    const std::int64_t before = w.bound_pending;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0 || w.in_p[j] == -2) continue;
        const double a = o * ps->rw_val[p];
        if (a > 1e-10 && (w.wu[j] - ps->lb[j]) * a > s) narrow(w, j, -kPreInf, ps->lb[j] + s / a);
        else if (a < -1e-10 && (w.wl[j] - ps->ub[j]) * a > s) narrow(w, j, ps->ub[j] + s / a, kPreInf);
    }
    for (std::int32_t k = 0; k < n_groups; ++k) {
        const group& gr = w.groups[k];
        const double smallest = o > 0 ? gr.dmin : -gr.dmax;
        for (std::int32_t m = gr.first; m < gr.last; ++m) {
            const std::int32_t j = ps->rw_col_ind[w.member_pos[m]];
            if (ps->ctype[j] != 'B' || !(o * w.member_move[m] - smallest > s)) continue;
            hold_at_base(w, j, w.member_base_upper[m] != 0);
        }
    }
    w.units += 4 * static_cast<std::uint64_t>(ps->row_end[r] - ps->row_beg[r]);
    return w.bound_pending != before;
}

// New coefficient v for entry p of row r; tiny ones leave the row.
void write_coef(ib_pass& w, std::int32_t r, std::int64_t p, double v, double drop_below) {
    presolve_state* ps = w.ps;
    const std::int32_t j = ps->rw_col_ind[p];
    if (std::fabs(v) < drop_below) v = 0.0;
    mpre_set_coef(ps, r, j, w.ticks, ps->rw_val[p], v);
    ps->rw_val[p] = v;
    // Counted with the sweep's changes instead.
    if (v != 0.0) --ps->coefs_changed;
    ++w.coef_pending;
}

// Coefficient reduction of binaries in orientation o with excess e = v_o -
// b_o. True when the row changed.
bool reduce_coefs(ib_pass& w, std::int32_t r, std::int32_t n_groups, int o, double e) {
    presolve_state* ps = w.ps;
    if (!(e > w.g)) return false;
    double norm = 0;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p)
        if (ps->col_len[ps->rw_col_ind[p]] > 0) norm += ps->rw_val[p] * ps->rw_val[p];
    const double drop_below = 1e-13 * std::min(std::max(0.01 * std::sqrt(norm), 1.0), 10000.0);
    bool changed = false;
    double b = o * ps->rhs[r];
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0 || w.in_p[j] == -2 || ps->ctype[j] != 'B' || !(w.wl[j] <= 0.5 && 0.5 <= w.wu[j]))
            continue;
        const double a = o * ps->rw_val[p];
        if (a > 1e-10 && a - e > w.g) {
            b -= a - e;
            write_coef(w, r, p, o * e, drop_below);
        } else if (a < -1e-10 && -a - e > w.g) {
            write_coef(w, r, p, -o * e, drop_below);
        } else {
            continue;
        }
        mpre_queue_pair(ps, r, j);
        changed = true;
    }
    for (std::int32_t k = 0; k < n_groups; ++k) {
        const group& gr = w.groups[k];
        const double dmax = o > 0 ? gr.dmax : -gr.dmin;
        const double d = dmax - e;
        if (!(d > w.g)) continue;
        bool binaries = true;
        for (std::int32_t m = gr.first; m < gr.last && binaries; ++m)
            binaries = ps->ctype[ps->rw_col_ind[w.member_pos[m]]] == 'B';
        if (!binaries) continue;
        b -= d;
        for (std::int32_t m = gr.first; m < gr.last; ++m) {
            const std::int64_t p = w.member_pos[m];
            const double a = o * ps->rw_val[p];
            // The base is the bound where the member contributes its part
            // of the base sum in this orientation.
            const bool base_one = w.member_base_upper[m] != 0;
            if (base_one) {
                write_coef(w, r, p, o * (a + d), drop_below);
                b += d;
            } else {
                write_coef(w, r, p, o * (a - d), drop_below);
            }
            mpre_queue_pair(ps, r, ps->rw_col_ind[p]);
        }
        changed = true;
    }
    if (changed) {
        ps->rhs[r] = o * b;
        mpre_compact_row(ps, r, w.ticks);
    }
    return changed;
}

// Examines row r; 0, 1117 or a status of the row removal. *changed when a
// bound or coefficient changed.
int examine_row(ib_pass& w, std::int32_t r, bool* changed) {
    presolve_state* ps = w.ps;
    *changed = false;
    w.units += 10;
    if (!active_row(ps, r) || w.side[r] != 0 || ps->row_len[r] < 2 ||
        (ps->act_min_inf[r] > 0 && ps->act_max_inf[r] > 0))
        return 0;
    const char sense = ps->sense[r];
    if (sense != 'L' && sense != 'G' && sense != 'E') return 0;
    const std::int32_t n_groups = build_groups(w, r);
    if (n_groups == 0) {
        clear_marks(w, r);
        return 0;
    }
    // A point holds each packing row only to the feasibility tolerance f,
    // and then its fractions add up to as much as 1 + f / S for the packing
    // row's slack S: a group may take its extreme move that much further.
    double lo = 0, hi = 0, lo_short = 0, hi_over = 0;
    for (std::int32_t k = 0; k < n_groups; ++k) {
        const group& gr = w.groups[k];
        lo += gr.base_sum + gr.dmin;
        hi += gr.base_sum + gr.dmax;
        const double slack = w.side[gr.q] > 0 ? ps->rhs[gr.q] - ps->act_min[gr.q] : ps->act_max[gr.q] - ps->rhs[gr.q];
        lo_short -= gr.dmin * ps->feas_tol / slack;
        hi_over += gr.dmax * ps->feas_tol / slack;
    }
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0 || w.in_p[j] == -2) continue;
        const double a = ps->rw_val[p], l = ps->lb[j], u = ps->ub[j];
        const double c_lo = a > 0 ? l : u, c_hi = a > 0 ? u : l;
        if (std::fabs(c_lo) < kPreInf) lo += a * c_lo;
        if (std::fabs(c_hi) < kPreInf) hi += a * c_hi;
    }
    const bool lo_ok = ps->act_min_inf[r] == 0, hi_ok = ps->act_max_inf[r] == 0;
    const double b = ps->rhs[r], g = w.g;
    int status = 0;
    bool infeasible = false, remove = false, tight_lower = false, tight_upper = false;
    // The row leaves only where it still holds to the tolerance at the
    // points that hold its packing rows only to theirs: dsbmip's
    // 1.55 x - 7.65 y >= 0 beside the packing row 1.5 x - 7.7 y >= 0 missed
    // by 1.03e-6 where the packing row missed by 1e-6.
    const double f = ps->feas_tol;
    if (sense == 'L') {
        if (hi_ok && hi < b + 1e-10 && hi + hi_over <= b + f + 1e-10) remove = true;
        else if (lo_ok && lo > b + g) infeasible = true;
        else if (lo_ok && lo > b - 1e-10) tight_lower = true;
    } else if (sense == 'G') {
        if (lo_ok && lo > b - 1e-10 && lo - lo_short >= b - f - 1e-10) remove = true;
        else if (hi_ok && hi < b - g) infeasible = true;
        else if (hi_ok && hi < b + 1e-10) tight_upper = true;
    } else {
        if ((lo_ok && lo > b + g) || (hi_ok && hi < b - g)) infeasible = true;
        else if (lo_ok && lo > b - 1e-10) tight_lower = true;
        else if (hi_ok && hi < b + 1e-10) tight_upper = true;
    }
    if (infeasible) {
        clear_marks(w, r);
        print_row_infeasible(w, r);
        return ZLMERR_PRESLV_INF;
    }
    if (remove) {
        clear_marks(w, r);
        // The removal may fix emptied columns through the column-wise copy.
        mpre_finish_coef_changes(ps, w.ticks);
        return pre_remove_row(w.env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len, ps->col_len, r, 1, 1);
    }
    if (tight_lower || tight_upper) {
        hold_tight(w, r, n_groups, tight_lower);
        *changed = true;
    }
    bool bounds_moved = false;
    if (ps->p_bndstrenind != 0) {
        if (lo_ok && ps->sense[r] != 'G') bounds_moved |= strengthen(w, r, n_groups, 1, lo, b);
        if (hi_ok && ps->sense[r] != 'L') bounds_moved |= strengthen(w, r, n_groups, -1, -hi, -b);
    }
    if (!bounds_moved && ps->p_coeredind != 0) {
        if (ps->sense[r] == 'L' && hi_ok) *changed |= reduce_coefs(w, r, n_groups, 1, hi - b);
        else if (ps->sense[r] == 'G' && lo_ok) *changed |= reduce_coefs(w, r, n_groups, -1, b - lo);
    }
    *changed |= bounds_moved;
    clear_marks(w, r);
    return status;
}

void print_bound_infeasible(ib_pass& w, std::int32_t j) {
    if (!pre_messages_on(w.env, w.ps) || j >= w.ps->user_cols) return;
    char buf[kNameScratchSize];
    chan_print(w.env, w.env->channel[kChanResults], "Bound infeasibility column '%.255s'.\n",
               str_col_name(w.ps->col_names, w.ps->orig_cols, j, buf));
}

// Whether column j lies in an active equality row.
bool in_equality_row(const presolve_state* ps, std::int32_t j) {
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p)
        if (active_row(ps, ps->row_ind[p]) && ps->sense[ps->row_ind[p]] == 'E') return true;
    return false;
}

// Moves the working bounds of the touched columns into the copy.
int apply_bounds(ib_pass& w) {
    presolve_state* ps = w.ps;
    int status = 0;
    std::int64_t stored = 0;
    for (std::int32_t k = 0; k < w.n_touched && status == 0; ++k) {
        const std::int32_t j = w.touched_list[k];
        w.touched[j] = 0;
        w.units += 6;
        if (ps->col_len[j] <= 0) continue;
        double l = w.wl[j], u = w.wu[j];
        if (ps->ctype[j] != 'C' && ps->ctype[j] != 'c') {
            l = std::ceil(l - w.t);
            u = std::floor(u + w.t);
        }
        if (l - u > ps->feas_tol) {
            print_bound_infeasible(w, j);
            status = ZLMERR_PRESLV_INF;
            break;
        }
        const double width = u - l;
        if (width < 1e-13 || (width < 1e-10 && width * pre_column_max_coef(ps, j, w.ticks) < 1e-10)) {
            ps->lb[j] = l;
            ps->ub[j] = l;
            ++stored;
            status = pre_fix_column(w.env, ps, j, l);
            if (status == 0) status = pre_fix_column_at_bound(w.env, ps, j, 0);
            continue;
        }
        if (!(l > ps->lb[j] + w.t || u < ps->ub[j] - w.t)) continue;
        // Aggregation does better with a short column of an equality row.
        if (w.first_call && ps->col_len[j] < 4 && in_equality_row(ps, j)) continue;
        if (l > ps->lb[j] + w.t) {
            ps->lb[j] = l;
            ++stored;
        }
        if (u < ps->ub[j] - w.t) {
            ps->ub[j] = u;
            ++stored;
        }
        pre_queue_neighbors(ps, j, 1, 0, w.ticks);
    }
    for (std::int32_t k = 0; k < w.n_touched; ++k) w.touched[w.touched_list[k]] = 0;
    w.n_touched = 0;
    ps->bound_changes += stored;
    return status;
}

}  // namespace

int mpre_implied_bounds(zlmenv* env, zlmlp* lp, int first, double* effort) {
    presolve_state* ps = lp->presolve;
    if (ps->ctype == nullptr) return 0;
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    std::int64_t nnz = 1, col_total = 0;
    for (std::int32_t i = 0; i < m; ++i) nnz += std::max<std::int64_t>(ps->row_end[i] - ps->row_beg[i], 0);
    for (std::int32_t j = 0; j < n; ++j) col_total += std::max(ps->col_len[j], 0);
    ib_pass w(env, lp, m, n, nnz);
    if (!w.ok()) return ZLMERR_NO_MEMORY;
    w.first_call = first;
    w.rows_used = std::max(m - ps->tail_count, 0);
    w.t = std::max(ps->int_tol, 1e-5);
    w.g = 100 * ps->feas_tol;
    std::fill(w.count.p, w.count.p + m, 0);
    std::fill(w.next_mark.p, w.next_mark.p + m, std::uint8_t{0});
    std::fill(w.touched.p, w.touched.p + n, std::uint8_t{0});
    std::fill(w.in_p.p, w.in_p.p + n, -1);
    for (std::int32_t j = 0; j < n; ++j) {
        w.wl[j] = ps->lb[j];
        w.wu[j] = ps->ub[j];
    }
    // Rows of the first sweep: near the queued rows in queue mode.
    std::int32_t use_list = 0, n_rows = m;
    if (ps->queue_mode != 0 && ps->row_pend_list != nullptr) {
        if (int rc = pre_neighbour_list_2(env, &use_list, &n_rows, w.rows.p, m, n, ps->row_pend_start,
                                          ps->row_pend_list, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->col_beg,
                                          ps->col_end, ps->row_ind, ps->row_len, ps->col_len, 0);
            rc != 0)
            return rc;
    }
    if (!use_list) {
        n_rows = m;
        for (std::int32_t i = 0; i < m; ++i) w.rows[i] = i;
    }
    // The budget in work units; the yield of what was found scales it.
    const double budget = 1000.0 * static_cast<double>(col_total) + 1e8;
    const std::int32_t rows0 = ps->rows_removed, cols0 = ps->cols_removed;
    const std::int64_t bounds0 = ps->bound_changes, coefs0 = ps->coefs_changed;
    std::int64_t examined = 0;
    int status = 0;
    bool spent = false, any_packing = false;
    for (int sweep = 0; sweep < kMaxSweeps && status == 0 && !spent && n_rows > 0; ++sweep) {
        if (!find_packing_rows(w)) break;
        any_packing = true;
        std::int32_t n_next = 0;
        for (std::int32_t k = 0; k < n_rows && status == 0; ++k) {
            const std::int32_t r = w.rows[k];
            if (r >= w.rows_used) continue;
            const double yield = (40.0 * (ps->cols_removed - cols0) + 1 + 20.0 * (ps->rows_removed - rows0) +
                                  10.0 * static_cast<double>(ps->bound_changes - bounds0 + w.bound_pending) +
                                  static_cast<double>(ps->coefs_changed - coefs0 + w.coef_pending)) /
                                     static_cast<double>(examined + 1) +
                                 0.1;
            if (static_cast<double>(w.units) > std::min(10.0, yield) * budget) {
                spent = true;
                break;
            }
            ++examined;
            bool changed = false;
            status = examine_row(w, r, &changed);
            if (changed && !w.next_mark[r]) {
                w.next_mark[r] = 1;
                w.next_rows[n_next++] = r;
            }
        }
        mpre_finish_coef_changes(ps, w.ticks);
        if (status != 0) break;
        if (w.n_touched > 0 || w.bound_pending > 0 || w.coef_pending > 0) {
            status = apply_bounds(w);
            ps->coefs_changed += w.coef_pending;
            w.bound_pending = 0;
            w.coef_pending = 0;
            for (std::int32_t j = 0; j < n; ++j) {
                w.wl[j] = ps->lb[j];
                w.wu[j] = ps->ub[j];
            }
            w.units += 2 * static_cast<std::uint64_t>(n);
            pre_compute_activity_bounds(ps, w.ticks);
        }
        for (std::int32_t k = 0; k < n_next; ++k) {
            w.next_mark[w.next_rows[k]] = 0;
            w.rows[k] = w.next_rows[k];
        }
        n_rows = n_next;
    }
    if (status == 0 && any_packing && ps->bound_changes > bounds0 &&
        ((ps->skip_word[1] >> kMpreSkipQpColumns) & 1) == 0)
        status = qp_presolve_columns(env, lp, ps);
    mpre_finish_coef_changes(ps, w.ticks);
    clk_charge(w.ticks, w.units);
    if (any_packing) *effort += static_cast<double>(w.units) / budget;
    if (status == 0) pre_compute_activity_bounds(ps, w.ticks);
    return status;
}

}  // namespace zelmo
