// The "bqplp" of a linearised nonconvex QP: built once at root set-up from
// the side record's column-wise map, copied for the per-thread states,
// freed with the solve state. Its rows describe z_ij = y_i y_j for 0-1
// values; the BQP separator runs the zero-half separator on it.
#include "mip/quadratic/miqp_bqp.hpp"

#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_records.hpp"
#include "mip/search/search.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Extension, solve state set up for a root, node LP copy and search
// controls: what the zero-half separator reads of a MIP.
int prepare_as_mip(zlmenv* env, zlmlp* lp) {
    // Each step builds on the one before; solve_state is read through lp->mip, so the extension
    // and the state must exist by then. A failing step returns at once and leaves the earlier ones
    // in place for make_problem to free.
    if (int rc = mip_ext_create(env, lp); rc != 0) return rc;
    if (int rc = bc_state_create(env, lp, 0, 0, nullptr); rc != 0) return rc;
    mip_solve_state* s = lp->mip->solve_state;
    bc_state_load_cut_settings(env, s);
    if (int rc = bc_state_setup_root(env, lp, s); rc != 0) return rc;
    if (int rc = mip_node_lp_create(env, lp); rc != 0) return rc;
    return mip_controls_create(env, lp);
}

// After a failure make_problem and miqp_bqp_free can both come here for the same pointer, so this
// relies on lp_free leaving it null.
void free_problem(zlmenv* env, zlmlp** lp) {
    if (*lp == nullptr) return;
    mip_data_free(env, *lp);
    mip_ext_free(env, *lp);
    lp_free(env, lp);
}

// "bqplp" from the record's arrays.
int make_problem(zlmenv* env, miqp_bqp* b) {
    int rc = 0;
    b->problem = lp_create(env, &rc, "bqplp");
    if (b->problem == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    // Columns go in before the rows that index them and before their types, and the MIP set-up
    // works on the finished problem. After the first error the remaining steps are skipped.
    if (rc == 0) rc = lp_addcols_core(env, b->problem, b->ncols, b->obj, b->lb, b->ub, nullptr, nullptr);
    if (rc == 0 && b->nrows > 0)
        rc = lp_add_rows(env, b->problem, 0, b->nrows, b->nnz, b->rhs, b->sense, b->row_begin, b->row_index,
                         b->row_value, nullptr, nullptr);
    if (rc == 0) rc = mip_copy_ctype(env, b->problem, b->ctype);
    if (rc == 0) rc = prepare_as_mip(env, b->problem);
    // Only the problem is dropped here; the arrays stay with b, which the caller frees.
    if (rc != 0) free_problem(env, &b->problem);
    return rc;
}

}  // namespace

int miqp_bqp_create(zlmenv* env, miqp_bqp** out, std::int32_t ncols, std::int32_t nrows, std::int64_t nnz) {
    *out = nullptr;
    // Zeroed memory keeps every array pointer null until it is taken, so miqp_bqp_free can clear
    // up whatever part exists when a later allocation fails.
    auto* b = static_cast<miqp_bqp*>(mem_env_calloc(env, 1, sizeof(miqp_bqp)));
    if (b == nullptr) return ZLMERR_NO_MEMORY;
    b->ncols = ncols;
    b->nrows = nrows;
    b->nnz = nnz;
    b->env = env;
    const bool ok = mem_env_take(env, &b->row_begin, nrows + 1) && mem_env_take(env, &b->row_index, nnz) &&
                    mem_env_take(env, &b->row_value, nnz) && mem_env_take(env, &b->lb, ncols) &&
                    mem_env_take(env, &b->ub, ncols) && mem_env_take(env, &b->obj, ncols) &&
                    mem_env_take(env, &b->rhs, nrows) && mem_env_take(env, &b->sense, nrows) &&
                    mem_env_take(env, &b->ctype, ncols);
    if (!ok) {
        miqp_bqp_free(env, &b);
        return ZLMERR_NO_MEMORY;
    }
    // miqp_bqp_build relies on these zeros: it sets no lower bounds, and gives an objective only
    // to base columns and to the product columns it meets. Upper bounds, types, right-hand sides
    // and senses are left to the caller.
    std::fill_n(b->lb, ncols, 0.0);
    std::fill_n(b->obj, ncols, 0.0);
    *out = b;
    return 0;
}

void miqp_bqp_free(zlmenv* env, miqp_bqp** bqp) {
    if (bqp == nullptr || *bqp == nullptr) return;
    miqp_bqp* b = *bqp;
    free_problem(env, &b->problem);
    mem_free_env(env, &b->row_begin);
    mem_free_env(env, &b->row_index);
    mem_free_env(env, &b->row_value);
    mem_free_env(env, &b->lb);
    mem_free_env(env, &b->ub);
    mem_free_env(env, &b->obj);
    mem_free_env(env, &b->rhs);
    mem_free_env(env, &b->sense);
    mem_free_env(env, &b->ctype);
    mem_free_env(env, bqp);
}

int miqp_bqp_build(zlmenv* env, zlmlp* problem, mip_solve_state* state) {
    if (miqp_has_qside(problem) == 0) return 0;
    const miqp_side_record* side = problem->miqp_side;
    const std::int32_t total = problem->data->ncols;
    const std::int32_t n = std::min(side->count_a, total);
    std::int32_t pairs = 0;
    std::uint64_t units = 7 * static_cast<std::uint64_t>(n);
    // Counts each cross term once, from its smaller column. Products at or beyond total are
    // counted here but skipped by the filling loop, so pairs is an upper limit used for the array
    // sizes.
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = side->term_begin[j]; p < side->term_begin[j] + side->term_count[j]; ++p)
            if (side->term_product[p] >= 0 && side->term_partner[p] > j) ++pairs;
    miqp_bqp* b = nullptr;
    if (int rc = miqp_bqp_create(env, &b, total, 2 * pairs, 6 * static_cast<std::int64_t>(pairs)); rc != 0) return rc;
    std::fill_n(b->ub, total, 1.0);
    std::fill_n(b->ctype, total, 'B');
    const double* c = problem->data->obj;
    std::int32_t row = 0;
    std::int64_t k = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        b->obj[j] = c != nullptr ? c[j] : 0.0;
        for (std::int64_t p = side->term_begin[j]; p < side->term_begin[j] + side->term_count[j]; ++p) {
            units += 2;
            const std::int32_t r = side->term_partner[p], w = side->term_product[p];
            if (w < 0 || r <= j || w >= total) continue;
            b->obj[w] = side->entry_value != nullptr ? side->entry_value[p] : 0.0;
            // For y = (1, 1) the two rows give 0.5 <= z <= 1, for (1, 0) they give 0 <= z <= 0.5,
            // so an integral z is 1 and 0. Adding the first row of pair 0,1 to the negated second
            // rows of 0,2 and 1,2 gives 2 y_2 + 2 z_01 - 2 z_02 - 2 z_12 >= -1; halved and rounded
            // up, this is the triangle inequality y_2 + z_01 - z_02 - z_12 >= 0.
            for (int form = 0; form < 2; ++form) {
                b->row_begin[row] = k;
                b->sense[row] = form == 0 ? 'G' : 'L';
                b->rhs[row] = form == 0 ? -1.0 : 0.0;
                const std::int32_t cols[3] = {j, r, w};
                const double vals[3] = {-1.0, -1.0, 2.0};
                for (int t = 0; t < 3; ++t, ++k) {
                    b->row_index[k] = cols[t];
                    b->row_value[k] = vals[t];
                }
                ++row;
            }
        }
    }
    // Closes the last row and trims the counts to what was written. Two pairs give four rows with
    // row_begin 0, 3, 6, 9, 12.
    b->row_begin[row] = k;
    b->nrows = row;
    b->nnz = k;
    clk_charge(clk_current(env), units);
    if (int rc = make_problem(env, b); rc != 0) {
        miqp_bqp_free(env, &b);
        return rc;
    }
    bc_part_set_bqp_lp(env, state, b);
    return 0;
}

int miqp_bqp_clone(zlmenv* env, miqp_bqp** bqp, const miqp_bqp* source) {
    if (source == nullptr) return ZLMERR_NULL_POINTER;
    miqp_bqp* b = nullptr;
    if (int rc = miqp_bqp_create(env, &b, source->ncols, source->nrows, source->nnz); rc != 0) return rc;
    std::copy_n(source->row_begin, source->nrows + 1, b->row_begin);
    std::copy_n(source->row_index, source->nnz, b->row_index);
    std::copy_n(source->row_value, source->nnz, b->row_value);
    std::copy_n(source->lb, source->ncols, b->lb);
    std::copy_n(source->ub, source->ncols, b->ub);
    std::copy_n(source->obj, source->ncols, b->obj);
    std::copy_n(source->rhs, source->nrows, b->rhs);
    std::copy_n(source->sense, source->nrows, b->sense);
    std::copy_n(source->ctype, source->ncols, b->ctype);
    // The copy gets a problem of its own, rebuilt from the copied arrays, so neither record
    // depends on the other's "bqplp".
    if (int rc = make_problem(env, b); rc != 0) {
        miqp_bqp_free(env, &b);
        return rc;
    }
    miqp_bqp_free(env, bqp);
    *bqp = b;
    return 0;
}

}  // namespace zelmo
