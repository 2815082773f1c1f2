// Start basis of the dual simplex: the shared start-basis choice (the head
// kept from an earlier run, which the re-solve after a bound change starts
// from; the stored basis; the dual crash; the slack basis), then a fresh
// factorization (the crash's own, when it accepted its basis on one), whose
// repair replaces dependent columns by the slack or unit column of their
// row, and the row weights.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "lu/lu.hpp"
#include "lu/lu_solve.hpp"
#include "problem/problem.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_kernels.hpp"
#include "simplex/start_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Positions and statuses after a fresh factorization of the head, counted
// as one of the run's.
void take_fresh_factor(dspx_run* run) {
    // Every column the new head leaves out and that was basic (by its
    // position or its status alone) goes to its lower status: one pass over
    // the columns clears them all, the head's pass marks the new basis.
    lp_solution* s = run->lp->solution;
    std::int32_t* pos = run->pos;
    std::int32_t* vstat = s->vstat;
    const std::int32_t n = run->n;
    for (std::int32_t j = 0; j < n; ++j) {
        pos[j] = -1;
        vstat[j] = vstat[j] == kBasic ? kAtLower : vstat[j];
    }
    const std::int32_t* head = s->head;
    for (std::int32_t i = 0; i < run->m; ++i) {
        pos[head[i]] = i;
        vstat[head[i]] = kBasic;
    }
    run->since_factor = 0;
    ++run->factorizations;
}

}  // namespace

// A basis that pivots made singular took a pivot entry too small for the
// values around it: on etamacro under an objective cut, one of 6.6e-9 in a
// pivot row whose largest entry was 1.5 left rows of the inverse of 1e11,
// the next refactorization repaired the basis with slack columns, and the
// run walked back to the same pivot every thirty iterations until the
// singularity limit ended it with an error. Each such repair raises the
// least pivot the run accepts, from 1e-7 up to 1e-5; a refused pivot goes
// to the retry, which looks for another row first.
constexpr double kPivotFloorAfterRepair = 1e-7;
constexpr double kPivotFloorMost = 1e-5;

int dspx_factor(dspx_run* run, double* pivot_ratio) {
    zlmlp* lp = run->lp;
    double u = spxk::factor_threshold(lp);
    const bool after_pivots = run->since_factor > 0;
    const int rc = lu_factor_basis(run->env, lp, &u, 1, pivot_ratio, 1e-11);
    lp->spx_work->markowitz = u;
    if (rc != 0 && rc != kLuSingularRepaired) return rc;
    if (rc == kLuSingularRepaired && after_pivots) {
        run->pivot_floor = std::min(kPivotFloorMost, std::max(kPivotFloorAfterRepair, 10.0 * run->pivot_floor));
        run->pivot_tol = std::max(run->pivot_tol, run->pivot_floor);
    }
    // The repair may have changed the head: rebuild the positions.
    take_fresh_factor(run);
    return 0;
}

namespace {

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
    const dual_simplex_state* vouched = run->lp->dspx;
    run->weights_exact = found == run->m && vouched != nullptr && vouched->stored_norms_exact != 0 ? 1 : 0;
    return true;
}

// The installed head (positions in run->pos) and the head the factor is
// factored for (held) name the same m columns: the positions and the head
// follow held, and true is returned. Otherwise the positions of the
// installed head are left as they were.
bool take_held_head(dspx_run* run, const std::int32_t* held) {
    const std::int32_t m = run->m, n = run->n;
    std::int32_t* pos = run->pos;
    std::int32_t* head = run->lp->solution->head;
    // Each held column must be installed and held once: marked -2 on its
    // first visit, so that a repeat finds no position. Then every
    // installed column is among the m distinct held ones.
    bool same = true;
    for (std::int32_t i = 0; i < m && same; ++i) {
        const std::int32_t j = held[i];
        if (j < 0 || j >= n || pos[j] < 0) same = false;
        else pos[j] = -2;
    }
    clk_charge(clk_current(run->env), 3 * static_cast<std::uint64_t>(m));
    if (!same) {
        // Only installed columns were marked: their positions come back.
        for (std::int32_t i = 0; i < m; ++i) pos[head[i]] = i;
        return false;
    }
    for (std::int32_t i = 0; i < m; ++i) {
        head[i] = held[i];
        pos[held[i]] = i;
    }
    return true;
}

}  // namespace

int dspx_install_basis(dspx_run* run, int advanced) {
    zlmlp* lp = run->lp;
    lp_solution* s = lp->solution;
    spx_start_request req;
    req.method = kAlgDual;
    req.advance = advanced;
    req.carried = advanced == 1;
    if (advanced == 2 && lp->basis != nullptr) {
        req.cstat = lp->basis->cstat;
        req.rstat = lp->basis->rstat;
    }
    req.crash = run->set.crash;
    auto factor_held = [&] {
        return lp->factor != nullptr && lp->factor->factored != 0 && lp->factor->rows == run->m;
    };
    // The head the factor belongs to, before the stored basis overwrites it.
    const bool hold = run->set.reuse_stored_factor != 0 && advanced == 2 && req.cstat != nullptr && factor_held() &&
                      run->m > 0;
    struct held_head {
        zlmenv* env;
        std::int32_t* p = nullptr;
        ~held_head() {
            if (p != nullptr) mem_free_env(env, &p);
        }
    } held{run->env};
    if (hold) {
        held.p = mem_env_alloc_array<std::int32_t>(run->env, run->m);
        if (held.p == nullptr) return ZLMERR_NO_MEMORY;
        std::memcpy(held.p, s->head, sizeof(std::int32_t) * static_cast<std::size_t>(run->m));
        clk_charge(clk_current(run->env), static_cast<std::uint64_t>(run->m));
    }
    int source = kStartSlack;
    if (int rc = dspx_install_start_basis(run->env, lp, req, &source); rc != 0) return rc;
    const bool sound = source == kStartCarried || source == kStartStored;
    // The run keeps a free nonbasic column at its lower status (value 0).
    for (std::int32_t j = 0; j < run->n; ++j) {
        run->pos[j] = -1;
        if (s->vstat[j] != kBasic && s->vstat[j] != kAtUpper) s->vstat[j] = kAtLower;
    }
    for (std::int32_t i = 0; i < run->m; ++i) run->pos[s->head[i]] = i;
    const bool factored = factor_held();
    const bool reuse = run->set.reuse_factor != 0 && source == kStartCarried && factored;
    if (reuse) {
        // A kept factor may carry the updates of the last run's final
        // pivots: they count toward the next refactorization as they would
        // have in that run.
        run->since_factor = run->set.reuse_factor == kDspxKeptFactor ? lp->factor->update_count : 0;
    } else if (hold && source == kStartStored && factored && take_held_head(run, held.p)) {
        // The factor carries its updates: the run counts them, so that it
        // refactors on schedule and concludes on a fresh factorization.
        run->since_factor = std::max<std::int32_t>(lp->factor->update_count, 1);
    } else if (source == kStartCrash && factored) {
        // The crash accepted its basis on a fresh factorization of this
        // head with the run's threshold, which a second one would only
        // repeat (no head re-sort is due before the run's first iteration):
        // the run takes it as its first.
        take_fresh_factor(run);
    } else if (int rc = dspx_factor(run); rc != 0) {
        return rc;
    }
    // Weights that came with the basis are kept; any other start gets what
    // its rule asks of a start (a crash basis too: unit weights would be
    // far from its norms, and the updates only carry the error along).
    const bool loaded = advanced != 0 && load_weights(run, advanced);
    if (!loaded) dspx_reset_weights(run);
    if (!loaded) return dspx_pricing_start_weights(run, sound || source == kStartCrash);
    return 0;
}

}  // namespace zelmo
