// The incumbent store: creation, clones, the cutoff rules, the readers, the
// history of earlier incumbents and the store of a better solution with its
// effects on the search.
#include "mip/incumbents/incumbent_store.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/debug_solution.hpp"
#include "mip/incumbents/sol_record.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"


namespace zelmo {

// Keeps the best solution of a minimising search, the cutoffs derived from it and a history of
// replaced solutions. An offer ends in store_better, which under the write lock compares, moves
// the old values to the history, fills the record and runs the effects on the search tree. With
// thread records an offer reaches only its slot, and inc_promote_slot later swaps that slot into
// the shared record. A clone works on its own copy: inc_count_since_sync turns its update count
// into a difference, inc_merge_clone carries its results to the master, and inc_sync_clone
// refreshes it.
struct search_tree;
struct sym_group;

// The branching's cutoff fixing lives in its own area; without it a new
// incumbent does not fix columns by reduced cost.
void branch_cutoff_fixing(zlmenv* env, zlmlp* lp, mip_solve_state* ss, sym_group* group, int mode,
                          double cutoff);

namespace {

// Parameter numbers for param_int and param_dbl. The strategy, algorithm and mode parameters are
// read as int, the cutoffs, gaps and tolerances as double; each number must stay with the reader
// of its type.
constexpr int kParamCutLo = 2006, kParamCutUp = 2007, kParamEpAGap = 2008, kParamEpGap = 2009;
constexpr int kParamEpInt = 2010, kParamObjDif = 2019, kParamRelObjDif = 2022, kParamSubAlg = 2026;
constexpr int kParamPoolGap = 2105, kParamPoolAGap = 2106, kParamMiqcpStrat = 2110;
constexpr int kParamUseIncCutoff = 2112, kParamNodeMode = 2113, kParamUserCutoffMode = 2114;
constexpr int kParamHeurBoundMode = 2115, kParamPolishAGap = 2126, kParamPolishGap = 2127;
constexpr int kParamBarEpComp = 3002, kParamBarCrossAlg = 3018, kParamBarQcpEpComp = 3020;

// Acquire loads pair with the release stores below: a reader that sees a stored value also sees
// what the writing thread wrote before it. That lets the getters read single fields without the
// lock, but two fields read this way may come from different incumbents.
std::int64_t load64(const std::int64_t& v) { return std::atomic_ref<const std::int64_t>(v).load(std::memory_order_acquire); }
void store64(std::int64_t& v, std::int64_t x) { std::atomic_ref<std::int64_t>(v).store(x, std::memory_order_release); }
std::int32_t load32(const std::int32_t& v) { return std::atomic_ref<const std::int32_t>(v).load(std::memory_order_acquire); }
void store32(std::int32_t& v, std::int32_t x) { std::atomic_ref<std::int32_t>(v).store(x, std::memory_order_release); }

// Charges the deterministic clock two units per element copied, so 1000 columns cost 2000. Work is
// counted rather than timed, which keeps the clock the same from run to run.
void charge(zlmenv* env, std::int64_t copied) { clk_charge_env(env, 2 * static_cast<std::uint64_t>(copied)); }

// A record with no incumbent, no history and a buffer for the values.
int record_init(zlmenv* env, incumbent_record* r, std::int32_t ncols) {
    // The zeroing comes first so that record_release can run on this record even when the
    // allocation below fails.
    std::memset(r, 0, sizeof(*r));
    r->restart = -1;
    // A node_count of -1 is what inc_has_incumbent reads as "no incumbent"; record_set never
    // stores a negative one.
    r->node_count = r->node_number = r->iteration_count = -1;
    r->objective = r->incumbent_cutoff = r->user_cutoff = kIncNone;
    r->values = mem_env_alloc_array<double>(env, ncols);
    return r->values != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

void drop_statuses(zlmenv* env, incumbent_record* r) {
    mem_free_env(env, &r->column_status);
    mem_free_env(env, &r->row_status);
    r->column_status_count = r->row_status_count = 0;
}

void record_release(zlmenv* env, incumbent_record* r) {
    // Runs over the capacity, not the used count, because every slot owns a buffer whether or not
    // it holds an entry.
    for (std::int32_t i = 0; i < r->history_capacity; ++i) mem_free_env(env, &r->history[i].values);
    mem_free_env(env, &r->history);
    r->history_capacity = r->history_used = 0;
    mem_free_env(env, &r->values);
    drop_statuses(env, r);
    if (r->solution != nullptr) sol_record_free(env, &r->solution);
    r->solution = nullptr;
}

// Resizes a record's history to g >= history_used slots; new slots get a
// buffer each. A failed allocation keeps what was made so far.
int history_resize(zlmenv* env, incumbent_record* r, std::int32_t ncols, std::int32_t n) {
    if (n == r->history_capacity) return 0;
    // A request below the filled count is raised to it, so shrinking never loses an entry: with 3
    // used, a request for 1 gives 3.
    const std::int32_t g = std::max(n, r->history_used);
    // Shrinking frees only the buffers beyond g; the slot array keeps its size, and a later growth
    // reallocates it.
    for (std::int32_t i = g; i < r->history_capacity; ++i) mem_free_env(env, &r->history[i].values);
    if (g < r->history_capacity) {
        r->history_capacity = g;
        return 0;
    }
    const std::uint64_t bytes = sizeof(history_entry) * static_cast<std::uint64_t>(g);
    auto* slots = static_cast<history_entry*>(r->history != nullptr ? mem_env_realloc(env, r->history, bytes)
                                                                    : mem_env_alloc(env, bytes));
    if (slots == nullptr) return ZLMERR_NO_MEMORY;
    r->history = slots;
    const std::int32_t old = r->history_capacity;
    // The new slots get null buffers before the capacity covers them. If an allocation below fails
    // half way, record_release walks the full capacity and finds either a real buffer or null in
    // each slot.
    for (std::int32_t i = old; i < g; ++i) slots[i] = {nullptr, kIncNone, 0};
    r->history_capacity = g;
    for (std::int32_t i = old; i < g; ++i)
        if ((slots[i].values = mem_env_alloc_array<double>(env, ncols)) == nullptr) return ZLMERR_NO_MEMORY;
    return 0;
}

// k counts only when there is more than one thread record and must then be in range, which
// store_better checks beforehand.
incumbent_record* target_of(incumbent_store* s, int k) {
    return s->thread_record_count > 1 ? &s->thread_records[k] : s->current;
}

// The solution goes to the front of the history; the record takes the
// oldest slot's buffer, so no values are copied.
void history_push(incumbent_store* s) {
    incumbent_record* r = s->current;
    const std::int32_t n = r->history_capacity;
    // Nothing is pushed without values, with stale values (they no longer belong to the objective)
    // or without slots. The record then keeps its buffer and the next solution overwrites it.
    if (r->values == nullptr || load32(r->has_values) != 1 || load32(r->stale) != 0 || n <= 0) return;
    // Saved before the shift overwrites the last slot. With three full slots A, B, C and an
    // incumbent V the history becomes V, A, B, and C's buffer becomes the record's value buffer;
    // each buffer keeps exactly one owner.
    double* oldest = r->history[n - 1].values;
    for (std::int32_t i = n - 1; i >= 1; --i) r->history[i] = r->history[i - 1];
    r->history[0] = {r->values, inc_load(r->objective), 0};
    r->values = oldest;
    // The buffer just taken over holds an old solution, so the record counts as empty until
    // record_set or record_exchange fills it.
    store32(r->has_values, 0);
    store32(r->history_used, std::min(r->history_used + 1, n));
    // The generation tells inc_sync_clone that a master's history has changed, and inc_merge_clone
    // that a clone has pushed entries of its own.
    ++r->history_generation;
}

// Fills a record with a solution; x NULL keeps the old values, stale.
void record_set(zlmenv* env, incumbent_store* s, incumbent_record* r, double objective, double cutoff,
                const inc_provenance* from, const double* x, int stale) {
    // Without provenance the origin fields become 0, not -1, so the record still counts as holding
    // an incumbent.
    r->restart = from != nullptr ? from->restart : 0;
    r->node_number = from != nullptr ? from->node_number : 0;
    r->iteration_count = from != nullptr ? from->iteration_count : 0;
    r->submit_flag = from != nullptr ? from->submit_flag : 0;
    inc_store_word(r->objective, objective);
    // The user's cutoff stays the ceiling: with a user cutoff of 95 and a rule cutoff of 99 the
    // record gets 95.
    inc_store_word(r->incumbent_cutoff, std::min(inc_load(r->user_cutoff), cutoff));
    cpool_probe_note_incumbent(env, objective);
    dbgsol_note_incumbent(env, objective);
    if (x != nullptr && r->values != nullptr) {
        std::memcpy(r->values, x, sizeof(double) * static_cast<std::size_t>(s->column_count));
        charge(env, s->column_count);
        store32(r->stale, stale);
        store32(r->has_values, 1);
    } else {
        // has_values is left alone here. Old values still in place can be read but are marked as
        // not matching the new objective; a record whose values have just gone to the history has
        // none.
        store32(r->stale, 1);
    }
    // The statuses and the solution record belong to the replaced solution. They go even when the
    // new offer brings none, and before record_take_extras installs new ones, which would
    // otherwise leak the old.
    drop_statuses(env, r);
    if (r->solution != nullptr) sol_record_free(env, &r->solution);
    r->solution = nullptr;
    // Clamped to 0 because a negative count would read as no incumbent. Stored last, with release
    // order, so that a reader who sees this count also sees the fields written above.
    store64(r->node_count, from != nullptr ? std::max<std::int64_t>(from->node_count, 0) : 0);
}

// Copies one record's solution into another (values only when it has
// them); the history fields stay with each record.
void record_copy_solution(zlmenv* env, incumbent_store* s, incumbent_record* dst, const incumbent_record* src) {
    dst->restart = src->restart;
    dst->node_number = src->node_number;
    dst->iteration_count = src->iteration_count;
    dst->submit_flag = src->submit_flag;
    inc_store_word(dst->objective, inc_load(src->objective));
    inc_store_word(dst->user_cutoff, inc_load(src->user_cutoff));
    inc_store_word(dst->incumbent_cutoff, inc_load(src->incumbent_cutoff));
    // A source without values leaves the target marked as without values too, even if its buffer
    // still holds an older solution; otherwise those values would pass for the copied objective.
    const bool vals = load32(src->has_values) != 0 && src->values != nullptr && dst->values != nullptr;
    if (vals) {
        std::memcpy(dst->values, src->values, sizeof(double) * static_cast<std::size_t>(s->column_count));
        charge(env, s->column_count);
    }
    store32(dst->has_values, vals ? 1 : 0);
    store32(dst->stale, load32(src->stale));
    drop_statuses(env, dst);
    // A failed allocation is not reported: the count stays 0 from drop_statuses, and the copy
    // simply has no statuses for that side.
    auto copy_status = [&](std::int32_t n, const std::int32_t* from, std::int32_t* count, std::int32_t** to) {
        if (n <= 0 || from == nullptr) return;
        *to = mem_env_alloc_array<std::int32_t>(env, n);
        if (*to == nullptr) return;
        std::memcpy(*to, from, sizeof(std::int32_t) * static_cast<std::size_t>(n));
        *count = n;
        charge(env, n);
    };
    copy_status(src->column_status_count, src->column_status, &dst->column_status_count, &dst->column_status);
    copy_status(src->row_status_count, src->row_status, &dst->row_status_count, &dst->row_status);
    if (dst->solution != nullptr) sol_record_free(env, &dst->solution);
    dst->solution = src->solution != nullptr ? sol_record_copy(env, src->solution)
                                                                           : nullptr;
    store64(dst->node_count, load64(src->node_count));
}

// Exchanges two records' solutions; the history fields stay in place.
void record_exchange(incumbent_record* a, incumbent_record* b) {
    // The buffers change owner by pointer, so the exchange allocates nothing and cannot fail. Both
    // records must have value buffers of the same column count.
    std::swap(a->restart, b->restart);
    std::swap(a->node_number, b->node_number);
    std::swap(a->iteration_count, b->iteration_count);
    std::swap(a->submit_flag, b->submit_flag);
    std::swap(a->values, b->values);
    std::swap(a->column_status_count, b->column_status_count);
    std::swap(a->column_status, b->column_status);
    std::swap(a->row_status_count, b->row_status_count);
    std::swap(a->row_status, b->row_status);
    std::swap(a->solution, b->solution);
    // Each word moves atomically, but the exchange as a whole does not: an unlocked reader may see
    // one record's objective beside the other's cutoff.
    auto swap_d = [](double& x, double& y) {
        const double t = inc_load(x);
        inc_store_word(x, inc_load(y));
        inc_store_word(y, t);
    };
    swap_d(a->objective, b->objective);
    swap_d(a->incumbent_cutoff, b->incumbent_cutoff);
    swap_d(a->user_cutoff, b->user_cutoff);
    const std::int32_t hv = load32(a->has_values), st = load32(a->stale);
    store32(a->has_values, load32(b->has_values));
    store32(a->stale, load32(b->stale));
    store32(b->has_values, hv);
    store32(b->stale, st);
    const std::int64_t nc = load64(a->node_count);
    store64(a->node_count, load64(b->node_count));
    store64(b->node_count, nc);
}

// The clone takes every filled slot of the source's history, marked copied.
void copy_history(zlmenv* env, incumbent_store* s, incumbent_record* dst, const incumbent_record* src) {
    // When the target has fewer slots, the entries at the back are left out: 5 filled slots copied
    // into a capacity of 3 keep the first 3.
    const std::int32_t n = std::min(src->history_used, dst->history_capacity);
    for (std::int32_t i = 0; i < n; ++i) {
        std::memcpy(dst->history[i].values, src->history[i].values,
                    sizeof(double) * static_cast<std::size_t>(s->column_count));
        dst->history[i].objective = src->history[i].objective;
        // The mark lets inc_merge_clone tell the master's own entries from those the clone pushed,
        // so they are not merged back as duplicates.
        dst->history[i].copied = 1;
    }
    charge(env, static_cast<std::int64_t>(n) * s->column_count);
    store32(dst->history_used, n);
}

void read_params(zlmenv* env, incumbent_store* s) {
    // Only these fields follow a parameter reload. int_tol and barrier_tol are set at creation and
    // keep their values.
    s->obj_dif = param_dbl(env, kParamObjDif);
    s->rel_obj_dif = param_dbl(env, kParamRelObjDif);
    s->use_incumbent_cutoff = param_int(env, kParamUseIncCutoff);
    s->node_mode = param_int(env, kParamNodeMode);
    s->user_cutoff_mode = param_int(env, kParamUserCutoffMode);
    s->heuristic_bound_mode = param_int(env, kParamHeurBoundMode);
    s->pool_gap = param_dbl(env, kParamPoolGap);
    s->pool_agap = param_dbl(env, kParamPoolAGap);
}

// Copies the settings of a store into its clone.
void copy_settings(incumbent_store* dst, const incumbent_store* src) {
    dst->node_mode = src->node_mode;
    dst->use_incumbent_cutoff = src->use_incumbent_cutoff;
    dst->user_cutoff_mode = src->user_cutoff_mode;
    dst->heuristic_bound_mode = src->heuristic_bound_mode;
    dst->pool_gap = src->pool_gap;
    dst->pool_agap = src->pool_agap;
    dst->int_tol = src->int_tol;
    dst->objective_step = src->objective_step;
    dst->objective_base = src->objective_base;
    dst->objective_constant = src->objective_constant;
    dst->outside_objective = src->outside_objective;
    dst->obj_dif = src->obj_dif;
    dst->rel_obj_dif = src->rel_obj_dif;
    dst->barrier_tol = src->barrier_tol;
    // The problem is shared by pointer and not owned; inc_store_free leaves it alone. The source's
    // search state is not copied, so a clone's new incumbents touch no tree until inc_attach_state
    // gives it one.
    dst->cutoff_problem = src->cutoff_problem;
    dst->cutoff_no_symmetry = src->cutoff_no_symmetry;
}

int store_alloc(zlmenv* env, std::int32_t ncols, incumbent_store** out) {
    *out = nullptr;
    auto* s = static_cast<incumbent_store*>(mem_env_calloc(env, 1, sizeof(incumbent_store)));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    s->column_count = ncols;
    s->thread_record_count = 1;
    s->outside_objective = kIncNone;
    // Once the lock exists, failures go through inc_store_free, which destroys it. Here it does
    // not exist yet, so the bare structure is freed directly.
    if (int rc = thr_rwlock_init(env, &s->lock); rc != 0) {
        mem_free_env(env, &s);
        return rc;
    }
    s->current = static_cast<incumbent_record*>(mem_env_calloc(env, 1, sizeof(incumbent_record)));
    int rc = s->current == nullptr ? ZLMERR_NO_MEMORY : record_init(env, s->current, ncols);
    if (rc != 0) {
        inc_store_free(env, &s);
        return rc;
    }
    *out = s;
    return 0;
}

// Lowers a cutoff to just above the last grid value below it, as objectives fall only on origin +
// g * integer. With step 1, origin 0 and int_tol 1e-5, a cutoff of 9.4 gives k = 10 and u =
// 9.00001: a solution worth 9 still passes and one worth 10 does not.
double grid_snap(const incumbent_store* s, double c) {
    const double g = s->objective_step;
    const double origin = s->objective_base + s->objective_constant;
    // The 1e-13 makes a value that rounding put a hair above a grid point count as lying on it;
    // without it k would be one step too high.
    const double k = std::ceil((c - origin) / g - 1e-13);
    const double u = origin + g * (k - 1) + std::max(1e-6, std::min(1.0, g) * s->int_tol);
    // Never raises the cutoff: where u lies above c, c stands.
    return std::min(c, u);
}

}  // namespace

double inc_load(const double& v) { return std::atomic_ref<const double>(v).load(std::memory_order_acquire); }
void inc_store_word(double& v, double x) { std::atomic_ref<double>(v).store(x, std::memory_order_release); }
void inc_set_history_used(incumbent_record* r, std::int32_t n) { store32(r->history_used, n); }

// ---------------------------------------------------------------- life

int inc_store_create(zlmenv* env, const zlmlp* lp, incumbent_store** out) {
    const lp_data* d = lp->data;
    incumbent_store* s = nullptr;
    if (int rc = store_alloc(env, d->ncols, &s); rc != 0) {
        *out = nullptr;
        return rc;
    }
    read_params(env, s);
    // The floor of 1e-10 keeps a tolerance for grid_snap and inc_grid_bound even when the
    // parameter is 0.
    s->int_tol = std::max(1e-10, param_dbl(env, kParamEpInt));
    s->objective_constant = d->objoffset;
    const bool qc = lp_has_qconstr_type(lp) != 0;
    const mip_solve_state* st = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    // A running solve has already settled its relaxation mode, which takes precedence over the
    // parameter.
    const int miqcp = st != nullptr ? st->miqcp_relax_mode : param_int(env, kParamMiqcpStrat);
    // A nonzero barrier_tol marks relaxations solved only to a tolerance. It widens the incumbent
    // cutoff in inc_cutoff_rule and turns off the objective grid, which needs more exact values.
    if ((qc && miqcp != 2) || (param_int(env, kParamSubAlg) == 4 && param_int(env, kParamBarCrossAlg) == -1))
        s->barrier_tol = param_dbl(env, qc ? kParamBarQcpEpComp : kParamBarEpComp);
    // The search minimises, so a maximisation problem uses its lower cutoff negated: a lower
    // cutoff of 50 becomes an upper cutoff of -50.
    const double t = d->objsense < 0 ? -param_dbl(env, kParamCutLo) : param_dbl(env, kParamCutUp);
    inc_write_lock(env, s);
    if (t < kIncNone) {
        // objective_step is still 0 at this point, so the cutoff is loosened but not snapped to a
        // grid; inc_set_objective_grid does not revisit it later.
        const double x = inc_loosen_user_cutoff(s, t);
        incumbent_record* r = s->current;
        inc_store_word(r->user_cutoff, std::min(r->user_cutoff, x));
        inc_store_word(r->incumbent_cutoff, std::min(r->incumbent_cutoff, x));
    }
    inc_unlock(s);
    *out = s;
    return 0;
}

int inc_store_clone(zlmenv* env, incumbent_store* source, incumbent_store** out) {
    incumbent_store* s = nullptr;
    if (int rc = store_alloc(env, source->column_count, &s); rc != 0) {
        *out = nullptr;
        return rc;
    }
    // The source stays read-locked until its history is copied, so the incumbent, the history and
    // the generation noted below all belong to the same moment.
    inc_read_lock(env, source);
    copy_settings(s, source);
    store64(s->update_count, load64(source->update_count));
    const incumbent_record* src = source->current;
    incumbent_record* r = s->current;
    // Without an incumbent there is no solution to copy, but the cutoffs may already hold the
    // user's limit and must still carry over.
    if (inc_load(src->objective) < kIncNone) {
        record_copy_solution(env, s, r, src);
    } else {
        inc_store_word(r->incumbent_cutoff, inc_load(src->incumbent_cutoff));
        inc_store_word(r->user_cutoff, inc_load(src->user_cutoff));
    }
    inc_write_lock(env, s);
    // The clone gets the source's full capacity, not just the filled slots, so copy_history loses
    // nothing and later pushes have the same room.
    int rc = history_resize(env, r, s->column_count, src->history_capacity);
    inc_unlock(s);
    if (rc == 0) {
        copy_history(env, s, r, src);
        // Counts the clone's own pushes from zero, while synced_generation remembers which state
        // of the source's history was copied. inc_sync_clone copies again only when the source has
        // moved on.
        r->history_generation = 0;
        r->synced_generation = src->history_generation;
    }
    inc_unlock(source);
    if (rc != 0) inc_store_free(env, &s);
    *out = s;
    return rc;
}

void inc_store_free(zlmenv* env, incumbent_store** store) {
    // Accepts a null store and one that store_alloc built only in part, where the current record
    // may be missing or without buffers.
    if (store == nullptr || *store == nullptr) return;
    incumbent_store* s = *store;
    for (std::int32_t k = 0; k < s->thread_record_count && s->thread_records != nullptr; ++k)
        record_release(env, &s->thread_records[k]);
    mem_free_env(env, &s->thread_records);
    if (s->current != nullptr) record_release(env, s->current);
    mem_free_env(env, &s->current);
    thr_rwlock_destroy(&s->lock);
    mem_free_env(env, store);
}

int inc_set_thread_records(zlmenv* env, incumbent_store* s, int count) {
    // The old thread records are released together with whatever they hold; a solution that
    // inc_promote_slot has not taken over by then is lost. No lock is taken, so no other thread
    // may use the store meanwhile.
    for (std::int32_t k = 0; k < s->thread_record_count && s->thread_records != nullptr; ++k)
        record_release(env, &s->thread_records[k]);
    mem_free_env(env, &s->thread_records);
    s->thread_record_count = 1;
    // For one thread or fewer no records are made, and target_of sends every offer to the shared
    // record.
    if (count <= 1) return 0;
    auto* recs = static_cast<incumbent_record*>(mem_env_calloc(env, count, sizeof(incumbent_record)));
    if (recs == nullptr) return ZLMERR_NO_MEMORY;
    const incumbent_record* cur = s->current;
    for (int k = 0; k < count; ++k) {
        if (record_init(env, &recs[k], s->column_count) != 0) {
            // Includes record k itself, which record_init zeroed before its allocation failed. The
            // store is left in its single-record state.
            for (int i = 0; i <= k; ++i) record_release(env, &recs[i]);
            mem_free_env(env, &recs);
            return ZLMERR_NO_MEMORY;
        }
        // Each thread starts from the shared objective and cutoffs but without values, so its
        // first accepted solution must already beat the incumbent of this moment.
        recs[k].objective = inc_load(cur->objective);
        recs[k].incumbent_cutoff = inc_load(cur->incumbent_cutoff);
        recs[k].user_cutoff = inc_load(cur->user_cutoff);
        recs[k].submit_flag = cur->submit_flag;
    }
    s->thread_records = recs;
    s->thread_record_count = count;
    return 0;
}

int inc_set_slot_count(zlmenv* env, incumbent_store* s, int n) {
    inc_write_lock(env, s);
    // A negative count is taken as 0. Slots that hold entries survive any request, so the
    // resulting capacity may exceed n.
    const int rc = history_resize(env, s->current, s->column_count, std::max(n, 0));
    inc_unlock(s);
    return rc;
}

void inc_attach_cutoff_problem(incumbent_store* s, zlmlp* lp, int no_symmetry) {
    // The problem is borrowed, not owned, and must outlive its use by inc_new_incumbent_effects,
    // here and in every clone that copies the pointer.
    s->cutoff_problem = lp;
    s->cutoff_no_symmetry = no_symmetry;
}
void inc_attach_state(incumbent_store* s, mip_solve_state* state) { s->state = state; }
void inc_set_objective_grid(incumbent_store* s, double step, double base) {
    // A step of at most 1e-10 means no grid. Cutoffs already stored are not recomputed; the grid
    // acts on those derived afterwards.
    s->objective_step = step;
    s->objective_base = base;
}

void inc_reload_params(zlmenv* env, incumbent_store* s) {
    inc_write_lock(env, s);
    // The cutoffs in the records stay as they are; new difference settings take effect with the
    // next incumbent.
    read_params(env, s);
    inc_unlock(s);
}

// ---------------------------------------------------------------- cutoffs

double inc_loosen_user_cutoff(const incumbent_store* s, double x) {
    // The slack lets a solution worth exactly the user's cutoff pass: 100 becomes 100.0000000101.
    // Snapping afterwards keeps such a solution too, since a cutoff just above a grid value is
    // never pulled below that value.
    double t = x + std::fabs(1e-10 * x) + 1e-10;
    if (s->barrier_tol == 0.0 && s->objective_step > 1e-10) t = grid_snap(s, t);
    return t;
}

double inc_cutoff_rule(const incumbent_store* s, double x) {
    // With no incumbent there is nothing to improve on, and taking a difference off the "none"
    // value would make it look like a real cutoff.
    if (x >= kIncNone) return x;
    double c;
    // The absolute difference wins over the relative one, and a negative one counts too, which
    // puts the cutoff above the incumbent. With 200 and a relative difference of 0.05 the cutoff
    // is 190; with -200 it is -210, because the difference is taken on the absolute value.
    if (std::fabs(s->obj_dif) > 1e-10) c = x - s->obj_dif;
    else if (s->rel_obj_dif > 1e-10) c = x - s->rel_obj_dif * std::fabs(x);
    else c = x - std::fabs(1e-10 * x);
    // The widening can put the cutoff slightly above the incumbent: 200 with a tolerance of 1e-8
    // gives about 200.000004. This admits no worse incumbent, as store_better compares objectives,
    // not cutoffs.
    if (s->barrier_tol != 0.0) c += 2 * s->barrier_tol * (std::fabs(c) + 1);
    else if (s->objective_step > 1e-10) c = grid_snap(s, c);
    return c;
}

double inc_get_objective(const incumbent_store* s) { return inc_load(s->current->objective); }
double inc_get_record_objective(const incumbent_store* s, int k) {
    // k is ignored unless there are thread records.
    return inc_load(s->thread_record_count > 1 ? s->thread_records[k].objective : s->current->objective);
}
double inc_get_objective_or_inf(const incumbent_store* s) {
    return s->use_incumbent_cutoff ? inc_get_objective(s) : kIncNone;
}
double inc_get_incumbent_cutoff(const incumbent_store* s) { return inc_load(s->current->incumbent_cutoff); }
double inc_get_effective_cutoff(const incumbent_store* s) {
    // With the incumbent cutoff switched off, only the user's limit may cut off nodes.
    return s->use_incumbent_cutoff ? inc_get_incumbent_cutoff(s) : inc_load(s->current->user_cutoff);
}
double inc_get_relaxation_cutoff(const incumbent_store* s) {
    // A nonzero user_cutoff_mode holds relaxations to the user's cutoff alone, even while
    // incumbent cutoffs are otherwise in use; inc_prune_tree stands back in the same case.
    return s->user_cutoff_mode != 0 ? inc_load(s->current->user_cutoff) : inc_get_effective_cutoff(s);
}

// Bounds what is still worth keeping for the solution pool: the incumbent plus the tighter of the
// pool's two gaps. With an incumbent of 200, a relative gap of 0.1 and an absolute gap of 5 the
// allowance is min(5, 20), so the bound is 205. With no incumbent, or both gaps infinite, only the
// user's cutoff limits it.
double inc_prune_bound(const incumbent_store* s) {
    const double o = inc_get_objective(s);
    const double r = s->pool_gap, a = s->pool_agap;
    double b = kIncNone;
    if (o < kIncNone) {
        if (r < kIncNone && a < kIncNone) b = o + std::min(a, r * std::fabs(o));
        else if (r < kIncNone) b = o + r * std::fabs(o);
        else if (a < kIncNone) b = o + a;
    }
    // The slack keeps solutions exactly on the bound. It is relative above 1 and absolute below,
    // so it does not vanish near zero.
    if (b < kIncNone) b = std::fabs(b) > 1 ? b + 1e-10 * std::fabs(b) : b + 1e-10;
    return std::min(inc_load(s->current->user_cutoff), b);
}

double inc_get_heuristic_cutoff(const incumbent_store* s) {
    return s->heuristic_bound_mode ? inc_prune_bound(s) : inc_get_incumbent_cutoff(s);
}

int inc_gap_open(zlmenv* env, const incumbent_store* s, double bound) {
    const double o = inc_get_objective(s);
    const double d = std::fabs(o - bound);
    // The factor just above 1 makes a gap equal to the absolute tolerance count as closed despite
    // the strict comparison.
    const double tiny = 1.0000000000001;
    // Either tolerance alone closes the gap. With an incumbent of 200 and a relative tolerance of
    // 1e-4 the limit is 0.02, so a bound of 199.99 closes it.
    if (param_dbl(env, kParamEpAGap) * tiny > d || param_dbl(env, kParamEpGap) * (std::fabs(o) + 1e-10) > d) return 0;
    // The second pair of tolerances applies only once a solution with values exists, in the record
    // or in the history; an objective alone does not trigger it.
    if (!inc_has_values(s)) return 1;
    if (param_dbl(env, kParamPolishAGap) * tiny > d || param_dbl(env, kParamPolishGap) * (std::fabs(o) + 1e-10) > d)
        return 0;
    return 1;
}

int inc_outside_gap_closed(zlmenv* env, const incumbent_store* s, double bound) {
    const double o = s->outside_objective;
    // Written as negated comparisons so that a NaN on either side also ends here, as "not closed".
    if (!(o < kIncNone) || !(bound > -kIncNone)) return 0;
    // Unlike inc_gap_open this test is one-sided: a bound at or beyond the outside value closes
    // the gap however far beyond it lies.
    if (bound >= o) return 1;
    const double d = o - bound;
    const double tiny = 1.0000000000001;
    return param_dbl(env, kParamEpAGap) * tiny > d || param_dbl(env, kParamEpGap) * (std::fabs(o) + 1e-10) > d ? 1 : 0;
}

// ---------------------------------------------------------------- single fields

int inc_has_incumbent(const incumbent_store* s) { return s != nullptr && load64(s->current->node_count) >= 0; }
int inc_problem_has_incumbent(const zlmlp* lp) {
    if (lp == nullptr || lp->mip == nullptr || lp->mip->solve_state == nullptr) return 0;
    return inc_has_incumbent(lp->mip->solve_state->incumbents);
}
// Stale values count as present, so a caller that needs the point to match the objective must also
// ask inc_values_stale.
int inc_has_x(const incumbent_store* s) { return load32(s->current->has_values); }
int inc_has_values(const incumbent_store* s) { return inc_has_x(s) != 0 || load32(s->current->history_used) > 0; }
int inc_values_stale(const incumbent_store* s) { return load32(s->current->stale); }
int inc_get_submit_flag(const incumbent_store* s) { return s->current->submit_flag; }
int inc_get_restart(const incumbent_store* s) { return s->current->restart; }
std::int64_t inc_get_serial(const incumbent_store* s) { return load64(s->current->node_count); }
std::int64_t inc_get_node_found(const incumbent_store* s) { return s->current->node_number; }
std::int64_t inc_get_iterations_found(const incumbent_store* s) { return s->current->iteration_count; }
std::int64_t inc_get_update_count(const incumbent_store* s) { return load64(s->update_count); }
int inc_get_history_count(const incumbent_store* s) { return s->current->history_used; }
int inc_get_history_used(const incumbent_store* s) { return s->current->history_used; }
int inc_get_history_capacity(const incumbent_store* s) { return s->current->history_capacity; }
int inc_get_thread_record_count(const incumbent_store* s) { return s->thread_record_count; }
int inc_get_use_incumbent_cutoff(const incumbent_store* s) { return s->use_incumbent_cutoff; }
double inc_get_pool_gap(const incumbent_store* s) { return s->pool_gap; }
double inc_get_pool_agap(const incumbent_store* s) { return s->pool_agap; }
void inc_get_objective_grid(const incumbent_store* s, double* step, double* base) {
    if (step != nullptr) *step = s->objective_step;
    if (base != nullptr) *base = s->objective_base;
}

double inc_grid_bound(const incumbent_store* s, double bound) {
    const double g = s->objective_step;
    // Infinite bounds and inexact relaxations come back unchanged, since rounding them up could
    // claim more than was proved.
    if (!(g > 1e-10) || s->barrier_tol != 0.0 || !(std::fabs(bound) < kIncNone)) return bound;
    const double origin = s->objective_base + s->objective_constant;
    // The same allowance as the cutoff's: a bound a hair above a step does
    // not claim the next one.
    const double tol = std::max(1e-6, std::min(1.0, g) * s->int_tol);
    // Lifts a bound to the next value the objective can take. With step 5, origin 0 and int_tol
    // 1e-5, a bound of 12 becomes 15, while 10.0000001 gives k = 2 and stays as it is, because max
    // keeps the larger of it and 10.
    const double k = std::ceil((bound - tol - origin) / g);
    return std::max(bound, origin + g * k);
}

// The stored cutoffs do not change: the flag only selects which of them the readers return and
// whether inc_prune_tree acts.
void inc_set_use_incumbent_cutoff(incumbent_store* s, int v) { s->use_incumbent_cutoff = v; }
void inc_set_node_mode(incumbent_store* s, int v) { s->node_mode = v; }
void inc_set_pool_gap(incumbent_store* s, double v) { s->pool_gap = v; }
void inc_set_pool_agap(incumbent_store* s, double v) { s->pool_agap = v; }
void inc_set_heuristic_bound_mode(incumbent_store* s, int v) { s->heuristic_bound_mode = v; }
void inc_set_user_cutoff_mode(incumbent_store* s, int v) { s->user_cutoff_mode = v; }
double inc_get_value(const incumbent_store* s, int j) { return s->current->values[j]; }

// ---------------------------------------------------------------- locked reads

void inc_read_lock(zlmenv* env, incumbent_store* s) { pool_lock_read(env, &s->lock); }
void inc_write_lock(zlmenv* env, incumbent_store* s) { pool_lock_write(env, &s->lock); }
void inc_unlock(incumbent_store* s) { pool_unlock(&s->lock); }

double inc_get_cutoff(zlmenv* env, incumbent_store* s) {
    inc_read_lock(env, s);
    const double c = inc_get_effective_cutoff(s);
    inc_unlock(s);
    return c;
}

double inc_get_value_locked(zlmenv* env, incumbent_store* s, int j) {
    inc_read_lock(env, s);
    const incumbent_record* r = s->current;
    // Falls back to the newest history entry when the record has an objective but no point, and to
    // 0.0 when there is no point at all.
    const double v = r->has_values ? r->values[j] : r->history_used > 0 ? r->history[0].values[j] : 0.0;
    inc_unlock(s);
    return v;
}

int inc_copy_x(zlmenv* env, incumbent_store* s, double* x) {
    inc_read_lock(env, s);
    int rc = 0;
    // A null x turns the call into a test of whether a point exists.
    if (!s->current->has_values) rc = ZLMERR_NO_INT_X;
    else if (x != nullptr) {
        std::memcpy(x, s->current->values, sizeof(double) * static_cast<std::size_t>(s->column_count));
        charge(env, s->column_count);
    }
    inc_unlock(s);
    return rc;
}

int inc_get_full_unlocked(zlmenv* env, const incumbent_store* s, double* obj, double* x, int* ccount, int* cstat,
                          int* rcount, int* rstat) {
    const incumbent_record* r = s->current;
    // The objective is delivered even when the call goes on to report that there is no point. The
    // caller must hold the lock.
    if (obj != nullptr) *obj = r->objective;
    int rc = 0;
    if (!r->has_values) rc = ZLMERR_NO_INT_X;
    else if (x != nullptr) {
        std::memcpy(x, r->values, sizeof(double) * static_cast<std::size_t>(s->column_count));
        charge(env, s->column_count);
    }
    auto statuses = [&](int* count, int* out, std::int32_t stored, const std::int32_t* from) {
        if (count == nullptr) return;
        // On entry *count is the room in the caller's array, on return the number stored or the
        // negative shortfall. With room for 3 and 5 stored, 3 are copied and *count becomes -2.
        const int n = std::min(*count, stored);
        if (*count < stored) {
            *count -= stored;
            // A missing point is the graver answer and is not overwritten by a shortage of room.
            if (rc != ZLMERR_NO_INT_X) rc = ZLMERR_NEGATIVE_SURPLUS;
        } else {
            *count = stored;
        }
        if (out != nullptr && n > 0 && from != nullptr) {
            std::memcpy(out, from, sizeof(int) * static_cast<std::size_t>(n));
            charge(env, n);
        }
    };
    statuses(ccount, cstat, r->column_status_count, r->column_status);
    statuses(rcount, rstat, r->row_status_count, r->row_status);
    return rc;
}

int inc_get_full(zlmenv* env, incumbent_store* s, double* obj, double* x, int* ccount, int* cstat, int* rcount,
                 int* rstat) {
    inc_read_lock(env, s);
    const int rc = inc_get_full_unlocked(env, s, obj, x, ccount, cstat, rcount, rstat);
    inc_unlock(s);
    return rc;
}

int inc_get_history_entry(zlmenv* env, incumbent_store* s, int k, double* x, double* obj) {
    inc_read_lock(env, s);
    const incumbent_record* r = s->current;
    int rc = 0;
    // k is tested against the slots, not the entries: a new slot that was never filled succeeds
    // and reports kIncNone as its objective. inc_get_history_used gives the number filled.
    if (k < 0 || k >= r->history_capacity) {
        rc = ZLMERR_NO_INT_X;
    } else {
        if (x != nullptr) {
            std::memcpy(x, r->history[k].values, sizeof(double) * static_cast<std::size_t>(s->column_count));
            charge(env, s->column_count);
        }
        if (obj != nullptr) *obj = r->history[k].objective;
    }
    inc_unlock(s);
    return rc;
}

// ---------------------------------------------------------------- changes

void inc_set_objective_and_flag(zlmenv* env, incumbent_store* s, double obj, int flag) {
    inc_write_lock(env, s);
    // Only these two fields change. The values, the cutoffs and the update count stay, and none of
    // the effects of a new incumbent run.
    inc_store_word(s->current->objective, obj);
    s->current->submit_flag = flag;
    inc_unlock(s);
}

void inc_new_incumbent_effects(zlmenv* env, incumbent_store* s) {
    // Counted even without a search state, because clones and their master reconcile by this
    // count. The current record must already hold the new incumbent, as everything below reads
    // from it.
    store64(s->update_count, load64(s->update_count) + 1);
    mip_solve_state* st = s->state;
    if (st == nullptr) return;
    const double obj = inc_load(s->current->objective);
    st->reference_objective = obj;
    // Spreads the distance from the root bound to the incumbent over the root's infeasibility.
    // With a root bound of 100, an incumbent of 110, an infeasibility sum of 2.5 and 5 fractional
    // columns, the rates are 4 per unit of infeasibility and 2 per column. The guards avoid
    // dividing by zero.
    if (st->root_fractional > 0 && st->root_infeas_sum > 1e-13) {
        const double d = std::max(0.0, obj - st->root_bound);
        st->estimate_per_infeas = d / st->root_infeas_sum;
        st->estimate_per_frac = d / st->root_fractional;
    }
    // Keys of the best-estimate rules depend on the incumbent; the tree
    // re-keys only under those rules and when it holds nodes.
    const search_tree* t = st->tree;
    const bool estimate_keys = t != nullptr && ((t->rule == 2 && t->varsel != 4) || t->rule == 3 || t->rule == 4);
    // Follows the estimate update above, so that the new keys are built on the new rates and
    // reference objective.
    if (estimate_keys && !tree_is_empty(t)) tree_rekey_queue(env, st);
    const double cutoff = s->use_incumbent_cutoff ? inc_load(s->current->incumbent_cutoff)
                                                  : inc_load(s->current->user_cutoff);
    if (s->cutoff_problem != nullptr) {
        const mip_ext* ext = s->cutoff_problem->mip;
        // A null group leaves symmetry out of the fixing, either by request or because the problem
        // has no MIP data.
        sym_group* group = s->cutoff_no_symmetry || ext == nullptr ? nullptr : ext->sym_group;
        branch_cutoff_fixing(env, s->cutoff_problem, st, group, 1, cutoff);
    }
    if (s->use_incumbent_cutoff && s->user_cutoff_mode == 0) inc_prune_tree(env, s);
}

void inc_prune_tree(zlmenv* env, incumbent_store* s) {
    mip_solve_state* st = s->state;
    if (st == nullptr || !s->use_incumbent_cutoff || s->user_cutoff_mode != 0 || st->tree == nullptr) return;
    // Uses the stored cutoff, so it must run after the record is filled. The least bound is
    // refreshed next, since a pruned node may have been the one that held it.
    tree_prune_cutoff(env, st->tree, st, inc_load(s->current->incumbent_cutoff));
    tree_update_least_bound(st->tree, clk_current(env));
}

namespace {

// The write-locked core of every store: the solution goes to the target
// record when strictly better than it (and than the shared incumbent); the
// shared incumbent's solution is pushed to the history first when asked.
// Statuses only as a pair; a copy that finds no memory leaves the record
// without a basis, which costs a later warm start and nothing else.
void record_take_extras(zlmenv* env, incumbent_record* r, inc_offer_extras* e) {
    // Expects record_set to have just run, which cleared the old statuses and solution; these
    // assignments free nothing.
    if (e->ccount > 0 && e->rcount > 0 && e->cstat != nullptr && e->rstat != nullptr) {
        r->column_status = mem_env_alloc_array<std::int32_t>(env, e->ccount);
        r->row_status = mem_env_alloc_array<std::int32_t>(env, e->rcount);
        if (r->column_status != nullptr && r->row_status != nullptr) {
            std::memcpy(r->column_status, e->cstat, sizeof(std::int32_t) * static_cast<std::size_t>(e->ccount));
            std::memcpy(r->row_status, e->rstat, sizeof(std::int32_t) * static_cast<std::size_t>(e->rcount));
            r->column_status_count = e->ccount;
            r->row_status_count = e->rcount;
        } else {
            drop_statuses(env, r);
        }
    }
    // Ownership of the solution moves to the record, and the null tells the caller not to free it.
    // When an offer is refused this function is not reached and the solution stays with the
    // caller.
    r->solution = e->solution;
    e->solution = nullptr;
}

// The one place where an offer is compared and stored, under a single write lock so that no other
// offer slips in between. A thread slot must beat both the shared incumbent and its own record,
// and a slot number out of range is refused.
bool store_better(zlmenv* env, incumbent_store* s, int k, double objective, const inc_provenance* from,
                  const double* x, int stale, bool push, inc_offer_extras* extras = nullptr) {
    const bool threads = s->thread_record_count > 1;
    if (threads && (k < 0 || k >= s->thread_record_count)) return false;
    // The threshold stands in for the objective in the comparison only. An objective of 90 with a
    // threshold of 91 replaces 92 but not 90.5; what gets stored is still 90.
    const double t = extras != nullptr ? extras->threshold : objective;
    inc_write_lock(env, s);
    const bool better = t < inc_load(s->current->objective) &&
                        (!threads || t < inc_load(s->thread_records[k].objective));
    if (better) {
        // A value known from outside may still be the better one: the cutoff
        // never loosens past it.
        const double cutoff = inc_cutoff_rule(s, std::min(objective, s->outside_objective));
        // Comes before record_set, which would otherwise overwrite the old values. With thread
        // records the history waits for inc_promote_slot.
        if (!threads && push) history_push(s);
        incumbent_record* r = target_of(s, k);
        record_set(env, s, r, objective, cutoff, from, x, stale);
        if (extras != nullptr) record_take_extras(env, r, extras);
        // A solution in a thread slot is not yet the shared incumbent, so the update count, the
        // tree and the cutoff fixing are left until it is promoted.
        if (!threads) inc_new_incumbent_effects(env, s);
    }
    inc_unlock(s);
    return better;
}

}  // namespace

int inc_store_if_better(zlmenv* env, incumbent_store* s, int k, double objective, const inc_provenance* from,
                        const double* x, int stale, int* accepted) {
    return inc_store_offer(env, s, k, objective, from, x, stale, nullptr, accepted);
}

int inc_store_offer(zlmenv* env, incumbent_store* s, int k, double objective, const inc_provenance* from,
                    const double* x, int stale, inc_offer_extras* extras, int* accepted) {
    // An offer without values pushes nothing: the old point stays in the record, marked stale,
    // instead of moving to the history.
    const bool better = store_better(env, s, k, objective, from, x, stale, x != nullptr, extras);
    // A refused offer is not an error; only *accepted tells the two outcomes apart.
    if (accepted != nullptr) *accepted = better ? 1 : 0;
    return 0;
}

int inc_offer_pending_objective(zlmenv* env, incumbent_store* s, int k, double objective) {
    const double user = inc_get_user_cutoff(s);
    // A quick test without the lock against both cutoffs. store_better decides again under the
    // lock, by objective, so a change in between does no harm.
    if (!(objective < user && objective < std::min(inc_get_incumbent_cutoff(s), user))) return 0;
    // The push is requested although there are no values, so without thread records a matching old
    // point moves to the history and stays available there.
    store_better(env, s, k, objective, nullptr, nullptr, 0, true);
    return 0;
}

std::int64_t inc_count_since_sync(zlmenv* env, incumbent_store* clone, incumbent_store* master) {
    inc_read_lock(env, master);
    const std::int64_t diff = load64(clone->update_count) - load64(master->update_count);
    inc_unlock(master);
    // Leaves in the clone just the updates it made itself, which is the form inc_merge_clone adds
    // to the master's count. A clone at 7 against a master at 5 keeps 2; if the master is ahead,
    // the clone keeps 0 and the negative difference is still returned.
    store64(clone->update_count, std::max<std::int64_t>(0, diff));
    return diff;
}

void inc_sync_clone(zlmenv* env, incumbent_store* clone, incumbent_store* master) {
    if (clone == nullptr || master == nullptr || clone == master) return;
    inc_read_lock(env, master);
    incumbent_record* c = clone->current;
    const incumbent_record* m = master->current;
    // Only a strictly better master replaces the clone's solution; on a tie the clone keeps its
    // own.
    if (inc_load(c->objective) > inc_load(m->objective)) {
        record_copy_solution(env, clone, c, m);
        inc_new_incumbent_effects(env, clone);
    }
    // Copying the history costs slots times columns, so it is skipped while the master's history
    // is unchanged since the last copy.
    if (c->synced_generation != m->history_generation) copy_history(env, clone, c, m);
    c->history_generation = 0;
    c->synced_generation = m->history_generation;
    // Comes after the effects above, which raised the clone's count by one; the clone must restart
    // level with the master or inc_count_since_sync would count that step as its own.
    store64(clone->update_count, load64(master->update_count));
    inc_unlock(master);
}

std::int64_t inc_merge_clone(zlmenv* env, incumbent_store* clone, incumbent_store* master) {
    if (clone == nullptr || clone == master) return master != nullptr ? load64(master->update_count) : 0;
    // Read before anything changes, because the effects below raise the master's count, which the
    // total at the end then replaces.
    const std::int64_t entry = load64(master->update_count);
    incumbent_record* c = clone->current;
    incumbent_record* m = master->current;
    // Zero means the clone has pushed nothing since it was made or last synced, so its history
    // holds nothing new.
    if (c->history_generation != 0) {
        // Locally pushed entries first (order kept); copied ones are the
        // master's own and are dropped.
        std::stable_partition(c->history, c->history + c->history_used,
                              [](const history_entry& e) { return e.copied == 0; });
        std::int32_t local = 0;
        while (local < c->history_used && c->history[local].copied == 0) ++local;
        std::int32_t added = 0;
        for (std::int32_t i = 0; i < local; ++i) {
            const double x = c->history[i].objective;
            // Entries stand in ascending objective, as each newly pushed incumbent was the best so
            // far and went to the front. An entry of 92 goes between 90 and 95, and a tie goes
            // behind the master's own.
            std::int32_t p = 0;
            while (p < m->history_used && m->history[p].objective <= x) ++p;
            // Worse than everything in a full history: the entry is dropped and its buffer stays
            // with the clone.
            if (p >= m->history_capacity) continue;
            // The master's last slot leaves; its buffer goes to the clone.
            history_entry spare = m->history[m->history_capacity - 1];
            for (std::int32_t q = m->history_capacity - 1; q > p; --q) m->history[q] = m->history[q - 1];
            m->history[p] = c->history[i];
            m->history[p].copied = 0;
            // The clone's slot gets the displaced buffer in return, so every slot on both sides
            // still owns exactly one and no values are copied.
            c->history[i] = spare;
            store32(m->history_used, std::min(m->history_used + 1, m->history_capacity));
            ++added;
        }
        store32(c->history_used, 0);
        // Makes the next inc_sync_clone copy the master's history again; the clone has to refill
        // its own, which was just emptied, even if none of its entries found a place.
        if (added > 0 || local > 0) ++m->history_generation;
    }
    if (inc_load(m->objective) > inc_load(c->objective)) {
        // The clone is left with the master's former solution, so both keep valid buffers and the
        // next inc_sync_clone sees that the master is better.
        record_exchange(m, c);
        inc_new_incumbent_effects(env, master);
    }
    // The clone's count must already be a difference, as inc_count_since_sync leaves it. With the
    // master at 5 on entry and a clone difference of 2 the total is 7, whether or not the effects
    // above ran.
    const std::int64_t total = entry + load64(clone->update_count);
    store64(master->update_count, total);
    return total;
}

int inc_promote_slot(zlmenv* env, incumbent_store* s, int k) {
    if (s->thread_record_count <= 1 || k < 0 || k >= s->thread_record_count) return 0;
    // Strict, so a slot that still holds the objective it was seeded with is not promoted.
    if (!(inc_load(s->current->objective) > inc_load(s->thread_records[k].objective))) return 0;
    inc_write_lock(env, s);
    // Must precede the exchange: it saves the shared point in the history and leaves a spare
    // buffer, which then passes to the thread's record.
    history_push(s);
    // The slot ends up with the former shared objective, which is worse than the new one. It
    // cannot take in a solution worse than the incumbent for that reason, since store_better tests
    // the shared record too.
    record_exchange(s->current, &s->thread_records[k]);
    inc_new_incumbent_effects(env, s);
    inc_unlock(s);
    return 1;
}

// ---------------------------------------------------------------- the record fill the offers share

void inc_record_set(zlmenv* env, incumbent_store* s, incumbent_record* r, double objective, double cutoff,
                    const inc_provenance* from, const double* x, int stale) {
    // Fills the record without a lock, a comparison, a history push or effects on the search; a
    // caller that bypasses store_better has to see to these itself, in the same order.
    record_set(env, s, r, objective, cutoff, from, x, stale);
}

}  // namespace zelmo
