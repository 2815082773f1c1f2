// The neighbourhood engine behind codes 19-24, 26, 27 and 32: part of the
// columns fixed to a reference (the incumbent, a kept MIP start, the node
// LP's integral values, the node's fixings, or the reduced costs), the
// fixings propagated, the rest solved as a sub-MIP. For the RINS and
// random codes the share of fixed columns is learned per code: a
// neighbourhood too easy or empty is widened, one too large or fruitless
// narrowed, and early in the search a call retries with the new share.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/heur/fixing.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search_ticks.hpp"
#include "problem/problem.hpp"
#include "presolve/presolve.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;
constexpr double kFree = 1e-10;
constexpr int kMaxAttempts = 5;
constexpr std::int64_t kEarlyNodes = 100;

bool integer_col(const char* ctype, std::int32_t j) { return ctype != nullptr && ctype[j] != 'C'; }

std::int64_t capped(double v) { return v > 2147483647.0 ? std::int64_t{2147483647} : static_cast<std::int64_t>(v); }

// Tightens lb/ub by the bound propagation of the heuristics over the
// problem's rows; true when it proves them empty.
int propagate(zlmenv* env, zlmlp* problem, double epint, double* lb, double* ub, bool* infeasible) {
    using namespace heur_fixing;
    *infeasible = false;
    prop_state s{};
    prop_store store{};
    int status = prop_build(env, problem, &s, &store);
    if (status == 0) {
        const std::int32_t n = s.n;
        std::copy(lb, lb + n, s.lb);
        std::copy(ub, ub + n, s.ub);
        s.epint = epint;
        s.eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
        s.ticks = clk_current(env);
        heur_prop_setup_box(&s, nullptr, epint, 1);
        heur_prop_queue_rows(&s);
        double objmin = 0;
        if (heur_prop_run(env, &s, kNone, &objmin) == kPropInfeasible) {
            *infeasible = true;
        } else {
            // Only real tightenings come back; the engine's clamp of infinite
            // bounds is its own business.
            for (std::int32_t j = 0; j < n; ++j) {
                if (s.lb[j] > lb[j] && s.lb[j] > -kPropBoundLimit) lb[j] = s.lb[j];
                if (s.ub[j] < ub[j] && s.ub[j] < kPropBoundLimit) ub[j] = s.ub[j];
                if (lb[j] > ub[j]) *infeasible = true;
            }
            clk_charge(s.ticks, 2 * static_cast<std::uint64_t>(n));
        }
    }
    prop_store_free(env, &store);
    return status;
}

// Outcomes that say the neighbourhood could have been larger: solved to
// the end, or proved empty, within its limits.
bool too_easy(int outcome) {
    return outcome == kNbhdOptimal || outcome == kNbhdSubInfeasible || outcome == kNbhdInfeasible;
}

// Whether an attempt that spent the given counts stayed within an eighth of
// the tick allowance a sub-MIP of mode has now: a neighbourhood proved
// empty after hundreds of ticks was no easy one, and one grown beyond it
// costs more again.
bool cheap(const mip_solve_state* state, int mode, std::uint64_t spent, std::uint64_t now) {
    std::int64_t nodes = 0;
    const double limit = heur_submip_tick_limit(state, mode, now, &nodes);
    return limit >= kNone || 8.0 * static_cast<double>(spent) * 0x1p-20 <= limit;
}

// The most free columns a code allows now: its own times the factor it has
// grown by, at most every column.
std::int64_t free_cap(std::int64_t max_free, double scale, std::int32_t n) {
    if (scale <= 1.0) return max_free;
    const double most = static_cast<double>(std::max<std::int64_t>(max_free, 1)) * scale;
    return std::min<std::int64_t>(n, capped(std::trunc(most)));
}

}  // namespace

void heur_nbhd_adapt(int outcome, double* fraction, double* step) {
    double& f = *fraction;
    double& s = *step;
    switch (outcome) {
        case kNbhdImproved: break;
        case kNbhdOptimal:
        case kNbhdSubInfeasible:
        case kNbhdInfeasible: f = std::max(0.05, f - s); break;
        case kNbhdLimit: f = std::min(0.99, f + s); break;
        case kNbhdTooLarge: f = std::min(0.99, f + 2 * s); break;
        default: return;
    }
    s = std::max(0.01, 0.75 * s);
}

std::int32_t heur_rins_choose(std::int32_t k, double* key, std::int32_t* order, std::int32_t agreeing,
                              double* fraction, detclock* ticks) {
    // Decreasing keys through the ascending sort of their negations.
    for (std::int32_t i = 0; i < k; ++i) key[i] = -key[i];
    sort_dbl_asc_int(k, key, order, ticks);
    for (std::int32_t i = 0; i < k; ++i) key[i] = -key[i];
    if (*fraction != 0.0) return static_cast<std::int32_t>(std::trunc(static_cast<double>(k) * *fraction));
    if (k > 0) *fraction = static_cast<double>(agreeing) / static_cast<double>(k);
    return agreeing;
}

bool heur_nbhd_code_args(int code, std::int64_t n, int* mode, std::int64_t* max_free, std::int64_t* col_limit) {
    *col_limit = kNbhdNoLimit;
    switch (code) {
        case 19: *mode = kNbhdRins, *max_free = n; return true;
        case 20: *mode = kNbhdRins, *max_free = n / 3; return true;
        case 21: *mode = kNbhdRins, *max_free = n / 5; return true;
        case 22: *mode = kNbhdRins, *max_free = n / 50; return true;
        case 23: *mode = kNbhdRandom, *max_free = kNbhdNoLimit; return true;
        case 24: *mode = kNbhdLpIntegral, *max_free = n; return true;
        case 26: *mode = kNbhdRinsStart, *max_free = kNbhdNoLimit; return true;
        case 27: *mode = kNbhdNodeFixed, *max_free = n; return true;
        case 32: {
            const double d = static_cast<double>(n);
            *mode = kNbhdDual;
            *max_free = std::min(capped(std::trunc(0.8 * d) + 500.0), capped(std::trunc(0.98 * d)));
            *col_limit = std::min(capped(std::trunc(0.5 * d)), capped(std::trunc(0.25 * d) + 200.0));
            return true;
        }
        default: return false;
    }
}

int heur_pool_references(zlmenv* env, zlmlp* problem, zlmlp* original, int want, double** out, double* objectives,
                         int* got) {
    *got = 0;
    zlmlp* user = original != nullptr ? original : problem;
    if (lp_has_qconstr_type(user) != 0 || user->data->gencons != nullptr) return 0;
    solution_pool* pool = pool_get_of_problem(user, nullptr);
    const int count = pool != nullptr ? pool_count(pool) : 0;
    if (count == 0) return 0;
    const std::int32_t n = problem->data->ncols, un = user->data->ncols;
    const bool crush = user != problem;
    if (!crush && un != n) return 0;
    // The map goes to the presolved problem, which the searched one must be.
    if (crush && (user->presolve == nullptr || user->presolve->reduced_lp == nullptr ||
                  user->presolve->reduced_lp->data->ncols != n))
        return 0;
    env_array<double> from(env, crush ? un : 0);
    if (from.p == nullptr) return ZLMERR_NO_MEMORY;
    const double sense = static_cast<double>(user->data->objsense);
    for (int k = 0; k < want && k < count; ++k) {
        double z = kNone;
        double* into = crush ? from.p : out[k];
        if (int rc = pool_copy_solution(env, pool, count - 1 - k, into, &z); rc != 0) return rc;
        if (crush && post_crush_x(env, user, from.p, out[k]) != 0) break;
        objectives[k] = sense * z;
        *got = k + 1;
    }
    return 0;
}

bool heur_user_incumbent_known(const zlmlp* problem, const zlmlp* original) {
    return original != nullptr && original != problem && original->mip != nullptr &&
           original->mip->solve_state != nullptr && original->mip->solve_state->incumbents != nullptr &&
           inc_has_values(original->mip->solve_state->incumbents) != 0;
}

int heur_user_incumbent_reference(zlmenv* env, zlmlp* problem, zlmlp* original, double* out, int* got) {
    *got = 0;
    if (!heur_user_incumbent_known(problem, original) || original->presolve == nullptr) return 0;
    const zlmlp* reduced = original->presolve->reduced_lp;
    if (reduced == nullptr || reduced->data->ncols != problem->data->ncols) return 0;
    env_array<double> from(env, original->data->ncols);
    if (from.p == nullptr) return ZLMERR_NO_MEMORY;
    if (inc_copy_x(env, original->mip->solve_state->incumbents, from.p) != 0 ||
        post_crush_x(env, original, from.p, out) != 0)
        return 0;
    *got = 1;
    return 0;
}

int heur_nbhd_build(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* original, zlmlp* node_lp,
                    mip_ext* ext, const double* x, int mode, int code, double* lb, double* ub, char* senses,
                    int start_index, std::int32_t* free_count, int* infeasible, int* adaptive) {
    search_controls* c = ext->controls;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    const char* ctype = d->ctype;
    const double epint = c->s.int_tol;
    detclock* ticks = clk_current(env);
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n);
    *free_count = 0;
    *infeasible = 0;
    *adaptive = 0;
    const double* glb = state->global_lb != nullptr ? state->global_lb : d->lb;
    const double* gub = state->global_ub != nullptr ? state->global_ub : d->ub;
    std::copy(glb, glb + n, lb);
    std::copy(gub, gub + n, ub);
    const std::int32_t m = node_lp->data->nrows;
    if (senses != nullptr) std::memcpy(senses, node_lp->data->sense, static_cast<std::size_t>(m));
    double& fraction = c->heur_fraction[code];
    bool run_propagation = true;
    env_array<double> ref(env, mode == kNbhdRins || mode == kNbhdRandom || mode == kNbhdRinsStart ? n : 0);
    if (ref.p == nullptr) return ZLMERR_NO_MEMORY;
    auto fix = [&](std::int32_t j, double v) { lb[j] = ub[j] = v; };

    if (mode == kNbhdRins || mode == kNbhdRinsStart) {
        *adaptive = 1;
        bool have = false;
        if (mode == kNbhdRins) {
            have = inc_has_values(state->incumbents) && inc_copy_x(env, state->incumbents, ref.p) == 0;
            if (!have) {
                int got = 0;
                if (int rc = heur_user_incumbent_reference(env, problem, original, ref.p, &got); rc != 0) return rc;
                have = got == 1;
            }
        } else if (start_index >= 0 && start_index < state->delayed_count) {
            std::copy(state->delayed_starts[start_index], state->delayed_starts[start_index] + n, ref.p);
            have = true;
        }
        if (have) {
            const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
            env_array<double> key(env, n);
            env_array<std::int32_t> order(env, n);
            if (key.p == nullptr || order.p == nullptr) return ZLMERR_NO_MEMORY;
            std::int32_t k = 0, agreeing = 0;
            for (std::int32_t j = 0; j < n; ++j) {
                const double r = ref[j];
                if (std::isnan(r)) continue;
                double score = 0;
                if (!integer_col(ctype, j)) {
                    if (ub[j] - lb[j] > kFree && std::fabs(x[j] - r) <= eprhs &&
                        (std::fabs(r - lb[j]) <= eprhs || std::fabs(r - ub[j]) <= eprhs))
                        score = 4;
                } else if (ub[j] - lb[j] > 0.5) {
                    score = std::fabs(x[j] - r) <= epint ? 6 : 2;
                    if (score == 6) ++agreeing;
                }
                if (score == 0) continue;
                key[k] = score + heur_rand_draw(&c->heur_random);
                order[k++] = j;
            }
            work += 4 * static_cast<std::uint64_t>(n);
            const std::int32_t fixes = heur_rins_choose(k, key.p, order.p, agreeing, &fraction, ticks);
            for (std::int32_t i = 0; i < fixes && i < k; ++i) {
                const std::int32_t j = order[i];
                // The reference may lie outside the bounds the search has
                // tightened since it was found (or outside the problem a
                // repeated presolve left): a fixing stays within them.
                if (integer_col(ctype, j)) fix(j, std::min(ub[j], std::max(lb[j], std::floor(ref[j] + 0.5))));
                else fix(j, ref[j] <= 0.5 * (lb[j] + ub[j]) ? lb[j] : ub[j]);
            }
        }
    } else if (mode == kNbhdRandom) {
        *adaptive = 1;
        // Without incumbent values the last pool solution is the centre.
        bool have = inc_has_values(state->incumbents) && inc_copy_x(env, state->incumbents, ref.p) == 0;
        if (!have) {
            double* into[1] = {ref.p};
            double z = kNone;
            int got = 0;
            if (int rc = heur_pool_references(env, problem, original, 1, into, &z, &got); rc != 0) return rc;
            have = got == 1;
        }
        if (have) {
            std::int64_t o = 0;
            for (std::int32_t j = 0; j < n; ++j) o += integer_col(ctype, j) && ub[j] - lb[j] > 0.5 ? 1 : 0;
            std::int64_t left = static_cast<std::int64_t>(std::trunc(static_cast<double>(o) * fraction));
            for (std::int32_t j = 0; j < n && o > 0; ++j) {
                if (!integer_col(ctype, j) || ub[j] - lb[j] <= 0.5) continue;
                if (heur_rand_draw(&c->heur_random) < static_cast<double>(left) / static_cast<double>(o)) {
                    fix(j, std::floor(ref[j] + 0.5));
                    --left;
                }
                --o;
            }
            work += 3 * static_cast<std::uint64_t>(n);
        } else {
            run_propagation = false;
        }
    } else if (mode == kNbhdLpIntegral) {
        for (std::int32_t j = 0; j < n; ++j) {
            if (!integer_col(ctype, j)) continue;
            const double k = std::floor(x[j] + epint);
            if (std::fabs(x[j] - k) < epint) fix(j, k);
        }
    } else if (mode == kNbhdNodeFixed) {
        env_array<double> nlb(env, n), nub(env, n);
        if (nlb.p == nullptr || nub.p == nullptr) return ZLMERR_NO_MEMORY;
        if (n > 0) {
            if (int rc = lp_get_lb(env, node_lp, nlb.p, 0, n - 1); rc != 0) return rc;
            if (int rc = lp_get_ub(env, node_lp, nub.p, 0, n - 1); rc != 0) return rc;
        }
        for (std::int32_t j = 0; j < n; ++j)
            if (integer_col(ctype, j) && ub[j] - lb[j] > kFree && nub[j] - nlb[j] < kFree)
                fix(j, std::floor(nlb[j] + 0.5));
    } else if (mode == kNbhdDual) {
        env_array<double> dj(env, n), pi(env, m);
        if (dj.p == nullptr || pi.p == nullptr) return ZLMERR_NO_MEMORY;
        double z = 0;
        if (int rc = lp_get_objval(env, node_lp, &z); rc != 0) return rc;
        if (n > 0)
            if (int rc = lp_get_dj(env, node_lp, dj.p, 0, n - 1); rc != 0) return rc;
        if (m > 0)
            if (int rc = lp_get_pi(env, node_lp, pi.p, 0, m - 1); rc != 0) return rc;
        // A degenerate LP has several dual solutions at one objective: the
        // one read at an earlier call with this objective counts too, so a
        // column or row either solution prices keeps its restriction.
        const bool reuse = c->saved_duals != nullptr && std::fabs(z - c->saved_dual_objective) <= 1e-10;
        const std::int32_t old_rows = reuse ? std::min(c->saved_dual_rows, m) : 0;
        for (std::int32_t j = 0; j < n; ++j) {
            dj[j] = std::fabs(dj[j]);
            if (reuse) dj[j] = std::max(dj[j], c->saved_duals[j]);
        }
        for (std::int32_t i = 0; i < m; ++i) {
            pi[i] = std::fabs(pi[i]);
            if (i < old_rows) pi[i] = std::max(pi[i], c->saved_duals[n + i]);
        }
        // Columns at a bound with a large reduced cost can move only as far
        // as the objective allows within a small share of its value.
        const double theta = std::max(1e-6, 1e-4 * std::fabs(c->node_objective));
        for (std::int32_t j = 0; j < n; ++j) {
            const double u = dj[j];
            if (ub[j] - lb[j] <= kFree || u <= 1e-10) continue;
            double delta = theta / u;
            if (integer_col(ctype, j)) delta = std::floor(delta + 1e-10);
            if (x[j] <= lb[j] + 1e-8) ub[j] = std::min(lb[j] + delta, ub[j]);
            else if (x[j] >= ub[j] - 1e-8) lb[j] = std::max(ub[j] - delta, lb[j]);
        }
        for (std::int32_t i = 0; i < m && senses != nullptr; ++i)
            if (senses[i] != 'E' && pi[i] > 1e-10) senses[i] = 'E';
        // Kept for the next call; without room the next call reads its own
        // duals alone.
        const std::int64_t need = static_cast<std::int64_t>(n) + m;
        if (c->saved_dual_capacity < need) {
            mem_free_env(env, &c->saved_duals);
            c->saved_dual_capacity = 0;
            c->saved_duals = mem_env_alloc_array<double>(env, need > 0 ? need : 1);
            if (c->saved_duals != nullptr) c->saved_dual_capacity = need;
        }
        if (c->saved_duals != nullptr) {
            std::copy(dj.p, dj.p + n, c->saved_duals);
            std::copy(pi.p, pi.p + m, c->saved_duals + n);
            c->saved_dual_rows = m;
            c->saved_dual_objective = z;
        }
        work += 6 * static_cast<std::uint64_t>(n) + 4 * static_cast<std::uint64_t>(m);
    }
    clk_charge(ticks, work);
    if (run_propagation) {
        bool empty = false;
        if (int rc = propagate(env, problem, epint, lb, ub, &empty); rc != 0) return rc;
        *infeasible = empty ? 1 : 0;
    }
    std::int32_t free = 0;
    for (std::int32_t j = 0; j < n; ++j) free += ub[j] - lb[j] > kFree ? 1 : 0;
    clk_charge(ticks, static_cast<std::uint64_t>(n));
    *free_count = free;
    return 0;
}

int heur_nbhd_submip(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* cbctx, mip_node* node, int mode, int code, std::int64_t max_free,
                     std::int64_t col_limit, std::uint64_t retry_ticks, int* found, double* objective,
                     const heur_worker* worker, int start_index) {
    *found = 0;
    *objective = kNone;
    search_controls* c = ext->controls;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    detclock* ticks = clk_current(env);
    const std::uint64_t t0 = clk_count(ticks);
    heur_nesting_hold hold(c);
    int status = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, nullptr, nullptr,
                                       &c->node_objective, c->x_work);
    if (status == kNodeItLimit) status = 0;
    if (status != 0 || !lp_solution_primal_feasible(node_lp)) return status;
    env_array<double> x(env, n), lb(env, n), ub(env, n);
    env_array<char> senses(env, mode == kNbhdDual ? node_lp->data->nrows : 0);
    if (x.p == nullptr || lb.p == nullptr || ub.p == nullptr || senses.p == nullptr) return ZLMERR_NO_MEMORY;
    if (n > 0) status = lp_get_x(env, node_lp, x.p, 0, n - 1);
    heur_node_save save{};
    for (int attempt = 1; status == 0; ++attempt) {
        const std::uint64_t t1 = clk_count(ticks);
        std::int32_t free = 0;
        int infeasible = 0, adaptive = 0;
        status = heur_nbhd_build(env, state, problem, cbctx != nullptr ? cbctx->user_problem : nullptr, node_lp, ext,
                                 x.p, mode, code, lb.p, ub.p,
                                 mode == kNbhdDual ? senses.p : nullptr, start_index, &free, &infeasible, &adaptive);
        if (status != 0) break;
        int outcome = kNbhdFailed;
        double& scale = c->heur_free_scale[code];
        const std::int64_t cap = free_cap(max_free, scale, n);
        if (infeasible != 0) {
            outcome = kNbhdInfeasible;
        } else if (free > cap && !(adaptive != 0 && attempt == 1 && cap < n && c->heur_last_easy[code] != 0)) {
            outcome = kNbhdTooLarge;
        } else {
            // Too large in a call after one whose last neighbourhood was
            // too easy: propagation can make the free count jump past the
            // cap's range as the fixing share moves by one step (on an
            // assignment model the rows fix the last column of a job once
            // the others are fixed), or the cap is below what a sub-MIP
            // solves at once, so the share alone cannot settle between
            // calls. The cap grows to what the structure leaves free and
            // this neighbourhood is searched. Retries within one call move
            // the share in smaller steps and keep the cap.
            if (free > cap)
                scale = std::max(2.0 * scale, static_cast<double>(free) /
                                                  static_cast<double>(std::max<std::int64_t>(max_free, 1)));
            if (save.saved == 0 && (status = heur_node_save_take(env, node_lp, &save)) != 0) break;
            int f = 0, sub_status = -1;
            double z = kNone;
            status = heur_submip_solve(env, state, problem, node_lp, ext, cbctx, node, mode, col_limit, lb.p, ub.p,
                                       mode == kNbhdDual ? senses.p : nullptr, &f, &z, nullptr, &sub_status, worker,
                                       &outcome);
            if (f != 0) {
                *found = 1;
                *objective = z;
            }
            if (status != 0) break;
        }
        if (adaptive == 0) break;
        // A sub-MIP its limits stopped was too hard: the cap comes back
        // towards the code's own.
        if (outcome == kNbhdLimit) scale = std::max(1.0, 0.5 * scale);
        const std::uint64_t now = clk_count(ticks);
        c->heur_last_easy[code] = too_easy(outcome) && cheap(state, mode, now - t1, bc_search_count(env)) ? 1 : 0;
        double& fraction = c->heur_fraction[code];
        const double before = fraction;
        heur_nbhd_adapt(outcome, &fraction, &c->heur_fraction_step[code]);
        const bool retry = state->progress.nodes <= kEarlyNodes && clk_count(ticks) < t0 + retry_ticks &&
                           std::fabs(fraction - before) > 0.01 &&
                           (outcome == kNbhdOptimal || outcome == kNbhdSubInfeasible || outcome == kNbhdInfeasible ||
                            outcome == kNbhdTooLarge) &&
                           attempt < kMaxAttempts;
        if (!retry) break;
    }
    return heur_nbhd_restore(env, problem, state, node_lp, ext, cbctx, &save, status);
}

}  // namespace zelmo
