// Saving the outcome of a solve into the problem's basis record: statuses,
// optional start values, the primal steepest-edge weights and the dual norms
// that a warm start or a basis query reads back. Only the statuses are
// essential: losing any other array to memory exhaustion drops that array
// and the save still succeeds.
#include "problem/block_alloc.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

// Hidden parameter: 2 keeps start values in every simplex save.
constexpr int kParamSaveValues = 1085;

bool is_quadratic_type(const zlmlp* lp) {
    const std::int32_t t = lp->probtype;
    return t == kProbQp || t == kProbMiqp || t == kProbFixedMiqp || t == kProbNodeQp;
}

// The range test relies on the numeric order of the method codes: any code from kAlgPivotIn to
// kAlgPivot counts as simplex.
bool simplex_method(std::int32_t m) {
    return m == kAlgPrimal || m == kAlgDual || (m >= kAlgPivotIn && m <= kAlgPivot);
}

// Allocates a pair of arrays unless both exist; on failure both are freed.
template <class A, class B>
bool alloc_pair(mem_allocator* a, A** x, std::int64_t nx, B** y, std::int64_t ny) {
    // An existing pair is reused without comparing its size to nx and ny, so callers here pass the
    // capacities colcap and rowcap rather than the current counts.
    if (*x != nullptr && *y != nullptr) return true;
    // One array may exist without the other; freeing it first keeps the assignments below from
    // leaking it.
    mem_free_and_null(a, x);
    mem_free_and_null(a, y);
    *x = blk_alloc<A>(a, nx);
    *y = blk_alloc<B>(a, ny);
    if (*x != nullptr && *y != nullptr) return true;
    mem_free_and_null(a, x);
    mem_free_and_null(a, y);
    return false;
}

// Works on a fresh record and copies values, not statuses. Unlike the optional arrays of a simplex
// save, an array that cannot be allocated here drops the whole record and returns the error.
int save_barrier_basis(zlmenv* env, zlmlp* lp) {
    if (int rc = lp_new_basis_record(env, lp); rc != 0) return rc;
    mem_allocator* a = spxk::alloc(env);
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    lp_basis* b = lp->basis;
    b->start_aux = s->aux_flag;
    if (!alloc_pair(a, &b->xstart, d->colcap, &b->sstart, d->rowcap)) {
        lp_drop_basis(env, lp);
        return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t j = 0; j < d->ncols; ++j) b->xstart[j] = s->x != nullptr ? s->x[j] : 0.0;
    for (std::int32_t i = 0; i < d->nrows; ++i) b->sstart[i] = s->slack != nullptr ? s->slack[i] : 0.0;
    // Must follow the slack loop: a ranged row takes the value of its range column in place of the
    // slack copied above.
    if (s->x != nullptr)
        for (std::int32_t j = d->ncols; j < d->ncols_rng; ++j) b->sstart[spx_column_row(lp, j)] = s->x[j];
    clk_charge_env(env, static_cast<std::uint64_t>(d->ncols_rng) + static_cast<std::uint64_t>(d->nrows));
    // Duals and reduced costs are stored together or not at all.
    if (s->pi != nullptr && s->dj != nullptr) {
        if (!alloc_pair(a, &b->djstart, d->colcap, &b->pistart, d->rowcap)) {
            lp_drop_basis(env, lp);
            return ZLMERR_NO_MEMORY;
        }
        for (std::int32_t j = 0; j < d->ncols; ++j) b->djstart[j] = s->dj[j];
        for (std::int32_t i = 0; i < d->nrows; ++i) b->pistart[i] = s->pi[i];
        clk_charge_env(env, static_cast<std::uint64_t>(d->ncols) + static_cast<std::uint64_t>(d->nrows));
    }
    return 0;
}

}  // namespace

// Needs an existing basis record and a solution with its head. On failure both arrays are null and
// ndnorm is 0, so the count never promises norms that are not there.
int spx_save_dual_norms(zlmenv* env, zlmlp* lp, const double* norms) {
    mem_allocator* a = spxk::alloc(env);
    const lp_data* d = lp->data;
    lp_basis* b = lp->basis;
    if (!alloc_pair(a, &b->dnorm, d->rowcap, &b->dnorm_head, d->rowcap)) {
        b->ndnorm = 0;
        return ZLMERR_NO_MEMORY;
    }
    const lp_solution* s = lp->solution;
    for (std::int32_t k = 0; k < d->nrows; ++k) {
        const std::int32_t j = s->head[k];
        // One integer holds either kind of column: a structural keeps its index, any other is
        // stored as the complement of its row. With 5 structurals, column 3 stays 3, while a slack
        // of row 2 becomes ~2 = -3. Row 0 gives -1, so it cannot be confused with column 0.
        b->dnorm_head[k] = j < d->ncols ? j : ~spx_column_row(lp, j);
        b->dnorm[k] = norms != nullptr ? norms[k] : 1.0;
    }
    b->ndnorm = d->nrows;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(d->nrows));
    return 0;
}

int spx_save_unit_dual_norms(zlmenv* env, zlmlp* lp) { return spx_save_dual_norms(env, lp, nullptr); }

int spx_save_simplex_basis(zlmenv* env, zlmlp* lp, const double* dnorms, int with_values) {
    if (lp->basis == nullptr)
        if (int rc = lp_new_basis_record(env, lp); rc != 0) return rc;
    mem_allocator* a = spxk::alloc(env);
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    lp_basis* b = lp->basis;
    // Both counts start at zero so that norms of an earlier save are not taken for current ones if
    // a step below is skipped or fails.
    b->npnorm = 0;
    b->ndnorm = 0;
    if (!alloc_pair(a, &b->cstat, d->colcap, &b->rstat, d->rowcap)) {
        lp_drop_basis(env, lp);
        return ZLMERR_NO_MEMORY;
    }
    const std::int32_t n = d->ncols;
    const std::int32_t m = d->nrows;
    // The dual simplex keeps a free nonbasic column at its lower status
    // (value 0) for its own bookkeeping; the caller's basis says what the
    // column is, free and nonbasic, not at a lower bound of -infinity.
    for (std::int32_t j = 0; j < n; ++j) {
        const bool free_col = d->lb[j] <= -kInfBound && d->ub[j] >= kInfBound;
        b->cstat[j] = free_col && s->vstat[j] == kAtLower ? kFreeSuper : s->vstat[j];
    }
    // Order matters in the next three loops: every row starts at lower, basic row columns from the
    // head override that, and a range column at upper changes only a row still at lower. A row
    // whose unit column is basic therefore stays basic even if its range column sits at upper.
    for (std::int32_t i = 0; i < m; ++i) b->rstat[i] = kAtLower;
    for (std::int32_t k = 0; k < m; ++k)
        if (s->head[k] >= n) b->rstat[spx_column_row(lp, s->head[k])] = kBasic;
    for (std::int32_t j = n; j < d->ncols_rng; ++j) {
        const std::int32_t i = spx_column_row(lp, j);
        if (s->vstat[j] == kAtUpper && b->rstat[i] == kAtLower) b->rstat[i] = kAtUpper;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(n) + 3 * static_cast<std::uint64_t>(m) +
                            2 * static_cast<std::uint64_t>(d->ncols_rng - n));

    // Start values: kept only on request or when superbasics carry values
    // that the statuses alone cannot describe.
    const bool superbasics = s->psuper.count > 0;
    if (with_values == 1 || superbasics) {
        // A failed allocation only skips this block; both pointers are then null and the save goes
        // on.
        if (alloc_pair(a, &b->xstart, d->colcap, &b->sstart, d->rowcap)) {
            // Later writes win: bounds first, then basic values, then superbasics. A column with
            // bounds 0 and 4 at upper gets 4; a basic one gets 0 here and its xbasic entry below.
            for (std::int32_t j = 0; j < n; ++j)
                b->xstart[j] = b->cstat[j] == kAtLower ? d->lb[j] : b->cstat[j] == kAtUpper ? d->ub[j] : 0.0;
            for (std::int32_t i = 0; i < m; ++i) b->sstart[i] = 0.0;
            for (std::int32_t j = n; j < d->ncols_rng; ++j) {
                if (s->vstat[j] == kAtLower) b->sstart[spx_column_row(lp, j)] = d->lb[j];
                else if (s->vstat[j] == kAtUpper) b->sstart[spx_column_row(lp, j)] = d->ub[j];
            }
            for (std::int32_t k = 0; k < m; ++k) {
                const std::int32_t j = s->head[k];
                if (j < n) b->xstart[j] = s->xbasic[k];
                else b->sstart[spx_column_row(lp, j)] = s->xbasic[k];
            }
            for (std::int32_t k = 0; k < s->psuper.count; ++k) {
                const std::int32_t j = s->psuper.index[k];
                const double v = s->psuper.value != nullptr ? s->psuper.value[k] : 0.0;
                // The test against ncols_cur keeps spx_column_row within the unit columns in use;
                // an index beyond them is ignored.
                if (j < n) b->xstart[j] = v;
                else if (j < d->ncols_cur) b->sstart[spx_column_row(lp, j)] = v;
            }
            clk_charge_env(env, static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m) +
                                    3 * static_cast<std::uint64_t>(m));
        }
    } else {
        mem_free_and_null(a, &b->xstart);
        mem_free_and_null(a, &b->sstart);
    }
    // A reused record may still hold duals from before, and this save writes none to replace them.
    mem_free_and_null(a, &b->djstart);
    mem_free_and_null(a, &b->pistart);

    // Primal steepest-edge weights, by structural column and by row.
    const primal_simplex_state* ps = lp->pspx;
    if (ps != nullptr && ps->steep != nullptr) {
        if (alloc_pair(a, &b->pnorm, d->colcap, &b->pnorm_row, d->rowcap)) {
            const double* w = ps->steep->weights;
            // A row with neither a range nor a slack column, such as an equality, is not reached
            // by the loop over the weights and keeps 1.0.
            for (std::int32_t i = 0; i < m; ++i) b->pnorm_row[i] = 1.0;
            // Without weights the arrays are filled with ones but npnorm stays 0; only real
            // weights set the count.
            if (w != nullptr) {
                b->npnorm = n;
                for (std::int32_t j = 0; j < n; ++j) b->pnorm[j] = w[j];
                for (std::int32_t j = n; j < d->ncols_slk; ++j) b->pnorm_row[spx_column_row(lp, j)] = w[j];
            } else {
                for (std::int32_t j = 0; j < n; ++j) b->pnorm[j] = 1.0;
            }
            clk_charge_env(env, static_cast<std::uint64_t>(d->ncols_slk) + static_cast<std::uint64_t>(m));
        }
    } else {
        mem_free_and_null(a, &b->pnorm);
        mem_free_and_null(a, &b->pnorm_row);
    }

    // Absent norms and a failed save end alike: no arrays, a zero count and still success.
    if (dnorms == nullptr || spx_save_dual_norms(env, lp, dnorms) != 0) {
        mem_free_and_null(a, &b->dnorm);
        mem_free_and_null(a, &b->dnorm_head);
        b->ndnorm = 0;
    }
    return 0;
}

// Returns 0 without touching the record when there is no solution, when a simplex method ran on a
// quadratic type, or when the method is neither simplex nor barrier. The barrier branch takes
// quadratic types too.
int spx_save_basis(zlmenv* env, zlmlp* lp, const double* dnorms) {
    const lp_solution* s = lp->solution;
    if (s == nullptr) return 0;
    if (simplex_method(s->method) && !is_quadratic_type(lp))
        return spx_save_simplex_basis(env, lp, dnorms, param_int(env, kParamSaveValues) == 2 ? 1 : 0);
    if (s->method == kAlgBarrier) return save_barrier_basis(env, lp);
    return 0;
}

}  // namespace zelmo
