// Columns that can take only two values become binaries: with the value
// lattice offset + k * step leaving exactly lo and lo + step inside the
// bounds, x = lo + step * y for a binary y. The column keeps its index; the
// constant part moves into the right-hand sides and the objective constant,
// and a substitution record gives x back from y.
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Ties a change of variable would break: a quadratic term, a set, an
// indicator or a protected column reads x itself, not y.
constexpr std::int32_t kTiedColumn = kAuxProtected | kAuxQuadObj | kAuxQuadCon | kAuxSos | kAuxIndicator;

bool has_quadratic_term(const presolve_state* ps, std::int32_t j) {
    return (ps->q_cnt != nullptr && ps->q_beg != nullptr && ps->q_cnt[j] > 0) ||
           (ps->q_diag != nullptr && ps->q_diag[j] != 0.0);
}

// The rounded bounds of column j when exactly two lattice values lie in
// them; false otherwise.
bool two_values(const presolve_state* ps, const double* lattice, std::int32_t j, double* lo_out, double* up_out) {
    const double lo = ps->lb[j], up = ps->ub[j];
    const double s = lattice[2 * j], o = lattice[2 * j + 1];
    if (up - lo <= 1e-10 || s == 0.0) return false;
    if (ps->ctype[j] != 'I' && ps->benders_part != nullptr && ps->benders_part[j] != 0) return false;
    // Only a range between half a step and a step and a half can hold two
    // lattice values and no third.
    if (!(0.5 * s < up - lo && up - lo < 1.5 * s)) return false;
    const double l2 = std::fabs(lo) < kPreInf ? std::ceil((lo - o) / s - 1e-5) * s + o : lo;
    const double u2 = std::fabs(up) < kPreInf ? std::floor((up - o) / s + 1e-5) * s + o : up;
    const double kl = (l2 - o) / s, ku = (u2 - o) / s;
    if (std::fabs(u2 - s - l2) > 1e-10 || std::fabs(kl - std::round(kl)) > 1e-10 ||
        std::fabs(ku - std::round(ku)) > 1e-10 || std::fabs((u2 - l2) / s - 1.0) > 1e-10)
        return false;
    *lo_out = l2;
    *up_out = u2;
    return true;
}

}  // namespace

int mpre_two_value_binaries(zlmenv* env, presolve_state* ps) {
    if (ps->col_lattice == nullptr || ps->ctype == nullptr) return 0;
    const std::int32_t n = ps->orig_cols, m = ps->orig_rows;
    env_array<std::uint8_t> col_mark(env, n), row_mark(env, m);
    env_array<std::int32_t> cols(env, n), rows(env, m);
    if (col_mark.p == nullptr || row_mark.p == nullptr || cols.p == nullptr || rows.p == nullptr)
        return ZLMERR_NO_MEMORY;
    detclock* ticks = pre_counter(env);
    std::uint64_t units = static_cast<std::uint64_t>(n + m) / 8;
    for (std::int32_t j = 0; j < n; ++j) col_mark[j] = 0;
    for (std::int32_t i = 0; i < m; ++i) row_mark[i] = 0;
    const double* lattice = mpre_lattice_data(ps->col_lattice);
    const std::int32_t* list = nullptr;
    std::int32_t count = n;
    mpre_queued_list(ps, false, &list, &count);
    std::int32_t ncols = 0, nrows = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t j = list != nullptr ? list[k] : k;
        units += 7;
        if (j >= ps->col_lattice->n || ps->ctype[j] == 'B' || ps->col_len[j] <= 0) continue;
        if ((ps->col_aux != nullptr && (ps->col_aux[j] & kTiedColumn) != 0) || has_quadratic_term(ps, j)) continue;
        double lo2 = 0.0, up2 = 0.0;
        if (!two_values(ps, lattice, j, &lo2, &up2)) continue;
        const double s = lattice[2 * j];
        col_mark[j] = 1;
        cols[ncols++] = j;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
            const std::int32_t r = ps->row_ind[p];
            if (ps->row_len[r] <= 0) continue;
            if (ps->ctype[j] == 'C' && ps->row_int_cnt != nullptr) ++ps->row_int_cnt[r];
            ps->mat_val[p] *= s;
            if (row_mark[r] == 0) {
                row_mark[r] = 1;
                rows[nrows++] = r;
            }
            units += 5;
        }
        ps->bound_changes += (lo2 > ps->lb[j] + 1e-10) + (up2 < ps->ub[j] - 1e-10);
        ps->lb[j] = lo2;
        ps->ub[j] = up2;
    }
    for (std::int32_t k = 0; k < nrows; ++k) {
        const std::int32_t r = rows[k];
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
            const std::int32_t c = ps->rw_col_ind[p];
            if (col_mark[c] == 0) continue;
            ps->rhs[r] -= ps->lb[c] * ps->rw_val[p];
            ps->rw_val[p] *= lattice[2 * c];
            units += 6;
        }
        pre_queue_neighbors(ps, r, 0, 0, ticks);
        units += 4;
    }
    int rc = 0;
    for (std::int32_t k = 0; k < ncols && rc == 0; ++k) {
        const std::int32_t j = cols[k];
        const double s = lattice[2 * j];
        const double lo = ps->lb[j];
        rc = pre_push_subst_terms(env, ps, j, 1, &j, &s, lo, nullptr);
        if (rc != 0) break;
        if (ps->col_map[j] != kColDualReduced) ps->col_map[j] = kColIneqSubstituted;
        ps->obj_offset += ps->obj[j] * lo;
        ps->obj[j] *= s;
        ps->lb[j] = 0.0;
        ps->ub[j] = 1.0;
        ps->ctype[j] = 'B';
        ++ps->cols_to_binary;
        pre_queue_neighbors(ps, j, 1, 0, ticks);
        mpre_lattice_reset_entry(ps->col_lattice, j, 'B');
        units += 4;
    }
    // The rows now read the binaries: their activity bounds follow.
    for (std::int32_t k = 0; k < nrows; ++k) mpre_recompute_row_activity(ps, rows[k], ticks);
    clk_charge(ticks, units);
    return rc;
}

}  // namespace zelmo
