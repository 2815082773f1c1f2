// Start basis of the dual simplex: the head kept in the solution record from
// an earlier run (the re-solve after a bound change starts there), checked
// and completed, or the slack basis; then a fresh factorization, whose
// repair replaces dependent columns by the slack or unit column of their row.
#include <cmath>

#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "lu/lu.hpp"
#include "lu/lu_solve.hpp"
#include "problem/problem.hpp"
#include "simplex/dual.hpp"

namespace zelmo {

int dspx_slack_basis(dspx_run* run) {
    lp_solution* s = run->lp->solution;
    for (std::int32_t j = 0; j < run->n; ++j) s->vstat[j] = kAtLower;
    for (std::int32_t i = 0; i < run->m; ++i) {
        const std::int32_t j = spx_row_column_find(run->lp, i, nullptr);
        if (j < 0) return ZLMERR_NO_MEMORY;
        s->head[i] = j;
        s->vstat[j] = kBasic;
    }
    return 0;
}

int dspx_factor(dspx_run* run, double* pivot_ratio) {
    zlmlp* lp = run->lp;
    double u = lp->spx_work->markowitz > 0 ? lp->spx_work->markowitz : 0.01;
    const int rc = lu_factor_basis(run->env, lp, &u, 1, pivot_ratio, 1e-11);
    lp->spx_work->markowitz = u;
    if (rc != 0 && rc != kLuSingularRepaired) return rc;
    // The repair may have changed the head: rebuild the positions.
    lp_solution* s = lp->solution;
    for (std::int32_t j = 0; j < run->n; ++j) {
        if (run->pos[j] >= 0 && s->vstat[j] == kBasic) s->vstat[j] = kAtLower;
        run->pos[j] = -1;
    }
    for (std::int32_t i = 0; i < run->m; ++i) {
        run->pos[s->head[i]] = i;
        s->vstat[s->head[i]] = kBasic;
    }
    for (std::int32_t j = 0; j < run->n; ++j)
        if (run->pos[j] < 0 && s->vstat[j] == kBasic) s->vstat[j] = kAtLower;
    run->since_factor = 0;
    ++run->factorizations;
    return 0;
}

std::int32_t dspx_status_by_bounds(double lower, double upper) {
    const bool lo = lower > -kInfBound, up = upper < kInfBound;
    if (!lo && !up) return kFreeSuper;
    if (!lo) return kAtUpper;
    if (!up || lower == 0.0) return kAtLower;
    if (upper == 0.0) return kAtUpper;
    return std::fabs(upper) > std::fabs(lower) ? kAtLower : kAtUpper;
}

namespace {

// The stored status of a column applied over its status by bounds: a
// status its bounds cannot carry falls back to the bounds' one.
std::int32_t stored_status(std::int32_t stored, double lower, double upper, std::int32_t by_bounds) {
    if (stored == kAtUpper && upper < kInfBound) return kAtUpper;
    if (stored == kFreeSuper && lower <= -kInfBound && upper >= kInfBound) return kFreeSuper;
    if (stored == kAtLower && lower > -kInfBound) return kAtLower;
    return by_bounds;
}

// The stored basis of the problem (statuses of its columns and rows)
// translated into the simplex space. Too many basic columns: the first m
// in index order are kept; too few: the rows left uncovered get their
// slack, range or unit column. A dependent set is repaired by the
// factorization that follows.
int install_stored(dspx_run* run) {
    zlmlp* lp = run->lp;
    const lp_basis* b = lp->basis;
    lp_solution* s = lp->solution;
    const std::int32_t m = run->m, n = run->nstruct;
    std::int32_t count = 0;
    for (std::int32_t j = 0; j < run->n; ++j) {
        const double l = run->lower0[j], u = run->upper0[j];
        std::int32_t st = j < run->nmat ? dspx_status_by_bounds(l, u) : kAtLower;
        std::int32_t want = -1;
        if (j < n) want = b->cstat[j];
        else if (j < run->nmat || spx_column_row(lp, j) >= 0) want = b->rstat[spx_column_row(lp, j)];
        if (want == kBasic) {
            if (count < m) {
                st = kBasic;
                ++count;
            }
        } else if (j < run->nmat && want >= 0) {
            st = stored_status(want, l, u, st);
        }
        if (st == kFreeSuper) st = kAtLower;
        s->vstat[j] = st;
        run->pos[j] = -1;
    }
    for (std::int32_t i = 0; i < m && count < m; ++i) {
        const std::int32_t j = spx_row_column_find(lp, i, nullptr);
        if (j < 0) return ZLMERR_NO_MEMORY;
        if (s->vstat[j] != kBasic) {
            s->vstat[j] = kBasic;
            ++count;
        }
    }
    std::int32_t p = 0;
    for (std::int32_t j = 0; j < run->n && p < m; ++j)
        if (s->vstat[j] == kBasic) {
            s->head[p] = j;
            run->pos[j] = p++;
        }
    clk_charge(clk_current(run->env), 3 * static_cast<std::uint64_t>(run->n) + 2 * static_cast<std::uint64_t>(m));
    return 0;
}

// Row weights of the stored basis when they belong to this head, unit
// weights otherwise.
bool load_weights(dspx_run* run, int advanced) {
    dspx_reset_weights(run);
    const dual_simplex_state* ds = run->lp->dspx;
    if (advanced == 1 && ds != nullptr && ds->weights != nullptr && ds->nweights == run->m) {
        for (std::int32_t p = 0; p < run->m; ++p) run->weight[p] = ds->weights[p] > 1e-4 ? ds->weights[p] : 1.0;
        return true;
    }
    const lp_basis* b = run->lp->basis;
    if (advanced != 2 || b == nullptr || b->dnorm == nullptr || b->dnorm_head == nullptr || b->ndnorm <= 0) return false;
    // The stored norms are keyed by variable (a structural column, or ~row
    // for a row's own column), in whatever order the head was when they
    // were saved or copied in: the installed head lists its columns in index
    // order, so each position finds its norm through the key. A position
    // the repair gave a column without a stored norm starts at 1.
    std::int32_t* at = run->cand;
    const std::int32_t keys = run->nstruct + run->m;
    for (std::int32_t k = 0; k < keys; ++k) at[k] = -1;
    for (std::int32_t k = 0; k < b->ndnorm; ++k) {
        const std::int32_t h = b->dnorm_head[k];
        const std::int32_t slot = h >= 0 ? h : run->nstruct + ~h;
        if (slot >= 0 && slot < keys && (h < 0 || h < run->nstruct) && b->dnorm[k] > 0.0) at[slot] = k;
    }
    const std::int32_t* head = run->lp->solution->head;
    std::int32_t found = 0;
    for (std::int32_t p = 0; p < run->m; ++p) {
        const std::int32_t j = head[p];
        const std::int32_t slot = j < run->nstruct ? j : run->nstruct + spx_column_row(run->lp, j);
        const std::int32_t k = slot >= 0 && slot < keys ? at[slot] : -1;
        if (k >= 0) {
            run->weight[p] = b->dnorm[k] > 1e-4 ? b->dnorm[k] : 1e-4;
            ++found;
        }
    }
    for (std::int32_t k = 0; k < keys; ++k) at[k] = 0;
    clk_charge(clk_current(run->env), 2 * static_cast<std::uint64_t>(keys) + 3 * static_cast<std::uint64_t>(b->ndnorm) +
                                          4 * static_cast<std::uint64_t>(run->m));
    if (found == 0) {
        dspx_reset_weights(run);
        return false;
    }
    return true;
}

}  // namespace

int dspx_install_basis(dspx_run* run, int advanced) {
    lp_solution* s = run->lp->solution;
    for (std::int32_t j = 0; j < run->n; ++j) run->pos[j] = -1;
    bool sound = advanced == 1;
    if (sound) {
        // A kept head is used only when it names m distinct columns of
        // the current space; the statuses of the others are made to agree.
        for (std::int32_t i = 0; i < run->m && sound; ++i) {
            const std::int32_t j = s->head[i];
            if (j < 0 || j >= run->n || run->pos[j] >= 0) sound = false;
            else run->pos[j] = i;
        }
        if (!sound)
            for (std::int32_t j = 0; j < run->n; ++j) run->pos[j] = -1;
    }
    if (!sound && advanced == 2) {
        if (int rc = install_stored(run); rc != 0) return rc;
        sound = true;
    }
    bool crashed = false;
    if (!sound && run->set.crash) {
        const int rc = dspx_crash_dual(run);
        if (rc == ZLMERR_NO_MEMORY) return rc;
        crashed = rc == 0;
    }
    for (int attempt = 0;; ++attempt) {
        if (!sound && !crashed) {
            if (int rc = dspx_slack_basis(run); rc != 0) return rc;
            for (std::int32_t j = 0; j < run->n; ++j) run->pos[j] = -1;
            for (std::int32_t i = 0; i < run->m; ++i) run->pos[s->head[i]] = i;
        }
        for (std::int32_t j = 0; j < run->n; ++j) {
            if (run->pos[j] >= 0) s->vstat[j] = kBasic;
            else if (s->vstat[j] != kAtUpper) s->vstat[j] = kAtLower;
        }
        double ratio = 0.0;
        const int rc = dspx_factor(run, crashed ? &ratio : nullptr);
        if (rc == ZLMERR_NO_MEMORY || (rc != 0 && !crashed)) return rc;
        if (!crashed || attempt > 0) break;
        // A crash basis is kept only when well scaled and well conditioned;
        // otherwise the slack basis serves.
        double kappa = 0.0;
        if (rc == 0 && ratio <= 1000.0 && lu_condition_estimate(run->env, run->lp, &kappa, 1e11) == 0 &&
            kappa >= 0.0 && kappa <= 1e10)
            break;
        crashed = false;
    }
    // Weights that came with the basis are kept; mode 2 computes exact ones
    // for any other start that is not the slack basis (whose are 1).
    const bool loaded = advanced != 0 && load_weights(run, advanced);
    if (!loaded) dspx_reset_weights(run);
    if (!loaded && sound && run->mode == 2) return dspx_exact_weights(run);
    return 0;
}

}  // namespace zelmo
