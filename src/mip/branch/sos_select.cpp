// Special ordered sets competing with the variable selection: at a node
// whose chosen column did not settle the branching, a violated set is
// scored by the run's own rule against the column's score, and a set that
// wins replaces the children by the two parts of its split.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/branch/rule_internal.hpp"
#include "mip/branch/sos_measures.hpp"
#include "mip/branch/strong_branch.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Called only for a child slot the column branching left unfilled; a filled slot keeps the number
// it already has.
std::int64_t bc_next_seqnum(search_controls* controls);
void node_bounds_to_global(zlmenv* env, mip_solve_state* state, const bound_change_list* list,
                           const ind_table* indicators, std::int32_t* ind_posmap, bound_change_list* ind_bounds);

namespace {

// Values of the variable selection parameter that get a path of their own here. Every other value
// runs infeasibility_rule as rule 1, the largest measure.
constexpr int kRuleMinInfeas = -1;
constexpr int kRulePseudo = 2;
constexpr int kRuleStrong = 3;
constexpr int kRulePseudoReduced = 4;
// No component assigns sets a priority of their own yet: they rank with
// the columns of priority 0.
constexpr std::int32_t kSetPriorityLevel = 0;
// Marks a direction with no learnt unit cost. It is tested with <=, and the product score clamps
// it to 0, so the marker itself never enters a score.
constexpr double kNoHistory = -1e20;
// The same value branch_sos_child_estimates gives a child that would fix a member that cannot be
// zero.
constexpr double kInfeasible = 1e75;
// Absolute width, on product scores, within which two sets count as equal in pseudocost_rule.
constexpr double kTieBand = 1e-4;
// Row changes no larger than this are taken as rounding and cost nothing.
constexpr double kRowTol = 1e-13;

// The outcome of a rule. A set of -1 means the column keeps the branching. left and right are
// rises above the node objective, not objectives, and dir names the child that goes into slot 0.
// While estimated is false, branch_sos_select still has to compute the two rises.
struct set_choice {
    std::int32_t set = -1;
    std::int64_t split = -1;
    char dir = 'R';
    double left = 0.0, right = 0.0, score = 0.0;
    bool estimated = false;
};

// Candidate arrays of one call, from the environment's allocator.
struct cand_arrays {
    mem_allocator* a;
    std::int32_t* set = nullptr;
    std::int64_t* split = nullptr;
    double* left = nullptr;   // objective of the left child (trials)
    // Second half of the block that left owns, as rmark is of lmark; neither is freed by itself.
    double* right = nullptr;
    std::int32_t* lmark = nullptr;
    std::int32_t* rmark = nullptr;
    std::int32_t n = 0;
    // A failed allocation leaves null pointers instead of reporting, so callers test ok() before
    // using the arrays. The capacity is the number of sets, which violated_sets cannot exceed
    // because it adds a set at most once.
    cand_arrays(zlmenv* env, std::int32_t cap) : a(env_allocator(env)) {
        const std::int64_t k = std::max(cap, 1);
        set = blk_alloc<std::int32_t>(a, k);
        split = blk_alloc<std::int64_t>(a, k);
        left = blk_alloc<double>(a, 2 * k);
        right = left != nullptr ? left + k : nullptr;
        lmark = blk_alloc<std::int32_t>(a, 2 * k);
        rmark = lmark != nullptr ? lmark + k : nullptr;
    }
    ~cand_arrays() {
        mem_free(a, set);
        mem_free(a, split);
        mem_free(a, left);
        mem_free(a, lmark);
    }
    // A copy would free the same blocks a second time in its destructor.
    cand_arrays(const cand_arrays&) = delete;
    cand_arrays& operator=(const cand_arrays&) = delete;
    bool ok() const { return set != nullptr && split != nullptr && left != nullptr && lmark != nullptr; }
};

struct select_ctx {
    zlmenv* env;
    mip_solve_state* state;
    zlmlp* lp;
    search_controls* c;
    const char* ctypes;
    const sos_data* sets;
    double t;      // EPINT
    // -1 when the objective sense is negative, else 1. Multiplying an LP objective by it makes
    // smaller better, the form node_objective and the cutoff are kept in: a maximisation value of
    // 20 becomes -20.
    double sense;  // objective sense u
    int threads;
};

// The violated sets with their splits, in set order.
void violated_sets(const select_ctx& x, cand_arrays* cand) {
    cand->n = 0;
    for (std::int32_t k = 0; k < x.sets->count; ++k) {
        double measure = 0;
        std::int64_t s = -1;
        if (branch_sos_split(x.env, x.lp, x.sets, k, x.c->node_x, &measure, &s, x.t) > 0) {
            cand->set[cand->n] = k;
            // The split is a position in sets->index, not a column number and not an offset within
            // the set.
            cand->split[cand->n++] = s;
        }
    }
}

// "L" or "R" by the share of |x| before the split.
char mass_direction(const sos_data* sets, std::int32_t k, std::int64_t s, const double* x) {
    // Picks the child that keeps the heavier part. With values 0.7 and 0.3 and the split at the
    // second member, 0.7 of the mass lies before it, so the answer is 'R': the right child fixes
    // the 0.3 and leaves the 0.7 free.
    double before = 0, total = 0;
    const std::int64_t b = sets->begin[k], e = sets->begin[k + 1];
    for (std::int64_t p = b; p < e; ++p) {
        const double v = std::fabs(x[sets->index[p]]);
        total += v;
        if (p < s) before += v;
    }
    const double r = total > 0 ? before / total : 0.5;
    if (r > 0.5) return 'R';
    if (r < 0.5) return 'L';
    // With equal mass the member counts decide. Two members before the split and three from it on
    // give 'R', the child that fixes the three; equal counts give 'L'.
    return s - b < e - s ? 'R' : 'L';
}

// Rules -1 and 1: the set of the largest (1 - measure) or measure; ties
// go to the set with more active members.
void infeasibility_rule(const select_ctx& x, int rule, double incoming, set_choice* ch) {
    // Starting from the column's score means a set must beat the column strictly. The tie rule
    // below applies only once some set has been chosen, so equality with the column never selects
    // a set.
    double best = incoming;
    std::int32_t best_active = -1;
    for (std::int32_t k = 0; k < x.sets->count; ++k) {
        double measure = 0;
        std::int64_t s = -1;
        const int active = branch_sos_split(x.env, x.lp, x.sets, k, x.c->node_x, &measure, &s, x.t);
        if (active <= 0) continue;
        // Values 0.6 and 0.4 have measure 1 - 0.6 / 1.0 = 0.4, so rule -1 scores the set 0.6 and
        // rule 1 scores it 0.4.
        const double v = rule == kRuleMinInfeas ? 1.0 - measure : measure;
        if (v > best || (v == best && ch->set >= 0 && active > best_active)) {
            best = v;
            best_active = active;
            ch->set = k;
            ch->split = s;
        }
    }
    // On a win, estimated stays false, because this rule ranks by the point alone and knows no
    // objective rise.
    if (ch->set < 0) return;
    ch->score = best;
    ch->dir = mass_direction(x.sets, ch->set, ch->split, x.c->node_x);
}

// Fixings of a child proven at the node: into the node's list and LP.
int fix_at_node(const select_ctx& x, std::int32_t k, std::int64_t s, char kind) {
    bound_change_list* list = x.c->bounds_first;
    if (list == nullptr) return 0;
    // The fixings are appended, so the entries from this index on are the new ones and can be
    // passed to the LP as one slice.
    const std::int32_t before = list->count;
    if (int rc = branch_sos_child_fixings(x.env, x.lp, x.sets, k, s, kind, list); rc != 0) return rc;
    const std::int32_t n = list->count - before;
    // Nothing was added, for instance because the part's members are already fixed at zero.
    if (n <= 0) return 0;
    return node_lp_tighten_bounds(x.env, x.lp, n, list->column + before, list->kind + before, list->value + before);
}

// Sides of trial candidates beyond the cutoff: the other side's fixings
// hold at the node. *pruned counts the sides; a pruned candidate becomes
// the choice.
int branch_sos_sb_prune(const select_ctx& x, const cand_arrays& cand, std::int32_t n, double cutoff,
                        set_choice* ch, std::int32_t* pruned) {
    *pruned = 0;
    // The QP simplex trials on a quadratic objective prove no side beyond
    // the cutoff (see the children's bounds in make_children.cpp): with the
    // right side of an SOS2 called infeasible, the left side's trial value
    // of -15.5 became the node's bound and the node went with an optimum
    // at -20.2 that it held.
    if (lp_has_qobj_type(x.lp)) return 0;
    // Collects the strongest bound proven for the whole node, in the form where smaller is better.
    double bound = x.c->node_objective;
    std::int32_t chosen = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        const bool right_out = x.sense * cand.right[i] >= cutoff;
        const bool left_out = x.sense * cand.left[i] >= cutoff;
        if (right_out) {
            if (int rc = fix_at_node(x, cand.set[i], cand.split[i], 'L'); rc != 0) return rc;
            // With the right side out, whatever the node still holds lies in the left child, so
            // the left trial value bounds the node as well. Several candidates may prove such
            // bounds and the largest stands.
            bound = std::max(bound, x.sense * cand.left[i]);
            ++*pruned;
        }
        if (left_out) {
            if (int rc = fix_at_node(x, cand.set[i], cand.split[i], 'R'); rc != 0) return rc;
            bound = std::max(bound, x.sense * cand.right[i]);
            ++*pruned;
        }
        // The first candidate with a side out becomes the choice, unless a later one has both
        // sides out: that one replaces it and ends the loop, as nothing better than the cutoff
        // remains under the node.
        if ((right_out || left_out) && chosen < 0) chosen = i;
        if (right_out && left_out) {
            chosen = i;
            break;
        }
    }
    if (*pruned == 0) return 0;
    ch->set = cand.set[chosen];
    ch->split = cand.split[chosen];
    ch->score = 0.0;
    // The rises set below are final; without this flag branch_sos_select would overwrite them with
    // estimates.
    ch->estimated = true;
    x.c->node_objective = bound;
    // The surviving child gets rise 0 because the node objective was just raised to include its
    // trial value. When both sides are out this branch is taken too, and the left child then
    // starts from a node objective already at or beyond the cutoff.
    if (x.sense * cand.right[chosen] >= cutoff) {
        ch->left = 0.0, ch->right = kInfeasible, ch->dir = 'L';
    } else {
        ch->right = 0.0, ch->left = kInfeasible, ch->dir = 'R';
    }
    return 0;
}

// Trials on the first n candidates; a stopped trial returns its limit
// status, any other failure settles on the middle candidate.
int run_trials(const select_ctx& x, cand_arrays* cand, std::int32_t n, set_choice* ch, bool* fallback) {
    *fallback = false;
    const int st = sb_run_set_trials(x.env, x.lp, x.sets, nullptr, x.ctypes, cand->set, x.t, cand->split, n,
                                     cand->left, cand->right, cand->lmark, cand->rmark, x.c->s.strong_it_limit, 0,
                                     x.threads);
    if (st == 0) return 0;
    // A status that maps to a stop ends the whole selection with that code. The remaining failures
    // are absorbed, so the node still gets divided.
    if (int mapped = rule_map_trial_stop(std::abs(st)); mapped != 0) return mapped;
    // Five candidates give index 2, a single one gives index 0. Both rises stay 0, so the children
    // inherit the node objective as their bound and claim no gain from the failed trials.
    const std::int32_t mid = n / 2;
    ch->set = cand->set[mid];
    ch->split = cand->split[mid];
    ch->score = 0.0;
    ch->left = ch->right = 0.0;
    ch->estimated = true;
    ch->dir = 'R';
    *fallback = true;
    return 0;
}

int strong_rule(const select_ctx& x, double incoming, double* estimate_inc, set_choice* ch) {
    // An infeasible LP leaves nothing to try, so the column's result stands.
    if (x.lp->status == ZLM_STAT_INFEASIBLE) return 0;
    cand_arrays cand(x.env, x.sets->count);
    if (!cand.ok()) return ZLMERR_NO_MEMORY;
    violated_sets(x, &cand);
    if (cand.n == 0) return 0;
    // Takes the first violated sets in set order, not the worst ones, and at least one even when
    // the parameter is below 1.
    const std::int32_t n = std::min<std::int32_t>(cand.n, std::max(1, param_int(x.env, ZLM_PARAM_STRONGCANDLIM)));
    bool fallback = false;
    if (int rc = run_trials(x, &cand, n, ch, &fallback); rc != 0 || fallback) return rc;
    std::int32_t pruned = 0;
    // A pruned side settles the choice without comparing it with the column's score, as the
    // fallback above does too.
    if (int rc = branch_sos_sb_prune(x, cand, n, rule_cutoff(x.env, x.state), ch, &pruned); rc != 0 || pruned > 0)
        return rc;
    std::int32_t best = -1;
    double best_score = incoming;
    for (std::int32_t i = 0; i < n; ++i) {
        // Turns trial objectives into rises, which must wait until the pruning has read the raw
        // values. For a maximisation node at 20 (node_objective -20), a trial value of 17 gives
        // -17 + 20 = 3.
        cand.left[i] = x.sense * cand.left[i] - x.c->node_objective;
        cand.right[i] = x.sense * cand.right[i] - x.c->node_objective;
        const double s = branch_product_score(cand.left[i], cand.right[i]);
        if (s > best_score) {
            best_score = s;
            best = i;
        }
    }
    if (best < 0) return 0;
    ch->set = cand.set[best];
    ch->split = cand.split[best];
    // Small negative rises can come from the tolerances of the trials; clamping keeps a child's
    // bound from falling below the node's.
    ch->left = std::max(0.0, cand.left[best]);
    ch->right = std::max(0.0, cand.right[best]);
    ch->estimated = true;
    *estimate_inc += std::min(cand.left[best], cand.right[best]);
    ch->score = best_score;
    // The child with the smaller rise goes first; equal rises give 'R'.
    ch->dir = ch->right > ch->left ? 'L' : 'R';
    return 0;
}

// Rule 4 over the listed sets (all violated sets when list is NULL).
int pseudo_reduced(const select_ctx& x, const std::int32_t* list, const std::int64_t* splits, std::int32_t n,
                   double incoming, int rule, double* estimate_inc, set_choice* ch) {
    search_controls* c = x.c;
    // Has to come first: the row prices read through c below are used to charge every row change.
    if (int rc = branch_row_prices(x.env, x.lp, c); rc != 0) return rc;
    const lp_data* d = x.lp->data;
    const std::int32_t m = d->nrows;
    mem_allocator* a = env_allocator(x.env);
    // r holds the row activity changes of the current set and seen marks the rows in touched. Both
    // must be all zero when a set starts, so the loop clears just the touched rows after each set
    // rather than all m.
    double* r = blk_calloc<double>(a, std::max(m, 1));
    std::int32_t* touched = blk_alloc<std::int32_t>(a, std::max(m, 1));
    std::uint8_t* seen = blk_calloc<std::uint8_t>(a, std::max(m, 1));
    auto release = [&](int rc) {
        mem_free(a, r);
        mem_free(a, touched);
        mem_free(a, seen);
        return rc;
    };
    if (r == nullptr || touched == nullptr || seen == nullptr) return release(ZLMERR_NO_MEMORY);
    // The point is in the caller's units while the matrix and costs are scaled, so a value is
    // multiplied by its column scale before it meets them.
    const double* scale = lp_is_scaled(x.lp) ? d->colscale : nullptr;
    const double* down = c->row_price_down;
    const double* up = c->row_price_up;
    std::uint64_t work = 0;
    // The search starts at 0, not at the incoming score, so a set needs a positive score to be
    // chosen. The column is compared only after the loop, and only under rule 4.
    double best = 0.0, best_measure = -1.0;
    double best_left = 0, best_right = 0;
    const std::int32_t count = list != nullptr ? n : x.sets->count;
    for (std::int32_t q = 0; q < count; ++q) {
        const std::int32_t k = list != nullptr ? list[q] : q;
        double measure = 0;
        std::int64_t s = -1;
        if (branch_sos_split(x.env, x.lp, x.sets, k, c->node_x, &measure, &s, x.t) <= 0) continue;
        if (list != nullptr && splits != nullptr) s = splits[q];
        std::int32_t nt = 0;
        double mass = 0, base = 0;
        auto add_column = [&](std::int32_t j, double w) {
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                const std::int32_t i = d->matind[p];
                if (seen[i] == 0) {
                    seen[i] = 1;
                    touched[nt++] = i;
                }
                r[i] += w * d->matval[p];
            }
            work += static_cast<std::uint64_t>(d->matcnt[j]);
        };
        for (std::int64_t p = x.sets->begin[k]; p < x.sets->begin[k + 1]; ++p) {
            const std::int32_t j = x.sets->index[p];
            const double v = std::fabs(c->node_x[j]);
            if (v < x.t) continue;
            const double w = v * (scale != nullptr ? scale[j] : 1.0);
            mass += v;
            // Takes the set's present contribution out of the objective, as add_column does for
            // the rows. move_cost then adds back the whole mass on one column.
            base -= w * d->obj[j];
            add_column(j, -w);
        }
        // The cost of moving all the mass onto column j.
        auto move_cost = [&](std::int32_t j, bool right_child) {
            const double sigma = scale != nullptr ? scale[j] : 1.0;
            // With values 0.6 and 0.4 and costs 2 and 5, unscaled, base is -3.2 and mass is 1.
            // Moving everything onto the first column gives J = -1.2, onto the second 1.8.
            const double J = base + mass * d->obj[j] * sigma;
            double cost = right_child ? (x.sense * J > 0 ? 0.0 : -x.sense * J) : std::max(0.0, x.sense * J);
            for (std::int32_t q2 = 0; q2 < nt; ++q2) {
                const std::int32_t i = touched[q2];
                double a_ij = 0.0;
                for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                    if (d->matind[p] == i) a_ij = d->matval[p];
                // A row with coefficients 1 and 3 on those values has activity 1.8. All mass on
                // the first column makes it 1.0, so the change is -0.8 and is charged at the row's
                // down price.
                const double change = r[i] + mass * sigma * a_ij;
                if (change < -kRowTol) cost += -change * down[i];
                else if (change > kRowTol) cost += change * up[i];
            }
            // Rows of j outside the set's rows start from no change.
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                const std::int32_t i = d->matind[p];
                // Such rows exist when j itself is below the tolerance, since its column was then
                // never added to r.
                if (seen[i] != 0) continue;
                const double change = mass * sigma * d->matval[p];
                if (change < -kRowTol) cost += -change * down[i];
                else if (change > kRowTol) cost += change * up[i];
            }
            work += static_cast<std::uint64_t>(nt) * static_cast<std::uint64_t>(d->matcnt[j] + 1);
            return cost;
        };
        // Prices the two members on either side of the split, so the split must lie strictly
        // inside the set: both s - 1 and s are read as its members.
        const double right_cost = move_cost(x.sets->index[s - 1], true);
        const double left_cost = move_cost(x.sets->index[s], false);
        for (std::int32_t q2 = 0; q2 < nt; ++q2) r[touched[q2]] = 0.0, seen[touched[q2]] = 0;
        *estimate_inc += std::min(right_cost, left_cost);
        const double score = branch_product_score(right_cost, left_cost);
        if (score > best || (score == best && ch->set >= 0 && measure > best_measure)) {
            best = score;
            best_measure = measure;
            ch->set = k;
            ch->split = s;
            best_left = left_cost;
            best_right = right_cost;
        }
    }
    clk_charge_env(x.env, work);
    *estimate_inc = std::max(*estimate_inc, 1e-10);
    if (ch->set < 0) return release(0);
    // Under rule 4 a better column wins back the branching only if fewer than four members lie
    // before the split. With a column score of 0.5 against 0.2, a split at offset 3 gives way and
    // one at offset 4 keeps the set.
    if (incoming != 0 && rule == kRulePseudoReduced && ch->split - x.sets->begin[ch->set] < 4 && incoming > best) {
        ch->set = -1;
        return release(0);
    }
    // The move costs above only rank sets and pick the direction. The children's bounds come from
    // these estimates instead.
    branch_sos_child_estimates(x.env, x.lp, x.sets, c->node_x, ch->set, ch->split, x.t, &ch->left, &ch->right);
    ch->estimated = true;
    ch->score = best;
    ch->dir = best_right > best_left ? 'L' : 'R';
    return release(0);
}

// The state's set pseudo-costs, made on first use.
sos_pseudocosts* set_costs(const select_ctx& x) {
    if (x.state == nullptr) return nullptr;
    // A changed number of sets makes the old indices meaningless, so the history is dropped and
    // starts empty.
    if (x.state->set_pc == nullptr || x.state->set_pc->count != x.sets->count) {
        branch_setpc_free(x.env, &x.state->set_pc);
        if (branch_setpc_create(x.env, x.sets->count, &x.state->set_pc) != 0) return nullptr;
    }
    return x.state->set_pc;
}

int pseudocost_rule(const select_ctx& x, double incoming, double* estimate_inc, set_choice* ch) {
    if (x.lp->status == ZLM_STAT_INFEASIBLE) return 0;
    sos_pseudocosts* pc = set_costs(x);
    if (pc == nullptr) return ZLMERR_NO_MEMORY;
    // No unit cost is learnt above the gap between node and cutoff, and 1e37 keeps it finite when
    // the cutoff is huge.
    const double cap = std::min(1e37, rule_cutoff(x.env, x.state) - x.c->node_objective);
    cand_arrays cand(x.env, x.sets->count);
    if (!cand.ok()) return ZLMERR_NO_MEMORY;
    violated_sets(x, &cand);
    if (cand.n == 0) return 0;
    // Sets without history in a direction go first, in set order.
    std::int32_t fresh = 0;
    for (std::int32_t i = 0; i < cand.n; ++i) {
        const std::int32_t k = cand.set[i];
        if (pc->left[k] <= kNoHistory || pc->right[k] <= kNoHistory) {
            // Rotating moves entry i to the front group and shifts the others by one, keeping both
            // groups in set order. If sets 1 and 3 of 0 to 3 lack history, the order becomes 1, 3,
            // 0, 2. The splits rotate alike so that each stays with its set.
            std::rotate(cand.set + fresh, cand.set + i, cand.set + i + 1);
            std::rotate(cand.split + fresh, cand.split + i, cand.split + i + 1);
            ++fresh;
        }
    }
    const lp_data* d = x.lp->data;
    if (fresh > 0) {
        bool fallback = false;
        if (int rc = run_trials(x, &cand, fresh, ch, &fallback); rc != 0 || fallback) return rc;
        for (std::int32_t i = 0; i < fresh; ++i) {
            double ls = 0, rs = 0;
            branch_sos_shares(x.sets, cand.set[i], cand.split[i], x.c->node_x, d->lb, d->ub, &ls, &rs);
            // Trial values of 1e20 or more in size stand for no usable objective and would spoil
            // the history. Learning comes before the pruning, so what the trials taught is kept
            // even when a pruned side ends the rule early.
            if (std::fabs(cand.left[i]) < 1e20)
                branch_setpc_learn(pc, cand.set[i], 'L', x.sense * cand.left[i] - x.c->node_objective, ls, cap);
            if (std::fabs(cand.right[i]) < 1e20)
                branch_setpc_learn(pc, cand.set[i], 'R', x.sense * cand.right[i] - x.c->node_objective, rs, cap);
        }
        std::int32_t pruned = 0;
        if (int rc = branch_sos_sb_prune(x, cand, fresh, rule_cutoff(x.env, x.state), ch, &pruned);
            rc != 0 || pruned > 0)
            return rc;
    }
    // Product scores of the learnt unit costs; candidates within the tie
    // band of the best go on to the pseudo-reduced-cost tie-break.
    double reference = incoming;
    std::int32_t ties = 0;
    // Compacts the tied sets to the front of the same arrays. ties never exceeds i, so no entry is
    // overwritten before it is read.
    for (std::int32_t i = 0; i < cand.n; ++i) {
        const std::int32_t k = cand.set[i];
        double ls = 0, rs = 0;
        branch_sos_shares(x.sets, k, cand.split[i], x.c->node_x, d->lb, d->ub, &ls, &rs);
        const double s = branch_product_score(ls * std::max(pc->left[k], 0.0), rs * std::max(pc->right[k], 0.0));
        // A clear improvement discards the ties so far. With a column score of 0.5, a set at
        // 0.50005 is kept as a tie, and a later one at 0.7 replaces it.
        if (s > reference + kTieBand) {
            ties = 0;
        } else if (s <= reference - kTieBand) {
            continue;
        }
        cand.set[ties] = k;
        cand.split[ties++] = cand.split[i];
        reference = s;
    }
    if (ties == 0) return 0;
    // Passing rule 2 turns off the comparison with the column's score in there, which the loop
    // above has already made.
    return pseudo_reduced(x, cand.set, cand.split, ties, incoming, kRulePseudo, estimate_inc, ch);
}

}  // namespace

int branch_setpc_create(zlmenv* env, std::int32_t count, sos_pseudocosts** out) {
    *out = nullptr;
    mem_allocator* a = env_allocator(env);
    auto* pc = blk_calloc<sos_pseudocosts>(a, 1);
    // One block serves both directions, the right costs behind the left ones, so freeing left
    // releases both.
    double* v = blk_alloc<double>(a, 2 * static_cast<std::int64_t>(std::max(count, 1)));
    if (pc == nullptr || v == nullptr) {
        mem_free(a, pc);
        mem_free(a, v);
        return ZLMERR_NO_MEMORY;
    }
    pc->count = count;
    pc->left = v;
    pc->right = v + std::max(count, 1);
    // Marks each set as untried in both directions, which sends it to trials the first time it is
    // violated.
    std::fill(v, v + 2 * static_cast<std::int64_t>(std::max(count, 1)), kNoHistory);
    *out = pc;
    return 0;
}

void branch_setpc_free(zlmenv* env, sos_pseudocosts** pc) {
    if (pc == nullptr || *pc == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free(a, (*pc)->left);
    mem_free(a, *pc);
    *pc = nullptr;
}

void branch_setpc_learn(sos_pseudocosts* pc, std::int32_t k, char side, double rise, double share, double cap) {
    // A child with no share of the set's mass says nothing per unit.
    if (pc == nullptr || k < 0 || k >= pc->count || !(share > 0.0)) return;
    // A rise of 3 on a share of 0.6 is a unit cost of 5, or 4 under a cap of 4. The new value
    // replaces the old one; there is no averaging.
    const double unit = std::min(cap, std::max(0.0, rise) / share);
    if (!std::isfinite(unit)) return;
    (side == 'L' ? pc->left : pc->right)[k] = unit;
}

int branch_sos_select(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls,
                      const char* ctypes, const sos_data* sets, double* estimate_inc, std::int32_t* priority_floor,
                      double* best_score, branch_child** children, std::int32_t* capacity, std::int32_t* count,
                      int threads_flag) {
    search_controls* c = controls;
    // The common way out of every successful path, also when no set wins, so that bounds gathered
    // at the node are still handed on while the node counter is 0. Errors return directly and skip
    // it.
    auto finish = [&] {
        if (c->node_counter == 0 && state != nullptr)
            node_bounds_to_global(env, state, c->bounds_first, nullptr, c->ind_posmap, c->ind_bounds);
        return 0;
    };
    if (sets == nullptr || sets->count <= 0) return finish();
    // A column of higher priority keeps its children. If it produced none, the sets are considered
    // all the same.
    if (*priority_floor > kSetPriorityLevel && *count != 0) return finish();
    const select_ctx x{env, state, lp, c, ctypes, sets, c->s.int_tol_cur, lp->data->objsense < 0 ? -1.0 : 1.0,
                       threads_flag != 0 ? rule_trial_threads(c) : 1};
    set_choice ch;
    const int rule = c->s.var_select;
    double inc = *estimate_inc;
    int rc = 0;
    if (rule == kRuleStrong) rc = strong_rule(x, *best_score, &inc, &ch);
    else if (rule == kRulePseudo) rc = pseudocost_rule(x, *best_score, &inc, &ch);
    else if (rule == kRulePseudoReduced) rc = pseudo_reduced(x, nullptr, nullptr, 0, *best_score, rule, &inc, &ch);
    else infeasibility_rule(x, rule == kRuleMinInfeas ? kRuleMinInfeas : 1, *best_score, &ch);
    *estimate_inc = inc;
    // Stored before the status is checked, so the estimate is updated even when the rule stopped.
    c->node_estimate_inc = inc;
    if (rc != 0) return rc;
    if (ch.set < 0) return finish();
    // Reached only after infeasibility_rule; the other rules have filled in both rises themselves.
    if (!ch.estimated) branch_sos_child_estimates(env, lp, sets, c->node_x, ch.set, ch.split, x.t, &ch.left, &ch.right);
    *best_score = ch.score;

    if (*capacity < 2)
        if (int g = branch_child_grow(env, children, capacity, 2); g != 0) return g;
    // Sequence numbers belong to slots. *count still holds the column's number of children here:
    // with one child, slot 0 keeps its number and slot 1 draws a new one. They must be read before
    // the slots are filled again below.
    std::int64_t seq[2];
    for (int r = 0; r < 2; ++r) {
        branch_child* child = &(*children)[r];
        seq[r] = *count > r ? branch_child_seqnum(child) : bc_next_seqnum(c);
        if (child->bounds == nullptr) {
            int st = 0;
            child->bounds = node_bdlist_create(env, &st);
            if (st != 0) return st;
        }
    }
    *count = 2;
    double left_share = 0, right_share = 0;
    branch_sos_shares(sets, ch.set, ch.split, c->node_x, lp->data->lb, lp->data->ub, &left_share, &right_share);
    // The member just before the split stands for the set in both child records.
    const std::int32_t column = sets->index[ch.split - 1];
    branch_child* first = &(*children)[0];
    branch_child* second = &(*children)[1];
    // Slot 0 takes the child named by dir, and each side picks up the sequence number of the slot
    // it lands in.
    branch_child* left = ch.dir == 'L' ? first : second;
    branch_child* right = ch.dir == 'L' ? second : first;
    const std::int64_t left_seq = ch.dir == 'L' ? seq[0] : seq[1];
    const std::int64_t right_seq = ch.dir == 'L' ? seq[1] : seq[0];
    // The bound is the node objective, possibly raised by pruning, plus the rise; a child ruled
    // out by its trial thus gets about 1e75.
    branch_child_set(env, left, 'L', column, ch.set, left_seq, left_share, c->node_objective + ch.left, 0.0);
    if (int st = branch_sos_child_fixings(env, lp, sets, ch.set, ch.split, 'L', left->bounds); st != 0) return st;
    branch_child_set(env, right, 'R', column, ch.set, right_seq, right_share, c->node_objective + ch.right, 0.0);
    if (int st = branch_sos_child_fixings(env, lp, sets, ch.set, ch.split, 'R', right->bounds); st != 0) return st;
    return finish();
}

}  // namespace zelmo
