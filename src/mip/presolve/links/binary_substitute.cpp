// Equality rows driven by one binary: when the activity range of an
// equality row is exactly rhs -+ |a_b| for a binary b, each value of b puts
// every other column at one of its bounds, so each of them is an affine
// function of b and leaves the problem, its entries, cost and constant
// moving onto b.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/links/probe_links.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Ties that keep a column in place: protected, quadratic terms, members of
// special ordered sets and the marks of the special-constraint groups.
constexpr std::int32_t kUnusableMarks = 0x8249 | kAuxProtected | kAuxQuadObj | kAuxQuadCon | kAuxSos;
constexpr std::int32_t kDriver = 2;

struct driven_arrays {
    env_array<std::int32_t> dir, row_list, col_list;
    env_array<std::uint8_t> unusable, row_mark;
    driven_arrays(zlmenv* env, std::int32_t m, std::int32_t n)
        : dir(env, n), row_list(env, m), col_list(env, n), unusable(env, n), row_mark(env, m) {}
    bool ok() const {
        return dir.p != nullptr && row_list.p != nullptr && col_list.p != nullptr && unusable.p != nullptr &&
               row_mark.p != nullptr;
    }
};

// The first binary of row r whose two values span the row's whole activity
// range; -1 when none. *W_out gets the mismatch of the range. The range is
// summed afresh: stored activities may be looser than the bounds, and a
// range that only seems to be spanned would drop points that it cuts off.
std::int32_t driving_binary(const presolve_state* ps, std::int32_t r, double tol, double* W_out, std::uint64_t* units,
                            detclock* ticks) {
    const double rhs = ps->rhs[r];
    double max_act = 0, min_act = 0;
    mpre_row_activity_exact(ps, r, &max_act, &min_act, ticks);
    if (max_act >= kPreInf || min_act <= -kPreInf) return -1;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t b = ps->rw_col_ind[p];
        *units += 8;
        if (ps->col_len[b] <= 0 || ps->ctype[b] != 'B' || ps->ub[b] - ps->lb[b] < tol) continue;
        const double a = std::fabs(ps->rw_val[p]);
        const double W = std::max(std::fabs(rhs - max_act + a), std::fabs(min_act - rhs + a));
        if (W <= 1e-10) {
            *W_out = W;
            return b;
        }
    }
    return -1;
}

bool one_block(const presolve_state* ps, std::int32_t r, std::uint64_t* units) {
    if (ps->benders_part == nullptr) return true;
    std::int32_t block = -1;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        *units += 2;
        if (ps->col_len[k] <= 0) continue;
        const std::int32_t g = ps->benders_part[k];
        if (block < 0) block = g;
        else if (g != block) return false;
    }
    return true;
}

// Row R with the substituted columns folded into the driver b.
void rewrite_row(presolve_state* ps, const std::int32_t* dir, std::int32_t R, std::int32_t b, detclock* ticks) {
    const std::int64_t beg = ps->row_beg[R], end = ps->row_end[R];
    std::int64_t q = beg;
    double shift = 0.0, t = 0.0;
    for (std::int64_t p = beg; p < end; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        if (ps->col_len[k] <= 0) continue;
        const double a = ps->rw_val[p];
        if (dir[k] == 0) {
            ps->rw_col_ind[q] = k;
            ps->rw_val[q] = a;
            ++q;
        } else if (dir[k] == -1) {
            shift -= a * ps->ub[k];
            t -= a * (ps->ub[k] - ps->lb[k]);
        } else {
            shift -= a * ps->lb[k];
            t += a * (ps->ub[k] - ps->lb[k]);
        }
    }
    if (std::fabs(t) > 1e-10) {
        std::int64_t at = q;
        while (at > beg && ps->rw_col_ind[at - 1] > b) {
            ps->rw_col_ind[at] = ps->rw_col_ind[at - 1];
            ps->rw_val[at] = ps->rw_val[at - 1];
            --at;
        }
        ps->rw_col_ind[at] = b;
        ps->rw_val[at] = t;
        ++q;
    }
    ps->row_end[R] = q;
    ps->row_len[R] = static_cast<std::int32_t>(q - beg);
    ps->rhs[R] += shift;
    if (ps->row_int_cnt != nullptr) {
        std::int32_t ints = 0;
        for (std::int64_t p = beg; p < q; ++p) ints += ps->ctype[ps->rw_col_ind[p]] != 'C';
        ps->row_int_cnt[R] = ints;
    }
    mpre_recompute_row_activity(ps, R, ticks);
    clk_charge(ticks, 6 * static_cast<std::uint64_t>(end - beg) + 12);
}

}  // namespace

int mpre_substitute_binary_driven(zlmenv* env, presolve_state* ps) {
    if (ps->ctype == nullptr) return 0;
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    driven_arrays w(env, m, n);
    if (!w.ok()) return ZLMERR_NO_MEMORY;
    detclock* ticks = pre_counter(env);
    const double tol = std::min(1e-6, ps->feas_tol);
    for (std::int32_t j = 0; j < n; ++j) {
        w.dir[j] = 0;
        w.unusable[j] =
            (ps->col_aux != nullptr && (ps->col_aux[j] & kUnusableMarks) != 0) || mpre_has_quadratic_term(ps, j);
    }
    for (std::int32_t i = 0; i < m; ++i) w.row_mark[i] = 0;
    std::uint64_t units = 0;
    std::int64_t total = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        if (ps->row_len[r] <= 2 || ps->sense[r] != 'E' || ps->act_min_inf[r] != 0 || ps->act_max_inf[r] != 0) continue;
        double W = 0.0;
        const std::int32_t b = driving_binary(ps, r, tol, &W, &units, ticks);
        if (b < 0 || !one_block(ps, r, &units)) continue;
        double a_b = 0.0;
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p)
            if (ps->rw_col_ind[p] == b) a_b = ps->rw_val[p];
        const double V = a_b > 0 ? 1.0 : -1.0;
        w.dir[b] = kDriver;
        std::int32_t cols = 0, rows = 0;
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
            const std::int32_t x = ps->rw_col_ind[p];
            const double a = ps->rw_val[p];
            const double lo = ps->lb[x], up = ps->ub[x];
            if (x == b || ps->col_len[x] <= 0 || w.unusable[x] != 0 || up - lo < tol || std::fabs(a) * tol <= W) continue;
            w.col_list[cols++] = x;
            for (std::int64_t q = ps->col_beg[x]; q < ps->col_end[x]; ++q) {
                const std::int32_t R = ps->row_ind[q];
                if (ps->row_len[R] > 0 && w.row_mark[R] == 0) w.row_mark[R] = 1, w.row_list[rows++] = R;
            }
            units += 3 * static_cast<std::uint64_t>(ps->col_end[x] - ps->col_beg[x]);
            // x falls from ub to lb when b rises (d = -1), or rises (d = +1).
            const std::int32_t d = V * a > 0 ? -1 : 1;
            w.dir[x] = d;
            ps->col_map[x] = kColSubstituted;
            const double v = d < 0 ? up : lo, s = d < 0 ? lo - up : up - lo;
            if (int rc = pre_push_subst_terms(env, ps, x, 1, &b, &s, v, nullptr); rc != 0) {
                clk_charge(ticks, units);
                return rc;
            }
            if (ps->ind_info != nullptr)
                mpre_indicator_substitute(env, ps->ind_info, ps->col_aux, ps->ctype, ps->col_cap, x, b, ticks, 1.0, -s,
                                          v);
            ps->obj[b] += s * ps->obj[x];
            ps->obj_offset += v * ps->obj[x];
            ps->obj[x] = 0.0;
        }
        if (ps->row_len[r] == cols + 1) {
            ps->row_len[r] = -1;
            ++ps->rows_removed;
        } else {
            ps->row_len[r] -= cols;
        }
        for (std::int32_t t = 0; t < rows; ++t) {
            const std::int32_t R = w.row_list[t];
            w.row_mark[R] = 0;
            if (ps->row_len[R] > 0) rewrite_row(ps, w.dir.p, R, b, ticks);
        }
        // b may still drive a later row, but it is never substituted.
        w.unusable[b] = 1;
        for (std::int32_t t = 0; t < cols; ++t) {
            const std::int32_t x = w.col_list[t];
            ps->col_len[x] = -1;
            w.dir[x] = 0;
            pre_queue_neighbors(ps, x, 1, 1, ticks);
        }
        pre_queue_neighbors(ps, b, 1, 0, ticks);
        w.dir[b] = 0;
        total += cols;
        units += 3 * static_cast<std::uint64_t>(cols);
    }
    ps->substitutions += total;
    clk_charge(ticks, units);
    if (total > 0) {
        // Every row of a substituted column was rewritten without it: the
        // column-wise copy follows the rows.
        mpre_column_copy_rebuild(ps, ticks);
        for (std::int32_t j = 0; j < n; ++j)
            ps->col_cnt[j] = static_cast<std::int32_t>(ps->col_end[j] - ps->col_beg[j]);
    }
    return 0;
}

}  // namespace zelmo
