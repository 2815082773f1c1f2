// The barrier work record a problem keeps between solves: its creation with
// the problem view and the counts the iteration reads, the refresh of a kept
// record for the next solve, and its release.
#include <algorithm>

#include "barrier/barrier.hpp"
#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/threads_count.hpp"

namespace zelmo {

namespace {

constexpr int kParamBarDisplay = 3010;

// The thread decision and its line; the count only ever stays or falls.
void decide_threads(zlmenv* env, barrier_state* st) {
    st->threads = std::min(st->threads, static_cast<std::int32_t>(thr_usable_threads(env)));
    if (param_int(env, kParamBarDisplay) <= 0) return;
    clk_suspend_guard quiet(env);
    if (st->threads == 1)
        chan_print(env, env->channel[kChanResults], "Parallel mode: none, using 1 thread for barrier\n");
    else
        chan_print(env, env->channel[kChanResults], "Parallel mode: using up to %d threads for barrier.\n",
                   st->threads);
}

// Counts, flags, the all-ones flags and the free list over the working
// columns. The flag array is the state's (made by the caller); the free
// list is made or, when the free columns outgrew it, made again.
int count_columns(zlmenv* env, barrier_state* st) {
    const std::int32_t m = st->rows;
    const std::int32_t n = st->cols;
    std::int32_t ineq = 0;
    for (std::int32_t i = 0; i < m; ++i) ineq += st->sense[i] != 'E';
    st->ineqrows = ineq;
    st->openrows = ineq;
    std::int32_t nzlower = 0, finlower = 0, finupper = 0, freecols = 0;
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double l = st->lb[j];
        const double u = st->ub[j];
        // A NaN bound is not 0: it counts as a nonzero lower bound.
        nzlower += !(l == 0.0);
        finlower += l > -kBarInfBound;
        finupper += u < kBarInfBound;
        freecols += l <= -kBarInfBound && u >= kBarInfBound;
        nnz += st->matcnt[j];
    }
    st->nzlower = nzlower;
    st->finlower = finlower;
    st->finupper = finupper;
    st->freecols = freecols;
    st->nnz = nnz;
    st->boundflags = (nzlower > 0 ? kBarNonzeroLower : 0) | (finupper > 0 ? kBarHasUpper : 0);
    std::uint64_t scanned = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        std::int32_t ones = 1;
        for (std::int64_t p = st->matbeg[j]; p < st->matend[j]; ++p) {
            ++scanned;
            // NaN is not 1.0 either.
            if (!(st->matval[p] == 1.0)) {
                ones = 0;
                break;
            }
        }
        st->allones[j] = ones;
    }
    const std::uint64_t un = static_cast<std::uint64_t>(n);
    clk_charge_env(env, 3 * un + static_cast<std::uint64_t>(m) + scanned + 3 * un);
    if (freecols > st->freelist_cap) {
        // A list sized for an earlier, smaller count would be written past.
        mem_free_env(env, &st->freelist);
        st->freelist_cap = 0;
        if (!bar_take(env, &st->freelist, freecols)) return ZLMERR_NO_MEMORY;
        st->freelist_cap = freecols;
    }
    if (freecols > 0) {
        std::int32_t k = 0;
        for (std::int32_t j = 0; j < n; ++j)
            if (st->lb[j] <= -kBarInfBound && st->ub[j] >= kBarInfBound) st->freelist[k++] = j;
    }
    clk_charge_env(env, 2 * un + static_cast<std::uint64_t>(freecols));
    return 0;
}

}  // namespace

void bar_work_link(barrier_work* work, zlmlp* lp) {
    lp->barrier = work;
    work->problem = lp;
    barrier_state* st = work->state;
    const lp_data* d = lp->data;
    st->rows = d->nrows;
    st->objsense = d->objsense;
    st->objoffset = d->objoffset;
    st->obj = d->obj;
    st->rhs = d->rhs;
    st->sense = d->sense;
    st->matbeg = d->matbeg;
    st->matcnt = d->matcnt;
    st->matind = d->matind;
    st->matval = d->matval;
    st->lb = d->lb;
    st->ub = d->ub;
    st->structcols = d->ncols;
    st->cols = d->ncols_rng;
    st->matend = d->colend;
    // Only a separable Q has a diagonal the normal equations can take.
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    st->qdiag = q != nullptr && q->nnz > 0 && q->diagonal ? q->diag : nullptr;
}

void bar_work_unlink(zlmlp* lp) { lp->barrier = nullptr; }

barrier_work* bar_work_create(zlmenv* env, zlmlp* lp, int* status) {
    *status = 0;
    if (!lp_is_valid(lp)) {
        *status = ZLMERR_NO_PROBLEM;
        return nullptr;
    }
    // The barrier works on the range columns as the simplex does: they must
    // exist, with the column ends, before the view borrows them.
    if (int rc = lp_add_range_columns(env, lp); rc != 0) {
        *status = rc;
        return nullptr;
    }
    // A record still in the slot belongs to an earlier solve of other data.
    bar_free_of_problem(env, lp);
    auto* work = static_cast<barrier_work*>(mem_env_calloc(env, 1, sizeof(barrier_work)));
    if (work == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    work->state = static_cast<barrier_state*>(mem_env_calloc(env, 1, sizeof(barrier_state)));
    if (work->state == nullptr) {
        mem_free_env(env, &work);
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    barrier_state* st = work->state;
    st->threads = kBarThreadsUnset;
    bar_work_link(work, lp);
    decide_threads(env, st);
    int rc = bar_take(env, &st->allones, st->cols)
                 ? count_columns(env, st)
                 : ZLMERR_NO_MEMORY;
    if (rc == 0) rc = bar_cone_lists(env, lp, st);
    if (rc != 0) {
        bar_work_free(env, &work);
        *status = rc;
        return nullptr;
    }
    return work;
}

int bar_work_refresh(zlmenv* env, zlmlp* lp, barrier_state* state) {
    decide_threads(env, state);
    if (int rc = count_columns(env, state); rc != 0) return rc;
    bar_cone_lists_free(env, state);
    return bar_cone_lists(env, lp, state);
}

void bar_work_free(zlmenv* env, barrier_work** slot) {
    barrier_work* work = *slot;
    if (work == nullptr) return;
    bar_iter_data_free_cone(env, work);
    bar_iter_data_free(env, &work->iter_data);
    bar_point_free(env, &work->point);
    chol_free_factor(env, &work->factor);
    bar_dense_split_free(env, &work->dense);
    if (barrier_state* st = work->state; st != nullptr) {
        bar_cone_lists_free(env, st);
        mem_free_env(env, &st->freelist);
        mem_free_env(env, &st->allones);
        bar_row_copy_free(env, &st->rowcopy);
        mem_free_env(env, &work->state);
    }
    zlmlp* lp = work->problem;
    const bool linked = lp != nullptr && lp->barrier == work;
    mem_free_env(env, &work);
    *slot = nullptr;
    if (linked) bar_work_unlink(lp);
}

int bar_free_of_problem(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return 0;
    if (lp->barrier == nullptr) return 1;
    barrier_work* work = lp->barrier;
    bar_work_free(env, &work);
    // A header that was never linked (its problem field NULL) still leaves
    // the slot.
    lp->barrier = nullptr;
    return 0;
}

}  // namespace zelmo
