// Entry points of quadratic constraints in the three widths: building and
// deleting them, reading them back with the surplus convention, their names,
// and their slacks, infeasibilities and activities. Range messages name the
// exported function of the width that was called.
#include <climits>
#include <cstdint>

#include "api/frame.hpp"
#include "api/query_open.hpp"
#include "api/surplus_out.hpp"
#include "env/params.hpp"
#include "io/io.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/memory.hpp"

// Three widths of one entry point, each knowing its exported name (fname).
#define ZLM_QCP_3N(ret, name, params, call)                                                        \
    extern "C" ret zlm_impl_ZLM##name params { const char* fname = "ZLM" #name; return call; }   \
    extern "C" ret zlm_impl_ZLMS##name params { const char* fname = "ZLMS" #name; return call; } \
    extern "C" ret zlm_impl_ZLML##name params { const char* fname = "ZLML" #name; return call; }

namespace zelmo {
namespace {

// A problem with no quadratic constraint store attached counts as holding none, so callers get a
// bound of 0 instead of having to test the pointer themselves.
int num_qconstrs(zlmlp* base) { return base->qconstrs != nullptr ? base->qconstrs->count : 0; }

// The range check of a query: 1205/1206 printed under fname, then 1200.
int check_range(zlmenv* env, const char* fname, zlmlp* base, int begin, int end) {
    // api_check_range answers true for a good range, hence the inversion into a status. The three
    // callers flush the change cache first, so the bound taken here already includes changes that
    // were pending.
    return api_check_range(env, fname, begin, end, 0, num_qconstrs(base)) ? 0 : ZLMERR_INDEX_RANGE;
}

// The three widths share this body; quadnz is taken in 64 bits so that the widest caller fits.
// Each step runs only while st is still 0, so the first failure decides the code and the store is
// not touched after it.
int add_qc(ZLMCENVptr handle, ZLMLPptr lp, int linnz, std::int64_t quadnz, double rhs, char sense,
           const int* linind, const double* linval, const int* quadrow, const int* quadcol, const double* quadval,
           const char* name) {
    zlmenv* env = api_env(handle);
    zlmlp* p = api_as_lp(lp);
    int st = api_check_env_lp(env, p);
    // Negative counts have to go before the finiteness scans and the store call, which both take
    // them as array lengths.
    if (st == 0 && (linnz < 0 || quadnz < 0)) st = ZLMERR_BAD_ARGUMENT;
    // The three quadratic arrays are required even when quadnz is 0. The linear arrays are not
    // tested here, so a null linind or linval goes on to the steps below as given.
    if (st == 0 && (quadrow == nullptr || quadcol == nullptr || quadval == nullptr)) st = ZLMERR_NULL_POINTER;
    // The store counts quadratic terms of one constraint in an int.
    if (st == 0 && quadnz > INT_MAX) st = ZLMERR_OVERFLOW;
    // iname is the pointer the store is given and stays null for an unnamed constraint. owner is
    // kept apart from it because it is the one that has to be freed.
    const char* iname = nullptr;
    char* owner = nullptr;
    if (st == 0 && name != nullptr) st = enc_name_in(env, name, &iname, &owner);
    if (st == 0 && param_int(env, kParamDataCheck) != 0) {
        // The worker checks the indices whatever this parameter says; the
        // data check adds the finiteness of the values.
        st = api_check_finite(env, linnz, linval);
        // The quadratic values are scanned only when the linear ones passed, so a bad linear value
        // is the one reported when both arrays hold one.
        if (st == 0) st = api_check_finite(env, quadnz, quadval);
    }
    // The cast to int cannot lose anything here: a quadnz of 3000000000 has already ended in
    // ZLMERR_OVERFLOW, and negative counts were turned away before that.
    if (st == 0)
        st = qcp_add_qconstr(env, p, linnz, static_cast<int>(quadnz), sense, linind, rhs, linval, quadrow, quadcol,
                             quadval, iname);
    // The name buffer is released only after the store call, since iname may point into it. This
    // line is reached on the failing paths too, with owner still null when no name was given.
    mem_free_env(env, &owner);
    return api_finish(env, st);
}

// The range is handed to the worker as given, without check_range, so the status for a bad begin
// or end is the worker's own.
int del_qc(ZLMCENVptr handle, ZLMLPptr lp, int begin, int end) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, api_as_lp(lp));
    if (st == 0) st = qcp_del_qconstrs(env, api_as_lp(lp), begin, end, 1);
    return api_finish(env, st);
}

// The return value is the count itself, so there is no room for a status: a failure is passed to
// api_finish and the caller sees 0, the same number an empty problem gives.
int num_qc(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, lp);
    // Asking for the count is allowed from inside an information callback, so that one status is
    // cleared; other failures of the environment check stand.
    if (st == ZLMERR_IN_INFOCALLBACK) st = 0;
    zlmlp* base = api_as_lp(lp);
    // The order inside the condition matters: lp_resolve_fixed first replaces base by the problem
    // behind a fixed one, and the validity test then applies to that result. Swapped, it would
    // judge the problem the caller passed in.
    if (st == 0 && !(lp_resolve_fixed(base, &base) && lp_is_valid(base))) st = ZLMERR_NO_PROBLEM;
    if (st != 0) {
        api_finish(env, st);
        return 0;
    }
    return qcp_get_num_qconstrs(env, base);
}

// The quadratic part's count, space and surplus in the width's type S.
template <class S>
int get_qc(ZLMCENVptr handle, ZLMCLPptr lp, const char* fname, int* linnz, S* quadnz, double* rhs, char* sense,
           int* linind, double* linval, int linspace, int* linsurplus, int* quadrow, int* quadcol, double* quadval,
           S quadspace, S* quadsurplus, int which) {
    // Both surpluses are cleared before anything is checked, so a call that fails early leaves 0
    // there and not a value from an earlier call.
    if (linsurplus != nullptr) *linsurplus = 0;
    if (quadsurplus != nullptr) *quadsurplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    // The flush comes before the range check so that which is compared with the count after
    // pending changes are merged.
    if (st == 0) st = chg_flush(env, base);
    // A single constraint is checked as a range whose two ends are the same index.
    if (st == 0) st = check_range(env, fname, base, which, which);
    if (st == 0) {
        // The store's query counts in int; a larger space than an int can
        // name is the same as room for every term, which an int counts.
        const int space = quadspace > INT_MAX ? INT_MAX : static_cast<int>(quadspace);
        // The store writes its quadratic count and surplus as int, while S may be wider, so they
        // land in these locals first and are converted by assignment afterwards.
        int qn = 0, qs = 0;
        // With a 64-bit S, a quadspace of 3000000000 arrives here as space 2147483647. Outputs the
        // caller left null are passed as null, not as the address of a local, so the store can
        // tell what was asked for.
        st = qcp_get_qconstr(env, base, linnz, quadnz != nullptr ? &qn : nullptr, rhs, sense, linind, linval,
                             linspace, linsurplus, quadrow, quadcol, quadval, space,
                             quadsurplus != nullptr ? &qs : nullptr, which);
        // A negative surplus still delivers its numbers: a caller that passed too little space
        // needs the count and the surplus to size its arrays for a second call. After other
        // failures quadnz keeps its old value.
        if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS) {
            if (quadsurplus != nullptr) *quadsurplus = qs;
            if (quadnz != nullptr) *quadnz = qn;
        }
    }
    // A negative surplus skips api_finish here whatever space was offered; the name query further
    // down does so only for a space of 0.
    if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS) return st;
    return api_finish(env, st);
}

// The lookup goes from name to index. It opens the problem with the same steps as num_qc, then
// adds the flush, because names and indices may depend on changes that are still waiting.
int qc_index(ZLMCENVptr handle, ZLMCLPptr lp, const char* lname, int* index) {
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, lp);
    if (st == ZLMERR_IN_INFOCALLBACK) st = 0;
    zlmlp* base = api_as_lp(lp);
    if (st == 0 && !(lp_resolve_fixed(base, &base) && lp_is_valid(base))) st = ZLMERR_NO_PROBLEM;
    if (st == 0) st = chg_flush(env, base);
    // This test stands before the null test, so a problem without constraint names answers
    // ZLMERR_NO_NAMES even when lname or index is null.
    if (st == 0 && !qcp_has_qconstr_names(base)) st = ZLMERR_NO_NAMES;
    if (st == 0 && (lname == nullptr || index == nullptr)) st = ZLMERR_NULL_POINTER;
    const char* name = nullptr;
    char* owner = nullptr;
    // The caller's string is converted before the search so that it is compared in the encoding
    // the stored names use.
    if (st == 0) st = enc_name_in(env, lname, &name, &owner);
    if (st == 0) st = qcp_find_qconstr_by_name(env, base, name, index);
    // name may point into the buffer behind owner, so the release has to wait until the search is
    // done.
    mem_free_env(env, &owner);
    return api_finish(env, st);
}

// The worker for the three widths, in 64 bits. It writes through surplus without a null test, so
// it must be given a real address; qc_name_n passes a local for that reason.
int qc_name(ZLMCENVptr handle, ZLMCLPptr lp, const char* fname, char* buf, std::int64_t space,
            std::int64_t* surplus, int which) {
    *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0) st = chg_flush(env, base);
    if (st == 0 && space < 0) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0) st = check_range(env, fname, base, which, which);
    if (st == 0 && !qcp_has_qconstr_names(base)) st = ZLMERR_NO_NAMES;
    // A null buffer is accepted only together with a space of 0, which is how a caller asks for
    // the length alone.
    if (st == 0 && buf == nullptr && space != 0) st = ZLMERR_NULL_POINTER;
    // The stored name is fetched inside this guarded call, so that happens only once which is
    // known to be in range and the problem is known to have names.
    if (st == 0) st = enc_name_out(env, buf, space, surplus, qcp_get_qconstr_name(env, base, which), 0, 0);
    // For a space of 0 the negative surplus is the expected answer and goes back directly. With a
    // space of 4 and a longer name the same code goes through api_finish.
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

// S is the width's type for space and surplus. The caller's surplus may be null here, so the real
// work runs on a 64-bit local and api_surplus_out delivers it with the status.
template <class S>
int qc_name_n(ZLMCENVptr handle, ZLMCLPptr lp, const char* fname, char* buf, S space, S* surplus_p, int which) {
    if (surplus_p != nullptr) *surplus_p = 0;
    std::int64_t surplus = 0;
    const int st = qc_name(handle, lp, fname, buf, space, &surplus, which);
    return api_surplus_out(handle, st, surplus, surplus_p);
}

// Selects the worker of eval_range, so that the slack, infeasibility and activity queries share
// one sequence of checks.
enum class qc_eval { slack, infeas, xqxax };

// x is forwarded for infeas alone; the entries for the other two kinds pass null for it.
int eval_range(ZLMCENVptr handle, ZLMCLPptr lp, const char* fname, qc_eval what, const double* x, double* out,
               int begin, int end) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0) st = chg_flush(env, base);
    // The output pointer is tested before the range, so a call with both wrong reports the null
    // pointer and prints no range message.
    if (st == 0 && out == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = check_range(env, fname, base, begin, end);
    if (st == 0) {
        // The three enumerators are all handled and there is no default; a new kind without a case
        // would leave st at 0 and out unwritten.
        switch (what) {
            case qc_eval::slack: st = qcp_get_qconstr_slack(env, base, out, begin, end); break;
            case qc_eval::infeas: st = qcp_get_qconstr_infeas(env, base, x, out, begin, end); break;
            case qc_eval::xqxax: st = qcp_get_xqxax(env, base, out, begin, end); break;
        }
    }
    return api_finish(env, st);
}

// There is no index range here: the worker gets x and out just as the caller passed them, and the
// opening step is the one for point queries, which hands back no separate base problem.
int slack_from_x(ZLMCENVptr handle, ZLMCLPptr lp, const double* x, double* out) {
    zlmenv* env = api_env(handle);
    int st = api_open_point_query(env, lp);
    if (st == 0) st = qcp_slack_from_x(env, api_as_lp(lp), x, out);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

// An int count widens to 64 bits on the way into add_qc, so the overflow test there cannot fire
// for this width or the next one.
extern "C" int zlm_impl_ZLMaddqconstr(ZLMCENVptr env, ZLMLPptr lp, int linnzcnt, int quadnzcnt, double rhs,
                                      char sense, const int* linind, const double* linval, const int* quadrow,
                                      const int* quadcol, const double* quadval, const char* lname_str) {
    return add_qc(env, lp, linnzcnt, quadnzcnt, rhs, sense, linind, linval, quadrow, quadcol, quadval, lname_str);
}
extern "C" int zlm_impl_ZLMSaddqconstr(ZLMCENVptr env, ZLMLPptr lp, int linnzcnt, int quadnzcnt, double rhs,
                                       char sense, const int* linind, const double* linval, const int* quadrow,
                                       const int* quadcol, const double* quadval, const char* lname_str) {
    return add_qc(env, lp, linnzcnt, quadnzcnt, rhs, sense, linind, linval, quadrow, quadcol, quadval, lname_str);
}
// ZLMCNT can carry a count above INT_MAX, which makes this the width the overflow test in add_qc
// exists for.
extern "C" int zlm_impl_ZLMLaddqconstr(ZLMCENVptr env, ZLMLPptr lp, int linnzcnt, ZLMCNT quadnzcnt, double rhs,
                                       char sense, const int* linind, const double* linval, const int* quadrow,
                                       const int* quadcol, const double* quadval, const char* lname_str) {
    return add_qc(env, lp, linnzcnt, quadnzcnt, rhs, sense, linind, linval, quadrow, quadcol, quadval, lname_str);
}

ZLM_IMPL_3(int, delqconstrs, (ZLMCENVptr env, ZLMLPptr lp, int begin, int end), del_qc(env, lp, begin, end))
ZLM_IMPL_3(int, getnumqconstrs, (ZLMCENVptr env, ZLMCLPptr lp), num_qc(env, lp))

#define ZLM_QCP_GETQ(prefix, S)                                                                                    \
    extern "C" int zlm_impl_##prefix##getqconstr(                                                                  \
        ZLMCENVptr env, ZLMCLPptr lp, int* linnzcnt_p, S* quadnzcnt_p, double* rhs_p, char* sense_p, int* linind,  \
        double* linval, int linspace, int* linsurplus_p, int* quadrow, int* quadcol, double* quadval, S quadspace, \
        S* quadsurplus_p, int which) {                                                                             \
        return get_qc<S>(env, lp, #prefix "getqconstr", linnzcnt_p, quadnzcnt_p, rhs_p, sense_p, linind, linval,   \
                         linspace, linsurplus_p, quadrow, quadcol, quadval, quadspace, quadsurplus_p, which);      \
    }
ZLM_QCP_GETQ(ZLM, int)
ZLM_QCP_GETQ(ZLMS, int)
ZLM_QCP_GETQ(ZLML, ZLMCNT)

ZLM_IMPL_3(int, getqconstrindex, (ZLMCENVptr env, ZLMCLPptr lp, const char* lname_str, int* index_p),
           qc_index(env, lp, lname_str, index_p))

extern "C" int zlm_impl_ZLMgetqconstrname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, int bufspace, int* surplus_p,
                                          int which) {
    // The name is spelled out because the parameter types differ between the widths, while
    // ZLM_QCP_3N gives its three functions one parameter list.
    return qc_name_n<int>(env, lp, "ZLMgetqconstrname", buf_str, bufspace, surplus_p, which);
}
extern "C" int zlm_impl_ZLMSgetqconstrname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, ZLMSIZE bufspace,
                                           ZLMSIZE* surplus_p, int which) {
    return qc_name_n<ZLMSIZE>(env, lp, "ZLMSgetqconstrname", buf_str, bufspace, surplus_p, which);
}
// Takes the same types as the ZLMS form; the two differ only in the function name that range
// messages show.
extern "C" int zlm_impl_ZLMLgetqconstrname(ZLMCENVptr env, ZLMCLPptr lp, char* buf_str, ZLMSIZE bufspace,
                                           ZLMSIZE* surplus_p, int which) {
    return qc_name_n<ZLMSIZE>(env, lp, "ZLMLgetqconstrname", buf_str, bufspace, surplus_p, which);
}

// fname in the call text is not a parameter: it binds to the local that the macro declares in each
// generated function, so one expression yields three different names.
ZLM_QCP_3N(int, getqconstrslack, (ZLMCENVptr env, ZLMCLPptr lp, double* qcslack, int begin, int end),
           eval_range(env, lp, fname, qc_eval::slack, nullptr, qcslack, begin, end))
ZLM_QCP_3N(int, getqconstrinfeas,
           (ZLMCENVptr env, ZLMCLPptr lp, const double* x, double* infeasout, int begin, int end),
           eval_range(env, lp, fname, qc_eval::infeas, x, infeasout, begin, end))
ZLM_QCP_3N(int, getxqxax, (ZLMCENVptr env, ZLMCLPptr lp, double* xqxax, int begin, int end),
           eval_range(env, lp, fname, qc_eval::xqxax, nullptr, xqxax, begin, end))
ZLM_IMPL_3(int, qconstrslackfromx, (ZLMCENVptr env, ZLMCLPptr lp, const double* x, double* qcslack),
           slack_from_x(env, lp, x, qcslack))
