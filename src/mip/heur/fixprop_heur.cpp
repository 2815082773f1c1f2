// Fix-and-propagate (heuristic codes 14 to 17 and the fix-and-propagate
// root task): the integer columns are put in an order, each gets a target,
// and they are fixed one after another, each fixing followed by the bound
// propagation of fixprop.hpp. A failing fixing is flipped once to the
// other bound; a column that still fails moves to the front and the pass
// starts again. The columns left are completed by an LP.
//
// This routine is apart from heur_fix_propagate (code 33), which fixes by
// the node propagation of the search; the two share no code and no file.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/callbacks/callback_queries.hpp"
#include "mip/heur/fixprop.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_table.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using namespace fixprop_engine;

// Stands for no value: the cutoff when there is no incumbent store, the objective when no point is
// found, and the widest objective and time limits.
constexpr double kNone = 1e75;
constexpr double kInf = 1e20;
// Values beyond this do not count as usable integers here; it lies just below the largest 32-bit
// integer, 2147483647.
constexpr double kHuge = 2.1e9;
// Larger than any real position in the order, so the caller can tell a stop by a limit from a
// column that failed.
constexpr std::int32_t kGiveUp = 2100000000;
constexpr double kFixedWidth = 1e-10;
constexpr double kRedCost = 1e-6;
constexpr double kCliqueSum = 0.9999;
// Sort key of columns free on both sides. It exceeds every lock count, so the ascending sort puts
// them last.
constexpr std::int64_t kFreeKey = 9223372036800000000LL;
constexpr int kPreInd = 1030, kAggInd = 1003, kAdvInd = 1001, kPerLim = 1028, kDetTiLim = 1127;

// The budget of n columns: min(1000, 0.02 n) ticks.
double budget_ticks(std::int32_t n) { return std::min(1000.0, 0.02 * static_cast<double>(n)); }

bool continuous(const char* ctype, std::int32_t j) { return ctype == nullptr || ctype[j] == 'C'; }

// Everything one call works with.
struct fp_run {
    zlmenv* env;
    mip_solve_state* state;
    zlmlp* problem;
    zlmlp* node_lp;
    mip_ext* ext;
    search_controls* c;
    std::int32_t n;
    const char* ctype;
    double epint;
    // These two arrays are also the bounds of the prop_view that heur_fixprop builds, so
    // propagation writes straight into them and the dive sees its effect by reading them.
    double* lb;
    double* ub;
    double* x;         // LP values (valid when has_x)
    bool has_x;
    // Runs parallel to target: entry i of both belongs to the same fixing, and whatever reorders
    // one has to reorder or recompute the other.
    std::int32_t* order;
    double* target;    // doubles: a preferred value may be any finite bound
    std::int64_t* key;
    // Down-lock counts at first; lock_order later overwrites the entry of each candidate with its
    // position in a local value table.
    std::int32_t* down;
    std::int32_t* up;
    std::int32_t count;
};

// The node LP's bounds, moved inward to integers, then narrowed around x.
int load_bounds(fp_run& r) {
    if (r.n == 0) return 0;
    // Starts again from the node LP's bounds, so a later attempt loses everything the pass before
    // it fixed or tightened. A negative return code is turned positive for the callers.
    const int rc = mpre_round_int_bounds(r.env, r.state, r.node_lp, r.c, r.ctype, 0, r.lb, r.ub, nullptr, 0, r.n - 1,
                                         nullptr);
    if (rc != 0) return rc < 0 ? -rc : rc;
    std::uint64_t work = 3 * static_cast<std::uint64_t>(r.n);
    if (r.has_x) {
        for (std::int32_t j = 0; j < r.n; ++j) {
            // Only general integers at least one unit wide are narrowed; the rest keep the rounded
            // bounds.
            if (r.ctype == nullptr || r.ctype[j] != 'I' || r.ub[j] < r.lb[j] + 1) continue;
            const double v = r.x[j];
            // Beyond the int range the two neighbours of v could lie
            // outside the column's bounds: such a column keeps its domain.
            if (std::fabs(v) > kHuge) continue;
            double t;
            // A value outside the bounds is first clamped to the nearer one. Otherwise adding
            // epint before floor lets 2.9999999 count as 3 instead of falling to 2.
            if (v > r.ub[j]) t = r.ub[j];
            else if (v < r.lb[j]) t = r.lb[j];
            else t = std::floor(v + r.epint);
            // Leaves a domain of width one that contains the LP value: 3.4 in [0,10] becomes
            // [3,4]. At the upper bound the interval opens downward, so 10 becomes [9,10] and
            // never leaves the old domain.
            if (t != r.ub[j]) r.lb[j] = t, r.ub[j] = t + 1;
            else r.lb[j] = t - 1, r.ub[j] = t;
        }
        work += 3 * static_cast<std::uint64_t>(r.n);
    }
    clk_charge_env(r.env, work);
    return 0;
}

// Fisher-Yates over order[b..e) from its last element down.
void shuffle_run(fp_run& r, std::int32_t b, std::int32_t e) {
    // Draws one random number per element, including one for j = 0 that changes nothing, so a run
    // of equal keys advances the shared random stream by its length.
    for (std::int32_t j = e - b - 1; j >= 0; --j) {
        const std::uint64_t k = heur_rand_bits(&r.c->heur_random) % static_cast<std::uint64_t>(j + 1);
        std::swap(r.order[b + j], r.order[b + static_cast<std::int32_t>(k)]);
    }
}

// Modes -1, 0, 1: candidates by their locks. 0 or 1001.
int lock_order(fp_run& r, int mode) {
    const lp_data* d = r.problem->data;
    const std::int32_t n = r.n;
    std::memset(r.down, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n > 0 ? n : 1));
    std::memset(r.up, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n > 0 ? n : 1));
    std::uint64_t work = 0;
    r.count = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        // Continuous columns are left to the completing LP, and fixed ones need no decision.
        if (continuous(r.ctype, j) || r.lb[j] == r.ub[j]) continue;
        r.order[r.count++] = j;
        const std::int64_t b = d->matbeg[j], e = b + d->matcnt[j];
        for (std::int64_t p = b; p < e; ++p) {
            const char s = d->sense[d->matind[p]];
            // A 'G' row is negated so that it reads as 'L'; a positive coefficient then blocks
            // moving up and a negative one moving down. In x - y >= 2, x gets a down lock and y an
            // up lock. An equality blocks both ways.
            const double a = s == 'G' ? -d->matval[p] : d->matval[p];
            if (s == 'E') ++r.up[j], ++r.down[j];
            else if (a > 0) ++r.up[j];
            else ++r.down[j];
        }
        work += static_cast<std::uint64_t>(e - b) + 3;
    }
    if (const ind_table* t = d->indicators; t != nullptr) {
        for (std::int32_t e = 0; e < t->count; ++e) {
            const std::int32_t j = t->ind_col[e];
            if (t->state[e] < 0) ++r.down[j];
            else ++r.up[j];
        }
        work += static_cast<std::uint64_t>(t->count);
    }
    // The preferred value of each candidate, by column; the lock counts
    // are no longer needed, so down[] keeps it as an index into pref.
    env_array<double> pref(r.env, r.count);
    if (pref.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < r.count; ++i) {
        const std::int32_t j = r.order[i];
        const std::int32_t dn = r.down[j], u = r.up[j];
        const double lo = r.lb[j], hi = r.ub[j];
        double value;
        std::int64_t k;
        // The side with fewer locks wins if its bound is finite, and the key is minus that smaller
        // count, so contested columns come first. With 2 down and 5 up locks the column goes to
        // its lower bound with key -2; one with 4 and 4 has key -4 and is fixed before it. Columns
        // that must take their only finite bound get keys of zero or more and follow.
        if (dn < u && lo > -kInf) value = lo, k = -dn;
        else if (dn > u && hi < kInf) value = hi, k = -u;
        else if (lo <= -kInf && hi >= kInf) value = 0, k = kFreeKey;
        else if (lo <= -kInf) value = hi, k = dn;
        else if (hi >= kInf) value = lo, k = u;
        else value = d->obj[j] * (d->objsense < 0 ? -1.0 : 1.0) < 0 ? hi : lo, k = -u;
        r.key[i] = k;
        pref[i] = value;
        // The sort below moves order and key but not pref, so the link from a column to its value
        // has to go through the column index.
        r.down[j] = i;
    }
    sort_long_asc_int(r.count, r.key, r.order, clk_current(r.env));
    for (std::int32_t b = 0; b < r.count;) {
        std::int32_t e = b + 1;
        while (e < r.count && r.key[e] == r.key[b]) ++e;
        // Columns with equal keys have no natural order; shuffling them varies the sequence from
        // call to call.
        if (e - b > 1) shuffle_run(r, b, e);
        b = e;
    }
    for (std::int32_t i = 0; i < r.count; ++i) {
        const std::int32_t j = r.order[i];
        const double lo = r.lb[j], hi = r.ub[j];
        // Mode -1 uses the values chosen by locks. Mode 0 prefers the lower bound and mode 1 the
        // upper, each taking the other when the first is infinite and 0 when both are. The key
        // order is the same in the three modes.
        if (mode == -1) r.target[i] = pref[r.down[j]];
        else if (mode == 0) r.target[i] = lo > -kInf ? std::floor(lo + 0.5) : hi < kInf ? std::floor(hi + 0.5) : 0.0;
        else r.target[i] = hi < kInf ? std::floor(hi + 0.5) : lo > -kInf ? std::floor(lo + 0.5) : 0.0;
    }
    clk_charge_env(r.env, work + 6 * static_cast<std::uint64_t>(r.count));
    return 0;
}

// One pass: fixes order[0..count) in turn. *position -1 when all were
// fixed consistently, the failing position, or kGiveUp.
int fixprop_dive(fp_run& r, prop_view* v, prop_store* s, int max_flips, std::int32_t* position) {
    zlmenv* env = r.env;
    detclock* ticks = clk_current(env);
    index_queue* q = &s->queue;
    // The bounds were rewritten behind the engine's back since any earlier pass, so cursors,
    // cached swings and activities of all rows, the objective row included, have to start afresh.
    // The logs are emptied without restoring, since their entries describe bounds that no longer
    // exist.
    for (std::int32_t k = 0; k <= v->m; ++k) {
        s->bcur[k] = s->icur[k] = -2;
        s->swing[k] = -1.0;
    }
    probe_undo_reset(&v->lb_log);
    probe_undo_reset(&v->ub_log);
    heur_prop_activities(v, ticks);
    // Read once, so the whole pass works against the same cutoff.
    const double cutoff = r.state != nullptr && r.state->incumbents != nullptr ? inc_get_cutoff(env, r.state->incumbents)
                                                                               : kNone;
    int flips = 0;
    *position = -1;
    double objmin = 0;
    for (std::int32_t i = 0; i < r.count; ++i) {
        const std::int32_t j = r.order[i];
        clk_charge(ticks, 8);
        if (const int stop = lim_check_termination_for_mip(env); stop != 0) {
            *position = kGiveUp;
            return stop;
        }
        // Propagation of an earlier fixing may already have fixed this column.
        if (r.ub[j] - r.lb[j] <= kFixedWidth) continue;
        // Emptying the logs makes the fixings so far permanent: from here on an undo goes back to
        // the state just before this column and no further.
        probe_undo_reset(&v->lb_log);
        probe_undo_reset(&v->ub_log);
        // Propagation may have moved the bounds past the target: a target of 0 in a domain that is
        // now [2,5] becomes 2. The clamped value is stored because a failing column carries it to
        // the front for the next attempt.
        double t = std::min(std::max(r.target[i], r.lb[j]), r.ub[j]);
        r.target[i] = t;
        if (std::fabs(t) > kHuge) {
            *position = i;
            return 0;
        }
        // Exact comparison works, as a clamped t is a copy of the bound. At a bound one change is
        // enough to fix the column; a target inside the domain needs both bounds moved.
        const bool at_lb = t == r.lb[j], at_ub = t == r.ub[j];
        if (at_lb) {
            heur_prop_set_bound(v, q, j, 'U', r.lb[j], ticks);
        } else if (at_ub) {
            heur_prop_set_bound(v, q, j, 'L', r.ub[j], ticks);
        } else {
            heur_prop_set_bound(v, q, j, 'U', t, ticks);
            heur_prop_set_bound(v, q, j, 'L', t, ticks);
        }
        const int first = heur_prop_run(env, v, q, s->bcur, s->icur, s->swing, cutoff, r.epint, &objmin);
        if (first == 0) continue;
        // Counts failures over the whole pass, not per column. With max_flips 0 the first failure
        // ends the pass. A target strictly inside the domain has no opposite bound to flip to, so
        // it fails at once.
        ++flips;
        if (!(at_lb || at_ub) || flips > max_flips) {
            *position = i;
            return 0;
        }
        // Must come before the flip: it puts back the bounds of this column and of all columns
        // tightened after it, so that the other side is tried on the domain the first try saw.
        heur_prop_undo(v, s->bcur, s->icur, s->swing, ticks);
        if (at_ub) {
            // An infinite or huge opposite bound is no value to fix at, so the column fails with
            // its bounds restored.
            if (r.lb[j] < -kHuge) {
                *position = i;
                return 0;
            }
            heur_prop_set_bound(v, q, j, 'U', r.lb[j], ticks);
        } else {
            if (r.ub[j] > kHuge) {
                *position = i;
                return 0;
            }
            heur_prop_set_bound(v, q, j, 'L', r.ub[j], ticks);
        }
        int second = heur_prop_run(env, v, q, s->bcur, s->icur, s->swing, cutoff, r.epint, &objmin);
        if (second == 0 && first == 2) {
            // The first side only cut the objective off: the objective row
            // itself may now fix more.
            const double slack = cutoff - v->minact[v->m] + v->eprhs;
            if (slack < 0) {
                second = 2;
            } else {
                // Changes of the objective row queue no event, so it has to be propagated by hand
                // here; the run after it then works off the events this has queued.
                heur_prop_row(v, q, v->m, 0, s->bcur, s->icur, slack, s->swing, ticks);
                second = heur_prop_run(env, v, q, s->bcur, s->icur, s->swing, cutoff, r.epint, &objmin);
            }
        }
        if (second != 0) {
            *position = i;
            return 0;
        }
    }
    return 0;
}

}  // namespace

// Solves the LP under temporary parameters, which are read before the first is changed and put
// back on failure as well. A positive tick_factor limits the work: with 10000 columns the budget
// is 200 ticks, and a factor of 2 allows 400 unless the caller's own limit is smaller.
int heur_lp_solve_primal(zlmenv* env, zlmlp* lp, int* infeasible, double tick_factor) {
    const int pre = param_int(env, kPreInd), agg = param_int(env, kAggInd), adv = param_int(env, kAdvInd);
    const int per = param_int(env, kPerLim);
    const double det = param_dbl(env, kDetTiLim);
    param_set_int(env, kPreInd, 1);
    param_set_int(env, kAggInd, -1);
    param_set_int(env, kAdvInd, 0);
    param_set_int(env, kPerLim, 1);
    bool pushed = false;
    int status = 0;
    if (tick_factor > 0) {
        const double limit = tick_factor * std::min(det, budget_ticks(lp->data->ncols));
        param_set_dbl(env, kDetTiLim, limit);
        status = lim_push_frame_limits(env, kNone, limit);
        pushed = status == 0;
    }
    if (status == 0) status = lpopt_solve_primal(env, lp, nullptr);
    // Only a frame that was really pushed may be popped, or the limits of an outer caller would
    // go.
    if (pushed) lim_pop_frame(env);
    param_set_int(env, kPreInd, pre);
    param_set_int(env, kAggInd, agg);
    param_set_int(env, kAdvInd, adv);
    param_set_int(env, kPerLim, per);
    param_set_dbl(env, kDetTiLim, det);
    // Also 1 when the solve failed or stopped without a feasible point, so it does not prove
    // infeasibility.
    if (infeasible != nullptr) *infeasible = status != 0 || !lp_solution_primal_feasible(lp) ? 1 : 0;
    return status;
}

// Builds the order for mode 2 in three blocks: columns of cliques the LP solution fills, then
// columns with a clearly positive reduced cost, then the rest with nearly integral values first.
// The arrays order and target need room for one entry per column.
int heur_fixprop_lp_order(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_ext* ext, mip_solve_state* state,
                          const char* ctype, const double* lb, const double* ub, const double* x, std::int32_t* count,
                          std::int32_t* order, double* target) {
    (void)problem;
    search_controls* c = ext->controls;
    const std::int32_t n = node_lp->data->ncols;
    const double epint = c->s.int_tol;
    env_array<char> listed(env, n);
    env_array<double> key(env, n);
    if (listed.p == nullptr || key.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(listed.p, 0, static_cast<std::size_t>(n > 0 ? n : 1));
    std::uint64_t work = static_cast<std::uint64_t>(n);
    std::int32_t k = 0;
    // Lists a column at most once, so the first block that names it decides its target and k never
    // exceeds n.
    auto add = [&](std::int32_t j, double t) {
        if (listed[j] != 0 || lb[j] == ub[j]) return;
        listed[j] = 1;
        order[k] = j;
        target[k++] = t;
    };
    const clique_table* table = state != nullptr ? state->root_cliques : nullptr;
    if (table != nullptr && table->count > 0) {
        const std::int32_t cc = table->count;
        // Starting at a random clique varies which of two overlapping cliques sets the targets of
        // their common columns.
        const std::int32_t start =
            static_cast<std::int32_t>(heur_rand_bits(&c->heur_random) % static_cast<std::uint64_t>(cc));
        for (std::int32_t step = 0; step < cc; ++step) {
            const std::int32_t q = (start + step) % cc;
            const std::int32_t size = table->sizes[q];
            const std::int32_t* lit = table->literals[q];
            double sum = 0, top = -1;
            std::int32_t best = -1;
            bool skip = false;
            for (std::int32_t p = 0; p < size && !skip; ++p) {
                const std::int32_t j = clq_column(lit[p]);
                if (j >= n) {
                    skip = true;
                    break;
                }
                const bool pos = lit[p] > 0;
                // A literal that is already true settles the clique, so there is nothing to
                // choose.
                if ((pos && lb[j] == 1) || (!pos && ub[j] == 0)) {
                    skip = true;
                    break;
                }
                // A negative literal stands for the complement of its column: x = 0.7 together
                // with the complement of y = 0.7 gives a sum of 0.7 + 0.3 = 1, which passes the
                // test below.
                const double v = pos ? x[j] : 1 - x[j];
                sum += v;
                // Only a literal whose column can still take the needed value may be chosen as the
                // true one.
                const bool can = pos ? ub[j] == 1 : lb[j] == 0;
                if (can && v > top) top = v, best = p;
            }
            work += static_cast<std::uint64_t>(size) + 1;
            if (skip || best < 0 || !(sum > kCliqueSum)) continue;
            auto make = [&](std::int32_t p, bool truth) {
                const bool pos = lit[p] > 0;
                // Making a negative literal false sets its column to 1, which is why the sign is
                // compared with the wanted truth.
                add(clq_column(lit[p]), pos == truth ? 1.0 : 0.0);
            };
            // The true literal goes first; propagating it may already fix the others, which the
            // dive then skips.
            make(best, true);
            for (std::int32_t p = 0; p < size; ++p)
                if (p != best) make(p, false);
        }
    }
    auto nearer = [&](std::int32_t j) {
        // In a unit domain this is plain rounding: 3.4 in [3,4] goes to 3, while a tie goes to the
        // upper bound.
        return ub[j] - x[j] > x[j] - lb[j] ? std::floor(lb[j] + 0.5) : std::floor(ub[j] + 0.5);
    };
    // Reduced costs in minimisation form: large ones first.
    env_array<double> dj(env, n);
    if (dj.p == nullptr) return ZLMERR_NO_MEMORY;
    if (n > 0)
        if (int rc = lp_get_dj(env, node_lp, dj.p, 0, n - 1); rc != 0) return rc;
    const double sense = node_lp->data->objsense < 0 ? -1.0 : 1.0;
    std::int32_t b = k;
    for (std::int32_t j = 0; j < n; ++j) {
        if (continuous(ctype, j) || lb[j] == ub[j] || listed[j] != 0 || !(sense * dj[j] > kRedCost)) continue;
        // The key is stored before add advances k; the test above repeats the conditions of add,
        // so each key gets its column.
        key[k - b] = sense * dj[j];
        add(j, nearer(j));
    }
    sort_dbl_desc_int(k - b, key.p, order + b, clk_current(env));
    // The targets of the block follow their columns.
    for (std::int32_t i = b; i < k; ++i) target[i] = nearer(order[i]);
    b = k;
    for (std::int32_t j = 0; j < n; ++j) {
        if (continuous(ctype, j) || lb[j] == ub[j] || listed[j] != 0) continue;
        // Distance to the nearest integer: 2.9 gives 0.1 and comes before 2.5 with 0.5. The
        // absolute value covers a value just below an integer, where the floor with epint lies
        // above it.
        const double f = std::fabs(x[j] - std::floor(x[j] + epint));
        key[k - b] = std::min(f, 1 - f);
        add(j, nearer(j));
    }
    sort_dbl_asc_int(k - b, key.p, order + b, clk_current(env));
    for (std::int32_t i = b; i < k; ++i) target[i] = nearer(order[i]);
    clk_charge_env(env, work + 9 * static_cast<std::uint64_t>(n));
    *count = k;
    return 0;
}

// Mode 2 orders by the LP solution, the other modes by locks. After setup, passes run until one
// fixes every listed column or the attempts or budget end; then an LP fills in the rest. Errors
// travel in status instead of returning early, so the cleanup at the end is reached on each path.
int heur_fixprop(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                 callback_context* cbctx, mip_node* node, int mode, int attempts, int max_flips, int root_mode,
                 int x_current, int budgeted, int* found, double* objective, int* lp_infeasible, int slot) {
    (void)x_current;
    search_controls* c = ext->controls;
    ++c->heur_nesting;
    *found = 0;
    *objective = kNone;
    if (lp_infeasible != nullptr) *lp_infeasible = 0;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    fp_run r{env, state, problem, node_lp, ext, c, n, d->ctype, c->s.int_tol, nullptr, nullptr, nullptr, false,
             nullptr, nullptr, nullptr, nullptr, nullptr, 0};
    env_array<double> lb(env, n), ub(env, n), x(env, n), target(env, n), saved_obj(env, root_mode != 0 ? n : 0);
    env_array<std::int32_t> order(env, n), down(env, n), up(env, n), idx(env, n);
    env_array<std::int64_t> key(env, n);
    int status = 0;
    if (lb.p == nullptr || ub.p == nullptr || x.p == nullptr || target.p == nullptr || saved_obj.p == nullptr ||
        order.p == nullptr || down.p == nullptr || up.p == nullptr || idx.p == nullptr || key.p == nullptr)
        status = ZLMERR_NO_MEMORY;
    r.lb = lb.p;
    r.ub = ub.p;
    r.x = x.p;
    r.order = order.p;
    r.target = target.p;
    r.key = key.p;
    r.down = down.p;
    r.up = up.p;
    heur_node_save save{};
    bool zeroed = false;
    std::int32_t obj_count = 0;
    double objllim = 0, objulim = 0;
    int infeasible = 0;
    // The flag makes a second call do nothing, so it can run before a point is submitted and again
    // in the common cleanup. An earlier error is kept over one from here.
    auto restore_objective = [&]() {
        if (!zeroed) return;
        zeroed = false;
        const int rc = lp_chg_obj(env, node_lp, n, idx.p, saved_obj.p);
        if (status == 0) status = rc;
        if (state != nullptr) state->obj_count = obj_count;
        param_set_dbl(env, ZLM_PARAM_OBJLLIM, objllim);
        param_set_dbl(env, ZLM_PARAM_OBJULIM, objulim);
    };
    for (std::int32_t j = 0; j < n && status == 0; ++j) idx[j] = j;
    // Root mode looks for feasibility only: the objective is zeroed.
    if (status == 0 && root_mode != 0 && n > 0) {
        bool any = false;
        for (std::int32_t j = 0; j < node_lp->data->ncols && j < n && !any; ++j) any = node_lp->data->obj[j] != 0.0;
        if (any) {
            if (node != nullptr) status = heur_node_save_take(env, node_lp, &save);
            if (status == 0) status = lp_get_obj(env, node_lp, saved_obj.p, 0, n - 1);
            if (status == 0) {
                // x serves for a moment as the zero vector; LP values are read into it only later.
                std::memset(x.p, 0, sizeof(double) * static_cast<std::size_t>(n));
                status = lp_chg_obj(env, node_lp, n, idx.p, x.p);
                zeroed = status == 0;
                if (state != nullptr) {
                    obj_count = state->obj_count;
                    state->obj_count = 0;
                }
                objllim = param_dbl(env, ZLM_PARAM_OBJLLIM);
                objulim = param_dbl(env, ZLM_PARAM_OBJULIM);
                // The objective limits were meant for the real objective and could stop a solve
                // with the zero one, so they are opened until the objective returns.
                param_set_dbl(env, ZLM_PARAM_OBJLLIM, -kNone);
                param_set_dbl(env, ZLM_PARAM_OBJULIM, kNone);
                clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
            }
        }
        // The LP solution on hand belongs to the old objective, so mode 2 needs a new one for its
        // values and reduced costs.
        if (status == 0 && mode == 2) {
            status = heur_lp_solve_primal(env, node_lp, &infeasible, budgeted != 0 ? 1.0 : 0.0);
            if (lp_infeasible != nullptr) *lp_infeasible = infeasible;
        }
    }
    // A false go is a quiet end without a point, while a nonzero status is an error.
    bool go = status == 0 && infeasible == 0;
    if (go && mode == 2 && !(lp_has_any_solution(node_lp) && lp_has_dual_solution(node_lp))) go = false;
    if (go) {
        r.has_x = n > 0 && lp_has_any_solution(node_lp) && lp_get_x(env, node_lp, x.p, 0, n - 1) == 0;
        if (mode == 2 && !r.has_x) go = false;
    }
    // Has to precede the ordering, which reads these bounds to skip fixed columns and to choose
    // targets.
    if (go) status = load_bounds(r);
    if (status == 0 && go) {
        if (mode == 2)
            status = heur_fixprop_lp_order(env, problem, node_lp, ext, state, d->ctype, lb.p, ub.p, x.p, &r.count,
                                           order.p, target.p);
        else
            status = lock_order(r, mode);
    }
    prop_view v{};
    prop_store store{};
    bool built = false;
    bool fixed_all = false;
    if (status == 0 && go) {
        status = prop_view_build(env, problem, lb.p, ub.p, &v, &store);
        // Set even when the build failed, because prop_store_free also releases a partly built
        // store.
        built = true;
        const double b = budgeted != 0 ? (mode == 2 ? 1.0 : 0.1) * budget_ticks(node_lp->data->ncols) : 0.0;
        const std::uint64_t t0 = clk_count(clk_current(env));
        for (int attempt = 0; status == 0 && attempt < attempts; ++attempt) {
            // The first two attempts run whatever they cost; the budget is tested only from the
            // third on. The lock modes get a tenth of the budget of mode 2: 20 instead of 200
            // ticks for 10000 columns.
            if (attempt >= 2 && b > 0 && clk_ticks_from_count(clk_count(clk_current(env)) - t0) > b) break;
            if (attempt > 0 && (status = load_bounds(r)) != 0) break;
            std::int32_t position = -1;
            status = fixprop_dive(r, &v, &store, max_flips, &position);
            if (status != 0 || position == kGiveUp) break;
            if (position < 0) {
                fixed_all = true;
                break;
            }
            // Moves the failed column to the front and shifts those before it by one: with order 7
            // 3 9 5 and position 2 the next pass runs 9 7 3 5. Both values are read first, as the
            // shift overwrites their places.
            const std::int32_t j = order[position];
            const double t = target[position];
            std::memmove(order.p + 1, order.p, sizeof(std::int32_t) * static_cast<std::size_t>(position));
            std::memmove(target.p + 1, target.p, sizeof(double) * static_cast<std::size_t>(position));
            order[0] = j;
            target[0] = t;
            clk_charge_env(env, 2 * static_cast<std::uint64_t>(position) + 2);
        }
    }
    if (built) prop_store_free(env, &v, &store);
    if (status == 0 && fixed_all) {
        if (root_mode == 0) {
            // The completion changes the node LP's bounds: it is put back
            // whether or not a node was handed in.
            if (save.saved == 0) status = heur_node_save_take(env, node_lp, &save);
            if (status == 0)
                status = heur_complete_fixed(env, state, problem, node_lp, ext, cbctx, lb.p, 0, 0, nullptr, 0, nullptr,
                                             nullptr, nullptr, found, nullptr, objective, slot);
        } else {
            env_array<char> kinds(env, 2 * static_cast<std::int64_t>(n));
            env_array<std::int32_t> cols(env, 2 * static_cast<std::int64_t>(n));
            env_array<double> vals(env, 2 * static_cast<std::int64_t>(n));
            if (kinds.p == nullptr || cols.p == nullptr || vals.p == nullptr) status = ZLMERR_NO_MEMORY;
            for (std::int32_t j = 0; j < n && status == 0; ++j) {
                // Two entries per column, the lower bound at 2j and the upper at 2j + 1, so
                // tightened bounds of continuous columns are passed on too.
                cols[2 * j] = cols[2 * j + 1] = j;
                kinds[2 * j] = 'L';
                kinds[2 * j + 1] = 'U';
                vals[2 * j] = lb[j];
                vals[2 * j + 1] = ub[j];
            }
            if (status == 0 && n > 0) status = lp_chg_bds(env, node_lp, 2 * static_cast<std::int64_t>(n), cols.p, kinds.p, vals.p);
            if (status == 0) {
                status = heur_lp_solve_primal(env, node_lp, &infeasible, budgeted != 0 ? 2.0 : 0.0);
                if (lp_infeasible != nullptr) *lp_infeasible = infeasible;
            }
            if (status == 0 && lp_has_optimal_solution(node_lp) && n > 0) {
                // lb is reused for the solution; its bounds have already gone to the node LP and
                // the propagation view is released.
                status = lp_get_x(env, node_lp, lb.p, 0, n - 1);
                // Put back before submitting, so that the submission finds the objective count and
                // limits as they were on entry; a failure here prevents it.
                restore_objective();
                int accepted = 0;
                double value = kNone;
                if (status == 0)
                    status = heur_submit_point(env, state, problem, problem, c, slot, 1, 0, 0, lb.p, &accepted, &value);
                if (status == 0 && accepted != 0) {
                    *found = 1;
                    *objective = value;
                }
            }
        }
    }
    // For the paths that did not restore it above; the node LP is prepared only after this.
    restore_objective();
    if (save.saved != 0)
        status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators, &save,
                                      status);
    heur_node_save_free(env, &save);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
    --c->heur_nesting;
    return status;
}

}  // namespace zelmo
