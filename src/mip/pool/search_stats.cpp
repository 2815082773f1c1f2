// The statistics of one branch-and-cut run: root passes, node counts, the
// decayed node balance and change trend, incumbents and the stall test.
// Worker copies are merged into the master by deltas since their last
// merge, so a merge at every synchronisation counts each change once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Keeps one record per search pass, held in a list owned by the problem, while the solve state
// only borrows a pointer to the current one. A pass starts by appending a zeroed record and
// publishing it; the recording calls then update it under its write lock, taken for one scope by
// the guard below. Workers record into clones, whose base fields remember what the master already
// knows, and the merge folds the difference in and hands the joint figures back. Readers take the
// read lock and return fixed defaults while there is nothing to report. The stall test is a reader
// that also writes, since it compares each call with the one before.
prog_lock::prog_lock(zlmenv* env, thr_rwlock* lock, bool write) : lock_(lock) {
    if (write)
        pool_lock_write(env, lock);
    else
        pool_lock_read(env, lock);
}

// One unlock serves both the read and the write mode, and running it from the destructor releases
// the lock on early returns as well.
prog_lock::~prog_lock() { pool_unlock(lock_); }

namespace {

// With this decay an update moves an average by 1/512 of its distance to the new value, so several
// hundred nodes are needed to turn it.
constexpr double kDefaultDecay = 0.998046875;  // 1 - 2^-9
// A decay of exactly 1 would freeze the averages; at the cap a new value still carries a weight of
// 0.0001.
constexpr double kDecayCap = 0.9999;

// Expects a lock that is already initialised. kProgNone marks a value not yet set, and the signs
// matter to the merge: a first bound starts at +kProgNone and loses to a smaller one, a node bound
// starts at -kProgNone and loses to a larger one.
void stats_init(mip_search_stats* s, std::int32_t columns, std::int32_t rows) {
    // The memset wipes the whole record, lock included, so the lock is set aside here and put back
    // afterwards.
    thr_rwlock lock = s->lock;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->lock = lock;
    s->columns = columns;
    s->rows = rows;
    s->first_bound = kProgNone;
    s->root_bound = kProgNone;
    s->root_lp_first = kProgNone;
    s->root_lp_last = kProgNone;
    s->node_bound = -kProgNone;
    s->incumbent_value = kProgNone;
    s->stall_cutoff_prev = kProgNone;
    s->stall_bound_prev = -kProgNone;
    s->stall_serial_prev = -1;
    s->node_balance_decay = kDefaultDecay;
    s->change_trend_decay = kDefaultDecay;
}

// A record with its lock, or NULL with the status.
mip_search_stats* stats_alloc(zlmenv* env, int* status) {
    auto* s = static_cast<mip_search_stats*>(mem_env_calloc(env, 1, sizeof(mip_search_stats)));
    if (s == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    *status = thr_rwlock_init(env, &s->lock);
    // Callers test the pointer and read the status only when it is null, so this relies on the
    // free clearing s through its address.
    if (*status != 0) mem_free_env(env, &s);
    return s;
}

// Room for one more record: capacity (count + 1) / 8 * 8 + 8.
int list_reserve(zlmenv* env, mip_search_stats_list* list) {
    if (list->capacity >= list->count + 1) return 0;
    // The division is an integer one, so capacities are multiples of eight: an empty list asks for
    // 1 / 8 * 8 + 8 = 8 slots, and a full list of eight asks for 9 / 8 * 8 + 8 = 16.
    const std::int64_t want = static_cast<std::int64_t>(list->count + 1) / 8 * 8 + 8;
    if (want > INT32_MAX) return ZLMERR_NO_MEMORY;
    const std::uint64_t bytes = static_cast<std::uint64_t>(want) * sizeof(mip_search_stats*);
    void* p = list->runs != nullptr ? mem_env_realloc(env, list->runs, bytes) : mem_env_alloc(env, bytes);
    if (p == nullptr) return ZLMERR_NO_MEMORY;
    // The list is changed only once the memory is there, so a failed request leaves its count and
    // capacity as they were.
    list->runs = static_cast<mip_search_stats**>(p);
    list->capacity = static_cast<std::int32_t>(want);
    return 0;
}

// The caller holds the write lock. Root passes and finished nodes both report here and whichever
// comes first wins, so a search without a root pass still gets a first bound.
void first_bound_once(mip_search_stats* s, std::int64_t iterations, double bound) {
    if (s->first_bound == kProgNone) {
        s->first_bound = bound;
        s->first_bound_iterations = iterations;
    }
}

// Drops only the borrowed pointer of the problem's solve state; the record itself is freed by its
// owner.
void clear_current(zlmlp* lp) {
    if (lp_is_valid(lp) && lp->mip != nullptr && lp->mip->solve_state != nullptr)
        lp->mip->solve_state->stats = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- records and list

int mipprog_stats_list_create(zlmenv* env, mip_search_stats_list** list, std::int32_t capacity) {
    if (list == nullptr) return ZLMERR_NULL_POINTER;
    *list = nullptr;
    if (capacity < 0) return ZLMERR_NO_MEMORY;
    auto* l = static_cast<mip_search_stats_list*>(mem_env_calloc(env, 1, sizeof(mip_search_stats_list)));
    if (l == nullptr) return ZLMERR_NO_MEMORY;
    // A capacity of zero leaves the array null, and list_reserve then allocates it on the first
    // append.
    if (capacity > 0) {
        l->runs = static_cast<mip_search_stats**>(mem_env_calloc(env, capacity, sizeof(mip_search_stats*)));
        if (l->runs == nullptr) {
            // The list header would otherwise leak, since the caller's pointer is still null at
            // this point.
            mem_free_env(env, &l);
            return ZLMERR_NO_MEMORY;
        }
    }
    l->capacity = capacity;
    *list = l;
    return 0;
}

// Appends a fresh record to the problem's list, creating the list on first use. The list owns the
// record; state may be null, and then the record is only listed.
int mipprog_stats_new_run(zlmenv* env, zlmlp* problem, mip_solve_state* state, std::int32_t columns,
                          std::int32_t rows) {
    if (!lp_is_valid(problem)) return ZLMERR_NULL_POINTER;
    if (problem->search_stats == nullptr) {
        if (int rc = mipprog_stats_list_create(env, &problem->search_stats, 0); rc != 0) return rc;
    }
    mip_search_stats_list* list = problem->search_stats;
    // The slot is secured before the record is made, so the append at the end cannot fail and
    // leave a record that the state points to but no list owns.
    if (int rc = list_reserve(env, list); rc != 0) return rc;
    int status = 0;
    mip_search_stats* s = stats_alloc(env, &status);
    if (s == nullptr) {
        // After a failure the state must not go on recording into the record of the pass before.
        if (state != nullptr) state->stats = nullptr;
        return status;
    }
    stats_init(s, columns, rows);
    // Published under the state's write lock: a look from another thread
    // counts the open nodes through it under the read lock.
    if (state != nullptr) {
        bc_state_lock(env, state, 1);
        state->stats = s;
        bc_state_unlock(state);
    }
    list->runs[list->count++] = s;
    return 0;
}

int mipprog_merge_prev(zlmenv* env, zlmlp* orig_lp, mip_solve_state* state, std::int32_t columns,
                       std::int32_t rows) {
    // A state that already has a record keeps it, so a repeated call neither appends a second run
    // nor carries the counts over twice.
    if (state == nullptr || state->stats != nullptr) return 0;
    if (!lp_is_valid(orig_lp)) return ZLMERR_NULL_POINTER;
    // The runs of one search sequence live with the user's problem, which
    // outlives every reduced problem a restart frees; the caller frees the
    // runs of an earlier optimization when a new sequence begins.
    const mip_search_stats_list* list = orig_lp->search_stats;
    // Has to be read before the new run is appended, or the last entry would be the new record
    // itself. The pointer is to the record and not to its slot, so it stays valid when the array
    // is moved to grow.
    mip_search_stats* prev = list != nullptr && list->count > 0 ? list->runs[list->count - 1] : nullptr;
    if (int rc = mipprog_stats_new_run(env, orig_lp, state, columns, rows); rc != 0) return rc;
    if (prev == nullptr) return 0;
    // What counts the whole search rather than one pass goes on from the
    // pass before: the incumbents found and the updates. The bases stay at
    // zero, so a worker's later merge adds only its own changes. The pass's
    // node figures, averages, bounds and stall test start afresh: they
    // describe a different problem.
    mip_search_stats* s = state->stats;
    // The earlier record is only read, so the shared mode is enough.
    prog_lock from(env, &prev->lock, false);
    s->incumbents_found = prev->incumbents_found;
    s->incumbent_updates = prev->incumbent_updates;
    s->max_open_nodes = prev->max_open_nodes;
    return 0;
}

// Tells a missing list (-1) from one that exists but holds no run (0).
std::int32_t mipprog_stats_list_count(const mip_search_stats_list* list) {
    return list != nullptr ? list->count : -1;
}

void mipprog_stats_list_free(zlmenv* env, zlmlp* problem) {
    if (!lp_is_valid(problem) || problem->search_stats == nullptr) return;
    // The solve states of this problem and of its reduced problem may both point at a record in
    // the list, so both pointers are cleared before the records go.
    clear_current(problem);
    if (problem->presolve != nullptr) clear_current(problem->presolve->reduced_lp);
    mip_search_stats_list* list = problem->search_stats;
    for (std::int32_t i = 0; i < list->count; ++i) mipprog_stats_free(env, &list->runs[i]);
    mem_free_env(env, &list->runs);
    mem_free_env(env, &problem->search_stats);
}

// Makes a worker's private copy with a lock of its own, which the caller releases through
// mipprog_stats_free. A null source is no error: it gives a null copy and status 0.
int mipprog_stats_clone(zlmenv* env, mip_search_stats* source, mip_search_stats** copy) {
    if (copy == nullptr) return ZLMERR_NULL_POINTER;
    *copy = nullptr;
    if (source == nullptr) return 0;
    int status = 0;
    mip_search_stats* s = stats_alloc(env, &status);
    if (s == nullptr) return status;
    // The structure copy that follows overwrites the lock just initialised with the source's, so
    // the new one is saved and restored.
    const thr_rwlock lock = s->lock;
    *s = *source;
    s->lock = lock;
    // Starting the bases at the current counts makes the first merge add only what the copy
    // records itself: copied at 40 root passes and merged at 43, it contributes 3.
    s->open_nodes_base = source->open_nodes;
    s->root_passes_base = source->root_passes;
    s->root_cuts_base = source->root_cuts;
    s->incumbent_updates_base = source->incumbent_updates;
    s->incumbents_found_base = source->incumbents_found;
    *copy = s;
    return 0;
}

// The lock is torn down while its memory still exists. A null record is accepted, so a caller may
// free without testing first.
void mipprog_stats_free(zlmenv* env, mip_search_stats** record) {
    if (record == nullptr || *record == nullptr) return;
    thr_rwlock_destroy(&(*record)->lock);
    mem_free_env(env, record);
}

// Takes neither record's lock, so the caller has to keep both still for the duration. Merging a
// record into itself is a no-op, as the deltas would corrupt it. Size, timing, root LP and stall
// fields are not exchanged.
void mipprog_stats_merge(mip_search_stats* m, mip_search_stats* w, std::int32_t threads) {
    if (m == nullptr || w == nullptr || m == w) return;
    // From here until the copy back at the end, these four worker fields hold deltas and not
    // totals. With a base of 10, a worker at 13 and a master at 15, the delta is 3 and both end at
    // 18.
    w->root_passes -= w->root_passes_base;
    w->root_cuts -= w->root_cuts_base;
    w->incumbent_updates -= w->incumbent_updates_base;
    w->incumbents_found -= w->incumbents_found_base;

    // The worker's change of an average since its last merge reaches the
    // master divided by the thread count: every worker moves the shared
    // figure by its own share.
    m->node_balance_weight = threads;
    m->change_trend_weight = threads;
    // With 4 threads, a master at 0.5 and a worker that moved from 0.5 to 0.7, the sum is 0.5 * 4
    // + 0.2 = 2.2, and the division further down gives 0.55.
    m->node_balance_sum = m->node_balance * threads + w->node_balance - w->node_balance_base;
    m->change_trend_sum = m->change_trend * threads + w->change_trend - w->change_trend_base;

    // This delta can be negative, when the worker removed more nodes than it added since the last
    // merge.
    m->open_nodes += w->open_nodes - w->open_nodes_base;
    m->root_passes += w->root_passes;
    m->root_cuts += w->root_cuts;
    m->incumbent_updates += w->incumbent_updates;
    m->incumbents_found += w->incumbents_found;

    // The node count and the iteration marks are reported as absolute figures, not as increments,
    // so the larger one is taken; adding them would count the same work twice.
    m->nodes_done = std::max(m->nodes_done, w->nodes_done);
    m->fixed_mark = std::max(m->fixed_mark, w->fixed_mark);
    m->root_iterations = std::max(m->root_iterations, w->root_iterations);
    m->root_bound = std::max(m->root_bound, w->root_bound);
    m->last_iterations = std::max(m->last_iterations, w->last_iterations);
    m->max_open_nodes = std::max(m->max_open_nodes, w->max_open_nodes);
    // The smaller objective is the better one here, and a side without an incumbent holds
    // kProgNone and gives way to a real value.
    m->incumbent_value = std::min(m->incumbent_value, w->incumbent_value);
    // A worker sees only its own tree when it finishes a node; the nodes
    // dealt to the master tree for the other workers count here, where the
    // whole search's open count is known.
    m->had_open_nodes = (m->had_open_nodes != 0 || w->had_open_nodes != 0 || m->open_nodes > 0) ? 1 : 0;

    // The iteration count travels with the bound it belongs to, so the pair always comes from the
    // same record.
    if (w->first_bound < m->first_bound) {
        m->first_bound = w->first_bound;
        m->first_bound_iterations = w->first_bound_iterations;
    }
    // On equal bounds the worker wins, which refreshes the open node count stored with the bound.
    if (w->node_bound >= m->node_bound) {
        m->node_bound = w->node_bound;
        m->node_bound_open = w->node_bound_open;
    }
    // A thread count of zero or less skips the division and leaves the master's average as it was.
    if (m->node_balance_weight > 0) {
        m->node_balance = m->node_balance_sum / m->node_balance_weight;
        m->node_balance_sum = 0;
        m->node_balance_weight = 0;
    }
    if (m->change_trend_weight > 0) {
        m->change_trend = m->change_trend_sum / m->change_trend_weight;
        m->change_trend_sum = 0;
        m->change_trend_weight = 0;
    }

    // The worker takes over the joint figures, and its bases are set to the same values. A second
    // merge with no work in between therefore has only zero deltas to add.
    w->root_passes = m->root_passes;
    w->nodes_done = m->nodes_done;
    w->open_nodes = m->open_nodes;
    w->open_nodes_base = m->open_nodes;
    w->fixed_mark = m->fixed_mark;
    w->first_bound = m->first_bound;
    w->root_bound = m->root_bound;
    w->root_iterations = m->root_iterations;
    w->first_bound_iterations = m->first_bound_iterations;
    w->root_cuts = m->root_cuts;
    w->had_open_nodes = m->had_open_nodes;
    w->last_iterations = m->last_iterations;
    w->node_bound = m->node_bound;
    w->incumbent_value = m->incumbent_value;
    w->node_bound_open = m->node_bound_open;
    w->max_open_nodes = m->max_open_nodes;
    w->incumbent_updates = m->incumbent_updates;
    w->node_balance = m->node_balance;
    w->node_balance_base = m->node_balance;
    w->node_balance_decay = m->node_balance_decay;
    w->change_trend = m->change_trend;
    w->change_trend_base = m->change_trend;
    w->change_trend_decay = m->change_trend_decay;
    w->incumbents_found = m->incumbents_found;
    w->root_passes_base = m->root_passes;
    w->root_cuts_base = m->root_cuts;
    w->incumbent_updates_base = m->incumbent_updates;
    w->incumbents_found_base = m->incumbents_found;
}

// Condenses all runs into one report; any output pointer may be null. It takes no locks, so the
// runs should no longer be changing. Without a list every figure is 0.
void mipprog_stats_summary(const mip_search_stats_list* list, double* root_bound, double* first_bound,
                           double* cut_seconds, double* root_lp_seconds, double* cut_ticks, double* root_lp_ticks,
                           std::int64_t* root_iterations, std::int64_t* first_bound_iterations,
                           std::int32_t* restarts, std::int64_t* root_passes, std::int32_t* columns,
                           std::int32_t* rows) {
    double rb = 0, fb = 0, cs = 0, rs = 0, ct = 0, rt = 0;
    std::int64_t ri = 0, fi = 0, passes = 0;
    std::int32_t rst = 0, nc = 0, nr = 0;
    if (list != nullptr) {
        // The first run is not a restart: three runs mean two restarts.
        rst = list->count - 1;
        for (std::int32_t i = 0; i < list->count; ++i) {
            const mip_search_stats* s = list->runs[i];
            // The root loop's own LP figures when it recorded them, else
            // the first bound the search reported.
            const bool root_lps = s != nullptr && s->root_lp_first != kProgNone;
            if (s == nullptr || (!root_lps && s->first_bound == kProgNone)) continue;  // no bound: a run that did nothing
            // The first bound, the size and the root LP time describe the problem before any
            // restart, so only the first run supplies them. If that run was skipped for having no
            // bound they stay 0.
            if (i == 0) {
                fb = root_lps ? s->root_lp_first : s->first_bound;
                fi = root_lps ? s->root_lp_first_iterations : s->first_bound_iterations;
                nc = s->columns;
                nr = s->rows;
                rs = s->root_lp_seconds;
                rt = s->root_lp_ticks;
            }
            // Passes and cut loop times add up over the runs, unlike the root LP time, which is
            // the first run's alone.
            passes += root_lps ? s->root_lp_count : s->root_passes;
            cs += s->cut_loop_seconds;
            ct += s->cut_loop_ticks;
            // Only a run that left open nodes sets the final root bound, and later ones overwrite
            // earlier ones. If run 2 had a tree and run 3 had none, run 2's bound is reported; if
            // no run had one, it stays 0.
            if (s->had_open_nodes != 0) {
                rb = root_lps ? s->root_lp_last : s->root_bound;
                ri = root_lps ? s->root_lp_last_iterations : s->root_iterations;
            }
        }
    }
    if (root_bound) *root_bound = rb;
    if (first_bound) *first_bound = fb;
    if (cut_seconds) *cut_seconds = cs;
    if (root_lp_seconds) *root_lp_seconds = rs;
    if (cut_ticks) *cut_ticks = ct;
    if (root_lp_ticks) *root_lp_ticks = rt;
    if (root_iterations) *root_iterations = ri;
    if (first_bound_iterations) *first_bound_iterations = fi;
    if (restarts) *restarts = rst;
    if (root_passes) *root_passes = passes;
    if (columns) *columns = nc;
    if (rows) *rows = nr;
}

// ---------------------------------------------------------------- recording

void mipprog_root_pass(zlmenv* env, mip_search_stats* s, std::int64_t iterations, std::int32_t cuts,
                       double bound) {
    if (s == nullptr) return;
    prog_lock hold(env, &s->lock, true);
    // Passes and cuts accumulate, while the bound and the iteration count are those of the latest
    // pass.
    s->root_passes += 1;
    first_bound_once(s, iterations, bound);
    s->root_bound = bound;
    s->root_iterations = iterations;
    s->root_cuts += cuts;
    s->last_iterations = iterations;
}

// Corrects the root bound without counting a pass or touching the first bound.
void mipprog_root_bound(zlmenv* env, mip_search_stats* s, double bound) {
    if (s == nullptr) return;
    prog_lock hold(env, &s->lock, true);
    s->root_bound = bound;
}

void mipprog_root_lp(zlmenv* env, mip_search_stats* s, std::int64_t iterations, double bound) {
    if (s == nullptr) return;
    prog_lock hold(env, &s->lock, true);
    // The first solve is kept for good and the last one is replaced each time. Once the first is
    // set, the summary prefers these figures to those of the root passes.
    if (s->root_lp_first == kProgNone) {
        s->root_lp_first = bound;
        s->root_lp_first_iterations = iterations;
    }
    s->root_lp_last = bound;
    s->root_lp_last_iterations = iterations;
    s->root_lp_count += 1;
}

// The node count, open count and iterations are the caller's running totals and replace the stored
// ones; the bound also replaces the old one, even if it is weaker.
void mipprog_node_done(zlmenv* env, mip_search_stats* s, std::int64_t iterations, std::int64_t nodes_done,
                       std::int64_t open_nodes, double change, double bound) {
    if (s == nullptr) return;
    prog_lock hold(env, &s->lock, true);
    s->nodes_done = nodes_done;
    first_bound_once(s, iterations, bound);
    // The flag is never taken back within a run, so it still tells that there was a tree after the
    // last node is closed.
    if (open_nodes > 0) s->had_open_nodes = 1;
    s->max_open_nodes = std::max(s->max_open_nodes, open_nodes);
    s->last_iterations = iterations;
    s->node_bound = bound;
    s->node_bound_open = open_nodes;
    // A change of kStatsNoChange or more means there is nothing to average. Otherwise the trend
    // moves by 1 - d of the way: from 0, a change of 0.512 at the default decay gives 0.512 / 512
    // = 0.001.
    if (change < kStatsNoChange) {
        const double d = s->change_trend_decay;
        s->change_trend = s->change_trend * d + (1 - d) * change;
    }
}

void mipprog_incumbent_found(zlmenv* env, mip_search_stats* s, std::int64_t iterations, double objective) {
    if (s == nullptr) return;
    prog_lock hold(env, &s->lock, true);
    // Stored without comparing it to the old value, so the caller reports only objectives that are
    // to become the incumbent.
    s->incumbent_value = objective;
    s->incumbent_updates += 1;
    s->last_iterations = iterations;
    s->incumbents_found += 1;
}

// Kind 0 is the root LP and kind 1 the cut loop; other kinds are ignored. The times replace the
// earlier ones, so the caller passes totals and not increments. No lock is taken here.
void mipprog_root_time(mip_search_stats* s, int kind, double seconds, double ticks) {
    if (s == nullptr) return;
    if (kind == 0) {
        s->root_lp_seconds = seconds;
        s->root_lp_ticks = ticks;
    } else if (kind == 1) {
        s->cut_loop_seconds = seconds;
        s->cut_loop_ticks = ticks;
    }
}

// The node pointer serves only as a null test and is not followed.
void mipprog_node_added(zlmenv* env, mip_search_stats* s, const void* node, int kind) {
    if (s == nullptr || node == nullptr) return;
    prog_lock hold(env, &s->lock, true);
    s->open_nodes += 1;
    // An added node pulls the balance towards +1 and a removed one towards -1, so it stays between
    // them. With a decay of 0.75, an addition takes 0 to 0.25 and a removal then gives 0.1875 -
    // 0.25 = -0.0625. Quiet nodes change the open count alone.
    if (kind != kStatsNodeQuiet) {
        const double d = s->node_balance_decay;
        s->node_balance = s->node_balance * d + 1 - d;
    }
}

void mipprog_node_removed(zlmenv* env, mip_search_stats* s, const void* node, int kind) {
    if (s == nullptr || node == nullptr) return;
    prog_lock hold(env, &s->lock, true);
    s->open_nodes -= 1;
    if (kind != kStatsNodeQuiet && kind != kStatsNodeRemovedQuiet) {
        const double d = s->node_balance_decay;
        s->node_balance = s->node_balance * d - 1 + d;
    }
}

// Removes nodes in bulk and leaves the balance alone, so dropping many at once does not look like
// a shrinking tree to the stall test.
void mipprog_nodes_removed(zlmenv* env, mip_search_stats* s, std::int64_t count) {
    if (s == nullptr) return;
    prog_lock hold(env, &s->lock, true);
    s->open_nodes -= count;
}

// Both averages forget a fifth of their weight over about n/5 updates:
// d = 0.2^(5/n), capped so that they always keep moving.
void mipprog_set_window(zlmenv* env, mip_search_stats* s, std::int64_t n) {
    if (s == nullptr) return;
    // For n = 100 the decay is 0.2^0.05, about 0.923, and after 20 updates the old value weighs
    // 0.2. The cap takes over from n of roughly 80000, and n of zero or less gets it directly,
    // which also avoids the division by zero.
    const double d = n <= 0 ? kDecayCap : std::min(kDecayCap, std::pow(0.2, 1.0 / (0.2 * static_cast<double>(n))));
    prog_lock hold(env, &s->lock, true);
    s->node_balance_decay = d;
    s->change_trend_decay = d;
}

void mipprog_set_fixed_mark(zlmenv* env, mip_search_stats* s, std::int64_t value) {
    if (s == nullptr) return;
    prog_lock hold(env, &s->lock, true);
    s->fixed_mark = value;
}

// ---------------------------------------------------------------- reading

namespace {

// Averages over fewer than five nodes say nothing yet.
double average_after_five(zlmenv* env, mip_search_stats* s, double mip_search_stats::*field) {
    // A missing record and too few nodes give the same answer, kProgNone, so callers have to test
    // for it before they use the average as a number.
    if (s == nullptr) return kProgNone;
    prog_lock hold(env, &s->lock, false);
    return s->nodes_done >= 5 ? s->*field : kProgNone;
}

}  // namespace

double mipprog_node_balance(zlmenv* env, mip_search_stats* s) {
    return average_after_five(env, s, &mip_search_stats::node_balance);
}

double mipprog_change_trend(zlmenv* env, mip_search_stats* s) {
    return average_after_five(env, s, &mip_search_stats::change_trend);
}

void mipprog_read_root(zlmenv* env, mip_search_stats* s, std::int64_t* passes, std::int32_t* cuts,
                       std::int64_t* iterations, double* first_bound, double* root_bound) {
    std::int64_t p = 0, it = 0;
    std::int32_t c = 0;
    double fb = kProgNone, rb = kProgNone;
    if (s != nullptr) {
        prog_lock hold(env, &s->lock, false);
        // The first bound decides for the whole set: until one is recorded the counts read 0 and
        // both bounds kProgNone, even if a root bound was stored on its own. Reading under one
        // lock keeps the figures consistent with each other.
        if (s->first_bound != kProgNone) {
            p = s->root_passes;
            c = s->root_cuts;
            it = s->root_iterations;
            fb = s->first_bound;
            rb = s->root_bound;
        }
    }
    if (passes) *passes = p;
    if (cuts) *cuts = c;
    if (iterations) *iterations = it;
    if (first_bound) *first_bound = fb;
    if (root_bound) *root_bound = rb;
}

void mipprog_read_nodes(zlmenv* env, mip_search_stats* s, std::int64_t* iterations, std::int64_t* nodes_done,
                        std::int64_t* open_at_bound, std::int64_t* max_open, std::int32_t* incumbents,
                        double* node_bound, double* incumbent_value) {
    std::int64_t it = 0, nd = 0, ob = 0, mo = 0;
    std::int32_t inc = 0;
    double nb = 0, iv = 0;
    if (s != nullptr) {
        prog_lock hold(env, &s->lock, false);
        // Before the first finished node all outputs are 0, the bound and the incumbent value
        // included, and not kProgNone as in mipprog_read_root. Callers tell the cases apart by the
        // node count.
        if (s->nodes_done > 0) {
            it = s->last_iterations;
            nd = s->nodes_done;
            ob = s->node_bound_open;
            mo = s->max_open_nodes;
            inc = s->incumbent_updates;
            nb = s->node_bound;
            iv = s->incumbent_value;
        }
    }
    if (iterations) *iterations = it;
    if (nodes_done) *nodes_done = nd;
    if (open_at_bound) *open_at_bound = ob;
    if (max_open) *max_open = mo;
    if (incumbents) *incumbents = inc;
    if (node_bound) *node_bound = nb;
    if (incumbent_value) *incumbent_value = iv;
}

// Returns -1 without a record, so that 0 can mean that a search found no incumbent yet.
std::int32_t mipprog_incumbents_found(zlmenv* env, mip_search_stats* s) {
    if (s == nullptr) return -1;
    prog_lock hold(env, &s->lock, false);
    return s->incumbents_found;
}

std::int64_t mipprog_open_nodes(zlmenv* env, mip_search_stats* s) {
    if (s == nullptr) return 0;
    prog_lock hold(env, &s->lock, false);
    return s->open_nodes;
}

std::int64_t mipprog_fixed_mark(zlmenv* env, mip_search_stats* s) {
    if (s == nullptr) return 0;
    prog_lock hold(env, &s->lock, false);
    return s->fixed_mark;
}

std::int64_t mipprog_checkpoint_ref(zlmenv* env, mip_search_stats* s) { return mipprog_fixed_mark(env, s); }

double mipstats_node_cut_ratio(zlmenv* env, mip_search_stats* s) { return mipprog_node_balance(env, s); }

double mipstats_node_cut_trend(zlmenv* env, mip_search_stats* s) { return mipprog_change_trend(env, s); }

int mipstats_restart_pays(zlmenv* env, mip_search_stats* s, std::int64_t fixed, std::int64_t serial, double bound,
                          double cutoff) {
    // The stall test's count is an int: a larger fixed count only means
    // "more than before", which the cap keeps.
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(fixed, INT32_MAX));
    // Called even when nothing is fixed, because the test also stores its inputs for the next
    // comparison. Each call counts as one test, so asking twice in a row changes the later answer.
    const int stalled = mipprog_stalled(env, s, count, serial, bound, cutoff);
    // With no column fixed a repeated presolve has nothing to take away: the
    // next pass would only repeat the root (10teams, pk1 and stein45 lost
    // their lead that way), so a stall alone does not make a restart pay.
    return stalled != 0 && fixed > 0 ? 1 : 0;
}

void mipprog_stats_bounds(zlmenv* env, mip_search_stats* s, double* root_bound, double* best_bound) {
    double r = kProgNone, b = kProgNone;
    if (s != nullptr) {
        prog_lock hold(env, &s->lock, false);
        r = s->root_bound;
        // Until a node is done the stored node bound is still its start value -kProgNone; the
        // caller gets +kProgNone instead, the usual mark for no value.
        if (s->nodes_done > 0) b = s->node_bound;
    }
    if (root_bound) *root_bound = r;
    if (best_bound) *best_bound = b;
}

double mipprog_stats_incumbent(zlmenv* env, mip_search_stats* s) {
    if (s == nullptr) return kProgNone;
    prog_lock hold(env, &s->lock, false);
    return s->incumbent_value;
}

// A stall is a growing tree whose bound closes less than a fifth of the gap
// between tests while neither the incumbent nor the caller's count moves,
// once the bound has left its first value and the gap is still above the
// tolerances.
int mipprog_stalled(zlmenv* env, mip_search_stats* s, std::int32_t count, std::int64_t serial, double bound,
                    double cutoff) {
    if (s == nullptr) return 0;
    const double epagap = param_dbl(env, ZLM_PARAM_EPAGAP);
    const double epgap = param_dbl(env, ZLM_PARAM_EPGAP);
    // Needs the write lock although it answers a question, since the streak and the values for the
    // next comparison are updated below.
    prog_lock hold(env, &s->lock, true);
    const double l = s->node_bound;
    // The first test never counts, having nothing to compare with. With a cutoff of 100 and an
    // earlier bound of 90, a bound of 91 leaves 9 / 10 = 0.9 of the gap and counts as little
    // progress, while 93 leaves 0.7 and does not. The 1e-13 keeps the divisor positive when the
    // earlier bound had reached the cutoff.
    const bool little = s->stall_checks > 0 && s->node_balance > 0.2 && count <= s->stall_count_prev &&
                        serial <= s->stall_serial_prev && cutoff < kProgNone &&
                        cutoff - s->stall_cutoff_prev >= -1e-10 && cutoff - l > 1e-5 &&
                        (cutoff - l) / std::max(1e-13, cutoff - s->stall_bound_prev) > 0.8;
    // A single test with enough progress sets the streak back to zero.
    s->stall_streak = little ? s->stall_streak + 1 : 0;
    s->stall_checks += 1;
    // Stored whatever the outcome, so the next call measures progress since this one and not since
    // the streak began.
    s->stall_count_prev = count;
    s->stall_balance_prev = s->node_balance;
    s->stall_cutoff_prev = cutoff;
    s->stall_bound_prev = l;
    s->stall_serial_prev = serial;
    const double fb = s->first_bound;
    // The bound must have risen by a millionth of its size, and by at least 1e-6: from a first
    // bound near 1000 that is about 0.001.
    const bool moved = l - fb >= 1e-6 * std::max({std::fabs(l), std::fabs(fb), 1.0});
    // Uses the caller's bound, not the stored node bound. Both the absolute and the relative gap
    // must be open, with floors of 1e-4 and 0.001 under the parameters: at a cutoff of 1000 and a
    // tiny relative tolerance the gap has to exceed about 1.
    const bool open_gap = cutoff - bound > std::max(epagap, 1e-4) * 1.0000000000001 &&
                          cutoff - bound > std::max(epgap, 0.001) * (std::fabs(cutoff) + 1e-10);
    s->stalled = (s->stall_streak > 0 && moved && open_gap) ? 1 : 0;
    return s->stalled;
}

}  // namespace zelmo
