// Rows whose every column is an integer column found in no other row, all
// with one coefficient and lower bound 0, that must be covered: a small
// problem of its own (choose whole units, each column with its cost and
// upper bound, to meet the row) that the cheapest-first greedy solves
// exactly. The columns are fixed at its answer; the row is left empty.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Columns the greedy may not move freely: a set, an indicator or a
// quadratic term reads them, or a tie restricts their direction.
constexpr std::int32_t kBlocked = kAuxNoIncrease | kAuxNoDecrease | kAuxQuadObj | kAuxQuadCon;

// The integer step count nearest to B / m (ties to the lower).
double step_count(double B, double m) {
    const double R = std::floor(B / m + 1e-10);
    return std::fabs(B - m * R) > std::fabs(B - m * (R + 1.0)) ? R + 1.0 : R;
}

// The row's active columns into cols and the common coefficient into *m
// when the row is a covering row of singletons; false otherwise.
bool eligible(const presolve_state* ps, std::int32_t r, std::int32_t* cols, std::int32_t* n, double* m,
              std::uint64_t* units) {
    if (ps->row_len[r] < 2 || ps->row_int_cnt == nullptr || ps->row_len[r] != ps->row_int_cnt[r]) return false;
    if (ps->act_min_inf[r] != 0 || ps->act_max_inf[r] != 0) return false;
    *n = 0;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        *units += 3;
        if (ps->col_len[j] <= 0) continue;
        const double a = ps->rw_val[p];
        if (*n == 0) *m = a;
        if (ps->col_len[j] != 1 || std::fabs(a - *m) > 1e-10 || ps->lb[j] != 0.0) return false;
        if (ps->col_aux != nullptr && (ps->col_aux[j] & kBlocked) != 0) return false;
        cols[(*n)++] = j;
    }
    const double b = ps->rhs[r];
    const char sense = ps->sense[r];
    if (*n < 2 || !(*m * b > 0.0)) return false;
    return (*m > 1e-10 && b <= ps->act_max[r] && sense != 'L') || (*m < -1e-10 && b >= ps->act_min[r] && sense != 'G');
}

}  // namespace

int mpre_fix_singleton_cover(zlmenv* env, presolve_state* ps) {
    const std::int32_t n_cols = ps->orig_cols;
    env_array<std::int32_t> cols(env, n_cols);
    env_array<double> value(env, n_cols);
    if (cols.p == nullptr || value.p == nullptr) return ZLMERR_NO_MEMORY;
    detclock* ticks = pre_counter(env);
    std::uint64_t units = 0;
    const std::int32_t* list = nullptr;
    std::int32_t count = ps->orig_rows;
    mpre_queued_list(ps, true, &list, &count);
    int rc = 0;
    for (std::int32_t k = 0; k < count && rc == 0; ++k) {
        const std::int32_t r = list != nullptr ? list[k] : k;
        units += 3;
        std::int32_t n = 0;
        double m = 0.0;
        if (ps->row_len[r] <= 0 || !eligible(ps, r, cols.p, &n, &m, &units)) continue;
        // Cheapest first in minimisation form; equal costs keep row order.
        const double sense = ps->obj_sense;
        std::stable_sort(cols.p, cols.p + n, [&](std::int32_t a, std::int32_t b) {
            return ps->obj[a] * sense < ps->obj[b] * sense;
        });
        units += 2 * static_cast<std::uint64_t>(n);
        std::int32_t e = 0;
        if (ps->sense[r] != 'E')
            while (e < n && ps->obj[cols[e]] * sense < 0.0) ++e;
        double B = ps->rhs[r];
        // Columns that earn by every unit go to their upper bound first.
        for (std::int32_t p = 0; p < e; ++p) {
            value[p] = std::floor(ps->ub[cols[p]] + 1e-10);
            B -= value[p] * m;
        }
        double I = step_count(B, m);
        for (; e < n && I > 1e-10 && std::fabs(B) > 1e-10; ++e) {
            value[e] = std::min(std::floor(ps->ub[cols[e]] + 1e-10), I);
            B -= value[e] * m;
            I = step_count(B, m);
        }
        for (std::int32_t p = e; p < n; ++p) {
            value[p] = std::ceil(ps->lb[cols[p]] - 1e-10);
            B -= value[p] * m;
        }
        const char s = ps->sense[r];
        if (s == 'E' ? std::fabs(B) > 1e-10 : s == 'L' ? B < -1e-10 : B > 1e-10) continue;
        for (std::int32_t p = 0; p < n && rc == 0; ++p) {
            const std::int32_t j = cols[p];
            ps->lb[j] = ps->ub[j] = value[p];
            rc = pre_fix_column(env, ps, j, value[p]);
            if (rc == 0) rc = pre_fix_column_at_bound(env, ps, j, p < e ? 1 : 0);
            units += 4;
        }
        ps->act_min[r] = ps->act_max[r] = 0.0;
    }
    clk_charge(ticks, units);
    return rc;
}

}  // namespace zelmo
