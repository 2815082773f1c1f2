// Objective disjunction cuts. For a fractional binary x_j of the node LP
// with objective z, strong branching bounds the objective of the down
// branch (x_j = 0) by z + d and of the up branch by z + u. Every point of
// the node's domain lies in one of the branches, so
//     c.x >= z + d + (u - d) x_j
// holds on it (in minimisation form); at the node point it is violated by
// d + (u - d) x*_j. A branch found infeasible fixes the column instead.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/strong_branch.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/disjunctive.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kInfeasibleBranch = 1e75;
constexpr double kZero = 1e-10;
constexpr std::int64_t kAutomaticTrialIterations = 50;

}  // namespace

int sep_objdisj(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_ext* ext, void* cb_context, mip_solve_state* state,
                int max_cuts, std::int64_t max_nonzeros, cut_pool_set* set, std::int64_t node, int* cuts,
                std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    // The cut holds within the node's bounds only, and the pool is shared
    // by the whole tree: below the root it must not be made.
    if (node != 0 || max_cuts < 1 || max_nonzeros < 1 || node_lp == nullptr || node_lp->data == nullptr ||
        set == nullptr || state == nullptr)
        return 0;
    if (lp_has_qconstr_type(node_lp) || !lp_has_basic_primal(node_lp) || !lp_solution_primal_feasible(node_lp))
        return 0;
    if (int rc = spx_prepare_basis(env, node_lp, 0, 1); rc != 0) return rc;
    const std::int32_t n = node_lp->data->ncols, m = node_lp->data->nrows;
    const char* ctype = problem != nullptr && problem->data != nullptr ? problem->data->ctype : nullptr;
    if (ctype == nullptr || problem->data->ncols != n) return 0;
    detclock* ticks = clk_current(env);

    env_array<std::int32_t> head(env, m), cols(env, n + 1), ind(env, n + 1);
    env_array<double> xb(env, m), vals(env, n + 1), down(env, n + 1), up(env, n + 1), obj(env, n), lb(env, n),
        ub(env, n), score(env, n + 1);
    if (head.p == nullptr || cols.p == nullptr || ind.p == nullptr || xb.p == nullptr || vals.p == nullptr ||
        down.p == nullptr || up.p == nullptr || obj.p == nullptr || lb.p == nullptr || ub.p == nullptr ||
        score.p == nullptr)
        return ZLMERR_NO_MEMORY;
    if (int rc = spx_get_bhead(env, node_lp, head.p, xb.p); rc != 0) return rc;
    if (int rc = lp_get_obj(env, node_lp, obj.p, 0, n - 1); rc != 0) return rc;
    double z = 0.0, offset = 0.0;
    if (int rc = lp_get_objval(env, node_lp, &z); rc != 0) return rc;
    (void)lp_get_objoffset(env, node_lp, &offset);
    const double sigma = node_lp->data->objsense >= 0 ? 1.0 : -1.0;
    z *= sigma;
    const double tol_int = param_dbl(env, ZLM_PARAM_EPINT);

    // Candidates: fractional basic binaries, in basis order.
    std::int32_t c = 0;
    for (std::int32_t p = 0; p < m; ++p) {
        const std::int32_t j = head[p];
        if (j < 0 || j >= n || ctype[j] != 'B') continue;
        const double f = xb[p] - std::floor(xb[p]);
        if (f <= tol_int || f >= 1.0 - tol_int) continue;
        cols[c] = j;
        vals[c] = xb[p];
        ++c;
    }
    clk_charge(ticks, 2u * static_cast<std::uint64_t>(m));

    int status = 0;
    if (c > 0) {
        const search_controls* ctl = ext != nullptr ? ext->controls : nullptr;
        std::int64_t itlim = ctl != nullptr ? ctl->s.strong_it_limit : param_long(env, ZLM_PARAM_STRONGITLIM);
        // The search fixes its automatic limit only after the root; trials
        // without iterations would only repeat the node's bound.
        if (itlim <= 0) itlim = kAutomaticTrialIterations;
        const int rc = sb_run_column_trials(env, node_lp, nullptr, nullptr, ctype, cols.p, vals.p, tol_int, c, down.p,
                                            up.p, nullptr, nullptr, nullptr, itlim, 2100000000, 0, 1, nullptr);
        if (rc != 0) {
            const int a = std::abs(rc);
            if (a == ZLMERR_ABORT_STRONGBRANCH) return ZLMMIP_ABORT_INFEAS;
            if (a == ZLMERR_TILIM_STRONGBRANCH) return ZLMMIP_TIME_LIM_INFEAS;
            if (a == ZLMERR_DETTILIM_STRONGBRANCH) return ZLMMIP_DETTIME_LIM_INFEAS;
            return 0;
        }
        if (int rc2 = lp_get_lb(env, node_lp, lb.p, 0, n - 1); rc2 != 0) return rc2;
        if (int rc2 = lp_get_ub(env, node_lp, ub.p, 0, n - 1); rc2 != 0) return rc2;
        // Rises of the two branches; an infeasible branch fixes the column
        // the other way in the solve state's bounds.
        const double tau = (std::fabs(z) + 1.0) * 1e-10;
        auto rise = [&](double w, std::int32_t j, bool down_side) {
            if (sigma * w >= kInfeasibleBranch) {
                if (state->global_lb != nullptr && state->global_ub != nullptr) {
                    if (down_side) state->global_lb[j] = std::max(state->global_lb[j], 1.0);
                    else state->global_ub[j] = std::min(state->global_ub[j], 0.0);
                }
                if (down_side) lb[j] = std::max(lb[j], 1.0);
                else ub[j] = std::min(ub[j], 0.0);
                return w;
            }
            const double r = sigma * w - z;
            return r < tau ? 0.0 : r;
        };
        for (std::int32_t k = 0; k < c; ++k) {
            down[k] = rise(down[k], cols[k], true);
            up[k] = rise(up[k], cols[k], false);
            score[k] = 1e8 * std::min(down[k], up[k]) + std::max(down[k], up[k]);
            ind[k] = k;
        }
        sort_dbl_desc_int(c, score.p, ind.p, ticks);
        clk_charge(ticks, 6u * static_cast<std::uint64_t>(c));

        const int limit = std::min<int>(param_int(env, ZLM_PARAM_STRONGCANDLIM), c);
        const double margin = (std::fabs(z) + 1.0) * 1e-4;
        // The row's own arrays: the rank order occupies ind.
        env_array<std::int32_t> row_ind(env, n);
        env_array<double> row_val(env, n);
        if (row_ind.p == nullptr || row_val.p == nullptr) return ZLMERR_NO_MEMORY;
        std::uint64_t work = 0;
        for (std::int32_t r = 0; r < c && status == 0; ++r) {
            if (*cuts >= limit || *cuts >= max_cuts || *nonzeros >= max_nonzeros) break;
            const std::int32_t k = ind[r];
            const std::int32_t j = cols[k];
            const double d = down[k], u = up[k], x = vals[k];
            if (ub[j] - lb[j] <= kZero || d >= kInfeasibleBranch || u >= kInfeasibleBranch) continue;
            if (d + (u - d) * x <= margin) continue;
            // sigma c.x - (u - d) x_j >= z - K + d, as an 'L' row.
            double rhs = -(z - sigma * offset + d);
            std::int32_t nz = 0;
            for (std::int32_t i = 0; i < n; ++i) {
                if (i == j) {
                    const double a = (u - d) - sigma * obj[i];
                    if (std::fabs(a) > kZero) row_ind[nz] = i, row_val[nz++] = a;
                    continue;
                }
                if (std::fabs(obj[i]) <= kZero) continue;
                if (ub[i] - lb[i] < kZero) rhs += sigma * obj[i] * lb[i];
                else row_ind[nz] = i, row_val[nz++] = -sigma * obj[i];
            }
            work += 3u * static_cast<std::uint64_t>(n);
            int dup = 0;
            status = cpool_add_cut(env, set, 0, kCutObjDisjunction, 0, nz, rhs, 1e75, 'L', row_ind.p, row_val.p, &dup,
                                   nullptr, nullptr);
            if (status == 0 && dup == 0) {
                ++*cuts;
                *nonzeros += nz;
            }
        }
        clk_charge(ticks, work);
    }
    if (status == 0)
        status = node_solve_relaxation(env, state, node_lp, ext, cb_context, ctype, 0, nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
    // The iteration budget of the search is the caller's to judge.
    return status == kNodeItLimit ? 0 : status;
}

}  // namespace zelmo
