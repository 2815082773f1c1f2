// The quality report, the quality-metrics arrays, the problem statistics
// and the nonzero histograms: extended entries exported directly, each
// testing the public environment handle itself rather than going through
// the dispatch tables.
#include "analysis/quality/quality.hpp"
#include "api/frame.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

// Only the environment is tested here; the problem and the solution number go to the worker as
// given, and its status is finished in the usual way.
int show_quality_entry(ZLMCENVptr handle, ZLMCLPptr handle_lp, int soln) {
    zlmenv* env = api_env(handle);
    // Without an environment there is nothing to hand to api_finish, so the code is returned
    // directly.
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    // const is removed first and the handle type changed second, because reinterpret_cast alone
    // may not drop const.
    zlmlp* lp = reinterpret_cast<zlmlp*>(const_cast<ZLMLPptr>(handle_lp));
    return api_finish(env, qual_show_quality(env, lp, soln));
}

// Codes come back without a message: the caller is the Python binding,
// which raises its own. The arrays are left alone on a bad handle.
int quality_metrics_entry(ZLMCENVptr handle, ZLMCLPptr handle_lp, int soln, double* dval, int* ival) {
    zlmenv* env = api_env(handle);
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    // Both arrays are needed, so a caller interested in one of them still has to supply the other.
    if (dval == nullptr || ival == nullptr) return ZLMERR_NULL_POINTER;
    zlmlp* lp = reinterpret_cast<zlmlp*>(const_cast<ZLMLPptr>(handle_lp));
    // The worker's status is returned as it is; sending it through api_finish, as
    // show_quality_entry does, would break the rule of answering without a message.
    return qual_get_metrics(env, lp, soln, dval, ival);
}

// Neither key nor hist is examined here. Apart from the environment test, the answer is whatever
// stats_histogram returns.
int hist_entry(ZLMCENVptr handle, ZLMLPptr handle_lp, int key, int* hist) {
    zlmenv* env = api_env(handle);
    // A missing environment answers a plain 1 here and not ZLMERR_NO_ENVIRONMENT as in the two
    // entries above, so callers should treat nonzero as failure and not compare with that code.
    if (env == nullptr) return 1;
    return stats_histogram(env, reinterpret_cast<zlmlp*>(handle_lp), key, hist);
}

}  // namespace
}  // namespace zelmo

// The exported functions stay outside the namespace with C linkage and forward to the entries
// above, so the checks live in one place.
extern "C" ZLMAPI int ZLMEshowquality(ZLMCENVptr env, ZLMCLPptr lp, int soln) {
    return zelmo::show_quality_entry(env, lp, soln);
}

// data receives the real-valued metrics and flags the integer ones; the function does not say how
// long they must be, so both have to match what qual_get_metrics writes.
extern "C" ZLMAPI int ZLMEgetqualitymetrics(ZLMCENVptr env, ZLMCLPptr lp, int soln, double* data, int* flags) {
    return zelmo::quality_metrics_entry(env, lp, soln, data, flags);
}

extern "C" ZLMAPI int ZLMEgethist(ZLMCENVptr env, ZLMLPptr lp, int key, int* hist) {
    return zelmo::hist_entry(env, lp, key, hist);
}

// The nine counts that may pass an int are narrowed by saturation (1810)
// on every return, 0 when the statistics were not computed; the other
// outputs are written only on success. A NULL output answers 1004 before
// anything is counted.
extern "C" ZLMAPI int ZLMEgetprobstats(ZLMCENVptr env_handle, ZLMLPptr lp_handle, int* rows_p, int* cols_p, int* objnz_p, int* rhsnz_p, int* nzcnt_p, int* eqrows_p, int* gerows_p,
                             int* lerows_p, int* rngrows_p, int* poscols_p, int* freecols_p,
                             int* fixedcols_p, int* boxedcols_p, int* othercols_p, int* bincols_p,
                             int* intcols_p, int* semicontcols_p, int* semiintcols_p, int* qpcols_p,
                             int* qpnz_p, int* qcrows_p, int* qcrhsnz_p, int* qclerows_p, int* qcgerows_p,
                             int* qcquadnz_p, int* qclinnz_p, int* indrows_p, int* indrhsnz_p,
                             int* indlinnz_p, int* indcompl_p, int* indlerows_p, int* indeqrows_p,
                             int* indotherrows_p, double* maxcoef_p, double* mincoef_p, double* minrhs_p,
                             double* maxrhs_p, double* minrng_p, double* maxrng_p, double* minobj_p,
                             double* maxobj_p, double* minlb_p, double* maxub_p, double* minqcoef_p,
                             double* maxqcoef_p, double* minqcquad_p, double* maxqcquad_p,
                             double* minqclin_p, double* maxqclin_p, double* minqcrhs_p, double* maxqcrhs_p,
                             double* minindlin_p, double* maxindlin_p, double* minindrhs_p,
                             double* maxindrhs_p, double* minlazycoef_p, double* maxlazycoef_p,
                             double* minlazyrhs_p, double* maxlazyrhs_p, double* mincutcoef_p,
                             double* maxcutcoef_p, double* mincutrhs_p, double* maxcutrhs_p, int* sos_p,
                             int* sos1_p, int* sos1nz_p, int* sos1kind_p, int* sos2_p, int* sos2nz_p,
                             int* sos2kind_p, int* lazyrhsnz_p, int* lazygerows_p, int* lazylerows_p,
                             int* lazyeqrows_p, int* lazyrows_p, int* lazynz_p, int* cutrhsnz_p,
                             int* cutgerows_p, int* cutlerows_p, int* cuteqrows_p, int* cutrows_p,
                             int* cutnz_p) {
    using namespace zelmo;
    // The handle is resolved before the outputs are looked at, so a call with a bad environment
    // and a null output reports the environment.
    zelmo::zlmenv* env = zelmo::api_env(env_handle);
    // Only the nine wide counts are zeroed on this path, and the remaining outputs keep what they
    // held. The same nine pointers appear again in the wide array below, so a count added to one
    // list belongs in the other.
    if (env == nullptr) {
        // The null tests are needed on this path because the check that demands every output comes
        // later.
        if (nzcnt_p != nullptr) *nzcnt_p = 0;
        if (qpnz_p != nullptr) *qpnz_p = 0;
        if (qcquadnz_p != nullptr) *qcquadnz_p = 0;
        if (qclinnz_p != nullptr) *qclinnz_p = 0;
        if (indlinnz_p != nullptr) *indlinnz_p = 0;
        if (sos1nz_p != nullptr) *sos1nz_p = 0;
        if (sos2nz_p != nullptr) *sos2nz_p = 0;
        if (lazynz_p != nullptr) *lazynz_p = 0;
        if (cutnz_p != nullptr) *cutnz_p = 0;
        return ZLMERR_NO_ENVIRONMENT;
    }
    // Past this test the assignments below can write without looking at their pointers, so a new
    // output parameter has to be added to this condition too. This return writes nothing, not even
    // zeros into the nine wide counts.
    if (rows_p == nullptr || cols_p == nullptr || objnz_p == nullptr || rhsnz_p == nullptr || nzcnt_p == nullptr ||
        eqrows_p == nullptr || gerows_p == nullptr || lerows_p == nullptr || rngrows_p == nullptr || poscols_p == nullptr ||
        freecols_p == nullptr || fixedcols_p == nullptr || boxedcols_p == nullptr || othercols_p == nullptr || bincols_p == nullptr ||
        intcols_p == nullptr || semicontcols_p == nullptr || semiintcols_p == nullptr || qpcols_p == nullptr || qpnz_p == nullptr ||
        qcrows_p == nullptr || qcrhsnz_p == nullptr || qclerows_p == nullptr || qcgerows_p == nullptr || qcquadnz_p == nullptr ||
        qclinnz_p == nullptr || indrows_p == nullptr || indrhsnz_p == nullptr || indlinnz_p == nullptr || indcompl_p == nullptr ||
        indlerows_p == nullptr || indeqrows_p == nullptr || indotherrows_p == nullptr || maxcoef_p == nullptr || mincoef_p == nullptr ||
        minrhs_p == nullptr || maxrhs_p == nullptr || minrng_p == nullptr || maxrng_p == nullptr || minobj_p == nullptr ||
        maxobj_p == nullptr || minlb_p == nullptr || maxub_p == nullptr || minqcoef_p == nullptr || maxqcoef_p == nullptr ||
        minqcquad_p == nullptr || maxqcquad_p == nullptr || minqclin_p == nullptr || maxqclin_p == nullptr || minqcrhs_p == nullptr ||
        maxqcrhs_p == nullptr || minindlin_p == nullptr || maxindlin_p == nullptr || minindrhs_p == nullptr || maxindrhs_p == nullptr ||
        minlazycoef_p == nullptr || maxlazycoef_p == nullptr || minlazyrhs_p == nullptr || maxlazyrhs_p == nullptr || mincutcoef_p == nullptr ||
        maxcutcoef_p == nullptr || mincutrhs_p == nullptr || maxcutrhs_p == nullptr || sos_p == nullptr || sos1_p == nullptr ||
        sos1nz_p == nullptr || sos1kind_p == nullptr || sos2_p == nullptr || sos2nz_p == nullptr || sos2kind_p == nullptr ||
        lazyrhsnz_p == nullptr || lazygerows_p == nullptr || lazylerows_p == nullptr || lazyeqrows_p == nullptr || lazyrows_p == nullptr ||
        lazynz_p == nullptr || cutrhsnz_p == nullptr || cutgerows_p == nullptr || cutlerows_p == nullptr || cuteqrows_p == nullptr ||
        cutrows_p == nullptr || cutnz_p == nullptr)
        return ZLMERR_NULL_POINTER;
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_handle);
    // Value initialisation sets the counts to zero before the computation starts, so a field it
    // does not fill reads as 0 and not as garbage.
    prob_stats st{};
    // The problem is tested before the computation is started; one that is not valid answers 1 and
    // leaves st as initialised. No api_finish follows, so the status goes back as it stands.
    int status = lp_is_valid(lp) ? probstats_compute(env, lp, &st) : 1;
    // The array passes positions and no names, so its order has to agree with the order in which
    // stats_narrow_wide goes through the counts; exchanging two pointers would compile and deliver
    // each count to the wrong output.
    int* const wide[kStatsWideCounts] = {nzcnt_p,    qpnz_p,  qcquadnz_p, qclinnz_p, indlinnz_p,
                                         sos1nz_p,   sos2nz_p, lazynz_p,  cutnz_p};
    // On failure the nine wide counts are written from a fresh empty prob_stats, which makes them
    // 0. st is not used for this, since a computation that stopped halfway may have left partial
    // counts in it.
    if (status != 0) {
        // The result of this call is dropped on purpose: zeros fit an int, and the caller should
        // see the status that caused the failure.
        stats_narrow_wide(prob_stats{}, wide);
        return status;
    }
    *rows_p = st.rows;
    *cols_p = st.cols;
    *objnz_p = st.objnz;
    *rhsnz_p = st.rhsnz;
    *eqrows_p = st.eqrows;
    *gerows_p = st.gerows;
    *lerows_p = st.lerows;
    *rngrows_p = st.rngrows;
    *poscols_p = st.poscols;
    *freecols_p = st.freecols;
    *fixedcols_p = st.fixedcols;
    *boxedcols_p = st.boxedcols;
    *othercols_p = st.othercols;
    *bincols_p = st.bincols;
    *intcols_p = st.intcols;
    *semicontcols_p = st.semicontcols;
    *semiintcols_p = st.semiintcols;
    *qpcols_p = st.qpcols;
    *qcrows_p = st.qcrows;
    *qcrhsnz_p = st.qcrhsnz;
    *qclerows_p = st.qclerows;
    *qcgerows_p = st.qcgerows;
    *indrows_p = st.indrows;
    *indrhsnz_p = st.indrhsnz;
    *indcompl_p = st.indcompl;
    *indlerows_p = st.indlerows;
    *indeqrows_p = st.indeqrows;
    *indotherrows_p = st.indotherrows;
    *maxcoef_p = st.matrix.max;
    *mincoef_p = st.matrix.min;
    *minrhs_p = st.rhs.min;
    *maxrhs_p = st.rhs.max;
    *minrng_p = st.rangeval.min;
    *maxrng_p = st.rangeval.max;
    *minobj_p = st.obj.min;
    *maxobj_p = st.obj.max;
    *minlb_p = st.lower.min;
    *maxub_p = st.upper.max;
    *minqcoef_p = st.qcoef.min;
    *maxqcoef_p = st.qcoef.max;
    *minqcquad_p = st.qcquad.min;
    *maxqcquad_p = st.qcquad.max;
    *minqclin_p = st.qclin.min;
    *maxqclin_p = st.qclin.max;
    *minqcrhs_p = st.qcrhs.min;
    *maxqcrhs_p = st.qcrhs.max;
    *minindlin_p = st.indlin.min;
    *maxindlin_p = st.indlin.max;
    *minindrhs_p = st.indrhs.min;
    *maxindrhs_p = st.indrhs.max;
    *minlazycoef_p = st.lazycoef.min;
    *maxlazycoef_p = st.lazycoef.max;
    *minlazyrhs_p = st.lazyrhs.min;
    *maxlazyrhs_p = st.lazyrhs.max;
    *mincutcoef_p = st.cutcoef.min;
    *maxcutcoef_p = st.cutcoef.max;
    *mincutrhs_p = st.cutrhs.min;
    *maxcutrhs_p = st.cutrhs.max;
    *sos_p = st.sos;
    *sos1_p = st.sos1;
    *sos1kind_p = st.sos1kind;
    *sos2_p = st.sos2;
    *sos2kind_p = st.sos2kind;
    *lazyrhsnz_p = st.lazyrhsnz;
    *lazygerows_p = st.lazygerows;
    *lazylerows_p = st.lazylerows;
    *lazyeqrows_p = st.lazyeqrows;
    *lazyrows_p = st.lazyrows;
    *cutrhsnz_p = st.cutrhsnz;
    *cutgerows_p = st.cutgerows;
    *cutlerows_p = st.cutlerows;
    *cuteqrows_p = st.cuteqrows;
    *cutrows_p = st.cutrows;
    // The nine counts missing from the assignments above, such as the matrix nonzeros, are written
    // here. A count of 3000000000 is stored as 2147483647 and the status tells of it, but by then
    // the other outputs are in place, so a nonzero answer from this line still comes with filled
    // results.
    return stats_narrow_wide(st, wide);
}
