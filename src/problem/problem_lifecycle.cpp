// Creating and freeing problems. The constructor takes over the caller's
// arrays instead of copying them; the destructor frees everything a problem
// owns in a fixed order.
#include <cstring>

#include "analysis/analysis.hpp"
#include "barrier/barrier.hpp"
#include "env/attached.hpp"
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "formats/formats.hpp"
#include "lu/lu.hpp"
#include "mip/mip_records.hpp"
#include "mip/pool/progress.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "qp/qp.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

template <class T>
T* take(T** p) {
    if (p == nullptr) return nullptr;
    return *p;
}

template <class T>
void clear(T** p) {
    if (p != nullptr) *p = nullptr;
}

// Removes the problem's entry from the object list of env or, when env does
// not hold it (a problem made in a child environment and freed through
// another environment of the same root), from whichever environment of the
// root's tree holds it, so that no list keeps a freed problem.
bool detach_anywhere(zlmenv* env, zlmlp* lp, zlmenv* from) {
    if (from == nullptr) return false;
    if (env_detach(from, kAttachProblem, lp)) return true;
    for (env_object* e = from->attached; e != nullptr; e = e->next)
        if (e->kind == kAttachChild && static_cast<zlmenv*>(e->object) != env &&
            detach_anywhere(env, lp, static_cast<zlmenv*>(e->object)))
            return true;
    return false;
}

void destroy_subproblem(zlmenv* env, zlmlp** sub) {
    if (*sub == nullptr) return;
    zlmlp* old = *sub;
    lp_destroy(env, sub, 1);
    env_detach(env, kAttachProblem, old);
}

void free_data(zlmenv* env, zlmlp* lp) {
    lp_data* d = lp->data;
    if (d == nullptr) return;
    mem_allocator* a = env_allocator(env);
    scale_drop_factors(env, lp);
    mem_free_and_null(a, &d->slack_sign);
    mem_free_and_null(a, &d->slack_rows);
    mem_free_and_null(a, &d->colend);
    chg_cache_free(env, &d->cache);
    mem_free_and_null(a, &d->objname);
    mem_free_and_null(a, &d->name);
    mem_free_and_null(a, &d->obj);
    mem_free_and_null(a, &d->rhs);
    mem_free_and_null(a, &d->sense);
    mem_free_and_null(a, &d->matbeg);
    mem_free_and_null(a, &d->matcnt);
    mem_free_and_null(a, &d->matind);
    mem_free_and_null(a, &d->matval);
    mem_free_and_null(a, &d->lb);
    mem_free_and_null(a, &d->ub);
    mem_free_and_null(a, &d->rngval);
    mem_free_and_null(a, &d->colname);
    mem_free_and_null(a, &d->colnamestore);
    mem_free_and_null(a, &d->rowname);
    mem_free_and_null(a, &d->rownamestore);
    mem_free_and_null(a, &d->alt_lb);
    mem_free_and_null(a, &d->alt_ub);
    mip_data_free(env, lp);
    mem_free_and_null(a, &d->ctype);
    mem_free(a, d);
    lp->data = nullptr;
}

}  // namespace

// The factor's file multipliers grow, and its size hints adapt, with the
// factorizations of the problem's solves; they describe that problem only,
// so a new problem, read or copied over an old one, starts from the
// parameters as a new object would.
void lp_reset_factor_hints(zlmenv* env, lp_data* d) {
    d->rfilemul = param_dbl(env, kParamRfilemul);
    d->cfilemul = param_dbl(env, kParamCfilemul);
    d->eta_hint = 1;
    d->lu_hint = 1;
}

zlmlp* lp_create_from_arrays(zlmenv* env, int* status, char** name, std::int32_t ncols,
                             std::int32_t nrows, std::int32_t objsense, double** obj,
                             double** rhs, char** sense, std::int64_t** matbeg,
                             std::int32_t** matcnt, std::int32_t** matind, double** matval,
                             double** lb, double** ub, double** rngval, char*** colname,
                             char** colnamestore, char*** rowname, char** rownamestore,
                             std::int32_t colcap, std::int32_t rowcap, std::int64_t nzcap,
                             std::int64_t colnamesz, std::int64_t rownamesz, char** ctype) {
    int local = 0;
    int* st = status != nullptr ? status : &local;
    if (name == nullptr || *name == nullptr) {
        *st = ZLMERR_NULL_POINTER;
        return nullptr;
    }
    if (colcap < 1 || rowcap < 1 || nzcap < 1) {
        *st = kErrCapacityTooSmall;
        return nullptr;
    }
    mem_allocator* a = env_allocator(env);
    zlmlp* lp = blk_calloc<zlmlp>(a, 1);
    lp_data* d = lp != nullptr ? blk_calloc<lp_data>(a, 1) : nullptr;
    if (d == nullptr) {
        mem_free_and_null(a, &lp);
        *st = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    lp->self = lp;
    lp->origin = lp;
    lp->user_origin = lp;
    lp->env = env_root(env, nullptr);
    lp->status = -1;
    lp->probtype = kProbLp;
    lp->data = d;

    d->name = *name;
    d->ncols = ncols;
    d->nrows = nrows;
    d->colcap = colcap;
    d->rowcap = rowcap;
    d->nzcap = nzcap;
    d->colnamesz = colnamesz;
    d->rownamesz = rownamesz;
    d->objsense = objsense;
    d->obj = take(obj);
    d->rhs = take(rhs);
    d->sense = take(sense);
    d->matbeg = take(matbeg);
    d->matcnt = take(matcnt);
    d->matind = take(matind);
    d->matval = take(matval);
    d->lb = take(lb);
    d->ub = take(ub);
    d->rngval = take(rngval);
    d->colname = take(colname);
    d->colnamestore = take(colnamestore);
    d->rowname = take(rowname);
    d->rownamestore = take(rownamestore);
    d->ncols_rng = d->ncols_slk = d->ncols_cur = ncols;
    d->pm1_class = -1;
    d->colname_next = -1;
    d->rowname_next = -1;
    d->scale_mode = -1;
    lp_reset_factor_hints(env, d);
    d->tol_adapt = 1;
    d->tol_b_param = d->tol_b = param_dbl(env, kParamTolB);
    d->tol_a_param = d->tol_a = param_dbl(env, kParamTolA);
    *name = nullptr;
    clear(obj);
    clear(rhs);
    clear(sense);
    clear(matbeg);
    clear(matcnt);
    clear(matind);
    clear(matval);
    clear(lb);
    clear(ub);
    clear(rngval);
    clear(colname);
    clear(colnamestore);
    clear(rowname);
    clear(rownamestore);

    int rc = 0;
    if (ctype != nullptr && *ctype != nullptr) {
        rc = mip_install_ctype(env, lp, *ctype);
        if (rc == 0) *ctype = nullptr;
    }
    if (rc == 0 && (d->obj == nullptr || d->rhs == nullptr || d->sense == nullptr || d->matbeg == nullptr ||
                    d->matcnt == nullptr || d->matind == nullptr || d->matval == nullptr ||
                    d->lb == nullptr || d->ub == nullptr ||
                    (rownamesz > 0 && (d->rowname == nullptr || d->rownamestore == nullptr)) ||
                    (colnamesz > 0 && (d->colname == nullptr || d->colnamestore == nullptr))))
        rc = ZLMERR_NULL_POINTER;
    if (rc == 0) rc = lp_add_range_columns(env, lp);
    if (rc == 0) rc = lp_build_slack_list(env, lp);
    if (rc == 0) rc = chg_cache_create(env, &d->cache, ncols, nrows);
    if (rc == 0) rc = env_attach(env, kAttachProblem, lp);
    if (rc != 0) {
        zlmlp* old = lp;
        lp_destroy(env, &lp, 1);
        env_detach(env, kAttachProblem, old);
        *st = rc;
        return nullptr;
    }
    *st = 0;
    return lp;
}

zlmlp* lp_create(zlmenv* env, int* status, const char* name) {
    int local = 0;
    int* st = status != nullptr ? status : &local;
    mem_allocator* a = env_allocator(env);
    const std::size_t len = name != nullptr ? std::strlen(name) : 0;
    char* copy = blk_alloc<char>(a, static_cast<std::int64_t>(len) + 1);
    double* obj = blk_calloc<double>(a, 1);
    double* rhs = blk_calloc<double>(a, 1);
    char* sense = blk_calloc<char>(a, 1);
    std::int64_t* matbeg = blk_calloc<std::int64_t>(a, 1);
    std::int32_t* matcnt = blk_calloc<std::int32_t>(a, 1);
    std::int32_t* matind = blk_calloc<std::int32_t>(a, 1);
    double* matval = blk_calloc<double>(a, 1);
    double* lb = blk_calloc<double>(a, 1);
    double* ub = blk_calloc<double>(a, 1);
    auto release = [&] {
        mem_free_and_null(a, &copy);
        mem_free_and_null(a, &obj);
        mem_free_and_null(a, &rhs);
        mem_free_and_null(a, &sense);
        mem_free_and_null(a, &matbeg);
        mem_free_and_null(a, &matcnt);
        mem_free_and_null(a, &matind);
        mem_free_and_null(a, &matval);
        mem_free_and_null(a, &lb);
        mem_free_and_null(a, &ub);
    };
    if (copy == nullptr || obj == nullptr || rhs == nullptr || sense == nullptr || matbeg == nullptr ||
        matcnt == nullptr || matind == nullptr || matval == nullptr || lb == nullptr || ub == nullptr) {
        release();
        *st = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    if (len > 0) std::memcpy(copy, name, len);
    copy[len] = '\0';
    zlmlp* lp = lp_create_from_arrays(env, st, &copy, 0, 0, 1, &obj, &rhs, &sense, &matbeg, &matcnt,
                                      &matind, &matval, &lb, &ub, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, 1, 1, 1, 0, 0, nullptr);
    // Whatever the constructor did not take over is freed here.
    release();
    return lp;
}

void lp_free(zlmenv* env, zlmlp** pp) {
    if (pp == nullptr || *pp == nullptr) return;
    zlmlp* old = *pp;
    lp_destroy(env, pp, 1);
    if (!env_detach(env, kAttachProblem, old)) detach_anywhere(env, old, env_root(env, nullptr));
}

void lp_destroy(zlmenv* env, zlmlp** pp, int free_record) {
    if (pp == nullptr || *pp == nullptr) return;
    zlmlp* lp = *pp;
    mem_allocator* a = env_allocator(env);
    const bool env_ok = env_is_valid(env) != 0;

    // 1.
    qcp_free_of_problem(env, lp);
    sift_free_state(env, lp);
    qp_free_qobj(env, lp);
    qp_free_kkt_info(env, lp);
    qp_free_obj_scale(env, lp);
    bar_free_of_problem(env, lp);
    // 2. to 4. Attached sub-problems.
    if (env_ok) destroy_subproblem(env, &lp->nodeqcp);
    destroy_subproblem(env, &lp->indefqp);
    if (env_ok) lp_drop_copy_a(env, lp);
    if (env_ok) destroy_subproblem(env, &lp->copy2);
    // 5.
    mip_free_node_link(env, lp);
    mipprog_stats_list_free(env, lp);
    mip_ext_free(env, lp);
    if (lp->presolve != nullptr) lp->presolve->keep_mode = kInStepOff;
    pre_free_state(env, lp);
    pre_free_hook_list(env, lp);
    spx_rowmat_free(env, lp);
    dspx_free_state(env, lp);
    // 6. and 7.
    lp_drop_iis(env, lp);
    conflict_free(env, &lp->conflict);
    pspx_free_state(env, lp);
    qpspx_free_state(env, lp);
    // 8. to 11.
    lp_drop_simplex_record(env, lp);
    lu_free_owned(env, lp);
    lp_drop_solution(env, lp);
    lp_drop_basis(env, lp);
    lp_drop_record72(env, lp);
    // 12.
    mip_locks_free(env, lp);
    miqp_side_free(env, lp);
    pool_filters_free(env, &lp->pool_filters);
    pool_free(env, &lp->pool);
    anno_vector_free(env, &lp->anno_long);
    anno_vector_free(env, &lp->anno_dbl);
    bend_free_record(env, &lp->benders);
    // 13.
    free_data(env, lp);
    if (free_record) {
        lp->self = nullptr;
        mem_free(a, lp);
        *pp = nullptr;
    }
}

}  // namespace zelmo
