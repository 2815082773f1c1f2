// Rows with a single present entry: each says no more than a bound on its
// column, so it leaves the problem as a bound change (with a record that
// lets the postsolve give the row its dual back), or proves infeasibility
// when an equality puts the column outside its bounds or between integers.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "presolve/lp_reductions.hpp"
#include "problem/problem.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

// Above this width (the column's move that a row's tolerance absorbs) an
// equality singleton no longer fixes its column.
constexpr double kWideBand = 1e-3;

void print_col(zlmenv* env, const presolve_state* ps, std::int32_t j, const char* format) {
    if (!pre_messages_on(env, ps) || j >= ps->user_cols) return;
    char buf[kNameScratchSize];
    chan_print(env, env->channel[kChanResults], format,
               str_col_name(ps->col_names, ps->orig_cols, j, buf));
}

int singleton_row(zlmenv* env, presolve_state* ps, std::int32_t i, detclock* counter) {
    std::int64_t p = ps->row_beg[i];
    while (p < ps->row_end[i] && ps->col_len[ps->rw_col_ind[p]] <= 0) ++p;
    clk_charge(counter, 4 + 2 * static_cast<std::uint64_t>(p - ps->row_beg[i] + 1));
    if (p >= ps->row_end[i]) return 0;
    const std::int32_t j = ps->rw_col_ind[p];
    const double a = ps->rw_val[p];
    if (std::fabs(a) < 1e-10) return 0;
    const char t = ps->is_mip && ps->ctype != nullptr ? ps->ctype[j] : 'C';
    const double C = ps->rhs[i] / a;
    const double lbj = ps->lb[j], ubj = ps->ub[j];
    double l = lbj, u = ubj;
    // An inequality whose bound passes the column's opposite bound by no
    // more than the row's tolerance over the entry holds, within that
    // tolerance, at the bound it passed: the column is fixed there. C
    // carries the rounding of the columns fixed before it times 1/a, and a
    // residue of 3e-13 through an entry of 1e-7 put a lower bound of 3e-6
    // over an upper bound of 1e-6: the node relaxation of a feasible draw
    // was called infeasible where its point misses the row by 2e-13. Only
    // a pass within 1e-5 of the bound's size is taken so: a longer one is
    // no rounding, and the row the bound came from (a free column
    // singleton's, whose postsolve sets that column from the row) need not
    // hold its other columns within their bounds there.
    const double band = ps->feas_tol / std::fabs(a);
    const auto reach = [&](double bound) { return std::min(band, 1e-5 * std::max(1.0, std::fabs(bound))); };
    const auto lower_to = [&](double c) { return c > ubj && c <= ubj + reach(ubj) ? ubj : c; };
    const auto upper_to = [&](double c) { return c < lbj && c >= lbj - reach(lbj) ? lbj : c; };
    // An inequality of an entry so small that its tolerance lets the
    // column move F beyond C (as an equality's below) holds, within that
    // tolerance, over part of that band too: the bound is drawn there, so
    // that every point it leaves still holds the row within a fraction of
    // its tolerance. Drawn at C, an entry of 1e-7 turned the rounding of
    // the fixed columns' values, 9.4e-17, into an upper bound 9.4e-10 below
    // the optimum's 6, and the reduced rows, nearly parallel, then kept
    // another column a unit from it: the search proved -45.83 where -48
    // holds exactly (random MIPs of every kind, 1516/240).
    const double wide = ps->is_mip && band > kWideBand ? (t != 'C' ? 0.9 : 0.5) * band : 0.0;
    switch (ps->sense[i]) {
    case 'L':
        if (a > 0) u = std::min(u, upper_to(C + wide));
        else l = std::max(l, lower_to(C - wide));
        break;
    case 'G':
        if (a > 0) l = std::max(l, lower_to(C - wide));
        else u = std::min(u, upper_to(C + wide));
        break;
    default: {
        const double F = ps->feas_tol / std::fabs(a);
        if (ps->is_mip && F > kWideBand) {
            // An entry this small lets the row hold, within its tolerance,
            // over a band of the column's values 2F wide; C is one point of
            // it, and C carries the rounding of every value the other
            // columns took into the right-hand side times 1/a. A fixing at
            // C (or the integer test on it) would cut off points the user's
            // row accepts, and the error in C, spread through the column's
            // other rows, can make one of them look infeasible. The column
            // keeps a part of the band instead, so every point it leaves
            // still holds the row within a fraction of its tolerance.
            if (C + F < lbj || C - F > ubj) {
                print_col(env, ps, j, "Infeasible column '%.255s'.\n");
                return ZLMERR_PRESLV_INF;
            }
            const double h = (t != 'C' ? 0.9 : 0.5) * F;
            l = std::max(lbj, C - h);
            u = std::min(ubj, C + h);
            if (t != 'C') {
                if (std::ceil(l - 1e-9) > std::floor(u + 1e-9)) {
                    // No integer in the inner part: the nearest one to C,
                    // which the test above keeps within the band.
                    const double z = std::clamp(std::round(C), std::ceil(lbj - 1e-9), std::floor(ubj + 1e-9));
                    if (std::fabs(z - C) > F) {
                        print_col(env, ps, j, "Integer infeasible column '%.255s'.\n");
                        return ZLMERR_PRESLV_INF;
                    }
                    l = u = z;
                }
            }
            break;
        }
        if (ps->is_mip && t != 'C') {
            const double e = std::max(ps->int_tol, 1e-5);
            if (C - std::floor(C + e) > e) {
                print_col(env, ps, j, "Integer infeasible column '%.255s'.\n");
                return ZLMERR_PRESLV_INF;
            }
        }
        if (C < lbj - F || C > ubj + F) {
            print_col(env, ps, j, "Infeasible column '%.255s'.\n");
            return ZLMERR_PRESLV_INF;
        }
        // With the intersection of the bound primitive this fixes the column
        // at C, or at the nearer bound when C is outside by at most F.
        l = std::min(ubj, C);
        u = std::max(lbj, C);
        break;
    }
    }
    // A bound derived from an infinite one stays infinite when it is within
    // rounding of infinity.
    if (u < ubj && ubj >= kPreInf && u > 0 && u / ubj >= 0.9999999999) u = ubj;
    if (l > lbj && lbj <= -kPreInf && l < 0 && l / lbj >= 0.9999999999) l = lbj;
    if (t != 'C') {
        const double f = ps->feas_tol / std::max(1.0, std::fabs(a));
        l = std::ceil(l - f);
        u = std::floor(u + f);
    }
    const bool lower_moves = l > lbj + 1e-10;
    const bool upper_moves = u < ubj - 1e-10;
    if (!lower_moves && !upper_moves) {
        // The row adds nothing: it goes without a record.
        ++ps->rows_removed;
        for (std::int64_t q = ps->row_beg[i]; q < ps->row_end[i]; ++q)
            if (ps->col_len[ps->rw_col_ind[q]] > 0) --ps->col_len[ps->rw_col_ind[q]];
        ps->row_len[i] = -1;
        pre_queue_neighbors(ps, i, 0, 1, counter);
        clk_charge(counter, 3 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]));
        return pre_check_column(env, ps, ps->col_len[j], j, ps->lb[j], ps->ub[j], ps->obj[j]);
    }
    const std::int32_t kind = !lower_moves   ? kPsRowSingletonUpper
                              : !upper_moves ? kPsRowSingletonLower
                                             : kPsRowSingletonFixed;
    int rc = 0;
    if (!ps->is_mip)
        rc = pre_push_removed_column(env, ps, i, kind, 1, ps->col_len, ps->rhs[i], l, u, ps->row_beg,
                                     ps->row_end, ps->rw_col_ind, ps->rw_val, -1);
    ps->row_len[i] = -1;
    --ps->col_len[j];
    ++ps->rows_removed;
    if (rc != 0) return rc;
    rc = pre_tighten_column_bounds(env, ps, j, i, 1, &ps->bound_changes, l, u);
    if (rc != 0) return rc;
    return pre_check_column(env, ps, ps->col_len[j], j, ps->lb[j], ps->ub[j], ps->obj[j]);
}

}  // namespace

int pre_check_column_bounds(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    detclock* counter = pre_counter(env);
    const bool listed = ps->queue_mode != 0 && ps->row_round_start < ps->orig_rows / 3;
    const std::int32_t n = listed ? ps->row_round_start : ps->orig_rows;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t i = listed ? ps->row_round_list[k] : k;
        if (ps->row_len[i] != 1) continue;
        if (int rc = singleton_row(env, ps, i, counter); rc != 0) return rc;
    }
    return 0;
}

}  // namespace zelmo
