// The Lagrangian covering heuristic: the covering rows relaxed with
// nonnegative multipliers, the multipliers improved by subgradient steps,
// perturbed multipliers turned into covers by the greedy, and, while no
// better cover turns up, columns of the greedy covers fixed at 1 before the
// next round on the restricted problem.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/root_tasks.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Alternates between raising a lower bound and searching for a cover that beats the incumbent
// value. Each round ascends from work_u through the oracle, then perturbs the multipliers it found
// and hands them to the greedy. One cover_work carries the state between calls: lsol and surplus
// must describe the same solution, since each evaluation applies differences to the previous one.
// Its bound pointers are redirected to local copies while columns are being fixed, so the oracle
// and the perturbation see the fixings but the search's own bounds stay unchanged.
constexpr double kNone = 1e75;
constexpr double kZero = 1e-9;
int termination(zlmenv* env) { return lim_check_termination_for_mip(env); }

// Steps 1 to 3 of the oracle: the bound and the reduced Lagrangian
// solution, its coverage surplus kept incrementally.
double lagrange_solution(cover_work* w, const double* u, detclock* ticks) {
    double L = 0;
    heur_cover_lagrange_costs(w, u, &L, ticks);
    std::uint64_t work = 2 * static_cast<std::uint64_t>(w->cols);
    for (std::int32_t j = 0; j < w->cols; ++j) {
        // A column whose Lagrangian cost is zero or negative goes to its upper bound: at zero it
        // costs nothing and still covers rows. A fixed column gets the same value either way.
        const double v = w->lcost[j] > kZero ? w->lb[j] : w->ub[j];
        L += v * w->lcost[j];
        const double old = w->lsol[j];
        // Rows are touched just for columns that moved since the last evaluation. A column going
        // from 0 to 1 adds 1 to the surplus of each of its rows, and the reverse move subtracts 1.
        if (v > old + 0.5 || v < old - 0.5) {
            const int step = v > old ? 1 : -1;
            for (std::int64_t p = w->col_beg[j]; p < w->col_beg[j] + w->col_cnt[j]; ++p)
                w->surplus[w->col_row[p]] += step;
            work += 2 * static_cast<std::uint64_t>(w->col_cnt[j]);
        }
        w->lsol[j] = v;
    }
    clk_charge(ticks, work);
    // L is already summed here, so dropping redundant columns cannot alter the bound. Solution and
    // surplus are passed together to keep them in step for the next call's differences.
    heur_cover_remove_redundant(w, w->lsol, nullptr, w->surplus, w->cost, ticks);
    return L;
}

}  // namespace

int heur_cover_oracle(void* data, std::int32_t m, const double* u, const char* sign, double* g, double* bound,
                      detclock* ticks) {
    (void)sign;
    auto* w = static_cast<cover_work*>(data);
    *bound = lagrange_solution(w, u, ticks);
    // The subgradient is need minus coverage: a row short by one has surplus -1 and gets g = 1,
    // which raises its multiplier. With g null, the evaluation still updates lsol and surplus.
    if (g != nullptr)
        for (std::int32_t i = 0; i < m; ++i) g[i] = -static_cast<double>(w->surplus[i]);
    clk_charge(ticks, static_cast<std::uint64_t>(m));
    return 0;
}

// Projected subgradient ascent. On return u holds the best point evaluated, or its input if no
// evaluation succeeded, and best_bound is then -kNone. A stop or oracle error still hands back the
// best so far; failed allocation returns before writing any output.
int heur_cover_subgradient(zlmenv* env, heur_oracle_fn oracle, void* data, std::int32_t m, double* u,
                           const char* sign, double ub, double* best_bound, double* step, std::int64_t limit) {
    const double tol = param_dbl(env, ZLM_PARAM_EPOPT);
    detclock* ticks = clk_current(env);
    env_array<double> block(env, 4 * static_cast<std::int64_t>(m));
    if (block.p == nullptr) return ZLMERR_NO_MEMORY;
    double* cur = block.p;
    double* d = cur + m;
    double* saved = d + m;
    double* prev = saved + m;
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(m);
    std::memcpy(cur, u, bytes);
    double best = -kNone, wmax = -kNone, wmin = kNone;
    double factor = step != nullptr ? *step : 0.1;
    bool have_prev = false;
    int status = 0;
    for (std::int64_t t = 0; t < limit; ++t) {
        if (int rc = termination(env); rc != 0) {
            status = rc;
            break;
        }
        double L = 0;
        if (int rc = oracle(data, m, cur, sign, d, &L, ticks); rc != 0) {
            status = rc;
            break;
        }
        if (L > best) {
            best = L;
            std::memcpy(u, cur, bytes);
            // The raw subgradient is saved before the zeroing and deflection below change d, so a
            // later return to this point starts from unmodified data.
            std::memcpy(saved, d, bytes);
        }
        wmax = std::max(wmax, L);
        wmin = std::min(wmin, L);
        // The spread of the bounds in the window steers the step. Extremes 100 and 85 give 0.15,
        // so the factor is halved and the ascent returns to the best point; 100 and 99.95 give
        // 0.0005, so the factor grows.
        if (t > 0 && t % 20 == 0) {
            const double rel = std::fabs(wmax - wmin) / std::max(1.0, std::fabs(wmax));
            if (rel > 0.1) {
                factor *= 0.5;
                // The previous direction belongs to the abandoned path and must not deflect the
                // step from the restored point. L is reset too, because the step length uses it.
                have_prev = false;
                std::memcpy(cur, u, bytes);
                std::memcpy(d, saved, bytes);
                L = best;
            } else if (rel < 0.001) {
                factor = std::min(1.5 * factor, 0.1);
            }
            wmax = -kNone;
            wmin = kNone;
        }
        bool zeroed = false;
        for (std::int32_t i = 0; i < m; ++i) {
            // A multiplier at zero whose direction points out of its sign range would be clamped
            // back anyway. Zeroing that component keeps it out of N, where it would shorten the
            // step for the other rows.
            if (std::fabs(cur[i]) > tol) continue;
            if ((sign[i] == 'P' && d[i] < tol) || (sign[i] == 'N' && d[i] > tol)) {
                d[i] = 0;
                zeroed = true;
            }
        }
        if (!zeroed && have_prev) {
            double a = 0, pp = 0;
            for (std::int32_t i = 0; i < m; ++i) a += d[i] * prev[i], pp += prev[i] * prev[i];
            // Deflection damps zigzagging when the new direction opposes the last. With d = (1, 0)
            // and prev = (-1, 1), a = -1 and pp = 2, so d becomes (0.25, 0.75) and its product
            // with prev turns from -1 to 0.5.
            if (a < -tol && pp > 0)
                for (std::int32_t i = 0; i < m; ++i) d[i] += (-1.5 * a / pp) * prev[i];
        }
        std::memcpy(prev, d, bytes);
        have_prev = true;
        double N = 0;
        for (std::int32_t i = 0; i < m; ++i) N += d[i] * d[i];
        clk_charge(ticks, 6 * static_cast<std::uint64_t>(m));
        // The step is proportional to the gap and capped at a tenth of the upper bound's size.
        // With ub = 50, L = 40, factor = 0.1 and N = 4 it is min(5, 0.25) = 0.25. A vanishing
        // direction or closed gap ends the ascent.
        const double T = N >= tol ? std::min(0.1 * std::max(1.0, std::fabs(ub)), (ub - L) * factor / N) : 0;
        if (T <= tol) break;
        for (std::int32_t i = 0; i < m; ++i) {
            double v = cur[i] + T * d[i];
            if (sign[i] == 'P') v = std::max(v, 0.0);
            else if (sign[i] == 'N') v = std::min(v, 0.0);
            cur[i] = v;
        }
    }
    if (step != nullptr) *step = factor;
    *best_bound = best;
    return status;
}

// Recomputes in remain how far the columns with lower bound 1 cover each row. Rows they satisfy
// get multiplier 0; the others are scaled by 1 - d + 2d times the draw, so a draw of 0.5 changes
// nothing. The change is made in place, so repeated calls compound.
void heur_cover_perturb(cover_work* w, double* u, heur_rand_stream* random, detclock* ticks, double d) {
    const std::int32_t m = w->rows, n = w->cols;
    for (std::int32_t i = 0; i < m; ++i) w->remain[i] = -w->need[i];
    std::uint64_t work = static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(n);
    for (std::int32_t j = 0; j < n; ++j) {
        if (w->lb[j] <= 0.5) continue;
        for (std::int64_t p = w->col_beg[j]; p < w->col_beg[j] + w->col_cnt[j]; ++p) ++w->remain[w->col_row[p]];
        work += static_cast<std::uint64_t>(w->col_cnt[j]);
    }
    for (std::int32_t i = 0; i < m; ++i) u[i] = w->remain[i] < 0 ? u[i] * ((1 - d) + 2 * d * heur_rand_draw(random)) : 0.0;
    clk_charge(ticks, work + static_cast<std::uint64_t>(m));
}

int heur_cover_lagrange_task(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                             callback_context* cbctx, mip_node* node, int* found, double* objective, int tag) {
    const lp_data* d = problem->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    cover_work* w = nullptr;
    if (int rc = heur_cover_create(env, &w, m, n); rc != 0) return rc;
    // Frees the workspace on each return path below.
    struct release {
        zlmenv* env;
        cover_work** w;
        ~release() { heur_cover_free(env, w); }
    } hold{env, &w};
    // Starts at 1, so unless loading clears it the heuristic ends quietly without a result.
    int skip = 1;
    (void)heur_cover_load(env, w, problem, state, &skip);
    if (skip != 0) return 0;
    detclock* ticks = clk_current(env);
    env_array<double> best_x(env, n), saved_u(env, m), work_u(env, m), greedy_x(env, n), lb(env, n), ub(env, n);
    env_array<char> sign(env, m);
    env_array<std::int32_t> order(env, n);
    if (best_x.p == nullptr || saved_u.p == nullptr || work_u.p == nullptr || greedy_x.p == nullptr ||
        lb.p == nullptr || ub.p == nullptr || sign.p == nullptr || order.p == nullptr)
        return ZLMERR_NO_MEMORY;
    heur_rand_stream random{};
    heur_rand_init(env, &random);
    double UB = kNone;
    if (state->incumbents != nullptr && inc_has_values(state->incumbents) &&
        inc_copy_x(env, state->incumbents, best_x.p) == 0)
        UB = inc_get_objective(state->incumbents);
    std::memset(sign.p, 'P', static_cast<std::size_t>(m));
    heur_cover_initial_multipliers(w, saved_u.p, ticks);
    // Besides giving the starting bound, this brings lsol and surplus in line with the initial
    // multipliers.
    double bestLB = lagrange_solution(w, saved_u.p, ticks);
    const double UB0 = UB;
    bool improved = false;
    int status = termination(env);
    if (status == 0) {
        std::memcpy(work_u.p, saved_u.p, sizeof(double) * static_cast<std::size_t>(m));
        std::memcpy(lb.p, w->lb, sizeof(double) * static_cast<std::size_t>(n));
        std::memcpy(ub.p, w->ub, sizeof(double) * static_cast<std::size_t>(n));
        const double* state_lb = w->lb;
        const double* state_ub = w->ub;
        w->lb = lb.p;
        w->ub = ub.p;
        // The walk below continues while fixed_now <= F, so F = 5 allows up to six fixings per
        // round; 4000 rows give F = 20.
        const std::int32_t F = std::max<std::int32_t>(5, m / 200);
        std::int64_t fixed_total = 0;
        std::int32_t taken = 0;
        for (;;) {
            double step = 0.1;
            if (int rc = termination(env); rc != 0) {
                status = rc;
                break;
            }
            double LB = -kNone;
            status = heur_cover_subgradient(env, heur_cover_oracle, w, m, work_u.p, sign.p, UB, &LB, &step, 200);
            if (status != 0) break;
            // Once columns are fixed, LB bounds just the restricted problem. Hence bestLB and
            // saved_u are updated from the unrestricted round alone, and saved_u stays the base
            // for later restarts.
            if (fixed_total == 0 && LB > bestLB + kZero) {
                bestLB = LB;
                std::memcpy(saved_u.p, work_u.p, sizeof(double) * static_cast<std::size_t>(m));
            }
            // No cover of the current, possibly restricted, problem can beat UB, so further greedy
            // trials are pointless.
            if (LB >= UB - kZero) break;
            if (int rc = termination(env); rc != 0) {
                status = rc;
                break;
            }
            for (int trial = 0; trial < 10 && status == 0; ++trial) {
                heur_cover_perturb(w, work_u.p, &random, ticks, 0.01);
                double z = kNone;
                int fail = 0;
                status = heur_cover_greedy(env, w, work_u.p, greedy_x.p, &z, &fail, order.p, &taken);
                // All ten trials run even after a success, each later cover having to beat the
                // lowered UB.
                if (status == 0 && fail == 0 && z < UB - kZero) {
                    std::memcpy(best_x.p, greedy_x.p, sizeof(double) * static_cast<std::size_t>(n));
                    UB = z;
                    improved = true;
                }
            }
            if (status != 0 || improved) break;
            // The walk fixes columns of the last greedy's cover; a walk that
            // fixes nothing leaves the restricted problem as it was, and the
            // next round would repeat the same work, so the loop ends.
            std::int32_t fixed_now = 0;
            for (std::int32_t k = 0; k < taken && fixed_now <= F; ++k) {
                const std::int32_t j = order[k];
                // Columns already fixed are skipped, so fixed_now counts new fixings and the zero
                // test below detects a stalled walk.
                if (greedy_x[j] > 0.5 && ub[j] - lb[j] > 0.5) {
                    lb[j] = 1;
                    ++fixed_now;
                }
            }
            clk_charge(ticks, static_cast<std::uint64_t>(taken) + 1);
            if (fixed_now == 0) break;
            fixed_total += fixed_now;
            // The fixings are already in lb, so this perturbation zeroes the multipliers of rows
            // they cover. The wider 0.1 spread moves the restart further from saved_u.
            std::memcpy(work_u.p, saved_u.p, sizeof(double) * static_cast<std::size_t>(m));
            heur_cover_perturb(w, work_u.p, &random, ticks, 0.1);
        }
        // Must happen before the local bound arrays are destroyed, which precedes the release of
        // w.
        w->lb = state_lb;
        w->ub = state_ub;
    }
    // A cover whose value meets the bound is optimal: it is offered like any
    // other improvement, not dropped.
    if (status == 0 && improved && UB < UB0 - kZero)
        status = heur_complete_at_node(env, state, problem, node_lp, ext, cbctx, node, best_x.p, 1, 0, found,
                                       objective, tag);
    return status;
}

}  // namespace zelmo
