// Changes of the objective: coefficients (stored columns in the data,
// pending columns in the cache, a presolved copy kept in step), the sense,
// the constant term, and the clearing of the whole objective that turns a
// problem into a feasibility problem.
#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"

namespace zelmo {

namespace {

constexpr const char* kWarnObj = "Warning: Changing obj. of the presolved model fails.\n";

// The mirror of an objective change: each changed column's presolved column
// moves by the same difference. Requires every column kept (checked by the
// caller) and mode 2 already set.
int crush_obj_change(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
                     const double* values) {
    presolve_state* ps = lp->presolve;
    zlmlp* red = ps->reduced_lp;
    if (int rc = chg_flush(env, red); rc != 0) return rc;
    // One column at a time: a column listed twice must see the value the
    // step before it left, in both problems.
    int rc = 0;
    for (std::int32_t k = 0; rc == 0 && k < cnt; ++k) {
        std::int32_t j = ps->col_map[indices[k]];
        if (j >= red->data->ncols) return ZLMERR_INDEX_RANGE;
        double v = mod_obj_user(red, j) + (values[k] - mod_obj_user(lp, indices[k]));
        rc = lp_chg_obj(env, red, 1, &j, &v);
    }
    clk_charge_env(env, 7 * static_cast<std::uint64_t>(cnt));
    return rc;
}

bool obj_mirrorable(const zlmlp* lp, std::int32_t cnt, const std::int32_t* indices) {
    const presolve_state* ps = lp->presolve;
    if (ps->p_reduce > 1 || ps->reduced_lp == nullptr || ps->col_map == nullptr) return false;
    for (std::int32_t k = 0; k < cnt; ++k)
        if (indices[k] >= ps->ncols_known || ps->col_map[indices[k]] < 0) return false;
    return true;
}

// Stores the coefficients: pending columns in the cache, stored columns in
// the data (code 16 before the first), start reduced costs following.
void store_obj(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
               const double* values) {
    lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp);
    const bool duals = lp_has_basis_duals(lp);
    bool notified = false;
    for (std::int32_t k = 0; k < cnt; ++k) {
        const std::int32_t j = indices[k];
        if (j >= d->ncols) {
            chg_cache_set_obj(d->cache, j, values[k]);
            continue;
        }
        if (!notified) {
            chg_notify(env, lp, kChgObjective);
            notified = true;
        }
        const double old = d->obj[j];
        d->obj[j] = scaled ? values[k] / d->colscale[j] : values[k];
        if (duals) lp->basis->djstart[j] += d->objsense * (d->obj[j] - old);
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(cnt));
}

}  // namespace

int lp_chg_obj(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
               const double* values) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    if (cnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (cnt == 0) return 0;
    if (indices == nullptr || values == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = mod_check_index_list(env, 'c', lp_num_cols(env, lp), cnt, indices); rc != 0) return rc;
    if (mod_datacheck(env))
        if (int rc = api_check_finite(env, cnt, values); rc != 0) return rc;
    pool_note_problem_change(env, lp, 2);
    if (pre_mirror_follows(lp)) {
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(cnt));
        if (obj_mirrorable(lp, cnt, indices)) {
            pre_mirror_begin(lp);
            if (int rc = crush_obj_change(env, lp, cnt, indices, values); rc != 0) {
                pre_mirror_fail(lp);
                return rc;
            }
        } else {
            pre_mirror_drop(env, lp, kWarnObj);
        }
    }
    store_obj(env, lp, cnt, indices, values);
    pre_mirror_end(env, lp, 0);
    return 0;
}

int lp_set_objoffset(zlmenv* env, zlmlp* lp, double offset) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp->data->objoffset = offset;
    return 0;
}

int lp_chg_objsen(zlmenv* env, zlmlp* lp, std::int32_t sense) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    lp_data* d = lp->data;
    const std::int32_t old = d->objsense;
    // Only 1 and -1 are senses; anything else would be stored as one of them
    // silently, so it is refused whatever the data check says.
    if (sense != 1 && sense != -1) return ZLMERR_BAD_ARGUMENT;
    pool_note_problem_change(env, lp, 1);
    d->objsense = sense < 0 ? -1 : 1;
    if (d->objsense != old) {
        presolve_state* ps = lp->presolve;
        if (pre_mirror_follows(lp) && ps->reduced_lp != nullptr && ps->p_reduce < 2) {
            pre_mirror_begin(lp);
            lp_chg_objsen(env, ps->reduced_lp, sense);
        }
        chg_notify(env, lp, kChgObjSense);
    }
    if (lp->presolve != nullptr && lp->presolve->keep_mode != kInStepOff) lp->presolve->keep_mode = kInStepOn;
    return 0;
}

int lp_chg_objoffset(zlmenv* env, zlmlp* lp, double offset) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    if (mod_datacheck(env))
        if (int rc = api_check_finite(env, 1, &offset); rc != 0) return rc;
    lp_data* d = lp->data;
    // A NaN differs from everything, itself included.
    if (!(offset == d->objoffset)) {
        d->objoffset = offset;
        chg_notify(env, lp, kChgObjOffset);
    }
    return 0;
}

int lp_clear_obj(zlmenv* env, zlmlp* lp) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    const std::int32_t n = lp_num_cols(env, lp);
    const std::int32_t type = lp->probtype;
    if (n > 0) {
        mem_allocator* a = env_allocator(env);
        std::int32_t* idx = blk_alloc<std::int32_t>(a, n);
        double* zero = blk_calloc<double>(a, n);
        if (idx == nullptr || zero == nullptr) {
            mem_free_and_null(a, &idx);
            mem_free_and_null(a, &zero);
            return ZLMERR_NO_MEMORY;
        }
        for (std::int32_t j = 0; j < n; ++j) idx[j] = j;
        pool_note_problem_change(env, lp, 2);
        int rc = 0;
        if (pre_mirror_follows(lp)) {
            clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
            if (obj_mirrorable(lp, n, idx)) {
                pre_mirror_begin(lp);
                rc = crush_obj_change(env, lp, n, idx, zero);
                if (rc != 0) pre_mirror_fail(lp);
            } else {
                pre_mirror_drop(env, lp, kWarnObj);
            }
        }
        if (rc == 0) {
            store_obj(env, lp, n, idx, zero);
            pre_mirror_end(env, lp, 0);
        }
        mem_free_and_null(a, &idx);
        mem_free_and_null(a, &zero);
        if (rc != 0) return rc;
    }
    // The quadratic part of the objective goes too; a problem with quadratic
    // constraints keeps its type with an empty quadratic objective.
    if (type == kProbMiqp || type == kProbQp || type == kProbQcp || type == kProbMiqcp) {
        qp_free_qobj(env, lp);
        if (type == kProbMiqp) lp->probtype = kProbMilp;
        if (type == kProbQp) lp->probtype = kProbLp;
    }
    lp->data->objoffset = 0.0;
    return 0;
}

}  // namespace zelmo
