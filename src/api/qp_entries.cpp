// Entry points of the quadratic objective's data: whole copies, single
// coefficients, counts and the column-wise read, in the three widths.
#include <cmath>

#include "api/begins_in.hpp"
#include "api/frame.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// The cast drops const so that the reading entries, which receive a const handle, can use the same
// workers as the changing ones.
zlmlp* as_lp(const void* lp) { return static_cast<zlmlp*>(const_cast<void*>(lp)); }

// The modifying frame: environment and a problem that may change.
int frame_change(zlmenv* env, ZLMLPptr lp) { return api_check_env_lp(env, as_lp(lp)); }

// The reading frame: a fixed problem reads as its base problem.
int frame_read(zlmenv* env, ZLMCLPptr lp, zlmlp** base) {
    int rc = api_check_env(env, lp);
    // Reading is permitted inside an information callback, so this status is cleared and other
    // failures are returned with *base unwritten.
    if (rc == ZLMERR_IN_INFOCALLBACK) rc = 0;
    if (rc != 0) return rc;
    *base = as_lp(lp);
    // *base is filled just before this because lp_resolve_fixed takes it as input and writes the
    // resolved problem back through the same pointer.
    return lp_resolve_fixed(*base, base) ? 0 : ZLMERR_NO_PROBLEM;
}

// Beg is the caller's type for the column begins, int or the 64-bit count. begins_in brings both
// to one form, so a single worker serves the three widths.
template <class Beg>
int copy_quad(ZLMCENVptr handle, ZLMLPptr lp, const Beg* qmatbeg, const int* qmatcnt, const int* qmatind,
              const double* qmatval) {
    zlmenv* env = api_env(handle);
    int st = frame_change(env, lp);
    // All four arrays are required, even for a problem with no columns. The test has to come
    // before the conversion, which reads qmatbeg.
    if (st == 0 && (qmatbeg == nullptr || qmatcnt == nullptr || qmatind == nullptr || qmatval == nullptr))
        st = ZLMERR_NULL_POINTER;
    // beg lives until the end of the function because the worker reads the converted begins
    // through beg.use.
    begins_in beg{env};
    // One begin per column is converted, with no closing entry, since qmatcnt gives the column
    // lengths. The column count is taken only after the frame accepted the problem.
    if (st == 0) st = beg.convert(qmatbeg, lp_num_cols(env, as_lp(lp)));
    if (st == 0) st = qp_copy_quad(env, as_lp(lp), beg.use, qmatcnt, qmatind, qmatval);
    return api_finish(env, st);
}

// No length comes with qsepvec, so a caller has to size it to the problem; a null pointer is the
// one thing that can be refused here.
int copy_qpsep(ZLMCENVptr handle, ZLMLPptr lp, const double* qsepvec) {
    zlmenv* env = api_env(handle);
    int st = frame_change(env, lp);
    if (st == 0 && qsepvec == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = qp_copy_qpsep(env, as_lp(lp), qsepvec);
    return api_finish(env, st);
}

int chg_qpcoef(ZLMCENVptr handle, ZLMLPptr lp, int i, int j, double v) {
    zlmenv* env = api_env(handle);
    int st = frame_change(env, lp);
    // The single value is checked as an array of length one. With the data check switched off, v
    // goes to the worker as it is.
    if (st == 0 && param_int(env, kParamDataCheck) != 0) st = api_check_finite(env, 1, &v);
    if (st == 0) {
        // Columns still waiting in the change cache count: a coefficient
        // may name them, and the merge places it once they are in.
        const std::int32_t n = lp_num_cols(env, as_lp(lp));
        // Both indices count from 0 and name columns, since the quadratic objective is square:
        // with n equal to 5, the pair 4, 0 passes and 5, 0 does not.
        if (i < 0 || i >= n || j < 0 || j >= n) st = ZLMERR_INDEX_RANGE;
    }
    if (st == 0) st = qp_chg_qpcoef(env, as_lp(lp), i, j, v);
    return api_finish(env, st);
}

// i and j are not compared with the column count here, unlike in chg_qpcoef, so the status for an
// index out of range comes from the worker.
int get_qpcoef(ZLMCENVptr handle, ZLMCLPptr lp, int i, int j, double* coef) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = frame_read(env, lp, &base);
    if (st == 0 && coef == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = qp_get_qpcoef(env, base, i, j, coef);
    return api_finish(env, st);
}

// The result is the count, so a failure is reported through api_finish and shown to the caller as
// 0.
std::int64_t num_qpnz(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = frame_read(env, lp, &base);
    std::int64_t n = 0;
    // The worker has its own way to fail, through st, so the number it returns counts only if st
    // is still 0 afterwards.
    if (st == 0) n = qp_get_num_qpnz(env, base, &st);
    if (st != 0) api_finish(env, st);
    return st == 0 ? n : 0;
}

// Follows the same steps as num_qpnz, but the count is an int from the start and needs no
// narrowing in the entries.
int num_quad(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = frame_read(env, lp, &base);
    int n = 0;
    if (st == 0) n = qp_get_num_quad(env, base, &st);
    if (st != 0) api_finish(env, st);
    return st == 0 ? n : 0;
}

// 1207 of a size query (space 0) goes back without a message.
int finish_space(zlmenv* env, int st, std::int64_t space) {
    // With a space of 0 the code is what a sizing call expects; with a space of 10 that proves too
    // small, it goes through api_finish.
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

// The 64-bit width already has the worker's types, so the caller's arrays are passed straight
// through without a copy.
int get_quad_wide(ZLMCENVptr handle, ZLMCLPptr lp, std::int64_t* nzcnt, std::int64_t* qmatbeg, int* qmatind,
                  double* qmatval, std::int64_t qmatspace, std::int64_t* surplus, int begin, int end) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = frame_read(env, lp, &base);
    if (surplus != nullptr) *surplus = 0;
    if (st == 0) st = qp_get_quad(env, base, nzcnt, qmatbeg, qmatind, qmatval, qmatspace, surplus, begin, end);
    return finish_space(env, st, qmatspace);
}

// The 32-bit and small widths: the worker fills 64-bit begins, which are
// narrowed on the way out.
int get_quad_narrow(ZLMCENVptr handle, ZLMCLPptr lp, int* nzcnt, int* qmatbeg, int* qmatind, double* qmatval,
                    int qmatspace, int* surplus, int begin, int end) {
    // Cleared ahead of the checks, so a failure before the read leaves 0 and not an old value.
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = frame_read(env, lp, &base);
    // Both ends are included: begin 3 and end 5 give 3 columns, and an end below begin gives 0.
    // Widening end before the subtraction matters, since 0 to 2147483647 is 2147483648 columns,
    // one more than an int holds.
    const std::int64_t n = end >= begin ? static_cast<std::int64_t>(end) - begin + 1 : 0;
    std::int64_t* wide = nullptr;
    // The 64-bit array is made only if the caller wants begins and the range is not empty;
    // otherwise wide stays null and the worker is given no place for them.
    if (st == 0 && qmatbeg != nullptr && n > 0) st = mem_widen_index_array_into(env, &wide, qmatbeg, n, 0, 1);
    std::int64_t nz64 = 0, surplus64 = 0;
    if (st == 0)
        st = qp_get_quad(env, base, nzcnt != nullptr ? &nz64 : nullptr, wide, qmatind, qmatval, qmatspace,
                         surplus != nullptr ? &surplus64 : nullptr, begin, end);
    // A negative surplus is let in as well, because a sizing call needs the surplus and the count
    // brought back to int.
    if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS) {
        // Surplus, count and begins are narrowed in that order, and the first one that does not
        // fit stops the rest.
        int narrow = surplus != nullptr ? mem_narrow_value(surplus64, surplus) : 0;
        if (narrow == 0 && nzcnt != nullptr) narrow = mem_narrow_value(nz64, nzcnt);
        if (narrow == 0 && wide != nullptr) narrow = mem_narrow_index_array(env, &wide, qmatbeg, n);
        // A failed narrowing replaces the worker's status, a negative surplus included, so the
        // caller learns that the numbers do not fit its width.
        if (narrow != 0) st = narrow;
    }
    // Covers the paths that skip the narrowing of the begins, such as a failed read; wide may
    // still be null here.
    mem_free_env(env, &wide);
    return finish_space(env, st, qmatspace);
}

}  // namespace

}  // namespace zelmo

using namespace zelmo;

// The pointer type of qmatbeg selects the int instance of copy_quad here and in the ZLMS form; the
// ZLML form selects the 64-bit one.
extern "C" int zlm_impl_ZLMcopyquad(ZLMCENVptr env, ZLMLPptr lp, const int* qmatbeg, const int* qmatcnt,
                                    const int* qmatind, const double* qmatval) {
    return copy_quad(env, lp, qmatbeg, qmatcnt, qmatind, qmatval);
}
extern "C" int zlm_impl_ZLMScopyquad(ZLMCENVptr env, ZLMLPptr lp, const int* qmatbeg, const int* qmatcnt,
                                     const int* qmatind, const double* qmatval) {
    return copy_quad(env, lp, qmatbeg, qmatcnt, qmatind, qmatval);
}
extern "C" int zlm_impl_ZLMLcopyquad(ZLMCENVptr env, ZLMLPptr lp, const ZLMCNT* qmatbeg, const int* qmatcnt,
                                     const int* qmatind, const double* qmatval) {
    return copy_quad(env, lp, qmatbeg, qmatcnt, qmatind, qmatval);
}
ZLM_IMPL_3(int, copyqpsep, (ZLMCENVptr env, ZLMLPptr lp, const double* qsepvec), copy_qpsep(env, lp, qsepvec))
ZLM_IMPL_3(int, chgqpcoef, (ZLMCENVptr env, ZLMLPptr lp, int i, int j, double newvalue),
           chg_qpcoef(env, lp, i, j, newvalue))
ZLM_IMPL_3(int, getqpcoef, (ZLMCENVptr env, ZLMCLPptr lp, int rownum, int colnum, double* coef_p),
           get_qpcoef(env, lp, rownum, colnum, coef_p))
ZLM_IMPL_3(int, getnumquad, (ZLMCENVptr env, ZLMCLPptr lp), num_quad(env, lp))
extern "C" int zlm_impl_ZLMgetnumqpnz(ZLMCENVptr env, ZLMCLPptr lp) {
    // The count is taken in 64 bits and narrowed last. A failure inside num_qpnz reaches this
    // point as a plain 0.
    return err_narrow_count(api_env(env), num_qpnz(env, lp));
}
extern "C" int zlm_impl_ZLMSgetnumqpnz(ZLMCENVptr env, ZLMCLPptr lp) {
    return err_narrow_count(api_env(env), num_qpnz(env, lp));
}
extern "C" ZLMCNT zlm_impl_ZLMLgetnumqpnz(ZLMCENVptr env, ZLMCLPptr lp) { return num_qpnz(env, lp); }
extern "C" int zlm_impl_ZLMgetquad(ZLMCENVptr env, ZLMCLPptr lp, int* nzcnt_p, int* qmatbeg, int* qmatind,
                                   double* qmatval, int qmatspace, int* surplus_p, int begin, int end) {
    return get_quad_narrow(env, lp, nzcnt_p, qmatbeg, qmatind, qmatval, qmatspace, surplus_p, begin, end);
}
extern "C" int zlm_impl_ZLMSgetquad(ZLMCENVptr env, ZLMCLPptr lp, int* nzcnt_p, int* qmatbeg, int* qmatind,
                                    double* qmatval, int qmatspace, int* surplus_p, int begin, int end) {
    return get_quad_narrow(env, lp, nzcnt_p, qmatbeg, qmatind, qmatval, qmatspace, surplus_p, begin, end);
}
extern "C" int zlm_impl_ZLMLgetquad(ZLMCENVptr env, ZLMCLPptr lp, ZLMCNT* nzcnt_p, ZLMCNT* qmatbeg, int* qmatind,
                                    double* qmatval, ZLMCNT qmatspace, ZLMCNT* surplus_p, int begin, int end) {
    // The casts rely on ZLMCNT having the same size and representation as std::int64_t, because
    // the worker writes through these pointers directly.
    return get_quad_wide(env, lp, reinterpret_cast<std::int64_t*>(nzcnt_p), reinterpret_cast<std::int64_t*>(qmatbeg),
                         qmatind, qmatval, qmatspace, reinterpret_cast<std::int64_t*>(surplus_p), begin, end);
}

namespace zelmo {
namespace {

// A direction of negative curvature of the objective, found like an
// optimizer call: the problem's pending changes flushed first.
int indef_certificate(ZLMCENVptr handle, ZLMLPptr handle_lp, double* x) {
    zlmenv* env = api_env(handle);
    zlmlp* lp = as_lp(handle_lp);
    int st = api_check_env_lp(env, lp);
    // A null x answers ZLMERR_BAD_ARGUMENT here, where the other entries of the quadratic
    // objective answer ZLMERR_NULL_POINTER for a missing array.
    if (st == 0 && x == nullptr) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0) st = chg_flush(env, lp);
    // Tested after the flush, because a pending change may be what gives the problem its quadratic
    // objective or takes it away.
    if (st == 0 && !lp_has_qobj(lp)) st = ZLMERR_NOT_QP;
    if (st == 0) st = lpopt_drive_qpindefcertificate(env, lp, x);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

ZLM_IMPL_3(int, qpindefcertificate, (ZLMCENVptr env, ZLMLPptr lp, double* x), zelmo::indef_certificate(env, lp, x))
