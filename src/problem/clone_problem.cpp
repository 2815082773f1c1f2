// Cloning: a new problem of the same environment with copies of another
// problem's data. The caller's clone (lp_clone) comes out unscaled even from
// a scaled source; the library's full clone (lp_clone_full) also takes the
// attached sub-problems, the side records and the scale factors, so that it
// can be optimized exactly as the source. Parts owned by other areas are
// copied through their owners.
#include <cstring>

#include "barrier/barrier.hpp"
#include "env/argcheck.hpp"
#include "env/attached.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "simplex/simplex.hpp"
#include "problem/problem_params.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"


namespace zelmo {

// These stand outside the unnamed namespace on purpose, since inside it they would name local
// functions. Their parameter lists must match the definitions exactly, or the calls fail at link
// time.
int mip_clone_sos(zlmenv* env, const zlmlp* src, zlmlp* dst);
int mip_clone_cuts(zlmenv* env, const zlmlp* src, zlmlp* dst);
int ind_clone(zlmenv* env, const zlmlp* src, zlmlp* dst);
int gc_clone(zlmenv* env, const zlmlp* src, zlmlp* dst);
int qp_clone_qobj(zlmenv* env, const zlmlp* src, zlmlp* dst);
int qcp_copy_qconstrs(zlmenv* env, zlmlp* lp, const qconstr_set* src, int flag);
int miqp_side_copy(zlmenv* env, const zlmlp* src, zlmlp* dst);
int bend_copy_record(zlmenv* env, const zlmlp* src, zlmlp* dst);
void qp_unscale_by_columns(zlmlp* lp, const double* s, detclock* counter);
int anno_copy_all(zlmenv* env, const zlmlp* src, zlmlp* dst);

namespace {

// The growth room the copy routines leave is switched off while a clone is
// copied (a clone is built once), and restored whatever happens.
struct growth_off {
    zlmenv* env;
    int rows = -1;
    int cols = -1;
    std::int64_t nz = -1;
    explicit growth_off(zlmenv* e) : env(e) {
        param_get_int(env, kParamRowGrowth, &rows);
        param_get_int(env, kParamColGrowth, &cols);
        param_get_long(env, kParamNzGrowth, &nz);
        param_set_int(env, kParamRowGrowth, 0);
        param_set_int(env, kParamColGrowth, 0);
        param_set_long(env, kParamNzGrowth, 0);
    }
    // Runs after the return value of the copy has been worked out, on success and failure alike.
    ~growth_off() {
        param_set_int(env, kParamRowGrowth, rows);
        param_set_int(env, kParamColGrowth, cols);
        param_set_long(env, kParamNzGrowth, nz);
    }
};

}  // namespace

// Hands the source's stored arrays to lp_copy_lp as if they were a caller's. Values of a scaled
// source thus arrive still scaled, and changes pending in its cache are not taken along. The copy
// ends as a linear program with a zero objective offset, so everything else must be added
// afterwards.
int lp_copy_linear_once(zlmenv* env, const zlmlp* src, zlmlp* dst) {
    const lp_data* s = src->data;
    // This has to be a named object: an unnamed temporary would put the parameters back before
    // lp_copy_lp runs.
    const growth_off off(env);
    return lp_copy_lp(env, dst, s->ncols, s->nrows, s->objsense, s->obj, s->rhs, s->sense, s->matbeg, s->matcnt,
                      s->matind, s->matval, s->lb, s->ub, s->rngval, s->colname, s->rowname);
}

namespace {

int copy_ctype(zlmenv* env, const zlmlp* src, zlmlp* dst) {
    const lp_data* s = src->data;
    if (s->ctype == nullptr) return 0;
    const lp_data* d = dst->data;
    // The array must cover the range columns as well as the column capacity: colcap 10 with
    // ncols_rng 12 gives 12 entries. Just the first ncols are filled.
    const std::int64_t cap = d->colcap > d->ncols_rng ? d->colcap : d->ncols_rng;
    char* copy = blk_alloc<char>(env_allocator(env), cap);
    if (copy == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(copy, s->ctype, static_cast<std::size_t>(s->ncols));
    int rc = mip_install_ctype(env, dst, copy);
    // On success the problem owns the array; it is freed here just when installing it failed.
    if (rc != 0) mem_free(env_allocator(env), copy);
    return rc;
}

// Adds what lp_copy_linear_once leaves out, and must run after it, because lp_copy_lp resets the
// offset and drops integer and quadratic data. The first error ends it with the target half
// filled; lp_clone_data then discards the target.
int copy_parts(zlmenv* env, zlmlp* src, zlmlp* dst) {
    const lp_data* s = src->data;
    lp_data* d = dst->data;
    d->objoffset = s->objoffset;
    if (int rc = lp_copy_objname(env, dst, s->objname); rc != 0) return rc;
    if (lp_is_mip(src)) {
        if (int rc = copy_ctype(env, src, dst); rc != 0) return rc;
        if (s->indicators != nullptr)
            if (int rc = ind_clone(env, src, dst); rc != 0) return rc;
        if (s->sos != nullptr)
            if (int rc = mip_clone_sos(env, src, dst); rc != 0) return rc;
        if (s->usercuts != nullptr || s->lazycons != nullptr)
            if (int rc = mip_clone_cuts(env, src, dst); rc != 0) return rc;
    }
    if (s->gencons != nullptr)
        if (int rc = gc_clone(env, src, dst); rc != 0) return rc;
    if (src->q_obj != nullptr)
        if (int rc = qp_clone_qobj(env, src, dst); rc != 0) return rc;
    if (src->qconstrs != nullptr)
        if (int rc = qcp_copy_qconstrs(env, dst, src->qconstrs, 1); rc != 0) return rc;
    if ((src->anno_dbl != nullptr || src->anno_long != nullptr))
        if (int rc = anno_copy_all(env, src, dst); rc != 0) return rc;
    // Written last, so the source's type stands whatever the steps above left there.
    dst->probtype = src->probtype;
    return 0;
}

void discard(zlmenv* env, zlmlp** lp) {
    if (*lp == nullptr) return;
    // The address is kept because lp_destroy receives the pointer itself and can change it.
    // Afterwards it merely identifies the entry to detach and must not be followed.
    zlmlp* old = *lp;
    lp_destroy(env, lp, 1);
    env_detach(env, kAttachProblem, old);
}

// Undoes the scaling of the values in place with the problem's current
// factors; the caller clears or keeps the factor references.
void unscale_values(zlmenv* env, zlmlp* lp) {
    chg_notify(env, lp, kChgScaling);
    lp_data* d = lp->data;
    const double* r = d->rowscale;
    const double* c = d->colscale;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols_rng; ++j) {
        // Stored coefficients are the caller's divided by row and column factor, bounds are
        // multiplied by the column factor. With r = 2 and c = 4, a stored coefficient 3 becomes
        // 24, a cost 5 becomes 20 and a bound 8 becomes 2; the cost at that bound stays 40.
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            d->matval[p] *= r[d->matind[p]] * c[j];
        work += static_cast<std::uint64_t>(d->matcnt[j]);
        if (d->obj[j] != 0.0) d->obj[j] *= c[j];
        // An infinite bound is left alone, since dividing it by a factor above 1 would turn it
        // into a finite one.
        if (d->lb[j] > -kInfBound) d->lb[j] /= c[j];
        if (d->ub[j] < kInfBound) d->ub[j] /= c[j];
        if (d->alt_lb != nullptr && d->alt_ub != nullptr) {
            if (d->alt_lb[j] > -kInfBound) d->alt_lb[j] /= c[j];
            if (d->alt_ub[j] < kInfBound) d->alt_ub[j] /= c[j];
        }
    }
    for (std::int32_t i = 0; i < d->nrows; ++i)
        if (d->rhs[i] != 0.0) d->rhs[i] *= r[i];
    if (lp->q_obj != nullptr) qp_unscale_by_columns(lp, c, clk_dummy_counter());
    if (lp->obj_scale != nullptr) {
        d->objoffset *= lp->obj_scale->scale;
        // With the scale back at 1, a second unscaling cannot multiply the offset again.
        lp->obj_scale->scale = 1.0;
    }
    if (lp_basis* b = lp->basis; b != nullptr) {
        // Start values follow the quantities they belong to: x like the bounds, slacks like the
        // right-hand sides, reduced costs like the costs. Duals go the opposite way to the
        // right-hand sides, so with r = 2 a dual of 6 and a right-hand side of 5 become 3 and 10,
        // with the product still 30.
        if (lp_has_basis_values(lp)) {
            for (std::int32_t j = 0; j < d->ncols; ++j) b->xstart[j] /= c[j];
            for (std::int32_t i = 0; i < d->nrows; ++i) b->sstart[i] *= r[i];
        }
        if (lp_has_basis_duals(lp)) {
            for (std::int32_t j = 0; j < d->ncols; ++j) b->djstart[j] *= c[j];
            for (std::int32_t i = 0; i < d->nrows; ++i) b->pistart[i] /= r[i];
        }
    }
    clk_charge_env(env, work + 4 * static_cast<std::uint64_t>(d->ncols_rng) + static_cast<std::uint64_t>(d->nrows));
    // A kept barrier point follows the values into the caller's units.
    bar_saved_point_unscale(lp, env != nullptr ? clk_current(env) : clk_dummy_counter());
}

// Owned copies of the source's scale storage for a full clone.
int copy_scale(zlmenv* env, const zlmlp* src, zlmlp* dst) {
    if (!lp_is_scaled(src)) return 0;
    const lp_data* s = src->data;
    lp_data* d = dst->data;
    mem_allocator* a = env_allocator(env);
    double* rows = blk_calloc<double>(a, d->rowcap);
    double* cols = blk_calloc<double>(a, d->colcap);
    // A scaled source without its own stores is reported with the same code as a failed
    // allocation. Both new arrays are released, and the target has not been touched yet.
    if (rows == nullptr || cols == nullptr || s->rowscale_store == nullptr || s->colscale_store == nullptr) {
        mem_free_and_null(a, &rows);
        mem_free_and_null(a, &cols);
        return ZLMERR_NO_MEMORY;
    }
    std::memcpy(rows, s->rowscale_store, sizeof(double) * static_cast<std::size_t>(s->nrows < d->rowcap ? s->nrows : d->rowcap));
    std::memcpy(cols, s->colscale_store, sizeof(double) * static_cast<std::size_t>(s->ncols < d->colcap ? s->ncols : d->colcap));
    // The store fields hold the arrays, while rowscale and colscale are the references the
    // calculations read. Here both point to the target's own copies, so the clone does not depend
    // on the source's lifetime.
    d->rowscale_store = rows;
    d->colscale_store = cols;
    d->rowscale = rows;
    d->colscale = cols;
    d->scale_mode = s->scale_mode;
    return 0;
}

// Copies linear data, offset and scale factors of one attached problem; a missing one counts as
// success. Quadratic parts are added later by lp_clone_full. After an error the partly built
// problem stays in *dst_sub, and lp_clone_full discards the whole clone.
int clone_sub(zlmenv* env, zlmlp* src_sub, zlmlp** dst_sub, const char* name) {
    if (src_sub == nullptr) return 0;
    int rc = 0;
    *dst_sub = lp_create(env, &rc, name);
    if (*dst_sub == nullptr) return rc;
    if ((rc = lp_copy_linear_once(env, src_sub, *dst_sub)) != 0) return rc;
    (*dst_sub)->data->objoffset = src_sub->data->objoffset;
    return copy_scale(env, src_sub, *dst_sub);
}

}  // namespace

// The common base of both clones. It neither checks nor flushes the source, so the caller must
// pass a valid problem with no pending changes, and it keeps the values in their stored, possibly
// scaled form. On failure the new problem is discarded and the status, if wanted, tells why.
zlmlp* lp_clone_data(zlmenv* env, zlmlp* src, int* status) {
    int rc = 0;
    zlmlp* c = lp_create(env, &rc, src->data->name);
    if (c != nullptr) {
        rc = lp_copy_linear_once(env, src, c);
        if (rc == 0) rc = copy_parts(env, src, c);
        if (rc != 0) discard(env, &c);
    }
    if (status != nullptr) *status = rc;
    return c;
}

zlmlp* lp_clone(zlmenv* env, zlmlp* src, int* status) {
    int rc = api_check_env(env, nullptr);
    zlmlp* c = nullptr;
    if (rc == 0 && !lp_is_valid(src)) rc = ZLMERR_NO_PROBLEM;
    // Pending rows and columns must reach the data first, because the copy reads nothing else.
    if (rc == 0) rc = chg_flush(env, src);
    if (rc == 0) c = lp_clone_data(env, src, &rc);
    if (c != nullptr && lp_is_scaled(src)) {
        // The clone comes out in the caller's units: its values are unscaled
        // with the source's factors, which it only borrows for that.
        lp_data* d = c->data;
        d->rowscale = src->data->rowscale;
        d->colscale = src->data->colscale;
        unscale_values(env, c);
        // The borrowed references must go before the clone is handed out, or it would point into
        // the source's arrays and count its plain values as scaled.
        d->rowscale = nullptr;
        d->colscale = nullptr;
        d->rowscale_store = nullptr;
        d->colscale_store = nullptr;
        d->scale_mode = -1;
    }
    if (c != nullptr) {
        // The copied type may be that of a node problem; the caller gets the ordinary type
        // instead.
        if (c->probtype == kProbNodeLp) c->probtype = kProbLp;
        if (c->probtype == kProbNodeQp) c->probtype = kProbQp;
        if (c->probtype == kProbNodeQcp) c->probtype = kProbQcp;
    }
    if (status != nullptr) *status = rc;
    return c;
}

// Unlike lp_clone, this keeps the scaled values and therefore copies the factors too, and node
// types stay as they are. Each step runs just if the ones before it succeeded, and any failure
// discards the whole clone.
zlmlp* lp_clone_full(zlmenv* env, zlmlp* src, int* status) {
    int rc = 0;
    zlmlp* c = lp_clone_data(env, src, &rc);
    if (c != nullptr) {
        rc = clone_sub(env, src->nodeqcp, &c->nodeqcp, "nodeqcp");
        if (rc == 0) rc = clone_sub(env, src->indefqp, &c->indefqp, "indefqp");
        if (rc == 0 && src->miqp_side != nullptr)
            rc = miqp_side_copy(env, src, c);
        // Needs the sub-problem made by clone_sub above, which carries no quadratic part yet.
        if (rc == 0 && src->indefqp != nullptr && src->indefqp->q_obj != nullptr)
            rc = qp_clone_qobj(env, src->indefqp, c->indefqp);
        if (rc == 0 && src->nodeqcp != nullptr && src->nodeqcp->qconstrs != nullptr)
            rc = qcp_copy_qconstrs(env, c->nodeqcp, src->nodeqcp->qconstrs, 1);
        if (rc == 0 && src->benders != nullptr)
            rc = bend_copy_record(env, src, c);
        if (rc == 0) rc = copy_scale(env, src, c);
        if (rc == 0) {
            c->probtype = src->probtype;
            // The sub-problems were built through lp_copy_lp, which leaves an ordinary type, so
            // their node types are set by hand.
            if (c->nodeqcp != nullptr) c->nodeqcp->probtype = kProbNodeQcp;
            if (c->indefqp != nullptr) c->indefqp->probtype = kProbNodeQp;
            if (src->copy_mark == 2 || src->copy_mark == 4) c->copy_mark = src->copy_mark;
        }
        if (rc != 0) discard(env, &c);
    }
    if (status != nullptr) *status = rc;
    return c;
}

void lp_unscale(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || !lp_is_scaled(lp)) return;
    // Exact norms a dual run left owed belong to the problem in the
    // scaled terms it was solved in.
    (void)dspx_settle_owed_norms(env, lp);
    unscale_values(env, lp);
    // unscale_values leaves the references to its caller. Just these are cleared here: the store
    // arrays and scale_mode stay, but no later change may divide by the old factors.
    lp->data->rowscale = nullptr;
    lp->data->colscale = nullptr;
}

}  // namespace zelmo
