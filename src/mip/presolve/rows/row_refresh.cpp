// Bringing one row of the presolve copy back into a consistent state after a
// pass changed its entries in place: its activity bounds (widened outward so
// they stay safe under rounding), its compaction with the retirement of a
// satisfied empty row, and the counts of non-continuous entries per row.
#include <cmath>

#include "mip/presolve/mip_presolve.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

struct activity {
    double min = 0.0, max = 0.0;
    std::int32_t min_inf = 0, max_inf = 0;
};

// One entry's contribution; l and u are the bounds as the sums take them,
// the finiteness test always looks at the column's own bounds so that 1e20
// itself never enters a sum.
inline void add_entry(activity& s, double a, double lb, double ub, double l, double u) {
    if (a > 0) {
        if (ub < kPreInf) s.max += a * u;
        else ++s.max_inf;
        if (lb > -kPreInf) s.min += a * l;
        else ++s.min_inf;
    } else {
        if (lb > -kPreInf) s.max += a * l;
        else ++s.max_inf;
        if (ub < kPreInf) s.min += a * u;
        else ++s.min_inf;
    }
}

inline void store(presolve_state* ps, std::int32_t r, const activity& s) {
    ps->act_min[r] = s.min;
    ps->act_max[r] = s.max;
    ps->act_min_inf[r] = s.min_inf;
    ps->act_max_inf[r] = s.max_inf;
}

inline bool non_continuous(const presolve_state* ps, std::int32_t j) {
    return ps->ctype[j] != 'C' && ps->ctype[j] != 'c';
}

}  // namespace

double mpre_widen_upper(double u) { return u > 0 ? u * kPreUp : u * kPreDown; }
double mpre_widen_lower(double l) { return l > 0 ? l * kPreDown : l * kPreUp; }

void mpre_recompute_row_activity(presolve_state* ps, std::int32_t r, detclock* ticks) {
    activity s;
    const std::int64_t b = ps->row_beg[r], e = ps->row_end[r];
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double l = ps->lb[j], u = ps->ub[j];
        add_entry(s, ps->rw_val[p], l, u, mpre_widen_lower(l), mpre_widen_upper(u));
    }
    store(ps, r, s);
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(e - b));
}

void mpre_refresh_row(presolve_state* ps, std::int32_t r, detclock* ticks) {
    if (ps->row_len[r] < 0) return;
    const std::int64_t b = ps->row_beg[r], e = ps->row_end[r];
    std::int64_t q = b;
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        const double a = ps->rw_val[p];
        // A NaN coefficient stays: dropping it would hide a fault upstream.
        if (ps->col_len[j] <= 0 || a == 0.0) continue;
        ps->rw_col_ind[q] = j;
        ps->rw_val[q] = a;
        ++q;
    }
    ps->row_end[r] = q;
    ps->row_len[r] = static_cast<std::int32_t>(q - b);
    std::uint64_t units = 4 * static_cast<std::uint64_t>(e - b);
    if (q == b) {
        const double rhs = ps->rhs[r], tol = ps->feas_tol;
        const char s = ps->sense[r];
        // An unsatisfied empty row stays for the row checks, which report it.
        const bool satisfied = (s == 'L' && rhs > -tol) || (s == 'G' && rhs < tol) || (s == 'E' && std::fabs(rhs) < tol);
        if (satisfied) ps->row_len[r] = -1;
    }
    activity sum;
    std::int32_t ints = 0;
    for (std::int64_t p = b; p < q; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        const double l = ps->lb[j], u = ps->ub[j];
        add_entry(sum, ps->rw_val[p], l, u, l, u);
        if (ps->ctype != nullptr && non_continuous(ps, j)) ++ints;
    }
    store(ps, r, sum);
    units += 4 * static_cast<std::uint64_t>(q - b);
    if (ps->ctype != nullptr) {
        ps->row_int_cnt[r] = ints;
        units += 3 * static_cast<std::uint64_t>(q - b);
    }
    clk_charge(ticks, units);
}

void mpre_recount_row_int(presolve_state* ps, detclock* ticks) {
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    if (ps->row_int_cnt == nullptr) return;
    for (std::int32_t i = 0; i < m; ++i) ps->row_int_cnt[i] = 0;
    std::uint64_t units = static_cast<std::uint64_t>(m) / 2;
    if (ps->ctype != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) {
            units += 2;
            if (ps->col_len[j] <= 0 || !non_continuous(ps, j)) continue;
            for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p)
                if (ps->row_len[ps->row_ind[p]] > 0) ++ps->row_int_cnt[ps->row_ind[p]];
            units += 3 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]);
        }
    }
    clk_charge(ticks, units);
}

}  // namespace zelmo
