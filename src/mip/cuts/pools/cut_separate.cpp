// Separation from a cut pool: cuts waiting outside the LP (purged cuts,
// cuts kept for later nodes, user cuts and lazy constraints) that the
// current point violates move to a thread's pool, from where the exchange
// and the loaders bring them into the LP.
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/pools/cut_pool_internal.hpp"
#include "runtime/detclock.hpp"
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

}  // namespace zelmo
