// The primal feasibility test of a stored basis on the factor a dual run
// left: when the stored statuses name the head that factor belongs to, the
// basic values at the current bounds take one solve with it, and the
// factor stays for the run that follows. A re-solve after bound changes
// (a node of a MIP search) thus neither factors the basis for the test nor
// makes its own run factor it again because the test dropped the factor.
// Without such a factor the test factors the basis itself; when the basis
// is not primal feasible, that factor goes to the dual run that follows,
// which starts from the same stored basis (after cut rows were added, or
// at a node whose basis is not the last run's). And a node relaxation's
// optimal primal run leaves its fresh final factor to the dual run that
// takes its basis over, with the whole basis in the solution record.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/primal/primal_driver.hpp"
#include "simplex/primal/primal_run.hpp"
#include "simplex/primal/primal_superbasics.hpp"
#include "simplex/simplex.hpp"
#include "simplex/spx_kernels.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamEpRhs = 1016;

// The factor is that of the solution record's head as the last dual run
// left both: no refactorization or update since, the same rows, and no
// change waiting in the cache or set-up holding fixed columns out.
bool kept_factor_usable(const zlmlp* lp) {
    const dual_simplex_state* ds = lp->dspx;
    const lp_solution* s = lp->solution;
    const lp_data* d = lp->data;
    if (ds == nullptr || s == nullptr || lp->factor == nullptr || d->nrows <= 0) return false;
    if (ds->kept_serial == 0 || ds->kept_serial != lu_factor_serial(lp)) return false;
    if (lp->factor->factored == 0 || lp->factor->rows != d->nrows) return false;
    if (s->method != kAlgDual || s->head == nullptr) return false;
    if (d->cache != nullptr && d->cache->empty == 0) return false;
    if (lp->spx_work != nullptr && lp->spx_work->fix_out != 0) return false;
    return true;
}

// Bounds of column j of the simplex space in working units: structural and
// range columns their own, slack columns [0, inf), unit columns [0, 0].
void space_bounds(const lp_data* d, std::int32_t j, double* lower, double* upper) {
    if (j < d->ncols_rng) {
        *lower = d->lb[j];
        *upper = d->ub[j];
    } else if (j < d->ncols_slk) {
        *lower = 0.0;
        *upper = kInfBound;
    } else {
        *lower = 0.0;
        *upper = 0.0;
    }
}

// A nonbasic column's value at its status, as the primal run places it.
double value_at_status(std::int32_t status, double l, double u) {
    const bool has_l = l > -kInfBound, has_u = u < kInfBound;
    if (status == kAtUpper) return has_u ? u : has_l ? l : 0.0;
    if (status == kAtLower) return has_l ? l : has_u ? u : 0.0;
    return 0.0;
}

}  // namespace

int pspx_kept_basis_feasible(zlmenv* env, zlmlp* lp, const std::int32_t* cstat, const std::int32_t* rstat,
                             int* feasible, bool* answered) {
    *answered = false;
    *feasible = 0;
    if (!kept_factor_usable(lp)) return 0;
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows, n = d->ncols, ncur = d->ncols_cur;
    detclock* clock = clk_current(env);
    // Scratch: per working column its head position (or -1), per row
    // whether a logical column of it is basic; then rhs and the values.
    env_array<std::int32_t> at(env, static_cast<std::int64_t>(ncur) + m);
    env_array<double> work(env, 2 * static_cast<std::int64_t>(m));
    if (at.p == nullptr || work.p == nullptr) return 0;
    std::int32_t* pos = at.p;
    std::int32_t* row_basic = at.p + ncur;
    for (std::int32_t j = 0; j < ncur; ++j) pos[j] = -1;
    for (std::int32_t i = 0; i < m; ++i) row_basic[i] = 0;
    std::uint64_t ticks = static_cast<std::uint64_t>(ncur) + static_cast<std::uint64_t>(m);
    // The stored statuses must name the head's columns exactly: each
    // structural basic by its status, each basic logical by its row's.
    bool same = true;
    for (std::int32_t p = 0; p < m && same; ++p) {
        const std::int32_t j = s->head[p];
        if (j < 0 || j >= ncur || pos[j] >= 0) {
            same = false;
            break;
        }
        pos[j] = p;
        if (j < n) {
            same = cstat[j] == kBasic;
        } else {
            const std::int32_t i = spx_column_row(lp, j);
            same = i >= 0 && i < m && row_basic[i] == 0 && rstat[i] == kBasic;
            if (same) row_basic[i] = 1;
        }
    }
    ticks += 3 * static_cast<std::uint64_t>(m);
    for (std::int32_t j = 0; j < n && same; ++j) same = (cstat[j] == kBasic) == (pos[j] >= 0);
    for (std::int32_t i = 0; i < m && same; ++i) same = (rstat[i] == kBasic) == (row_basic[i] != 0);
    ticks += static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);
    if (!same) {
        clk_charge(clock, ticks);
        return 0;
    }
    // rhs - A_N x_N with the nonbasic columns where the stored statuses put
    // them at the current bounds (a ranged row's range column at its upper
    // end when the row's status says so; other logical columns at 0).
    double* rb = work.p;
    double* values = work.p + m;
    for (std::int32_t i = 0; i < m; ++i) rb[i] = d->rhs[i];
    ticks += 2 * static_cast<std::uint64_t>(m);
    for (std::int32_t j = 0; j < ncur; ++j) {
        if (pos[j] >= 0) continue;
        double l = 0.0, u = 0.0;
        space_bounds(d, j, &l, &u);
        std::int32_t status = kAtLower;
        if (j < n) status = cstat[j];
        else if (j < d->ncols_rng && rstat[spx_column_row(lp, j)] == kAtUpper) status = kAtUpper;
        const double x = value_at_status(status, l, u);
        ticks += 3;
        if (x == 0.0) continue;
        const spx_svec col = spxk::column(lp, j);
        for (std::int32_t k = 0; k < col.count; ++k) rb[col.ind[k]] -= col.val[k] * x;
        ticks += 2 * static_cast<std::uint64_t>(col.count);
    }
    clk_charge(clock, ticks);
    if (int rc = spx_solve_ftran_dense(lp, values, rb, clock); rc != 0) return rc;
    const double tol = param_dbl(env, kParamEpRhs);
    bool inside = true;
    std::int32_t p = 0;
    for (; p < m && inside; ++p) {
        double l = 0.0, u = 0.0;
        space_bounds(d, s->head[p], &l, &u);
        const double x = values[p];
        inside = std::isfinite(x) && !(l > -kInfBound && x < l - tol) && !(u < kInfBound && x > u + tol);
    }
    clk_charge(clock, 3 * static_cast<std::uint64_t>(p));
    *feasible = inside ? 1 : 0;
    *answered = true;
    return 0;
}

std::int32_t* pspx_handover_head(zlmenv* env, zlmlp* lp, const primal_frame* f) {
    const lp_data* d = lp->data;
    const lu_factor* factor = lp->factor;
    const std::int32_t m = d->nrows;
    // Only a node relaxation's dual run takes a stored basis's factor.
    if (lp->probtype != kProbNodeLp || m <= 0) return nullptr;
    if (factor == nullptr || factor->factored == 0 || factor->rows != m || factor->is_extended != 0) return nullptr;
    // Owed norms would be settled on this head before the run starts.
    if (lp->dspx != nullptr && lp->dspx->norms_owed != 0) return nullptr;
    const lp_solution* saved = f->saved;
    if (saved != nullptr && (saved->exists != 0 || saved->method != kAlgDual || saved->head == nullptr)) return nullptr;
    const std::int32_t* head = f->r.head;
    for (std::int32_t p = 0; p < m; ++p)
        if (head[p] < 0 || head[p] >= d->ncols_slk) return nullptr;
    std::int32_t* copy = mem_env_alloc_array<std::int32_t>(env, m);
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, head, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(m));
    return copy;
}

bool pspx_keep_final_factor(zlmenv* env, zlmlp* lp, const primal_frame* f, primal_kept_factor* kept) {
    const lp_data* d = lp->data;
    const lu_factor* factor = lp->factor;
    const spx_basis_state& b = f->r.b;
    const std::int32_t m = d->nrows, n = d->ncols, nslk = d->ncols_slk;
    if (kept == nullptr || kept->block != nullptr || lp->probtype != kProbNodeLp || m <= 0) return false;
    // A factor with updates would make the dual solve through the longer
    // update file; only a fresh one is worth what it saves.
    if (factor == nullptr || factor->factored == 0 || factor->rows != m || factor->is_extended != 0 ||
        factor->update_count != 0)
        return false;
    if (lp->dspx != nullptr && lp->dspx->norms_owed != 0) return false;
    if (b.m != m || d->ncols_cur < nslk || nslk < n) return false;
    detclock* clock = clk_current(env);
    // The head and the statuses name the same m columns, none of them a
    // unit column (the close drops those); every nonbasic column sits
    // where its status and the problem's bounds put it, which is where
    // the record's readers place it again (a superbasic one would not be).
    std::int32_t basic = 0;
    for (std::int32_t p = 0; p < m; ++p) {
        const std::int32_t j = b.head[p];
        if (j < 0 || j >= nslk || b.status[j] != kBasic) return false;
    }
    for (std::int32_t j = 0; j < nslk; ++j) {
        if (b.status[j] == kBasic) {
            ++basic;
            continue;
        }
        if (spx_is_primal_superbasic(&b, j)) return false;
        double l = 0.0, u = 0.0;
        space_bounds(d, j, &l, &u);
        if (b.x[j] != value_at_status(b.status[j], l, u)) return false;
    }
    clk_charge(clock, 2 * static_cast<std::uint64_t>(m) + 3 * static_cast<std::uint64_t>(nslk));
    if (basic != m) return false;
    const std::int32_t nlogical = nslk - n;
    const std::uint64_t ints = (static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(nlogical) + 1) / 2 * 2;
    auto* block = static_cast<char*>(
        mem_env_alloc(env, sizeof(double) * static_cast<std::uint64_t>(m) + sizeof(std::int32_t) * ints));
    if (block == nullptr) return false;
    kept->block = block;
    kept->xbasic = reinterpret_cast<double*>(block);
    kept->head = reinterpret_cast<std::int32_t*>(block + sizeof(double) * static_cast<std::size_t>(m));
    kept->logical = kept->head + m;
    kept->nlogical = nlogical;
    std::memcpy(kept->head, b.head, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    std::memcpy(kept->xbasic, b.xb, sizeof(double) * static_cast<std::size_t>(m));
    // A nonbasic logical column rests at its lower end unless a range
    // column sits at its upper one.
    for (std::int32_t j = n; j < nslk; ++j) {
        const std::int32_t st = b.status[j];
        kept->logical[j - n] = st == kBasic || (st == kAtUpper && j < d->ncols_rng) ? st : kAtLower;
    }
    clk_charge(clock, 3 * static_cast<std::uint64_t>(m) + 2 * static_cast<std::uint64_t>(nlogical));
    return true;
}

void pspx_leave_kept_factor(zlmenv* env, zlmlp* lp, primal_kept_factor* kept, bool installed) {
    if (kept->block == nullptr) return;
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows, n = d->ncols;
    // The record takes the basis only while the factor and the working
    // space are still the run's: the same rows, the same logical columns,
    // the run's results in a simplex record of the primal.
    bool fits = installed && s != nullptr && s->method == kAlgPrimal && s->head != nullptr && s->vstat != nullptr &&
                s->xbasic != nullptr && lp_has_factor(lp) && lp->factor->rows == m && lp->factor->update_count == 0 &&
                d->ncols_slk == n + kept->nlogical && d->ncols_cur >= d->ncols_slk;
    // The structural statuses the install wrote must make the head's
    // structural columns basic and no other.
    std::int32_t basic = 0;
    for (std::int32_t j = 0; j < n && fits; ++j) basic += s->vstat[j] == kBasic ? 1 : 0;
    for (std::int32_t p = 0; p < m && fits; ++p) {
        const std::int32_t j = kept->head[p];
        fits = j >= n || s->vstat[j] == kBasic;
        basic -= j < n ? 1 : 0;
    }
    fits = fits && basic == 0;
    if (!fits) {
        lu_free(env, lp);
    } else {
        std::memcpy(s->head, kept->head, sizeof(std::int32_t) * static_cast<std::size_t>(m));
        std::memcpy(s->xbasic, kept->xbasic, sizeof(double) * static_cast<std::size_t>(m));
        for (std::int32_t j = n; j < d->ncols_slk; ++j) s->vstat[j] = kept->logical[j - n];
        // Unit columns appended since rest at 0, their only value.
        for (std::int32_t j = d->ncols_slk; j < d->ncols_cur; ++j) s->vstat[j] = kAtLower;
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(n) + 4 * static_cast<std::uint64_t>(m) +
                                     static_cast<std::uint64_t>(d->ncols_cur - n));
    mem_free_env(env, &kept->block);
    kept->head = nullptr;
    kept->xbasic = nullptr;
    kept->logical = nullptr;
    kept->nlogical = 0;
}

void pspx_hand_over_factor(zlmenv* env, zlmlp* lp, std::int32_t** head) {
    if (lp->solution == nullptr && lp_solution_prepare(env, lp, kAlgDual) != 0) {
        lu_free(env, lp);
        mem_free_env(env, head);
        return;
    }
    lp_solution* s = lp->solution;
    std::memcpy(s->head, *head, sizeof(std::int32_t) * static_cast<std::size_t>(lp->data->nrows));
    s->exists = 0;
    mem_free_env(env, head);
}

}  // namespace zelmo
