// Start basis of the dual simplex: the head kept in the solution record from
// an earlier run (the re-solve after a bound change starts there), checked
// and completed, or the slack basis; then a fresh factorization, whose
// repair replaces dependent columns by the slack or unit column of their row.
#include "env/env.hpp"
#include "lu/lu.hpp"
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

int dspx_factor(dspx_run* run) {
    zlmlp* lp = run->lp;
    double u = lp->spx_work->markowitz > 0 ? lp->spx_work->markowitz : 0.01;
    const int rc = lu_factor_basis(run->env, lp, &u, 1, nullptr, 1e-11);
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

int dspx_install_basis(dspx_run* run, int advanced) {
    lp_solution* s = run->lp->solution;
    for (std::int32_t j = 0; j < run->n; ++j) run->pos[j] = -1;
    bool sound = advanced != 0;
    if (sound) {
        // A stored head is kept only when it names m distinct columns of
        // the current space; the statuses of the others are made to agree.
        for (std::int32_t i = 0; i < run->m && sound; ++i) {
            const std::int32_t j = s->head[i];
            if (j < 0 || j >= run->n || run->pos[j] >= 0) sound = false;
            else run->pos[j] = i;
        }
        if (!sound)
            for (std::int32_t j = 0; j < run->n; ++j) run->pos[j] = -1;
    }
    if (!sound) {
        if (int rc = dspx_slack_basis(run); rc != 0) return rc;
        for (std::int32_t i = 0; i < run->m; ++i) run->pos[s->head[i]] = i;
    }
    for (std::int32_t j = 0; j < run->n; ++j) {
        if (run->pos[j] >= 0) s->vstat[j] = kBasic;
        else if (s->vstat[j] != kAtUpper) s->vstat[j] = kAtLower;
    }
    return dspx_factor(run);
}

}  // namespace zelmo
