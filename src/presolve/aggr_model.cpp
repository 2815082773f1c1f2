// The working model of variable aggregation and the eliminations on it. The
// objective and every row are rows of one kind holding a list of linear
// entries sorted by column; every column reaches its entries through a list
// of its own. Columns are eliminated in least-fill order: each elimination
// substitutes the column's expression from its pivot row into every other
// row and the objective, and leaves a record from which the column's value
// is computed again.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/gencons.hpp"
#include "mip/mip.hpp"
#include "presolve/aggregate.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/heap.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Entries below this magnitude never serve as a pivot or a column choice.
constexpr double kPivotTiny = 1e-10;
// Objective coefficients at or below this magnitude are no entries.
constexpr double kObjZero = 1e-13;
// A fill estimate at or above this is never chosen.
constexpr double kNoFill = 2.1e9;

// Estimates the entries gained by eliminating column c with row r. With 4 entries in the row and 3
// in the column, each of the 2 other rows loses one entry and gains up to 3, so the result is 2 *
// 2 = 4. A two-entry row gives 0. The product is formed in double because it can exceed the int
// range.
double fill(const aggr_work* w, std::int32_t r, std::int32_t c) {
    return static_cast<double>(w->rows[r].nlin - 1 - 1) * static_cast<double>(w->cols[c].nlin - 1);
}

// The elimination record: x[col] = constant - sum coef * x[lin col].
struct aggr_record {
    std::int32_t col;
    std::int32_t nlin;
    // Both arrays lie in the same block as the record, so one free releases everything.
    std::int32_t* lin_cols;
    double* lin_vals;
    double constant;
};

void aggr_record_free(zlmenv* env, void* data) { mem_free(env_allocator(env), data); }

// From 2x + 3y = 8 the record holds the constant 4 and the coefficient 1.5, so y = 2 gives x = 4 -
// 3 = 1. A column listed here may itself have been eliminated later, so its value has to be in x
// already: later records must be recovered before earlier ones.
int aggr_record_recover(zlmenv*, void* data, double* x) {
    const auto* rec = static_cast<const aggr_record*>(data);
    double v = rec->constant;
    for (std::int32_t k = 0; k < rec->nlin; ++k) v -= rec->lin_vals[k] * x[rec->lin_cols[k]];
    x[rec->col] = v;
    return 0;
}

const gc_reform_ops aggr_record_ops = {aggr_record_free, nullptr, aggr_record_recover};

// The free list runs through row_next, so the caller must take the entry out of its row and save
// any link it still needs before the entry is reused. The column's list is not touched.
void entry_release(aggr_work* w, aggr_lin_entry* e) {
    e->row_next = w->lin_pool.free_list;
    w->lin_pool.free_list = e;
}

// Merges mult times the source list into row t's sorted list. Source
// entries of eliminated columns are skipped; the target's entry of an
// eliminated column (the one being substituted) is dropped; an equal column
// adds, a missing one is inserted at its place.
int merge_lin(zlmenv* env, aggr_work* w, const aggr_lin_entry* src, std::int32_t t, double mult) {
    aggr_row& row = w->rows[t];
    aggr_lin_entry** link = &row.lin;
    std::uint64_t visited = 0;
    for (;;) {
        while (src != nullptr && w->cols[src->col].state == kAggrEliminated) src = src->row_next;
        aggr_lin_entry* cur = *link;
        if (cur != nullptr && w->cols[cur->col].state == kAggrEliminated) {
            *link = cur->row_next;
            // Neither the row's nor the column's count changes here. substitute_row takes one off
            // the row's count, which is right because a target holds just one entry of an
            // eliminated column.
            entry_release(w, cur);
            ++visited;
            continue;
        }
        if (src == nullptr) {
            // The rest of the target may still hold the eliminated entry.
            if (cur == nullptr) break;
            link = &cur->row_next;
            ++visited;
            continue;
        }
        ++visited;
        if (cur != nullptr && cur->col < src->col) {
            link = &cur->row_next;
        } else if (cur != nullptr && cur->col == src->col) {
            // A sum that cancels to zero stays in the list and in the counts. The kPivotTiny test
            // in aggr_pick_row keeps such an entry from becoming a pivot.
            cur->val += mult * src->val;
            link = &cur->row_next;
            src = src->row_next;
        } else {
            aggr_lin_entry* e = nullptr;
            const int rc = aggr_lin_entry_new(env, w, t, src->col, mult * src->val, &e);
            if (rc != 0) return rc;
            e->row_next = cur;
            *link = e;
            // The new entry goes to the front of its column's list. Eliminated columns were
            // skipped above, so the list that aggr_eliminate is walking never grows during the
            // walk.
            e->col_next = w->cols[src->col].lin;
            w->cols[src->col].lin = e;
            ++w->cols[src->col].nlin;
            ++row.nlin;
            link = &e->row_next;
            src = src->row_next;
        }
    }
    clk_charge_env(env, visited);
    return 0;
}

// Subtracts a / pivot times row r from row t, which cancels x. For the objective 3x and the row 2x
// + y = 10, mult is -1.5: y gets the cost -1.5 and the right side of row 0 becomes -15. Row 0 thus
// collects the objective's constant with its sign turned, here +15.
int substitute_row(zlmenv* env, aggr_work* w, std::int32_t x, std::int32_t r, std::int32_t t, double inv) {
    aggr_row& target = w->rows[t];
    double a = 0;
    // A separate flag is needed because the coefficient can be zero after cancellation, and such
    // an entry still has to be removed and counted off.
    bool found = false;
    for (const aggr_lin_entry* e = target.lin; e != nullptr; e = e->row_next)
        if (e->col == x) {
            a = e->val;
            found = true;
            break;
        }
    if (!found) return 0;
    const double mult = -a * inv;
    target.rhs += mult * w->rows[r].rhs;
    const int rc = merge_lin(env, w, w->rows[r].lin, t, mult);
    if (rc != 0) return rc;
    --target.nlin;
    return 0;
}

// Copies row r, divided by the pivot, into a record. x itself is left out only because its state
// is already eliminated, so the state must be set before this call.
int attach_record(zlmenv* env, aggr_work* w, zlmlp* lp, std::int32_t r, std::int32_t x, double inv) {
    std::int32_t k = 0;
    for (const aggr_lin_entry* e = w->rows[r].lin; e != nullptr; e = e->row_next)
        if (w->cols[e->col].state != kAggrEliminated) ++k;
    std::uint64_t bytes = 0;
    if (!mem_size_add1(&bytes, sizeof(aggr_record), 1) || !mem_size_add1(&bytes, sizeof(double), k) ||
        !mem_size_add1(&bytes, sizeof(std::int32_t), k))
        return ZLMERR_NO_MEMORY;
    auto* rec = static_cast<aggr_record*>(mem_env_alloc(env, bytes));
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    rec->col = x;
    rec->nlin = k;
    // The doubles come first, at a multiple of 16 bytes, and the ints follow them; the other order
    // could leave the doubles misaligned.
    rec->lin_vals = reinterpret_cast<double*>(reinterpret_cast<char*>(rec) + ((sizeof(aggr_record) + 15) & ~15ULL));
    rec->lin_cols = reinterpret_cast<std::int32_t*>(rec->lin_vals + k);
    k = 0;
    for (const aggr_lin_entry* e = w->rows[r].lin; e != nullptr; e = e->row_next)
        if (w->cols[e->col].state != kAggrEliminated) rec->lin_cols[k] = e->col, rec->lin_vals[k++] = e->val * inv;
    rec->constant = w->rows[r].rhs * inv;
    const int rc = gc_reform_attach(env, lp, &aggr_record_ops, rec);
    // A record that could not be attached still belongs to this function. Once attached it is
    // released through aggr_record_ops.
    if (rc != 0) aggr_record_free(env, rec);
    return rc;
}

}  // namespace

// ---------------------------------------------------------------- the pool

void aggr_lin_pool_reset(zlmenv* env, aggr_work* w) {
    aggr_entry_pool& p = w->lin_pool;
    mem_allocator* a = env_allocator(env);
    for (std::int64_t b = 0; b < p.nblocks; ++b) mem_free(a, p.blocks[b]);
    clk_charge_env(env, static_cast<std::uint64_t>(p.nblocks));
    mem_free_and_null(a, &p.blocks);
    p.free_list = nullptr;
    p.capacity = 0;
    p.nblocks = 0;
    // Marks the current block as full, so the next request allocates a block.
    p.used = p.per_block;
}

// Takes an entry from the free list, then from the last block, then from a new block. The caller
// links the entry into its row and column and raises both counts; none of that happens here.
int aggr_lin_entry_new(zlmenv* env, aggr_work* w, std::int32_t row, std::int32_t col, double value,
                       aggr_lin_entry** out) {
    aggr_entry_pool& p = w->lin_pool;
    aggr_lin_entry* e = p.free_list;
    if (e != nullptr) {
        p.free_list = e->row_next;
    } else {
        if (p.nblocks == 0 || p.used >= p.per_block) {
            if (p.nblocks == p.capacity) {
                // The table of blocks grows 20, 40, 80 and so on. Growing it moves only the block
                // addresses, never the entries, so pointers held in the lists stay good.
                const std::int64_t cap = p.capacity == 0 ? 20 : 2 * p.capacity;
                const std::uint64_t bytes = static_cast<std::uint64_t>(cap) * sizeof(void*);
                auto* t = static_cast<aggr_lin_entry**>(p.blocks == nullptr ? mem_env_alloc(env, bytes)
                                                                            : mem_env_realloc(env, p.blocks, bytes));
                if (t == nullptr) {
                    *out = nullptr;
                    return ZLMERR_NO_MEMORY;
                }
                p.blocks = t;
                // Recorded before the block is allocated, so that a failure further down leaves
                // the table and its capacity in agreement.
                p.capacity = cap;
            }
            std::uint64_t bytes = 0;
            // per_block can be 0, for instance right after the reset in aggr_build_copy, so a
            // block gets at least one entry.
            if (!mem_size_add1(&bytes, sizeof(aggr_lin_entry), static_cast<std::uint64_t>(std::max<std::int64_t>(p.per_block, 1)))) {
                *out = nullptr;
                return ZLMERR_NO_MEMORY;
            }
            auto* b = static_cast<aggr_lin_entry*>(mem_env_alloc(env, bytes));
            if (b == nullptr) {
                *out = nullptr;
                return ZLMERR_NO_MEMORY;
            }
            p.blocks[p.nblocks++] = b;
            p.used = 0;
        }
        e = p.blocks[p.nblocks - 1] + p.used++;
    }
    e->row_next = nullptr;
    e->col_next = nullptr;
    e->row = row;
    e->col = col;
    e->val = value;
    *out = e;
    return 0;
}

// ---------------------------------------------------------------- the model

void aggr_release(zlmenv* env, aggr_work* w) {
    // The entries live in the pool's own blocks, apart from the single block that holds the rows,
    // columns and marks, so both have to be freed.
    aggr_lin_pool_reset(env, w);
    mem_free_and_null(env_allocator(env), &w->block);
}

// The comparison leans on the order of the state values: states below kAggrExcluded keep what they
// are.
void aggr_exclude_columns(aggr_work* w, std::int32_t count, const std::int32_t* cols) {
    for (std::int32_t k = 0; k < count; ++k)
        if (w->cols[cols[k]].state >= kAggrExcluded) w->cols[cols[k]].state = kAggrExcluded;
}

// Row 0 is the objective and constraint i becomes row i + 1. If this fails midway, whatever was
// allocated stays in the work record, where aggr_release can free it.
int aggr_build_copy(aggr_work* w, zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    // The extra objective row must still fit a 32-bit row number.
    if (m >= 2147483647 - 1) return ZLMERR_NO_MEMORY;
    // Has to precede the reset, which copies per_block into used.
    w->lin_pool.per_block = 0;
    aggr_lin_pool_reset(env, w);
    w->ncols = n;
    w->nrecs = m + 1;
    const std::uint64_t un = static_cast<std::uint64_t>(std::max(n, 1)), ur = static_cast<std::uint64_t>(m + 1);
    std::uint64_t bytes = 0;
    if (!mem_size_add1(&bytes, sizeof(aggr_col), un) || !mem_size_add1(&bytes, sizeof(std::int32_t), un) ||
        !mem_size_add1(&bytes, sizeof(aggr_row), ur) || !mem_size_add1(&bytes, sizeof(std::int32_t), ur) ||
        !mem_size_add1(&bytes, sizeof(double), un))
        return ZLMERR_NO_MEMORY;
    char* p = static_cast<char*>(mem_env_calloc(env, 1, bytes));
    if (p == nullptr) return ZLMERR_NO_MEMORY;
    w->block = p;
    auto carve = [&](std::uint64_t size, std::uint64_t count) {
        char* q = p;
        // Each array is padded to a multiple of 16 bytes so that the next one starts aligned: 5
        // ints take 20 bytes and advance p by 32.
        p += (size * count + 15) & ~std::uint64_t{15};
        return q;
    };
    w->cols = reinterpret_cast<aggr_col*>(carve(sizeof(aggr_col), un));
    w->col_mark = reinterpret_cast<std::int32_t*>(carve(sizeof(std::int32_t), un));
    w->rows = reinterpret_cast<aggr_row*>(carve(sizeof(aggr_row), ur));
    w->row_mark = reinterpret_cast<std::int32_t*>(carve(sizeof(std::int32_t), ur));
    w->scratch = reinterpret_cast<double*>(carve(sizeof(double), un));
    w->rows[0].sense = 'O';
    for (std::int32_t i = 0; i < m; ++i) {
        aggr_row& r = w->rows[i + 1];
        r.sense = d->sense[i];
        r.rhs = d->rhs[i];
        r.rng = d->rngval != nullptr ? d->rngval[i] : 0.0;
    }
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += d->matcnt[j];
    // With 100 columns and 900 nonzeros a block holds 100 + 1000 / 10 = 200 entries.
    w->lin_pool.per_block = n + (nnz + n) / 10;
    w->lin_pool.used = w->lin_pool.per_block;
    auto push = [&](std::int32_t row, std::int32_t col, double v) {
        // Entries are put at the front of both lists, so the order of the calls below decides the
        // order of every list.
        aggr_lin_entry* e = nullptr;
        const int rc = aggr_lin_entry_new(env, w, row, col, v, &e);
        if (rc != 0) return rc;
        e->row_next = w->rows[row].lin;
        w->rows[row].lin = e;
        ++w->rows[row].nlin;
        e->col_next = w->cols[col].lin;
        w->cols[col].lin = e;
        ++w->cols[col].nlin;
        return 0;
    };
    // Columns downward, so that every row list comes out ascending.
    for (std::int32_t j = n - 1; j >= 0; --j)
        if (std::fabs(d->obj[j]) > kObjZero)
            if (int rc = push(0, j, d->obj[j]); rc != 0) return rc;
    // The sorted row lists this builds are what merge_lin depends on.
    for (std::int32_t j = n - 1; j >= 0; --j)
        for (std::int64_t q = d->matbeg[j] + d->matcnt[j] - 1; q >= d->matbeg[j]; --q)
            if (int rc = push(d->matind[q] + 1, j, d->matval[q]); rc != 0) return rc;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(nnz + n));
    // Column states.
    for (std::int32_t j = 0; j < n; ++j) {
        aggr_col& c = w->cols[j];
        const bool lf = d->lb[j] > -kInfBound, uf = d->ub[j] < kInfBound;
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        // The count includes the objective entry, so a column with a cost and one row entry is no
        // singleton.
        const bool singleton = c.nlin == 1;
        // Substitution carries no bounds over to other rows. That rules out columns with two
        // finite bounds, and those with one finite bound and more than one entry. Other column
        // types and columns that general constraints refer to are ruled out as well.
        bool excluded = (lf && uf) || ((lf || uf) && !singleton) || (t != 'B' && t != 'I' && t != 'C') ||
                        gc_col_ref_count(lp, j) > 0;
        c.state = excluded ? kAggrExcluded : (t == 'B' || t == 'I') ? kAggrInteger
                                            : (lf || uf)             ? kAggrBoundedSingleton
                                                                     : kAggrFree;
    }
    if (lp->protected_cols != nullptr) aggr_exclude_columns(w, lp->protected_cols->count, lp->protected_cols->cols);
    // Columns in special ordered sets are referred to by index from outside the rows, so they must
    // survive. Indices outside the column range are skipped.
    if (const sos_data* s = d->sos; s != nullptr && s->count > 0) {
        for (std::int64_t k = 0; k < s->begin[s->count]; ++k)
            if (s->index[k] >= 0 && s->index[k] < n) w->cols[s->index[k]].state = kAggrExcluded;
    }
    // Row number 0 is valid, so the zeroed memory cannot stand for "no mark" and -1 is written
    // instead.
    std::fill(w->col_mark, w->col_mark + n, -1);
    std::fill(w->row_mark, w->row_mark + m + 1, -1);
    return 0;
}

// ---------------------------------------------------------------- elimination

std::int32_t aggr_pick_row(aggr_work* w, std::int32_t col, double* coef) {
    const aggr_col& c = w->cols[col];
    if (c.state != kAggrFree && c.state != kAggrInteger) return -1;
    double best = kNoFill, best_coef = 0;
    std::int32_t best_row = -1;
    for (const aggr_lin_entry* e = c.lin; e != nullptr; e = e->col_next) {
        if (std::fabs(e->val) < kPivotTiny) continue;
        const aggr_row& r = w->rows[e->row];
        // A row serves as pivot once only. The objective is passed over too, since its sense is
        // 'O'.
        if (r.flag != kAggrRowAvailable || r.sense != 'E') continue;
        if (c.state == kAggrInteger) {
            // Only b x + b y = b or c x - c y = 0 keep an integer integral.
            if (r.nlin != 2) continue;
            // The count of 2 makes reading the second entry possible. 3x + 3y = 3 passes, both
            // ratios being 1; x + y = 2 has the ratio 0.5 and is passed over. With b near zero the
            // coefficients must cancel, as in 2x - 2y = 0.
            const double c1 = r.lin->val, c2 = r.lin->row_next->val, b = r.rhs;
            if (std::fabs(b) > kPivotTiny) {
                if (std::fabs(c1 / b - 1) > kPivotTiny || std::fabs(c1 / b - c2 / b) > kPivotTiny) continue;
            } else if (std::fabs(c1 + c2) > kPivotTiny) {
                continue;
            }
        }
        const double f = fill(w, e->row, col);
        // The strict comparison keeps the first row of the column's list on a tie.
        if (f < best) best = f, best_row = e->row, best_coef = e->val;
    }
    if (coef != nullptr) *coef = best_coef;
    return best_row;
}

// The pivot must be the coefficient of x in row r and not zero; aggr_pick_row supplies both
// together. After an error some rows may already be substituted and others not, so the model
// cannot be worked on further.
int aggr_eliminate(zlmenv* env, aggr_work* w, std::int32_t r, std::int32_t x, zlmlp* lp, heap_index*, double pivot) {
    const double inv = 1.0 / pivot;
    // Both marks must be set before the loop. The flag keeps row r from being substituted into
    // itself, and the column's state makes merge_lin drop x from each target.
    w->rows[r].flag = kAggrRowPivot;
    w->cols[x].state = kAggrEliminated;
    std::uint64_t visited = 0;
    for (aggr_lin_entry* e = w->cols[x].lin; e != nullptr;) {
        // Saved first, because the merge releases this entry and may at once reuse it for another
        // column, overwriting col_next.
        aggr_lin_entry* next = e->col_next;
        const std::int32_t t = e->row;
        ++visited;
        if (w->rows[t].flag != kAggrRowPivot) {
            w->row_mark[t] = r;
            if (int rc = substitute_row(env, w, x, r, t, inv); rc != 0) return rc;
        }
        e = next;
    }
    clk_charge_env(env, visited);
    // Row r was only read by the loop, so the record still sees the original pivot row.
    if (int rc = attach_record(env, w, lp, r, x, inv); rc != 0) return rc;
    // Earlier pivot rows keep their entries of x, but they are no longer reached through the
    // column.
    w->cols[x].lin = nullptr;
    return 0;
}

// Handles the columns from first up to but not including end. Each enters the heap at most once,
// under its offset from first, so the heap needs no more than end - first places.
int aggr_run(aggr_work* w, zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t end) {
    if (first >= end) return 0;
    int rc = 0;
    heap_index* heap = heap_create(env, std::max(end - first, 1), &rc);
    if (heap == nullptr) return rc;
    for (std::int32_t j = first; j < end && rc == 0; ++j) {
        if (w->cols[j].state == kAggrExcluded || w->cols[j].state == kAggrEliminated) continue;
        const std::int32_t r = aggr_pick_row(w, j, nullptr);
        if (r >= 0) rc = heap_insert_dbl(env, heap, j - first, fill(w, r, j));
    }
    while (rc == 0 && heap->size > 0) {
        const std::int32_t j = heap->heap[0] + first;
        heap_remove_dbl(heap, j - first, 1e75);
        double e = 0;
        // Picked afresh, since eliminations after the insertion may have used up the row found
        // then or changed its entries. A column left without a usable row is simply dropped from
        // the heap.
        const std::int32_t r = aggr_pick_row(w, j, &e);
        if (r >= 0) rc = aggr_eliminate(env, w, r, j, lp, nullptr, e);
    }
    // Reached after an error as well, so the heap is released on both ways out.
    heap_free(env, &heap);
    return rc;
}

}  // namespace zelmo
