// Clique growth: every clique of 2 to 99 literals is extended to a maximal
// clique of the conflict graph the table describes; the cliques it then
// contains go, and an equality clique inside a grown one fixes the grown
// clique's other literals to false (exactly one literal of the equality is
// 1, and the grown clique allows at most one). In presolve up to three
// workers try different orders on private copies and the most compact
// table wins; at the root one pass runs with progress output.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_ops.hpp"
#include "mip/probing/clique_table.hpp"
#include "presolve/presolve.hpp"
#include "runtime/arena.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/locks.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "runtime/task_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Read by both the presolve and the root runs. A value of -1 becomes mode 0, and in presolve 0
// leaves the choice to sequential_mode and allows parallel workers. The bits under 0xF0 pick the
// visiting order in presolve, those under 0xF000 the order at the root.
constexpr int kParamGrowMode = 2198;
// Limits only the clique that growth starts from. The grown set may be longer, and cliques above
// this size can still be found contained in it.
constexpr std::int32_t kMaxGrowSize = 99;
constexpr std::int64_t kAnyAdditions = 2100000000;
constexpr double kProgressInterval = 10000.0;
constexpr int kPhaseGrowth = 0;


// Writes one bound and leaves the other alone, so a column whose lower bound is already 1 ends
// with crossed bounds when its positive literal is fixed.
void fix_false(std::int32_t lit, double* lower, double* upper) {
    const std::int32_t c = clq_column(lit);
    if (lit > 0) upper[c] = 0.0;
    else lower[c] = 1.0;
}

// Fixes the literals of set outside clique `equality` to false.
void fix_outside(const clique_table* t, double* lower, double* upper, std::int32_t equality,
                 const std::int32_t* set, std::int32_t n, std::int32_t* marks, detclock* ticks) {
    // Needs marks with two slots per column, all -1 on entry, and leaves them that way, so one
    // array can serve call after call. With equality {a, b} and set {a, b, d}, only d still has -1
    // in the middle loop and is fixed.
    const std::int32_t columns = t->columns;
    const std::int32_t* eq = t->literals[equality];
    const std::int32_t ne = t->sizes[equality];
    for (std::int32_t k = 0; k < ne; ++k) marks[clq_slot(eq[k], columns)] = 0;
    for (std::int32_t k = 0; k < n; ++k)
        if (marks[clq_slot(set[k], columns)] != 0) fix_false(set[k], lower, upper);
    // Resets only the slots set above, which keeps the cost tied to the clique sizes and not to
    // the number of columns.
    for (std::int32_t k = 0; k < ne; ++k) marks[clq_slot(eq[k], columns)] = -1;
    if (ticks != nullptr) clk_charge(ticks, 2 * static_cast<std::uint64_t>(ne) + static_cast<std::uint64_t>(n));
}

// The scratch of one pass.
struct grow_scratch {
    zlmenv* env;
    // Indexed by literal slot and -1 between uses. The helpers that borrow the array rely on
    // finding it so and restore it.
    std::int32_t* marks = nullptr;
    std::int32_t* buffer = nullptr;
    double* keys = nullptr;
    // One entry per clique, zero between uses. touched lists the entries that were raised, so that
    // only those need resetting.
    std::int32_t* counters = nullptr;
    std::int32_t* touched = nullptr;
    std::int32_t* order = nullptr;
    double* clique_keys = nullptr;
    clq_literal_stats stats;

    explicit grow_scratch(zlmenv* e) : env(e) {}
    // Runs on each way out, also after make has failed halfway, which is why the pointers start as
    // nullptr and make itself frees nothing.
    ~grow_scratch() {
        mem_free_env(env, &marks);
        mem_free_env(env, &buffer);
        mem_free_env(env, &keys);
        mem_free_env(env, &counters);
        mem_free_env(env, &touched);
        mem_free_env(env, &order);
        mem_free_env(env, &clique_keys);
        clq_literal_stats_free(env, &stats);
    }
    // A copy would hold the same pointers, and both destructors would free them.
    grow_scratch(const grow_scratch&) = delete;
    grow_scratch& operator=(const grow_scratch&) = delete;

    int make(const clique_table* t) {
        const std::int64_t lits = 2 * static_cast<std::int64_t>(t->columns) + 1;
        // At least 1, so that an empty table still gives requests of nonzero length.
        const std::int64_t count = std::max(t->count, 1);
        marks = mem_env_alloc_array<std::int32_t>(env, lits);
        buffer = mem_env_alloc_array<std::int32_t>(env, lits);
        keys = mem_env_alloc_array<double>(env, lits);
        counters = mem_env_alloc_array<std::int32_t>(env, count);
        touched = mem_env_alloc_array<std::int32_t>(env, count);
        order = mem_env_alloc_array<std::int32_t>(env, count);
        clique_keys = mem_env_alloc_array<double>(env, count);
        if (marks == nullptr || buffer == nullptr || keys == nullptr || counters == nullptr || touched == nullptr ||
            order == nullptr || clique_keys == nullptr)
            return ZLMERR_NO_MEMORY;
        std::fill(marks, marks + lits, -1);
        std::fill(counters, counters + count, 0);
        return 0;
    }
};

// The order in which a pass visits the cliques: 1 increasing size, 2
// decreasing, 3 increasing largest literal degree, 4 decreasing, else by
// index. keys holds one entry per clique.
void order_cliques(const clique_table* t, int how, std::int32_t* order, double* keys, detclock* ticks) {
    const std::int32_t count = t->count;
    // The index order is written first, so the early return below already leaves a valid order.
    for (std::int32_t i = 0; i < count; ++i) order[i] = i;
    if (how < 1 || how > 4 || count < 2) return;
    std::uint64_t units = static_cast<std::uint64_t>(count);
    for (std::int32_t i = 0; i < count; ++i) {
        const double sz = t->sizes[i];
        if (how <= 2) {
            // The sort is ascending, so a decreasing order is had by negating the key.
            keys[i] = how == 1 ? sz : -sz;
            continue;
        }
        // A literal's degree is the sum of size - 1 over the cliques that hold it: in cliques of 3
        // and 5 literals it counts 2 + 4 = 6. A neighbour met in two cliques counts twice. Without
        // occurrence lists each degree is 0.
        std::int64_t best = 0;
        for (std::int32_t q = 0; q < t->sizes[i]; ++q) {
            const std::int32_t l = t->literals[i][q];
            const std::int32_t occ = t->occ_count[clq_side(l)][clq_column(l)];
            const std::int32_t* list = t->occ_list[0] != nullptr ? t->occ_list[clq_side(l)][clq_column(l)] : nullptr;
            std::int64_t d = 0;
            for (std::int32_t p = 0; list != nullptr && p < occ; ++p) d += t->sizes[list[p]] - 1;
            best = std::max(best, d);
            units += static_cast<std::uint64_t>(occ);
        }
        keys[i] = how == 3 ? static_cast<double>(best) : -static_cast<double>(best);
    }
    clk_charge(ticks, units);
    sort_dbl_asc_int(count, keys, order, ticks);
}

// What one pass over a table needs beyond its scratch.
struct grow_pass {
    zlmenv* env;
    clique_table* table;
    double* lower;
    double* upper;
    std::int32_t mode;
    // A base value: grow_pass_run compares work with this times its current stretch.
    double budget;
    int dominated_weight;  // 100 in presolve, 1 at the root
    detclock* ticks;
    limit_frame* frame;  // NULL: the environment's own check
    std::int64_t grown = 0;
    std::int64_t dominated = 0;
    // Raised only inside clq_extend_literals. The containment scan of clique_grow_one charges
    // ticks but does not use up this budget.
    double work = 0;
};

}  // namespace

void clq_fix_outside_equality(const clique_table* table, double* lower, double* upper, std::int32_t equality,
                              std::int32_t clique, std::int32_t* marks, detclock* ticks) {
    // The cliques are read from the root of the parent chain, so both indices must be indices of
    // that table.
    const clique_table* t = table;
    while (t->parent != nullptr) t = t->parent;
    // The caller must already know that the clique contains the equality. Equal sizes then mean
    // equal sets, with nothing outside to fix.
    if (t->sizes[equality] == t->sizes[clique]) return;
    fix_outside(t, lower, upper, equality, t->literals[clique], t->sizes[clique], marks, ticks);
}

// Expects marks all -1, counters all 0, and room in buffer for the grown set. Growth works on a
// copy of the literals, then the result is written back as fixings or as appended literals, and
// last the cliques inside the grown set are sought through the occurrence lists. A return of 0
// covers both growth and no growth; *grown tells them apart.
int clique_grow_one(zlmenv* env, clique_table* table, double* lower, double* upper, std::int32_t mode,
                    std::int32_t clique, std::int32_t* buffer, double* keys, std::int32_t* marks,
                    clq_literal_stats* stats, std::int32_t* counters, std::int32_t* touched, std::int64_t* grown,
                    std::int64_t* dominated, double* work, detclock* ticks) {
    clique_table* t = table;
    while (t->parent != nullptr) t = t->parent;
    // When the call came through a child table, the parent's cliques are neither extended nor
    // emptied. Bounds, counts and statistics are still updated.
    const bool own = t == table;
    if (ticks == nullptr) ticks = clk_current(env);
    const std::int32_t n = t->sizes[clique];
    if (n < 2 || n > kMaxGrowSize) return 0;
    // The original literals take positions 0 to n - 1 and the additions follow from n on. The
    // loops below depend on that split.
    std::memcpy(buffer, t->literals[clique], sizeof(std::int32_t) * static_cast<std::size_t>(n));
    std::int32_t size = n;
    clq_extend_literals(env, t, lower, upper, buffer, &size, 0.0, kAnyAdditions, nullptr, nullptr, nullptr, mode, keys,
                        marks, stats, work, ticks);
    // A clique that is already maximal ends here, so cliques contained in it are not looked for in
    // this call.
    if (size <= n) return 0;
    ++*grown;
    // An equality is not extended in the table. With x1 + x2 = 1 and x3 in conflict with both, the
    // buffer is {x1, x2, x3}, n is 2, and x3 gets upper bound 0.
    const bool equality = t->sources[clique] == kCliqueFromEquality;
    if (equality) {
        // Exactly one literal of the equality is 1, so every literal that
        // conflicts with all of them is 0.
        for (std::int32_t k = n; k < size; ++k) fix_false(buffer[k], lower, upper);
    } else if (own) {
        for (std::int32_t k = n; k < size; ++k)
            if (int rc = clq_append_literal(env, t, clique, buffer[k], ticks); rc != 0) return rc;
    }
    // The cliques the grown set now contains.
    const std::int32_t columns = t->columns;
    // counters[u] counts how many literals of the grown set lie in clique u. When it reaches the
    // size of u, all of u is inside: a clique of 3 literals is contained once its third one is
    // met.
    std::int32_t ntouched = 0;
    std::uint64_t units = 0;
    bool gone = false;
    for (std::int32_t k = 0; k < size && !gone; ++k) {
        const std::int32_t l = buffer[k];
        const std::int32_t occ = t->occ_count[clq_side(l)][clq_column(l)];
        const std::int32_t* list = t->occ_list[clq_side(l)][clq_column(l)];
        units += static_cast<std::uint64_t>(occ);
        for (std::int32_t q = 0; q < occ && !gone; ++q) {
            const std::int32_t u = list[q];
            const std::int32_t su = t->sizes[u];
            // Skips emptied cliques, cliques too large to fit inside the grown set, and the clique
            // being grown, which would otherwise count as contained in itself.
            if (su == 0 || su > size || u == clique) continue;
            // Must come before the increment below: a zero counter is what shows that u has not
            // been listed yet, so each clique enters touched once.
            if (counters[u] == 0) touched[ntouched++] = u;
            if (++counters[u] != su) continue;
            // Keeps the degrees in step with the removal: a clique of 3 literals takes 2 from each
            // of its members. This must precede the emptying below, because it reads the literals
            // of u. Negative entries are left alone.
            if (stats != nullptr)
                for (std::int32_t p = 0; p < su; ++p) {
                    const std::int32_t m = t->literals[u][p];
                    std::int64_t* deg = stats->degree[clq_side(m)];
                    if (deg != nullptr && deg[clq_column(m)] >= 0) deg[clq_column(m)] -= su - 1;
                }
            if (t->sources[u] == kCliqueFromEquality) {
                // The equality is the stronger statement, so it stays and the grown clique goes.
                // Once the literals outside u are fixed to 0, the grown clique adds nothing to u,
                // and gone ends both loops.
                fix_outside(t, lower, upper, u, buffer, size, marks, ticks);
                if (own) clq_empty_clique(t, clique);
                ++*dominated;
                gone = true;
            } else {
                if (own) clq_empty_clique(t, u);
                ++*dominated;
            }
        }
    }
    // The next call relies on zero counters, also when the scan above stopped early.
    for (std::int32_t q = 0; q < ntouched; ++q) counters[touched[q]] = 0;
    (void)columns;
    clk_charge(ticks, units + static_cast<std::uint64_t>(ntouched));
    return 0;
}

int clq_remove_dominated_on(zlmenv* env, clique_table* t, double* lower, double* upper, double budget,
                            double* work_out) {
    // Containment is found only through the occurrence lists. On this return *work_out is left as
    // it was.
    if (t->count == 0 || t->occ_list[0] == nullptr) return 0;
    detclock* ticks = clk_current(env);
    const std::int32_t columns = t->columns;
    env_array<std::int32_t> counters(env, t->count), touched(env, t->count), marks(env, 2 * std::int64_t{columns});
    if (counters.p == nullptr || touched.p == nullptr || marks.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(counters.p, counters.p + t->count, 0);
    std::fill(marks.p, marks.p + 2 * std::int64_t{columns}, -1);
    double work = 0;
    bool changed = false;
    // The budget is tested between cliques, so a clique once begun is scanned to its end. A budget
    // of 0 or less visits none.
    for (std::int32_t j = 0; j < t->count && budget > work; ++j) {
        const std::int32_t sj = t->sizes[j];
        if (sj == 0) continue;
        const std::int32_t* lj = t->literals[j];
        // A clique holding a column twice says more than containment: it is
        // left to the fixing pass.
        bool repeated = false;
        for (std::int32_t k = 0; k < sj; ++k) {
            // Marked by column and not by literal slot, so x and 1 - x in one clique meet in the
            // same entry.
            std::int32_t& mk = marks[clq_column(lj[k])];
            repeated |= mk != -1;
            mk = 0;
        }
        // Comes before the skip below, so marks is back to -1 on both paths. fix_outside later
        // uses the same array by literal slot.
        for (std::int32_t k = 0; k < sj; ++k) marks[clq_column(lj[k])] = -1;
        if (repeated) continue;
        std::int32_t ntouched = 0;
        bool done = false;
        for (std::int32_t l = 0; l < sj && !done; ++l) {
            const std::int32_t lit = lj[l];
            const std::int32_t occ = t->occ_count[clq_side(lit)][clq_column(lit)];
            const std::int32_t* list = t->occ_list[clq_side(lit)][clq_column(lit)];
            work += occ;
            bool any = false;
            for (std::int32_t q = 0; q < occ && !done; ++q) {
                const std::int32_t p = list[q];
                // counters[p] == l means that p held all l literals seen so far. If j has 3
                // literals and p lacks the second, p stays at 1 while the third step asks for 2,
                // so it drops out for good.
                if (t->sizes[p] < sj || counters[p] != l) continue;
                any = true;
                if (counters[p] == 0) touched[ntouched++] = p;
                // A clique contains itself, so j is passed over here. Of two cliques with equal
                // literals, the one visited first is emptied unless it is an equality, in which
                // case the other one goes.
                if (++counters[p] != sj || p == j) continue;
                changed = true;
                if (t->sources[j] != kCliqueFromEquality) {
                    // Setting done ends both loops, so lj is not read again after its clique has
                    // been emptied.
                    clq_empty_clique(t, j);
                    done = true;
                } else {
                    // P holds the equality j: its other literals are 0.
                    fix_outside(t, lower, upper, j, t->literals[p], t->sizes[p], marks.p, ticks);
                    clq_empty_clique(t, p);
                }
            }
            if (!any) break;
        }
        for (std::int32_t q = 0; q < ntouched; ++q) counters[touched[q]] = 0;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(work) + static_cast<std::uint64_t>(t->count));
    if (work_out != nullptr) *work_out += work;
    // The fixings so far stand only in the bounds, so the table is brought in line with them, and
    // the status of that step becomes the result.
    if (changed) return clq_reduce_by_bounds(env, t, lower, upper);
    return 0;
}

int clq_remove_dominated(zlmenv* env, mip_solve_state* state, clk_timer* timer, double budget) {
    (void)timer;
    clique_table* t = state->root_cliques;
    // Works only on a root table that owns its cliques; a table with a parent is left untouched.
    if (t == nullptr || t->parent != nullptr || t->count == 0) return 0;
    // A probing limit below 1e75, in time or in ticks, replaces the caller's work budget by 1e75,
    // which in effect switches the budget off.
    if (param_dbl(env, ZLM_PARAM_PROBETIME) < 1e75 || param_dbl(env, ZLM_PARAM_PROBEDETTIME) < 1e75) budget = 1e75;
    return clq_remove_dominated_on(env, t, state->global_lb, state->global_ub, budget, nullptr);
}

namespace {

// A worker is checked against its own frame and tick counter, other runs against the environment.
// A nonzero result is translated for the MIP code before it is passed on.
int termination(grow_pass& g) {
    const int rc = g.frame != nullptr ? lim_check_termination_frame(g.env, g.ticks, g.frame) : lim_check_termination(g.env);
    return rc != 0 ? lim_limit_status_for_mip(rc) : 0;
}

// One pass over the cliques in the given order; the budget stretches (up to
// 100 times) while growth or domination keeps paying. before_each, when
// set, runs at every position (progress output of the root pass).
template <class Hook>
int grow_pass_run(grow_pass& g, grow_scratch& s, Hook&& before_each) {
    clique_table* t = g.table;
    std::int64_t handed = 0;
    // Starts at 1, so the plain budget applies until the first clique has been handed on.
    double stretch = 1;
    const std::int32_t count = t->count;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t c = s.order[i];
        // The size is read at the time of the visit, so cliques emptied earlier in the same pass
        // are skipped. Skipped positions do not reach before_each either.
        if (t->sources[c] == kCliqueFromProbing || t->sources[c] == kCliqueGrown || t->sizes[c] < 1) continue;
        // Running out of budget ends the pass with status 0 and keeps what was grown, while a
        // termination limit returns its own status.
        if (g.work > stretch * g.budget) break;
        if (int rc = termination(g); rc != 0) return rc;
        if (int rc = before_each(i); rc != 0) return rc;
        if (int rc = clique_grow_one(g.env, t, g.lower, g.upper, g.mode, c, s.buffer, s.keys, s.marks, &s.stats,
                                     s.counters, s.touched, &g.grown, &g.dominated, &g.work, g.ticks);
            rc != 0)
            return rc;
        ++handed;
        // handed is at least 1 here, so the division is defined. With 20 cliques handed on, 4
        // grown and 1 dominated, weight 100 gives (40 + 100) / 20 + 1 = 8, and weight 1 gives
        // 3.05. The factor falls again when later cliques bring nothing.
        stretch = std::min(100.0, static_cast<double>(10 * g.grown + g.dominated_weight * g.dominated) / handed + 1);
    }
    return 0;
}

// One presolve worker's task: its own table, bounds, tick counter and
// limits once it runs on the team.
struct grow_task {
    zlmenv* env;
    // The caller's table and bounds. Team workers only copy from them; the sequential run changes
    // them in place through table, lower and upper below.
    clique_table* shared;
    const double* shared_lower;
    const double* shared_upper;
    double budget;
    presolve_threads* team;
    std::int32_t* copying;  // workers still copying, under the team's mutex
    std::int32_t mode;
    std::int32_t number;
    int status;
    // A flag of 0 or 1, not the number of grown cliques.
    int grown;
    clique_table* table;
    double* lower;
    double* upper;
    detclock* ticks;
    limit_frame* frame;
};

// Waits until every worker has made its copies: the shared table is read
// only while they copy.
void start_barrier(grow_task* k) {
    thr_mutex_cond* sync = &k->team->sync;
    pthread_mutex_lock(&sync->mutex);
    // The last worker to arrive wakes the others. The wait sits in a loop because a condition wait
    // can return without a signal.
    if (--*k->copying == 0) pthread_cond_broadcast(&sync->cond);
    while (*k->copying > 0) pthread_cond_wait(&sync->cond, &sync->mutex);
    pthread_mutex_unlock(&sync->mutex);
}

int worker_copy(grow_task* k) {
    zlmenv* env = k->env;
    const std::int32_t n = k->shared->columns;
    // The copy gets occurrence lists only if the shared table has them. On an error return,
    // whatever was already made stays in the task for worker_free.
    if (int rc = clq_create(env, &k->table, n, k->shared->occ_list[0] != nullptr ? 1 : 0, k->ticks); rc != 0)
        return rc;
    // Every clique, emptied ones too, so that the copy keeps the indices
    // its callers know the cliques by.
    for (std::int32_t i = 0; i < k->shared->count; ++i) {
        clk_charge(k->ticks, 3);
        if (int rc = clq_add_clique(env, k->table, k->shared->sizes[i], k->shared->literals[i], k->shared->sources[i],
                                    nullptr, k->ticks);
            rc != 0)
            return rc;
    }
    k->lower = mem_env_alloc_array<double>(env, std::max(n, 1));
    k->upper = mem_env_alloc_array<double>(env, std::max(n, 1));
    if (k->lower == nullptr || k->upper == nullptr) return ZLMERR_NO_MEMORY;
    // Private bounds let each worker fix literals without affecting the others; only the winner's
    // bounds reach the caller.
    std::memcpy(k->lower, k->shared_lower, sizeof(double) * static_cast<std::size_t>(n));
    std::memcpy(k->upper, k->shared_upper, sizeof(double) * static_cast<std::size_t>(n));
    clk_charge(k->ticks, 2 * static_cast<std::uint64_t>(n));
    return 0;
}

void worker_free(grow_task* k) {
    // A pointer equal to the shared one is borrowed and must not be freed. The winner's record was
    // zeroed when its contents moved, so the caller's new pool can no longer be reached through
    // it.
    if (k->table != k->shared) clq_free(k->env, &k->table);
    if (k->lower != k->shared_lower) mem_free_env(k->env, &k->lower);
    if (k->upper != k->shared_upper) mem_free_env(k->env, &k->upper);
}

void clique_grow_worker(thr_worker_ctx*, void* arg) {
    auto* k = static_cast<grow_task*>(arg);
    k->status = 0;
    if (k->team != nullptr) {
        k->status = worker_copy(k);
        // Called even when the copy failed: a worker that returned first would leave the count
        // above zero and the others waiting forever.
        start_barrier(k);
        if (k->status != 0) return;
    } else {
        k->table = k->shared;
        // Without a team the run works on the caller's own bounds, so the const of the shared
        // pointers, meant for copying workers, is taken off.
        k->lower = const_cast<double*>(k->shared_lower);
        k->upper = const_cast<double*>(k->shared_upper);
    }
    grow_scratch s(k->env);
    if (s.make(k->table) != 0) {
        k->status = ZLMERR_NO_MEMORY;
        return;
    }
    // Mode 0x20 gives 2, decreasing size. The three worker modes have none of these bits set, so
    // team workers all go by index and differ only in the mode that clq_extend_literals receives.
    order_cliques(k->table, (k->mode & 0xF0) >> 4, s.order, s.clique_keys, k->ticks);
    grow_pass g{k->env, k->table, k->lower, k->upper, k->mode, k->budget, 100, k->ticks, k->frame};
    k->status = grow_pass_run(g, s, [](std::int32_t) { return 0; });
    k->grown = g.grown > 0 ? 1 : 0;
}

}  // namespace

namespace {

int grow_presolve_run(zlmenv* env, clique_table* table, double* lower, double* upper, int* grown,
                      presolve_threads* team, int workers, double budget, std::int32_t sequential_mode) {
    *grown = 0;
    // Without occurrence lists there are no neighbours to grow towards.
    if (table == nullptr || table->parent != nullptr || table->count == 0 || table->occ_list[0] == nullptr) return 0;
    const std::int32_t n = table->columns;
    constexpr std::int32_t kWorkerModes[3] = {0, 0x102, 0x800};
    grow_task tasks[3]{};
    std::int32_t copying = 0;
    int chosen = -1;
    if (team != nullptr && workers > 1 && team->pool_threads > 0) {
        const std::int32_t k = pre_thread_task_begin(env, team, clique_grow_worker, tasks,
                                                     static_cast<std::int64_t>(sizeof(grow_task)),
                                                     std::min(workers, 3));
        // Set before the team starts, since start_barrier counts this down to release the workers.
        // It must equal the number of workers that run.
        copying = k;
        for (std::int32_t w = 0; w < k; ++w)
            tasks[w] = grow_task{env,   table, lower, upper, budget, team, &copying, kWorkerModes[w], w, 0, 0,
                                 nullptr, nullptr, nullptr, team->pool_monitors[w], &team->pool_limits[w]};
        bool ran = false;
        // A single task is not worth a private copy; it falls through to the run on the table
        // itself.
        if (k > 1) ran = thr_team_run_untimed(env, team->pool_tasks, k) == 0;
        if (ran) {
            // Parallel work costs as much as its slowest worker, so the caller's counter is raised
            // to the largest count and never lowered: with 500 here and workers at 700 and 900 it
            // becomes 900. Failed workers count too.
            std::uint64_t longest = clk_count(pre_counter(env));
            for (std::int32_t w = 0; w < k; ++w) {
                longest = std::max(longest, clk_count(tasks[w].ticks));
                if (tasks[w].status != 0) continue;
                // The strict comparison gives a tie to the lowest worker number, so the choice
                // does not depend on which worker finished first.
                if (chosen < 0 || tasks[w].table->literal_total < tasks[chosen].table->literal_total) chosen = w;
            }
            detclock* own = pre_counter(env);
            if (longest > clk_count(own)) own->count.store(longest, std::memory_order_relaxed);
        }
        if (chosen >= 0) {
            // The caller's record takes over the winner's contents whole,
            // its pool included; the winner's record is left empty.
            clique_table* win = tasks[chosen].table;
            // The old pool must go before the record is overwritten, because the assignment below
            // replaces the only pointer to it held here.
            if (table->arena != nullptr) mem_pool_destroy(env_allocator(env), &table->arena);
            *table = *win;
            std::memset(static_cast<void*>(win), 0, sizeof(clique_table));
            // The bounds must come from the same worker as the table, since its fixings and its
            // cliques were derived together.
            std::memcpy(lower, tasks[chosen].lower, sizeof(double) * static_cast<std::size_t>(n));
            std::memcpy(upper, tasks[chosen].upper, sizeof(double) * static_cast<std::size_t>(n));
            *grown = tasks[chosen].grown;
            clk_charge(pre_counter(env), 4 * static_cast<std::uint64_t>(n));
        }
        for (std::int32_t w = 0; w < k; ++w) worker_free(&tasks[w]);
        pre_thread_task_end(env, team);
        if (chosen >= 0) return 0;
    }
    // One run on the table itself.
    grow_task k{env, table, lower, upper, budget, nullptr, nullptr, sequential_mode, 0, 0, 0, nullptr, nullptr,
                nullptr, clk_current(env), nullptr};
    // Also reached when no worker succeeded; the workers wrote only to their copies, so the table
    // is still as it came. From here on changes go straight into the caller's data and stay there
    // if the run ends with an error.
    clique_grow_worker(nullptr, &k);
    *grown = k.grown;
    return k.status;
}

// The mode of the sequential run: the parameter's when set (-1 is 0).
std::int32_t sequential_mode(zlmenv* env, bool sparse) {
    // Any nonzero setting overrides the sparse choice: -1 forces mode 0 even for a sparse table,
    // other values are used as they stand, and only 0 lets sparse decide.
    const int setting = param_int(env, kParamGrowMode);
    if (setting == -1) return 0;
    if (setting != 0) return setting;
    return sparse ? kExtendSparseCliques : 0;
}

}  // namespace

int clique_grow_presolve_workers(zlmenv* env, clique_table* table, double* lower, double* upper, int* grown,
                                 presolve_threads* team, int workers, double budget) {
    // Passes false for sparse, so with the parameter at 0 the sequential run uses mode 0 whatever
    // the table looks like.
    return grow_presolve_run(env, table, lower, upper, grown, team, workers, budget, sequential_mode(env, false));
}

int clique_grow_presolve(zlmenv* env, clique_table* table, double* lower, double* upper, int* grown,
                         presolve_threads* team, double ratio, double budget) {
    *grown = 0;
    // One worker per four pool threads, so fewer than 8 threads never give a parallel run.
    const int usable = team != nullptr ? team->pool_threads / 4 : 0;
    int workers = 0;
    // Each worker holds a full copy of the table, and its mode is fixed, so memory emphasis or a
    // nonzero mode parameter rules workers out. With 20 threads usable is 5: a ratio of 0.5 gives
    // 2 workers and a ratio of 1.5 gives 3.
    if (param_int(env, ZLM_PARAM_MEMORYEMPHASIS) == 0 && usable > 1 && param_int(env, kParamGrowMode) == 0 &&
        table != nullptr && table->literal_total > 100000 && ratio > 0.2)
        workers = std::min(usable, ratio < 1.0 ? 2 : 3);
    const bool sparse = table != nullptr && ratio >= 1.0 && table->literal_total > 100000;
    return grow_presolve_run(env, table, lower, upper, grown, workers > 1 ? team : nullptr, workers, budget,
                             sequential_mode(env, sparse));
}

int clique_grow(zlmenv* env, zlmlp* problem, mip_solve_state* state, clk_timer* timer, double budget) {
    clique_table* t = state->root_cliques;
    if (t == nullptr || t->parent != nullptr || t->count == 0) return 0;
    // Only a timer that was stopped on entry is resumed here and stopped at the end; one the
    // caller has running keeps running.
    const bool resumed = timer != nullptr && !clk_timer_is_running(timer);
    if (resumed) clk_timer_resume(env, timer);
    grow_scratch s(env);
    // A failure does not return at once. Each later step tests status, so control still reaches
    // the end, where the timer is stopped.
    int status = s.make(t);
    const std::int32_t mode = param_int(env, kParamGrowMode) == -1 ? 0 : param_int(env, kParamGrowMode);
    detclock* ticks = clk_current(env);
    clk_timer progress{};
    clk_timer_init(&progress);
    clk_timer_start(env, &progress);
    std::uint64_t info_ticks = 0;
    const bool display = param_int(env, ZLM_PARAM_MIPDISPLAY) > 0;
    grow_pass g{env, t, state->global_lb, state->global_ub, mode, budget, 1, ticks, nullptr};
    const std::int32_t count = t->count;
    if (status == 0) {
        // The root reads different bits than presolve and knows only the two size orders: 0x2000
        // gives decreasing size, and other values give the index order.
        const int how = (mode & 0xF000) == 0x1000 ? 1 : (mode & 0xF000) == 0x2000 ? 2 : 0;
        order_cliques(t, how, s.order, s.clique_keys, ticks);
        status = cb_invoke_info(env, problem, state, nullptr, 0, 0, 0.0, ZLM_CALLBACK_MIP_PROBE, kPhaseGrowth,
                                &info_ticks, 1);
    }
    if (status == 0)
        status = grow_pass_run(g, s, [&](std::int32_t i) {
            // i is the position in the visiting order. Since skipped cliques do not get here, a
            // report is missed when the clique at a multiple of 1000 is skipped.
            if (i % 1000 != 0) return 0;
            const double share = static_cast<double>(i) / count;
            if (display && clk_timer_interval_due(env, &progress, kProgressInterval))
                chan_print(env, env->channel[kChanResults],
                           "Elapsed time = %.2f sec. (%.2f ticks) for %.0f%% of clique growth\n",
                           clk_timer_seconds(env, &progress), clk_timer_ticks(env, &progress), 100.0 * share);
            // A nonzero status from the callback ends the pass and is returned by clique_grow.
            return cb_invoke_info(env, problem, state, nullptr, 0, 0, share, ZLM_CALLBACK_MIP_PROBE, kPhaseGrowth,
                                  &info_ticks, 0);
        });
    if (status == 0 && g.grown > 0) {
        // Growth puts its fixings only into the bounds, so the table is reduced by them before
        // cliques are compared for containment.
        status = clq_reduce_by_bounds(env, t, state->global_lb, state->global_ub);
        // Gets what growth left of the budget. Stretching can make this negative, and then no
        // clique is examined unless a probing limit lifts the budget.
        if (status == 0) status = clq_remove_dominated(env, state, timer, budget - g.work);
    }
    if (status == 0)
        status = cb_invoke_info(env, problem, state, nullptr, 0, 0, 1.0, ZLM_CALLBACK_MIP_PROBE, kPhaseGrowth,
                                &info_ticks, 1);
    if (resumed) clk_timer_stop(env, timer);
    return status;
}


}  // namespace zelmo
