// The row view of the solve state: a row-wise copy of the working problem
// with one explicit slack entry per inequality, shared by reference with
// the worker states.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "env/env.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/search.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Transposes the column-wise matrix into row arrays held in the state's shared slots and orders
// each row by column type and magnitude. mpre_rowview_build drops the old view, fills plain arrays
// and installs them in the slots only when all of them exist; mpre_rowview_clone then lends or
// copies the slots to another state. mpre_slack_types combines the finished view with the global
// bounds to give each slack a type and an upper bound, so mpre_root_slack_types first builds a
// view when none fits the problem.
constexpr std::uint32_t kRowWordInit = 0xB40;

// The order is a contract: the first eight slots line up with the array list in
// mpre_rowview_build, which installs them by position. The two set slots come last because the
// build fills them separately.
shared_part* view_slot(mip_solve_state* s, int k) {
    shared_part* slots[] = {&s->row_begin, &s->row_end,  &s->row_end_slack, &s->row_col, &s->row_val,
                           &s->row_norm,  &s->obj_col,  &s->obj_val,       &s->col_sos_begin, &s->col_sos};
    return slots[k];
}
constexpr int kViewSlots = 10;

// Nothing checks T against what the slot holds, so it must be the element type the build
// allocated: 64-bit for the begins and ends, 32-bit for the columns.
template <typename T>
T* slot_data(const shared_part& s) {
    return static_cast<T*>(s.current);
}

// Entries of a block ordered by decreasing |value|, ties by column: sorted
// in place, so that ordering needs no work array.
bool before(std::int32_t ia, double va, std::int32_t ib, double vb) {
    // The sign plays no part: -5 in column 7 goes before 3 in column 2, and 3 in column 2 goes
    // before -3 in column 4.
    const double a = std::fabs(va), b = std::fabs(vb);
    return a != b ? a > b : ia < ib;
}

// Moves the root down until neither child comes later than it. Both subtrees must already be
// heaps; n is the exclusive end of the heap, so entries from n on stay untouched.
void sift(std::int32_t* ind, double* val, std::int32_t root, std::int32_t n) {
    for (;;) {
        std::int32_t child = 2 * root + 1;
        if (child >= n) return;
        // A max-heap of "comes later": the root is the entry that goes last.
        if (child + 1 < n && before(ind[child], val[child], ind[child + 1], val[child + 1])) ++child;
        if (!before(ind[root], val[root], ind[child], val[child])) return;
        std::swap(ind[root], ind[child]);
        std::swap(val[root], val[child]);
        root = child;
    }
}

// Blocks up to this length are sorted by insertion, which beats the heap
// on the short rows most models have; the order is total either way.
constexpr std::int32_t kInsertionBlock = 24;

// Shifts later entries right until the held one fits, moving index and value together. Values 2,
// -5, 3 become -5, 2, 3 after k = 1 and -5, 3, 2 after k = 2.
void insertion_sort_block(std::int32_t* ind, double* val, std::int32_t n) {
    for (std::int32_t k = 1; k < n; ++k) {
        const std::int32_t i = ind[k];
        const double v = val[k];
        std::int32_t p = k;
        for (; p > 0 && before(i, v, ind[p - 1], val[p - 1]); --p) {
            ind[p] = ind[p - 1];
            val[p] = val[p - 1];
        }
        ind[p] = i;
        val[p] = v;
    }
}

void sort_block(std::int32_t* ind, double* val, std::int32_t n) {
    if (n <= kInsertionBlock) {
        insertion_sort_block(ind, val, n);
        return;
    }
    // Starts at the last entry that has a child and works backwards, so each sift finds its
    // subtrees already in heap order.
    for (std::int32_t k = n / 2 - 1; k >= 0; --k) sift(ind, val, k, n);
    // The heap's root is the entry that goes last, so it is swapped to the end and the heap
    // shrinks by one.
    for (std::int32_t end = n - 1; end > 0; --end) {
        std::swap(ind[0], ind[end]);
        std::swap(val[0], val[end]);
        sift(ind, val, 0, end);
    }
}

// Gathers the entries of one type at position from and returns the end of that group. Types C B I
// B with from 0 and type B become B B I C, and the result is 2. The swaps do not preserve the
// order of the other entries. Types are looked up by column, so an index must lie within ctype.
std::int32_t partition_type(std::int32_t from, std::int32_t n, std::int32_t* ind, double* val,
                            const char* ctype, char type) {
    std::int32_t next = from;
    for (std::int32_t k = from; k < n; ++k) {
        if (ctype[ind[k]] != type) continue;
        std::swap(ind[k], ind[next]);
        std::swap(val[k], val[next]);
        ++next;
    }
    return next;
}

template <typename T>
int copy_slot(zlmenv* env, shared_part* target, const shared_part& source, std::int64_t count) {
    // At least one element is requested, so an empty array still gets a non-null block and null
    // can be read as a failed allocation. The target is set only after the copy is complete.
    T* copy = blk_alloc<T>(env_allocator(env), std::max<std::int64_t>(count, 1));
    if (copy == nullptr) return ZLMERR_NO_MEMORY;
    std::copy_n(slot_data<T>(source), count, copy);
    bc_slot_set(env, target, copy);
    clk_charge_env(env, static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0)));
    return 0;
}

template <typename T>
int give_slot(zlmenv* env, shared_part* target, shared_part* source, std::int64_t count, bool independent) {
    // An empty source slot is no error: the target keeps the null that the release at the start of
    // the clone gave it.
    if (source->current == nullptr) return 0;
    if (!independent) {
        bc_slot_borrow(target, source);
        return 0;
    }
    return copy_slot<T>(env, target, *source, count);
}

}  // namespace

// Puts binaries first, then general integers, then the rest. Only the first two groups are sorted:
// with b = 2, i = 5 and count = 8, positions 0-1 and 2-4 are sorted and 5-7 stay as the
// partitioning left them. Without ctype both bounds are 0 and the entries keep their order.
void mpre_order_entries(std::int32_t count, std::int32_t* ind, double* val, const char* ctype,
                        detclock* ticks) {
    if (count <= 0) return;
    std::int32_t b = 0, i = 0;
    if (ctype != nullptr) {
        b = partition_type(0, count, ind, val, ctype, 'B');
        i = partition_type(b, count, ind, val, ctype, 'I');
    }
    sort_block(ind, val, b);
    sort_block(ind + b, val + b, i - b);
    if (ticks != nullptr) clk_charge(ticks, 2 * static_cast<std::uint64_t>(count));
}

// The sizes become -1, which no real problem has, so a size comparison cannot take a released view
// for a fitting one.
void mpre_rowview_release(zlmenv* env, mip_solve_state* state) {
    for (int k = 0; k < kViewSlots; ++k) bc_slot_set(env, view_slot(state, k), nullptr);
    state->obj_count = 0;
    state->rv_ncols = state->rv_nrows = -1;
    state->rv_nnz = state->rv_nentries = -1;
}

// The previous view is gone even if the build fails, so a caller must not go on with it after a
// nonzero return.
int mpre_rowview_build(zlmenv* env, zlmlp* lp, mip_solve_state* state) {
    mpre_rowview_release(env, state);
    // Must come before lp->data is read, since all sizes and entries below are taken directly from
    // those arrays.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    state->rv_nrows = m;
    state->rv_ncols = n;
    state->rv_nnz = state->rv_nentries = 0;
    mem_allocator* a = env_allocator(env);
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += d->matcnt[j];
    std::int64_t slacks = 0;
    for (std::int32_t i = 0; i < m; ++i) slacks += d->sense[i] != 'E' ? 1 : 0;
    // Each row that is not an equality needs one place beyond its nonzeros: an 'L' row with three
    // nonzeros takes four.
    const std::int64_t entries = nnz + slacks;
    std::int32_t obj_count = 0;
    for (std::int32_t j = 0; j < n; ++j) obj_count += d->obj[j] != 0.0 ? 1 : 0;  // NaN counts

    auto* begin = blk_alloc<std::int64_t>(a, static_cast<std::int64_t>(m) + 1);
    auto* end = blk_alloc<std::int64_t>(a, std::max(m, 1));
    auto* end_slack = blk_alloc<std::int64_t>(a, std::max(m, 1));
    auto* col = blk_alloc<std::int32_t>(a, std::max<std::int64_t>(entries, 1));
    auto* val = blk_alloc<double>(a, std::max<std::int64_t>(entries, 1));
    auto* norm = blk_alloc<double>(a, std::max(m, 1));
    auto* ocol = blk_alloc<std::int32_t>(a, std::max(obj_count, 1));
    auto* oval = blk_alloc<double>(a, std::max(obj_count, 1));
    void* arrays[] = {begin, end, end_slack, col, val, norm, ocol, oval};
    // The state owns none of these arrays yet, so a single failed allocation means releasing the
    // whole list here.
    if (std::any_of(std::begin(arrays), std::end(arrays), [](void* p) { return p == nullptr; })) {
        for (void* p : arrays) mem_free(a, p);
        return ZLMERR_NO_MEMORY;
    }
    // Transpose, reserving each row's slack position.
    std::fill(begin, begin + m + 1, 0);
    // The count of row i is kept at i + 1, so the running sum below can turn counts into begins in
    // place.
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) ++begin[d->matind[k] + 1];
    // For an 'L' row with two entries followed by an 'E' row with three, begin goes from 0, 2, 3
    // to 0, 3, 6. The first row owns positions 0-2, the last being its slack, and the second owns
    // 3-5.
    for (std::int32_t i = 0; i < m; ++i) {
        end[i] = begin[i + 1];  // structural count for now
        begin[i + 1] += begin[i] + (d->sense[i] != 'E' ? 1 : 0);
    }
    // From here end[i] is the write position of row i. After the transposition it rests just past
    // the structural entries, which is its final meaning.
    for (std::int32_t i = 0; i < m; ++i) end[i] = begin[i];
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
            const std::int32_t i = d->matind[k];
            col[end[i]] = j;
            val[end[i]++] = d->matval[k];
        }
    detclock* ticks = clk_current(env);
    for (std::int32_t i = 0; i < m; ++i) {
        // Readers choose with the end they use: up to row_end they see structural entries only, up
        // to row_end_slack the slack too. For an equality both are the same.
        end_slack[i] = end[i];
        if (d->sense[i] != 'E') {
            col[end[i]] = n + i;
            // The signs keep the slack nonnegative on a satisfied row: activity 3 against 'L' with
            // right-hand side 5 gives slack 2, activity 8 against 'G' with 5 gives slack 3.
            val[end[i]] = d->sense[i] == 'L' ? 1.0 : -1.0;
            ++end_slack[i];
        }
        // The slack is left out of the length so that it stays last in the row and its index n + i
        // is never looked up in ctype. The norm below covers the same structural entries.
        const auto len = static_cast<std::int32_t>(end[i] - begin[i]);
        mpre_order_entries(len, col + begin[i], val + begin[i], d->ctype, ticks);
        double sq = 0.0;
        for (std::int64_t k = begin[i]; k < end[i]; ++k) sq += val[k] * val[k];
        norm[i] = std::sqrt(sq);
    }
    // A negative objective sense flips the coefficients and the constant alike, so a cost of 3 is
    // stored as -3.
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    const double* scale = lp_is_scaled(lp) ? d->colscale : nullptr;
    std::int32_t w = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        // This is the exact opposite of the test that sized ocol and oval, NaN included, so w ends
        // at obj_count and stays within both arrays.
        if (d->obj[j] == 0.0) continue;
        ocol[w] = j;
        oval[w++] = d->obj[j] * sense * (scale != nullptr ? scale[j] : 1.0);
    }
    mpre_order_entries(obj_count, ocol, oval, d->ctype, ticks);
    state->obj_count = obj_count;
    state->obj_const = d->objoffset * sense;
    state->rv_nnz = nnz;
    state->rv_nentries = entries;
    // The root's sizes that the search's choices weigh (its auxiliary
    // threads, the pool separation's nonzero room, the cut limits, the
    // restart rules): the problem as its row store last read it. Kept when
    // the view goes: a reader asks how large the root is, not whether its
    // rows are at hand.
    state->root_cols = n;
    state->root_rows = m;
    state->root_nonzeros = nnz;
    // The slots take over the arrays here. A later failure must therefore go through
    // mpre_rowview_release instead of freeing them directly.
    for (int k = 0; k < 8; ++k) bc_slot_set(env, view_slot(state, k), arrays[k]);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(entries) + 2 * static_cast<std::uint64_t>(n + m));

    const sos_data* sos = d->sos;
    if (sos != nullptr && sos->count > 0) {
        auto* sbeg = blk_calloc<std::int64_t>(a, static_cast<std::int64_t>(n) + 1);
        const std::int64_t members = sos->begin[sos->count];
        auto* sset = blk_alloc<std::int32_t>(a, std::max<std::int64_t>(members, 1));
        auto* fill = blk_alloc<std::int64_t>(a, std::max(n, 1));
        // The row arrays are already installed by now, so the whole view is dropped rather than
        // left without its set lists.
        if (sbeg == nullptr || sset == nullptr || fill == nullptr) {
            mem_free(a, sbeg);
            mem_free(a, sset);
            mem_free(a, fill);
            mpre_rowview_release(env, state);
            state->rv_nrows = m;
            state->rv_ncols = n;
            return ZLMERR_NO_MEMORY;
        }
        // Same counting scheme as for the rows. With three columns and the sets {0, 2} and {2},
        // sbeg becomes 0, 1, 1, 3, and column 2 lists sets 0 and 1 at positions 1 and 2. The
        // separate fill array advances while sbeg keeps the starts.
        for (std::int64_t k = 0; k < members; ++k) ++sbeg[sos->index[k] + 1];
        for (std::int32_t j = 0; j < n; ++j) sbeg[j + 1] += sbeg[j];
        std::copy_n(sbeg, n, fill);
        // Sets in order, so a column lists its sets increasingly.
        for (std::int32_t s = 0; s < sos->count; ++s)
            for (std::int64_t k = sos->begin[s]; k < sos->begin[s + 1]; ++k) sset[fill[sos->index[k]]++] = s;
        mem_free(a, fill);
        bc_slot_set(env, &state->col_sos_begin, sbeg);
        bc_slot_set(env, &state->col_sos, sset);
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(members) + static_cast<std::uint64_t>(n));
    }
    return 0;
}

// Bit 0 of flags asks for private copies; otherwise the target borrows the source's blocks. Rows,
// objective and set lists are handed over as separate groups, each only if the source has it. A
// failed copy returns at once, with the slots given so far still in the target.
int mpre_rowview_clone(zlmenv* env, mip_solve_state* target, mip_solve_state* source, std::int32_t flags) {
    mpre_rowview_release(env, target);
    const bool independent = (flags & 1) != 0;
    const std::int64_t m = source->rv_nrows, n = source->rv_ncols;
    if (source->row_begin.current != nullptr) {
        target->rv_ncols = source->rv_ncols;
        target->rv_nrows = source->rv_nrows;
        target->rv_nnz = source->rv_nnz;
        target->rv_nentries = source->rv_nentries;
        const std::int64_t e = source->rv_nentries;
        int rc = give_slot<std::int64_t>(env, &target->row_begin, &source->row_begin, m + 1, independent);
        if (rc == 0) rc = give_slot<std::int64_t>(env, &target->row_end, &source->row_end, m, independent);
        if (rc == 0) rc = give_slot<std::int64_t>(env, &target->row_end_slack, &source->row_end_slack, m, independent);
        if (rc == 0) rc = give_slot<std::int32_t>(env, &target->row_col, &source->row_col, e, independent);
        if (rc == 0) rc = give_slot<double>(env, &target->row_val, &source->row_val, e, independent);
        if (rc == 0) rc = give_slot<double>(env, &target->row_norm, &source->row_norm, m, independent);
        if (rc != 0) return rc;
    }
    if (source->obj_col.current != nullptr) {
        target->obj_count = source->obj_count;
        target->obj_const = source->obj_const;
        int rc = give_slot<std::int32_t>(env, &target->obj_col, &source->obj_col, source->obj_count, independent);
        if (rc == 0) rc = give_slot<double>(env, &target->obj_val, &source->obj_val, source->obj_count, independent);
        if (rc != 0) return rc;
    }
    if (source->col_sos_begin.current != nullptr) {
        // The state has no field for the number of set members; the closing begin at index n
        // supplies it.
        const std::int64_t members = slot_data<std::int64_t>(source->col_sos_begin)[n];
        int rc = give_slot<std::int64_t>(env, &target->col_sos_begin, &source->col_sos_begin, n + 1, independent);
        if (rc == 0) rc = give_slot<std::int32_t>(env, &target->col_sos, &source->col_sos, members, independent);
        if (rc != 0) return rc;
    }
    return 0;
}

// The letters cover the columns first and the slacks from index n on. The result can be null,
// which callers have to test.
char* mpre_state_types(const mip_solve_state* state) {
    if (state->ext_types.current != nullptr) return static_cast<char*>(state->ext_types.current);
    return static_cast<char*>(state->parts[kPartExtTypeCopy].current);
}

// Writes the type and the upper bound of slack i at index n + i. It returns without changes when
// the view's sizes differ from the problem's or an array it needs is absent.
void mpre_slack_types(zlmlp* lp, mip_solve_state* state, detclock* ticks) {
    const lp_data* d = lp->data;
    const std::int32_t n = state->rv_ncols, m = state->rv_nrows;
    // The letters every reader takes: a separate slot is installed on no
    // path today, so the slacks are typed where the type copy keeps them.
    char* types = mpre_state_types(state);
    if (n != d->ncols || m != d->nrows) return;
    const auto* begin = slot_data<const std::int64_t>(state->row_begin);
    const auto* end = slot_data<const std::int64_t>(state->row_end);
    const auto* col = slot_data<const std::int32_t>(state->row_col);
    const auto* val = slot_data<const double>(state->row_val);
    double* ub = state->global_ub;
    if (types == nullptr || ub == nullptr || begin == nullptr || m <= 0) return;
    std::uint64_t work = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int64_t s = static_cast<std::int64_t>(n) + i;
        const char sense = d->sense[i];
        // A bound of exactly zero is final: such a slack is not recomputed, even if the row's
        // activity would now allow more.
        if (sense == 'E' || ub[s] == 0.0) {
            types[s] = 'C';
            ub[s] = 0.0;
            continue;
        }
        const double rhs = d->rhs[i];
        const bool is_l = sense == 'L';
        const auto len = static_cast<std::int32_t>(end[i] - begin[i]);
        double sum = 0.0;
        std::int32_t infinite = 0;
        // 'L': the minimum activity; others: minus the maximum activity.
        mpre_row_activity_bound(len, col + begin[i], val + begin[i], state->global_lb, ub, is_l ? 0 : 1, &sum,
                                &infinite, ticks);
        // The largest slack is the right-hand side minus the minimum activity for 'L', and the
        // maximum activity minus the right-hand side otherwise. For x + y >= 1 over binaries, sum
        // is -2 and u is 2 - 1 = 1, which makes the slack binary.
        const double u = infinite > 0 ? 1e20 : (is_l ? rhs - sum : -sum - rhs);
        // Adding the tolerance before the floor also accepts values just below an integer: for 3 -
        // 1e-12 the floor is 3 and the difference is slightly negative.
        bool integral = rhs - std::floor(rhs + 1e-10) <= 1e-10;
        bool all_binary = true;
        for (std::int64_t k = begin[i]; k < end[i] && integral; ++k) {
            const double a = val[k];
            const char t = types[col[k]];
            // An entry that rounds to 0 is no integer coefficient: the row
            // then moves with it by less than any integral step, and a slack
            // bound floored over the rounded row (3.55e-15 x <= 3.55e-15,
            // a cancellation's residue, floored to 0) would make the row an
            // equality that fixes x at 1.
            integral = a - std::floor(a + 1e-10) <= 1e-10 && std::fabs(a) >= 0.5 && t != 'C';
            all_binary = all_binary && t == 'B';
        }
        work += static_cast<std::uint64_t>(len);
        // Recomputed from the row as it is now: a reduction may have
        // rewritten it since the last pass. A row the bounds make infeasible
        // keeps a slack range of at least 0 (an equality the relaxation
        // then rejects) rather than an empty one.
        types[s] = integral ? (all_binary && std::fabs(u - 1) < 1e-6 ? 'B' : 'I') : 'C';
        // An integral slack cannot use a fractional part, so 2.7 becomes 2, while the small
        // tolerance keeps 2.9999999 at 3 instead of losing a whole unit to rounding.
        ub[s] = std::max(0.0, integral ? std::floor(u + 1e-6) : u);
    }
    if (ticks != nullptr) clk_charge(ticks, work);
}

int mpre_root_slack_types(zlmenv* env, zlmlp* lp, mip_solve_state* state) {
    const lp_data* d = lp->data;
    const std::int64_t extended = static_cast<std::int64_t>(d->ncols) + d->nrows;
    // Types and bounds are indexed up to ncols + nrows - 1, so the step is skipped, without an
    // error, when the global arrays do not reach that far.
    if (mpre_state_types(state) == nullptr || state->global_ub == nullptr || state->global_count < extended ||
        d->nrows <= 0)
        return 0;
    // Only presence and dimensions are compared. After coefficients or senses change in a problem
    // of the same size, the view has to be rebuilt by whoever changed them.
    if (state->row_begin.current == nullptr || state->rv_nrows != d->nrows || state->rv_ncols != d->ncols)
        if (int rc = mpre_rowview_build(env, lp, state); rc != 0) return rc;
    mpre_slack_types(lp, state, clk_current(env));
    return 0;
}

// Gives every row the same starting word. The old array is freed and its count zeroed before the
// new allocation, so a failure leaves a null pointer with a matching count of 0.
int mpre_row_words_init(zlmenv* env, zlmlp* lp, mip_solve_state* state) {
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &state->row_cut_flags);
    state->row_cut_flags_count = 0;
    const std::int32_t m = lp->data->nrows;
    state->row_cut_flags = blk_alloc<std::uint32_t>(a, std::max(m, 1));
    if (state->row_cut_flags == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(state->row_cut_flags, state->row_cut_flags + m, kRowWordInit);
    state->row_cut_flags_count = m;
    clk_charge_env(env, static_cast<std::uint64_t>(std::max(m, 0)));
    return 0;
}

}  // namespace zelmo
