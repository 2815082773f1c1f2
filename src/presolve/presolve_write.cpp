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
    if (lp_is_mip(lp)) {
        // The MIP presolve as the optimizer would run it: with lazy rows it
        // keeps away from dual and nonlinear reductions, which the rows it
        // cannot see could contradict (both parameters go back below).
        if (mpre_presolve == nullptr || mpre_lazy_settings == nullptr) {
            rc = ZLMERR_UNSUPPORTED_OPERATION;
        } else {
            mpre_lazy_settings(env, lp, reduce, prelinear);
            rc = mpre_presolve(env, lp, 0);
        }
    } else if (lp_has_qconstr_type(lp) || (lp_has_qobj_type(lp) && param_int(env, kParamOptTarget) == 3)) {
        // The quadratic-constraint presolve (a QP aimed at global
        // optimality is presolved as a MIQP) is not part of this library yet.
        rc = ZLMERR_UNSUPPORTED_OPERATION;
    } else if (lp_has_qobj_type(lp)) {
        // The file carries Q with the reduced problem.
        rc = pre_run_presolve_qp(env, lp, param_int(env, kParamQpMethod));
    } else {
        rc = pre_run_presolve(env, lp, kPreMethodWrite);
    }
    if (rc == 0) {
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
