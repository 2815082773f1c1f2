// Slack rounding (heuristic code 2): the fractional integer columns of the
// node LP point are rounded one at a time in the direction the rows can
// take. A row gives its slack first and then the room of its column
// singletons, which move within their bounds to absorb the change. A fully
// rounded point that still beats the cutoff goes to the completion.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/row_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Stands for unlimited room in B, for the cutoff when there is no incumbent store and for the
// objective while nothing is found. B is compared with it by equality, so such an entry must never
// be changed by arithmetic.
constexpr double kNone = 1e75;

}  // namespace

// Works in place on x and *estimate. slack_in must hold rhs minus activity at that same x, and
// *estimate its objective in minimisation form, because both are only updated by differences and
// never recomputed. The return value reports errors alone; a point that cannot be rounded returns
// 0 with *failed at 1, and x is then partly rounded and of no use to the caller. Without column
// types no column counts as integer and x stays as it is.
int heur_slack_round(zlmenv* env, const lp_data* d, const double* lb, const double* ub, double* x,
                     const double* slack_in, double tol, double feastol, double* estimate, int* failed,
                     detclock* ticks) {
    const std::int32_t m = d->nrows, n = d->ncols;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    *failed = 0;
    env_array<double> slack(env, m), A(env, m), B(env, m);
    env_array<std::int32_t> head(env, m), next(env, n);
    if (slack.p == nullptr || A.p == nullptr || B.p == nullptr || head.p == nullptr || next.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::uint64_t work = 4 * static_cast<std::uint64_t>(m) + 2 * static_cast<std::uint64_t>(n);
    // Every row is read as an at-most row: 'G' coefficients and slacks change sign.
    auto norm = [&](std::int32_t i, double a) { return d->sense[i] == 'G' ? -a : a; };
    for (std::int32_t i = 0; i < m; ++i) {
        const char s = d->sense[i];
        slack[i] = s == 'G' ? -slack_in[i] : slack_in[i];
        // A[i] is how far the activity of the row may still rise and B[i] how far it may still
        // fall. An inequality may rise by its slack and fall without limit; other rows start with
        // no room and get it from their singletons alone.
        if (s == 'L' || s == 'G') {
            A[i] = slack[i];
            B[i] = kNone;
        } else {
            A[i] = B[i] = 0;
        }
        head[i] = -1;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        if (d->matcnt[j] != 1) continue;
        const std::int32_t i = d->matind[d->matbeg[j]];
        // The singletons of a row form a linked list through next, ended by -1. Each is put in
        // front, so apply later moves those with the highest index first.
        next[j] = head[i];
        head[i] = j;
    }
    for (std::int32_t i = 0; i < m; ++i) {
        for (std::int32_t s = head[i]; s >= 0; s = next[s]) {
            const double a = norm(i, d->matval[d->matbeg[s]]);
            work += 6;
            // A move that lowers the activity makes room for a rise and counts in A, one that
            // raises it counts in B. With coefficient -2, x at 1 and bounds 0 and 4, going up to 4
            // lowers the activity by 6 and going down to 0 raises it by 2, so A gains 6 and B
            // gains 2.
            if (a <= 0) {
                A[i] += (ub[s] - x[s]) * -a;
                if (B[i] != kNone) B[i] += (x[s] - lb[s]) * -a;
            } else {
                A[i] += (x[s] - lb[s]) * a;
                if (B[i] != kNone) B[i] += (ub[s] - x[s]) * a;
            }
        }
    }
    auto is_int = [&](std::int32_t j) { return d->ctype != nullptr && d->ctype[j] != 'C'; };
    // Moves column j by delta and brings the estimate, the rooms and the slacks along. The caller
    // must have tested the rooms before, since nothing here refuses a move.
    auto apply = [&](std::int32_t j, double delta) {
        x[j] += delta;
        *estimate += sense * d->obj[j] * delta;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t i = d->matind[p];
            double t = norm(i, d->matval[p]) * delta;
            work += 4;
            // Room is taken off when used, but a change the other way gives none back, so pass 1
            // decides on cautious figures.
            if (t > 0) A[i] -= t;
            else if (t < 0 && B[i] != kNone) B[i] += t;
            // An inequality with enough slack absorbs the change without touching its singletons.
            // An equality goes to its singletons whatever its slack, because its activity has to
            // stay where it is.
            if (d->sense[i] != 'E' && slack[i] > t - feastol) {
                slack[i] -= t;
                continue;
            }
            // The row cannot take the change: its singletons move against it.
            for (std::int32_t s = head[i]; s >= 0 && std::fabs(t) >= feastol; s = next[s]) {
                const double b = norm(i, d->matval[d->matbeg[s]]);
                work += 6;
                // A step of -t / b would cancel the whole change; where a bound cuts it short, the
                // next singleton gets the remainder. With slack 0.2, t 0.6 and a singleton at 0.5
                // with coefficient 1 and lower bound 0, the step is cut from -0.6 to -0.5, t drops
                // to 0.1 and the slack ends at 0.1.
                double step = -t / b;
                if (x[s] + step < lb[s] - feastol) step = lb[s] - x[s];
                else if (x[s] + step > ub[s] + feastol) step = ub[s] - x[s];
                if (step == 0) continue;
                x[s] += step;
                t += b * step;
                *estimate += sense * d->obj[s] * step;
            }
            slack[i] -= t;
        }
    };
    // Pass 1: columns with at least two entries.
    for (std::int32_t j = 0; j < n && *failed == 0; ++j) {
        // Integer singletons wait for pass 2, because apply may still shift them to fractional
        // values while this pass runs.
        if (!is_int(j) || d->matcnt[j] < 2) continue;
        work += 8;
        // The floor is taken at x + tol so that a value just below an integer counts as integral.
        // With tol 1e-5, 2.999999 gives a tiny negative f and is skipped, while 2.3 gives 0.3 and
        // can go up by 0.7 or down by 0.3.
        const double f = x[j] - std::floor(x[j] + tol);
        if (f <= tol || f >= 1 - tol) continue;
        if (x[j] < lb[j] || x[j] > ub[j]) *failed = 1;
        bool up = true, down = true;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t i = d->matind[p];
            const double a = norm(i, d->matval[p]);
            work += 4;
            // With a positive coefficient rounding up raises the row and must fit A, rounding down
            // lowers it and must fit B; a negative coefficient swaps the two. A single row without
            // room rules the direction out.
            if (a > 0) {
                up = up && a * (1 - f) <= A[i] + feastol;
                down = down && a * f <= B[i] + feastol;
            } else {
                up = up && a * (f - 1) <= B[i] + feastol;
                down = down && -a * f <= A[i] + feastol;
            }
        }
        // Earlier roundings are not taken back to make room, so one blocked column ends the whole
        // attempt.
        if (!up && !down) {
            *failed = 1;
            continue;
        }
        // Where both directions fit: up when the column's minimising cost
        // is positive, else down.
        const bool go_up = up && (!down || sense * d->obj[j] > 0);
        apply(j, go_up ? 1 - f : -f);
    }
    // Pass 2: integer singletons use their own row's slack.
    for (std::int32_t j = 0; j < n && *failed == 0; ++j) {
        if (!is_int(j) || d->matcnt[j] != 1) continue;
        work += 2;
        const double f = x[j] - std::floor(x[j] + tol);
        if (f <= tol || f >= 1 - tol) continue;
        const std::int32_t i = d->matind[d->matbeg[j]];
        // A singleton left fractional in an equality cannot be rounded without breaking the row,
        // as no other column is moved in this pass.
        if (x[j] < lb[j] || x[j] > ub[j] || d->sense[i] == 'E') {
            *failed = 1;
            break;
        }
        const double a = norm(i, d->matval[d->matbeg[j]]);
        work += 3;
        double delta = 0;
        // Up is taken whenever the slack covers it, whatever the cost. With a 2, f 0.25 and slack
        // 1, going up needs 1.5, so the column goes down by 0.25 and the slack grows to 1.5.
        if (!(a > 0 && a * (1 - f) > slack[i] + feastol)) delta = 1 - f;
        else if (!(a < 0 && -a * f > slack[i] + feastol)) delta = -f;
        else {
            *failed = 1;
            break;
        }
        x[j] += delta;
        *estimate += sense * d->obj[j] * delta;
        slack[i] -= a * delta;
    }
    clk_charge(ticks, work);
    return 0;
}

int heur_slack_rounding(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                        callback_context* cbctx, mip_node* node, int* found, double* objective, int thread) {
    (void)node;
    search_controls* c = ext->controls;
    // There is no return before the matching decrement; errors travel through status so that the
    // nesting count stays balanced.
    ++c->heur_nesting;
    *found = 0;
    *objective = kNone;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const double cutoff =
        state != nullptr && state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone;
    double estimate = kNone;
    int status = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, nullptr, nullptr,
                                       &estimate, nullptr);
    // An iteration limit is no error here: the point is still usable if it is primal feasible,
    // which is tested next.
    if (status == kNodeItLimit) status = 0;
    heur_node_save save{};
    if (status == 0 && n > 0 && lp_solution_primal_feasible(node_lp)) {
        env_array<double> x(env, n), slack(env, m);
        if (x.p == nullptr || slack.p == nullptr) status = ZLMERR_NO_MEMORY;
        if (status == 0) status = lp_get_x(env, node_lp, x.p, 0, n - 1);
        // The arrays have the size of the problem, so the node LP must carry the problem's rows
        // and columns first and in the same order.
        if (status == 0 && m > 0) status = lp_get_slack(env, node_lp, slack.p, 0, m - 1);
        // Starts at 1 so that an error before the rounding cannot pass for a rounded point.
        int failed = 1;
        // Singletons may move as far as the global bounds allow, even where the node LP is
        // tighter.
        const double* glb = state != nullptr && state->global_lb != nullptr ? state->global_lb : d->lb;
        const double* gub = state != nullptr && state->global_ub != nullptr ? state->global_ub : d->ub;
        if (status == 0)
            status = heur_slack_round(env, d, glb, gub, x.p, slack.p, c->s.int_tol, param_dbl(env, ZLM_PARAM_EPRHS),
                                      &estimate, &failed, clk_current(env));
        // The rounded point goes on from a node LP solved afresh: the first
        // solve may have stopped at the iteration limit.
        if (status == 0 && failed == 0 && estimate < cutoff) {
            double z = kNone;
            status = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, nullptr, nullptr,
                                           &z, nullptr);
            if (status == kNodeItLimit) status = 0;
            // save.saved doubles as the go-ahead for the completion: it stays 0 when the rounding
            // failed, the estimate missed the cutoff or the second solve gave no feasible point.
            if (status == 0 && lp_solution_primal_feasible(node_lp)) status = heur_node_save_take(env, node_lp, &save);
        }
        if (status == 0 && save.saved != 0) {
            status = heur_complete_fixed(env, state, problem, node_lp, ext, cbctx, x.p, 0, 0, nullptr, 0, nullptr,
                                         nullptr, nullptr, found, nullptr, objective, thread);
            // Runs after a failed completion too, and takes its status along, because the
            // completion works on the node LP that the search goes on using.
            status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators,
                                          &save, status);
        }
    }
    heur_node_save_free(env, &save);
    --c->heur_nesting;
    return status;
}

}  // namespace zelmo
