// The objective grid: when every column that moves the objective takes
// integral values (or may be moved to one without loss), the optimum of
// every subtree lies on the lattice base + step x k, and an incumbent then
// rules out every node whose bound does not reach the next lattice point
// below it. On models with a unit-cost objective (covering, scheduling,
// makespan) this prunes the nodes whose bound sits strictly between two
// lattice points, which are most of the tree of a proof.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "env/env.hpp"
#include "gencons/indicators.hpp"
#include "mip/cut_sets.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "presolve/driver.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Objective coefficients are scaled by these multipliers in turn until all
// of them are integers: decimal coefficients and the common fractions of
// hand-written models are found, anything else gives no grid.
constexpr double kMultipliers[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 25, 50, 60, 100, 1000, 10000, 100000, 1000000};
// A scaled coefficient counts as integral within this relative distance.
constexpr double kIntegralRel = 1e-9;
// Scaled coefficients stay well inside the exact range of doubles, so that
// their greatest common divisor is exact.
constexpr double kLargestScaled = 1e9;
// A coefficient below this moves the objective by nothing worth a grid.
constexpr double kZeroCoef = 1e-12;
constexpr double kInfinite = 1e20;

// Marks of the columns: integral in every solution, or in some optimum of
// every subtree.
constexpr char kForced = 1;
constexpr char kMovable = 2;

bool integral_type(char t) { return t == 'B' || t == 'I' || t == 'N'; }

bool integral_value(double v) { return std::fabs(v - std::floor(v + 0.5)) <= 1e-10 * std::max(1.0, std::fabs(v)); }

// The rows by row: the solve state's row view when it describes this
// matrix, otherwise a copy built once from the columns. Row i's entries
// are col/val[begin[i] .. end[i]).
struct row_view {
    row_view(zlmenv* env, const lp_data* d, const mip_solve_state* s)
        : shared(state_fits(d, s)),
          own_begin(env, shared ? 0 : static_cast<std::int64_t>(d->nrows) + 1),
          own_col(env, shared ? 0 : nnz(d)),
          own_val(env, shared ? 0 : nnz(d)) {
        if (shared) {
            begin = static_cast<const std::int64_t*>(s->row_begin.current);
            end = static_cast<const std::int64_t*>(s->row_end.current);
            col = static_cast<const std::int32_t*>(s->row_col.current);
            val = static_cast<const double*>(s->row_val.current);
            return;
        }
        if (own_begin.p == nullptr || own_col.p == nullptr || own_val.p == nullptr) return;
        fill(d);
        begin = own_begin.p;
        end = own_begin.p + 1;
        col = own_col.p;
        val = own_val.p;
        built = own_begin.p[d->nrows];
    }
    static bool state_fits(const lp_data* d, const mip_solve_state* s) {
        return s->row_begin.current != nullptr && s->row_end.current != nullptr && s->row_col.current != nullptr &&
               s->row_val.current != nullptr && s->rv_nrows == d->nrows && s->rv_ncols == d->ncols;
    }
    static std::int64_t nnz(const lp_data* d) {
        std::int64_t n = 0;
        for (std::int32_t j = 0; j < d->ncols; ++j) n += d->matcnt[j];
        return n;
    }
    bool ok() const { return begin != nullptr; }
    void fill(const lp_data* d) {
        std::int64_t* b = own_begin.p;
        std::fill(b, b + d->nrows + 1, std::int64_t{0});
        for (std::int32_t j = 0; j < d->ncols; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++b[d->matind[p] + 1];
        for (std::int32_t i = 0; i < d->nrows; ++i) b[i + 1] += b[i];
        for (std::int32_t j = 0; j < d->ncols; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                const std::int32_t i = d->matind[p];
                const std::int64_t q = b[i]++;
                own_col.p[q] = j;
                own_val.p[q] = d->matval[p];
            }
        // The fill advanced each start to the next row's: shift them back.
        for (std::int32_t i = d->nrows; i > 0; --i) b[i] = b[i - 1];
        b[0] = 0;
    }
    bool shared;
    const std::int64_t* begin = nullptr;
    const std::int64_t* end = nullptr;
    const std::int32_t* col = nullptr;
    const double* val = nullptr;
    // Entries of the copy built here (0 when the state's view serves).
    std::int64_t built = 0;
    env_array<std::int64_t> own_begin;
    env_array<std::int32_t> own_col;
    env_array<double> own_val;
};

// Every coefficient of row i other than column x's is an integral multiple
// of x's coefficient a and sits on a column of the integral set, and the
// right-hand side is one too: x then stops at integral values on the row.
bool row_leaves_integral(const row_view& r, const lp_data* d, const char* integral, std::int32_t i, std::int32_t x,
                         double a, std::uint64_t* work) {
    if (!integral_value(d->rhs[i] / a)) return false;
    for (std::int64_t p = r.begin[i]; p < r.end[i]; ++p) {
        ++*work;
        const std::int32_t j = r.col[p];
        if (j == x) continue;
        if (integral[j] != kForced || !integral_value(r.val[p] / a)) return false;
    }
    return true;
}

// Marks the columns integral in every feasible solution: the integer
// columns, then continuous ones that an equality row with integral ratios
// to them determines, to a fixed point.
void mark_forced_integral(const lp_data* d, const row_view& r, char* integral, std::uint64_t* work) {
    const std::int32_t m = d->nrows;
    // A few sweeps catch the chains of real models; each is linear in the
    // nonzeros.
    for (int sweep = 0; sweep < 4; ++sweep) {
        bool changed = false;
        for (std::int32_t i = 0; i < m; ++i) {
            if (d->sense[i] != 'E') continue;
            std::int32_t x = -1, open = 0;
            double a = 0;
            for (std::int64_t p = r.begin[i]; p < r.end[i] && open < 2; ++p) {
                ++*work;
                if (integral[r.col[p]] == kForced) continue;
                ++open;
                x = r.col[p];
                a = r.val[p];
            }
            if (open != 1 || std::fabs(a) <= kZeroCoef || !row_leaves_integral(r, d, integral, i, x, a, work)) continue;
            integral[x] = kForced;
            changed = true;
        }
        if (!changed) break;
    }
}

// A continuous column that the objective pushes towards an integral bound
// (or none) and that every row stops at integral values once the other
// columns are integral: some optimum of every subtree has it integral, as
// moving it in its cheaper direction until a row or its bound stops it
// changes nothing else.
bool moves_to_integral(const lp_data* d, const row_view& r, const char* integral, std::int32_t j, double cost,
                       std::uint64_t* work) {
    const bool down = cost > 0;
    const double stop = down ? d->lb[j] : d->ub[j];
    if (std::fabs(stop) < kInfinite && !integral_value(stop)) return false;
    for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
        const std::int32_t i = d->matind[p];
        const double a = d->matval[p];
        if (std::fabs(a) <= kZeroCoef) continue;
        const char s = d->sense[i];
        // The row limits the cheaper direction only on one side; a ranged
        // row or an equality may limit it anywhere.
        if (s != 'L' && s != 'G') return false;
        if (!row_leaves_integral(r, d, integral, i, j, a, work)) return false;
    }
    return true;
}

// The continuous part of the rows, once the integer columns are fixed at
// integers, has integral vertices: every row holds at most two continuous
// columns with coefficients of one magnitude a, its other coefficients,
// right-hand side and range are integral multiples of a, the finite bounds
// of continuous columns are integral, and the continuous columns split in
// two sets where a row's pair sits in one set when their signs differ and
// across the sets when they agree (the two-set test for total
// unimodularity, applied to the transpose). Every subtree's optimum then
// has integral continuous values.
bool continuous_part_unimodular(zlmenv* env, const lp_data* d, const row_view& r, const char* integral,
                                std::uint64_t* work) {
    const std::int32_t n = d->ncols, m = d->nrows;
    for (std::int32_t j = 0; j < n; ++j) {
        if (integral[j] == kForced) continue;
        if (d->ctype[j] != 'C') return false;
        if ((std::fabs(d->lb[j]) < kInfinite && !integral_value(d->lb[j])) ||
            (std::fabs(d->ub[j]) < kInfinite && !integral_value(d->ub[j])))
            return false;
    }
    // Union-find over the continuous columns with the parity of each
    // column against its root: 0 same set, 1 the other set.
    env_array<std::int32_t> parent(env, n);
    env_array<char> parity(env, n);
    if (parent.p == nullptr || parity.p == nullptr) return false;
    for (std::int32_t j = 0; j < n; ++j) {
        parent.p[j] = j;
        parity.p[j] = 0;
    }
    auto find = [&](std::int32_t j, char* par) {
        char acc = 0;
        std::int32_t root = j;
        while (parent.p[root] != root) {
            acc ^= parity.p[root];
            root = parent.p[root];
            ++*work;
        }
        // Path compression keeps later finds short.
        char rest = acc;
        while (parent.p[j] != root) {
            const std::int32_t next = parent.p[j];
            const char own = parity.p[j];
            parent.p[j] = root;
            parity.p[j] = rest;
            rest ^= own;
            j = next;
        }
        *par = acc;
        return root;
    };
    for (std::int32_t i = 0; i < m; ++i) {
        std::int32_t cols[2] = {-1, -1};
        double vals[2] = {0, 0};
        std::int32_t k = 0;
        for (std::int64_t p = r.begin[i]; p < r.end[i]; ++p) {
            ++*work;
            if (integral[r.col[p]] == kForced || r.val[p] == 0) continue;
            if (k == 2) return false;
            cols[k] = r.col[p];
            vals[k] = r.val[p];
            ++k;
        }
        if (k == 0) continue;
        const double a = std::fabs(vals[0]);
        if (a <= kZeroCoef || (k == 2 && std::fabs(std::fabs(vals[1]) - a) > 1e-12 * a)) return false;
        if (!integral_value(d->rhs[i] / a)) return false;
        if (d->sense[i] == 'R' && (d->rngval == nullptr || !integral_value(d->rngval[i] / a))) return false;
        for (std::int64_t p = r.begin[i]; p < r.end[i]; ++p)
            if (integral[r.col[p]] == kForced && !integral_value(r.val[p] / a)) return false;
        if (k < 2) continue;
        const char want = (vals[0] > 0) == (vals[1] > 0) ? 1 : 0;
        char p0 = 0, p1 = 0;
        const std::int32_t r0 = find(cols[0], &p0), r1 = find(cols[1], &p1);
        if (r0 == r1) {
            if ((p0 ^ p1) != want) return false;
        } else {
            parent.p[r1] = r0;
            parity.p[r1] = static_cast<char>(p0 ^ p1 ^ want);
        }
    }
    return true;
}

}  // namespace

int bc_objective_grid(zlmenv* env, const zlmlp* lp, const mip_solve_state* state, double* step, double* base) {
    *step = 0;
    *base = 0;
    const lp_data* d = lp != nullptr ? lp->data : nullptr;
    // Scaled columns are no longer integral: the lattice is read from the
    // problem's own form only.
    if (d == nullptr || d->ctype == nullptr || d->obj == nullptr || lp_has_qobj_type(lp) != 0 || lp_is_scaled(lp))
        return 0;
    if (state == nullptr || state->incumbents == nullptr) return 0;
    const std::int32_t n = d->ncols;
    std::uint64_t work = n;
    std::int32_t open = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (std::fabs(d->obj[j]) > kZeroCoef && !integral_type(d->ctype[j]) && d->lb[j] != d->ub[j]) ++open;
    env_array<char> integral(env, n);
    if (integral.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) integral.p[j] = integral_type(d->ctype[j]) ? kForced : 0;
    if (open > 0) {
        // Continuous columns with cost: they must be integral in every
        // solution, or movable to an integral value where nothing but rows
        // of this matrix constrains them.
        // Side constraints may hold such a column anywhere: no grid.
        const bool side_constraints = (d->sos != nullptr && d->sos->count > 0) ||
                                      (d->indicators != nullptr && d->indicators->count > 0) ||
                                      d->gencons != nullptr || lp_has_qconstr_type(lp) != 0 ||
                                      mip_num_lazy(lp) > 0 || mip_num_usercuts(lp) > 0;
        if (side_constraints) {
            clk_charge_env(env, work);
            return 0;
        }
        row_view rows(env, d, state);
        if (!rows.ok()) return ZLMERR_NO_MEMORY;
        work += 2 * static_cast<std::uint64_t>(rows.built);
        mark_forced_integral(d, rows, integral.p, &work);
        // Moving a continuous column to an integral stop, or leaning on a
        // unimodular part, argues from optimality, as dual reductions do:
        // with those off, only columns forced integral join the lattice.
        if (pre_dual_reductions_allowed(env) == 0)
            for (std::int32_t j = 0; j < n; ++j)
                if (std::fabs(d->obj[j]) > kZeroCoef && integral.p[j] == 0 && d->lb[j] != d->ub[j]) {
                    clk_charge_env(env, work);
                    return 0;
                }
        const double sense = d->objsense < 0 ? -1.0 : 1.0;
        bool movable = true;
        for (std::int32_t j = 0; j < n && movable; ++j) {
            const double c = d->obj[j];
            if (std::fabs(c) <= kZeroCoef || integral.p[j] != 0 || d->lb[j] == d->ub[j]) continue;
            movable = moves_to_integral(d, rows, integral.p, j, sense * c, &work);
            // Marked apart from the forced columns: one such column may not
            // lean on another's integrality.
            if (movable) integral.p[j] = kMovable;
        }
        if (!movable) {
            for (std::int32_t j = 0; j < n; ++j)
                if (integral.p[j] == kMovable) integral.p[j] = 0;
            const bool unimodular = continuous_part_unimodular(env, d, rows, integral.p, &work);
            clk_charge_env(env, work);
            work = 0;
            if (!unimodular) return 0;
            for (std::int32_t j = 0; j < n; ++j)
                if (integral.p[j] == 0 && std::fabs(d->obj[j]) > kZeroCoef && d->lb[j] != d->ub[j])
                    integral.p[j] = kMovable;
        }
    }
    // Fixed continuous columns carry a constant that moves the lattice,
    // not its step.
    double fixed = 0;
    std::int32_t counted = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double c = d->obj[j];
        if (std::fabs(c) <= kZeroCoef) continue;
        if (integral.p[j] == 0 || (!integral_type(d->ctype[j]) && d->lb[j] == d->ub[j])) {
            if (!(std::fabs(d->lb[j]) < kInfinite)) return 0;
            fixed += c * d->lb[j];
            integral.p[j] = 0;
        } else {
            ++counted;
        }
    }
    double g = 0;
    for (const double m : kMultipliers) {
        if (counted == 0) break;
        std::uint64_t k = 0;
        bool all = true;
        for (std::int32_t j = 0; j < n && all; ++j) {
            const double c = std::fabs(d->obj[j]);
            if (c <= kZeroCoef || integral.p[j] == 0) continue;
            ++work;
            const double v = c * m;
            const double r = std::floor(v + 0.5);
            all = r >= 1 && r <= kLargestScaled && std::fabs(v - r) <= kIntegralRel * v;
            if (all) k = std::gcd(k, static_cast<std::uint64_t>(r));
        }
        if (all) {
            g = static_cast<double>(k) / m;
            break;
        }
    }
    clk_charge_env(env, work);
    if (g <= 0) return 0;
    // The store compares objectives in the minimising sense, with its own
    // constant added at the origin: the base puts the origin on this
    // problem's lattice.
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    *step = g;
    *base = sense * (d->objoffset + fixed) - state->incumbents->objective_constant;
    return 0;
}

int bc_apply_objective_grid(zlmenv* env, const zlmlp* lp, mip_solve_state* state) {
    if (state == nullptr || state->incumbents == nullptr) return 0;
    double step = 0, base = 0;
    if (int rc = bc_objective_grid(env, lp, state, &step, &base); rc != 0) return rc;
    inc_apply_objective_grid(env, state->incumbents, step, base);
    return 0;
}

}  // namespace zelmo
