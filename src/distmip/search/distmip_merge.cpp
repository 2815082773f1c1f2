// What the workers learned about the whole problem during the ramp-up,
// turned into one list of bound changes that tighten the root model.
// Workers that keep every optimal solution (keeps_all_opt 1) only tighten
// what is valid for all of them, so their changes stack; of the others at
// most one contributes, since each may have cut off solutions the others
// still need.
#include <cstdint>
#include <cstring>

#include "distmip/search/distmip.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Allocates the array on first use and enlarges it afterwards. On failure *p still points at the
// old block, so its owner can free it as usual.
template <class T>
int grow(zlmenv* env, T** p, std::int64_t n) {
    void* q = *p != nullptr ? mem_env_realloc(env, *p, sizeof(T) * static_cast<std::uint64_t>(n))
                            : mem_env_alloc(env, sizeof(T) * static_cast<std::uint64_t>(n));
    if (q == nullptr) return ZLMERR_NO_MEMORY;
    *p = static_cast<T*>(q);
    return 0;
}

// One bound change weighs as much as 20 cuts: 3 changes and 5 cuts score 65 and beat 64 cuts
// alone. Cuts count only in this choice; the merge copies none of them into its result.
std::int64_t score(const zlmdmglobalinfo& g) { return 20 * g.bound_count + g.cut_count; }

// A worker's changes name columns of the model it was shipped; any other
// index (a faulty or mismatched worker) is dropped, never applied.
void keep_columns(zlmdmglobalinfo* g, int n) {
    // The three arrays are packed in place. k never passes q, so no entry is overwritten before it
    // is read. With n = 6 the indices 3, -1, 8, 5 become 3, 5 and the count becomes 2.
    std::int64_t k = 0;
    for (std::int64_t q = 0; q < g->bound_count; ++q) {
        if (g->bound_ind[q] < 0 || g->bound_ind[q] >= n) continue;
        g->bound_ind[k] = g->bound_ind[q];
        g->bound_val[k] = g->bound_val[q];
        g->bound_lu[k++] = g->bound_lu[q];
    }
    g->bound_count = k;
}

}  // namespace

// Room only grows, and the counts stay as they are. A space field is raised after all arrays of
// its group have grown, so a failure halfway leaves it no larger than the shortest array.
int distmip_global_info_reserve(zlmenv* env, zlmdmglobalinfo* g, std::int64_t bounds, std::int64_t cuts,
                                std::int64_t nonzeros) {
    if (g->bound_space < bounds) {
        if (grow(env, &g->bound_ind, bounds) != 0 || grow(env, &g->bound_val, bounds) != 0 ||
            grow(env, &g->bound_lu, bounds) != 0)
            return ZLMERR_NO_MEMORY;
        g->bound_space = bounds;
    }
    if (g->cut_space < cuts) {
        // rmatbeg takes one entry more than there are cuts, for the end of the last one.
        if (grow(env, &g->rhs, cuts) != 0 || grow(env, &g->sense, cuts) != 0 ||
            grow(env, &g->rmatbeg, cuts + 1) != 0)
            return ZLMERR_NO_MEMORY;
        g->cut_space = cuts;
    }
    if (g->nz_space < nonzeros) {
        if (grow(env, &g->rmatind, nonzeros) != 0 || grow(env, &g->rmatval, nonzeros) != 0)
            return ZLMERR_NO_MEMORY;
        g->nz_space = nonzeros;
    }
    return 0;
}

// The reset at the end drops counts and spaces along with the pointers, so the same struct can go
// straight into the next grab.
void distmip_global_info_clear(zlmenv* env, zlmdmglobalinfo* g) {
    mem_free_env(env, &g->bound_ind);
    mem_free_env(env, &g->bound_val);
    mem_free_env(env, &g->bound_lu);
    mem_free_env(env, &g->rhs);
    mem_free_env(env, &g->sense);
    mem_free_env(env, &g->rmatbeg);
    mem_free_env(env, &g->rmatind);
    mem_free_env(env, &g->rmatval);
    *g = zlmdmglobalinfo_null;
}

// Asks with the room g has and, as long as the answer is a negative surplus, enlarges g and asks
// again. An empty g offers no room, so the first answer may bring only sizes: count 0 with surplus
// -12 makes the next round reserve 12. After any other failure the counts are 0, but the arrays
// stay with the caller, who has to clear them.
int distmip_grab_global_info(zlmenv* env, distmip_worker* w, zlmdmglobalinfo* g) {
    ZLMCNT bsur = 0, rsur = 0, zsur = 0;
    for (;;) {
        // A surplus below 0 says by how much the last answer's room was short.
        const std::int64_t nb = g->bound_count - bsur, nc = g->cut_count - rsur, nz = g->nz_count - zsur;
        if (int st = distmip_global_info_reserve(env, g, nb, nc, nz); st != 0) return st;
        ZLMCNT bcnt = 0, rcnt = 0, zcnt = 0;
        // The cast holds only while ZLMCNT is as wide as the elements of rmatbeg.
        const int st = ZLMLEgrabglobalinfo(w->env, w->lp, &bcnt, g->bound_ind, g->bound_val, g->bound_lu,
                                           g->bound_space, &bsur, &rcnt, g->rhs, g->sense, g->cut_space, &rsur,
                                           &zcnt, reinterpret_cast<ZLMCNT*>(g->rmatbeg), g->rmatind, g->rmatval,
                                           g->nz_space, &zsur);
        g->bound_count = bcnt;
        g->cut_count = rcnt;
        g->nz_count = zcnt;
        if (st == ZLMERR_NEGATIVE_SURPLUS) continue;
        // A worker whose remote layer cannot answer the call has nothing
        // to give; the run goes on from the root model as it is.
        if (st == ZLMERR_UNSUPPORTED_OPERATION) {
            g->bound_count = g->cut_count = g->nz_count = 0;
            return 0;
        }
        if (st != 0) {
            g->bound_count = g->cut_count = g->nz_count = 0;
            return st;
        }
        // Closes the last cut's range. Without cuts rmatbeg may never have been allocated, hence
        // the test.
        if (g->cut_count > 0) g->rmatbeg[g->cut_count] = g->nz_count;
        return 0;
    }
}

// A bound is replaced only by a tighter one, so lists may be applied in any order: lower bounds 2
// and 5 for one column end at 5 either way. Column indices are not checked here, which is why the
// merge runs keep_columns first.
void distmip_apply_bound_changes(double* lower, double* upper, const zlmdmglobalinfo* g) {
    for (std::int64_t k = 0; k < g->bound_count; ++k) {
        const int j = g->bound_ind[k];
        const double v = g->bound_val[k];
        if (g->bound_lu[k] == 'L') {
            if (v > lower[j]) lower[j] = v;
        } else if (v < upper[j]) {
            upper[j] = v;
        }
    }
}

int distmip_merge_global_info(zlmenv* env, zlmlp* model, distmip_state* s, int winner, zlmdmglobalinfo* result) {
    zlmdmglobalinfo kept = zlmdmglobalinfo_null, scratch = zlmdmglobalinfo_null;
    // Pending changes go in first, because the column count and bounds are read straight from
    // model->data below. Nothing is allocated yet, so a plain return is enough.
    if (int st = chg_flush(env, model); st != 0) return st;
    const int n = model->data->ncols;
    double* lo = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    double* up = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    std::uint64_t work = 0;
    int st = lo == nullptr || up == nullptr ? ZLMERR_NO_MEMORY : 0;
    const int nw = s->nworkers;
    const bool have_winner = winner >= 0 && winner < nw;
    // Fills the single place open to workers with keeps_all_opt 0. If the winner is not one of
    // them, the best score takes it; otherwise the winner's own list does, unscored. Without a
    // valid winner the place stays empty.
    if (st == 0 && have_winner && s->workers[winner].keeps_all_opt != 0) {
        for (int i = 0; st == 0 && i < nw; ++i) {
            if (s->workers[i].keeps_all_opt != 0 || s->workers[i].dropped != 0) continue;
            st = distmip_grab_global_info(env, &s->workers[i], &scratch);
            if (st != 0) break;
            work += static_cast<std::uint64_t>(scratch.bound_count + scratch.cut_count);
            // Ties keep the earlier worker.
            if (score(kept) < score(scratch)) {
                distmip_global_info_clear(env, &kept);
                // The arrays change owner by a plain struct copy. Without the reset of scratch,
                // the clears at the end would free the same arrays twice.
                kept = scratch;
                scratch = zlmdmglobalinfo_null;
            } else {
                distmip_global_info_clear(env, &scratch);
            }
        }
    } else if (st == 0 && have_winner) {
        st = distmip_grab_global_info(env, &s->workers[winner], &kept);
    }
    if (st == 0) {
        std::memcpy(lo, model->data->lb, sizeof(double) * static_cast<std::size_t>(n));
        std::memcpy(up, model->data->ub, sizeof(double) * static_cast<std::size_t>(n));
        keep_columns(&kept, n);
        distmip_apply_bound_changes(lo, up, &kept);
        work += static_cast<std::uint64_t>(2 * n + kept.bound_count);
    }
    for (int i = 0; st == 0 && i < nw; ++i) {
        if (s->workers[i].keeps_all_opt != 1 || s->workers[i].dropped != 0) continue;
        st = distmip_grab_global_info(env, &s->workers[i], &scratch);
        if (st == 0) {
            keep_columns(&scratch, n);
            distmip_apply_bound_changes(lo, up, &scratch);
            work += static_cast<std::uint64_t>(scratch.bound_count);
        }
        distmip_global_info_clear(env, &scratch);
    }
    if (st == 0) {
        const double* l0 = model->data->lb;
        const double* u0 = model->data->ub;
        std::int64_t k = 0;
        // Counts first so that the reserve fits exactly. These tests must match those of the
        // filling loop, or k would run past the room. A column with root bounds 0 and 10,
        // tightened to 2 and 7, counts twice and gives an 'L' and a 'U' entry.
        for (int j = 0; j < n; ++j) k += (lo[j] > l0[j] ? 1 : 0) + (up[j] < u0[j] ? 1 : 0);
        st = distmip_global_info_reserve(env, result, k, 0, 0);
        if (st == 0) {
            k = 0;
            for (int j = 0; j < n; ++j) {
                if (lo[j] > l0[j]) {
                    result->bound_ind[k] = j;
                    result->bound_val[k] = lo[j];
                    result->bound_lu[k++] = 'L';
                }
                if (up[j] < u0[j]) {
                    result->bound_ind[k] = j;
                    result->bound_val[k] = up[j];
                    result->bound_lu[k++] = 'U';
                }
            }
            result->bound_count = k;
        }
        work += static_cast<std::uint64_t>(2 * n);
    }
    // Failures after the allocations also come through here, so the work done is charged and the
    // arrays are freed on every such path.
    clk_charge_env(env, work);
    distmip_global_info_clear(env, &kept);
    distmip_global_info_clear(env, &scratch);
    mem_free_env(env, &lo);
    mem_free_env(env, &up);
    return st;
}

}  // namespace zelmo
