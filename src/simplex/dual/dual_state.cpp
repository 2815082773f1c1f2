// The run record of the dual simplex: every array of the run is taken once
// here, so that the iterations allocate nothing, and the problem's bounds
// and costs are read into the simplex index space.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "simplex/dual/dual.hpp"
#include "runtime/memory.hpp"
#include "simplex/pricing/ratio_test.hpp"
#include "simplex/start_basis.hpp"

namespace zelmo {

namespace {

// Hidden: the simplex state switch; 0 turns the per-row estimates off.
constexpr int kParamStateSwitch = 1054;

template <class T>
int take(mem_allocator* a, T** p, std::int64_t count) {
    *p = blk_calloc<T>(a, count);
    return *p == nullptr ? ZLMERR_NO_MEMORY : 0;
}

template <class T>
int take_unzeroed(mem_allocator* a, T** p, std::int64_t count) {
    *p = blk_alloc<T>(a, count);
    return *p == nullptr ? ZLMERR_NO_MEMORY : 0;
}

double clamp_bound(double v) {
    if (v >= kInfBound) return kInfBound;
    if (v <= -kInfBound) return -kInfBound;
    return v;
}

// Every array of the run that depends only on its size, with its length:
// f(dst's array, src's array, count) for each. The first kWrittenWhole
// arrays are never read before the run writes them, so a block is cleared
// only from the array after them: the problem's bounds and costs (written
// by the set-up), the working boxes, costs, reduced costs, positions,
// right-hand side and weights (by the start of every pass), the dense work
// vectors whose pattern starts unknown and which are then written in full
// (col, tau, tau_two, aux; the head kept around a factorization), and the
// lists read only up to their counts, which start at zero or unknown. What
// stays cleared is what may be read as zero before it is written: the
// values (a nonbasic value reads 0 until its column is placed), the marks,
// flags and accumulators kept all zero between uses, the pivot row, the
// scratch of the stored norms' keys and the pricing lists.
constexpr int kWrittenWhole = 28;
template <class F>
void each_array(dspx_run* dst, dspx_run* src, std::int32_t n, std::int32_t m, F&& f) {
    f(dst->lower0, src->lower0, n);
    f(dst->upper0, src->upper0, n);
    f(dst->cost0, src->cost0, n);
    f(dst->lower, src->lower, n);
    f(dst->upper, src->upper, n);
    f(dst->box_kind, src->box_kind, n);
    f(dst->cost, src->cost, n);
    f(dst->d, src->d, n);
    f(dst->pos, src->pos, n);
    f(dst->rhs, src->rhs, m);
    f(dst->weight, src->weight, m);
    f(dst->col, src->col, m);
    f(dst->tau, src->tau, m);
    f(dst->tau_two, src->tau_two, m);
    f(dst->aux, src->aux, m);
    f(dst->head_before, src->head_before, m);
    f(dst->touched, src->touched, n);
    f(dst->cand_ratio, src->cand_ratio, n);
    f(dst->rho_sv.ind, src->rho_sv.ind, m);
    f(dst->rho_sv.val, src->rho_sv.val, m);
    f(dst->rejected, src->rejected, m);
    f(dst->col_nz, src->col_nz, m);
    f(dst->tau_nz, src->tau_nz, m);
    f(dst->flip_sv.ind, src->flip_sv.ind, m);
    f(dst->flip_sv.val, src->flip_sv.val, m);
    f(dst->price_value, src->price_value, m);
    f(dst->parked, src->parked, m);
    f(dst->changed, src->changed, m);
    f(dst->x, src->x, n);
    f(dst->alpha_row, src->alpha_row, n);
    f(dst->cand, src->cand, n);
    f(dst->flip, src->flip, n);
    f(dst->row_marks, src->row_marks, m);
    f(dst->flip_acc, src->flip_acc, m);
    f(dst->flip_mark, src->flip_mark, m);
    f(dst->pos_flags, src->pos_flags, m);
    f(dst->price_block, src->price_block, spx_candlist_size(m));
}

// Clears the run's block from the first array that must start zero to its
// end, as a fresh zeroed block would have it there.
void clear_slab(dspx_run* run) {
    char* from = static_cast<char*>(run->slab);
    int k = 0;
    each_array(run, run, run->n, run->m, [&](auto*& p, auto*&, std::int64_t) {
        if (k++ == kWrittenWhole) from = reinterpret_cast<char*>(p);
    });
    const char* end = static_cast<char*>(run->slab) + run->slab_bytes;
    std::memset(from, 0, static_cast<std::size_t>(end - from));
}

// The run's size-bound arrays carved from one block, each on the 16-byte
// boundary (and with at least the one element) a separate allocation would
// give it; cleared past the arrays the run writes whole.
int take_slab(mem_allocator* a, dspx_run* run, std::int32_t n, std::int32_t m) {
    std::uint64_t total = 0;
    bool fits = true;
    each_array(run, run, n, m, [&](auto*& p, auto*&, std::int64_t count) {
        const auto c = static_cast<std::uint64_t>(count > 0 ? count : 1);
        fits = fits && mem_size_add1(&total, sizeof(*p), c) != 0;
    });
    if (!fits) return ZLMERR_NO_MEMORY;
    auto* block = static_cast<char*>(mem_alloc(a, total == 0 ? 1 : total));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    mem_carver carve{block};
    each_array(run, run, n, m, [&](auto*& p, auto*&, std::int64_t count) {
        using T = std::remove_reference_t<decltype(*p)>;
        p = static_cast<T*>(carve.take(sizeof(T), static_cast<std::uint64_t>(count > 0 ? count : 1)));
    });
    run->slab = block;
    run->slab_bytes = total;
    clear_slab(run);
    return 0;
}

// Frees a run's (or a kept state's) block and clears every pointer into it.
void free_slab(mem_allocator* a, dspx_run* run) {
    each_array(run, run, run->n, run->m, [](auto*& p, auto*&, std::int64_t) { p = nullptr; });
    mem_free_and_null(a, &run->slab);
    run->slab_bytes = 0;
}

// The arrays a dual state keeps between runs, and the size they were made
// for.
struct kept_workspace {
    std::int32_t n;
    std::int32_t m;
    dspx_run arrays;
    // The map of the rows' columns (m entries) and the shared ratio work
    // (n columns), each with the size it was made for.
    std::int32_t* row_map;
    std::int32_t row_map_len;
    dspx_shared_ratio* shared;
    std::int32_t shared_n;
};

kept_workspace* kept_of(zlmlp* lp) {
    return lp->dspx != nullptr ? static_cast<kept_workspace*>(lp->dspx->kept_workspace) : nullptr;
}

void free_shared(zlmenv* env, dspx_shared_ratio** p) {
    dspx_shared_ratio* sr = *p;
    if (sr == nullptr) return;
    mem_allocator* a = env_allocator(env);
    spx_ratio_work_free(env, &sr->rw);
    mem_free_and_null(a, &sr->dj);
    mem_free_and_null(a, &sr->counts);
    mem_free_and_null(a, p);
}

// The kept shared ratio work when it was made for n columns, cleared as a
// new one is; null otherwise (a wrong size is never taken). Its reduced
// costs and column counts are left as they are, in a new one as in a kept
// one: a test writes the reduced cost of each candidate it reads, and the
// set-up writes the counts of all the structural columns, the only ones
// the test reads.
dspx_shared_ratio* take_kept_shared(zlmenv* env, zlmlp* lp, std::int32_t n) {
    kept_workspace* k = kept_of(lp);
    if (k == nullptr || k->shared == nullptr || k->shared_n != n) return nullptr;
    dspx_shared_ratio* sr = k->shared;
    k->shared = nullptr;
    spx_ratio_work_clear(env, sr->rw);
    return sr;
}

// The arrays of the last kept run when they fit a run of n columns and m
// rows: moved into run and cleared as a new block is.
bool take_kept(zlmlp* lp, dspx_run* run, std::int32_t n, std::int32_t m) {
    kept_workspace* k = kept_of(lp);
    // Taken by a run still going (the cleanup loop's inside the main one):
    // the arrays are all there or all gone.
    if (k == nullptr || k->n != n || k->m != m || k->arrays.slab == nullptr) return false;
    each_array(run, &k->arrays, n, m, [](auto*& d, auto*& s, std::int64_t) {
        d = s;
        s = nullptr;
    });
    run->slab = k->arrays.slab;
    run->slab_bytes = k->arrays.slab_bytes;
    k->arrays.slab = nullptr;
    k->arrays.slab_bytes = 0;
    clear_slab(run);
    return true;
}

// The run's arrays handed to the dual state in place of any it kept; false
// when there is no state to hold them (or no memory for the record).
bool keep_arrays(dspx_run* run) {
    dual_simplex_state* ds = run->lp->dspx;
    if (ds == nullptr) return false;
    // A set-up that failed half way keeps nothing.
    if (run->slab == nullptr) return false;
    mem_allocator* a = env_allocator(run->env);
    auto* k = static_cast<kept_workspace*>(ds->kept_workspace);
    if (k == nullptr) {
        k = blk_calloc<kept_workspace>(a, 1);
        if (k == nullptr) return false;
        ds->kept_workspace = k;
    } else {
        free_slab(a, &k->arrays);
    }
    k->n = run->n;
    k->m = run->m;
    each_array(&k->arrays, run, run->n, run->m, [](auto*& d, auto*& s, std::int64_t) {
        d = s;
        s = nullptr;
    });
    k->arrays.slab = run->slab;
    k->arrays.slab_bytes = run->slab_bytes;
    run->slab = nullptr;
    run->slab_bytes = 0;
    if (run->shared != nullptr) {
        free_shared(run->env, &k->shared);
        k->shared = run->shared;
        k->shared_n = run->n;
        run->shared = nullptr;
    }
    return true;
}

}  // namespace

void dspx_free_kept_workspace(zlmenv* env, dual_simplex_state* s) {
    auto* k = s != nullptr ? static_cast<kept_workspace*>(s->kept_workspace) : nullptr;
    if (k == nullptr) return;
    mem_allocator* a = env_allocator(env);
    free_slab(a, &k->arrays);
    mem_free_env(env, &k->row_map);
    free_shared(env, &k->shared);
    mem_free(a, k);
    s->kept_workspace = nullptr;
}

int dspx_run_init(zlmenv* env, zlmlp* lp, const dspx_settings* set, dspx_run* run) {
    *run = dspx_run{};
    run->env = env;
    run->lp = lp;
    run->set = *set;
    run->seed = 0x9e3779b97f4a7c15ULL;
    run->pivot_tol = set->pivot_tol;
    run->pivot_floor = set->pivot_tol;
    run->feas_tol0 = set->feas_tol;
    run->opt_tol0 = set->opt_tol;
    run->phase1_tol = 1e-7;
    run->dual_tol = set->opt_tol;
    run->last_dual_check = -1;
    run->logged_phase = -1;
    lp_data* dt = lp->data;
    const std::int32_t m = dt->nrows;
    run->m = m;
    run->nstruct = dt->ncols;
    run->nmat = dt->ncols_rng;
    // Every row gets the column carrying its bounds; an equality row gets an
    // appended unit column fixed at zero. One map of the rows' columns
    // keeps this linear where a search per row would not be.
    // A kept state holds the map's array from run to run; the map itself is
    // made afresh, since the columns it names may have moved. The array is
    // taken out of the state while in use and handed back after, so that
    // whatever the unit columns' appending does to the state cannot leave
    // it pointing at a freed array.
    {
        kept_workspace* k = set->keep_workspace != 0 ? kept_of(lp) : nullptr;
        std::int32_t* map = nullptr;
        if (k != nullptr && k->row_map != nullptr && k->row_map_len == m) {
            map = k->row_map;
            k->row_map = nullptr;
        } else {
            map = mem_env_alloc_array<std::int32_t>(env, m > 0 ? m : 1);
            if (map == nullptr) return ZLMERR_NO_MEMORY;
        }
        dspx_map_row_columns(lp, map, nullptr);
        bool made = true;
        for (std::int32_t i = 0; i < m && made; ++i) made = dspx_own_column(lp, map, i) >= 0;
        k = set->keep_workspace != 0 ? kept_of(lp) : nullptr;
        if (k != nullptr && made) {
            mem_free_env(env, &k->row_map);
            k->row_map = map;
            k->row_map_len = m;
        } else {
            mem_free_env(env, &map);
        }
        if (!made) return ZLMERR_NO_MEMORY;
    }
    const std::int32_t n = dt->ncols_cur;
    run->n = n;
    mem_allocator* a = env_allocator(env);
    // A kept run's arrays when they fit, else new ones.
    int rc = spx_pivrow_open(env, lp, &run->prow, n);
    if (rc == 0 && !(set->keep_workspace != 0 && take_kept(lp, run, n, m))) rc = take_slab(a, run, n, m);
    if (rc != 0) {
        dspx_run_free(run);
        return rc;
    }
    // Full steepest edge solves its tau from a vector of its own, which the
    // flips of the same pivot must not overwrite.
    if (set->pricing == 3 && ((rc = take(a, &run->full_sv.ind, m)) || (rc = take(a, &run->full_sv.val, m)))) {
        dspx_run_free(run);
        return rc;
    }
    spx_candlist_init(&run->price_list, run->price_block, m, nullptr);
    run->price_tol = -1.0;
    if (set->shared_ratio) {
        run->shared = set->keep_workspace != 0 ? take_kept_shared(env, lp, n) : nullptr;
        if (run->shared == nullptr) {
            run->shared = blk_calloc<dspx_shared_ratio>(a, 1);
            if (run->shared == nullptr) rc = ZLMERR_NO_MEMORY;
            dspx_shared_ratio* sr = run->shared;
            if (rc == 0) sr->rw = spx_ratio_work_create(env, n, &rc);
            if (rc == 0) rc = take_unzeroed(a, &sr->dj, n);
            if (rc == 0) rc = take_unzeroed(a, &sr->counts, n);
        }
        dspx_shared_ratio* sr = run->shared;
        if (rc != 0) {
            dspx_run_free(run);
            return rc;
        }
        for (std::int32_t j = 0; j < dt->ncols; ++j) sr->counts[j] = static_cast<std::int32_t>(dt->colend[j] - dt->matbeg[j]);
        spx_ratio_work_init(sr->rw, dt->ncols, sr->counts, set->opt_tol);
    }
    // Every column the row-wise matrix leaves out is fixed in this run (an
    // equality row's logical, or a fixed column taken out): it never
    // enters, so the pivot rows pass it over.
    run->prow.skip_fixed = 1;
    const double sense = dt->objsense < 0 ? -1.0 : 1.0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (j < run->nmat) {
            run->lower0[j] = clamp_bound(dt->lb[j]);
            run->upper0[j] = clamp_bound(dt->ub[j]);
        } else if (j < dt->ncols_slk) {
            run->lower0[j] = 0.0;
            run->upper0[j] = kInfBound;
        } else {
            run->lower0[j] = 0.0;
            run->upper0[j] = 0.0;
        }
        run->cost0[j] = j < run->nstruct ? sense * dt->obj[j] : 0.0;
    }
    return 0;
}

int dspx_init_state(zlmenv* env, zlmlp* lp) {
    mem_allocator* a = env_alloc_of(env);
    const std::int32_t m = lp->data->nrows;
    dual_simplex_state* s = lp->dspx;
    if (s == nullptr) {
        s = blk_calloc<dual_simplex_state>(a, 1);
        if (s == nullptr) return ZLMERR_NO_MEMORY;
        lp->dspx = s;
    }
    // Weights are kept only while they can belong to a head of this size.
    if (s->weights == nullptr || s->nweights != m) {
        mem_free_and_null(a, &s->weights);
        s->nweights = 0;
        s->weights = blk_calloc<double>(a, m);
        if (s->weights == nullptr) {
            dspx_free_state(env, lp);
            return ZLMERR_NO_MEMORY;
        }
    }
    // The per-row work estimates of the pricing lists, one per basis
    // position: made for a head of this size, computed after each
    // factorization (only for problems large enough to need them), and
    // saved and put back around strong branching's trials. A set of the
    // same size keeps its state from run to run.
    if (s->estimate.weights == nullptr || s->estimate.count != m) {
        mem_free_and_null(a, &s->estimate.weights);
        mem_free_and_null(a, &s->estimate.row_counts);
        mem_free_and_null(a, &s->estimate.col_counts);
        s->estimate.count = 0;
        const std::int32_t len = std::max<std::int32_t>(m, 1);
        s->estimate.weights = blk_calloc<double>(a, len);
        s->estimate.row_counts = blk_calloc<double>(a, len);
        s->estimate.col_counts = blk_calloc<double>(a, len);
        if (s->estimate.weights == nullptr || s->estimate.row_counts == nullptr || s->estimate.col_counts == nullptr) {
            dspx_free_state(env, lp);
            return ZLMERR_NO_MEMORY;
        }
        spx_rowest_init(&s->estimate, nullptr, m, m, lp->data->ncols, param_int(env, kParamStateSwitch) == 0 ? 1 : 0,
                        clk_current(env));
    }
    s->phase = 0;
    s->pricing_type = 0;
    s->exit_on_phase1 = 0;
    s->refresh_values = kSpxRecompute;
    s->refresh_hold = 0;
    s->phase1_tol = 1e-7;
    s->phase2_tol = 0.0;
    s->opt_tol = 0.0;
    s->dual_tol_base = 0.0;
    s->class_tol = 0.0;
    s->values_epoch = -1;
    s->infeasible_pos = -1;
    clk_charge_env(env, 16);
    return 0;
}

void dspx_request_kept_start(zlmlp* lp) {
    if (lp != nullptr && lp->dspx != nullptr) lp->dspx->kept_request = 1;
}

void dspx_set_limits(zlmenv* env, zlmlp* lp, std::int32_t pricing_mode) {
    dual_simplex_state* s = lp->dspx;
    constexpr int kParamEpOpt = 1014;
    constexpr int kParamEpRhs = 1016;
    s->phase2_tol = param_dbl(env, kParamEpRhs);
    s->opt_tol = param_dbl(env, kParamEpOpt);
    s->dual_tol_base = s->opt_tol;
    s->class_tol = s->opt_tol;
    s->pricing_type = pricing_mode;
}

void dspx_run_free(dspx_run* run) {
    if (run->env == nullptr) return;
    mem_allocator* a = env_allocator(run->env);
    spx_pivrow_close(run->env, run->lp, &run->prow);
    // Kept arrays leave null pointers behind, which the frees pass over.
    if (run->set.keep_workspace != 0) keep_arrays(run);
    free_slab(a, run);
    mem_free_and_null(a, &run->full_sv.ind);
    mem_free_and_null(a, &run->full_sv.val);
    free_shared(run->env, &run->shared);
}

}  // namespace zelmo
