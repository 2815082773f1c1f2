// What the tests of the LP reductions share: the primal replay rules of
// the record kinds these passes push (a reference for the uncrush step) and
// a loop running a chosen set of passes until nothing changes.
#pragma once

#include <algorithm>
#include <vector>

#include "presolve/lp_reductions.hpp"
#include "problem/problem.hpp"

namespace zelmo::test {

// The primal replay rules of the record kinds these passes push.
inline void replay(const presolve_state* ps, std::vector<double>* xp) {
    std::vector<double>& x = *xp;
    for (const postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next) {
        switch (r->kind) {
        case kPsDualFixDown:
        case kPsDualFixUp: {
            const bool down = r->kind == kPsDualFixDown;
            double v = down ? r->c : r->b, sum = 0.0;
            for (int k = r->count - 1; k >= 1; --k) {
                if (r->ind[k] >= 0) {
                    sum += r->val[k] * x[r->ind[k]];
                    continue;
                }
                sum += r->val[k];
                v = down ? std::min(v, sum) : std::max(v, sum);
                sum = 0.0;
                --k;  // the group's header
            }
            x[r->index] = v;
            break;
        }
        case kPsFixedColumn:
        case kPsFixAtLower: x[r->index] = r->b; break;
        case kPsFixAtUpper: x[r->index] = r->c; break;
        case kPsFixAtZero: x[r->index] = 0.0; break;
        case kPsRowSingletonFixed: x[r->ind[0]] = r->a / r->val[0]; break;
        case kPsFreeColumnSingleton:
        case kPsSlackSingletonLower:
        case kPsSlackSingletonUpper: {
            x[r->ind[0]] = 0.0;
            double v = r->val[2];
            for (int k = 3; k < r->count; ++k) v -= r->val[k] * x[r->ind[k]];
            x[r->ind[0]] = v / r->val[0];
            break;
        }
        default: break;
        }
    }
    for (const postsolve_record* r = ps->subst_list; r != nullptr; r = r->next) {
        double v = r->value;
        for (int k = 0; k < r->nterms; ++k) v += r->val[k] * x[r->ind[k]];
        x[r->col] = v;
    }
}

// Bits: 1 row singletons, 2 slack singletons, 4 dual fixing, 8 free
// singletons, 16 forcing rows, 32 implied-bound checks, 64 dependent rows.
inline int run_passes(zlmenv* env, zlmlp* lp, unsigned mask) {
    presolve_state* ps = lp->presolve;
    for (int round = 0; round < 8; ++round) {
        const int rows = ps->rows_removed, cols = ps->cols_removed;
        const std::int64_t changes = ps->bound_changes;
        int rc = 0;
        if (rc == 0 && (mask & 1)) rc = pre_check_column_bounds(env, lp);
        if (rc == 0 && (mask & 2)) rc = pre_slack_column_singletons(env, ps);
        if (rc == 0 && (mask & 4)) rc = pre_dual_fix_columns(env, ps);
        if (rc == 0 && (mask & 8)) rc = pre_free_column_singletons(env, ps);
        if (rc == 0 && (mask & 16)) rc = pre_check_forcing_rows(env, lp);
        if (rc == 0 && (mask & 32)) rc = pre_check_implied_rows(env, lp);
        if (rc == 0 && (mask & 64)) rc = pre_find_dependent_rows(env, lp, round == 0 ? 1 : 0);
        if (rc != 0) return rc;
        if (rows == ps->rows_removed && cols == ps->cols_removed && changes == ps->bound_changes) break;
    }
    return 0;
}

}  // namespace zelmo::test
