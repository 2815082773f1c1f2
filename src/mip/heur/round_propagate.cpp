// Rounding with propagation (heuristic codes 3 to 6): rounds of fixings
// of the node relaxation's integer columns, by reduced cost, clique
// rounding and candidate orders, each fixing followed by bound
// propagation; after a round the columns propagation fixed are fixed in
// the node LP, which is solved again and offered when integral.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/cuts/proofs/proof_cuts.hpp"
#include "mip/heur/fixing.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using namespace heur_fixing;

// Stands for "no value" in cutoffs, gaps and objectives, and negated it serves extremes_pass as a
// sort key that comes before every reduced cost.
constexpr double kNone = 1e75;
// Columns whose relaxation value is not below this in magnitude are left out of the ordered
// candidate lists, and a gap this large switches reduced-cost fixing off.
constexpr double kHuge = 2.1e9;
// A deviation budget so large that in practice only r.status or the lack of candidates ends a
// round.
constexpr std::int64_t kNoLimit = 2100000000;
// Counted over a whole clique_round call, not per clique; once used up, the next failed
// propagation leaves r.status set and so ends the round.
constexpr int kMaxRetries = 10;

// Everything one call works with.
struct round_run {
    zlmenv* env;
    mip_solve_state* state;
    zlmlp* problem;
    zlmlp* node_lp;
    search_controls* c;
    // The propagation view of the problem: its bounds run ahead of the node LP's during a round
    // and are carried over only afterwards.
    prop_state* s;
    double tol;
    double* x;        // relaxation values
    double* dj;       // reduced costs, minimisation form (their size is the
                      // objective change of a unit move off the bound)
    std::int32_t* cstat;
    // Holds column indices, except in extremes_pass, where an added n or 2n marks the group a
    // column belongs to.
    std::int32_t* cand;
    double* key;
    double cutoff;
    std::int64_t limit;
    // Fixings counted so far in this round; going() stops the passes once this reaches limit.
    std::int64_t dev;
    // The propagation's verdict on this round, kept apart from the error codes the functions
    // return: nonzero ends the round and the dive, but is not handed to the caller as a failure.
    int status;
};

// Without a type array every column counts as continuous, so nothing is ever a candidate.
bool integral_type(const prop_state* s, std::int32_t j) {
    const char t = s->ctype != nullptr ? s->ctype[j] : 'C';
    return t != 'C' && t != 'S';
}

// Exact comparison without tolerance: bounds that differ by 1e-12 still count as open.
bool view_fixed(const prop_state* s, std::int32_t j) { return s->lb[j] == s->ub[j]; }

// The tolerance inside floor keeps values just below an integer from looking almost 1: with tol
// 1e-5, 2.9999999 gives 1e-7 rather than 0.9999999, while 2.7 gives 0.7.
double fraction(double x, double tol) { return std::fabs(x - std::floor(x + tol)); }

// Swaps from the back, each entry with one at or before it. The last step (i = 0) swaps an entry
// with itself but still takes a draw, so exactly count draws are used; dropping it would shift all
// later random choices.
void shuffle(round_run& r, std::int32_t count) {
    for (std::int32_t i = count - 1; i >= 0; --i) {
        const std::uint64_t b = heur_rand_bits(&r.c->heur_random);
        const std::int32_t k = static_cast<std::int32_t>(b % static_cast<std::uint64_t>(i + 1));
        std::swap(r.cand[i], r.cand[k]);
    }
}

// One dive over cand[0..count-1] in deviation mode; false on an error.
int dive(round_run& r, std::int32_t count) {
    return heur_prop_dive(r.env, r.s, r.x, r.cutoff, count, r.cand, r.limit, &r.dev, &r.status, kDiveDeviation);
}

// Asked before each pass, so that a refuted propagation or a spent budget skips all passes that
// follow in the round.
bool going(const round_run& r) { return r.status == 0 && r.dev < r.limit; }

// Reads the relaxation values, reduced costs and basis statuses (the row
// statuses into rows, scratch of the node LP's row count).
int read_solution(round_run& r, bool duals, std::int32_t* rows) {
    const std::int32_t n = r.s->n;
    // With no columns the index range below would be 0 to -1.
    if (n == 0) return 0;
    if (int rc = lp_get_x(r.env, r.node_lp, r.x, 0, n - 1); rc != 0) return rc;
    // dj and cstat stay unread here, which is why the caller must then take plain_passes, the one
    // set of passes that uses neither.
    if (!duals) return 0;
    if (int rc = lp_get_dj(r.env, r.node_lp, r.dj, 0, n - 1); rc != 0) return rc;
    // Under a maximisation objective the signs flip, so -3 becomes 3 and both senses read alike
    // afterwards.
    const double sense = r.problem->data->objsense < 0 ? -1.0 : 1.0;
    for (std::int32_t j = 0; j < n; ++j) r.dj[j] *= sense;
    return lp_get_base(r.env, r.node_lp, r.cstat, rows);
}

// Nonbasic columns whose reduced cost exceeds the gap to the cutoff stay
// at their bound.
void redcost_fixing(round_run& r, double gap) {
    // Without a cutoff the gap is kNone and nothing may be fixed; the negated form also returns
    // for a NaN gap.
    if (!(gap < kHuge)) return;
    prop_state* s = r.s;
    for (std::int32_t j = 0; j < s->n; ++j) {
        // Status 1 marks a basic column, which has no reduced cost to argue with.
        if (!integral_type(s, j) || r.cstat[j] == 1 || view_fixed(s, j)) continue;
        // With z = 90 and a cutoff of 100 the gap is 10: a column with reduced cost 12 would lift
        // the objective to at least 102 after one unit, so no better point is lost by holding it.
        // A reduced cost equal to the gap also fixes.
        if (std::fabs(r.dj[j]) < gap) continue;
        const double v = std::floor(r.x[j] + r.tol);
        // Propagation may already have moved the view's bounds past the LP value; fixing there
        // would cross them.
        if (v < s->lb[j] || v > s->ub[j]) continue;
        bool moved = false;
        if (std::fabs(v - s->lb[j]) > r.tol) {
            const double old = s->lb[j];
            s->lb[j] = v;
            // The last argument is the signed move of the bound, so it has to be taken from the
            // old value saved before the assignment.
            heur_prop_change(s, j, 'L', v, v - old);
            moved = true;
        }
        if (std::fabs(v - s->ub[j]) > r.tol) {
            const double old = s->ub[j];
            s->ub[j] = v;
            heur_prop_change(s, j, 'U', v, v - old);
            moved = true;
        }
        // One deviation per column, even if both ends moved. These count against the round's
        // limit, so enough of them leave no budget for the dives.
        if (moved) ++r.dev;
    }
    clk_charge(s->ticks, 3 * static_cast<std::uint64_t>(s->n));
}

// Candidates closest to integral first, each towards its value: the basic
// variables of the node LP when its solve left them, else every column.
std::int32_t order_by_fraction(round_run& r) {
    prop_state* s = r.s;
    const std::int32_t* basic = heur_basic_list(r.node_lp);
    // The basic list has one entry per row of the node LP, hence nrows as its length; without a
    // list the length is ignored and all columns are read.
    return heur_fraction_order(s->n, s->ctype, s->lb, s->ub, r.x, r.tol, basic,
                               basic != nullptr ? r.node_lp->data->nrows : 0, r.cand, r.key, s->ticks);
}

// Fills cand from the view's current bounds and returns the count, so it must be called again
// after each dive, which may have fixed some of the columns.
std::int32_t unfixed(round_run& r, bool integral_only) {
    prop_state* s = r.s;
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < s->n; ++j) {
        if (!integral_type(s, j) || view_fixed(s, j)) continue;
        // One-sided test that accepts values just below an integer too: 2.9999999 gives -1e-7 and
        // passes, 2.3 gives 0.3 and is skipped.
        if (integral_only && !(r.x[j] - std::floor(r.x[j] + r.tol) < r.tol)) continue;
        r.cand[k++] = j;
    }
    clk_charge(s->ticks, static_cast<std::uint64_t>(s->n));
    return k;
}

void objective_test(round_run& r) {
    // Entry m of minact belongs to the objective row: the least objective the current bounds still
    // allow. If even that does not beat the cutoff, the round is refuted. An earlier verdict is
    // kept.
    if (r.status == 0 && r.cutoff <= r.s->minact[r.s->m]) r.status = kPropCutoff;
}

// A literal: column (positive) or its complement (negative), 1-based.
double literal_value(const round_run& r, std::int32_t lit) {
    // Literal 4 stands for column 3 and is worth its value; literal -4 is worth one minus it, so a
    // column at 0.3 gives 0.7.
    const std::int32_t j = clq_column(lit);
    return lit > 0 ? r.x[j] : 1.0 - r.x[j];
}

// Walks the root cliques once round from a random start and, where the relaxation leaves a clique
// undecided, sets its largest literal true and the others false, then propagates. A refuted choice
// is undone and the opposite one propagated instead. Without a clique table it does nothing.
int clique_round(round_run& r) {
    const clique_table* t = r.state != nullptr ? r.state->root_cliques : nullptr;
    if (t == nullptr || t->count <= 0) return 0;
    prop_state* s = r.s;
    const std::int32_t k = t->count;
    std::int32_t at = static_cast<std::int32_t>(heur_rand_bits(&r.c->heur_random) % static_cast<std::uint64_t>(k));
    int retries = 0;
    std::uint64_t work = 0;
    // No step in the loop header: seen moves on only when a clique is left behind, because a
    // clique whose first choice failed is looked at again.
    for (std::int32_t seen = 0; seen < k && going(r);) {
        const std::int32_t q = at;
        const std::int32_t size = t->sizes[q];
        const std::int32_t* lits = t->literals[q];
        work += 2 + 4 * static_cast<std::uint64_t>(size > 0 ? size : 0);
        bool satisfied = false;
        double total = 0, best = 0;
        std::int32_t chosen = 0;
        for (std::int32_t p = 0; p < size && !satisfied; ++p) {
            const std::int32_t lit = lits[p];
            const std::int32_t j = clq_column(lit);
            // The table may hold columns the propagation view does not have.
            if (j >= s->n) continue;
            // A literal already at one decides the clique, so there is nothing left to choose.
            if ((lit > 0 && s->lb[j] >= 1) || (lit < 0 && s->ub[j] <= 0)) satisfied = true;
            const double v = literal_value(r, lit);
            total += v;
            // Only a literal whose bounds still allow one can be chosen; this is what keeps a
            // refuted literal from being picked again on the second look.
            const bool can = lit > 0 ? s->ub[j] >= 1 : s->lb[j] <= 0;
            if (can && v > 0 && v > best) best = v, chosen = lit;
        }
        // Acts when the clique is clearly violated, or when it is about full but split. Values 0.6
        // and 0.4 sum to 1 with best 0.6 and qualify; 1 and 0 are already decided; 0.5 and 0.3 sum
        // to 0.8 and are left, since the clique need not have a member at one.
        const bool act = !satisfied && chosen != 0 && (total > 1.05 || (total > 0.9999 && best < 0.9999));
        if (!act) {
            at = (at + 1) % k;
            ++seen;
            continue;
        }
        auto make = [s](std::int32_t lit, bool value) {
            const std::int32_t j = clq_column(lit);
            // A positive literal made true and a negative one made false both put the column at
            // one; the other two cases put it at zero.
            const bool one = (lit > 0) == value;
            if (one) heur_prop_set(s, j, 'L', 1.0);
            else heur_prop_set(s, j, 'U', 0.0);
        };
        // Restarts the change log, so that the undo and the deviation count below concern this
        // clique's changes alone.
        s->ch_count = 0;
        make(chosen, true);
        for (std::int32_t p = 0; p < size; ++p) {
            const std::int32_t j = clq_column(lits[p]);
            // At most one literal of a clique can be true, so the rest go false; columns already
            // fixed are skipped.
            if (lits[p] != chosen && j < s->n && !view_fixed(s, j)) make(lits[p], false);
        }
        double objmin = 0;
        r.status = heur_prop_run(r.env, s, r.cutoff, &objmin);
        bool again = false;
        if (r.status != 0 && retries < kMaxRetries) {
            ++retries;
            const int first = r.status;
            // The bounds must be back where they were before the opposite choice is made, or the
            // two would contradict each other.
            heur_prop_undo(s);
            make(chosen, false);
            r.status = heur_prop_run(r.env, s, r.cutoff, &objmin);
            // After a cutoff failure the objective is the tight row, so the room left under the
            // cutoff is used to tighten bounds through that row as well, followed by one more run.
            if (r.status == 0 && first == kPropCutoff) {
                const double slack = r.cutoff - objmin + s->eprhs;
                if (slack < 0) {
                    r.status = kPropCutoff;
                } else {
                    // The run cleared the marks of the changes it logged;
                    // unmarked, the objective row's changes were logged
                    // again and overran the log's one entry per bound
                    // (kinds 1621/213, heap corruption at the root).
                    heur_prop_mark_logged(s);
                    heur_prop_row(s, s->m, kSideLess, slack);
                    r.status = heur_prop_run(r.env, s, r.cutoff, &objmin);
                }
            }
            // With values 0.6 and 0.4 and the first literal refuted, the second look finds the sum
            // still 1 and tries the 0.4 literal. This ends because each second look has ruled out
            // one literal and used up one retry.
            again = true;
        }
        for (std::int32_t e = 0; e < s->ch_count; ++e) {
            const std::int32_t j = s->ch_col[e];
            // Compares the lower bound with the relaxation value whichever side was changed, and
            // goes by log entry, so a column logged for both sides can count twice.
            if (integral_type(s, j) && std::fabs(s->lb[j] - r.x[j]) > r.tol) ++r.dev;
        }
        work += 8 * static_cast<std::uint64_t>(s->ch_count);
        if (!again) {
            at = (at + 1) % k;
            ++seen;
        }
    }
    clk_charge(s->ticks, work);
    return 0;
}

// Runs the orders one after another on the same view, so each finds only what the earlier ones
// left open. Mode 3 begins with the fraction order, modes 0 and 1 place it after the reduced
// costs. It reads dj and cstat and therefore needs a solution with duals.
int diving_passes(round_run& r, int mode) {
    prop_state* s = r.s;
    if (mode == 3 && going(r))
        if (int rc = dive(r, order_by_fraction(r)); rc != 0) return rc;
    if (going(r))
        if (int rc = clique_round(r); rc != 0) return rc;
    if (going(r)) {
        std::int32_t k = 0;
        for (std::int32_t j = 0; j < s->n; ++j) {
            if (!integral_type(s, j) || r.cstat[j] == 1 || view_fixed(s, j) || !(std::fabs(r.x[j]) < kHuge)) continue;
            r.cand[k] = j;
            // Negated because the sort is ascending: reduced costs 2 and 7 become -2 and -7, and
            // the column with 7 comes first.
            r.key[k++] = -std::fabs(r.dj[j]);
        }
        sort_dbl_asc_int(k, r.key, r.cand, s->ticks);
        if (int rc = dive(r, k); rc != 0) return rc;
    }
    if ((mode == 0 || mode == 1) && going(r))
        if (int rc = dive(r, order_by_fraction(r)); rc != 0) return rc;
    // Catches what the ordered passes left out, such as basic columns in mode 2-free runs without
    // the fraction order, in random order and only with budget left.
    if (going(r)) {
        const std::int32_t k = unfixed(r, false);
        shuffle(r, k);
        if (int rc = dive(r, k); rc != 0) return rc;
    }
    objective_test(r);
    return 0;
}

// The round for mode 2: fractional columns at either end of the range of fractions come first,
// then columns at nonzero integral values by falling reduced cost. Fractions in between are left
// to the next LP solve.
int extremes_pass(round_run& r) {
    prop_state* s = r.s;
    const std::int32_t n = s->n;
    // Start values outside the range of a fraction, so the first fractional column replaces both.
    double fmax = -1, fmin = 2;
    auto considered = [&](std::int32_t j) {
        return integral_type(s, j) && s->ub[j] - s->lb[j] > 1e-10 && std::fabs(r.x[j]) < kHuge;
    };
    for (std::int32_t j = 0; j < n; ++j) {
        if (!considered(j)) continue;
        const double f = fraction(r.x[j], r.tol);
        if (f > r.tol) fmax = std::max(fmax, f), fmin = std::min(fmin, f);
    }
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (!considered(j)) continue;
        const double f = fraction(r.x[j], r.tol);
        // With n = 100, column 7 is entered as 107 when its fraction is among the lowest and as
        // 207 when among the highest. If all fractions are alike, the first test wins. Each column
        // enters at most once over both loops, which keeps k within the n entries of cand and key.
        if (f > r.tol && f <= fmin + 1e-5) r.cand[k] = n + j, r.key[k++] = -kNone;
        else if (f > r.tol && f >= fmax - 1e-5) r.cand[k] = 2 * n + j, r.key[k++] = -kNone;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        if (!considered(j)) continue;
        const double f = fraction(r.x[j], r.tol);
        // Columns at zero are not entered, so they stay open unless propagation fixes them.
        if (f < r.tol && r.tol < std::fabs(r.x[j])) r.cand[k] = j, r.key[k++] = -std::fabs(r.dj[j]);
    }
    clk_charge(s->ticks, 3 * static_cast<std::uint64_t>(n));
    sort_dbl_asc_int(k, r.key, r.cand, s->ticks);
    if (int rc = dive(r, k); rc != 0) return rc;
    objective_test(r);
    return 0;
}

// The passes for a solution without basis or duals, going by the values alone: columns already
// integral first, then all that are still open, each group in random order. Only mode 0 looks at
// the cliques.
int plain_passes(round_run& r, int mode) {
    if (mode == 0 && going(r))
        if (int rc = clique_round(r); rc != 0) return rc;
    for (bool integral_only : {true, false}) {
        if (!going(r)) break;
        const std::int32_t k = unfixed(r, integral_only);
        shuffle(r, k);
        if (int rc = dive(r, k); rc != 0) return rc;
    }
    objective_test(r);
    return 0;
}

// How many deviations a round may make before the LP is solved again. For R = 400, mode 1 allows
// 20 and mode 3 allows 40; for R = 60, mode 1 would get 3 and is raised to 5.
std::int64_t mode_limit(int mode, std::int32_t R) {
    if (mode == 1) return std::max<std::int64_t>(5, R / 20);
    if (mode == 3) return std::max<std::int64_t>(10, R / 10);
    return kNoLimit;
}

}  // namespace

std::int32_t heur_fraction_order(std::int32_t n, const char* ctype, const double* lb, const double* ub,
                                 const double* x, double tol, const std::int32_t* basic, std::int32_t list_len,
                                 std::int32_t* cand, double* key, detclock* ticks) {
    // list_len counts only when a basic list is given.
    const std::int32_t len = basic != nullptr ? list_len : n;
    std::int32_t k = 0;
    for (std::int32_t p = 0; p < len; ++p) {
        const std::int32_t j = basic != nullptr ? basic[p] : p;
        // A basic list also names variables that are not columns of the problem; their indices
        // fall outside 0 to n - 1.
        if (j < 0 || j >= n) continue;
        const char t = ctype != nullptr ? ctype[j] : 'C';
        if (t == 'C' || t == 'S' || lb[j] == ub[j] || !(std::fabs(x[j]) < kHuge)) continue;
        double d = fraction(x[j], tol);
        // Distance to the nearest integer: 3.8 has fraction 0.8 and gets key 0.2, so it ranks
        // level with 3.2.
        if (d >= 0.5) d = 1 - d;
        cand[k] = j;
        key[k++] = d;
    }
    sort_dbl_asc_int(k, key, cand, ticks);
    // Charged by the entries read, not by the candidates found.
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(len));
    return k;
}

std::int64_t heur_round_limit(int mode, std::int32_t infeasibility) { return mode_limit(mode, infeasibility); }

// Works on the node LP in place: the relaxation is solved and saved, rounds tighten its bounds,
// and the saved state is put back at the end. For that reason every failure leaves by break or by
// status, never by an early return.
int heur_round_propagate(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                         callback_context* cbctx, mip_node* node, int* found, double* objective, int mode,
                         int thread) {
    (void)node;
    search_controls* c = ext->controls;
    // Paired with the decrement at the end, which every path reaches.
    ++c->heur_nesting;
    *found = 0;
    *objective = kNone;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    prop_state s{};
    prop_store store{};
    env_array<double> x(env, n), dj(env, n), key(env, n);
    env_array<std::int32_t> cstat(env, n), cand(env, n);
    int status = prop_build(env, problem, &s, &store);
    if (status == 0 && (x.p == nullptr || dj.p == nullptr || key.p == nullptr || cstat.p == nullptr || cand.p == nullptr))
        status = ZLMERR_NO_MEMORY;
    // Zeroed because save.saved is tested at the end even when nothing was ever saved.
    heur_node_save save{};
    double z = kNone;
    // The node relaxation and each re-solve after a round's fixings run the
    // node method: fixings keep the basis dual feasible, and the automatic
    // choice would factor it once more only to find it primal infeasible.
    const int method = node_relaxation_simplex_method(c);
    if (status == 0) {
        status = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, method, nullptr, nullptr, nullptr,
                                       &z, nullptr);
        // Stopping at the iteration limit is no error here; the feasibility tests on the solution
        // decide whether to go on.
        if (status == kNodeItLimit) status = 0;
    }
    if (status == 0 && lp_solution_primal_feasible(node_lp)) status = heur_node_save_take(env, node_lp, &save);
    if (status == 0 && save.saved != 0) {
        const double tol = c->s.int_tol;
        s.epint = tol;
        // The number of integer columns off integrality at the start, computed only when the
        // controls hold a negative count. It sets the deviation limits, the number of rounds and
        // the mark that mode 2 must not exceed.
        std::int32_t R = c->infeas_count;
        if (R < 0 && (status = heur_lp_infeasibility(env, problem, node_lp, tol, &R)) != 0) R = 0;
        if (status == 0) status = heur_prop_setup(env, node_lp, &s, x.p, tol, mode);
        // A node's bounds are propagated in full once: a repeat call at the
        // same node starts the rounds from the bounds alone.
        if (status == 0 && c->node_counter != c->prop_node_mark) {
            heur_prop_queue_rows(&s);
            double objmin = 0;
            // Run with kNone as cutoff, so the objective cannot refute anything at this point.
            heur_prop_run(env, &s, kNone, &objmin);
            c->prop_node_mark = c->node_counter;
        }
        // Filled by position, so it must follow the field order: swapping two pointers of the same
        // type, such as dj and key, would still compile.
        round_run r{env, state, problem, node_lp, c, &s, tol, x.p, dj.p, cstat.p, cand.p, key.p, kNone, 0, 0, 0};
        env_array<std::int32_t> fix_cols(env, n);
        env_array<char> fix_kinds(env, n);
        env_array<double> fix_values(env, n);
        // The node LP's bounds and row statuses, read afresh every round
        // into arrays made once. The rows grow only when a lazy-constraint
        // completion of an offered point adds some.
        env_array<double> nlb(env, n), nub(env, n);
        env_array<std::int32_t> rows(env, save.nrows);
        std::int32_t rows_room = save.nrows;
        if (status == 0 && (fix_cols.p == nullptr || fix_kinds.p == nullptr || fix_values.p == nullptr ||
                            nlb.p == nullptr || nub.p == nullptr || rows.p == nullptr))
            status = ZLMERR_NO_MEMORY;
        // The node relaxation's point, as the first round reads it: a proof
        // of the rounds' fixings is separated there.
        env_array<double> x0(env, n);
        if (status == 0 && x0.p == nullptr) status = ZLMERR_NO_MEMORY;
        int m = mode;
        for (std::int32_t round = 0; status == 0;) {
            r.limit = mode_limit(m, R);
            // After R rounds, or 20 at most, one last round drops the limit and runs as mode 0.
            // With R = 4, rounds 0 to 3 keep the mode's limit and round 4 is the open one.
            if (round >= R || round > 19) {
                r.limit = kNoLimit;
                m = 0;
            }
            // Read afresh each round, since a better incumbent may have arrived in the meantime.
            r.cutoff = state != nullptr && state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone;
            const double gap = r.cutoff >= kNone ? kNone : r.cutoff - z;
            r.dev = 0;
            r.status = 0;
            // Without a dual feasible solution no pass runs, the deviation count stays 0 and the
            // loop ends below.
            if (lp_solution_dual_feasible(node_lp)) {
                const bool duals = lp_has_basis(node_lp) != 0 && lp_has_dual_solution(node_lp) != 0;
                if (const std::int32_t m_now = node_lp->data->nrows; m_now > rows_room) {
                    mem_free_env(env, &rows.p);
                    rows.p = mem_env_alloc_array<std::int32_t>(env, m_now);
                    rows_room = m_now;
                    if (rows.p == nullptr) {
                        status = ZLMERR_NO_MEMORY;
                        break;
                    }
                }
                if ((status = read_solution(r, duals, rows.p)) != 0) break;
                if (round == 0) std::copy(r.x, r.x + n, x0.p);
                if (!duals) {
                    status = plain_passes(r, m);
                } else {
                    // gap was taken from z, the objective of the same LP solution the reduced
                    // costs were just read from; the two must stay together for the fixing to
                    // hold.
                    redcost_fixing(r, gap);
                    status = m == 2 ? extremes_pass(r) : diving_passes(r, m);
                }
                if (status != 0) break;
            }
            ++round;
            // A refuted round has nothing worth solving, and without a counted deviation the LP is
            // not solved again.
            if (r.status != 0 || r.dev < 1) break;
            std::int32_t nfix = 0;
            if (n > 0 && ((status = lp_get_lb(env, node_lp, nlb.p, 0, n - 1)) != 0 ||
                          (status = lp_get_ub(env, node_lp, nub.p, 0, n - 1)) != 0))
                break;
            for (std::int32_t j = 0; j < n; ++j) {
                // Only columns fixed in the view but still open in the node LP are passed on, so
                // earlier rounds' fixings are not repeated.
                if (!integral_type(&s, j) || s.lb[j] != s.ub[j] || nub[j] - nlb[j] <= 1e-10) continue;
                fix_cols[nfix] = j;
                fix_kinds[nfix] = 'B';
                fix_values[nfix++] = s.lb[j];
            }
            clk_charge(s.ticks, 2 * static_cast<std::uint64_t>(n));
            if ((status = node_lp_tighten_bounds(env, node_lp, nfix, fix_cols.p, fix_kinds.p, fix_values.p)) != 0)
                break;
            status = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, method, nullptr, nullptr,
                                           nullptr, &z, nullptr);
            if (status == kNodeItLimit) status = 0;
            if (status != 0) break;
            if (!lp_solution_primal_feasible(node_lp)) {
                // The fixings the LP refutes give a proof row: global bounds,
                // and a cut against the node's point when it is violated there.
                if (state != nullptr && state->cuts.cover_mir != -1 && bc_lp_infeasible(node_lp) != 0)
                    status = sep_cover_mir_node(env, problem, node_lp, x0.p, c, state, state->cut_set_shared, thread,
                                                0);
                break;
            }
            // Further fixings can only worsen the objective, so a relaxation no better than the
            // cutoff ends the dive.
            if (r.cutoff <= z) break;
            std::int32_t K = 0;
            if ((status = heur_lp_infeasibility(env, problem, node_lp, tol, &K)) != 0) break;
            if (K == 0) {
                status = heur_offer_lp_solution(env, state, problem, node_lp, ext, cbctx, 0, 0, &z, found, nullptr,
                                                objective, thread, 1);
                // An integral point that was not accepted does not end the search by itself: the
                // rounds go on while the node LP is still feasible and its objective, which the
                // offer may have updated, beats the cutoff.
                if (status != 0 || *found != 0 || !lp_solution_primal_feasible(node_lp) || r.cutoff <= z) break;
                continue;
            }
            // Ends when mode 2 has more fractional columns than at the start, or after the
            // unlimited round: with R = 4, round has then become 5.
            if ((m == 2 && K > R) || round > R || round > 20) break;
        }
    }
    // Puts the node LP back for the search; the status so far is passed in and replaced by the
    // call's result.
    if (save.saved != 0)
        status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators, &save,
                                      status);
    heur_node_save_free(env, &save);
    prop_store_free(env, &store);
    --c->heur_nesting;
    return status;
}

}  // namespace zelmo
