// Entry points a MIP callback calls while it runs: the node, sequence, set
// and indicator items, the node relaxation and the problem of the call, the
// value and bound queries over column ranges, and the actions on cuts,
// branches and node handles. Each resolves the environment, calls its
// worker with the callback's data and reports a nonzero status once. The
// 32-bit width narrows sequence numbers and nonzero figures, saturating with
// 1810; its begin arrays are widened for the worker.
#include <cstdint>

#include "api/frame.hpp"
#include "mip/callbacks/callback_queries.hpp"
#include "mip/search/progress.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

// The opening every callback query and action shares: the environment
// behind the handle, checked together with the searched problem of the
// call. A dead handle gives 1002 unprinted, like the other entry points
// inside callbacks; a problem of another environment (1806) and a call
// from an informational callback (1804) are printed and end the call, but
// the incumbent query (info_ok) answers inside an informational callback.
int enter(ZLMCENVptr handle, void* cbdata, zlmenv** out, bool info_ok = false) {
    // The environment is handed out before any test, so the caller has it even when 1804 comes
    // back and it means to carry on.
    zlmenv* env = api_env(handle);
    *out = env;
    // A dead handle ends the call here, before cbdata is read at all.
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    // cbdata has to be the pointer the running callback was given, because it is read as a
    // callback_context to find the problem. When it is NULL only the environment is checked, and
    // the NULL travels on to the worker.
    const auto* ctx = static_cast<const callback_context*>(cbdata);
    const int st = api_check_env(env, ctx != nullptr ? ctx->problem : nullptr);
    // These results go back without api_finish. Other failures pass through it below and count as
    // reported, so callers must not finish a status from enter a second time.
    if (st == 0 || st == ZLMERR_NO_ENVIRONMENT || (info_ok && st == ZLMERR_IN_INFOCALLBACK)) return st;
    return api_finish(env, st);
}

// Runs a worker after the opening and reports its nonzero status once.
template <class Worker>
int with_env(ZLMCENVptr handle, void* cbdata, Worker&& worker, bool info_ok = false) {
    // Common path of the workers that need just the environment: open, run, report. The worker is
    // a callable taking the environment, and it does not run when the opening fails.
    zlmenv* env = nullptr;
    // With info_ok, 1804 is not a failure: enter left it unreported and the worker still runs.
    // Without info_ok, the same 1804 was already reported inside enter, so it is returned as it
    // stands.
    if (int st = enter(handle, cbdata, &env, info_ok); st != 0 && !(info_ok && st == ZLMERR_IN_INFOCALLBACK))
        return st;
    // The worker's own status has not been reported yet, so it goes through api_finish here;
    // workers therefore return plain codes.
    return api_finish(env, worker(env));
}

// A 64-bit result handed to a width's out argument; the int width
// saturates with 1810.
template <class T>
int hand_out(std::int64_t v, T* out) {
    // A NULL output counts as success, so a caller who does not want the figure gets the worker's
    // status alone.
    if (out == nullptr) return 0;
    // The width is chosen by size, not by type, since ZLMCNT and std::int64_t may be different
    // types of the same size; the cast covers that case.
    if constexpr (sizeof(T) == sizeof(std::int64_t)) {
        *out = static_cast<T>(v);
        return 0;
    } else {
        // A zero result means the value fitted and was stored. In the int width -1 fits and
        // arrives as -1, while 3000000000 does not: *out becomes 2147483647 and the overflow
        // status is returned.
        if (mem_narrow_value(v, out) == 0) return 0;
        *out = v < 0 ? INT32_MIN : INT32_MAX;
        return ZLMERR_OVERFLOW;
    }
}

// Makes a branch from bound changes, rows or both, with 64-bit begins. The narrower begins come
// through branch_general_int, and the bounds-only entries call this directly with rcnt 0 and NULL
// row arrays. Seq is the only part that depends on the caller's width.
template <class Seq>
int branch_general(ZLMCENVptr handle, void* cbdata, int wherefrom, int varcnt, const int* varind, const char* varlu,
                   const double* varbd, int rcnt, std::int64_t nzcnt, const double* rhs, const char* sense,
                   const std::int64_t* beg, const int* rmatind, const double* rmatval, double nodeest,
                   void* userhandle, Seq* seqnum_p) {
    // The lambda captures by reference and runs before with_env returns, so the arguments need no
    // copies.
    return with_env(handle, cbdata, [&](zlmenv* env) {
        // The worker fills a 64-bit local whatever the caller's width. Starting at -1 means that a
        // worker which fails without setting it leaves the caller with -1.
        std::int64_t seq = -1;
        int st = cba_branch_general(env, cbdata, wherefrom, varcnt, varind, varlu, varbd, rcnt, nzcnt, rhs, sense,
                                    beg, rmatind, rmatval, nodeest, userhandle, &seq);
        // The number is handed out even when the worker failed, but the worker's error takes
        // precedence over an overflow. An overflow status with st == 0 thus means the worker
        // succeeded and only its number was too large for seqnum_p.
        const int narrowed = hand_out(seq, seqnum_p);
        return st != 0 ? st : narrowed;
    });
}

// The int-begin widths: the begins widened for the worker.
template <class Seq>
int branch_general_int(ZLMCENVptr handle, void* cbdata, int wherefrom, int varcnt, const int* varind,
                       const char* varlu, const double* varbd, int rcnt, int nzcnt, const double* rhs,
                       const char* sense, const int* rmatbeg, const int* rmatind, const double* rmatval,
                       double nodeest, void* userhandle, Seq* seqnum_p) {
    // The opening is done here as well as in branch_general, because widening the begins already
    // needs a checked environment. A successful opening reports nothing, and a failed one returns
    // before branch_general could report it again.
    zlmenv* env = nullptr;
    if (int st = enter(handle, cbdata, &env); st != 0) {
        // The early exits set -1 themselves, since they never reach the hand_out in
        // branch_general.
        if (seqnum_p != nullptr) *seqnum_p = -1;
        return st;
    }
    // wide stays NULL unless there are rows and begins to widen. If rcnt is positive and rmatbeg
    // is NULL, the worker therefore receives NULL begins and decides on the status.
    std::int64_t* wide = nullptr;
    if (rcnt > 0 && rmatbeg != nullptr)
        if (int st = mem_widen_index_array(env, &wide, rmatbeg, rcnt); st != 0) {
            if (seqnum_p != nullptr) *seqnum_p = -1;
            // Unlike a status from enter, the widening failure has not been reported, so it passes
            // through api_finish.
            return api_finish(env, st);
        }
    // nzcnt widens implicitly to 64 bits. The status coming back has already been through
    // api_finish in with_env, so it must be returned unchanged.
    const int st = branch_general(handle, cbdata, wherefrom, varcnt, varind, varlu, varbd, rcnt, nzcnt, rhs, sense,
                                  rcnt > 0 ? wide : nullptr, rmatind, rmatval, nodeest, userhandle, seqnum_p);
    // The widened copy has to live until the worker has returned. This line is also reached when
    // nothing was widened, with wide still NULL.
    mem_free_env(env, &wide);
    return st;
}

// Works like branch_general with the seq number: a 64-bit local starting at -1, handed out in the
// caller's width, and the worker's error ahead of an overflow. There are no arrays here, so no
// width needs a widening step.
template <class Seq>
int as_proposed(ZLMCENVptr handle, void* cbdata, int wherefrom, int num, void* userhandle, Seq* seqnum_p) {
    return with_env(handle, cbdata, [&](zlmenv* env) {
        std::int64_t seq = -1;
        // The worker runs before the number is narrowed, so a failed narrowing does not undo its
        // work.
        const int st = cba_branch_as_proposed(env, cbdata, wherefrom, num, userhandle, &seq);
        const int narrowed = hand_out(seq, seqnum_p);
        return st != 0 ? st : narrowed;
    });
}

// The rows of a proposed child; Nz is the width's nonzero type. A size
// query (no room) is answered without a message.
template <class Nz>
int branch_constraints(ZLMCENVptr handle, void* cbdata, int wherefrom, int which, int* cuts_p, Nz* nzcnt_p,
                       double* rhs, char* sense, Nz* rmatbeg, int* rmatind, double* rmatval, Nz rmatsz,
                       Nz* surplus_p) {
    // The surplus is cleared ahead of every check, so an early failure leaves 0 there; cuts_p and
    // nzcnt_p are not touched on those paths.
    if (surplus_p != nullptr) *surplus_p = 0;
    // The frame is written out instead of using with_env, because the size query at the end has to
    // return a nonzero status unreported, and with_env would report it.
    zlmenv* env = nullptr;
    if (int st = enter(handle, cbdata, &env); st != 0) return st;
    int st = 0;
    // The row count is needed first: it sizes the 64-bit begins that the worker fills before they
    // can be narrowed. Errors come back through st, not through the count.
    const int rows = cb_branch_constraint_count(env, cbdata, wherefrom, which, &st);
    // Tested after the count, so an error found there takes precedence over a NULL output. These
    // three pointers are required because the code below writes or reads through them; the row
    // arrays go to the worker as given.
    if (st == 0 && (cuts_p == nullptr || nzcnt_p == nullptr || surplus_p == nullptr)) st = ZLMERR_NULL_POINTER;
    if (st != 0) return api_finish(env, st);
    // The 64-bit width asks for 0 entries, since the worker can write into the caller's array
    // directly. The int width needs one entry for each row.
    env_array<std::int64_t> wide(env, sizeof(Nz) == sizeof(std::int64_t) ? 0 : rows);
    if (wide.p == nullptr) return api_finish(env, ZLMERR_NO_MEMORY);
    // begins has three cases: NULL if the caller wants no begins, the caller's own array if Nz is
    // 64 bits wide, and otherwise the temporary one. Passing NULL on tells the worker that the
    // begins were not asked for.
    std::int64_t* begins = nullptr;
    if (rmatbeg != nullptr)
        begins = sizeof(Nz) == sizeof(std::int64_t) ? reinterpret_cast<std::int64_t*>(rmatbeg) : wide.p;
    // Both figures are collected in 64 bits and narrowed only after the worker has returned, so a
    // large count is not cut off on the way.
    std::int64_t nz = 0, surplus = 0;
    st = cba_get_branch_constraints(env, cbdata, wherefrom, which, cuts_p, &nz, rhs, sense, begins, rmatind, rmatval,
                                    rmatsz, &surplus);
    // A negative surplus does not end the call here: the caller still needs the counts and the
    // surplus to size the arrays for a second call.
    if (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS) return api_finish(env, st);
    // Only the int width copies back; in the 64-bit width the begins are already in place.
    if constexpr (sizeof(Nz) != sizeof(std::int64_t)) {
        // The loop runs to the count the worker put in *cuts_p, which has to stay within the rows
        // counted above because wide holds no more than that. Without rmatbeg there is nothing to
        // copy.
        for (int i = 0; rmatbeg != nullptr && i < *cuts_p; ++i) rmatbeg[i] = static_cast<Nz>(wide.p[i]);
    }
    // An overflow replaces the worker's status, even a negative surplus. With int figures, nz =
    // 3000000000 stores 2147483647 in nzcnt_p and turns st into 1810.
    if (int narrowed = hand_out(nz, nzcnt_p); narrowed != 0) st = narrowed;
    // Narrowed separately from nz, so both outputs are written even when the first one overflowed.
    if (int narrowed = hand_out(surplus, surplus_p); narrowed != 0) st = narrowed;
    // With rmatsz 0 the negative surplus is the expected answer and skips api_finish; with rmatsz
    // 5 the same status is reported. If a figure saturated, st is no longer the negative surplus,
    // so a size query is reported as well.
    if (st == ZLMERR_NEGATIVE_SURPLUS && rmatsz == 0) return st;
    return api_finish(env, st);
}

// One body for all widths: an int index widens implicitly in the call, and old goes to the worker
// unchanged, NULL included.
int set_node_handle(ZLMCENVptr handle, void* cbdata, int wherefrom, std::int64_t index, void* userhandle,
                    void** old) {
    return with_env(handle, cbdata, [&](zlmenv* env) {
        return cba_set_node_user_handle(env, cbdata, wherefrom, index, userhandle, old);
    });
}

// which selects the item and result is an untyped pointer handed on as it came, so the caller has
// to supply storage that matches the item it asks for.
int node_info(ZLMCENVptr handle, void* cbdata, int wherefrom, std::int64_t index, int which, void* result) {
    return with_env(handle, cbdata,
                    [&](zlmenv* env) { return cbq_node_info(env, cbdata, wherefrom, index, which, result); });
}

// Same path as node_info, but the node is named by its sequence number instead of its index. The
// two are both 64-bit integers here, so the compiler would not catch one passed for the other.
int seq_info(ZLMCENVptr handle, void* cbdata, int wherefrom, std::int64_t seq, int which, void* result) {
    return with_env(handle, cbdata,
                    [&](zlmenv* env) { return cbq_seq_info(env, cbdata, wherefrom, seq, which, result); });
}

// Hands out the problem of the call through a const handle, whereas get_node_lp gives a modifiable
// one.
int get_lp(ZLMCENVptr handle, void* cbdata, int wherefrom, ZLMCLPptr* lp_p) {
    // Cleared before the opening, so a failure there or in the worker leaves NULL and not an old
    // pointer.
    if (lp_p != nullptr) *lp_p = nullptr;
    return with_env(handle, cbdata, [&](zlmenv* env) {
        zlmlp* lp = nullptr;
        // The caller's NULL is passed on as NULL so that the worker can refuse it. The store below
        // has no test of its own and relies on a nonzero status in that case.
        const int st = cbq_lp(env, cbdata, wherefrom, lp_p != nullptr ? &lp : nullptr);
        if (st == 0) *lp_p = reinterpret_cast<ZLMCLPptr>(lp);
        return st;
    });
}

// Twin of get_lp for the node relaxation, with the same order: clear the output, run the worker,
// store the handle only on success.
int get_node_lp(ZLMCENVptr handle, void* cbdata, int wherefrom, ZLMLPptr* lp_p) {
    if (lp_p != nullptr) *lp_p = nullptr;
    return with_env(handle, cbdata, [&](zlmenv* env) {
        // The worker writes the internal type, so a local takes the pointer and the public handle
        // is cast from it afterwards.
        zlmlp* lp = nullptr;
        const int st = cbq_node_lp(env, cbdata, wherefrom, lp_p != nullptr ? &lp : nullptr);
        if (st == 0) *lp_p = reinterpret_cast<ZLMLPptr>(lp);
        return st;
    });
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

// A worker reached with the environment and the arguments as they stand.
#define ZLM_CB_CALL(worker, cbdata, ...) \
    with_env(env, cbdata, [&](zelmo::zlmenv* e) { return worker(e, cbdata, __VA_ARGS__); })

// The entries built with ZLM_CB_CALL must name their handle parameter env, because the macro picks
// it up by that name. The incumbent query is spelled out instead, since the macro has no place for
// info_ok. In the bound queries the last argument chooses the side: false for lower bounds, true
// for upper bounds.
ZLM_IMPL_3(int, getcallbacksosinfo,
           (ZLMCENVptr env, void* cbdata, int wherefrom, int sosindex, int member, int whichinfo, void* result_p),
           ZLM_CB_CALL(cbq_sos_info, cbdata, wherefrom, sosindex, member, whichinfo, result_p))
ZLM_IMPL_3(int, getcallbackindicatorinfo,
           (ZLMCENVptr env, void* cbdata, int wherefrom, int iindex, int whichinfo, void* result_p),
           ZLM_CB_CALL(cbq_indicator_info, cbdata, wherefrom, iindex, whichinfo, result_p))
ZLM_IMPL_3(int, getcallbacklp, (ZLMCENVptr env, void* cbdata, int wherefrom, ZLMCLPptr* lp_p),
           get_lp(env, cbdata, wherefrom, lp_p))
ZLM_IMPL_3(int, getcallbacknodelp, (ZLMCENVptr env, void* cbdata, int wherefrom, ZLMLPptr* nodelp_p),
           get_node_lp(env, cbdata, wherefrom, nodelp_p))
ZLM_IMPL_3(int, getcallbacknodeobjval, (ZLMCENVptr env, void* cbdata, int wherefrom, double* objval_p),
           ZLM_CB_CALL(cbq_node_objval, cbdata, wherefrom, objval_p))
ZLM_IMPL_3(int, getcallbacknodestat, (ZLMCENVptr env, void* cbdata, int wherefrom, int* nodestat_p),
           ZLM_CB_CALL(cbq_node_stat, cbdata, wherefrom, nodestat_p))
ZLM_IMPL_3(int, getcallbacknodex, (ZLMCENVptr env, void* cbdata, int wherefrom, double* x, int begin, int end),
           ZLM_CB_CALL(cbq_node_x, cbdata, wherefrom, x, begin, end))
ZLM_IMPL_3(int, getcallbackctype, (ZLMCENVptr env, void* cbdata, int wherefrom, char* xctype, int begin, int end),
           ZLM_CB_CALL(cbq_ctype, cbdata, wherefrom, xctype, begin, end))
ZLM_IMPL_3(int, getcallbackorder,
           (ZLMCENVptr env, void* cbdata, int wherefrom, int* priority, int* direction, int begin, int end),
           ZLM_CB_CALL(cbq_order, cbdata, wherefrom, priority, direction, begin, end))
ZLM_IMPL_3(int, getcallbackpseudocosts,
           (ZLMCENVptr env, void* cbdata, int wherefrom, double* uppc, double* downpc, int begin, int end),
           ZLM_CB_CALL(cbq_pseudocosts, cbdata, wherefrom, uppc, downpc, begin, end))
ZLM_IMPL_3(int, getcallbackincumbent, (ZLMCENVptr env, void* cbdata, int wherefrom, double* x, int begin, int end),
           with_env(
               env, cbdata, [&](zelmo::zlmenv* e) { return cbq_incumbent(e, cbdata, wherefrom, x, begin, end); },
               true))
ZLM_IMPL_3(int, getcallbacknodeintfeas, (ZLMCENVptr env, void* cbdata, int wherefrom, int* feas, int begin, int end),
           ZLM_CB_CALL(cbq_node_intfeas, cbdata, wherefrom, feas, begin, end))
ZLM_IMPL_3(int, getcallbackgloballb, (ZLMCENVptr env, void* cbdata, int wherefrom, double* lb, int begin, int end),
           ZLM_CB_CALL(cbq_global_bounds, cbdata, wherefrom, lb, begin, end, false))
ZLM_IMPL_3(int, getcallbackglobalub, (ZLMCENVptr env, void* cbdata, int wherefrom, double* ub, int begin, int end),
           ZLM_CB_CALL(cbq_global_bounds, cbdata, wherefrom, ub, begin, end, true))
ZLM_IMPL_3(int, getcallbacknodelb, (ZLMCENVptr env, void* cbdata, int wherefrom, double* lb, int begin, int end),
           ZLM_CB_CALL(cbq_node_bounds, cbdata, wherefrom, lb, begin, end, false))
ZLM_IMPL_3(int, getcallbacknodeub, (ZLMCENVptr env, void* cbdata, int wherefrom, double* ub, int begin, int end),
           ZLM_CB_CALL(cbq_node_bounds, cbdata, wherefrom, ub, begin, end, true))
ZLM_IMPL_3(int, cutcallbackadd,
           (ZLMCENVptr env, void* cbdata, int wherefrom, int nzcnt, double rhs, int sense, const int* cutind,
            const double* cutval, int purgeable),
           ZLM_CB_CALL(cba_cut_add, cbdata, wherefrom, nzcnt, rhs, sense, cutind, cutval, purgeable))
ZLM_IMPL_3(int, cutcallbackaddlocal,
           (ZLMCENVptr env, void* cbdata, int wherefrom, int nzcnt, double rhs, int sense, const int* cutind,
            const double* cutval),
           ZLM_CB_CALL(cba_cut_add_local, cbdata, wherefrom, nzcnt, rhs, sense, cutind, cutval))
ZLM_IMPL_3(int, callbacksetuserhandle,
           (ZLMCENVptr env, void* cbdata, int wherefrom, void* userhandle, void** olduserhandle_p),
           ZLM_CB_CALL(cba_set_user_handle, cbdata, wherefrom, userhandle, olduserhandle_p))

// The entries whose widths differ in the index or count types.
#define ZLM_CB_WIDTHS(Prefix, Index, Nz, Seq)                                                                        \
    extern "C" int zlm_impl_ZLM##Prefix##getcallbacknodeinfo(ZLMCENVptr env, void* cbdata, int wherefrom,            \
                                                             Index nodeindex, int whichinfo, void* result_p) {       \
        return node_info(env, cbdata, wherefrom, nodeindex, whichinfo, result_p);                                    \
    }                                                                                                                \
    extern "C" int zlm_impl_ZLM##Prefix##getcallbackseqinfo(ZLMCENVptr env, void* cbdata, int wherefrom, Index seqid, \
                                                            int whichinfo, void* result_p) {                        \
        return seq_info(env, cbdata, wherefrom, seqid, whichinfo, result_p);                                         \
    }                                                                                                                \
    extern "C" int zlm_impl_ZLM##Prefix##callbacksetnodeuserhandle(ZLMCENVptr env, void* cbdata, int wherefrom,      \
                                                                   Index nodeindex, void* userhandle,                \
                                                                   void** olduserhandle_p) {                         \
        return set_node_handle(env, cbdata, wherefrom, nodeindex, userhandle, olduserhandle_p);                      \
    }                                                                                                                \
    extern "C" int zlm_impl_ZLM##Prefix##branchcallbackbranchasZELMO(ZLMCENVptr env, void* cbdata, int wherefrom,    \
                                                                     int num, void* userhandle, Seq* seqnum_p) {     \
        return as_proposed(env, cbdata, wherefrom, num, userhandle, seqnum_p);                                       \
    }                                                                                                                \
    extern "C" int zlm_impl_ZLM##Prefix##branchcallbackbranchbds(ZLMCENVptr env, void* cbdata, int wherefrom,        \
                                                                 int cnt, const int* indices, const char* lu,        \
                                                                 const double* bd, double nodeest, void* userhandle, \
                                                                 Seq* seqnum_p) {                                    \
        return branch_general(env, cbdata, wherefrom, cnt, indices, lu, bd, 0, 0, nullptr, nullptr, nullptr,         \
                              nullptr, nullptr, nodeest, userhandle, seqnum_p);                                      \
    }

ZLM_CB_WIDTHS(, int, int, int)
ZLM_CB_WIDTHS(S, ZLMCNT, int, ZLMCNT)
ZLM_CB_WIDTHS(L, ZLMCNT, ZLMCNT, ZLMCNT)

// Rows and bounds with int begins (32-bit and small widths).
#define ZLM_CB_ROWS_INT(Prefix, Seq)                                                                                 \
    extern "C" int zlm_impl_ZLM##Prefix##branchcallbackbranchconstraints(                                          \
        ZLMCENVptr env, void* cbdata, int wherefrom, int rcnt, int nzcnt, const double* rhs, const char* sense,     \
        const int* rmatbeg, const int* rmatind, const double* rmatval, double nodeest, void* userhandle,            \
        Seq* seqnum_p) {                                                                                             \
        return branch_general_int(env, cbdata, wherefrom, 0, nullptr, nullptr, nullptr, rcnt, nzcnt, rhs, sense,     \
                                  rmatbeg, rmatind, rmatval, nodeest, userhandle, seqnum_p);                         \
    }                                                                                                                \
    extern "C" int zlm_impl_ZLM##Prefix##branchcallbackbranchgeneral(                                              \
        ZLMCENVptr env, void* cbdata, int wherefrom, int varcnt, const int* varind, const char* varlu,             \
        const double* varbd, int rcnt, int nzcnt, const double* rhs, const char* sense, const int* rmatbeg,         \
        const int* rmatind, const double* rmatval, double nodeest, void* userhandle, Seq* seqnum_p) {               \
        return branch_general_int(env, cbdata, wherefrom, varcnt, varind, varlu, varbd, rcnt, nzcnt, rhs, sense,     \
                                  rmatbeg, rmatind, rmatval, nodeest, userhandle, seqnum_p);                         \
    }                                                                                                                \
    extern "C" int zlm_impl_ZLM##Prefix##getcallbackbranchconstraints(                                             \
        ZLMCENVptr env, void* cbdata, int wherefrom, int which, int* cuts_p, int* nzcnt_p, double* rhs, char* sense, \
        int* rmatbeg, int* rmatind, double* rmatval, int rmatsz, int* surplus_p) {                                  \
        return branch_constraints(env, cbdata, wherefrom, which, cuts_p, nzcnt_p, rhs, sense, rmatbeg, rmatind,      \
                                  rmatval, rmatsz, surplus_p);                                                       \
    }

ZLM_CB_ROWS_INT(, int)
ZLM_CB_ROWS_INT(S, ZLMCNT)

extern "C" int zlm_impl_ZLMLbranchcallbackbranchconstraints(ZLMCENVptr env, void* cbdata, int wherefrom, int rcnt,
                                                            ZLMCNT nzcnt, const double* rhs, const char* sense,
                                                            const ZLMCNT* rmatbeg, const int* rmatind,
                                                            const double* rmatval, double nodeest, void* userhandle,
                                                            ZLMCNT* seqnum_p) {
    // Rows only: varcnt 0 with NULL bound arrays. The begins are already as wide as the worker
    // wants, so they are reinterpreted and not copied, which holds only while ZLMCNT and
    // std::int64_t have the same size and representation.
    return branch_general(env, cbdata, wherefrom, 0, nullptr, nullptr, nullptr, rcnt, nzcnt, rhs, sense,
                          reinterpret_cast<const std::int64_t*>(rmatbeg), rmatind, rmatval, nodeest, userhandle,
                          seqnum_p);
}
// Takes bound changes and rows together, and skips branch_general_int because there is nothing to
// widen; the environment is thus opened just once.
extern "C" int zlm_impl_ZLMLbranchcallbackbranchgeneral(ZLMCENVptr env, void* cbdata, int wherefrom, int varcnt,
                                                        const int* varind, const char* varlu, const double* varbd,
                                                        int rcnt, ZLMCNT nzcnt, const double* rhs, const char* sense,
                                                        const ZLMCNT* rmatbeg, const int* rmatind,
                                                        const double* rmatval, double nodeest, void* userhandle,
                                                        ZLMCNT* seqnum_p) {
    // rmatbeg is passed on whatever rcnt is, whereas the int path replaces it with NULL when there
    // are no rows.
    return branch_general(env, cbdata, wherefrom, varcnt, varind, varlu, varbd, rcnt, nzcnt, rhs, sense,
                          reinterpret_cast<const std::int64_t*>(rmatbeg), rmatind, rmatval, nodeest, userhandle,
                          seqnum_p);
}
// The 64-bit counterpart of the int entries above. rmatsz is 64-bit too, so the caller can offer
// room for more nonzeros than an int can count.
extern "C" int zlm_impl_ZLMLgetcallbackbranchconstraints(ZLMCENVptr env, void* cbdata, int wherefrom, int which,
                                                         int* cuts_p, ZLMCNT* nzcnt_p, double* rhs, char* sense,
                                                         ZLMCNT* rmatbeg, int* rmatind, double* rmatval,
                                                         ZLMCNT rmatsz, ZLMCNT* surplus_p) {
    // Nz is deduced as ZLMCNT, so the begins are written straight into rmatbeg and hand_out stores
    // both figures without saturating.
    return branch_constraints(env, cbdata, wherefrom, which, cuts_p, nzcnt_p, rhs, sense, rmatbeg, rmatind, rmatval,
                              rmatsz, surplus_p);
}
