// Separation from a cut pool: cuts waiting outside the LP (purged cuts,
// cuts kept for later nodes, user cuts and lazy constraints) that the
// current point violates move to a thread's pool, from where the exchange
// and the loaders bring them into the LP.
#include <algorithm>
#include <cmath>

#include "env/errors.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/pools/cut_pool_internal.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int cpool_separate(zlmenv* env, cut_pool* pool, const double* x, int max_cuts, std::int64_t max_nnz,
                   cut_pool* target, double threshold, int* count, std::int64_t* nnz, int* found) {
    int added = 0;
    std::int64_t added_nnz = 0;
    int hit = 0;
    int status = 0;
    int walked = 0;
    detclock* ticks = clk_current(env);
    if (pool != nullptr) {
        cpool_lock_read(env, pool);
        if (target != nullptr && target != pool) cpool_lock_write(env, target);
        for (int p = 0; p < pool->count; ++p) {
            if (added >= max_cuts || added_nnz >= max_nnz) break;
            ++walked;
            const cut_record* c = pool->items[p];
            if (c == nullptr || c->status < 0) continue;
            // Strictly beyond the threshold: a cut exactly at it is not taken.
            if (!(cut_violation(c, x, ticks) > threshold)) continue;
            hit = 1;
            if (target == nullptr) break;
            int dup = 0;
            int pos = -1;
            status = cpool_insert(env, target, c, &dup, &pos);
            if (status != 0) break;
            if (!dup && pos >= 0) {
                ++added;
                added_nnz += c->nnz;
            }
        }
        clk_charge(ticks, static_cast<std::uint64_t>(walked));
        if (target != nullptr && target != pool) cpool_unlock(target);
        cpool_unlock(pool);
    }
    if (count != nullptr) *count = added;
    if (nnz != nullptr) *nnz = added_nnz;
    if (found != nullptr) *found = hit;
    return status;
}

int cpool_all_satisfied(zlmenv* env, cut_pool* pool, const double* x, double tolerance) {
    if (pool == nullptr) return 1;
    detclock* ticks = clk_current(env);
    cpool_lock_read(env, pool);
    int ok = 1;
    int walked = 0;
    for (int p = 0; p < pool->count; ++p) {
        ++walked;
        const cut_record* c = pool->items[p];
        if (c == nullptr || c->status < 0) continue;
        if (cut_violation(c, x, ticks) > tolerance) {
            ok = 0;
            break;
        }
    }
    clk_charge(ticks, static_cast<std::uint64_t>(walked));
    cpool_unlock(pool);
    return ok;
}

// Node separation from the shared pool. The pool keeps every distinct cut
// the search published, also those that left the LP (purges drop rows whose
// kinds the purged-cut pool does not keep, and rows of other threads' passes
// that selection never loaded here); the strongest of them that the node
// point violates go to the thread's new-cut pool, and the exchange that
// follows appends to the shared list those not already in force, so the LP's
// cut rows stay the shared list's prefix.
//
// Only a pool this set owns is read: a sharing set's pool grows under other
// threads, and what a scan of it found would depend on their timing, which
// deterministic runs cannot allow. A private set has no pool to read.
int cpool_separate_node(zlmenv* env, cut_pool_set* set, int thread, const double* x, const double* incumbent,
                        const double* lower, double min_violation, double min_efficacy, double min_score,
                        double rel_efficacy, const double* upper, const double* reduced_costs, void* source,
                        int columns, int flags, std::int64_t candidate_limit, std::int64_t cut_limit,
                        std::int64_t scan_limit, std::int64_t nonzero_limit, int charge) {
    // The cuts are global rows over the node LP's columns, taken as stored:
    // the bounds and reduced costs tighten nothing here.
    (void)lower;
    (void)upper;
    (void)reduced_costs;
    if (set == nullptr || x == nullptr || cut_limit <= 0 || candidate_limit <= 0) return 0;
    cut_pool* pool = source != nullptr ? static_cast<cut_pool*>(source)
                                       : (set->parent == nullptr ? set->shared_pool : nullptr);
    cut_pool* target = cpool_thread_pool(set, thread);
    if (pool == nullptr || target == nullptr || target == pool || cpool_live_count(pool) <= 0) return 0;
    detclock* ticks = charge != 0 ? clk_current(env) : clk_dummy_counter();
    cpool_lock_read(env, pool);
    const int slots = pool->count;
    env_array<double> key(env, slots);
    env_array<int> order(env, slots);
    if (key.p == nullptr || order.p == nullptr) {
        cpool_unlock(pool);
        return ZLMERR_NO_MEMORY;
    }
    int n = 0;
    std::int64_t read = 0;
    int walked = 0;
    for (int p = 0; p < slots && read < scan_limit; ++p) {
        ++walked;
        const cut_record* c = pool->items[p];
        if (c == nullptr || c->status < 0 || c->nnz <= 0) continue;
        read += c->nnz;
        bool inside = true;
        double norm2 = 0.0;
        for (int k = 0; k < c->nnz; ++k) {
            inside = inside && c->ind[k] >= 0 && c->ind[k] < columns;
            norm2 += c->val[k] * c->val[k];
        }
        // A row over columns the node LP lacks belongs to another model
        // (a pool kept across a change of the problem): never applied.
        if (!inside || !(norm2 > 0.0)) continue;
        const double v = cut_violation(c, x, ticks);
        if (!(v > min_violation)) continue;
        const double efficacy = v / std::sqrt(norm2);
        if (!(efficacy > min_efficacy) || !(efficacy > min_score)) continue;
        // A global cut the best known point violates holds only under a
        // cutoff that point already meets, or does not hold at all: either
        // way it must not remove the incumbent's region from this node.
        if (incumbent != nullptr && (flags & kPoolSepKeepIncumbentViolated) == 0 &&
            cut_violation(c, incumbent, ticks) > 1e-6 * (1.0 + std::fabs(c->rhs)))
            continue;
        key[n] = efficacy;
        order[n] = p;
        ++n;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(walked) + static_cast<std::uint64_t>(read));
    int status = 0;
    if (n > 0) {
        // Equal efficacies keep pool order: the sort is a fixed function of
        // its input, so the taken set repeats run after run.
        sort_dbl_desc_int(n, key.p, order.p, ticks);
        const double best = key[0];
        const std::int64_t consider = std::min<std::int64_t>(n, candidate_limit);
        std::int64_t taken = 0, taken_nnz = 0;
        cpool_lock_write(env, target);
        for (std::int64_t k = 0; k < consider && taken < cut_limit && taken_nnz < nonzero_limit; ++k) {
            if (key[k] < rel_efficacy * best) break;
            const cut_record* c = pool->items[order[k]];
            int dup = 0, pos = -1;
            status = cpool_insert(env, target, c, &dup, &pos);
            if (status != 0) break;
            if (!dup && pos >= 0) {
                ++taken;
                taken_nnz += c->nnz;
            }
        }
        cpool_unlock(target);
    }
    cpool_unlock(pool);
    return status;
}

}  // namespace zelmo
