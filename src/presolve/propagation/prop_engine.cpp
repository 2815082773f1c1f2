// The bound propagation engine: its record, work lists, the propagation
// loop, the processing of a column's bound change (row activities updated in
// place), the application of a tightened bound with rounding by column type,
// and reset, activation and deactivation between runs.
#include "presolve/propagation/prop_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Block headers keep the records behind them 16-byte aligned.
constexpr std::uint64_t kBlockHeader = 16;

// The list lives inside one array: next[i] is -2 while i is not queued, -1 when i is the last
// member, and otherwise the member after i. Header and array share one block, so freeing the queue
// pointer releases both.
prop_queue* queue_create(zlmenv* env, std::int64_t capacity) {
    const std::int64_t cap = std::max<std::int64_t>(capacity, 1);
    std::uint64_t bytes = sizeof(prop_queue);
    if (!mem_size_add1(&bytes, sizeof(std::int64_t), static_cast<std::uint64_t>(cap))) return nullptr;
    auto* q = static_cast<prop_queue*>(mem_env_alloc(env, bytes));
    if (q == nullptr) return nullptr;
    q->next = reinterpret_cast<std::int64_t*>(q + 1);
    for (std::int64_t i = 0; i < cap; ++i) q->next[i] = -2;
    q->count = 0;
    q->head = -1;
    return q;
}

// Takes the newest member, so the queue works last in, first out: after pushing 3 and then 5 it
// returns 5 and leaves 3 as head. It must not be called on an empty queue, where the head is -1
// and would be used as an index.
std::int64_t queue_pop(prop_queue* q) {
    const std::int64_t i = q->head;
    q->head = q->next[i];
    q->next[i] = -2;
    --q->count;
    return i;
}

// Activity update of one row member for a changed lower bound, relative
// factors: the minimum may only err downward and the maximum upward.
void row_lower_changed_rel(prop_row_record* r, double a, double now, double old) {
    const bool old_inf = old * kPropUp <= -kPropInf;
    // A new bound that is still infinite contributes nothing to a sum, and the member stays
    // counted in mininf or maxinf.
    if (now * kPropUp <= -kPropInf) return;
    if (a > 0) {
        if (!old_inf) {
            // Raising the lower bound of a positive member adds a positive amount to the minimum.
            // kPropDown trims that amount, so the stored minimum stays on the low side.
            r->minact += (now - old) * a * kPropDown;
        } else {
            // The first finite value replaces an infinite contribution: the count falls by one and
            // the whole product enters the sum, not a difference. The factor depends on the sign:
            // with a = 2 and now = -3 the product -6 is pushed slightly lower, while a positive
            // product is trimmed, and both lower the minimum.
            --r->mininf;
            r->minact += now * a * (now <= 0 ? kPropUp : kPropDown);
        }
    } else {
        if (!old_inf) {
            // With a negative coefficient the product is negative and the maximum falls. Trimming
            // it takes away a little less than the exact amount, which leaves the maximum on the
            // high side.
            r->maxact += (now - old) * a * kPropDown;
        } else {
            --r->maxinf;
            r->maxact += now * a * (now >= 0 ? kPropDown : kPropUp);
        }
    }
}

// Mirror of the lower bound case: a falling upper bound moves the maximum of positive members and
// the minimum of negative ones. Here now - old is negative, so the products change sign and the
// conditions that pick the factor for a newly finite bound follow from that.
void row_upper_changed_rel(prop_row_record* r, double a, double now, double old) {
    const bool old_inf = old * kPropUp >= kPropInf;
    if (now * kPropUp >= kPropInf) return;
    if (a > 0) {
        if (!old_inf) {
            r->maxact += (now - old) * a * kPropDown;
        } else {
            --r->maxinf;
            r->maxact += now * a * (now <= 0 ? kPropDown : kPropUp);
        }
    } else {
        if (!old_inf) {
            r->minact += (now - old) * a * kPropDown;
        } else {
            --r->mininf;
            r->minact += now * a * (now >= 0 ? kPropUp : kPropDown);
        }
    }
}

// Directed mode: the caller has set the rounding direction that makes the
// sum err the safe way for the activity being updated.
void row_update_min(prop_row_record* r, double a, double now, double old, bool old_inf) {
    if (!old_inf) {
        r->minact += (now - old) * a;
    } else {
        // The old bound gave no finite term that could be subtracted, so the count drops and the
        // full product is added.
        --r->mininf;
        r->minact += now * a;
    }
}

void row_update_max(prop_row_record* r, double a, double now, double old, bool old_inf) {
    if (!old_inf) {
        r->maxact += (now - old) * a;
    } else {
        --r->maxinf;
        r->maxact += now * a;
    }
}

// Walks j's watch list for one changed bound: rows are updated in place, the
// other records are told through their change operation; every active
// record is queued. Returns the first nonzero result of an operation.
int walk_bound_change(prop_engine* e, std::int32_t j, bool lower, double now, double old,
                      std::int32_t* updates, detclock* counter) {
    std::uint64_t visited = 0;
    int rc = 0;
    if (!e->directed_rounding) {
        for (prop_node* p = e->watch[j]; p != nullptr; p = p->next) {
            ++visited;
            prop_record* rec = e->records[p->rec];
            // Dropped and deactivated records carry a negated state. Their activities are not kept
            // up to date while they are inactive, so they need a fresh init before they are used
            // again.
            if (rec->state < 0) continue;
            if (rec->state == kPropRow) {
                auto* r = reinterpret_cast<prop_row_record*>(rec);
                const double a = reinterpret_cast<prop_row_node*>(p)->a;
                if (lower) row_lower_changed_rel(r, a, now, old);
                else row_upper_changed_rel(r, a, now, old);
            } else {
                auto fn = lower ? rec->ops->lb_changed : rec->ops->ub_changed;
                // A nonzero result ends the walk at once: this record is not queued and the
                // records after it are not told of the change. The caller passes the result on and
                // leaves the seen bound as it was.
                if (fn != nullptr && (rc = fn(now, old, rec, e, p, j)) != 0) break;
            }
            // Counts active watch nodes reached, whether or not the push finds the record already
            // queued. prop_column_changed relies on this to recognise a column with a single
            // active record.
            ++*updates;
            prop_queue_push(e->rec_queue, p->rec);
        }
        clk_charge(counter, visited);
        return rc;
    }
    const bool old_inf = lower ? old <= -kPropInf : old >= kPropInf;
    const bool now_inf = lower ? now <= -kPropInf : now >= kPropInf;
    // First pass: the positive members, whose change moves the minimum (lower
    // bound, rounded down) or the maximum (upper bound, rounded up), plus
    // the queueing and the other kinds' notes in the caller's mode.
    {
        const int mode = lower ? FE_DOWNWARD : FE_UPWARD;
        for (prop_node* p = e->watch[j]; p != nullptr; p = p->next) {
            ++visited;
            prop_record* rec = e->records[p->rec];
            if (rec->state < 0) continue;
            if (rec->state == kPropRow) {
                const double a = reinterpret_cast<prop_row_node*>(p)->a;
                if (a > 0 && !now_inf) {
                    // The guard covers just this one update, so the change operations of other
                    // record kinds and the queue code do not run under the directed mode.
                    prop_round_guard g(mode);
                    auto* r = reinterpret_cast<prop_row_record*>(rec);
                    if (lower) row_update_min(r, a, now, old, old_inf);
                    else row_update_max(r, a, now, old, old_inf);
                }
            } else {
                auto fn = lower ? rec->ops->lb_changed : rec->ops->ub_changed;
                if (fn != nullptr && (rc = fn(now, old, rec, e, p, j)) != 0) break;
            }
            ++*updates;
            prop_queue_push(e->rec_queue, p->rec);
        }
    }
    if (rc == 0 && !now_inf) {
        // Second pass: the members of nonpositive coefficient.
        prop_round_guard g(lower ? FE_UPWARD : FE_DOWNWARD);
        // Counting, queueing and the calls to other record kinds were finished in the first pass,
        // so only activities are touched here. Requiring the state to equal kPropRow also skips
        // inactive rows, whose state is negative.
        for (prop_node* p = e->watch[j]; p != nullptr; p = p->next) {
            ++visited;
            prop_record* rec = e->records[p->rec];
            if (rec->state != kPropRow) continue;
            const double a = reinterpret_cast<prop_row_node*>(p)->a;
            if (a > 0) continue;
            auto* r = reinterpret_cast<prop_row_record*>(rec);
            if (lower) row_update_max(r, a, now, old, old_inf);
            else row_update_min(r, a, now, old, old_inf);
        }
    }
    clk_charge(counter, visited);
    return rc;
}

void reactivate_dropped(prop_engine* e) {
    for (std::int64_t k = 0; k < e->ndropped; ++k) {
        prop_record* rec = e->records[e->dropped[k]];
        // Negating the state back restores the record kind, which the sign change preserved. The
        // test matters because a listed record may have been made active again in the meantime.
        if (rec->state < 0) rec->state = -rec->state;
    }
    e->ndropped = 0;
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

prop_engine* prop_engine_create(zlmenv* env, std::int32_t ncols, std::int64_t nrecs, int* status) {
    *status = 0;
    // Zeroed memory lets prop_engine_free run after an init that failed halfway, since fields not
    // reached yet are null.
    auto* e = static_cast<prop_engine*>(mem_env_calloc(env, 1, sizeof(prop_engine)));
    if (e == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    e->env = env;
    e->lp = nullptr;
    e->blocks = nullptr;
    e->finite_count = 0;
    e->min_change = 1e-6;
    e->feas_tol = param_dbl(env, 1016);
    // The floor keeps integer rounding tolerant even if the parameter is 0. A lower bound of
    // 3.0000000001 then gives ceil(v - 1e-9) = 3 and is not pushed up to 4.
    e->int_tol = std::max(param_dbl(env, 2010), 1e-9);
    e->directed_rounding = param_int(env, 1155) & 1;
    const int passes = param_int(env, 1052);
    // A negative parameter selects 128 rounds. With 0 the loop in prop_propagate stops before its
    // first round, and only the checks made at its start remain.
    e->max_rounds = passes < 0 ? 128 : passes;
    const int rc = prop_engine_init(env, e, ncols, nrecs);
    if (rc != 0) {
        prop_engine_free(env, &e);
        *status = rc;
        return nullptr;
    }
    return e;
}

// On failure the parts already allocated stay attached to the engine, and the caller releases them
// with prop_engine_free. Counts start at zero here; columns and records are added afterwards, up
// to the capacities given.
int prop_engine_init(zlmenv* env, prop_engine* e, std::int32_t ncols, std::int64_t nrecs) {
    e->ncols = 0;
    e->nrecs = 0;
    e->ndropped = 0;
    e->work = nullptr;
    if (ncols < 0 || nrecs < 0) return ZLMERR_NO_MEMORY;
    e->col_queue = queue_create(env, ncols);
    e->rec_queue = queue_create(env, nrecs);
    if (e->col_queue == nullptr || e->rec_queue == nullptr) return ZLMERR_NO_MEMORY;
    const std::uint64_t n = static_cast<std::uint64_t>(std::max(ncols, 1));
    const std::uint64_t m = static_cast<std::uint64_t>(std::max<std::int64_t>(nrecs, 1));
    // Widest members first so that every array stays aligned.
    std::uint64_t bytes = 0;
    if (!mem_size_add1(&bytes, sizeof(double), 6 * n) || !mem_size_add1(&bytes, sizeof(std::int64_t), m) ||
        !mem_size_add1(&bytes, sizeof(prop_node*), n) || !mem_size_add1(&bytes, sizeof(prop_record*), m) ||
        !mem_size_add1(&bytes, sizeof(std::int32_t), n) || !mem_size_add1(&bytes, 1, n))
        return ZLMERR_NO_MEMORY;
    char* p = static_cast<char*>(mem_env_calloc(env, 1, bytes));
    if (p == nullptr) return ZLMERR_NO_MEMORY;
    e->array_block = p;
    // The block is carved in the same order in which its size was added up. A new array has to be
    // placed in both sequences, at a position that suits its alignment.
    double** bounds[6] = {&e->lb, &e->ub, &e->lb_seen, &e->ub_seen, &e->lb_base, &e->ub_base};
    for (double** b : bounds) {
        *b = reinterpret_cast<double*>(p);
        p += n * sizeof(double);
    }
    e->dropped = reinterpret_cast<std::int64_t*>(p);
    p += m * sizeof(std::int64_t);
    e->watch = reinterpret_cast<prop_node**>(p);
    p += n * sizeof(prop_node*);
    e->records = reinterpret_cast<prop_record**>(p);
    p += m * sizeof(prop_record*);
    e->pending_unlink = reinterpret_cast<std::int32_t*>(p);
    p += n * sizeof(std::int32_t);
    // Only the storage is reserved here. A null ctype means that no column types are known, and
    // bounds are then tightened without type rounding.
    e->ctype_store = p;
    e->ctype = nullptr;
    e->col_capacity = ncols;
    e->rec_capacity = nrecs;
    e->extra_redundancy = 1;
    e->reset_pending = 1;
    return 0;
}

void prop_engine_free(zlmenv* env, prop_engine** pe) {
    if (pe == nullptr || *pe == nullptr) return;
    prop_engine* e = *pe;
    mem_allocator* a = env_allocator(env);
    std::uint64_t blocks = 0;
    void* b = e->blocks;
    while (b != nullptr) {
        // The first word of a block links to the next one, so it has to be read before the block
        // is freed. This list also holds the arrays handed out by prop_work_arrays, which
        // therefore need no free of their own.
        void* next = *static_cast<void**>(b);
        mem_free(a, b);
        b = next;
        ++blocks;
    }
    clk_charge(clk_current(env), blocks);
    mem_free_and_null(a, &e->col_queue);
    mem_free_and_null(a, &e->rec_queue);
    mem_free_and_null(a, &e->array_block);
    mem_free_and_null(a, pe);
}

void prop_queue_push(prop_queue* q, std::int64_t i) {
    // A value of -1 or more means that i is already queued, so a repeated push changes neither its
    // place nor the count. The index must lie below the capacity the queue was created with; this
    // is not checked.
    if (q->next[i] >= -1) return;
    q->next[i] = q->head;
    q->head = i;
    ++q->count;
}

void prop_queue_clear(prop_queue* q, detclock* counter) {
    std::uint64_t cleared = 0;
    // Walks only the members, so the cost follows the queue's length and not its capacity. Setting
    // them to -2 is essential, because a stale mark would make later pushes of the same index do
    // nothing.
    for (std::int64_t i = q->head; i >= 0;) {
        const std::int64_t next = q->next[i];
        q->next[i] = -2;
        i = next;
        ++cleared;
    }
    q->count = 0;
    q->head = -1;
    clk_charge(counter, cleared);
}

void prop_load_columns(prop_engine* e, std::int32_t n, const double* lb, const double* ub,
                       const char* ctype, detclock* counter) {
    // Calls append to the columns loaded before, and entries beyond the remaining capacity are
    // left out. A null ctype turns type handling off for the earlier columns as well.
    n = std::min(n, e->col_capacity - e->ncols);
    const std::int32_t first = e->ncols;
    if (ctype == nullptr) {
        e->ctype = nullptr;
    } else {
        e->ctype = e->ctype_store;
        std::memcpy(e->ctype + first, ctype, static_cast<std::size_t>(n));
    }
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = first + k;
        double l = lb[k], u = ub[k];
        if (e->ctype != nullptr && e->ctype[j] == 'B') {
            if (l <= 0) l = 0;
            if (u >= 1) u = 1;
        }
        e->lb[j] = e->lb_seen[j] = e->lb_base[j] = l;
        e->ub[j] = e->ub_seen[j] = e->ub_base[j] = u;
        // Emptying the watch list here means that a column has to be loaded before nodes are
        // linked to it.
        e->watch[j] = nullptr;
    }
    e->ncols += n;
    clk_charge(counter, 4 * static_cast<std::uint64_t>(n));
    prop_queue_clear(e->col_queue, counter);
    prop_queue_clear(e->rec_queue, counter);
}

// ---------------------------------------------------------------- services for record kinds

void* prop_alloc_block(zlmenv* env, prop_engine* e, std::uint64_t size, int* status) {
    // The header in front of the caller's memory holds the link to the previously allocated block.
    // The returned address lies past it and must not be freed directly: the block belongs to the
    // engine and lives until prop_engine_free.
    std::uint64_t bytes = kBlockHeader;
    if (!mem_size_add1(&bytes, size, 1)) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    char* b = static_cast<char*>(mem_env_calloc(env, 1, bytes));
    if (b == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    *reinterpret_cast<void**>(b) = e->blocks;
    e->blocks = b;
    *status = 0;
    return b + kBlockHeader;
}

// The record's index is the value of nrecs before the call, and its watch nodes must carry that
// index in rec. Capacity is not checked, so no more than rec_capacity records may be added.
void prop_add_record(prop_engine* e, prop_record* rec) { e->records[e->nrecs++] = rec; }

void prop_watch_node(prop_engine* e, std::int32_t col, prop_node* node) {
    node->next = e->watch[col];
    e->watch[col] = node;
}

// Returns the slot behind the filled one, so a caller can fill consecutive nodes by passing the
// result back in. Linking the node to its column is a separate step, done by prop_watch_node.
prop_col_node* prop_fill_node(prop_col_node* node, std::int64_t rec, std::int32_t col) {
    node->head.next = nullptr;
    node->head.rec = rec;
    node->col = col;
    return node + 1;
}

double** prop_work_arrays(zlmenv* env, prop_engine* e, zlmlp* lp, int* status) {
    *status = 0;
    // The six arrays are made on first use and shared by later callers, who find whatever the
    // previous one left in them. They are sized by column capacity, so they still fit after more
    // columns are loaded.
    if (e->work != nullptr) return e->work;
    const std::uint64_t n = static_cast<std::uint64_t>(std::max(e->col_capacity, 1));
    std::uint64_t bytes = 6 * sizeof(double*);
    if (!mem_size_add1(&bytes, 6 * sizeof(double), n)) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    char* p = static_cast<char*>(prop_alloc_block(env, e, bytes, status));
    if (p == nullptr) return nullptr;
    auto** w = reinterpret_cast<double**>(p);
    auto* v = reinterpret_cast<double*>(p + 6 * sizeof(double*));
    for (int k = 0; k < 6; ++k) w[k] = v + k * n;
    e->work = w;
    clk_charge(clk_current(env), 6 * n);
    return w;
}

// ---------------------------------------------------------------- bounds

void round_bound_by_type(prop_engine* e, std::int32_t j, double v) {
    if (e->ctype != nullptr) {
        const char t = e->ctype[j];
        // A lower bound of 2.3 becomes 3. A value a hair above an integer, within int_tol, is kept
        // as it is by the max, so rounding does not weaken the candidate.
        if (t == 'I' || t == 'N') v = std::max(v, std::ceil(v - e->int_tol));
        // A binary lower bound of 0.2 becomes 1. One above 1 by more than the tolerance admits no
        // value and is made infinite, so that it crosses the upper bound and prop_propagate
        // reports infeasibility.
        if (t == 'B') {
            if (v > 1 + e->int_tol) v = kPropInf;
            else if (v <= e->int_tol) v = std::max(v, 0.0);
            else v = std::max(v, 1.0);
        }
        // Such a column may be zero or lie at or above its base lower bound. Once zero is excluded
        // the bound can jump: with lb_base = 5, a derived bound of 0.1 becomes 5.
        if ((t == 'S' || t == 'N') && v > e->feas_tol) v = std::max(v, e->lb_base[j]);
    }
    // An overshoot of at most 1e-10 past the opposite bound is treated as rounding noise and fixes
    // the column instead of making its bounds cross.
    if (v > e->ub[j] && v - e->ub[j] <= 1e-10) v = e->ub[j];
    // Never loosen: a candidate at or below the current bound changes nothing.
    if (v <= e->lb[j]) return;
    // The step is measured from the bound the records last saw, not from the current one. With 0
    // seen, a candidate of 5e-7 is ignored; after 0.2 is accepted, even 0.2000001 is taken,
    // because the column is still waiting to be processed.
    if (v - e->lb_seen[j] > e->min_change) {
        prop_queue_push(e->col_queue, j);
        if (prop_lb_infinite(e, e->lb[j])) ++e->finite_count;
        e->lb[j] = v;
    }
}

void round_upper_bound_by_type(prop_engine* e, std::int32_t j, double v) {
    if (e->ctype != nullptr) {
        const char t = e->ctype[j];
        if (t == 'I' || t == 'N') v = std::min(v, std::floor(v + e->int_tol));
        if (t == 'B') {
            if (v < -e->int_tol) v = -kPropInf;
            else if (v >= 1 - e->int_tol) v = std::min(v, 1.0);
            else v = std::min(v, 0.0);
        }
        // If the upper bound falls clearly below the base lower bound, only zero is left: with
        // lb_base = 5, a derived bound of 3 becomes 0. A clearly negative bound excludes zero too
        // and is made infinite.
        if (t == 'S' || t == 'N') {
            if (v < -e->feas_tol) v = -kPropInf;
            else if (v < e->lb_base[j] - e->feas_tol) v = 0;
        }
    }
    if (v < e->lb[j] && e->lb[j] - v <= 1e-10) v = e->lb[j];
    if (v >= e->ub[j]) return;
    if (e->ub_seen[j] - v > e->min_change) {
        prop_queue_push(e->col_queue, j);
        if (prop_ub_infinite(e, e->ub[j])) ++e->finite_count;
        e->ub[j] = v;
    }
}

int prop_drop_record(prop_engine* e, std::int64_t index) {
    prop_record* rec = e->records[index];
    // An inactive record is refused, so an index enters the dropped list once and the list cannot
    // outgrow its array. The record stays in its watch lists, where the walks skip it by its sign.
    if (rec->state < 0) return 0;
    rec->state = -rec->state;
    e->dropped[e->ndropped++] = index;
    return 1;
}

// ---------------------------------------------------------------- propagation

int prop_column_changed(prop_engine* e, std::int32_t j, detclock* counter) {
    const double l = e->lb[j], u = e->ub[j];
    std::int32_t updates = 0;
    int rc;
    // The seen value is replaced only after the walk, which needs it as the old bound to work out
    // the change in the activities.
    if (l != e->lb_seen[j]) {
        if ((rc = walk_bound_change(e, j, true, l, e->lb_seen[j], &updates, counter)) != 0) return rc;
        e->lb_seen[j] = l;
    }
    if (u != e->ub_seen[j]) {
        if ((rc = walk_bound_change(e, j, false, u, e->ub_seen[j], &updates, counter)) != 0) return rc;
        e->ub_seen[j] = u;
    }
    // A column that only one row constrains and whose implied bounds lie
    // strictly inside its own leaves that row nothing to enforce.
    if (e->extra_redundancy && updates == 1 && (l > e->lb_base[j] || e->lb_base[j] <= -kPropInf) &&
        (u < e->ub_base[j] || e->ub_base[j] >= kPropInf)) {
        // The drop applies only if the single update went to a row; a record of another kind is
        // left active. For example, base bounds 0 and 10 tightened to 2 and 8 by one row allow
        // that row to be dropped.
        for (prop_node* p = e->watch[j]; p != nullptr; p = p->next) {
            if (e->records[p->rec]->state == kPropRow) {
                prop_drop_record(e, p->rec);
                break;
            }
        }
    }
    return 0;
}

void prop_reset(prop_engine* e, detclock* counter) {
    // This comes first so that the loop over the records below also initialises those dropped in
    // the last run.
    reactivate_dropped(e);
    const std::int32_t n = e->ncols;
    for (std::int32_t j = 0; j < n; ++j) {
        double l = e->lb_base[j];
        // The working lower bound must admit zero for these types, so a base bound of 5 starts as
        // 0. lb_base keeps the 5 for the rounding step, which needs it once zero is excluded.
        if (e->ctype != nullptr && (e->ctype[j] == 'S' || e->ctype[j] == 'N')) l = std::min(l, 0.0);
        e->lb[j] = e->lb_seen[j] = l;
        e->ub[j] = e->ub_seen[j] = e->ub_base[j];
    }
    clk_charge(counter, 4 * static_cast<std::uint64_t>(n));
    prop_queue_clear(e->col_queue, counter);
    prop_queue_clear(e->rec_queue, counter);
    for (std::int64_t r = 0; r < e->nrecs; ++r) {
        prop_record* rec = e->records[r];
        if (rec->state >= 0 && rec->ops->init != nullptr) rec->ops->init(rec, e, counter);
    }
    clk_charge(counter, static_cast<std::uint64_t>(e->nrecs));
    e->reset_pending = 0;
}

int prop_propagate(prop_engine* e, detclock* counter) {
    // A pending reset copies the base bounds over the working ones, so tightenings made since the
    // last run are lost. Changes meant to survive it must go through prop_set_base_lb or
    // prop_set_base_ub.
    if (e->reset_pending) prop_reset(e, counter);
    int result = 0;
    // Empty queues mean a full start: bounds are checked, active records initialised and queued.
    // If something is queued already, the run continues from the existing activities and handles
    // just those changes.
    if (e->col_queue->count == 0 && e->rec_queue->count == 0) {
        clk_charge(counter, 2 * static_cast<std::uint64_t>(e->ncols));
        for (std::int32_t j = 0; j < e->ncols; ++j) {
            if (e->lb[j] - e->feas_tol > e->ub[j]) {
                result = ZLMERR_PRESLV_INF;
                goto done;
            }
            // The records are about to be initialised from the current
            // bounds: those are what they have seen.
            e->lb_seen[j] = e->lb[j];
            e->ub_seen[j] = e->ub[j];
        }
        clk_charge(counter, static_cast<std::uint64_t>(e->nrecs));
        for (std::int64_t r = 0; r < e->nrecs; ++r) {
            prop_record* rec = e->records[r];
            if (rec->state < 0) continue;
            if (rec->ops->init != nullptr && rec->ops->init(rec, e, counter) != 0) {
                result = ZLMERR_PRESLV_INF;
                goto done;
            }
            prop_queue_push(e->rec_queue, r);
        }
    }
    {
        bool changed = false;
        for (std::int32_t round = 1; e->rec_queue->count > 0 || e->col_queue->count > 0; ++round) {
            // Past the limit another round runs only if the one before turned an infinite bound
            // finite. With a limit of 128, round 129 depends on what round 128 achieved, which
            // cuts off long series of small improvements.
            if (round > e->max_rounds && !changed) break;
            const std::int32_t before = e->finite_count;
            // Records go first and queue the columns they tighten; the column loop then updates
            // the activities and queues the affected records for the next round.
            while (e->rec_queue->count > 0) {
                const std::int64_t r = queue_pop(e->rec_queue);
                clk_charge(counter, 1);
                prop_record* rec = e->records[r];
                if (rec->state < 0 || rec->ops->propagate == nullptr) continue;
                if ((result = rec->ops->propagate(rec, e, r, counter)) != 0) goto done;
            }
            while (e->col_queue->count > 0) {
                const std::int32_t j = static_cast<std::int32_t>(e->col_queue->head);
                clk_charge(counter, 2);
                if (e->ub[j] - e->lb[j] < -e->feas_tol) {
                    result = ZLMERR_PRESLV_INF;
                    goto done;
                }
                // The column leaves the queue before its change is passed on. If a change
                // operation tightens it again, the push would otherwise find it still queued and
                // the new change would be lost.
                queue_pop(e->col_queue);
                if ((result = prop_column_changed(e, j, counter)) != 0) goto done;
            }
            if (e->rec_queue->count == 0) break;
            changed = e->finite_count != before;
        }
    }
done:
    // Both queues are emptied on failure too, so leftovers of an aborted run do not make the next
    // call skip its full start.
    prop_queue_clear(e->col_queue, counter);
    prop_queue_clear(e->rec_queue, counter);
    if (result == 0) {
        clk_charge(counter, 2 * static_cast<std::uint64_t>(e->ndropped));
        // Dropped records missed the bound changes made after their drop. Initialising them from
        // the final bounds brings them up to date and still detects one that cannot be satisfied.
        // They stay inactive.
        for (std::int64_t k = 0; k < e->ndropped; ++k) {
            prop_record* rec = e->records[e->dropped[k]];
            if (rec->ops->init != nullptr && rec->ops->init(rec, e, counter) != 0) result = ZLMERR_PRESLV_INF;
        }
    }
    return result;
}

// ---------------------------------------------------------------- changes between runs

void prop_set_base_lb(prop_engine* e, std::int32_t n, const std::int32_t* cols, const double* values,
                      detclock* counter) {
    // Only the base value changes here; the working bounds follow at the next propagation through
    // the pending reset. Several calls in a row therefore cost a single reset.
    for (std::int32_t k = 0; k < n; ++k) e->lb_base[cols[k]] = values[k];
    clk_charge(counter, 3 * static_cast<std::uint64_t>(std::max(n, 0)));
    e->reset_pending = 1;
}

void prop_set_base_ub(prop_engine* e, std::int32_t n, const std::int32_t* cols, const double* values,
                      detclock* counter) {
    for (std::int32_t k = 0; k < n; ++k) e->ub_base[cols[k]] = values[k];
    clk_charge(counter, 3 * static_cast<std::uint64_t>(std::max(n, 0)));
    e->reset_pending = 1;
}

// Records switched off by deactivation are out of their columns' watch
// lists and are linked again here; a record that was merely dropped during
// a propagation never left its lists and is only made active.
void prop_activate_records(prop_engine* e, std::int64_t n, const std::int64_t* recs, detclock* counter) {
    for (std::int64_t k = 0; k < n; ++k) {
        prop_record* rec = e->records[recs[k]];
        if (rec->state >= 0) continue;
        if (rec->unlinked && rec->ops->link != nullptr) rec->ops->link(rec, e, counter);
        rec->unlinked = 0;
        rec->state = -rec->state;
        // Without a pending reset the record's data is stale and nothing else would queue it, so
        // both are done here. Otherwise the reset and the full start after it take care of it.
        if (!e->reset_pending) {
            if (rec->ops->init != nullptr) rec->ops->init(rec, e, counter);
            prop_queue_push(e->rec_queue, recs[k]);
        }
    }
    clk_charge(counter, 3 * static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0)));
    if (!e->reset_pending) {
        // Records made active again are taken out of the dropped list. If they stayed, a later
        // drop would enter them a second time. With a reset pending this is not needed, since the
        // reset empties the list.
        std::int64_t kept = 0;
        for (std::int64_t d = 0; d < e->ndropped; ++d)
            if (e->records[e->dropped[d]]->state < 0) e->dropped[kept++] = e->dropped[d];
        clk_charge(counter, 2 * static_cast<std::uint64_t>(e->ndropped) + static_cast<std::uint64_t>(kept));
        e->ndropped = kept;
    }
}

void prop_deactivate_records(prop_engine* e, std::int64_t n, const std::int64_t* recs, detclock* counter) {
    if (n < 1) return;
    // Dropped records must be active again first. Otherwise the sign test below would take them
    // for deactivated ones and skip them, leaving them linked, and a later reset would switch them
    // back on.
    reactivate_dropped(e);
    bool full = false;
    std::int64_t total = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        prop_record* rec = e->records[recs[k]];
        if (rec->state < 0) continue;
        rec->unlinked = 1;
        if (full) {
            rec->state = -rec->state;
            continue;
        }
        if (rec->state == kPropRow) {
            auto* r = reinterpret_cast<prop_row_record*>(rec);
            rec->state = -kPropRow;
            total += r->nmem;
            // As long as the rows removed have at most ncols members in total, the nodes to unlink
            // are counted per column. Beyond that, complete lists are swept: with 100 columns,
            // rows of 40 and 50 members are counted and a third of 30 switches to the sweep.
            if (total <= e->ncols) {
                prop_row_node* nodes = prop_row_nodes(r);
                for (std::int32_t q = 0; q < r->nmem; ++q) ++e->pending_unlink[nodes[q].col];
            } else {
                full = true;
            }
        } else {
            rec->state = -rec->state;
            // Members are counted only for rows, so a record of another kind forces the sweep over
            // complete lists.
            full = true;
        }
    }
    std::uint64_t visited = 0;
    for (std::int32_t j = 0; j < e->ncols; ++j) {
        std::int32_t k = e->pending_unlink[j];
        // Cleared even when the sweep ignores the counts, because the next call expects to start
        // from zero.
        e->pending_unlink[j] = 0;
        if (!full && k == 0) continue;
        prop_node** link = &e->watch[j];
        // The count ends the walk once the last inactive node of this column is out, which spares
        // the rest of a long list. Working through the address of the link lets the first node be
        // removed like the others.
        while (*link != nullptr && (full || k > 0)) {
            ++visited;
            prop_node* p = *link;
            if (e->records[p->rec]->state < 0) {
                *link = p->next;
                p->next = nullptr;
                --k;
            } else {
                link = &p->next;
            }
        }
    }
    clk_charge(counter, visited + static_cast<std::uint64_t>(n));
    // Records dropped earlier were switched on again above, and bounds derived with the help of
    // the removed records may no longer hold, so the next run starts from the base bounds.
    e->reset_pending = 1;
}

}  // namespace zelmo
