// Column bounds tightened by the rows before the general constraints are
// rewritten, so that the big-M values of the rewriting stay small; the
// integral step of a linear expression.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
// Derived bounds beyond this magnitude help no big-M and are left alone.
constexpr double kHuge = 1e10;
// Integer bounds are rounded with this tolerance, continuous bounds are
// relaxed by it (relative) so that rounding in the sums never cuts a
// feasible point.
constexpr double kIntTol = 1e-6;
constexpr double kRelax = 1e-9;
// The rounding of a row's sums, relative to the magnitudes summed: a
// bound taken through a small entry carries it divided by that entry.
constexpr double kRounding = 64.0 * 2.220446049250313e-16;

// The easing of a continuous bound drawn through an entry of the given
// size (0 when no row gave the bound).
double eased(double relax, double entry, double feas_tol) {
    const double e = std::fabs(entry);
    return e > 0.0 ? std::min(relax, 0.1 * feas_tol / e) : relax;
}

bool is_integral_type(char t) { return t == 'B' || t == 'I' || t == 'N'; }

struct act_sums {
    double min = 0.0, max = 0.0;
    std::int32_t min_inf = 0, max_inf = 0;
};

}  // namespace

int gc_tighten_bounds(zlmenv* env, zlmlp* lp, std::int32_t** row_marks) {
    *row_marks = nullptr;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    if (m <= 0 || n <= 0) return 0;
    mem_allocator* a = env_allocator(env);
    auto* sums = static_cast<act_sums*>(mem_calloc(a, static_cast<std::uint64_t>(m), sizeof(act_sums)));
    auto* marks = static_cast<std::int32_t*>(mem_calloc(a, static_cast<std::uint64_t>(m), sizeof(std::int32_t)));
    auto* idx = static_cast<std::int32_t*>(mem_alloc(a, sizeof(std::int32_t) * 2 * static_cast<std::uint64_t>(n)));
    auto* lu = static_cast<char*>(mem_alloc(a, 2 * static_cast<std::uint64_t>(n)));
    auto* bd = static_cast<double*>(mem_alloc(a, sizeof(double) * 2 * static_cast<std::uint64_t>(n)));
    if (sums == nullptr || marks == nullptr || idx == nullptr || lu == nullptr || bd == nullptr) {
        mem_free(a, sums);
        mem_free(a, marks);
        mem_free(a, idx);
        mem_free(a, lu);
        mem_free(a, bd);
        return ZLMERR_NO_MEMORY;
    }
    const double feas_tol = param_dbl(env, ZLM_PARAM_EPRHS);
    std::int64_t nchg = 0;
    std::uint64_t work = 0;
    // Activity bounds of every row, with the count of infinite
    // contributions on each side kept apart from the finite sum.
    for (std::int32_t j = 0; j < n; ++j) {
        // A semi-continuous or semi-integer column may also sit at 0, which
        // its bounds need not hold: its rows see the hull of both pieces.
        const bool semi = d->ctype != nullptr && (d->ctype[j] == 'S' || d->ctype[j] == 'N');
        const double l = semi ? std::min(d->lb[j], 0.0) : d->lb[j], u = semi ? std::max(d->ub[j], 0.0) : d->ub[j];
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t k = d->matbeg[j]; k < end; ++k) {
            const double c = d->matval[k];
            act_sums& s = sums[d->matind[k]];
            const double lo = c > 0 ? l : u, hi = c > 0 ? u : l;
            if (std::fabs(lo) >= kInf) ++s.min_inf;
            else s.min += c * lo;
            if (std::fabs(hi) >= kInf) ++s.max_inf;
            else s.max += c * hi;
        }
        work += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    for (std::int32_t i = 0; i < m; ++i) {
        const char sense = d->sense[i];
        const act_sums& s = sums[i];
        if (sense == 'L' && s.max_inf == 0 && s.max <= d->rhs[i]) marks[i] = 1;
        if (sense == 'G' && s.min_inf == 0 && s.min >= d->rhs[i]) marks[i] = 1;
    }
    // One round of propagation: each entry bounds its column by the rest of
    // its row. Ranged rows are left out.
    for (std::int32_t j = 0; j < n; ++j) {
        double l = d->lb[j], u = d->ub[j];  // read only: changes go in at the end
        // The entry of the row that gave each bound: the easing below moves
        // that row by the entry times the easing.
        double l_entry = 0.0, u_entry = 0.0;
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        if (t == 'S' || t == 'N') continue;  // their zero lies outside [l, u]
        for (std::int64_t k = d->matbeg[j]; k < end; ++k) {
            const double c = d->matval[k];
            if (std::fabs(c) < 1e-9) continue;
            const std::int32_t i = d->matind[k];
            const char sense = d->sense[i];
            if (sense == 'R') continue;
            const act_sums& s = sums[i];
            const double lo = c > 0 ? d->lb[j] : d->ub[j], hi = c > 0 ? d->ub[j] : d->lb[j];
            // c x <= rhs - (min activity of the rest)
            if (sense == 'L' || sense == 'E') {
                const bool own_inf = std::fabs(lo) >= kInf;
                if (s.min_inf - (own_inf ? 1 : 0) == 0) {
                    const double rest = s.min - (own_inf ? 0.0 : c * lo);
                    const double slack = kRounding * (std::fabs(d->rhs[i]) + std::fabs(rest)) / std::fabs(c);
                    const double v = (d->rhs[i] - rest) / c;
                    if (c > 0 && v + slack < u) {
                        u = v + slack;
                        u_entry = c;
                    }
                    if (c < 0 && v - slack > l) {
                        l = v - slack;
                        l_entry = c;
                    }
                }
            }
            // c x >= rhs - (max activity of the rest)
            if (sense == 'G' || sense == 'E') {
                const bool own_inf = std::fabs(hi) >= kInf;
                if (s.max_inf - (own_inf ? 1 : 0) == 0) {
                    const double rest = s.max - (own_inf ? 0.0 : c * hi);
                    const double slack = kRounding * (std::fabs(d->rhs[i]) + std::fabs(rest)) / std::fabs(c);
                    const double v = (d->rhs[i] - rest) / c;
                    if (c > 0 && v - slack > l) {
                        l = v - slack;
                        l_entry = c;
                    }
                    if (c < 0 && v + slack < u) {
                        u = v + slack;
                        u_entry = c;
                    }
                }
            }
        }
        if (is_integral_type(t)) {
            l = std::ceil(l - kIntTol);
            u = std::floor(u + kIntTol);
        } else {
            // Eased by no more than a tenth of the feasibility tolerance in
            // the row's own units: a bound at the easing is a value later
            // steps may fix the column to, and eased by 1e-9 relative it
            // sat 5.5e-9 past what a row of entries 2e4 allows, a miss of
            // 1.1e-4 there, and the search called a feasible problem
            // infeasible.
            l -= eased(kRelax * (1.0 + std::fabs(l)), l_entry, feas_tol);
            u += eased(kRelax * (1.0 + std::fabs(u)), u_entry, feas_tol);
        }
        // Only finite, moderate, consistent tightenings are kept. Bounds
        // that cross each other prove nothing here: the rounding of rows
        // through entries of 1e-7 crossed a column fixed by two rows at
        // 3.5 by 3e-9, and the copy was called infeasible before any
        // presolve could weigh the rows at its tolerances.
        if (l > u) {
            work += static_cast<std::uint64_t>(d->matcnt[j]);
            continue;
        }
        // The bound change reads a bound nearer zero than kBoundZero as
        // zero: such a bound is drawn only where zero lies on its loose
        // side. An upper bound of 1.1e-13 (kinds 2423/234: x5's room over
        // c4's entry of -4e6) went in as 0, fixed x5 there, and c4 then
        // held x4 at 1.5 through its entry of 1e-7, where the optimum has
        // x5 = 3.3e-14 and x4 = 2.83; -4.5 was proved for -6.5.
        if (l < 0.0 && l > -kBoundZero) l = d->lb[j];
        if (u > 0.0 && u < kBoundZero) u = d->ub[j];
        if (l > d->lb[j] && std::fabs(l) < kHuge && l <= d->ub[j]) {
            idx[nchg] = j;
            lu[nchg] = 'L';
            bd[nchg++] = l;
        }
        if (u < d->ub[j] && std::fabs(u) < kHuge && u >= d->lb[j]) {
            idx[nchg] = j;
            lu[nchg] = 'U';
            bd[nchg++] = u;
        }
        work += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    clk_charge_env(env, 2 * work + static_cast<std::uint64_t>(m));
    // The new bounds go in through the problem's own bound change, after
    // every row has been read with the old ones.
    int rc = nchg > 0 ? lp_chg_bds(env, lp, nchg, idx, lu, bd) : 0;
    if (rc == 0) rc = chg_flush(env, lp);
    mem_free(a, sums);
    mem_free(a, idx);
    mem_free(a, lu);
    mem_free(a, bd);
    if (rc != 0) {
        mem_free(a, marks);
        return rc;
    }
    *row_marks = marks;
    return 0;
}

int gc_lin_integral_step(zlmenv* env, const gc_lin_expr* expr, const char* ctype, double* out) {
    (void)env;
    *out = 0.0;
    const gc_col_list& h = expr->head;
    double step = 0.0;
    for (std::int32_t k = 0; k < h.count; ++k) {
        const double c = std::fabs(expr->values[k]);
        if (c <= 1e-10) continue;
        if (ctype == nullptr || !is_integral_type(ctype[h.indices[k]])) return 0;
        // Only integral coefficients give a step the callers can use: their
        // greatest common divisor.
        if (std::fabs(c - std::round(c)) > 1e-9 || c > 9e15) return 0;
        double g = std::round(c), r = step;
        while (r > 0.5) {
            const double t = std::fmod(g, r);
            g = r;
            r = t;
        }
        step = g;
    }
    *out = step;
    return 0;
}

}  // namespace zelmo
