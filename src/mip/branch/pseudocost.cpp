// The pseudo-cost table: per column and direction the mean objective rise
// per unit of change, learnt from child LPs, with a worker copy's
// observations since its last synchronisation derived from its baseline.
// The whole table is one block so that clones and refreshes are plain
// array copies.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "mip/branch/branch.hpp"
#include "mip/mip.hpp"
#include "mip/pool/pool.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/locks.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// A change of the column smaller than this teaches nothing.
constexpr double kMinMove = 1e-10;
// Objective changes from here up stand for an infinite or cut-off child.
constexpr double kNoLearn = 1e37;
// The divisor floor keeps a tiny movement from inflating a unit cost.
constexpr double kMinDivisor = 1e-5;
// Beyond this many observations a mean becomes a moving average.
constexpr std::int64_t kWeightCap = 1000;
// Under -2, a column trialled this recently counts as reliable.
constexpr std::int64_t kRecentTrialIterations = 200;

double moved_mean(double mean, std::int64_t count, double unit) {
    const double w = static_cast<double>(std::min(count, kWeightCap));
    return std::max(kPcMinMean, (w * mean + unit) / (w + 1.0));
}

bool trial_current(const search_controls* c, std::int32_t j) {
    return c != nullptr && c->trial_stamp != nullptr && c->trial_stamp[j] == c->node_stamp;
}

// The live set's arrays and globals in one view, so that the copies of the
// clone and the refresh, and the two directions of the merge, share code.
struct pc_side {
    double* mean;
    std::int64_t* count;
    double* global_mean;
    std::int64_t* global_count;
};

pc_side live(pseudocost_table* t, bool up) {
    return up ? pc_side{t->up_mean, t->up_count, &t->global_up_mean, &t->global_up_count}
              : pc_side{t->down_mean, t->down_count, &t->global_down_mean, &t->global_down_count};
}

pc_side base(pseudocost_table* t, bool up) {
    return up ? pc_side{t->base_up_mean, t->base_up_count, &t->base_global_up_mean, &t->base_global_up_count}
              : pc_side{t->base_down_mean, t->base_down_count, &t->base_global_down_mean,
                        &t->base_global_down_count};
}

void copy_side(pc_side to, pc_side from, std::int32_t n) {
    std::memcpy(to.mean, from.mean, sizeof(double) * static_cast<std::size_t>(n));
    std::memcpy(to.count, from.count, sizeof(std::int64_t) * static_cast<std::size_t>(n));
    *to.global_mean = *from.global_mean;
    *to.global_count = *from.global_count;
}

// Copies src's live set into dst's live set and baseline.
void copy_live(pseudocost_table* dst, pseudocost_table* src) {
    for (const bool up : {false, true}) {
        copy_side(live(dst, up), live(src, up), dst->ncols);
        copy_side(base(dst, up), live(src, up), dst->ncols);
    }
}

}  // namespace

int pc_table_create(zlmenv* env, pseudocost_table** out, const zlmlp* lp) {
    *out = nullptr;
    const std::int32_t n = lp != nullptr && lp->data != nullptr ? lp->data->ncols : 0;
    std::uint64_t bytes = 0;
    const auto cols = static_cast<std::uint64_t>(n);
    // The header, the lock and eight arrays of 8-byte entries, each carved
    // on its own 16-byte boundary.
    bool fits = mem_size_add1(&bytes, sizeof(pseudocost_table), 1) && mem_size_add1(&bytes, sizeof(thr_rwlock), 1);
    for (int k = 0; k < 8 && fits; ++k) fits = mem_size_add1(&bytes, 8, cols);
    if (!fits) return ZLMERR_NO_MEMORY;
    void* block = mem_env_alloc(env, bytes);
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    mem_carver carve{static_cast<char*>(block)};
    auto* t = static_cast<pseudocost_table*>(carve.take(sizeof(pseudocost_table), 1));
    std::memset(t, 0, sizeof(*t));
    t->lock = static_cast<thr_rwlock*>(carve.take(sizeof(thr_rwlock), 1));
    if (int rc = thr_rwlock_init(env, t->lock); rc != 0) {
        mem_free_env(env, &block);
        return rc;
    }
    t->ncols = n;
    double** means[4] = {&t->down_mean, &t->up_mean, &t->base_down_mean, &t->base_up_mean};
    for (double** m : means) {
        *m = static_cast<double*>(carve.take(sizeof(double), cols));
        std::fill(*m, *m + n, kPcMinMean);
    }
    std::int64_t** counts[4] = {&t->down_count, &t->up_count, &t->base_down_count, &t->base_up_count};
    for (std::int64_t** c : counts) {
        *c = static_cast<std::int64_t*>(carve.take(sizeof(std::int64_t), cols));
        std::fill(*c, *c + n, std::int64_t{0});
    }
    t->global_down_mean = t->global_up_mean = kPcMinMean;
    t->base_global_down_mean = t->base_global_up_mean = kPcMinMean;
    clk_charge_env(env, 4 * cols);
    *out = t;
    return 0;
}

void pc_table_free(zlmenv* env, pseudocost_table** table) {
    if (table == nullptr || *table == nullptr) return;
    thr_rwlock_destroy((*table)->lock);
    mem_free_env(env, table);
}

int pc_table_clone(zlmenv* env, pseudocost_table** out, const zlmlp* lp, pseudocost_table* src) {
    *out = nullptr;
    if (src == nullptr) return 0;
    pseudocost_table* t = nullptr;
    if (int rc = pc_table_create(env, &t, lp); rc != 0) return rc;
    // A copy made for a problem of another width takes what both share.
    const std::int32_t n = std::min(t->ncols, src->ncols);
    const std::int32_t keep = t->ncols;
    t->ncols = n;
    pool_lock_read(env, src->lock);
    copy_live(t, src);
    pool_unlock(src->lock);
    t->ncols = keep;
    clk_charge_env(env, 16 * static_cast<std::uint64_t>(keep));
    *out = t;
    return 0;
}

std::int32_t pc_table_columns(const pseudocost_table* table) { return table != nullptr ? table->ncols : 0; }

void pc_update(zlmenv* env, pseudocost_table* t, search_controls* controls, std::int32_t j, std::int64_t mark,
               int record, double obj_change, double frac_change, int infeasible, int synthetic) {
    if (infeasible != 0 && synthetic == 0) return;
    pool_lock_write(env, t->lock);
    double unit = -1.0;
    if (obj_change < kNoLearn && (frac_change <= -kMinMove || frac_change >= kMinMove)) {
        const bool up = frac_change > 0;
        pc_side s = live(t, up);
        unit = obj_change / std::max(kMinDivisor, up ? frac_change : -frac_change);
        s.mean[j] = moved_mean(s.mean[j], s.count[j], unit);
        // A synthetic observation is made up from the global mean itself:
        // it may not feed back into it, but it still counts.
        if (synthetic == 0) *s.global_mean = moved_mean(*s.global_mean, *s.global_count, unit);
        ++s.count[j];
        ++*s.global_count;
    }
    if (record != 0 && controls != nullptr && controls->trial_stamp != nullptr) {
        controls->trial_stamp[j] = controls->node_stamp;
        controls->trial_mark[j] = mark;
        // A down trial that moved nothing (-0.0) yielded no down cost; it
        // does not overwrite the up cost the same trial measured.
        (std::signbit(frac_change) ? controls->trial_down_cost : controls->trial_up_cost)[j] = unit;
    }
    pool_unlock(t->lock);
}

double pc_child_move(char kind, double x, bool binary, double widen, double given, double tol) {
    const bool up = kind == 'U' || kind == 'u';
    const double still = std::max(tol, kMinMove);
    double move = given;
    if (given < 0) {
        // A binary child sets the bound 0 or 1 whatever the value (an
        // indicator column at 1 moves by 1 down and by nothing up); another
        // integer child rounds the value, as the child's bound does.
        const double below = binary ? 0.0 : std::floor(x + kMinMove);
        move = up ? (binary ? 1.0 : below + 1) - x : x - below;
        // The measure of the relations a child repairs widens a move of the
        // column; alone it is no move of the column, and its scale is not
        // the column's.
        if (move <= still) return 0.0;
        if (widen >= 0) move += widen;
    }
    if (move < kMinMove) return 0.0;
    return up ? move : -move;
}

double pc_estimate_unlocked(const pseudocost_table* t, const search_controls* controls, std::int32_t j,
                            double change) {
    if (change == 0) return 0.0;
    if (change < 0) {
        double d = t->down_count[j] != 0 ? t->down_mean[j] : t->global_down_mean;
        if (trial_current(controls, j) && controls->trial_down_cost[j] >= kPcMinMean) d = controls->trial_down_cost[j];
        return -change * d;
    }
    double u = t->up_count[j] != 0 ? t->up_mean[j] : t->global_up_mean;
    if (trial_current(controls, j) && controls->trial_up_cost[j] >= kPcMinMean) u = controls->trial_up_cost[j];
    return change * u;
}

double pc_estimate(zlmenv* env, pseudocost_table* table, std::int32_t column, double change) {
    pool_lock_read(env, table->lock);
    const double e = pc_estimate_unlocked(table, nullptr, column, change);
    pool_unlock(table->lock);
    return e;
}

void pc_read_lock(zlmenv* env, pseudocost_table* table) {
    if (table != nullptr) pool_lock_read(env, table->lock);
}

void pc_unlock(pseudocost_table* table) {
    if (table != nullptr) pool_unlock(table->lock);
}

int pc_is_reliable(const pseudocost_table* t, const search_controls* controls, std::int64_t iterations,
                   std::int64_t dynamic_threshold, std::int32_t j) {
    const std::int64_t setting = controls != nullptr ? controls->s.p2117 : -1;
    std::int64_t threshold = setting == -1 ? 1 : setting == -2 ? dynamic_threshold : setting;
    if (setting == -2 && trial_current(controls, j) && iterations - controls->trial_mark[j] < kRecentTrialIterations)
        threshold = 0;
    return t->down_count[j] >= threshold && t->up_count[j] >= threshold ? 1 : 0;
}

// ---------------------------------------------------------------- synchronisation

void pc_table_to_delta(pseudocost_table* master, pseudocost_table* worker, detclock* ticks) {
    if (master == worker) return;
    const std::int32_t n = worker->ncols;
    for (const bool up : {false, true}) {
        pc_side s = live(worker, up), b = base(worker, up);
        if (*b.global_count < *s.global_count) {
            // Means become sums of the unit costs learnt since the baseline.
            for (std::int32_t j = 0; j < n; ++j) {
                s.mean[j] = static_cast<double>(s.count[j]) * s.mean[j] - static_cast<double>(b.count[j]) * b.mean[j];
                s.count[j] -= b.count[j];
            }
            *s.global_mean = static_cast<double>(*s.global_count) * *s.global_mean -
                             static_cast<double>(*b.global_count) * *b.global_mean;
            *s.global_count -= *b.global_count;
        } else {
            *s.global_count = 0;
        }
    }
    if (ticks != nullptr) clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
}

void pc_table_merge_delta(pseudocost_table* master, pseudocost_table* worker, detclock* ticks) {
    if (master == worker) return;
    const std::int32_t n = std::min(master->ncols, worker->ncols);
    for (const bool up : {false, true}) {
        pc_side m = live(master, up), w = live(worker, up);
        const std::int64_t a = *w.global_count;
        if (a <= 0) continue;
        for (std::int32_t j = 0; j < n; ++j) {
            if (w.count[j] <= 0) continue;
            const auto have = static_cast<double>(m.count[j]);
            m.mean[j] = std::max(kPcMinMean, (have * m.mean[j] + w.mean[j]) / (have + static_cast<double>(w.count[j])));
            m.count[j] += w.count[j];
        }
        const auto have = static_cast<double>(*m.global_count);
        *m.global_mean = std::max(kPcMinMean, (have * *m.global_mean + *w.global_mean) / (static_cast<double>(a) + have));
        *m.global_count += a;
    }
    if (ticks != nullptr) clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
}

void pc_table_refresh(pseudocost_table* master, pseudocost_table* worker, detclock* ticks) {
    if (master == worker) return;
    const std::int32_t keep = worker->ncols;
    worker->ncols = std::min(keep, master->ncols);
    copy_live(worker, master);
    worker->ncols = keep;
    if (ticks != nullptr) clk_charge(ticks, 4 * static_cast<std::uint64_t>(keep));
}

std::int64_t pc_down_count_of(const pseudocost_table* table, std::int32_t column) { return table->down_count[column]; }
std::int64_t pc_up_count_of(const pseudocost_table* table, std::int32_t column) { return table->up_count[column]; }
double pc_global_down_mean(const pseudocost_table* table) {
    return table != nullptr ? table->global_down_mean : kPcMinMean;
}
double pc_global_up_mean(const pseudocost_table* table) { return table != nullptr ? table->global_up_mean : kPcMinMean; }

}  // namespace zelmo
