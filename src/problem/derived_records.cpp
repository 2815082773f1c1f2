// Records derived from the problem data: the basis and start record, the
// solution record laid out for the method that fills it, the simplex work
// record, and the attached sub-problems and work records dropped with them.
#include <cstring>

#include "barrier/barrier.hpp"
#include "env/attached.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

constexpr double kBaseTol = 1e-7;
// Unlike the base tolerance, which a reused work record may keep, this one is restored on each
// lp_prepare_simplex_record call that gets past allocating the record.
constexpr double kSmallTol = 1e-8;
// Largest value a 32-bit signed int holds; candidate dimensions are computed in 64 bits and cut to
// this before they are narrowed.
constexpr std::int64_t kCandidateDimMax = 2147483647;

// The pivot methods are tested as one closed range, so a new method numbered between kAlgPivotIn
// and kAlgPivot would count as simplex and get the simplex array layout.
bool simplex_method(std::int32_t m) {
    return m == kAlgPrimal || m == kAlgDual || (m >= kAlgPivotIn && m <= kAlgPivot);
}

// Destroys an attached sub-problem and removes its entry from the
// environment's objects.
void drop_subproblem(zlmenv* env, zlmlp** sub) {
    if (*sub == nullptr) return;
    // lp_destroy receives the address of the caller's pointer, so the old value is kept here to
    // name the entry for env_detach afterwards.
    zlmlp* old = *sub;
    lp_destroy(env, sub, 1);
    env_detach(env, kAttachProblem, old);
}

// Lays the value arrays of a method out in one block, each on a 16-byte
// boundary.
int solution_block(zlmenv* env, zlmlp* lp, lp_solution* s, std::int32_t m) {
    // Row arrays are sized by the current row count but column arrays by the column capacity, so
    // columns added within colcap still fit. Both are 64-bit, which keeps c + 3 * n from
    // overflowing.
    const std::int64_t n = lp->data->nrows;
    const std::int64_t c = lp->data->colcap;
    std::uint64_t total = 0;
    int ok = 1;
    std::int32_t pieces = 0;
    if (simplex_method(m)) {
        // The 8 is the number of size and count pairs that follow. Each pair must have a matching
        // take call below, so a new array needs the count, the pair and the take changed together.
        ok = mem_size_add(&total, 8, sizeof(double), n, sizeof(double), c + 3 * n, sizeof(double), n,
                          sizeof(double), n, sizeof(double), n, sizeof(double), n,
                          sizeof(std::int32_t), n, sizeof(std::int32_t), c + 3 * n);
    } else if (m == kAlgBarrier) {
        // One dual-slack vector per quadratic constraint, filled by the
        // uncrush of a quadratically constrained solve.
        pieces = lp->qconstrs != nullptr && lp->qconstrs->count > 0 ? lp->qconstrs->count : 0;
        ok = mem_size_add(&total, 8, sizeof(double), c, sizeof(double), n, sizeof(double), n,
                          sizeof(double), c, sizeof(spx_svec), static_cast<std::int64_t>(pieces),
                          sizeof(double), c, sizeof(double), c, sizeof(double), n);
    } else if (m == kAlgFeasopt || m == kAlgBenders || m == kAlgRobust) {
        ok = mem_size_add(&total, 2, sizeof(double), c, sizeof(double), n);
    } else {
        // Other methods get a record without value arrays: block and the array pointers stay null
        // from the calloc, and this counts as success.
        return 0;
    }
    // A failed size sum is reported as out of memory before anything is allocated.
    if (!ok) return ZLMERR_NO_MEMORY;
    // With no rows and no column capacity the total can be 0; asking for 16 bytes then keeps a
    // null result meaning failure only.
    auto* block = static_cast<char*>(mem_env_alloc(env, total == 0 ? 16 : total));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    s->block = block;
    // Hands out the next piece and advances by its size rounded up to 16. Three doubles take 24
    // bytes, (24 + 15) / 16 * 16 = 32, so the next piece starts 32 bytes on. An empty piece
    // advances by nothing and shares its address with the next one.
    auto take = [&block](std::uint64_t bytes) {
        char* p = block;
        block += (bytes + 15) / 16 * 16;
        return p;
    };
    if (simplex_method(m)) {
        s->pi = reinterpret_cast<double*>(take(sizeof(double) * n));
        s->dj = reinterpret_cast<double*>(take(sizeof(double) * (c + 3 * n)));
        s->xbasic = reinterpret_cast<double*>(take(sizeof(double) * n));
        s->row_work_a = reinterpret_cast<double*>(take(sizeof(double) * n));
        s->row_work_b = reinterpret_cast<double*>(take(sizeof(double) * n));
        s->row_work_c = reinterpret_cast<double*>(take(sizeof(double) * n));
        s->head = reinterpret_cast<std::int32_t*>(take(sizeof(std::int32_t) * n));
        s->vstat = reinterpret_cast<std::int32_t*>(take(sizeof(std::int32_t) * (c + 3 * n)));
        // Only xbasic gets a starting value here; the other simplex arrays must be filled before
        // they are read.
        if (n > 0) std::memset(s->xbasic, 0, sizeof(double) * n);
        clk_charge_env(env, static_cast<std::uint64_t>(n));
    } else if (m == kAlgBarrier) {
        s->x = reinterpret_cast<double*>(take(sizeof(double) * c));
        s->slack = reinterpret_cast<double*>(take(sizeof(double) * n));
        s->pi = reinterpret_cast<double*>(take(sizeof(double) * n));
        s->dj = reinterpret_cast<double*>(take(sizeof(double) * c));
        s->pieces = reinterpret_cast<spx_svec*>(take(sizeof(spx_svec) * pieces));
        s->npieces = pieces;
        s->bar_ratio_lower = reinterpret_cast<double*>(take(sizeof(double) * c));
        s->bar_ratio_upper = reinterpret_cast<double*>(take(sizeof(double) * c));
        s->bar_ratio_rows = reinterpret_cast<double*>(take(sizeof(double) * n));
        // lp_drop_solution frees each of the npieces vectors, so they must be zeroed even if the
        // solve never fills them.
        if (pieces > 0) std::memset(static_cast<void*>(s->pieces), 0, sizeof(spx_svec) * static_cast<std::size_t>(pieces));
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(pieces));
    } else {
        // These methods have no duals: pi and dj stay null, and readers of the record have to
        // allow for that.
        s->x = reinterpret_cast<double*>(take(sizeof(double) * c));
        s->slack = reinterpret_cast<double*>(take(sizeof(double) * n));
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- basis record

int lp_new_basis_record(zlmenv* env, zlmlp* lp) {
    // The old basis goes first, so when the allocation fails the problem is left with no basis at
    // all. The zeroed record has every array null, which lp_drop_basis accepts.
    lp_drop_basis(env, lp);
    lp->basis = blk_calloc<lp_basis>(env_allocator(env), 1);
    return lp->basis == nullptr ? ZLMERR_NO_MEMORY : 0;
}

// Each array is an allocation of its own and may be missing. The pointer in the problem is cleared
// last, so a second call does nothing.
void lp_drop_basis(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->basis == nullptr) return;
    mem_allocator* a = env_allocator(env);
    lp_basis* b = lp->basis;
    mem_free_and_null(a, &b->cstat);
    mem_free_and_null(a, &b->rstat);
    mem_free_and_null(a, &b->xstart);
    mem_free_and_null(a, &b->sstart);
    mem_free_and_null(a, &b->djstart);
    mem_free_and_null(a, &b->pistart);
    mem_free_and_null(a, &b->start_extra1);
    mem_free_and_null(a, &b->start_extra2);
    mem_free_and_null(a, &b->start_extra3);
    mem_free_and_null(a, &b->pnorm);
    mem_free_and_null(a, &b->pnorm_row);
    mem_free_and_null(a, &b->dnorm);
    mem_free_and_null(a, &b->dnorm_head);
    mem_free(a, b);
    lp->basis = nullptr;
}

// ---------------------------------------------------------------- solution record

int lp_solution_prepare(zlmenv* env, zlmlp* lp, std::int32_t m) {
    lp_solution* s = lp->solution;
    bool reuse = false;
    if (s != nullptr) {
        // All simplex methods share one layout, so any of them can take over a simplex record;
        // primal and dual may also take over one from the QP simplex. A method in neither branch,
        // such as kAlgBenders, gets a new record on every call. Sizes are not compared here, so a
        // record must be dropped beforehand when the row count or column capacity has changed.
        if (simplex_method(m))
            reuse = lp_solution_is_simplex(lp) || ((m == kAlgPrimal || m == kAlgDual) && lp_solution_is_qp_simplex(lp));
        else if (m == kAlgBarrier || m == kAlgRobust || m == kAlgFeasopt)
            // A barrier record whose duals were withdrawn (a quadratically
            // constrained solution without them) is made afresh.
            reuse = s->method == m && (m != kAlgBarrier || (s->pi != nullptr && s->dj != nullptr));
    }
    if (!reuse) {
        lp_drop_solution(env, lp);
        s = blk_calloc<lp_solution>(env_allocator(env), 1);
        if (s == nullptr) return ZLMERR_NO_MEMORY;
        // Summed in 64 bits: a capacity of 2000000000 with 100000000 rows gives 2200000000, which
        // is cut to 2147483647 instead of wrapping to a negative dimension.
        std::int64_t pdim = static_cast<std::int64_t>(lp->data->colcap) + 2 * static_cast<std::int64_t>(lp->data->nrows);
        spx_cand_init(&s->psuper, static_cast<std::int32_t>(pdim > kCandidateDimMax ? kCandidateDimMax : pdim));
        spx_cand_init(&s->dsuper, lp->data->nrows);
        // Attached before its arrays exist, so that the failure path below can release it through
        // lp_drop_solution.
        lp->solution = s;
    }
    // x and slack are reset together with values so that neither is left pointing into freed
    // memory.
    if (s->values != nullptr) {
        mem_free_and_null(env_allocator(env), &s->values);
        s->x = nullptr;
        s->slack = nullptr;
    }
    // These resets apply to new and reused records alike. The current and exists flags are not
    // among them: a reused record keeps both until the clearing functions below are called.
    s->method = m;
    s->aux_flag = 0;
    s->pfeas = 0;
    s->dfeas = 0;
    std::memset(s->counters, 0, sizeof s->counters);
    s->sol_mark = -1;
    std::memset(s->sol_values, 0, sizeof s->sol_values);
    s->sol_value_count = 0;
    s->bar_ratio_avail = 0;
    // A ray kept from the record's last run is of that run.
    mem_free_and_null(env_allocator(env), &s->ray);
    // A reused record keeps its block, and the arrays still hold the numbers of the previous run.
    if (reuse) return 0;
    if (solution_block(env, lp, s, m) != 0) {
        lp_drop_solution(env, lp);
        return ZLMERR_NO_MEMORY;
    }
    return 0;
}

void lp_drop_solution(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->solution == nullptr) return;
    mem_allocator* a = env_allocator(env);
    lp_solution* s = lp->solution;
    spx_cand_free(env, &s->dsuper);
    spx_cand_free(env, &s->psuper);
    mem_free_and_null(a, &s->ray);
    mem_free_and_null(a, &s->values);
    // The vectors must be freed before the block, because the pieces array itself lies inside it.
    // The pointers pi, dj, head and the like also point into the block and are never freed singly.
    for (std::int32_t i = 0; i < s->npieces; ++i) spx_svec_free(env, &s->pieces[i]);
    clk_charge_env(env, static_cast<std::uint64_t>(s->npieces > 0 ? s->npieces : 0));
    mem_free_and_null(a, &s->block);
    mem_free(a, s);
    lp->solution = nullptr;
}

// Only the flag changes; the arrays stay allocated and can be reused by lp_solution_prepare.
void lp_clear_solution_flag(zlmlp* lp) {
    if (lp != nullptr && lp->solution != nullptr) lp->solution->current = 0;
}

void lp_clear_solution_exists(zlmlp* lp) {
    if (lp != nullptr && lp->solution != nullptr) lp->solution->exists = 0;
}

// Returns 1 when the status was cleared and 0 for an invalid problem, the reverse of the error
// codes used by the functions that allocate.
int lp_clear_status(zlmlp* lp) {
    if (!lp_is_valid(lp)) return 0;
    lp->status = 0;
    return 1;
}

// ---------------------------------------------------------------- simplex work record

int lp_prepare_simplex_record(zlmenv* env, zlmlp* lp, std::int32_t dim, double markowitz) {
    spx_work* w = lp->spx_work;
    bool fresh = false;
    // Reuse depends on dim alone. row_work and col_work were sized from nrows and ncols_slk when
    // the record was made, so a change in those calls for lp_drop_simplex_record first.
    if (w != nullptr && w->work_dim == dim) {
        // With a positive advance setting the tolerance left by the last run carries over;
        // otherwise it returns to 1e-7.
        if (param_int(env, kParamAdvance) <= 0) w->base_tol = kBaseTol;
    } else {
        lp_drop_simplex_record(env, lp);
        w = blk_calloc<spx_work>(env_allocator(env), 1);
        if (w == nullptr) return ZLMERR_NO_MEMORY;
        // Attached at once so that lp_drop_simplex_record can clean up if an array below cannot be
        // allocated.
        lp->spx_work = w;
        w->base_tol = kBaseTol;
        fresh = true;
    }
    w->work_dim = dim;
    w->prep_a = 0;
    w->prep_b = 0;
    w->prep_c = 0;
    w->prep_d = 0;
    w->prep_e = 0;
    w->prep_f = 0;
    w->prep_g = 0;
    w->hvec.marker = -1;
    w->mark_a = w->mark_b = w->mark_c = -1;
    w->prep_h = 0;
    w->markowitz = markowitz;
    w->mark_d = -1;
    w->prep_i = 0;
    w->small_tol = kSmallTol;
    std::memset(w->prep_j, 0, sizeof w->prep_j);
    w->singlim = param_int(env, kParamSingLim);
    w->singular_count = 0;
    // A reused record already has its arrays, so only the scalar state above is renewed.
    if (!fresh) return 0;
    mem_allocator* a = env_allocator(env);
    const lp_data* d = lp->data;
    w->row_work = blk_alloc<double>(a, d->nrows);
    w->col_work = blk_alloc<std::int32_t>(a, d->ncols_slk);
    w->dim_int_a = blk_alloc<std::int32_t>(a, dim);
    w->dim_int_b = blk_alloc<std::int32_t>(a, dim);
    w->dim_int_c = blk_alloc<std::int32_t>(a, dim);
    w->dim_dbl_a = blk_alloc<double>(a, dim);
    w->dim_dbl_b = blk_alloc<double>(a, dim);
    w->dim_dbl_c = blk_alloc<double>(a, dim);
    int rc = spx_hvec_alloc(env, &w->hvec, d->nrows);
    // Set again so that the marker is -1 whatever the allocation wrote into the vector.
    w->hvec.marker = -1;
    // All allocations are tried first and checked together. Those that failed are null, so
    // dropping the record frees just the ones that succeeded.
    if (rc != 0 || w->row_work == nullptr || w->col_work == nullptr || w->dim_int_a == nullptr ||
        w->dim_int_b == nullptr || w->dim_int_c == nullptr || w->dim_dbl_a == nullptr ||
        w->dim_dbl_b == nullptr || w->dim_dbl_c == nullptr) {
        lp_drop_simplex_record(env, lp);
        return ZLMERR_NO_MEMORY;
    }
    return 0;
}

void lp_drop_simplex_record(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->spx_work == nullptr) return;
    mem_allocator* a = env_allocator(env);
    spx_work* w = lp->spx_work;
    mem_free_and_null(a, &w->dim_int_a);
    mem_free_and_null(a, &w->dim_int_b);
    mem_free_and_null(a, &w->dim_int_c);
    mem_free_and_null(a, &w->dim_dbl_a);
    mem_free_and_null(a, &w->dim_dbl_b);
    mem_free_and_null(a, &w->dim_dbl_c);
    mem_free_and_null(a, &w->col_work);
    mem_free_and_null(a, &w->row_work);
    // The fix arrays and the extra slots are not allocated by lp_prepare_simplex_record, but the
    // record owns them once set, so they are released here too.
    mem_free_and_null(a, &w->fix_cols);
    mem_free_and_null(a, &w->fix_lb);
    mem_free_and_null(a, &w->fix_ub);
    mem_free_and_null(a, &w->fix_rhs);
    // The loop takes each slot by reference so that the slot itself is nulled, not a copy.
    for (void*& p : w->extra) mem_free_and_null(a, &p);
    spx_hvec_free(env, &w->hvec);
    mem_free(a, w);
    lp->spx_work = nullptr;
}

void lp_clear_simplex_flag(zlmlp* lp) {
    if (lp != nullptr && lp->spx_work != nullptr) lp->spx_work->start_ready = 0;
}

void lp_clear_simplex_flag2(zlmlp* lp) {
    if (lp != nullptr && lp->spx_work != nullptr) lp->spx_work->aux_ready = 0;
}

// ---------------------------------------------------------------- small records

void lp_free_iis_record(zlmenv* env, iis_record** rec) {
    // Taking the address of the pointer lets this serve records held outside a problem too, and
    // clears the holder's pointer after the free.
    if (rec == nullptr || *rec == nullptr) return;
    mem_allocator* a = env_allocator(env);
    iis_record* r = *rec;
    mem_free_and_null(a, &r->rows);
    mem_free_and_null(a, &r->rowstat);
    mem_free_and_null(a, &r->cols);
    mem_free_and_null(a, &r->colstat);
    mem_free(a, r);
    *rec = nullptr;
}

void lp_drop_iis(zlmenv* env, zlmlp* lp) {
    if (lp != nullptr) lp_free_iis_record(env, &lp->iis);
}

void lp_drop_record72(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->protected_cols == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &lp->protected_cols->cols);
    mem_free_and_null(a, &lp->protected_cols);
}

// ---------------------------------------------------------------- attached problems

void lp_drop_copy_a(zlmenv* env, zlmlp* lp) {
    if (!env_is_valid(env) || lp == nullptr || lp->base == nullptr) return;
    // Before the attached problem is destroyed, its basis is handed back to a problem that has
    // none of its own. A basis already present wins, and a MIP that holds solve state takes none.
    // This has to come before the drop, which destroys the source.
    if (lp_is_valid(lp) && lp->basis == nullptr && lp_is_valid(lp->base) &&
        lp->base->basis != nullptr && (lp->mip == nullptr || !mip_has_solve_state(lp)))
        lp_copy_basis_record(env, lp->base, lp, 0);
    drop_subproblem(env, &lp->base);
}

void lp_drop_copy_b(zlmenv* env, zlmlp* lp) {
    if (!env_is_valid(env) || lp == nullptr) return;
    drop_subproblem(env, &lp->copy2);
}

void lp_drop_nodeqcp(zlmenv* env, zlmlp* lp) {
    if (!env_is_valid(env) || lp == nullptr) return;
    drop_subproblem(env, &lp->nodeqcp);
}

void lp_drop_indefqp(zlmenv* env, zlmlp* lp) {
    // The environment is not checked here, unlike in the neighbouring functions, so the caller
    // must pass a valid one.
    if (lp == nullptr) return;
    drop_subproblem(env, &lp->indefqp);
}

// The solution record, nodeqcp and indefqp are left alone. The problem may come out with a basis
// it lacked before, through lp_drop_copy_a.
void lp_drop_work_records(zlmenv* env, zlmlp* lp) {
    sift_free_state(env, lp);
    bar_free_of_problem(env, lp);
    lp_drop_copy_a(env, lp);
    lp_drop_copy_b(env, lp);
    pre_free_state(env, lp);
}

void lp_get_refactor_interval(zlmenv* env, std::int32_t* interval, std::int32_t* flag) {
    // A setting of 0 means automatic: the interval becomes the parameter's maximum and the flag 1.
    // Any other setting gives one less, so 100 yields 99 with flag 0.
    int value = param_int(env, kParamRefactor);
    // Starts at kRefactorMax so that the value is defined even if the query below does not write
    // it.
    int max = kRefactorMax;
    param_info_int(env, kParamRefactor, nullptr, nullptr, &max);
    if (value != 0) {
        *interval = value - 1;
        if (flag != nullptr) *flag = 0;
    } else {
        *interval = max;
        if (flag != nullptr) *flag = 1;
    }
}

}  // namespace zelmo
