// The records of a built decomposition: one subproblem record per block
// and the decomposition work record with its master-space arrays, with
// their constructors, per-worker clones and release.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/benders/benders.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {
namespace {

// The worker statistics a fresh decomposition starts from.
constexpr std::int64_t workerstats_null[6] = {0, 0, 0, 0, 0, 0};

// Rounds a zero length up to one element, so a null result means only that allocation failed. With
// m = 0 the one-character master_status is still non-null. The elements are not set here.
template <class T>
bool take_array(zlmenv* env, T** p, std::int64_t n) {
    *p = blk_alloc<T>(env_allocator(env), std::max<std::int64_t>(n, 1));
    return *p != nullptr;
}

// Treats a null source as success and leaves the destination null, so an optional array absent in
// the source is absent in the copy too. The caller must pass an n no larger than the length the
// source was allocated with.
template <class T>
bool copy_array(zlmenv* env, T** dst, const T* src, std::int64_t n) {
    *dst = nullptr;
    if (src == nullptr) return true;
    if (!take_array(env, dst, n)) return false;
    std::copy(src, src + n, *dst);
    return true;
}

// The work arrays that each worker's copy makes fresh.
int alloc_fresh_work(zlmenv* env, bend_subproblem* sp, std::int32_t m, std::int32_t cols, std::int32_t rows) {
    // The chain stops at the first failed allocation and frees nothing. What was obtained stays
    // attached to sp, and bend_subproblem_free releases it. The factor 2 is applied after
    // widening, so 1.5 billion columns give 3 billion entries rather than a 32-bit overflow.
    if (!take_array(env, &sp->cut_index, m + 1) || !take_array(env, &sp->cut_value, m + 1) ||
        !take_array(env, &sp->duals, rows) || !take_array(env, &sp->reduced_costs, cols) ||
        !take_array(env, &sp->master_status, m) || !take_array(env, &sp->obj_work, cols) ||
        !take_array(env, &sp->bound_index, 2 * static_cast<std::int64_t>(cols)) ||
        !take_array(env, &sp->bound_kind, 2 * static_cast<std::int64_t>(cols)) ||
        !take_array(env, &sp->bound_value, 2 * static_cast<std::int64_t>(cols)) ||
        !take_array(env, &sp->bound_write, 2 * static_cast<std::int64_t>(cols)) ||
        !take_array(env, &sp->solved_point, m) || !take_array(env, &sp->lean_work, 2 * static_cast<std::int64_t>(rows)) ||
        !take_array(env, &sp->lean_cols, cols))
        return ZLMERR_NO_MEMORY;
    // solved_point has just been allocated and holds no point yet, so its valid flag has to start
    // cleared, whatever the state of the record this one was cloned from.
    sp->solved_valid = 0;
    sp->lean_ready = 0;
    sp->lean_count = -1;
    sp->lean_streak = 0;
    sp->reuse = 0;
    std::fill(sp->master_status, sp->master_status + m, 'B');
    std::fill(sp->obj_work, sp->obj_work + cols, 0.0);
    return 0;
}

}  // namespace

// The record comes zeroed, and only fields whose start value is not zero are set. With eta at -1
// add_eta_columns passes the subproblem by, since it looks for -2. The scale of 1.0 matters
// because that function divides objective_lower by it. On failure *out stays null.
int bend_subproblem_create(zlmenv* env, bend_subproblem** out) {
    *out = nullptr;
    auto* sp = blk_calloc<bend_subproblem>(env_allocator(env), 1);
    if (sp == nullptr) return ZLMERR_NO_MEMORY;
    sp->index = -1;
    sp->structural = -1;
    sp->eta = -1;
    sp->objective_bounded = 1;
    sp->scale = 1.0;
    int status = 0;
    sp->problem = lp_create(env, &status, "");
    // At this point the record owns nothing else, so freeing it alone is enough. A null problem
    // with a zero status is still reported as an error.
    if (sp->problem == nullptr) {
        mem_free(env_allocator(env), sp);
        return status != 0 ? status : ZLMERR_NO_MEMORY;
    }
    *out = sp;
    return 0;
}

// Needs the subproblem's problem to have its rows and columns already, because the array sizes are
// read from it. On failure the record is left partly filled for its owner to release with
// bend_subproblem_free.
int bend_subproblem_alloc_work(zlmenv* env, bend_subproblem* sp, int m) {
    sp->leading_rows = 0;
    sp->master_columns = m;
    const lp_data* d = sp->problem->data;
    const std::int32_t cols = d->ncols, rows = d->nrows;
    // These sizes are kept because completion later changes the problem's own dimensions, and
    // bend_subproblem_clone must copy by allocated length.
    sp->work_cols = cols;
    sp->work_rows = rows;
    if (alloc_fresh_work(env, sp, m, cols, rows) != 0) return ZLMERR_NO_MEMORY;
    // One identity array long enough for either index range: 3 rows and 5 columns give 0, 1, 2, 3,
    // 4.
    if (!take_array(env, &sp->permutation, std::max(rows, cols))) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < std::max(rows, cols); ++i) sp->permutation[i] = i;
    // Objective and bounds are saved as they are now, but the right-hand side starts at zero.
    // complete_subproblem fills it once rows have been deleted, and since it only removes rows
    // before that, the values fit in work_rows entries.
    if (!copy_array(env, &sp->obj_copy, d->obj, cols) || !copy_array(env, &sp->lb_copy, d->lb, cols) ||
        !copy_array(env, &sp->ub_copy, d->ub, cols) || !take_array(env, &sp->rhs_copy, rows))
        return ZLMERR_NO_MEMORY;
    std::fill(sp->rhs_copy, sp->rhs_copy + rows, 0.0);
    return 0;
}

// Works on half-built records as well, since both constructors start from zeroed memory and unset
// members are null. The record goes last because the earlier calls take addresses inside it, and
// nulling the caller's pointer makes a repeated call return at once.
void bend_subproblem_free(zlmenv* env, bend_subproblem** p) {
    if (p == nullptr || *p == nullptr) return;
    bend_subproblem* sp = *p;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &sp->column_map);
    mem_free_and_null(a, &sp->lower_links);
    mem_free_and_null(a, &sp->upper_links);
    mem_free_and_null(a, &sp->active_lower);
    mem_free_and_null(a, &sp->active_upper);
    mem_free_and_null(a, &sp->link_master);
    mem_free_and_null(a, &sp->link_multiplier);
    mem_free_and_null(a, &sp->link_next);
    mem_free_and_null(a, &sp->lb_copy);
    mem_free_and_null(a, &sp->ub_copy);
    mem_free_and_null(a, &sp->rhs_copy);
    mem_free_and_null(a, &sp->bound_index);
    mem_free_and_null(a, &sp->bound_kind);
    mem_free_and_null(a, &sp->bound_value);
    mem_free_and_null(a, &sp->bound_write);
    mem_free_and_null(a, &sp->permutation);
    mem_free_and_null(a, &sp->master_status);
    mem_free_and_null(a, &sp->obj_copy);
    mem_free_and_null(a, &sp->obj_work);
    mem_free_and_null(a, &sp->cut_index);
    mem_free_and_null(a, &sp->cut_value);
    mem_free_and_null(a, &sp->duals);
    mem_free_and_null(a, &sp->reduced_costs);
    mem_free_and_null(a, &sp->solved_point);
    mem_free_and_null(a, &sp->lean_work);
    mem_free_and_null(a, &sp->lean_cols);
    lp_free(env, &sp->problem);
    mem_free_and_null(a, p);
}

// Copies scalars first, then the problem, then the arrays, in that order because the later steps
// read sizes already stored in the new record. *out is set only when everything has succeeded.
int bend_subproblem_clone(zlmenv* env, const bend_subproblem* src, bend_subproblem** out) {
    *out = nullptr;
    auto* sp = blk_calloc<bend_subproblem>(env_allocator(env), 1);
    if (sp == nullptr) return ZLMERR_NO_MEMORY;
    sp->index = src->index;
    sp->structural = src->structural;
    sp->eta = src->eta;
    sp->objective_bounded = src->objective_bounded;
    sp->objective_lower = src->objective_lower;
    sp->scale = src->scale;
    sp->leading_rows = src->leading_rows;
    sp->master_columns = src->master_columns;
    sp->link_count = src->link_count;
    sp->point_state = src->point_state;
    sp->form_flag = src->form_flag;
    std::copy(src->counters, src->counters + 5, sp->counters);
    sp->counter_mark = src->counter_mark;
    sp->last_status = src->last_status;
    int status = 0;
    sp->problem = lp_clone_full(env, const_cast<zlmlp*>(src->problem), &status);
    if (sp->problem == nullptr) {
        bend_subproblem_free(env, &sp);
        return status != 0 ? status : ZLMERR_NO_MEMORY;
    }
    // The arrays keep the sizes they were made with: the problem has grown
    // by its linking columns and lost its bound rows since.
    const std::int32_t cols = src->work_cols, rows = src->work_rows;
    sp->work_cols = cols;
    sp->work_rows = rows;
    // Before completion structural is -1 and the allocated column count is used instead. After it,
    // a subproblem with 8 columns that gained 3 linking columns has 11 in its problem, yet these
    // arrays still hold 8 entries.
    const std::int32_t structural = src->structural >= 0 ? std::min(src->structural, cols) : cols;
    const std::int64_t links = src->link_count;
    bool ok = copy_array(env, &sp->column_map, src->column_map, structural) &&
              copy_array(env, &sp->lower_links, src->lower_links, structural) &&
              copy_array(env, &sp->upper_links, src->upper_links, structural) &&
              copy_array(env, &sp->link_master, src->link_master, links) &&
              copy_array(env, &sp->link_multiplier, src->link_multiplier, links) &&
              copy_array(env, &sp->link_next, src->link_next, links) &&
              copy_array(env, &sp->lb_copy, src->lb_copy, cols) && copy_array(env, &sp->ub_copy, src->ub_copy, cols) &&
              copy_array(env, &sp->rhs_copy, src->rhs_copy, rows) &&
              copy_array(env, &sp->permutation, src->permutation, std::max(rows, cols)) &&
              copy_array(env, &sp->obj_copy, src->obj_copy, cols);
    // bend_extract_bound_rows allocates the active arrays together with lower_links, so that one
    // pointer tells whether the clone needs them.
    if (ok && src->lower_links != nullptr)
        ok = take_array(env, &sp->active_lower, structural) && take_array(env, &sp->active_upper, structural);
    // cut_index is the first array alloc_fresh_work takes, so it stands for the whole group: a
    // source without work arrays gives a clone without them.
    if (ok && src->cut_index != nullptr) ok = alloc_fresh_work(env, sp, sp->master_columns, cols, rows) == 0;
    if (!ok) {
        bend_subproblem_free(env, &sp);
        return ZLMERR_NO_MEMORY;
    }
    *out = sp;
    return 0;
}

int bend_decomposition_create(zlmenv* env, int count, benders_decomposition** out) {
    *out = nullptr;
    mem_allocator* a = env_allocator(env);
    auto* d = blk_calloc<benders_decomposition>(a, 1);
    if (d == nullptr) return ZLMERR_NO_MEMORY;
    // The length comes from the destination, so worker_stats may not grow beyond the six entries
    // of workerstats_null.
    std::memcpy(d->worker_stats, workerstats_null, sizeof d->worker_stats);
    d->best_value = kBendUnsetValue;
    if (count > 0) {
        d->subproblems = blk_calloc<bend_subproblem*>(a, count);
        if (d->subproblems == nullptr) {
            mem_free(a, d);
            return ZLMERR_NO_MEMORY;
        }
        // The count is set before the loop because bend_free_decomposition walks that many slots.
        // If creation fails at k = 2 of 5, slots 0 and 1 are released and the null slots 2 to 4
        // are skipped.
        d->count = count;
        for (int k = 0; k < count; ++k) {
            if (int rc = bend_subproblem_create(env, &d->subproblems[k]); rc != 0) {
                bend_free_decomposition(env, &d);
                return rc;
            }
            // The index equals the slot position, and add_eta_columns builds the eta column's name
            // from it.
            d->subproblems[k]->index = k;
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(count));
    }
    *out = d;
    return 0;
}

namespace {

void free_master_arrays(mem_allocator* a, benders_decomposition* d) {
    mem_free_and_null(a, &d->start_copy);
    mem_free_and_null(a, &d->master_obj);
    mem_free_and_null(a, &d->point);
    mem_free_and_null(a, &d->work1);
    mem_free_and_null(a, &d->work2);
    mem_free_and_null(a, &d->master_lb);
    mem_free_and_null(a, &d->master_ub);
    mem_free_and_null(a, &d->master_vector);
    mem_free_and_null(a, &d->working_vector);
}

}  // namespace

// Leaves d->model alone: benders_build releases the model through its own record, and clones carry
// the same value.
void bend_free_decomposition(zlmenv* env, benders_decomposition** p) {
    if (p == nullptr || *p == nullptr) return;
    benders_decomposition* d = *p;
    mem_allocator* a = env_allocator(env);
    if (d->subproblems != nullptr)
        for (int k = 0; k < d->count; ++k) bend_subproblem_free(env, &d->subproblems[k]);
    // The clamp comes before the cast, as a negative count would turn into a huge unsigned charge.
    clk_charge_env(env, static_cast<std::uint64_t>(std::max(d->count, 0)));
    mem_free_and_null(a, &d->subproblems);
    free_master_arrays(a, d);
    mem_free_and_null(a, &d->candidate_work);
    mem_free_and_null(a, p);
}

// Each subproblem is cloned in full, while model is taken over as it stands. worker_stats and
// candidate_work are not carried over and keep the zeros of the fresh record.
int bend_decomposition_clone(zlmenv* env, const benders_decomposition* src, benders_decomposition** out) {
    *out = nullptr;
    mem_allocator* a = env_allocator(env);
    auto* d = blk_calloc<benders_decomposition>(a, 1);
    if (d == nullptr) return ZLMERR_NO_MEMORY;
    d->model = src->model;
    d->subproblem_nonzeros = src->subproblem_nonzeros;
    d->n = src->n;
    d->working_columns = src->working_columns;
    d->objective_constant = src->objective_constant;
    d->best_value = src->best_value;
    bool ok = true;
    if (src->count > 0) {
        d->subproblems = blk_calloc<bend_subproblem*>(a, src->count);
        ok = d->subproblems != nullptr;
        if (ok) d->count = src->count;
        for (int k = 0; ok && k < src->count; ++k) {
            ok = bend_subproblem_clone(env, src->subproblems[k], &d->subproblems[k]) == 0;
            if (ok) d->subproblems[k]->index = k;
        }
    }
    const std::int32_t n = src->n;
    // working_vector has its own length, working_columns, while the other arrays here have n
    // entries.
    ok = ok && copy_array(env, &d->master_obj, src->master_obj, n) &&
         copy_array(env, &d->start_copy, src->start_copy, n) && copy_array(env, &d->master_lb, src->master_lb, n) &&
         copy_array(env, &d->master_ub, src->master_ub, n) &&
         copy_array(env, &d->master_vector, src->master_vector, n) &&
         copy_array(env, &d->working_vector, src->working_vector, src->working_columns);
    // point and work1 are scratch for the clone, so they are allocated rather than copied. work2
    // is made only when the source has a start_copy.
    if (ok && n > 0) ok = take_array(env, &d->point, n) && take_array(env, &d->work1, n);
    if (ok && src->start_copy != nullptr) ok = take_array(env, &d->work2, n);
    if (!ok) {
        bend_free_decomposition(env, &d);
        return ZLMERR_NO_MEMORY;
    }
    *out = d;
    return 0;
}

}  // namespace zelmo
