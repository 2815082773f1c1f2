// The clique search: a depth-first search for a feasible point of a pure
// binary problem that propagates the clique table after every decision.
// Free counts per clique follow every assignment incrementally and are put
// back exactly by the undo of the trail; the branching column is the one
// whose exactly-one cliques leave the fewest combinations.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/ring_lists.hpp"
#include "mip/heur/root_tasks.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Cap for the branching product in choose, and the objective value reported when there is no
// solution.
constexpr double kNone = 1e75;
// The bar a column's product has to beat to be branched on. When free columns remain but none
// beats it, choose returns -1 and marks the search incomplete.
constexpr double kBranchBar = 1e20;
// Largest number of stack entries processed before the search gives up; the tick budget may end it
// sooner.
constexpr std::int64_t kStepLimit = 500000;
constexpr std::int64_t kCheckStride = 10000;
// Counts the columns really tried in one lookahead; those skipped because they are already fixed
// do not use it up.
constexpr int kLookaheadColumns = 100;
// A step's own work besides what its routines count: the stack entry, the
// clock read of the budget test and the calls it makes.
constexpr std::uint64_t kStepWork = 8;

// Picks the row class tags that the entry test of the task adds up. That loop runs over tags 0 to
// 15.
bool packing_class(std::int32_t t) { return t == 1 || t == 2 || t == 4 || t == 5 || t == 7 || t == 8; }

// State of one search. Outside propagation both queues are empty, the trail lists the literals
// made true in order, and free[k] is the number of literals of clique k whose column is not fixed.
// After the start, assign and undo are the places that move these counts, so a bound changed
// without them leaves the counts wrong.
struct clique_search {
    std::int32_t n;
    std::int32_t count;
    std::int32_t top;
    std::int32_t nclq;
    // Pending nodes: a literal code to make true (-1 for the root) and the trail height to return
    // to first. A branching pops one entry and pushes two, so a path of n branchings needs n + 1
    // entries.
    std::int32_t* stack_lit;
    std::int32_t* stack_mark;
    // Columns already fixed in the starting bounds are not on the trail, so undo cannot free them.
    std::int32_t* trail;
    std::int32_t* free;
    // The cliques with one or two free literals, where the lookahead
    // looks: their list (any order) and each clique's place in it (-1).
    std::int32_t* near;
    std::int32_t* near_at;
    std::int32_t near_count;
    std::int32_t* exact;
    // 1 for a literal code that lies in no clique, so that assign, undo and choose can pass over
    // its empty list.
    std::int32_t* absent;
    double* lb;
    double* ub;
    const clique_table* cliques;
    // The cliques of each literal code, built from the cliques' own
    // literals: the table's lists may still point at cliques that lost the
    // literal, and a free count off by one is a false conflict.
    const std::int64_t* occ_begin;  // 2n + 1
    const std::int32_t* occ;
    idx_list* cand;
    // cq takes cliques left with at most one free literal after a literal turned false; lq takes
    // literals turned true. The marks are tested before a push, so an item is not queued twice.
    index_queue cq;
    index_queue lq;
    double tick_budget;
    std::int64_t step_limit;
    int lookahead;
    // A leaf was reached with free columns left unbranched: the search is
    // then no proof that no solution exists.
    int incomplete;
    detclock* ticks;
    std::uint64_t work;
};

// The column of a literal code (j: x_j = 0, n + j: x_j = 1) and the
// opposite code.
std::int32_t code_col(const clique_search* s, std::int32_t c) { return c < s->n ? c : c - s->n; }
std::int32_t code_flip(const clique_search* s, std::int32_t c) { return c < s->n ? c + s->n : c - s->n; }

// The list runs from occ_begin[c] up to, but not including, occ_begin[c + 1]; this is why there
// are 2n + 1 offsets for 2n codes.
const std::int32_t* occ_list(const clique_search* s, std::int32_t c, std::int32_t* len) {
    *len = static_cast<std::int32_t>(s->occ_begin[c + 1] - s->occ_begin[c]);
    return s->occ + s->occ_begin[c];
}

// Keeps clique k's membership of the near list after its free count moved.
void track(clique_search* s, std::int32_t k) {
    ++s->work;
    const bool in = s->free[k] == 1 || s->free[k] == 2;
    const std::int32_t at = s->near_at[k];
    if (in && at < 0) {
        s->near_at[k] = s->near_count;
        s->near[s->near_count++] = k;
    } else if (!in && at >= 0) {
        // The last entry fills the gap, so removal takes constant time but does not keep the
        // order; lookahead sorts the list again before it reads it.
        const std::int32_t last = s->near[--s->near_count];
        s->near[at] = last;
        s->near_at[last] = at;
        // Has to come last: when k is itself the last entry, the line above has just written its
        // old place back.
        s->near_at[k] = -1;
    }
}

// The literal code of a clique literal.
std::int32_t literal_code(std::int32_t n, std::int32_t lit) { return lit > 0 ? n + lit - 1 : -lit - 1; }

// Records a fixing whose bound the caller has already moved, and lowers the free count of the
// cliques that hold either literal of the column. undo walks the same lists to add the same
// amounts back, so the two must be changed together.
void assign(clique_search* s, std::int32_t j, int value) {
    const std::int32_t t = value != 0 ? s->n + j : j, f = code_flip(s, t);
    s->trail[s->top++] = t;
    s->work += 2;
    std::int32_t len = 0;
    if (s->absent[t] == 0) {
        // The cliques of the true literal are not put in cq: propagate_literal will make their
        // other literals false.
        if (s->lq.mark[t] == 0) probe_queue_push(&s->lq, t);
        const std::int32_t* occ = occ_list(s, t, &len);
        for (std::int32_t q = 0; q < len; ++q) --s->free[occ[q]], track(s, occ[q]);
        s->work += 2 * static_cast<std::uint64_t>(len) + 1;
    }
    if (s->absent[f] == 0) {
        const std::int32_t* occ = occ_list(s, f, &len);
        for (std::int32_t q = 0; q < len; ++q) {
            const std::int32_t k = occ[q];
            // A literal turned false can leave an exactly-one clique with one candidate or none.
            // In a clique of three free literals, the second false one brings the count to 1 and
            // queues it.
            if (--s->free[k] <= 1 && s->cq.mark[k] == 0) probe_queue_push(&s->cq, k);
            track(s, k);
        }
        s->work += 3 * static_cast<std::uint64_t>(len) + 1;
    }
}

// x_d := v for the literal of a clique that a true literal makes false.
bool force(clique_search* s, std::int32_t d, int v) {
    // True means that x_d has the value v, from before or from now; false means that it is fixed
    // to the other value. The early returns keep a column from entering the trail twice.
    ++s->work;
    if (v == 1) {
        if (s->lb[d] > 0.5) return true;
        if (s->ub[d] < 0.5) return false;
        s->lb[d] = 1;
    } else {
        if (s->ub[d] < 0.5) return true;
        if (s->lb[d] > 0.5) return false;
        s->ub[d] = 0;
    }
    assign(s, d, v);
    return true;
}

// Makes the other literals false in the cliques that hold t. If one of them is already true, force
// fails, and that is the at-most-one conflict.
bool propagate_literal(clique_search* s, std::int32_t t) {
    const std::int32_t c = code_col(s, t);
    std::int32_t len = 0;
    const std::int32_t* occ = occ_list(s, t, &len);
    for (std::int32_t q = 0; q < len; ++q) {
        const std::int32_t k = occ[q];
        const bool marked = s->cq.mark[k] == 0;
        // With the mark set, assign does not queue clique k while its own literals turn false, as
        // t already satisfies it. A clique that was queued before keeps its mark, because it is
        // still in the queue.
        if (marked) s->cq.mark[k] = 1;
        const std::int32_t size = clq_get_size(s->cliques, k);
        const std::int32_t* lits = clq_get_literals(s->cliques, k);
        bool ok = true;
        for (std::int32_t p = 0; p < size && ok; ++p) {
            const std::int32_t d = clq_column(lits[p]);
            if (d == c) continue;
            // A positive literal is false at 0, a negative one at 1.
            ok = force(s, d, lits[p] > 0 ? 0 : 1);
        }
        s->work += 2 * static_cast<std::uint64_t>(size) + 1;
        // Cleared before the conflict return as well; a mark left behind would keep clique k out
        // of the queue from then on.
        if (marked) s->cq.mark[k] = 0;
        if (!ok) return false;
    }
    return true;
}

// For a free column both signs give false, since neither bound has moved.
bool literal_true(const clique_search* s, std::int32_t lit) {
    const std::int32_t d = clq_column(lit);
    return lit > 0 ? s->lb[d] > 0.5 : s->ub[d] < 0.5;
}

// Tests the queued exactly-one cliques. With one free literal and no true one, the free literal is
// forced; with no free literal, exactly one must be true. For literals false, false, free the
// counts are free = 1 and trues = 0, so the third is made true.
bool propagate_cliques(clique_search* s) {
    while (s->cq.queued > 0) {
        const std::int32_t k = probe_queue_pop(&s->cq);
        ++s->work;
        // An at-most-one clique may end with no true literal, so a low free count proves nothing
        // about it.
        if (s->exact[k] == 0) continue;
        const std::int32_t size = clq_get_size(s->cliques, k);
        const std::int32_t* lits = clq_get_literals(s->cliques, k);
        // Zero can mean "no free literal" because a clique literal is a column index plus one,
        // with a sign.
        std::int32_t trues = 0, last_free = 0;
        for (std::int32_t p = 0; p < size; ++p) {
            const std::int32_t d = clq_column(lits[p]);
            if (s->ub[d] - s->lb[d] > 0.5) last_free = lits[p];
            else if (literal_true(s, lits[p])) ++trues;
        }
        s->work += 2 * static_cast<std::uint64_t>(size);
        if (s->free[k] == 1) {
            if (trues > 0 || last_free == 0) continue;
            const std::int32_t d = clq_column(last_free);
            // The bound moves before assign, which records a fixing but does not make it.
            if (last_free > 0) s->lb[d] = 1;
            else s->ub[d] = 0;
            assign(s, d, last_free > 0 ? 1 : 0);
        } else if (s->free[k] <= 0 && trues != 1) {
            probe_queue_clear(&s->cq, s->ticks);
            return false;
        }
    }
    return true;
}

// Drains both queues; false on a conflict (the queues are then empty).
bool propagate(clique_search* s) {
    bool ok = true;
    // Each step may refill either queue, so the loop ends when both are empty. True literals go
    // first.
    while (ok && (s->lq.queued > 0 || s->cq.queued > 0)) {
        ++s->work;
        if (s->lq.queued > 0) ok = propagate_literal(s, probe_queue_pop(&s->lq));
        else ok = propagate_cliques(s);
    }
    if (!ok) {
        // undo does not touch the queues, so entries left from a failed branch would be processed
        // in the next one as if they still held.
        probe_queue_clear(&s->lq, s->ticks);
        probe_queue_clear(&s->cq, s->ticks);
    }
    return ok;
}

// Takes fixings back from the newest down to height mark. A code below n had set the column to 0,
// so the upper bound returns to 1; otherwise the lower bound returns to 0.
void undo(clique_search* s, std::int32_t mark) {
    while (s->top > mark) {
        const std::int32_t t = s->trail[--s->top];
        const std::int32_t j = code_col(s, t);
        s->work += 2;
        if (t < s->n) s->ub[j] = 1;
        else s->lb[j] = 0;
        // assign lowered the counts for the true and the false literal, so both codes are raised
        // again.
        for (const std::int32_t c : {t, code_flip(s, t)}) {
            if (s->absent[c] != 0) continue;
            std::int32_t len = 0;
            const std::int32_t* occ = occ_list(s, c, &len);
            for (std::int32_t q = 0; q < len; ++q) ++s->free[occ[q]], track(s, occ[q]);
            s->work += 2 * static_cast<std::uint64_t>(len) + 1;
        }
    }
}

// Sets column j to v and propagates; false on a conflict.
bool try_value(clique_search* s, std::int32_t j, int v) {
    // Column j must be free. After a conflict the partial fixings are still on the trail, and the
    // caller has to undo them to its own earlier height.
    if (v == 1) s->lb[j] = 1;
    else s->ub[j] = 0;
    assign(s, j, v);
    return propagate(s);
}

// Failed-literal lookahead on the columns of nearly decided cliques, taken
// in clique order from the near list; false when both values of some
// column fail.
bool lookahead(clique_search* s) {
    // Swap removals leave the list in an order that depends on the path so far. After sorting, the
    // places in near_at must be written anew, or track would remove the wrong entries.
    sort_int_asc(s->near_count, s->near, s->ticks);
    for (std::int32_t q = 0; q < s->near_count; ++q) s->near_at[s->near[q]] = q;
    s->work += static_cast<std::uint64_t>(s->near_count);
    // The candidates are gathered before any value is tried, because trying one changes the near
    // list.
    for (std::int32_t q = 0; q < s->near_count; ++q) {
        const std::int32_t k = s->near[q];
        ++s->work;
        const std::int32_t size = clq_get_size(s->cliques, k);
        const std::int32_t* lits = clq_get_literals(s->cliques, k);
        for (std::int32_t p = 0; p < size; ++p) {
            const std::int32_t d = clq_column(lits[p]);
            if (s->ub[d] - s->lb[d] > 0.5) idx_list_push_front(s->cand, d);
        }
        s->work += static_cast<std::uint64_t>(size);
    }
    bool ok = true;
    int tried = 0;
    for (std::int32_t j = s->cand->first(0); ok && !s->cand->is_end(j) && tried < kLookaheadColumns;
         j = s->cand->next[j]) {
        ++s->work;
        // Fixings kept for an earlier candidate may have settled this column too.
        if (s->ub[j] - s->lb[j] <= 0.5) continue;
        ++tried;
        const std::int32_t before = s->top;
        if (try_value(s, j, 1)) {
            // No conflict proves nothing, so the column goes back to free.
            undo(s, before);
            continue;
        }
        undo(s, before);
        // x_j = 1 fails: x_j = 0 is forced and kept.
        if (!try_value(s, j, 0)) {
            // Both values fail, so this node holds no solution. Fixings kept for earlier
            // candidates stay on the trail until the next node's undo.
            undo(s, before);
            ok = false;
        }
    }
    idx_list_clear(s->cand, s->ticks);
    return ok;
}

// The free column to branch on, -1 when none passes the bar.
std::int32_t choose(clique_search* s) {
    // Scores a free column by the product of the free counts of its exactly-one cliques, over both
    // literals. Cliques with 2 and 3 free literals give product 6 and least 2; a column in no such
    // clique keeps product 1.
    const std::int32_t n = s->n;
    double bar = kBranchBar;
    std::int32_t best_least = n, v = -1;
    bool any_free = false;
    for (std::int32_t j = 0; j < n; ++j) {
        s->work += 2;
        if (!(s->lb[j] <= 0.5 && s->ub[j] >= 0.5)) continue;
        any_free = true;
        double P = 1;
        std::int32_t least = n;
        for (const std::int32_t c : {j, n + j}) {
            if (s->absent[c] != 0) continue;
            std::int32_t len = 0;
            const std::int32_t* occ = occ_list(s, c, &len);
            for (std::int32_t q = 0; q < len; ++q) {
                const std::int32_t k = occ[q];
                if (s->exact[k] == 0 || s->free[k] == 0) continue;
                // Multiplying stops at the cap, so a long list cannot overflow the double.
                if (P < kNone) P *= s->free[k];
                least = std::min(least, s->free[k]);
            }
            s->work += 2 * static_cast<std::uint64_t>(len) + 1;
        }
        P = std::min(P, kNone);
        // Products are whole numbers, so half a unit tells smaller from equal. With bar 6 and
        // best_least 3, product 4 wins, product 6 with least 2 wins the tie, and a full tie keeps
        // the lower column.
        if (P < bar - 0.5 || (std::fabs(P - bar) < 0.5 && least < best_least)) {
            bar = P;
            best_least = least;
            v = j;
        }
    }
    if (v < 0 && any_free) s->incomplete = 1;
    return v;
}

void flush_work(clique_search* s) {
    // The budget test reads the clock, so the gathered work has to be charged before it; the reset
    // keeps it from being charged twice.
    clk_charge(s->ticks, s->work);
    s->work = 0;
}

// Searches from the bounds in s. It ends with found = 1 and the point in s->lb, with exhausted = 1
// when the tree was emptied without gaps, or with neither.
int search(zlmenv* env, zlmlp* problem, clique_search* s, int* found, int* exhausted) {
    *found = 0;
    *exhausted = 0;
    const lp_data* d = problem->data;
    const std::int32_t n = s->n;
    // The budget is measured from this reading, so earlier work on the same clock does not count.
    const std::uint64_t start = clk_count(s->ticks);
    s->near_count = 0;
    for (std::int32_t k = 0; k < s->nclq; ++k) {
        const std::int32_t size = clq_get_size(s->cliques, k);
        const std::int32_t* lits = clq_get_literals(s->cliques, k);
        std::int32_t f = size;
        for (std::int32_t p = 0; p < size; ++p) {
            const std::int32_t c = clq_column(lits[p]);
            // A column fixed in the starting bounds is not free: a clique of 5 with 2 such columns
            // starts at 3.
            if (s->ub[c] - s->lb[c] < 0.5) --f;
        }
        s->free[k] = f;
        // track reads both the count and the place, so both must be set before the call.
        s->near_at[k] = -1;
        track(s, k);
        // Only the cliques of equality rows are exactly-one. The cliques of
        // inequality rows share their tag with those of knapsack rows,
        // special ordered sets and indicators, which stay at-most-one even
        // when every packing row is tight: taking them as exactly-one would
        // cut off solutions and report a false exhaustion.
        s->exact[k] = size > 0 && clq_get_source(s->cliques, k) == kCliqueFromEquality ? 1 : 0;
        s->work += static_cast<std::uint64_t>(size) + 1;
    }
    for (std::int32_t c = 0; c < 2 * n; ++c) s->absent[c] = s->occ_begin[c + 1] == s->occ_begin[c] ? 1 : 0;
    s->work += 2 * static_cast<std::uint64_t>(n);
    // The root entry has no literal to set, and mark 0 is the empty trail.
    s->stack_lit[0] = -1;
    s->stack_mark[0] = 0;
    s->count = 1;
    std::int64_t steps = 0;
    int status = 0;
    bool stopped = false;
    while (s->count > 0) {
        --s->count;
        const std::int32_t lit = s->stack_lit[s->count], mark = s->stack_mark[s->count];
        ++steps;
        s->work += kStepWork;
        flush_work(s);
        if (steps > s->step_limit ||
            clk_ticks_from_count(clk_count(s->ticks) - start) > s->tick_budget) {
            stopped = true;
            break;
        }
        if (steps % kCheckStride == 0) {
            if (int rc = lim_check_termination_for_mip(env); rc != 0) {
                status = rc;
                stopped = true;
                break;
            }
        }
        // Clears away what the previous node left, including the remains of a conflict, before
        // this node's literal is set.
        undo(s, mark);
        if (lit >= 0 && !try_value(s, code_col(s, lit), lit >= n ? 1 : 0)) continue;
        // Lookahead starts once half the columns are on the trail, for n = 100 at 50 fixings. It
        // runs before choose, so the fixings it keeps count in the choice.
        if (s->lookahead != 0 && 2 * s->top >= n && !lookahead(s)) continue;
        const std::int32_t v = choose(s);
        if (v >= 0) {
            // The 0 branch is pushed first, so the 1 branch is explored first. Both store the
            // height from before the decision, so undo removes the whole first subtree before the
            // second begins.
            s->stack_lit[s->count] = v;
            s->stack_mark[s->count++] = s->top;
            s->stack_lit[s->count] = n + v;
            s->stack_mark[s->count++] = s->top;
            continue;
        }
        int feasible = 0;
        flush_work(s);
        // The tested point is lb, where a column left free counts as 0. Propagation looks at
        // cliques alone, so a leaf without conflict can still fail here, and the search then goes
        // on.
        status = inc_check_solution(env, problem, d->ctype, d->sos, d->indicators, d->gencons, s->lb, &feasible);
        if (status != 0) {
            stopped = true;
            break;
        }
        if (feasible != 0) {
            *found = 1;
            // No undo follows, so lb still holds the point for the caller.
            stopped = true;
            break;
        }
    }
    flush_work(s);
    // A limit, an error or a leaf with unbranched columns leaves part of the tree open, and then
    // an empty result proves nothing.
    if (!stopped && s->incomplete == 0) *exhausted = 1;
    return status;
}

}  // namespace

int heur_clique_search_task(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                            callback_context* cbctx, mip_node* node, int mode, int* found, double* objective,
                            int* exhausted, int tag) {
    // Set before the tests below, so that a task that does not apply reports no solution and no
    // proof.
    if (found != nullptr) *found = 0;
    if (objective != nullptr) *objective = kNone;
    if (exhausted != nullptr) *exhausted = 0;
    heur_nesting_hold hold(ext);
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const clique_table* table = state->root_cliques;
    if (env->submip_depth > 0 || d->ncols_rng > n || state->binaries < 0 || n > state->binaries ||
        table == nullptr || clq_get_count(table) == 0 || state->global_lb == nullptr)
        return 0;
    const auto* counts = static_cast<const std::int32_t*>(state->parts[kPartRowClassCounts].current);
    if (counts != nullptr) {
        std::int64_t packing = 0;
        for (std::int32_t t = 0; t < 16; ++t) packing += packing_class(t) ? counts[t] : 0;
        // More than half of the rows must be in the counted classes: for m = 11, m / 2 is 5, so 6
        // are needed. Without counts this test is skipped.
        if (m / 2 >= packing) return 0;
    }
    const std::int32_t nclq = clq_get_count(table);
    // The occurrence lists of the literal codes.
    env_array<std::int64_t> occ_begin(env, 2 * static_cast<std::int64_t>(n) + 1);
    if (occ_begin.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t total = 0;
    for (std::int32_t c = 0; c <= 2 * n; ++c) occ_begin[c] = 0;
    for (std::int32_t k = 0; k < nclq; ++k) {
        const std::int32_t size = clq_get_size(table, k);
        const std::int32_t* lits = clq_get_literals(table, k);
        // Counts are stored one place up, so that the running sum below turns them into starts:
        // counts 2, 0, 3 give 0, 2, 2, 5. For n = 5, literal 3 has code 7 and literal -3 has code
        // 2.
        for (std::int32_t p = 0; p < size; ++p) ++occ_begin[literal_code(n, lits[p]) + 1];
        total += size;
    }
    for (std::int32_t c = 0; c < 2 * n; ++c) occ_begin[c + 1] += occ_begin[c];
    env_array<std::int32_t> occ(env, total), fill(env, 2 * static_cast<std::int64_t>(n));
    if (occ.p == nullptr || fill.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t c = 0; c < 2 * n; ++c) fill[c] = 0;
    for (std::int32_t k = 0; k < nclq; ++k) {
        const std::int32_t size = clq_get_size(table, k);
        const std::int32_t* lits = clq_get_literals(table, k);
        for (std::int32_t p = 0; p < size; ++p) {
            const std::int32_t c = literal_code(n, lits[p]);
            // fill[c] is the next open slot of code c. Cliques come in rising order, so the lists
            // are sorted by clique.
            occ[occ_begin[c] + fill[c]++] = k;
        }
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(total) + 4 * static_cast<std::uint64_t>(n));
    env_array<double> lb(env, n), ub(env, n);
    // One block for the integer arrays. Its size must match the takes below: three of n + 1, six
    // of nclq and three of 2n.
    env_array<std::int32_t> ints(env, 3 * (static_cast<std::int64_t>(n) + 1) + 2 * static_cast<std::int64_t>(nclq) +
                                          2 * static_cast<std::int64_t>(n) + 2 * static_cast<std::int64_t>(nclq) +
                                          4 * static_cast<std::int64_t>(n) + 2 * static_cast<std::int64_t>(nclq));
    // The empty braces zero top, work and incomplete, which search relies on but does not set.
    clique_search s{};
    if (lb.p == nullptr || ub.p == nullptr || ints.p == nullptr) return ZLMERR_NO_MEMORY;
    if (idx_list_create(env, &s.cand, n) != 0) return ZLMERR_NO_MEMORY;
    // Copies, because the search moves the bounds and the state's global ones must stay as they
    // are.
    std::memcpy(lb.p, state->global_lb, sizeof(double) * static_cast<std::size_t>(n));
    std::memcpy(ub.p, state->global_ub, sizeof(double) * static_cast<std::size_t>(n));
    std::int32_t* p = ints.p;
    auto take = [&p](std::int64_t k) {
        std::int32_t* r = p;
        p += k;
        return r;
    };
    s.n = n;
    s.nclq = nclq;
    s.stack_lit = take(n + 1);
    s.stack_mark = take(n + 1);
    s.trail = take(n + 1);
    s.free = take(nclq);
    s.exact = take(nclq);
    s.absent = take(2 * static_cast<std::int64_t>(n));
    s.near = take(nclq);
    s.near_at = take(nclq);
    std::int32_t* cq_ring = take(nclq);
    std::int32_t* cq_mark = take(nclq);
    std::int32_t* lq_ring = take(2 * static_cast<std::int64_t>(n));
    std::int32_t* lq_mark = take(2 * static_cast<std::int64_t>(n));
    // Pushes test for a zero mark, so a leftover value would keep an item out of its queue.
    std::memset(cq_mark, 0, sizeof(std::int32_t) * static_cast<std::size_t>(nclq));
    std::memset(lq_mark, 0, sizeof(std::int32_t) * 2 * static_cast<std::size_t>(n));
    s.ticks = clk_current(env);
    probe_queue_init(&s.cq, nclq, cq_ring, cq_mark, s.ticks);
    probe_queue_init(&s.lq, 2 * n, lq_ring, lq_mark, s.ticks);
    s.lb = lb.p;
    s.ub = ub.p;
    s.cliques = table;
    s.occ_begin = occ_begin.p;
    s.occ = occ.p;
    s.step_limit = kStepLimit;
    // Mode 1 gets the larger budget together with the lookahead; other modes run a short search
    // without it.
    s.tick_budget = mode == 1 ? 10000 : 20;
    s.lookahead = mode == 1 ? 1 : 0;
    int hit = 0, done = 0;
    int status = search(env, problem, &s, &hit, &done);
    if (status == ZLMERR_NO_MEMORY) {
        idx_list_free(env, &s.cand);
        return status;
    }
    // Codes other than the memory error, such as one from the termination test, are dropped here
    // and do not fail the task.
    status = 0;
    // lb.p is the array the search worked on, so after a hit it holds the point.
    if (hit != 0 && node_lp != nullptr)
        status = heur_complete_at_node(env, state, problem, node_lp, ext, cbctx, node, lb.p, 1, 1, found, objective,
                                       tag);
    if (exhausted != nullptr) *exhausted = hit == 0 ? done : 0;
    idx_list_free(env, &s.cand);
    return status == ZLMERR_NO_MEMORY ? status : 0;
}

}  // namespace zelmo
