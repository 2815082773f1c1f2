// Coefficient reduction of inequality rows. When the largest activity of a
// row can exceed its right-hand side by d only, an integer column whose
// coefficient is larger than d in magnitude may carry +-d instead, the
// right-hand side moving by the change times the column's bound on the
// binding side. Every integer point keeps its feasibility: at that bound
// the row is unchanged, one unit away the old row could not bind and the
// new one cannot either. The LP relaxation only gets tighter.
#include <cmath>

#include "mip/presolve/rows/row_passes.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Excess of the row over its right-hand side on the binding side, with the
// row's sign g (+1 'L', -1 'G'); false when the row does not qualify.
bool row_excess(const presolve_state* ps, std::int32_t i, double* d, int* g) {
    if (ps->sense[i] == 'L') {
        if (ps->act_max_inf[i] != 0) return false;
        *d = ps->act_max[i] - ps->rhs[i];
        *g = 1;
    } else if (ps->sense[i] == 'G') {
        if (ps->act_min_inf[i] != 0) return false;
        *d = ps->rhs[i] - ps->act_min[i];
        *g = -1;
    } else {
        return false;
    }
    // Below this excess the row is nearly redundant and the reduction would
    // move coefficients by tolerance-sized amounts.
    if (!(*d > 100 * ps->feas_tol)) return false;
    // Setting 1 keeps integral coefficients integral.
    if (ps->p_coeredind < 2 && *d - std::floor(*d + 1e-10) > 1e-10) return false;
    return true;
}

}  // namespace

void mpre_coef_reduce(presolve_state* ps, detclock* ticks) {
    if (ps->ctype == nullptr) return;
    const std::int32_t* list = nullptr;
    std::int32_t count = ps->orig_rows;
    const bool listed = mpre_queued_rows(ps, &list, &count);
    bool stale = false;
    std::uint64_t units = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t i = listed ? list[k] : k;
        units += 3;
        double d = 0;
        int g = 0;
        if (ps->row_len[i] <= 0 || !row_excess(ps, i, &d, &g)) continue;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
            units += 7;
            const std::int32_t j = ps->rw_col_ind[p];
            const double a = ps->rw_val[p];
            if (ps->col_len[j] <= 0 || ps->ctype[j] == 'C' || ps->ctype[j] == 'c') continue;
            if (!(std::fabs(a) > d + (1 + std::fabs(a)) * 1e-10)) continue;
            const int k_sign = a > 0 ? 1 : -1;
            const double na = k_sign * d, delta = a - na;
            const double l = ps->lb[j], u = ps->ub[j];
            if (a > 0) {
                if (u < kPreInf) ps->act_max[i] -= u * delta;
                if (l > -kPreInf) ps->act_min[i] -= l * delta;
            } else {
                if (u < kPreInf) ps->act_min[i] -= u * delta;
                if (l > -kPreInf) ps->act_max[i] -= l * delta;
            }
            const double b = k_sign * g > 0 ? u : l;
            if (b != 0.0) {
                ps->rhs[i] -= delta * b;
                ++ps->coefs_changed;
            }
            ++ps->coefs_changed;
            ps->rw_val[p] = na;
            mpre_column_copy_patch(ps, &stale, i, j, na, ticks);
            mpre_queue_pair(ps, i, j);
        }
    }
    clk_charge(ticks, units);
    if (stale) mpre_column_copy_rebuild(ps, ticks);
}

}  // namespace zelmo
