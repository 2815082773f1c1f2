// Entry points of the advanced basis operations: basis head and solves with
// the basis, ratio tests, pivots, feasibility checks, certificates of
// infeasibility and unboundedness, pricing weights and the partial basis.
#include "api/begins_in.hpp"
#include "api/frame.hpp"
#include "env/datacheck.hpp"
#include "problem/problem.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {
namespace {

// Most calls here are a small function handed to run, which opens the environment and the base
// problem, calls it, releases what an advanced operation left set up and finishes the status.
// Functions passed to run test their own arguments, so a bad environment or problem is reported
// ahead of a null pointer or an index out of range. Where an index is compared with the stored
// dimensions, pending changes are flushed first. The Farkas certificate and the device writers
// check for themselves, because they work on the problem as given and not on its base.
zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

// Handle, environment and problem (a fixed type replaced by its base).
int open_lp(zlmenv* env, const void* lp, zlmlp** base) {
    // On this return *base is left as the caller set it, so it may be used only when the result is
    // 0.
    if (int status = api_check_env(env, lp); status != 0) return status;
    *base = as_lp(lp);
    return lp_resolve_fixed(*base, base) ? 0 : ZLMERR_NO_PROBLEM;
}

// The internal code of a refused step, as callers see it.
int seen(int status) { return status == kAdvRejected ? ZLMERR_BAD_PIVOT : status; }

// fn receives a checked environment and the resolved problem. It returns 0, a positive error code
// still to be reported, or the negative of a code whose message is already out.
template <class Fn>
int run(ZLMCENVptr handle, const void* lp, Fn&& fn) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int status = open_lp(env, lp, &base);
    if (status == 0) {
        // Only kAdvRejected is translated; other codes, negative ones included, pass through seen
        // unchanged. The release below follows success and failure alike, but is skipped when
        // open_lp failed, since there is then no resolved problem to release.
        status = seen(fn(env, base));
        // An operation that stopped on an error between its set-up and its
        // closing step still hands the problem back with its own bounds.
        spx_adv_release(env, base);
    }
    // A negated code has been printed already.
    if (status < 0) return -status;
    // Zero and positive codes end here. A function that returned -N has left just above with N, so
    // its message is not printed a second time.
    return api_finish(env, status);
}

// Row index checks of the unit-vector queries: the index as a range of
// one, against the rows counted with those still waiting in the cache.
int index_query(ZLMCENVptr handle, const void* lp, const char* name, int i,
                int (*worker)(zlmenv*, zlmlp*, std::int32_t, double*), double* out) {
    return run(handle, lp, [&](zlmenv* env, zlmlp* base) {
        // lp_num_rows is used instead of data->nrows because nothing has been flushed at this
        // point, and rows still in the cache must count as valid. The index is judged before the
        // output pointer.
        if (!api_check_range(env, name, i, i, 0, lp_num_rows(env, base))) return ZLMERR_INDEX_RANGE;
        if (out == nullptr) return ZLMERR_NULL_POINTER;
        return worker(env, base, i, out);
    });
}

int binvacol(ZLMCENVptr handle, const void* lp, int j, double* x, const char* name) {
    return run(handle, lp, [&](zlmenv* env, zlmlp* base) {
        // The flush has to precede the range check: nrows and ncols are read directly from the
        // problem data and would otherwise miss rows or columns still waiting to be added.
        if (int rc = chg_flush(env, base); rc != 0) return rc;
        // A negative j stands for a row, counted from -1: j = -1 is row 0 and j = -3 is row 2. The
        // form -1 - j stays within int even for the smallest value, where -j would overflow.
        const bool ok = j < 0 ? api_check_range(env, name, -1 - j, -1 - j, 0, base->data->nrows)
                              : api_check_range(env, name, j, j, 0, base->data->ncols);
        if (!ok) return ZLMERR_INDEX_RANGE;
        if (x == nullptr) return ZLMERR_NULL_POINTER;
        // The worker gets j in its original signed form, so it has to tell rows from columns by
        // the sign again.
        return spx_binvacol(env, base, j, x);
    });
}

int getgrad(ZLMCENVptr handle, const void* lp, int j, int* head, double* y) {
    return run(handle, lp, [&](zlmenv* env, zlmlp* base) {
        // As in binvacol, pending changes go in first, because the limits below come from the
        // stored dimensions.
        if (int rc = chg_flush(env, base); rc != 0) return rc;
        // A null y is allowed, and the index is then not tested here but goes to the worker as it
        // came.
        if (y != nullptr) {
            // The row coding is the same as in binvacol: -1 means row 0 and -2 means row 1, tested
            // against nrows; 0 and above are columns, tested against ncols.
            const bool ok = j < 0 ? api_check_range(env, "ZLMgetgrad", -1 - j, -1 - j, 0, base->data->nrows)
                                  : api_check_range(env, "ZLMgetgrad", j, j, 0, base->data->ncols);
            if (!ok) return ZLMERR_INDEX_RANGE;
        }
        return spx_getgrad(env, base, j, head, y);
    });
}

// Shared by the primal, dual and solution checks, which differ only in the worker. The result
// comes back through out, while the return value remains a status.
int check(ZLMCENVptr handle, const void* lp, int* out, int (*worker)(zlmenv*, zlmlp*, std::int32_t*)) {
    return run(handle, lp, [&](zlmenv* env, zlmlp* base) {
        if (out == nullptr) return ZLMERR_NULL_POINTER;
        return worker(env, base, out);
    });
}

// The ratio-test entries first need a factorizable basis, then the list.
int ratio_open(zlmenv* env, zlmlp* base, const int* indices, int cnt) {
    // Must be called inside run: once the basis is installed, a refused list or a failing ratio
    // test returns early, and it is the release in run that then puts the problem back in order.
    if (int rc = chg_flush(env, base); rc != 0) return rc;
    if (int rc = spx_adv_lp_only(base); rc != 0) return rc;
    // The problem and its basis are judged before the list, so a caller with both a null list and
    // an unsuitable problem sees the problem's error.
    if (int rc = spx_adv_install(env, base, kAdvQuery); rc != 0) return rc;
    if (indices == nullptr) return ZLMERR_NULL_POINTER;
    // A cnt of 0 passes, but a null list has been refused already, even with nothing in it.
    if (cnt < 0) return ZLMERR_BAD_ARGUMENT;
    return 0;
}

// This does not go through run: the problem is not replaced by its base, and no advanced set-up is
// released afterwards.
int dualfarkas(ZLMCENVptr handle, ZLMCLPptr lp, double* y, double* proof) {
    zlmenv* env = api_env(handle);
    zlmlp* p = as_lp(lp);
    int status = api_check_env(env, lp);
    if (status == 0 && !lp_is_valid(p)) status = ZLMERR_NO_PROBLEM;
    // The certificate is offered for linear problems only, so the problem types are tested here. A
    // type with both a quadratic objective and quadratic constraints reports the objective.
    if (status == 0 && lp_has_qobj_type(p)) status = ZLMERR_NOT_FOR_QP;
    if (status == 0 && lp_has_qconstr_type(p)) status = ZLMERR_NOT_FOR_QCP;
    if (status == 0) status = spx_dualfarkas(env, p, y, proof);
    return api_finish(env, status);
}

template <class Beg>
int getweight(ZLMCENVptr handle, ZLMCLPptr lp, int rcnt, const Beg* rmatbeg, const int* rmatind,
              const double* rmatval, double* weight, int dpriind) {
    return run(handle, lp, [&](zlmenv* env, zlmlp* base) {
        if (int rc = chg_flush(env, base); rc != 0) return rc;
        if (rcnt < 0) return ZLMERR_BAD_ARGUMENT;
        // The arrays are demanded only when there is at least one row to price.
        if (rcnt > 0 && (rmatbeg == nullptr || rmatind == nullptr || rmatval == nullptr || weight == nullptr))
            return ZLMERR_NULL_POINTER;
        // beg has to outlive the worker call, which reads the row begins through beg.use; moving
        // it into a narrower scope would take that array away too early.
        begins_in beg{env};
        // One more begin than rows is converted, the last one closing the final row: 2 rows take 3
        // begins. The sum is formed in 64 bits, so the largest int rcnt does not overflow.
        if (int rc = beg.convert(rmatbeg, static_cast<std::int64_t>(rcnt) + 1); rc != 0) return rc;
        return spx_getweight(env, base, rcnt, beg.use, rmatind, rmatval, weight, dpriind);
    });
}

// The perturbed writers: a file by name for the problem (its base for a
// fixed type), or a device for a single problem.
int perwrite(ZLMCENVptr handle, ZLMLPptr lp, const char* name, double eps, bool primal) {
    return run(handle, lp, [&](zlmenv* env, zlmlp* base) {
        // A missing name has its own code here, unlike the null pointers elsewhere among these
        // calls.
        if (name == nullptr) return ZLMERR_NO_FILENAME;
        return primal ? spx_pperwrite(env, base, name, eps) : spx_dperwrite(env, base, name, eps);
    });
}

int perwrite_dev(ZLMCENVptr handle, ZLMLPptr lp, const char* name, ZLMIODEVICE* dev, double eps, bool primal) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, lp);
    zlmlp* p = as_lp(lp);
    if (status == 0 && !lp_is_valid(p)) status = ZLMERR_NO_PROBLEM;
    // This test is why run is not used: run would have replaced a fixed problem by its base before
    // the type could be judged.
    if (status == 0 && !lp_is_single_problem(p)) status = ZLMERR_NOT_ONE_PROBLEM;
    if (status == 0 && dev == nullptr) status = ZLMERR_NULL_POINTER;
    if (status == 0)
        status = primal ? spx_pperwrite_dev(env, p, name, dev, eps) : spx_dperwrite_dev(env, p, name, dev, eps);
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

// The generic lambda receives the environment and base problem from run; head and x are captured
// by reference, which is fine because run calls it before returning.
ZLM_IMPL_3(int, getbhead, (ZLMCENVptr env, ZLMCLPptr lp, int* head, double* x),
           zelmo::run(env, lp, [&](auto* e, auto* b) { return zelmo::spx_get_bhead(e, b, head, x); }))
extern "C" int zlm_impl_ZLMbinvcol(ZLMCENVptr env, ZLMCLPptr lp, int j, double* x) {
    // Each width is written out so that a range message names the function the caller used. The
    // index is limited by the number of rows because a basis matrix is square, with as many
    // columns as rows.
    return zelmo::index_query(env, lp, "ZLMbinvcol", j, zelmo::spx_binvcol, x);
}
extern "C" int zlm_impl_ZLMSbinvcol(ZLMCENVptr env, ZLMCLPptr lp, int j, double* x) {
    return zelmo::index_query(env, lp, "ZLMSbinvcol", j, zelmo::spx_binvcol, x);
}
extern "C" int zlm_impl_ZLMLbinvcol(ZLMCENVptr env, ZLMCLPptr lp, int j, double* x) {
    return zelmo::index_query(env, lp, "ZLMLbinvcol", j, zelmo::spx_binvcol, x);
}
extern "C" int zlm_impl_ZLMbinvrow(ZLMCENVptr env, ZLMCLPptr lp, int i, double* y) {
    return zelmo::index_query(env, lp, "ZLMbinvrow", i, zelmo::spx_binvrow, y);
}
extern "C" int zlm_impl_ZLMSbinvrow(ZLMCENVptr env, ZLMCLPptr lp, int i, double* y) {
    return zelmo::index_query(env, lp, "ZLMSbinvrow", i, zelmo::spx_binvrow, y);
}
extern "C" int zlm_impl_ZLMLbinvrow(ZLMCENVptr env, ZLMCLPptr lp, int i, double* y) {
    return zelmo::index_query(env, lp, "ZLMLbinvrow", i, zelmo::spx_binvrow, y);
}
extern "C" int zlm_impl_ZLMbinvarow(ZLMCENVptr env, ZLMCLPptr lp, int i, double* z) {
    // The index here is again a basis row, so the row limit of index_query applies, although the
    // result belongs to a different worker.
    return zelmo::index_query(env, lp, "ZLMbinvarow", i, zelmo::spx_binvarow, z);
}
extern "C" int zlm_impl_ZLMSbinvarow(ZLMCENVptr env, ZLMCLPptr lp, int i, double* z) {
    return zelmo::index_query(env, lp, "ZLMSbinvarow", i, zelmo::spx_binvarow, z);
}
extern "C" int zlm_impl_ZLMLbinvarow(ZLMCENVptr env, ZLMCLPptr lp, int i, double* z) {
    return zelmo::index_query(env, lp, "ZLMLbinvarow", i, zelmo::spx_binvarow, z);
}
// The worker's range messages name the 32-bit entry point in every width.
ZLM_IMPL_3(int, binvacol, (ZLMCENVptr env, ZLMCLPptr lp, int j, double* x),
           zelmo::binvacol(env, lp, j, x, "ZLMbinvacol"))
ZLM_IMPL_3(int, ftran, (ZLMCENVptr env, ZLMCLPptr lp, double* x),
           zelmo::run(env, lp, [&](auto* e, auto* b) {
               // The pointer is tested inside the lambda, so run has already passed the
               // environment and the problem when a null x is reported.
               return x == nullptr ? ZLMERR_NULL_POINTER : zelmo::spx_ftran_api(e, b, x);
           }))
ZLM_IMPL_3(int, btran, (ZLMCENVptr env, ZLMCLPptr lp, double* y),
           zelmo::run(env, lp, [&](auto* e, auto* b) {
               return y == nullptr ? ZLMERR_NULL_POINTER : zelmo::spx_btran_api(e, b, y);
           }))
ZLM_IMPL_3(int, getijrow, (ZLMCENVptr env, ZLMCLPptr lp, int i, int j, int* row_p),
           zelmo::run(env, lp, [&](auto* e, auto* b) {
               return row_p == nullptr ? ZLMERR_NULL_POINTER : zelmo::spx_getijrow(e, b, i, j, row_p);
           }))
ZLM_IMPL_3(int, getgrad, (ZLMCENVptr env, ZLMCLPptr lp, int j, int* head, double* y),
           zelmo::getgrad(env, lp, j, head, y))
ZLM_IMPL_3(int, getray, (ZLMCENVptr env, ZLMCLPptr lp, double* z),
           zelmo::run(env, lp, [&](auto* e, auto* b) {
               return z == nullptr ? ZLMERR_NULL_POINTER : zelmo::spx_get_ray(e, b, z);
           }))
ZLM_IMPL_3(int, dualfarkas, (ZLMCENVptr env, ZLMCLPptr lp, double* y, double* proof_p),
           zelmo::dualfarkas(env, lp, y, proof_p))
extern "C" int zlm_impl_ZLMgetweight(ZLMCENVptr env, ZLMCLPptr lp, int rcnt, const int* rmatbeg,
                                     const int* rmatind, const double* rmatval, double* weight, int dpriind) {
    return zelmo::getweight(env, lp, rcnt, rmatbeg, rmatind, rmatval, weight, dpriind);
}
extern "C" int zlm_impl_ZLMSgetweight(ZLMCENVptr env, ZLMCLPptr lp, int rcnt, const int* rmatbeg,
                                      const int* rmatind, const double* rmatval, double* weight, int dpriind) {
    // This width also takes int begins, so it uses the same instance of getweight as the plain
    // one; only the ZLML form passes ZLMCNT begins.
    return zelmo::getweight(env, lp, rcnt, rmatbeg, rmatind, rmatval, weight, dpriind);
}
extern "C" int zlm_impl_ZLMLgetweight(ZLMCENVptr env, ZLMCLPptr lp, int rcnt, const ZLMCNT* rmatbeg,
                                      const int* rmatind, const double* rmatval, double* weight, int dpriind) {
    return zelmo::getweight(env, lp, rcnt, rmatbeg, rmatind, rmatval, weight, dpriind);
}
ZLM_IMPL_3(int, copypartialbase,
           (ZLMCENVptr env, ZLMLPptr lp, int rcnt, const int* rindices, const int* rstat, int ccnt,
            const int* cindices, const int* cstat),
           zelmo::run(env, lp, [&](auto* e, auto* b) {
               // Counts and arrays go on as given; this call adds only the opening, release and
               // finishing done by run.
               return zelmo::spx_copypartialbase(e, b, rcnt, rindices, rstat, ccnt, cindices, cstat);
           }))
ZLM_IMPL_3(int, checkpfeas, (ZLMCENVptr env, ZLMCLPptr lp, int* infeas_p),
           zelmo::check(env, lp, infeas_p, zelmo::spx_checkpfeas))
ZLM_IMPL_3(int, checkdfeas, (ZLMCENVptr env, ZLMCLPptr lp, int* infeas_p),
           zelmo::check(env, lp, infeas_p, zelmo::spx_checkdfeas))
ZLM_IMPL_3(int, checksoln, (ZLMCENVptr env, ZLMCLPptr lp, int* lpstatus_p),
           zelmo::check(env, lp, lpstatus_p, zelmo::spx_checksoln))
ZLM_IMPL_3(int, setphase2, (ZLMCENVptr env, ZLMCLPptr lp),
           zelmo::run(env, lp, [&](auto* e, auto* b) { return zelmo::spx_setphase2(e, b); }))
ZLM_IMPL_3(int, pratio,
           (ZLMCENVptr env, ZLMCLPptr lp, int* indices, int cnt, double* downratio, double* upratio,
            int* downleave, int* upleave, int* downleavestatus, int* upleavestatus, int* upstatus,
            int* downstatus),
           zelmo::run(env, lp, [&](auto* e, auto* b) {
               if (int rc = zelmo::ratio_open(e, b, indices, cnt); rc != 0) return rc;
               // The public signature lists upstatus before downstatus, while the worker takes
               // downstatus first, so the two change places here. All of these are int pointers,
               // so the compiler would not notice if the order were "tidied".
               return zelmo::spx_pratio(e, b, indices, cnt, downratio, upratio, downleave, upleave,
                                        downleavestatus, upleavestatus, downstatus, upstatus);
           }))
ZLM_IMPL_3(int, dratio,
           (ZLMCENVptr env, ZLMCLPptr lp, int* indices, int cnt, double* downratio, double* upratio,
            int* downenter, int* upenter, int* downstatus, int* upstatus),
           zelmo::run(env, lp, [&](auto* e, auto* b) {
               if (int rc = zelmo::ratio_open(e, b, indices, cnt); rc != 0) return rc;
               // Here the public order already has downstatus first and matches the worker, so
               // nothing is swapped, unlike in pratio.
               return zelmo::spx_dratio(e, b, indices, cnt, downratio, upratio, downenter, upenter, downstatus,
                                        upstatus);
           }))
ZLM_IMPL_3(int, mdleave,
           (ZLMCENVptr env, ZLMLPptr lp, const int* indices, int cnt, double* downratio, double* upratio),
           zelmo::run(env, lp, [&](auto* e, auto* b) {
               return zelmo::spx_mdleave(e, b, indices, cnt, downratio, upratio);
           }))
ZLM_IMPL_3(int, pivot, (ZLMCENVptr env, ZLMLPptr lp, int jenter, int jleave, int leavestat),
           zelmo::run(env, lp, [&](auto* e, auto* b) { return zelmo::spx_pivot_api(e, b, jenter, jleave, leavestat); }))
ZLM_IMPL_3(int, pivotin, (ZLMCENVptr env, ZLMLPptr lp, const int* rlist, int rlen),
           zelmo::run(env, lp, [&](auto* e, auto* b) {
               // The bracket lies inside run, so it has closed by the time the release and the
               // final status handling take place. The single pivot above runs without a bracket.
               return zelmo::api_optimize_bracket(e, b, [&] { return zelmo::spx_pivot_in(e, b, rlist, rlen); });
           }))
ZLM_IMPL_3(int, pivotout, (ZLMCENVptr env, ZLMLPptr lp, const int* clist, int clen),
           zelmo::run(env, lp, [&](auto* e, auto* b) {
               return zelmo::api_optimize_bracket(e, b, [&] { return zelmo::spx_pivot_out(e, b, clist, clen); });
           }))
ZLM_IMPL_3(int, pperwrite, (ZLMCENVptr env, ZLMLPptr lp, const char* filename, double epsilon),
           zelmo::perwrite(env, lp, filename, epsilon, true))
ZLM_IMPL_3(int, dperwrite, (ZLMCENVptr env, ZLMLPptr lp, const char* filename, double epsilon),
           zelmo::perwrite(env, lp, filename, epsilon, false))
ZLM_IMPL_E3(int, pperwritedev, (ZLMCENVptr env, ZLMLPptr lp, const char* name, ZLMIODEVICE* dev, double epsilon),
            zelmo::perwrite_dev(env, lp, name, dev, epsilon, true))
ZLM_IMPL_E3(int, dperwritedev, (ZLMCENVptr env, ZLMLPptr lp, const char* name, ZLMIODEVICE* dev, double epsilon),
            zelmo::perwrite_dev(env, lp, name, dev, epsilon, false))
