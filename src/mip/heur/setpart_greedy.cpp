// The greedy of set partitioning: columns fixed to 1 are taken, the free
// ones ordered by a score, and each taken in turn when it overfills no
// row, until every row is exactly filled. Also the bound reload that the
// root tasks share.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/ind_search.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Stands for "no value" in three roles: the objective reported when nothing is found, the cutoff
// when there is no incumbent store, and the score of a column without entries, which sorts it to
// the end.
constexpr double kNone = 1e75;
constexpr std::uint64_t kLimitStride = 10000000;

}  // namespace

// Puts the global bounds on the node LP. Without a node LP, a state or either bound array it does
// nothing and returns 0. Indicator constraints, if there are any, are propagated over the state's
// own global arrays before the LP is loaded from them.
int heur_load_global_bounds(zlmenv* env, zlmlp* lp, zlmlp* node_lp, mip_solve_state* state) {
    if (node_lp == nullptr || state == nullptr || state->global_lb == nullptr || state->global_ub == nullptr) return 0;
    ind_table* t = lp->data->indicators;
    if (t != nullptr && t->count > 0) {
        ind_queue queue{};
        const int rc = ind_propagate_bounds(env, nullptr, t, state->global_lb, state->global_ub, &queue, 1);
        // The queue is freed before rc is tested, so a failed propagation does not leak it.
        ind_queue_free(env, &queue);
        if (rc != 0) return rc;
    }
    // The node LP and the problem can differ in their number of rows; the smaller count is passed,
    // so that it is valid for both.
    const std::int32_t rows = std::min(node_lp->data->nrows, lp->data->nrows);
    return node_set_lp_bounds(env, node_lp, rows, state->global_lb, state->global_ub, nullptr);
}

// Returns 0 both when the problem does not fit the method and when the greedy gets stuck; a
// nonzero status is an error or a termination request. Both outputs are reset first, so every
// early return leaves "nothing found" behind.
int heur_setpart_greedy(zlmenv* env, mip_solve_state* state, zlmlp* lp, zlmlp* node_lp, mip_ext* ext,
                        callback_context* cbctx, int offer_mode, int* found, double* objective, int slot,
                        clk_timer* timer, int order_mode) {
    if (found != nullptr) *found = 0;
    if (objective != nullptr) *objective = kNone;
    heur_nesting_hold hold(ext);
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    if (d->ctype == nullptr || m == 0 || mip_sos_count(env, lp) > 0 || ind_count(env, lp) > 0 ||
        (d->indicators != nullptr && d->indicators->count > 0) || qcp_get_num_qconstrs(env, lp) > 0)
        return 0;
    detclock* counter = clk_current(env);
    std::uint64_t work = 0;
    // A single row that is not an equality ends the attempt. The rows looked at so far are still
    // charged to the clock.
    for (std::int32_t i = 0; i < m; ++i)
        if (d->sense[i] != 'E') return clk_charge(counter, static_cast<std::uint64_t>(i) + 1), 0;
    work += static_cast<std::uint64_t>(m);
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    env_array<int> cand(env, n);
    env_array<double> score(env, n), score2(env, order_mode == 3 ? n : 0), x(env, n), act(env, m);
    if (cand.p == nullptr || score.p == nullptr || score2.p == nullptr || x.p == nullptr || act.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::memset(x.p, 0, sizeof(double) * static_cast<std::size_t>(n > 0 ? n : 1));
    std::memset(act.p, 0, sizeof(double) * static_cast<std::size_t>(m));
    // over counts rows whose activity exceeds the right-hand side by more than tol, filled those
    // within tol of it. With all activities at zero, a row with right-hand side 0 is filled from
    // the start and one with -1 is already over.
    std::int32_t over = 0, filled = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        if (d->rhs[i] < -tol) ++over;
        else if (std::fabs(d->rhs[i]) <= tol) ++filled;
    }
    double sum = 0;
    std::int32_t ncand = 0;
    bool binary = true;
    // Adds column j to the activities; the counts follow.
    auto take = [&](std::int32_t j) {
        x[j] = 1;
        sum += d->obj[j];
        const std::int64_t b = d->matbeg[j], e = b + d->matcnt[j];
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t i = d->matind[p];
            // The row leaves its old class and enters its new one, so both counts stay exact
            // without a rescan. With right-hand side 1 and activity 0, a coefficient of 1 moves
            // the difference from -1 to 0 and filled rises by one.
            const double before = act[i] - d->rhs[i];
            act[i] += d->matval[p];
            const double after = act[i] - d->rhs[i];
            if (before > tol) --over;
            else if (std::fabs(before) <= tol) --filled;
            if (after > tol) ++over;
            else if (std::fabs(after) <= tol) ++filled;
        }
        work += 3 * static_cast<std::uint64_t>(e - b);
    };
    for (std::int32_t j = 0; j < n; ++j) {
        ++work;
        if (d->ctype[j] != 'B') {
            binary = false;
            break;
        }
        // A column with its upper bound below 0.5 is neither taken nor listed and stays at 0.
        if (d->lb[j] > 0.5) take(j);
        else if (d->ub[j] >= 0.5) cand[ncand++] = j;
    }
    clk_charge(counter, work);
    work = 0;
    // The greedy adds nonnegative coefficients only, so a row overfilled by the fixed columns
    // could not recover.
    if (over > 0 || !binary) return 0;
    if (int rc = lim_check_termination_for_mip(env); rc != 0) return rc;
    // Order mode 0 keeps the candidates in index order. Sorting is also skipped when the fixed
    // columns already fill every row.
    if (filled < m && order_mode != 0) {
        for (std::int32_t k = 0; k < ncand; ++k) {
            const std::int32_t j = cand[k];
            const std::int32_t nz = d->matcnt[j];
            const double cs = d->obj[j] * sense;
            switch (order_mode) {
                case 1: score[k] = cs; break;
                // Cost per covered row: a column of cost 6 in three rows scores 2 and goes before
                // one of cost 5 in two rows, which scores 2.5.
                case 2: score[k] = nz > 0 ? cs / nz : kNone; break;
                default:
                    // Ascending 1/nz puts the longest columns first: four rows give 0.25, two rows
                    // 0.5. Equal lengths are ordered by cost through the second key.
                    score[k] = nz > 0 ? 1.0 / nz : kNone;
                    score2[k] = cs;
                    break;
            }
        }
        if (order_mode == 3) sort_dbl_pair_asc_int(ncand, score.p, score2.p, cand.p, counter);
        else sort_dbl_asc_int(ncand, score.p, cand.p, counter);
        clk_charge(counter, 3 * static_cast<std::uint64_t>(ncand));
        if (int rc = lim_check_termination_for_mip(env); rc != 0) return rc;
    }
    std::uint64_t since = 0;
    for (std::int32_t k = 0; k < ncand && filled < m; ++k) {
        const std::int32_t j = cand[k];
        const std::int64_t b = d->matbeg[j], e = b + d->matcnt[j];
        bool fits = true;
        for (std::int64_t p = b; p < e && fits; ++p) {
            const double a = d->matval[p];
            const std::int32_t i = d->matind[p];
            // A negative coefficient disqualifies the column, which keeps activities from falling
            // during the greedy. Otherwise no row may pass its right-hand side by more than tol.
            fits = a >= 0 && act[i] + a - d->rhs[i] <= tol;
        }
        work += 5 * static_cast<std::uint64_t>(e - b) + 1;
        if (fits) take(j);
        // work keeps growing here while since marks what has been charged, so each unit is charged
        // once and termination is checked at intervals rather than per column.
        if (work - since >= kLimitStride) {
            clk_charge(counter, work - since);
            since = work;
            if (int rc = lim_check_termination_for_mip(env); rc != 0) return rc;
        }
    }
    clk_charge(counter, work - since);
    if (filled < m || over > 0) return 0;
    const double cutoff = state != nullptr && state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone;
    // The cutoff is in minimisation form: a maximised sum is compared
    // negated, or every point of a maximisation would pass or fail alike.
    if (!(sense * sum < cutoff)) return 0;
    // In this mode the point is handed over directly, which needs no node LP; the other path
    // completes it through the node LP.
    if (offer_mode == 1) return heur_setpart_offer(env, lp, state, x.p, found, objective, timer);
    if (node_lp == nullptr) return 0;
    int accepted = 0;
    double value = kNone;
    int rc = heur_complete_fixed(env, state, lp, node_lp, ext, cbctx, x.p, 0, 0, nullptr, 0, nullptr, nullptr, nullptr,
                                 &accepted, nullptr, &value, slot);
    if (found != nullptr) *found = accepted;
    if (objective != nullptr && accepted != 0) *objective = value;
    // The bounds are reloaded even if the completion failed, so that the node LP goes back to the
    // global box. The completion's error takes precedence over one from the reload.
    const int reload = heur_load_global_bounds(env, lp, node_lp, state);
    return rc != 0 ? rc : reload;
}

}  // namespace zelmo
