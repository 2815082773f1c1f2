// The rounding dive (heuristic code 7): integer columns of the node LP are
// fixed at rounded values and the LP solved again until its solution is
// integral (then offered), infeasible, no better than the cutoff, or the
// dive stops gaining. The choice between randomised rounding and rounding
// of the fractional extremes adapts to which one found incumbents.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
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

// Stands for "no objective" and "no cutoff", so with no incumbent any finite LP objective passes
// the cutoff test.
constexpr double kNone = 1e75;
// Columns with values this large in magnitude are never rounded.
constexpr double kHuge = 2.1e9;

// Collects one round's fixings in arrays the caller owns. add() does not check for room: the
// arrays have n entries, and each mode adds a column at most once per round.
struct dive_fixings {
    std::int32_t* cols;
    double* values;
    char* kinds;
    std::int32_t count;
    // Kept apart from count so that a round which only confirms integral values can be told from
    // one that changes the LP solution.
    std::int32_t progress;  // fixings of fractional columns
    void add(std::int32_t j, double v, bool counts) {
        cols[count] = j;
        kinds[count] = 'B';
        values[count++] = v;
        if (counts) ++progress;
    }
};

}  // namespace

// The pointer is borrowed from the node LP's solution, so it has to be fetched again after each
// solve. NULL tells callers to read every column instead.
const std::int32_t* heur_basic_list(const zlmlp* node_lp) {
    const lp_solution* sol = node_lp != nullptr ? node_lp->solution : nullptr;
    if (sol == nullptr || sol->head == nullptr || lp_has_simplex_solution(node_lp) == 0) return nullptr;
    // Only the first entry is looked at: if the LP has rows and that entry is negative, the list
    // is not used.
    return node_lp->data->nrows > 0 && sol->head[0] < 0 ? nullptr : sol->head;
}

// One round of fixings of mode m over the values x and the node LP bounds
// lb/ub; draws come from stream. Exposed for the tests.
void heur_dive_fix(int m, std::int32_t n, const char* ctype, const double* x, const double* lb, const double* ub,
                   const double* glb, const double* gub, double eps, heur_rand_stream* stream, std::int32_t* cols,
                   double* values, char* kinds, std::int32_t* count, std::int32_t* progress, detclock* ticks,
                   const std::int32_t* basic, std::int32_t list_len) {
    dive_fixings fx{cols, values, kinds, 0, 0};
    // Without a type array no column qualifies, so the round adds nothing and the caller's dive
    // ends.
    auto considered = [&](std::int32_t j) {
        return ctype != nullptr && ctype[j] != 'C' && ub[j] - lb[j] > 1e-10 && std::fabs(x[j]) < kHuge;
    };
    auto frac = [&](std::int32_t j) { return std::fabs(x[j] - std::floor(x[j] + eps)); };
    // The scan of modes 0 and 1: the basic variables in list order (only
    // they can be fractional), else every column; fn returns false to stop.
    const std::int32_t scan_len = basic != nullptr ? list_len : n;
    // Entries of the basic list outside 0 to n - 1 are not columns and are passed over here, so
    // the callbacks need no check of their own.
    auto scan = [&](auto&& fn) {
        for (std::int32_t p = 0; p < scan_len; ++p) {
            const std::int32_t j = basic != nullptr ? basic[p] : p;
            if (j < 0 || j >= n) continue;
            if (!fn(j)) return;
        }
    };
    if (m == 1) {
        scan([&](std::int32_t j) {
            if (!considered(j)) return true;
            const double f = frac(j);
            if (f <= eps) return true;
            const double base = std::floor(x[j] + 1e-10);
            // A fraction of 0.7 goes up for any draw below 0.7, so columns close to the next
            // integer are the likeliest to be raised.
            if (f > heur_rand_draw(stream)) {
                fx.add(j, base + 1, true);
                return true;
            }
            const double u2 = heur_rand_draw(stream);
            // The second draw decides between rounding down and leaving the column open. At
            // fraction 0.7 a type 'I' column goes down for a draw below 0.3, the other types only
            // below 0.06.
            if (ctype[j] == 'I' ? (1 - f) > u2 : u2 < 0.2 * (1 - f)) fx.add(j, base, true);
            return true;
        });
        // If the draws fixed nothing, one binary is rounded down and the scan stops there; if this
        // fails too, the empty round ends the dive.
        if (fx.count == 0) {
            scan([&](std::int32_t j) {
                if (!considered(j) || ctype[j] != 'B') return true;
                const double f = frac(j);
                if (f <= eps) return true;
                if ((1 - f) > heur_rand_draw(stream)) {
                    fx.add(j, std::floor(x[j] + 1e-10), true);
                    return false;
                }
                return true;
            });
        }
    } else if (m == 2) {
        // Mode 2 fixes every open integer column at once, 2.4 to 2 and 2.5 to 3, so it reads all
        // columns and not just the basic ones.
        for (std::int32_t j = 0; j < n; ++j) {
            if (!considered(j)) continue;
            const double f = frac(j);
            if (f > eps) fx.add(j, std::floor(x[j] + 1e-10) + (f < 0.5 ? 0 : 1), true);
            else fx.add(j, std::floor(x[j] + eps), true);
        }
    } else {
        // If no column is fractional these stay 0 and 1; their difference is then not small, and
        // the last branch finds no candidate.
        double fmax = 0, fmin = 1;
        scan([&](std::int32_t j) {
            if (!considered(j)) return true;
            const double f = frac(j);
            if (f > eps) fmax = std::max(fmax, f), fmin = std::min(fmin, f);
            return true;
        });
        // Strictly between the global bounds, so that the integers on both sides of the value are
        // within reach.
        auto inside = [&](std::int32_t j) { return glb[j] < x[j] && x[j] < gub[j]; };
        auto candidate = [&](std::int32_t j) { return considered(j) && frac(j) > eps && inside(j); };
        if (std::fabs(fmax - fmin) < eps && basic != nullptr) {
            // All fractional parts alike: the narrowest column, the list
            // read once round from its middle.
            std::int32_t pick = -1;
            for (std::int32_t k = 0; k < list_len; ++k) {
                // A list of 5 is read in the order 2, 3, 4, 0, 1. An empty list never enters the
                // loop, so there is no division by zero.
                const std::int32_t j = basic[(list_len / 2 + k) % list_len];
                if (j < 0 || j >= n || !candidate(j)) continue;
                // The strict comparison keeps the first of equally narrow columns, which makes the
                // starting point matter.
                if (pick < 0 || ub[j] - lb[j] < ub[pick] - lb[pick]) pick = j;
            }
            if (pick >= 0) fx.add(pick, std::ceil(x[pick]), true);
        } else if (std::fabs(fmax - fmin) < eps) {
            scan([&](std::int32_t j) {
                if (!candidate(j)) return true;
                fx.add(j, std::floor(x[j] + 1e-10) + 1, true);
                return false;
            });
        } else {
            scan([&](std::int32_t j) {
                if (!candidate(j)) return true;
                const double f = frac(j);
                // With fractions 0.1, 0.4 and 0.9 the first column goes down, the last goes up and
                // the middle one stays open for the next solve. The exact comparisons work because
                // frac() recomputes the very values fmin and fmax were taken from.
                if (f <= fmin) fx.add(j, std::floor(x[j] + 1e-10), true);
                else if (f >= fmax) fx.add(j, std::floor(x[j] + 1e-10) + 1, true);
                return true;
            });
        }
        // Columns at nonzero integral values are held there without counting as progress; those at
        // zero stay open, which leaves the LP room to respond.
        scan([&](std::int32_t j) {
            if (considered(j) && frac(j) < eps && eps < std::fabs(x[j])) fx.add(j, std::floor(x[j] + eps), false);
            return true;
        });
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(m == 2 ? n : scan_len));
    *count = fx.count;
    *progress = fx.progress;
}

int heur_rounding_dive(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int* found, double* objective, int thread) {
    (void)node;
    search_controls* c = ext->controls;
    ++c->heur_nesting;
    *found = 0;
    *objective = kNone;
    // The chance of starting in mode 1, carried from call to call in the controls; the local copy
    // is written back on every path at the end.
    double p = c->heur_random.value;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    detclock* ticks = clk_current(env);
    double o = kNone;
    int status = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, nullptr, nullptr, &o,
                                       nullptr);
    if (status == kNodeItLimit) status = 0;
    heur_node_save save{};
    if (status == 0 && lp_solution_primal_feasible(node_lp)) status = heur_node_save_take(env, node_lp, &save);
    if (status == 0 && save.saved != 0) {
        const double eps = c->s.int_tol;
        std::int32_t F = c->infeas_count;
        if (F < 0) status = heur_lp_infeasibility(env, problem, node_lp, eps, &F);
        // Drawn once per call. m may change to 2 later, while m0 remembers the start for the
        // adjustment of p.
        const int m0 = p > heur_rand_draw(&c->heur_random) ? 1 : 0;
        int m = m0;
        std::int32_t rounds = 0;
        env_array<double> x(env, n), lb(env, n), ub(env, n), values(env, n);
        env_array<std::int32_t> cols(env, n);
        env_array<char> kinds(env, n);
        if (x.p == nullptr || lb.p == nullptr || ub.p == nullptr || values.p == nullptr || cols.p == nullptr ||
            kinds.p == nullptr)
            status = ZLMERR_NO_MEMORY;
        const double* glb = state != nullptr && state->global_lb != nullptr ? state->global_lb : d->lb;
        const double* gub = state != nullptr && state->global_ub != nullptr ? state->global_ub : d->ub;
        while (status == 0 && n > 0) {
            const double cut = state != nullptr && state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents)
                                                                                : kNone;
            std::int32_t count = 0, progress = 0;
            if (lp_solution_dual_feasible(node_lp)) {
                if ((status = lp_get_x(env, node_lp, x.p, 0, n - 1)) != 0 ||
                    (status = lp_get_lb(env, node_lp, lb.p, 0, n - 1)) != 0 ||
                    (status = lp_get_ub(env, node_lp, ub.p, 0, n - 1)) != 0)
                    break;
                heur_dive_fix(m, n, d->ctype, x.p, lb.p, ub.p, glb, gub, eps, &c->heur_random, cols.p, values.p,
                              kinds.p, &count, &progress, ticks, heur_basic_list(node_lp), node_lp->data->nrows);
            }
            ++rounds;
            // Mode 2 goes by all fixings, the other modes only by those of fractional columns:
            // holding integral values alone would bring back the same LP solution.
            if ((m == 2 ? count : progress) == 0) break;
            if ((status = node_lp_tighten_bounds(env, node_lp, count, cols.p, kinds.p, values.p)) != 0) break;
            status = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, nullptr, nullptr, &o,
                                           nullptr);
            if (status == kNodeItLimit) status = 0;
            if (status != 0 || !lp_solution_primal_feasible(node_lp) || o >= cut) break;
            std::int32_t K = 0;
            if ((status = heur_lp_infeasibility(env, problem, node_lp, eps, &K)) != 0) break;
            if (K > 0) {
                // More fractional columns than at the start means the dive is losing ground. With
                // F = 3, up to three rounds continue in the starting mode; if the fourth still
                // leaves one to three fractional, mode 2 gets a single round to fix everything.
                if (K > F) break;
                if (rounds <= F) continue;
                if (m == 2) break;
                m = 2;
                continue;
            }
            status = heur_offer_lp_solution(env, state, problem, node_lp, ext, cbctx, 0, 0, &o, found, nullptr,
                                            objective, thread, 1);
            if (status != 0 || *found != 0) break;
            // A point that was not accepted lets the dive go on only while the LP is still
            // feasible and better than the cutoff read this round.
            if (!lp_solution_primal_feasible(node_lp) || !(o < cut)) break;
        }
        clk_charge(ticks, static_cast<std::uint64_t>(rounds));
        // A success shifts later calls towards the mode this one started in: 0.5 becomes 0.55
        // after mode 1 and 0.45 after mode 0. Starts with at most one fractional column teach
        // nothing and are left out.
        if (*found != 0 && F > 1 && p > 1e-10) p *= m0 == 1 ? 1.1 : 0.9;
        // Undoes the dive's bound changes on the node LP, also after an error, which is why the
        // loop leaves by break.
        status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators, &save,
                                      status);
    }
    heur_node_save_free(env, &save);
    c->heur_random.value = p;
    --c->heur_nesting;
    return status;
}

}  // namespace zelmo
