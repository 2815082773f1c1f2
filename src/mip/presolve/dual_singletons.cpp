// Continuous column singletons in rows of integral data. With the integer
// columns of such a row fixed, its singletons (unit coefficients, integral
// bounds) form a one-row problem of integral data whose optimum is reached
// at an integral vertex: they become implied integers, 'B' over [0, 1] and
// 'I' otherwise. A dual reduction: some feasible points are lost, an
// optimum is kept.
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/column_passes.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr std::int32_t kFewSingletons = 4;
constexpr double kIntRange = 2.1e9;

bool integral(double v) { return std::fabs(v - std::round(v)) <= 1e-10; }
bool integer_type(char t) { return t == 'B' || t == 'I'; }

// Whether row r has integral data with at least one continuous singleton
// that could become integer.
bool integral_row(const presolve_state* ps, std::int32_t r, std::uint64_t* units) {
    if ((ps->sense[r] != 'L' && ps->sense[r] != 'G' && ps->sense[r] != 'E') || !integral(ps->rhs[r])) return false;
    bool any = false;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        *units += 8;
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double a = ps->rw_val[p];
        const char t = ps->ctype[j];
        if (ps->col_len[j] == 1 && t == 'C') {
            // A tied singleton (a quadratic term, a set) may take a
            // fractional value the others would have to match.
            if (ps->col_aux != nullptr && ps->col_aux[j] != 0) return false;
            if (std::fabs(std::fabs(a) - 1.0) > 1e-10 || ps->lb[j] <= -kPreInf || ps->ub[j] >= kPreInf ||
                !integral(ps->lb[j]) || !integral(ps->ub[j]))
                return false;
            any = true;
        } else if (!integer_type(t) || !integral(a)) {
            return false;
        }
    }
    return any;
}

}  // namespace

int mpre_dual_singleton_bounds(zlmenv* env, presolve_state* ps, std::int32_t* count) {
    *count = 0;
    if (ps->ctype == nullptr) return 0;
    std::int32_t singletons = 0;
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) singletons += ps->col_len[j] == 1;
    if (singletons <= kFewSingletons) {
        *count = -1;
        return 0;
    }
    std::uint64_t units = 8 * static_cast<std::uint64_t>(ps->orig_cols);
    for (std::int32_t r = 0; r < ps->orig_rows; ++r) {
        if (ps->row_len[r] <= 0 || !integral_row(ps, r, &units)) continue;
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (ps->col_len[j] != 1 || ps->ctype[j] != 'C') continue;
            const double l = ps->lb[j], u = ps->ub[j];
            if (std::fabs(l) <= 1e-10 && std::fabs(u - 1.0) <= 1e-10) ps->ctype[j] = 'B';
            else if (l >= -kIntRange && u <= kIntRange) ps->ctype[j] = 'I';
            else continue;
            mpre_lattice_reset_entry(ps->col_lattice, j, ps->ctype[j]);
            pre_queue_col(ps, j);
        }
    }
    clk_charge(pre_counter(env), units);
    return 0;
}

}  // namespace zelmo
