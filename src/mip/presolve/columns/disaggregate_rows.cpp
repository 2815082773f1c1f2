// Disaggregation of rows switched by a binary: in the aggregated form of a
// big-M row the other columns may leave the bound where they contribute
// least only at one value of a binary z. One two-entry row per column ties
// that bound to z, which gives a much tighter relaxation; when the row says
// nothing at z's other value the new rows replace it.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

struct disagg_tols {
    double X;  // smallest coefficient or coefficient range that counts
    double S;  // test of the switching binary
    double L;  // tests on the whole row
};

// A row in <= form: coefficient sign P and right-hand side b.
struct le_form {
    double P;
    double b;
};

// The switching binary of row r and its side (the value of z at which the
// row forces the others), or -1.
std::int32_t find_switch(const presolve_state* ps, std::int32_t r, const le_form& f, const disagg_tols& t,
                         bool strict, int* side, std::uint64_t* units) {
    const double u = f.P > 0 ? ps->act_min[r] : -ps->act_max[r];
    const double v = f.P > 0 ? ps->act_max[r] : -ps->act_min[r];
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        *units += 4;
        const std::int32_t z = ps->rw_col_ind[p];
        const double a = f.P * ps->rw_val[p];
        if (ps->col_len[z] <= 0 || ps->ctype[z] != 'B' || std::fabs(a) <= t.X) continue;
        // Smallest and largest activity with z at 0, less the right-hand side.
        const double W = (a > 0 ? u : u - a) - f.b;
        const double A = (a > 0 ? v - a : v) - f.b;
        if (a < 0 && std::fabs(W) <= t.S && (!strict || A + a <= t.S)) {
            *side = 0;
            return z;
        }
        if (a > 0 && std::fabs(W + a) <= t.S && (!strict || A <= t.S)) {
            *side = 1;
            return z;
        }
    }
    return -1;
}

// 1 when the row qualifies and keeps its aggregated form, 2 when it
// qualifies and the new rows replace it, 0 when it does not qualify.
int confirm(const presolve_state* ps, std::int32_t r, const le_form& f, std::int32_t z, const disagg_tols& t,
            bool strict, std::uint64_t* units) {
    double tz = 0.0, m0 = -f.b, M0 = -f.b;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        *units += 5;
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double a = f.P * ps->rw_val[p];
        if (std::fabs(a) <= t.X || (ps->ub[j] - ps->lb[j]) * std::fabs(a) <= t.X) return 0;
        if (j == z) {
            tz = a;
            continue;
        }
        m0 += a > 0 ? a * ps->lb[j] : a * ps->ub[j];
        M0 += a > 0 ? a * ps->ub[j] : a * ps->lb[j];
    }
    const bool forces = tz < 0 ? std::fabs(m0) <= t.L : std::fabs(m0 + tz) <= t.L;
    const bool slack = tz < 0 ? tz + M0 <= t.L : M0 <= t.L;
    if (!forces || (strict && !slack)) return 0;
    return slack ? 2 : 1;
}

// The objective must push z to its switching value, and each other column
// must be worth tying to z.
bool worth_it(const presolve_state* ps, std::int32_t r, const le_form& f, std::int32_t z, int side,
              std::uint64_t* units) {
    double az = 0.0;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p)
        if (ps->rw_col_ind[p] == z) az = std::fabs(ps->rw_val[p]);
    double c = ps->obj[z] * ps->obj_sense;
    if (side == 1) c = -c;
    if (!(c > 1e-10)) return false;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        *units += 2;
        const std::int32_t j = ps->rw_col_ind[p];
        if (j == z || ps->col_len[j] <= 0) continue;
        const double a = f.P * ps->rw_val[p];
        const double range = ps->ub[j] - ps->lb[j];
        const double g = range * std::fabs(a) / az;
        double w = ps->obj[j] * ps->obj_sense * range;
        if (a < 0) w = -w;
        if ((1.0 - g) * c < 0.1 * (g * c + std::max(w, 0.0)) + 1e-10) return false;
    }
    return true;
}

struct found_row {
    std::int32_t row;
    std::int32_t z;
    std::int32_t side;
    std::int32_t keep;
};

}  // namespace

int mpre_disaggregate_rows(zlmenv* env, presolve_state* ps, std::int32_t max_len, int objective_test, int strict) {
    if (ps->ctype == nullptr) return 0;
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    env_array<found_row> found(env, m);
    env_array<std::int32_t> touched(env, n);
    env_array<std::uint8_t> mark(env, n);
    if (found.p == nullptr || touched.p == nullptr || mark.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(mark.p, mark.p + n, std::uint8_t{0});
    detclock* ticks = pre_counter(env);
    std::uint64_t units = 0;
    const disagg_tols t = {std::max(10 * ps->feas_tol, 1e-6), ps->feas_tol, std::min(ps->feas_tol, 1e-10)};
    const std::int32_t* list = nullptr;
    std::int32_t count = m;
    mpre_queued_list(ps, true, &list, &count);
    std::int32_t nfound = 0;
    std::int64_t new_rows = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t r = list != nullptr ? list[k] : k;
        const char sense = ps->sense[r];
        if (ps->row_int_cnt == nullptr || ps->row_int_cnt[r] < 1 || ps->row_len[r] < 3 || ps->row_len[r] > max_len)
            continue;
        if ((sense != 'L' && sense != 'G') || ps->act_min_inf[r] != 0 || ps->act_max_inf[r] != 0) continue;
        const le_form f = {sense == 'L' ? 1.0 : -1.0, (sense == 'L' ? 1.0 : -1.0) * ps->rhs[r]};
        int side = 0;
        const std::int32_t z = find_switch(ps, r, f, t, strict != 0, &side, &units);
        if (z < 0) continue;
        const int verdict = confirm(ps, r, f, z, t, strict != 0, &units);
        if (verdict == 0) continue;
        if (objective_test != 0 && !worth_it(ps, r, f, z, side, &units)) continue;
        found[nfound++] = {r, z, side, verdict == 1 ? 1 : 0};
        new_rows += ps->row_len[r] - 1;
    }
    if (nfound == 0) {
        clk_charge(ticks, units);
        return 0;
    }
    const std::int32_t first = m;
    if (int rc = pre_add_rows(env, ps, static_cast<std::int32_t>(new_rows), 'L', 0.0); rc != 0) return rc;
    if (int rc = pre_reserve_nonzeros(env, ps, 2 * new_rows); rc != 0) return rc;
    // The new rows' entries go behind the furthest row slice.
    std::int64_t at = 0;
    for (std::int32_t i = 0; i < first; ++i) at = std::max(at, ps->row_end[i]);
    std::int32_t next = first, ntouched = 0;
    auto touch = [&](std::int32_t j) {
        if (mark[j] == 0) mark[j] = 1, touched[ntouched++] = j;
    };
    for (std::int32_t k = 0; k < nfound; ++k) {
        const found_row& fr = found[k];
        const double P = ps->sense[fr.row] == 'L' ? 1.0 : -1.0;
        touch(fr.z);
        for (std::int64_t p = ps->row_beg[fr.row]; p < ps->row_end[fr.row]; ++p) {
            const std::int32_t x = ps->rw_col_ind[p];
            if (x == fr.z || ps->col_len[x] <= 0) continue;
            const double U = ps->ub[x], Lb = ps->lb[x];
            const double F = P * ps->rw_val[p] > 0 ? 1.0 : -1.0;
            // At the switching value x is held where it contributes least
            // to the old row; at the other value it has its whole range.
            const double zc = fr.side == 0 ? -(U - Lb) : U - Lb;
            const double rhs = fr.side == 0 ? (F > 0 ? Lb : -U) : (F > 0 ? U : -Lb);
            const std::int32_t i = next++;
            ps->row_beg[i] = at;
            ps->rw_col_ind[at] = std::min(x, fr.z);
            ps->rw_val[at] = x < fr.z ? F : zc;
            ps->rw_col_ind[at + 1] = std::max(x, fr.z);
            ps->rw_val[at + 1] = x < fr.z ? zc : F;
            at += 2;
            ps->row_end[i] = at;
            ps->row_beg[i + 1] = at;
            ps->row_len[i] = 2;
            ps->rhs[i] = rhs;
            touch(x);
            units += 3 * 2 + 11;
        }
        if (fr.keep == 0)
            if (int rc = pre_remove_row(env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len, ps->col_len,
                                        fr.row, 0, 0);
                rc != 0)
                return rc;
    }
    if (int rc = pre_rebuild_matrix(env, ps); rc != 0) return rc;
    for (std::int32_t i = first; i < next; ++i) {
        mpre_recompute_row_activity(ps, i, ticks);
        pre_queue_neighbors(ps, i, 0, 0, ticks);
    }
    for (std::int32_t k = 0; k < ntouched; ++k) pre_queue_neighbors(ps, touched[k], 1, 0, ticks);
    clk_charge(ticks, units);
    return 0;
}

}  // namespace zelmo
