// The writer of the presolved problem: presolve on demand (method -1, the
// MIP presolve for a mixed-integer problem), the reduced problem written as a SAV file, its objective constant handed back
// to the caller; the problem's scaling and the parameters read here are
// back as they were on every path.
#include "env/env.hpp"
#include "env/params.hpp"
#include "formats/sav/sav_file.hpp"
#include "presolve/driver.hpp"
#include "presolve/mip_presolve_hooks.hpp"
#include "presolve/scaling.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"

namespace zelmo {

namespace {

constexpr int kParamReduce = 1057;
constexpr int kParamPreLinear = 1058;
constexpr int kParamQpMethod = 1063;
constexpr int kParamOptTarget = 1131;

// The reduced problem written without its objective constant: the caller
// receives the constant separately and adds it to the file's optimum.
int write_reduced(zlmenv* env, zlmlp* red, const char* file, void* device, double* offset) {
    lp_data* d = red->data;
    const double constant = d->objoffset;
    d->objoffset = 0.0;
    const int rc = device != nullptr ? sav_write_problem_dev(env, red, file, static_cast<zlmiodevice*>(device))
                                     : sav_write_problem_file(env, red, file);
    d->objoffset = constant;
    if (rc == 0) *offset = constant;
    return rc;
}

// The MIQP a QP is searched as at optimality target 3, presolved on a copy
// (the caller's problem keeps its type) and its reduced problem written.
int write_as_miqp(zlmenv* env, zlmlp* lp, const char* file, void* device, double* offset, int reduce,
                  int prelinear) {
    int rc = 0;
    zlmlp* copy = lp_clone_full(env, lp, &rc);
    if (copy == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    rc = mip_chg_prob_type(env, copy, ZLMPROB_MIQP, nullptr);
    if (rc == 0) {
        mpre_lazy_settings(env, copy, reduce, prelinear);
        rc = mpre_presolve(env, copy, 0);
    }
    if (rc == 0) {
        const presolve_state* ps = copy->presolve;
        rc = ps == nullptr || ps->reduced_lp == nullptr ? ZLMERR_PRESLV_NO_PROB
                                                        : write_reduced(env, ps->reduced_lp, file, device, offset);
    }
    pre_free_state(env, copy);
    lp_free(env, &copy);
    return rc;
}

}  // namespace

int pre_write_presolved(zlmenv* env, zlmlp* lp, const char* file, void* device, double* offset) {
    const int reduce = param_int(env, kParamReduce);
    const int prelinear = param_int(env, kParamPreLinear);
    int rc = chg_flush(env, lp);
    if (rc != 0) return rc;
    *offset = 0.0;
    lp_start_advanced(env, lp);
    presolve_state* ps = lp->presolve;
    if (ps != nullptr && ps->method == kPreMethodWrite) {
        if (ps->reduced_lp == nullptr) return ZLMERR_PRESLV_NO_PROB;
        return write_reduced(env, ps->reduced_lp, file, device, offset);
    }
    pre_free_state(env, lp);
    // Presolve reads the matrix in unscaled units; the factors stay and are
    // put back afterwards.
    const bool scaled = lp_is_scaled(lp) != 0;
    if (scaled) {
        chg_notify(env, lp, kChgScaling);
        scale_restore_matrix(lp, clk_current(env));
        lp->data->rowscale = nullptr;
        lp->data->colscale = nullptr;
    }
    const bool global_qp = !lp_is_mip(lp) && !lp_has_qconstr_type(lp) && lp_has_qobj_type(lp) &&
                           param_int(env, kParamOptTarget) == 3;
    if (global_qp) {
        // A QP aimed at global optimality is searched as a MIQP: a copy of
        // it made one, all columns continuous, goes through the MIP
        // presolve, and the file holds that MIQP's reduced problem.
        rc = write_as_miqp(env, lp, file, device, offset, reduce, prelinear);
    } else if (lp_is_mip(lp)) {
        // The MIP presolve as the optimizer would run it: with lazy rows it
        // keeps away from dual and nonlinear reductions, which the rows it
        // cannot see could contradict (both parameters go back below).
        mpre_lazy_settings(env, lp, reduce, prelinear);
        rc = mpre_presolve(env, lp, 0);
    } else if (lp_has_qconstr_type(lp)) {
        // A continuous problem with quadratic constraints: the file holds
        // the reduced problem with its cones.
        rc = pre_run_presolve(env, lp, kPreMethodWrite);
    } else if (lp_has_qobj_type(lp)) {
        // The file carries Q with the reduced problem.
        rc = pre_run_presolve_qp(env, lp, param_int(env, kParamQpMethod));
    } else {
        rc = pre_run_presolve(env, lp, kPreMethodWrite);
    }
    if (rc == 0 && !global_qp) {
        ps = lp->presolve;
        if (ps == nullptr || ps->reduced_lp == nullptr) rc = ZLMERR_PRESLV_NO_PROB;
        else rc = write_reduced(env, ps->reduced_lp, file, device, offset);
    }
    pre_free_state(env, lp);
    if (scaled) {
        chg_notify(env, lp, kChgScaling);
        lp->data->rowscale = lp->data->rowscale_store;
        lp->data->colscale = lp->data->colscale_store;
        scale_apply_matrix(lp, clk_current(env));
    }
    param_set_int(env, kParamPreLinear, prelinear);
    param_set_int(env, kParamReduce, reduce);
    return rc;
}

}  // namespace zelmo
