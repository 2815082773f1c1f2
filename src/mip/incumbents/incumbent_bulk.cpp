// Maintenance of the incumbent store and its bulk readers: cutoffs lowered
// from outside information, statuses kept in step with deleted rows and
// columns, history inserts, progress copied between stores, and the reads
// of many values at once.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/incumbents/sol_record.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Memory at to and from must not overlap, since memcpy is used. Each value copied costs two ticks
// on the deterministic clock.
void copy_values(zlmenv* env, double* to, const double* from, std::int64_t n) {
    // A zero or negative n must stop here: cast to size_t, a negative count would become a huge
    // length.
    if (n <= 0) return;
    std::memcpy(to, from, sizeof(double) * static_cast<std::size_t>(n));
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
}

// Closes the gap of entries first..last of an array of count entries;
// returns the new count.
std::int32_t close_gap(std::int32_t* a, std::int32_t count, int first, int last) {
    if (a == nullptr || last < 0 || first > last || first >= count) return count;
    last = std::min(last, count - 1);
    const std::int32_t gone = last - first + 1;
    // The tail moves within one array, so source and target may overlap and memmove is needed.
    // With count 10, first 3 and last 5, three entries go, the four at 6..9 move to 3..6, and 7 is
    // returned.
    std::memmove(a + first, a + last + 1, sizeof(std::int32_t) * static_cast<std::size_t>(count - last - 1));
    return count - gone;
}

}  // namespace

// Both ends of the range are inclusive, so 0..4 copies five values, and the range is not compared
// with the column count: the caller keeps it inside. A null x or an empty range turns the call
// into a test for whether the incumbent has values.
int inc_copy_x_range(zlmenv* env, incumbent_store* s, int first, int last, double* x) {
    inc_read_lock(env, s);
    int rc = 0;
    if (!s->current->has_values) rc = ZLMERR_NO_INT_X;
    else if (x != nullptr && last >= first) copy_values(env, x, s->current->values + first, last - first + 1);
    inc_unlock(s);
    return rc;
}

int inc_copy_x_or_history(zlmenv* env, incumbent_store* s, double* x) {
    inc_read_lock(env, s);
    const incumbent_record* r = s->current;
    int rc = 0;
    // The incumbent comes first. Failing that, history[0] is the best earlier point, because
    // inc_history_insert keeps the history in ascending order of objective.
    if (r->has_values) copy_values(env, x, r->values, s->column_count);
    else if (r->history_used > 0) copy_values(env, x, r->history[0].values, s->column_count);
    else rc = ZLMERR_NO_INT_X;
    inc_unlock(s);
    return rc;
}

// Collects every column whose type is not 'C', so semi-continuous 'S' columns are reported along
// with the integer ones. Both output arrays need room for all such columns, and *count is set to 0
// when the incumbent has no values.
int inc_get_integer_values(zlmenv* env, incumbent_store* s, int* indices, double* values, const char* types,
                           int* count) {
    inc_read_lock(env, s);
    const incumbent_record* r = s->current;
    int n = 0, rc = 0;
    if (!r->has_values) {
        rc = ZLMERR_NO_INT_X;
    } else {
        for (std::int32_t j = 0; j < s->column_count; ++j) {
            if (types[j] == 'C') continue;
            indices[n] = j;
            values[n] = r->values[j];
            ++n;
        }
        clk_charge_env(env, static_cast<std::uint64_t>(s->column_count) + 2 * static_cast<std::uint64_t>(n));
    }
    inc_unlock(s);
    *count = n;
    return rc;
}

// Returns the largest distance from an integer over the 'I' and 'B' columns, semi-integer ones
// left out. Without incumbent values the result is 0 and *status is still 0, so the caller cannot
// tell that case from an integral point.
double inc_max_int_infeas(zlmenv* env, incumbent_store* s, const char* types, double tolerance, int* status) {
    const double eps = std::ldexp(1.0, -51);
    const double t = std::max(eps, tolerance);
    inc_read_lock(env, s);
    const incumbent_record* r = s->current;
    double worst = 0.0;
    if (r->has_values) {
        for (std::int32_t j = 0; j < s->column_count; ++j) {
            if (types[j] != 'I' && types[j] != 'B') continue;
            const double v = r->values[j];
            // Adding t before the floor lets a value just under an integer count as that integer:
            // at t = 1e-6, 2.9999995 floors to 3 and f is slightly negative. A value of 2.7 gives
            // f = 0.7 and counts as 0.3, the distance to the nearer side.
            const double f = v - std::floor(v + t);
            // The second test scales with the value, as large doubles carry coarser fractions: at
            // 1e12 a fraction below about 4.4e-4 is taken for rounding.
            if (f > t && f > (std::fabs(v) + 1) * eps) worst = std::max(worst, std::min(f, 1 - f));
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(s->column_count));
    }
    inc_unlock(s);
    if (status != nullptr) *status = 0;
    return worst;
}

// Only the lock of s is taken. The objective and the incumbent cutoff can only fall here, while
// the user cutoff and the provenance fields are taken over as they stand in other; no solution
// values are copied.
void inc_copy_progress_from(zlmenv* env, incumbent_store* s, incumbent_store* other) {
    inc_write_lock(env, s);
    incumbent_record* r = s->current;
    const incumbent_record* o = other->current;
    inc_store_word(r->objective, std::min(inc_load(r->objective), inc_load(o->objective)));
    inc_store_word(r->incumbent_cutoff, std::min(inc_load(r->incumbent_cutoff), inc_load(o->incumbent_cutoff)));
    inc_store_word(r->user_cutoff, inc_load(o->user_cutoff));
    r->submit_flag = o->submit_flag;
    r->restart = o->restart;
    r->node_number = o->node_number;
    r->iteration_count = o->iteration_count;
    inc_set_update_count(s, inc_get_update_count(other));
    // Stored last and with release order, so a thread that loads it with acquire order and sees
    // this value also sees the writes above.
    std::atomic_ref<std::int64_t>(r->node_count).store(inc_get_serial(other), std::memory_order_release);
    inc_unlock(s);
}

void inc_reset_update_count(incumbent_store* s) { inc_set_update_count(s, 0); }
void inc_set_update_count(incumbent_store* s, std::int64_t n) {
    std::atomic_ref<std::int64_t>(s->update_count).store(n, std::memory_order_release);
}
void inc_set_barrier_tol(incumbent_store* s, double t) { s->barrier_tol = t; }
double inc_get_user_cutoff(const incumbent_store* s) { return inc_load(s->current->user_cutoff); }
int inc_get_column_count(const incumbent_store* s) { return s->column_count; }
double inc_get_int_tol(const incumbent_store* s) { return s->int_tol; }

// Can only lower the cutoffs; a value at or above kIncNone means no cutoff and is ignored. The
// incumbent cutoff is lowered together with the user's, so that it does not end up above it.
void inc_set_user_cutoff(zlmenv* env, incumbent_store* s, double x) {
    if (x >= kIncNone) return;
    const double t = inc_loosen_user_cutoff(s, x);
    inc_write_lock(env, s);
    incumbent_record* r = s->current;
    inc_store_word(r->user_cutoff, std::min(inc_load(r->user_cutoff), t));
    inc_store_word(r->incumbent_cutoff, std::min(inc_load(r->incumbent_cutoff), t));
    inc_unlock(s);
}

// Clears the current record and, with several threads, each thread's record as well. The user
// cutoff survives, and the value buffers stay allocated for the next incumbent.
void inc_drop_incumbent(zlmenv* env, incumbent_store* s) {
    inc_write_lock(env, s);
    auto drop = [env](incumbent_record* r) {
        std::atomic_ref<std::int64_t>(r->node_count).store(-1, std::memory_order_release);
        r->restart = -1;
        r->node_number = r->iteration_count = -1;
        r->submit_flag = 0;
        inc_store_word(r->objective, kIncNone);
        // Without an incumbent the search prunes at the user's cutoff alone.
        inc_store_word(r->incumbent_cutoff, inc_load(r->user_cutoff));
        std::atomic_ref<std::int32_t>(r->has_values).store(0, std::memory_order_release);
        std::atomic_ref<std::int32_t>(r->stale).store(0, std::memory_order_release);
        mem_free_env(env, &r->column_status);
        mem_free_env(env, &r->row_status);
        r->column_status_count = r->row_status_count = 0;
        if (r->solution != nullptr) sol_record_free(env, &r->solution);
        r->solution = nullptr;
        // The earlier incumbents are worse still: none of them may serve.
        inc_set_history_used(r, 0);
        // The generation changes with the history's contents, so a holder of an older number can
        // tell that its view is out of date.
        ++r->history_generation;
    };
    drop(s->current);
    if (s->thread_record_count > 1)
        for (int k = 0; k < s->thread_record_count; ++k) drop(&s->thread_records[k]);
    // Left in place, the outside value would come back as a cutoff at the next
    // inc_apply_objective_grid.
    s->outside_objective = kIncNone;
    inc_unlock(s);
}

// Overwrites the incumbent's point in place and does nothing when there is none. x must hold
// column_count values. The cutoffs, the history and the update count are left as they were.
void inc_replace_values(zlmenv* env, incumbent_store* s, const double* x, double objective) {
    inc_write_lock(env, s);
    incumbent_record* r = s->current;
    if (r->values != nullptr && std::atomic_ref<std::int32_t>(r->has_values).load(std::memory_order_acquire) != 0) {
        std::memcpy(r->values, x, sizeof(double) * static_cast<std::size_t>(s->column_count));
        inc_store_word(r->objective, objective);
        // The basis and the solution record belong to the point replaced.
        mem_free_env(env, &r->column_status);
        mem_free_env(env, &r->row_status);
        r->column_status_count = r->row_status_count = 0;
        if (r->solution != nullptr) sol_record_free(env, &r->solution);
        r->solution = nullptr;
    }
    inc_unlock(s);
}

// Lowers the cutoff without touching the stored objective or values. The final cutoff is the least
// of the present one, the user's, the one from this store's objective and the one from x, so
// repeated calls never raise it.
void inc_tighten_cutoff(zlmenv* env, incumbent_store* s, double x) {
    inc_write_lock(env, s);
    incumbent_record* r = s->current;
    const double o = inc_load(r->objective);
    // x is the value of a solution the user's problem holds: one of the
    // same value found here adds nothing, so x cuts off as this store's own
    // incumbent would (not as a user's bound, which keeps its own value),
    // and is kept to cut off on the grid once the root finds one.
    double outside = kIncNone;
    // An x that does not beat the stored objective by more than 1e-10 adds no cutoff of its own:
    // with an objective of 10, x = 8 counts and x = 10 does not.
    if (x < o - 1e-10) {
        s->outside_objective = std::min(s->outside_objective, x);
        outside = inc_cutoff_rule(s, x);
    }
    const double own = inc_cutoff_rule(s, o);
    const double c = std::min(inc_load(r->incumbent_cutoff), std::min(outside, own));
    inc_store_word(r->incumbent_cutoff, std::min(inc_load(r->user_cutoff), c));
    inc_unlock(s);
}

void inc_apply_objective_grid(zlmenv* env, incumbent_store* s, double step, double base) {
    inc_write_lock(env, s);
    // The grid goes into the store before inc_cutoff_rule is asked, so the rule sees the new step
    // and base. With step 0 the grid is stored and the cutoff stays.
    inc_set_objective_grid(s, step, base);
    incumbent_record* r = s->current;
    const double objective = std::min(inc_load(r->objective), s->outside_objective);
    if (step > 0 && objective < kIncNone)
        inc_store_word(r->incumbent_cutoff, std::min(inc_load(r->incumbent_cutoff), inc_cutoff_rule(s, objective)));
    inc_unlock(s);
}

// Computes a cutoff without storing it: mode 1 treats x as a user's bound, any other mode as an
// incumbent's objective. An x at or above kIncNone comes back unchanged.
double inc_cutoff_for_value(const incumbent_store* s, int mode, double x) {
    if (x >= kIncNone) return x;
    if (mode != 1) return inc_cutoff_rule(s, x);
    return inc_loosen_user_cutoff(s, x);
}

void inc_delete_ranges(zlmenv* env, incumbent_store* s, int r1, int r2, int c1, int c2) {
    if (!inc_has_incumbent(s)) return;
    inc_write_lock(env, s);
    incumbent_record* r = s->current;
    // The clamps come before close_gap changes the counts, and the solution record gets the
    // clamped ranges too. Where no statuses are stored the end becomes -1, which close_gap takes
    // as nothing to delete.
    r2 = std::min(r2, r->row_status_count - 1);
    c2 = std::min(c2, r->column_status_count - 1);
    if (r->solution != nullptr)
        sol_record_delete_ranges(r->solution, r1, r2, c1, c2, clk_current(env));
    r->row_status_count = close_gap(r->row_status, r->row_status_count, r1, r2);
    r->column_status_count = close_gap(r->column_status, r->column_status_count, c1, c2);
    inc_unlock(s);
}

// Returns 0 and leaves lp alone when no record is stored. The write lock is used because the
// loader receives the address of the store's own pointer.
int inc_load_sol_record(zlmenv* env, incumbent_store* s, zlmlp* lp) {
    inc_write_lock(env, s);
    int rc = 0;
    if (s->current->solution != nullptr)
        rc = sol_record_load(env, lp, &s->current->solution);
    inc_unlock(s);
    return rc;
}

// Takes no lock itself; inc_remember_candidate calls it under the write lock. The objective is
// returned whether or not the point went in, so a caller learns of an insertion from
// history_generation. With several threads, k selects the record and an invalid k inserts nothing.
double inc_history_insert(zlmenv* env, incumbent_store* s, const double* values, int k, double objective) {
    const bool threads = s->thread_record_count > 1;
    if (threads && (k < 0 || k >= s->thread_record_count)) return objective;
    incumbent_record* r = threads ? &s->thread_records[k] : s->current;
    const std::int32_t cap = r->history_capacity;
    if (values == nullptr || cap <= 0) return objective;
    std::int32_t p = 0;
    while (p < r->history_used && r->history[p].objective <= objective) ++p;
    // Reached when the history is full and no entry is worse than the new point. Equal objectives
    // are passed over in the search, so an older point stays ahead of a newer one of the same
    // value.
    if (p >= cap) return objective;
    // The last slot's buffer is recycled, so nothing is allocated. With capacity 3 and objectives
    // 5, 7, 9, inserting 6 gives p = 1: the buffer of 9 takes the new values, 7 moves to slot 2,
    // and the result is 5, 6, 7.
    history_entry reuse = r->history[cap - 1];
    if (reuse.values == nullptr) return objective;
    // Runs from the end downwards, so that no entry is overwritten before it has moved and each
    // buffer keeps exactly one owner.
    for (std::int32_t i = cap - 1; i > p; --i) r->history[i] = r->history[i - 1];
    r->history[p] = {reuse.values, objective, 0};
    copy_values(env, reuse.values, values, s->column_count);
    inc_set_history_used(r, std::min(r->history_used + 1, cap));
    ++r->history_generation;
    return objective;
}

namespace {

// A point equal in objective and in every value to one the record already
// holds, as incumbent or in its history.
bool record_holds(zlmenv* env, const incumbent_store* s, const incumbent_record* r, const double* x,
                  double objective) {
    const std::int64_t n = s->column_count;
    std::uint64_t work = 0;
    auto same = [&](const double* v) {
        if (v == nullptr) return false;
        work += static_cast<std::uint64_t>(n);
        return std::equal(x, x + n, v);
    };
    // Comparison is exact, and the objective is tested first so that values are read only on a
    // tie. A stale incumbent does not count as holding the point.
    bool held = r->has_values && !r->stale && inc_load(r->objective) == objective && same(r->values);
    for (std::int32_t k = 0; k < r->history_used && !held; ++k)
        held = r->history[k].objective == objective && same(r->history[k].values);
    clk_charge_env(env, work);
    return held;
}

}  // namespace

// Returns 1 only if the point entered the history. The negated test also turns away a NaN
// objective. One write lock covers both the duplicate check and the insertion, so two threads
// cannot both add the same point.
int inc_remember_candidate(zlmenv* env, incumbent_store* s, const double* x, int k, double objective) {
    if (s == nullptr || x == nullptr || !(objective < kIncNone)) return 0;
    inc_write_lock(env, s);
    const bool threads = s->thread_record_count > 1;
    const incumbent_record* r = threads ? (k >= 0 && k < s->thread_record_count ? &s->thread_records[k] : nullptr)
                                        : s->current;
    int kept = 0;
    if (r != nullptr && r->history_capacity > 0 && !record_holds(env, s, r, x, objective)) {
        const std::int32_t before = r->history_generation;
        inc_history_insert(env, s, x, k, objective);
        kept = r->history_generation != before ? 1 : 0;
    }
    inc_unlock(s);
    return kept;
}

// Empties the current record's history only, without locking; the buffers remain for later
// insertions.
void inc_clear_history(incumbent_store* s) {
    inc_set_history_used(s->current, 0);
    ++s->current->history_generation;
}

// Offers each stored point of lp's store to other's, and *accepted counts those taken, even when
// an error ends the replay early.
int inc_replay_history(zlmenv* env, zlmlp* lp, zlmlp* other, int* accepted) {
    if (accepted != nullptr) *accepted = 0;
    if (lp == nullptr || lp->mip == nullptr || lp->mip->solve_state == nullptr) return 0;
    incumbent_store* s = lp->mip->solve_state->incumbents;
    if (s == nullptr) return 0;
    // The read lock keeps the values still while they are crushed; the
    // offers lock only the other store.
    inc_read_lock(env, s);
    const incumbent_record* r = s->current;
    const inc_provenance from{r->restart, r->node_count, r->node_number, r->iteration_count, r->submit_flag};
    int rc = 0, taken = 0;
    auto offer = [&](double objective, const double* x) {
        int one = 0;
        rc = inc_offer_crushed(env, lp, other, -1, &from, objective, x, &one);
        taken += one;
    };
    // Going from the last entry to the first offers the worst point first and the incumbent at the
    // end, so each can still improve on the one before; best first, the later ones would come too
    // late to be better.
    for (int k = r->history_used - 1; k >= 0 && rc == 0; --k)
        if (r->history[k].objective < kIncNone) offer(r->history[k].objective, r->history[k].values);
    if (rc == 0 && r->has_values && !r->stale && inc_load(r->objective) < kIncNone) offer(inc_load(r->objective), r->values);
    inc_unlock(s);
    if (accepted != nullptr) *accepted = taken;
    return rc;
}

}  // namespace zelmo
